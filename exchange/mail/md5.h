// MD5 in the RFC 1321 frame: a 64-bit byte count, the padding and the
// little-endian length block around the compression of crypto's MD5 (whose
// own frame keeps a 32-bit count that its stored check values depend on).
// The context wipes itself when it is done.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crypto/hash/md5.h"

namespace mail {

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
  // crypto's MD5 used for its compression and chaining words only.
  class Compressor final : public crypto::THash_MD5 {
   public:
    uint32_t* State() noexcept { return state_; }
    void Compress(const uint8_t* blocks, size_t count) { Transform(blocks, count); }
  };

  void Wipe();

  Compressor md5_;
  uint64_t length_ = 0;
  uint8_t buffer_[64];
  size_t buffered_ = 0;
};

}  // namespace mail
