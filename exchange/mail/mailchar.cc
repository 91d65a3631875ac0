/*
 * Converts text between the mail character sets by passing every character through its Unicode
 * code point. The 25 byte-table sets are read through kCharsetTables and written through
 * kReverseTables, a copy sorted by code point and built at compile time. UTF-8 and UTF-7 are first
 * widened to big-endian units of 4 or 2 bytes. ForEachCodePoint then hands each unit to a sink
 * that writes the target form. BestCharset runs ConvertCharset once per allowed set and counts the
 * "_" marks each leaves behind.
 */
#include "exchange/mail/mailchar.h"

#include <algorithm>

#include "exchange/mail/mailcode.h"
#include "platform/rtl/text.h"

namespace mail {

// Row N belongs to TCharsetId N, because every lookup indexes the rows by set id. Entry i of a row
// holds the code point of byte 128 + i.
constexpr std::array<std::array<uint16_t, 128>, kTableCharsetCount> kCharsetTables{{
#include "exchange/mail/charset_tables.inc"
}};

namespace {

// Table holes are stored as U+FFFD, and invalid UTF-8 also decodes to it. ByteOf and
// ConvertCharset turn it into "_", so it is never written out as a character.
constexpr char32_t kReplacement = 0xFFFD;
constexpr char kUnmappable = '_';

// Code point -> byte for one 8-bit set, sorted by code point and then byte,
// so the first match is the lowest byte that maps there.
struct ReverseEntry {
  uint16_t code_point;
  uint8_t byte;
};
using ReverseTable = std::array<ReverseEntry, 128>;

// Entry i of each set pairs the code point of byte 128 + i with that byte. Ties are broken by
// byte, so where two bytes of one set share a code point, the lower byte sorts first and
// lower_bound finds it.
constexpr std::array<ReverseTable, kTableCharsetCount> kReverseTables = [] {
  std::array<ReverseTable, kTableCharsetCount> all{};
  for (size_t set = 0; set < all.size(); ++set) {
    for (size_t i = 0; i < 128; ++i)
      all[set][i] = {kCharsetTables[set][i], static_cast<uint8_t>(128 + i)};
    std::sort(all[set].begin(), all[set].end(), [](ReverseEntry a, ReverseEntry b) {
      return a.code_point != b.code_point ? a.code_point < b.code_point : a.byte < b.byte;
    });
  }
  return all;
}();

// Relies on the enum order, which puts every byte-table set before UCS_2.
bool IsTableSet(TCharsetId id) { return id < kTableCharsetCount; }

// The byte of a code point in an 8-bit set, or "_".
char ByteOf(TCharsetId set, char32_t cp) {
  // The tables cover only bytes 128-255, so every table set agrees with ASCII below 128 and those
  // code points pass through unchanged.
  if (cp < 128) return static_cast<char>(cp);
  // Table entries are 16 bits wide, so nothing above 0xFFFF can match. U+FFFD is excluded so that
  // a hole in the target table is never matched back to a byte.
  if (cp == kReplacement || cp > 0xFFFF) return kUnmappable;
  const ReverseTable& table = kReverseTables[set];
  // This is a binary search over the 128 sorted entries. A miss, or a landing on a different code
  // point, yields "_".
  const auto it = std::lower_bound(table.begin(), table.end(), cp,
                                   [](ReverseEntry e, char32_t v) { return e.code_point < v; });
  return it != table.end() && it->code_point == cp ? static_cast<char>(it->byte) : kUnmappable;
}

// Writes big-endian: width 4 gives all four bytes, and any other width gives the low two. For
// example, unit 0x0416 becomes 04 16 at width 2 and 00 00 04 16 at width 4.
void AppendUnit(std::string& out, char32_t unit, int width) {
  if (width == 4) {
    out += static_cast<char>(unit >> 24);
    out += static_cast<char>(unit >> 16);
  }
  out += static_cast<char>(unit >> 8);
  out += static_cast<char>(unit);
}

// Uses the standard one-to-four-byte forms. For example, U+0416 gives 0xC0 | 0x10 = 0xD0 and then
// 0x80 | 0x16 = 0x96.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // Code points in the surrogate range have no UTF-8 form of their own here, so each becomes a
    // single "_".
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      out += kUnmappable;
      return;
    }
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp <= 0x10FFFF) {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += kUnmappable;
  }
}

