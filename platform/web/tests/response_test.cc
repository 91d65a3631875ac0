// TWebRequest and TWebResponse over the extension interface, against a fake
// server.
#include <gtest/gtest.h>

#include <vector>

#include "fake_server_support.h"
#include "platform/web/http_codec.h"
#include "platform/web/isapi_request.h"
#include "platform/web/log.h"

namespace web {
namespace {

std::vector<std::string>* g_lines = nullptr;

void CaptureLine(std::string_view line) {
  if (g_lines) g_lines->emplace_back(line);
}

class ResponseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines = &lines_;
    SetLogLine(&CaptureLine);
  }
  void TearDown() override {
    SetLogLine(nullptr);
    g_lines = nullptr;
  }
  std::vector<std::string> lines_;
};

TEST_F(ResponseTest, RequestReadsVariablesHeadersAndTheWholeBody) {
  std::string body;
  for (int i = 0; i < 500; ++i) body += (i ? "&f" : "f") + std::to_string(i) + "=v";
  web_test::FakeServer server("/echo.htm", "q=1&x%3Cy=%3Cz", body, 100);
  server.variables["HTTP_USER_AGENT"] = "Mozilla MSIE";
  server.variables["HTTP_X_FORWARDED_FOR"] = std::string(5000, '9');  // longer than a first try
  server.variables["HTTP_COOKIE"] = "id=7; a%20b=c";
  server.variables["HTTP_DATE"] = "Sun, 06 Nov 1994 08:49:37 GMT";
  TISAPIRequest request(server.ECB());
  EXPECT_EQ(request.Method(), "POST");
  EXPECT_EQ(request.URL(), "/echo.htm");
  EXPECT_EQ(request.PathTranslated(), "/site/echo.htm");
  EXPECT_EQ(request.UserAgent(), "Mozilla MSIE");
  EXPECT_EQ(request.GetFieldByName("x-forwarded-for"), std::string(5000, '9'));
  EXPECT_EQ(request.GetFieldByName("Accept-Language"), "");
  EXPECT_EQ(request.Host(), "127.0.0.1:8080");
  EXPECT_NEAR(request.Date(), 34644.3677, 1e-4);
  EXPECT_EQ(request.Content(), body.substr(0, 100));
  EXPECT_EQ(request.ContentLength(), static_cast<int64_t>(body.size()));
  // The rest comes over many short reads; asking for more than is left is clipped.
  std::string rest = request.ReadString(request.ContentLength());
  EXPECT_EQ(request.Content() + rest, body);
  EXPECT_EQ(request.ReadString(10), "");
  EXPECT_EQ(request.QueryFields().Values("x<y"), "<z");
  EXPECT_EQ(request.CookieFields().Values("a b"), "c");
  rtl::TStringList delivered;  // on its own the request sees only the delivered part
  ExtractFormFields(body.substr(0, 100), delivered);
  EXPECT_EQ(request.ContentFields().Count(), delivered.Count());
}

TEST_F(ResponseTest, SendsHeadersCookiesAndContentOnce) {
  web_test::FakeServer server("/page.htm");
  TISAPIRequest request(server.ECB());
  TISAPIResponse response(request);
  response.SetContent("<p>hi</p>");
  response.SetContentType("text/html; charset=windows-1251");
  response.SetExpires(34644.5);
  response.AddCustomHeader("X-Test", "1");
  response.CustomHeaders().Add("Bad Name=1");  // added past the check: left out at send
  response.SetLocation("a\r\nSet-Cookie: evil=1");
  TCookie& cookie = response.AddCookie();
  cookie.Name = "a b";
  cookie.Value = "x;y";
  cookie.Path = "/; evil";
  cookie.Expires = 34644.5;
  EXPECT_THROW(response.AddCustomHeader("X-Split", "a\r\nb"), EWebError);
  EXPECT_THROW(response.AddCustomHeader("Bad:Name", "1"), EWebError);
  EXPECT_THROW(response.SetStatusCode(99), EWebError);

  response.SendResponse();
  EXPECT_TRUE(response.Sent());
  EXPECT_EQ(server.status, "200 OK");
  EXPECT_EQ(server.body_written, "<p>hi</p>");
  EXPECT_EQ(server.Header("Content-Type"), "text/html; charset=windows-1251");
  EXPECT_EQ(server.Header("X-Test"), "1");
  EXPECT_EQ(server.Header("Expires"), "Sun, 06 Nov 1994 12:00:00 GMT");
  EXPECT_EQ(server.Header("Set-Cookie"), "a%20b=x%3By; expires=Sun, 06 Nov 1994 12:00:00 GMT");
  EXPECT_EQ(server.Header("Location"), "");
  EXPECT_EQ(server.header_block.find("evil"), std::string::npos);
  EXPECT_EQ(server.header_block.find("Bad Name"), std::string::npos);
  EXPECT_EQ(server.header_block.substr(server.header_block.size() - 4), "\r\n\r\n");

  response.SendResponse();  // a second send only logs
  EXPECT_EQ(server.heads, 1);
  EXPECT_FALSE(response.SendRedirect("/x"));
  EXPECT_EQ(server.heads, 1);
  bool logged = false;
  for (const std::string& line : lines_)
    logged |= line.find("already sent") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(ResponseTest, ContentStreamReplacesContent) {
  web_test::FakeServer server("/blob.htm");
  TISAPIRequest request(server.ECB());
  TISAPIResponse response(request);
  response.SetContent("page");
  response.SetContentType("image/png");
  auto stream = std::make_unique<rtl::TMemoryStream>();
  stream->WriteBuffer("\x89PNG\0data", 9);  // left at its end: sent whole all the same
  response.SetContentStream(std::move(stream));
  response.SetStatusCode(404);
  response.SetReasonString("Gone\r\nX: y");  // unusable: the standard phrase is sent
  response.SendResponse();
  EXPECT_EQ(server.body_written, std::string("\x89PNG\0data", 9));
  EXPECT_EQ(server.Header("Content-Type"), "image/png");
  EXPECT_EQ(server.status, "404 Not Found");
}

TEST_F(ResponseTest, RedirectGoesOutOnlyWhenSafe) {
  web_test::FakeServer refused_server("/page.htm");
  TISAPIRequest refused_request(refused_server.ECB());
  TISAPIResponse refused(refused_request);
  EXPECT_FALSE(refused.SendRedirect("http://evil.example/"));
  EXPECT_FALSE(refused.Sent());
  EXPECT_EQ(refused_server.heads, 0);
  ASSERT_FALSE(lines_.empty());
  EXPECT_NE(lines_.back().find("Redirect refused"), std::string::npos);

  web_test::FakeServer server("/page.htm");
  TISAPIRequest request(server.ECB());
  TISAPIResponse response(request);
  EXPECT_TRUE(response.SendRedirect("PAGE 2.HTM"));
  EXPECT_TRUE(response.Sent());
  EXPECT_EQ(server.redirect, "PAGE%202.HTM");
  EXPECT_EQ(response.StatusCode(), 302);
}

}  // namespace
}  // namespace web
