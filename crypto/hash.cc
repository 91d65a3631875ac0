/*
 * Runs the machinery shared by every algorithm. Class descriptors build instances through their
 * factory and drive Init, Calc and Done to give one-call digests of buffers, texts and streams,
 * and they cache a self-test digest. THash lets a hash act as a coder in a protection chain. TMAC
 * keys a hash by xoring the digest of a password into its fresh state. A process-wide registry is
 * filled with the built-in classes on first use and lists names and descriptions under a
 * reader-writer lock.
 */
#include "crypto/hash.h"

#include <algorithm>
#include <shared_mutex>

#include "crypto/hash/checksum.h"
#include "crypto/hash/haval.h"
#include "crypto/hash/md5.h"
#include "crypto/hash/ripemd.h"
#include "crypto/hash/sapphire.h"
#include "crypto/hash/sha1.h"
#include "crypto/hash/snefru.h"
#include "crypto/hash/square_hash.h"
#include "crypto/hash/tiger.h"
#include "crypto/util.h"
#include "platform/rtl/streams.h"

namespace crypto {

// ---- class descriptor -----------------------------------------------------

namespace {

// The finished digest in a string format; an unknown format raises here,
// after the digest, and the caller's instance is still released.
std::string DigestText(THash& hash, int format) {
  // Digest() spans DigestByteCount bytes of the instance's own state, so the bytes are turned into
  // text while the caller still holds the instance.
  const auto digest = hash.Digest();
  return BinaryToFormat(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()), format);
}

}  // namespace

RefPtr<THash> THashClass::Create(RefPtr<TProtection> protection) const {
  // Each class's factory is CreateHash of its own type (see DEFINE_HASH_CLASS), so the new
  // instance carries protection as its chained coder.
  return factory_(std::move(protection));
}

std::string THashClass::HashBuffer(const void* buffer, size_t size,
                                   RefPtr<TProtection> protection, int format) const {
  RefPtr<THash> hash = Create(std::move(protection));
  hash->Init();
  // A null buffer skips Calc and ignores size, so the result is the digest of empty input.
  if (buffer != nullptr) hash->Calc(buffer, size);
  hash->Done();
  return DigestText(*hash, format);
}

std::string THashClass::HashStream(rtl::TStream& stream, int64_t size,
                                   RefPtr<TProtection> protection, int format) const {
  RefPtr<THash> hash = Create(std::move(protection));
  // A zero-filled staging buffer; each read takes kCodingBufferSize bytes or the remaining size,
  // whichever is smaller.
  std::array<uint8_t, kCodingBufferSize> buffer{};
  hash->Init();
  // A negative size rewinds the stream and takes its whole size. For example, -1 on a 10-byte
  // stream at position 4 hashes all 10 bytes, while a non-negative size reads from the current
  // position.
  if (size < 0) {
    stream.SetPosition(0);
    size = stream.Size();
  }
  try {
    while (size > 0) {
      const int64_t got = stream.Read(buffer.data(), std::min<int64_t>(size, kCodingBufferSize));
      // A stream that ends early stops the loop without error, and the digest covers only the
      // bytes actually read.
      if (got <= 0) break;
      hash->Calc(buffer.data(), static_cast<size_t>(got));
      size -= got;
    }
  } catch (...) {
    // The buffer held plain input, so it is wiped before the exception propagates; the partly fed
    // instance is dropped with it.
    Wipe(buffer.data(), buffer.size());
    throw;
  }
  Wipe(buffer.data(), buffer.size());
  hash->Done();
  return DigestText(*hash, format);
}

std::string THashClass::HashString(std::string_view value, RefPtr<TProtection> protection,
                                   int format) const {
  // The view's bytes are hashed directly. A default string_view has a null data pointer and so
  // yields the empty-input digest.
  return HashBuffer(value.data(), value.size(), std::move(protection), format);
}

const uint8_t* THashClass::SelfTestData() const {
  // The digest is computed once per class, even with concurrent callers, by an unprotected
  // instance, so no chained coder alters it; later calls return the cached bytes.
  std::call_once(self_test_once_, [this] {
    RefPtr<THash> hash = Create();
    hash->Init();
    hash->Calc(TestInput(), kTestInputSize);
    hash->Done();
    const auto digest = hash->Digest();
    // Copies DigestByteCount bytes into the 64-byte cache, so a class's digest must not be longer
    // than 64 bytes.
    std::copy(digest.begin(), digest.end(), self_test_.begin());
  });
  return self_test_.data();
}

