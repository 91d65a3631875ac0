/*
 * Makes version-4 GUIDs from 16 kernel random bytes and writes them as upper-case hex in groups of
 * 8-4-4-4-12, optionally in braces.
 */
#include "platform/rtl/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/rtl/exceptions.h"

namespace rtl {

TGUID CreateGUID() {
  uint8_t bytes[16];
  size_t got = 0;
  // getrandom may return fewer bytes than asked, so the loop asks again for the rest. EINTR
  // retries; any other error raises with the system's reason.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Exception(std::string("CreateGUID: ") + std::strerror(errno));
    }
    got += static_cast<size_t>(n);
  }
  TGUID g;
  // Bytes go in most significant first, so the text shows bytes 0 to 3 in order.
  g.D1 = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
  g.D2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  // Version 4 in the top nibble of D3, variant 10xx in the top bits of D4[0].
  g.D3 = static_cast<uint16_t>(((bytes[6] & 0x0F) | 0x40) << 8 | bytes[7]);
  std::memcpy(g.D4, bytes + 8, 8);
  // Clears the top two bits and sets the first of them, giving variant bits 10.
  g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);
  return g;
}

std::string GUIDToString(const TGUID& guid, bool braces) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(38);
  // Writes the given number of hex digits, starting from the highest nibble: put(0xA, 2) writes
  // "0A".
  auto put = [&s](uint64_t v, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) s += kHex[(v >> shift) & 15];
  };
  if (braces) s += '{';
  put(guid.D1, 8);
  s += '-';
  put(guid.D2, 4);
  s += '-';
  put(guid.D3, 4);
  s += '-';
  put(guid.D4[0], 2);
  put(guid.D4[1], 2);
  s += '-';
  for (int i = 2; i < 8; ++i) put(guid.D4[i], 2);
  if (braces) s += '}';
  return s;
}

}  // namespace rtl
