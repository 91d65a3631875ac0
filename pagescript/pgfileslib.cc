/*
 * Implements the page engine's file library: name-splitting functions, existence, age and
 * attribute tests, typed binary stream files and buffered text files. Every script file name
 * passes GuardedName and then OpenBeneath, which opens it relative to the engine's IncludePath
 * through openat2 with RESOLVE_BENEATH, or a step-by-step walk where that call is missing, and
 * falls back to a case-insensitive match for existing files. Open files become TsObj or TfObj
 * objects that the script holds under integer handles; each function takes its handle from
 * argument 0, and CloseHandle frees it. RegisterFunctions binds each table entry to the engine as
 * a TFilesFunc.
 */
#include "pagescript/pgfileslib.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <bit>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "pagescript/pgscript.h"
#include "platform/paths/paths.h"
#include "platform/rtl/dates.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"

namespace pgs {

// Text-file failures use this kind, apart from the ERTE raised for refused names and handles.
RTL_DECLARE_EXCEPTION(EInOutError, Exception);

namespace {

constexpr char kTraversalText[] = "You can't use \"..\\\" in a filename!";
constexpr char kReadErrorText[] = "Stream read error";
// Text files read through a buffer of this size.
constexpr size_t kTextBufferSize = 64 * 1024;
// Files one run may hold open at once: descriptors are the process's, and
// a page that opens files in a loop without closing them would otherwise
// take those that the server's connections and attachments need.
constexpr size_t kMaxOpenFiles = 256;
// Largest size sSize can report in a script integer.
constexpr int64_t kMaxScriptSize = 2147483647;

// A colon splits steps too, so a drive-style prefix counts as its own step when names are checked.
bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

std::string ErrnoText(int err) { return std::strerror(err); }

// The descriptor of a directory or file, closed at scope end.
class Fd {
 public:
  // -1 means nothing is held; only a non-negative descriptor is closed.
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes the held descriptor first, so each step of WalkBeneath releases the directory before
  // it.
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The walk where openat2 is missing: each step opened with O_NOFOLLOW, so
// no link is followed at all.
int WalkBeneath(int dir, const std::string& rel, int flags, unsigned mode) {
  // Works on a duplicate so that resetting or destroying current never closes the caller's dir.
  Fd current(::dup(dir));
  size_t start = 0;
  for (;;) {
    // Splits rel at '/'. Example: "a/b/c" opens a and then b as O_PATH directories, and opens c
    // last with the caller's flags.
    const size_t slash = rel.find('/', start);
    const std::string step = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // The final step also gets O_NOFOLLOW, so a symbolic link as the file itself fails to open.
    if (slash == std::string::npos)
      return ::openat(current.get(), step.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    // GuardedName leaves no ".." step, and O_NOFOLLOW refuses a linked directory, so each step
    // only goes downward.
    const int next = ::openat(current.get(), step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Returns -1 with openat's errno for the caller to inspect.
    if (next < 0) return -1;
    current.reset(next);
    start = slash + 1;
  }
}

}  // namespace

// Traces: "a\..\b.txt" has a ".." step, so only "b.txt" is kept; "x/.." keeps ".." and is refused;
// "..\sub\" keeps "" and is refused; "\\dir\f" loses its leading separators and becomes "dir/f". A
// NUL anywhere is refused, because the name is later passed as a C string.
std::string GuardedName(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) throw ERTE(kTraversalText);
  // A ".." step in any spelling keeps only the last part of the name.
  bool has_parent_step = false;
  size_t start = 0;
  // The loop runs to i == size, so the last step is tested too.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || IsSeparator(name[i])) {
      if (name.substr(start, i - start) == "..") has_parent_step = true;
      start = i + 1;
    }
  }
  std::string_view kept = name;
  if (has_parent_step) {
    size_t last = name.size();
    while (last > 0 && !IsSeparator(name[last - 1])) --last;
    kept = name.substr(last);
    if (kept.empty() || kept == "..") throw ERTE(kTraversalText);
  }
  while (!kept.empty() && (kept.front() == '\\' || kept.front() == '/')) kept.remove_prefix(1);
  if (kept.empty()) throw ERTE("Empty file name.");
  std::string out(kept);
  // Converted to '/' because OpenAt2 and WalkBeneath split steps at '/'.
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

namespace {

// RESOLVE_BENEATH makes the kernel refuse any resolution that leaves dir, with errno EXDEV, and
// RESOLVE_NO_MAGICLINKS refuses magic links. Links that stay beneath dir are followed.
int OpenAt2(int dir, const std::string& rel, int flags, unsigned mode) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  // openat2 requires mode 0 unless O_CREAT is given.
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  int fd = static_cast<int>(::syscall(SYS_openat2, dir, rel.c_str(), &how, sizeof how));
  // In the fallback walk no link is followed at all, which is stricter than openat2.
  if (fd < 0 && errno == ENOSYS) fd = WalkBeneath(dir, rel, flags, mode);
  return fd;
}

// The entry of directory dir (beneath base) whose name matches last without
// regard to letter case, as Windows finds files; "" when none does.
std::string FindIgnoringCase(int base, const std::string& dir, const std::string& last) {
  // An empty dir means the base directory itself.
  const int fd = OpenAt2(base, dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return "";
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return "";
  }
  // A name that paths::FromOs rejects never matches. If wanted is rejected, the loop does not run
  // and "" is returned.
  const std::optional<std::string> wanted = paths::FromOs(last);
  std::string found;
  // Stops at the first match in readdir order, so when names differ only in case, whichever
  // readdir returns first is chosen.
  while (wanted && found.empty()) {
    const dirent* e = ::readdir(d);
    if (e == nullptr) break;
    const std::optional<std::string> entry = paths::FromOs(e->d_name);
    if (entry && rtl::AnsiSameText(*entry, *wanted)) found = e->d_name;
  }
  ::closedir(d);
  return found;
}

}  // namespace

// Returns a descriptor, or -1 with errno set. Raises ERTE for a refused name, a missing or root
// page directory, or a path the kernel found leaving it.
int OpenBeneath(const std::string& include_path, std::string_view name, int flags, unsigned mode) {
  const std::string rel = paths::ToOs(GuardedName(name));
  const std::string dir_path = include_path.empty() ? std::string() : paths::HostPath(include_path);
  if (dir_path.empty() || dir_path == "/") throw ERTE("No page directory for file access.");
  Fd dir(::open(dir_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) throw ERTE("No page directory for file access.");
  // An existing file of another letter case is the one meant; a new file
  // keeps the name as written.
  int fd = OpenAt2(dir.get(), rel, flags & ~O_CREAT, mode);
  if (fd < 0 && errno == ENOENT) {
    const size_t slash = rel.rfind('/');
    const std::string dir_part = slash == std::string::npos ? "" : rel.substr(0, slash);
    // When rel has no '/', slash is npos and slash + 1 wraps to 0, so the whole rel is the last
    // step. Example: "Data/Log.TXT" missing while "Data/log.txt" exists opens the latter; the
    // directory part must match exactly.
    const std::string other = FindIgnoringCase(dir.get(), dir_part, rel.substr(slash + 1));
    // Reset because FindIgnoringCase may change errno; a caller that sees -1 then reports that the
    // file was not found.
    errno = ENOENT;
    if (!other.empty()) fd = OpenAt2(dir.get(), dir_part.empty() ? other : dir_part + "/" + other, flags & ~O_CREAT, mode);
    if (fd < 0 && (flags & O_CREAT)) fd = OpenAt2(dir.get(), rel, flags, mode);
  }
  // EXDEV comes from RESOLVE_BENEATH refusing to leave the page directory.
  if (fd < 0 && errno == EXDEV) throw ERTE(kTraversalText);
  return fd;
}

// ---- name functions ----

std::string ExtractFilePath(std::string_view name) {
  // These functions treat LastDelimiter's result as a 1-based position, 0 when there is none.
  // Example: "c:\dir\f.txt" has its last '\' at 7, so the path is "c:\dir\" and the name is
  // "f.txt".
  const int64_t i = rtl::LastDelimiter("\\:", name);
  return std::string(name.substr(0, static_cast<size_t>(i)));
}

std::string ExtractFileDir(std::string_view name) {
  int64_t i = rtl::LastDelimiter("\\:", name);
  // Drops the trailing backslash unless the character before it is also a delimiter. "c:\dir\f"
  // gives "c:\dir", while "c:\f" keeps "c:\" because ':' precedes the '\'.
  if (i > 1 && name[static_cast<size_t>(i - 1)] == '\\' && !rtl::IsDelimiter("\\:", name, i - 1)) --i;
  return std::string(name.substr(0, static_cast<size_t>(i)));
}

std::string ExtractFileName(std::string_view name) {
  return std::string(name.substr(static_cast<size_t>(rtl::LastDelimiter("\\:", name))));
}

std::string ExtractFileExt(std::string_view name) {
  const int64_t i = rtl::LastDelimiter(".\\:", name);
  // Only a dot after the last '\' or ':' counts: "a.b\c" has no extension, and "f.txt" gives
  // ".txt".
  if (i > 0 && name[static_cast<size_t>(i - 1)] == '.') return std::string(name.substr(static_cast<size_t>(i - 1)));
  return "";
}

std::string ExtractFileDrive(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') return std::string(name.substr(0, 2));
  // Counts backslashes after the leading pair and stops at the second: "\\srv\share\f" gives
  // "\\srv\share". With no further backslash, as in "\\srv", the result is "".
  if (name.size() >= 2 && name[0] == '\\' && name[1] == '\\') {
    // \\server\share
    size_t i = 2, slashes = 0;
    for (; i < name.size(); ++i)
      if (name[i] == '\\' && ++slashes == 2) break;
    if (slashes >= 1) return std::string(name.substr(0, i));
  }
  return "";
}

namespace {

// ---- script objects ----

// An open typed stream file. Reads and writes go to the object's own 64-bit
// position; a file opened by sAppend writes at the file's current end under
// a lock, so concurrent appenders never overwrite each other, until the
// script seeks.
class TsObj : public TpgObject {
 public:
  TsObj(int fd, bool append) : fd_(fd), append_(append) {
    FreeAfterRun = true;
    // Append mode starts at the current end, so reads also begin there.
    if (append_) pos_ = Size();
  }
  ~TsObj() override { ::close(fd_); }

  // Sizes come from fstat on each call, so growth from other writers of the same file is seen.
  int64_t Size() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw rtl::EReadError(kReadErrorText);
    return st.st_size;
  }
  int64_t Position() const { return pos_; }
  void Seek(int64_t pos) {
    // Any seek ends append mode for good; later writes go to the object's own position.
    append_ = false;
    pos_ = pos;
  }

  // One value: the whole buffer in one write.
  void Write(const std::string& bytes) {
    if (append_) {
      // A zeroed flock with l_len 0 locks the whole file. F_OFD_SETLKW waits for the lock, which
      // belongs to this open file description. Under the lock, the size is read again, so the
      // write lands after anything another appender wrote.
      flock lock{};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      if (::fcntl(fd_, F_OFD_SETLKW, &lock) != 0) throw rtl::EWriteError("Stream write error");
      pos_ = Size();
      WriteAt(bytes);
      lock.l_type = F_UNLCK;
      ::fcntl(fd_, F_OFD_SETLK, &lock);
    } else {
      WriteAt(bytes);
    }
  }

  // Exactly n bytes, or "Stream read error" with the position unchanged.
  void Read(void* out, size_t n) {
    size_t done = 0;
    while (done < n) {
      // pread leaves the descriptor's offset alone; all positioning uses pos_. A return of 0 (end
      // of file) raises the read error.
      const ssize_t r = ::pread(fd_, static_cast<char*>(out) + done, n - done, pos_ + static_cast<int64_t>(done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) throw rtl::EReadError(kReadErrorText);
      done += static_cast<size_t>(r);
    }
    // The position advances only after all n bytes were read; a failed read leaves it unchanged.
    pos_ += static_cast<int64_t>(n);
  }

 private:
  void WriteAt(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      // A return of 0 raises like an error instead of looping forever.
      const ssize_t w = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, pos_ + static_cast<int64_t>(done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) throw rtl::EWriteError("Stream write error");
      done += static_cast<size_t>(w);
    }
    pos_ += static_cast<int64_t>(bytes.size());
  }

  int fd_;
  bool append_;
  int64_t pos_ = 0;
};

// An open text file, read or written through its own buffer.
class TfObj : public TpgObject {
 public:
  // output selects the direction of the whole object; log receives close failures from the
  // destructor, which must not raise.
  TfObj(int fd, bool output, std::function<void(std::string_view)> log)
      : fd_(fd), output_(output), log_(std::move(log)) {
    FreeAfterRun = true;
  }
  // The end-of-run close cannot raise: it logs.
  ~TfObj() override {
    // Close sets fd_ to -1 first, so a closed object is never flushed or closed twice.
    if (fd_ < 0) return;
    try {
      Close();
    } catch (const std::exception& e) {
      if (log_) log_(std::string("Closing a text file failed: ") + e.what());
    }
  }

  // Flushes and closes; a failure raises.
  void Close() {
    // The descriptor is taken before any failure can raise, so the object counts as closed even
    // when the flush or close fails.
    const int fd = std::exchange(fd_, -1);
    bool ok = true;
    int err = 0;
    if (output_ && !buffer_.empty()) ok = WriteAll(fd, buffer_, err);
    buffer_.clear();
    // When the flush failed, its error is the one reported, not the close's.
    if (::close(fd) != 0 && ok) {
      ok = false;
      err = errno;
    }
    if (!ok) throw EInOutError("I/O error: " + ErrnoText(err));
  }

  void Write(std::string_view text) {
    if (!output_) throw EInOutError("File not open for output");
    buffer_ += text;
    // Flushes once 64 KiB are buffered; smaller writes wait for a later Write or for Close.
    if (buffer_.size() >= kTextBufferSize) {
      int err = 0;
      if (!WriteAll(fd_, buffer_, err)) throw EInOutError("I/O error: " + ErrnoText(err));
      buffer_.clear();
    }
  }

  bool Eof() {
    if (output_) throw EInOutError("File not open for input");
    // May read from the file to learn whether bytes remain.
    return !Fill();
  }

  // The rest of the line; pass_end also takes its CR LF, LF or CR.
  std::string ReadLine(bool pass_end, int64_t max_length) {
    if (output_) throw EInOutError("File not open for input");
    std::string line;
    while (Fill()) {
      const char* begin = buffer_.data() + read_pos_;
      const char* end = buffer_.data() + buffer_.size();
      const char* stop = begin;
      while (stop != end && *stop != '\r' && *stop != '\n') ++stop;
      // Checked before each chunk is appended, so the line never grows past max_length.
      if (static_cast<int64_t>(line.size() + static_cast<size_t>(stop - begin)) > max_length)
        throw ERTE("String too long.");
      line.append(begin, stop);
      read_pos_ += static_cast<size_t>(stop - begin);
      // A line end was found in the buffer; otherwise the loop refills and continues the same
      // line.
      if (stop != end) break;
    }
    if (pass_end && Fill()) {
      const char c = buffer_[read_pos_++];
      // Fill may refill between the CR and the LF, so a CR LF split across two buffer loads is
      // still passed as one line end.
      if (c == '\r' && Fill() && buffer_[read_pos_] == '\n') ++read_pos_;
    }
    return line;
  }

 private:
  static bool WriteAll(int fd, const std::string& bytes, int& err) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        err = w < 0 ? errno : EIO;
        return false;
      }
      done += static_cast<size_t>(w);
    }
    return true;
  }

  // True when unread bytes are in the buffer.
  bool Fill() {
    if (read_pos_ < buffer_.size()) return true;
    // The buffer is sized to receive the read and then shrunk to the byte count, so size() always
    // marks the end of valid data.
    buffer_.resize(kTextBufferSize);
    read_pos_ = 0;
    ssize_t r;
    do r = ::read(fd_, buffer_.data(), kTextBufferSize);
    while (r < 0 && errno == EINTR);
    if (r < 0) {
      buffer_.clear();
      throw EInOutError("I/O error: " + ErrnoText(errno));
    }
    buffer_.resize(static_cast<size_t>(r));
    return r > 0;
  }

  int fd_;
  bool output_;
  std::function<void(std::string_view)> log_;
  std::string buffer_;
  size_t read_pos_ = 0;
};

