// This system's own TEA and extended-TEA variants on 8-byte blocks with
// 16-byte keys. Unlike the published ciphers, the TEA round adds sum after
// XORing the word, the extended round adds its three terms, and 16 cycles are
// run unless 17..32 are asked for. Stored data depends on these formulas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/cipher.h"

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

// TEA with this system's formulas; Cycles (16..32) takes effect at the next
// Init.
class TCipher_TEA : public TCipher {
 public:
  explicit TCipher_TEA(RefPtr<TProtection> protection = nullptr);
  ~TCipher_TEA() override;
  CIPHER_CLASS_MEMBERS()

  int Cycles() const noexcept { return cycles_; }
  void SetCycles(int cycles) noexcept { cycles_ = cycles; }

 protected:
  virtual TeaKey::Variant Kind() const { return TeaKey::Variant::kTea; }
  void KeySchedule(std::span<const uint8_t> key) override;
  void WipeContext() override;
  void EncodeBlock(uint8_t* block) override;
  void DecodeBlock(uint8_t* block) override;

 private:
  int cycles_ = 0;
  TeaKey key_;
};

class TCipher_TEAN : public TCipher_TEA {
 public:
  using TCipher_TEA::TCipher_TEA;
  CIPHER_CLASS_MEMBERS()

 protected:
  TeaKey::Variant Kind() const override { return TeaKey::Variant::kTeaN; }
};

}  // namespace crypto
