// The text log: TNbLogger appends lines to a file, each with one write call
// and no buffer of its own, so other programs can read it at any time, and
// the one process-wide writer NbLogger that the extension, the page engine
// and the page function Log share. An entry is "[time-]text" CR LF in cp1251.
// The file stays open between writes (opening it for every line cost more
// than the requests it logged); it is opened again when the name changes or
// the file at the name is no longer the open one (moved away or deleted).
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
  TNbLogger(const TNbLogger&) = delete;
  TNbLogger& operator=(const TNbLogger&) = delete;
  ~TNbLogger();

  std::string FileName() const;
  void SetFileName(std::string_view file_name);
  uint8_t Flags() const;
  void SetFlags(uint8_t flags);

  // Writes text unchanged (no line break added) in one write call; a file
  // opened before by the same name is reused while it is still there. A file
  // that cannot be opened loses the text (the first such failure is reported
  // on standard error); a failed write raises EWriteError. Bit 0 of Flags is
  // cleared by every call, also when the open failed.
  void Write(std::string_view text);
  // Write of text + CR LF.
  void Log(std::string_view text);
  // Closes the open file; the next write opens it again.
  void Close();

 private:
  // Whether the open file is still the one at its name.
  bool StillAtName() const;
  // Opens the file by name (emptied when asked); false when it cannot be.
  bool Open(const std::string& file, bool empty_first);
  void CloseFile();

  // One lock for the whole of a write: open when needed, write, flag update.
  mutable std::mutex mutex_;
  std::string file_name_;
  uint8_t flags_;
  bool open_failure_reported_ = false;
  // The open file: its descriptor, the name it was opened by, its host path
  // and its identity at opening.
  int fd_ = -1;
  std::string open_name_;
  std::string open_path_;
  uint64_t open_device_ = 0;
  uint64_t open_inode_ = 0;
  // The line being written, kept so a write allocates nothing.
  std::string line_;
};

// The process-wide writer: flags 3 (the first write of the process empties
// the file; time prefix on every line), default path.
extern TNbLogger NbLogger;

}  // namespace webapp
