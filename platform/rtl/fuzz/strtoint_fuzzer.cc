// Feeds arbitrary bytes to the integer parser and to the comma-text reader,
// and checks that what they produce reads back the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

namespace {

void CheckInteger(std::string_view text) {
  int32_t value = 0;
  const bool ok = rtl::TryStrToInt(text, value);
  try {
    if (rtl::StrToInt(text) != value || !ok) std::abort();
  } catch (const rtl::EConvertError&) {
    if (ok) std::abort();
  }
  // Decimal text of a parsed value parses back to it.
  if (ok && rtl::StrToInt(rtl::IntToStr(value)) != value) std::abort();
  int64_t wide = 0;
  if (rtl::TryStrToInt64(text, wide) && rtl::StrToInt64(rtl::IntToStr(wide)) != wide) std::abort();
}

void CheckCommaText(std::string_view text) {
  rtl::TStringList list;
  list.SetCommaText(text);
  rtl::TStringList again;
  again.SetCommaText(list.CommaText());
  if (again.Count() != list.Count()) std::abort();
  for (int i = 0; i < list.Count(); ++i)
    if (again.Strings(i) != list.Strings(i)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckInteger(text);
  CheckCommaText(text);
  return 0;
}