// ---- argument access and handles ----

Value Arg(TArgList& args, int i) {
  Value v;
  // Each call evaluates the argument again.
  args.Items(i).Eval(v);
  return v;
}
std::string StrArg(TArgList& args, int i) { return ToText(Arg(args, i)); }
int32_t IntArg(TArgList& args, int i) { return ToInteger(Arg(args, i)); }

template <class T>
T& Handle(TPageScript& script, TArgList& args) {
  // Errors from ObjectByHandle pass through; an object of another kind raises "Invalid Handle
  // type."
  auto* object = dynamic_cast<T*>(&script.ObjectByHandle(IntArg(args, 0)));
  if (object == nullptr) throw ERTE("Invalid Handle type.");
  return *object;
}

// Closing an empty slot does nothing; a handle of another kind is refused.
template <class T>
void CloseHandle(TPageScript& script, TArgList& args) {
  const int32_t handle = IntArg(args, 0);
  TpgObject* object = nullptr;
  try {
    object = &script.ObjectByHandle(handle);
  } catch (const ERTE& e) {
    // Only the "Handle Closed." error makes a close a no-op; any other ERTE raises.
    if (std::string_view(e.Message()) == "Handle Closed.") return;
    throw;
  }
  auto* typed = dynamic_cast<T*>(object);
  if (typed == nullptr) throw ERTE("Invalid Handle type.");
  // Only text files need an explicit Close to flush. If that raises, the handle is still freed
  // before the error goes on.
  if constexpr (std::is_same_v<T, TfObj>) {
    try {
      typed->Close();
    } catch (...) {
      script.FreeObject(handle);
      throw;
    }
  }
  script.FreeObject(handle);
}