// Calls sink(code point) for each unit of Value read in From's width.
template <class Sink>
void ForEachCodePoint(std::string_view value, TCharsetId from, Sink&& sink) {
  // Each byte yields one code point, so the sink is called exactly value.size() times.
  if (IsTableSet(from)) {
    const auto& table = kCharsetTables[from];
    for (char c : value) {
      const auto b = static_cast<unsigned char>(c);
      sink(b < 128 ? char32_t{b} : char32_t{table[b - 128]});
    }
    return;
  }
  // wide owns the decoded copy, so value can view it for the rest of the function. UCS_2 and UCS_4
  // input is read as it stands.
  std::string wide;
  if (from == UTF_8) {
    wide = DecodeUtf8ToWide4(value);
    value = wide;
  } else if (from == UTF_7) {
    wide = DecodeUtf7ToWide2(value);
    value = wide;
  }
  // The UTF-8 decoder produces 4-byte units and the UTF-7 decoder 2-byte units, which are the
  // widths CharsetWidth reports for those sets.
  const size_t width = static_cast<size_t>(CharsetWidth(from));
  for (size_t i = 0; i < value.size(); i += width) {
    char32_t unit = 0;
    // A short tail with fewer than width bytes still calls the sink, with code point 0. For
    // example, 3 bytes of UCS_2 give one real unit and then a 0.
    if (i + width <= value.size())
      for (size_t k = 0; k < width; ++k) unit = unit << 8 | static_cast<unsigned char>(value[i + k]);
    sink(unit);
  }
}

}  // namespace

// Matching is done on the upper-cased name. It tries the ISO prefixes, then the Windows pages,
// then substrings, and anything unrecognised becomes ISO_8859_1. Every name in kCharsetNames leads
// back to its own id.
TCharsetId CharsetFromName(std::string_view name) {
  const std::string n = rtl::UpperCase(name);
  const auto starts = [&](std::string_view p) { return n.compare(0, p.size(), p) == 0; };
  const auto has = [&](std::string_view p) { return n.find(p) != std::string::npos; };
  // ISO-8859-1 itself, and parts not listed here, fall through to the final default.
  static constexpr std::pair<std::string_view, TCharsetId> kIsoPrefixes[] = {
      {"ISO-8859-10", ISO_8859_10}, {"ISO-8859-13", ISO_8859_13}, {"ISO-8859-14", ISO_8859_14},
      {"ISO-8859-15", ISO_8859_15}, {"ISO-8859-2", ISO_8859_2},   {"ISO-8859-3", ISO_8859_3},
      {"ISO-8859-4", ISO_8859_4},   {"ISO-8859-5", ISO_8859_5},   {"ISO-8859-6", ISO_8859_6},
      {"ISO-8859-7", ISO_8859_7},   {"ISO-8859-8", ISO_8859_8},   {"ISO-8859-9", ISO_8859_9}};
  for (const auto& [prefix, id] : kIsoPrefixes)
    if (starts(prefix)) return id;
  // Page 0 to 8 maps to CP1250 + page, relying on the nine Windows ids being contiguous. For
  // example, "windows-1252" gives page 2, which is CP1252.
  for (int page = 0; page <= 8; ++page) {
    const char digit = static_cast<char>('0' + page);
    const auto id = static_cast<TCharsetId>(CP1250 + page);
    if (starts(std::string("WINDOWS-125") + digit) || starts(std::string("X-CP125") + digit))
      return id;
  }
  // This system's own code page under its other common spellings.
  if (n == "CP1251" || n == "WIN1251") return CP1251;
  // Ukrainian KOI8 differs from the Russian one in a few letters only.
  if (starts("KOI8-R") || starts("KOI8-U")) return KOI8_R;
  // These are substring tests, so a name such as "CP-895" or "CP852" matches wherever the digits
  // appear.
  if (has("KAMENICKY") || has("895")) return CP895;
  if (has("LATIN-2") || has("852")) return CP852;
  if (starts("UTF-7")) return UTF_7;
  if (has("UTF-8")) return UTF_8;
  if (has("UCS-4")) return UCS_4;
  // This runs after the UCS-4 test, so "Unicode-1-1-UCS-4" is not caught by the "UNICODE" prefix.
  if (has("UCS-2") || starts("UNICODE")) return UCS_2;
  return ISO_8859_1;
}

