#include "platform/rtl/text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/rtl/cp1251_tables.h"

namespace rtl {
namespace {

using cp1251::kAnsiLower;
using cp1251::kAnsiUpper;
using cp1251::kCollation;

inline unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

std::string MapBytes(std::string_view s, const unsigned char (&table)[256]) {
  std::string out(s.size(), '\0');
  char* dst = out.data();
  for (size_t i = 0; i < s.size(); ++i) dst[i] = static_cast<char>(table[Byte(s[i])]);
  return out;
}

// Eight bytes of s from i on, the first in the low byte.
uint64_t Word(std::string_view s, size_t i) noexcept {
  uint64_t w;
  std::memcpy(&w, s.data() + i, sizeof w);
  return w;
}

// UpCaseAscii of eight bytes at once: a byte's bit 5 is cleared where its
// low seven bits lie within 'a'..'z' (no sum carries into the next byte)
// and its high bit is clear.
uint64_t UpCaseAsciiWord(uint64_t w) noexcept {
  constexpr uint64_t kOnes = 0x0101010101010101, kHigh = kOnes * 0x80;
  const uint64_t low = w & ~kHigh;
  const uint64_t from_a = low + kOnes * (0x80 - 'a');
  const uint64_t past_z = low + kOnes * (0x80 - 'z' - 1);
  return w ^ (((from_a ^ past_z) & ~w & kHigh) >> 2);
}

// Texts compare eight bytes at a time while their folds are equal; the
// first folded byte that differs decides, as in the byte loop.
template <typename Fold, typename FoldWord>
int CompareFolded(std::string_view a, std::string_view b, Fold fold, FoldWord fold_word) noexcept {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + sizeof(uint64_t) <= n; i += sizeof(uint64_t)) {
      const uint64_t x = Word(a, i), y = Word(b, i);
      if (x == y) continue;
      const uint64_t fx = fold_word(x), fy = fold_word(y);
      if (fx == fy) continue;
      const int shift = std::countr_zero(fx ^ fy) & ~7;
      return static_cast<int>((fx >> shift) & 0xFF) - static_cast<int>((fy >> shift) & 0xFF);
    }
  }
  for (; i < n; ++i) {
    const int ca = Byte(fold(a[i]));
    const int cb = Byte(fold(b[i]));
    if (ca != cb) return ca - cb;
  }
  // Texts longer than an int can count clamp the difference instead of
  // wrapping it to the wrong sign.
  const auto diff = static_cast<int64_t>(a.size()) - static_cast<int64_t>(b.size());
  return static_cast<int>(std::clamp<int64_t>(diff, -INT32_MAX, INT32_MAX));
}

int Sign(int v) noexcept { return (v > 0) - (v < 0); }

// Compares by the collation levels in turn: the first-level difference decides
// at once, a later level only when every earlier one ties over the whole text.
int AnsiCompare(std::string_view a, std::string_view b, bool case_counts) noexcept {
  const size_t n = std::min(a.size(), b.size());
  int second = 0;
  int third = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ca = Byte(a[i]);
    const unsigned char cb = Byte(b[i]);
    if (ca == cb) continue;
    const int p = kCollation.primary[ca] - kCollation.primary[cb];
    if (p != 0) return Sign(p);
    if (second == 0) second = kCollation.secondary[ca] - kCollation.secondary[cb];
    if (third == 0) third = kCollation.tertiary[ca] - kCollation.tertiary[cb];
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (second != 0) return Sign(second);
  return case_counts ? Sign(third) : 0;
}

bool IsBlank(char c) noexcept { return Byte(c) <= ' '; }

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The cp1251 byte for a Unicode value, '?' when the code page has none.
char FromUnicode(char32_t cp) noexcept {
  if (cp < 0x80) return static_cast<char>(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<char>(0xC0 + (cp - 0x0410));
  for (int i = 0; i < 64; ++i)
    if (cp1251::kHighUnicode[i] == cp) return static_cast<char>(0x80 + i);
  return '?';
}

// Decodes one UTF-8 sequence at s[i]; a malformed one yields U+FFFD and
// consumes a single byte so decoding resumes at the next.
char32_t DecodeUtf8(std::string_view s, size_t& i) noexcept {
  const unsigned char lead = Byte(s[i]);
  int extra;
  char32_t cp;
  char32_t min;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (s.size() - i <= static_cast<size_t>(extra)) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    const unsigned char c = Byte(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<size_t>(extra) + 1;
  return cp;
}

}  // namespace

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpCaseAscii(c);
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowCaseAscii(c);
  return out;
}

char AnsiUpperChar(char c) noexcept { return static_cast<char>(kAnsiUpper[Byte(c)]); }
char AnsiLowerChar(char c) noexcept { return static_cast<char>(kAnsiLower[Byte(c)]); }
std::string AnsiUpperCase(std::string_view s) { return MapBytes(s, kAnsiUpper); }
std::string AnsiLowerCase(std::string_view s) { return MapBytes(s, kAnsiLower); }

int CompareStr(std::string_view a, std::string_view b) noexcept {
  return CompareFolded(a, b, [](char c) { return c; }, [](uint64_t w) { return w; });
}

int CompareText(std::string_view a, std::string_view b) noexcept {
  return CompareFolded(a, b, UpCaseAscii, UpCaseAsciiWord);
}

int AnsiCompareStr(std::string_view a, std::string_view b) noexcept { return AnsiCompare(a, b, true); }
int AnsiCompareText(std::string_view a, std::string_view b) noexcept { return AnsiCompare(a, b, false); }

bool SameText(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

bool AnsiSameText(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (kAnsiUpper[Byte(a[i])] != kAnsiUpper[Byte(b[i])]) return false;
  return true;
}

std::string Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string QuotedStr(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('\'');
  for (char c : s) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}

std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

// The length of the leading run of ASCII bytes, which read the same in
// cp1251 and UTF-8: file paths and most texts are all ASCII.
size_t AsciiPrefix(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && Byte(s[i]) < 0x80) ++i;
  return i;
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view s) {
  const size_t ascii = AsciiPrefix(s);
  if (ascii == s.size()) return std::string(s);
  std::string out;
  out.reserve(s.size() * 2);
  out.append(s.substr(0, ascii));
  for (char c : s.substr(ascii)) {
    const char16_t u = cp1251::ToUnicode(Byte(c));
    AppendUtf8(out, u == 0 && c != '\0' ? U'?' : u);
  }
  return out;
}

std::string Utf8ToCp1251(std::string_view s) {
  const size_t ascii = AsciiPrefix(s);
  if (ascii == s.size()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  out.append(s.substr(0, ascii));
  for (size_t i = ascii; i < s.size();) out.push_back(FromUnicode(DecodeUtf8(s, i)));
  return out;
}

std::u16string Cp1251ToUtf16(std::string_view s) {
  std::u16string out(s.size(), u'\0');
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t u = cp1251::ToUnicode(Byte(s[i]));
    out[i] = (u == 0 && s[i] != '\0') ? u'?' : u;
  }
  return out;
}

std::string Utf16ToCp1251(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t u = s[i];
    // A surrogate pair is one character outside the code page: one "?".
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
    out.push_back(FromUnicode(u));
  }
  return out;
}

}  // namespace rtl
