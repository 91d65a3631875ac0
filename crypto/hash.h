// The base of all message digests and checksums: Init, any number of Calc,
// Done, then read DigestByteCount bytes at DigestBytes. A hash also stands in
// a coder chain: a chained coder enciphers the finished digest in place.
// Algorithms are chosen at run time through their class descriptor
// (THashClass), which also offers the one-call digests of a buffer, a text
// or a stream in any string format.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/protection.h"
#include "crypto/string_format.h"

namespace crypto {

class THash;

// What the system knows of a hash class without an instance of it.
class THashClass {
 public:
  using Factory = RefPtr<THash> (*)(RefPtr<TProtection>);

  constexpr THashClass(const char* class_name, int digest_byte_count, Factory factory)
      : class_name_(class_name), digest_byte_count_(digest_byte_count), factory_(factory) {}

  const char* ClassName() const noexcept { return class_name_; }
  int DigestByteCount() const noexcept { return digest_byte_count_; }
  RefPtr<THash> Create(RefPtr<TProtection> protection = nullptr) const;

  // Each digests in a temporary instance carrying protection and returns
  // the digest as BinaryToFormat gives it (-1: the default format).
  std::string HashBuffer(const void* buffer, size_t size, RefPtr<TProtection> protection = nullptr,
                         int format = kDefaultFormatId) const;
  std::string HashString(std::string_view value, RefPtr<TProtection> protection = nullptr,
                         int format = kDefaultFormatId) const;
  // A negative size digests the whole stream from position 0.
  std::string HashStream(rtl::TStream& stream, int64_t size,
                         RefPtr<TProtection> protection = nullptr,
                         int format = kDefaultFormatId) const;

  // The digest of the 32 reference bytes of TestInput().
  const uint8_t* SelfTestData() const;

 private:
  const char* class_name_;
  int digest_byte_count_;
  Factory factory_;
  mutable std::once_flag self_test_once_;
  mutable std::array<uint8_t, 64> self_test_{};
};

class THash : public TProtection {
 public:
  using TProtection::TProtection;

  virtual const THashClass& ClassType() const = 0;
  const uint8_t* SelfTestData() const { return ClassType().SelfTestData(); }
  int DigestByteCount() const { return ClassType().DigestByteCount(); }

  // An algorithm resets its own state, then runs this hook (the TMAC key).
  virtual void Init();
  virtual void Calc(const void* data, size_t size) = 0;
  // An algorithm finishes its digest, then runs this hook: a chained TMAC
  // or any other chained coder codes the digest in place.
  virtual void Done();
  virtual uint8_t* DigestBytes() = 0;
  std::span<uint8_t> Digest() { return {DigestBytes(), static_cast<size_t>(DigestByteCount())}; }

  // The hash as a coder: digest chains for actScramble and actWipe, a key
  // stream for actEncode and actDecode, plain digesting for actCalc.
  void StartCoding(TProtectionAction action) override;
  void FinishCoding(TProtectionAction action) override;
  void CodePiece(std::span<uint8_t> buffer, TProtectionAction action) override;
};

// The common base of the checksum classes.
class TChecksum : public THash {
 public:
  using THash::THash;
};

// Keys a hash with a password: a hash carrying a TMAC starts from its state
// xor the digest of the password, and its finished digest is coded by the
// TMAC's own chained protection.
class TMAC : public TProtection {
 public:
  using TProtection::TProtection;
  ~TMAC() override;

  const std::string& Password() const noexcept { return password_; }
  void SetPassword(std::string_view password);

  virtual void HashInitHook(THash& hash);
  virtual void HashDoneHook(THash& hash);

 private:
  std::string password_;
};

template <class T>
RefPtr<THash> CreateHash(RefPtr<TProtection> protection) {
  return MakeRef<T>(std::move(protection));
}

// Defines Class() and ClassType() of a hash class declared with
// HASH_CLASS_MEMBERS.
#define HASH_CLASS_MEMBERS()                                  \
  static const ::crypto::THashClass& Class();                 \
  const ::crypto::THashClass& ClassType() const override { return Class(); }

#define DEFINE_HASH_CLASS(Name, DigestSize)                                        \
  const ::crypto::THashClass& Name::Class() {                                      \
    static const ::crypto::THashClass cls(#Name, DigestSize, &CreateHash<Name>);   \
    return cls;                                                                    \
  }

// The hash registry: entries "Name=Description" with their class.
struct THashRegistryEntry {
  std::string text;
  const THashClass* hash_class;
};
void RegisterHashClass(const THashClass* hash_class, std::string_view name,
                       std::string_view description);
std::vector<THashRegistryEntry> RegisteredHashes();

}  // namespace crypto
