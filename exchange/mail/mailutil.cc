/*
 * Provides date, time-zone and string helpers for mail headers. ParseMailDate picks zones, times,
 * months, days and years out of a date in any order. It turns the written time into an instant
 * using the stated zone, then into local time using a TimeZone; FormatMailDate writes the reverse
 * form. Both directions go through seconds since 1970 via ToUnixSeconds and FromUnixSeconds.
 * SystemZone answers offset questions from localtime_r after one tzset on first use. The remaining
 * functions are small string helpers for header values, addresses, positions counted from 1, and
 * hex and binary text.
 */
#include "exchange/mail/mailutil.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"

namespace mail {

namespace {

constexpr int kMinutesPerDay = 24 * 60;
constexpr int64_t kSecondsPerDay = 86400;
// 01.01.1970 as a day number.
constexpr double kUnixEpochDay = 25569.0;

// Every control byte counts as blank, not only space and tab.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

char UpAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (UpAscii(s[i]) != UpAscii(prefix[i])) return false;
  return true;
}

// Position of the first `needle` in `hay` at or after `from`, ignoring ASCII
// case; npos when absent.
size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from) {
  // An empty needle is found at from itself.
  if (needle.empty()) return from <= hay.size() ? from : std::string_view::npos;
  const char first = UpAscii(needle[0]);
  for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
    if (UpAscii(hay[i]) != first) continue;
    if (StartsWithNoCase(hay.substr(i), needle)) return i;
  }
  return std::string_view::npos;
}

// Seconds of a date-time counted from 01.01.1970, and back. Going through
// the calendar keeps the sign rules of negative day numbers out of the
// arithmetic.
int64_t ToUnixSeconds(rtl::TDateTime value) {
  // Milliseconds are rounded to the nearest second. For example, day 1 at 12:00:00.600 gives 86400
  // + 43200 + 1 = 129601.
  int y, mo, d, h, mi, s, ms;
  rtl::DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  const int64_t days = static_cast<int64_t>(std::floor(rtl::EncodeDate(y, mo, d) - kUnixEpochDay));
  return days * kSecondsPerDay + h * 3600 + mi * 60 + s + (ms >= 500 ? 1 : 0);
}

rtl::TDateTime FromUnixSeconds(int64_t seconds) {
  // C++ division truncates toward zero, so a negative rest is moved into 0..86399 and the day is
  // floored. For example, -1 gives day -1 and rest 86399.
  int64_t days = seconds / kSecondsPerDay;
  int64_t rest = seconds % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  const rtl::TDateTime date = kUnixEpochDay + static_cast<double>(days);
  const rtl::TDateTime time = static_cast<double>(rest) / static_cast<double>(kSecondsPerDay);
  // Before day 0 the fraction is subtracted, as in ParseMailDate.
  return date < 0 ? date - time : date + time;
}

// The host's zone, read through localtime_r only. (mktime would serve for
// local times, but with TZ unset glibc rereads the zone file on every call
// under its global lock.)
class SystemZone final : public TimeZone {
 public:
  // Reads the zone once before any thread asks, so later calls only read.
  SystemZone() { tzset(); }