using Body = void (*)(TPageScript& script, TArgList& args, Value& result);

class TFilesFunc : public TFunction {
 public:
  // One class serves every library function, binding a table body to the engine. Eval ignores its
  // first argument.
  TFilesFunc(TPageScript& script, const char* name, TTypeSet result, Body body)
      : TFunction(name, result), script_(script), body_(body) {}
  void Eval(int, TArgList& args, Value& result) override { body_(script_, args, result); }

 private:
  TPageScript& script_;
  Body body_;
};

// ---- tests ----

// The status of a guarded name, false when it does not exist. A name of
// nothing but separators, the empty one included, leaves the page
// directory itself: it is asked about, not refused.
bool StatBeneath(TPageScript& script, TArgList& args, struct stat& st) {
  std::string name = StrArg(args, 0);
  // Maps "" and names made only of separators to ".", which GuardedName accepts, so they ask about
  // the page directory itself.
  if (name.find_first_not_of("\\/") == std::string::npos) name = ".";
  Fd fd(OpenBeneath(script.IncludePath, name, O_PATH));
  return fd.get() >= 0 && ::fstat(fd.get(), &st) == 0;
}

void FileExists(TPageScript& script, TArgList& args, Value& result) {
  struct stat st;
  result = StatBeneath(script, args, st) && !S_ISDIR(st.st_mode);
}

