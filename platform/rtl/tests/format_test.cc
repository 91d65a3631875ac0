/*
 * Table-driven checks of Format and AppendFormat: each row gives a format, its FormatArg values in
 * order and the whole text expected, with a comma as the decimal point by default and a point
 * under DotSettings. Wrong argument kinds, missing arguments and bad directives must raise
 * EConvertError whose message quotes the format. AppendFormat must leave its target untouched when
 * it raises, and huge widths and precisions are clipped rather than honoured.
 */
#include "platform/rtl/format.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

#include "platform/rtl/exceptions.h"

namespace rtl {
namespace {

// Expected texts write the grouping separator (0xA0) as "_".
std::string G(std::string_view s) {
  std::string r(s);
  // Every underscore is swapped, so an expected text built with G cannot hold a literal
  // underscore.
  std::replace(r.begin(), r.end(), '_', '\xA0');
  return r;
}

// One row of a table; the raising table leaves expected empty because only the exception is
// checked.
struct FormatCase {
  std::string_view format;
  std::vector<FormatArg> args;
  std::string expected;
};

TEST(Format, DirectivesFillFromArguments) {
  // The rows expect halves to round away from zero (2.5 to 3, -2.5 to -3, 0.125 to 0,13), while
  // 1.005, stored as a double just below, gives 1,00. A negative value that rounds to zero loses
  // its sign. "%1:s %0:s %s" gives "b a b" because a plain %s takes the argument after the last
  // one used, here index 0 plus one. Currency{12345} prints as 1,2345 under %g, and plain %f shows
  // two decimals.
  const FormatCase cases[] = {
      {"%.5d", {3}, "00003"},
      {"%.5d", {-3}, "-00003"},
      {"%d items, %s", {3, "ok"}, "3 items, ok"},
      {"%8.3f|%-4s|%x", {3.14159, "ab", 255}, "   3,142|ab  |FF"},
      {"%f", {1.1234}, "1,12"},
      {"%n", {1234567.891}, G("1_234_567,89")},
      {"%e", {1234.5}, "1,23450000000000E+003"},
      {"%g", {1234.5}, "1234,5"},
      {"%g", {1.0 / 3}, "0,333333333333333"},
      {"%.2f", {0.125}, "0,13"},
      {"%.2f", {1.005}, "1,00"},
      {"%.0f", {2.5}, "3"},
      {"%.0f", {-2.5}, "-3"},
      {"%.2f", {-0.001}, "0,00"},
      {"%m", {1234.5}, G("1_234,50 р.")},
      {"%m", {-5.0}, "-5,00 р."},
      {"%u", {-1}, "4294967295"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%x", {int64_t{-1}}, "FFFFFFFFFFFFFFFF"},
      {"%.4x", {255}, "00FF"},
      {"%d", {int64_t{INT64_MIN}}, "-9223372036854775808"},
      {"%.3s|", {"abcdef"}, "abc|"},
      {"%5s|%-5d|", {"ab", 12}, "   ab|12   |"},
      {"%*d", {5, 42}, "   42"},
      {"%-*.*f|", {8, 1, 2.25}, "2,3     |"},
      {"%1:s %0:s %s", {"a", "b"}, "b a b"},
      {"100%% %s", {"x"}, "100% x"},
      {"%D %S %X", {7, "t", 10}, "7 t A"},
      {"no directives", {}, "no directives"},
      {"%f", {Currency{12345}}, "1,23"},
      {"%e|%g", {Currency{12345}, Currency{12345}}, "1,23450000000000E+000|1,2345"},
      {"%.4f", {Currency{INT64_MAX}}, "922337203685477,5807"},
      {"%p", {static_cast<const void*>(nullptr)}, "0000000000000000"},
  };
  for (const auto& c : cases) {
    // Streaming c.format names the failing row in the report.
    EXPECT_EQ(Format(c.format, std::span<const FormatArg>(c.args)), c.expected) << c.format;
  }
}

TEST(Format, DotSettingsWriteAPoint) {
  EXPECT_EQ(Format("%f", {1.1234}, DotSettings), "1.12");
  // Under DotSettings, %n writes no grouping separator either: 1234567.5 becomes 1234567.50.
  EXPECT_EQ(Format("%n", {1234567.5}, DotSettings), "1234567.50");
}

TEST(Format, WrongKindsMissingArgumentsAndBadDirectivesRaise) {
  // "%2:d" fails with two arguments because index 2 is past the end, "%*d" fails when the width
  // argument is text or when nothing follows it, and "%p" fails on an integer.
  const FormatCase cases[] = {
      {"%d", {1.5}, ""},        {"%f", {1}, ""},           {"%s", {1}, ""},
      {"%d", {"1"}, ""},        {"%d %d", {1}, ""},        {"%", {1}, ""},
      {"%5", {1}, ""},          {"%q", {1}, ""},           {"%2:d", {1, 2}, ""},
      {"%*d", {"x", 1}, ""},    {"%*d", {5}, ""},          {"%p", {1}, ""},
  };
  for (const auto& c : cases) {
    try {
      Format(c.format, std::span<const FormatArg>(c.args));
      ADD_FAILURE() << c.format << " did not raise";
    } catch (const EConvertError& e) {
      // The message quotes the format, not the argument.
      EXPECT_EQ(e.Message(), "Format '" + std::string(c.format) +
                                 "' invalid or incompatible with argument");
    }
  }
}

TEST(Format, HugeWidthsAreClipped) {
  std::string s = Format("%999999999999d", {1});
  // A width of 999999999999 still yields exactly kMaxFormatWidth characters.
  EXPECT_EQ(s.size(), static_cast<size_t>(kMaxFormatWidth));
  // The precision is clipped too: the fraction stops at 18 digits.
  EXPECT_EQ(Format("%.99999999999999999999f", {1.5}), "1,500000000000000000");
}

TEST(Format, AppendFormatKeepsOutputOnError) {
  std::string out = "keep";
  std::vector<FormatArg> args{1};
  // The second %d finds no argument left, so the call raises.
  EXPECT_THROW(AppendFormat(out, "%d %d", args), EConvertError);
  // Nothing is appended on failure, not even the leading "1 ".
  EXPECT_EQ(out, "keep");
  AppendFormat(out, "%d", args);
  EXPECT_EQ(out, "keep1");
}

}  // namespace
}  // namespace rtl
