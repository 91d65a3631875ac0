/*
 * Checks float text conversion in both directions: FloatToStr, FloatToStrF, Currency, FormatFloat
 * pictures and StrToFloat. The default settings use a comma decimal separator and a 0xA0 grouping
 * separator, and DotSettings uses a dot. Fixed tables cover the edge cases, and two tests compare
 * large random samples with texts that float_oracle.py prints through a pipe.
 */
#include "platform/rtl/floatconv.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>

#include "platform/rtl/exceptions.h"

namespace rtl {
namespace {

// Expected texts write the grouping separator (0xA0) as "_".
std::string G(std::string_view s) {
  std::string r(s);
  std::replace(r.begin(), r.end(), '_', '\xA0');
  return r;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(FloatToStr, FifteenDigitsAndTheExponentSwitch) {
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {1.0 / 3, "0,333333333333333"},  {0.1 + 0.2, "0,3"},   {1e15, "1E15"},
      {999999999999999.0, "999999999999999"},                  {0.0001, "0,0001"},
      {0.00001, "1E-5"},               {-0.00001234, "-1,234E-5"}, {0.0, "0"},
      {-0.0, "0"},                     {-1.5, "-1,5"},        {100.0, "100"},
      {2.0 / 3 * 1e20, "6,66666666666667E19"},                  {1e-300, "1E-300"},
      {kInf, "INF"},                   {-kInf, "-INF"},       {kNaN, "NAN"},
      {123456789012345.6, "123456789012346"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.expected) << c.value;
  // DotSettings swaps only the decimal separator here.
  EXPECT_EQ(FloatToStr(2.5, DotSettings), "2.5");
}

// For ffFixed a value whose integer part exceeds precision falls back to the exponent form (1e20).
// For ffExponent, digits is the least number of exponent digits (3 gives +003), and precision is
// the mantissa digit count.
TEST(FloatToStrF, EveryKind) {
  const struct {
    double value;
    TFloatFormat format;
    int precision, digits;
    std::string expected;
  } cases[] = {
      {1234567.891, ffNumber, 15, 2, G("1_234_567,89")},
      {1234567.891, ffFixed, 14, 2, "1234567,89"},
      {-1234.5, ffNumber, 15, 0, G("-1_235")},
      {123.0, ffNumber, 15, 1, "123,0"},
      {0.5, ffFixed, 15, 0, "1"},
      {1.23456, ffFixed, 3, 4, "1,2300"},
      {1e20, ffFixed, 15, 2, "1E20"},
      {1234.5, ffExponent, 15, 3, "1,23450000000000E+003"},
      {-0.00012, ffExponent, 3, 0, "-1,20E-4"},
      {0.0, ffExponent, 4, 2, "0,000E+00"},
      {1234.5, ffGeneral, 3, 0, "1,23E3"},
      {1234.5, ffGeneral, 4, 0, "1235"},
      {1234.5, ffGeneral, 99, 0, "1234,5"},
      {1234.5, ffCurrency, 15, 2, G("1_234,50 р.")},
      {-1234.5, ffCurrency, 15, 2, G("-1_234,50 р.")},
      {-0.001, ffCurrency, 15, 2, "0,00 р."},
      {9.995, ffFixed, 15, 2, "9,99"},   // 9.99499999999999922
      {9.9951, ffFixed, 15, 2, "10,00"},
      {kNaN, ffFixed, 15, 2, "NAN"},
  };
  // ffGeneral with precision 3 cannot hold 1235's four integer digits, so it switches to E3. A
  // precision of 99 shows all the digits, and a currency amount that rounds to zero loses its
  // minus sign.
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits), c.expected)
        << c.value << " kind " << c.format;
  }
}

