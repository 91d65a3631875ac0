#include "webapp/nbdebug.h"

#include <fcntl.h>
#include <string.h>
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

void TNbLogger::Write(std::string_view text) {
  std::lock_guard lock(mutex_);
  const bool empty_first = flags_ & kEmptyAtNextWrite;
  flags_ &= static_cast<uint8_t>(~kEmptyAtNextWrite);

  std::string line;
  if (flags_ & kTimePrefix) line = rtl::TimeToStr(rtl::Now()) + "-";
  line += text;

  const std::string file = file_name_.empty() ? kDefaultLogPath : file_name_;
  int fd = -1;
  const char* reason = nullptr;
  try {
    const int mode = O_WRONLY | O_CREAT | O_CLOEXEC | (empty_first ? O_TRUNC : O_APPEND);
    fd = open(paths::ToOs(paths::HostPath(file)).c_str(), mode, 0640);
    if (fd < 0) reason = strerrordesc_np(errno);
  } catch (const paths::EPathError&) {
    reason = "not a local path";
  }
  if (fd < 0) {
    if (!open_failure_reported_) ReportOpenFailure(file, reason);
    open_failure_reported_ = true;
    return;
  }

  // One write call carries the whole line, so other writers cannot split it.
  const ssize_t written = write(fd, line.data(), line.size());
  std::string problem;
  if (written < 0) {
    problem = strerrordesc_np(errno);
  } else if (static_cast<size_t>(written) != line.size()) {
    problem = "only part of the line was written";
  }
  if (close(fd) != 0 && problem.empty()) problem = strerrordesc_np(errno);
  if (!problem.empty()) throw rtl::EWriteError("Cannot write log file \"" + file + "\": " + problem);
}

void TNbLogger::Log(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Write(line);
}

}  // namespace webapp
