/*
 * Converts between TDateTime day numbers and calendar parts, formatted text, parsed text and
 * packed file dates. Every path that reads a value goes through Split, which checks the range and
 * rounds the fraction to whole milliseconds, and then Decode, which yields one Parts record. The
 * decode routines, IncMonth, the writer and the file-date packer all read that record. Writing
 * runs a format string through DateWriter, which recurses into the named formats of the settings.
 * Reading runs DateScanner, a cursor over the text that the Try routines drive and then check for
 * trailing text, and the throwing routines wrap the Try ones and raise EConvertError on failure.
 */
#include "platform/rtl/dates.h"

#include <charconv>
#include <cmath>
#include <ctime>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/floatconv.h"

namespace rtl {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Days from 01.01.1970 back to day 0 (30.12.1899).
constexpr int64_t kUnixEpochDay = 25569;
constexpr int kMinYear = 1;
constexpr int kMaxYear = 9999;
// "ddddd" and "c" expand other formats; this bounds that nesting.
constexpr int kMaxFormatNesting = 3;
// Longest run of digits one date or time field may have.
constexpr int kMaxFieldDigits = 4;

constexpr char kDateEncodeText[] = "Invalid argument to date encode";
constexpr char kTimeEncodeText[] = "Invalid argument to time encode";

// Days since 01.01.1970 of a proleptic Gregorian date (H. Hinnant's method).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Counts the year from March, so January and February belong to the year before and the leap day
  // falls at the end of the counted year; for 01.03.2000, y stays 2000 and doy = (153*0+2)/5 + 0 =
  // 0.
  y -= m <= 2;
  // Rounds toward negative infinity, so each 400-year era starts at a multiple of 400 even for
  // negative years.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in one 400-year era (400*365 + 97 leap days); the final offset
  // makes 01.01.1970 day 0, as the comment above states.
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil: splits the count into a 400-year era and a day within it, finds the
// March-based year and day of year, then maps back to a January-based month, adding one year for
// January and February.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

[[noreturn]] void ThrowInvalidDate(TDateTime value) {
  throw EConvertError("'" + FloatToStr(value) + "' is not a valid date");
}

// A date-time split into its day number and the milliseconds of its time.
struct DayAndTime {
  int64_t day;
  int64_t ms;
};

// Range and NaN checks come before any cast to int64_t; the fraction is taken as an absolute value
// because a negative date keeps a positive time, so -1.25 splits into day -1 and 0.25 * 86400000 =
// 21600000 ms.
DayAndTime Split(TDateTime value) {
  if (!std::isfinite(value) || value <= kMinDateTime - 1 || value >= kMaxDateTime) {
    ThrowInvalidDate(value);
  }
  double whole = std::trunc(value);
  DayAndTime r{static_cast<int64_t>(whole),
               static_cast<int64_t>(std::nearbyint(std::fabs(value - whole) * kMsPerDay))};
  if (r.ms >= kMsPerDay) {
    // 23:59:59.9996 rounds to the next midnight.
    r.ms = 0;
    ++r.day;
  }
  // Checked again after the rounding, since a value just below kMaxDateTime can round up into day
  // kMaxDateTime, which lies past 31.12.9999.
  if (r.day < kMinDateTime || r.day >= kMaxDateTime) ThrowInvalidDate(value);
  return r;
}

// A date and a time of day joined as the sign rule above wants.
TDateTime Combine(TDateTime date, TDateTime time) {
  // Only the fraction of time is kept, as an absolute value; date -1 with time 0.25 gives -1.25,
  // which Split reads back as 29.12.1899 06:00.
  time = std::fabs(time - std::trunc(time));
  return date >= 0 ? date + time : date - time;
}

struct Parts {
  int year, month, day, hour, min, sec, msec, day_of_week;
};

Parts Decode(TDateTime value) {
  DayAndTime dt = Split(value);
  Parts p{};
  CivilFromDays(dt.day - kUnixEpochDay, p.year, p.month, p.day);
  p.hour = static_cast<int>(dt.ms / 3600000);
  p.min = static_cast<int>(dt.ms / 60000 % 60);
  p.sec = static_cast<int>(dt.ms / 1000 % 60);
  p.msec = static_cast<int>(dt.ms % 1000);
  // Day 0 (30.12.1899) gives (0+6)%7+1 = 7, Saturday, and day 1 gives 1, Sunday; the second modulo
  // keeps negative days in 1 to 7.
  p.day_of_week = static_cast<int>(((dt.day + 6) % 7 + 7) % 7 + 1);
  return p;
}

}  // namespace