  // tm_gmtoff is seconds east of UTC. A failed conversion gives offset 0.
  int OffsetAtUtc(rtl::TDateTime utc) const override {
    const time_t t = static_cast<time_t>(ToUnixSeconds(utc));
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr) return 0;
    return static_cast<int>(local.tm_gmtoff / 60);
  }

  // The offset of the instant that shows this wall-clock time: a guess from
  // the offset at the same reading taken as UTC, corrected once. Of two such
  // instants (clocks set back) the first; a time skipped by clocks set
  // forward gets the offset after the change.
  int OffsetOfLocal(rtl::TDateTime local) const override {
    const int64_t wall = ToUnixSeconds(local);
    const auto offset_at = [this](int64_t seconds) { return OffsetAtUtc(FromUnixSeconds(seconds)); };
    // Consider a zone going from +3 to +2 at 03:00 local time, with a wall time of 02:30. The
    // guess is +2 and first equals it. Three hours earlier the offset is +3, which checks out, so
    // +3 is returned. If clocks go from +2 to +3 instead, the guess is +3, first is +2 and second
    // is +3, so max gives +3.
    const int guess = offset_at(wall);
    const int first = offset_at(wall - int64_t{guess} * 60);
    if (first == guess) {
      // Clocks set back: an earlier instant may show the same time.
      const int before = offset_at(wall - int64_t{guess} * 60 - 3 * 3600);
      // The earlier offset is taken only if the instant it implies really has that offset.
      if (before > guess && offset_at(wall - int64_t{before} * 60) == before) return before;
      return guess;
    }
    const int second = offset_at(wall - int64_t{first} * 60);
    // If the guess and the correction disagree, the larger offset is used, which is the offset
    // after a forward change.
    return second == first ? first : std::max(first, second);
  }
};

struct ZoneName {
  std::string_view name;
  int hours;
};

// Zone abbreviations found in mail, hours east of UTC.
constexpr ZoneName kZoneNames[] = {
    {"UT", 0},     {"UTC", 0},   {"GMT", 0},   {"WET", 0},   {"CET", 1},   {"FWT", 1},
    {"MET", 1},    {"MEWT", 1},  {"SWT", 1},   {"EET", 2},   {"MEST", 2},  {"MESZ", 2},
    {"SST", 2},    {"FST", 2},   {"CEST", 2},  {"BT", 3},    {"ZP4", 4},   {"ZP5", 5},
    {"ZP6", 6},    {"WAST", 7},  {"CCT", 8},   {"WADT", 8},  {"JST", 9},   {"GST", 10},
    {"EADT", 11},  {"IDLE", 12}, {"NZST", 12}, {"NZT", 12},  {"NZDT", 13}, {"WAT", -1},
    {"BST", 1},    {"AT", -2},   {"ADT", -3},  {"AST", -4},  {"EDT", -4},  {"EST", -5},
    {"CDT", -5},   {"CST", -6},  {"MDT", -6},  {"MST", -7},  {"PDT", -7},  {"PST", -8},
    {"YDT", -8},   {"YST", -9},  {"HDT", -9},  {"AHST", -10}, {"CAT", -10}, {"HST", -10},
    {"EAST", 10},  {"NT", -11},  {"IDLW", -12},
};

// Two decimal digits at `at`, or 0 when they are not both digits.
int TwoDigits(std::string_view text, size_t at) {
  // The two characters must lie inside text and both be digits; anything else gives 0.
  if (at + 2 > text.size()) return 0;
  const char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
  return (a - '0') * 10 + (b - '0');
}

// A year word is read with saturation: anything past this is out of range.
constexpr int64_t kYearWordCap = 100000;

// "0" and "00" are not positive, so they fall through to the name tests instead of becoming a day.
bool IsPositiveInteger(std::string_view word, int64_t& value) {
  if (word.empty()) return false;
  value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    // The value saturates at the cap, so a long digit run cannot overflow. It still ends above
    // 9999 and is rejected as a year.
    if (value < kYearWordCap) value = value * 10 + (c - '0');
  }
  return value > 0;
}

[[noreturn]] void RaiseBadDate(std::string_view text) {
  throw rtl::EConvertError("'" + std::string(text) + "' is not a valid date");
}

}  // namespace

// The function-local static is constructed once, on first use, with the thread-safe initialisation
// C++ guarantees. This is also when tzset runs.
const TimeZone& SystemTimeZone() noexcept {
  static const SystemZone zone;
  return zone;
}

int LocalZoneOffset(const TimeZone& zone) {
  return zone.OffsetAtUtc(FromUnixSeconds(static_cast<int64_t>(::time(nullptr))));
}

