// The blocking TCP socket of the mail clients: IPv4 connections with
// deadlines, a receive buffer with line reading, SOCKS 5 and HTTP CONNECT
// proxies and TLS through the run-time OpenSSL binding. Errors are reported
// as Winsock numbers with their texts, as the stored settings and the
// callers' messages expect. Underneath, the descriptor is non-blocking and
// every wait is a poll against a steady-clock deadline.
#pragma once

#include <netinet/in.h>
#include <openssl/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/stringlist.h"

namespace mail {

// Winsock error numbers the sockets report.
inline constexpr int kErrInterrupted = 10004;
inline constexpr int kErrInvalidArgument = 10022;
inline constexpr int kErrWouldBlock = 10035;
inline constexpr int kErrInProgress = 10036;
inline constexpr int kErrProtocolNotSupported = 10043;
inline constexpr int kErrAddressNotAvailable = 10049;
inline constexpr int kErrConnectionReset = 10054;
inline constexpr int kErrNoBufferSpace = 10055;
inline constexpr int kErrNotConnected = 10057;
inline constexpr int kErrTimedOut = 10060;
inline constexpr int kErrSubsystemUnusable = 10091;
inline constexpr int kErrHostNotFound = 11001;

// Size of one read from the descriptor and of one block handed to send.
inline constexpr int64_t kSocketBlockSize = 64 * 1024;
// Connect, send and TLS handshake end here unless TimeoutMs says otherwise.
inline constexpr int kDefaultSocketTimeoutMs = 300000;
// HTTP tunnel answers: the time for each line and the most lines taken.
inline constexpr int kTunnelLineTimeoutMs = 30000;
inline constexpr int kMaxTunnelLines = 64;
// The line length the tunnel reply is read with when the socket sets none.
inline constexpr int64_t kTunnelLineLengthLimit = 64 * 1024;

// Raised by a socket with RaiseOnError set; never for 10035 or 10036.
class ESocketError : public rtl::Exception {
 public:
  ESocketError(int code, std::string text);
  const char* ClassName() const noexcept override { return "ESocketError"; }
  int SocketErrorCode;
  std::string SocketErrorText;
};

// The Winsock number for an errno value and for a getaddrinfo result.
int WinsockErrorFromErrno(int error);
int WinsockErrorFromResolver(int eai_error);

// Reasons reported to OnStatusChange.
enum SocketStatus : int {
  kStatusResolvingBegin = 0,
  kStatusResolvingEnd = 1,
  kStatusCreated = 2,
  kStatusClosed = 3,
  kStatusBound = 4,
  kStatusConnected = 5,
  kStatusCanRead = 6,
  kStatusRead = 10,
  kStatusWrite = 11,
  kStatusWait = 12,
};

class TBlockSocket {
 public:
  using StatusHook = std::function<void(TBlockSocket&, int reason, const std::string& value)>;
  // May shorten the data; anything it adds is dropped.
  using FilterHook = std::function<void(TBlockSocket&, std::string& data)>;
  // No limit for a timeout given in milliseconds.
  static constexpr int kNoTimeout = -1;

  TBlockSocket();
  virtual ~TBlockSocket();
  TBlockSocket(const TBlockSocket&) = delete;
  TBlockSocket& operator=(const TBlockSocket&) = delete;

  StatusHook OnStatusChange;
  FilterHook OnReceiveFilter;
  FilterHook OnSendFilter;

  bool RaiseOnError = false;
  // Longest line ReceiveUntil collects (0 = none); beyond it 10055.
  int64_t LineLengthLimit = 0;
  // Bytes per second (0 = none).
  int64_t SendRateLimit = 0;
  int64_t ReceiveRateLimit = 0;
  bool NormalizeLineEnds = false;
  // Connect, each send call and the TLS handshake end after this many
  // milliseconds with 10060.
  int TimeoutMs = kDefaultSocketTimeoutMs;

  int LastError() const noexcept { return last_error_; }
  const std::string& LastErrorText() const noexcept { return last_error_text_; }
  int Handle() const noexcept { return fd_; }
  // Bytes received and not consumed yet.
  std::string_view ReceiveBuffer() const noexcept {
    return std::string_view(received_).substr(consumed_);
  }
  void ClearReceiveBuffer() noexcept;

  static std::string GetErrorDesc(int code);

