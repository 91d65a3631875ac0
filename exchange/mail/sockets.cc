/*
 * Gives blocking-style TCP over a nonblocking IPv4 descriptor: each send and receive loops over
 * send or recv and poll until it is done or a deadline, made from a millisecond timeout, passes.
 * Failures become the table's numeric codes. Public calls start with ResetError, keep the first
 * error set, and end with ExceptCheck, which throws it when RaiseOnError is set. Received bytes
 * gather in one string read from a consumed offset, which the line, exact-count, peek and chunk
 * readers share. TSocksBlockSocket adds SOCKS5, and TTCPBlockSocket adds an HTTP CONNECT tunnel
 * and TLS, whose read and write override the plain ones; TNetClient::OpenSocket prepares and
 * connects a socket for the mail clients.
 */
#include "exchange/mail/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "exchange/mail/mailcode.h"
#include "exchange/mail/mailutil.h"
#include "exchange/mail/tls.h"
#include "platform/rtl/format.h"
#include "platform/rtl/strings.h"

namespace mail {
namespace {

struct ErrorText {
  int code;
  const char* text;
};

// GetErrorDesc looks texts up here by code; code 0 reads "OK".
constexpr ErrorText kErrorTexts[] = {
    {0, "OK"},
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on nonsocket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for Socket"},
    {10042, "Protocol not available"},
    {10043, "Protocol not supported"},
    {10044, "Socket not supported"},
    {10045, "Operation not supported on Socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No Buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after Socket shutdown"},
    {10059, "Too many references:can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name is too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory is not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disk quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network subsystem is unusable"},
    {10092, "Winsock DLL cannot support this application"},
    {10093, "Winsock not initialized"},
    {10101, "Disconnect"},
    {11001, "Host not found"},
    {11002, "Non authoritative - host not found"},
    {11003, "Non recoverable error"},
    {11004, "Valid name, no data record of requested type"},
};

struct ErrnoCode {
  int error;
  int code;
};

// Several errno values share a code: EPIPE is reported like ECONNRESET, ENOMEM like ENOBUFS and
// EPERM like EACCES.
constexpr ErrnoCode kErrnoCodes[] = {
    {EINTR, 10004},        {EBADF, 10009},           {EACCES, 10013},
    {EPERM, 10013},        {EFAULT, 10014},          {EINVAL, 10022},
    {EMFILE, 10024},       {ENFILE, 10024},          {EAGAIN, 10035},
    {EINPROGRESS, 10036},  {EALREADY, 10037},        {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},
    {ENETUNREACH, 10051},  {ENETRESET, 10052},       {ECONNABORTED, 10053},
    {ECONNRESET, 10054},   {EPIPE, 10054},           {ENOBUFS, 10055},
    {ENOMEM, 10055},       {EISCONN, 10056},         {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},    {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061}, {ELOOP, 10062},           {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},
    {EUSERS, 10068},       {EDQUOT, 10069},          {ESTALE, 10070},
    {EREMOTE, 10071},
};

// Service names known without /etc/services.
struct BuiltInService {
  std::string_view name;
  int port;
};
// Consulted only after the system's service lookup found no entry for the name.
constexpr BuiltInService kBuiltInServices[] = {{"smtp", 25}, {"pop3", 110}};

// No deadline gives -1, which poll takes as "wait without limit". Otherwise the time left is
// rounded up (0.3 ms gives 1), a passed deadline gives 0, and the result is clamped to fit an int.
int MillisecondsLeft(std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30));
}

std::string DottedAddress(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

// OpenSSL writes with write(2), which raises SIGPIPE on a closed peer. The
// thread blocks the signal around a TLS call and drops one the call caused.
class SigpipeBlock {
 public:
  // A SIGPIPE already pending is noted before blocking, so the destructor never discards a signal
  // that was there before the TLS call.
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlock() {
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        const timespec zero{};
        // A zero timeout takes the pending SIGPIPE without waiting.
        sigtimedwait(&pipe_, nullptr, &zero);
      }
    }
    // The previous mask is restored, so a SIGPIPE that was blocked before stays blocked.
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool was_pending_ = false;
};

// Unlike the mail clients' checks, a space also counts, so host, port, service names and tunnel
// credentials with blanks are refused.
bool HasControlBytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

}  // namespace

ESocketError::ESocketError(int code, std::string text)
    : rtl::Exception(rtl::Format("TCP/IP Socket error %d: %s", {code, text})),
      SocketErrorCode(code),
      SocketErrorText(std::move(text)) {}

int WinsockErrorFromErrno(int error) {
  // EWOULDBLOCK is tested first because it may equal EAGAIN; both map to the would-block code. Any
  // errno not in the table gives kErrSubsystemUnusable.
  if (error == EWOULDBLOCK) return kErrWouldBlock;
  for (const ErrnoCode& e : kErrnoCodes) {
    if (e.error == error) return e.code;
  }
  return kErrSubsystemUnusable;
}

// EAI_SYSTEM reads errno, so this must run right after getaddrinfo; codes not listed get the
// catch-all default.
int WinsockErrorFromResolver(int eai_error) {
  switch (eai_error) {
    case 0:
      return 0;
    case EAI_NONAME:
      return 11001;
    case EAI_AGAIN:
      return 11002;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
      return 11004;
    case EAI_MEMORY:
      return kErrNoBufferSpace;
    case EAI_SYSTEM:
      return WinsockErrorFromErrno(errno);
    default:
      return 11003;
  }
}

// --- TBlockSocket -----------------------------------------------------------

TBlockSocket::TBlockSocket() : block_(new char[kSocketBlockSize]) {}

TBlockSocket::~TBlockSocket() {
  // The destructor closes the descriptor directly, with no TLS shutdown and no status report.
  if (fd_ >= 0) ::close(fd_);
}

std::string TBlockSocket::GetErrorDesc(int code) {
  for (const ErrorText& e : kErrorTexts) {
    if (e.code == code) return e.text;
  }
  // An unknown code gets a text that names the number.
  return "Not a Winsock error (" + rtl::IntToStr(code) + ")";
}

