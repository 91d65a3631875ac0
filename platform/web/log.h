// Where the web framework writes its own log lines (a refused header, a
// second send, an error answered with 500). The application points it at
// its log writer once at start-up; until then lines go to stderr.
#pragma once

#include <string>
#include <string_view>

namespace web {

using LogLineFunc = void (*)(std::string_view line);

// Set before the first request; not meant to change while requests run.
void SetLogLine(LogLineFunc func);
void LogLine(std::string_view line);
// Control bytes (CR, LF, ...) become blanks, so no value can forge a line.
std::string SafeForLog(std::string_view text);

}  // namespace web