bool IsLeapYear(int year) noexcept {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) noexcept {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1-12 yields 0, which makes every day fail the check in TryEncodeDate; that is
  // how it rejects a bad month.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) noexcept {
  if (year < kMinYear || year > kMaxYear || day < 1 || day > DaysInMonth(year, month)) {
    return false;
  }
  // Example: 30.12.1899 gives -25569 + 25569 = 0, and 01.01.1970 gives 25569.
  date = static_cast<double>(DaysFromCivil(year, month, day) + kUnixEpochDay);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime date;
  if (!TryEncodeDate(year, month, day, date)) throw EConvertError(kDateEncodeText);
  return date;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) noexcept {
  if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 ||
      msec >= 1000) {
    return false;
  }
  // 12:00:00.000 is 43200000 ms, giving 0.5; the largest accepted time, 23:59:59.999, is 86399999
  // ms, well within int.
  time = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / kMsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime time;
  if (!TryEncodeTime(hour, min, sec, msec, time)) throw EConvertError(kTimeEncodeText);
  return time;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  Parts p = Decode(value);
  year = p.year;
  month = p.month;
  day = p.day;
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
  Parts p = Decode(value);
  hour = p.hour;
  min = p.min;
  sec = p.sec;
  msec = p.msec;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min,
                    int& sec, int& msec) {
  Parts p = Decode(value);
  year = p.year;
  month = p.month;
  day = p.day;
  hour = p.hour;
  min = p.min;
  sec = p.sec;
  msec = p.msec;
}

int DayOfWeek(TDateTime value) { return Decode(value).day_of_week; }

TDateTime IncMonth(TDateTime value, int months) {
  Parts p = Decode(value);
  // Months are counted from year 0 so that adding and dividing carry across years: 31.01.2024 plus
  // one month is index 24289, so year 2024, month 2, and the day is clipped to 29.
  int64_t index = int64_t{p.year} * 12 + (p.month - 1) + months;
  // A negative index becomes year -1 instead of being divided; it fails the range check below, as
  // year 0 does.
  int64_t year = index >= 0 ? index / 12 : -1;
  int month = static_cast<int>(index - year * 12) + 1;
  if (year < kMinYear || year > kMaxYear) throw EConvertError(kDateEncodeText);
  int y = static_cast<int>(year);
  int day = std::min(p.day, DaysInMonth(y, month));
  // Combine takes the time of day from the original value, so the time survives the move.
  return Combine(EncodeDate(y, month, day), value);
}

TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  // tm_sec can be 60 during a leap second, which EncodeTime would reject, so it is held at 59; the
  // milliseconds come from the same clock reading.
  return Combine(EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                 EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                            static_cast<int>(ts.tv_nsec / 1000000)));
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
  TDateTime now = Now();
  // Subtracting the whole days leaves only the time of day.
  return now - std::trunc(now);
}

// ---- Writing ---------------------------------------------------------------

namespace {

void AppendNumber(std::string& out, int value, int min_digits) {
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  int len = static_cast<int>(res.ptr - buf);
  // Pads with zeros on the left only: min_digits 2 turns 7 into 07 and leaves 123 as it is.
  if (len < min_digits) out.append(static_cast<size_t>(min_digits - len), '0');
  out.append(buf, res.ptr);
}

// ASCII only; bytes outside A-Z, including those of other encodings, pass unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Only s is lowered, so prefix must already be written in lower case.
bool StartsWithNoCase(std::string_view s, size_t at, std::string_view prefix) {
  if (s.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(s[at + i]) != prefix[i]) return false;
  }
  return true;
}

