#include "platform/xml/encoding.h"

#include <libxml/encoding.h>

#include <array>
#include <cstdint>
#include <mutex>

#include "platform/rtl/cp1251_tables.h"

namespace xml {
namespace {

char16_t ByteToUnicode(unsigned char b) {
  const char16_t u = rtl::cp1251::ToUnicode(b);
  return (u == 0 && b != 0) ? char16_t{b} : u;
}

// The highest code point with a cp1251 form (the trade mark sign).
constexpr char32_t kLastMapped = 0x2122;

struct ReverseTable {
  // Byte + 1 for each code point, 0 when it has no form.
  std::array<uint16_t, kLastMapped + 1> byte_plus_one{};
};

const ReverseTable& Reverse() {
  static const ReverseTable table = [] {
    ReverseTable t;
    for (int b = 0; b < 256; ++b) t.byte_plus_one[ByteToUnicode(static_cast<unsigned char>(b))] = static_cast<uint16_t>(b + 1);
    return t;
  }();
  return table;
}

// The byte of a code point, or -1.
int UnicodeToByte(char32_t u) {
  if (u < 0x80) return static_cast<int>(u);
  if (u > kLastMapped) return -1;
  return static_cast<int>(Reverse().byte_plus_one[u]) - 1;
}

int PutUtf8(char32_t u, unsigned char* out) {
  if (u < 0x80) {
    out[0] = static_cast<unsigned char>(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    return 2;
  }
  out[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
  out[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
  return 3;
}

// Decodes one UTF-8 character at in[0..avail). The result is its length,
// 0 when the sequence is cut off by the end, -1 when it is malformed.
int GetUtf8(const unsigned char* in, size_t avail, char32_t* u) {
  const unsigned char c = in[0];
  int len;
  char32_t value;
  if (c < 0x80) {
    *u = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    len = 2, value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, value = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, value = c & 0x07;
  } else {
    return -1;
  }
  for (int i = 1; i < len; ++i) {
    if (static_cast<size_t>(i) >= avail) return 0;
    if ((in[i] & 0xC0) != 0x80) return -1;
    value = (value << 6) | (in[i] & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMin[len] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  *u = value;
  return len;
}

// libxml2 input callback: cp1251 bytes to UTF-8.
int Win1251ToUtf8(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  if (in == nullptr) {
    *outlen = 0;
    *inlen = 0;
    return 0;
  }
  int i = 0, o = 0;
  while (i < *inlen) {
    const char16_t u = ByteToUnicode(in[i]);
    const int need = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    if (o + need > *outlen) break;
    o += PutUtf8(u, out + o);
    ++i;
  }
  *inlen = i;
  *outlen = o;
  return o;
}

// libxml2 output callback: UTF-8 to cp1251. A character without a form stops
// the conversion with -2, and libxml2 writes it as a character reference.
int Utf8ToWin1251(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  if (in == nullptr) {
    *outlen = 0;
    *inlen = 0;
    return 0;
  }
  int i = 0, o = 0;
  int result = 0;
  while (i < *inlen && o < *outlen) {
    char32_t u;
    const int len = GetUtf8(in + i, static_cast<size_t>(*inlen - i), &u);
    if (len == 0) break;
    const int b = len < 0 ? -1 : UnicodeToByte(u);
    if (b < 0) {
      result = -2;
      break;
    }
    out[o++] = static_cast<unsigned char>(b);
    i += len;
  }
  *inlen = i;
  *outlen = o;
  return result == -2 ? -2 : o;
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  unsigned char buf[3];
  for (char c : text) {
    const int n = PutUtf8(ByteToUnicode(static_cast<unsigned char>(c)), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  }
  return out;
}

std::string Utf8ToCp1251(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    char32_t u;
    const int len = GetUtf8(p + i, text.size() - i, &u);
    if (len <= 0) {
      out.push_back('?');
      ++i;
      continue;
    }
    const int b = UnicodeToByte(u);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
    i += static_cast<size_t>(len);
  }
  return out;
}

bool HasCp1251Form(std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t i = 0;
  while (i < utf8.size()) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    char32_t u;
    const int len = GetUtf8(p + i, utf8.size() - i, &u);
    if (len <= 0 || UnicodeToByte(u) < 0) return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    char32_t u;
    const int len = GetUtf8(p + i, text.size() - i, &u);
    if (len <= 0) return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

void RegisterWindows1251Handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    // libxml2 keeps the handler in its own table and frees it at cleanup.
    xmlNewCharEncodingHandler(kWindows1251, Win1251ToUtf8, Utf8ToWin1251);
  });
}

}  // namespace xml
