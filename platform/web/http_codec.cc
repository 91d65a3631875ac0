/*
 * Implements the HTTP text codings with small parsers over string_view. Field extraction splits
 * first and decodes each name and value afterwards. Date parsing walks the text with ReadNumber
 * and Expect, which consume input only on success, so the first mismatch ends the parse with -1.
 */
#include "platform/web/http_codec.h"

#include "platform/rtl/exceptions.h"

namespace web {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Every byte at or below blank counts, so tabs, CR and LF are trimmed as well.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlankOrControl(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankOrControl(s.back())) s.remove_suffix(1);
  return s;
}

void SplitInto(std::string_view text, char separator, rtl::TStringList& fields) {
  size_t start = 0;
  // The <= runs one more pass after a trailing separator; that piece and every empty one are
  // skipped, so "a=1&&b=2&" gives two entries.
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view pair = TrimBlanks(text.substr(start, end - start));
    if (!pair.empty()) {
      size_t equals = pair.find('=');
      if (equals == std::string_view::npos)
        fields.Add(HTTPDecode(pair));
      else
        fields.Add(HTTPDecode(pair.substr(0, equals)) + "=" + HTTPDecode(pair.substr(equals + 1)));
    }
    start = end + 1;
  }
}

void AppendTwo(std::string& out, unsigned value) {
  // Always two digits: 7 gives "07".
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

// Needs exactly that many decimal digits; on failure text keeps its place.
bool ReadNumber(std::string_view& text, size_t digits, unsigned& value) {
  if (text.size() < digits) return false;
  value = 0;
  for (size_t i = 0; i < digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  text.remove_prefix(digits);
  return true;
}

bool Expect(std::string_view& text, std::string_view what) {
  if (text.substr(0, what.size()) != what) return false;
  text.remove_prefix(what.size());
  return true;
}

}  // namespace

std::string HTTPDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string HTTPEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Upper-case hex; a blank becomes %20, not "+".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void ExtractFormFields(std::string_view text, rtl::TStringList& fields) { SplitInto(text, '&', fields); }

void ExtractCookieFields(std::string_view text, rtl::TStringList& fields) { SplitInto(text, ';', fields); }

std::string FormatHttpDate(rtl::TDateTime date_time) {
  int year, month, day, hour, minute, second, msec;
  try {
    rtl::DecodeDateTime(date_time, year, month, day, hour, minute, second, msec);
  } catch (const rtl::EConvertError&) {
    return {};
  }
  // DayOfWeek counts from 1, which this table maps to "Sun".
  std::string out = kDays[rtl::DayOfWeek(date_time) - 1];
  out += ", ";
  AppendTwo(out, static_cast<unsigned>(day));
  out += ' ';
  out += kMonths[month - 1];
  out += ' ';
  out += std::to_string(year);
  out += ' ';
  AppendTwo(out, static_cast<unsigned>(hour));
  out += ':';
  AppendTwo(out, static_cast<unsigned>(minute));
  out += ':';
  AppendTwo(out, static_cast<unsigned>(second));
  out += " GMT";
  return out;
}

rtl::TDateTime ParseHttpDate(std::string_view text) {
  text = TrimBlanks(text);
  size_t comma = text.find(", ");
  // The day name must be three characters before ", "; its letters are not checked, and the five
  // bytes through the blank are dropped.
  if (comma != 3) return -1;
  text.remove_prefix(5);
  unsigned day, year, hour, minute, second;
  if (!ReadNumber(text, 2, day) || !Expect(text, " ")) return -1;
  unsigned month = 0;
  for (unsigned m = 0; m < 12; ++m)
    if (text.substr(0, 3) == kMonths[m]) month = m + 1;
  if (month == 0) return -1;
  text.remove_prefix(3);
  // Every separator and width is fixed and nothing may follow " GMT": "Sun, 06 Nov 1994 08:49:37
  // GMT" passes, "Sun, 6 Nov 1994 08:49:37 GMT" gives -1.
  if (!Expect(text, " ") || !ReadNumber(text, 4, year) || !Expect(text, " ") ||
      !ReadNumber(text, 2, hour) || !Expect(text, ":") || !ReadNumber(text, 2, minute) ||
      !Expect(text, ":") || !ReadNumber(text, 2, second) || !Expect(text, " GMT") || !text.empty())
    return -1;
  rtl::TDateTime date, time;
  // Out-of-range parts such as 31 November or hour 24 fail the Try encoders and give -1 instead of
  // raising.
  if (!rtl::TryEncodeDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day), date) ||
      !rtl::TryEncodeTime(static_cast<int>(hour), static_cast<int>(minute), static_cast<int>(second), 0,
                          time))
    return -1;
  // Whole days plus the day fraction of the time.
  return date + time;
}

}  // namespace web
