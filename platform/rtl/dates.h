// Dates and times as day numbers: the integer part counts days from
// 30.12.1899 (day 0), the fraction is the time of day (0.5 is noon). For a
// negative value the time is the absolute value of the fraction, so -1.25 is
// 29.12.1899 06:00. Valid dates run from 01.01.0001 to 31.12.9999 in the
// proleptic Gregorian calendar; every routine that reads a date raises
// EConvertError outside that range and for NaN or an infinity.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/formatsettings.h"

namespace rtl {

using TDateTime = double;

inline constexpr TDateTime kMinDateTime = -693593.0;  // 01.01.0001
inline constexpr TDateTime kMaxDateTime = 2958466.0;  // just past 31.12.9999

bool IsLeapYear(int year) noexcept;
int DaysInMonth(int year, int month) noexcept;

// "Invalid argument to date encode" for a year outside 1-9999, a month
// outside 1-12 or a day outside the month.
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& date) noexcept;
// "Invalid argument to time encode" unless hour < 24, min < 60, sec < 60, msec < 1000.
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) noexcept;

void DecodeDate(TDateTime value, int& year, int& month, int& day);
// To the millisecond, rounded.
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min,
                    int& sec, int& msec);

// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);
// Moves by months, clipping the day to the target month and keeping the time.
TDateTime IncMonth(TDateTime value, int months = 1);

// Local time, by localtime_r.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// dd.mm.yyyy, h:nn:ss, and both; DateTimeToStr drops a zero time.
std::string DateToStr(TDateTime value, const TFormatSettings& settings = FormatSettings);
std::string TimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings);

// Specifiers: c, d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes right
// after an hour), yy yyyy, h hh, n nn, s ss, z zzz, t tt, am/pm a/p ampm,
// / and :, "quoted" and 'quoted' text; other characters stand for themselves.
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& settings = FormatSettings);

// Day, month and year in the order of the short date format, separated by the
// date separator; two-digit years fall in the window of the settings, a
// missing year is the current one. Times are h[:n[:s[.zzz]]] with an optional
// AM/PM. Failures raise EConvertError "'%s' is not a valid date" (time,
// date and time).
TDateTime StrToDate(std::string_view text, const TFormatSettings& settings = FormatSettings);
TDateTime StrToTime(std::string_view text, const TFormatSettings& settings = FormatSettings);
TDateTime StrToDateTime(std::string_view text, const TFormatSettings& settings = FormatSettings);
bool TryStrToDate(std::string_view text, TDateTime& value,
                  const TFormatSettings& settings = FormatSettings);
bool TryStrToTime(std::string_view text, TDateTime& value,
                  const TFormatSettings& settings = FormatSettings);
bool TryStrToDateTime(std::string_view text, TDateTime& value,
                      const TFormatSettings& settings = FormatSettings);

// A packed file date (date in the high word: years since 1980, month, day;
// time in the low word: hours, minutes, seconds / 2). An invalid one, such as
// -1 for a missing file, raises EConvertError.
TDateTime FileDateToDateTime(int32_t file_date);
int32_t DateTimeToFileDate(TDateTime value);

}  // namespace rtl
