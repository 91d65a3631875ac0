/*
 * Confines the files pages read and write to a set of root directories, and reads and replaces
 * whole files. FullName joins a page's name to its directory; FileToRead and FileToWrite resolve
 * the result, or a missing file's deepest existing ancestor, and CheckInside refuses anything not
 * strictly below a root. The free functions then work on resolved host paths.
 */
#include "webapp/pagefiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/paths/paths.h"

namespace webapp {
namespace {

std::optional<std::string> RealPath(const std::string& host_path) {
  char resolved[PATH_MAX];
  if (::realpath(host_path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

// The resolved form of a host path that may not exist yet: its deepest
// existing ancestor resolved, then the rest as written.
std::string RealPathOfMaybeMissing(const std::string& host_path) {
  // Walks up one step at a time until realpath succeeds, collecting the dropped steps in rest. For
  // example, /srv/www/new/a.txt with only /srv/www existing gives realpath(/srv/www) + /new/a.txt;
  // a missing relative name with no slash comes back unchanged.
  std::string existing = host_path;
  std::string rest;
  while (true) {
    if (std::optional<std::string> real = RealPath(existing.empty() ? "/" : existing)) {
      if (rest.empty()) return *real;
      return (real->back() == '/' ? *real : *real + "/") + rest;
    }
    const size_t slash = existing.find_last_of('/');
    if (slash == std::string::npos) return host_path;
    const std::string step = existing.substr(slash + 1);
    rest = rest.empty() ? step : step + "/" + rest;
    existing.resize(slash);
  }
}

bool HasDotDotStep(std::string_view name) {
  size_t start = 0;
  // Steps are split at both slash kinds. start may equal name.size(), so the step after a trailing
  // separator is tested too. a/../b is caught, a..b is not.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

bool IsAbsolute(std::string_view name) {
  // front() needs a non-empty name, which FullName ensures by refusing an empty one first; a
  // second character ':' marks a drive-letter path.
  return name.front() == '/' || name.front() == '\\' || (name.size() > 1 && name[1] == ':');
}

[[noreturn]] void Refuse(std::string_view name) {
  throw EPageFileRefused("Access to the file \"" + std::string(name) + "\" is refused");
}

[[noreturn]] void RaiseSystem(const char* what, std::string_view name, int error) {
  throw rtl::EFCreateError(std::string(what) + " \"" + std::string(name) + "\". " + std::strerror(error));
}

bool IsDirectory(const std::string& host_path) {
  struct stat info;
  return ::stat(host_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Closes a descriptor and removes the temporary file unless released.
class TempFile {
 public:
  TempFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Sets fd_ to -1 so the destructor does not close the descriptor again; the result lets the
  // caller raise on a failed close.
  int Close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }
  void Release() { path_.clear(); }

 private:
  std::string path_;
  int fd_;
};

}  // namespace

TPageFileRoots::TPageFileRoots(const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    if (dir.empty()) continue;
    std::optional<std::string> real;
    try {
      real = RealPath(paths::ToOs(paths::FullPath(dir)));
    } catch (const std::exception&) {
      continue;  // a directory no path can be made of admits nothing
    }
    // The whole file system as a root would admit everything.
    if (!real || *real == "/") continue;
    // The trailing slash makes CheckInside a test on whole steps: root /srv/www/ admits /srv/www/a
    // but not /srv/wwwx/a.
    real_roots_.push_back(*real + "/");
  }
}

std::string TPageFileRoots::FullName(std::string_view name, std::string_view page_dir) const {
  // A name with a NUL byte or any .. step is refused before joining, as RealPathOfMaybeMissing
  // appends unresolved steps as written.
  if (name.empty() || name.find('\0') != std::string_view::npos || HasDotDotStep(name)) Refuse(name);
  std::string joined = IsAbsolute(name) ? std::string(name) : std::string(page_dir) + std::string(name);
  try {
    return paths::FullPath(joined);
  } catch (const std::exception&) {
    Refuse(name);
  }
}

void TPageFileRoots::CheckInside(const std::string& real, std::string_view name) const {
  for (const std::string& root : real_roots_)
    if (real.compare(0, root.size(), root) == 0 && real.size() > root.size()) return;
  Refuse(name);
}

std::optional<std::string> TPageFileRoots::FileToRead(std::string_view name, std::string_view page_dir) const {
  if (name.empty()) return std::nullopt;
  const std::string full = FullName(name, page_dir);
  if (std::optional<std::string> found = paths::FindFile(full)) {
    // The check is made on the resolved path, so a link inside a root that points outside it is
    // refused.
    if (std::optional<std::string> real = RealPath(paths::ToOs(*found))) {
      CheckInside(*real, name);
      struct stat info;
      // A directory or other non-regular file inside a root reads as missing.
      if (::stat(real->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
      return real;
    }
  }
  // Missing: refused all the same when it would lie outside, so a page
  // cannot probe for files elsewhere.
  CheckInside(RealPathOfMaybeMissing(paths::ToOs(full)), name);
  return std::nullopt;
}

std::string TPageFileRoots::FileToWrite(std::string_view name, std::string_view page_dir) const {
  const std::string full = FullName(name, page_dir);
  // An existing target is returned resolved, so the write replaces the file a link points to, not
  // the link.
  if (std::optional<std::string> found = paths::FindFile(full)) {
    if (std::optional<std::string> real = RealPath(paths::ToOs(*found))) {
      CheckInside(*real, name);
      return *real;
    }
  }
  const size_t slash = full.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : full.substr(0, slash);
  const std::string base = slash == std::string::npos ? full : full.substr(slash + 1);
  if (base.empty()) Refuse(name);
  std::optional<std::string> found_dir = paths::FindFile(dir.empty() ? "/" : dir);
  std::optional<std::string> real_dir;
  if (found_dir) real_dir = RealPath(paths::ToOs(*found_dir));
  if (!real_dir) {
    // The containment check comes before the error, so a name outside the roots is refused rather
    // than reported as not found.
    CheckInside(RealPathOfMaybeMissing(paths::ToOs(full)), name);
    RaiseSystem("Cannot create file", name, ENOENT);
  }
  // Only the parent is resolved; the new name is joined as written, and the result must still fall
  // inside a root.
  const std::string target = (real_dir->back() == '/' ? *real_dir : *real_dir + "/") + paths::ToOs(base);
  CheckInside(target, name);
  return target;
}

std::string ReadWholeFile(const std::string& host_path) {
  // O_NOFOLLOW fails the open when the last step is a symbolic link. The type and size checks use
  // fstat on the open descriptor, so they and the read concern the same file.
  const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw rtl::EFOpenError("Cannot open file \"" + host_path + "\". " + std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    throw rtl::EFOpenError("Cannot open file \"" + host_path + "\". Not a regular file");
  if (info.st_size > kMaxSentFileSize)
    throw rtl::EFOpenError("File \"" + host_path + "\" is larger than " + std::to_string(kMaxSentFileSize) +
                           " bytes");
  std::string content(static_cast<size_t>(info.st_size), '\0');
  size_t got = 0;
  while (got < content.size()) {
    const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw rtl::EReadError("Cannot read file \"" + host_path + "\". " + std::strerror(errno));
    if (n == 0) break;  // the file shrank meanwhile
    got += static_cast<size_t>(n);
  }
  content.resize(got);
  return content;
}

std::string CrLfLines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  // Each lone CR, lone LF or CR LF pair becomes one CR LF, and a last line without an end gets
  // one. For example, a\nb\r\nc\rd gives a\r\nb\r\nc\r\nd\r\n, and empty text stays empty.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else {
      out += c;
    }
  }
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') out += "\r\n";
  return out;
}

void ReplaceFile(const std::string& host_path, std::string_view content) {
  if (IsDirectory(host_path)) RaiseSystem("Cannot create file", host_path, EISDIR);
  const size_t slash = host_path.find_last_of('/');
  // The temporary file lives in the target's own directory, so the rename stays within one file
  // system. For example, /f gives /.f.XXXXXX and a bare f gives ./.f.XXXXXX.
  const std::string dir = slash == std::string::npos ? "." : host_path.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  std::string pattern = (dir == "/" ? "/" : dir + "/") + "." + base + ".XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) RaiseSystem("Cannot create file", host_path, errno);
  TempFile temp(pattern, fd);

  struct stat existing;
  // A replaced file keeps its permission bits; a new one gets 0644.
  const mode_t mode = ::stat(host_path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
  if (::fchmod(temp.fd(), mode) != 0) RaiseSystem("Cannot create file", host_path, errno);
  size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(temp.fd(), content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseSystem("Cannot write file", host_path, errno);
    written += static_cast<size_t>(n);
  }
  // On the disk before the name points at it: a crash leaves the old file
  // or the new one, never an empty one.
  if (::fsync(temp.fd()) != 0) RaiseSystem("Cannot write file", host_path, errno);
  if (temp.Close() != 0) RaiseSystem("Cannot write file", host_path, errno);
  if (::rename(temp.path().c_str(), host_path.c_str()) != 0) RaiseSystem("Cannot create file", host_path, errno);
  // After the rename, Release stops the destructor from unlinking whatever the temporary name now
  // leads to.
  temp.Release();
}

}  // namespace webapp