TBlockSocket::Deadline TBlockSocket::DeadlineAfter(int timeout_ms) {
  // A negative timeout means no deadline. A timeout of 0 gives a deadline of now, so a wait fails
  // at once when nothing is ready.
  if (timeout_ms < 0) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

void TBlockSocket::ResetError() noexcept {
  last_error_ = 0;
  last_error_text_.clear();
}

void TBlockSocket::SetError(int code) {
  // The first error wins: later codes are ignored until ResetError, and code 0 is never stored.
  if (last_error_ != 0 || code == 0) return;
  last_error_ = code;
  last_error_text_ = GetErrorDesc(code);
}

void TBlockSocket::ExceptCheck() {
  // Would-block and in-progress are never thrown, since they are not failures of a blocking call.
  if (RaiseOnError && last_error_ != 0 && last_error_ != kErrWouldBlock &&
      last_error_ != kErrInProgress) {
    throw ESocketError(last_error_, last_error_text_);
  }
}

void TBlockSocket::Report(int reason, const std::string& value) {
  if (OnStatusChange) OnStatusChange(*this, reason, value);
}

void TBlockSocket::ClearReceiveBuffer() noexcept {
  received_.clear();
  consumed_ = 0;
}

void TBlockSocket::Consume(size_t count) noexcept {
  consumed_ += count;
  // Once everything is read the buffer empties and the offset returns to 0, so it does not grow
  // across lines.
  if (consumed_ >= received_.size()) ClearReceiveBuffer();
}

int TBlockSocket::ResolveService(std::string_view port) {
  if (!port.empty() &&
      std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Digits only: "0025" gives 25. More than five digits gives 65536, which every caller rejects
    // as out of range, without parsing a number that might overflow.
    return port.size() > 5 ? 65536 : static_cast<int>(rtl::StrToInt(port));
  }
  if (port.empty() || HasControlBytes(port)) return -1;
  const std::string name(port);
  servent entry{};
  servent* found = nullptr;
  char scratch[1024];
  // The reentrant lookup keeps the entry's strings in scratch; a failure or no entry falls through
  // to the built-in names.
  if (getservbyname_r(name.c_str(), "tcp", &entry, scratch, sizeof scratch, &found) == 0 &&
      found != nullptr) {
    // The service table keeps the port in network byte order.
    return ntohs(static_cast<uint16_t>(found->s_port));
  }
  for (const BuiltInService& s : kBuiltInServices) {
    if (s.name == port) return s.port;
  }
  return -1;
}

bool TBlockSocket::ResolveAddress(sockaddr_in& address, std::string_view host,
                                  std::string_view port, bool for_bind) {
  const std::string where = std::string(host) + ":" + std::string(port);
  Report(kStatusResolvingBegin, where);
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  const int number = ResolveService(port);
  // Binding may ask for port 0, meaning any port; a connect needs 1 to 65535.
  if (number < (for_bind ? 0 : 1) || number > 65535) {
    SetError(kErrAddressNotAvailable);
    return false;
  }
  address.sin_port = htons(static_cast<uint16_t>(number));
  if (host == "255.255.255.255") {
    address.sin_addr.s_addr = INADDR_BROADCAST;
  } else if (IsDottedIPv4(host)) {
    inet_pton(AF_INET, std::string(host).c_str(), &address.sin_addr);
  } else {
    if (host.empty() || HasControlBytes(host)) {
      SetError(kErrHostNotFound);
      return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(std::string(host).c_str(), nullptr, &hints, &list);
    if (rc != 0 || list == nullptr) {
      SetError(rc != 0 ? WinsockErrorFromResolver(rc) : kErrHostNotFound);
      return false;
    }
    // Only the first IPv4 address found is used.
    address.sin_addr = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
    freeaddrinfo(list);
  }
  // On Linux the any-address reaches the local host: never connect to it.
  if (!for_bind && address.sin_addr.s_addr == INADDR_ANY) {
    SetError(kErrAddressNotAvailable);
    return false;
  }
  Report(kStatusResolvingEnd, where);
  return true;
}

std::string TBlockSocket::LocalHostName() {
  char name[256] = {};
  // Gethostname gets one byte less than the buffer, so the name stays NUL-terminated; any lookup
  // failure gives the loopback address.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == 0) return "127.0.0.1";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &list) != 0 || list == nullptr) return "127.0.0.1";
  std::string result = list->ai_canonname != nullptr ? list->ai_canonname : name;
  freeaddrinfo(list);
  // A canonical name with blanks or control bytes falls back too, so the result can be placed in a
  // command line.
  if (result.empty() || HasControlBytes(result)) return "127.0.0.1";
  return result;
}

void TBlockSocket::ResolveAllAddresses(std::string_view name, rtl::TStringList& list) {
  list.Clear();
  if (IsDottedIPv4(name)) {
    list.Add(std::string(name));
    return;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (!HasControlBytes(name) &&
      getaddrinfo(std::string(name).c_str(), nullptr, &hints, &found) == 0) {
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
      list.Add(DottedAddress(*reinterpret_cast<const sockaddr_in*>(a->ai_addr)));
    }
    freeaddrinfo(found);
  }
  if (list.Count() == 0) list.Add("0.0.0.0");
}

std::string TBlockSocket::ResolveFirstAddress(std::string_view name) {
  rtl::TStringList list;
  ResolveAllAddresses(name, list);
  return list.Strings(0);
}

void TBlockSocket::CreateHandle() {
  // An existing descriptor is kept, so a Bind followed by Connect works on the same socket.
  if (fd_ >= 0) return;
  // The socket is nonblocking and close-on-exec from creation; the waiting is done by poll in
  // WaitFor.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd_ < 0) {
    SetErrnoError(errno);
    return;
  }
  // Commands go out whole in one write and data in large blocks: holding
  // back a block's short tail for the peer's delayed ACK only stalls.
  const int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Report(kStatusCreated, "");
}

void TBlockSocket::CloseConnection() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    // The closed report is given only when a descriptor was open.
    Report(kStatusClosed, "");
  }
}

bool TBlockSocket::WaitFor(short events, Deadline deadline) {
  if (fd_ < 0) {
    SetError(kErrNotConnected);
    return false;
  }
  pollfd p{fd_, events, 0};
  for (;;) {
    // After EINTR the loop polls again with the time left recomputed from the same deadline.
    const int rc = ::poll(&p, 1, MillisecondsLeft(deadline));
    if (rc > 0) return true;  // errors and hang-ups show in the next call
    if (rc == 0) {
      SetError(kErrTimedOut);
      return false;
    }
    if (errno != EINTR) {
      SetErrnoError(errno);
      return false;
    }
  }
}

