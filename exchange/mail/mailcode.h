// The transfer encodings of mail (base 64, quoted-printable, UU and XX
// lines) and the MD5 digest with its HMAC form used by the mail logins.
// All values are byte strings.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace mail {

// A set of byte values.
class ByteSet {
 public:
  constexpr ByteSet() = default;
  constexpr void Add(unsigned char b) { bits_[b >> 6] |= uint64_t{1} << (b & 63); }
  constexpr bool Has(unsigned char b) const { return (bits_[b >> 6] >> (b & 63)) & 1; }

 private:
  std::array<uint64_t, 4> bits_{};
};

inline constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
inline constexpr std::string_view kXxAlphabet =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";

// The bytes quoted-printable writes as escapes: 1-31, 128-255 and
// " ( ) , . / : ; < = > ? @ [ \ ] _. The blank, 0 and 127 stay.
inline constexpr ByteSet kQpEncodedChars = [] {
  ByteSet set;
  for (int b = 1; b <= 31; ++b) set.Add(static_cast<unsigned char>(b));
  for (int b = 128; b <= 255; ++b) set.Add(static_cast<unsigned char>(b));
  for (char c : std::string_view("\"(),./:;<=>?@[\\]_")) set.Add(static_cast<unsigned char>(c));
  return set;
}();

// Every Escape and two hex digits become that byte (two other characters
// give a blank); an Escape with fewer than two characters after it ends the
// output.
std::string EscapeDecode(std::string_view value, char escape);
// As EscapeDecode, appending to `out`.
void AppendEscapeDecoded(std::string& out, std::string_view value, char escape);
std::string QpDecode(std::string_view value);
// Every byte of Set becomes Escape and two upper-case hex digits.
std::string EscapeEncode(std::string_view value, char escape, const ByteSet& set);
// As EscapeEncode, appending to `out`.
void AppendEscapeEncoded(std::string& out, std::string_view value, char escape, const ByteSet& set);
std::string QpEncode(std::string_view value);

std::string Base64Encode(std::string_view value);
// Groups of four characters; a character outside the alphabet, or missing at
// the end, counts as padding. Padding third or fourth gives two or one
// bytes, padding first or second nothing.
std::string Base64Decode(std::string_view value);

// Base 64 spread over many lines: blanks, line breaks and other foreign
// characters are skipped, groups run on across lines and "=" ends a group.
class Base64Stream {
 public:
  void Decode(std::string_view text, std::string& out);
  // Writes what a short last group holds.
  void Finish(std::string& out);

 private:
  uint32_t bits_ = 0;
  int count_ = 0;
};

// One line of a UU or XX encoded file: the first character gives the byte
// count; characters missing or outside the alphabet count as 0.
std::string UuDecodeLine(std::string_view line);
std::string XxDecodeLine(std::string_view line);

// MD5 (RFC 1321) as 16 bytes, and HMAC-MD5 (RFC 2104).
std::string Md5Digest(std::string_view value);
std::string HmacMd5(std::string_view text, std::string_view key);

}  // namespace mail
