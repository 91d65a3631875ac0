/*
 * Registers the date and time built-ins in the internal unit by wrapping small cores in the shared
 * built-in templates. Cores that return TDateValue give date-time results. Now, Date and Time take
 * the program and become operand-free nodes computed at each evaluation. One-argument cores can be
 * folded when their argument is constant, and the rest run as plain bodies. DecodeDate and
 * DecodeTime return their parts through var parameters.
 */
#include "calcscript/csdatelib.h"

#include "calcscript/csbuiltins.h"
#include "platform/rtl/dates.h"

namespace cs {
namespace {

using builtins::TDateValue;
using builtins::TOperandFreeFunc;
using builtins::TPlainFunc;
using builtins::TUnaryFunc;

// Because these cores take TProgram&, they become TOperandFreeExpr nodes that call the core at
// each evaluation, never constants.
TDateValue Now(TProgram&) { return {rtl::Now()}; }
TDateValue Date(TProgram&) { return {rtl::Date()}; }
TDateValue Time(TProgram&) { return {rtl::Time()}; }
std::string DateTimeToStr(double dt) { return rtl::DateTimeToStr(dt); }
// If rtl raises an rtl::Exception for a constant argument, the folded call stops compilation with
// that message.
TDateValue StrToDateTime(std::string_view str) { return {rtl::StrToDateTime(str)}; }
std::string DateToStr(double dt) { return rtl::DateToStr(dt); }
TDateValue StrToDate(std::string_view str) { return {rtl::StrToDate(str)}; }
std::string TimeToStr(double dt) { return rtl::TimeToStr(dt); }
TDateValue StrToTime(std::string_view str) { return {rtl::StrToTime(str)}; }
int32_t DayOfWeek(double dt) { return rtl::DayOfWeek(dt); }
std::string FormatDateTime(std::string_view frm, double dt) { return rtl::FormatDateTime(frm, dt); }
bool IsLeapYear(int32_t year) { return rtl::IsLeapYear(year); }
TDateValue IncMonth(double dt, int32_t nb) { return {rtl::IncMonth(dt, nb)}; }
TDateValue EncodeDate(int32_t y, int32_t m, int32_t d) { return {rtl::EncodeDate(y, m, d)}; }
TDateValue EncodeTime(int32_t h, int32_t m, int32_t s, int32_t ms) { return {rtl::EncodeTime(h, m, s, ms)}; }

// Writes the parts of the date-time in parameter 0 to the var parameters
// that follow it, in order.
template <void (*Decode)(rtl::TDateTime, int&, int&, int&, int&)>
class TDecodeFunc : public TInternalFunction {
 public:
  void Execute() override {
    const TProgramInfo& info = Info();
    // The parts start at zero, so a part that Decode leaves alone reads as 0.
    int parts[4] = {};
    Decode(info.Param(0).AsFloat(), parts[0], parts[1], parts[2], parts[3]);
    // Parts beyond the parameter count are dropped: DecodeDate has three var parameters after dt,
    // so parts[3] is never written back, while DecodeTime has four.
    const int count = info.FuncSym()->Params->Count() - 1;
    for (int i = 0; i < count; ++i) info.SetParam(i + 1, rtl::Variant(static_cast<int32_t>(parts[i])));
  }
};

// Adapts DecodeDate to the four-part shape; the fourth part is left unset.
void DecodeDateParts(rtl::TDateTime dt, int& y, int& m, int& d, int&) { rtl::DecodeDate(dt, y, m, d); }

using TNowFunc = TOperandFreeFunc<&Now>;
using TDateFunc = TOperandFreeFunc<&Date>;
using TTimeFunc = TOperandFreeFunc<&Time>;
using TDateTimeToStrFunc = TUnaryFunc<&DateTimeToStr>;
using TStrToDateTimeFunc = TUnaryFunc<&StrToDateTime>;
using TDateToStrFunc = TUnaryFunc<&DateToStr>;
using TStrToDateFunc = TUnaryFunc<&StrToDate>;
using TTimeToStrFunc = TUnaryFunc<&TimeToStr>;
using TStrToTimeFunc = TUnaryFunc<&StrToTime>;
using TDayOfWeekFunc = TUnaryFunc<&DayOfWeek>;
using TFormatDateTimeFunc = TPlainFunc<&FormatDateTime>;
using TIsLeapYearFunc = TUnaryFunc<&IsLeapYear>;
using TIncMonthFunc = TPlainFunc<&IncMonth>;
using TDecodeDateFunc = TDecodeFunc<&DecodeDateParts>;
using TEncodeDateFunc = TPlainFunc<&EncodeDate>;
using TDecodeTimeFunc = TDecodeFunc<&rtl::DecodeTime>;
using TEncodeTimeFunc = TPlainFunc<&EncodeTime>;

}  // namespace

void RegisterDateFunctions(TInternalUnit& unit) {
  const std::string dt = "DateTime";
  const std::string s = "String";
  const std::string i = "Integer";
  // Each parameter list alternates name and type; an empty result type means the function returns
  // no result.
  unit.RegisterInternalFunction<TNowFunc>("Now", {}, dt);
  unit.RegisterInternalFunction<TDateFunc>("Date", {}, dt);
  unit.RegisterInternalFunction<TTimeFunc>("Time", {}, dt);
  unit.RegisterInternalFunction<TDateTimeToStrFunc>("DateTimeToStr", {"dt", dt}, s);
  unit.RegisterInternalFunction<TStrToDateTimeFunc>("StrToDateTime", {"str", s}, dt);
  unit.RegisterInternalFunction<TDateToStrFunc>("DateToStr", {"dt", dt}, s);
  unit.RegisterInternalFunction<TStrToDateFunc>("StrToDate", {"str", s}, dt);
  unit.RegisterInternalFunction<TTimeToStrFunc>("TimeToStr", {"dt", dt}, s);
  unit.RegisterInternalFunction<TStrToTimeFunc>("StrToTime", {"str", s}, dt);
  unit.RegisterInternalFunction<TDayOfWeekFunc>("DayOfWeek", {"dt", dt}, i);
  // FormatDateTime and IncMonth take two arguments, so they run as plain bodies and are never
  // folded.
  unit.RegisterInternalFunction<TFormatDateTimeFunc>("FormatDateTime", {"frm", s, "dt", dt}, s);
  unit.RegisterInternalFunction<TIsLeapYearFunc>("IsLeapYear", {"year", i}, "Boolean");
  // IncMonth is declared with Float types, but its TDateValue core still stores a date-time
  // result.
  unit.RegisterInternalFunction<TIncMonthFunc>("IncMonth", {"dt", "Float", "nb", i}, "Float");
  // The parameters named with @ are the ones TDecodeFunc writes back, in order after dt.
  unit.RegisterInternalFunction<TDecodeDateFunc>("DecodeDate", {"dt", dt, "@y", i, "@m", i, "@d", i}, "");
  unit.RegisterInternalFunction<TEncodeDateFunc>("EncodeDate", {"y", i, "m", i, "d", i}, dt);
  unit.RegisterInternalFunction<TDecodeTimeFunc>("DecodeTime", {"dt", dt, "@h", i, "@m", i, "@s", i, "@ms", i}, "");
  unit.RegisterInternalFunction<TEncodeTimeFunc>("EncodeTime", {"h", i, "m", i, "s", i, "ms", i}, dt);
}

}  // namespace cs
