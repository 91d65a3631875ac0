// The date and time built-ins through scripts, run plainly and optimised,
// on fixed dates.
#include "calcscript/csdatelib.h"

#include <gtest/gtest.h>

#include "calcscript/tests/cs_support.h"

namespace cs {
namespace {

using fixture::RunCases;
using fixture::RunScript;

// EncodeDate counts days from 30.12.1899, which is 0, so 1.1.1900 is 2. EncodeTime gives noon as
// 0,5, printed with a comma. IncMonth keeps the time of day and clamps the day to the last day of
// the target month: 31.01.2004 + 1 and 31.03.2004 − 1 both land on 29.02.2004. DayOfWeek of
// 4.1.2004, a Sunday, is 1, and a const of it is worked out during compilation.
TEST(CsDateScripts, EncodeDecodeAndCalendar) {
  RunCases({
      {"Print(Float(EncodeDate(1899, 12, 30))); Print(' '); Print(Float(EncodeDate(1900, 1, 1)))", "0 2"},
      {"Print(Float(EncodeTime(12, 0, 0, 0)))", "0,5"},
      {"Print(IsLeapYear(2000)); Print(IsLeapYear(1900)); Print(IsLeapYear(2004))", "TrueFalseTrue"},
      {"Print(DateToStr(DateTime(IncMonth(Float(EncodeDate(2004, 1, 31)), 1))))", "29.02.2004"},
      {"Print(DateToStr(DateTime(IncMonth(Float(EncodeDate(2004, 3, 31)), -1))))", "29.02.2004"},
      {"Print(DateTimeToStr(DateTime(IncMonth(Float(EncodeDate(2003, 12, 31) + EncodeTime(6, 30, 0, 0)), 14))))",
       "28.02.2005 6:30:00"},
      {"Print(DayOfWeek(EncodeDate(2004, 1, 4)))", "1"},
      {"var y, m, d: Integer; DecodeDate(DateTime(0), y, m, d); Print(y); Print(' '); Print(m); Print(' '); Print(d)",
       "1899 12 30"},
      {"var h, m, s, ms: Integer; DecodeTime(DateTime(0.75), h, m, s, ms); Print(h); Print(m); Print(s); Print(ms)", "18000"},
      {"var h, m, s, ms: Integer; DecodeTime(EncodeTime(1, 2, 3, 4), h, m, s, ms); Print(h); Print(m); Print(s); Print(ms)",
       "1234"},
      {"const D = DayOfWeek(DateTime(38000)); const L = IsLeapYear(1996); Print(D); Print(L)", "4True"},
  });
}

// Dates print as day.month.year with two-digit parts. The hour of a time has no leading zero.
// DateTimeToStr leaves out a time whose fraction is zero. StrToDate and StrToTime read the same
// forms back: 29.02.2004 is day 38046 and 18:00 is 0,75. A constant from StrToDate prints as a
// date but gives 3 once it is assigned to a Float.
TEST(CsDateScripts, TextsWithRussianSettings) {
  RunCases({
      {"Print(DateToStr(EncodeDate(2004, 2, 29)))", "29.02.2004"},
      {"Print(TimeToStr(EncodeTime(7, 5, 9, 0)))", "7:05:09"},
      {"Print(DateTimeToStr(EncodeDate(2004, 2, 29))); Print('|'); Print(DateTimeToStr(DateTime(38046.5)))",
       "29.02.2004|29.02.2004 12:00:00"},
      {"Print(FormatDateTime('d mmmm yyyy, dddd', EncodeDate(2026, 12, 13)))",
       "13 \xc4\xe5\xea\xe0\xe1\xf0\xfc 2026, \xe2\xee\xf1\xea\xf0\xe5\xf1\xe5\xed\xfc\xe5"},
      {"Print(FormatDateTime('mmm yy hh:nn', EncodeDate(2026, 3, 1) + 0.25))", "\xec\xe0\xf0 26 06:00"},
      {"Print(Float(StrToDate('29.02.2004'))); Print(' '); Print(Float(StrToTime('18:00')))", "38046 0,75"},
      {"Print(Float(StrToDateTime('01.01.1900 12:00')))", "2,5"},
      {"const D = StrToDate('02.01.1900'); var f: Float; f := D; Print(D); Print(' '); Print(f)", "02.01.1900 3"},
      {"Print(DateToStr(StrToDate(DateToStr(DateTime(40000)))) = DateToStr(DateTime(40000)))", "True"},
  });
}

// Out-of-range parts stop the run at the call instead of carrying over: 29.02.2003, year 67540,
// month 65549, hour 24 and hour 65536. Run-time parse errors point at the StrTo call. StrToDate on
// a constant string fails during compilation, and Now is no constant expression.
TEST(CsDateScripts, Failures) {
  RunCases({
      {"Print(EncodeDate(2003, 2, 29))", "", "Runtime Error: Invalid argument to date encode [line: 1, column: 1]\n"},
      {"Print(EncodeDate(67540, 1, 1))", "", "Runtime Error: Invalid argument to date encode [line: 1, column: 1]\n"},
      {"Print(EncodeDate(2004, 65549, 1))", "", "Runtime Error: Invalid argument to date encode [line: 1, column: 1]\n"},
      {"Print(EncodeTime(24, 0, 0, 0))", "", "Runtime Error: Invalid argument to time encode [line: 1, column: 1]\n"},
      {"Print(EncodeTime(65536, 0, 0, 0))", "", "Runtime Error: Invalid argument to time encode [line: 1, column: 1]\n"},
      {"var s: String = '31.02.2004'; Print(StrToDate(s))", "", "Runtime Error: '31.02.2004' is not a valid date [line: 1, column: 31]\n"},
      {"var s: String = '25:00'; Print(StrToTime(s))", "", "Runtime Error: '25:00' is not a valid time [line: 1, column: 26]\n"},
      {"var s: String = 'x'; Print(StrToDateTime(s))", "", "Runtime Error: 'x' is not a valid date and time [line: 1, column: 22]\n"},
      {"const D = StrToDate('x');", "", "Syntax Error: 'x' is not a valid date [line: 1, column: 11]\n"},
      {"const D = Now;", "", "Syntax Error: Constant value expected [line: 1, column: 11]\n"},
  });
}

// Now, Date and Time must be read each time they are evaluated, in both modes. Two successive Now
// never go backwards, and Date plus Time lies within 0,01 day (about 14 minutes) of a later Now.
TEST(CsDateScripts, TheClockIsReadAtEachEvaluation) {
  for (const bool optimize : {false, true}) {
    const auto r = RunScript(
        "var a, b: DateTime; a := Now; b := Now; Print(b >= a); Print(Date <= Now); Print(Float(Time) < 1);"
        "Print(Abs(Float(Date) + Float(Time) - Float(Now)) < 0.01)",
        optimize);
    EXPECT_EQ(r.output, "TrueTrueTrueTrue");
    EXPECT_EQ(r.Messages(), "");
  }
}

}  // namespace
}  // namespace cs
