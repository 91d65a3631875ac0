/*
 * Implements the shared part of every block cipher: keying from raw bytes or a password, the eight
 * chaining modes over buffers, strings and streams, the coder hooks, and a process-wide cipher
 * registry. Init wipes the old state, runs the algorithm's KeySchedule, sets the vector and copies
 * it into the feedback register. Every later coding call reads and updates feedback_, with work_
 * as scratch for one enciphered block, until Done returns the feedback to the vector. The MAC
 * modes run the same chains but write no output, so the MAC is left in the feedback. The registry
 * is a function-local static, filled from the start-up table on first use and guarded by a shared
 * mutex.
 */
#include "crypto/cipher.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <shared_mutex>

#include "crypto/cipher/blowfish.h"
#include "crypto/cipher/gost.h"
#include "crypto/cipher/idea.h"
#include "crypto/cipher/safer.h"
#include "crypto/cipher/scop.h"
#include "crypto/cipher/shark.h"
#include "crypto/cipher/square.h"
#include "crypto/cipher/tea.h"
#include "crypto/cipher/threeway.h"
#include "crypto/cipher/twofish.h"
#include "crypto/hash/ripemd.h"
#include "crypto/util.h"
#include "platform/rtl/streams.h"

namespace crypto {

// ---- class descriptor -----------------------------------------------------

RefPtr<TCipher> TCipherClass::Create(std::string_view password,
                                     RefPtr<TProtection> protection) const {
  // With an empty password the cipher comes back unkeyed, and every coding call throws until Init
  // or InitKey runs.
  RefPtr<TCipher> cipher = factory_(std::move(protection));
  if (!password.empty()) cipher->InitKey(password);
  return cipher;
}

// ---- life and keys --------------------------------------------------------

TCipher::TCipher(size_t block_size, RefPtr<TProtection> protection)
    : TProtection(std::move(protection)),
      block_size_(block_size),
      key_hash_class_(&THash_RipeMD256::Class()),
      init_vector_(block_size),
      feedback_(block_size),
      work_(block_size) {
  // FF..FF is the same input that WipeKeyState restores. Init without an iv enciphers it to make
  // the default vector.
  std::fill(init_vector_.begin(), init_vector_.end(), 0xFF);
  std::fill(feedback_.begin(), feedback_.end(), 0xFF);
}

// Clears the block-sized buffers so no vector, feedback or key block stays in freed memory.
TCipher::~TCipher() {
  Wipe(init_vector_.data(), block_size_);
  Wipe(feedback_.data(), block_size_);
  Wipe(work_.data(), block_size_);
}

// The check against kModeCount keeps the cast inside the enum. For example, SetMode(8) throws code
// 4 and mode_ keeps its old value.
void TCipher::SetMode(int mode) {
  if (mode < 0 || mode >= kModeCount)
    throw ECipherException(kErrorInvalidMode, "Cipher mode " + std::to_string(mode) + " is not valid.");
  mode_ = static_cast<TChainingMode>(mode);
}

// initialized_ drops first, so the cipher stays unusable even if WipeContext throws partway.
void TCipher::WipeKeyState() {
  initialized_ = false;
  Wipe(work_.data(), block_size_);
  Wipe(init_vector_.data(), block_size_);
  Wipe(feedback_.data(), block_size_);
  WipeContext();
  // The default vector is Enc(FF..FF): these are its input.
  std::fill(init_vector_.begin(), init_vector_.end(), 0xFF);
  std::fill(feedback_.begin(), feedback_.end(), 0xFF);
}

void TCipher::Init(std::span<const uint8_t> key, std::optional<std::span<const uint8_t>> iv) {
  WipeKeyState();
  // Keys longer than KeySize are cut. For example, a 40-byte key with KeySize 32 uses only its
  // first 32 bytes.
  KeySchedule(key.first(std::min(key.size(), KeySize())));
  if (iv) {
    // A longer iv is cut to one block. A shorter one is zero-padded: a 5-byte iv with an 8-byte
    // block gives its 5 bytes and then 3 zeros.
    const size_t n = std::min(iv->size(), block_size_);
    std::fill(init_vector_.begin(), init_vector_.end(), 0);  // a short vector is zero-padded
    std::copy_n(iv->begin(), n, init_vector_.begin());
  } else {
    // This must follow KeySchedule, because the default vector is FF..FF enciphered under the new
    // key.
    EncodeBlock(init_vector_.data());
  }
  // The feedback starts equal to the vector, and Done uses that equality to see whether anything
  // has been coded.
  feedback_ = init_vector_;
  initialized_ = true;
  KeyScheduleDone();
}

THash& TCipher::GetHash() {
  // The hash object is created lazily from the current class. SetKeyHashClass clears it, so the
  // next call builds one of the new class.
  if (!key_hash_) key_hash_ = key_hash_class_->Create();
  return *key_hash_;
}

void TCipher::SetKeyHashClass(const THashClass* hash_class) {
  if (hash_class == nullptr) hash_class = &THash_RipeMD256::Class();
  // Setting the same class again keeps the existing hash object and its state.
  if (hash_class == key_hash_class_) return;
  key_hash_ = nullptr;
  key_hash_class_ = hash_class;
}

void TCipher::InitKey(std::string_view password, std::optional<std::span<const uint8_t>> iv) {
  THash& hash = GetHash();
  hash.Init();
  hash.Calc(password.data(), password.size());
  hash.Done();
  const std::span<uint8_t> digest = hash.Digest();
  Init(digest.first(std::min(digest.size(), KeySize())), iv);
  // In the non-MAC modes this overwrites the digest with its own ciphertext. In the MAC modes it
  // only moves the feedback, and Done on the next line resets that.
  EncipherBuffer(digest.data(), digest.data(), digest.size());
  Done();
  // The digest is the raw key in the MAC modes, and the hash's buffers held
  // the password: nothing of either stays in the key hash.
  Wipe(digest.data(), digest.size());
  hash.Init();
}

void TCipher::Done() {
  // If nothing has been coded since the last reset, the call changes nothing, and work_ keeps its
  // contents.
  if (feedback_ == init_vector_) return;
  // The last feedback, such as a finished MAC, stays readable in work_ after the reset.
  work_ = feedback_;
  feedback_ = init_vector_;
}

void TCipher::CheckInitialized() const {
  // Each buffer coder and StartCoding calls this first, so using the cipher before it is keyed
  // throws error 3.
  if (!initialized_)
    throw ECipherException(kErrorNotInitialized, std::string(ClassType().ClassName()) +
                                                     " is not initialized call Init() or "
                                                     "InitKey() before.");
}

// ---- modes ----------------------------------------------------------------

namespace {

// dest := a xor b over one block of 8 or 16 bytes (or any length).
inline void XorBlock(const uint8_t* a, const uint8_t* b, size_t n, uint8_t* dest) {
  // Whole 8-byte words go through memcpy, and the rest goes byte by byte. For example, n = 12
  // gives one word and then 4 bytes. Each word is loaded before it is stored, so a or b may be the
  // same memory as dest.
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x ^= y;
    std::memcpy(dest + i, &x, 8);
  }
  for (; i < n; ++i) dest[i] = a[i] ^ b[i];
}

}  // namespace

