// End-to-end tests of the extension: velsana-httpd on a free port of
// 127.0.0.1 with libvelsana.so, serving a copy of the sample site with a
// few test pages beside it and a marker file outside its root.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/isapi/tests/http_support.h"
#include "platform/rtl/text.h"
#include "webapp/tests/log_entries_support.h"
#include "webapp/tests/file_support.h"
#include "webapp/tests/site_fixture.h"

namespace webapp {
namespace {

namespace fs = std::filesystem;
using isapi_test::GetRequest;
using isapi_test::HttpClient;
using isapi_test::HttpReply;
using testing::FirstLine;
using testing::ReadFile;

// Runs the HTTP server with the extension over a temporary copy of the sample site through the
// SiteServer fixtures, then checks the replies and the extension's log. TestPagesSite and
// LimitsSite write extra pages and registry values in their constructors, and the SiteSuite tests
// reach the running server through site_. Most log checks match whole entries or search from an
// earlier match, so the order of requests inside a test matters. The tests of log files, start-up
// and restart build their own site and call Start and Stop themselves. kMarker is the whole
// content of a file outside the web root, so any reply carrying it has shown that file.
constexpr char kMarker[] = "MARKER-OUTSIDE-ROOT";

// Searching resumes one character after each match, so overlapping matches count: "aa" occurs 3
// times in "aaaa". An empty part matches at every position, giving text.size() + 1.
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The sample site with pages that include, forward and echo, and a marker
// file outside its root that no request may show by its own name.
class TestPagesSite : public testing::SiteServer {
 public:
  TestPagesSite() {
    // Absolute path, needed by the absolute include and by both symlink targets.
    const std::string& top = Top();
    // The tests follow requests by the lines of their steps.
    AddConstructorValues("\"LogLevel\"=\"1\"\r\n");
    // One level above www, so only a path that climbs out of the root can reach it.
    Write("secret.htm", kMarker);
    Write("www/a.htm", "<%include b.htm%>");
    Write("www/b.htm", "<%include a.htm%>");
    Write("www/self.htm", "<%include self.htm%>");
    Write("www/incout.htm", "<%include ../secret.htm%>");
    Write("www/incabs.htm", "<%include " + top + "/secret.htm%>");
    // Both the page's own name and the name it includes carry HTML special characters, so each
    // error page must escape them.
    Write("www/bad<b>.htm", "<%include missing&\"x\".htm%>");
    // A link inside the root that points out of it; a request by its own name must still not show
    // the marker.
    fs::create_symlink(top + "/secret.htm", top + "/www/link.htm");
    fs::create_symlink(top + "/secret.htm", top + "/www/inc/link.htm");
    Write("www/inclink.htm", "<%include inc/link.htm%>");
    // FormVar('x&lt;y') gets the posted field x<y and FormVar('x<y') gets nothing: field names are
    // stored escaped, as FormFieldsReachScriptsEscaped expects.
    Write("www/echo.htm", "[<%=FormVar('a')%>][<%=FormVar('x&lt;y')%>][<%=FormVar('x<y')%>]");
    // The text before forward must not reach the reply; only the target's output is sent.
    Write("www/fwd.htm", "dropped<% forward('inc/target.htm') %>");
    Write("www/inc/target.htm", "target page");
    // Forwards to itself until the nesting limit of 8 pages ends it with a 500.
    Write("www/loop.htm", "<% forward('loop.htm') %>");
    Write("www/fwdout.htm", "<% forward('../secret.htm') %>");
    // Spins until the test writes www/go.txt, which keeps the request open while the test reads
    // the log.
    Write("www/waits.htm", "<% i := 0; while not FileExists('go.txt') do i := i + 1 %>waited");
  }
};

class SiteTest : public testing::SiteSuite<TestPagesSite> {};

// "/" and the upper-cased name must serve the same start page as /index.htm. No "<%" may remain,
// so every script tag of the page and its includes has run.
TEST_F(SiteTest, StartPageWithItsIncludeChainAndStaticFiles) {
  for (const char* path : {"/", "/index.htm", "/INDEX.HTM"}) {
    HttpReply page = site_->Get(path);
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_NE(page.body.find("<title>Orvanta</title>"), std::string::npos) << path;  // header
    EXPECT_NE(page.body.find("<div class=\"nav\">"), std::string::npos) << path;     // its include
    EXPECT_NE(page.body.find("Orvanta: система продаж страховых полисов"), std::string::npos) << path;
    EXPECT_EQ(page.body.find("<%"), std::string::npos) << path;
  }
  HttpReply css = site_->Get("/style.css");
  EXPECT_EQ(css.status, 200);
  // Static files must come back byte for byte as the site copy holds them.
  EXPECT_EQ(css.body, ReadFile(SITE_DIR "/www/style.css"));
  HttpReply gif = site_->Get("/img/logo.gif");
  EXPECT_EQ(gif.status, 200);
  EXPECT_EQ(gif.Header("content-type"), "image/gif");
  EXPECT_EQ(gif.body, ReadFile(SITE_DIR "/www/img/logo.gif"));
}

TEST_F(SiteTest, ErrorPagesAreEscapedWithTheirStatus) {
  HttpReply loop = site_->Get("/a.htm");
  EXPECT_EQ(loop.status, 500);
  // The a.htm to b.htm cycle ends with a 500 whose message lists the chain of upper-cased paths.
  EXPECT_NE(loop.body.find("PGS-Error: Recursive include. <BR>/"), std::string::npos) << loop.body;
  EXPECT_NE(loop.body.find("/A.HTM<BR>/"), std::string::npos) << loop.body;
  HttpReply self = site_->Get("/self.htm");
  EXPECT_EQ(self.status, 500);
  EXPECT_NE(self.body.find("Recursive include. <BR>/"), std::string::npos) << self.body;

  // %3Cscript%3E decodes to <script>. The message upper-cases the name and escapes it, so neither
  // spelling of the tag may appear raw.
  HttpReply missing = site_->Get("/none%3Cscript%3E.htm");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body.find("<script>"), std::string::npos) << missing.body;
  EXPECT_EQ(missing.body.find("<SCRIPT>"), std::string::npos) << missing.body;
  EXPECT_NE(missing.body.find("NONE&lt;SCRIPT&gt;.HTM&quot; not found"), std::string::npos) << missing.body;

