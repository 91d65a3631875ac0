// Where the web framework writes its own log lines (a refused header, a
// second send, an error answered with 500). The application points it at
// its log writer once at start-up; until then lines go to stderr.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace web {

using LogLineFunc = void (*)(std::string_view line);

// Set before the first request; not meant to change while requests run.
void SetLogLine(LogLineFunc func);
void LogLine(std::string_view line);
// The most bytes of one value a log line shows.
inline constexpr size_t kMaxLoggedValue = 1024;

// A value as a log line shows it: control bytes (CR, LF, ...) become blanks,
// so no value can forge a line, and a value longer than kMaxLoggedValue is
// cut there and followed by "… (N bytes)", so no request can flood the log.
std::string SafeForLog(std::string_view text);

}  // namespace web