// Whether an am/pm specifier anywhere outside quotes turns on the 12-hour clock.
bool UsesTwelveHourClock(std::string_view format) {
  char quote = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (StartsWithNoCase(format, i, "am/pm") || StartsWithNoCase(format, i, "a/p") ||
               StartsWithNoCase(format, i, "ampm")) {
      return true;
    }
  }
  return false;
}

class DateWriter {
 public:
  DateWriter(std::string& out, const Parts& parts, bool has_time, const TFormatSettings& s)
      : out_(out), p_(parts), has_time_(has_time), s_(s) {}

  void Write(std::string_view format, int depth) {
    // Bounds recursion through settings formats that name each other, such as a ShortDateFormat
    // containing c; past the limit the nested format writes nothing.
    if (depth > kMaxFormatNesting) return;
    // Decided for the whole format before writing, because the am/pm specifier usually follows the
    // hour it changes, as in h:nn am/pm.
    bool twelve = UsesTwelveHourClock(format);
    bool after_hour = false;
    size_t i = 0;
    while (i < format.size()) {
      char c = format[i];
      char lc = Lower(c);
      // A run counts consecutive letters that are equal ignoring case, so Dd is one two-letter day
      // specifier.
      size_t run = 1;
      while (i + run < format.size() && Lower(format[i + run]) == lc) ++run;
      // after_hour holds only right after an hour specifier; quotes, am/pm, separators and literal
      // characters pass it on. In hh:mm the mm is minutes, while in dd/mm it is the month.
      bool was_after_hour = after_hour;
      after_hour = false;
      switch (lc) {
        case '"':
        case '\'': {
          size_t end = format.find(c, i + 1);
          if (end == std::string_view::npos) end = format.size();
          out_.append(format.substr(i + 1, end - i - 1));
          // An unclosed quote copies the rest of the format as literal text.
          i = std::min(end + 1, format.size());
          after_hour = was_after_hour;
          continue;
        }
        case 'c':
          Write(s_.ShortDateFormat, depth + 1);
          if (has_time_) {
            out_ += ' ';
            Write(s_.LongTimeFormat, depth + 1);
          }
          // c is always one letter, so cc writes the date twice.
          run = 1;
          break;
        // A run of one letter is one specifier however long it is, as
        // "hhh" is "hh": the letters beyond the longest form add nothing.
        case 'd':
          WriteDay(static_cast<int>(std::min<size_t>(run, 6)), depth);
          break;
        case 'm':
          // Only m and mm can be minutes; mmm after an hour still writes a month name.
          if (was_after_hour && run <= 2) {
            AppendNumber(out_, p_.min, static_cast<int>(run));
          } else {
            WriteMonth(static_cast<int>(std::min<size_t>(run, 4)));
          }
          break;
        case 'y':
          // One or two letters give the last two digits, 2024 becoming 24; three or more give the
          // year padded to four digits.
          if (run <= 2) {
            AppendNumber(out_, p_.year % 100, 2);
          } else {
            AppendNumber(out_, p_.year, 4);
          }
          break;
        case 'h': {
          int hour = p_.hour;
          // On the 12-hour clock 0 and 12 both become 12, and 13 becomes 1.
          if (twelve) hour = hour % 12 == 0 ? 12 : hour % 12;
          AppendNumber(out_, hour, static_cast<int>(std::min<size_t>(run, 2)));
          after_hour = true;
          break;
        }
        case 'n':
          AppendNumber(out_, p_.min, static_cast<int>(std::min<size_t>(run, 2)));
          break;
        case 's':
          AppendNumber(out_, p_.sec, static_cast<int>(std::min<size_t>(run, 2)));
          break;
        case 'z':
          // A single z writes the milliseconds unpadded; any longer run pads them to three, so 5
          // ms becomes 005.
          AppendNumber(out_, p_.msec, run == 1 ? 1 : 3);
          break;
        case 't':
          // Any run of t is one specifier: one letter selects the short time format, more the long
          // one.
          Write(run == 1 ? s_.ShortTimeFormat : s_.LongTimeFormat, depth + 1);
          break;
        case 'a':
          // The run counted above is replaced by what WriteAmPm consumed, because am/pm mixes
          // letters and a slash.
          run = WriteAmPm(format, i);
          after_hour = was_after_hour;
          break;
        // The slash and colon write the separators of the settings rather than themselves.
        case '/':
          run = 1;
          out_ += s_.DateSeparator;
          after_hour = was_after_hour;
          break;
        case ':':
          run = 1;
          out_ += s_.TimeSeparator;
          after_hour = was_after_hour;
          break;
        default:
          run = 1;
          out_ += c;
          after_hour = was_after_hour;
          break;
      }
      i += run;
    }
  }

