// The math built-ins: their cores with exact values and failure texts, and
// the same calls through scripts, run plainly and optimised.
#include "calcscript/csmathlib.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "calcscript/tests/cs_support.h"
#include "platform/rtl/exceptions.h"

namespace cs {
namespace {

using fixture::RunCases;
using fixture::RunScript;

// error null means compute must return expected bit for bit; otherwise compute must throw an
// rtl::Exception with exactly this message, and expected is ignored.
struct CoreCase {
  const char* call;
  std::function<double()> compute;
  double expected;
  const char* error = nullptr;
};

void CheckCores(const std::vector<CoreCase>& cases) {
  for (const CoreCase& c : cases) {
    SCOPED_TRACE(c.call);
    if (c.error == nullptr) {
      // Bit for bit: the sign of a zero counts.
      const double value = c.compute();
      // Comparing bit patterns also makes a NaN equal to an expected NaN with the same bits, where
      // == would always fail.
      EXPECT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(c.expected))
          << value << " instead of " << c.expected;
      continue;
    }
    try {
      c.compute();
      // Reached only when compute returned normally although a failure was expected.
      ADD_FAILURE() << "no failure";
    } catch (const rtl::Exception& e) {
      // Only rtl::Exception is caught here, so any other exception type leaves the test body and
      // gtest reports it.
      EXPECT_EQ(e.Message(), c.error);
    }
  }
}

// These texts must match the cores' messages exactly, including their case.
constexpr char kInvalid[] = "Invalid floating point operation";
constexpr char kZeroDivide[] = "Floating point division by zero";
constexpr char kOverflow[] = "Floating point overflow";
constexpr char kIntOverflow[] = "Integer overflow";
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Round sends ties to even: 2.5 gives 2, -2.5 gives -2 and 3.5 gives 4. Trunc and Round must land
// in the 32-bit Integer range; Round(2147483647.5) ties to 2148483648 and overflows, while
// Round(-2147483648.5) ties to -2147483648 and fits. 3e9 raises Integer overflow, but 1e19 raises
// an invalid operation instead. Exp(-1000) underflows to 0 without failing, Hypot(3e300, 4e300)
// returns 5e300 although the squares would exceed the double range, and any NaN or infinite
// argument counts as invalid.
TEST(CsMathCores, ValuesAndEdges) {
  using namespace math;
  CheckCores({
      {"Round(2.5)", [] { return Round(2.5); }, 2},
      {"Round(-2.5)", [] { return Round(-2.5); }, -2},
      {"Round(3.5)", [] { return Round(3.5); }, 4},
      {"Trunc(-1.7)", [] { return Trunc(-1.7); }, -1},
      {"Trunc(2147483647.9)", [] { return Trunc(2147483647.9); }, 2147483647.0},
      {"Trunc(-2147483648.9)", [] { return Trunc(-2147483648.9); }, -2147483648.0},
      {"Round(-2147483648.5)", [] { return Round(-2147483648.5); }, -2147483648.0},
      {"Trunc(2147483648.0)", [] { return Trunc(2147483648.0); }, 0, kIntOverflow},
      {"Trunc(-2147483649.0)", [] { return Trunc(-2147483649.0); }, 0, kIntOverflow},
      {"Round(2147483647.5)", [] { return Round(2147483647.5); }, 0, kIntOverflow},
      {"Round(3e9)", [] { return Round(3e9); }, 0, kIntOverflow},
      {"Max(1.2, 1.4)", [] { return Max(1.2, 1.4); }, 1.4},
      {"Min(-0.5, 0.5)", [] { return Min(-0.5, 0.5); }, -0.5},
      {"LogN(2, 8)", [] { return LogN(2, 8); }, 3},
      {"Power(2, 0.5)", [] { return Power(2, 0.5); }, std::sqrt(2.0)},
      {"Int(-2.7)", [] { return Int(-2.7); }, -2},
      {"Frac(-2.7)", [] { return Frac(-2.7); }, -2.7 + 2},
      {"Hypot(3e300, 4e300)", [] { return Hypot(3e300, 4e300); }, 5e300},
      {"Hypot(-3, 0)", [] { return Hypot(-3, 0); }, 3},
      {"Hypot(0, 0)", [] { return Hypot(0, 0); }, 0},
      {"Sqr(-3)", [] { return Sqr(-3); }, 9},
      {"Abs(-0.25)", [] { return Abs(-0.25); }, 0.25},
      {"Exp(0)", [] { return Exp(0); }, 1},
      {"Exp(-1000)", [] { return Exp(-1000); }, 0},
      {"Ln(1)", [] { return Ln(1); }, 0},
      {"Log2(1024)", [] { return Log2(1024); }, 10},
      {"Log10(1000)", [] { return Log10(1000); }, 3},
      {"Cotan(Pi / 4)", [] { return Cotan(M_PI / 4); }, 1},
      {"DegToRad(180)", [] { return DegToRad(180); }, M_PI},
      {"RadToDeg(Pi)", [] { return RadToDeg(M_PI); }, 180},
      {"ArcTan(1) * 4", [] { return ArcTan(1) * 4; }, M_PI},
      {"Power(0, 0)", [] { return Power(0, 0); }, 1},
      {"Ln(0)", [] { return Ln(0); }, 0, kZeroDivide},
      {"Ln(-1)", [] { return Ln(-1); }, 0, kInvalid},
      {"LogN(1, 8)", [] { return LogN(1, 8); }, 0, kZeroDivide},
      {"LogN(1, 1)", [] { return LogN(1, 1); }, 0, kInvalid},
      {"Cotan(0)", [] { return Cotan(0); }, 0, kZeroDivide},
      {"ArcTanh(1)", [] { return ArcTanh(1); }, 0, kZeroDivide},
      {"Power(0, -1)", [] { return Power(0, -1); }, 0, kZeroDivide},
      {"Power(-8, 1/3)", [] { return Power(-8, 1.0 / 3); }, 0, kInvalid},
      {"Power(10, 400)", [] { return Power(10, 400); }, 0, kOverflow},
      {"Exp(710)", [] { return Exp(710); }, 0, kOverflow},
      {"Exp(1000)", [] { return Exp(1000); }, 0, kOverflow},
      {"Cosh(1000)", [] { return Cosh(1000); }, 0, kOverflow},
      {"Sinh(-1000)", [] { return Sinh(-1000); }, 0, kOverflow},
      {"Sqr(1e200)", [] { return Sqr(1e200); }, 0, kOverflow},
      {"ArcSin(2)", [] { return ArcSin(2); }, 0, kInvalid},
      {"ArcCos(-1.5)", [] { return ArcCos(-1.5); }, 0, kInvalid},
      {"ArcCosh(0.5)", [] { return ArcCosh(0.5); }, 0, kInvalid},
      {"Sqrt(-1)", [] { return Sqrt(-1); }, 0, kInvalid},
      {"Trunc(1e19)", [] { return Trunc(1e19); }, 0, kInvalid},
      {"Round(NaN)", [] { return Round(kNaN); }, 0, kInvalid},
      {"Sin(NaN)", [] { return Sin(kNaN); }, 0, kInvalid},
      {"Abs(-Inf)", [] { return Abs(-kInf); }, 0, kInvalid},
      {"Max(Inf, 1)", [] { return Max(kInf, 1); }, 0, kInvalid},
      {"Hypot(Inf, 1)", [] { return Hypot(kInf, 1); }, 0, kInvalid},
      {"DegToRad(1e308)", [] { return DegToRad(1e308); }, 1e308 * (M_PI / 180)},
      {"RadToDeg(1e307)", [] { return RadToDeg(1e307); }, 0, kOverflow},
  });
}

// Where Exp, Ln and Power leave their double-double paths (non-positive
// and subnormal bases and arguments, results beyond the normal range,
// ties), their values and failures are those of extended precision.
TEST(CsMathCores, OutsideTheFastPathsAsInExtendedPrecision) {
  using namespace math;
  // kDenormMin is the smallest positive subnormal, which the case labels call MinDouble; kMin is
  // the smallest normal double.
  constexpr double kMin = std::numeric_limits<double>::min();
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kDenormMin = std::numeric_limits<double>::denorm_min();
  // Each expected value is computed in long double and then narrowed to double, so these cases pin
  // the result to that one rounding; where long double is no wider than double, the reference is
  // the plain double result. 709.78 lies just below ln of the largest double, which is about
  // 709.78, and 709.79 lies just above it. 1 + 2^-52 and 1 - 2^-53 are the doubles next to 1.
  CheckCores({
      {"Exp(-0.0)", [] { return Exp(-0.0); }, static_cast<double>(expl(-0.0))},
      {"Exp(-708.5)", [] { return Exp(-708.5); }, static_cast<double>(expl(-708.5))},
      {"Exp(-745.1)", [] { return Exp(-745.1); }, static_cast<double>(expl(-745.1))},
      {"Exp(709.78)", [] { return Exp(709.78); }, static_cast<double>(expl(709.78))},
      {"Exp(709.79)", [] { return Exp(709.79); }, 0, kOverflow},
      {"Exp(NaN)", [] { return Exp(kNaN); }, 0, kInvalid},
      {"Exp(-Inf)", [] { return Exp(-kInf); }, 0, kInvalid},
      {"Ln(1)", [] { return Ln(1); }, static_cast<double>(logl(1))},
      {"Ln(MinDouble)", [] { return Ln(kDenormMin); }, static_cast<double>(logl(kDenormMin))},
      {"Ln(smallest normal)", [] { return Ln(kMin); }, static_cast<double>(logl(kMin))},
      {"Ln(MaxDouble)", [] { return Ln(kMax); }, static_cast<double>(logl(kMax))},
      {"Ln(1 + 2^-52)", [] { return Ln(1 + 0x1p-52); }, static_cast<double>(logl(1 + 0x1p-52))},
      {"Ln(1 - 2^-53)", [] { return Ln(1 - 0x1p-53); }, static_cast<double>(logl(1 - 0x1p-53))},
      {"Ln(-0.0)", [] { return Ln(-0.0); }, 0, kZeroDivide},
      {"Ln(-2)", [] { return Ln(-2); }, 0, kInvalid},
      {"Ln(Inf)", [] { return Ln(kInf); }, 0, kInvalid},
      {"Power(-2, 3)", [] { return Power(-2, 3); }, static_cast<double>(powl(-2, 3))},
      {"Power(-2, -3)", [] { return Power(-2, -3); }, static_cast<double>(powl(-2, -3))},
      {"Power(-1.5, 101)", [] { return Power(-1.5, 101); }, static_cast<double>(powl(-1.5, 101))},
      {"Power(-0.0, 3)", [] { return Power(-0.0, 3); }, static_cast<double>(powl(-0.0, 3))},
      {"Power(0, 2.5)", [] { return Power(0, 2.5); }, static_cast<double>(powl(0, 2.5))},
      {"Power(-3, 0)", [] { return Power(-3, 0); }, static_cast<double>(powl(-3, 0))},
      {"Power(1, 1e300)", [] { return Power(1, 1e300); }, static_cast<double>(powl(1, 1e300))},
      {"Power(0.5, 1e300)", [] { return Power(0.5, 1e300); }, static_cast<double>(powl(0.5, 1e300))},
      {"Power(MinDouble, 0.5)", [] { return Power(kDenormMin, 0.5); }, static_cast<double>(powl(kDenormMin, 0.5))},
      {"Power(2, -1074)", [] { return Power(2, -1074); }, static_cast<double>(powl(2, -1074))},
      {"Power(2, 1023)", [] { return Power(2, 1023); }, static_cast<double>(powl(2, 1023))},
      {"Power(1 + 2^-27, 2)", [] { return Power(1 + 0x1p-27, 2); }, static_cast<double>(powl(1 + 0x1p-27, 2))},
      {"Power(2, 1024)", [] { return Power(2, 1024); }, 0, kOverflow},
      {"Power(0.1, -400)", [] { return Power(0.1, -400); }, 0, kOverflow},
      {"Power(0, -2)", [] { return Power(0, -2); }, 0, kZeroDivide},
      {"Power(-2, 0.5)", [] { return Power(-2, 0.5); }, 0, kInvalid},
      {"Power(2, NaN)", [] { return Power(2, kNaN); }, 0, kInvalid},
      {"Power(Inf, 1)", [] { return Power(kInf, 1); }, 0, kInvalid},
  });
}

// Exp and Ln keep their recent results: an argument met again, among
// thousands of others, gives the very value of its first call, and a
// failing one fails each time.
TEST(CsMathCores, RepeatedArgumentsGiveTheSameValues) {
  // The second pass meets every argument again after thousands of others, so any value that has
  // been kept must come back with the same bits as in the first pass.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    for (int i = -3000; i <= 3000; ++i) {
      // x runs from -111 to 111 in steps of 0.037, and Ln is checked only for i >= 1.
      const double x = i * 0.037;
      // ASSERT ends the test at the first mismatch, so one bad value does not produce thousands of
      // reports.
      ASSERT_EQ(math::Exp(x), static_cast<double>(expl(x))) << x;
      if (x > 0) {
        ASSERT_EQ(math::Ln(x), static_cast<double>(logl(x))) << x;
      }
    }
    // These run after the sweep in both passes, so a failing argument must still fail, and a plain
    // value must still be exact, after many other arguments.
    CheckCores({
        {"Exp(1000)", [] { return math::Exp(1000); }, 0, kOverflow},
        {"Ln(0)", [] { return math::Ln(0); }, 0, kZeroDivide},
        {"Ln(-1)", [] { return math::Ln(-1); }, 0, kInvalid},
        {"Exp(0)", [] { return math::Exp(0); }, 1},
        {"Exp(-0.0)", [] { return math::Exp(-0.0); }, 1},
        {"Ln(1)", [] { return math::Ln(1); }, 0},
    });
  }
}

