// The base of the block ciphers: key, vector and feedback memory, the eight
// chaining modes over buffers, strings and streams, key set-up from a
// password through a hash class, wiping of key material, and the cipher
// registry. An algorithm supplies only its sizes, its key schedule and its
// one-block encipher and decipher (see crypto/cipher/).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/hash.h"
#include "crypto/protection.h"

namespace crypto {

class ECipherException : public Exception {
 public:
  ECipherException(int error_no, std::string message)
      : Exception(std::move(message)), error_no_(error_no) {}
  const char* ClassName() const noexcept override { return "ECipherException"; }
  int ErrorNo() const noexcept { return error_no_; }

 private:
  int error_no_;
};

inline constexpr int kErrorNotInitialized = 3;
inline constexpr int kErrorInvalidMode = 4;

enum class TChainingMode : uint8_t {
  modeXorChain = 0,     // feedback xored before and after the block cipher
  modeCBC = 1,
  modeCFB8 = 2,         // one byte per block operation
  modeOFB8 = 3,
  modeECB = 4,
  modeXorChainMAC = 5,  // MAC modes: nothing is written, F holds the MAC
  modeCBCMAC = 6,
  modeCFB8MAC = 7,
};
inline constexpr int kModeCount = 8;

class TCipher;

// What the system knows of a cipher class without an instance of it.
class TCipherClass {
 public:
  using Factory = RefPtr<TCipher> (*)(RefPtr<TProtection>);

  constexpr TCipherClass(const char* class_name, size_t block_size, size_t key_size,
                         size_t context_size, Factory factory)
      : class_name_(class_name), block_size_(block_size), key_size_(key_size),
        context_size_(context_size), factory_(factory) {}

  const char* ClassName() const noexcept { return class_name_; }
  size_t BlockSize() const noexcept { return block_size_; }
  size_t KeySize() const noexcept { return key_size_; }
  size_t ContextSize() const noexcept { return context_size_; }
  // A cipher carrying protection, keyed with InitKey(password) when the
  // password is not empty.
  RefPtr<TCipher> Create(std::string_view password = {},
                         RefPtr<TProtection> protection = nullptr) const;

 private:
  const char* class_name_;
  size_t block_size_, key_size_, context_size_;
  Factory factory_;
};

class TCipher : public TProtection {
 public:
  ~TCipher() override;

  virtual const TCipherClass& ClassType() const = 0;
  size_t BlockSize() const noexcept { return block_size_; }
  size_t KeySize() const noexcept { return ClassType().KeySize(); }
  size_t ContextSize() const noexcept { return ClassType().ContextSize(); }

  TChainingMode Mode() const noexcept { return mode_; }
  // A value above 7 raises ECipherException number 4 and keeps the mode.
  void SetMode(int mode);
  void SetMode(TChainingMode mode) { SetMode(static_cast<int>(mode)); }

  // Builds the key schedule from the first KeySize bytes of key (a shorter
  // key is zero-padded as the algorithm says), then sets the vector: the
  // given iv (zero-padded to a block) or Enc(FF..FF) under the new key.
  void Init(std::span<const uint8_t> key, std::optional<std::span<const uint8_t>> iv = {});
  // Keys with the first min(digest, KeySize) bytes of the key hash's digest
  // of the password.
  void InitKey(std::string_view password, std::optional<std::span<const uint8_t>> iv = {});
  bool Initialized() const noexcept { return initialized_; }

  const THashClass& KeyHashClass() const noexcept { return *key_hash_class_; }
  // nullptr selects THash_RipeMD256; a change drops the current key hash.
  void SetKeyHashClass(const THashClass* hash_class);
  THash& GetHash();

  // Returns the feedback register to the vector (after F changed).
  virtual void Done();
  // Not initialised afterwards; vector and feedback 0xFF, the rest 0.
  void WipeKeyState();

  // Source and dest may be the same memory; both hold size bytes.
  void EncipherBuffer(const uint8_t* source, uint8_t* dest, size_t size);
  void DecipherBuffer(const uint8_t* source, uint8_t* dest, size_t size);
  // Raw bytes of the text's length; empty in the MAC modes.
  std::string EncipherString(std::string_view text);
  std::string DecipherString(std::string_view text);
  // Codes size bytes from source's position into dest's (dest nullptr:
  // in place) in 4096-byte pieces; a negative size: all of source from 0.
  void EncipherStream(rtl::TStream* source, rtl::TStream* dest, int64_t size);
  void DecipherStream(rtl::TStream* source, rtl::TStream* dest, int64_t size);

  std::span<const uint8_t> InitVector() const noexcept { return init_vector_; }
  // The running feedback; the MAC value in modes 5 to 7.
  std::span<const uint8_t> FeedbackBlock() const noexcept { return feedback_; }

  // The cipher as a coder: decode deciphers first, every other action
  // enciphers after the chain.
  void StartCoding(TProtectionAction action) override;
  void FinishCoding(TProtectionAction action) override;
  void CodePiece(std::span<uint8_t> buffer, TProtectionAction action) override;

 protected:
  TCipher(size_t block_size, RefPtr<TProtection> protection);

  // The algorithm's key schedule over at most KeySize key bytes.
  virtual void KeySchedule(std::span<const uint8_t> key) = 0;
  // Runs at the end of Init, once the vector is set (SCOP saves the state
  // its blocks will change).
  virtual void KeyScheduleDone() {}
  // Wipes the algorithm's key schedule.
  virtual void WipeContext() = 0;
  virtual void EncodeBlock(uint8_t* block) = 0;
  virtual void DecodeBlock(uint8_t* block) = 0;

 private:
  void CheckInitialized() const;
  void EncodeTail(uint8_t* dest, const uint8_t* source, size_t t, bool chain);
  void InternalCodeStream(rtl::TStream* source, rtl::TStream* dest, int64_t size, bool encoding);
  void ShiftFeedback(uint8_t last);
  void ScrambleOrDone(TProtectionAction action);

  const size_t block_size_;
  TChainingMode mode_ = TChainingMode::modeXorChain;
  bool initialized_ = false;
  const THashClass* key_hash_class_;
  RefPtr<THash> key_hash_;
  std::vector<uint8_t> init_vector_, feedback_, work_;
};

template <class T>
RefPtr<TCipher> CreateCipher(RefPtr<TProtection> protection) {
  return MakeRef<T>(std::move(protection));
}

#define CIPHER_CLASS_MEMBERS()                            \
  static const ::crypto::TCipherClass& Class();           \
  const ::crypto::TCipherClass& ClassType() const override { return Class(); }

#define DEFINE_CIPHER_CLASS(Name, Block, Key, Context)                                   \
  const ::crypto::TCipherClass& Name::Class() {                                          \
    static const ::crypto::TCipherClass cls(#Name, Block, Key, Context, &CreateCipher<Name>); \
    return cls;                                                                          \
  }

// The cipher registry: entries "Name=Description" with their class.
struct TCipherRegistryEntry {
  std::string text;
  const TCipherClass* cipher_class;
};
void RegisterCipherClass(const TCipherClass* cipher_class, std::string_view name,
                         std::string_view description);
std::vector<TCipherRegistryEntry> RegisteredCiphers();

}  // namespace crypto
