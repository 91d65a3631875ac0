// End-to-end tests of velsana-httpd with the test extension: pages, static
// files, the traversal guards, include files, bodies and their limits,
// malformed and over-long requests, headers, redirects, keep-alive,
// concurrency and a clean stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string_view>

#include "http_support.h"

namespace isapi_test {
namespace {

// Written into every file that must never be sent. Each refusal test checks that no reply body
// contains it.
constexpr const char kMarker[] = "MARKER-OUTSIDE-ROOT";

// All tests in the suite share one temp tree and one server process, created once in
// SetUpTestSuite. Files that a test adds, as at 286, stay for the tests that run after it.
class HostTest : public ::testing::Test {
 protected:
  // The secret files sit beside site/, outside the root given to the server. The .pgs files and
  // the inc/ directories hold include files that must never be served.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::string& top = dir_->Path();
    dir_->Write("secret.htm", kMarker);
    dir_->Write("secret.txt", kMarker);
    dir_->Write("site/index.htm", "<html>start page</html>");
    dir_->Write("site/page.htm", "<html>a page</html>");
    dir_->Write("site/page2.html", "<html>page two</html>");
    dir_->Write("site/style.css", "body { color: red }");
    dir_->Write("site/sub/index.htm", "<html>sub index</html>");
    dir_->Write("site/part.pgs", kMarker);
    dir_->Write("site/sub/Lower.PGS", kMarker);
    dir_->Write("site/inc/header.htm", kMarker);
    dir_->Write("site/inc/index.htm", kMarker);
    dir_->Write("site/inc/look.css", kMarker);
    dir_->Write("site/sub/inc/footer.htm", kMarker);
    // link.htm points to a file outside the root, linkdir points to the root's parent, and
    // inner.htm points to a page inside the root; only inner.htm is expected to be served.
    std::filesystem::create_symlink(top + "/secret.htm", top + "/site/link.htm");
    std::filesystem::create_symlink(top, top + "/site/linkdir");
    std::filesystem::create_symlink(top + "/site/page.htm", top + "/site/inner.htm");
    server_ = new ServerProcess;
    // The server's output is printed if it fails to start; a fatal failure here stops the whole
    // suite.
    ASSERT_TRUE(server_->Start({"--root", top + "/site", "--extension", TEST_EXTENSION}))
        << server_->Output();
  }

  // Stop returns the server's exit status, so 0 means it shut down cleanly after the last test.
  static void TearDownTestSuite() {
    // A clean exit also means no sanitizer report from the server.
    EXPECT_EQ(server_->Stop(), 0) << server_->Output();
    // The server is stopped before the tree it serves is removed.
    delete server_;
    delete dir_;
    server_ = nullptr;
    dir_ = nullptr;
  }

  // Each call opens its own connection, so a request sent with Get never depends on keep-alive
  // state.
  static HttpReply Get(const std::string& path, const std::string& headers = "") {
    return Fetch(server_->Port(), GetRequest(path, headers));
  }