// Hours are taken modulo 100, so there are always four digits. For example, -330 gives "-0530".
std::string ZoneText(int minutes) {
  const int magnitude = std::abs(minutes);
  std::string out(1, minutes < 0 ? '-' : '+');
  const int hours = magnitude / 60 % 100, mins = magnitude % 60;
  out += static_cast<char>('0' + hours / 10);
  out += static_cast<char>('0' + hours % 10);
  out += static_cast<char>('0' + mins / 10);
  out += static_cast<char>('0' + mins % 10);
  return out;
}

std::string LocalZoneText(const TimeZone& zone) { return ZoneText(LocalZoneOffset(zone)); }

std::string FormatMailDate(rtl::TDateTime local, const TimeZone& zone) {
  int y, mo, d, h, mi, s, ms;
  rtl::DecodeDateTime(local, y, mo, d, h, mi, s, ms);
  // kDayNames is indexed by DayOfWeek minus 1.
  std::string out(kDayNames[static_cast<size_t>(rtl::DayOfWeek(local) - 1)]);
  out += ", ";
  out += rtl::IntToStr(static_cast<int32_t>(d));
  out += ' ';
  out += kMonthNames[static_cast<size_t>(mo - 1)];
  out += ' ';
  out += rtl::FormatDateTime("yyyy hh:nn:ss", local);
  out += ' ';
  // local is a wall-clock reading, so the zone comes from OffsetOfLocal rather than OffsetAtUtc.
  out += ZoneText(zone.OffsetOfLocal(local));
  return out;
}

// Unsigned text is looked up by name with case ignored. Any text starting with + or - returns
// true, but only 5 or more characters change zone, so "-12" is consumed and leaves zone as it was.
bool ParseZone(std::string_view text, int& zone, bool* is_local, const TimeZone& local_zone) {
  if (text.empty() || (text[0] != '+' && text[0] != '-')) {
    for (const ZoneName& z : kZoneNames) {
      if (rtl::SameText(z.name, text)) {
        zone = z.hours * 60;
        return true;
      }
    }
    return false;
  }
  // "-0000" marks a time given in local terms. The caller gets the current local offset and
  // is_local set.
  if (text == "-0000") {
    zone = LocalZoneOffset(local_zone);
    if (is_local != nullptr) *is_local = true;
    return true;
  }
  // For example, "+0530" gives 5 * 60 + 30 = 330 minutes.
  if (text.size() > 4) {
    const int minutes = TwoDigits(text, 1) * 60 + TwoDigits(text, 3);
    zone = text[0] == '-' ? -minutes : minutes;
  }
  return true;
}

int MonthFromName(std::string_view text) {
  for (size_t i = 0; i < kMonthNames.size(); ++i)
    if (rtl::SameText(kMonthNames[i], text)) return static_cast<int>(i) + 1;
  return 0;
}

rtl::TDateTime ParseTimeOfDay(std::string_view text) {
  // Only two characters are kept after the last colon. For example, "10:20:30.5" becomes
  // "10:20:30". A string that still fails to parse gives 0.
  const size_t colon = text.rfind(':');
  if (colon != std::string_view::npos && text.size() - colon - 1 > 2)
    text = text.substr(0, colon + 3);
  rtl::TFormatSettings settings = rtl::FormatSettings;
  settings.TimeSeparator = ':';
  rtl::TDateTime value = 0;
  if (!rtl::TryStrToTime(text, value, settings)) return 0;
  return value;
}

