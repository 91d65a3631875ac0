// The cipher stream: a whole stream enciphered with a password behind a
// 39-byte header that names the cipher, its mode and the hash, and carries
// the start of the plaintext's digest so a wrong password can be told from a
// good one. Peers read and write this format byte for byte.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/rtl/exceptions.h"

namespace rtl {
class TStream;
}

namespace exchange {

using rtl::Exception;
// A stream to be deciphered does not start with a valid header.
RTL_DECLARE_EXCEPTION(ENotCiphered, Exception);

inline constexpr int64_t kCipherStreamHeaderSize = 39;

// What the exchange writes: Blowfish, mode 0, MD4.
inline constexpr uint8_t kDefaultCipherIndex = 0;
inline constexpr uint8_t kDefaultCipherMode = 0;
inline constexpr uint8_t kDefaultHashIndex = 0;

// Enciphers all of source (from its start) into dest at its position,
// behind the header. Cipher index 0 is Blowfish, 1 and 2 GOST; hash index 0
// MD4, 1 RIPEMD-320 (2, CRC-16, is only read). Modes 0 to 4.
void CipherStream(rtl::TStream* source, rtl::TStream* dest, std::string_view password,
                  uint8_t cipher_index = kDefaultCipherIndex, uint8_t mode = kDefaultCipherMode,
                  uint8_t hash_index = kDefaultHashIndex);
// Checks source's header, deciphers the data after it into dest at its
// position and verifies the digest; dest is left after the data.
void DeCipherStream(rtl::TStream* source, rtl::TStream* dest, std::string_view password);
// Whether the stream starts with a valid header; left after the bytes read.
bool IsCipheredStream(rtl::TStream& stream);
// The stream's size by seeking to its end; the position is restored.
int64_t StreamSize(rtl::TStream& stream);

}  // namespace exchange
