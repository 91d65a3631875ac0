/*
 * Hashes with the Square cipher. BlockFrame buffers input into 16-byte blocks and calls Compress,
 * which keys Square with the current state. The enciphered block xor the block becomes the next
 * state. Done pads with 0x80 and writes the bit count at offset 8 through the same frame.
 */
#include "crypto/hash/square_hash.h"

#include <cstring>

#include "crypto/util.h"

namespace crypto {

DEFINE_HASH_CLASS(THash_Square, 16)

namespace {
constexpr size_t kBlockSize = 16;
constexpr size_t kTrailerOffset = 8;
}  // namespace

THash_Square::~THash_Square() { Wipe(state_, sizeof state_); }

void THash_Square::Compress(const uint8_t* blocks, size_t count) noexcept {
  uint8_t out[kBlockSize];
  for (; count > 0; --count, blocks += kBlockSize) {
    // The key is rebuilt from the state's bytes for every block because the state changes each
    // time. The key is wiped after the loop.
    key_.Init(reinterpret_cast<const uint8_t*>(state_));
    std::memcpy(out, blocks, kBlockSize);
    key_.Encode(out);
    // Feed forward the block's own words, wherever the block came from.
    for (int i = 0; i < 4; ++i) state_[i] = LoadLE32(out + 4 * i) ^ LoadLE32(blocks + 4 * i);
  }
  Wipe(out, sizeof out);
  key_.Wipe();
}

void THash_Square::Init() {
  frame_.Reset();
  state_[0] = 0x67452301;
  state_[1] = 0xEFCDAB89;
  state_[2] = 0x98BADCFE;
  state_[3] = 0x10325476;
  THash::Init();
}

void THash_Square::Calc(const void* data, size_t size) {
  frame_.Calc(data, size, [this](const uint8_t* b, size_t n) { Compress(b, n); });
}

void THash_Square::Done() {
  auto compress = [this](const uint8_t* b, size_t n) { Compress(b, n); };
  uint8_t* block = frame_.Pad(0x80, kTrailerOffset, compress);
  frame_.StoreSignedBitCount(block + kTrailerOffset);
  frame_.Close(compress);
  THash::Done();
}

}  // namespace crypto