void TCipher::ShiftFeedback(uint8_t last) {
  // The ranges overlap, so memmove is needed. With an 8-byte block, bytes 1..7 move to 0..6 and
  // the new byte goes into 7.
  std::memmove(feedback_.data(), feedback_.data() + 1, block_size_ - 1);
  feedback_[block_size_ - 1] = last;
}

// The tail of t bytes in the block modes: D := S xor Enc(F); the chaining
// modes then fold the key block into F.
void TCipher::EncodeTail(uint8_t* dest, const uint8_t* source, size_t t, bool chain) {
  // The key block Enc(F) is left in work_. A null dest, used by the MAC modes, only folds it into
  // F.
  uint8_t* w = work_.data();
  uint8_t* f = feedback_.data();
  std::memcpy(w, f, block_size_);
  EncodeBlock(w);
  if (dest != nullptr) XorBuffers(source, w, t, dest);
  if (chain) XorBuffers(w, f, block_size_, f);
}

void TCipher::EncipherBuffer(const uint8_t* source, uint8_t* dest, size_t size) {
  CheckInitialized();
  const size_t n = block_size_;
  uint8_t* f = feedback_.data();
  uint8_t* w = work_.data();
  // No padding is added. For example, size 20 with n = 8 gives full = 16 and tail = 4: two block
  // operations, then 4 bytes xored with Enc(F).
  const size_t full = size - size % n;
  const size_t tail = size % n;
  switch (mode_) {
    case TChainingMode::modeXorChain:
      for (size_t at = 0; at < full; at += n) {
        // XorChain: C = Enc(S xor F), then F = F xor C.
        XorBlock(source + at, f, n, dest + at);
        EncodeBlock(dest + at);
        XorBlock(dest + at, f, n, f);
      }
      if (tail > 0) EncodeTail(dest + full, source + full, tail, true);
      break;
    case TChainingMode::modeCBC:
      for (size_t at = 0; at < full; at += n) {
        // CBC: C = Enc(S xor F), then F = C.
        XorBlock(source + at, f, n, dest + at);
        EncodeBlock(dest + at);
        std::memcpy(f, dest + at, n);
      }
      if (tail > 0) EncodeTail(dest + full, source + full, tail, true);
      break;
    case TChainingMode::modeCFB8:
      // Each byte costs one full block encipher. Only the first key byte is used, and the
      // ciphertext byte is shifted into F.
      for (size_t i = 0; i < size; ++i) {
        std::memcpy(w, f, n);
        EncodeBlock(w);
        dest[i] = source[i] ^ w[0];
        ShiftFeedback(dest[i]);
      }
      break;
    case TChainingMode::modeOFB8:
      for (size_t i = 0; i < size; ++i) {
        std::memcpy(w, f, n);
        EncodeBlock(w);
        dest[i] = source[i] ^ w[0];
        // The key byte, not the ciphertext, is shifted in, so the byte stream does not depend on
        // the data and deciphering is the same operation.
        ShiftFeedback(w[0]);
      }
      break;
    case TChainingMode::modeECB:
      // The blocks are copied and then enciphered in place. The tail uses chain = false, so F
      // stays fixed across ECB calls.
      if (source != dest) std::memmove(dest, source, full);
      for (size_t at = 0; at < full; at += n) EncodeBlock(dest + at);
      if (tail > 0) EncodeTail(dest + full, source + full, tail, false);
      break;
    case TChainingMode::modeXorChainMAC:
    case TChainingMode::modeCBCMAC:
      for (size_t at = 0; at < full; at += n) {
        // The ciphertext block lives only in w. Only F carries it forward.
        XorBlock(source + at, f, n, w);
        EncodeBlock(w);
        if (mode_ == TChainingMode::modeXorChainMAC)
          XorBlock(w, f, n, f);
        else
          std::memcpy(f, w, n);
      }
      if (tail > 0) EncodeTail(nullptr, nullptr, tail, true);
      break;
    case TChainingMode::modeCFB8MAC:
      for (size_t i = 0; i < size; ++i) {
        std::memcpy(w, f, n);
        EncodeBlock(w);
        // The ciphertext byte feeds F but is never stored.
        ShiftFeedback(source[i] ^ w[0]);
      }
      break;
  }
}

