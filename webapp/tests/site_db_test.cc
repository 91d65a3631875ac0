// End-to-end tests of the database page functions: velsana-httpd with
// libvelsana.so serves a copy of the sample site whose drive C: holds the
// sample database with the page fixture, at the path the site's registry
// names (c:\db\orvanta.fdb). Pages read rows with sql and Fld and send
// blobs in place of the page.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/isapi/tests/http_support.h"
#include "webapp/tests/page_db_fixture.h"
#include "webapp/tests/site_fixture.h"

namespace webapp {
namespace {

namespace fs = std::filesystem;
using isapi_test::GetRequest;
using isapi_test::HttpClient;
using isapi_test::HttpReply;
using testing::FirstLine;

// Every test page opens the database the site's registry names.
constexpr char kInit[] = "<% sql('INITDATABASE', 'c:\\db\\orvanta.fdb', 'user_name=SYSDBA,lc_ctype=win1251') %>";

class SiteDbServer : public testing::SiteServer {
 public:
  SiteDbServer() {
    fs::create_directories(Top() + "/c/db");
    fs::copy_file(testing::PageDatabase(), Top() + "/c/db/orvanta.fdb");
    Write("www/title.htm", std::string(kInit) +
                               "<% sql('OPEN', 'select TITLE as TITLE from TEST_PAGE_ITEMS "
                               "where UI = :ASINTEGER1', FormVar('ui')) %>[<%=Fld('TITLE')%>]");
    Write("www/blob.htm", std::string(kInit) +
                              "<% sql('OPEN', 'select PICTURE as PICTURE, DOC as DOC, DOC_CT as DOC_CT "
                              "from TEST_PAGE_ITEMS where UI = :ASINTEGER1', FormVar('ui'));"
                              "if FormVar('type') = '' then Fld(FormVar('col'), 'ASSTREAM') "
                              "else Fld(FormVar('col'), 'ASSTREAM', FormVar('type')) %>the blob page");
    Write("www/field.htm", "[<%=Fld('PICTURE')%>][<%=sql('ACTIVE')%>]");
    Write("www/badsql.htm", std::string(kInit) + "<% sql('OPEN', 'select NO_SUCH_COLUMN from TEST_PAGE_ITEMS') %>");
  }
};

class SiteDbTest : public testing::SiteSuite<SiteDbServer> {};

// A statement that fails shows the reader the page's error and leaves the
// statement and the engine's reason in the log, with the failed page.
TEST_F(SiteDbTest, FailedStatementsAreLogged) {
  HttpReply page = site_->Get("/badsql.htm");
  EXPECT_EQ(page.status, 500);
  EXPECT_NE(page.body.find("SQL_OPEN_ERROR: "), std::string::npos) << page.body;
  const std::string log = site_->Log();
  const size_t sql = log.find("-SQL error (OPEN \"select NO_SUCH_COLUMN from TEST_PAGE_ITEMS\"): ");
  ASSERT_NE(sql, std::string::npos) << log;
  EXPECT_NE(log.find("NO_SUCH_COLUMN", sql + 60), std::string::npos) << log.substr(sql);
  EXPECT_NE(log.find("/www/badsql.htm\" failed with HTTP status 500: SQL_OPEN_ERROR: ", sql), std::string::npos)
      << log.substr(sql);
}

TEST_F(SiteDbTest, FieldsAreEscapedInThePage) {
  struct Case {
    const char* ui;
    std::string body;
  } cases[] = {
      {"1", "[Полис &quot;Каско&quot; <b>важно</b>: 2 &gt; 1]"},
      {"2", "[Первая строка<BR>вторая&nbsp;&nbsp;строка]"},
      {"3", "[]"},
      {"4", "[<HTML><p>готово</p></html>]"},
      {"9", "[]"},
  };
  for (const Case& c : cases) {
    HttpReply reply = site_->Get(std::string("/title.htm?ui=") + c.ui);
    EXPECT_EQ(reply.status, 200) << c.ui;
    EXPECT_EQ(FirstLine(reply.body), c.body) << c.ui;
  }
  HttpReply failed = site_->Get("/title.htm?ui=x");
  EXPECT_EQ(failed.status, 500);
  EXPECT_NE(failed.body.find("SQL_OPEN_ERROR: "), std::string::npos) << failed.body;
}

TEST_F(SiteDbTest, BlobsReplaceThePageWithTheirType) {
  struct Case {
    const char* query;
    std::string body;
    const char* type;
  } cases[] = {
      {"ui=1&col=PICTURE", testing::GifBytes(), "image/gif"},
      {"ui=1&col=DOC", testing::PdfBytes(), "application/pdf"},
      {"ui=2&col=DOC&type=image/png", testing::PngBytes(), "IMAGE/PNG"},
      {"ui=3&col=PICTURE", testing::JpegBytes(), "image/jpeg"},
      {"ui=3&col=DOC", "GI", "image/gif"},
  };
  for (const Case& c : cases) {
    HttpReply reply = site_->Get(std::string("/blob.htm?") + c.query);
    EXPECT_EQ(reply.status, 200) << c.query;
    EXPECT_EQ(reply.Header("content-type"), c.type) << c.query;
    EXPECT_EQ(reply.body, c.body) << c.query;
    EXPECT_FALSE(reply.HasHeader("x-bad")) << c.query;
  }
  // An empty blob is not sent: the page is the response.
  HttpReply empty = site_->Get("/blob.htm?ui=4&col=DOC");
  EXPECT_EQ(empty.Header("content-type"), "text/html");
  EXPECT_NE(empty.body.find("the blob page"), std::string::npos) << empty.body;
}

// The redirect sends the response during dispatch, so after-dispatch never
// runs for that request; the page still runs and leaves a blob and an open
// query. The next requests, on the same instance, get their own pages.
TEST_F(SiteDbTest, AfterARedirectTheNextRequestGetsItsOwnPage) {
  HttpClient client(site_->Server().Port());
  ASSERT_TRUE(client.Connected());
  for (int round = 0; round < 3; ++round) {
    HttpReply redirect = client.Exchange(GetRequest("/blob.htm?ui=1&col=PICTURE&redirect(string)=field.htm"));
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.Header("location"), "FIELD.HTM");
    EXPECT_EQ(redirect.body.find("GIF"), std::string::npos);

    HttpReply next = client.Exchange(GetRequest("/field.htm"));
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.Header("content-type"), "text/html");
    EXPECT_EQ(FirstLine(next.body), "[][False]") << next.body;
  }
}

