/*
 * Writes and reads a password-enciphered stream. CipherStream fills a zeroed header with the
 * signature, the cipher, mode and hash index bytes and the cut digest text of the plaintext,
 * writes it, then enciphers the source behind it. DeCipherStream reads and checks that header,
 * keys the cipher from its index bytes and the password through the same KeyedCipher, deciphers
 * the rest into dest and compares a fresh digest of the output with the header's text.
 */
#include "exchange/cipher_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "crypto/cipher/blowfish.h"
#include "crypto/cipher/gost.h"
#include "crypto/hash/checksum.h"
#include "crypto/hash/md4.h"
#include "crypto/hash/ripemd.h"
#include "platform/rtl/streams.h"

namespace exchange {

namespace {

using Header = std::array<uint8_t, kCipherStreamHeaderSize>;

constexpr char kSignature[] = "SH1fr0V4no zdEs";
// Only 15 bytes are copied and compared, so byte 15 of a written header stays zero.
constexpr size_t kSignatureSize = 15;
constexpr size_t kCipherAt = 16, kModeAt = 17, kHashAt = 18;
constexpr size_t kDigestAt = 19;
// The field spans bytes 19 to 38, 20 bytes; at most 19 characters go into a zero-filled header, so
// byte 38 always holds the zero FieldText looks for.
constexpr size_t kDigestTextMax = 19;  // characters kept of the digest text
constexpr int kDigestFormat = crypto::kMIME64FormatId;
constexpr uint8_t kMaxIndex = 2;
constexpr uint8_t kMaxMode = 7;
constexpr uint8_t kFirstMACMode = 5;
constexpr uint8_t kCheckOnlyHashIndex = 2;  // keys with 16 bits: read, never written

constexpr char kCipherParams[] = "\"procedure CipherStream\"  - неверные параметры";
constexpr char kCipherCipherParams[] = "\"procedure CipherStream\"  - неверные параметры шифра";
constexpr char kDecipherParams[] = "\"procedure DeCipherStream\" - неверные параметры";
constexpr char kNotCiphered[] = "\"procedure DeCipherStream\" - поток не зашифрован или испорчен";
constexpr char kDigestMismatch[] = "Неверен контроль на расшифрованных данных - возможна ошибка пароля";

const crypto::TCipherClass& CipherClass(uint8_t index) {
  // Index 0 is Blowfish and every other index GOST, so 1 and 2 key the same cipher.
  return index == 0 ? crypto::TCipher_Blowfish::Class() : crypto::TCipher_Gost::Class();
}

const crypto::THashClass& HashClass(uint8_t index) {
  switch (index) {
    case 0:
      return crypto::THash_MD4::Class();
    case 1:
      return crypto::THash_RipeMD320::Class();
    default:
      // Any index above 1 selects CRC-16; ValidHeader keeps header values to 0-2.
      return crypto::Thash_CRC16_Standard::Class();
  }
}

// The digest text of size bytes from the stream's position, cut as the
// header keeps it.
std::string DigestText(rtl::TStream& stream, int64_t size, uint8_t hash_index) {
  std::string text = HashClass(hash_index).HashStream(stream, size, nullptr, kDigestFormat);
  text.resize(std::min(text.size(), kDigestTextMax));
  return text;
}

// The digest field's text: the bytes up to its 0, which must come before
// the end of the header.
bool FieldText(const Header& header, std::string* text) {
  const auto begin = header.begin() + kDigestAt;
  const auto zero = std::find(begin, header.end(), 0);
  // A field with no zero before the header's end is rejected.
  if (zero == header.end()) return false;
  if (text != nullptr) text->assign(begin, zero);
  return true;
}

bool ValidHeader(const Header& header) {
  return std::memcmp(header.data(), kSignature, kSignatureSize) == 0 &&
         header[kCipherAt] <= kMaxIndex && header[kModeAt] <= kMaxMode &&
         header[kHashAt] <= kMaxIndex && FieldText(header, nullptr);
}

// Reads the header from the stream's start; false when it is too short.
bool ReadHeader(rtl::TStream& stream, Header& header) {
  // Fewer than 39 bytes cannot hold a header; the read starts at position 0 wherever the stream
  // stood.
  if (StreamSize(stream) < kCipherStreamHeaderSize) return false;
  stream.SetPosition(0);
  return stream.Read(header.data(), kCipherStreamHeaderSize) == kCipherStreamHeaderSize;
}

crypto::RefPtr<crypto::TCipher> KeyedCipher(uint8_t cipher_index, uint8_t mode, uint8_t hash_index,
                                            std::string_view password) {
  crypto::RefPtr<crypto::TCipher> cipher = CipherClass(cipher_index).Create();
  // Hash class and mode are set before the password reaches InitKey, in the same order for both
  // directions.
  cipher->SetKeyHashClass(&HashClass(hash_index));
  cipher->SetMode(mode);
  cipher->InitKey(password);
  return cipher;
}

}  // namespace

int64_t StreamSize(rtl::TStream& stream) {
  const int64_t position = stream.Position();
  try {
    // Seeking to the end returns the end offset, which is the size; the old position is restored
    // on success and before rethrowing.
    const int64_t size = stream.Seek(0, rtl::soEnd);
    stream.SetPosition(position);
    return size;
  } catch (...) {
    stream.SetPosition(position);
    throw;
  }
}

void CipherStream(rtl::TStream* source, rtl::TStream* dest, std::string_view password,
                  uint8_t cipher_index, uint8_t mode, uint8_t hash_index) {
  // One stream would encipher its own header; no password is a public key.
  if (source == nullptr || dest == nullptr || source == dest || password.empty())
    throw Exception(kCipherParams);
  // The MAC modes write no data, and the CRC-16 hash keys with 16 bits.
  if (cipher_index > kMaxIndex || mode >= kFirstMACMode || hash_index > kMaxIndex ||
      hash_index == kCheckOnlyHashIndex)
    throw Exception(kCipherCipherParams);

  // The digest covers the source from 0 to its size, before anything is enciphered.
  source->SetPosition(0);
  Header header{};
  std::memcpy(header.data(), kSignature, kSignatureSize);
  header[kCipherAt] = cipher_index;
  header[kModeAt] = mode;
  header[kHashAt] = hash_index;
  const std::string text = DigestText(*source, StreamSize(*source), hash_index);
  std::memcpy(header.data() + kDigestAt, text.data(), text.size());
  dest->WriteBuffer(header.data(), kCipherStreamHeaderSize);

  crypto::RefPtr<crypto::TCipher> cipher = KeyedCipher(cipher_index, mode, hash_index, password);
  cipher->EncipherStream(source, dest, -1);
}

void DeCipherStream(rtl::TStream* source, rtl::TStream* dest, std::string_view password) {
  if (source == nullptr || dest == nullptr || password.empty()) throw Exception(kDecipherParams);
  Header header{};
  if (!ReadHeader(*source, header) || !ValidHeader(header)) throw ENotCiphered(kNotCiphered);
  std::string field;
  FieldText(header, &field);

  const uint8_t mode = header[kModeAt], hash_index = header[kHashAt];
  crypto::RefPtr<crypto::TCipher> cipher = KeyedCipher(header[kCipherAt], mode, hash_index, password);
  const int64_t start = dest->Position();
  // ReadHeader ensured at least 39 bytes and left source just after the header, so size is the
  // length of the enciphered data and never negative.
  const int64_t size = StreamSize(*source) - kCipherStreamHeaderSize;
  // A MAC mode wrote no data: there is nothing in dest to check.
  if (mode >= kFirstMACMode && size > 0) throw Exception(kDigestMismatch);
  cipher->DecipherStream(source, dest, size);
  dest->SetPosition(start);
  // The digest is taken over the bytes just written, starting where dest stood, and must equal the
  // header's field character for character.
  if (DigestText(*dest, size, hash_index) != field) throw Exception(kDigestMismatch);
}

bool IsCipheredStream(rtl::TStream& stream) {
  Header header{};
  return ReadHeader(stream, header) && ValidHeader(header);
}

}  // namespace exchange
