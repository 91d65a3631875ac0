/*
 * Tests the cp1251 text layer. The case tables and the conversion to UTF-8 are checked on all 256
 * bytes against Python's cp1251 codec run as a child process. Further tests set ASCII-only case
 * mapping against code-page mapping, compare ordinal comparisons with a byte loop, fix the
 * collation order of AnsiCompareStr and AnsiCompareText, and cover trimming, quoting and the
 * question marks written for input with no cp1251 form.
 */
#include "platform/rtl/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace rtl {
namespace {

// Python's cp1251 codec is the reference for the case pairs and the Unicode
// values. For each byte it prints: upper-case byte, lower-case byte (the byte
// itself when the case change leaves the code page) and the UTF-8 form in hex
// ("3F" for the unassigned byte, which we write as "?").
constexpr const char kPythonOracle[] = R"PY(
def one(c, f):
    try:
        e = f(c).encode('cp1251')
        return e[0] if len(e) == 1 else None
    except UnicodeEncodeError:
        return None
for i in range(256):
    try:
        c = bytes([i]).decode('cp1251')
    except UnicodeDecodeError:
        print(i, i, '3f')
        continue
    up = one(c, str.upper); lo = one(c, str.lower)
    print(up if up is not None else i, lo if lo is not None else i, c.encode('utf-8').hex())
)PY";

// One line of the script's output: the upper-case byte, the lower-case byte and the UTF-8 form in
// lowercase hex.
struct OracleRow {
  int upper;
  int lower;
  std::string utf8_hex;
};

std::vector<OracleRow> RunOracle() {
  // The quoted 'EOF' heredoc passes the script to python3 -c without the shell expanding anything
  // inside it.
  std::string command = "python3 -c \"$(cat <<'EOF'\n";
  command += kPythonOracle;
  command += "EOF\n)\"";
  FILE* pipe = popen(command.c_str(), "r");
  // On failure the result is empty, and the caller's 256-row check fails with a message.
  if (!pipe) return {};
  std::string output;
  char buf[4096];
  // Reads until fread returns 0, so output holds everything the script printed.
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
  pclose(pipe);
  std::vector<OracleRow> rows;
  std::istringstream in(output);
  OracleRow row;
  while (in >> row.upper >> row.lower >> row.utf8_hex) rows.push_back(row);
  return rows;
}

// Two lowercase digits per byte, the same form as Python's bytes.hex().
std::string Hex(std::string_view s) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : s) {
    out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(kDigits[static_cast<unsigned char>(c) & 15]);
  }
  return out;
}

TEST(Text, CaseTablesAndUtf8AgreeWithPythonOnEveryByte) {
  const auto rows = RunOracle();
  // Any count other than 256 means python3 was missing or failed.
  ASSERT_EQ(rows.size(), 256u) << "python3 did not answer";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const std::string one(1, c);
    SCOPED_TRACE("byte " + std::to_string(b));
    EXPECT_EQ(static_cast<unsigned char>(AnsiUpperChar(c)), rows[b].upper);
    EXPECT_EQ(static_cast<unsigned char>(AnsiLowerChar(c)), rows[b].lower);
    EXPECT_EQ(AnsiUpperCase(one), std::string(1, static_cast<char>(rows[b].upper)));
    EXPECT_EQ(Hex(Cp1251ToUtf8(one)), rows[b].utf8_hex);
    // Every assigned byte survives the round trips through UTF-8 and UTF-16.
    if (rows[b].utf8_hex != "3f" || b == '?') {
      EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(one)), one);
      EXPECT_EQ(Utf16ToCp1251(Cp1251ToUtf16(one)), one);
    }
  }
}

TEST(Text, AsciiCaseLeavesCyrillicAlone) {
  // UpperCase and LowerCase change only ASCII letters; the Ansi forms also map Cyrillic.
  EXPECT_EQ(UpperCase("abc жёz"), "ABC жёZ");
  EXPECT_EQ(LowerCase("ABC ЖЁZ"), "abc ЖЁz");
  EXPECT_EQ(AnsiUpperCase("ж"), "Ж");
  EXPECT_EQ(UpperCase("ж"), "ж");
  // µ is left alone because its upper-case form is not in the code page.
  EXPECT_EQ(AnsiUpperCase("абвгдеёжзийклмнопрстуфхцчшщъыьэюя µ"), "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ µ");
  EXPECT_EQ(AnsiLowerCase("ЂЃЉЊЌЋЏЎЈҐЄЇІЅ"), "ђѓљњќћџўјґєїіѕ");
}

// Every pair of bytes at every place of texts longer than a word (the
// comparisons look at eight bytes at once) against a byte loop.
TEST(Text, OrdinalComparisonsOfEveryBytePair) {
  // The reference gives the difference of the first unequal unsigned bytes, or else the difference
  // of the lengths.
  const auto reference = [](std::string_view a, std::string_view b, bool fold) {
    const auto up = [&](char c) { return static_cast<unsigned char>(fold ? UpCaseAscii(c) : c); };
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
      if (up(a[i]) != up(b[i])) return up(a[i]) - up(b[i]);
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
  };
  const std::string base = "Holder page 17";
  // The base text is 14 bytes long; the places cover the first byte, the inside of the first
  // 8-byte word, its last byte, the first byte of the next word and the final byte.
  for (size_t at : {size_t{0}, size_t{5}, size_t{7}, size_t{8}, size_t{13}}) {
    for (int x = 0; x < 256; ++x) {
      for (int y = 0; y < 256; ++y) {
        // Every third y flips the case of the rest so CompareText must fold it; every odd y adds a
        // byte so the lengths differ.
        std::string a = base, b = y % 3 == 0 ? "hOLDER PAGE 17" : base;
        a[at] = static_cast<char>(x);
        b[at] = static_cast<char>(y);
        if (y % 2 == 1) b += "!";
        ASSERT_EQ(CompareStr(a, b), reference(a, b, false)) << at << " " << x << " " << y;
        ASSERT_EQ(CompareText(a, b), reference(a, b, true)) << at << " " << x << " " << y;
      }
    }
  }
}

