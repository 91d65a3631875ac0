/*
 * Checks the small helpers mail code is built from: token splitting and header parameters, 1-based
 * positions and line breaks, addresses and display names, IPv4 and number conversions, zone names
 * and offsets. Most of the file is about mail dates, formatted with English names and parsed in
 * many forms, converted to the zone the caller passes, with conversion errors for impossible
 * values or ranges. The system zone is tested at two seasons, and a second group reads a table of
 * Python's date texts, running only when TZ is set so that every row checked belongs to the zone
 * in force.
 */
#include "exchange/mail/mailutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/rtl/exceptions.h"

namespace mail {
namespace {

// A negative day number (a date before the zero day, as year 999 below) gets the time subtracted
// instead of added.
rtl::TDateTime At(int y, int mo, int d, int h, int mi, int s) {
  const rtl::TDateTime date = rtl::EncodeDate(y, mo, d), time = rtl::EncodeTime(h, mi, s, 0);
  return date < 0 ? date - time : date + time;
}

void ExpectSameSecond(rtl::TDateTime a, rtl::TDateTime b) {
  EXPECT_LT(std::abs(a - b) * 86400, 0.5) << rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss", a)
                                          << " vs " << rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss", b);
}

TEST(Tokens, TextBeforeAfterAndFetchToken) {
  // Both sides are trimmed; without the separator, TextBefore and TextAfter each return the whole
  // trimmed text.
  EXPECT_EQ(TextBefore(" a , b ", ","), "a");
  EXPECT_EQ(TextAfter(" a , b ", ","), "b");
  EXPECT_EQ(TextBefore(" ab ", ","), "ab");
  EXPECT_EQ(TextAfter(" ab ", ","), "ab");
  std::string value = " a , b ";
  // FetchToken returns the first token and leaves the trimmed rest in `value`; taking the last
  // token empties it.
  EXPECT_EQ(FetchToken(value, ","), "a");
  EXPECT_EQ(value, "b");
  EXPECT_EQ(FetchToken(value, ","), "b");
  EXPECT_EQ(value, "");
}

TEST(Tokens, HeaderParameter) {
  const struct {
    const char* value;
    const char* parameter;
    const char* expected;
  } cases[] = {
      {"multipart/mixed; boundary=abc;", "boundary=", "abc"},
      {"multipart/mixed; BOUNDARY=\"a b;c\"; x=1", "boundary=", "a b;c"},
      {"multipart/mixed;boundary=abc\tx", "boundary=", "abc"},
      {"attachment; filename=\"f.pdf\"", "name=", ""},
      {"application/pdf; filename=x; name=y.pdf", "name=", "y.pdf"},
      {"name=first", "name=", "first"},
      {"text/plain", "charset=", ""},
      {"text/plain; charset=\"", "charset=", "\""},
      {"text/plain; charset=\"open", "charset=", "open"},
  };
  // The parameter name matches in any case, but "name=" does not match inside "filename="; a
  // quoted value keeps ";" and blanks, an unquoted one ends at ";", blank or tab, and an unclosed
  // quote gives the rest of the text.
  for (const auto& c : cases)
    EXPECT_EQ(HeaderParameter(c.value, c.parameter), c.expected) << c.value;
}

TEST(Tokens, PositionsAndBreaks) {
  // Positions are 1-based and 0 means not found: the last "ab" in "abcab" starts at 4.
  EXPECT_EQ(LastPos("ab", "abcab"), 4);
  // Only a match starting before the limit counts: limit 4 finds the "ab" at 1, limit 5 the one at
  // 4, and limit 0 or limit 6 (past the text) finds nothing.
  EXPECT_EQ(LastPosBefore("ab", "abcab", 4), 1);
  EXPECT_EQ(LastPosBefore("ab", "abcab", 5), 4);
  EXPECT_EQ(LastPosBefore("ab", "abcab", 6), 0);
  EXPECT_EQ(LastPosBefore("ab", "abcab", 0), 0);
  EXPECT_EQ(LastPos("x", ""), 0);
  std::string line_break;
  const struct {
    const char* text;
    int64_t position;
    const char* brk;
  } breaks[] = {{"ab\r\ncd", 3, "\r\n"}, {"ab\n\rcd", 3, "\n\r"}, {"ab\rcd\r\n", 3, "\r"},
                {"ab\ncd", 3, "\n"},     {"abcd", 0, ""}};
  for (const auto& b : breaks) {
    // The 1-based position of the first break and its kind: "\n\r" is one break, a lone CR is
    // found before a later CR LF, and no break gives 0 with "".
    EXPECT_EQ(FirstLineBreak(b.text, line_break), b.position) << b.text;
    EXPECT_EQ(line_break, b.brk);
  }
  // Matches are replaced left to right without overlap: "aaa" gives "ba".
  EXPECT_EQ(ReplaceAllText("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAllText("", "a", "b"), "");
  EXPECT_EQ(AdvancePointer("abc", 2), "c");
  // Advancing past the end gives "" rather than failing.
  EXPECT_EQ(AdvancePointer("abc", 7), "");
}

TEST(Addresses, NamesAndAddresses) {
  // The address is taken from the angle brackets, or is the whole trimmed text when there are
  // none.
  EXPECT_EQ(MailAddressOf("\"Ivan\" <ivan@example.org>"), "ivan@example.org");
  EXPECT_EQ(MailAddressOf(" ivan@example.org "), "ivan@example.org");
  EXPECT_EQ(MailDisplayName("\"Ivanov, Ivan\" <ivan@example.org>"), "Ivanov, Ivan");
  EXPECT_EQ(MailDisplayName("Ivan Ivanov <ivan@example.org>"), "Ivan Ivanov");
  // The display name is unquoted, or taken from a parenthesised comment; a bare address has none.
  EXPECT_EQ(MailDisplayName("ivan@example.org (Ivan)"), "Ivan");
  EXPECT_EQ(MailDisplayName("ivan@example.org"), "");
}

TEST(Numbers, IPv4WordsHexAndBits) {
  EXPECT_TRUE(IsDottedIPv4("10.0.0.255"));
  // Rejected: a value above 255, three or five parts, an empty part, letters, and a part of four
  // digits.
  for (const char* bad : {"10.0.0.256", "10.0.0", "10.0.0.1.2", "1..2.3", "a.b.c.d", "1.2.3.0001"})
    EXPECT_FALSE(IsDottedIPv4(bad)) << bad;
  // A part that is not a number becomes 0.
  EXPECT_EQ(DottedIPv4Bytes("192.168.x.7"), (std::array<uint8_t, 4>{192, 168, 0, 7}));
  EXPECT_EQ(WordToBytes(0x1234), "\x12\x34");
  // Two bytes read high first from a 1-based index; a missing second byte counts as 0, so "\x12"
  // gives 0x1200.
  EXPECT_EQ(BytesToWord("\x12\x34", 1), 0x1234);
  EXPECT_EQ(BytesToWord("\x12", 1), 0x1200);
  EXPECT_EQ(BytesToHexLower("\x01\xAB"), "01ab");
  // Padded with zeros to the width; width 0 gives just the digits.
  EXPECT_EQ(IntToBinText(5, 8), "00000101");
  EXPECT_EQ(IntToBinText(5, 0), "101");
  // The "2" adds nothing: "1012" gives 5, as "101" does.
  EXPECT_EQ(BinTextToInt("1012"), 5u);
}

TEST(Zones, NamesAndNumbers) {
  // The local zone is +180 minutes, which is what "-0000" resolves to below.
  const FixedTimeZone local(180);
  const struct {
    const char* text;
    bool ok;
    int zone;
  } cases[] = {{"GMT", true, 0},     {"edt", true, -240},  {"BST", true, 60},  {"EAST", true, 600},
               {"+0530", true, 330}, {"-0330", true, -210}, {"-0000", true, 180}, {"XYZ", false, 7},
               {"+05", true, 7}};
  // Zones are in minutes east, names in any case; a failed parse returns false and leaves `zone`
  // at 7, and "+05" returns true yet leaves 7 as well.
  for (const auto& c : cases) {
    int zone = 7;
    EXPECT_EQ(ParseZone(c.text, zone, nullptr, local), c.ok) << c.text;
    EXPECT_EQ(zone, c.zone) << c.text;
  }
  // Sign, two hour digits and two minute digits, with "+" for zero.
  EXPECT_EQ(ZoneText(330), "+0530");
  EXPECT_EQ(ZoneText(0), "+0000");
  EXPECT_EQ(ZoneText(-210), "-0330");
  EXPECT_EQ(LocalZoneText(FixedTimeZone(330)), "+0530");
}

TEST(MailDates, FormatUsesEnglishNames) {
  // The day is written without a leading zero ("1 Mar") and names are English whatever the host
  // settings.
  EXPECT_EQ(FormatMailDate(At(2026, 12, 10, 3, 5, 9), FixedTimeZone(180)),
            "Thu, 10 Dec 2026 03:05:09 +0300");
  EXPECT_EQ(FormatMailDate(At(2026, 3, 1, 23, 0, 0), FixedTimeZone(-210)),
            "Sun, 1 Mar 2026 23:00:00 -0330");
}

TEST(MailDates, Parse) {
  // Each text is converted into the zone passed: the same +0300 text read in a +0100 zone gives
  // 01:05:09.
  const FixedTimeZone plus3(180), plus1(60), utc(0);
  const struct {
    const char* text;
    const TimeZone* zone;
    rtl::TDateTime expected;
  } cases[] = {
      {"Thu, 10 Dec 2026 03:05:09 +0300", &plus3, At(2026, 12, 10, 3, 5, 9)},
      {"Thu, 10 Dec 2026 03:05:09 +0300", &plus1, At(2026, 12, 10, 1, 5, 9)},
      {"10-Dec-99 13:05:00 GMT", &utc, At(1999, 12, 10, 13, 5, 0)},
      {"10 Dec 2026 13:05 GMT", &utc, At(2026, 12, 10, 13, 5, 0)},
      {"10 Dec 2026 13:05:07.25 EDT", &utc, At(2026, 12, 10, 17, 5, 7)},
      {"10 Dec 2026 13:05:07 EDT DST", &utc, At(2026, 12, 10, 16, 5, 7)},
      {"10 Dec 05 00:00:01 -0000", &plus3, At(2005, 12, 10, 0, 0, 1)},
      {"Dec 2026", &utc, At(2026, 12, 1, 0, 0, 0)},
      {"10 Foo", &utc, At(1980, 1, 10, 0, 0, 0)},
      {"31 Dec 9999 22:30:00 +0000", &plus1, At(9999, 12, 31, 23, 30, 0)},
      {"1 Jan 1000 00:30:00 +0100", &utc, At(999, 12, 31, 23, 30, 0)},
  };
  // These cases show two-digit years (99 gives 1999, 05 gives 2005), seconds fractions dropped,
  // "DST" after a zone adding an hour to its offset (13:05 EDT gives 17:05, with DST 16:05),
  // "-0000" taking the local zone, a missing day giving 1, an unknown month and no year giving
  // January 1980, and shifts that cross into year 9999 or back to 999.
  for (const auto& c : cases) ExpectSameSecond(ParseMailDate(c.text, *c.zone), c.expected);
  // An empty text gives 0 instead of an exception.
  EXPECT_EQ(ParseMailDate("", utc), 0);
}

TEST(MailDates, BadDatesRaiseConversionErrors) {
  const FixedTimeZone utc(0);
  // An impossible day, a year too long or above 9999, an offset of +9999, and a shift past the end
  // of year 9999 all raise EConvertError.
  for (const char* bad : {"31 Feb 2026", "1 Jan 99999999999999999999999", "1 Jan 10000",
                          "1 Jan 2026 00:00:00 +9999", "31 Dec 9999 23:30:00 -0100"})
    EXPECT_THROW(ParseMailDate(bad, utc), rtl::EConvertError) << bad;
}

TEST(MailDates, TimeOfDay) {
  // The fraction of a second is dropped.
  ExpectSameSecond(ParseTimeOfDay("13:05:07.999"), rtl::EncodeTime(13, 5, 7, 0));
  ExpectSameSecond(ParseTimeOfDay("13:05"), rtl::EncodeTime(13, 5, 0, 0));
  // An hour out of range or a non-number gives 0.
  EXPECT_EQ(ParseTimeOfDay("25:00:00"), 0);
  EXPECT_EQ(ParseTimeOfDay("a:b:c"), 0);
  EXPECT_EQ(MonthFromName("dEc"), 12);
  // Only three-letter month names match, in any case.
  EXPECT_EQ(MonthFromName("December"), 0);
}

// Run by ctest under several TZ values: the offset belongs to the instant,
// so a date in another season than today is an hour off no more.
TEST(SystemZone, OffsetsFollowTheInstant) {
  const TimeZone& zone = SystemTimeZone();
  // One winter and one summer noon: formatting then parsing must give the same instant in each
  // season.
  for (rtl::TDateTime local : {At(2025, 1, 15, 12, 0, 0), At(2025, 7, 15, 12, 0, 0)}) {
    const std::string text = FormatMailDate(local, zone);
    ExpectSameSecond(ParseMailDate(text, zone), local);
    const int offset = zone.OffsetOfLocal(local);
    // The offset is in minutes; dividing by 1440 turns it into days, and the UTC instant it gives
    // must report the same offset back.
    EXPECT_EQ(zone.OffsetAtUtc(local - offset / 1440.0), offset) << text;
  }
}

}  // namespace
}  // namespace mail

namespace mail {
namespace {

// Instants over two years in five zones with Python's texts for them
// (tests/mail_dates.txt, made by `mail_oracle.py dates-table`). Run by ctest
// with TZ set to each zone.
TEST(PythonDates, SameInstantsAsPython) {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr) GTEST_SKIP() << "runs with TZ set";
  std::ifstream table(std::filesystem::path(__FILE__).parent_path() / "mail_dates.txt");
  ASSERT_TRUE(table);
  int rows = 0;
  std::string zone, python_text;
  int y, mo, d, h, mi, s, ambiguous;
  // A row holds the zone name, the local date and time, an ambiguity flag and Python's text with
  // "_" for each blank, so that >> reads it as one word.
  while (table >> zone >> y >> mo >> d >> h >> mi >> s >> ambiguous >> python_text) {
    if (zone != tz) continue;
    ++rows;
    std::replace(python_text.begin(), python_text.end(), '_', ' ');
    const rtl::TDateTime local = At(y, mo, d, h, mi, s);
    ExpectSameSecond(ParseMailDate(python_text, SystemTimeZone()), local);
    // Python writes the day with two digits; we write it without a leading zero.
    std::string ours = python_text;
    // Index 5 is the first day digit after "Ddd, ": "Thu, 01 Jan" becomes "Thu, 1 Jan".
    if (ours[5] == '0') ours.erase(5, 1);
    // A flagged local time occurs twice at a clock change, so only its parsing is checked, not the
    // offset written for it.
    if (!ambiguous) {
      EXPECT_EQ(FormatMailDate(local, SystemTimeZone()), ours);
    }
  }
  // Fails when too few rows match the TZ value, as with a TZ name the table does not use.
  EXPECT_GT(rows, 700);
}

}  // namespace
}  // namespace mail
