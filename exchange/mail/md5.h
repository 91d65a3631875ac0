// MD5 in the RFC 1321 frame: a 64-bit byte count, the padding and the
// little-endian length block. The context wipes itself when it is done.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mail {

// The MD5 compression of whole 64-byte blocks into the four state words.
void Md5Transform(uint32_t state[4], const uint8_t* blocks, size_t count);

class Md5Context {
 public:
  Md5Context() { Init(); }
  ~Md5Context() { Wipe(); }
  Md5Context(const Md5Context&) = delete;
  Md5Context& operator=(const Md5Context&) = delete;

  void Init();
  void Update(std::string_view data);
  // The digest; the context is wiped and must be Init-ed before reuse.
  std::array<uint8_t, 16> Final();

 private:
  void Wipe();

  uint32_t state_[4];
  uint64_t length_ = 0;
  uint8_t buffer_[64];
  size_t buffered_ = 0;
};

}  // namespace mail