void DirectoryExists(TPageScript& script, TArgList& args, Value& result) {
  struct stat st;
  result = StatBeneath(script, args, st) && S_ISDIR(st.st_mode);
}

void FileAge(TPageScript& script, TArgList& args, Value& result) {
  struct stat st;
  // A directory has no age here, as for fileexists it is no file.
  if (!StatBeneath(script, args, st) || S_ISDIR(st.st_mode)) {
    result = int32_t{-1};
    return;
  }
  tm local{};
  const time_t t = st.st_mtim.tv_sec;
  localtime_r(&t, &local);
  if (local.tm_year < 80) {
    result = int32_t{-1};
    return;
  }
  // Packs the local time into 32 bits: seconds/2 in bits 0-4, minute 5-10, hour 11-15, day 16-20,
  // month 21-24, years since 1980 from bit 25. A time of 13:45:31 stores 15 for the seconds, so
  // odd seconds round down. Years before 1980 return -1.
  const uint32_t packed = (static_cast<uint32_t>(local.tm_year - 80) << 25) |
                          (static_cast<uint32_t>(local.tm_mon + 1) << 21) |
                          (static_cast<uint32_t>(local.tm_mday) << 16) | (static_cast<uint32_t>(local.tm_hour) << 11) |
                          (static_cast<uint32_t>(local.tm_min) << 5) | (static_cast<uint32_t>(local.tm_sec / 2));
  result = static_cast<int32_t>(packed);
}

