/*
 * Implements the byte-level codecs: escape coding (quoted-printable uses "="), base 64 in one
 * piece or as a stream, UU and XX lines, and MD5 with HMAC-MD5. Decoding runs through 256-entry
 * tables built at compile time, where -1 marks a byte outside the alphabet. Because of that, one
 * sign test on the OR of the values checks a whole group. Base64Stream keeps a partial group in
 * bits_ and count_ between Decode calls, and Finish writes out what a short last group holds.
 */
#include "exchange/mail/mailcode.h"

#include <string.h>

#include "exchange/mail/md5.h"

namespace mail {

namespace {

constexpr int8_t kNotInAlphabet = -1;

// Byte -> 6-bit value, or kNotInAlphabet.
using DecodeTable = std::array<int8_t, 256>;

constexpr DecodeTable MakeDecodeTable(std::string_view alphabet) {
  DecodeTable table{};
  for (auto& v : table) v = kNotInAlphabet;
  // Only the first 64 characters are entered, so the 65th character of each alphabet ("=" for base
  // 64, "_" for XX) stays -1.
  for (size_t i = 0; i < 64 && i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr DecodeTable kBase64Values = MakeDecodeTable(kBase64Alphabet);
constexpr DecodeTable kXxValues = MakeDecodeTable(kXxAlphabet);
// Characters 33-95 map to c - 32 (1-63), and "`" stands for 0. The blank (32) stays -1, which the
// line decoder reads as 0.
constexpr DecodeTable kUuValues = [] {
  DecodeTable table{};
  for (auto& v : table) v = kNotInAlphabet;
  table['`'] = 0;
  for (int c = 33; c <= 95; ++c) table[c] = static_cast<int8_t>(c - 32);
  return table;
}();

constexpr char kUpperHex[] = "0123456789ABCDEF";

// Byte -> hexadecimal digit value, or -1.
constexpr std::array<int8_t, 256> kHexValues = [] {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int d = 0; d < 10; ++d) table['0' + d] = static_cast<int8_t>(d);
  for (int d = 0; d < 6; ++d) {
    table['A' + d] = static_cast<int8_t>(10 + d);
    table['a' + d] = static_cast<int8_t>(10 + d);
  }
  return table;
}();

// A position past the end gives -1, so decoders treat missing characters the same as padding.
int Value(const DecodeTable& table, std::string_view s, size_t i) {
  return i < s.size() ? table[static_cast<unsigned char>(s[i])] : kNotInAlphabet;
}

// Leading bytes of 32 or below are skipped, and only lower-case ASCII is folded. The word is a
// prefix test, so "BEGINNING" also matches "BEGIN".
bool StartsWithWordNoCase(std::string_view line, std::string_view word) {
  size_t b = 0;
  while (b < line.size() && static_cast<unsigned char>(line[b]) <= 32) ++b;
  line.remove_prefix(b);
  if (line.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = line[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != word[i]) return false;
  }
  return true;
}

// A UU or XX line: the count, then ceil(count * 4 / 3) characters.
std::string DecodeCountedLine(std::string_view line, const DecodeTable& table) {
  // Callers pass a non-empty line. A first character outside the alphabet gives a count of 0 and
  // an empty result.
  const int first = table[static_cast<unsigned char>(line[0])];
  const size_t count = first < 0 ? 0 : static_cast<size_t>(first);
  std::string out(count, '\0');
  size_t at = 1;
  // Each 4 characters give 3 bytes, and the last group is cut to the count. For example, a count
  // of 5 reads 8 characters and keeps 3 + 2 bytes.
  for (size_t o = 0; o < count; o += 3, at += 4) {
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      const int v = Value(table, line, at + k);
      group = group << 6 | static_cast<uint32_t>(v < 0 ? 0 : v);
    }
    out[o] = static_cast<char>(group >> 16);
    if (o + 1 < count) out[o + 1] = static_cast<char>(group >> 8);
    if (o + 2 < count) out[o + 2] = static_cast<char>(group);
  }
  return out;
}

constexpr size_t kMd5BlockSize = 64;

// Hashes a followed by b, so HMAC can digest the pad and the message without joining them first.
std::string Md5Of(std::string_view a, std::string_view b = {}) {
  Md5Context context;
  context.Update(a);
  context.Update(b);
  const auto digest = context.Final();
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace

void AppendEscapeDecoded(std::string& out, std::string_view value, char escape) {
  const size_t start = out.size();
  // Decoding never lengthens the text, so one resize to the input size lets the loop write through
  // a raw pointer. The result is trimmed at the end.
  out.resize(start + value.size());
  char* w = out.data() + start;
  const char* p = value.data();
  const char* const end = p + value.size();
  while (p < end) {
    const char c = *p;
    if (c != escape) {
      *w++ = c;
      ++p;
      continue;
    }
    if (end - p < 3) break;
    // If either digit is invalid, (hi | lo) is negative. For example, "=41" gives "A" and "=G1"
    // gives a blank.
    const int hi = kHexValues[static_cast<unsigned char>(p[1])];
    const int lo = kHexValues[static_cast<unsigned char>(p[2])];
    *w++ = (hi | lo) < 0 ? ' ' : static_cast<char>(hi << 4 | lo);
    p += 3;
  }
  out.resize(static_cast<size_t>(w - out.data()));
}

std::string EscapeDecode(std::string_view value, char escape) {
  std::string out;
  out.reserve(value.size());
  AppendEscapeDecoded(out, value, escape);
  return out;
}

std::string QpDecode(std::string_view value) { return EscapeDecode(value, '='); }

// The output is sized for the worst case of 3 bytes per input byte and trimmed afterwards.
void AppendEscapeEncoded(std::string& out, std::string_view value, char escape, const ByteSet& set) {
  const size_t start = out.size();
  out.resize(start + 3 * value.size());
  char* w = out.data() + start;
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (!set.Has(b)) {
      *w++ = c;
      continue;
    }
    w[0] = escape;
    w[1] = kUpperHex[b >> 4];
    w[2] = kUpperHex[b & 15];
    w += 3;
  }
  out.resize(static_cast<size_t>(w - out.data()));
}

std::string EscapeEncode(std::string_view value, char escape, const ByteSet& set) {
  std::string out;
  out.reserve(value.size() + value.size() / 2);
  AppendEscapeEncoded(out, value, escape, set);
  return out;
}

std::string QpEncode(std::string_view value) { return EscapeEncode(value, '=', kQpEncodedChars); }

std::string Base64Encode(std::string_view value) {
  // The output is first filled with "=", so the padding of a 1- or 2-byte tail is left over from
  // the fill. For example, 4 bytes give 8 characters ending in "==".
  std::string out((value.size() + 2) / 3 * 4, '=');
  auto in = reinterpret_cast<const unsigned char*>(value.data());
  char* o = out.data();
  size_t i = 0;
  for (; i + 3 <= value.size(); i += 3, o += 4) {
    const uint32_t g = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    o[0] = kBase64Alphabet[g >> 18];
    o[1] = kBase64Alphabet[(g >> 12) & 63];
    o[2] = kBase64Alphabet[(g >> 6) & 63];
    o[3] = kBase64Alphabet[g & 63];
  }
  // The tail is written into the last prefilled group: 2 characters for one byte, 3 for two.
  if (const size_t rest = value.size() - i; rest > 0) {
    const uint32_t g = uint32_t{in[i]} << 16 | (rest > 1 ? uint32_t{in[i + 1]} << 8 : 0);
    o[0] = kBase64Alphabet[g >> 18];
    o[1] = kBase64Alphabet[(g >> 12) & 63];
    if (rest > 1) o[2] = kBase64Alphabet[(g >> 6) & 63];
  }
  return out;
}

std::string Base64Decode(std::string_view value) {
  std::string out;
  out.reserve(value.size() / 4 * 3 + 3);
  const auto* in = reinterpret_cast<const unsigned char*>(value.data());
  size_t i = 0;
  // Whole groups of four alphabet characters: the fast path.
  for (; i + 4 <= value.size(); i += 4) {
    const int a = kBase64Values[in[i]], b = kBase64Values[in[i + 1]];
    const int c = kBase64Values[in[i + 2]], d = kBase64Values[in[i + 3]];
    // The fast path stops at the first group holding a -1 ("=" included), and the loop below
    // finishes from there.
    if ((a | b | c | d) < 0) break;
    const uint32_t g = static_cast<uint32_t>(a << 18 | b << 12 | c << 6 | d);
    const char bytes[3] = {static_cast<char>(g >> 16), static_cast<char>(g >> 8),
                           static_cast<char>(g)};
    out.append(bytes, 3);
  }
  // Groups with padding, and a short last group.
  for (; i < value.size(); i += 4) {
    const int a = Value(kBase64Values, value, i), b = Value(kBase64Values, value, i + 1);
    // A group whose first or second character is foreign gives nothing, and all four of its
    // positions are skipped.
    if (a < 0 || b < 0) continue;
    const int c = Value(kBase64Values, value, i + 2), d = Value(kBase64Values, value, i + 3);
    const uint32_t g = static_cast<uint32_t>(a << 18 | b << 12 | (c < 0 ? 0 : c) << 6 |
                                             (c < 0 || d < 0 ? 0 : d));
    out += static_cast<char>(g >> 16);
    if (c >= 0) out += static_cast<char>(g >> 8);
    // For example, "QQ==" gives a = b = 16 and c = -1, hence g = 0x410000 and one byte "A".
    if (c >= 0 && d >= 0) out += static_cast<char>(g);
  }
  return out;
}

// Each alphabet character adds 6 bits, and every fourth completes 3 bytes. Group state carries
// over between calls, so a group may span lines.
void Base64Stream::Decode(std::string_view text, std::string& out) {
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    const int v = kBase64Values[b];
    if (v < 0) {
      // Every "=" flushes the partial group. A second "=" then finds it empty and writes nothing.
      if (ch == '=') Finish(out);
      continue;
    }
    bits_ = bits_ << 6 | static_cast<uint32_t>(v);
    if (++count_ == 4) {
      const char bytes[3] = {static_cast<char>(bits_ >> 16), static_cast<char>(bits_ >> 8),
                             static_cast<char>(bits_)};
      out.append(bytes, 3);
      bits_ = 0;
      count_ = 0;
    }
  }
}

void Base64Stream::Finish(std::string& out) {
  if (count_ >= 2) {
    // The group is shifted into a full 24 bits. 2 characters give one byte, 3 give two, and a lone
    // character gives nothing.
    const uint32_t g = bits_ << (6 * (4 - count_));
    out += static_cast<char>(g >> 16);
    if (count_ == 3) out += static_cast<char>(g >> 8);
  }
  bits_ = 0;
  count_ = 0;
}

std::string UuDecodeLine(std::string_view line) {
  // Begin, end and table lines of a UU file give no bytes. XX files have no table line, so
  // XxDecodeLine checks only BEGIN and END.
  if (line.empty() || StartsWithWordNoCase(line, "BEGIN") || StartsWithWordNoCase(line, "END") ||
      StartsWithWordNoCase(line, "TABLE"))
    return {};
  return DecodeCountedLine(line, kUuValues);
}

std::string XxDecodeLine(std::string_view line) {
  if (line.empty() || StartsWithWordNoCase(line, "BEGIN") || StartsWithWordNoCase(line, "END"))
    return {};
  return DecodeCountedLine(line, kXxValues);
}

std::string Md5Digest(std::string_view value) { return Md5Of(value); }

std::string HmacMd5(std::string_view text, std::string_view key) {
  std::string short_key;
  // Keys longer than the 64-byte block are replaced by their digest. Shorter ones are padded with
  // zero bytes below.
  if (key.size() > kMd5BlockSize) {
    short_key = Md5Of(key);
    key = short_key;
  }
  char inner_pad[kMd5BlockSize], outer_pad[kMd5BlockSize];
  for (size_t i = 0; i < kMd5BlockSize; ++i) {
    const char k = i < key.size() ? key[i] : '\0';
    inner_pad[i] = static_cast<char>(k ^ 0x36);
    outer_pad[i] = static_cast<char>(k ^ 0x5C);
  }
  // The inner digest covers key XOR 0x36 followed by the text, and the result covers key XOR 0x5C
  // followed by the inner digest.
  std::string inner = Md5Of(std::string_view(inner_pad, kMd5BlockSize), text);
  std::string result = Md5Of(std::string_view(outer_pad, kMd5BlockSize), inner);
  // The pads, the inner digest and a hashed key are wiped so key-derived bytes do not stay in
  // memory after return.
  explicit_bzero(inner_pad, sizeof inner_pad);
  explicit_bzero(outer_pad, sizeof outer_pad);
  explicit_bzero(inner.data(), inner.size());
  if (!short_key.empty()) explicit_bzero(short_key.data(), short_key.size());
  return result;
}

}  // namespace mail
