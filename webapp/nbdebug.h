// The text log: TNbLogger appends lines to a file that is opened and closed
// for every write, so other programs can read it at any time, and the one
// process-wide writer NbLogger that the extension, the page engine and the
// page function Log share. An entry is "[time-]text" CR LF in cp1251.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace webapp {

// Where the log goes when FileName is empty: a Windows path, mapped through
// platform/paths (drive C: is $ORVANTA_DRIVE_C).
inline constexpr char kDefaultLogPath[] = R"(c:\nblogger.txt)";

class TNbLogger {
 public:
  // Flags bit 0: the next write empties the file first. Bit 1: every write
  // starts with the time of day in the long time format and "-".
  static constexpr uint8_t kEmptyAtNextWrite = 1;
  static constexpr uint8_t kTimePrefix = 2;

  constexpr explicit TNbLogger(uint8_t flags) : flags_(flags) {}

  std::string FileName() const;
  void SetFileName(std::string_view file_name);
  uint8_t Flags() const;
  void SetFlags(uint8_t flags);

  // Writes text unchanged (no line break added) in one write call. A file
  // that cannot be opened loses the text (the first such failure is reported
  // on standard error); a failed write raises EWriteError. Bit 0 of Flags is
  // cleared by every call, also when the open failed.
  void Write(std::string_view text);
  // Write of text + CR LF.
  void Log(std::string_view text);

 private:
  // One lock for the whole of a write: open, write, close, flag update.
  mutable std::mutex mutex_;
  std::string file_name_;
  uint8_t flags_;
  bool open_failure_reported_ = false;
};

// The process-wide writer: flags 3 (the first write of the process empties
// the file; time prefix on every line), default path.
extern TNbLogger NbLogger;

}  // namespace webapp
