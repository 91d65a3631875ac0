#include "webapp/nbdebug.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "platform/paths/paths.h"
#include "platform/rtl/dates.h"
#include "platform/rtl/exceptions.h"

namespace webapp {
namespace {

int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The host path a log file name leads to now; empty when none.
std::string HostPathOf(const std::string& name) {
  try {
    return paths::ToOs(paths::HostPath(name));
  } catch (const paths::EPathError&) {
    return std::string();
  }
}

// Where the file emptied at the first write of a process is kept: the same
// name with the extension ".old" (nblogger.txt → nblogger.old).
std::string PreviousLogPath(const std::string& host_path) {
  const size_t slash = host_path.find_last_of('/');
  const size_t dot = host_path.find_last_of('.');
  const size_t stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : host_path.size();
  return host_path.substr(0, stem) + ".old";
}

// Keeps a log about to be emptied, so a restart does not erase what an
// operator needs after a crash. Only a file with lines is kept; a failure
// leaves the file to be emptied as before.
void KeepPreviousLog(const std::string& host_path) {
  const std::string previous = PreviousLogPath(host_path);
  struct stat info;
  if (previous == host_path || stat(host_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
    return;
  (void)rename(host_path.c_str(), previous.c_str());
}

// name.1 … name.kept: the files a rotation keeps, newest first.
std::string NumberedPath(const std::string& host_path, uint32_t number) {
  return host_path + "." + std::to_string(number);
}

void ShiftNumbered(const std::string& host_path, uint32_t kept) {
  for (uint32_t n = kept; n > 1; --n)
    (void)rename(NumberedPath(host_path, n - 1).c_str(), NumberedPath(host_path, n).c_str());
  (void)rename(host_path.c_str(), NumberedPath(host_path, 1).c_str());
}

void ReportOpenFailure(const std::string& file, const char* reason) {
  const std::string message = "Log file \"" + file + "\" cannot be opened (" + reason + "); log lines are lost\n";
  (void)!write(STDERR_FILENO, message.data(), message.size());
}

}  // namespace

// The constexpr constructor makes this a constant initialisation, so the
// writer is usable from any other unit's start-up code.
TNbLogger NbLogger(TNbLogger::kEmptyAtNextWrite | TNbLogger::kTimePrefix);

std::string TNbLogger::FileName() const {
  std::lock_guard lock(mutex_);
  return file_name_;
}

void TNbLogger::SetFileName(std::string_view file_name) {
  std::lock_guard lock(mutex_);
  file_name_ = file_name;
}

uint8_t TNbLogger::Flags() const {
  std::lock_guard lock(mutex_);
  return flags_;
}

void TNbLogger::SetFlags(uint8_t flags) {
  std::lock_guard lock(mutex_);
  flags_ = flags;
}

void TNbLogger::SetCheckInterval(std::chrono::nanoseconds interval) {
  std::lock_guard lock(mutex_);
  check_interval_ = interval;
}

void TNbLogger::SetRotation(uint64_t max_bytes, uint32_t kept_files) {
  std::lock_guard lock(mutex_);
  max_bytes_ = max_bytes;
  kept_files_ = std::max<uint32_t>(kept_files, 1);
}

void TNbLogger::SetDateLines(bool on) {
  std::lock_guard lock(mutex_);
  date_lines_ = on;
}

void TNbLogger::SetClock(TClock clock) {
  std::lock_guard lock(mutex_);
  clock_ = clock;
}

TNbLogger::~TNbLogger() = default;

TNbLogger::TOpenFile::~TOpenFile() {
  if (fd >= 0) close(fd);
}

bool TNbLogger::TOpenFile::StillAtName() const {
  struct stat at_name;
  if (stat(path.c_str(), &at_name) != 0) return false;
  return static_cast<uint64_t>(at_name.st_dev) == device && static_cast<uint64_t>(at_name.st_ino) == inode;
}

bool TNbLogger::TOpenFile::CheckDue(int64_t now, int64_t interval) const {
  if (interval <= 0) return true;
  int64_t due = next_check.load(std::memory_order_relaxed);
  if (now < due) return false;
  // One writer of those that find it due claims the check.
  return next_check.compare_exchange_strong(due, now + interval, std::memory_order_relaxed);
}

void TNbLogger::Close() {
  std::lock_guard lock(mutex_);
  file_.reset();
}

void TNbLogger::Reopen(const std::string& file, bool empty_first) {
  file_.reset();
  auto opened = std::make_shared<TOpenFile>();
  opened->name = file;
  const char* reason = nullptr;
  try {
    opened->path = paths::ToOs(paths::HostPath(file));
    if (empty_first) KeepPreviousLog(opened->path);
    // Appending even right after emptying: writers still holding the file
    // opened before add their lines at its end, never over ours.
    const int mode = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (empty_first ? O_TRUNC : 0);
    opened->fd = open(opened->path.c_str(), mode, 0640);
    if (opened->fd < 0) reason = strerrordesc_np(errno);
  } catch (const paths::EPathError&) {
    reason = "not a local path";
  }
  struct stat identity;
  if (opened->fd >= 0 && fstat(opened->fd, &identity) != 0) reason = strerrordesc_np(errno);
  if (reason != nullptr) {
    if (!open_failure_reported_) ReportOpenFailure(file, reason);
    open_failure_reported_ = true;
    return;
  }
  opened->size.store(static_cast<uint64_t>(identity.st_size), std::memory_order_relaxed);
  dated_day_ = -1;
  opened->device = static_cast<uint64_t>(identity.st_dev);
  opened->inode = static_cast<uint64_t>(identity.st_ino);
  // Just opened by the name: it is the file there.
  opened->next_check.store(SteadyNanoseconds() + check_interval_.count(), std::memory_order_relaxed);
  file_ = std::move(opened);
}

void TNbLogger::Rotate(const std::shared_ptr<TOpenFile>& file) {
  std::lock_guard lock(mutex_);
  if (file_ != file) return;
  ShiftNumbered(file->path, kept_files_);
  Reopen(file->name, false);
}

void TNbLogger::Write(std::string_view text) { Put(&text, 1, ""); }

void TNbLogger::Log(std::string_view text) { Put(&text, 1, "\r\n"); }

void TNbLogger::LogLines(const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  std::vector<std::string_view> views(texts.begin(), texts.end());
  Put(views.data(), views.size(), "\r\n");
}

void TNbLogger::Put(const std::string_view* texts, size_t count, std::string_view line_end) {
  std::shared_ptr<TOpenFile> file;
  bool time_prefix;
  int64_t interval;
  uint64_t max_bytes;
  rtl::TDateTime now;
  {
    std::lock_guard lock(mutex_);
    now = clock_ != nullptr ? clock_() : rtl::Now();
    max_bytes = max_bytes_;
    const bool empty_first = flags_ & kEmptyAtNextWrite;
    flags_ &= static_cast<uint8_t>(~kEmptyAtNextWrite);
    time_prefix = flags_ & kTimePrefix;
    interval = check_interval_.count();
    const std::string_view name = file_name_.empty() ? std::string_view(kDefaultLogPath) : file_name_;
    if (empty_first || !file_ || file_->name != name) Reopen(std::string(name), empty_first);
    file = file_;
  }
  if (!file) return;
  // Checked outside the lock: a stat is a system call, and the lock is what
  // every request thread queues on. The name still leads to the same path
  // (a drive's mapping may have changed), asked at every line as it costs
  // no system call.
  if (file->path != HostPathOf(file->name) ||
      (file->CheckDue(SteadyNanoseconds(), interval) && !file->StillAtName())) {
    std::lock_guard lock(mutex_);
    // Another thread may have opened the new file meanwhile.
    if (file_ == file) Reopen(file->name, false);
    file = file_;
    if (!file) return;
  }

  const std::string prefix = time_prefix ? rtl::TimeToStr(now) + '-' : std::string();
  std::string line = DateLine(now, prefix);
  size_t size = line.size();
  for (size_t i = 0; i < count; ++i) size += prefix.size() + texts[i].size() + line_end.size();
  line.reserve(size);
  for (size_t i = 0; i < count; ++i) {
    line += prefix;
    line += texts[i];
    line += line_end;
  }
  // The one writer whose lines take the file past its limit rotates it;
  // these lines still go to the file being moved aside.
  const uint64_t before = file->size.fetch_add(line.size(), std::memory_order_relaxed);
  const bool rotate = max_bytes > 0 && before <= max_bytes && before + line.size() > max_bytes;
  THeldLines& held = HeldLines();
  if (held.logger != this) {
    Send(*file, std::move(line));
  } else {
    // Held lines go out before lines for another file, and before they grow
    // too large.
    if (held.file != nullptr && (held.file != file || held.text.size() + line.size() > kMaxWaitingLogText))
      SendHeld(held);
    held.file = file;
    held.text += line;
  }
  if (rotate) Rotate(file);
}

std::string TNbLogger::DateLine(rtl::TDateTime now, const std::string& prefix) {
  std::lock_guard lock(mutex_);
  const int64_t day = static_cast<int64_t>(std::floor(now));
  if (!date_lines_ || day == dated_day_) return std::string();
  dated_day_ = day;
  return prefix + "Date: " + rtl::DateToStr(now) + "\r\n";
}

void TNbLogger::Send(TOpenFile& file, std::string text) {
  const std::string problem = file.Append(std::move(text));
  if (!problem.empty()) throw rtl::EWriteError("Cannot write log file \"" + file.name + "\": " + problem);
}

TNbLogger::THeldLines& TNbLogger::HeldLines() {
  thread_local THeldLines held;
  return held;
}

void TNbLogger::SendHeld(THeldLines& held) {
  if (held.file == nullptr) return;
  const std::shared_ptr<TOpenFile> file = std::move(held.file);
  held.file = nullptr;
  std::string text;
  text.swap(held.text);
  Send(*file, std::move(text));
}

void TNbLogger::Hold() { HeldLines().logger = this; }

void TNbLogger::Release() {
  THeldLines& held = HeldLines();
  if (held.logger != this) return;
  held.logger = nullptr;
  SendHeld(held);
}

namespace {

// What went wrong writing text with one write call; empty when all of it
// was written. One call carries it whole, so other writers cannot split it.
std::string WriteAll(int fd, const std::string& text) {
  const ssize_t written = write(fd, text.data(), text.size());
  if (written < 0) return strerrordesc_np(errno);
  if (static_cast<size_t>(written) != text.size()) return "only part of the line was written";
  return std::string();
}

}  // namespace

std::string TNbLogger::TOpenFile::Append(std::string text) {
  std::unique_lock lock(batch_mutex_);
  // During a writer's last turn nothing more is added for it: lines left
  // behind would wait for a later line. Past the waiting limit neither.
  const auto must_wait = [&] {
    return writing_ && (last_turn_ || (!waiting_.empty() && waiting_.size() + text.size() > kMaxWaitingLogText));
  };
  if (must_wait()) {
    ++waiting_for_room_;
    room_.wait(lock, [&] { return !must_wait(); });
    --waiting_for_room_;
  }
  if (writing_) {
    waiting_ += text;
    return std::string();
  }
  writing_ = true;
  std::string batch = std::move(text);
  std::string problem;
  for (int turn = 1;; ++turn) {
    last_turn_ = turn == kMaxLogWritesPerCall;
    lock.unlock();
    std::string failure = WriteAll(fd, batch);
    lock.lock();
    if (problem.empty()) problem = std::move(failure);
    if (waiting_.empty()) break;  // always so after the last turn
    // The buffers change places, so neither is allocated again.
    batch.swap(waiting_);
    waiting_.clear();
    if (waiting_for_room_ > 0) room_.notify_all();
  }
  writing_ = false;
  last_turn_ = false;
  if (waiting_for_room_ > 0) room_.notify_all();
  return problem;
}

}  // namespace webapp