// ---- THash ----------------------------------------------------------------

void THash::Init() {
  // Algorithms call this after resetting their state, so a TMAC's key lands on the fresh state;
  // any other protection does nothing here.
  if (auto mac = dynamic_cast<TMAC*>(Protection())) mac->HashInitHook(*this);
}

void THash::Done() {
  TProtection* p = Protection();
  if (p == nullptr) return;
  // A TMAC finishes through its own hook, while any other chained coder scrambles the digest in
  // place.
  if (auto mac = dynamic_cast<TMAC*>(p))
    mac->HashDoneHook(*this);
  else
    p->CodeWholeBuffer(Digest(), actScramble);
}

void THash::StartCoding(TProtectionAction action) {
  Init();
  // Before a wipe, a time-seeded random stream is xored into the fresh state, so the wipe's digest
  // chain does not start from the bare initial state.
  if (action == actWipe) RandomXor(TimeSeed(), DigestBytes(), Digest().size());
  TProtection::StartCoding(action);
}

void THash::FinishCoding(TProtectionAction action) {
  TProtection::FinishCoding(action);
  // A calc run finishes the digest for the caller. Every other action resets the state, so
  // key-stream or wipe material is not left in the digest bytes.
  if (action == actCalc)
    Done();
  else
    Init();
}

void THash::CodePiece(std::span<uint8_t> buffer, TProtectionAction action) {
  // The chained coder works before this hash on every action except decode, where it runs at the
  // end instead, so decoding undoes the two layers in the reverse order of encoding.
  if (action != actDecode) TProtection::CodePiece(buffer, action);
  // A null piece has already been passed to the chained coder but is not touched here.
  if (buffer.data() == nullptr) return;
  if (HasAction(action)) {
    const size_t ds = static_cast<size_t>(DigestByteCount());
    switch (action) {
      case actCalc:
        Calc(buffer.data(), buffer.size());
        break;
      case actScramble:
      case actWipe:
        // Each piece is replaced by a digest of everything so far.
        for (size_t at = 0; at < buffer.size(); at += ds) {
          // The last piece may be shorter than the digest. With a 16-byte digest, a 40-byte buffer
          // is coded as 16, 16 and 8 bytes, and the last piece takes only the first 8 digest
          // bytes.
          const size_t n = std::min(ds, buffer.size() - at);
          Calc(buffer.data() + at, n);
          Done();
          std::copy_n(DigestBytes(), n, buffer.data() + at);
        }
        break;
      case actEncode:
      case actDecode:
        // The digest chained over itself is a key stream, alike both ways.
        for (size_t at = 0; at < buffer.size(); at += ds) {
          const size_t n = std::min(ds, buffer.size() - at);
          // Each key block is the digest of the previous digest, which Done leaves at DigestBytes.
          // There is no Init between pieces, so the stream also depends on everything hashed
          // before.
          Calc(DigestBytes(), ds);
          Done();
          // Xor is its own inverse, so encode and decode run the same steps when they start from
          // the same state.
          XorBuffers(buffer.data() + at, DigestBytes(), n, buffer.data() + at);
        }
        break;
    }
  }
  if (action == actDecode) TProtection::CodePiece(buffer, action);
}

// ---- TMAC -----------------------------------------------------------------

TMAC::~TMAC() { Wipe(password_.data(), password_.size()); }

void TMAC::SetPassword(std::string_view password) {
  // The old password is wiped before assign, which may reuse its storage.
  Wipe(password_.data(), password_.size());
  password_.assign(password);
}

void TMAC::HashInitHook(THash& hash) {
  // An empty password leaves the hash unkeyed.
  if (password_.empty()) return;
  // The key is the password's digest by a fresh instance of the same class. That instance is
  // chained to this TMAC's own protection, not to the TMAC, so this hook does not run again for
  // the key.
  std::string key = hash.ClassType().HashString(password_, RefPtr<TProtection>(Protection()),
                                                kCopyFormatId);
  const auto digest = hash.Digest();
  // Only the bytes both buffers have are xored into the fresh state.
  const size_t n = std::min(key.size(), digest.size());
  XorBuffers(digest.data(), key.data(), n, digest.data());
  // The key derives from the password, so it is wiped once used.
  Wipe(key.data(), key.size());
}

void TMAC::HashDoneHook(THash& hash) {
  // Without a chained protection, a keyed digest is left as computed.
  if (TProtection* p = Protection()) p->CodeWholeBuffer(hash.Digest(), actScramble);
}

