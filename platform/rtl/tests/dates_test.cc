/*
 * Checks the date routines against fixed values, a Python calendar oracle and the default and dot
 * format settings. Serials count days from day 0, and the fraction is the time of day. A round
 * trip runs through encode and decode, through the text writers and readers, and through the
 * packed file-date form. Errors are checked by the exact class name and message that MessageOf
 * builds.
 */
#include "platform/rtl/dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>

#include "platform/rtl/exceptions.h"

namespace rtl {
namespace {

// Non-finite values go to the decoders and formatters, which must reject them with EConvertError
// rather than produce a calendar date.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs f and returns "ClassName: Message" for an rtl Exception, so each check compares both the
// exception class and its text in one string.
template <typename F>
std::string MessageOf(F f) {
  try {
    f();
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
  // A call that does not throw gives this text, so the comparison fails with a readable value
  // instead of passing.
  return "no exception";
}

TEST(Dates, EncodeAndDecode) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDate(1, 1, 1), kMinDateTime);
  EXPECT_EQ(EncodeDate(9999, 12, 31) + 1, kMaxDateTime);
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  int y, m, d, h, n, s, ms;
  DecodeDate(0, y, m, d);
  EXPECT_EQ((std::tuple{y, m, d}), (std::tuple{1899, 12, 30}));
  // 0.75 of a day is 18 hours.
  DecodeTime(0.75, h, n, s, ms);
  EXPECT_EQ((std::tuple{h, n, s, ms}), (std::tuple{18, 0, 0, 0}));
  // Negative: the date counts back, the time is the absolute fraction.
  DecodeDateTime(-1.25, y, m, d, h, n, s, ms);
  // The integer part -1 is the day before day 0, and the 0.25 fraction gives the 06:00.
  EXPECT_EQ((std::tuple{y, m, d, h, n}), (std::tuple{1899, 12, 29, 6, 0}));
  DecodeDateTime(EncodeDate(2004, 2, 29) + EncodeTime(14, 3, 27, 999), y, m, d, h, n, s, ms);
  EXPECT_EQ((std::tuple{y, m, d, h, n, s, ms}), (std::tuple{2004, 2, 29, 14, 3, 27, 999}));
  // 23:59:59.9999 rounds up to the next midnight.
  DecodeDateTime(1 - 1e-9, y, m, d, h, n, s, ms);
  // The time rounds to 1000 ms and carries into the date, so the day after day 0 is decoded with
  // hour 0.
  EXPECT_EQ((std::tuple{y, m, d, h}), (std::tuple{1899, 12, 31, 0}));
  // This date falls on a Sunday, so DayOfWeek counts Sunday as 1.
  EXPECT_EQ(DayOfWeek(EncodeDate(2004, 1, 4)), 1);
  // Both sides of the century rule: a year divisible by 400 is a leap year, and one divisible by
  // 100 but not 400 is not.
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
}

TEST(Dates, EncodeErrorsAndOutOfRangeValues) {
  const std::string date_encode = "EConvertError: Invalid argument to date encode";
  const std::string time_encode = "EConvertError: Invalid argument to time encode";
  EXPECT_EQ(MessageOf([] { EncodeDate(2003, 2, 29); }), date_encode);
  EXPECT_EQ(MessageOf([] { EncodeDate(0, 1, 1); }), date_encode);
  EXPECT_EQ(MessageOf([] { EncodeDate(10000, 1, 1); }), date_encode);
  EXPECT_EQ(MessageOf([] { EncodeDate(2000, 13, 1); }), date_encode);
  EXPECT_EQ(MessageOf([] { EncodeTime(24, 0, 0, 0); }), time_encode);
  // An hour far above 23 must be refused like 24 is, not only the first value past the limit.
  EXPECT_EQ(MessageOf([] { EncodeTime(1 << 30, 0, 0, 0); }), time_encode);
  EXPECT_EQ(MessageOf([] { EncodeTime(0, 0, -1, 0); }), time_encode);
  EXPECT_EQ(MessageOf([] { EncodeTime(0, 0, 0, 1000); }), time_encode);
  // Stepping past the last month of year 9999, or before year 1, raises the date-encode error.
  // INT32_MIN months lies far outside that range too.
  EXPECT_EQ(MessageOf([] { IncMonth(EncodeDate(9999, 12, 1), 1); }), date_encode);
  EXPECT_EQ(MessageOf([] { IncMonth(EncodeDate(1, 1, 1), -1); }), date_encode);
  EXPECT_EQ(MessageOf([] { IncMonth(0, INT32_MIN); }), date_encode);
  // Each serial here is non-finite or outside [kMinDateTime, kMaxDateTime), and every routine that
  // decodes a serial must raise EConvertError for it.
  for (double bad : {kNaN, kInf, -kInf, 1e20, kMaxDateTime, kMinDateTime - 1}) {
    int y, m, d;
    EXPECT_THROW(DecodeDate(bad, y, m, d), EConvertError) << bad;
    EXPECT_THROW(FormatDateTime("dddd mmmm", bad), EConvertError) << bad;
    EXPECT_THROW(DateTimeToStr(bad), EConvertError) << bad;
    EXPECT_THROW(DayOfWeek(bad), EConvertError) << bad;
  }
  EXPECT_EQ(MessageOf([] { DateToStr(kNaN); }), "EConvertError: 'NAN' is not a valid date");
}

TEST(Dates, IncMonthClipsTheDayAndKeepsTheTime) {
  // The day is clipped to the target month's length: 31 becomes 29 in a leap February.
  EXPECT_EQ(IncMonth(EncodeDate(2004, 3, 31), -1), EncodeDate(2004, 2, 29));
  EXPECT_EQ(IncMonth(EncodeDate(2004, 1, 31), 1), EncodeDate(2004, 2, 29));
  EXPECT_EQ(IncMonth(EncodeDate(2003, 11, 15), 14), EncodeDate(2005, 1, 15));
  EXPECT_EQ(IncMonth(EncodeDate(2003, 1, 15), -13), EncodeDate(2001, 12, 15));
  EXPECT_EQ(IncMonth(EncodeDate(2004, 3, 31) + 0.25, -1), EncodeDate(2004, 2, 29) + 0.25);
  // Day -1 with 0.25 moves one month to a positive date, and the same absolute 0.25 is then added
  // back.
  EXPECT_EQ(IncMonth(-1.25, 1), EncodeDate(1900, 1, 29) + 0.25);
  // 01.12.1899 06:00 lies before day 0: its time is subtracted.
  EXPECT_EQ(IncMonth(EncodeDate(1899, 12, 1) - 0.25, -1), EncodeDate(1899, 11, 1) - 0.25);
}

// float-free calendar check: the oracle script next to this file prints one line per year with the
// leap flag, the serial of the first day, that day's weekday and the twelve month lengths. The
// loop walks every day by serial.
TEST(Dates, EveryDayMatchesPythonDatetime) {
  const auto script = std::filesystem::path(__FILE__).parent_path() / "calendar_oracle.py";
  const std::string command = "python3 " + script.string();
  // The deleter pclose closes the pipe and waits for the script. If the script is missing, no
  // lines come back and the year count fails.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string data;
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) data.append(buf, n);
  std::istringstream lines(data);
  int years = 0, failures = 0;
  int year, leap;
  double jan1;
  int weekday;
  while (lines >> year >> leap >> jan1 >> weekday) {
    ++years;
    if (IsLeapYear(year) != (leap == 1)) ++failures;
    double serial = jan1;
    for (int month = 1; month <= 12; ++month) {
      int length;
      lines >> length;
      if (DaysInMonth(year, month) != length) ++failures;
      // weekday % 7 + 1 cycles 1..7, so 7 wraps to 1 on the next day.
      for (int day = 1; day <= length; ++day, serial += 1, weekday = weekday % 7 + 1) {
        int y, m, d;
        DecodeDate(serial, y, m, d);
        bool ok = EncodeDate(year, month, day) == serial && y == year && m == month && d == day &&
                  DayOfWeek(serial) == weekday;
        // Every failure is counted, but only the first ten are reported, to keep the log short.
        if (!ok && ++failures <= 10) {
          ADD_FAILURE() << year << "-" << month << "-" << day << " serial " << serial;
        }
      }
    }
  }
  // One line per year from 1 to 9999.
  EXPECT_EQ(years, 9999);
  EXPECT_EQ(failures, 0);
}