rtl::TDateTime ParseMailDate(std::string_view text, const TimeZone& local_zone) {
  if (text.empty()) return 0;
  // Dashes between date words become blanks; a dash that starts a word (a
  // numeric zone) stays.
  std::string words;
  words.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A dash following a blank is kept, so the sign of a zone such as "-0500" survives. Dashes
    // joining day, month and year split them into separate words.
    words += (c == '-' && !(i > 0 && text[i - 1] == ' ')) ? ' ' : c;
  }

  int zone = 0, month = 0, day = 0;
  int64_t year = 0;
  bool is_local = false;
  rtl::TDateTime time = 0;
  while (!words.empty()) {
    // Repeated blanks produce empty words, which are skipped.
    const std::string word = rtl::UpperCase(FetchToken(words, " "));
    if (word.empty()) continue;
    int64_t number = 0;
    // The zone test comes first, so every word starting with a sign is taken as a zone.
    if (ParseZone(word, zone, &is_local, local_zone)) continue;
    if (!IsPositiveInteger(word, number)) {
      if (word.find(':') != std::string::npos) {
        const rtl::TDateTime t = ParseTimeOfDay(word);
        if (t != 0) time = t;
      } else if (word == "DST") {
        // Adds an hour to the zone read so far. A zone word that comes later overwrites it.
        zone += 60;
      } else if (const int m = MonthFromName(word); m != 0) {
        month = m;
      }
    } else if (number >= 32 || day != 0) {
      // The first number below 32 is the day. After that, numbers 0-31 become 2000 + n, 32-999
      // become 1900 + n, and larger numbers are used as written. For example, "7 JAN 99" gives day
      // 7 and year 1999.
      year = number >= 32 ? number : number + 2000;
      if (year < 1000) year += 1900;
    } else {
      day = static_cast<int>(number);
    }
  }
  // A missing month or day defaults to 1, and a missing year to 1980.
  if (month < 1 || month > 12) month = 1;
  if (day < 1 || day > 31) day = 1;
  if (year == 0) year = 1980;
  rtl::TDateTime date = 0;
  // A day the month lacks, such as 31 in a 30-day month, or a year above 9999, raises
  // EConvertError.
  if (year > 9999 || !rtl::TryEncodeDate(static_cast<int>(year), month, day, date))
    RaiseBadDate(text);
  // Before 1899 the day number is negative and the time counts away from 0.
  const rtl::TDateTime written = date < 0 ? date - time : date + time;
  // A local-time date is returned as written, without any zone conversion.
  if (is_local) return written;
  // A zone of a full day or more is rejected.
  if (std::abs(zone) >= kMinutesPerDay) RaiseBadDate(text);

  // The instant, then the local offset in force at that instant.
  const int64_t utc = ToUnixSeconds(written) - int64_t{zone} * 60;
  // For example, 10:00 +0300 is 07:00 UTC. With a local zone of +0100 at that instant, the result
  // is 08:00.
  const int offset = local_zone.OffsetAtUtc(FromUnixSeconds(utc));
  const rtl::TDateTime local = FromUnixSeconds(utc + int64_t{offset} * 60);
  // The range is checked after the zone shift, since that shift can push an in-range date past
  // either end.
  if (local < rtl::kMinDateTime || local >= rtl::kMaxDateTime) RaiseBadDate(text);
  return local;
}

uint32_t MillisecondTicks() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The 64-bit millisecond count is truncated to 32 bits, so it wraps about every 49.7 days. Only
  // differences between readings are meaningful.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// If the delimiter is empty or absent, the whole value is returned, trimmed.
std::string TextBefore(std::string_view value, std::string_view delimiter) {
  const size_t at = delimiter.empty() ? std::string_view::npos : value.find(delimiter);
  return std::string(TrimView(at == std::string_view::npos ? value : value.substr(0, at)));
}

std::string TextAfter(std::string_view value, std::string_view delimiter) {
  const size_t at = delimiter.empty() ? std::string_view::npos : value.find(delimiter);
  return std::string(
      TrimView(at == std::string_view::npos ? value : value.substr(at + delimiter.size())));
}