  static TempDir* dir_;
  static ServerProcess* server_;
};

TempDir* HostTest::dir_ = nullptr;
ServerProcess* HostTest::server_ = nullptr;

TEST_F(HostTest, ServesPagesThroughTheExtensionAndFilesDirectly) {
  // A null body or type means that field is not checked for the case.
  struct Case {
    const char* path;
    int status;
    const char* body;
    const char* type;
  } cases[] = {
      {"/page.htm", 200, "<html>a page</html>", "text/html"},
      {"/", 200, "<html>start page</html>", "text/html"},
      {"/sub/", 200, "<html>sub index</html>", "text/html"},
      {"/PAGE2.HTML", 200, "<html>page two</html>", "text/html"},  // case-insensitive fallback
      {"/style.css", 200, "body { color: red }", "text/css; charset=windows-1251"},
      {"/inner.htm", 200, "<html>a page</html>", "text/html"},  // a link inside the root
      {"/nothing.css", 404, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    HttpReply reply = Get(c.path);
    EXPECT_EQ(reply.status, c.status) << c.path;
    if (c.body) {
      EXPECT_EQ(reply.body, c.body) << c.path;
    }
    if (c.type) {
      EXPECT_EQ(reply.Header("content-type"), c.type) << c.path;
    }
  }
}

TEST_F(HostTest, MissingPageGoesToTheExtension) {
  // The extension's 404 page shows the decoded name with "<b>" escaped, so the request text is not
  // echoed as markup.
  HttpReply reply = Get("/nothing%3Cb%3E.htm");
  EXPECT_EQ(reply.status, 404);
  EXPECT_NE(reply.body.find("nothing&lt;b&gt;.htm"), std::string::npos) << reply.body;
}

// Deeper than any site: answered as missing without walking the path, both
// pages and plain files.
TEST_F(HostTest, DeepPathsAreMissing) {
  // 5000 repetitions of "/sub" make a 20000-byte path; only one level of sub exists, so every form
  // must be a 404.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "/sub";
  for (const char* last : {"/index.htm", "/style.css", "/"}) {
    HttpReply reply = Get(deep + last);
    EXPECT_EQ(reply.status, 404) << last;
  }
}

TEST_F(HostTest, DirectoryWithoutSlashRedirects) {
  // The query is carried over onto the slash-completed location.
  HttpReply reply = Get("/sub?x=1");
  EXPECT_EQ(reply.status, 301);
  EXPECT_EQ(reply.Header("location"), "/sub/?x=1");
}

TEST_F(HostTest, NoUrlReachesAFileOutsideTheRoot) {
  // Parent steps are given plain, percent-encoded in either case, double-encoded, or joined by an
  // encoded slash or backslash. Other paths add a NUL through %00, an invalid escape, or symlinks
  // leading out of the root. Either 400 or 404 counts as refused; what matters is that the marker
  // never appears.
  const char* paths[] = {
      "/../secret.htm",        "/%2e%2e/secret.htm",     "/%2E%2E/secret.txt",
      "/..%2fsecret.htm",      "/..%5csecret.htm",       "/%2e%2e%5csecret.txt",
      "/sub/..%2f..%2fsecret.htm", "/..\\secret.htm",    "/secret.htm%00.htm",
      "/page.htm%00",          "/link.htm",              "/linkdir/secret.htm",
      "/linkdir/secret.txt",   "/sub/../../secret.htm",  "/%252e%252e/secret.htm",
      "/.%2e/secret.htm",      "/bad%zzescape.htm",      "/linkdir/site/../secret.htm",
  };
  for (const char* path : paths) {
    HttpReply reply = Get(path);
    EXPECT_TRUE(reply.status == 400 || reply.status == 404) << path << " -> " << reply.status;
    EXPECT_EQ(reply.body.find(kMarker), std::string::npos) << path;
  }
}

TEST_F(HostTest, ServerVariablesDescribeTheRequest) {
  // The vars page prints each server variable as a NAME=value line. Each expected line is searched
  // with its trailing newline, so a longer value does not pass as a match.
  HttpReply reply = Get("/vars.htm?a=1&b=%41", "X-Test: hi there\r\n");
  ASSERT_EQ(reply.status, 200);
  // Compared against the canonical site path, since the temp directory path may pass through
  // symlinks.
  std::string site = std::filesystem::canonical(dir_->Path() + "/site").string();
  for (std::string line : {"PATH_TRANSLATED=" + site + "/vars.htm", std::string("URL=/vars.htm"),
                           std::string("PATH_INFO=/vars.htm"), std::string("QUERY_STRING=a=1&b=%41"),
                           std::string("REQUEST_METHOD=GET"), std::string("CONTENT_LENGTH=0"),
                           "SERVER_PORT=" + std::to_string(server_->Port()),
                           std::string("REMOTE_ADDR=127.0.0.1"), std::string("X-Test=hi there")})
    EXPECT_NE(reply.body.find(line + "\n"), std::string::npos) << line << "\n" << reply.body;
}

TEST_F(HostTest, NonAsciiNamesReachTheExtensionInCp1251) {
  // The file is named in UTF-8 on disk; the extension sees cp1251.
  const std::string utf8_name = "\xD1\x81\xD1\x82\xD1\x80.htm";
  // Named in UTF-8 on disk; this file stays in the shared tree for later tests.
  dir_->Write("site/" + utf8_name, "x");
  std::string site = std::filesystem::canonical(dir_->Path() + "/site").string();
  // One URL gives the name's UTF-8 bytes percent-encoded, the other gives the single-byte form.
  // Both must resolve to the file written above and report the same single-byte name to the
  // extension.
  for (const char* url : {"/%D1%81%D1%82%D1%80.htm?vars=1", "/%F1%F2%F0.htm?vars=1"}) {
    HttpReply reply = Get(url);
    ASSERT_EQ(reply.status, 200) << url;
    EXPECT_NE(reply.body.find("PATH_TRANSLATED=" + site + "/\xF1\xF2\xF0.htm\n"), std::string::npos)
        << reply.body;
    EXPECT_NE(reply.body.find("URL=/\xF1\xF2\xF0.htm\n"), std::string::npos) << reply.body;
  }
}

TEST_F(HostTest, LargePostArrivesWholeEachFieldOnce) {
  // About 60 KiB: the first 48 KiB come in the control block, the rest
  // through ReadClient.
  std::string body;
  // Each field is "fN=" plus 100 'v', joined by '&'. The loop stops at 60 KiB, which gives several
  // hundred fields.
  int fields = 0;
  while (body.size() < 60 * 1024) {
    if (!body.empty()) body += '&';
    body += "f" + std::to_string(fields++) + "=" + std::string(100, 'v');
  }
  HttpReply reply = Fetch(server_->Port(), PostRequest("/echo.htm?q=1", body));
  ASSERT_EQ(reply.status, 200);
  // 49152 is 48 * 1024, the part of the body delivered in the control block.
  EXPECT_NE(reply.body.find("delivered=49152\n"), std::string::npos);
  EXPECT_NE(reply.body.find("total=" + std::to_string(body.size()) + "\n"), std::string::npos);
  for (int i = 0; i < fields; ++i) {
    std::string line = "content:f" + std::to_string(i) + "=" + std::string(100, 'v') + "\n";
    size_t at = reply.body.find(line);
    ASSERT_NE(at, std::string::npos) << i;
    // A second search starting past the first hit proves that no field repeats where the control
    // block and ReadClient parts meet.
    EXPECT_EQ(reply.body.find(line, at + 1), std::string::npos) << i;
  }
  EXPECT_NE(reply.body.find("query:q=1\n"), std::string::npos);
}

TEST_F(HostTest, BodyOverTheLimitIsRefusedBeforeTheExtensionRuns) {
  // 9 MiB is above the 8 MiB default max_body.
  const std::string nine_mib = std::to_string(9 * 1024 * 1024);
  {
    // Declared length: answered before any body byte is sent.
    HttpClient client(server_->Port());
    HttpReply reply = client.Exchange(
        "POST /echo.htm HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + nine_mib + "\r\n\r\n");
    EXPECT_EQ(reply.status, 413);
  }
  {
    // Chunked: the size shows only while reading.
    HttpClient client(server_->Port());
    ASSERT_TRUE(client.Send("POST /echo.htm HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Transfer-Encoding: chunked\r\n\r\n"));
    // The hex chunk size 100000 is 1048576 bytes, so nine chunks make 9 MiB. That total only
    // becomes known while the body is being read.
    std::string chunk = "100000\r\n" + std::string(0x100000, 'x') + "\r\n";
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(client.Send(chunk));
    ASSERT_TRUE(client.Send("0\r\n\r\n"));
    EXPECT_EQ(client.Read().status, 413);
  }
  EXPECT_EQ(Get("/page.htm").status, 200);  // the server is still well
}

TEST_F(HostTest, ResponseHeadersFromTheExtensionAreChecked) {
  HttpClient client(server_->Port());
  // The rawhead page writes its own head through the extension. The lines with a blank in a name,
  // a split line, a NUL, or a Connection header are dropped, while the valid lines pass.
  // Content-Length 8 matches the 8-byte body.
  HttpReply reply = client.Exchange(GetRequest("/rawhead.htm"));
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.Header("x-good"), "1");
  EXPECT_EQ(reply.Header("x-last"), "2");
  EXPECT_FALSE(reply.HasHeader("x-bad name"));
  EXPECT_FALSE(reply.HasHeader("x-split"));
  EXPECT_FALSE(reply.HasHeader("x-nul"));
  EXPECT_FALSE(reply.HasHeader("connection"));
  EXPECT_EQ(reply.body, "raw body");  // the framework's second send was refused
  EXPECT_EQ(reply.Header("content-length"), "8");
  EXPECT_EQ(client.Exchange(GetRequest("/page.htm")).status, 200);  // kept alive
}

TEST_F(HostTest, FrameworkRefusesHeadersWithLineBreaks) {
  // %0d%0a puts CR LF into the value. The framework reports "refused" in the page body, and
  // neither the named header nor the smuggled one is sent.
  HttpReply refused = Get("/header.htm?name=X-Evil&value=a%0d%0aSet-Cookie:%20x=1");
  EXPECT_EQ(refused.status, 200);
  EXPECT_NE(refused.body.find("refused"), std::string::npos);
  EXPECT_FALSE(refused.HasHeader("set-cookie"));
  EXPECT_FALSE(refused.HasHeader("x-evil"));
  EXPECT_NE(Get("/header.htm?name=Bad%20Name&value=1").body.find("refused"), std::string::npos);
  HttpReply added = Get("/header.htm?name=X-Fine&value=ok%20then");
  EXPECT_EQ(added.Header("x-fine"), "ok then");
}

TEST_F(HostTest, PlainHeaderRequestAndDirectWrites) {
  // The page sets its own status, header, content type and body through the older plain header
  // call and direct writes.
  HttpReply reply = Get("/oldhead.htm");
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.Header("x-old"), "yes");
  EXPECT_EQ(reply.Header("content-type"), "text/plain");
  EXPECT_EQ(reply.body, "old style");
}

TEST_F(HostTest, CookieNameAndValueArePercentEncoded) {
  HttpReply reply = Get("/cookie.htm");
  // The blank, the semicolon, CR and LF in the cookie's name and value are all percent-encoded.
  EXPECT_EQ(reply.Header("set-cookie"), "a%20b=x%3By%0D%0Az; path=/");
}

TEST_F(HostTest, RedirectsOnlyToThisSite) {
  // A relative target and an absolute URL on the server's own address are allowed. The other cases
  // cover another host, a scheme-relative URL, an encoded backslash, a script scheme and a CR LF
  // injection; for these the page runs normally with 200 and no Location header.
  HttpReply relative = Get("/redirect.htm?to=PAGE.HTM");
  EXPECT_EQ(relative.status, 302);
  EXPECT_EQ(relative.Header("location"), "PAGE.HTM");
  HttpReply own = Get("/redirect.htm?to=http://127.0.0.1/page.htm");
  EXPECT_EQ(own.status, 302);
  EXPECT_EQ(own.Header("location"), "http://127.0.0.1/page.htm");
  for (const char* target : {"http://evil.example/", "//evil.example/x", "/%5Cevil.example",
                             "javascript:alert(1)", "a%0d%0aSet-Cookie:%20x=1"}) {
    HttpReply reply = Get(std::string("/redirect.htm?to=") + target);
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_EQ(reply.body, "page ran") << target;
    EXPECT_FALSE(reply.HasHeader("location")) << target;
  }
}

TEST_F(HostTest, ExceptionBecomesAnEscapedErrorPage) {
  // The exception text contains <, >, a quote and an ampersand. All of them must appear escaped in
  // the 500 page.
  HttpReply reply = Get("/error.htm");
  EXPECT_EQ(reply.status, 500);
  EXPECT_NE(reply.body.find("boom &lt;b&gt;&quot;&amp;"), std::string::npos) << reply.body;
  EXPECT_EQ(reply.body.find("<b>"), std::string::npos);
}

TEST_F(HostTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  HttpClient client(server_->Port());
  ASSERT_TRUE(client.Connected());
  // Pages, static files and HEAD requests alternate on one connection, so each reply must end
  // exactly where the next begins.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(client.Exchange(GetRequest("/page.htm")).body, "<html>a page</html>");
    EXPECT_EQ(client.Exchange(GetRequest("/style.css")).status, 200);
    HttpReply head = client.Exchange("HEAD /page.htm HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true);
    EXPECT_EQ(head.status, 200);
  }
}

TEST_F(HostTest, RefusesWhatItDoesNotServe) {
  // DELETE is not implemented at all (501), while a POST to a static file is a known method
  // refused for that resource (405).
  EXPECT_EQ(Fetch(server_->Port(), "DELETE /page.htm HTTP/1.1\r\nHost: x\r\n\r\n").status, 501);
  EXPECT_EQ(Fetch(server_->Port(), PostRequest("/style.css", "a=1")).status, 405);
  // Over the header limit, and far over it.
  for (size_t size : {40 * 1024, 200 * 1024}) {
    std::string huge = "X-Big: " + std::string(size, 'b') + "\r\n";
    EXPECT_EQ(Get("/page.htm", huge).status, 431) << size;
  }
  EXPECT_EQ(Get("/page.htm?" + std::string(40 * 1024, 'q')).status, 414);
}

// The answer to a first request and to one on a kept-alive connection.
TEST_F(HostTest, OverLongRequestsAreAnsweredOnKeptAliveConnectionsToo) {
  HttpClient client(server_->Port());
  ASSERT_EQ(client.Exchange(GetRequest("/page.htm")).status, 200);
  // 33 KiB is just past the 32 KiB limit, sent after a first request has already been served on
  // this connection.
  EXPECT_EQ(client.Exchange(GetRequest("/page.htm?" + std::string(33 * 1024, 'q'))).status, 414);
  HttpClient other(server_->Port());
  ASSERT_EQ(other.Exchange(GetRequest("/page.htm")).status, 200);
  EXPECT_EQ(other.Exchange(GetRequest("/page.htm", "X-Big: " + std::string(33 * 1024, 'b') + "\r\n")).status,
            431);
}

TEST_F(HostTest, MalformedContentLengthGetsOneCleanAnswer) {
  // The values tested are a negative, a non-number, 2^64 (one past the largest 64-bit value), a
  // far larger number, an empty value, a list, a hex form and a signed form.
  for (const char* length : {"-5", "abc", "18446744073709551616", "99999999999999999999999", "", "5, 5",
                             "0x10", "+5"}) {
    HttpClient client(server_->Port());
    ASSERT_TRUE(client.Send(std::string("POST /echo.htm HTTP/1.1\r\nHost: x\r\nContent-Length: ") +
                            length + "\r\n\r\nhello"));
    HttpReply reply = client.Read();
    EXPECT_EQ(reply.status, 400) << length;
    // Then the connection closes: nothing more comes, no second head.
    EXPECT_EQ(client.Read().status, 0) << length;
  }
  // The server still serves a normal request after every refusal.
  EXPECT_EQ(Get("/page.htm").status, 200);
}

// Heads that a server in front could read otherwise (where the body ends,
// which site is meant) get one 400 and the connection closes, as the first
// request of a connection and as a later one; so does a chunk size no body
// can have, at once rather than at the body timeout. Chunk sizes are seen
// only in a connection's first request, so a later chunked one gets 411.
TEST_F(HostTest, AmbiguousHeadsAreRefusedAndTheConnectionClosed) {
  const struct {
    const char* name;
    std::string request;
    int status;
  } cases[] = {
      {"two lengths", "POST /echo.htm HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!",
       400},
      {"a list of lengths", "POST /echo.htm HTTP/1.1\r\nHost: x\r\nContent-Length: 5, 5\r\n\r\nhello", 400},
      {"a signed length", "POST /echo.htm HTTP/1.1\r\nHost: x\r\nContent-Length: +5\r\n\r\nhello", 400},
      {"length and chunked",
       "POST /echo.htm HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       400},
      // Whose body looks like the start of a chunk size.
      {"length beside chunked",
       "POST /echo.htm HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabc", 400},
      {"length beside chunked in HTTP/1.0",
       "POST /echo.htm HTTP/1.0\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabc", 400},
      {"other coding", "POST /echo.htm HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
       400},
      {"no host", "GET /page.htm HTTP/1.1\r\n\r\n", 400},
      {"two hosts", "GET /page.htm HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400},
      {"a list of hosts", "GET /page.htm HTTP/1.1\r\nHost: a, b\r\n\r\n", 400},
      {"a list of hosts without blanks", "GET /page.htm HTTP/1.1\r\nHost: a,b\r\n\r\n", 400},
      {"a host with a path", "GET /page.htm HTTP/1.1\r\nHost: a/b\r\n\r\n", 400},
      {"a host with a bad port", "GET /page.htm HTTP/1.1\r\nHost: a:80x\r\n\r\n", 400},
      // A server in front that trims the blank reads a body here.
      {"blank before the colon", "POST /echo.htm HTTP/1.1\r\nHost: x\r\nContent-Length : 5\r\n\r\nhello", 400},
      {"tab before the colon",
       "POST /echo.htm HTTP/1.1\r\nHost: x\r\nTransfer-Encoding\t: chunked\r\n\r\n0\r\n\r\n", 400},
      {"blank in a name", "GET /page.htm HTTP/1.1\r\nHost: x\r\nX Forwarded: y\r\n\r\n", 400},
      // A server in front may end the line at the bare CR.
      {"CR in a value", "GET /page.htm HTTP/1.1\r\nHost: x\r\nX-A: y\rContent-Length: 5\r\n\r\n", 400},
      {"chunk of 2^64-1",
       "POST /echo.htm HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nabc", 400},
      {"chunk over the body limit",
       "POST /echo.htm HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n7fffffff\r\nabc", 413},
  };
  // Each case runs twice: as the first request on a new connection, then after a served request on
  // a kept-alive one. A status of 0 from Read means nothing more arrived before the connection
  // closed.
  for (const auto& c : cases) {
    HttpClient client(server_->Port());
    ASSERT_TRUE(client.Send(c.request));
    EXPECT_EQ(client.Read().status, c.status) << c.name;
    EXPECT_EQ(client.Read().status, 0) << c.name;  // closed, nothing more
    HttpClient kept(server_->Port());
    ASSERT_EQ(kept.Exchange(GetRequest("/page.htm")).status, 200) << c.name;
    ASSERT_TRUE(kept.Send(c.request));
    // Cases whose names start with "chunk" fail on their chunk size. Chunk sizes are only read in
    // a first request, so on a kept-alive connection these get 411 instead.
    const int later = std::string_view(c.name).starts_with("chunk") ? 411 : c.status;
    EXPECT_EQ(kept.Read().status, later) << c.name << " on a kept-alive connection";
    EXPECT_EQ(kept.Read().status, 0) << c.name << " on a kept-alive connection";
  }
  HttpClient kept(server_->Port());
  ASSERT_EQ(kept.Exchange(GetRequest("/page.htm")).status, 200);
  // A well-formed chunked body still gets 411 on a kept-alive connection.
  ASSERT_TRUE(kept.Send("POST /echo.htm HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"));
  EXPECT_EQ(kept.Read().status, 411);
  EXPECT_EQ(kept.Read().status, 0);
  // What is not ambiguous is served.
  EXPECT_EQ(Fetch(server_->Port(), "GET /page.htm HTTP/1.0\r\n\r\n").status, 200);
  // Accepted hosts include one with a port, a bracketed IPv6 address with or without a port, an
  // underscore name, an empty port and an empty value.
  for (const char* host : {"127.0.0.1:8080", "[::1]:80", "[::1]", "www.example.ru", "my_host", "x:", ""})
    EXPECT_EQ(Fetch(server_->Port(), std::string("GET /page.htm HTTP/1.1\r\nHost: ") + host + "\r\n\r\n").status,
              200)
        << host;
  // Two identical Content-Length lines of 0 are not treated as ambiguous.
  EXPECT_EQ(Fetch(server_->Port(), GetRequest("/page.htm", "Content-Length: 0\r\nContent-Length: 0\r\n")).status,
            200);
  // A well-formed chunked body as a connection's first request is read and echoed to the page.
  HttpReply chunked = Fetch(server_->Port(), "POST /echo.htm HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                                             "Connection: close\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
  EXPECT_EQ(chunked.status, 200);
  EXPECT_NE(chunked.body.find("content:abc"), std::string::npos) << chunked.body;
}

// The server meets "100-continue" alone; any other expectation gets 417
// and the connection closes, whatever body the client sends after it.
TEST_F(HostTest, ExpectationsOtherThanContinueFail) {
  // An empty Expect value fails too, since only "100-continue" is met.
  for (const char* expect : {"gzip", "100-continue, gzip", "", "200-ok"}) {
    HttpClient client(server_->Port());
    ASSERT_TRUE(client.Send(std::string("POST /echo.htm HTTP/1.1\r\nHost: x\r\nExpect: ") + expect +
                            "\r\nContent-Length: 5\r\n\r\nhello"));
    EXPECT_EQ(client.Read().status, 417) << expect;
    EXPECT_EQ(client.Read().status, 0) << expect;
  }
  for (const char* expect : {"100-continue", "100-Continue"}) {
    HttpClient client(server_->Port());
    ASSERT_TRUE(client.Send(std::string("POST /echo.htm HTTP/1.1\r\nHost: x\r\nExpect: ") + expect +
                            "\r\nContent-Length: 5\r\n\r\nhello"));
    HttpReply reply = client.Read();
    // An interim 100 reply may come first; it is skipped to reach the final answer.
    if (reply.status == 100) reply = client.Read();
    EXPECT_EQ(reply.status, 200) << expect;
    EXPECT_NE(reply.body.find("content:hello"), std::string::npos) << reply.body;
  }
}

// A head of many cookies, each a record of the server's connection memory:
// within the bound served, as a first request and on a kept-alive
// connection; over it one clean 431.
TEST_F(HostTest, HeadOfManyCookiesGetsOneCleanAnswer) {
  // Builds one Cookie line of count pairs "cN=N" separated by "; ".
  auto cookies = [](int count) {
    std::string line = "Cookie: ";
    for (int i = 0; i < count; ++i) line += (i ? "; c" : "c") + std::to_string(i) + "=" + std::to_string(i);
    return line + "\r\n";
  };
  // 1000 pairs make roughly 10 KB, well under the 32 KiB head limit.
  const std::string many = cookies(1000);
  EXPECT_EQ(Get("/page.htm", many).status, 200);
  HttpClient kept(server_->Port());
  ASSERT_EQ(kept.Exchange(GetRequest("/page.htm")).status, 200);
  EXPECT_EQ(kept.Exchange(GetRequest("/page.htm", many)).status, 200);

  // Cut to 30 KiB, the line stays under the byte limit, so the 431 comes from the cookie count
  // alone. The cut may leave a partial pair at the end of the line.
  const std::string too_many = cookies(3000).substr(0, 30 * 1024) + "\r\n";
  HttpClient client(server_->Port());
  ASSERT_TRUE(client.Send(GetRequest("/page.htm", too_many)));
  HttpReply reply = client.Read();
  EXPECT_EQ(reply.status, 431);
  EXPECT_EQ(reply.Header("content-type"), "text/html");
  // The refusal is an HTML page that does not echo a raw status line into the body.
  EXPECT_EQ(reply.body.find("HTTP/1.1"), std::string::npos) << reply.body;
  EXPECT_NE(reply.body.find("Request Header Fields Too Large"), std::string::npos) << reply.body;
  EXPECT_EQ(client.Read().status, 0);
}

TEST_F(HostTest, QueryWithHundredsOfParametersIsAnswered) {
  std::string query;
  // 900 pairs make a query over 7000 bytes. It must reach QUERY_STRING unchanged, and the last
  // pair must reach the echo page.
  for (int i = 0; i < 900; ++i) query += (i ? "&p" : "p") + std::to_string(i) + "=" + std::to_string(i);
  ASSERT_GT(query.size(), 7000u);
  HttpReply reply = Get("/vars.htm?" + query);
  ASSERT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("QUERY_STRING=" + query + "\n"), std::string::npos);
  HttpReply echoed = Fetch(server_->Port(), PostRequest("/echo.htm?" + query, "a=1"));
  ASSERT_EQ(echoed.status, 200);
  EXPECT_NE(echoed.body.find("query:p899=899\n"), std::string::npos);
}

TEST_F(HostTest, IncludeFilesAreNeverServed) {
  // Include files are probed in these forms: .pgs in any case, inc at the top or in a subdirectory
  // in any case, the bare directory, dot segments, and an encoded backslash.
  for (const char* path : {"/part.pgs", "/PART.PGS", "/sub/Lower.PGS", "/sub/lower.pgs", "/inc/header.htm",
                           "/inc/look.css", "/INC/look.css", "/inc", "/inc/", "/Inc/index.htm",
                           "/sub/inc/footer.htm", "/sub/../inc/look.css", "/./inc/look.css", "/inc%5C",
                           "/sub%5Cinc%5Cfooter.htm"}) {
    HttpReply reply = Get(path);
    EXPECT_TRUE(reply.status == 404 || reply.status == 400) << path << " -> " << reply.status;
    EXPECT_EQ(reply.body.find(kMarker), std::string::npos) << path;
  }
  // A plain file at the top still serves, so the refusals above are specific to include files.
  EXPECT_EQ(Get("/style.css").status, 200);
}

// With no --extension, .htm pages are treated as pages and are not sent as files; a stylesheet is
// still served.
TEST(HostStaticTest, WithoutAnExtensionPagesAreNotServedAsText) {
  TempDir dir;
  dir.Write("site/page.htm", kMarker);
  dir.Write("site/style.css", "body {}");
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--root", dir.Path() + "/site"})) << server.Output();
  HttpReply page = Fetch(server.Port(), GetRequest("/page.htm"));
  EXPECT_EQ(page.status, 404);
  EXPECT_EQ(page.body.find(kMarker), std::string::npos);
  EXPECT_EQ(Fetch(server.Port(), GetRequest("/style.css")).body, "body {}");
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST(HostStopTest, RefusesBadStartOptions) {
  ServerProcess server;
  // Start returns false when the root directory or the extension file does not exist.
  EXPECT_FALSE(server.Start({"--root", "/nonexistent/dir"}));
  ServerProcess no_extension;
  EXPECT_FALSE(no_extension.Start({"--extension", "/nonexistent/ext.so"}));
}

}  // namespace
}  // namespace isapi_test