// Each specifier under the default settings. m after h or hh means minutes, otherwise month, as
// the "mm hh" and "hh mm mm" rows show. / becomes the date separator, quoted text is copied as it
// stands, and an empty format acts as "c".
TEST(FormatDateTime, Specifiers) {
  const TDateTime t = EncodeDate(2004, 2, 9) + EncodeTime(14, 3, 7, 45);
  const struct {
    const char* format;
    const char* expected;
  } cases[] = {
      {"c", "09.02.2004 14:03:07"},
      {"d dd ddd dddd", "9 09 Пн понедельник"},
      {"ddddd", "09.02.2004"},
      {"dddddd", "9 Февраль 2004 г."},
      {"m mm mmm mmmm", "2 02 фев Февраль"},
      {"yy yyyy y yyy", "04 2004 04 2004"},
      {"h hh n nn s ss z zzz", "14 14 3 03 7 07 45 045"},
      {"hhh nnnn sss zzzz ttt", "14 03 07 045 14:03:07"},
      {"ddddddd|mmmmm|yyyyy", "9 Февраль 2004 г.|Февраль|2004"},
      {"hh:mm", "14:03"},
      {"h 'ч' m", "14 ч 3"},
      {"mm hh", "02 14"},
      {"hh mm mm", "14 03 02"},
      {"t|tt", "14:03|14:03:07"},
      {"h am/pm|h AM/PM|h a/p|hampm", "2 pm|2 PM|2 p|2"},
      {"yyyy/mm/dd", "2004.02.09"},
      {"\"dd\" 'mm' x", "dd mm x"},
      {"'unterminated", "unterminated"},
      {"", "09.02.2004 14:03:07"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, t), c.expected) << c.format;
  // With am/pm the hour is 12-hour, and hour 0 shows as 12.
  EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(0, 5, 0, 0)), "12:05 am");
}

