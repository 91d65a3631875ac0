#include "platform/paths/change_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace paths {
namespace {

// A directory changes for a look-up when an entry comes, goes, is renamed or
// changes its mode, or when the directory itself goes.
constexpr uint32_t kDirectoryEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// The file looked up changes with its content, its mode and stamps, or when
// it goes.
constexpr uint32_t kFileEvents = kDirectoryEvents | IN_MODIFY | IN_CLOSE_WRITE;

}  // namespace

TChangeWatch::TChangeWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

TChangeWatch::~TChangeWatch() {
  if (fd_ >= 0) close(fd_);
}

bool TChangeWatch::Drain() {
  alignas(inotify_event) char events[4096];
  bool any = false;
  for (;;) {
    const ssize_t n = read(fd_, events, sizeof events);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return any;  // EAGAIN: no more for now
  }
}

uint64_t TChangeWatch::Generation() {
  if (fd_ < 0) return 0;
  std::lock_guard lock(mutex_);
  if (Drain()) {
    ++generation_;
    watched_.clear();
  }
  return generation_;
}

bool TChangeWatch::WatchOne(const std::string& os_path, bool directory) {
  // A place is watched as a directory on the way, or as what a look-up
  // asks for; the events of both are wanted when it is both.
  std::string key = (directory ? "d" : "f") + os_path;
  if (watched_.count(key) > 0) return true;
  if (inotify_add_watch(fd_, os_path.c_str(), (directory ? kDirectoryEvents : kFileEvents) | IN_MASK_ADD) < 0)
    return false;
  watched_.insert(std::move(key));
  return true;
}

bool TChangeWatch::Watch(std::string_view os_path, std::string* missing_directory) {
  if (missing_directory != nullptr) missing_directory->clear();
  if (fd_ < 0 || os_path.empty() || os_path.front() != '/') return false;
  std::lock_guard lock(mutex_);
  const auto missing = [&](std::string_view path) {
    if (errno != ENOENT && errno != ENOTDIR) return false;
    if (missing_directory != nullptr) *missing_directory = path;
    return true;
  };
  // Each directory from the root down ("/", "/a", "/a/b" for "/a/b/c"),
  // then the path itself. The first one missing ends it: the directory
  // above, watched, tells when it comes.
  for (size_t slash = 0; slash != std::string_view::npos; slash = os_path.find('/', slash + 1)) {
    const std::string_view directory = os_path.substr(0, slash == 0 ? 1 : slash);
    if (!WatchOne(std::string(directory), true)) return missing(directory);
  }
  if (os_path.back() != '/' && !WatchOne(std::string(os_path), false)) return missing({});
  return true;
}

TChangeWatch& FileChanges() {
  static TChangeWatch watch;
  return watch;
}

}  // namespace paths
