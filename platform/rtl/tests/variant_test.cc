/*
 * Checks Variant's conversion, arithmetic and comparison rules by table, with one row per source
 * value or operation and the outcome expected from it. Outcome turns a thrown rtl Exception into
 * "ClassName: Message", so an expected value and an expected error compare in the same EXPECT_EQ.
 * Show prefixes the type name, so each row also pins the result's type. Expected numbers use a
 * comma as the decimal separator and dates read day.month.year, as the conversions produce them. A
 * last test pins the Round and Trunc rules on which the integer conversions rest.
 */
#include "platform/rtl/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/floatconv.h"
#include "platform/rtl/floatmath.h"

namespace rtl {
namespace {

// Returns f's string, or the class name and message of an rtl Exception it throws; any other
// exception escapes and fails the test.
template <typename F>
std::string Outcome(F f) {
  try {
    return f();
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
}

std::string Show(const Variant& v) {
  // Indexed by the integer value of v.Type(), so this order must follow VarType's enumerators.
  static const char* const kNames[] = {"Empty", "Null", "Integer", "Float", "Boolean", "String", "DateTime"};
  return std::string(kNames[static_cast<int>(v.Type())]) + " " + v.AsString();
}

// The error text every failed Variant conversion yields once Outcome renders it.
const std::string kBad = "EVariantError: Invalid variant type conversion";

// Each source value converted to every target kind, value or error.
TEST(Variant, ConversionMatrix) {
  // Serial 38026,5857291667 is the day count plus 50607 s / 86400 s ≈ 0,5857291667 for 14:03:27.
  const TDateTime t = EncodeDate(2004, 2, 9) + EncodeTime(14, 3, 27, 0);
  int year, month, day;
  // "2.5" parses as a date in the current year, so its expected serial is computed at run time
  // rather than fixed.
  DecodeDate(Date(), year, month, day);
  // "2.5" is no number here, but it is 2 May of this year.
  const std::string second_of_may = FloatToStr(EncodeDate(year, 5, 2));
  // Columns give the outcome of AsString, AsInteger, AsFloat, AsBoolean and AsDateTime. Floats
  // round half to even (2,5 gives 2, 3,5 gives 4), true reads as -1, Null fails every numeric read
  // but reads as "", and the DateTime t rounds up to 38027.
  const struct {
    Variant value;
    std::string text, integer, floating, boolean, date;
  } rows[] = {
      {Variant(), "", "0", "0", "False", "0"},
      {Variant::Null(), "", kBad, kBad, kBad, kBad},
      {Variant(42), "42", "42", "42", "True", "42"},
      {Variant(0), "0", "0", "0", "False", "0"},
      {Variant(2.5), "2,5", "2", "2,5", "True", "2,5"},
      {Variant(3.5), "3,5", "4", "3,5", "True", "3,5"},
      {Variant(true), "True", "-1", "-1", "True", "-1"},
      {Variant(false), "False", "0", "0", "False", "0"},
      {Variant("17"), "17", "17", "17", "True", "17"},
      {Variant("$1F"), "$1F", "31", "31", "True", "31"},
      {Variant("2,5"), "2,5", "2", "2,5", "True", "2,5"},
      {Variant("tRUE"), "tRUE", kBad, kBad, "True", kBad},
      {Variant("false"), "false", kBad, kBad, "False", kBad},
      {Variant("abc"), "abc", kBad, kBad, kBad, kBad},
      {Variant("2.5"), "2.5", kBad, kBad, kBad, second_of_may},
      {Variant(""), "", kBad, kBad, kBad, kBad},
      {Variant("09.02.2004 14:03:27"), "09.02.2004 14:03:27", kBad, kBad, kBad, "38026,5857291667"},
      {Variant::FromDateTime(t), "09.02.2004 14:03:27", "38027", "38026,5857291667", "True",
       "38026,5857291667"},
      {Variant::FromDateTime(EncodeDate(2004, 2, 9)), "09.02.2004", "38026", "38026", "True", "38026"},
  };
  for (const auto& r : rows) {
    const Variant& v = r.value;
    // Labels any failure in this iteration with the source value.
    SCOPED_TRACE(Show(v));
    EXPECT_EQ(Outcome([&] { return v.AsString(); }), r.text);
    EXPECT_EQ(Outcome([&] { return std::to_string(v.AsInteger()); }), r.integer);
    EXPECT_EQ(Outcome([&] { return FloatToStr(v.AsFloat()); }), r.floating);
    EXPECT_EQ(Outcome([&] { return std::string(v.AsBoolean() ? "True" : "False"); }), r.boolean);
    EXPECT_EQ(Outcome([&] { return FloatToStr(v.AsDateTime()); }), r.date);
  }
  EXPECT_EQ(VarToStr(Variant::Null()), "");
  // 1e300 lies far outside int32 and raises rather than wrapping.
  EXPECT_EQ(Outcome([] { return std::to_string(Variant(1e300).AsInteger()); }),
            "EInvalidOp: Invalid floating point operation");
  // 2^31 wraps to INT32_MIN instead of raising.
  EXPECT_EQ(Variant(2147483648.0).AsInteger(), INT32_MIN);
}

// Integer results wrap at 32 bits (65536 * 65536 = 2^32 gives 0), true + 1 is -1 + 1 = 0, and a
// DateTime 1,5 + 1 stays a DateTime. IntDiv rounds its operands first: 7,5 rounds to 8, and 8 div
// 2 = 4.
TEST(Variant, Arithmetic) {
  using Fn = std::function<Variant(const Variant&, const Variant&)>;
  // std::function gives the free operators one type, so they fit a single table column.
  const Fn add = VarAdd, sub = VarSub, mul = VarMul, divide = VarDivide, idiv = VarIntDiv,
           mod = VarMod, band = VarAnd, bor = VarOr, bxor = VarXor;
  const struct {
    Variant a;
    Fn op;
    Variant b;
    std::string expected;
  } cases[] = {
      {Variant(2), add, Variant(3), "Integer 5"},
      {Variant(INT32_MAX), add, Variant(1), "Integer -2147483648"},
      {Variant(INT32_MIN), sub, Variant(1), "Integer 2147483647"},
      {Variant(65536), mul, Variant(65536), "Integer 0"},
      {Variant(2), add, Variant(0.5), "Float 2,5"},
      {Variant("2"), add, Variant(3), "Integer 5"},
      {Variant("2,5"), mul, Variant(2), "Float 5"},
      {Variant("ab"), add, Variant("cd"), "String abcd"},
      {Variant("ab"), add, Variant(), "String ab"},
      {Variant("ab"), add, Variant(1), kBad},
      {Variant(true), add, Variant(1), "Integer 0"},
      {Variant(), add, Variant(), "Integer 0"},
      {Variant::Null(), add, Variant(1), kBad},
      {Variant::FromDateTime(1.5), add, Variant(1), "DateTime 01.01.1900 12:00:00"},
      {Variant(7), divide, Variant(2), "Float 3,5"},
      {Variant(1), divide, Variant(0), "EZeroDivide: Floating point division by zero"},
      {Variant(0), divide, Variant(0), "EInvalidOp: Invalid floating point operation"},
      {Variant(1e308), mul, Variant(10.0), "EOverflow: Floating point overflow"},
      {Variant(std::numeric_limits<double>::infinity()), add, Variant(1), "Float INF"},
      {Variant(7), idiv, Variant(2), "Integer 3"},
      {Variant(-7), idiv, Variant(2), "Integer -3"},
      {Variant(-7), mod, Variant(2), "Integer -1"},
      {Variant(7.5), idiv, Variant(2), "Integer 4"},
      {Variant(7), idiv, Variant(0), "EDivByZero: Division by zero"},
      {Variant(7), mod, Variant(0), "EDivByZero: Division by zero"},
      {Variant(INT32_MIN), idiv, Variant(-1), "EIntOverflow: Integer overflow"},
      {Variant(INT32_MIN), mod, Variant(-1), "EIntOverflow: Integer overflow"},
      {Variant(true), band, Variant(false), "Boolean False"},
      {Variant(true), bor, Variant(false), "Boolean True"},
      {Variant(true), bxor, Variant(true), "Boolean False"},
      {Variant(12), band, Variant(10), "Integer 8"},
      {Variant(12), bor, Variant(10), "Integer 14"},
      {Variant(12), bxor, Variant(10), "Integer 6"},
      {Variant(true), band, Variant(6), "Integer 6"},
  };
  for (const auto& c : cases) {
    // The streamed operands identify which case failed.
    EXPECT_EQ(Outcome([&] { return Show(c.op(c.a, c.b)); }), c.expected)
        << Show(c.a) << " / " << Show(c.b);
  }
  // Negating INT32_MIN wraps back to itself.
  EXPECT_EQ(Show(VarNeg(Variant(INT32_MIN))), "Integer -2147483648");
  EXPECT_EQ(Show(VarNeg(Variant("2,5"))), "Float -2,5");
  EXPECT_EQ(Show(VarNot(Variant(true))), "Boolean False");
  // Not of a non-Boolean is the bitwise complement: ~0 = -1.
  EXPECT_EQ(Show(VarNot(Variant(0))), "Integer -1");
}

// Null sorts below every value and equals Null. Empty equals both 0 and "". Cyrillic sorts after
// Latin.
TEST(Variant, Compare) {
  const struct {
    Variant a, b;
    int expected;
  } cases[] = {
      {Variant(1), Variant(2), -1},
      {Variant(2), Variant(1.5), 1},
      {Variant(2), Variant(2.0), 0},
      {Variant("10"), Variant(9), 1},
      {Variant("abc"), Variant("abd"), -1},
      {Variant("б"), Variant("Б"), -1},  // collation puts lower case first
      {Variant("Я"), Variant("a"), 1},
      {Variant(false), Variant(true), -1},
      {Variant(), Variant(0), 0},
      {Variant(), Variant(""), 0},
      {Variant::Null(), Variant::Null(), 0},
      {Variant::Null(), Variant(-5), -1},
      {Variant::FromDateTime(2), Variant(1), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VarCompare(c.a, c.b), c.expected) << Show(c.a) << " vs " << Show(c.b);
    // Swapping the operands must negate the result.
    EXPECT_EQ(VarCompare(c.b, c.a), -c.expected) << Show(c.b) << " vs " << Show(c.a);
  }
  // Text that is not a number cannot be ordered against a number, and NaN has no order at all.
  EXPECT_THROW(VarCompare(Variant("abc"), Variant(1)), EVariantError);
  EXPECT_THROW(VarCompare(Variant(std::numeric_limits<double>::quiet_NaN()), Variant(1)), EInvalidOp);
  EXPECT_TRUE(Variant(1) < Variant(1.5));
  EXPECT_TRUE(Variant("x") == Variant("x"));
}

// Round ties to even and Trunc cuts toward zero. 2^31 wraps, while NaN, infinity, 2^63 and -1e19
// raise EInvalidOp.
TEST(FloatMath, RoundAndTruncWrapOrRaise) {
  EXPECT_EQ(Round(2.5), 2);
  EXPECT_EQ(Round(-2.5), -2);
  EXPECT_EQ(Round(3.5), 4);
  EXPECT_EQ(Trunc(-1.7), -1);
  EXPECT_EQ(Trunc(2147483648.0), INT32_MIN);
  EXPECT_EQ(Round64(-9223372036854775808.0), INT64_MIN);
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     9223372036854775808.0, -1e19}) {
    EXPECT_THROW(Round(bad), EInvalidOp) << bad;
    EXPECT_THROW(Trunc(bad), EInvalidOp) << bad;
  }
}

}  // namespace
}  // namespace rtl
