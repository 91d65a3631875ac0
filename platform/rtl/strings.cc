#include "platform/rtl/strings.h"

#include <algorithm>
#include <charconv>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace rtl {
namespace {

// A size a caller chose, checked before anything is allocated; a size
// below 0 counts as 0.
size_t CheckedSize(int64_t size) {
  if (size <= 0) return 0;
  CheckScriptSize(static_cast<size_t>(size));
  return static_cast<size_t>(size);
}

size_t CheckedIndex(std::string_view s, int64_t index) {
  if (index < 1 || static_cast<uint64_t>(index) > s.size()) throw ERangeError(kRangeErrorText);
  return static_cast<size_t>(index - 1);
}

int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the integer text into its magnitude and sign. Decimal magnitudes may
// reach max_magnitude; hex ones may fill all `bits` bits and are taken as
// two's complement, so "$FFFFFFFF" is -1 at 32 bits.
bool ParseInteger(std::string_view s, int bits, int64_t& value) noexcept {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  const bool hex = i < s.size() && s[i] == '$';
  if (hex) ++i;
  if (i == s.size()) return false;

  const uint64_t limit = hex ? (bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1)
                             : (uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
  const unsigned base = hex ? 16 : 10;
  // magnitude * base + digit stays within limit = most * base + last while
  // magnitude is below most, or is most and digit at most last: no division
  // per digit.
  const uint64_t most = limit / base, last = limit % base;
  uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    const int digit = hex ? HexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (digit < 0) return false;
    if (magnitude > most || (magnitude == most && static_cast<unsigned>(digit) > last)) return false;
    magnitude = magnitude * base + static_cast<unsigned>(digit);
  }
  // Unsigned negation wraps by definition, so the most negative value needs
  // no special case; a 32-bit result keeps the low 32 bits.
  value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
  if (bits == 32) value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
  return true;
}

[[noreturn]] void ThrowNotInteger(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

template <typename Int>
std::string ToDecimal(Int value) {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

}  // namespace

std::string Copy(std::string_view s, int64_t index, int64_t count) {
  if (index < 1) index = 1;
  if (count <= 0 || static_cast<uint64_t>(index) > s.size()) return {};
  const size_t start = static_cast<size_t>(index - 1);
  return std::string(s.substr(start, std::min<uint64_t>(static_cast<uint64_t>(count), s.size() - start)));
}

int64_t Pos(std::string_view sub, std::string_view s) noexcept {
  if (sub.empty()) return 0;
  const size_t at = s.find(sub);
  return at == std::string_view::npos ? 0 : static_cast<int64_t>(at) + 1;
}

int64_t PosEx(std::string_view sub, std::string_view s, int64_t offset) noexcept {
  if (sub.empty() || offset < 1 || static_cast<uint64_t>(offset) > s.size()) return 0;
  const size_t at = s.find(sub, static_cast<size_t>(offset - 1));
  return at == std::string_view::npos ? 0 : static_cast<int64_t>(at) + 1;
}

void Delete(std::string& s, int64_t index, int64_t count) {
  if (index < 1 || static_cast<uint64_t>(index) > s.size() || count <= 0) return;
  s.erase(static_cast<size_t>(index - 1), static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(count), s.size())));
}

void Insert(std::string_view sub, std::string& s, int64_t index) {
  if (sub.empty()) return;
  CheckScriptSize(s.size() + sub.size());
  const size_t at = index < 1 ? 0 : static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(index - 1), s.size()));
  s.insert(at, sub);
}

void SetLength(std::string& s, int64_t length) { s.resize(CheckedSize(length), ' '); }

std::string StringOfChar(char c, int64_t count) { return std::string(CheckedSize(count), c); }

int64_t LastDelimiter(std::string_view delimiters, std::string_view s) noexcept {
  const size_t at = s.find_last_of(delimiters);
  return at == std::string_view::npos ? 0 : static_cast<int64_t>(at) + 1;
}

bool IsDelimiter(std::string_view delimiters, std::string_view s, int64_t index) noexcept {
  if (index < 1 || static_cast<uint64_t>(index) > s.size()) return false;
  return delimiters.find(s[static_cast<size_t>(index - 1)]) != std::string_view::npos;
}

char CharAt(std::string_view s, int64_t index) { return s[CheckedIndex(s, index)]; }

void SetCharAt(std::string& s, int64_t index, char c) { s[CheckedIndex(s, index)] = c; }

std::string IntToStr(int32_t value) { return ToDecimal(value); }
std::string IntToStr(int64_t value) { return ToDecimal(value); }

std::string IntToHex(int64_t value, int digits) {
  const uint64_t bits = value < 0 ? static_cast<uint32_t>(static_cast<uint64_t>(value)) : static_cast<uint64_t>(value);
  char buf[16];
  const auto result = std::to_chars(buf, buf + sizeof buf, bits, 16);
  std::string hex(buf, result.ptr);
  for (char& c : hex) c = UpCaseAscii(c);
  const size_t width = CheckedSize(digits);
  if (hex.size() < width) hex.insert(0, width - hex.size(), '0');
  return hex;
}

bool TryStrToInt(std::string_view s, int32_t& value) noexcept {
  int64_t v;
  if (!ParseInteger(s, 32, v)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool TryStrToInt64(std::string_view s, int64_t& value) noexcept { return ParseInteger(s, 64, value); }

int32_t StrToInt(std::string_view s) {
  int32_t value;
  if (!TryStrToInt(s, value)) ThrowNotInteger(s);
  return value;
}

int64_t StrToInt64(std::string_view s) {
  int64_t value;
  if (!TryStrToInt64(s, value)) ThrowNotInteger(s);
  return value;
}

int32_t StrToIntDef(std::string_view s, int32_t fallback) {
  int32_t value;
  return TryStrToInt(s, value) ? value : fallback;
}

std::string StringReplace(std::string_view s, std::string_view old_pattern, std::string_view new_pattern,
                          unsigned flags) {
  if (old_pattern.empty()) return std::string(s);
  // Case folding keeps every byte in place, so positions found in the folded
  // copies are positions in the originals.
  std::string folded_text;
  std::string folded_pattern;
  std::string_view text = s;
  std::string_view pattern = old_pattern;
  if (flags & rfIgnoreCase) {
    folded_text = AnsiUpperCase(s);
    folded_pattern = AnsiUpperCase(old_pattern);
    text = folded_text;
    pattern = folded_pattern;
  }
  size_t at = text.find(pattern);
  if (at == std::string_view::npos) {
    // Nothing to replace: the text as it is, built at once.
    CheckScriptSize(s.size());
    return std::string(s);
  }
  std::string out;
  // Room for one replacement: the commonest case is built without growing.
  out.reserve(s.size() - std::min(s.size(), pattern.size()) + new_pattern.size());
  size_t from = 0;
  do {
    out.append(s.substr(from, at - from));
    out.append(new_pattern);
    CheckScriptSize(out.size());
    from = at + pattern.size();
    if (!(flags & rfReplaceAll)) break;
  } while ((at = text.find(pattern, from)) != std::string_view::npos);
  out.append(s.substr(from));
  CheckScriptSize(out.size());
  return out;
}

}  // namespace rtl