TEST(DateTexts, WriteAndRead) {
  const TDateTime t = EncodeDate(2004, 2, 9) + EncodeTime(14, 3, 27, 0);
  EXPECT_EQ(DateToStr(t), "09.02.2004");
  EXPECT_EQ(TimeToStr(t), "14:03:27");
  // The default time format writes the hour without a leading zero.
  EXPECT_EQ(TimeToStr(EncodeTime(9, 5, 1, 0)), "9:05:01");
  EXPECT_EQ(DateTimeToStr(t), "09.02.2004 14:03:27");
  // A whole-day value is written without a time part, under either settings.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2004, 2, 9)), "09.02.2004");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2004, 2, 9), DotSettings), "09.02.2004");

  int this_year, m, d;
  // The current year fills in yearless text and centres the two-digit year window checked below.
  DecodeDate(Date(), this_year, m, d);
  const struct {
    const char* text;
    TDateTime expected;
  } dates[] = {
      {"09.02.2004", EncodeDate(2004, 2, 9)},
      {" 9.2.2004 ", EncodeDate(2004, 2, 9)},
      {"9.2", EncodeDate(this_year, 2, 9)},
      {"1.1.0001", EncodeDate(1, 1, 1)},
  };
  for (const auto& c : dates) EXPECT_EQ(StrToDate(c.text), c.expected) << c.text;
  // Two-digit years fall within the 50 years before and after.
  int y;
  DecodeDate(StrToDate("1.1." + std::to_string((this_year - 49) % 100)), y, m, d);
  EXPECT_EQ(y, this_year - 49);
  DecodeDate(StrToDate("1.1." + std::to_string((this_year + 49) % 100)), y, m, d);
  EXPECT_EQ(y, this_year + 49);

  EXPECT_EQ(StrToTime("14:03:27"), EncodeTime(14, 3, 27, 0));
  EXPECT_EQ(StrToTime("14:03"), EncodeTime(14, 3, 0, 0));
  // The comma is the decimal separator here, and ",5" is read as 5 milliseconds, not 500.
  EXPECT_EQ(StrToTime("2:03:04,5"), EncodeTime(2, 3, 4, 5));
  EXPECT_EQ(StrToTime("2 pm"), EncodeTime(14, 0, 0, 0));
  // 12 AM is hour 0, and pm adds 12 to hours 1..11, as "2 pm" gives 14.
  EXPECT_EQ(StrToTime("12:30 AM"), EncodeTime(0, 30, 0, 0));
  EXPECT_EQ(StrToDateTime("09.02.2004 14:03:27"), t);
  EXPECT_EQ(StrToDateTime("09.02.2004"), EncodeDate(2004, 2, 9));
  EXPECT_EQ(StrToDateTime("14:03"), EncodeTime(14, 3, 0, 0));
  EXPECT_EQ(StrToDateTime(DateTimeToStr(t)), t);

  // Each bad text is paired with its reader, because each reader has its own message wording.
  const struct {
    const char* text;
    TDateTime (*parse)(std::string_view, const TFormatSettings&);
    const char* message;
  } bad[] = {
      {"31.02.2004", StrToDate, "'31.02.2004' is not a valid date"},
      {"2004-02-09", StrToDate, "'2004-02-09' is not a valid date"},
      {"09.02.2004 x", StrToDate, "'09.02.2004 x' is not a valid date"},
      {"", StrToDate, "'' is not a valid date"},
      {"1.1.10000", StrToDate, "'1.1.10000' is not a valid date"},
      {"24:00", StrToTime, "'24:00' is not a valid time"},
      {"14", StrToTime, "'14' is not a valid time"},
      {"13 pm", StrToTime, "'13 pm' is not a valid time"},
      {"1:2:3:4", StrToTime, "'1:2:3:4' is not a valid time"},
      {"09.02.2004 25:00", StrToDateTime, "'09.02.2004 25:00' is not a valid date and time"},
      {"x", StrToDateTime, "'x' is not a valid date and time"},
  };
  for (const auto& c : bad) {
    // The readers are called with the default FormatSettings passed explicitly.
    EXPECT_EQ(MessageOf([&] { c.parse(c.text, FormatSettings); }),
              std::string("EConvertError: ") + c.message);
  }
}

