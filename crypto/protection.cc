/*
 * TProtection objects form a chain: each coding call is passed to the object set by SetProtection,
 * so data is coded by every link in turn. The Code helpers wrap buffers, streams, files and
 * strings in StartCoding, CodePiece and FinishCoding. Pieces are of bounded size, and FinishCoding
 * still runs when a piece throws.
 */
#include "crypto/protection.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>

#include "crypto/string_format.h"
#include "crypto/util.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"

namespace crypto {

TProtection::TProtection(RefPtr<TProtection> protection) { SetProtection(std::move(protection)); }

TProtection::~TProtection() = default;

void TProtection::SetProtection(RefPtr<TProtection> value) {
  // Setting the current object again does nothing. The loop walks the new chain and throws if it
  // reaches this object, so no cycle is ever stored.
  if (value.get() == protection_.get()) return;
  for (const TProtection* link = value.get(); link != nullptr; link = link->Protection())
    if (link == this)
      throw EProtection("Circular Protection detected, Protection Object is invalid.");
  protection_ = std::move(value);
}

void TProtection::StartCoding(TProtectionAction action) {
  if (TProtection* p = Protection()) p->StartCoding(action);
}

void TProtection::FinishCoding(TProtectionAction action) {
  if (TProtection* p = Protection()) p->FinishCoding(action);
}

void TProtection::CodePiece(std::span<uint8_t> buffer, TProtectionAction action) {
  if (TProtection* p = Protection()) p->CodePiece(buffer, action);
}

int64_t TProtection::CodeWholeBuffer(std::span<uint8_t> buffer, TProtectionAction action) {
  // FinishCoding runs on both paths. The return value is always the full buffer size.
  StartCoding(action);
  try {
    CodePiece(buffer, action);
  } catch (...) {
    FinishCoding(action);
    throw;
  }
  FinishCoding(action);
  return static_cast<int64_t>(buffer.size());
}

void TProtection::CodeStreamData(rtl::TStream* source, rtl::TStream* dest, int64_t size,
                                 TProtectionAction action) {
  if (source == nullptr) return;
  // A null dest codes the source in place. A negative size codes the whole stream from its start;
  // otherwise each stream is used from its current position.
  if (dest == nullptr) dest = source;
  if (size < 0) {
    size = source->Size();
    source->SetPosition(0);
  }
  StartCoding(action);
  std::array<uint8_t, kCodingBufferSize> buffer{};
  try {
    int64_t source_at = source->Position();
    int64_t dest_at = dest->Position();
    while (size > 0) {
      const int64_t want = std::min<int64_t>(size, kCodingBufferSize);
      // Positions are restored before each step: source and dest may be one
      // stream, coded in place.
      if (action != actCalc) source->SetPosition(source_at);
      const int64_t got = source->Read(buffer.data(), want);
      // A read that returns nothing ends the loop early. A short positive read is coded, and the
      // loop continues.
      if (got <= 0) break;
      source_at += got;
      const std::span<uint8_t> piece(buffer.data(), static_cast<size_t>(got));
      CodePiece(piece, action);
      // actCalc only feeds CodePiece: it neither seeks nor writes dest.
      if (action != actCalc) {
        dest->SetPosition(dest_at);
        dest->WriteBuffer(piece.data(), got);
        dest_at += got;
      }
      size -= got;
    }
  } catch (...) {
    Wipe(buffer.data(), buffer.size());
    FinishCoding(action);
    throw;
  }
  Wipe(buffer.data(), buffer.size());
  FinishCoding(action);
}

namespace {

// Whether name refers to the file open on fd (also through another
// spelling of its path or a hard link).
bool IsSameFile(int fd, const std::string& name) {
  struct stat open_file {}, named {};
  if (fstat(fd, &open_file) != 0) return false;
  // The name is converted from Windows-1251 to UTF-8 for stat. If either call fails, the files
  // count as different.
  if (stat(rtl::Cp1251ToUtf8(name).c_str(), &named) != 0) return false;
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

}  // namespace

void TProtection::CodeFileData(const std::string& source_name, const std::string& dest_name,
                               TProtectionAction action) {
  if (action == actCalc) {  // nothing is written: the source alone, read only
    rtl::TFileStream source(source_name, rtl::fmOpenRead | rtl::fmShareDenyNone);
    CodeStreamData(&source, &source, source.Size(), action);
    return;
  }
  std::unique_ptr<rtl::TFileStream> source;
  std::unique_ptr<rtl::TFileStream> dest;
  // An empty or all-blank dest_name means the source is coded in place.
  if (!rtl::Trim(dest_name).empty()) {
    source = std::make_unique<rtl::TFileStream>(source_name, rtl::fmOpenRead | rtl::fmShareDenyNone);
    // Creating the destination truncates it: never when it is the source.
    if (IsSameFile(source->Handle(), dest_name))
      source.reset();
    else
      dest = std::make_unique<rtl::TFileStream>(dest_name, rtl::fmCreate);
  }
  if (!source) {
    // In-place coding reopens the source for reading and writing.
    source = std::make_unique<rtl::TFileStream>(source_name, rtl::fmOpenReadWrite);
    CodeStreamData(source.get(), source.get(), source->Size(), action);
    return;
  }
  try {
    CodeStreamData(source.get(), dest.get(), source->Size(), action);
  } catch (...) {
    // dest is cut to what was written, on failure as well, so no stale tail remains after shorter
    // output.
    dest->SetSize(dest->Position());
    throw;
  }
  dest->SetSize(dest->Position());
}

std::string TProtection::CodeStringData(std::string_view source, TProtectionAction action,
                                        int format) {
  if (source.empty()) return {};
  rtl::TMemoryStream stream;
  // Decoding first turns the formatted text into bytes. Encoding and hashing use the raw bytes,
  // and only their results are formatted.
  if (action == actDecode) {
    std::string bytes = FormatToBinary(source, format);
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    Wipe(bytes.data(), bytes.size());
  } else {
    stream.WriteBuffer(source.data(), static_cast<int64_t>(source.size()));
  }
  stream.SetPosition(0);
  const int64_t size = stream.Size();
  // The stream's bytes may be plain text: wiped on every path.
  struct WipeOnExit {
    rtl::TMemoryStream& s;
    // The destructor wipes the stream contents on every return and throw.
    ~WipeOnExit() { Wipe(s.Memory(), static_cast<size_t>(s.Size())); }
  } wipe{stream};
  CodeStreamData(&stream, &stream, size, action);
  const std::string_view bytes(stream.Memory(), static_cast<size_t>(stream.Size()));
  if (action == actDecode) return std::string(bytes);
  return BinaryToFormat(bytes, format);
}

}  // namespace crypto