bool TBlockSocket::ConnectDirect(std::string_view host, std::string_view port) {
  sockaddr_in address;
  if (!ResolveAddress(address, host, port)) return false;
  CreateHandle();
  if (fd_ < 0) return false;
  // The deadline starts after name resolution, so lookup time does not count against TimeoutMs.
  const Deadline deadline = DeadlineAfter(TimeoutMs);
  int rc;
  do {
    rc = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // EINPROGRESS is the normal start of a nonblocking connect; completion is awaited with POLLOUT
    // and its result read from SO_ERROR.
    if (errno != EINPROGRESS) {
      SetErrnoError(errno);
      return false;
    }
    if (!WaitFor(POLLOUT, deadline)) return false;
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
      SetErrnoError(error);
      return false;
    }
  }
  socklen_t length = sizeof local_;
  // Both ends' addresses are saved for LocalAddress, RemoteAddress and the port getters.
  getsockname(fd_, reinterpret_cast<sockaddr*>(&local_), &length);
  length = sizeof remote_;
  getpeername(fd_, reinterpret_cast<sockaddr*>(&remote_), &length);
  // Leftover bytes and a half-seen line break from an earlier connection are dropped.
  ClearReceiveBuffer();
  after_bare_cr_ = after_bare_lf_ = false;
  Report(kStatusConnected, std::string(host) + ":" + std::string(port));
  return true;
}

void TBlockSocket::Connect(std::string_view host, std::string_view port) {
  ResetError();
  // Plain connect only; proxies and TLS are added by TTCPBlockSocket's Connect.
  ConnectDirect(host, port);
  ExceptCheck();
}

void TBlockSocket::Bind(std::string_view host, std::string_view port) {
  ResetError();
  sockaddr_in address;
  if (ResolveAddress(address, host, port, true)) {
    CreateHandle();
    if (fd_ >= 0) {
      // On success the descriptor stays open, so a later Connect on this socket uses the bound
      // local address.
      if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        SetErrnoError(errno);
      } else {
        socklen_t length = sizeof local_;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&local_), &length);
        Report(kStatusBound, std::string(host) + ":" + std::string(port));
      }
    }
  }
  ExceptCheck();
}

void TBlockSocket::Throttle(int64_t limit, Clock::time_point& next, int64_t count) {
  // The limit is in bytes per second; 0 or less turns throttling off.
  if (limit <= 0) return;
  // With limit 1000 and count 500, next moves 500 ms past the later of now and the old slot; a
  // call made before next first sleeps the difference.
  const Clock::time_point before = Clock::now();
  if (before < next) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - before);
    Report(kStatusWait, rtl::IntToStr(static_cast<int64_t>(wait.count())));
    std::this_thread::sleep_for(wait);
  }
  // The next slot counts from when this transfer may start, so the rate
  // holds also after a wait.
  next = std::max(before, next) + std::chrono::milliseconds(count * 1000 / limit);
}

int64_t TBlockSocket::WriteAll(const char* data, int64_t count, Deadline deadline) {
  if (fd_ < 0) {
    SetError(kErrNotConnected);
    return 0;
  }
  int64_t sent = 0;
  while (sent < count) {
    // Each send passes at most kSocketBlockSize bytes.
    const size_t piece = static_cast<size_t>(std::min(count - sent, kSocketBlockSize));
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE.
    const ssize_t n = ::send(fd_, data + sent, piece, MSG_NOSIGNAL);
    if (n > 0) {
      sent += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full send buffer waits until writable; one deadline covers the whole write, not each
    // piece.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(POLLOUT, deadline)) break;
      continue;
    }
    // A send that returns 0 is treated as a broken pipe.
    SetErrnoError(n < 0 ? errno : EPIPE);
    break;
  }
  // Bytes sent before a failure are still returned, so a short count together with LastError shows
  // how far the write got.
  return sent;
}

int64_t TBlockSocket::SendRaw(const void* buffer, int64_t count) {
  ResetError();
  int64_t sent = 0;
  if (count > 0) {
    // Throttling happens before the deadline is set, so its sleep does not use up TimeoutMs.
    Throttle(SendRateLimit, next_send_, count);
    const Deadline deadline = DeadlineAfter(TimeoutMs);
    if (OnSendFilter) {
      std::string data(static_cast<const char*>(buffer), static_cast<size_t>(count));
      OnSendFilter(*this, data);
      // A filter may shorten the data; anything it adds beyond count bytes is cut off.
      data.resize(std::min<size_t>(data.size(), static_cast<size_t>(count)));
      sent = WriteAll(data.data(), static_cast<int64_t>(data.size()), deadline);
    } else {
      sent = WriteAll(static_cast<const char*>(buffer), count, deadline);
    }
    if (sent > 0 && OnStatusChange) Report(kStatusWrite, rtl::IntToStr(sent));
  }
  ExceptCheck();
  return sent;
}

void TBlockSocket::SendByteValue(uint8_t value) { SendRaw(&value, 1); }

void TBlockSocket::SendText(std::string_view text) {
  SendRaw(text.data(), static_cast<int64_t>(text.size()));
}

int64_t TBlockSocket::ReadSome(char* buffer, int64_t capacity, Deadline deadline) {
  if (fd_ < 0) {
    SetError(kErrNotConnected);
    return 0;
  }
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, static_cast<size_t>(capacity), 0);
    if (n > 0) return n;
    if (n == 0) {
      // An orderly close by the peer (recv returning 0) is reported as a connection reset, the
      // same as an abort.
      SetError(kErrConnectionReset);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      SetErrnoError(errno);
      return 0;
    }
    // Only a would-block result waits; after that recv is tried again.
    if (!WaitFor(POLLIN, deadline)) return 0;
  }
}

bool TBlockSocket::FillBuffer(Deadline deadline) {
  // The size of a read is known only afterwards: wait for the slot first,
  // then book what arrived.
  Throttle(ReceiveRateLimit, next_receive_, 0);
  // One read takes at most one block.
  const int64_t n = ReadSome(block_.get(), kSocketBlockSize, deadline);
  if (n <= 0) return false;
  if (ReceiveRateLimit > 0) {
    // The slot advances by the read's size afterwards: with limit 2000, a 1000-byte read adds 500
    // ms.
    next_receive_ += std::chrono::milliseconds(n * 1000 / ReceiveRateLimit);
  }
  // Compact before appending, so the buffer holds at most what is unread
  // plus one block.
  if (consumed_ > 0) {
    received_.erase(0, consumed_);
    consumed_ = 0;
  }
  if (OnReceiveFilter) {
    std::string data(block_.get(), static_cast<size_t>(n));
    OnReceiveFilter(*this, data);
    // A receive filter's output is cut to the n bytes read.
    received_.append(data, 0, std::min<size_t>(data.size(), static_cast<size_t>(n)));
  } else {
    received_.append(block_.get(), static_cast<size_t>(n));
  }
  if (OnStatusChange) Report(kStatusRead, rtl::IntToStr(n));
  return true;
}