TEST(CsMathScripts, CallsWithConstantAndVariableArguments) {
  // The output uses a comma as the decimal separator, so Sqr(1.5) prints 2,25, and the Variant
  // '2,25' converts to 2.25. Inc used as a value leaves y at its default 0 while x becomes 6. The
  // error position for the bad Variant is column 23, where Print starts.
  RunCases({
      {"Print(Round(2.5)); Print(Round(3.5)); Print(Trunc(-1.7))", "24-1"},
      {"var x: Float = 2.5; Print(Round(x)); Print(' '); Print(Trunc(2147483647.5))", "2 2147483647"},
      {"Print(Sqrt(16)); Print(' '); Print(Sqr(1.5)); Print(' '); Print(Abs(-3))", "4 2,25 3"},
      {"var i: Integer = 9; Print(Sqrt(i) + 1)", "4"},
      {"var v: Variant = '2,25'; Print(Sqrt(v))", "1,5"},
      {"Print(Max(1.2, 1.4)); Print(' '); Print(Min(-0.5, 0.5))", "1,4 -0,5"},
      {"Print(LogN(2, 8)); Print(' '); Print(Power(2, 10)); Print(' '); Print(Hypot(3, 4))", "3 1024 5"},
      {"Print(Int(-2.7)); Print(' '); Print(Frac(2.5))", "-2 0,5"},
      {"Print(Pi)", "3,14159265358979"},
      {"var x: Float; x := Sin(Pi / 2) + Cos(0); Print(x)", "2"},
      {"const C = Sin(Cos(0)); Print(C > 0.84)", "True"},
      {"Print(DegToRad(180) = Pi); Print(RadToDeg(Pi))", "True180"},
      {"var x: Integer = 1; Inc(x, 5); Print(x)", "6"},
      {"var x: Integer = 1; var y: Integer; y := Inc(x, 5); Print(x); Print(' '); Print(y)", "6 0"},
      {"var v: Variant = 'x'; Print(Sqrt(v))", "", "Runtime Error: Invalid variant type conversion [line: 1, column: 23]\n"},
  });
}

