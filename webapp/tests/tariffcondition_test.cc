// The condition test of tariff rules as tables: every code with every
// parameter type, range ends, both decimal points, the fourth-decimal cut,
// comma lists, text case and the conversion errors.
#include "webapp/tariffcondition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/rtl/exceptions.h"

namespace webapp {
namespace {

// DecimalToTenThousandths returns the value times 10000 as an int64. "0.57" gives 5700, and digits
// past the fourth decimal are dropped toward zero, so "0.12349999" gives 1234 and "-0.00009" gives
// 0 rather than -1. Either '.' or ',' is the point, surrounding spaces and a leading '+' are
// accepted, and the empty text is zero. An exponent applies before the cut: "1,5E2" is 150, so
// 1500000.
TEST(DecimalToTenThousandths, ScalesExactlyAndCutsAfterTheFourthDecimal) {
  struct Case {
    const char* text;
    int64_t expected;
  };
  // The last rows pin the ends: 922337203685477.5807 scaled is exactly int64 max and
  // -922337203685477.5808 exactly int64 min. An exponent far below zero ("1e-400") or a long run
  // of zeros reads as 0, not as an error.
  const Case cases[] = {
      {"0.0003", 3},
      {"0.0002", 2},
      {"0,0003", 3},
      {"0.5699", 5699},
      {"0.57", 5700},
      {"0.12345", 1234},
      {"0.12349999", 1234},
      {"-1.99999", -19999},
      {"-0.00009", 0},
      {"", 0},
      {"  7 ", 70000},
      {"+12", 120000},
      {"1e-4", 1},
      {"1,5E2", 1500000},
      {"1e-400", 0},
      {"0e99999", 0},
      {"100000000000000", 1000000000000000000},
      {"922337203685477.5807", std::numeric_limits<int64_t>::max()},
      {"-922337203685477.5808", std::numeric_limits<int64_t>::min()},
      {"0.00000000000000000000000000000000000000000000000001", 0},
  };
  for (const Case& c : cases) {
    // The input text is streamed on failure so that a failing row names itself.
    EXPECT_EQ(DecimalToTenThousandths(c.text), c.expected) << c.text;
  }
}

// Each text here must raise rtl::EConvertError. Refused are repeated or mixed points, a lone point
// or sign, an exponent without digits, nan, inf, inner spaces and a trailing sign. So are values
// one past the int64 ends once scaled: "1e15" times 10000 is 1e19, above int64 max of about
// 9.22e18.
TEST(DecimalToTenThousandths, RefusesWhatIsNoNumberOrDoesNotFit) {
  const char* bad[] = {"abc", "1.5.3", "1,5,3", "1.5,3", ".", "1e", "nan", "inf", "-", "1 000", "1e400",
                       "922337203685477.5808", "-922337203685477.5809", "1e15", "5-"};
  for (const char* text : bad) {
    EXPECT_THROW(DecimalToTenThousandths(text), rtl::EConvertError) << text;
  }
}

// CheckCondition(answer, rule, var_type, condition) compares the answer with the rule text by the
// parameter type. Integers and vocabulary entries compare as numbers, decimals as ten-thousandths,
// and any other type (3 and -1 here) as case-sensitive text. "$10" equal to "16" shows that a '$'
// prefix reads as hexadecimal.
TEST(CheckCondition, EveryCodeWithEveryType) {
  struct Case {
    const char* answer;
    const char* rule;
    int var_type;
    int condition;
    bool expected;
  };
  // For ckIn an integer or decimal rule is "low-high" with both ends included. A vocabulary or
  // text rule is instead a comma list matched item by item, so "05" is not in "3,5,7" although
  // ckEqual finds "05" equal to "5". The list item " 7" still matches "7".
  const Case cases[] = {
      // Integers compare as numbers.
      {"5", "5", kVarInteger, ckEqual, true},
      {"05", "5", kVarInteger, ckEqual, true},
      {"$10", "16", kVarInteger, ckEqual, true},
      {"5", "6", kVarInteger, ckNotEqual, true},
      {"5", "5", kVarInteger, ckNotEqual, false},
      {"10", "9", kVarInteger, ckGreater, true},
      {"9", "10", kVarInteger, ckLess, true},
      {"9", "9", kVarInteger, ckGreaterOrEqual, true},
      {"8", "9", kVarInteger, ckGreaterOrEqual, false},
      {"9", "9", kVarInteger, ckLessOrEqual, true},
      {"10", "9", kVarInteger, ckLessOrEqual, false},
      {"-3", "-2", kVarInteger, ckLess, true},
      // Integer ranges include both ends.
      {"10", "10-20", kVarInteger, ckIn, true},
      {"20", "10-20", kVarInteger, ckIn, true},
      {"9", "10-20", kVarInteger, ckIn, false},
      {"21", "10-20", kVarInteger, ckIn, false},
      {"35", "18-65", kVarInteger, ckIn, true},
      // Decimals: both points, the fourth decimal, empty as zero.
      {"0.0002", "0.0003", kVarDecimal, ckEqual, false},
      {"0.0002", "0.0003", kVarDecimal, ckLess, true},
      {"0.5699", "0.57", kVarDecimal, ckEqual, false},
      {"0.5699", "0.57", kVarDecimal, ckLess, true},
      {"0.12345", "0.1234", kVarDecimal, ckEqual, true},
      {"75,5", "75.5", kVarDecimal, ckEqual, true},
      {"75.5", "100", kVarDecimal, ckLessOrEqual, true},
      {"100.0001", "100", kVarDecimal, ckLessOrEqual, false},
      {"", "0", kVarDecimal, ckEqual, true},
      {"120,25", "120.2", kVarDecimal, ckGreater, true},
      {"1", "1", kVarDecimal, ckNotEqual, false},
      {"2", "1", kVarDecimal, ckGreaterOrEqual, true},
      {"10", "10-20", kVarDecimal, ckIn, true},
      {"20", "10-20", kVarDecimal, ckIn, true},
      {"20.0001", "10-20", kVarDecimal, ckIn, false},
      {"9.9999", "10-20", kVarDecimal, ckIn, false},
      {"20,5", "10,5-20,5", kVarDecimal, ckIn, true},
      // No "-": the low end is empty, which a decimal reads as zero.
      {"50", "50", kVarDecimal, ckIn, true},
      {"51", "50", kVarDecimal, ckIn, false},
      // Vocabulary entries: numbers for the comparisons, exact items for IN.
      {"5", "3,5,7", kVarVocabulary, ckIn, true},
      {"05", "3,5,7", kVarVocabulary, ckIn, false},
      {"4", "3,5,7", kVarVocabulary, ckIn, false},
      {"7", "\"3\" 5, 7", kVarVocabulary, ckIn, true},
      {"05", "5", kVarVocabulary, ckEqual, true},
      {"3", "5", kVarVocabulary, ckLess, true},
      {"3", "03", kVarVocabulary, ckNotEqual, false},
      {"10", "9", kVarVocabulary, ckGreater, true},
      {"9", "9", kVarVocabulary, ckGreaterOrEqual, true},
      {"10", "9", kVarVocabulary, ckLessOrEqual, false},
      // Text compares with regard to case.
      {"Москва", "Москва", 3, ckEqual, true},
      {"москва", "Москва", 3, ckEqual, false},
      {"москва", "Москва", 3, ckNotEqual, true},
      {"Тверь", "Москва", 3, ckGreater, true},
      {"Москва", "Тверь", 3, ckLess, true},
      {"Б", "Б", 3, ckGreaterOrEqual, true},
      {"А", "Б", 3, ckLessOrEqual, true},
      {"Тверь", "Москва,Тверь", 3, ckIn, true},
      {"тверь", "Москва,Тверь", 3, ckIn, false},
      {"Д'Артаньян", "Д'Артаньян", 3, ckEqual, true},
      {"x", "x", -1, ckEqual, true},
      // Unknown codes never hold.
      {"5", "5", kVarInteger, 7, false},
      {"5", "5", kVarInteger, -1, false},
      {"a", "a", 3, 100, false},
  };
  for (const Case& c : cases) {
    // The whole case is streamed on failure, since one answer appears under many codes.
    EXPECT_EQ(CheckCondition(c.answer, c.rule, c.var_type, c.condition), c.expected)
        << "'" << c.answer << "' " << c.condition << " '" << c.rule << "' type " << c.var_type;
  }
}

// Conversion errors are not caught inside CheckCondition and reach the caller as
// rtl::EConvertError. This covers a non-number answer or rule, a decimal for an integer, an empty
// integer answer, a bad range end and an integer too large for the integer read. It also covers
// decimal errors from DecimalToTenThousandths and a non-number vocabulary entry under a comparison
// code.
TEST(CheckCondition, ConversionErrorsReachTheCaller) {
  struct Case {
    const char* answer;
    const char* rule;
    int var_type;
    int condition;
  };
  const Case cases[] = {
      {"abc", "5", kVarInteger, ckEqual},
      {"5", "abc", kVarInteger, ckEqual},
      {"5.5", "5", kVarInteger, ckEqual},
      {"", "5", kVarInteger, ckLess},
      {"5", "50", kVarInteger, ckIn},  // no "-": the empty low end is no integer
      {"5", "1-x", kVarInteger, ckIn},
      {"99999999999", "1", kVarInteger, ckEqual},
      {"1.5.3", "1", kVarDecimal, ckEqual},
      {"1", "1e400", kVarDecimal, ckEqual},
      {"1e15", "1", kVarDecimal, ckGreater},
      {"x", "3", kVarVocabulary, ckEqual},
  };
  for (const Case& c : cases) {
    // Each row must throw rather than return false, so a row that merely fails to match would fail
    // here.
    EXPECT_THROW(CheckCondition(c.answer, c.rule, c.var_type, c.condition), rtl::EConvertError)
        << "'" << c.answer << "' " << c.condition << " '" << c.rule << "' type " << c.var_type;
  }
}

TEST(CheckCondition, ListsNeverConvert) {
  // IN on vocabulary entries and text compares items as they are written,
  // so a text that is no number is no error there.
  EXPECT_FALSE(CheckCondition("x", "3,5,7", kVarVocabulary, ckIn));
  // The empty answer matches the empty item between the two commas, so empty list items are kept,
  // not skipped.
  EXPECT_TRUE(CheckCondition("", "3,,7", kVarVocabulary, ckIn));
}

}  // namespace
}  // namespace webapp
