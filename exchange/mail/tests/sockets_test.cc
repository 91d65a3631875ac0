/*
 * Tests the blocking socket layer with in-memory sockets, fake servers and raw POSIX sockets. The
 * socket reports Winsock-style error numbers and texts, and RaiseOnError turns them into
 * ESocketError. Line reading normalizes line ends that are split across chunks and keeps partial
 * data in the receive buffer. Other tests cover send and receive time limits, TLS handshake time
 * limits, connect and resolver failures, SOCKS and HTTP CONNECT proxies, and rate limiting.
 */
#include "exchange/mail/sockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "exchange/mail/testing/fake_server.h"
#include "exchange/mail/tests/memory_socket.h"

namespace mail {
namespace {

using testing::FakeServer;
using testing::MemorySocket;

TEST(SocketErrors, Texts) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "OK"},
      {10054, "Connection reset by peer"},
      {10055, "No Buffer space available"},
      {10059, "Too many references:can't splice"},
      {10060, "Connection timed out"},
      {11001, "Host not found"},
      {11002, "Non authoritative - host not found"},
      {12345, "Not a Winsock error (12345)"},
      {-1, "Not a Winsock error (-1)"},
  };
  // Unknown codes, including negative ones, give a fixed text that contains the number rather than
  // failing.
  for (const auto& c : cases) EXPECT_EQ(TBlockSocket::GetErrorDesc(c.code), c.text) << c.code;
}

TEST(SocketErrors, ErrnoAndResolverNumbers) {
  // EPIPE shares its number with a connection reset, so writing to a closed peer reads like a
  // reset.
  EXPECT_EQ(WinsockErrorFromErrno(EPIPE), 10054);
  EXPECT_EQ(WinsockErrorFromErrno(ECONNREFUSED), 10061);
  EXPECT_EQ(WinsockErrorFromErrno(EAGAIN), 10035);
  EXPECT_EQ(WinsockErrorFromErrno(ETIMEDOUT), 10060);
  EXPECT_EQ(WinsockErrorFromResolver(EAI_NONAME), 11001);
  EXPECT_EQ(WinsockErrorFromResolver(EAI_AGAIN), 11002);
}

TEST(SocketErrors, RaiseOnErrorNamesCodeAndText) {
  TTCPBlockSocket s;
  s.RaiseOnError = true;
  // A free port has no listener, so the connect is refused; FAIL is reached only if Connect
  // returns without throwing.
  const std::string port = std::to_string(testing::FreePort());
  try {
    s.Connect("127.0.0.1", port);
    FAIL() << "no exception";
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.SocketErrorCode, 10061);
    EXPECT_EQ(e.SocketErrorText, "Connection refused");
    EXPECT_STREQ(e.what(), "TCP/IP Socket error 10061: Connection refused");
    EXPECT_STREQ(e.ClassName(), "ESocketError");
  }
}

// Reads lines until the socket reports an error.
std::vector<std::string> Lines(TBlockSocket& s) {
  // At most 100 reads; the line returned with an error is dropped, so only lines read cleanly are
  // kept.
  std::vector<std::string> lines;
  for (int i = 0; i < 100; ++i) {
    std::string line = s.ReceiveLine(1000);
    if (s.LastError() != 0) break;
    lines.push_back(line);
  }
  return lines;
}

TEST(ReceiveLine, LineEndsAcrossChunks) {
  const struct {
    std::vector<std::string> chunks;
    bool normalize;
    std::vector<std::string> lines;
  } cases[] = {
      {{"a\r", "\nb\r\n"}, true, {"a", "b"}},
      {{"a\n", "\rb\n"}, true, {"a", "b"}},
      {{"a\r", "", "\n", "b\r\n"}, true, {"a", "b"}},
      {{"a\r", "\r\nb\r\n"}, true, {"a", "", "b"}},
      {{"a\r\n\r\n"}, true, {"a", ""}},
      {{"a\rb\nc\r\nd\n\re\r\n"}, true, {"a", "b", "c", "d", "e"}},
      {{"a", "b", "c\r", "\n"}, true, {"abc"}},
      {{"x\r"}, true, {"x"}},
      {{"a\rb\r", "\n"}, false, {"a\rb"}},
      {{"a\nb\r\n"}, false, {"a\nb"}},
  };
  // Every case ends when the memory socket runs out of chunks, which shows as a connection reset.
  for (const auto& c : cases) {
    MemorySocket s;
    s.NormalizeLineEnds = c.normalize;
    // With normalizing on, CR, LF, CR LF and LF CR each end one line even when split over chunks
    // or separated by an empty chunk; "a\r" then "\r\n" gives "a", "" and "b" because a second CR
    // starts a new line end. With normalizing off, only CR LF ends a line and bare CR or LF stay
    // in the text.
    for (const std::string& chunk : c.chunks) s.AddChunk(chunk);
    EXPECT_EQ(Lines(s), c.lines) << ::testing::PrintToString(c.chunks);
    EXPECT_EQ(s.LastError(), kErrConnectionReset);
  }
}