void TCipher::DecipherBuffer(const uint8_t* source, uint8_t* dest, size_t size) {
  CheckInitialized();
  const size_t n = block_size_;
  uint8_t* f = feedback_.data();
  uint8_t* w = work_.data();
  const size_t full = size - size % n;
  const size_t tail = size % n;
  switch (mode_) {
    case TChainingMode::modeXorChain:
    case TChainingMode::modeCBC: {
      // Everything is copied to dest first and then decoded in place there, so source and dest may
      // overlap.
      if (source != dest) std::memmove(dest, source, size);
      const bool xor_chain = mode_ == TChainingMode::modeXorChain;
      for (size_t at = 0; at < full; at += n) {
        uint8_t* c = dest + at;
        // The next feedback, kept in W while the block is deciphered.
        if (xor_chain)
          XorBlock(c, f, n, w);
        else
          std::memcpy(w, c, n);
        DecodeBlock(c);
        XorBlock(c, f, n, c);
        std::memcpy(f, w, n);
      }
      // Xoring with Enc(F) undoes itself. F changes here exactly as it did when enciphering,
      // because that update does not depend on the data.
      if (tail > 0) EncodeTail(dest + full, dest + full, tail, true);
      break;
    }
    case TChainingMode::modeCFB8:
      for (size_t i = 0; i < size; ++i) {
        // s is read before dest[i] is written, so the call still works in place.
        const uint8_t s = source[i];
        std::memcpy(w, f, n);
        EncodeBlock(w);
        ShiftFeedback(s);
        dest[i] = s ^ w[0];
      }
      break;
    case TChainingMode::modeOFB8:
      // OFB8 deciphers by enciphering again, because its key stream does not depend on the data.
      EncipherBuffer(source, dest, size);
      break;
    case TChainingMode::modeECB:
      if (source != dest) std::memmove(dest, source, full);
      for (size_t at = 0; at < full; at += n) DecodeBlock(dest + at);
      if (tail > 0) EncodeTail(dest + full, source + full, tail, false);
      break;
    case TChainingMode::modeXorChainMAC:
    case TChainingMode::modeCBCMAC:
    case TChainingMode::modeCFB8MAC:
      // In the MAC modes, checking a MAC means computing it the same way.
      EncipherBuffer(source, dest, size);
      break;
  }
}

