/*
 * Builds and reads the top-level headers of a mail message and links them to the root MIME part.
 * ComposeHeaders checks the fields, then writes From, To, Subject, Date, CC, Organization, the
 * MIME version, X-mailer and the custom lines. ParseHeaders reads header lines up to the first
 * empty one, decodes encoded words and keeps unrecognised fields as custom headers. ComposeMessage
 * puts the root part's content headers after these before composing the parts into Lines.
 * ParseMessage checks the size, parses the headers and has the root part share and parse those
 * same Lines.
 */
#include "exchange/mail/mimemess.h"

#include "exchange/mail/mimeinln.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text.h"

namespace mail {

namespace {

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (rtl::UpCaseAscii(s[i]) != rtl::UpCaseAscii(prefix[i])) return false;
  return true;
}

std::string JoinedAddresses(const rtl::TStringList& list) {
  std::string out;
  for (int i = 0; i < list.Count(); ++i) {
    // Addresses are joined as "a , b".
    if (i > 0) out += " , ";
    out += InlineMailAddress(list.Strings(i));
  }
  return out;
}

// A custom header: "Name: value" with a printable name, or a continuation
// that starts with a blank or tab.
void CheckCustomHeader(const std::string& line) {
  // The whole line serves as the field name, so an error message quotes the line.
  CheckHeaderValue(line, line);
  // A continuation needs no name; callers pass only non-empty lines, so line[0] exists.
  if (line[0] == ' ' || line[0] == '\t') return;
  const size_t colon = line.find(':');
  bool valid = colon != std::string::npos && colon > 0;
  for (size_t i = 0; valid && i < colon; ++i) {
    const auto b = static_cast<unsigned char>(line[i]);
    // Name bytes must be 33-126; e.g. "X Tag: 1" fails at the blank.
    valid = b > 32 && b < 127;
  }
  if (!valid) throw EMimeError(rtl::Format("Invalid character in mail header %s", {line}));
}

// Splits an address list at commas outside quotes and angle brackets.
template <class Sink>
void ForEachAddress(std::string_view value, Sink&& sink) {
  bool quoted = false;
  int angle = 0;
  size_t start = 0;
  // The position one past the end acts as a comma, so the last address is emitted.
  for (size_t i = 0; i <= value.size(); ++i) {
    const char c = i < value.size() ? value[i] : ',';
    if (quoted) {
      // Inside quotes a backslash skips the next byte, so \" does not close the quote.
      if (c == '\\')
        ++i;
      else if (c == '"')
        quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '<') ++angle;
    if (c == '>' && angle > 0) --angle;
    // Commas inside <> do not split, but the end always does, even after an unclosed <. Empty
    // pieces such as the one in "a,,b" still reach the sink.
    if (c == ',' && (angle == 0 || i == value.size())) {
      sink(value.substr(start, i - start));
      start = i + 1;
    }
  }
}

std::string HeaderValue(std::string_view line) {
  const size_t colon = line.find(':');
  // A line without a colon gives an empty value.
  return rtl::Trim(colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1));
}

std::string BaseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

void TMessHeader::ClearHeader() {
  From.clear();
  ToList.Clear();
  CCList.Clear();
  Subject.clear();
  Organization.clear();
  CustomHeaders.Clear();
  Date = 0;
  XMailer.clear();
}

void TMessHeader::ComposeHeaders(rtl::TStringList& lines) {
  CheckHeaderValue("X-mailer", XMailer);
  for (int i = 0; i < CustomHeaders.Count(); ++i)
    if (!CustomHeaders.Strings(i).empty()) CheckCustomHeader(CustomHeaders.Strings(i));
  // CR and LF in these two are written encoded; NUL has no encoding.
  if (Subject.find('\0') != std::string::npos) CheckHeaderValue("Subject", Subject);
  if (Organization.find('\0') != std::string::npos) CheckHeaderValue("Organization", Organization);
  // A zero Date is replaced by the current time and stays stored in the header.
  if (Date == 0) Date = rtl::Now();

  lines.Add("From: " + InlineMailAddress(From));
  if (ToList.Count() > 0) lines.Add("To: " + JoinedAddresses(ToList));
  if (!Subject.empty()) lines.Add("Subject: " + InlineEncodeIfNeeded(Subject));
  // The offset written is the one in force at Date itself.
  lines.Add("Date: " + FormatMailDate(Date, *Zone));
  if (CCList.Count() > 0) lines.Add("CC: " + JoinedAddresses(CCList));
  if (!Organization.empty()) lines.Add("Organization: " + InlineEncodeIfNeeded(Organization));
  lines.Add(std::string(kMimeVersionLine));
  lines.Add("X-mailer: " + (XMailer.empty() ? std::string(kDefaultMailer) : XMailer));
  for (int i = 0; i < CustomHeaders.Count(); ++i)
    if (!CustomHeaders.Strings(i).empty()) lines.Add(CustomHeaders.Strings(i));
}