int64_t TBlockSocket::ReceiveRaw(void* buffer, int64_t count) {
  ResetError();
  int64_t taken = 0;
  if (count > 0) {
    // At most one read is made, so fewer than count bytes may come back while more are still on
    // the way.
    if (ReceiveBuffer().empty()) FillBuffer(DeadlineAfter(TimeoutMs));
    const std::string_view data = ReceiveBuffer();
    taken = std::min<int64_t>(count, static_cast<int64_t>(data.size()));
    std::memcpy(buffer, data.data(), static_cast<size_t>(taken));
    Consume(static_cast<size_t>(taken));
  }
  ExceptCheck();
  return taken;
}

bool TBlockSocket::ExactImpl(std::string& out, int64_t count, Deadline deadline) {
  // On failure nothing is consumed, so the bytes that did arrive stay buffered for the next read.
  while (static_cast<int64_t>(ReceiveBuffer().size()) < count) {
    if (!FillBuffer(deadline)) return false;
  }
  out.assign(ReceiveBuffer().substr(0, static_cast<size_t>(count)));
  Consume(static_cast<size_t>(count));
  return true;
}

int64_t TBlockSocket::ReceiveExact(void* buffer, int64_t count, int timeout) {
  ResetError();
  std::string data;
  int64_t got = 0;
  // All or nothing: 0 unless all count bytes arrive in time.
  if (count > 0 && ExactImpl(data, count, DeadlineAfter(timeout))) {
    std::memcpy(buffer, data.data(), data.size());
    got = count;
  }
  ExceptCheck();
  return got;
}

std::string TBlockSocket::ReceiveExactText(int64_t count, int timeout) {
  ResetError();
  std::string data;
  // A failure gives an empty string; the partial bytes stay buffered.
  if (count > 0 && !ExactImpl(data, count, DeadlineAfter(timeout))) data.clear();
  ExceptCheck();
  return data;
}

uint8_t TBlockSocket::ReceiveByte(int timeout) {
  ResetError();
  std::string data;
  const bool ok = ExactImpl(data, 1, DeadlineAfter(timeout));
  ExceptCheck();
  // A failure returns 0, which only LastError tells apart from a real zero byte.
  return ok ? static_cast<uint8_t>(data[0]) : 0;
}

uint8_t TBlockSocket::PeekByteValue(int timeout) {
  ResetError();
  const Deadline deadline = DeadlineAfter(timeout);
  while (ReceiveBuffer().empty()) {
    if (!FillBuffer(deadline)) break;
  }
  ExceptCheck();
  // The byte stays in the buffer for the next read.
  return ReceiveBuffer().empty() ? 0 : static_cast<uint8_t>(ReceiveBuffer()[0]);
}

std::string TBlockSocket::ReceiveChunk(int timeout) {
  ResetError();
  std::string data;
  // Everything buffered is returned, with one read made first when the buffer is empty.
  if (!ReceiveBuffer().empty() || FillBuffer(DeadlineAfter(timeout))) {
    data.assign(ReceiveBuffer());
    ClearReceiveBuffer();
  }
  ExceptCheck();
  return data;
}

// With NormalizeLineEnds set, the "\r\n" terminator switches UntilImpl to line mode.
std::string TBlockSocket::ReceiveLine(int timeout) { return ReceiveUntil(timeout, "\r\n"); }

std::string TBlockSocket::ReceiveUntil(int timeout, std::string_view terminator) {
  ResetError();
  std::string line = UntilImpl(DeadlineAfter(timeout), terminator);
  ExceptCheck();
  return line;
}

size_t FindCrOrLf(std::string_view data, size_t from) noexcept {
  if (from >= data.size()) return std::string_view::npos;
  const char* begin = data.data() + from;
  const size_t length = data.size() - from;
  // LF is searched first over the rest of the data and CR only before that LF, so two scans find
  // whichever comes first: "ab\rc\n" gives 2, and "ab\nc\r" also gives 2.
  const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', length));
  const size_t span = lf != nullptr ? static_cast<size_t>(lf - begin) : length;
  const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', span));
  const char* first = cr != nullptr ? cr : lf;
  return first == nullptr ? std::string_view::npos : from + static_cast<size_t>(first - begin);
}

// The earliest line break at or after From: CR LF or LF CR as one break,
// else a bare CR or LF. A break at the very end of the data counts as bare;
// the remembered flag then swallows its partner when it comes.
int64_t TBlockSocket::FindLineBreak(std::string_view data, size_t from, size_t& break_length) {
  const size_t i = FindCrOrLf(data, from);
  if (i == std::string_view::npos) return -1;
  const char partner = data[i] == '\r' ? '\n' : '\r';
  // "ab\r\n" and "ab\n\r" give 2 with length 2; "ab\r" at the end of the data gives 2 with length
  // 1.
  break_length = i + 1 < data.size() && data[i + 1] == partner ? 2 : 1;
  return static_cast<int64_t>(i);
}

