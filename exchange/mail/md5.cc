/*
 * Feeds bytes through crypto's MD5 compression in 64-byte blocks and frames the message end
 * itself. Update tops up a carried buffer, compresses whole blocks straight from the input and
 * keeps the remainder. Final appends 0x80, zero padding and the bit count as 8 little-endian
 * bytes, then reads the four state words out low byte first. Init must run before Update, and
 * Final leaves the context wiped.
 */
#include "exchange/mail/md5.h"

#include <string.h>

namespace mail {

namespace {

constexpr size_t kBlockSize = 64;
// The 8-byte length fills the last 8 bytes of the final block, so padding stops at byte 56.
constexpr size_t kLengthOffset = 56;

}  // namespace

void Md5Context::Init() {
  md5_.Init();
  length_ = 0;
  buffered_ = 0;
}

void Md5Context::Update(std::string_view data) {
  if (data.empty()) return;
  auto p = reinterpret_cast<const uint8_t*>(data.data());
  size_t n = data.size();
  length_ += n;
  if (buffered_ > 0) {
    // A partial buffer is filled first; e.g. 60 buffered and 10 new takes 4, compresses that
    // block, and leaves 6 for the direct path.
    const size_t take = n < kBlockSize - buffered_ ? n : kBlockSize - buffered_;
    memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    n -= take;
    if (buffered_ < kBlockSize) return;
    md5_.Compress(buffer_, 1);
    buffered_ = 0;
  }
  // Whole blocks are compressed from the input without copying.
  if (n >= kBlockSize) md5_.Compress(p, n / kBlockSize);
  p += n / kBlockSize * kBlockSize;
  n %= kBlockSize;
  if (n > 0) memcpy(buffer_, p, n);
  buffered_ = n;
}

std::array<uint8_t, 16> Md5Context::Final() {
  const uint64_t bits = length_ * 8;
  buffer_[buffered_++] = 0x80;
  // If the 0x80 lands past byte 56 (55 or more bytes buffered), the length no longer fits, so a
  // zero-padded extra block goes first.
  if (buffered_ > kLengthOffset) {
    memset(buffer_ + buffered_, 0, kBlockSize - buffered_);
    md5_.Compress(buffer_, 1);
    buffered_ = 0;
  }
  memset(buffer_ + buffered_, 0, kLengthOffset - buffered_);
  for (int i = 0; i < 8; ++i) buffer_[kLengthOffset + i] = static_cast<uint8_t>(bits >> (8 * i));
  md5_.Compress(buffer_, 1);
  std::array<uint8_t, 16> digest;
  const uint32_t* state = md5_.State();
  // Digest byte i is byte i%4 of state word i/4, low byte first.
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<uint8_t>(state[i / 4] >> (8 * (i % 4)));
  Wipe();
  return digest;
}

void Md5Context::Wipe() {
  explicit_bzero(md5_.State(), 4 * sizeof(uint32_t));
  explicit_bzero(buffer_, sizeof buffer_);
  length_ = 0;
  buffered_ = 0;
}

}  // namespace mail
