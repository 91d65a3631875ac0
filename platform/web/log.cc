/*
 * Keeps the log sink in an atomic function pointer, so LogLine reads it without a lock while
 * SetLogLine swaps it; a null sink falls back to stderr.
 */
#include "platform/web/log.h"

#include <atomic>
#include <iostream>
#include <string>

namespace web {
namespace {

void StderrLine(std::string_view line) { std::cerr << line << std::endl; }

std::atomic<LogLineFunc> g_log_line{&StderrLine};

}  // namespace

void SetLogLine(LogLineFunc func) { g_log_line.store(func ? func : &StderrLine); }

void LogLine(std::string_view line) { g_log_line.load()(line); }

std::string SafeForLog(std::string_view text) {
  std::string out(text.substr(0, kMaxLoggedValue));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  // A 1500-byte value shows its first 1024 bytes, then "… (1500 bytes)".
  if (text.size() > kMaxLoggedValue) out += "… (" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace web