std::string TBlockSocket::UntilImpl(Deadline deadline, std::string_view terminator) {
  // An empty terminator returns an empty result without reading.
  if (terminator.empty()) return {};
  const bool line_mode = NormalizeLineEnds && terminator == "\r\n";
  size_t scanned = 0;  // bytes of the unread data already searched
  for (;;) {
    std::string_view data = ReceiveBuffer();
    // When a break was taken as bare at the end of earlier data and its partner now comes first,
    // the partner is dropped: "a\r" then "\nb\r\n" give "a" then "b", not an empty line between.
    // The flags clear once any data is present.
    if (line_mode && !data.empty() && (after_bare_cr_ || after_bare_lf_)) {
      if ((after_bare_cr_ && data[0] == '\n') || (after_bare_lf_ && data[0] == '\r')) {
        Consume(1);
        data = ReceiveBuffer();
      }
      after_bare_cr_ = after_bare_lf_ = false;
    }
    int64_t found;
    size_t break_length = terminator.size();
    if (line_mode) {
      found = FindLineBreak(data, scanned, break_length);
    } else {
      // The search resumes terminator.size() - 1 bytes back, so a terminator split across two
      // reads is still found: with 10 bytes scanned and "\r\n", the search starts at 9.
      const size_t from = scanned >= terminator.size() ? scanned - terminator.size() + 1 : 0;
      const size_t at = data.find(terminator, from);
      found = at == std::string_view::npos ? -1 : static_cast<int64_t>(at);
    }
    if (found >= 0) {
      // A line longer than the limit fails with the no-buffer-space code and stays unconsumed.
      if (LineLengthLimit > 0 && found > LineLengthLimit) {
        SetError(kErrNoBufferSpace);
        return {};
      }
      // A break at the very end of the data is known only as bare; the flag lets the next call
      // swallow its partner.
      if (line_mode && break_length == 1) {
        (data[found] == '\r' ? after_bare_cr_ : after_bare_lf_) = true;
      }
      std::string line(data.substr(0, static_cast<size_t>(found)));
      Consume(static_cast<size_t>(found) + break_length);
      return line;
    }
    // The next pass searches only the bytes that arrive next.
    scanned = data.size();
    // The limit also applies to unread data with no break, so a line that never ends cannot grow
    // the buffer past the limit plus one block.
    if (LineLengthLimit > 0 && static_cast<int64_t>(data.size()) > LineLengthLimit) {
      SetError(kErrNoBufferSpace);
      return {};
    }
    // A failed read has set the error; the partial line stays buffered.
    if (!FillBuffer(deadline)) return {};
  }
}

int64_t TBlockSocket::PendingBytes() {
  int available = 0;
  // FIONREAD counts only bytes still in the kernel, not those already in the receive buffer.
  if (fd_ < 0 || ioctl(fd_, FIONREAD, &available) != 0) return 0;
  return available;
}

bool TBlockSocket::WaitReadable(int timeout) {
  ResetError();
  // Buffered or TLS-decoded bytes count as readable without polling, because poll sees only the
  // raw descriptor.
  const bool ready = !ReceiveBuffer().empty() || BufferedInTransport() > 0 ||
                     WaitFor(POLLIN, DeadlineAfter(timeout));
  if (ready) Report(kStatusCanRead, "");
  ExceptCheck();
  return ready;
}

std::string TBlockSocket::LocalAddress() { return DottedAddress(local_); }
std::string TBlockSocket::RemoteAddress() { return DottedAddress(remote_); }
int TBlockSocket::LocalPortNumber() { return ntohs(local_.sin_port); }
int TBlockSocket::RemotePortNumber() { return ntohs(remote_.sin_port); }

// --- TSocksBlockSocket ------------------------------------------------------

namespace {
constexpr unsigned char kSocksVersion = 5;
constexpr unsigned char kSocksNoAuth = 0;
constexpr unsigned char kSocksUserPassword = 2;
constexpr unsigned char kSocksConnect = 1;
constexpr unsigned char kSocksIPv4 = 1;
constexpr unsigned char kSocksDomain = 3;
// Each field carries a one-byte length, which limits user, password and host name to 255 bytes.
constexpr size_t kSocksMaxField = 255;
}  // namespace

bool TSocksBlockSocket::SocksGreeting(Deadline deadline) {
  const bool with_user = !SocksUser.empty();
  // The methods offered depend only on whether SocksUser is set.
  const std::string greeting =
      with_user ? std::string("\x05\x02\x02\x00", 4) : std::string("\x05\x01\x00", 3);
  if (WriteAll(greeting.data(), static_cast<int64_t>(greeting.size()), deadline) !=
      static_cast<int64_t>(greeting.size())) {
    return false;
  }
  std::string answer;
  // The proxy answers with its version and the method it chose.
  if (!ExactImpl(answer, 2, deadline)) return false;
  const auto version = static_cast<unsigned char>(answer[0]);
  const auto method = static_cast<unsigned char>(answer[1]);
  if (version != kSocksVersion) {
    SetError(kErrSubsystemUnusable);
    return false;
  }
  // The proxy may choose no authentication even when a user is set.
  if (method == kSocksNoAuth) return true;
  // A demand for user and password is refused when no user is configured.
  if (method != kSocksUserPassword || !with_user) {
    SetError(kErrSubsystemUnusable);
    return false;
  }
  std::string login;
  // The login is a leading byte, then the user and the password, each preceded by its length byte;
  // ConnectThroughSocks already checked that both lengths fit.
  login += '\x01';
  login += static_cast<char>(SocksUser.size());
  login += SocksUser;
  login += static_cast<char>(SocksPassword.size());
  login += SocksPassword;
  if (WriteAll(login.data(), static_cast<int64_t>(login.size()), deadline) !=
      static_cast<int64_t>(login.size())) {
    return false;
  }
  if (!ExactImpl(answer, 2, deadline)) return false;
  // Only a zero status byte means the proxy accepted the login.
  if (answer[1] != 0) {
    SetError(kErrSubsystemUnusable);
    return false;
  }
  return true;
}

bool TSocksBlockSocket::SocksRequest(std::string_view host, int port, std::string& request) {
  // Version, CONNECT, then a zero reserved byte.
  request = {static_cast<char>(kSocksVersion), static_cast<char>(kSocksConnect), 0};
  // A dotted address goes as four bytes. With SocksRemoteResolve a name goes to the proxy with a
  // length byte; otherwise it is resolved here and its IPv4 address is sent.
  if (IsDottedIPv4(host)) {
    request += static_cast<char>(kSocksIPv4);
    for (uint8_t b : DottedIPv4Bytes(host)) request += static_cast<char>(b);
  } else if (SocksRemoteResolve) {
    if (host.empty() || HasControlBytes(host)) {
      SetError(kErrHostNotFound);
      return false;
    }
    request += static_cast<char>(kSocksDomain);
    request += static_cast<char>(host.size());
    request += host;
  } else {
    sockaddr_in address;
    // The port number, turned back into text, resolves to the same number.
    if (!ResolveAddress(address, host, rtl::IntToStr(port))) return false;
    request += static_cast<char>(kSocksIPv4);
    request.append(reinterpret_cast<const char*>(&address.sin_addr), 4);
  }
  request += WordToBytes(static_cast<uint16_t>(port));
  return true;
}