// An out-of-range id gets ISO-8859-1's name instead of reading past the array.
std::string_view CharsetName(TCharsetId id) {
  return id < kCharsetCount ? kCharsetNames[id] : kCharsetNames[ISO_8859_1];
}

// This is the width of the in-memory units, not of the wire form. UTF-8 and UTF-7 are carried as
// UCS-4 and UCS-2 internally.
int CharsetWidth(TCharsetId id) {
  if (id == UCS_2 || id == UTF_7) return 2;
  if (id == UCS_4 || id == UTF_8) return 4;
  return 1;
}

std::string ConvertCharset(std::string_view value, TCharsetId from, TCharsetId to) {
  // Unicode sets are not short-circuited, so even UTF-7 to UTF-7 is decoded and encoded again.
  if (from == to && IsTableSet(from)) return std::string(value);
  std::string out;
  if (IsTableSet(from) && IsTableSet(to)) {
    // One look-up per byte through a map built for this pair.
    std::array<char, 256> map;
    // A 256-byte map is built per call. Bytes below 128 map to themselves, and bytes above go
    // through the source code point and ByteOf in the target.
    for (int b = 0; b < 256; ++b)
      map[b] = b < 128 ? static_cast<char>(b) : ByteOf(to, kCharsetTables[from][b - 128]);
    out.resize(value.size());
    for (size_t i = 0; i < value.size(); ++i) out[i] = map[static_cast<unsigned char>(value[i])];
    return out;
  }
  out.reserve(value.size());
  const int width = CharsetWidth(to);
  // Every other pair is converted one code point at a time, with the output form chosen by the
  // target: UTF-8, one byte, or big-endian units.
  ForEachCodePoint(value, from, [&](char32_t cp) {
    // This applies to every target, UTF-8 and UCS-4 included, so the output never carries a code
    // point above 0xFFFF.
    if (cp > 0xFFFF || cp == kReplacement) cp = kUnmappable;
    if (to == UTF_8)
      AppendUtf8(out, cp);
    else if (width == 1)
      out += ByteOf(to, cp);
    else
      AppendUnit(out, cp, width);
  });
  // The UTF-7 target was built as 2-byte units and is encoded into UTF-7 only at the end.
  if (to == UTF_7) return EncodeWide2ToUtf7(out);
  return out;
}

// Only bytes of 128 and above are tested, since all table sets agree below that. The lowest
// allowed id wins a tie, and the loop stops at the first set with no "_". An empty allowed set
// returns ISO_8859_1.
TCharsetId BestCharset(std::string_view value, TCharsetId from, TCharsetSet allowed) {
  std::string high;
  for (char c : value)
    if (static_cast<unsigned char>(c) >= 128) high += c;
  TCharsetId best = ISO_8859_1;
  // Starting at 128 means a set must leave fewer than 128 "_" to be chosen at all.
  size_t best_count = 128;
  for (int id = 0; id < kCharsetCount; ++id) {
    if (!(allowed & (TCharsetSet{1} << id))) continue;
    const std::string converted = ConvertCharset(high, from, static_cast<TCharsetId>(id));
    const auto count = static_cast<size_t>(std::count(converted.begin(), converted.end(), '_'));
    if (count < best_count) {
      best = static_cast<TCharsetId>(id);
      best_count = count;
      if (count == 0) break;
    }
  }
  return best;
}

