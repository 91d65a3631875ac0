// A mail message: its header fields (TMessHeader), its root MIME part and
// its text lines (TMimeMess), composed for sending or parsed on receipt.
#pragma once

#include <string>
#include <string_view>

#include "exchange/mail/mailutil.h"
#include "exchange/mail/mimepart.h"
#include "platform/rtl/dates.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/stringlist.h"

namespace mail {

inline constexpr std::string_view kMimeVersionLine = "MIME-Version: 1.0 (produced by velsana mail)";
inline constexpr std::string_view kDefaultMailer = "velsana mail";

class TMessHeader : public rtl::TObject {
 public:
  std::string From;
  rtl::TStringList ToList;
  rtl::TStringList CCList;
  std::string Subject;
  std::string Organization;
  // Every other header line, "Name: value"; a line starting with a blank or
  // tab continues the one before.
  rtl::TStringList CustomHeaders;
  // 0 means now when composing; 0 after parsing when the date is unreadable.
  rtl::TDateTime Date = 0;
  // Empty: "X-mailer: velsana mail".
  std::string XMailer;
  // The zone dates are written and read in.
  const TimeZone* Zone = &SystemTimeZone();

  void ClearHeader();
  // Raises EMimeError for a field that would break the header apart.
  void ComposeHeaders(rtl::TStringList& lines);
  void ParseHeaders(const rtl::TStringList& lines);
};

class TMimeMess : public rtl::TObject {
 public:
  TMimePart MessagePart;
  rtl::TStringList Lines;
  TMessHeader Header;

  // A new sub-part of Parent, or the cleared root part when Parent is nil.
  TMimePart* AddPart(TMimePart* parent);
  TMimePart* AddBinaryPart(rtl::TStream& stream, std::string_view file_name, TMimePart* parent);
  TMimePart* AddBinaryPartFromFile(std::string_view file_name, TMimePart* parent);
  void ComposeMessage();
  // Raises EMimeError "Mail message too large" past kMaxMessageSize and
  // "Mail message has too many parts" past kMaxMessageParts.
  void ParseMessage();
};

}  // namespace mail
