#include "platform/paths/change_watch.h"

#include <poll.h>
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

// A name as entries are compared here: ASCII letters in lower case. Names
// with other bytes are not folded (see Counts).
std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

bool IsAscii(std::string_view name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

TChangeWatch::TChangeWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

TChangeWatch::~TChangeWatch() {
  if (fd_ >= 0) close(fd_);
}

bool TChangeWatch::Drain() {
  alignas(inotify_event) char buffer[4096];
  bool counts = false;
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return counts;  // EAGAIN: no more for now
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (counts) continue;
      // Events of the watched thing itself (its change, its going, the
      // watch's end) and lost events count; an entry of a directory counts
      // when it is a step of a path watched, or when its name cannot be
      // folded here (letters beyond ASCII).
      const std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view();
      if (name.empty() || (event->mask & IN_Q_OVERFLOW) != 0 || !IsAscii(name)) {
        counts = true;
        continue;
      }
      auto steps = steps_.find(event->wd);
      counts = steps != steps_.end() && steps->second.count(Folded(name)) > 0;
    }
  }
}

uint64_t TChangeWatch::Generation() {
  if (fd_ < 0) return 0;
  // Mostly no event waits: that is asked without the lock, which every
  // request thread would otherwise queue on behind one another's system
  // call. Events another thread has taken from the kernel but not yet
  // counted are waited for under the lock: draining_ is set before they
  // are read and cleared after they are counted.
  if (!draining_.load()) {
    pollfd waiting{fd_, POLLIN, 0};
    if (poll(&waiting, 1, 0) == 0 && !draining_.load()) return generation_.load();
  }
  std::lock_guard lock(mutex_);
  draining_.store(true);
  if (Drain()) {
    generation_.fetch_add(1);
    watched_.clear();
    steps_.clear();
  }
  draining_.store(false);
  return generation_.load();
}

bool TChangeWatch::WatchOne(const std::string& os_path, const std::string* next) {
  std::string key = next != nullptr ? os_path + '\0' + *next : os_path;
  if (watched_.count(key) > 0) return true;
  // Added to what another look-up may already watch at the same place.
  const int wd = inotify_add_watch(fd_, os_path.c_str(), (next != nullptr ? kDirectoryEvents : kFileEvents) | IN_MASK_ADD);
  if (wd < 0) return false;
  if (next != nullptr) steps_[wd].insert(Folded(*next));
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
  // for the step after it, then the path itself. The first one missing
  // ends it: the directory above, watched, tells when it comes.
  for (size_t slash = 0; slash != std::string_view::npos;) {
    const size_t next = os_path.find('/', slash + 1);
    const std::string_view directory = os_path.substr(0, slash == 0 ? 1 : slash);
    const std::string step(os_path.substr(slash + 1, next == std::string_view::npos ? next : next - slash - 1));
    if (!step.empty() && !WatchOne(std::string(directory), &step)) return missing(directory);
    slash = next;
  }
  if (os_path.back() != '/' && !WatchOne(std::string(os_path), nullptr)) return missing({});
  return true;
}

TChangeWatch& FileChanges() {
  static TChangeWatch watch;
  return watch;
}

}  // namespace paths