namespace {

// This relies on the enum values 5 to 7 being the MAC modes.
bool IsMACMode(TChainingMode mode) { return static_cast<int>(mode) >= 5; }

}  // namespace

std::string TCipher::EncipherString(std::string_view text) {
  std::string result(text.size(), '\0');
  EncipherBuffer(reinterpret_cast<const uint8_t*>(text.data()),
                 reinterpret_cast<uint8_t*>(result.data()), text.size());
  // The MAC modes return an empty string. The MAC is read from FeedbackBlock instead.
  if (IsMACMode(mode_)) result.clear();
  return result;
}

std::string TCipher::DecipherString(std::string_view text) {
  std::string result(text.size(), '\0');
  DecipherBuffer(reinterpret_cast<const uint8_t*>(text.data()),
                 reinterpret_cast<uint8_t*>(result.data()), text.size());
  if (IsMACMode(mode_)) result.clear();
  return result;
}

// ---- streams --------------------------------------------------------------

void TCipher::InternalCodeStream(rtl::TStream* source, rtl::TStream* dest, int64_t size,
                                 bool encoding) {
  // A null source does nothing, without an error.
  if (source == nullptr) return;
  const bool mac = IsMACMode(mode_);
  // The MAC modes always encipher, so DecipherStream computes the same MAC.
  encoding = encoding || mac;
  if (dest == nullptr) dest = source;
  // A negative size codes the whole source, starting from position 0.
  if (size < 0) {
    size = source->Size();
    source->SetPosition(0);
  }
  std::array<uint8_t, kCodingBufferSize> buffer{};
  // This wipes the buffer when the function returns, on an exception as well.
  struct WipeOnExit {
    std::array<uint8_t, kCodingBufferSize>& b;
    ~WipeOnExit() { Wipe(b.data(), b.size()); }
  } wipe{buffer};
  int64_t source_at = source->Position();
  int64_t dest_at = dest->Position();
  // Each piece is one coder call, so the tail rule applies per piece.
  while (size > 0) {
    // Read and write positions are tracked separately, so in-place coding on one stream works. The
    // MAC modes neither seek nor write.
    if (!mac) source->SetPosition(source_at);
    const int64_t got = source->Read(buffer.data(), std::min<int64_t>(size, kCodingBufferSize));
    // A stream that ends early stops the loop without an error.
    if (got <= 0) break;
    source_at += got;
    const size_t n = static_cast<size_t>(got);
    if (encoding)
      EncipherBuffer(buffer.data(), buffer.data(), n);
    else
      DecipherBuffer(buffer.data(), buffer.data(), n);
    if (!mac) {
      dest->SetPosition(dest_at);
      dest->WriteBuffer(buffer.data(), got);
      dest_at += got;
    }
    size -= got;
  }
}

void TCipher::EncipherStream(rtl::TStream* source, rtl::TStream* dest, int64_t size) {
  InternalCodeStream(source, dest, size, true);
}

void TCipher::DecipherStream(rtl::TStream* source, rtl::TStream* dest, int64_t size) {
  InternalCodeStream(source, dest, size, false);
}

// ---- the cipher as a coder ------------------------------------------------

void TCipher::ScrambleOrDone(TProtectionAction action) {
  // actCalc keeps the feedback. actWipe scrambles it with time-seeded random bytes. Every other
  // action resets it to the vector through Done.
  if (action == actCalc) return;
  if (action == actWipe)
    RandomXor(TimeSeed(), feedback_.data(), block_size_);
  else
    Done();
}

void TCipher::StartCoding(TProtectionAction action) {
  CheckInitialized();
  // StartCoding scrambles or resets before the base runs, and FinishCoding does so after it.
  ScrambleOrDone(action);
  TProtection::StartCoding(action);
}