TEST(ReceiveLine, BareLineEndRemembersAcrossCalls) {
  MemorySocket s;
  s.NormalizeLineEnds = true;
  s.AddChunk("a\r");
  EXPECT_EQ(s.ReceiveLine(100), "a");
  // The LF that arrives after a line already ended by CR must be swallowed, not read as an empty
  // line.
  s.AddChunk("\nb\r\n");
  EXPECT_EQ(s.ReceiveLine(100), "b");
  EXPECT_EQ(s.LastError(), 0);
}

TEST(ReceiveUntil, TerminatorSplitAcrossChunks) {
  MemorySocket s;
  for (const char* chunk : {"ab", "cX", "Y", "Zrest"}) s.AddChunk(chunk);
  // The three-byte terminator spans three chunks; it is consumed and the text after it stays
  // buffered, and an empty terminator returns an empty result.
  EXPECT_EQ(s.ReceiveUntil(100, "XYZ"), "abc");
  EXPECT_EQ(s.ReceiveBuffer(), "rest");
  EXPECT_EQ(s.ReceiveUntil(100, ""), "");
}

TEST(ReceiveLine, LengthLimitKeepsTheText) {
  for (const std::vector<std::string>& chunks :
       {std::vector<std::string>{"0123", "456789", "abc"}, {"0123456789abc\r\nnext\r\n"}}) {
    MemorySocket s;
    s.NormalizeLineEnds = true;
    // With a limit of 8, both a 13-character line with no end and one whose end comes too late are
    // too long.
    s.LineLengthLimit = 8;
    std::string all;
    for (const std::string& chunk : chunks) {
      s.AddChunk(chunk);
      all += chunk;
    }
    // Keeps the end of the chunks from showing as a reset, so the error seen is the limit's.
    s.SetSilentAtEnd(true);
    EXPECT_EQ(s.ReceiveLine(100), "");
    EXPECT_EQ(s.LastError(), kErrNoBufferSpace);
    // The text is not thrown away on overflow: the buffer holds a prefix of all input longer than
    // the limit.
    EXPECT_EQ(s.ReceiveBuffer(), all.substr(0, s.ReceiveBuffer().size()));
    EXPECT_GT(s.ReceiveBuffer().size(), 8u);
  }
}

TEST(ReceiveExact, KeepsTheSurplus) {
  MemorySocket s;
  s.AddChunk("ab");
  s.AddChunk("cdef");
  EXPECT_EQ(s.ReceiveExactText(3, 100), "abc");
  EXPECT_EQ(s.ReceiveByte(100), 'd');
  EXPECT_EQ(s.PeekByteValue(100), 'e');
  EXPECT_EQ(s.ReceiveChunk(100), "ef");
  // Asking for more bytes than remain gives an empty result and a reset, and no partial text.
  EXPECT_EQ(s.ReceiveExactText(1, 100), "");
  EXPECT_EQ(s.LastError(), kErrConnectionReset);
}

// A client socket connected to a scripted peer.
struct Connected {
  // The fake server is declared first, so its port exists when the constructor connects; 500 ms
  // bounds every test that uses this helper.
  explicit Connected(std::vector<testing::Step> script) : server(std::move(script)) {
    socket.TimeoutMs = 500;
    socket.NormalizeLineEnds = true;
    socket.Connect("127.0.0.1", server.Port());
  }
  FakeServer server;
  TTCPBlockSocket socket;
};

