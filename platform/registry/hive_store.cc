/*
 * Reads and writes the hive files on disk. ReadHive keeps one parsed snapshot per file in a
 * process-wide cache behind a mutex. It parses again only when the stamp from stat differs from
 * the one taken by fstat on the descriptor it last read. ChangeHive, holding an in-process mutex
 * and an exclusive flock, parses the current file afresh, lets the caller change that private
 * copy, and replaces the file through ReplaceFile. ChangeHive leaves the cache alone; the
 * replacement was created while the old file existed, so its inode differs and the next ReadHive
 * parses it.
 */
#include "platform/registry/hive_store.h"

#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/paths/paths.h"
#include "platform/registry/reg_file.h"

namespace registry {
namespace {

// Closes a file descriptor when leaving scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

[[noreturn]] void Fail(const std::string& what, const std::string& file, int error) {
  throw ERegistryException(what + " \"" + file + "\": " + strerrordesc_np(error));
}

// What identifies one version of a hive file.
struct FileStamp {
  // The default stamp, with exists false, stands for a missing file. ReadHive and ParseFile both
  // give a missing file this stamp, so the empty hive stays cached until the file appears.
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  bool operator==(const FileStamp& other) const {
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

FileStamp StampOf(const struct stat& st) {
  return FileStamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

struct Snapshot {
  FileStamp stamp;
  std::shared_ptr<const Hive> hive;
};

// The file's text together with the stamp of exactly what was read.
bool ReadFile(const std::string& file, std::string& text, FileStamp& stamp) {
  Fd fd(open(paths::ToOs(file).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) {
    // A missing file, or a missing directory on its path, is not an error: ParseFile turns it into
    // an empty hive.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    Fail("Cannot open registry file", file, errno);
  }
  struct stat st;
  // Taking the stamp from the open descriptor, not from a path stat, ties it to the bytes read
  // even if the path is replaced in the meantime.
  if (fstat(fd.get(), &st) != 0) Fail("Cannot read registry file", file, errno);
  if (static_cast<size_t>(st.st_size) > kMaxHiveFileSize)
    throw ERegistryException("Registry file \"" + file + "\" is larger than 16 MiB");
  stamp = StampOf(st);
  text.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = read(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("Cannot read registry file", file, errno);
    if (n == 0) break;  // the file shrank while being read: keep what it held
    done += static_cast<size_t>(n);
  }
  text.resize(done);
  return true;
}

Hive ParseFile(RootKey root, const std::string& file, FileStamp& stamp) {
  std::string text;
  if (!ReadFile(file, text, stamp)) {
    stamp = FileStamp{};
    return Hive();
  }
  return ParseRegFile(text, RootName(root), file);
}

void WriteAll(int fd, const std::string& text, const std::string& file) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("Cannot write registry file", file, errno);
    done += static_cast<size_t>(n);
  }
}

void CreateDirectories(const std::string& dir) {
  std::string partial;
  for (size_t i = 0; i <= dir.size(); ++i) {
    // Makes each prefix that ends before a '/', then the whole path: "/a/b" makes "/a", then
    // "/a/b". i > 0 skips the empty prefix before a leading '/'; EEXIST is accepted.
    if (i == dir.size() || (dir[i] == '/' && i > 0)) {
      partial = dir.substr(0, i);
      if (mkdir(paths::ToOs(partial).c_str(), 0700) != 0 && errno != EEXIST)
        Fail("Cannot create registry directory", partial, errno);
    }
  }
}

// Writes text as the new content of file: a temporary file beside it,
// flushed to disk, then renamed over it.
void ReplaceFile(const std::string& dir, const std::string& file, const std::string& text) {
  struct stat old;
  const bool existed = stat(paths::ToOs(file).c_str(), &old) == 0;
  // The temporary file sits in the same directory, so rename can replace the target in one step;
  // mkostemp fills the six X's with a unique suffix.
  std::string temporary = paths::ToOs(file) + ".XXXXXX";
  Fd fd(mkostemp(temporary.data(), O_CLOEXEC));  // mode 0600
  if (!fd.ok()) Fail("Cannot create a temporary file for", file, errno);
  try {
    if (existed && fchmod(fd.get(), old.st_mode & 07777) != 0) Fail("Cannot set the mode of", file, errno);
    WriteAll(fd.get(), text, file);
    if (fsync(fd.get()) != 0) Fail("Cannot flush registry file", file, errno);
    if (rename(temporary.c_str(), paths::ToOs(file).c_str()) != 0) Fail("Cannot replace registry file", file, errno);
  } catch (...) {
    // On any failure the temporary file is removed and the target is left as it was.
    unlink(temporary.c_str());
    throw;
  }
  Fd directory(open(paths::ToOs(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Flushing the directory makes the rename itself durable; its result is not checked, and the new
  // content is already in place.
  if (directory.ok()) fsync(directory.get());
}

std::mutex& CacheMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, Snapshot>& Cache() {
  static std::map<std::string, Snapshot> cache;
  return cache;
}

std::mutex& WriteMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

const char* RootName(RootKey root) {
  switch (root) {
    case HKEY_CLASSES_ROOT:
      return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER:
      return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE:
      break;
  }
  return "HKEY_LOCAL_MACHINE";
}

std::string RegistryDirectory() {
  if (auto dir = paths::GetEnv("ORVANTA_REGISTRY"); dir && !dir->empty()) return *dir;
  if (auto config = paths::GetEnv("XDG_CONFIG_HOME"); config && !config->empty()) return *config + "/orvanta";
  return paths::GetEnv("HOME").value_or("") + "/.config/orvanta";
}

std::string HiveFile(RootKey root) {
  // Indexed by the RootKey value, so the order must follow the enum: 0 HKCR, 1 HKCU, 2 HKLM.
  static constexpr const char* kFiles[] = {"HKCR.reg", "HKCU.reg", "HKLM.reg"};
  return RegistryDirectory() + "/" + kFiles[root];
}

std::shared_ptr<const Hive> ReadHive(RootKey root) {
  const std::string file = HiveFile(root);
  std::lock_guard lock(CacheMutex());
  // operator[] creates an empty entry on first use, and its null hive forces a parse. The mutex is
  // held across the parse, so concurrent readers of any hive wait.
  Snapshot& cached = Cache()[file];
  struct stat st;
  FileStamp now;
  if (stat(paths::ToOs(file).c_str(), &st) == 0) now = StampOf(st);
  if (cached.hive && cached.stamp == now) return cached.hive;

  FileStamp read_stamp;
  auto hive = std::make_shared<const Hive>(ParseFile(root, file, read_stamp));
  // Caches the stamp of the read itself, not now. If the file changed between stat and open, the
  // next call sees a mismatch and parses again. Callers holding an older snapshot keep it alive
  // through their shared_ptr.
  cached = Snapshot{read_stamp, hive};
  return hive;
}

void ChangeHive(RootKey root, const std::function<void(Hive&)>& change) {
  const std::string dir = RegistryDirectory();
  const std::string file = HiveFile(root);
  std::lock_guard lock(WriteMutex());
  CreateDirectories(dir);
  const std::string lock_file = file + ".lock";
  Fd lock_fd(open(paths::ToOs(lock_file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock_fd.ok()) Fail("Cannot open lock file", lock_file, errno);
  while (flock(lock_fd.get(), LOCK_EX) != 0)
    if (errno != EINTR) Fail("Cannot lock", lock_file, errno);

  FileStamp stamp;
  // Reading again under the lock keeps changes another writer made after any cached snapshot. If
  // change throws, nothing is written.
  Hive hive = ParseFile(root, file, stamp);
  change(hive);
  ReplaceFile(dir, file, FormatRegFile(hive, RootName(root)));
  // The lock is released when lock_fd closes.
}

}  // namespace registry
