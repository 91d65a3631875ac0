/*
 * Checks the charset layer against hand examples and against Python's codecs, which RunOracle runs
 * as a second implementation. Names must map to sets and back, each table's upper 128 bytes must
 * equal Python's code points, and every defined byte must survive a trip through UTF-8, UCS-2 and
 * UTF-7. Conversions must turn what the target cannot hold into "_", and BestCharset must pick the
 * candidate set that loses least. One test reruns the table generator script and requires its
 * output to equal the checked-in table file.
 */
#include "exchange/mail/mailchar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "exchange/mail/tests/oracle_support.h"

namespace mail {
namespace {

using testing::Fields;
using testing::Hex;
using testing::RunOracle;
using testing::Unhex;

// Code points as UCS-4 bytes.
std::string Ucs4(std::u32string_view text) {
  // Each code point is written as four bytes, most significant first: U+0410 gives 00 00 04 10.
  std::string out;
  for (char32_t c : text)
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(c >> shift);
  return out;
}

// Two bytes per UTF-16 unit, high byte first; a character beyond 16 bits would need two units and
// is not used here.
std::string Ucs2(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c);
  }
  return out;
}

TEST(Charsets, NamesRoundTrip) {
  // Every id from 0 to kCharsetCount - 1 must come back from its own name.
  for (int id = 0; id < kCharsetCount; ++id) {
    const auto set = static_cast<TCharsetId>(id);
    EXPECT_EQ(CharsetFromName(CharsetName(set)), set) << CharsetName(set);
  }
  // Several names map to a near set rather than an exact one: "us-ascii" and "iso-8859-11" give
  // ISO_8859_1, "KOI8-U" gives KOI8_R.
  const std::pair<const char*, TCharsetId> cases[] = {
      {"koi8-r", KOI8_R},     {"x-cp1251", CP1251},    {"utf-8", UTF_8},
      {"us-ascii", ISO_8859_1}, {"CP1251", CP1251},     {"win1251", CP1251},
      {"KOI8-U", KOI8_R},     {"iso-8859-11", ISO_8859_1}, {"ISO-8859-15", ISO_8859_15},
      {"windows-1257", CP1257}, {"ibm852", CP852},     {"x-kamenicky", CP895},
      {"utf-7", UTF_7},       {"unicode", UCS_2},      {"iso-10646-ucs-4", UCS_4}};
  for (const auto& [name, id] : cases) EXPECT_EQ(CharsetFromName(name), id) << name;
  // An id outside the known range gets the "ISO-8859-1" name rather than failing.
  EXPECT_EQ(CharsetName(static_cast<TCharsetId>(99)), "ISO-8859-1");
  EXPECT_EQ(SystemCharset(), 14);
}

TEST(Charsets, TablesEqualPythonCodecs) {
  const auto rows = RunOracle("tables");
  ASSERT_EQ(rows.size(), static_cast<size_t>(kTableCharsetCount));
  for (int set = 0; set < kTableCharsetCount; ++set) {
    // A row of "-" leaves that set unchecked.
    if (rows[set] == "-") continue;
    const auto points = Fields(rows[set]);
    // Each row holds 128 hex code points for bytes 0x80 to 0xFF; the tables store only this upper
    // half, so index b stands for byte 128 + b.
    ASSERT_EQ(points.size(), 128u);
    for (int b = 0; b < 128; ++b) {
      // ISO-8859-7 as first published lacks three later assignments.
      if (set == ISO_8859_7 && (b == 0x24 || b == 0x25 || b == 0x2A)) {
        // 0xFFFD marks a byte the set does not define; the round-trip test below skips such bytes.
        EXPECT_EQ(kCharsetTables[set][b], 0xFFFD);
        continue;
      }
      EXPECT_EQ(kCharsetTables[set][b], std::stoi(points[b], nullptr, 16))
          << CharsetName(static_cast<TCharsetId>(set)) << " byte " << 128 + b;
    }
  }
  // The first 16 CP895 entries are held to this fixed list, independent of the oracle row.
  const uint16_t kamenicky[16] = {0x010C, 0x00FC, 0x00E9, 0x010F, 0x00E4, 0x010E, 0x0164, 0x010D,
                                  0x011B, 0x011A, 0x0139, 0x00CD, 0x013E, 0x013A, 0x00C4, 0x00C1};
  for (int b = 0; b < 16; ++b) EXPECT_EQ(kCharsetTables[CP895][b], kamenicky[b]);
}

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as raw bytes; an unopened file gives "".
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Charsets, TableScriptRerunGivesNoDifference) {
  // Both the script and the table are found from the path recorded by __FILE__, so the source tree
  // must still be at that path when the test runs.
  const auto here = std::filesystem::path(__FILE__).parent_path();
  testing::TempDir dir;
  const std::string out = dir.Path() + "/tables.inc";
  const std::string command =
      (here / "../../../scripts/gen-charset-tables").string() + " " + out;
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Byte-for-byte equality: a hand edit of the table file, or a script change without regenerating
  // it, fails here.
  EXPECT_EQ(FileText(out), FileText(here / "../charset_tables.inc"));
}

TEST(Charsets, EverySetRoundTripsThroughUtf8) {
  for (int id = 0; id < kTableCharsetCount; ++id) {
    const auto set = static_cast<TCharsetId>(id);
    std::string text;
    // Byte 0 and each upper byte marked undefined are left out, since an undefined byte would come
    // back as "_".
    for (int b = 1; b < 256; ++b)
      if (b < 128 || kCharsetTables[id][b - 128] != 0xFFFD) text += static_cast<char>(b);
    EXPECT_EQ(ConvertCharset(ConvertCharset(text, set, UTF_8), UTF_8, set), text)
        << CharsetName(set);
    EXPECT_EQ(ConvertCharset(ConvertCharset(text, set, UCS_2), UCS_2, set), text);
    EXPECT_EQ(ConvertCharset(ConvertCharset(text, set, UTF_7), UTF_7, set), text);
  }
}