void FileDateToDateTime(TPageScript&, TArgList& args, Value& result) {
  result = rtl::FileDateToDateTime(IntArg(args, 0));
}

// 16 for a directory, 32 (archive) for a file, plus 1 when read-only.
void FileGetAttr(TPageScript& script, TArgList& args, Value& result) {
  struct stat st;
  if (!StatBeneath(script, args, st)) {
    result = int32_t{-1};
    return;
  }
  int32_t attr = S_ISDIR(st.st_mode) ? 16 : 32;
  // Read-only is judged only by the owner's write bit.
  if (!(st.st_mode & S_IWUSR)) attr |= 1;
  result = attr;
}

template <std::string (*F)(std::string_view)>
void NameFunc(TPageScript&, TArgList& args, Value& result) {
  result = F(StrArg(args, 0));
}

// Raises ERTE when the script holds as many files as a run may.
void CheckOpenFiles(const TPageScript& script) {
  // Counts both stream and text file objects against one limit.
  const size_t open = script.CountObjects([](const TpgObject& object) {
    return dynamic_cast<const TsObj*>(&object) != nullptr || dynamic_cast<const TfObj*>(&object) != nullptr;
  });
  if (open >= kMaxOpenFiles) throw ERTE("Too many open files: a page may hold " + IntText(kMaxOpenFiles) + " at once.");
}