TEST(ReceiveLine, PeerCloseIs10054) {
  Connected c({testing::Send("one\r\npart"), testing::Close()});
  ASSERT_EQ(c.socket.LastError(), 0);
  EXPECT_EQ(c.socket.ReceiveLine(5000), "one");
  EXPECT_EQ(c.socket.ReceiveLine(5000), "");
  EXPECT_EQ(c.socket.LastError(), kErrConnectionReset);
  // The unfinished "part" is not returned as a line after the peer closes, but stays in the
  // buffer.
  EXPECT_EQ(c.socket.ReceiveBuffer(), "part");
}

TEST(ReceiveLine, SilenceAndTrickleTimeOut) {
  // Neither silence nor a slow stream that never ends the line may hold ReceiveLine past its
  // limit; the "220 " already read stays buffered.
  for (const auto& step : {testing::Drain(), testing::Trickle("x")}) {
    Connected c({testing::Send("220 "), step});
    ASSERT_EQ(c.socket.LastError(), 0);
    EXPECT_EQ(c.socket.ReceiveLine(500), "");
    EXPECT_EQ(c.socket.LastError(), kErrTimedOut);
    EXPECT_TRUE(c.socket.ReceiveBuffer().starts_with("220 "));
    c.socket.CloseConnection();
  }
}

TEST(SendRaw, LargeBlocksArriveWhole) {
  const std::string data(3 * 1024 * 1024 + 17, 'q');
  // 3 MiB plus 17 bytes (3145745) must be written in full by one SendText; the server reads that
  // exact count before replying.
  Connected c({testing::Exact(data.size()), testing::Send("ok\r\n")});
  c.socket.TimeoutMs = 10000;
  c.socket.SendText(data);
  EXPECT_EQ(c.socket.LastError(), 0);
  EXPECT_EQ(c.socket.ReceiveLine(5000), "ok");
  c.socket.CloseConnection();
  EXPECT_EQ(c.server.Received(), data);
}