TEST(Text, OrdinalComparisonsReturnByteOrLengthDifference) {
  struct Case {
    const char* a;
    const char* b;
    int str;
    int text;
  } cases[] = {
      {"a", "c", -2, -2},       {"abc", "abc", 0, 0},  {"abc", "ab", 1, 1},
      {"a", "A", 32, 0},        {"", "xyz", -3, -3},   {"я", "a", 0xFF - 'a', 0xFF - 'A'},
      {"Ж", "ж", 0xC6 - 0xE6, 0xC6 - 0xE6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(CompareStr(c.a, c.b), c.str);
    EXPECT_EQ(CompareText(c.a, c.b), c.text);
  }
  EXPECT_TRUE(SameText("Hello", "hELLO"));
  EXPECT_TRUE(SameText("Holder 500 of the pages", "hOLDER 500 OF THE PAGES"));
  // SameText folds ASCII only; AnsiSameText folds Cyrillic but keeps ё apart from е.
  EXPECT_FALSE(SameText("жук", "ЖУК"));
  EXPECT_TRUE(AnsiSameText("жук", "ЖУК"));
  EXPECT_FALSE(AnsiSameText("ёж", "еж"));
}

// The collation: other characters, digits, Latin, Cyrillic; ё right after е;
// lower case before upper case when nothing else differs.
TEST(Text, AnsiCollationOrder) {
  const std::vector<std::string> ascending = {
      "",  " ", "!", "-", "0", "1", "9", "a", "A", "ab", "Ab", "b", "z", "Z",
      "а", "А", "аб", "б", "г", "ґ", "д", "е", "Е", "ё", "Ё", "еа", "ёб", "є", "ж", "и", "і", "ї", "й", "я", "Я",
  };
  for (size_t i = 0; i < ascending.size(); ++i)
    for (size_t j = 0; j < ascending.size(); ++j) {
      SCOPED_TRACE(ascending[i] + " vs " + ascending[j]);
      // AnsiCompareStr returns only -1, 0 or 1, and the expected sign comes from the positions in
      // the list.
      const int expected = i < j ? -1 : i > j ? 1 : 0;
      EXPECT_EQ(AnsiCompareStr(ascending[i], ascending[j]), expected);
    }
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } text_cases[] = {
      {"Москва", "москва", 0}, {"a", "B", -1}, {"Б", "а", 1}, {"ё", "Е", 1}, {"Ё", "ё", 0}, {"ZZ", "а", -1},
      {"ЁЖ", "ежа", -1},
  };
  for (const auto& c : text_cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(AnsiCompareText(c.a, c.b), c.expected);
    // Swapping the arguments must flip the sign.
    EXPECT_EQ(AnsiCompareText(c.b, c.a), -c.expected);
  }
}

TEST(Text, TrimDropsControlAndBlankBytesButNotNoBreakSpace) {
  // Bytes up to the blank, \x01 among them, go from both ends; inner blanks stay.
  EXPECT_EQ(Trim(" \t\r\n x y \x01 "), "x y");
  EXPECT_EQ(TrimLeft("  x  "), "x  ");
  EXPECT_EQ(TrimRight("  x  "), "  x");
  EXPECT_EQ(Trim(" \t \t "), "");
  // 0xA0, the no-break space, is above the cut and stays.
  EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");
}

TEST(Text, QuotedStrDoublesInnerQuotes) {
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(QuotedStr(""), "''");
  EXPECT_EQ(QuotedStr("''"), "''''''");
}

TEST(Text, UnmappableOrMalformedInputBecomesQuestionMarks) {
  struct Case {
    std::string utf8;
    std::string cp1251;
  } cases[] = {
      {"\xD0\x96\xD1\x91", "Жё"},                // two-byte Cyrillic
      {"\xE2\x84\x96 \xE2\x82\xAC", "№ \x88"},  // three-byte characters the code page has
      {"\xE6\x97\xA5", "?"},                     // a character it lacks
      {"\xF0\x9F\x98\x80x", "?x"},               // four bytes, one character
      {"\xC0\xAF", "??"},                         // overlong form
      {"\xED\xA0\x80", "???"},                    // encoded surrogate
      {"a\xD0", "a?"},                             // cut short
      {"\x80\xFF", "??"},                         // stray bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.utf8));
    EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251);
  }
  // A surrogate pair gives one "?" and a lone surrogate another one.
  EXPECT_EQ(Utf16ToCp1251(u"\u65E5\U0001F600\xD800\u0416"), "???Ж");
  // The unassigned byte becomes '?' on the way out as well.
  EXPECT_EQ(Cp1251ToUtf16("Ж\x98"), u"\u0416?");
}

}  // namespace
}  // namespace rtl