// ---- registry -------------------------------------------------------------

namespace {

struct HashRegistry {
  HashRegistry();
  std::shared_mutex lock;
  std::vector<THashRegistryEntry> entries;
};

void Register(HashRegistry& registry, const THashClass* hash_class, std::string_view name,
              std::string_view description) {
  // A null class is ignored.
  if (hash_class == nullptr) return;
  std::string text = CoderEntryText(name, hash_class->ClassName(), description);
  for (auto& entry : registry.entries) {
    // A class already listed keeps its place and only gets the new text, so each class appears
    // once.
    if (entry.hash_class == hash_class) {
      entry.text = std::move(text);
      return;
    }
  }
  registry.entries.push_back({std::move(text), hash_class});
}

// The classes registered at start-up, in this order.
struct StartupHash {
  const char* name;
  const THashClass& (*hash_class)();
};

// The order sets the listing order and, through kFirstChecksumRow, which rows are described as
// checksums.
constexpr StartupHash kStartupHashes[] = {
    {"Message Digest 4", &THash_MD4::Class},
    {"Message Digest 5", &THash_MD5::Class},
    {"Secure Hash Algorithm", &THash_SHA::Class},
    {"Secure Hash Algorithm 1", &THash_SHA1::Class},
    {"Ripe Message Digest 128", &THash_RipeMD128::Class},
    {"Ripe Message Digest 160", &THash_RipeMD160::Class},
    {"Ripe Message Digest 256", &THash_RipeMD256::Class},
    {"Ripe Message Digest 320", &THash_RipeMD320::Class},
    {"Haval-128", &THash_Haval128::Class},
    {"Haval-160", &THash_Haval160::Class},
    {"Haval-192", &THash_Haval192::Class},
    {"Haval-224", &THash_Haval224::Class},
    {"Haval-256", &THash_Haval256::Class},
    {"Sapphire II-128", &THash_Sapphire128::Class},
    {"Sapphire II-160", &THash_Sapphire160::Class},
    {"Sapphire II-192", &THash_Sapphire192::Class},
    {"Sapphire II-224", &THash_Sapphire224::Class},
    {"Sapphire II-256", &THash_Sapphire256::Class},
    {"Sapphire II-288", &THash_Sapphire288::Class},
    {"Sapphire II-320", &THash_Sapphire320::Class},
    {"Snefru-256", &THash_Snefru::Class},
    {"Square", &THash_Square::Class},
    {"Tiger", &THash_Tiger::Class},
    {"XOR-16", &THash_XOR16::Class},
    {"XOR-32", &THash_XOR32::Class},
    {"CRC-16 CCITT", &THash_CRC16_CCITT::Class},
    {"CRC-16 Standard", &Thash_CRC16_Standard::Class},
    {"CRC-32", &THash_CRC32::Class},
};
constexpr size_t kHashRows = sizeof kStartupHashes / sizeof kStartupHashes[0];
// Breaks the build when rows are added or removed, since kFirstChecksumRow is a fixed index into
// this table.
static_assert(kHashRows == 28);
// Rows 23 onward are described as checksums and the rest as hashes: Tiger at row 22 gets "Hash",
// XOR-16 at row 23 "Checksum".
constexpr size_t kFirstChecksumRow = 23;

HashRegistry::HashRegistry() {
  for (size_t i = 0; i < kHashRows; ++i) {
    const StartupHash& row = kStartupHashes[i];
    // This runs inside the static initialization of Hashes(), so it registers without taking the
    // lock.
    if (row.hash_class != nullptr)
      Register(*this, &row.hash_class(), row.name, i < kFirstChecksumRow ? "Hash" : "Checksum");
  }
}

HashRegistry& Hashes() {
  // Built on first use; C++ runs this initialization once, even with concurrent callers.
  static HashRegistry registry;
  return registry;
}

}  // namespace

void RegisterHashClass(const THashClass* hash_class, std::string_view name,
                       std::string_view description) {
  HashRegistry& registry = Hashes();
  // Writers take the lock exclusively.
  std::unique_lock guard(registry.lock);
  Register(registry, hash_class, name, description);
}

std::vector<THashRegistryEntry> RegisteredHashes() {
  HashRegistry& registry = Hashes();
  std::shared_lock guard(registry.lock);
  // Returns a copy made under the shared lock, so callers may iterate over it while others
  // register.
  return registry.entries;
}

}  // namespace crypto
