/*
 * Carries packed attachments by mail. Send first checks the address and the credentials. It then
 * reads the header mailboxes and SMTP waits from the registry on each call, packs the stream into
 * a temporary file, composes a one-part MIME mail and hands it to SendMailRaw, keeping the failure
 * text for SendFailure. Receive logs in over POP3, lists the mails by unique id, checks each
 * header with TOP before fetching the whole mail, unpacks matching attachments and records their
 * ids in received_uids_. DeleteReceived only acts on ids recorded there, and finds the mail again
 * by id in a fresh session.
 */
#include "exchange/popsmtp_transport.h"

#include <algorithm>
#include <vector>

#include "exchange/mail/mimemess.h"
#include "exchange/mail/pop3.h"
#include "exchange/mail/smtp.h"
#include "exchange/packing.h"
#include "platform/registry/registry.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"

namespace exchange {
namespace {

bool HasControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    // The unsigned cast keeps cp1251 letters above 0x7F from counting as control bytes; only
    // 0x00–0x1F and DEL match.
    return b < 0x20 || b == 0x7F;
  });
}

// An address that cannot smuggle a second command or a second mailbox into
// the SMTP dialogue.
bool AddressUsable(std::string_view address) {
  return !address.empty() && !HasControlByte(address) && address.find_first_of("<>") == std::string_view::npos;
}

std::string MailboxOrDefault(const registry::TRegistry& reg, std::string_view name) {
  std::string value = rtl::Trim(reg.ReadString(name));
  // A missing key or value reads as empty, so it also falls back to kDefaultMailbox.
  return value.empty() ? kDefaultMailbox : value;
}

int SecondsOrDefault(const registry::TRegistry& reg, std::string_view name, int fallback) {
  int32_t value = 0;
  // For example "", "abc", "0" and "-5" all give the fallback, while "7200" is cut to
  // kMaxSmtpWait.
  if (!rtl::TryStrToInt(rtl::Trim(reg.ReadString(name)), value) || value <= 0) return fallback;
  return std::min(value, kMaxSmtpWait);
}

// A POP3 client logged in to the transport's account, or null.
std::unique_ptr<mail::TPOP3Send> Pop3Session(const TPOPSMTPTransport& transport) {
  auto pop3 = std::make_unique<mail::TPOP3Send>();
  const std::string_view target = transport.POP3Host;
  // Without a colon, colon is npos, substr(0, npos) takes the whole text and Port keeps the
  // client's own default; "pophost:1110" gives Host "pophost" and Port "1110".
  const size_t colon = target.find(':');
  pop3->Host = rtl::Trim(target.substr(0, colon));
  if (colon != std::string_view::npos) pop3->Port = rtl::Trim(target.substr(colon + 1));
  pop3->UserName = transport.UserName;
  pop3->Password = transport.Password;
  pop3->TimeoutMs = transport.TimeoutMs;
  if (!pop3->LoginSession()) {
    // A failed login still has its socket closed before the client is dropped.
    pop3->Sock().CloseConnection();
    return nullptr;
  }
  return pop3;
}

// One line of a UIDL answer: "number identifier".
struct UidLine {
  int64_t number = 0;
  std::string uid;
};

// False for a line whose number is not a positive integer.
bool ParseUidLine(const std::string& line, UidLine& out) {
  const size_t blank = line.find(' ');
  if (blank == std::string::npos) return false;
  // "3 abc" gives number 3 and uid "abc"; "0 abc", "x abc" or a line with no blank are rejected.
  // The uid keeps everything after the first blank.
  if (!rtl::TryStrToInt64(std::string_view(line).substr(0, blank), out.number) || out.number < 1) return false;
  out.uid = line.substr(blank + 1);
  return true;
}

// The server's lines as a message, parsed.
void ParseLines(const rtl::TStringList& lines, mail::TMimeMess& message) {
  // Clearing lets one message object be parsed from the header reply and then again from the full
  // retrieve.
  message.Lines.Clear();
  for (int i = 0; i < lines.Count(); ++i) message.Lines.Add(lines.Strings(i));
  message.ParseMessage();
}

}  // namespace

THeaderMailboxes ReadHeaderMailboxes() {
  registry::TRegistry reg(registry::HKEY_LOCAL_MACHINE);
  reg.OpenKeyReadOnly(kTransportKey);  // a missing key reads as empty values
  return {MailboxOrDefault(reg, kMailFromValue), MailboxOrDefault(reg, kMailToValue)};
}

TSmtpWaits ReadSmtpWaits() {
  registry::TRegistry reg(registry::HKEY_LOCAL_MACHINE);
  reg.OpenKeyReadOnly(kTransportKey);  // a missing key reads as empty values
  return {SecondsOrDefault(reg, kSmtpConnectTimeoutValue, kDefaultSmtpConnectTimeout),
          SecondsOrDefault(reg, kSmtpTimeoutValue, kDefaultSmtpTimeout)};
}

TPOPSMTPTransport::TPOPSMTPTransport(std::string smtp_host, std::string pop3_host, std::string user_name,
                                     std::string password)
    : SMTPHost(std::move(smtp_host)),
      POP3Host(std::move(pop3_host)),
      UserName(std::move(user_name)),
      Password(std::move(password)) {}

bool TPOPSMTPTransport::CredentialsUsable() const { return !HasControlByte(UserName) && !HasControlByte(Password); }

