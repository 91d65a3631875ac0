#include "exchange/packing.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <algorithm>
#include <vector>

#include "exchange/packing_cipher.h"
#include "platform/mapi/attachment_dir.h"
#include "platform/mapi/mapi.h"
#include "platform/paths/paths.h"
#include "platform/rtl/format.h"

namespace exchange {
namespace {

// Bytes moved per step between streams and zlib.
constexpr size_t kChunkBytes = 256 * 1024;
constexpr int kWindowBits = 15;  // the zlib format with a 32 KiB window
constexpr int kMemLevel = 9;
// First guess of unpacked size per packed byte (policy XML packs about 1:5).
constexpr int64_t kExpectedRatio = 6;

// zlib's worst case grows incompressible data by far less than 1/64; the
// cipher header and padding fit in the slack.
constexpr int64_t kCipheredSlackBytes = 64 * 1024;

std::atomic<int64_t> max_unpacked_bytes{kDefaultMaxUnpackedBytes};

[[noreturn]] void RaiseOsError(const char* what, const std::string& path) {
  throw rtl::EFCreateError(rtl::Format("%s \"%s\". %s", {what, path, strerror(errno)}));
}

// A stream over a file descriptor it owns.
class FdStream : public rtl::TStream {
 public:
  explicit FdStream(int fd) : fd_(fd) {}
  ~FdStream() override {
    if (fd_ >= 0) close(fd_);
  }

  int64_t Read(void* buffer, int64_t count) override {
    if (count <= 0) return 0;
    ssize_t n;
    do n = read(fd_, buffer, static_cast<size_t>(count));
    while (n < 0 && errno == EINTR);
    if (n < 0) throw rtl::EReadError(rtl::kReadErrorText);
    return n;
  }
  int64_t Write(const void* buffer, int64_t count) override {
    const char* p = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < count) {
      const ssize_t n = write(fd_, p + done, static_cast<size_t>(count - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw rtl::EWriteError(rtl::kWriteErrorText);
      done += n;
    }
    return done;
  }
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override {
    const int whence = origin == rtl::soBeginning ? SEEK_SET : origin == rtl::soCurrent ? SEEK_CUR : SEEK_END;
    const off_t pos = lseek(fd_, offset, whence);
    if (pos < 0) throw rtl::EStreamError("Stream seek error");
    return pos;
  }
  void SetSize(int64_t size) override {
    if (ftruncate(fd_, size) != 0) throw rtl::EWriteError(rtl::kWriteErrorText);
  }
  // Closing reports a late write error (a full disk shows here on some file systems).
  void Close() {
    const int rc = close(fd_);
    fd_ = -1;
    if (rc != 0) throw rtl::EWriteError(rtl::kWriteErrorText);
  }

 private:
  int fd_;
};

// Compresses all of source (from its start) into target at its position.
void Deflate(rtl::TStream& source, rtl::TStream& target) {
  z_stream z{};
  // The default level; the larger hash memory (9 for 8) gains speed at no cost to peers.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
    throw EZCompressionError("zlib: deflateInit failed");
  std::vector<unsigned char> in(kChunkBytes), out(kChunkBytes);
  try {
    source.SetPosition(0);
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
      const int64_t got = source.Read(in.data(), static_cast<int64_t>(in.size()));
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(got);
      if (got == 0) flush = Z_FINISH;
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) throw EZCompressionError(std::string("zlib: ") + (z.msg ? z.msg : "stream error"));
        target.WriteBuffer(out.data(), static_cast<int64_t>(out.size() - z.avail_out));
      } while (z.avail_out == 0);
    }
  } catch (...) {
    deflateEnd(&z);
    throw;
  }
  deflateEnd(&z);
}