TEST(CsMathScripts, FailuresEndTheRunOrTheCompilation) {
  // Trunc(30000000 * 100) is 3e9, which is outside the Integer range and raises an overflow, while
  // Integer addition past 2147483647 wraps to -2147483648 without an error. In a const, Round and
  // Pi are rejected as not constant, but Sqrt(-1) is folded during compilation and fails there.
  RunCases({
      // Money beyond the Integer range: an overflow, never a wrapped value.
      {"var s: Float = 30000000; Print(Trunc(s * 100) / 100)", "",
       "Runtime Error: Integer overflow [line: 1, column: 26]\n"},
      {"var s: Float = -3e9; Print(Round(s))", "", "Runtime Error: Integer overflow [line: 1, column: 22]\n"},
      {"var i: Integer = 2147483647; i := i + 1; Print(i)", "-2147483648"},
      {"var x: Float = -1; Print(Sqrt(x))", "", "Runtime Error: Invalid floating point operation [line: 1, column: 20]\n"},
      {"var x: Float = 0; Print(Ln(x))", "", "Runtime Error: Floating point division by zero [line: 1, column: 19]\n"},
      {"var x: Float = 1000; Print(Exp(x))", "", "Runtime Error: Floating point overflow [line: 1, column: 22]\n"},
      {"var x: Float = 1e19; Print(Trunc(x))", "", "Runtime Error: Invalid floating point operation [line: 1, column: 22]\n"},
      {"const C = Round(2.5);", "", "Syntax Error: Constant value expected [line: 1, column: 11]\n"},
      {"const C = Sqrt(-1);", "", "Syntax Error: Invalid floating point operation [line: 1, column: 11]\n"},
      {"const C = Pi;", "", "Syntax Error: Constant value expected [line: 1, column: 11]\n"},
  });
}