bool TSocksBlockSocket::ReadSocksReply(Deadline deadline) {
  std::string head;
  // The head holds the version, the reply code, a reserved byte and the bound address type.
  if (!ExactImpl(head, 4, deadline)) return false;
  if (static_cast<unsigned char>(head[0]) != kSocksVersion) {
    SetError(kErrSubsystemUnusable);
    return false;
  }
  // The reply code is kept even when it reports a failure.
  socks_code_ = static_cast<unsigned char>(head[1]);
  std::string address;
  const auto type = static_cast<unsigned char>(head[3]);
  if (type == kSocksIPv4) {
    if (!ExactImpl(address, 4, deadline)) return false;
    socks_ip_ = rtl::Format(
        "%d.%d.%d.%d",
        {static_cast<unsigned char>(address[0]), static_cast<unsigned char>(address[1]),
         static_cast<unsigned char>(address[2]), static_cast<unsigned char>(address[3])});
  } else if (type == kSocksDomain) {
    std::string length;
    if (!ExactImpl(length, 1, deadline)) return false;
    // A domain comes as a length byte followed by that many bytes.
    if (!ExactImpl(address, static_cast<unsigned char>(length[0]), deadline)) return false;
    socks_ip_ = address;
  } else {
    SetError(kErrSubsystemUnusable);
    return false;
  }
  std::string port;
  if (!ExactImpl(port, 2, deadline)) return false;
  socks_port_ = BytesToWord(port, 1);
  // A non-zero code is checked only after the whole reply was read, so no part of it is left in
  // the buffer.
  if (socks_code_ != 0) {
    SetError(kErrSubsystemUnusable);
    return false;
  }
  return true;
}

bool TSocksBlockSocket::ConnectThroughSocks(std::string_view host, std::string_view port) {
  socks_code_ = 0;
  socks_ip_.clear();
  socks_port_ = 0;
  const int number = ResolveService(port);
  // The same port range as a direct connect applies.
  if (number < 1 || number > 65535) {
    SetError(kErrAddressNotAvailable);
    return false;
  }
  // A field over 255 bytes would wrap its length byte: refuse it before
  // anything goes out.
  const bool named = !IsDottedIPv4(host) && SocksRemoteResolve;
  if (SocksUser.size() > kSocksMaxField || SocksPassword.size() > kSocksMaxField ||
      (named && host.size() > kSocksMaxField)) {
    SetError(kErrSubsystemUnusable);
    return false;
  }
  // The request is made first: a host resolved here that is unknown ends
  // the call before the proxy is contacted.
  std::string request;
  if (!SocksRequest(host, number, request) || !ConnectDirect(SocksHost, SocksPort)) return false;
  // SocksTimeout covers the greeting, the request and the reply; the TCP connect to the proxy uses
  // TimeoutMs.
  const Deadline deadline = DeadlineAfter(SocksTimeout);
  return SocksGreeting(deadline) &&
         WriteAll(request.data(), static_cast<int64_t>(request.size()), deadline) ==
             static_cast<int64_t>(request.size()) &&
         ReadSocksReply(deadline);
}

std::string TSocksBlockSocket::LocalAddress() {
  // Through SOCKS, the local address is the one the proxy reported as bound.
  return UsingSocks() && !socks_ip_.empty() ? socks_ip_ : TBlockSocket::LocalAddress();
}

int TSocksBlockSocket::LocalPortNumber() {
  return UsingSocks() && !socks_ip_.empty() ? socks_port_ : TBlockSocket::LocalPortNumber();
}

// --- TTCPBlockSocket --------------------------------------------------------

TTCPBlockSocket::~TTCPBlockSocket() { FreeTls(); }

void TTCPBlockSocket::Connect(std::string_view host, std::string_view port) {
  ResetError();
  tunnel_ok_ = false;
  proxied_ = false;
  // The target is remembered for the TLS name check and for RemoteAddress, also when connecting
  // through a proxy.
  target_host_ = host;
  // A port that does not resolve is stored as 0.
  target_port_ = std::max(ResolveService(port), 0);
  tls_active_ = false;
  bool ok;
  // SOCKS takes precedence when both a SOCKS proxy and a tunnel are configured.
  if (UsingSocks()) {
    proxied_ = true;
    ok = ConnectThroughSocks(host, port);
  } else if (!TunnelHost.empty()) {
    proxied_ = true;
    ok = ConnectThroughTunnel(host, port);
  } else {
    ok = ConnectDirect(host, port);
  }
  // With TLS already enabled (implicit TLS), the handshake runs right after the connect, over the
  // proxy's stream as well.
  if (ok && ssl_ != nullptr) Handshake();
  ExceptCheck();
}

bool TTCPBlockSocket::ConnectThroughTunnel(std::string_view host, std::string_view port) {
  // These values go into the request line and a header, where a CR, LF or space would split or end
  // them, so they are refused before connecting.
  if (HasControlBytes(host) || HasControlBytes(port) || HasControlBytes(TunnelUser) ||
      HasControlBytes(TunnelPassword)) {
    SetError(kErrInvalidArgument);
    return false;
  }
  if (!ConnectDirect(TunnelHost, TunnelPort)) return false;
  std::string request = "CONNECT " + std::string(host) + ":" + std::string(port) + " HTTP/1.0\r\n";
  if (!TunnelUser.empty()) {
    // Basic credentials are the base64 of "user:password".
    request +=
        "Proxy-Authorization: Basic " + Base64Encode(TunnelUser + ":" + TunnelPassword) + "\r\n";
  }
  request += "\r\n";
  if (WriteAll(request.data(), static_cast<int64_t>(request.size()), DeadlineAfter(TimeoutMs)) !=
      static_cast<int64_t>(request.size())) {
    return false;
  }
  const int64_t saved_limit = LineLengthLimit;
  // An unlimited line length gets the tunnel limit just for this reply and is restored afterwards.
  if (LineLengthLimit <= 0) LineLengthLimit = kTunnelLineLengthLimit;
  bool ended = false;
  // At most kMaxTunnelLines header lines are read, each within kTunnelLineTimeoutMs.
  for (int i = 0; i < kMaxTunnelLines && !ended; ++i) {
    // The "\n" terminator bypasses line normalization; a trailing CR is stripped next.
    std::string line = UntilImpl(DeadlineAfter(kTunnelLineTimeoutMs), "\n");
    if (LastError() != 0) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      ended = true;
    } else if (i == 0) {
      // "HTTP/1.1 200 Connection established" has '2' at index 9 and passes; "HTTP/1.1 407 ..."
      // fails. Any 2xx status is accepted.
      tunnel_ok_ = line.size() > 11 && line.starts_with("HTTP/") && line[9] == '2';
    }
  }
  LineLengthLimit = saved_limit;
  // Headers that do not end with a blank line within the count also fail; an earlier socket error
  // such as a timeout stays, since SetError keeps the first.
  if (LastError() != 0 || !ended || !tunnel_ok_) {
    tunnel_ok_ = false;
    SetError(kErrSubsystemUnusable);
    return false;
  }
  return true;
}

