#include "webapp/wmvelsana.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <iterator>
#include <thread>

#include "platform/rtl/text.h"
#include "webapp/pgpageproducer.h"
#include "webapp/settings.h"
#include "webapp/tests/hive_fixture.h"
#include "webapp/tests/page_fakes.h"

namespace webapp {
namespace {

namespace fs = std::filesystem;
using testing::FakeRequest;
using testing::FakeResponse;

// The page as the engine writes it.
const std::string kPage = "<p>the page</p>\r\n\r\n";

class WebModuleTest : public ::testing::Test {
 protected:
  WebModuleTest() {
    char pattern[] = "/tmp/webmodule-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    ::setenv("ORVANTA_DRIVE_C", dir_.c_str(), 1);
    std::ofstream(dir_ + "/page.htm") << "<p>the page</p>";
    module_ = std::make_unique<TwmVELSANA>();
  }
  ~WebModuleTest() override {
    module_.reset();
    ::unsetenv("ORVANTA_DRIVE_C");
    fs::remove_all(dir_);
  }

  // One request as the framework runs it: dispatch, then the clean-up.
  void Serve(FakeRequest& request, FakeResponse& response, const std::string& page = "page.htm") {
    request.path_translated = dir_ + "/" + page;
    module_->HandleRequest(request, response);
    module_->CleanUp();
  }
  // The settings with these lines in the Constructor key, as the next
  // instance would read them.
  void Configure(const std::string& constructor_lines) {
    hives_.PutMachine(constructor_lines, "");
    SystemSettings().Load();
  }
  std::string Log() const {
    std::ifstream file(dir_ + "/nblogger.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  testing::HiveFixture hives_;
  std::string dir_;
  std::unique_ptr<TwmVELSANA> module_;
};

TEST_F(WebModuleTest, WholeBodyBecomesEscapedFieldsEachOnce) {
  std::string body = "a=a%3Cb%3Ec&x%3Cy=1";
  while (body.size() < 60 * 1024) body += "&pad=" + std::string(100, 'p');
  body += "&last=z";
  FakeRequest request;
  request.SetBody(body, 48 * 1024);
  request.query = "q=%3Ci%3E";
  FakeResponse response(request);
  Serve(request, response);

  rtl::TStringList& fields = request.ContentFields();
  EXPECT_EQ(fields.Strings(0), "a=a&lt;b&gt;c");
  EXPECT_EQ(fields.Strings(1), "x&lt;y=1");
  EXPECT_EQ(fields.Strings(fields.Count() - 1), "last=z");
  EXPECT_EQ(request.QueryFields().Strings(0), "q=&lt;i&gt;");
  EXPECT_EQ(response.sent_body, kPage);

  const std::string log = Log();
  EXPECT_NE(log.find("Total content length = " + std::to_string(body.size()) + "\r\n"), std::string::npos);
  EXPECT_NE(log.find("BeforeDispatch: Content length = 49152\r\n"), std::string::npos);
  EXPECT_NE(log.find("(1/" + std::to_string(fields.Count()) + ") a=a<b>c\r\n"), std::string::npos);
}

TEST_F(WebModuleTest, PendingStreamReplacesThePageOnlyWhenNotEmpty) {
  // As a page function that sends a file or blob does: the page leaves a
  // pending response.
  pgs::TpgFunc pend("pgfncPend");
  pend.SetDeclaration("Pend(string)");
  pend.SetOnEval([this](pgs::TpgFunc&, pgs::TScriptContext&, int, pgs::TArgList& args, pgs::Value&) {
    pgs::Value bytes;
    args.Items(0).Eval(bytes);
    module_->PendingStream = std::make_unique<rtl::TMemoryStream>();
    module_->PendingStream->Write(bytes.Str().data(), static_cast<int64_t>(bytes.Str().size()));
    module_->PendingContentType = "application/pdf";
  });
  pend.SetScript(&module_->PageScript);
  std::ofstream(dir_ + "/pend.htm") << "<% Pend(FormVar('bytes')) %><p>the page</p>";
  struct Case {
    std::string stream;
    std::string expected_body, expected_type;
  } cases[] = {
      {"%PDF-blob", "%PDF-blob", "application/pdf"},
      {"", "<p>the page</p>\r\n\r\n", "text/html"},
  };
  for (const Case& c : cases) {
    FakeRequest request;
    request.query = "bytes=" + c.stream;
    FakeResponse response(request);
    request.path_translated = dir_ + "/pend.htm";
    module_->HandleRequest(request, response);
    module_->CleanUp();
    EXPECT_EQ(response.sent_body, c.expected_body);
    EXPECT_EQ(response.ContentType(), c.expected_type);
    EXPECT_EQ(response.sends, 1);
    EXPECT_FALSE(module_->PendingStream);
    EXPECT_EQ(module_->PendingContentType, "");
  }
}

// Why a page failed (the message, the file and the line in it, an include
// file's included) is shown to this machine only, or to everyone when the
// settings say so; other visitors get the site's short error page, and the
// log keeps the detail. A page of one long line is not sent back whole.
TEST_F(WebModuleTest, FailedPagesShowWhyToThisMachineOnly) {
  fs::create_directories(dir_ + "/inc");
  std::ofstream(dir_ + "/inc/part.htm") << "p1\r\np2\r\n<% NoSuchFunction(1) %>\r\n";
  std::ofstream(dir_ + "/broken.htm") << "first\r\nsecond\r\n<%include inc/part.htm%>\r\nafter";
  std::ofstream(dir_ + "/long.htm") << std::string(100000, 'x') + "<% NoSuchFunction(2) %>";
  const auto serve = [&](const std::string& page, const std::string& remote, const std::string& forwarded = "") {
    FakeRequest request;
    request.remote_addr = remote;
    request.forwarded_for = forwarded;
    FakeResponse response(request);
    Serve(request, response, page);
    return std::make_pair(response.sent_status, response.sent_body);
  };

  const auto [local_status, local] = serve("broken.htm", "127.0.0.1");
  EXPECT_EQ(local_status, "500 Internal Server Error");
  EXPECT_NE(rtl::AnsiUpperCase(local).find("NOSUCHFUNCTION"), std::string::npos) << local;
  EXPECT_NE(local.find("file: /INC/PART.HTM, line: 3"), std::string::npos) << local;
  EXPECT_NE(serve("broken.htm", "::1").second.find("file: /INC/PART.HTM, line: 3"), std::string::npos);
  EXPECT_LT(serve("long.htm", "127.0.0.1").second.size(), size_t{2000});
  EXPECT_NE(Log().find("(file: " + rtl::AnsiUpperCase(dir_) + "/INC/PART.HTM, line: 3)"), std::string::npos) << Log();

  for (const auto& [remote, forwarded] : {std::pair{"10.0.0.5", ""}, std::pair{"127.0.0.1", "10.0.0.5"}}) {
    const auto [status, body] = serve("broken.htm", remote, forwarded);
    EXPECT_EQ(status, "500 Internal Server Error");
    EXPECT_EQ(body, kFailedPageText) << remote << forwarded;
    const auto [missing_status, missing] = serve("nothing.htm", remote, forwarded);
    EXPECT_EQ(missing_status, "404 Not Found");
    EXPECT_EQ(missing, kMissingPageText);
  }
  EXPECT_NE(std::string(kMissingPageText).find("Страница не найдена"), std::string::npos);
  EXPECT_NE(std::string(kMissingPageText).find("<a href=\"/\">На главную</a>"), std::string::npos);

  // The site's own pages stand in for the short ones.
  std::ofstream(dir_ + "/error-404.htm") << "<p>нет такой</p>";
  std::ofstream(dir_ + "/error-500.htm") << "<p>сбой</p>";
  EXPECT_EQ(serve("broken.htm", "10.0.0.5").second, "<p>сбой</p>");
  EXPECT_EQ(serve("nothing.htm", "10.0.0.5").second, "<p>нет такой</p>");

  Configure("\"ShowErrorDetail\"=\"1\"");
  EXPECT_NE(serve("broken.htm", "10.0.0.5").second.find("file: /INC/PART.HTM, line: 3"), std::string::npos);
}

TEST_F(WebModuleTest, RedirectLeavesNothingForTheNextRequest) {
  FakeRequest first;
  first.query = "redirect(string)=page.htm";
  FakeResponse first_response(first);
  // As if a page function had left a file to send.
  module_->PendingStream = std::make_unique<rtl::TMemoryStream>();
  module_->PendingStream->Write("secret", 6);
  module_->PendingContentType = "text/plain";
  Serve(first, first_response);
  EXPECT_EQ(first_response.redirected_to, "PAGE.HTM");
  EXPECT_EQ(first_response.sends, 1);
  EXPECT_FALSE(module_->PendingStream);
  EXPECT_EQ(module_->PendingContentType, "");
  EXPECT_FALSE(module_->dmCalc);
  EXPECT_EQ(Log().find("AfterDispatch"), std::string::npos);  // skipped after a sent response

  FakeRequest second;
  FakeResponse second_response(second);
  Serve(second, second_response);
  EXPECT_EQ(second_response.sent_body, kPage);
  EXPECT_EQ(Log().find("ALERT! dmCalc already exists!"), std::string::npos);
  EXPECT_FALSE(module_->dmCalc);
  EXPECT_EQ(module_->dmIBConnection->ConnectCount(), 0u);
}

TEST_F(WebModuleTest, ForeignRedirectIsIgnoredAndThePageSent) {
  for (const char* target : {"http://elsewhere.example/", "//elsewhere.example/", "a\r\nX: y"}) {
    FakeRequest request;
    request.query = std::string("redirect(string)=") + target;
    FakeResponse response(request);
    Serve(request, response);
    EXPECT_EQ(response.redirected_to, "") << target;
    EXPECT_EQ(response.sent_body, kPage) << target;
  }
}

// A page that never ends is ended by the time limit as a failed page, and
// the same instance serves the next request.
TEST_F(WebModuleTest, PageTimeoutEndsALoopingPageAndTheInstanceServesOn) {
  Configure("\"PageTimeout\"=\"1\"");
  std::ofstream(dir_ + "/loop.htm") << "<% i := 0; while true do inc(i) %>";
  FakeRequest looping;
  FakeResponse looping_response(looping);
  Serve(looping, looping_response, "loop.htm");
  EXPECT_EQ(looping_response.sent_status, "500 Internal Server Error");
  EXPECT_NE(looping_response.sent_body.find("The timeout interval of 1 second(s) elapsed!"), std::string::npos)
      << looping_response.sent_body;

  FakeRequest next;
  FakeResponse next_response(next);
  Serve(next, next_response);
  EXPECT_EQ(next_response.sent_status, "200 OK");
  EXPECT_EQ(next_response.sent_body, kPage);
}

// "0" is no limit: the page runs until the server stops it.
TEST_F(WebModuleTest, PageTimeoutZeroRunsUntilStopped) {
  Configure("\"PageTimeout\"=\"0\"");
  std::atomic<bool> started{false};
  pgs::TpgFunc start("pgfncStarted");
  start.SetDeclaration("Started");
  start.SetOnEval([&](pgs::TpgFunc&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&) { started = true; });
  start.SetScript(&module_->PageScript);
  std::ofstream(dir_ + "/loop.htm") << "<% Started; i := 0; while true do inc(i) %>";
  FakeRequest looping;
  FakeResponse looping_response(looping);
  std::thread worker([&] { Serve(looping, looping_response, "loop.htm"); });
  while (!started) std::this_thread::yield();
  EXPECT_EQ(module_->PageScript.Timeout, 0u);
  module_->Stop();
  worker.join();
  EXPECT_EQ(looping_response.sent_status, "500 Internal Server Error");
  EXPECT_NE(looping_response.sent_body.find("Script stopped."), std::string::npos) << looping_response.sent_body;

  // Without the value a page has a minute.
  Configure("");
  FakeRequest next;
  FakeResponse next_response(next);
  Serve(next, next_response);
  EXPECT_EQ(module_->PageScript.Timeout, 60u);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator keeps freed blocks (in quarantine) until told
// to give them back (GCC ships no header for it).
extern "C" void __sanitizer_purge_allocator();
#endif

// Resident bytes of this process, once freed memory went back to the
// system.
size_t ResidentBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  __sanitizer_purge_allocator();
#endif
  std::ifstream statm("/proc/self/statm");
  size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// A page that fills a text array past its memory budget ends with "Out of
// memory" as a failed page, and what it held is given back before the
// instance waits: the process is where it was.
TEST_F(WebModuleTest, MemoryBudgetEndsAPageAndItsMemoryIsGivenBack) {
  Configure("\"PageMaxMemory\"=\"209715200\"");
  // 400 texts of 1 MiB against a budget of 200 MiB.
  std::ofstream(dir_ + "/big.htm") << "<% s := 'x'; for i := 1 to 20 do s := s + s;\r\n"
                                      "SetArray(a, STRING, 400); for i := 0 to 399 do a[i] := s + '' %>";
  FakeRequest warm_up;
  FakeResponse warm_up_response(warm_up);
  Serve(warm_up, warm_up_response);
  const size_t before = ResidentBytes();

  FakeRequest big;
  FakeResponse big_response(big);
  Serve(big, big_response, "big.htm");
  EXPECT_EQ(big_response.sent_status, "500 Internal Server Error");
  EXPECT_NE(big_response.sent_body.find("Out of memory"), std::string::npos) << big_response.sent_body;
  EXPECT_GE(module_->PageScript.MemoryGrown(), 200u << 20);
  const size_t after = ResidentBytes();
  EXPECT_LT(after, before + (size_t{8} << 20)) << "before " << before << ", after " << after;

  FakeRequest next;
  FakeResponse next_response(next);
  Serve(next, next_response);
  EXPECT_EQ(next_response.sent_body, kPage);
}

}  // namespace
}  // namespace webapp
