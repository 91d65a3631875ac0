// The buffering of the block hashes outside the MD4 family (Tiger, HAVAL,
// Snefru, the Square hash): a 32-bit byte counter, one pending partial block,
// full blocks compressed straight from the caller's memory, and the closing
// padding that leaves room for a 64-bit bit count at the end of the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto/util.h"

namespace crypto {

template <size_t kBlock>
class BlockFrame {
 public:
  ~BlockFrame() { Wipe(); }

  void Reset() noexcept {
    count_ = 0;
    std::memset(buffer_, 0, kBlock);
  }

  void Wipe() noexcept {
    crypto::Wipe(buffer_, kBlock);
    crypto::Wipe(&count_, sizeof count_);
  }

  uint32_t Count() const noexcept { return count_; }

  // compress(const uint8_t* blocks, size_t count) takes whole blocks.
  template <class Compress>
  void Calc(const void* data, size_t size, Compress&& compress) {
    if (data == nullptr || size == 0) return;
    auto p = static_cast<const uint8_t*>(data);
    const size_t used = count_ % kBlock;
    count_ += static_cast<uint32_t>(size);
    if (used > 0) {
      const size_t room = kBlock - used;
      if (size < room) {
        std::memcpy(buffer_ + used, p, size);
        return;
      }
      std::memcpy(buffer_ + used, p, room);
      compress(buffer_, size_t{1});
      p += room;
      size -= room;
    }
    if (const size_t blocks = size / kBlock; blocks > 0) {
      compress(p, blocks);
      p += blocks * kBlock;
      size -= blocks * kBlock;
    }
    if (size > 0) std::memcpy(buffer_, p, size);
  }

  // Appends pad_byte (none when negative) after the pending bytes and zero
  // fills up to trailer_offset; when the pending bytes and the pad byte leave
  // no room before the trailer, that block is compressed first. Returns the
  // buffer so the caller writes its trailer from trailer_offset and
  // compresses it with Close().
  template <class Compress>
  uint8_t* Pad(int pad_byte, size_t trailer_offset, Compress&& compress) {
    size_t i = count_ % kBlock;
    const bool full = i + 1 > trailer_offset;
    if (pad_byte >= 0) buffer_[i++] = static_cast<uint8_t>(pad_byte);
    if (full) {
      std::memset(buffer_ + i, 0, kBlock - i);
      compress(buffer_, size_t{1});
      i = 0;
    }
    if (i < trailer_offset) std::memset(buffer_ + i, 0, trailer_offset - i);
    return buffer_;
  }

  template <class Compress>
  void Close(Compress&& compress) {
    compress(buffer_, size_t{1});
    std::memset(buffer_, 0, kBlock);
  }

  // The bit count (count * 8 mod 2^32) read as a signed 32-bit number and
  // widened to 64 bits, stored little-endian: from 2^28 bytes on the high
  // half is all ones, as stored digests expect.
  void StoreSignedBitCount(uint8_t* p) const noexcept {
    const auto bits = static_cast<int64_t>(static_cast<int32_t>(count_ * 8u));
    const auto word = static_cast<uint64_t>(bits);
    StoreLE32(p, static_cast<uint32_t>(word));
    StoreLE32(p + 4, static_cast<uint32_t>(word >> 32));
  }

 private:
  uint32_t count_ = 0;
  uint8_t buffer_[kBlock] = {};
};

}  // namespace crypto