int TTCPBlockSocket::PasswordCallback(char* buffer, int size, int, void* user_data) {
  const auto* socket = static_cast<const TTCPBlockSocket*>(user_data);
  if (size <= 0) return 0;
  // With size 5 and a 10-byte password, 4 bytes are copied, a NUL is added and 4 is returned.
  const size_t length = std::min<size_t>(socket->TlsPassword.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, socket->TlsPassword.data(), length);
  buffer[length] = 0;
  return static_cast<int>(length);
}

void TTCPBlockSocket::TakeTlsError() {
  const TlsEntryPoints& tls = Tls();
  if (tls.ERR_get_error == nullptr) return;
  unsigned long first = 0;
  std::string texts;
  // The whole error queue is drained, so no stale errors show up later; the first code is kept and
  // all texts are joined with "; ".
  while (const unsigned long e = tls.ERR_get_error()) {
    if (first == 0) first = e;
    char text[256];
    tls.ERR_error_string_n(e, text, sizeof text);
    if (!texts.empty()) texts += "; ";
    texts += text;
  }
  tls_error_ = first;
  tls_error_text_ = texts;
}

void TTCPBlockSocket::FreeTls() {
  // With nothing to free, no unload follows, which keeps loads and unloads paired with
  // SetTlsEnabled.
  if (ctx_ == nullptr && ssl_ == nullptr) return;
  const TlsEntryPoints& tls = Tls();
  if (ssl_ != nullptr) tls.SSL_free(ssl_);
  if (ctx_ != nullptr) tls.SSL_CTX_free(ctx_);
  ssl_ = nullptr;
  ctx_ = nullptr;
  tls_active_ = false;
  UnloadTlsLibraries();
}

