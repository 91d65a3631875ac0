// SCOP on 128-byte blocks of 32 little-endian words. Its tables are built by
// a polynomial generator from a 48-byte expanded key, and every block coded
// changes them: the working state is saved after keying and restored by
// Restore(), so the output of a block depends on all blocks coded since.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/cipher.h"

namespace crypto {

class ScopKey {
 public:
  static constexpr size_t kBlockSize = 128;
  static constexpr size_t kKeySize = 48;
  static constexpr size_t kContextSize = 3104;

  ~ScopKey() { Wipe(); }

  // Builds the working state from the key (cut to 48 bytes; empty allowed).
  void Init(std::span<const uint8_t> key) noexcept;
  // Copies the working state into the saved half / back from it.
  void Save() noexcept;
  void Restore() noexcept;
  void Encode(uint8_t* block) noexcept;
  void Decode(uint8_t* block) noexcept;
  void Wipe() noexcept;

 private:
  // Word 0 and word 1 hold the start indices i0 and j0 in their low bytes;
  // V[0] is the start value, T0[i] = V[1 + i] and T1[j] = V[129 + j].
  struct State {
    uint32_t word[3];
    uint32_t v[385];
  };
  static_assert(2 * sizeof(State) == kContextSize);

  State work_ = {};
  State saved_ = {};
};

class TCipher_SCOP : public TCipher {
 public:
  explicit TCipher_SCOP(RefPtr<TProtection> protection = nullptr);
  ~TCipher_SCOP() override;
  CIPHER_CLASS_MEMBERS()

  // The base Done, then the tables return to their state after Init.
  void Done() override;

 protected:
  void KeySchedule(std::span<const uint8_t> key) override;
  void KeyScheduleDone() override;
  void WipeContext() override;
  void EncodeBlock(uint8_t* block) override;
  void DecodeBlock(uint8_t* block) override;

 private:
  ScopKey key_;
};

}  // namespace crypto