// ---- typed stream files ----

// Returns the new handle.
int32_t OpenStream(TPageScript& script, TArgList& args, int flags, bool append) {
  const std::string name = StrArg(args, 0);
  // Checked before opening, so a refusal never leaves a descriptor open.
  CheckOpenFiles(script);
  const int fd = OpenBeneath(script.IncludePath, name, flags);
  if (fd < 0) {
    // errno is saved before building the message strings, which could change it.
    const int err = errno;
    if (flags & O_CREAT) throw rtl::EFCreateError("Cannot create file \"" + name + "\". " + ErrnoText(err));
    throw rtl::EFOpenError("Cannot open file \"" + name + "\". " + ErrnoText(err));
  }
  return script.AddObject(std::make_unique<TsObj>(fd, append));
}

void SCreate(TPageScript& s, TArgList& a, Value& r) { r = OpenStream(s, a, O_RDWR | O_CREAT | O_TRUNC, false); }
void SOpen(TPageScript& s, TArgList& a, Value& r) { r = OpenStream(s, a, O_RDWR, false); }
// Opens without O_CREAT, so appending to a missing file fails. The end position comes from TsObj's
// append mode, not from O_APPEND.
void SAppend(TPageScript& s, TArgList& a, Value& r) { r = OpenStream(s, a, O_RDWR, true); }

void SSize(TPageScript& script, TArgList& args, Value& result) {
  const int64_t size = Handle<TsObj>(script, args).Size();
  // Files of 2 GiB and more cannot be reported in a script integer.
  if (size > kMaxScriptSize) throw ERTE("File too large for sSize.");
  result = static_cast<int32_t>(size);
}

void SSeek(TPageScript& script, TArgList& args, Value&) {
  TsObj& s = Handle<TsObj>(script, args);
  const int32_t pos = IntArg(args, 1);
  // Only negative positions are refused; a seek past the end is allowed, and reads there fail.
  if (pos < 0) throw ERTE("Invalid seek position (" + IntText(pos) + ").");
  s.Seek(pos);
}

void SClose(TPageScript& script, TArgList& args, Value&) { CloseHandle<TsObj>(script, args); }

void SEof(TPageScript& script, TArgList& args, Value& result) {
  TsObj& s = Handle<TsObj>(script, args);
  result = s.Position() >= s.Size();
}

// Each value is stored as one tag byte followed by its bytes. Example: the string "hi" takes 7
// bytes: tag 0, the length 2 in 4 little-endian bytes, then 'h' and 'i'.
enum Tag : uint8_t { kTagString = 0, kTagInteger = 1, kTagFloat = 2, kTagBoolean = 3 };

void AppendLe(std::string& out, const void* p, size_t n) {
  // Values are copied in memory order, so the file layout is little-endian only on a little-endian
  // host; the assertion stops other builds.
  static_assert(std::endian::native == std::endian::little);
  out.append(static_cast<const char*>(p), n);
}

void ReadTag(TsObj& s, Tag expected) {
  uint8_t tag;
  // The tag byte is consumed before the comparison, so after a mismatch the position is one byte
  // past it.
  s.Read(&tag, 1);
  if (tag != expected)
    throw rtl::EReadError("Error reading file (" + IntText(tag) + " instead of " + IntText(expected) + ")!");
}

