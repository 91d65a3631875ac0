// The text log: TNbLogger appends lines to a file, each with one write call
// (or the lines of one moment together with one) and no buffer of its own,
// so other programs can read it at any time, and the one process-wide writer
// NbLogger that the extension, the page engine and the page function Log
// share. An entry is "[time-]text" CR LF in cp1251.
// The file stays open between writes (opening it for every line cost more
// than the requests it logged); it is opened again when the name changes or
// the file at the name is no longer the open one (moved away or deleted).
// Whether it still is the one is asked at most once per check interval (a
// request logs several lines, and asking costs a system call per line):
// after a move, lines of up to one interval still reach the moved file.
// Lines of one thread keep their order; lines of several threads never mix.
// A thread may hold its lines for a moment (Hold, Release): the steps of a
// request then log with one write. Threads that log while another one writes to the same file add their
// lines to what that one writes next, and return: concurrent writes to one
// file wait on each other in the system, so many small ones cost far more
// than a few larger ones. A writer takes at most kMaxLogWritesPerCall turns;
// threads that log during its last one wait for it and write themselves.
// A file grown past its size limit is rotated while the process runs: it
// becomes name.1, name.1 becomes name.2 and so on, the oldest kept one is
// dropped. With date lines on, a line with the date opens every file and
// marks every change of the date, as the entries carry the time only.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/dates.h"

namespace webapp {

// Where the log goes when FileName is empty: a Windows path, mapped through
// platform/paths (drive C: is $ORVANTA_DRIVE_C).
inline constexpr char kDefaultLogPath[] = R"(c:\nblogger.txt)";
// How long the open file is trusted to be the one at the name.
inline constexpr std::chrono::milliseconds kLogFileCheckInterval{100};
// How much text may wait for the thread writing a file; a thread whose lines
// would go beyond waits until it has been written.
inline constexpr size_t kMaxWaitingLogText = 1 << 20;
// How many write calls one call of the writer makes at most, its own and
// other threads' lines together: the request of a thread that writes for
// others must not wait for them while they keep logging.
inline constexpr int kMaxLogWritesPerCall = 4;

class TNbLogger {
 public:
  // Flags bit 0: the next write empties the file first, after keeping a
  // file with lines as the name with the extension ".old". Bit 1: every write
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
  // Zero: every write checks that the file at the name is the open one.
  void SetCheckInterval(std::chrono::nanoseconds interval);
  // Past max_bytes (0: no limit) the file is rotated, keeping kept_files
  // numbered files before it (at least one).
  void SetRotation(uint64_t max_bytes, uint32_t kept_files);
  // Whether a date line opens each file and marks each change of the date.
  void SetDateLines(bool on);
  // Where the date and time of the lines come from (tests); null: the clock.
  using TClock = rtl::TDateTime (*)();
  void SetClock(TClock clock);
  // Whether the lines of every request's steps are wanted (the debug level),
  // beside the one line per page that is always written.
  bool Debug() const { return debug_.load(std::memory_order_relaxed); }
  void SetDebug(bool on) { debug_.store(on, std::memory_order_relaxed); }

  // Writes text unchanged (no line break added) in one write call; a file
  // opened before by the same name is reused while it is still there. A file
  // that cannot be opened loses the text (the first such failure is reported
  // on standard error); a failed write raises EWriteError in the thread that
  // made it (the lines it carried for other threads are lost with its own).
  // Bit 0 of Flags is cleared by every call, also when the open failed.
  void Write(std::string_view text);
  // Write of text + CR LF.
  void Log(std::string_view text);
  // Log of each text, all in one write call: lines one thread logs at one
  // moment stay together and cost one system call.
  void LogLines(const std::vector<std::string>& texts);
  // Closes the open file; the next write opens it again.
  void Close();
  // From Hold on, the lines this thread logs wait and go out together, in
  // one write, at Release (earlier when they lead to another file or grow
  // beyond kMaxWaitingLogText). Release raises as Write does; a thread
  // holding nothing releases nothing.
  void Hold();
  void Release();

 private:
  // An open log file: the descriptor, the name it was opened by, its host
  // path and its identity at opening. Writers hold it while they write, so
  // a reopen by another thread never closes a descriptor in use.
  struct TOpenFile {
    int fd = -1;
    std::string name;
    std::string path;
    uint64_t device = 0;
    uint64_t inode = 0;
    // When the file at the name is next compared with this one (steady
    // clock, nanoseconds); a writer that finds it due moves it on.
    mutable std::atomic<int64_t> next_check{0};
    // Bytes in the file: at opening, and what writers have given it since.
    std::atomic<uint64_t> size{0};
    ~TOpenFile();
    // Whether the file at the name is still this one.
    bool StillAtName() const;
    // Whether this writer is the one to check now.
    bool CheckDue(int64_t now, int64_t interval) const;
    // Writes text with one write call, and then what other threads add
    // meanwhile, unless another thread is writing: then text waits for that
    // one, or in its last turn the caller waits to write it itself. An empty
    // result, or what went wrong.
    std::string Append(std::string text);

   private:
    std::mutex batch_mutex_;
    std::condition_variable room_;
    std::string waiting_;     // lines added while another thread writes
    bool writing_ = false;    // a thread is writing to the file
    bool last_turn_ = false;  // in its last turn: it takes no more lines
    int waiting_for_room_ = 0;
  };

  // Writes each text followed by line_end, all in one write call.
  void Put(const std::string_view* texts, size_t count, std::string_view line_end);
  // The date line due before lines of now (with prefix), or "".
  std::string DateLine(rtl::TDateTime now, const std::string& prefix);
  // Writes text to file; raises when the write failed.
  static void Send(TOpenFile& file, std::string text);

  // The lines a thread holds: for which writer, and the file they go to.
  struct THeldLines {
    const TNbLogger* logger = nullptr;
    std::shared_ptr<TOpenFile> file;
    std::string text;
  };
  static THeldLines& HeldLines();
  // Writes the lines held, if any.
  static void SendHeld(THeldLines& held);
  // Replaces the open file by the file of that name (emptied when asked);
  // none when it cannot be opened. Called with the lock held.
  void Reopen(const std::string& file, bool empty_first);
  // Moves file aside as the newest numbered one and opens a new file at its
  // name, unless another thread has opened one meanwhile.
  void Rotate(const std::shared_ptr<TOpenFile>& file);

  // The lock guards the name, the flags and which file is open; the line
  // itself is written after it is released: the file is opened for
  // appending, so the system adds each write whole at the file's end.
  mutable std::mutex mutex_;
  std::string file_name_;
  uint8_t flags_;
  bool open_failure_reported_ = false;
  std::chrono::nanoseconds check_interval_ = kLogFileCheckInterval;
  std::shared_ptr<TOpenFile> file_;
  uint64_t max_bytes_ = 0;
  uint32_t kept_files_ = 1;
  bool date_lines_ = false;
  int64_t dated_day_ = -1;  // the day of the last date line in the open file
  TClock clock_ = nullptr;
  std::atomic<bool> debug_{true};
};

// The process-wide writer: flags 3 (the first write of the process empties
// the file; time prefix on every line), default path.
extern TNbLogger NbLogger;

}  // namespace webapp
