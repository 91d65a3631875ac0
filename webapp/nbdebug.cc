#include "webapp/nbdebug.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths/paths.h"
#include "platform/rtl/dates.h"
#include "platform/rtl/exceptions.h"

namespace webapp {
namespace {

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

TNbLogger::~TNbLogger() { CloseFile(); }

void TNbLogger::Close() {
  std::lock_guard lock(mutex_);
  CloseFile();
}

void TNbLogger::CloseFile() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  open_name_.clear();
  open_path_.clear();
}

bool TNbLogger::StillAtName() const {
  struct stat at_name;
  if (stat(open_path_.c_str(), &at_name) != 0) return false;
  return static_cast<uint64_t>(at_name.st_dev) == open_device_ &&
         static_cast<uint64_t>(at_name.st_ino) == open_inode_;
}

bool TNbLogger::Open(const std::string& file, bool empty_first) {
  CloseFile();
  const char* reason = nullptr;
  std::string path;
  try {
    path = paths::ToOs(paths::HostPath(file));
    // Appending even right after emptying: another writer of the file
    // (a reader's rotation, a second process) never overwrites our lines.
    const int mode = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (empty_first ? O_TRUNC : 0);
    fd_ = open(path.c_str(), mode, 0640);
    if (fd_ < 0) reason = strerrordesc_np(errno);
  } catch (const paths::EPathError&) {
    reason = "not a local path";
  }
  struct stat opened;
  if (fd_ >= 0 && fstat(fd_, &opened) != 0) {
    reason = strerrordesc_np(errno);
    CloseFile();
  }
  if (fd_ < 0) {
    if (!open_failure_reported_) ReportOpenFailure(file, reason);
    open_failure_reported_ = true;
    return false;
  }
  open_name_ = file;
  open_path_ = std::move(path);
  open_device_ = static_cast<uint64_t>(opened.st_dev);
  open_inode_ = static_cast<uint64_t>(opened.st_ino);
  return true;
}

void TNbLogger::Write(std::string_view text) {
  std::lock_guard lock(mutex_);
  const bool empty_first = flags_ & kEmptyAtNextWrite;
  flags_ &= static_cast<uint8_t>(~kEmptyAtNextWrite);

  line_.clear();
  if (flags_ & kTimePrefix) {
    line_ += rtl::TimeToStr(rtl::Now());
    line_ += '-';
  }
  line_ += text;

  const std::string_view file = file_name_.empty() ? std::string_view(kDefaultLogPath) : file_name_;
  const bool reuse = fd_ >= 0 && !empty_first && open_name_ == file && StillAtName();
  if (!reuse && !Open(std::string(file), empty_first)) return;

  // One write call carries the whole line, so other writers cannot split it.
  const ssize_t written = write(fd_, line_.data(), line_.size());
  std::string problem;
  if (written < 0) {
    problem = strerrordesc_np(errno);
  } else if (static_cast<size_t>(written) != line_.size()) {
    problem = "only part of the line was written";
  }
  if (!problem.empty()) throw rtl::EWriteError("Cannot write log file \"" + std::string(file) + "\": " + problem);
}

void TNbLogger::Log(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Write(line);
}

}  // namespace webapp