// Calls whose Float argument goes straight to the built-in fail and yield
// as calls through a frame do.
TEST(CsMathScripts, TypedCallsFailAndYieldAsCalls) {
  // Column 38, 35 and 36 are each the position of := in their source, so a failing typed call is
  // reported at the assignment. The passing cases work out to Trunc(2.7) + Round(2.7) = 2 + 3 = 5,
  // Exp(Ln(2)) * Sqrt(16) = 8, and a loop total of (1+1) + (4+2) + (9+3) = 20.
  RunCases({
      {"var x: Float = 1000; var y: Float; y := Exp(x)", "", "Runtime Error: Floating point overflow [line: 1, column: 38]\n"},
      {"var x: Float = 0; var y: Float; y := Ln(x) + 1", "", "Runtime Error: Floating point division by zero [line: 1, column: 35]\n"},
      {"var x: Float = -1; var y: Float; y := 2 * Sqrt(x)", "", "Runtime Error: Invalid floating point operation [line: 1, column: 36]\n"},
      {"var x: Float = 2.7; var n: Integer; n := Trunc(x) + Round(x); Print(n)", "5"},
      {"var x: Float = 2; var y: Float; y := Exp(Ln(x)) * Sqrt(x * 8); Print(Round(y * 1000))", "8000"},
      {"var i: Integer; var y: Float; y := 0; for i := 1 to 3 do y := y + Sqr(i) + Abs(-i); Print(Round(y))", "20"},
  });
}

