#include "webapp/wmvelsana.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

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
  void Serve(FakeRequest& request, FakeResponse& response) {
    request.path_translated = dir_ + "/page.htm";
    module_->HandleRequest(request, response);
    module_->CleanUp();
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

}  // namespace
}  // namespace webapp
