// Whether the files and directories looked up before may have changed
// since, asked with one system call however many there are. Every path
// given to Watch is watched through the kernel (inotify), with each
// directory above it: a change to the file, or a directory on its way
// gaining, losing or renaming an entry, counts as a change. Pages and their
// includes are the same few files on every request; their look-ups, which
// cost a system call per file and directory, are made again only after a
// change. The kernel records a change within the call that makes it, so a
// file written just before is seen as changed at the very next question.
// In a directory on the way only the entry of the next step counts (in any
// letter case): what else comes and goes there (a temporary directory's
// files) changes no look-up.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace paths {

class TChangeWatch {
 public:
  TChangeWatch();
  ~TChangeWatch();
  TChangeWatch(const TChangeWatch&) = delete;
  TChangeWatch& operator=(const TChangeWatch&) = delete;

  // Counts the changes seen so far (any change under watch, or lost track
  // of changes, makes it grow); the answers of look-ups made while it had a
  // value hold as long as it keeps it. 0 when nothing can be watched.
  uint64_t Generation();
  // Watches os_path (a host path in the operating system's form) when it
  // exists, and every existing directory from "/" down to it: before a
  // look-up whose answer is then kept. A directory on the way that is
  // missing ends the walk (its coming shows in the one above) and is named
  // in missing_directory (empty when none is). False when that cannot be
  // done (no inotify, or the system's limit of watches): the answer must
  // not be kept.
  bool Watch(std::string_view os_path, std::string* missing_directory = nullptr);

 private:
  // Adds the watch of a directory on the way, for its entry next (folded),
  // or of the path looked up itself when next is null.
  bool WatchOne(const std::string& os_path, const std::string* next);
  // Reads the events waiting; true when one of them counts. Under the lock.
  bool Drain();

  int fd_ = -1;
  std::mutex mutex_;
  // Written under the lock, read without it too (see Generation).
  std::atomic<uint64_t> generation_{1};
  std::atomic<bool> draining_{false};
  // Paths watched since the last change (with the entry next, for a
  // directory): asked again only after a change, which may have removed the
  // watch with its file.
  std::unordered_set<std::string> watched_;
  // The entries (folded) that count in each watched directory.
  std::unordered_map<int, std::unordered_set<std::string>> steps_;
};

// The process's one watch.
TChangeWatch& FileChanges();

}  // namespace paths