TEST(CsMathScripts, AFailingFoldStopsTheOptimisedCompilation) {
  // Optimised compilation folds Ln(0) at compile time and fails at column 7, where Ln starts.
  EXPECT_EQ(RunScript("Print(Ln(0))", true).Messages(),
            "Syntax Error: Floating point division by zero [line: 1, column: 7]\n");
  // Without optimisation the same call fails only at run time, reported at column 1, where Print
  // starts.
  EXPECT_EQ(RunScript("Print(Ln(0))", false).Messages(),
            "Runtime Error: Floating point division by zero [line: 1, column: 1]\n");
}

TEST(CsMathScripts, ASeedReplaysItsSequence) {
  const char* script =
      "SetRandSeed(42); Print(FloatToStr(Random)); Print(' '); Print(FloatToStr(Random)); Print(' ');"
      "Print(RandSeed); SetRandSeed(42); Print(' '); Print(Random < 0.3179574504029007)";
  for (const bool optimize : {false, true}) {
    // FloatToStr prints 15 significant digits, so the exact first value 0.3179574504029006 shows
    // as 0,317957450402901. After two draws RandSeed reads -526313440, and reseeding with 42
    // replays the first value, so it compares below the literal. Both compilation modes must give
    // the same output.
    EXPECT_EQ(RunScript(script, optimize).output, "0,317957450402901 0,877458103001118 -526313440 True");
  }
  // 1000 draws of RandomInt(10) must all fall in 0..9, or an x is printed; RandG with a deviation
  // of 0 must return its mean of 5 exactly, even after Randomize.
  const auto r = RunScript(
      "var i, n: Integer; for i := 1 to 1000 do begin n := RandomInt(10); if (n < 0) or (n > 9) then Print('x') end;"
      "Randomize; Print(RandG(5, 0) = 5)");
  EXPECT_EQ(r.output, "True");
  EXPECT_EQ(r.Messages(), "");
}

