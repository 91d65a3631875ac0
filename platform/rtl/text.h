// Text in code page 1251: case mapping, comparison, trimming and conversion
// to and from UTF-8/UTF-16. Nothing here reads the C locale; every table is
// our own and indexed through unsigned char.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

// ASCII only: a-z <-> A-Z; every other byte stays. Inline: loops over
// every byte of a text call them.
inline char UpCaseAscii(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }
inline char LowCaseAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// The code page's own case pairs (Latin, Cyrillic with the letters of the
// other Cyrillic alphabets); a byte without a pair stays.
char AnsiUpperChar(char c) noexcept;
char AnsiLowerChar(char c) noexcept;
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

// Unsigned byte comparison; the result is the difference of the first
// differing bytes, or of the lengths.
int CompareStr(std::string_view a, std::string_view b) noexcept;
// As CompareStr after folding ASCII letters to upper case.
int CompareText(std::string_view a, std::string_view b) noexcept;
// Collation order of a Russian system (digits, Latin, Cyrillic; case ignored
// at the first level); -1, 0 or 1.
int AnsiCompareStr(std::string_view a, std::string_view b) noexcept;
int AnsiCompareText(std::string_view a, std::string_view b) noexcept;
// Equal ignoring ASCII case.
bool SameText(std::string_view a, std::string_view b) noexcept;
// Equal ignoring the code page's case.
bool AnsiSameText(std::string_view a, std::string_view b) noexcept;

// Drop bytes <= 32 at either end (0xA0 is not blank).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// 'it''s' style quoting.
std::string QuotedStr(std::string_view s);
// & < > " -> entities, for text shown inside HTML.
std::string HtmlEscape(std::string_view s);

// Conversions at the system's boundary; a character without a cp1251 form
// becomes "?".
std::string Cp1251ToUtf8(std::string_view s);
std::string Utf8ToCp1251(std::string_view s);
std::u16string Cp1251ToUtf16(std::string_view s);
std::string Utf16ToCp1251(std::u16string_view s);

}  // namespace rtl