TEST(Currency, TiesToEvenAtFourDecimalsThenHalfUpInTheText) {
  // Currency counts ten-thousandths: 1234.5 is 12345000 units. A tie of 312.5 units goes to 312
  // and 937.5 goes to 938, the even neighbours.
  EXPECT_EQ(Currency::FromDouble(1234.5).Value, 12345000);
  EXPECT_EQ(Currency::FromDouble(0.03125).Value, 312);  // 312.5 units: even neighbour
  EXPECT_EQ(Currency::FromDouble(0.09375).Value, 938);
  EXPECT_EQ(Currency::FromDouble(-0.03125).Value, -312);
  EXPECT_EQ(CurrToStrF(Currency::FromDouble(1234.5), ffFixed, 2, DotSettings), "1234.50");
  // Text rounding is half up instead: 1250 units shown with two decimals gives 0.13.
  EXPECT_EQ(CurrToStrF(Currency::FromDouble(0.125), ffFixed, 2, DotSettings), "0.13");
  // The most negative Currency formats without overflow.
  EXPECT_EQ(CurrToStrF(Currency{INT64_MIN}, ffFixed, 4, DotSettings), "-922337203685477.5808");
  EXPECT_EQ(CurrToStr(Currency{12345}), "1,2345");
  EXPECT_THROW(Currency::FromDouble(1e300), EOverflow);
  EXPECT_THROW(Currency::FromDouble(kNaN), EInvalidOp);
}

// Pictures: 1.005 is stored slightly below itself and gives 1,00, while the exact 0.125 gives
// 0,13. A second section is written without a minus sign. A third section is used when the value
// rounds to zero in the first section's format, and an empty second section falls back to the
// first with a minus sign.
TEST(FormatFloat, WritersPictures) {
  const struct {
    const char* picture;
    double value;
    std::string expected;
  } cases[] = {
      {"0.00", 1.005, "1,00"},        {"0.00", 0.125, "0,13"},     {"#,##0.00", 1234567.891, G("1_234_567,89")},
      {"0", 2.5, "3"},                {"0.##", 1.5, "1,5"},        {"0.##", 2.0, "2"},
      {"000", 7, "007"},              {"#", 0, ""},                {"0.00 'руб.'", 3, "3,00 руб."},
      {"0.0;(0.0);zero", -1.25, "(1,3)"}, {"0.0;(0.0);zero", 0.01, "zero"},
      {"0.0", -1.25, "-1,3"},         {"", 0.1, "0,1"},
      {"000,000", 7, G("000_007")}, {"0.0;(0.00)", -1.125, "(1,13)"},
      {"0.0;;zero", -0.01, "zero"},   {"0.0;;zero", -0.5, "-0,5"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.picture, c.value), c.expected) << c.picture;
  EXPECT_EQ(FormatFloat("0.00", 1.5, DotSettings), "1.50");
}

// Only the settings' decimal separator is accepted: dots, grouping, INF and NAN are refused.
// Underflow reads as 0, but 1E400 overflows and is refused.
TEST(StrToFloat, AcceptsOnlyTheSettingsNumberForm) {
  const struct {
    const char* text;
    double value;
  } good[] = {
      {"1,5", 1.5}, {"  -1,5  ", -1.5}, {"+2", 2}, {"1,5E3", 1500}, {"1e-2", 0.01},
      {",5", 0.5},  {"5,", 5},          {"1E-400", 0}, {"0,0000001e-320", 0},
      {"1,7976931348623157E308", 1.7976931348623157e308},
  };
  for (const auto& c : good) {
    EXPECT_EQ(StrToFloat(c.text), c.value) << c.text;
  }
  const std::string bad[] = {"1.5", G("1_000"), "INF", "NAN", "1E400", "", "  ", "-",
                       ",",   "1E",         "1,5x", "0x10", "1 5", "--1", "1e+"};
  for (const std::string& text : bad) {
    double v = 0;
    EXPECT_FALSE(TryStrToFloat(text, v)) << text;
    try {
      StrToFloat(text);
      ADD_FAILURE() << text;
    } catch (const EConvertError& e) {
      // Every refusal raises EConvertError with the text quoted in the message.
      EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid floating point value");
    }
  }
  EXPECT_EQ(StrToFloat("1.5", DotSettings), 1.5);
  // A 600-digit text is refused.
  EXPECT_FALSE(TryStrToFloat(std::string(600, '1'), *std::make_unique<double>()));
  EXPECT_EQ(StrToFloatDef("abc", 1.5), 1.5);
}

