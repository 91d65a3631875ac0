// The mail files of the spool: what the spool writes for a sent mail and
// reads back from a received one. A MIME message (multipart/mixed) with the
// note as a text part and each file as a base64 attachment; names outside
// printable ASCII are written as RFC 2231 parameters and RFC 2047 words in
// windows-1251. The reader takes what mail programs commonly write: folded
// headers, quoted or RFC 2231 file names, base64, 7bit, 8bit and binary
// parts; quoted-printable text is read as it stands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace mapi {

// A mail file larger than this is not read.
inline constexpr size_t kMaxMailBytes = size_t{96} * 1024 * 1024;
// Parts beyond this number are ignored.
inline constexpr size_t kMaxMailParts = 1000;

struct MailAttachment {
  std::string FileName;
  std::string Bytes;
};

struct SpoolMail {
  std::string From;  // the bare address
  std::vector<std::string> To;
  std::string Subject;
  std::string Date;
  std::string Note;
  std::vector<MailAttachment> Attachments;
};

// boundary must not occur in the content (the caller draws it at random).
std::string WriteMail(const SpoolMail& mail, std::string_view boundary);
// Raises rtl::Exception for a file that is no mail.
SpoolMail ReadMail(std::string_view text);

std::string Base64Encode(std::string_view bytes);
// Characters outside the alphabet are skipped; decoding stops at "=".
std::string Base64Decode(std::string_view text);

}  // namespace mapi
