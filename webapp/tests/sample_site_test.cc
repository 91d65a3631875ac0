// The sample site as a user meets it: velsana-httpd with libvelsana.so on
// a copy of site/www with its own registry, drive C: laid out as the run
// command lays out build/run (a fresh sample database, the export map in
// c:\schema). Values come back escaped, only a POST writes, bad answers are
// refused by their field with nothing stored, and unknown policies say so.
#include <gtest/gtest.h>

#include <string>

#include "platform/isapi/tests/http_support.h"
#include "webapp/tests/site_fixture.h"

namespace webapp {
namespace {

using isapi_test::GetRequest;
using isapi_test::HttpClient;
using isapi_test::HttpReply;

// A valid questionnaire of the sample tariff: 0.05 x 1.1 x 0.9 of the sum.
constexpr char kValidAnswers[] = "company=2&age=35&power=75&brand=3&region=%CC%EE%F1%EA%E2%E0&sum=100000";

class SampleSite : public testing::RunSite {
 public:
  SampleSite() { Write("www/sendpolicy.htm", "[<%=SendPolicy(StrToInt(FormVar('policy')))%>]"); }

  // What the questionnaires and the mail queue hold, in one text.
  std::string Stored() {
    return Sql("select (select count(*) from ANKETA) || '/' || (select count(*) from AN_VALUES) || '/' || "
               "(select count(*) from MESSAGES) from RDB$DATABASE");
  }

