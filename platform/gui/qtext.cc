#include "platform/gui/qtext.h"

#include "platform/rtl/text.h"

namespace gui {

QString ToQ(std::string_view cp1251) {
  std::u16string wide = rtl::Cp1251ToUtf16(cp1251);
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string FromQ(const QString& text) {
  return rtl::Utf16ToCp1251(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                static_cast<size_t>(text.size())));
}

bool FitsCp1251(const QString& text) {
  // A character without a cp1251 form comes back as "?": compare both ways.
  return ToQ(FromQ(text)) == text;
}

}  // namespace gui