TEST(Dates, NowIsLocalTimeToday) {
  TDateTime now = Now();
  EXPECT_EQ(std::trunc(now), Date());
  EXPECT_GE(Time(), 0);
  EXPECT_LT(Time(), 1);
}

TEST(Dates, PackedFileDates) {
  // 09.02.2004 14:03:28
  int32_t packed = (24 << 25) | (2 << 21) | (9 << 16) | (14 << 11) | (3 << 5) | 14;
  // In this packed layout the year is counted from 1980 in the top bits, and the low five bits
  // hold the seconds halved, so 14 gives 28. Converting back returns the same bits.
  EXPECT_EQ(FileDateToDateTime(packed), EncodeDate(2004, 2, 9) + EncodeTime(14, 3, 28, 0));
  EXPECT_EQ(DateTimeToFileDate(FileDateToDateTime(packed)), packed);
  // -1 sets every bit, and 0 has month 0, so both fail in the date part before the time is looked
  // at.
  EXPECT_EQ(MessageOf([] { FileDateToDateTime(-1); }), "EConvertError: Invalid argument to date encode");
  EXPECT_EQ(MessageOf([] { FileDateToDateTime(0); }), "EConvertError: Invalid argument to date encode");
  // A valid date with hour 25 fails in the time part instead.
  EXPECT_EQ(MessageOf([] { FileDateToDateTime((24 << 25) | (2 << 21) | (9 << 16) | (25 << 11)); }),
            "EConvertError: Invalid argument to time encode");
  // A date before the packed form's base year gives 0.
  EXPECT_EQ(DateTimeToFileDate(EncodeDate(1979, 12, 31)), 0);
}

}  // namespace
}  // namespace rtl