void TMessHeader::ParseHeaders(const rtl::TStringList& lines) {
  ClearHeader();
  const TCharsetId target = SystemCharset();
  // Reading stops at the first empty line, which ends the header block.
  for (int i = 0; i < lines.Count() && !lines.Strings(i).empty(); ++i) {
    const std::string line = TMimePart::JoinFoldedHeaderLine(lines, i);
    const std::string value = HeaderValue(line);
    // The colon is part of each prefix, so "FROMX:" does not match "FROM:".
    if (StartsWithNoCase(line, "X-MAILER:")) {
      XMailer = value;
    } else if (StartsWithNoCase(line, "FROM:")) {
      From = InlineDecodeWords(value, target);
    } else if (StartsWithNoCase(line, "SUBJECT:")) {
      Subject = InlineDecodeWords(value, target);
    } else if (StartsWithNoCase(line, "ORGANIZATION:")) {
      Organization = InlineDecodeWords(value, target);
    } else if (StartsWithNoCase(line, "TO:") || StartsWithNoCase(line, "CC:")) {
      rtl::TStringList& list = StartsWithNoCase(line, "TO:") ? ToList : CCList;
      ForEachAddress(value, [&](std::string_view address) {
        // Each piece is trimmed before and after decoding, and empty results are dropped.
        const std::string decoded = rtl::Trim(InlineDecodeWords(rtl::Trim(address), target));
        if (!decoded.empty()) list.Add(decoded);
      });
    } else if (StartsWithNoCase(line, "DATE:")) {
      // An unreadable date must not make the whole mail unreadable.
      try {
        Date = ParseMailDate(value, *Zone);
      } catch (const rtl::EConvertError&) {
        Date = 0;
      }
    } else if (StartsWithNoCase(line, "MIME-VERSION:") || StartsWithNoCase(line, "CONTENT-TYPE:") ||
               StartsWithNoCase(line, "CONTENT-DESCRIPTION:") ||
               StartsWithNoCase(line, "CONTENT-DISPOSITION:") ||
               StartsWithNoCase(line, "CONTENT-ID:") ||
               StartsWithNoCase(line, "CONTENT-TRANSFER-ENCODING:")) {
      // Content fields are left to the root part, which reads them from the shared Lines, so they
      // are not kept as custom headers.
      continue;
    } else {
      CustomHeaders.Add(line);
    }
  }
}

TMimePart* TMimeMess::AddPart(TMimePart* parent) {
  // Without a parent the root part is cleared and reused, so each such call replaces the previous
  // root content.
  if (parent != nullptr) return parent->AddSubPart();
  MessagePart.ClearPart();
  return &MessagePart;
}

TMimePart* TMimeMess::AddBinaryPart(rtl::TStream& stream, std::string_view file_name,
                                    TMimePart* parent) {
  // The size is checked before anything is loaded.
  if (stream.Size() > static_cast<int64_t>(kMaxMessageSize)) throw EMimeError("Mail message too large");
  TMimePart* part = AddPart(parent);
  part->DecodedContent.LoadFromStream(stream);
  part->SetTypeFromExtension(file_name);
  part->Description = "Attached file: " + std::string(file_name);
  part->Disposition = "attachment";
  part->FileName = std::string(file_name);
  part->SetEncoding("base64");
  part->EncodeBody();
  part->BuildContentHeaders();
  return part;
}

TMimePart* TMimeMess::AddBinaryPartFromFile(std::string_view file_name, TMimePart* parent) {
  // AddBinaryPart gets only the text after the last / or \; e.g. "c:\\docs\\a.pdf" gives "a.pdf".
  rtl::TFileStream file(file_name, rtl::fmOpenRead | rtl::fmShareDenyWrite);
  return AddBinaryPart(file, BaseName(file_name), parent);
}

void TMimeMess::ComposeMessage() {
  rtl::TStringList headers;
  Header.ComposeHeaders(headers);
  // Only the first line of each content field is carried over, and it goes after the message
  // headers.
  for (std::string_view field : {"CONTENT-TYPE", "CONTENT-DESCRIPTION", "CONTENT-DISPOSITION",
                                 "CONTENT-ID", "CONTENT-TRANSFER-ENCODING"}) {
    const int at = FindLineStarting(field, MessagePart.Headers);
    if (at >= 0) headers.Add(MessagePart.Headers.Strings(at));
  }
  MessagePart.Headers.Clear();
  for (int i = 0; i < headers.Count(); ++i) MessagePart.Headers.Add(headers.Strings(i));
  MessagePart.ComposeParts();
  Lines.Clear();
  const rtl::TStringList& composed = MessagePart.Lines();
  for (int i = 0; i < composed.Count(); ++i) Lines.Add(composed.Strings(i));
}

void TMimeMess::ParseMessage() {
  size_t size = 0;
  // Each line is counted with 2 extra bytes for CR LF.
  for (int i = 0; i < Lines.Count(); ++i) size += Lines.Strings(i).size() + 2;
  if (size > kMaxMessageSize) throw EMimeError("Mail message too large");
  Header.ParseHeaders(Lines);
  MessagePart.ShareLines(Lines);
  MessagePart.ParseParts();
}

}  // namespace mail