TEST(SendRaw, PeerThatNeverReadsTimesOut) {
  // The peer reads nothing until the test is over, however long the send
  // takes to give up on a loaded machine.
  FakeServer server({testing::Hold()});
  TTCPBlockSocket s;
  s.TimeoutMs = 300;
  s.Connect("127.0.0.1", server.Port());
  ASSERT_EQ(s.LastError(), 0);
  // 64 MiB is meant to exceed what the kernel buffers hold, so the send blocks, times out and
  // reports a partial count.
  const std::string data(64 * 1024 * 1024, 'w');
  const int64_t sent = s.SendRaw(data.data(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(s.LastError(), kErrTimedOut);
  EXPECT_LT(sent, static_cast<int64_t>(data.size()));
  s.CloseConnection();
}

TEST(Tls, SilentPeerEndsTheHandshakeAtTimeoutMs) {
  FakeServer server({testing::Drain()});
  TTCPBlockSocket s;
  s.TimeoutMs = 500;
  s.SetTlsEnabled(true);
  ASSERT_TRUE(s.TlsEnabled());
  // TLS is on before Connect, so the handshake starts right after connecting and, with a peer that
  // sends nothing, ends at TimeoutMs.
  s.Connect("localhost", server.Port());
  EXPECT_EQ(s.LastError(), kErrTimedOut);
  s.CloseConnection();
  EXPECT_FALSE(s.TlsEnabled());  // closing ends TLS
}

TEST(SocketErrors, NeverRaisedForWouldBlockOrInProgress) {
  // A socket that raises reports the other codes (see above) but not these
  // two, which only say "not yet".
  class Probe : public TBlockSocket {
   public:
    // ResetError first, so each call raises or not only because of the code just set.
    void Fail(int code) {
      ResetError();
      SetError(code);
      ExceptCheck();
    }
  } probe;
  probe.RaiseOnError = true;
  EXPECT_NO_THROW(probe.Fail(kErrWouldBlock));
  EXPECT_NO_THROW(probe.Fail(kErrInProgress));
  EXPECT_THROW(probe.Fail(kErrTimedOut), ESocketError);
}

TEST(Connect, FullBacklogTimesOut) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // A backlog of 0 keeps the accept queue as small as possible; the three fillers take it up so
  // the last connect gets no answer and times out.
  ASSERT_EQ(::listen(listener, 0), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
  const std::string port = std::to_string(ntohs(a.sin_port));
  // Fill the accept queue; nothing is ever accepted.
  TTCPBlockSocket fillers[3];
  for (TTCPBlockSocket& f : fillers) {
    f.TimeoutMs = 300;
    f.Connect("127.0.0.1", port);
  }
  TTCPBlockSocket s;
  s.TimeoutMs = 500;
  s.Connect("127.0.0.1", port);
  EXPECT_EQ(s.LastError(), kErrTimedOut);
  ::close(listener);
}

TEST(Connect, BadTargetsFailBeforeConnecting) {
  FakeServer server({testing::Drain()});
  const struct {
    std::string host;
    std::string port;
    int error;
  } cases[] = {
      {"no-such-host.invalid", server.Port(), kErrHostNotFound},
      {"", server.Port(), kErrHostNotFound},
      {"bad\r\nhost", server.Port(), kErrHostNotFound},
      {"0.0.0.0", server.Port(), kErrAddressNotAvailable},
      {"127.0.0.1", "0", kErrAddressNotAvailable},
      {"127.0.0.1", "65536", kErrAddressNotAvailable},
      {"127.0.0.1", "99999999999", kErrAddressNotAvailable},
      {"127.0.0.1", "no-such-service", kErrAddressNotAvailable},
  };
  // Every case must fail in name or port checking; the server's connection count stays 0. A port
  // of 0, one above 65535, an overflowing number or an unknown service name all count as an
  // unavailable address.
  for (const auto& c : cases) {
    TTCPBlockSocket s;
    s.TimeoutMs = 1000;
    s.Connect(c.host, c.port);
    EXPECT_EQ(s.LastError(), c.error) << c.host << ":" << c.port;
  }
  server.Received();
  EXPECT_EQ(server.Connections(), 0);
}

TEST(Resolve, ServicesAndAddresses) {
  EXPECT_EQ(TBlockSocket::ResolveService("smtp"), 25);
  EXPECT_EQ(TBlockSocket::ResolveService("pop3"), 110);
  EXPECT_EQ(TBlockSocket::ResolveService("2525"), 2525);
  EXPECT_EQ(TBlockSocket::ResolveService("x"), -1);
  EXPECT_EQ(TBlockSocket::ResolveFirstAddress("10.1.2.3"), "10.1.2.3");
  EXPECT_EQ(TBlockSocket::ResolveFirstAddress("localhost"), "127.0.0.1");
  // An unresolvable name gives the all-zero address text instead of an error.
  EXPECT_EQ(TBlockSocket::ResolveFirstAddress("no-such-host.invalid"), "0.0.0.0");
  EXPECT_FALSE(TBlockSocket::LocalHostName().empty());
  TBlockSocket s;
  sockaddr_in address;
  // The broadcast address equals INADDR_NONE, so it must be taken as a valid address and not as a
  // failed parse.
  ASSERT_TRUE(s.ResolveAddress(address, "255.255.255.255", "25"));
  EXPECT_EQ(address.sin_addr.s_addr, INADDR_BROADCAST);
  EXPECT_EQ(ntohs(address.sin_port), 25);
}

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  // Each int becomes one char, so values above 127 wrap to negative chars but keep their byte.
  for (int v : values) out += static_cast<char>(v);
  return out;
}

const std::string kSocksOkReply = Bytes({5, 0, 0, 1, 10, 0, 0, 9, 0x12, 0x34});

TEST(Socks, Replies) {
  const std::string request = Bytes({5, 1, 0, 3, 11}) + "example.com" + Bytes({0, 25});
  const std::string login = Bytes({1, 1}) + "u" + Bytes({2}) + "pw";
  const struct {
    const char* name;
    bool with_user;
    std::vector<testing::Step> script;
    int error;
    std::string sent;
  } cases[] = {
      {"method 0",
       false,
       {testing::Exact(3), testing::Send(Bytes({5, 0})), testing::Exact(request.size()),
        testing::Send(kSocksOkReply), testing::Send("hello\r\n"), testing::Drain()},
       0,
       Bytes({5, 1, 0}) + request},
      {"method 2, good password",
       true,
       {testing::Exact(4), testing::Send(Bytes({5, 2})), testing::Exact(login.size()),
        testing::Send(Bytes({1, 0})), testing::Exact(request.size()), testing::Send(kSocksOkReply),
        testing::Send("hello\r\n"), testing::Drain()},
       0,
       Bytes({5, 2, 2, 0}) + login + request},
      {"method 2, wrong password",
       true,
       {testing::Exact(4), testing::Send(Bytes({5, 2})), testing::Exact(login.size()),
        testing::Send(Bytes({1, 1})), testing::Drain()},
       kErrSubsystemUnusable,
       Bytes({5, 2, 2, 0}) + login},
      {"method 2 not offered",
       false,
       {testing::Exact(3), testing::Send(Bytes({5, 2})), testing::Drain()},
       kErrSubsystemUnusable,
       Bytes({5, 1, 0})},
      {"no acceptable method",
       true,
       {testing::Exact(4), testing::Send(Bytes({5, 0xFF})), testing::Drain()},
       kErrSubsystemUnusable,
       Bytes({5, 2, 2, 0})},
      {"wrong version",
       false,
       {testing::Exact(3), testing::Send(Bytes({4, 0})), testing::Drain()},
       kErrSubsystemUnusable,
       Bytes({5, 1, 0})},
      {"reply code 5",
       false,
       {testing::Exact(3), testing::Send(Bytes({5, 0})), testing::Exact(request.size()),
        testing::Send(Bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})), testing::Drain()},
       kErrSubsystemUnusable,
       Bytes({5, 1, 0}) + request},
      {"IPv6 reply",
       false,
       {testing::Exact(3), testing::Send(Bytes({5, 0})), testing::Exact(request.size()),
        testing::Send(Bytes({5, 0, 0, 4})), testing::Drain()},
       kErrSubsystemUnusable,
       Bytes({5, 1, 0}) + request},
      {"proxy closes",
       false,
       {testing::Exact(3), testing::Close()},
       kErrConnectionReset,
       Bytes({5, 1, 0})},
  };
  // Each case checks the error and the exact bytes the proxy received, so after any refusal
  // nothing more may go out; setting a user changes the greeting's length from 3 to 4 bytes.
  for (const auto& c : cases) {
    FakeServer proxy(c.script);
    TTCPBlockSocket s;
    s.TimeoutMs = 2000;
    s.SocksTimeout = 2000;
    s.SocksHost = "127.0.0.1";
    s.SocksPort = proxy.Port();
    if (c.with_user) {
      s.SocksUser = "u";
      s.SocksPassword = "pw";
    }
    s.Connect("example.com", "25");
    EXPECT_EQ(s.LastError(), c.error) << c.name;
    // On success the address and port from the proxy's reply are readable, while RemoteAddress and
    // RemotePortNumber still give the requested target.
    if (c.error == 0) {
      EXPECT_EQ(s.ReceiveLine(2000), "hello") << c.name;
      EXPECT_EQ(s.SocksResponseIP(), "10.0.0.9");
      EXPECT_EQ(s.SocksResponsePort(), 0x1234);
      EXPECT_EQ(s.RemoteAddress(), "example.com");
      EXPECT_EQ(s.RemotePortNumber(), 25);
    }
    s.CloseConnection();
    EXPECT_EQ(proxy.Received(), c.sent) << c.name;
  }
}

