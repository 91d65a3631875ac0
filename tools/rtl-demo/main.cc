// Shows the run-time library at work: sample case changes, comparisons and
// conversions, printed as UTF-8 for the terminal.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"

namespace {

constexpr size_t kLabelWidth = 32;

// Prints a label and a cp1251 value as one UTF-8 line. The label is padded
// while still one byte per character, so the values line up.
void Show(std::string_view label, std::string_view value) {
  std::string line(label);
  line.resize(std::max(line.size() + 1, kLabelWidth), ' ');
  line += value;
  line += '\n';
  std::fputs(rtl::Cp1251ToUtf8(line).c_str(), stdout);
}

std::string Bracketed(std::string_view s) {
  std::string out = "[";
  out += s;
  out += ']';
  return out;
}

void ShowCaseChanges() {
  const std::string sample = "Полис No 17: ёлка, Ґанок, µ";
  Show("text:", sample);
  Show("UpperCase:", rtl::UpperCase(sample));
  Show("AnsiUpperCase:", rtl::AnsiUpperCase(sample));
  Show("AnsiLowerCase:", rtl::AnsiLowerCase(sample));
  Show("QuotedStr(it's):", rtl::QuotedStr("it's"));
  Show("Trim:", Bracketed(rtl::Trim("  \t отступы \r\n")));
}

void ShowComparisons() {
  Show("CompareStr(a, c):", rtl::IntToStr(int32_t{rtl::CompareStr("a", "c")}));
  Show("AnsiCompareText(ёж, ЕЖ):", rtl::IntToStr(int32_t{rtl::AnsiCompareText("ёж", "ЕЖ")}));
  Show("AnsiCompareStr(яблоко, Zebra):", rtl::IntToStr(int32_t{rtl::AnsiCompareStr("яблоко", "Zebra")}));
}

void ShowConversions() {
  Show("StrToInt($1F):", rtl::IntToStr(rtl::StrToInt("$1F")));
  Show("IntToHex(-1, 2):", rtl::IntToHex(-1, 2));
  Show("IntToStr(MinInt):", rtl::IntToStr(INT32_MIN));
  try {
    rtl::StrToInt("12x");
  } catch (const rtl::EConvertError& e) {
    Show(std::string(e.ClassName()) + ":", e.Message());
  }
  rtl::TStringList list;
  list.SetCommaText("a b,\"c d\",,e");
  std::string items;
  for (int i = 0; i < list.Count(); ++i) items += Bracketed(list.Strings(i));
  Show("CommaText items:", items);
}

}  // namespace

int main() {
  try {
    ShowCaseChanges();
    ShowComparisons();
    ShowConversions();
  } catch (const rtl::Exception& e) {
    std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.what());
    return 1;
  }
  return 0;
}