bool TPOPSMTPTransport::Send(rtl::TStream& stream, std::string_view address, std::string_view file_name,
                             std::string_view password) {
  // Cleared first so that a raise from packing or composing leaves no reason from an earlier send
  // behind.
  SetSendFailure("");
  if (!AddressUsable(address)) {
    SetSendFailure("the address \"" + std::string(address) + "\" cannot be used");
    return false;
  }
  if (!CredentialsUsable()) {
    SetSendFailure("the mail account's user name or password holds a control character");
    return false;
  }
  // Read on every send, so changed registry values take effect without a new transport.
  const THeaderMailboxes mailboxes = ReadHeaderMailboxes();

  mail::TMimeMess message;
  message.Header.From = mailboxes.From;
  message.Header.ToList.Add(mailboxes.To);
  message.Header.Subject = kMailSubject;
  // packed owns the file; it is removed when Send returns or raises, after the part has been added
  // from it.
  const std::unique_ptr<TTempFile> packed = PackToTempFile(stream, file_name, password);
  message.AddBinaryPartFromFile(packed->Path(), nullptr);
  message.ComposeMessage();
  const TSmtpWaits waits = ReadSmtpWaits();
  // The registry waits are in seconds; the defaults 10 and 30 become 10000 and 30000 ms, beside
  // TimeoutMs for each reply.
  const mail::TSmtpTimeouts timeouts{waits.ConnectSeconds * 1000, TimeoutMs, waits.SessionSeconds * 1000};
  std::string failure;
  // The document address is both the envelope sender and recipient; the header From and To come
  // from the registry.
  const bool sent = mail::SendMailRaw(address, address, SMTPHost, message.Lines, UserName, Password, timeouts,
                                      &failure);
  SetSendFailure(std::move(failure));
  return sent;
}

std::unique_ptr<TStreamList> TPOPSMTPTransport::Receive(std::string_view file_name, std::string_view /*sender*/,
                                                        std::string_view password) {
  // Credentials holding a control byte are treated as a failed login, without connecting.
  std::unique_ptr<mail::TPOP3Send> pop3 = CredentialsUsable() ? Pop3Session(*this) : nullptr;
  if (pop3 == nullptr) throw rtl::Exception(kPop3LoginFailedText);
  // A failed listing ends the session and gives null, not an empty list.
  if (!pop3->UniqueIds(0)) {
    pop3->LogoutSession();
    return nullptr;
  }
  std::vector<std::string> uid_lines;
  // The listing is copied because TopOfMessage and RetrieveMessage overwrite ReplyLines.
  for (int i = 0; i < pop3->ReplyLines.Count(); ++i) uid_lines.push_back(pop3->ReplyLines.Strings(i));

  auto result = std::make_unique<TStreamList>();
  std::set<std::string> seen;
  for (const std::string& text : uid_lines) {
    // seen counts distinct parsed ids, whether or not their mails match, so at most
    // kMaxReceivedMails mails are fetched.
    if (static_cast<int>(seen.size()) >= kMaxReceivedMails) break;
    UidLine line;
    // A repeated id is skipped, so one mail never yields two streams.
    if (!ParseUidLine(text, line) || !seen.insert(line.uid).second) continue;
    try {
      // The header alone tells whether the mail carries our attachment.
      mail::TMimeMess message;
      // TOP with zero body lines fetches only the header, which is enough to read the attachment
      // name.
      if (!pop3->TopOfMessage(line.number, 0)) continue;
      ParseLines(pop3->ReplyLines, message);
      if (message.MessagePart.FileName != file_name) continue;

      if (!pop3->RetrieveMessage(line.number)) continue;
      ParseLines(pop3->ReplyLines, message);
      message.MessagePart.DecodeBody();
      // The stream keeps the mail's id so that DeleteReceived can find the mail in a later
      // session.
      auto stream = std::make_unique<TReceivedStream>(line.uid, Tag());
      UnpackInto(message.MessagePart.DecodedContent, password, *stream);
      result->push_back(std::move(stream));
      // Recorded only after unpacking succeeded, so a skipped mail can never be deleted through
      // this transport.
      received_uids_.insert(line.uid);
    } catch (const std::exception&) {
      // One bad mail does not stop the others.
    }
  }
  pop3->LogoutSession();
  return result;
}

void TPOPSMTPTransport::DeleteReceived(rtl::TStream& stream) {
  const TReceivedStream* received = OwnStream(stream);
  // Streams of another transport, ids that this object did not receive, and unusable credentials
  // all return before any connection.
  if (received == nullptr || received_uids_.count(received->MailId()) == 0 || !CredentialsUsable()) return;
  const std::unique_ptr<mail::TPOP3Send> pop3 = Pop3Session(*this);
  if (pop3 == nullptr) return;
  bool deleted = false;
  // Message numbers hold only within one session, so the id is looked up again; if the mail is
  // gone, nothing is deleted and the id stays recorded.
  if (pop3->UniqueIds(0)) {
    for (int i = 0; i < pop3->ReplyLines.Count(); ++i) {
      UidLine line;
      if (!ParseUidLine(pop3->ReplyLines.Strings(i), line) || line.uid != received->MailId()) continue;
      deleted = pop3->DeleteMessage(line.number);
      break;
    }
  }
  // The server removes a mail marked for deletion only when the session
  // ends properly.
  if (pop3->LogoutSession() && deleted) received_uids_.erase(received->MailId());
}

}  // namespace exchange