TEST(CsMathCores, ASeedGivesTheKnownValues) {
  // A TRandom seeded directly with 42 must give the same first two values as the script's
  // sequence, compared exactly with ==.
  rtl::TRandom random(42);
  EXPECT_EQ(random.Random(), 0.3179574504029006);
  EXPECT_EQ(random.Random(), 0.8774581030011177);
}

}  // namespace
}  // namespace cs

namespace cs {
namespace {

// Every built-in with a folded form: the constant it folds to, its unary
// node on a variable, and the plain call all print the same.
TEST(CsBuiltinForms, FoldedUnaryAndCalledFormsAgree) {
  // Each group pairs a type and a literal of that type with the one-argument built-ins it is fed
  // to. ArcCosh gets 1.5 because 0.7 is outside its domain, as ArcCosh(0.5) failing shows.
  const struct {
    const char* type;
    const char* value;
    std::vector<const char*> functions;
  } groups[] = {
      {"Float", "0.7", {"Sin", "Sinh", "Cos", "Cosh", "Tan", "Tanh", "ArcSin", "ArcSinh", "ArcCos", "ArcTan",
                        "ArcTanh", "Cotan", "Abs", "Exp", "Ln", "Log2", "Log10", "Sqrt", "Sqr", "Int", "Frac",
                        "DegToRad", "RadToDeg", "FloatToStr"}},
      {"Float", "1.5", {"ArcCosh"}},
      {"Integer", "-1234", {"IntToStr"}},
      {"Integer", "2000", {"IsLeapYear"}},
      {"String", "'$1F'", {"StrToInt"}},
      {"String", "'2,5'", {"StrToFloat"}},
      {"String", "' Ab\xc0\xe0 '", {"LowerCase", "AnsiLowerCase", "UpperCase", "AnsiUpperCase", "Length",
                                    "TrimLeft", "TrimRight", "Trim", "QuotedStr"}},
      {"String", "'29.02.2004 6:30'", {"StrToDateTime"}},
      {"String", "'29.02.2004'", {"StrToDate"}},
      {"String", "'6:30:15'", {"StrToTime"}},
      {"DateTime", "DateTime(38046.25)", {"DateTimeToStr", "DateToStr", "TimeToStr", "DayOfWeek"}},
  };
  for (const auto& group : groups) {
    for (const char* function : group.functions) {
      const std::string f = function;
      // For Sin this builds var v: Float = 0.7; Print(Sin(v)); Print('|'); Print(Sin(0.7)), so the
      // call on a variable and the call on a literal both run in one script.
      const std::string source = std::string("var v: ") + group.type + " = " + group.value + "; Print(" + f +
                                 "(v)); Print('|'); Print(" + f + "(" + group.value + "))";
      SCOPED_TRACE(source);
      const auto plain = RunScript(source, false);
      const auto optimized = RunScript(source, true);
      EXPECT_EQ(plain.Messages(), "");
      EXPECT_EQ(optimized.Messages(), "");
      // Both compilation modes must print the same thing.
      EXPECT_EQ(plain.output, optimized.output);
      const size_t bar = plain.output.find('|');
      ASSERT_NE(bar, std::string::npos);
      // The call on the variable must print the same as the call on the literal.
      EXPECT_EQ(plain.output.substr(0, bar), plain.output.substr(bar + 1));
      // Guards against both halves being equal only because both are empty.
      EXPECT_FALSE(plain.output.substr(0, bar).empty());
    }
  }
}

}  // namespace
}  // namespace cs