// Consumes the value. For example, "a, b" with "," returns "a" and leaves value as "b". With no
// delimiter found, the whole value is taken and value becomes empty.
std::string FetchToken(std::string& value, std::string_view delimiter) {
  const size_t at = delimiter.empty() ? std::string::npos : value.find(delimiter);
  if (at == std::string::npos) {
    std::string token(TrimView(value));
    value.clear();
    return token;
  }
  std::string token(TrimView(std::string_view(value).substr(0, at)));
  value = std::string(TrimView(std::string_view(value).substr(at + delimiter.size())));
  return token;
}

std::string HeaderParameter(std::string_view value, std::string_view parameter) {
  size_t at = 0;
  for (;;) {
    at = FindNoCase(value, parameter, at);
    if (at == std::string_view::npos) return {};
    // The parameter must start the value or follow ";" or a blank, so it cannot match inside a
    // longer parameter name.
    if (at == 0 || value[at - 1] == ';' || IsBlank(value[at - 1])) break;
    ++at;
  }
  const std::string_view rest = TrimView(value.substr(at + parameter.size()));
  // For example, `text/plain; charset="koi8-r"` with parameter "charset=" gives rest `"koi8-r"`
  // and returns koi8-r.
  if (rest.size() <= 1) return std::string(rest);
  if (rest[0] == '"') {
    const size_t close = rest.find('"', 1);
    // If there is no closing quote, everything after the opening quote is returned.
    return std::string(rest.substr(1, close == std::string_view::npos ? close : close - 1));
  }
  // An unquoted value ends at ";", a blank or a tab.
  const size_t end = rest.find_first_of("; \t");
  return std::string(rest.substr(0, end));
}

// Returns the index of the first line that starts with value, ignoring case, or -1 if there is
// none.
int FindLineStarting(std::string_view value, const rtl::TStringList& lines) {
  for (int i = 0; i < lines.Count(); ++i)
    if (StartsWithNoCase(lines.Strings(i), value)) return i;
  return -1;
}

std::string ReplaceAllText(std::string_view value, std::string_view search,
                           std::string_view replace) {
  if (value.empty() || search.empty()) return std::string(value);
  std::string out;
  size_t from = 0;
  // Matches do not overlap and are found left to right. Replacement text is never searched again.
  for (size_t at; (at = value.find(search, from)) != std::string_view::npos;
       from = at + search.size()) {
    out.append(value.substr(from, at - from));
    out.append(replace);
  }
  out.append(value.substr(from));
  return out;
}

// Positions are 1-based, and the match must end at or before from; 0 means none. For example, "ab"
// in "abab" gives 3 for from 4 and 1 for from 3.
int64_t LastPosBefore(std::string_view sub, std::string_view value, int64_t from) {
  if (sub.empty() || from < 1 || from > static_cast<int64_t>(value.size())) return 0;
  const int64_t last_start = from - static_cast<int64_t>(sub.size());  // 0-based
  if (last_start < 0) return 0;
  const size_t at = value.rfind(sub, static_cast<size_t>(last_start));
  return at == std::string_view::npos ? 0 : static_cast<int64_t>(at) + 1;
}

int64_t LastPos(std::string_view sub, std::string_view value) {
  return LastPosBefore(sub, value, static_cast<int64_t>(value.size()));
}

int64_t FirstLineBreak(std::string_view value, std::string& line_break) {
  const size_t at = value.find_first_of("\r\n");
  if (at == std::string_view::npos) {
    line_break.clear();
    return 0;
  }
  // The break is CRLF, LFCR, CR or LF. The position returned is the 1-based index of its first
  // character.
  const char other = value[at] == '\r' ? '\n' : '\r';
  const bool pair = at + 1 < value.size() && value[at + 1] == other;
  line_break = std::string(value.substr(at, pair ? 2 : 1));
  return static_cast<int64_t>(at) + 1;
}

// Only empty lines are removed; a line holding blanks stops the loop.
void DropTrailingEmptyLines(rtl::TStringList& lines) {
  while (lines.Count() > 0 && lines.Strings(lines.Count() - 1).empty())
    lines.Delete(lines.Count() - 1);
}

