/*
 * Implements the stream classes. TStream's shared helpers (Size, ReadBuffer, WriteBuffer,
 * CopyFrom) are built only on the virtual Read, Write and Seek that each subclass supplies. Memory
 * streams keep their bytes in a std::string with a separate position, and check every growth
 * against the script size limit before resizing. File streams wrap a POSIX descriptor opened from
 * a name converted from cp1251 to UTF-8, and rely on the kernel for position and size.
 */
#include "platform/rtl/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace rtl {
namespace {

constexpr char kInvalidPositionText[] = "Invalid stream position";
// CopyFrom moves data through a buffer of this size.
constexpr int64_t kCopyBufferSize = 64 * 1024;

std::string OsErrorText(int error) {
  char buf[256];
  // The GNU strerror_r may return a static string instead of filling buf.
  return strerror_r(error, buf, sizeof buf);
}

// base + offset as a stream position: never negative, never overflowing.
int64_t NewPosition(int64_t base, int64_t offset) {
  int64_t position;
  // __builtin_add_overflow returns true when the sum does not fit, so both INT64_MAX + 1 and 10 +
  // (-20) = -10 raise the same EStreamError.
  if (__builtin_add_overflow(base, offset, &position) || position < 0) throw EStreamError(kInvalidPositionText);
  return position;
}

}  // namespace

// Size works through Seek alone, so it suits any subclass: it saves the position, seeks to the end
// to learn the size, then restores the position so the caller sees no change.
int64_t TStream::Size() {
  const int64_t position = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A count of 0 or less never calls Read, so ReadBuffer(nullptr, 0) is allowed; any shorter
  // transfer is an error rather than a partial result.
  if (count > 0 && Read(buffer, count) != count) throw EReadError(kReadErrorText);
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EWriteError(kWriteErrorText);
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // Count 0 rewinds the source and takes its whole size; a negative count falls through to return
  // 0.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  if (count <= 0) return 0;
  // The buffer is capped at 64 KiB, so a small copy allocates only what it needs. A count of
  // 150000 moves chunks of 65536, 65536 and 18928 bytes.
  std::vector<char> buffer(static_cast<size_t>(std::min(count, kCopyBufferSize)));
  for (int64_t left = count; left > 0;) {
    const int64_t n = std::min(left, static_cast<int64_t>(buffer.size()));
    // ReadBuffer raises on a short source, so chunks written before that point stay in the target.
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t size = Size();
  // A position left past the end by Seek reads nothing instead of failing.
  if (count <= 0 || position_ >= size) return 0;
  const int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TCustomMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // The end position is checked for overflow and against the script size limit before any memory
  // is touched. Resizing fills any gap with zeros: with size 4 and position 10, writing 2 bytes
  // gives size 12, and bytes 4 to 9 are zero.
  const int64_t end = NewPosition(position_, count);
  CheckScriptSize(static_cast<size_t>(end));
  if (end > Size()) data_.resize(static_cast<size_t>(end), '\0');
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : Size();
  position_ = NewPosition(base, offset);
  return position_;
}

void TCustomMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError(kInvalidPositionText);
  CheckScriptSize(static_cast<size_t>(size));
  data_.resize(static_cast<size_t>(size), '\0');
  // Shrinking below the position pulls the position back to the new end, so Read and Write never
  // index past data_.
  position_ = std::min(position_, size);
}

void TMemoryStream::Clear() {
  data_.clear();
  // clear() alone keeps the capacity; shrink_to_fit asks for the memory to be returned.
  data_.shrink_to_fit();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const int64_t size = source.Size();
  // SetSize applies the size limit before the read goes straight into data_. The position must be
  // reset here because SetSize keeps it.
  SetSize(size);
  source.ReadBuffer(data_.data(), size);
  position_ = 0;
}

void TMemoryStream::LoadFromFile(std::string_view file_name) {
  TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

// Writes from offset 0 whatever the current position is.
void TMemoryStream::SaveToStream(TStream& target) { target.WriteBuffer(data_.data(), Size()); }

void TMemoryStream::SaveToFile(std::string_view file_name) {
  TFileStream file(file_name, fmCreate);
  SaveToStream(file);
}

std::string TStringStream::ReadString(int64_t count) {
  if (count <= 0 || position_ >= Size()) return {};
  const int64_t n = std::min(count, Size() - position_);
  std::string s = data_.substr(static_cast<size_t>(position_), static_cast<size_t>(n));
  position_ += n;
  return s;
}

void TStringStream::WriteString(std::string_view s) { WriteBuffer(s.data(), static_cast<int64_t>(s.size())); }

TFileStream::TFileStream(std::string_view file_name, unsigned mode) : file_name_(file_name) {
  const std::string os_name = Cp1251ToUtf8(file_name);
  // fmCreate is compared as a whole value. Otherwise only the low four bits choose the access, so
  // share bits are dropped: fmOpenRead | fmShareDenyWrite = 0x0020 masks to 0, which gives
  // O_RDONLY.
  if (mode == fmCreate) {
    // The mode is reduced by the process umask; O_CLOEXEC keeps the descriptor out of programs
    // started with exec.
    fd_ = ::open(os_name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw EFCreateError("Cannot create file \"" + file_name_ + "\". " + OsErrorText(errno));
    return;
  }
  int flags;
  switch (mode & 0x000F) {
    case fmOpenRead: flags = O_RDONLY; break;
    case fmOpenWrite: flags = O_WRONLY; break;
    case fmOpenReadWrite: flags = O_RDWR; break;
    default: throw EFOpenError("Cannot open file \"" + file_name_ + "\". Invalid open mode");
  }
  fd_ = ::open(os_name.c_str(), flags | O_CLOEXEC);
  if (fd_ < 0) throw EFOpenError("Cannot open file \"" + file_name_ + "\". " + OsErrorText(errno));
  struct stat st;
  // A read-only open of a directory succeeds on POSIX, so it is rejected here. The descriptor is
  // closed by hand because the destructor does not run when a constructor throws.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw EFOpenError("Cannot open file \"" + file_name_ + "\". " + OsErrorText(EISDIR));
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
    // An interrupted call is retried. End of file (0) or another error ends the loop with a short
    // count, which ReadBuffer turns into EReadError.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  // lseek refuses a resulting offset below 0, which becomes EStreamError; an offset past the end
  // is accepted.
  const off_t position = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (position < 0) throw EStreamError(kInvalidPositionText);
  return position;
}

void TFileStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError(kInvalidPositionText);
  // ftruncate either cuts the file or extends it with zero bytes; the position is then pulled back
  // only if it now lies past the end.
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) throw EWriteError(kWriteErrorText);
  if (Position() > size) Seek(size, soBeginning);
}

}  // namespace rtl