TEST(Charsets, Conversions) {
  EXPECT_EQ(ConvertCharset("\xC0", CP1251, KOI8_R), "\xE1");
  // A letter the target set lacks becomes "_".
  EXPECT_EQ(ConvertCharset("\xC0", CP1251, ISO_8859_1), "_");
  EXPECT_EQ(ConvertCharset("\xC0", CP1251, UTF_8), "\xD0\x90");
  EXPECT_EQ(ConvertCharset("\xD0\x90", UTF_8, CP1251), "\xC0");
  // A byte the source lacks is "_" in any target, never the target's first
  // undefined byte.
  EXPECT_EQ(ConvertCharset("\x98", CP1251, UTF_8), "_");
  EXPECT_EQ(ConvertCharset("\x98", CP1251, KOI8_R), "_");
  EXPECT_EQ(ConvertCharset("\xA4", ISO_8859_7, CP1253), "_");
  // Converting a set to itself copies the bytes unchanged, even a byte the set leaves undefined.
  EXPECT_EQ(ConvertCharset("\x98\xC0", CP1251, CP1251), "\x98\xC0");
  // Past the 16-bit range and surrogates.
  EXPECT_EQ(ConvertCharset("\xF0\x9D\x84\x9E" "a", UTF_8, UTF_8), "_a");
  EXPECT_EQ(ConvertCharset(Ucs4(U"\xD800z"), UCS_4, UTF_8), "_z");
  // The encoder itself writes U+10FFFF as four bytes; only the lone surrogate becomes "_", so the
  // "_" two lines up does not come from this step.
  EXPECT_EQ(EncodeWide4ToUtf8(Ucs4(U"\xDFFF\x10FFFF")), "_\xF4\x8F\xBF\xBF");
  EXPECT_EQ(ConvertCharset(Ucs2(u"\x0410"), UCS_2, CP1251), "\xC0");
  EXPECT_EQ(ConvertCharset("\xC0", CP1251, UCS_4), Ucs4(U"\x0410"));
  // A trailing half unit reads as 0.
  EXPECT_EQ(ConvertCharset(std::string("\x04\x10\x04", 3), UCS_2, CP1251), std::string("\xC0\0", 2));
}

TEST(Charsets, BestCharset) {
  // kIsoCharsets is a bit set of candidates; text with nothing outside ASCII gets ISO_8859_1.
  EXPECT_EQ(BestCharset("Привет", CP1251, kIsoCharsets), ISO_8859_5);
  EXPECT_EQ(BestCharset("plain", CP1251, kIsoCharsets), ISO_8859_1);
  // 0x98 is undefined in cp1251: it counts as one "_" in every set.
  EXPECT_EQ(BestCharset("Привет\x98", CP1251, kIsoCharsets), ISO_8859_5);
  // With only ISO_8859_1 and KOI8_R allowed, the Cyrillic text goes to KOI8_R, because ISO_8859_1
  // would turn every letter into "_".
  EXPECT_EQ(BestCharset("Привет", CP1251, CharsetBit(ISO_8859_1) | CharsetBit(KOI8_R)), KOI8_R);
}

TEST(Utf8, MalformedInputDecodesAsPython) {
  // Each oracle line pairs malformed UTF-8 in hex with Python's decoded code points in hex; the
  // replacements must match Python's position for position.
  for (const std::string& line : RunOracle("utf8 3")) {
    const auto f = Fields(line);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(Hex(DecodeUtf8ToWide4(Unhex(f[0]))), f[1]) << f[0];
  }
}

TEST(Utf7, Rfc2152Examples) {
  // The last cases show a "+" not followed by base 64 staying literal, and a single base-64
  // character (too few bits for a unit) giving nothing.
  const std::pair<const char*, std::u16string_view> cases[] = {
      {"Hi Mom -+Jjo--!", u"Hi Mom -\u263A-!"},
      {"+ZeVnLIqe-", u"\u65E5\u672C\u8A9E"},
      {"A+ImIDkQ.", u"A\u2262\u0391."},
      {"Item 3 is +AKM-1.", u"Item 3 is \u00A31."},
      {"a+-b", u"a+b"},
      {"a+!", u"a+!"},
      {"+A-x", u"+Ax"},
  };
  for (const auto& [utf7, text] : cases) EXPECT_EQ(DecodeUtf7ToWide2(utf7), Ucs2(text)) << utf7;
}

TEST(Utf7, OursReadByPython) {
  const std::u16string texts[] = {u"Hi Mom -\u263A-!", u"\u65E5\u672C\u8A9E", u"1+1=2",
                                  u"Привет, мир", u"a\u00A3b\u20AC", u"~\\ tab\t"};
  std::string input;
  // One hex line per text; the oracle decodes each line with Python and answers with its code
  // points as UCS-4 hex.
  for (const auto& text : texts) input += Hex(EncodeWide2ToUtf7(Ucs2(text))) + "\n";
  const auto answers = RunOracle("utf7-read {file}", input);
  ASSERT_EQ(answers.size(), std::size(texts));
  for (size_t i = 0; i < answers.size(); ++i) {
    // Each UTF-16 unit is widened on its own, which is exact here because none of these texts
    // needs two units for a character.
    std::u32string wide(texts[i].begin(), texts[i].end());
    EXPECT_EQ(answers[i], Hex(Ucs4(wide)));
  }
}

}  // namespace
}  // namespace mail
