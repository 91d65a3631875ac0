// The number, date and currency conventions that the text routines follow.
// The process has one immutable FormatSettings with the Russian Windows
// defaults; writers that must produce "." (SQL texts, XML exports, scanners)
// pass DotSettings explicitly instead of changing anything process-wide.
// Both are constants built at compile time, so they are usable from any
// static initialiser and from every thread without a lock.
#pragma once

#include <array>
#include <string_view>

namespace rtl {

struct TFormatSettings {
  char DecimalSeparator = ',';
  // 0 means no grouping at all.
  char ThousandSeparator = '\xA0';
  char DateSeparator = '.';
  char TimeSeparator = ':';
  std::string_view ShortDateFormat = "dd.mm.yyyy";
  std::string_view LongDateFormat = "d mmmm yyyy \"г.\"";
  std::string_view LongTimeFormat = "h:nn:ss";
  std::string_view ShortTimeFormat = "h:nn";
  // Empty: the clock runs 0-23 and "ampm" writes nothing.
  std::string_view TimeAMString = "";
  std::string_view TimePMString = "";
  std::array<std::string_view, 12> LongMonthNames{
      "Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
      "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
  std::array<std::string_view, 12> ShortMonthNames{"янв", "фев", "мар", "апр", "май", "июн",
                                                   "июл", "авг", "сен", "окт", "ноя", "дек"};
  // Sunday first, as DayOfWeek counts.
  std::array<std::string_view, 7> LongDayNames{"воскресенье", "понедельник", "вторник", "среда",
                                               "четверг",     "пятница",     "суббота"};
  std::array<std::string_view, 7> ShortDayNames{"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"};
  std::string_view CurrencyString = "р.";
  // Where the currency goes: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
  int CurrencyFormat = 3;
  // The sixteen layouts of a negative amount, 0 "($1)" to 15 "(1 $)"; 8 is "-1 $".
  int NegCurrFormat = 8;
  int CurrencyDecimals = 2;
  // Two-digit years are read within this many years back from the current one.
  int TwoDigitYearCenturyWindow = 50;
};

// The process-wide settings.
inline constexpr TFormatSettings FormatSettings{};

// "." as the decimal separator and no grouping; everything else as FormatSettings.
inline constexpr TFormatSettings DotSettings = [] {
  TFormatSettings s;
  s.DecimalSeparator = '.';
  s.ThousandSeparator = 0;
  return s;
}();

}  // namespace rtl
