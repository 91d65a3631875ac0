// This system's own TEA and extended-TEA variants on 8-byte blocks with
// 16-byte keys. Unlike the published ciphers, the TEA round adds sum after
// XORing the word, the extended round adds its three terms, and 16 cycles are
// run unless 17..32 are asked for. Stored data depends on these formulas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace crypto {

class TeaKey {
 public:
  static constexpr size_t kBlockSize = 8;
  static constexpr size_t kKeySize = 16;
  static constexpr int kMinCycles = 16;
  static constexpr int kMaxCycles = 32;
  enum class Variant { kTea, kTeaN };

  ~TeaKey() { Wipe(); }

  // Keys shorter than 16 bytes leave zero bytes; longer ones are cut. The
  // cycle count is clamped to 16..32 (0, the default, gives 16).
  void Init(std::span<const uint8_t> key, Variant variant, int cycles) noexcept;
  int Cycles() const noexcept { return cycles_; }
  void Encode(uint8_t* block) const noexcept;
  void Decode(uint8_t* block) const noexcept;
  void Wipe() noexcept;

 private:
  uint32_t k_[4] = {};
  int cycles_ = kMinCycles;
  Variant variant_ = Variant::kTea;
};

}  // namespace crypto