TEST(FloatText, RoundTripsThroughTheGeneralForm) {
  for (double v : {0.1, 1.0 / 3, 123456.789, -7e-7, 6.02214076e23}) {
    double back = StrToFloat(FloatToStr(v));
    // The 15-digit text limits the round trip to about 1e-14 relative error.
    EXPECT_NEAR(back, v, std::fabs(v) * 1e-14);
  }
}

// What float_oracle.py writes when run with arguments.
std::string OracleOutput(const std::string& arguments) {
  // Runs the oracle script from this file's directory with the given arguments and returns all it
  // prints. If the pipe cannot open, it records a failure and returns "", so the caller's count
  // check fails as well.
  const auto script = std::filesystem::path(__FILE__).parent_path() / "float_oracle.py";
  const std::string command = "python3 " + script.string() + " " + arguments;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string data;
  if (!pipe) {
    ADD_FAILURE() << command;
    return data;
  }
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) data.append(buf, n);
  return data;
}

// Python's decimal module computes the expected texts of 10^5 random doubles.
TEST(FloatText, DecimalRoundingMatchesPythonDecimal) {
  constexpr int kCount = 100000;
  // Each line holds the double's bits in hex, its two-decimal fixed text ("-" when the oracle
  // gives none) and its general text.
  std::istringstream lines(OracleOutput("20261212 " + std::to_string(kCount)));
  std::string hex, fixed, general;
  int checked = 0, failures = 0;
  while (lines >> hex >> fixed >> general) {
    uint64_t bits = 0;
    std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
    // bit_cast reads the oracle's hex bits back as the exact same double.
    double v = std::bit_cast<double>(bits);
    ++checked;
    bool ok = FloatToStr(v) == general && (fixed == "-" || FloatToStrF(v, ffFixed, 18, 2) == fixed);
    if (!ok && ++failures <= 10) {
      ADD_FAILURE() << hex << ": " << FloatToStrF(v, ffFixed, 18, 2) << " / " << FloatToStr(v)
                    << ", expected " << fixed << " / " << general;
    }
  }
  EXPECT_EQ(checked, kCount);
  EXPECT_EQ(failures, 0);
}

// Amounts as pages show them (cents, eighths, ties at the shown decimal and
// their neighbours) in the fixed and number layouts, against Python's
// decimal module: the layouts write amounts below 10^9 from the binary value
// itself and must give the digit string's bytes.
TEST(FloatText, AmountsMatchPythonDecimal) {
  constexpr int kCount = 50000;
  std::istringstream lines(OracleOutput("20261213 " + std::to_string(kCount) + " amounts"));
  std::string line;
  int checked = 0, failures = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string hex, expected;
    fields >> hex;
    uint64_t bits = 0;
    std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
    const double v = std::bit_cast<double>(bits);
    // Each line carries six fixed texts, one per decimal count in this order, then the number
    // layout's text, which the oracle writes with "_" for grouping.
    for (int decimals : {0, 1, 2, 3, 4, 9}) {
      fields >> expected;
      const std::string shown = FloatToStrF(v, ffFixed, 18, decimals);
      if (shown != expected && ++failures <= 10)
        ADD_FAILURE() << hex << " with " << decimals << " decimals: " << shown << ", expected " << expected;
    }
    fields >> expected;
    const std::string number = FloatToStrF(v, ffNumber, 15, 2);
    if (number != G(expected) && ++failures <= 10)
      ADD_FAILURE() << hex << " as a number: " << number << ", expected " << expected;
    ++checked;
  }
  EXPECT_EQ(checked, kCount);
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace rtl