void SWriteString(TPageScript& script, TArgList& args, Value&) {
  TsObj& s = Handle<TsObj>(script, args);
  const std::string text = StrArg(args, 1);
  // The stream holds a 32-bit length.
  if (static_cast<int64_t>(text.size()) > std::min<int64_t>(MaxLibraryString(script), INT32_MAX))
    throw ERTE("String too long.");
  const int32_t n = static_cast<int32_t>(text.size());
  std::string bytes(1, static_cast<char>(kTagString));
  AppendLe(bytes, &n, 4);
  bytes += text;
  s.Write(bytes);
}

void SReadString(TPageScript& script, TArgList& args, Value& result) {
  TsObj& s = Handle<TsObj>(script, args);
  ReadTag(s, kTagString);
  int32_t n;
  s.Read(&n, 4);
  // Checked before allocating: the bytes must be there.
  if (n < 0 || n > s.Size() - s.Position()) throw rtl::EReadError(kReadErrorText);
  CheckLibraryString(script, n);
  std::string text(static_cast<size_t>(n), '\0');
  s.Read(text.data(), text.size());
  result = std::move(text);
}

void SWriteInteger(TPageScript& script, TArgList& args, Value&) {
  TsObj& s = Handle<TsObj>(script, args);
  const int32_t v = IntArg(args, 1);
  std::string bytes(1, static_cast<char>(kTagInteger));
  AppendLe(bytes, &v, 4);
  s.Write(bytes);
}

void SReadInteger(TPageScript& script, TArgList& args, Value& result) {
  TsObj& s = Handle<TsObj>(script, args);
  ReadTag(s, kTagInteger);
  int32_t v;
  s.Read(&v, 4);
  result = v;
}

void SWriteFloat(TPageScript& script, TArgList& args, Value&) {
  TsObj& s = Handle<TsObj>(script, args);
  const double v = ToFloat(Arg(args, 1));
  std::string bytes(1, static_cast<char>(kTagFloat));
  AppendLe(bytes, &v, 8);
  s.Write(bytes);
}

void SReadFloat(TPageScript& script, TArgList& args, Value& result) {
  TsObj& s = Handle<TsObj>(script, args);
  ReadTag(s, kTagFloat);
  double v;
  s.Read(&v, 8);
  result = v;
}

void SWriteBoolean(TPageScript& script, TArgList& args, Value&) {
  TsObj& s = Handle<TsObj>(script, args);
  const bool v = ToBoolean(Arg(args, 1));
  // Writes tag 3 and then 0 or 1; reading treats any nonzero byte as true.
  s.Write(std::string{static_cast<char>(kTagBoolean), static_cast<char>(v ? 1 : 0)});
}

void SReadBoolean(TPageScript& script, TArgList& args, Value& result) {
  TsObj& s = Handle<TsObj>(script, args);
  ReadTag(s, kTagBoolean);
  uint8_t v;
  s.Read(&v, 1);
  result = v != 0;
}

// ---- text files ----

// Returns the new handle.
int32_t OpenText(TPageScript& script, TArgList& args, int flags) {
  const std::string name = StrArg(args, 0);
  CheckOpenFiles(script);
  const int fd = OpenBeneath(script.IncludePath, name, flags);
  // A missing file gives "File not found"; other failures give the system text.
  if (fd < 0) throw EInOutError(errno == ENOENT ? "File not found" : "I/O error: " + ErrnoText(errno));
  // Any access mode other than read-only makes the object an output file. The engine's LogSink
  // reaches the destructor's close.
  return script.AddObject(std::make_unique<TfObj>(fd, (flags & O_ACCMODE) != O_RDONLY, script.LogSink));
}

void FCreate(TPageScript& s, TArgList& a, Value& r) { r = OpenText(s, a, O_WRONLY | O_CREAT | O_TRUNC); }
void FOpen(TPageScript& s, TArgList& a, Value& r) { r = OpenText(s, a, O_RDONLY); }
// O_APPEND without O_CREAT, so appending to a missing file reports "File not found".
void FAppend(TPageScript& s, TArgList& a, Value& r) { r = OpenText(s, a, O_WRONLY | O_APPEND); }
void FClose(TPageScript& script, TArgList& args, Value&) { CloseHandle<TfObj>(script, args); }
void FEof(TPageScript& script, TArgList& args, Value& result) { result = Handle<TfObj>(script, args).Eof(); }