TEST_F(SiteDbTest, PoliciesPageListsTheRows) {
  HttpReply page = site_->Get("/policies.htm");
  EXPECT_EQ(page.status, 200) << page.body;
  EXPECT_NE(page.body.find("<p>Полисов: 2.</p>"), std::string::npos) << page.body;
  // Every value escaped, money with kopecks; an include ends in a line break.
  EXPECT_NE(page.body.find("<a href=\"/policy.htm?policy=1\">1</a></td>\r\n<td>Страховая компания «Север»</td>\r\n"
                           "<td>Петров Пётр &amp; сын &lt;ООО&gt;</td>\r\n<td>12.12.2024</td>"
                           "<td class=\"number\">22\xA0" "275,00</td><td class=\"number\">500\xA0" "000,00</td>\r\n"
                           "<td>Полис №1 &quot;Каско&quot;</td></tr>"),
            std::string::npos)
      << page.body;
  EXPECT_NE(page.body.find("<td>Южная страховая компания</td>\r\n<td>Сидорова Анна</td>"), std::string::npos)
      << page.body;
  EXPECT_NE(site_->Get("/index.htm").body.find("<a href=\"policies.htm\">"), std::string::npos);
}

// A server stopped and continued (Ctrl-Z, then fg) while its instances hold
// database connections still closes them and stops cleanly.
TEST(SiteDbStopTest, AServerStoppedAndContinuedStillStopsCleanly) {
  SiteDbServer site;
  ASSERT_TRUE(site.Start()) << site.Server().Output();
  EXPECT_EQ(FirstLine(site.Get("/title.htm?ui=3").body), "[]");
  site.Server().Signal(SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  site.Server().Signal(SIGCONT);
  EXPECT_EQ(site.Server().Stop(), 0) << site.Server().Output();
  const std::string output = site.Server().Output();
  EXPECT_TRUE(output.ends_with("velsana-httpd: stopped\n")) << output;
}

}  // namespace
}  // namespace webapp