void TTCPBlockSocket::SetTlsEnabled(bool enabled) {
  ResetError();
  if (!enabled) {
    FreeTls();
    return;
  }
  // Once ssl_ exists, changed TLS settings take effect only after TLS is disabled and enabled
  // again.
  if (ssl_ != nullptr) return;
  if (!LoadTlsLibraries()) {
    SetError(kErrProtocolNotSupported);
    ExceptCheck();
    return;
  }
  const TlsEntryPoints& tls = Tls();
  tls.OPENSSL_init_ssl(0, nullptr);
  tls.ERR_clear_error();
  ctx_ = tls.SSL_CTX_new(tls.TLS_client_method());
  int error = 0;
  if (ctx_ == nullptr) {
    error = kErrProtocolNotSupported;
  } else {
    // TLS 1.2 is the lowest version accepted.
    tls.SSL_CTX_ctrl(ctx_, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    // Without TlsVerifyPeer the server's certificate is not checked.
    tls.SSL_CTX_set_verify(ctx_, TlsVerifyPeer ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    tls.SSL_CTX_set_default_passwd_cb(ctx_, &PasswordCallback);
    // The password callback receives this socket, so it can read TlsPassword when an encrypted key
    // file is loaded.
    tls.SSL_CTX_set_default_passwd_cb_userdata(ctx_, this);
    // Each file configured must load; with no CA file the default verify paths are used.
    const bool keyed =
        tls.SSL_CTX_set_cipher_list(ctx_, TlsCipherList.c_str()) == 1 &&
        (TlsCertificateFile.empty() ||
         tls.SSL_CTX_use_certificate_chain_file(ctx_, TlsCertificateFile.c_str()) == 1) &&
        (TlsPrivateKeyFile.empty() ||
         (tls.SSL_CTX_use_PrivateKey_file(ctx_, TlsPrivateKeyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
          tls.SSL_CTX_check_private_key(ctx_) == 1)) &&
        (TlsCaFile.empty()
             ? tls.SSL_CTX_set_default_verify_paths(ctx_) == 1
             : tls.SSL_CTX_load_verify_locations(ctx_, TlsCaFile.c_str(), nullptr) == 1);
    if (!keyed) {
      // Configuration failures give invalid-argument; failures to create the context or the
      // connection object give protocol-not-supported.
      error = kErrInvalidArgument;
    } else {
      ssl_ = tls.SSL_new(ctx_);
      if (ssl_ == nullptr) error = kErrProtocolNotSupported;
    }
  }
  // On failure the context and the library are released, so a later attempt starts afresh.
  if (error != 0) {
    TakeTlsError();
    if (ctx_ != nullptr) tls.SSL_CTX_free(ctx_);
    ctx_ = nullptr;
    UnloadTlsLibraries();
    SetError(error);
  }
  ExceptCheck();
}

std::string TTCPBlockSocket::TlsVersion() const {
  // Empty whenever no handshake has completed.
  return tls_active_ ? Tls().SSL_get_version(ssl_) : "";
}

bool TTCPBlockSocket::TlsRetry(int result, Deadline deadline) {
  const int reason = Tls().SSL_get_error(ssl_, result);
  // TLS may need to read while writing and the other way round; the wait is for whatever it asks
  // for.
  if (reason == SSL_ERROR_WANT_READ) return WaitFor(POLLIN, deadline);
  if (reason == SSL_ERROR_WANT_WRITE) return WaitFor(POLLOUT, deadline);
  // errno and the queued error are read before TakeTlsError empties the queue and later calls can
  // change errno.
  const int saved_errno = errno;
  const unsigned long queued = Tls().ERR_peek_error();
  TakeTlsError();
  // A peer that hangs up, with or without close_notify, is a closed
  // connection as on a plain socket.
  const bool hung_up =
      reason == SSL_ERROR_ZERO_RETURN ||
      (reason == SSL_ERROR_SYSCALL && saved_errno == 0 && queued == 0) ||
      (reason == SSL_ERROR_SSL && ERR_GET_REASON(queued) == SSL_R_UNEXPECTED_EOF_WHILE_READING);
  if (hung_up) {
    SetError(kErrConnectionReset);
  } else if (reason == SSL_ERROR_SYSCALL && saved_errno != 0) {
    SetErrnoError(saved_errno);
  } else {
    // Any other failure counts as a TLS protocol failure.
    SetError(kErrSubsystemUnusable);
  }
  return false;
}

bool TTCPBlockSocket::Handshake() {
  const TlsEntryPoints& tls = Tls();
  tls.ERR_clear_error();
  tls_error_ = 0;
  tls_error_text_.clear();
  // TLS runs over the descriptor already connected, whether direct or through a proxy.
  if (tls.SSL_set_fd(ssl_, fd_) != 1) {
    TakeTlsError();
    SetError(kErrSubsystemUnusable);
    return false;
  }
  // The name checked is the one the caller connected to, never a proxy's.
  const std::string& name = target_host_;
  // The server name is sent only for host names, not for dotted addresses.
  if (!IsDottedIPv4(name)) {
    tls.SSL_ctrl(ssl_, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                 const_cast<char*>(name.c_str()));
  }
  // An address is checked against the certificate's IP entries, a name
  // against its DNS names.
  if (TlsVerifyPeer &&
      (IsDottedIPv4(name)
           ? tls.X509_VERIFY_PARAM_set1_ip_asc(tls.SSL_get0_param(ssl_), name.c_str())
           : tls.SSL_set1_host(ssl_, name.c_str())) != 1) {
    TakeTlsError();
    SetError(kErrSubsystemUnusable);
    return false;
  }
  // The handshake gets its own TimeoutMs deadline.
  const Deadline deadline = DeadlineAfter(TimeoutMs);
  SigpipeBlock no_sigpipe;
  for (;;) {
    // Clearing errno lets TlsRetry tell a system error from a silent hang-up.
    errno = 0;
    const int rc = tls.SSL_connect(ssl_);
    if (rc == 1) break;
    if (!TlsRetry(rc, deadline)) {
      // A refused certificate or a protocol failure is a TLS failure, also
      // when the peer hangs up over it.
      if (LastError() != kErrTimedOut) {
        ResetError();
        SetError(kErrSubsystemUnusable);
      }
      return false;
    }
  }
  tls_active_ = true;
  return true;
}

bool TTCPBlockSocket::StartTls() {
  ResetError();
  if (fd_ < 0) {
    SetError(kErrNotConnected);
  } else if (!ReceiveBuffer().empty()) {
    SetError(kErrSubsystemUnusable);
  } else {
    // TLS is set up only at this point, on first use.
    if (ssl_ == nullptr) SetTlsEnabled(true);
    if (ssl_ != nullptr && LastError() == 0) Handshake();
  }
  ExceptCheck();
  // True only when the handshake completed without error.
  return LastError() == 0 && tls_active_;
}

void TTCPBlockSocket::CloseConnection() {
  if (fd_ >= 0) {
    if (tls_active_) {
      SigpipeBlock no_sigpipe;
      Tls().SSL_shutdown(ssl_);  // one close_notify, not waiting for the answer
    }
    ::shutdown(fd_, SHUT_WR);
  }
  // TLS objects are freed on every close, so each connection sets up TLS anew from the current
  // settings.
  FreeTls();
  TBlockSocket::CloseConnection();
}

int64_t TTCPBlockSocket::ReadSome(char* buffer, int64_t capacity, Deadline deadline) {
  // The plain path is used whenever TLS is not active, including before the handshake.
  if (!tls_active_) return TBlockSocket::ReadSome(buffer, capacity, deadline);
  const TlsEntryPoints& tls = Tls();
  SigpipeBlock no_sigpipe;
  for (;;) {
    errno = 0;
    const int n = tls.SSL_read(ssl_, buffer, static_cast<int>(capacity));
    if (n > 0) return n;
    // A want-read or want-write waits and retries; any other failure returns 0, as a failed plain
    // recv does.
    if (!TlsRetry(n, deadline)) return 0;
  }
}

int64_t TTCPBlockSocket::WriteAll(const char* data, int64_t count, Deadline deadline) {
  if (!tls_active_) return TBlockSocket::WriteAll(data, count, deadline);
  const TlsEntryPoints& tls = Tls();
  SigpipeBlock no_sigpipe;
  int64_t sent = 0;
  while (sent < count) {
    const int piece = static_cast<int>(std::min(count - sent, kSocketBlockSize));
    errno = 0;
    const int n = tls.SSL_write(ssl_, data + sent, piece);
    if (n > 0) {
      sent += n;
    } else if (!TlsRetry(n, deadline)) {
      break;
    }
  }
  return sent;
}

// SSL_pending counts decrypted bytes already waiting inside the TLS layer.
int64_t TTCPBlockSocket::BufferedInTransport() { return tls_active_ ? Tls().SSL_pending(ssl_) : 0; }

int64_t TTCPBlockSocket::PendingBytes() {
  const int64_t decoded = BufferedInTransport();
  // Decoded bytes come first; otherwise the kernel's count is returned, which may include
  // undecrypted record bytes.
  return decoded > 0 ? decoded : TBlockSocket::PendingBytes();
}

std::string TTCPBlockSocket::RemoteAddress() {
  // Through a proxy the socket's peer is the proxy, so the caller's target host and port are
  // reported instead.
  return proxied_ ? target_host_ : TBlockSocket::RemoteAddress();
}

int TTCPBlockSocket::RemotePortNumber() {
  return proxied_ ? target_port_ : TBlockSocket::RemotePortNumber();
}

bool TNetClient::OpenSocket(TTCPBlockSocket& s, bool implicit_tls, int64_t line_length_limit,
                            int timeout_ms) const {
  // Any previous connection and its TLS state are dropped before the new settings are applied.
  s.CloseConnection();
  s.ClearReceiveBuffer();
  s.TimeoutMs = timeout_ms;
  s.LineLengthLimit = line_length_limit;
  if (implicit_tls) {
    // TLS is enabled before connecting so that Connect performs the handshake at once.
    s.SetTlsEnabled(true);
    if (s.LastError() != 0) return false;
  }
  // Binding to any interface and any port is what connect does anyway.
  if (LocalInterface != "0.0.0.0") {
    // Port "0" lets the system choose the local port; binding allows it.
    s.Bind(LocalInterface, "0");
    if (s.LastError() != 0) return false;
  }
  // Host and Port are the client's own settings.
  s.Connect(Host, Port);
  return s.LastError() == 0;
}

}  // namespace mail
