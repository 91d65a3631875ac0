// Character sets of mail: names, conversion of 8-bit and Unicode text
// between them through Unicode, and the choice of the set that represents a
// text best. Unicode text travels in byte strings as big-endian units of 2
// bytes (UCS-2, UTF-7 inside) or 4 bytes (UCS-4, UTF-8 inside).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace mail {

enum TCharsetId : uint8_t {
  ISO_8859_1, ISO_8859_2, ISO_8859_3, ISO_8859_4, ISO_8859_5, ISO_8859_6, ISO_8859_7,
  ISO_8859_8, ISO_8859_9, ISO_8859_10, ISO_8859_13, ISO_8859_14, ISO_8859_15,
  CP1250, CP1251, CP1252, CP1253, CP1254, CP1255, CP1256, CP1257, CP1258,
  KOI8_R, CP895, CP852, UCS_2, UCS_4, UTF_8, UTF_7,
};

inline constexpr int kCharsetCount = 29;
// The sets with a byte table: ISO_8859_1 to CP852.
inline constexpr int kTableCharsetCount = 25;

// A set of character sets, bit N for TCharsetId N.
using TCharsetSet = uint32_t;
constexpr TCharsetSet CharsetBit(TCharsetId id) { return TCharsetSet{1} << id; }
// ISO-8859-1 to ISO-8859-10: what header words are written in.
inline constexpr TCharsetSet kIsoCharsets = (TCharsetSet{1} << (ISO_8859_10 + 1)) - 1;

inline constexpr std::array<std::string_view, kCharsetCount> kCharsetNames{
    "ISO-8859-1",   "ISO-8859-2",   "ISO-8859-3",   "ISO-8859-4",   "ISO-8859-5",
    "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-9",   "ISO-8859-10",
    "ISO-8859-13",  "ISO-8859-14",  "ISO-8859-15",  "WINDOWS-1250", "WINDOWS-1251",
    "WINDOWS-1252", "WINDOWS-1253", "WINDOWS-1254", "WINDOWS-1255", "WINDOWS-1256",
    "WINDOWS-1257", "WINDOWS-1258", "KOI8-R",       "CP-895",       "CP-852",
    "Unicode-1-1-UCS-2", "Unicode-1-1-UCS-4", "UTF-8", "UTF-7"};

// The Unicode code points of bytes 128-255 for each 8-bit set (U+FFFD where
// the set has no character).
extern const std::array<std::array<uint16_t, 128>, kTableCharsetCount> kCharsetTables;

TCharsetId CharsetFromName(std::string_view name);
std::string_view CharsetName(TCharsetId id);
// The system's text is code page 1251 whatever the host's locale says.
constexpr TCharsetId SystemCharset() { return CP1251; }
// Bytes per code unit: 1, 2 (UCS-2, UTF-7) or 4 (UCS-4, UTF-8).
int CharsetWidth(TCharsetId id);

// Characters the target lacks become "_".
std::string ConvertCharset(std::string_view value, TCharsetId from, TCharsetId to);
// The allowed set that represents the text's bytes >= 128 with the fewest
// "_"; ISO-8859-1 when none qualifies.
TCharsetId BestCharset(std::string_view value, TCharsetId from, TCharsetSet allowed);

// UTF-8 to UCS-4 as RFC 3629 reads it; each maximal invalid subpart becomes
// one U+FFFD.
std::string DecodeUtf8ToWide4(std::string_view value);
// UCS-4 to UTF-8; surrogates and code points past U+10FFFF become "_".
std::string EncodeWide4ToUtf8(std::string_view value);
std::string DecodeUtf7ToWide2(std::string_view value);
std::string EncodeWide2ToUtf7(std::string_view value);

}  // namespace mail