 private:
  void WriteDay(int count, int depth) {
    switch (count) {
      case 1:
      case 2: AppendNumber(out_, p_.day, count); break;
      // day_of_week runs 1 to 7 from Sunday, so subtracting one indexes the name arrays.
      case 3: out_.append(s_.ShortDayNames[p_.day_of_week - 1]); break;
      case 4: out_.append(s_.LongDayNames[p_.day_of_week - 1]); break;
      case 5: Write(s_.ShortDateFormat, depth + 1); break;
      default: Write(s_.LongDateFormat, depth + 1); break;
    }
  }

  void WriteMonth(int count) {
    switch (count) {
      case 1:
      case 2: AppendNumber(out_, p_.month, count); break;
      case 3: out_.append(s_.ShortMonthNames[p_.month - 1]); break;
      default: out_.append(s_.LongMonthNames[p_.month - 1]); break;
    }
  }

  // Returns the characters consumed at i (an 'a' that starts no specifier is literal).
  size_t WriteAmPm(std::string_view format, size_t i) {
    bool pm = p_.hour >= 12;
    if (StartsWithNoCase(format, i, "am/pm")) {
      // The text is copied from the format itself, so its case is kept: AM/PM at 15:00 writes PM,
      // am/pm writes pm.
      out_.append(format.substr(pm ? i + 3 : i, 2));
      return 5;
    }
    if (StartsWithNoCase(format, i, "a/p")) {
      out_ += format[pm ? i + 2 : i];
      return 3;
    }
    if (StartsWithNoCase(format, i, "ampm")) {
      out_.append(pm ? s_.TimePMString : s_.TimeAMString);
      return 4;
    }
    out_ += format[i];
    return 1;
  }

  std::string& out_;
  const Parts& p_;
  bool has_time_;
  const TFormatSettings& s_;
};

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& settings) {
  Parts parts = Decode(value);
  // has_time depends on the decoded value, so c leaves out the time at exactly midnight, and also
  // when the time rounds to 0 ms.
  bool has_time = parts.hour != 0 || parts.min != 0 || parts.sec != 0 || parts.msec != 0;
  std::string out;
  DateWriter writer(out, parts, has_time, settings);
  // An empty format behaves like c.
  writer.Write(format.empty() ? std::string_view("c") : format, 0);
  return out;
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.ShortDateFormat, value, settings);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.LongTimeFormat, value, settings);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime("c", value, settings);
}

// ---- Reading ---------------------------------------------------------------

namespace {

class DateScanner {
 public:
  DateScanner(std::string_view text, const TFormatSettings& s) : text_(text), s_(s) {}