  // The page exists but its include does not, so the 404 comes from the include, and its & and
  // quotes come back escaped.
  HttpReply included = site_->Get("/bad%3Cb%3E.htm");
  EXPECT_EQ(included.status, 404);
  EXPECT_NE(included.body.find("MISSING&amp;&quot;X&quot;.HTM&quot; not found"), std::string::npos)
      << included.body;

  // error.htm of the sample site fails to parse. The 500 page quotes the failing source with its
  // tag delimiters escaped.
  HttpReply script = site_->Get("/error.htm");
  EXPECT_EQ(script.status, 500);
  EXPECT_NE(script.body.find("Expression expected."), std::string::npos) << script.body;
  EXPECT_NE(script.body.find("&lt;% x := ; %&gt;</p>"), std::string::npos) << script.body;
  EXPECT_EQ(script.body.find("<%"), std::string::npos) << script.body;
}

TEST_F(SiteTest, NothingOutsideTheRootIsEverShown) {
  // Plain and percent-encoded "..", encoded slash and backslash, a NUL byte before a second
  // extension, and the four test pages that try to lead out.
  const char* paths[] = {
      "/../secret.htm", "/%2e%2e/secret.htm", "/%2E%2E/secret.htm", "/..%2fsecret.htm",
      "/..%5csecret.htm", "/inc/..%5c..%5csecret.htm", "/secret.htm%00.htm", "/%00",
      "/link.htm", "/incout.htm", "/inclink.htm", "/fwdout.htm",
  };
  for (const char* path : paths) {
    HttpReply reply = site_->Get(path);
    // Status 0 means no reply arrived; each path must get a real reply that is neither 200 nor
    // carries the marker.
    EXPECT_NE(reply.status, 0) << path;
    EXPECT_NE(reply.status, 200) << path;
    EXPECT_EQ(reply.body.find(kMarker), std::string::npos) << path;
  }
  // Only a page's author can lead out of the root: an include of an
  // absolute path goes where it says.
  HttpReply absolute = site_->Get("/incabs.htm");
  EXPECT_EQ(absolute.status, 200);
  EXPECT_NE(absolute.body.find(kMarker), std::string::npos) << absolute.body;
}

TEST_F(SiteTest, FormFieldsReachScriptsEscaped) {
  // The value a<b>c comes back escaped. The field named x<y is found only by its escaped name,
  // with value 1.
  HttpReply echo = site_->Post("/echo.htm", "a=a%3Cb%3Ec&x%3Cy=1");
  EXPECT_EQ(echo.status, 200);
  EXPECT_EQ(FirstLine(echo.body), "[a&lt;b&gt;c][1][]");

  // form.htm of the sample site echoes its fields, and the name must arrive escaped.
  HttpReply form = site_->Post("/form.htm", "name=%3Cb%3EJo&comment=hi");
  EXPECT_EQ(form.status, 200);
  EXPECT_NE(form.body.find("Имя: &lt;b&gt;Jo</p>"), std::string::npos) << form.body;
  EXPECT_NE(form.body.find("Комментарий: hi</p>"), std::string::npos) << form.body;
}

TEST_F(SiteTest, ForwardShowsTheTargetAndLoopsEnd) {
  HttpReply forward = site_->Get("/fwd.htm");
  EXPECT_EQ(forward.status, 200);
  EXPECT_EQ(forward.body.find("dropped"), std::string::npos) << forward.body;
  EXPECT_NE(forward.body.find("target page"), std::string::npos) << forward.body;

  // Every forward adds a level, so a self-forward stops at a depth of 8 with a 500.
  HttpReply loop = site_->Get("/loop.htm");
  EXPECT_EQ(loop.status, 500);
  EXPECT_NE(loop.body.find("PGS-Error: Forward nesting deeper than 8 pages: "), std::string::npos) << loop.body;
}

TEST_F(SiteTest, RedirectCommandStaysOnTheSite) {
  // The redirect command in the query gives a 302 whose location is the page name upper-cased.
  HttpReply redirect = site_->Get("/index.htm?redirect(string)=page.htm");
  EXPECT_EQ(redirect.status, 302);
  EXPECT_EQ(redirect.Header("location"), "PAGE.HTM");

  // An absolute URL, a protocol-relative one, and a value with an encoded CR LF meant to add a
  // header. Each must be ignored and the page served as usual with 200.
  for (const char* target : {"http://elsewhere.example/", "//elsewhere.example/x", "a%0d%0aX-Bad:%201"}) {
    HttpReply refused = site_->Get(std::string("/index.htm?redirect(string)=") + target);
    EXPECT_EQ(refused.status, 200) << target;
    EXPECT_FALSE(refused.HasHeader("location")) << target;
    EXPECT_FALSE(refused.HasHeader("x-bad")) << target;
    EXPECT_NE(refused.body.find("<title>Orvanta</title>"), std::string::npos) << target;
  }
}

// Fields of 40 characters are added until the body reaches 61420 bytes. The request carries only
// 49152 bytes of it, and the rest must be read separately.
TEST_F(SiteTest, PostedBodiesAreReadWholeAndBounded) {
  // 60 KiB: past the part the server hands over with the request.
  std::string body = "first=1";
  for (int i = 0; body.size() < 60 * 1024 - 20; ++i) body += "&f" + std::to_string(i) + "=" + std::string(40, 'v');
  body += "&last=%3Cend%3E";
  HttpReply page = site_->Post("/index.htm", body);
  EXPECT_EQ(page.status, 200);
  const std::string log = site_->Log();
  EXPECT_NE(log.find("Total content length = " + std::to_string(body.size()) + "\r\n"), std::string::npos);
  EXPECT_NE(log.find("Content length = 49152\r\n"), std::string::npos);
  // Exactly one log entry per field shows that the two parts of the body are joined, not logged
  // twice or split at the seam.
  EXPECT_EQ(Count(log, ") first=1\r\n"), 1);
  EXPECT_EQ(Count(log, ") last=<end>\r\n"), 1);
  EXPECT_EQ(Count(log, ") f17=" + std::string(40, 'v') + "\r\n"), 1);

  // 9 MiB declared: refused before the extension sees a byte.
  HttpClient client(site_->Server().Port());
  // Sends only the headers, declaring 9437184 bytes; the 413 must come without any body being
  // sent.
  HttpReply large = client.Exchange("POST /index.htm HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                    std::to_string(9 * 1024 * 1024) + "\r\n\r\n");
  EXPECT_EQ(large.status, 413);
}

// The log shows a request up to its page while the page runs: its lines are
// not held back to the request's end. (The page runs until the test has
// seen them.)
TEST_F(SiteTest, TheLogShowsARequestWhileItsPageRuns) {
  HttpReply reply;
  std::thread request([&reply] { reply = site_->Get("/waits.htm"); });
  const std::string before_run = "WebModule, BeforeInitISAPISession";
  // Found only when the request's BeforeDispatch entry and a later BeforeInitISAPISession entry
  // are both in the log, while the page is still spinning.
  const auto shown = [&] {
    const std::string log = site_->Log();
    const size_t at = log.find("WebModule, BeforeDispatch(/waits.htm)");
    return at != std::string::npos && log.find(before_run, at) != std::string::npos;
  };
  // Polls for up to 60 s, every 20 ms, so a slow start does not fail the test.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!shown() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(shown()) << site_->Log();
  // Only now may the page finish; writing go.txt ends its loop.
  site_->Write("www/go.txt", "");
  // The reply is written by the thread, so join before reading it.
  request.join();
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("waited"), std::string::npos) << reply.body;
  EXPECT_NE(site_->Log().find("WebModule, AfterDispatch(/waits.htm)"), std::string::npos);
}

TEST_F(SiteTest, LoggedValuesCannotForgeLines) {
  // Encoded CR LF in a query value and in a posted value; the log must not start a new entry with
  // the injected text.
  site_->Get("/index.htm?x=1%0d%0aWebModule,%20AfterDispatch(forged)");
  site_->Post("/index.htm", "v=a%0d%0aforged-line");
  const std::string log = site_->Log();
  EXPECT_EQ(log.find("\r\nforged-line"), std::string::npos);
  EXPECT_EQ(log.find("AfterDispatch(forged)"), std::string::npos);
}

// No value floods the log: each shows its first KiB and its size. A page
// that fails shows in the log with its file and status.
TEST_F(SiteTest, TheLogCapsValuesAndNamesFailedPages) {
  // The logged pair "big=" plus 102400 characters is 102404 bytes. The log shows its first 1024
  // characters, which are "big=" and 1020 of the value, then the full size.
  const std::string value(100 * 1024, 'v');
  EXPECT_EQ(site_->Post("/index.htm", "big=" + value).status, 200);
  EXPECT_EQ(site_->Get("/error.htm").status, 500);
  EXPECT_EQ(site_->Get("/no-such-page.htm").status, 404);
  const std::string log = site_->Log();
  EXPECT_NE(log.find(") big=" + value.substr(0, 1020) + "… (102404 bytes)\r\n"), std::string::npos);
  // A run of 1030 characters of the value would mean the cap was not applied.
  EXPECT_EQ(log.find(value.substr(0, 1030)), std::string::npos);
  // Failed pages are logged with their file under www, the status and the error text.
  EXPECT_NE(log.find("/www/error.htm\" failed with HTTP status 500: Error: Expression expected. [line: "), std::string::npos) << log;
  EXPECT_NE(log.find("/www/no-such-page.htm\" failed with HTTP status 404: File \""), std::string::npos) << log;
}

TEST_F(SiteTest, KeepAliveAndManyClientsAtOnce) {
  // Three requests on one connection check that it stays open between replies.
  HttpClient client(site_->Server().Port());
  ASSERT_TRUE(client.Connected());
  for (int i = 0; i < 3; ++i) {
    HttpReply reply = client.Exchange(GetRequest("/index.htm"));
    EXPECT_EQ(reply.status, 200);
  }

  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  // 100 threads alternate between two pages at once, and every reply must be a 200.
  for (int i = 0; i < 100; ++i)
    clients.emplace_back([&, i] {
      HttpReply reply = site_->Get(i % 2 ? "/index.htm" : "/form.htm");
      if (reply.status == 200) ++good;
    });
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(good.load(), 100);
}

// The sample site with a time limit of 1 s and a memory budget of 8 MiB
// in its settings, and pages that loop, fill memory and redirect to a
// request value.
class LimitsSite : public testing::SiteServer {
 public:
  // PageTimeout is in seconds, and PageMaxMemory is 8388608 bytes, which is 8 MiB.
  LimitsSite() {
    AddConstructorValues("\"PageTimeout\"=\"1\"\r\n\"PageMaxMemory\"=\"8388608\"\r\n");
    Write("www/spin.htm", "<% i := 0; while true do inc(i) %>");
    // The same endless loop as spin.htm under its own name, so its log entries can be told apart.
    Write("www/gone.htm", "<% i := 0; while true do inc(i) %>");
    // s doubles 18 times to 262144 characters, and the array takes 100 values built from it. If
    // each is stored on its own, that is about 25 MiB, past the 8 MiB budget.
    Write("www/fill.htm",
          "<% s := 'x'; for i := 1 to 18 do s := s + s; SetArray(a, STRING, 100); for i := 0 to 99 do a[i] := s + '' %>");
    // Sets Location straight from the request's next field, so the server's own check of redirect
    // targets is what stops an off-site one.
    Write("www/go.htm", "<% WebResponse('Location', FormVar('next')); WebResponse('StatusCode', '302') %>moved");
  }
};

class SiteLimitsTest : public testing::SiteSuite<LimitsSite> {};

TEST_F(SiteLimitsTest, LoopingPagesEndAtTheTimeLimitAndOthersAreServed) {
  std::vector<std::thread> loops;
  std::vector<HttpReply> ended(3);
  // Three endless pages run at once; each must end on its own at the 1 s limit.
  for (HttpReply& reply : ended) loops.emplace_back([&reply] { reply = site_->Get("/spin.htm"); });
  for (std::thread& t : loops) t.join();
  for (const HttpReply& reply : ended) {
    EXPECT_EQ(reply.status, 500);
    EXPECT_NE(reply.body.find("The timeout interval of 1 second(s) elapsed!"), std::string::npos) << reply.body;
  }
  // After the timeouts the server must still serve a normal page.
  EXPECT_EQ(site_->Get("/index.htm").status, 200);
}

// A client that leaves does not end its page; the time limit does, and
// the request then ends as any other.
TEST_F(SiteLimitsTest, APageWhoseClientLeftEndsAtTheTimeLimit) {
  {
    // The client sends the request and closes when the block ends, before any reply.
    HttpClient client(site_->Server().Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(GetRequest("/gone.htm")));
  }
  const std::string ended = "WebModule, AfterDispatch(/gone.htm)";
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The AfterDispatch entry appears only after the 1 s limit has ended the page; waiting up to 60
  // s allows for a slow machine.
  while (site_->Log().find(ended) == std::string::npos && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(site_->Log().find(ended), std::string::npos);
}

TEST_F(SiteLimitsTest, MemoryBudgetEndsAPage) {
  const HttpReply reply = site_->Get("/fill.htm");
  EXPECT_EQ(reply.status, 500);
  EXPECT_NE(reply.body.find("Out of memory"), std::string::npos) << reply.body;
  // The budget must end only the failing page, not the server.
  EXPECT_EQ(site_->Get("/index.htm").status, 200);
}

TEST_F(SiteLimitsTest, LocationFromARequestValueStaysOnTheSite) {
  const HttpReply moved = site_->Get("/go.htm?next=/index.htm");
  EXPECT_EQ(moved.status, 302);
  EXPECT_EQ(moved.Header("location"), "/index.htm");
  // Absolute, protocol-relative, and "/" followed by an encoded backslash; each is refused with a
  // 500 and no Location header.
  for (const char* next : {"http://elsewhere.example/", "//elsewhere.example/x", "/%5Celsewhere.example"}) {
    const HttpReply refused = site_->Get(std::string("/go.htm?next=") + next);
    EXPECT_EQ(refused.status, 500) << next;
    EXPECT_FALSE(refused.HasHeader("location")) << next;
    EXPECT_NE(refused.body.find("Invalid redirect target."), std::string::npos) << refused.body;
  }
}

TEST_F(SiteLimitsTest, MissingPageShowsThePathBelowTheSiteRoot) {
  const HttpReply missing = site_->Get("/nosuch.htm");
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("File &quot;/NOSUCH.HTM&quot; not found"), std::string::npos) << missing.body;
  // The message upper-cases paths, so the site directory is compared upper-cased too.
  const std::string top = rtl::AnsiUpperCase(site_->Top());
  EXPECT_EQ(missing.body.find(top), std::string::npos) << missing.body;
  // The log keeps the full path that the reply hides.
  EXPECT_NE(site_->Log().find("File \"" + top + "/WWW/NOSUCH.HTM\" not found"), std::string::npos);
}

// At the default level a page leaves one line; the log, in the file the
// registry names, opens with a line of the date.
TEST(SiteLogTest, OneLinePerPageInTheFileTheRegistryNames) {
  testing::SiteServer site;
  // The registry names c:\web-1.txt; the file is then read from Top()/c/web-1.txt, so the drive
  // maps there.
  site.AddConstructorValues("\"LogFile\"=\"c:\\\\web-1.txt\"\r\n");
  ASSERT_TRUE(site.Start()) << site.Server().Output();
  EXPECT_EQ(site.Get("/index.htm").status, 200);
  EXPECT_EQ(site.Post("/index.htm", "a=1&b=2").status, 200);
  EXPECT_EQ(site.Server().Stop(), 0) << site.Server().Output();
  // With a file named in the registry, the default log file nblogger.txt must not be created.
  EXPECT_FALSE(fs::exists(site.Top() + "/c/nblogger.txt"));
  const std::string log = ReadFile(site.Top() + "/c/web-1.txt");
  const std::optional<std::vector<std::string>> entries = TimedEntries(log);
  ASSERT_TRUE(entries) << log;
  ASSERT_FALSE(entries->empty());
  EXPECT_EQ(entries->front().rfind("Date: ", 0), 0u) << log;
  // Each of the two requests leaves exactly one entry naming /index.htm.
  EXPECT_EQ(std::count_if(entries->begin(), entries->end(),
                          [](const std::string& e) { return e.find("(/index.htm)") != std::string::npos; }),
            2)
      << log;
  EXPECT_NE(std::find(entries->begin(), entries->end(), "WebModule, AfterDispatch(/index.htm)"), entries->end());
  // At the default level, neither per-step entries nor start-up entries are written.
  EXPECT_EQ(log.find("BeforeDispatch"), std::string::npos) << log;
  EXPECT_EQ(log.find("WebModule: Create"), std::string::npos) << log;
}

TEST(SiteStartTest, StartUpLogLinesInOrderThenACleanStop) {
  // TestPagesSite sets LogLevel 1, so start-up and per-step entries are written.
  TestPagesSite site;
  ASSERT_TRUE(site.Start()) << site.Server().Output();
  EXPECT_EQ(site.Get("/index.htm").status, 200);
  EXPECT_EQ(site.Server().Stop(), 0) << site.Server().Output();
  // The server's start-up probe may come first; the lines of the page's
  // request then follow those of the probe.

  std::optional<std::vector<std::string>> entries = TimedEntries(site.Log());
  ASSERT_TRUE(entries) << site.Log();
  const std::vector<std::string> start = {
      "ISAPI WebModule: Initialization, SetModuleType",
      "velsana.dll, start",
      "velsana.dll, Application.Initialize",
      "velsana.dll, Application.CreateForm(wmVELSANA)",
      "velsana.dll, Application.Run",
      "velsana.dll, end",
      "WebModule: Create",
      "WebModule: IBConnection create",
  };
  // After the line of the date the log opens with.
  ASSERT_GE(entries->size(), start.size() + 1);
  // Entry 0 is the date; entries 1 to 8 must equal start exactly and in order.
  EXPECT_EQ(entries->front().rfind("Date: ", 0), 0u) << entries->front();
  EXPECT_EQ(std::vector<std::string>(entries->begin() + 1, entries->begin() + 1 + start.size()), start);
  const std::vector<std::string> request = {
      "WebModule, BeforeDispatch(/index.htm)",
      "WebModule, BeforeDispatch: Total content length = 0",
      "WebModule, BeforeDispatch: Content length = 0",
      "WebModule, BeforeDispatch: Form variables are... (0 found)",
      "WebModule, BeforeInitISAPISession: Form variables are... (0 found)",
      "WebModule, AfterDispatch(/index.htm)",
  };
  // In this order; the failed database open of the calculation module (no
  // database here) comes between.
  auto at = entries->begin();
  // Each search starts at the previous match, so the lines must appear in this order, though other
  // entries may lie between them.
  for (const std::string& line : request) {
    at = std::find(at, entries->end(), line);
    ASSERT_NE(at, entries->end()) << line << "\n" << site.Log();
  }

  const std::string output = site.Server().Output();
  const size_t listening = output.find("velsana-httpd: listening on http://127.0.0.1:");
  const size_t stopped = output.find("velsana-httpd: stopped");
  EXPECT_NE(listening, std::string::npos) << output;
  EXPECT_NE(stopped, std::string::npos) << output;
  // The listening line must come before the stopped line in the server's output.
  EXPECT_LT(listening, stopped);

  // A restart begins a new log and keeps the last one beside it.
  const std::string first_run = site.Log();
  ASSERT_TRUE(site.Start()) << site.Server().Output();
  EXPECT_EQ(site.Get("/form.htm").status, 200);
  EXPECT_EQ(site.Server().Stop(), 0) << site.Server().Output();
  // A restart moves the first run's log to nblogger.old unchanged, and the new log holds only the
  // second run's request.
  EXPECT_EQ(ReadFile(site.Top() + "/c/nblogger.old"), first_run);
  EXPECT_EQ(site.Log().find("BeforeDispatch(/index.htm)"), std::string::npos) << site.Log();
  EXPECT_NE(site.Log().find("BeforeDispatch(/form.htm)"), std::string::npos) << site.Log();
}

}  // namespace
}  // namespace webapp
