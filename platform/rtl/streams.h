// Byte streams with 64-bit positions: the abstract TStream with its buffer
// and copy helpers, and the memory, file and string streams built on it.
// File names are cp1251 text and are given to the operating system as UTF-8;
// callers map Windows-style paths before they get here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/object.h"

namespace rtl {

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
 public:
  // Transfer up to count bytes at the position and move past them; the
  // result is the number transferred (0 for a count <= 0).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // The new position from the beginning. A position before the start raises
  // EStreamError; one past the end is allowed (a later write fills the gap
  // with zero bytes).
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t size) = 0;

  // As Read and Write, but a short transfer raises EReadError
  // "Stream read error" or EWriteError "Stream write error".
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }

  // Copies count bytes from source's position; a count of 0 copies the whole
  // source from its beginning. The result is the number of bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over bytes held in memory; the base of the memory and string streams.
class TCustomMemoryStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  // Above kMaxScriptSize raises EOutOfMemory; new bytes are zero. The
  // position stays unless it was past the new end, when it moves there.
  void SetSize(int64_t size) override;

 protected:
  TCustomMemoryStream() = default;
  explicit TCustomMemoryStream(std::string data) : data_(std::move(data)) {}

  std::string data_;
  int64_t position_ = 0;
};

class TMemoryStream : public TCustomMemoryStream {
 public:
  TMemoryStream() = default;

  void Clear();
  const char* Memory() const noexcept { return data_.data(); }
  char* Memory() noexcept { return data_.data(); }
  // Replace the content with the whole source or file, position 0.
  void LoadFromStream(TStream& source);
  void LoadFromFile(std::string_view file_name);
  // Write the whole content; the position stays.
  void SaveToStream(TStream& target);
  void SaveToFile(std::string_view file_name);
};

class TStringStream : public TCustomMemoryStream {
 public:
  explicit TStringStream(std::string data = {}) : TCustomMemoryStream(std::move(data)) {}

  const std::string& DataString() const noexcept { return data_; }
  // Up to count bytes from the position (fewer at the end).
  std::string ReadString(int64_t count);
  void WriteString(std::string_view s);
};

// Open modes: one access mode, optionally or-ed with a share mode, which is
// accepted and not enforced. fmCreate creates the file or empties it, for
// reading and writing.
inline constexpr unsigned fmOpenRead = 0x0000;
inline constexpr unsigned fmOpenWrite = 0x0001;
inline constexpr unsigned fmOpenReadWrite = 0x0002;
inline constexpr unsigned fmShareCompat = 0x0000;
inline constexpr unsigned fmShareExclusive = 0x0010;
inline constexpr unsigned fmShareDenyWrite = 0x0020;
inline constexpr unsigned fmShareDenyRead = 0x0030;
inline constexpr unsigned fmShareDenyNone = 0x0040;
inline constexpr unsigned fmCreate = 0xFF00;

class TFileStream : public TStream {
 public:
  // Raises EFCreateError 'Cannot create file "name". <reason>' or
  // EFOpenError 'Cannot open file "name". <reason>'.
  TFileStream(std::string_view file_name, unsigned mode);
  ~TFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;

  const std::string& FileName() const noexcept { return file_name_; }
  int Handle() const noexcept { return fd_; }

 private:
  std::string file_name_;
  int fd_ = -1;
};

}  // namespace rtl