// A count past the end gives an empty view instead of throwing.
std::string_view AdvancePointer(std::string_view value, size_t count) noexcept {
  return value.substr(count < value.size() ? count : value.size());
}

// Takes the text between the first "<" and the next ">", or to the end if there is no ">". For
// example, "x <y>" gives "y".
std::string MailAddressOf(std::string_view value) {
  const size_t open = value.find('<');
  if (open == std::string_view::npos) return std::string(TrimView(value));
  const std::string_view rest = value.substr(open + 1);
  return std::string(TrimView(rest.substr(0, rest.find('>'))));
}

// A quoted name comes first and is returned untrimmed, then the text before "<", then a closed
// parenthesised comment. Anything else gives an empty string.
std::string MailDisplayName(std::string_view value) {
  if (const size_t quote = value.find('"'); quote != std::string_view::npos) {
    const std::string_view rest = value.substr(quote + 1);
    return std::string(rest.substr(0, rest.find('"')));
  }
  if (const size_t open = value.find('<'); open != std::string_view::npos)
    return std::string(TrimView(value.substr(0, open)));
  if (const size_t open = value.find('('); open != std::string_view::npos) {
    const std::string_view rest = value.substr(open + 1);
    const size_t close = rest.find(')');
    if (close != std::string_view::npos) return std::string(rest.substr(0, close));
  }
  return {};
}

bool IsDottedIPv4(std::string_view value) {
  int parts = 0;
  size_t from = 0;
  for (;;) {
    const size_t dot = value.find('.', from);
    const std::string_view part = value.substr(from, dot == std::string_view::npos ? dot : dot - from);
    if (part.empty() || part.size() > 3) return false;
    int number = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      number = number * 10 + (c - '0');
    }
    // Each part needs 1-3 digits and a value of at most 255, and there must be exactly four parts.
    // For example, "1.2.3" fails.
    if (number > 255 || ++parts > 4) return false;
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  return parts == 4;
}

std::array<uint8_t, 4> DottedIPv4Bytes(std::string_view host) {
  std::array<uint8_t, 4> bytes{};
  std::string rest(host);
  // Parts that are missing or not numeric become 0.
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rtl::StrToIntDef(FetchToken(rest, "."), 0));
  return bytes;
}

std::string WordToBytes(uint16_t word) {
  return std::string{static_cast<char>(word >> 8), static_cast<char>(word & 0xFF)};
}

uint16_t BytesToWord(std::string_view value, int64_t index) {
  auto at = [&](int64_t i) -> unsigned {
    return i >= 1 && i <= static_cast<int64_t>(value.size())
               ? static_cast<unsigned char>(value[static_cast<size_t>(i - 1)])
               : 0u;
  };
  // The index is 1-based and big-endian. Bytes past either end read as 0.
  return static_cast<uint16_t>(at(index) << 8 | at(index + 1));
}

// Each byte becomes two lower-case digits, high nibble first.
std::string BytesToHexLower(std::string_view value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(value.size() * 2);
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string IntToBinText(uint64_t value, int digits) {
  std::string out;
  for (; value != 0; value >>= 1) out.insert(out.begin(), static_cast<char>('0' + (value & 1)));
  // Pads with leading zeros up to the requested digits but never cuts. For example, 5 with 8
  // digits gives "00000101", and 0 with 0 digits gives an empty string.
  if (static_cast<int>(out.size()) < digits)
    out.insert(0, static_cast<size_t>(digits) - out.size(), '0');
  return out;
}

uint64_t BinTextToInt(std::string_view value) {
  uint64_t out = 0;
  for (char c : value) {
    if (c != '0' && c != '1') break;
    // Reading stops at the first character that is not 0 or 1. With more than 64 digits, only the
    // last 64 bits remain.
    out = out << 1 | static_cast<uint64_t>(c - '0');
  }
  return out;
}

}  // namespace mail