void TCipher::FinishCoding(TProtectionAction action) {
  TProtection::FinishCoding(action);
  ScrambleOrDone(action);
}

void TCipher::CodePiece(std::span<uint8_t> buffer, TProtectionAction action) {
  // Decoding deciphers before the rest of the chain and encoding enciphers after it, so each is
  // the inverse of the other. HasAction decides whether this cipher acts at all.
  if (action == actDecode) {
    if (HasAction(action)) DecipherBuffer(buffer.data(), buffer.data(), buffer.size());
    TProtection::CodePiece(buffer, action);
  } else {
    TProtection::CodePiece(buffer, action);
    if (HasAction(action)) EncipherBuffer(buffer.data(), buffer.data(), buffer.size());
  }
}

// ---- registry -------------------------------------------------------------

namespace {

struct StartupCipher {
  const char* name;
  const char* description;
  // This returns the class descriptor, so no cipher is built at start-up.
  const TCipherClass& (*cipher_class)();
};

// Registered at start-up in this order; rows without a class are skipped.
constexpr StartupCipher kStartupCiphers[] = {
    {"", "", &TCipher_3Way::Class},
    {"", "", &TCipher_Blowfish::Class},
    {"", "", &TCipher_Gost::Class},
    {"", "free for non-commercial", &TCipher_IDEA::Class},
    {"", "", nullptr},  // Q128: its full table has no source here
    {"SAFER-K40", "", &TCipher_SAFER_K40::Class},
    {"SAFER-SK40", "Keyscheduling", &TCipher_SAFER_SK40::Class},
    {"SAFER-K64", "", &TCipher_SAFER_K64::Class},
    {"SAFER-SK64", "Keyscheduling", &TCipher_SAFER_SK64::Class},
    {"SAFER-K128", "", &TCipher_SAFER_K128::Class},
    {"SAFER-SK128", "Keyscheduling", &TCipher_SAFER_SK128::Class},
    {"", "", &TCipher_SCOP::Class},
    {"", "", &TCipher_Shark::Class},
    {"", "", &TCipher_Square::Class},
    {"TEA", "", &TCipher_TEA::Class},
    {"TEA extended", "", &TCipher_TEAN::Class},
    {"", "", &TCipher_Twofish::Class},
};
// This pins the table at 17 rows, so adding or removing a row means updating this count.
static_assert(sizeof kStartupCiphers / sizeof kStartupCiphers[0] == 17);

// Entries keep their registration order. The lock guards them only for the two public functions.
struct CipherRegistry {
  CipherRegistry();
  void Register(const TCipherClass* cipher_class, std::string_view name,
                std::string_view description);
  std::shared_mutex lock;
  std::vector<TCipherRegistryEntry> entries;
};

void CipherRegistry::Register(const TCipherClass* cipher_class, std::string_view name,
                              std::string_view description) {
  // A null class is ignored.
  if (cipher_class == nullptr) return;
  std::string text = CoderEntryText(name, cipher_class->ClassName(), description);
  // Registering the same class again replaces its text but keeps its place, so each class pointer
  // appears once.
  for (auto& entry : entries) {
    if (entry.cipher_class == cipher_class) {
      entry.text = std::move(text);
      return;
    }
  }
  entries.push_back({std::move(text), cipher_class});
}

// The constructor runs without the lock. It needs none, because function-local static
// initialisation is thread-safe in C++.
CipherRegistry::CipherRegistry() {
  for (const auto& row : kStartupCiphers)
    if (row.cipher_class != nullptr) Register(&row.cipher_class(), row.name, row.description);
}

CipherRegistry& Ciphers() {
  static CipherRegistry registry;
  return registry;
}

}  // namespace

void RegisterCipherClass(const TCipherClass* cipher_class, std::string_view name,
                         std::string_view description) {
  CipherRegistry& registry = Ciphers();
  // This takes an exclusive lock, since Register may append to or rewrite the entries.
  std::unique_lock guard(registry.lock);
  registry.Register(cipher_class, name, description);
}

std::vector<TCipherRegistryEntry> RegisteredCiphers() {
  CipherRegistry& registry = Ciphers();
  std::shared_lock guard(registry.lock);
  // Returns a copy made under the shared lock, so callers iterate without holding the lock.
  return registry.entries;
}

}  // namespace crypto