// Every output code point takes 4 bytes, so the string is reserved at four times the input size.
std::string DecodeUtf8ToWide4(std::string_view value) {
  std::string out;
  out.reserve(value.size() * 4);
  const auto* s = reinterpret_cast<const unsigned char*>(value.data());
  const size_t n = value.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = s[i];
    if (lead < 0x80) {
      AppendUnit(out, lead, 4);
      ++i;
      continue;
    }
    // The length and the range of the second byte, per RFC 3629.
    int length = 0;
    // These bounds on the second byte rule out overlong forms (E0, F0), surrogates (ED) and values
    // past U+10FFFF (F4).
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // Leads 80-C1 and F5-FF start no sequence, so each gives one U+FFFD and the decoder moves on
    // by one byte.
    if (length == 0) {
      AppendUnit(out, kReplacement, 4);
      ++i;
      continue;
    }
    // `0x7F >> length` keeps the lead's payload bits: 0x1F, 0x0F or 0x07. For example, D0 96 gives
    // 0x10, then 0x10 << 6 | 0x16 = 0x416.
    char32_t cp = lead & (0x7F >> length);
    size_t k = 1;
    for (; k < static_cast<size_t>(length); ++k) {
      if (i + k >= n) break;
      const unsigned char c = s[i + k];
      const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
      if (c < lo || c > hi) break;
      cp = cp << 6 | (c & 0x3F);
    }
    if (k == static_cast<size_t>(length)) {
      AppendUnit(out, cp, 4);
      i += k;
    } else {
      // The maximal invalid subpart: the lead and the bytes that fitted.
      AppendUnit(out, kReplacement, 4);
      // Only the lead and the bytes that fitted are skipped, so the byte that broke the sequence
      // is read again as a new lead. For example, E0 80 gives two U+FFFD.
      i += k;
    }
  }
  return out;
}

// A trailing group of 1-3 bytes is ignored.
std::string EncodeWide4ToUtf8(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i + 4 <= value.size(); i += 4) {
    char32_t cp = 0;
    for (size_t k = 0; k < 4; ++k) cp = cp << 8 | static_cast<unsigned char>(value[i + k]);
    AppendUtf8(out, cp);
  }
  return out;
}

std::string DecodeUtf7ToWide2(std::string_view value) {
  std::string out;
  out.reserve(value.size() * 2);
  // "=" sits at the end of kBase64Alphabet, so it is excluded here and cannot extend a run.
  const auto is_run_char = [](char c) { return c != '=' && kBase64Alphabet.find(c) != std::string_view::npos; };
  const auto plain = [&](std::string_view text) {
    for (char c : text) AppendUnit(out, static_cast<unsigned char>(c), 2);
  };
  for (size_t i = 0; i < value.size();) {
    if (value[i] != '+') {
      plain(value.substr(i, 1));
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < value.size() && is_run_char(value[end])) ++end;
    const std::string_view run = value.substr(i + 1, end - i - 1);
    // A "-" that closes a run is consumed. Any other ending character is read again as plain text.
    const size_t next = end < value.size() && value[end] == '-' ? end + 1 : end;
    // "+-" stands for a literal "+".
    if (run.empty()) {
      plain("+");
    } else if (const std::string bytes = Base64Decode(run);
               !bytes.empty() && bytes.size() % 2 == 0) {
      // The decoded bytes are used only when they form whole 16-bit units; otherwise the "+" and
      // the run are kept as plain text. For example, "+AEE-" decodes to 00 41.
      out += bytes;
    } else {
      plain(value.substr(i, end - i));
    }
    i = next;
  }
  return out;
}

// Units of 128 and above are gathered into one run and written as "+", unpadded base 64, "-". For
// example, the unit 00 E9 becomes "+AOk-". A trailing odd byte is ignored.
std::string EncodeWide2ToUtf7(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  std::string run;
  const auto flush = [&] {
    if (run.empty()) return;
    std::string encoded = Base64Encode(run);
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    out += '+';
    out += encoded;
    out += '-';
    run.clear();
  };
  for (size_t i = 0; i + 2 <= value.size(); i += 2) {
    const unsigned unit = static_cast<unsigned char>(value[i]) << 8 | static_cast<unsigned char>(value[i + 1]);
    // Every unit below 128 ends the current run. Only "+" needs escaping, and every other ASCII
    // character is written directly.
    if (unit >= 128) {
      run.append(value.substr(i, 2));
      continue;
    }
    flush();
    if (unit == '+')
      out += "+-";
    else
      out += static_cast<char>(unit);
  }
  flush();
  return out;
}

}  // namespace mail