  // The IPv4 address of Host and Port. An unknown host fails with 11001, a
  // port outside 1-65535 (0 allowed when binding) with 10049.
  bool ResolveAddress(sockaddr_in& address, std::string_view host, std::string_view port,
                      bool for_bind = false);
  // A port number from digits or a service name; -1 when neither.
  static int ResolveService(std::string_view port);
  // The system's host name as its official name, "127.0.0.1" when unknown.
  static std::string LocalHostName();
  // Dotted addresses of a name (a dotted name gives itself); "0.0.0.0"
  // when there is none.
  static void ResolveAllAddresses(std::string_view name, rtl::TStringList& list);
  static std::string ResolveFirstAddress(std::string_view name);

  virtual void CreateHandle();
  virtual void CloseConnection();
  virtual void Connect(std::string_view host, std::string_view port);
  void Bind(std::string_view host, std::string_view port);

  // Sends all Count bytes or stops at an error or at TimeoutMs; the result
  // is the number of bytes sent.
  virtual int64_t SendRaw(const void* buffer, int64_t count);
  void SendByteValue(uint8_t value);
  void SendText(std::string_view text);

  // Takes what the buffer holds, else reads once without waiting beyond
  // the socket's deadline; 0 with 10054 when the peer has closed.
  virtual int64_t ReceiveRaw(void* buffer, int64_t count);
  // The receiving calls below treat Timeout (ms) as the deadline of the
  // whole call; on an error they return nothing and leave what arrived in
  // ReceiveBuffer.
  int64_t ReceiveExact(void* buffer, int64_t count, int timeout);
  std::string ReceiveExactText(int64_t count, int timeout);
  uint8_t ReceiveByte(int timeout);
  std::string ReceiveLine(int timeout);
  std::string ReceiveUntil(int timeout, std::string_view terminator);
  std::string ReceiveChunk(int timeout);
  uint8_t PeekByteValue(int timeout);
  virtual int64_t PendingBytes();
  virtual bool WaitReadable(int timeout);

  virtual std::string LocalAddress();
  virtual std::string RemoteAddress();
  virtual int LocalPortNumber();
  virtual int RemotePortNumber();

 protected:
  using Clock = std::chrono::steady_clock;
  using Deadline = std::optional<Clock::time_point>;
  static Deadline DeadlineAfter(int timeout_ms);

  // The transport underneath the buffer: read some bytes (at least one)
  // before the deadline, or write all of them. Both report failures through
  // SetError and return 0. TLS overrides them.
  virtual int64_t ReadSome(char* buffer, int64_t capacity, Deadline deadline);
  virtual int64_t WriteAll(const char* data, int64_t count, Deadline deadline);
  // Bytes the transport holds already decoded (TLS records).
  virtual int64_t BufferedInTransport() { return 0; }

  // Waits for the events on the descriptor; 10060 at the deadline.
  bool WaitFor(short events, Deadline deadline);
  // The plain TCP connection: resolve, create, connect before TimeoutMs.
  // Proxies are reached through it too.
  virtual bool ConnectDirect(std::string_view host, std::string_view port);

  // Error bookkeeping: the first failure of an operation stands.
  void ResetError() noexcept;
  void SetError(int code);
  void SetErrnoError(int error) { SetError(WinsockErrorFromErrno(error)); }
  void ExceptCheck();
  void Report(int reason, const std::string& value);

  // Appends one read to the receive buffer; False on an error.
  bool FillBuffer(Deadline deadline);
  void Consume(size_t count) noexcept;
  std::string UntilImpl(Deadline deadline, std::string_view terminator);
  bool ExactImpl(std::string& out, int64_t count, Deadline deadline);
  void Throttle(int64_t limit, Clock::time_point& next, int64_t count);

  int fd_ = -1;
  sockaddr_in local_{};
  sockaddr_in remote_{};

 private:
  int64_t FindLineBreak(std::string_view data, size_t from, size_t& break_length);

  int last_error_ = 0;
  std::string last_error_text_;
  std::string received_;
  size_t consumed_ = 0;
  std::unique_ptr<char[]> block_;
  bool after_bare_cr_ = false;
  bool after_bare_lf_ = false;
  Clock::time_point next_send_{};
  Clock::time_point next_receive_{};
};

// A SOCKS 5 client (RFC 1928, RFC 1929) in front of the connection.
class TSocksBlockSocket : public TBlockSocket {
 public:
  std::string SocksHost;  // empty: no proxy
  std::string SocksPort = "1080";
  int SocksTimeout = 300000;
  std::string SocksUser;
  std::string SocksPassword;
  bool SocksRemoteResolve = true;

