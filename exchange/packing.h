// The packed attachment a transport carries: the message bytes as a zlib
// stream (default level), enciphered as a cipher stream when a password is
// given. PackToTempFile writes it into a private temporary directory of its
// own; UnpackStream reverses it with a bound on the unpacked size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

namespace mapi {
struct MapiFileDesc;
}

namespace exchange {

using rtl::Exception;
RTL_DECLARE_EXCEPTION(EZCompressionError, Exception);
RTL_DECLARE_EXCEPTION(EZDecompressionError, Exception);

inline constexpr char kNoPasswordText[] = "Нет пароля для зашифрованных данных";
inline constexpr char kBadAttachmentNameText[] = "Недопустимое имя файла вложения \"%s\"";

// Unpacking stops with EZDecompressionError beyond this many bytes.
inline constexpr int64_t kDefaultMaxUnpackedBytes = int64_t{64} * 1024 * 1024;
int64_t MaxUnpackedBytes();
void SetMaxUnpackedBytes(int64_t limit);

// The attachment name becomes a file name and a MIME name: it may not be
// empty or hold "/", "\", "..", a control character or a quote. Raises
// Exception with kBadAttachmentNameText otherwise.
void CheckAttachmentName(std::string_view file_name);

// A packed attachment file; the file and its private directory are removed
// when the owner goes.
class TTempFile {
 public:
  TTempFile(std::string dir, std::string path) : dir_(std::move(dir)), path_(std::move(path)) {}
  ~TTempFile();
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  // The file's full path (cp1251); its last component is the attachment name.
  const std::string& Path() const { return path_; }

 private:
  std::string dir_;   // host form
  std::string path_;
};

// Packs all of stream (from its start) into a new file named file_name in a
// new directory (mode 0700) of the temporary directory; the file is made
// with O_EXCL|O_NOFOLLOW and mode 0600. Errors raise after the file is gone.
std::unique_ptr<TTempFile> PackToTempFile(rtl::TStream& stream, std::string_view file_name, std::string_view password);

// Unpacks all of stream (from its start) into out, replacing its content and
// leaving it at position 0. An enciphered stream without a password raises
// kNoPasswordText before anything is deciphered; damaged, truncated or
// oversized data raise EZDecompressionError.
void UnpackInto(rtl::TStream& stream, std::string_view password, rtl::TMemoryStream& out);
std::unique_ptr<rtl::TMemoryStream> UnpackStream(rtl::TStream& stream, std::string_view password);

// UnpackStream of a received attachment's file, or null when anything fails.
std::unique_ptr<rtl::TMemoryStream> UnpackAttachmentFile(const mapi::MapiFileDesc& file, std::string_view password);

}  // namespace exchange
