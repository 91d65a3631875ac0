/*
 * Runs this system's TEA and extended-TEA block functions on two little-endian 32-bit words, with
 * the key, variant and clamped cycle count fixed by TeaKey::Init. TCipher_TEA hands its requested
 * cycles and its virtual Kind to Init in KeySchedule, then stores back the clamped count.
 * TCipher_TEAN changes only Kind. Encode and Decode use whatever Init last stored.
 */
#include "crypto/cipher/tea.h"

#include <algorithm>
#include <cstring>

#include "crypto/util.h"

namespace crypto {

DEFINE_CIPHER_CLASS(TCipher_TEA, 8, 16, 32)
DEFINE_CIPHER_CLASS(TCipher_TEAN, 8, 16, 32)

namespace {
// Added to sum once per cycle; Decode starts from this times the cycle count, wrapping modulo
// 2^32.
constexpr uint32_t kDelta = 0x9E3779B9;
}  // namespace

void TeaKey::Init(std::span<const uint8_t> key, Variant variant, int cycles) noexcept {
  uint8_t bytes[kKeySize] = {};
  if (!key.empty()) std::memcpy(bytes, key.data(), std::min(key.size(), kKeySize));
  for (int i = 0; i < 4; ++i) k_[i] = LoadLE32(bytes + 4 * i);
  crypto::Wipe(bytes, sizeof bytes);
  // Any count below 16, including the default 0, becomes 16; any above 32 becomes 32, so 40 gives
  // 32.
  cycles_ = std::clamp(cycles, kMinCycles, kMaxCycles);
  variant_ = variant;
}

void TeaKey::Encode(uint8_t* block) const noexcept {
  uint32_t y = LoadLE32(block), z = LoadLE32(block + 4), sum = 0;
  const uint32_t* k = k_;
  if (variant_ == Variant::kTea) {
    for (int i = 0; i < cycles_; ++i) {
      sum += kDelta;
      // The kTea round adds sum after the XOR with z, and z's update already sees the new y.
      y += ((((z << 4) + k[0]) ^ z) + sum) ^ ((z >> 5) + k[1]);
      z += ((((y << 4) + k[2]) ^ y) + sum) ^ ((y >> 5) + k[3]);
    }
  } else {
    for (int i = 0; i < cycles_; ++i) {
      // y takes its key word from sum before kDelta is added; z takes it from bits 11..12 of the
      // increased sum.
      y += (((z << 4) ^ (z >> 5)) + (sum ^ z)) + k[sum & 3];
      sum += kDelta;
      z += (((y << 4) ^ (y >> 5)) + (sum ^ y)) + k[(sum >> 11) & 3];
    }
  }
  StoreLE32(block, y);
  StoreLE32(block + 4, z);
}

void TeaKey::Decode(uint8_t* block) const noexcept {
  uint32_t y = LoadLE32(block), z = LoadLE32(block + 4);
  // Starts at Encode's final sum, so 16 cycles start at 16 * kDelta modulo 2^32.
  uint32_t sum = kDelta * static_cast<uint32_t>(cycles_);
  const uint32_t* k = k_;
  if (variant_ == Variant::kTea) {
    for (int i = 0; i < cycles_; ++i) {
      // Undoes Encode's steps in reverse: z first, using the y that Encode ended with, then y,
      // then sum.
      z -= ((((y << 4) + k[2]) ^ y) + sum) ^ ((y >> 5) + k[3]);
      y -= ((((z << 4) + k[0]) ^ z) + sum) ^ ((z >> 5) + k[1]);
      sum -= kDelta;
    }
  } else {
    for (int i = 0; i < cycles_; ++i) {
      // z's key index uses sum before the decrement, matching the sum Encode had after its
      // increment.
      z -= (((y << 4) ^ (y >> 5)) + (sum ^ y)) + k[(sum >> 11) & 3];
      sum -= kDelta;
      y -= (((z << 4) ^ (z >> 5)) + (sum ^ z)) + k[sum & 3];
    }
  }
  StoreLE32(block, y);
  StoreLE32(block + 4, z);
}

void TeaKey::Wipe() noexcept { crypto::Wipe(k_, sizeof k_); }

TCipher_TEA::TCipher_TEA(RefPtr<TProtection> protection)
    : TCipher(TeaKey::kBlockSize, std::move(protection)) {
  WipeKeyState();
}

TCipher_TEA::~TCipher_TEA() { WipeContext(); }

void TCipher_TEA::KeySchedule(std::span<const uint8_t> key) {
  // Stores the clamped count back, so Cycles() reports the count that actually runs.
  key_.Init(key, Kind(), cycles_);
  cycles_ = key_.Cycles();
}

void TCipher_TEA::WipeContext() { key_.Wipe(); }
void TCipher_TEA::EncodeBlock(uint8_t* block) { key_.Encode(block); }
void TCipher_TEA::DecodeBlock(uint8_t* block) { key_.Decode(block); }

}  // namespace crypto