  // The last request's reply code and the address the proxy bound.
  int SocksResponseCode() const noexcept { return socks_code_; }
  const std::string& SocksResponseIP() const noexcept { return socks_ip_; }
  int SocksResponsePort() const noexcept { return socks_port_; }

  std::string LocalAddress() override;
  int LocalPortNumber() override;

 protected:
  bool UsingSocks() const noexcept { return !SocksHost.empty(); }
  bool ConnectThroughSocks(std::string_view host, std::string_view port);

  int socks_code_ = 0;
  std::string socks_ip_;
  int socks_port_ = 0;

 private:
  bool SocksGreeting(Deadline deadline);
  // The connect request for Host and Port (resolving Host here unless the
  // proxy resolves it).
  bool SocksRequest(std::string_view host, int port, std::string& request);
  bool ReadSocksReply(Deadline deadline);
};

// TCP with an optional HTTP tunnel and TLS.
class TTCPBlockSocket : public TSocksBlockSocket {
 public:
  TTCPBlockSocket() = default;
  ~TTCPBlockSocket() override;

  std::string TunnelHost;  // empty: no tunnel
  std::string TunnelPort = "8080";
  std::string TunnelUser;
  std::string TunnelPassword;

  std::string TlsCipherList = "DEFAULT";
  std::string TlsCertificateFile;
  std::string TlsPrivateKeyFile;
  std::string TlsPassword;
  // Trusted certificates; empty: the system's store.
  std::string TlsCaFile;
  // Checks the peer's certificate and its name against the host connected to.
  bool TlsVerifyPeer = true;

  bool TlsEnabled() const noexcept { return ssl_ != nullptr; }
  // Enabling loads the libraries and prepares the context; a failing key
  // step gives 10022, a missing library or object 10043, and TLS stays off.
  void SetTlsEnabled(bool enabled);
  // Enables TLS when needed and runs the handshake over the open connection
  // (STARTTLS, STLS). Bytes already buffered would be plaintext slipped in
  // before the handshake, so they fail it.
  bool StartTls();
  bool TunnelSucceeded() const noexcept { return tunnel_ok_; }
  unsigned long TlsLastError() const noexcept { return tls_error_; }
  const std::string& TlsLastErrorText() const noexcept { return tls_error_text_; }
  std::string TlsVersion() const;

  void CloseConnection() override;
  void Connect(std::string_view host, std::string_view port) override;
  int64_t PendingBytes() override;
  std::string RemoteAddress() override;
  int RemotePortNumber() override;

 protected:
  int64_t ReadSome(char* buffer, int64_t capacity, Deadline deadline) override;
  int64_t WriteAll(const char* data, int64_t count, Deadline deadline) override;
  int64_t BufferedInTransport() override;

 private:
  bool ConnectThroughTunnel(std::string_view host, std::string_view port);
  bool Handshake();
  // Waits as the TLS layer asks after a call that returned `result`;
  // False with the error set when the call failed for good.
  bool TlsRetry(int result, Deadline deadline);
  void TakeTlsError();
  void FreeTls();
  static int PasswordCallback(char* buffer, int size, int rwflag, void* user_data);

  bool tunnel_ok_ = false;
  std::string target_host_;
  int target_port_ = 0;
  bool proxied_ = false;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  bool tls_active_ = false;
  unsigned long tls_error_ = 0;
  std::string tls_error_text_;
};

// The position of the first CR or LF in Data at or after From, or npos.
// Two vectorised scans: LF first, then CR only up to that LF, so text
// without CR is not searched to its end for every line.
size_t FindCrOrLf(std::string_view data, size_t from) noexcept;

// The common part of the protocol clients.
class TNetClient {
 public:
  virtual ~TNetClient() = default;
  std::string Host = "localhost";
  std::string Port = "0";
  std::string LocalInterface = "0.0.0.0";
  int TimeoutMs = 5000;

 protected:
  // Closes what the socket had open (TLS included, so a reconnect starts in
  // plain text), then connects it to Host:Port within timeout_ms, with the
  // line limit and local interface; TLS from the first byte when asked.
  bool OpenSocket(TTCPBlockSocket& s, bool implicit_tls, int64_t line_length_limit, int timeout_ms) const;
};

}  // namespace mail