void FRead(TPageScript& script, TArgList& args, Value& result) {
  // The line end is left in place, so a second fRead at the same spot returns "" again; fReadLn
  // passes it.
  result = Handle<TfObj>(script, args).ReadLine(false, MaxLibraryString(script));
}

void FReadLn(TPageScript& script, TArgList& args, Value& result) {
  result = Handle<TfObj>(script, args).ReadLine(true, MaxLibraryString(script));
}

void FWrite(TPageScript& script, TArgList& args, Value&) {
  TfObj& f = Handle<TfObj>(script, args);
  // Each argument from index 1 onward is converted to text and buffered in order.
  for (int i = 1; i < args.Count(); ++i) f.Write(StrArg(args, i));
}

void FWriteLn(TPageScript& script, TArgList& args, Value& result) {
  FWrite(script, args, result);
  // CR LF follows the written values, so fReadLn reads each such line back in full.
  Handle<TfObj>(script, args).Write("\r\n");
}

struct FunctionEntry {
  const char* name;
  TTypeSet result;
  std::initializer_list<TTypeSet> pattern;
  Body body;
};

}  // namespace

void TpgFilesLib::RegisterFunctions() {
  auto* script = dynamic_cast<TPageScript*>(Script());
  // The file functions need the page engine's handles and IncludePath, so any other engine is
  // refused.
  if (script == nullptr) throw Exception("The file library needs a page engine.");
  constexpr TTypeSet B = tsBoolean, I = tsInteger, S = tsString;
  const FunctionEntry entries[] = {
      {"fileexists", B, {S}, FileExists},
      {"direcotryexists", B, {S}, DirectoryExists},
      {"extractfilename", S, {S}, NameFunc<ExtractFileName>},
      {"extractfilepath", S, {S}, NameFunc<ExtractFilePath>},
      {"extractfiledir", S, {S}, NameFunc<ExtractFileDir>},
      {"extractfiledrive", S, {S}, NameFunc<ExtractFileDrive>},
      {"extractfileext", S, {S}, NameFunc<ExtractFileExt>},
      {"fileage", I, {S}, FileAge},
      {"filedatetodatetime", tsFloat, {I}, FileDateToDateTime},
      {"filegetattr", I, {S}, FileGetAttr},
      {"sCreate", I, {S}, SCreate},
      {"sOpen", I, {S}, SOpen},
      {"sAppend", I, {S}, SAppend},
      {"sSize", I, {I}, SSize},
      {"sSeek", tsVoid, {I, I}, SSeek},
      {"sClose", tsVoid, {I}, SClose},
      {"sEof", B, {I}, SEof},
      {"sReadString", S, {I}, SReadString},
      {"sWriteString", tsVoid, {I, S}, SWriteString},
      {"sReadInteger", I, {I}, SReadInteger},
      {"sWriteInteger", tsVoid, {I, I}, SWriteInteger},
      {"sReadFloat", tsFloat, {I}, SReadFloat},
      {"sWriteFloat", tsVoid, {I, tsFloat}, SWriteFloat},
      {"sReadBoolean", B, {I}, SReadBoolean},
      {"sWriteBoolean", tsVoid, {I, B}, SWriteBoolean},
      {"fCreate", I, {S}, FCreate},
      {"fOpen", I, {S}, FOpen},
      {"fAppend", I, {S}, FAppend},
      {"fClose", tsVoid, {I}, FClose},
      {"fEof", B, {I}, FEof},
      {"fRead", S, {I}, FRead},
      {"fWrite", tsVoid, {I, tsAdd | tsOpen}, FWrite},
      {"fReadLn", S, {I}, FReadLn},
      {"fWriteLn", tsVoid, {I, tsAdd | tsOpen}, FWriteLn},
  };
  for (const FunctionEntry& e : entries) {
    // Each entry becomes its own function object, bound to this engine, with one argument pattern
    // from the table.
    auto fn = std::make_unique<TFilesFunc>(*script, e.name, e.result, e.body);
    fn->AddPattern(e.pattern);
    RegisterFunction(std::move(fn));
  }
}

}  // namespace pgs