  // Reads two or three numbers joined by the date separator; it stops at three, so any further
  // separator is left for AtEnd or a time to reject.
  bool Date(TDateTime& date) {
    SkipBlanks();
    int n[3];
    int digits[3];
    int count = 0;
    if (!Number(n[0], digits[0])) return false;
    count = 1;
    while (count < 3 && Char(s_.DateSeparator)) {
      if (!Number(n[count], digits[count])) return false;
      ++count;
    }
    if (count < 2) return false;
    // Field order from the short date format: the order d, m and y first appear.
    char order[3];
    int found = 0;
    // Example: dd/mm/yyyy gives d, m, y and yyyy-mm-dd gives y, m, d; a format lacking any of the
    // three letters makes every date fail.
    for (char c : s_.ShortDateFormat) {
      char lc = Lower(c);
      if ((lc == 'd' || lc == 'm' || lc == 'y') && found < 3 &&
          std::string_view(order, found).find(lc) == std::string_view::npos) {
        order[found++] = lc;
      }
    }
    if (found != 3) return false;
    int year = 0, month = 0, day = 0, year_digits = 0;
    bool has_year = false;
    // Two numbers are day and month in their order; the year is the current one.
    int field = 0;
    for (int k = 0; k < 3 && field < count; ++k) {
      // With two numbers the year position is skipped, so under the order d, m, y the text 5.3
      // fills day 5 and month 3.
      if (order[k] == 'y' && count == 2) continue;
      switch (order[k]) {
        case 'd': day = n[field]; break;
        case 'm': month = n[field]; break;
        default:
          year = n[field];
          year_digits = digits[field];
          has_year = true;
          break;
      }
      ++field;
    }
    int current_year = CurrentYear();
    // The digit count decides windowing, not the value: 0024 stays year 24, while 24 is windowed.
    if (!has_year) {
      year = current_year;
    } else if (year_digits <= 2) {
      year = WindowYear(year, current_year);
    }
    return TryEncodeDate(year, month, day, date);
  }

  bool Time(TDateTime& time) {
    SkipBlanks();
    int hour, min = 0, sec = 0, msec = 0, digits;
    if (!Number(hour, digits)) return false;
    bool has_minutes = false;
    if (Char(s_.TimeSeparator)) {
      if (!Number(min, digits)) return false;
      has_minutes = true;
      if (Char(s_.TimeSeparator)) {
        if (!Number(sec, digits)) return false;
        if (Char(s_.DecimalSeparator) && !Number(msec, digits)) return false;
      }
    }
    SkipBlanks();
    int am_pm = AmPm();
    // A bare hour with no minutes is accepted only with AM or PM, as in 5 pm.
    if (am_pm == 0 && !has_minutes) return false;
    if (am_pm != 0) {
      if (hour < 1 || hour > 12) return false;
      // 12 AM becomes 0, 12 PM stays 12, and 5 PM becomes 17.
      hour = hour % 12 + (am_pm == 2 ? 12 : 0);
    }
    return TryEncodeTime(hour, min, sec, msec, time);
  }

  bool AtEnd() {
    SkipBlanks();
    return pos_ == text_.size();
  }

  size_t pos() const { return pos_; }
  void Reset(size_t pos) { pos_ = pos; }

 private:
  // Every byte up to the space counts as blank, control characters included.
  void SkipBlanks() {
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= ' ') ++pos_;
  }

  bool Char(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool Number(int& value, int& digits) {
    value = 0;
    digits = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      // A field of five or more digits fails at once, which also keeps value from overflowing int.
      if (++digits > kMaxFieldDigits) return false;
      value = value * 10 + (text_[pos_++] - '0');
    }
    return digits > 0;
  }

  // 0 none, 1 AM, 2 PM.
  int AmPm() {
    // The plain words are tried before those of the settings, AM before PM; empty settings strings
    // are skipped so they cannot match everywhere.
    const std::string_view am[] = {"am", s_.TimeAMString};
    const std::string_view pm[] = {"pm", s_.TimePMString};
    for (int kind = 1; kind <= 2; ++kind) {
      for (std::string_view word : kind == 1 ? am : pm) {
        if (word.empty() || !StartsWithNoCaseAnsi(word)) continue;
        pos_ += word.size();
        return kind;
      }
    }
    return 0;
  }

  bool StartsWithNoCaseAnsi(std::string_view word) const {
    if (text_.size() - pos_ < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      if (Lower(text_[pos_ + i]) != Lower(word[i])) return false;
    }
    return true;
  }

  static int CurrentYear() {
    int year, month, day;
    DecodeDate(rtl::Date(), year, month, day);
    return year;
  }