  HttpReply Head(const std::string& path) {
    HttpClient client(Server().Port());
    return client.Exchange("HEAD" + GetRequest(path).substr(3), true);
  }
};

class SampleSiteTest : public testing::SiteSuite<SampleSite> {};

bool Has(const HttpReply& reply, const std::string& text) { return reply.body.find(text) != std::string::npos; }

TEST_F(SampleSiteTest, ValuesComeBackEscaped) {
  // %22 ", %27 ', %3C <, %3E >, %26 &
  const std::string attack = "%22%20autofocus%20onfocus%3D%22alert(1)%27%3E%3Cscript%3Ex%3C/script%3E%26";
  const std::string escaped = "&quot; autofocus onfocus=&quot;alert(1)&#39;&gt;&lt;script&gt;x&lt;/script&gt;&amp;";

  HttpReply form = site_->Get("/form.htm?name=" + attack + "&comment=" + attack);
  EXPECT_EQ(form.status, 200);
  EXPECT_TRUE(Has(form, "<p>Name sent: " + escaped + "</p>")) << form.body;
  EXPECT_TRUE(Has(form, "<p>Comment sent: " + escaped + "</p>")) << form.body;

  const std::string before = site_->Stored();
  HttpReply refused = site_->Post("/questionnaire.htm", "company=2&age=x&power=" + attack + "&brand=3&region=" +
                                                            attack + "&sum=" + attack);
  EXPECT_EQ(refused.status, 200);
  for (const char* field : {"power", "region", "sum"})
    EXPECT_TRUE(Has(refused, std::string("name=\"") + field + "\" value=\"" + escaped + "\"")) << field;
  EXPECT_FALSE(Has(refused, "<script>")) << refused.body;
  EXPECT_EQ(site_->Stored(), before);
}

TEST_F(SampleSiteTest, GetAndHeadWriteNothing) {
  const std::string before = site_->Stored();
  const std::string questionnaire = std::string("/questionnaire.htm?") + kValidAnswers;
  const std::string send = "/policy.htm?policy=1&send=Send";
  for (const std::string& path : {questionnaire, send}) {
    HttpReply get = site_->Get(path);
    EXPECT_EQ(get.status, 200) << path;
    EXPECT_FALSE(Has(get, "class=\"result\"")) << get.body;
    EXPECT_FALSE(Has(get, "class=\"sent\"")) << get.body;
    EXPECT_EQ(site_->Head(path).status, 200) << path;
  }
  EXPECT_EQ(site_->Stored(), before);
}

TEST_F(SampleSiteTest, BadAnswersGiveTheirMessageAndStoreNothing) {
  const struct {
    const char* answers;
    const char* message;
  } cases[] = {
      {"age=thirty&sum=100000", "Enter the age in whole years, from 18 to 99."},
      {"age=35.5&sum=100000", "Enter the age in whole years, from 18 to 99."},
      {"age=12&sum=100000", "Enter the age in whole years, from 18 to 99."},
      {"age=35&power=abc&sum=100000", "Enter the power in horsepower, a number from 1 to 2000."},
      {"age=35&brand=99&sum=100000", "Choose a make from the list."},
      {"age=35&region=&sum=100000", "Enter the region."},
      {"age=35&sum=lots", "Enter the sum in roubles, for example 250000 or 250000,50."},
      {"age=35&sum=-5", "Enter the sum in roubles, for example 250000 or 250000,50."},
      {"age=35&sum=1e300", "Enter the sum in roubles, for example 250000 or 250000,50."},
      {"age=35&sum=1000000000000000", "Enter the sum in roubles, for example 250000 or 250000,50."},
      {"age=35&sum=0", "The sum must be above zero."},
  };
  const std::string before = site_->Stored();
  for (const auto& c : cases) {
    // The first of two fields of one name counts: the valid defaults come last.
    HttpReply page = site_->Post("/questionnaire.htm", std::string(c.answers) + "&company=2&power=75&brand=3&region=x");
    EXPECT_EQ(page.status, 200) << c.answers;
    EXPECT_TRUE(Has(page, std::string("<span class=\"problem\">") + c.message + "</span>"))
        << c.answers << ": " << page.body;
    EXPECT_FALSE(Has(page, "class=\"result\"")) << c.answers;
  }
  HttpReply long_region =
      site_->Post("/questionnaire.htm", "region=" + std::string(300, 'x') + "&" + kValidAnswers);
  EXPECT_TRUE(Has(long_region, "The region is too long: at most 100 characters.")) << long_region.body;
  EXPECT_EQ(site_->Stored(), before);
}

// The example of a premium with more than two decimals: 1234567.89 x 0.0495
// is 61111.110555. Shown and spelt as 61 111 roubles 11 kopecks, beside the
// answers as stored; the result page is a GET, so a refresh stores nothing
// again.
TEST_F(SampleSiteTest, AStoredQuestionnaireRedirectsToItsPremiumInKopecks) {
  const std::string before = site_->Stored();
  HttpReply posted =
      site_->Post("/questionnaire.htm", std::string("sum=1234567.89&region=%3Cb%3E%26%22&") + kValidAnswers);
  ASSERT_EQ(posted.status, 303) << posted.body;
  const std::string location = posted.Header("location");
  EXPECT_TRUE(location.starts_with("/questionnaire.htm?questionnaire=")) << location;
  const std::string stored = site_->Stored();
  EXPECT_NE(stored, before);

  for (int refresh = 0; refresh < 2; ++refresh) {
    HttpReply result = site_->Get(location);
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(Has(result, "premium <strong>61\xA0" "111,11</strong> (")) << result.body;
    EXPECT_TRUE(Has(result, "рублей 11 копеек).</p>")) << result.body;
    EXPECT_TRUE(Has(result, "<th>Марка автомобиля</th>\r\n<td>Москвич</td>")) << result.body;
    EXPECT_TRUE(Has(result, "<th>Регион</th>\r\n<td>&lt;b&gt;&amp;&quot;</td>")) << result.body;
  }
  EXPECT_EQ(site_->Stored(), stored);
  EXPECT_TRUE(Has(site_->Get("/questionnaire.htm?questionnaire=999&premium=1"), "No such questionnaire: 999."));
}

TEST_F(SampleSiteTest, AnUnknownPolicyIsNotFoundAndNotSent) {
  const std::string before = site_->Stored();
  HttpReply page = site_->Get("/policy.htm?policy=999");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(Has(page, "No such policy: 999.")) << page.body;
  EXPECT_FALSE(Has(page, "<pre>")) << page.body;

  EXPECT_EQ(testing::FirstLine(site_->Get("/sendpolicy.htm?policy=999").body), "[False]");
  EXPECT_TRUE(site_->Log().find("-SendPolicy: policy 999 does not exist\r\n") != std::string::npos) << site_->Log();
  HttpReply posted = site_->Post("/policy.htm", "policy=999&send=Send");
  EXPECT_EQ(posted.status, 303);
  EXPECT_EQ(posted.Header("location"), "/policy.htm?policy=999&outcome=failed");
  EXPECT_EQ(site_->Stored(), before);
}

TEST_F(SampleSiteTest, ThePolicyPageShowsTheFieldsBesideTheExport) {
  HttpReply page = site_->Get("/policy.htm?policy=1");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(Has(page, "<tr><th>Holder</th><td>Петров Пётр &amp; сын &lt;ООО&gt;</td></tr>")) << page.body;
  EXPECT_TRUE(Has(page, "<tr><th>Premium</th><td>1\xA0" "234,50</td></tr>")) << page.body;
  EXPECT_TRUE(Has(page, "&lt;num&gt;1&lt;/num&gt;")) << page.body;
  EXPECT_TRUE(Has(page, "<input type=\"hidden\" name=\"policy\" value=\"1\">")) << page.body;
}

// A database error part-way through storing (here a check the answers
// pass but the table refuses) leaves no part of the questionnaire behind.
TEST(SampleSiteStoreTest, ADatabaseErrorPartWayStoresNothing) {
  SampleSite site;
  site.Sql("alter table AN_VALUES add constraint AN_VALUES_TEST check (P_VALUE <> 'Nowhere')");
  ASSERT_TRUE(site.Start()) << site.Server().Output();
  const std::string before = site.Stored();
  HttpReply failed = site.Post("/questionnaire.htm", std::string("region=Nowhere&") + kValidAnswers);
  EXPECT_EQ(failed.status, 500);
  EXPECT_TRUE(Has(failed, "SQL_OPEN_ERROR: ")) << failed.body;
  EXPECT_EQ(site.Stored(), before);
  EXPECT_EQ(site.Post("/questionnaire.htm", kValidAnswers).status, 303);
  EXPECT_NE(site.Stored(), before);
  EXPECT_EQ(site.Server().Stop(), 0) << site.Server().Output();
}

// A calculation that fails (a script that does not compile, the database
// failing under it) brings the form back with the answers and says so; only
// a script's own refusal says that no tariff applies.
TEST(SampleSiteStoreTest, AFailedCalculationIsNoRefusal) {
  struct Case {
    const char* name;
    const char* sql;
    const char* company;
    bool failed;
  };
  const Case cases[] = {
      {"a script that does not compile", "insert into COMPANY (UI, NAME, XSCRIPT) values (3, 'x', 'InsurSumm := ;')", "3",
       true},
      {"the database failing under the calculation", "alter table COMPANY alter column XSCRIPT to XSCRIPT_GONE", "2",
       true},
      {"a script's own refusal", "insert into COMPANY (UI, NAME, XSCRIPT) values (3, 'x', 'InsurSumm := -1;')", "3",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleSite site;
    site.Sql(c.sql);
    ASSERT_TRUE(site.Start()) << site.Server().Output();
    const HttpReply posted = site.Post(
        "/questionnaire.htm", std::string("company=") + c.company + "&age=35&power=75&brand=3&region=x&sum=100000");
    if (c.failed) {
      EXPECT_EQ(posted.status, 200);
      EXPECT_TRUE(Has(posted, "<p class=\"error\">The calculation failed: please try again.</p>")) << posted.body;
      EXPECT_TRUE(Has(posted, "name=\"age\" value=\"35\"")) << posted.body;
    } else {
      ASSERT_EQ(posted.status, 303) << posted.body;
      const HttpReply result = site.Get(posted.Header("location"));
      EXPECT_TRUE(Has(result, "no tariff applies to these answers.")) << result.body;
    }
    EXPECT_EQ(site.Server().Stop(), 0) << site.Server().Output();
  }
}

}  // namespace
}  // namespace webapp
