// The one crossing between the system's cp1251 text and Qt's UTF-16 strings.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace gui {

QString ToQ(std::string_view cp1251);
std::string FromQ(const QString& text);
// Whether every character of text has a cp1251 form (so FromQ loses nothing).
bool FitsCp1251(const QString& text);

}  // namespace gui
