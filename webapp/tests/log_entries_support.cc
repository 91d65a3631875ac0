/*
 * Splits a log into CR LF lines and strips each line's time prefix, returning the remaining texts
 * in order. It returns nothing if any line lacks its CR LF or a well-formed prefix.
 */
#include "webapp/tests/log_entries_support.h"

#include <string_view>

namespace webapp {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StripTime(std::string_view& line) {
  const size_t dash = line.find('-');
  // For "h:nn:ss" the dash sits at 7 and for "hh:nn:ss" at 8, so hour_digits is 1 or 2 and the
  // colons fall at 1 and 4 or at 2 and 5.
  if (dash != 7 && dash != 8) return false;
  const size_t hour_digits = dash - 6;
  for (size_t i = 0; i < dash; ++i) {
    const bool colon = i == hour_digits || i == hour_digits + 3;
    if (colon ? line[i] != ':' : !IsDigit(line[i])) return false;
  }
  line.remove_prefix(dash + 1);
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> TimedEntries(const std::string& log) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (start < log.size()) {
    const size_t end = log.find("\r\n", start);
    if (end == std::string::npos) return std::nullopt;
    std::string_view line(log.data() + start, end - start);
    if (!StripTime(line)) return std::nullopt;
    entries.emplace_back(line);
    start = end + 2;
  }
  return entries;
}

}  // namespace webapp
