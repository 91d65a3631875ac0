// Shows the run-time library at work: sample case changes, comparisons,
// conversions, numbers and dates, printed as UTF-8 for the terminal.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/rtl/dates.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/floatconv.h"
#include "platform/rtl/format.h"
#include "platform/rtl/guid.h"
#include "platform/rtl/random.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"

namespace {

// Labels shorter than this are padded to it; longer ones get a single space.
constexpr size_t kLabelWidth = 32;

// Prints a label and a cp1251 value as one UTF-8 line. The label is padded
// while still one byte per character, so the values line up.
void Show(std::string_view label, std::string_view value) {
  std::string line(label);
  // "text:" (5 bytes) becomes 32 bytes before its value; a 40-byte label becomes 41 bytes. A
  // cp1251 label's bytes equal its characters here, which UTF-8 would no longer keep.
  line.resize(std::max(line.size() + 1, kLabelWidth), ' ');
  line += value;
  line += '\n';
  // The whole line, label included, is treated as cp1251 and converted in one call.
  std::fputs(rtl::Cp1251ToUtf8(line).c_str(), stdout);
}

std::string Bracketed(std::string_view s) {
  std::string out = "[";
  out += s;
  out += ']';
  return out;
}

void ShowCaseChanges() {
  // UpperCase and AnsiUpperCase get the same mixed text, so their lines can be compared side by
  // side.
  const std::string sample = "Полис No 17: ёлка, Ґанок, µ";
  Show("text:", sample);
  Show("UpperCase:", rtl::UpperCase(sample));
  Show("AnsiUpperCase:", rtl::AnsiUpperCase(sample));
  Show("AnsiLowerCase:", rtl::AnsiLowerCase(sample));
  Show("QuotedStr(it's):", rtl::QuotedStr("it's"));
  Show("Trim:", Bracketed(rtl::Trim("  \t отступы \r\n")));
}

void ShowComparisons() {
  // Brace initialization refuses a narrowing conversion, so each of these lines compiles only
  // while the comparison's result converts to int32_t without narrowing.
  Show("CompareStr(a, c):", rtl::IntToStr(int32_t{rtl::CompareStr("a", "c")}));
  Show("AnsiCompareText(ёж, ЕЖ):", rtl::IntToStr(int32_t{rtl::AnsiCompareText("ёж", "ЕЖ")}));
  Show("AnsiCompareStr(яблоко, Zebra):", rtl::IntToStr(int32_t{rtl::AnsiCompareStr("яблоко", "Zebra")}));
}

void ShowConversions() {
  Show("StrToInt($1F):", rtl::IntToStr(rtl::StrToInt("$1F")));
  Show("IntToHex(-1, 2):", rtl::IntToHex(-1, 2));
  Show("IntToStr(MinInt):", rtl::IntToStr(INT32_MIN));
  // Only an EConvertError is caught here. Another rtl::Exception ends the demo in main, and if
  // nothing is thrown no line is printed.
  try {
    rtl::StrToInt("12x");
  } catch (const rtl::EConvertError& e) {
    Show(std::string(e.ClassName()) + ":", e.Message());
  }
  rtl::TStringList list;
  // The input mixes a space inside an unquoted item, a quoted item, and an empty item between two
  // commas.
  list.SetCommaText("a b,\"c d\",,e");
  std::string items;
  for (int i = 0; i < list.Count(); ++i) items += Bracketed(list.Strings(i));
  Show("CommaText items:", items);
}

void ShowNumbers() {
  Show("Format(%8.3f|%-4s|%x):", rtl::Format("%8.3f|%-4s|%x", {3.14159, "ab", 255}));
  Show("Format(%.5d, 3):", rtl::Format("%.5d", {3}));
  Show("Format(%.2f, 0.125):", rtl::Format("%.2f", {0.125}));
  Show("Format(%f) with dots:", rtl::Format("%f", {1.1234}, rtl::DotSettings));
  Show("FloatToStr(1/3):", rtl::FloatToStr(1.0 / 3));
  Show("FloatToStr(0.00001):", rtl::FloatToStr(0.00001));
  Show("FloatToStrF(ffNumber):", rtl::FloatToStrF(1234567.891, rtl::ffNumber, 15, 2));
  Show("FloatToStrF(ffCurrency):", rtl::FloatToStrF(-1234.5, rtl::ffCurrency, 15, 2));
  Show("Currency 0.125 to 2:", rtl::CurrToStrF(rtl::Currency::FromDouble(0.125), rtl::ffFixed, 2, rtl::DotSettings));
}

void ShowDates() {
  const rtl::TDateTime t = rtl::EncodeDate(2004, 2, 29) + rtl::EncodeTime(14, 3, 27, 0);
  Show("DateTimeToStr:", rtl::DateTimeToStr(t));
  Show("FormatDateTime(dddddd):", rtl::FormatDateTime("dddddd", t));
  Show("FormatDateTime(dddd, d mmmm):", rtl::FormatDateTime("dddd, d mmmm yyyy hh:mm", t));
  Show("IncMonth(31.03.2004, -1):", rtl::DateToStr(rtl::IncMonth(rtl::EncodeDate(2004, 3, 31), -1)));
  Show("StrToDate(9.2.04):", rtl::DateToStr(rtl::StrToDate("9.2.04")));
  rtl::TRandom random(42);
  std::string draws;
  for (int i = 0; i < 5; ++i) draws += rtl::IntToStr(random.Random(100)) + " ";
  Show("Random(100) from seed 42:", draws);
  Show("CreateGUID:", rtl::GUIDToString(rtl::CreateGUID()));
}

}  // namespace

// The first rtl::Exception escaping a section skips the sections after it and exits 1; an
// exception of any other type is not caught here.
int main() {
  try {
    ShowCaseChanges();
    ShowComparisons();
    ShowConversions();
    ShowNumbers();
    ShowDates();
  } catch (const rtl::Exception& e) {
    std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.what());
    return 1;
  }
  return 0;
}