TEST(Socks, OverlongFieldsAreRefusedUnsent) {
  const std::string long_text(256, 'a');
  // Field 0 is the user, 1 the password and 2 the target host; each at 256 bytes must be refused
  // before any byte reaches the proxy.
  for (int field = 0; field < 3; ++field) {
    FakeServer proxy({testing::Drain()});
    TTCPBlockSocket s;
    s.SocksHost = "127.0.0.1";
    s.SocksPort = proxy.Port();
    s.SocksUser = field == 0 ? long_text : "u";
    s.SocksPassword = field == 1 ? long_text : "p";
    s.Connect(field == 2 ? long_text + ".example" : "example.com", "25");
    EXPECT_EQ(s.LastError(), kErrSubsystemUnusable) << field;
    EXPECT_EQ(proxy.Received(), "") << field;
  }
}

TEST(Socks, UnknownHostResolvedHereFailsBeforeTheProxy) {
  FakeServer proxy({testing::Drain()});
  TTCPBlockSocket s;
  s.SocksHost = "127.0.0.1";
  s.SocksPort = proxy.Port();
  // With remote resolving off, the name is resolved locally first, so an unknown host fails
  // without even connecting to the proxy.
  s.SocksRemoteResolve = false;
  s.Connect("no-such-host.invalid", "25");
  EXPECT_EQ(s.LastError(), kErrHostNotFound);
  proxy.Received();
  EXPECT_EQ(proxy.Connections(), 0);
}