// Inflates all of source (from its start) into out up to the size limit;
// only a complete zlib stream (its Adler-32 checked by zlib) is accepted.
// zlib writes straight into the stream's memory, which grows by doubling.
void Inflate(rtl::TStream& source, rtl::TMemoryStream& out) {
  const int64_t limit = MaxUnpackedBytes();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EZDecompressionError("zlib: inflateInit failed");
  std::vector<unsigned char> in(kChunkBytes);
  int64_t total = 0;
  try {
    source.SetPosition(0);
    const int64_t packed_size = source.Size();
    const int64_t guess = packed_size > limit / kExpectedRatio ? limit : packed_size * kExpectedRatio;
    out.SetSize(std::min(limit, std::max<int64_t>(kChunkBytes, guess)) + 1);
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      if (z.avail_in == 0) {
        const int64_t got = source.Read(in.data(), static_cast<int64_t>(in.size()));
        if (got == 0) throw EZDecompressionError("unexpected end of compressed data");
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(got);
      }
      if (total == out.Size()) {
        // One byte beyond the limit is room enough to tell that it is exceeded.
        if (total > limit) throw EZDecompressionError(rtl::Format("decompressed data exceed %d bytes", {limit}));
        out.SetSize(std::min(limit + 1, total * 2));
      }
      const int64_t room = std::min<int64_t>(out.Size() - total, std::numeric_limits<uInt>::max());
      z.next_out = reinterpret_cast<unsigned char*>(out.Memory()) + total;
      z.avail_out = static_cast<uInt>(room);
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_NEED_DICT) throw EZDecompressionError("zlib: a preset dictionary is required");
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        throw EZDecompressionError(std::string("zlib: ") + (z.msg ? z.msg : "data error"));
      total += room - static_cast<int64_t>(z.avail_out);
      if (total > limit) throw EZDecompressionError(rtl::Format("decompressed data exceed %d bytes", {limit}));
    }
  } catch (...) {
    inflateEnd(&z);
    out.Clear();
    throw;
  }
  inflateEnd(&z);
  out.SetSize(total);
}

}  // namespace

int64_t MaxUnpackedBytes() { return max_unpacked_bytes.load(std::memory_order_relaxed); }
void SetMaxUnpackedBytes(int64_t limit) { max_unpacked_bytes.store(limit, std::memory_order_relaxed); }

void CheckAttachmentName(std::string_view file_name) {
  bool bad = file_name.empty() || file_name.find("..") != std::string_view::npos;
  for (char c : file_name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '/' || c == '\\' || c == '"') bad = true;
  }
  if (bad) throw Exception(rtl::Format(kBadAttachmentNameText, {file_name}));
}

TTempFile::~TTempFile() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::unique_ptr<TTempFile> PackToTempFile(rtl::TStream& stream, std::string_view file_name, std::string_view password) {
  CheckAttachmentName(file_name);
  // Each call gets its own directory: concurrent senders with one key never
  // meet, and nobody can plant a link where the file will be.
  std::string dir = paths::ToOs(mapi::TempDirectory()) + "/orvanta-pack-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) RaiseOsError("Cannot create directory", dir);
  const std::string host_path = dir + "/" + paths::ToOs(file_name);
  auto owner = std::make_unique<TTempFile>(dir, paths::FromOs(host_path).value_or(host_path));

  const int fd = open(host_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) RaiseOsError("Cannot create file", owner->Path());
  FdStream file(fd);
  if (password.empty()) {
    Deflate(stream, file);
  } else {
    rtl::TMemoryStream packed;
    Deflate(stream, packed);
    EncipherStream(packed, file, password);
  }
  file.Close();
  return owner;
}

void UnpackInto(rtl::TStream& stream, std::string_view password, rtl::TMemoryStream& out) {
  out.Clear();
  stream.SetPosition(0);
  if (IsEncipheredStream(stream)) {
    if (password.empty()) throw Exception(kNoPasswordText);
    // Deciphering works in memory: refuse what cannot inflate within the limit.
    const int64_t limit = MaxUnpackedBytes();
    if (stream.Size() > limit + limit / 64 + kCipheredSlackBytes)
      throw EZDecompressionError(rtl::Format("decompressed data exceed %d bytes", {limit}));
    rtl::TMemoryStream plain;
    DecipherStream(stream, plain, password);
    Inflate(plain, out);
  } else {
    Inflate(stream, out);
  }
  out.SetPosition(0);
}

std::unique_ptr<rtl::TMemoryStream> UnpackStream(rtl::TStream& stream, std::string_view password) {
  auto out = std::make_unique<rtl::TMemoryStream>();
  UnpackInto(stream, password, *out);
  return out;
}

std::unique_ptr<rtl::TMemoryStream> UnpackAttachmentFile(const mapi::MapiFileDesc& file, std::string_view password) {
  try {
    rtl::TFileStream in(file.PathName, rtl::fmOpenRead | rtl::fmShareDenyWrite);
    return UnpackStream(in, password);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace exchange
