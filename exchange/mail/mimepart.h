// One MIME part of a mail message: its content headers, raw lines, encoded
// body, decoded content and sub-parts; parsing a part from lines and
// composing lines from a part.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/mail/mailchar.h"
#include "exchange/mail/mimeinln.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/stringlist.h"

namespace mail {

// Limits that keep parsing of hostile mail bounded.
inline constexpr size_t kMaxMessageSize = size_t{64} * 1024 * 1024;
inline constexpr size_t kMaxMessageParts = 10000;
// Parts nested deeper than this stay undecomposed, as a body.
inline constexpr int kMaxPartNesting = 32;
// Header lines are folded to MaxLineLength clamped to this range.
inline constexpr int kMinLineLength = 8;
inline constexpr int kMaxLineLength = 998;
// A quoted-printable line is at most this long before its soft break "=".
inline constexpr int kMaxQpLineLength = 75;
// Base 64 bodies: 54 bytes to a line of 72 characters.
inline constexpr size_t kBase64LineBytes = 54;

struct MimeType {
  std::string_view extension;
  std::string_view type;
};

inline constexpr std::array<MimeType, 26> MimeTypesByExtension{{
    {"AU", "audio/basic"},         {"AVI", "video/x-msvideo"},
    {"BMP", "image/BMP"},          {"DOC", "application/MSWord"},
    {"EPS", "application/Postscript"}, {"GIF", "image/GIF"},
    {"JPEG", "image/JPEG"},        {"JPG", "image/JPEG"},
    {"MID", "audio/midi"},         {"MOV", "video/quicktime"},
    {"MPEG", "video/MPEG"},        {"MPG", "video/MPEG"},
    {"MP2", "audio/mpeg"},         {"MP3", "audio/mpeg"},
    {"PDF", "application/PDF"},    {"PNG", "image/PNG"},
    {"PS", "application/Postscript"}, {"QT", "video/quicktime"},
    {"RA", "audio/x-realaudio"},   {"RTF", "application/RTF"},
    {"SND", "audio/basic"},        {"TIF", "image/TIFF"},
    {"TIFF", "image/TIFF"},        {"WAV", "audio/x-wav"},
    {"WPD", "application/Wordperfect5.1"}, {"ZIP", "application/ZIP"},
}};

// The type of a file name's extension (the whole name when it has no dot);
// application/octet-stream when unknown.
std::string_view MimeTypeOfFile(std::string_view file_name);

enum TPrimaryCode { kPrimaryText, kPrimaryMultipart, kPrimaryMessage, kPrimaryBinary };
enum TEncodingCode { kEncoding7Bit, kEncoding8Bit, kEncodingQuotedPrintable, kEncodingBase64,
                     kEncodingUU, kEncodingXX };

class TMimePart : public rtl::TObject {
 public:
  TMimePart();
  ~TMimePart() override;

  std::string Primary;
  int PrimaryCode = kPrimaryText;
  std::string Secondary;
  std::string Encoding;
  int EncodingCode = kEncoding7Bit;
  std::string DefaultCharset = "US-ASCII";
  std::string Charset;
  TCharsetId CharsetCode = ISO_8859_1;
  TCharsetId TargetCharset = SystemCharset();
  std::string Description;
  std::string Disposition;
  std::string ContentId;
  std::string Boundary;
  std::string FileName;
  rtl::TStringList PartBody;
  rtl::TStringList Headers;
  rtl::TStringList PrePart;
  rtl::TStringList PostPart;
  rtl::TMemoryStream DecodedContent;
  int MaxLineLength = 78;

  // The part as lines. A parsed sub-part keeps a range of its message's lines
  // and copies them out only when asked.
  rtl::TStringList& Lines();

  void ClearPart();
  TMimePart* AddSubPart();
  int SubPartCount() const noexcept { return static_cast<int>(sub_parts_.size()); }
  // nil beyond the count.
  TMimePart* SubPart(int index) const noexcept;
  void ClearSubParts();

  void SetPrimary(std::string_view value);
  void SetEncoding(std::string_view value);
  void SetCharset(std::string_view value);
  void SetTypeFromExtension(std::string_view file_name);

  void ParseContentHeaders();
  // Raises EMimeError "Mail message has too many parts".
  void ParseParts();
  void DecodeBody();
  void EncodeBody();
  // Raises EMimeError for a field holding CR, LF or NUL.
  void BuildContentHeaders();
  void ComposeParts();

  // One header line with its continuation lines; Index moves to the last
  // line taken.
  static std::string JoinFoldedHeaderLine(const rtl::TStringList& lines, int& index);

 private:
  friend class TMimeMess;
  struct Store;
  struct Budget;

  void ParseRange(const std::shared_ptr<const Store>& store, size_t first, size_t last, int depth,
                  Budget& budget);
  void ClearParsed();
  void EnsureBoundary();
  void AdoptStore(std::shared_ptr<const Store> store, size_t first, size_t last);
  // Lines becomes a shared copy of `lines`, ready for ParseParts.
  void ShareLines(const rtl::TStringList& lines);

  rtl::TStringList lines_;
  std::shared_ptr<const Store> store_;
  size_t first_ = 0, last_ = 0;
  std::vector<std::unique_ptr<TMimePart>> sub_parts_;
};

}  // namespace mail
