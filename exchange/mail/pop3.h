// The POP3 client (RFC 1939 with APOP, CAPA and STLS) over the blocking mail
// socket. Operations answer False and keep the server's first reply line in
// ResultText; none raises on protocol or socket failures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "exchange/mail/sockets.h"
#include "platform/rtl/stringlist.h"

namespace mail {

// The most bytes (lines with their line ends) one multi-line reply may have.
inline constexpr int64_t kMaxPop3ReplyBytes = 64 * 1024 * 1024;

class TPOP3Send : public TNetClient {
 public:
  TPOP3Send();
  // Runs over the given socket (a scripted one in tests).
  explicit TPOP3Send(std::unique_ptr<TTCPBlockSocket> socket);

  TTCPBlockSocket& Sock() noexcept { return *socket_; }

  int ResultCode = 0;  // 1 after "+OK"
  std::string ResultText;
  rtl::TStringList ReplyLines;
  std::string UserName;
  std::string Password;
  std::string ApopStamp;
  // 0: APOP when the greeting has a stamp, else USER and PASS; 1: USER and
  // PASS only; 2: APOP only.
  int AuthMode = 0;
  rtl::TStringList Capabilities;
  bool AutoStartTls = false;
  bool ImplicitTls = false;
  int64_t MaxReplyBytes = kMaxPop3ReplyBytes;

  // One reply line; with Full and "+OK" the data lines up to ".", un-stuffed.
  // A socket error or the size limit inside the data gives False and
  // ResultCode 0, keeping the lines read.
  bool ReadReply(bool full);
  bool OpenConnection();
  bool LoginSession();
  bool LogoutSession();
  // User name and password holding a byte below 32 are refused unsent.
  bool AuthenticateLogin();
  bool AuthenticateApop();
  bool ReadCapabilities();
  bool StartTlsSession();
  std::string FindExtension(std::string_view name) const;
  bool RetrieveMessage(int64_t number);
  bool DeleteMessage(int64_t number);
  bool TopOfMessage(int64_t number, int64_t lines);
  // 0: "UIDL" for every mail, one line each in ReplyLines; else that mail's
  // line in ResultText.
  bool UniqueIds(int64_t number);

 private:
  bool Command(std::string_view command, bool full);
  // Connects, takes the greeting and its stamp, and with AutoStartTls
  // secures the session; False leaves nothing sent that matters.
  bool OpenSession();

  std::unique_ptr<TTCPBlockSocket> socket_;
};

}  // namespace mail
