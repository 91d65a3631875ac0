// The string, address, date and number helpers shared by the mail library
// and the exchange: the mail date format with its time zones, token
// splitting, address extraction and small byte conversions. Texts are cp1251
// bytes; positions are 1-based; "trimmed" drops bytes up to 32 at both ends.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/dates.h"
#include "platform/rtl/stringlist.h"

namespace mail {

// English names for mail dates, whatever the process's format settings say.
inline constexpr std::array<std::string_view, 7> kDayNames{"Sun", "Mon", "Tue", "Wed",
                                                           "Thu", "Fri", "Sat"};
inline constexpr std::array<std::string_view, 12> kMonthNames{
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Where local offsets come from. Offsets are minutes east of UTC and belong
// to one instant, so a date in summer gets the summer offset whatever the
// season is now. Tests pass a fixed zone; the system zone reads the host's.
class TimeZone {
 public:
  virtual ~TimeZone() = default;
  // The offset in force at a UTC instant.
  virtual int OffsetAtUtc(rtl::TDateTime utc) const = 0;
  // The offset in force at a local wall-clock time.
  virtual int OffsetOfLocal(rtl::TDateTime local) const = 0;
};

// The host's zone through localtime_r/mktime (tm_gmtoff), as TZ selects it.
const TimeZone& SystemTimeZone() noexcept;

// A zone with one offset all year.
class FixedTimeZone final : public TimeZone {
 public:
  explicit constexpr FixedTimeZone(int minutes) noexcept : minutes_(minutes) {}
  int OffsetAtUtc(rtl::TDateTime) const override { return minutes_; }
  int OffsetOfLocal(rtl::TDateTime) const override { return minutes_; }

 private:
  int minutes_;
};

// The local offset now, and as text: sign ("+" for zero), hours and minutes
// of its absolute value ("+0300", "-0330").
int LocalZoneOffset(const TimeZone& zone = SystemTimeZone());
std::string ZoneText(int minutes);
std::string LocalZoneText(const TimeZone& zone = SystemTimeZone());

// "Thu, 10 Dec 2026 03:05:09 +0300" for a local date-time, with the offset
// in force at that time.
std::string FormatMailDate(rtl::TDateTime local, const TimeZone& zone = SystemTimeZone());

// A zone word: a name from the table or a numeric "+hhmm"/"-hhmm" (see the
// .cc for the exact rules). "-0000" says the time is already local: it sets
// `is_local` and leaves Zone.
bool ParseZone(std::string_view text, int& zone, bool* is_local = nullptr,
               const TimeZone& local_zone = SystemTimeZone());
// 1 to 12 for an English month name in any case, else 0.
int MonthFromName(std::string_view text);
// "hh:nn[:ss[.fraction]]" as a time of day; 0 when it cannot be read.
rtl::TDateTime ParseTimeOfDay(std::string_view text);
// A mail date converted to local time; 0 for an empty text. Raises
// EConvertError for a day the month lacks, a year outside 1-9999 or a zone
// 24 hours or more away from the local one.
rtl::TDateTime ParseMailDate(std::string_view text, const TimeZone& zone = SystemTimeZone());

// A millisecond tick counter that wraps after about 49.7 days.
uint32_t MillisecondTicks();

// Tokens and strings.
std::string TextBefore(std::string_view value, std::string_view delimiter);
std::string TextAfter(std::string_view value, std::string_view delimiter);
// Returns TextBefore and leaves the text after the delimiter in Value, or an
// empty Value when there is no delimiter, so repeated calls consume it.
std::string FetchToken(std::string& value, std::string_view delimiter);
// The value of a parameter such as "boundary=" in a header value: matched
// ignoring case at the start or after ";" or white space; a quoted value runs
// to the closing quote, another one to ";", a blank or a tab.
std::string HeaderParameter(std::string_view value, std::string_view parameter);
// Index of the first line beginning with Value (ASCII case ignored), or -1.
int FindLineStarting(std::string_view value, const rtl::TStringList& lines);
std::string ReplaceAllText(std::string_view value, std::string_view search,
                           std::string_view replace);
// The position of the last Sub that ends by From; 0 when none or when From
// lies outside the text.
int64_t LastPosBefore(std::string_view sub, std::string_view value, int64_t from);
int64_t LastPos(std::string_view sub, std::string_view value);
// The position of the earliest line break (CR LF, LF CR, CR or LF) and its
// text in Break; 0 and empty when there is none.
int64_t FirstLineBreak(std::string_view value, std::string& line_break);
void DropTrailingEmptyLines(rtl::TStringList& lines);
// The text past the first Count bytes (empty past the end).
std::string_view AdvancePointer(std::string_view value, size_t count) noexcept;

// Addresses and numbers.
std::string MailAddressOf(std::string_view value);
std::string MailDisplayName(std::string_view value);
bool IsDottedIPv4(std::string_view value);
std::array<uint8_t, 4> DottedIPv4Bytes(std::string_view host);
std::string WordToBytes(uint16_t word);
// Bytes at the 1-based Index and the next one, high first; a byte beyond the
// end counts as 0.
uint16_t BytesToWord(std::string_view value, int64_t index);
std::string BytesToHexLower(std::string_view value);
std::string IntToBinText(uint64_t value, int digits);
uint64_t BinTextToInt(std::string_view value);

}  // namespace mail
