/*
 * Wraps the cipher stream for packing: it enciphers with the fixed defaults, tests for a header
 * without moving the stream, and deciphers from the start.
 */
#include "exchange/packing_cipher.h"

#include "exchange/cipher_stream.h"

namespace exchange {

void EncipherStream(rtl::TStream& source, rtl::TStream& target, std::string_view password) {
  CipherStream(&source, &target, password, kDefaultCipherIndex, kDefaultCipherMode, kDefaultHashIndex);
}

bool IsEncipheredStream(rtl::TStream& stream) {
  // The position is saved and restored so that callers can test a stream and then read it as if
  // untouched.
  const int64_t position = stream.Position();
  const bool ciphered = IsCipheredStream(stream);
  stream.SetPosition(position);
  return ciphered;
}

void DecipherStream(rtl::TStream& stream, rtl::TStream& target, std::string_view password) {
  stream.SetPosition(0);
  DeCipherStream(&stream, &target, password);
}

}  // namespace exchange