  // Example with a window of 50 in 2024: first is 1974, so 80 becomes 1980, and 30 becomes 1930
  // and then 2030 because it lies before 1974. With a window of 0 the year goes into the current
  // century.
  int WindowYear(int year, int current_year) const {
    int first = current_year - s_.TwoDigitYearCenturyWindow;
    year += first / 100 * 100;
    if (s_.TwoDigitYearCenturyWindow > 0 && year < first) year += 100;
    return year;
  }

  std::string_view text_;
  const TFormatSettings& s_;
  size_t pos_ = 0;
};

template <typename Try>
TDateTime ParseOrThrow(std::string_view text, const char* what, Try attempt) {
  TDateTime value;
  if (!attempt(value)) {
    throw EConvertError("'" + std::string(text) + "' is not a valid " + what);
  }
  return value;
}

}  // namespace

bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
  DateScanner scan(text, settings);
  // AtEnd rejects anything but blanks after the date.
  return scan.Date(value) && scan.AtEnd();
}

bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
  DateScanner scan(text, settings);
  return scan.Time(value) && scan.AtEnd();
}

bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
  DateScanner scan(text, settings);
  // time starts at 0, so a date with no time gives midnight of that day.
  TDateTime date, time = 0;
  // A date may be followed by a time; text that does not begin with a date is read as a time
  // alone, giving a day-0 value. A date followed by anything but a valid time fails without that
  // retry.
  if (scan.Date(date)) {
    if (scan.AtEnd() || (scan.Time(time) && scan.AtEnd())) {
      value = Combine(date, time);
      return true;
    }
    return false;
  }
  scan.Reset(0);
  return TryStrToTime(text, value, settings);
}

TDateTime StrToDate(std::string_view text, const TFormatSettings& settings) {
  return ParseOrThrow(text, "date", [&](TDateTime& v) { return TryStrToDate(text, v, settings); });
}

TDateTime StrToTime(std::string_view text, const TFormatSettings& settings) {
  return ParseOrThrow(text, "time", [&](TDateTime& v) { return TryStrToTime(text, v, settings); });
}

TDateTime StrToDateTime(std::string_view text, const TFormatSettings& settings) {
  return ParseOrThrow(text, "date and time",
                      [&](TDateTime& v) { return TryStrToDateTime(text, v, settings); });
}

// ---- Packed file dates -----------------------------------------------------

TDateTime FileDateToDateTime(int32_t file_date) {
  uint32_t packed = static_cast<uint32_t>(file_date);
  // The high word holds years since 1980 in bits 9-15, the month in bits 5-8 and the day in bits
  // 0-4; the low word holds hours in bits 11-15, minutes in 5-10 and halved seconds in 0-4.
  uint32_t date = packed >> 16;
  uint32_t time = packed & 0xFFFF;
  // The date first: a packed value that is no date at all fails as one.
  const TDateTime day =
      EncodeDate(static_cast<int>(date >> 9) + 1980, static_cast<int>((date >> 5) & 15), static_cast<int>(date & 31));
  // Seconds are stored halved, so field 29 gives 58 seconds; a field of 30 or 31 gives 60 or 62,
  // which EncodeTime rejects.
  return Combine(day, EncodeTime(static_cast<int>(time >> 11), static_cast<int>((time >> 5) & 63),
                                 static_cast<int>(time & 31) * 2, 0));
}

int32_t DateTimeToFileDate(TDateTime value) {
  Parts p = Decode(value);
  // The packed form holds the years 1980 to 2107 only.
  if (p.year < 1980 || p.year > 2107) return 0;
  uint32_t date = static_cast<uint32_t>((p.year - 1980) << 9 | p.month << 5 | p.day);
  // Odd seconds lose one second and milliseconds are dropped, so only even seconds survive a round
  // trip.
  uint32_t time = static_cast<uint32_t>(p.hour << 11 | p.min << 5 | p.sec / 2);
  // Example: 05.03.2024 14:30:10 packs its date as 44<<9 | 3<<5 | 5 and its time as 14<<11 | 30<<5
  // | 5.
  return static_cast<int32_t>(date << 16 | time);
}

}  // namespace rtl