TEST(Tunnel, Replies) {
  const struct {
    const char* answer;
    int error;
  } cases[] = {
      {"HTTP/1.0 200 Connection established\r\n\r\n", 0},
      {"HTTP/1.1 200 OK\nVia: proxy\n\n", 0},
      {"HTTP/1.0 200 OK\r\nX: 1\r\n\n", 0},
      {"HTTP/1.0 407 Proxy Authentication Required\r\n\r\n", kErrSubsystemUnusable},
      {"Server: x\r\nHTTP/1.0 200 OK\r\n\r\n", kErrSubsystemUnusable},
      {"HTTP/1.0 20\r\n\r\n", kErrSubsystemUnusable},
      {"HTTP/1.0 200 OK\r\n", kErrConnectionReset},
  };
  // The proxy reads the CONNECT line, the authorization line and the blank line, then answers;
  // LF-only and mixed line ends are accepted, while a non-200 status, a status line that is not
  // first, a short code, or a missing blank line fail.
  for (const auto& c : cases) {
    FakeServer proxy({testing::Line(), testing::Line(), testing::Line(), testing::Send(c.answer),
                      testing::Send("hello\r\n"), testing::Close()});
    TTCPBlockSocket s;
    s.TimeoutMs = 2000;
    s.NormalizeLineEnds = true;
    s.TunnelHost = "127.0.0.1";
    s.TunnelPort = proxy.Port();
    s.TunnelUser = "u";
    s.TunnelPassword = "p";
    s.Connect("example.com", "25");
    EXPECT_EQ(s.LastError(), c.error) << c.answer;
    EXPECT_EQ(s.TunnelSucceeded(), c.error == 0);
    if (c.error == 0) {
      EXPECT_EQ(s.ReceiveLine(2000), "hello");
    }
    s.CloseConnection();
    EXPECT_EQ(proxy.Received(),
              "CONNECT example.com:25 HTTP/1.0\r\nProxy-Authorization: Basic dTpw\r\n\r\n");
  }
}

TEST(Tunnel, EndlessHeadersFail) {
  std::string answer = "HTTP/1.0 200 OK\r\n";
  // Header lines past the limit with no blank line must end the tunnel attempt as a failure
  // instead of reading forever.
  for (int i = 0; i < kMaxTunnelLines + 5; ++i) answer += "X: y\r\n";
  FakeServer proxy({testing::Line(), testing::Line(), testing::Send(answer), testing::Drain()});
  TTCPBlockSocket s;
  s.TunnelHost = "127.0.0.1";
  s.TunnelPort = proxy.Port();
  s.Connect("example.com", "25");
  EXPECT_EQ(s.LastError(), kErrSubsystemUnusable);
}

TEST(Throttle, SendRateLimitStillSendsEverything) {
  Connected c({testing::Exact(300), testing::Send("ok\r\n")});
  // At 3000 bytes a second, 300 bytes must still all arrive, and at least one wait is reported
  // through the status callback.
  c.socket.SendRateLimit = 3000;
  std::vector<int> reasons;
  c.socket.OnStatusChange = [&](TBlockSocket&, int reason, const std::string&) {
    reasons.push_back(reason);
  };
  for (int i = 0; i < 3; ++i) c.socket.SendText(std::string(100, 'z'));
  EXPECT_EQ(c.socket.ReceiveLine(2000), "ok");
  EXPECT_NE(std::find(reasons.begin(), reasons.end(), kStatusWait), reasons.end());
}

TEST(Throttle, ReceiveRateLimitWaitsAfterWhatArrived) {
  MemorySocket s;
  s.ReceiveRateLimit = 2000;
  int waits = 0;
  s.OnStatusChange = [&](TBlockSocket&, int reason, const std::string&) {
    if (reason == kStatusWait) ++waits;
  };
  // Three 100-byte chunks give two waits: one after each chunk that leaves the request short, and
  // none after the last chunk fills it.
  for (int i = 0; i < 3; ++i) s.AddChunk(std::string(100, 'r'));
  EXPECT_EQ(s.ReceiveExactText(300, 5000).size(), 300u);
  EXPECT_EQ(waits, 2);
}

}  // namespace
}  // namespace mail
