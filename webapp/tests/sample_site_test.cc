// The sample site as a user meets it: velsana-httpd with libvelsana.so on
// a copy of site/www with its own registry, drive C: laid out as the run
// command lays out build/run (a fresh sample database, the export map in
// c:\schema). Values come back escaped, only a POST writes, bad answers are
// refused by their field with nothing stored, ids from a request are read
// strictly, the result shows only a premium the server signed, unknown
// policies say so, and every page speaks Russian.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// The Latin words a reader sees on a page: outside tags, character
// references and the export's data (<pre>).
std::vector<std::string> LatinWordsShown(const std::string& html) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i <= html.size(); ++i) {
    const char c = i < html.size() ? html[i] : ' ';
    const char* skip_to = nullptr;
    if (html.compare(i, 5, "<pre>") == 0)
      skip_to = "</pre>";
    else if (c == '<')
      skip_to = ">";
    else if (c == '&')
      skip_to = ";";
    if (skip_to) {
      const size_t end = html.find(skip_to, i);
      i = end == std::string::npos ? html.size() : end + std::string_view(skip_to).size() - 1;
    }
    if (!skip_to && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
      word += c;
      continue;
    }
    if (!word.empty()) words.push_back(word);
    word.clear();
  }
  return words;
}

TEST_F(SampleSiteTest, ValuesComeBackEscaped) {
  // %22 ", %27 ', %3C <, %3E >, %26 &
  const std::string attack = "%22%20autofocus%20onfocus%3D%22alert(1)%27%3E%3Cscript%3Ex%3C/script%3E%26";
  const std::string escaped = "&quot; autofocus onfocus=&quot;alert(1)&#39;&gt;&lt;script&gt;x&lt;/script&gt;&amp;";

  HttpReply form = site_->Get("/form.htm?name=" + attack + "&comment=" + attack);
  EXPECT_EQ(form.status, 200);
  EXPECT_TRUE(Has(form, "<p>Имя: " + escaped + "</p>")) << form.body;
  EXPECT_TRUE(Has(form, "<p>Комментарий: " + escaped + "</p>")) << form.body;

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
      {"age=thirty&sum=100000", "Введите возраст полных лет, от 18 до 99."},
      {"age=35.5&sum=100000", "Введите возраст полных лет, от 18 до 99."},
      {"age=12&sum=100000", "Введите возраст полных лет, от 18 до 99."},
      {"age=35&power=abc&sum=100000", "Введите мощность в лошадиных силах, число от 1 до 2000."},
      {"age=35&brand=99&sum=100000", "Выберите марку из списка."},
      {"age=35&region=&sum=100000", "Введите регион."},
      {"age=35&sum=lots", "Введите сумму в рублях, например 250000 или 250000,50."},
      {"age=35&sum=-5", "Введите сумму в рублях, например 250000 или 250000,50."},
      {"age=35&sum=1e300", "Введите сумму в рублях, например 250000 или 250000,50."},
      {"age=35&sum=1000000000000000", "Введите сумму в рублях, например 250000 или 250000,50."},
      {"age=35&sum=0", "Сумма должна быть больше нуля."},
      // A crafted insurer: one not in the list, or no number at all.
      {"company=99&age=35&sum=100000", "Выберите страховщика из списка."},
      {"company=abc&age=35&sum=100000", "Выберите страховщика из списка."},
      {"company=2x&age=35&sum=100000", "Выберите страховщика из списка."},
      {"company=99999999999&age=35&sum=100000", "Выберите страховщика из списка."},
      {"company=-2&age=35&sum=100000", "Выберите страховщика из списка."},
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
  // The length counts what was typed: 101 letters are too many, 100 < (400
  // stored places) too, but for the stored answer's 255.
  HttpReply long_region =
      site_->Post("/questionnaire.htm", "region=" + std::string(101, 'x') + "&" + kValidAnswers);
  EXPECT_TRUE(Has(long_region, "Регион слишком длинный: не более 100 знаков.")) << long_region.body;
  std::string brackets;
  for (int i = 0; i < 100; ++i) brackets += "%3C";
  HttpReply many_brackets = site_->Post("/questionnaire.htm", "region=" + brackets + "&" + kValidAnswers);
  EXPECT_TRUE(Has(many_brackets, "В регионе слишком много знаков &lt; и &gt;.")) << many_brackets.body;
  EXPECT_EQ(site_->Stored(), before);
}

// 30 typed < are 30 characters, though the host hands them on as 120.
TEST_F(SampleSiteTest, TheRegionIsCountedAsTyped) {
  std::string brackets;
  for (int i = 0; i < 30; ++i) brackets += "%3C";
  HttpReply posted = site_->Post("/questionnaire.htm", "region=" + brackets + "&" + kValidAnswers);
  ASSERT_EQ(posted.status, 303) << posted.body;
  HttpReply result = site_->Get(posted.Header("location"));
  std::string shown;
  for (int i = 0; i < 30; ++i) shown += "&lt;";
  EXPECT_TRUE(Has(result, "<th>Регион</th>\r\n<td>" + shown + "</td>")) << result.body;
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
    EXPECT_TRUE(Has(result, "страховщик «Южная страховая компания», страховая сумма 1\xA0" "234\xA0" "567,89: "
                            "премия <strong>61\xA0" "111,11</strong> (")) << result.body;
    EXPECT_TRUE(Has(result, "рублей 11 копеек).</p>")) << result.body;
    EXPECT_TRUE(Has(result, "<th>Марка автомобиля</th>\r\n<td>Москвич</td>")) << result.body;
    EXPECT_TRUE(Has(result, "<th>Регион</th>\r\n<td>&lt;b&gt;&amp;&quot;</td>")) << result.body;
  }
  EXPECT_EQ(site_->Stored(), stored);
}

// The result page after a calculation names the insurer and keeps it with
// the answers in the form, so another insurer is one click away; an address
// edited in any part shows that the link is not valid, and nothing of it.
TEST_F(SampleSiteTest, TheResultShowsOnlyThePremiumTheServerSigned) {
  HttpReply posted = site_->Post("/questionnaire.htm", std::string("company=1&") + kValidAnswers);
  ASSERT_EQ(posted.status, 303) << posted.body;
  const std::string location = posted.Header("location");
  HttpReply result = site_->Get(location);
  EXPECT_TRUE(Has(result, "страховщик «Страховая компания «Север»», страховая сумма 100\xA0" "000,00: "
                          "премия <strong>4\xA0" "455,00</strong>")) << result.body;
  for (const char* kept : {"<option value=\"1\" selected>", "name=\"age\" value=\"35\"", "name=\"power\" value=\"75\"",
                           "<option value=\"3\" selected>", "name=\"region\" value=\"Москва\"",
                           "name=\"sum\" value=\"100000\""})
    EXPECT_TRUE(Has(result, kept)) << kept << ": " << result.body;

  const std::string not_valid = "Ссылка на результат расчёта недействительна";
  const struct {
    const char* from;
    const char* to;
  } edits[] = {
      {"&premium=4455,00", "&premium=1,00"}, {"&premium=4455,00", ""},       {"&company=1", "&company=2"},
      {"&sum=100000", "&sum=200000"},        {"questionnaire=1", "questionnaire=9"}, {"&sign=", "&sign=0"},
  };
  for (const auto& edit : edits) {
    std::string edited = location;
    const size_t at = edited.find(edit.from);
    ASSERT_NE(at, std::string::npos) << location;
    edited.replace(at, std::string_view(edit.from).size(), edit.to);
    HttpReply page = site_->Get(edited);
    EXPECT_EQ(page.status, 200) << edited;
    EXPECT_TRUE(Has(page, not_valid)) << edited << ": " << page.body;
    EXPECT_FALSE(Has(page, "class=\"result\"")) << edited;
    EXPECT_FALSE(Has(page, "Москва")) << edited;
  }
  EXPECT_TRUE(Has(site_->Get("/questionnaire.htm?questionnaire=101&premium=1"), not_valid));
  for (const char* number : {"abc", "1x", "99999999999"}) {
    HttpReply page = site_->Get(std::string("/questionnaire.htm?questionnaire=") + number + "&company=2&premium=1");
    EXPECT_TRUE(Has(page, std::string("Нет такой анкеты: ") + number + ".")) << page.body;
    EXPECT_FALSE(Has(page, "class=\"result\"")) << number;
  }
}

TEST_F(SampleSiteTest, AnUnknownPolicyIsNotFoundAndNotSent) {
  const std::string before = site_->Stored();
  HttpReply page = site_->Get("/policy.htm?policy=999");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(Has(page, "Нет такого полиса: 999.")) << page.body;
  EXPECT_FALSE(Has(page, "<pre>")) << page.body;

  EXPECT_EQ(testing::FirstLine(site_->Get("/sendpolicy.htm?policy=999").body), "[False]");
  EXPECT_TRUE(site_->Log().find("-SendPolicy: policy 999 does not exist\r\n") != std::string::npos) << site_->Log();
  // The clerk reads the reason the log gives.
  HttpReply posted = site_->Post("/policy.htm", "policy=999&send=Send");
  EXPECT_EQ(posted.status, 200);
  EXPECT_TRUE(Has(posted, "Полис 999 не отправлен: policy 999 does not exist.")) << posted.body;
  EXPECT_EQ(site_->Stored(), before);
}

// A number that is not one of a policy is no policy: nothing is read,
// shown or sent for it.
TEST_F(SampleSiteTest, APolicyNumberIsReadStrictly) {
  const std::string before = site_->Stored();
  const size_t log_before = site_->Log().size();
  const std::pair<const char*, const char*> numbers[] = {
      {"abc", "abc"}, {"1x", "1x"}, {"99999999999", "99999999999"}, {"-1", "-1"}, {"01", "01"},
      {"%2B1", "+1"}, {"1.0", "1.0"}, {"%201", " 1"}, {"0x1", "0x1"},
  };
  for (const auto& [number, shown] : numbers) {
    HttpReply page = site_->Get(std::string("/policy.htm?policy=") + number);
    EXPECT_EQ(page.status, 200) << number;
    EXPECT_TRUE(Has(page, std::string("Нет такого полиса: ") + shown + ".")) << number << ": " << page.body;
    EXPECT_FALSE(Has(page, "Петров")) << number;
    EXPECT_FALSE(Has(page, "<pre>")) << number;
    HttpReply posted = site_->Post("/policy.htm", std::string("policy=") + number + "&send=x");
    EXPECT_EQ(posted.status, 200) << number;
    EXPECT_TRUE(Has(posted, std::string("Нет такого полиса: ") + shown + ".")) << number << ": " << posted.body;
    EXPECT_FALSE(Has(posted, "отправлен")) << number;
  }
  EXPECT_EQ(site_->Stored(), before);
  EXPECT_EQ(site_->Log().find("SendPolicy", log_before), std::string::npos) << site_->Log().substr(log_before);
}

// Every page of the sample site as a clerk sees it (the text outside tags
// and outside the export's data) holds no Latin word but the system's own
// names.
TEST_F(SampleSiteTest, EveryPageIsInRussian) {
  HttpReply posted = site_->Post("/questionnaire.htm", kValidAnswers);
  ASSERT_EQ(posted.status, 303) << posted.body;
  const std::vector<HttpReply> pages = {
      site_->Get("/"),
      site_->Get("/policies.htm"),
      site_->Get("/policy.htm"),
      site_->Get("/policy.htm?policy=1"),
      site_->Get("/policy.htm?policy=1&outcome=sent"),
      site_->Get("/policy.htm?policy=999"),
      site_->Get("/policy.htm?policy=-5"),
      site_->Get("/questionnaire.htm"),
      site_->Post("/questionnaire.htm", "company=99&age=x&power=x&brand=x&region=&sum=x"),
      site_->Get(posted.Header("location")),
      site_->Get("/questionnaire.htm?questionnaire=101&premium=1"),
      site_->Get("/form.htm?name=1&comment=2"),
  };
  const std::set<std::string> names = {"Orvanta", "Velsana"};
  for (const HttpReply& page : pages) {
    EXPECT_EQ(page.status, 200) << page.body;
    for (const std::string& word : LatinWordsShown(page.body))
      EXPECT_TRUE(names.contains(word)) << "\"" << word << "\" in: " << page.body;
  }
}

// A visitor from another machine (here through a proxy) who asks for a
// page that is not there, or meets a page that fails, gets the site's own
// styled pages, with the way back to the start page and no detail.
TEST_F(SampleSiteTest, MissingAndFailedPagesAreTheSitesOwn) {
  const std::string remote = "X-Forwarded-For: 10.0.0.5\r\n";
  const HttpReply missing = site_->Get("/no-such-page.htm", remote);
  EXPECT_EQ(missing.status, 404) << missing.body;
  EXPECT_TRUE(Has(missing, "<h1>Страница не найдена</h1>")) << missing.body;
  EXPECT_TRUE(Has(missing, "<a href=\"/\">На главную</a>")) << missing.body;
  EXPECT_TRUE(Has(missing, "href=\"/style.css\"")) << missing.body;
  const HttpReply failed = site_->Get("/error.htm", remote);
  EXPECT_EQ(failed.status, 500) << failed.body;
  EXPECT_TRUE(Has(failed, "<a href=\"/\">На главную</a>")) << failed.body;
  EXPECT_FALSE(Has(failed, "line:")) << failed.body;
}

TEST_F(SampleSiteTest, ThePolicyPageShowsTheFieldsBesideTheExport) {
  HttpReply page = site_->Get("/policy.htm?policy=1");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(Has(page, "<tr><th>Страхователь</th><td>Петров Пётр &amp; сын &lt;ООО&gt;</td></tr>")) << page.body;
  EXPECT_TRUE(Has(page, "<tr><th>Начало действия</th><td>13.12.2024</td></tr>")) << page.body;
  EXPECT_TRUE(Has(page, "<tr><th>Премия</th><td>22\xA0" "275,00</td></tr>")) << page.body;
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

// The sample insurer's own script refuses, as the default calculation does,
// when no base rule fits the answers (age 70 and brand 2 fit neither of its
// rules), rather than multiplying the sum by the rate -1 that says so.
TEST_F(SampleSiteTest, TheSampleInsurerRefusesWithoutABaseRate) {
  const HttpReply posted = site_->Post("/questionnaire.htm", "company=1&age=70&power=75&brand=2&region=x&sum=100000");
  ASSERT_EQ(posted.status, 303) << posted.body;
  EXPECT_NE(posted.Header("location").find("&premium=-1,00&"), std::string::npos) << posted.Header("location");
  EXPECT_TRUE(Has(site_->Get(posted.Header("location")), "ни один тариф не подходит к этим ответам."));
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
      EXPECT_TRUE(Has(posted, "<p class=\"error\">Расчёт не удался: попробуйте ещё раз.</p>")) << posted.body;
      EXPECT_TRUE(Has(posted, "name=\"age\" value=\"35\"")) << posted.body;
    } else {
      ASSERT_EQ(posted.status, 303) << posted.body;
      const HttpReply result = site.Get(posted.Header("location"));
      EXPECT_TRUE(Has(result, "ни один тариф не подходит к этим ответам.")) << result.body;
    }
    EXPECT_EQ(site.Server().Stop(), 0) << site.Server().Output();
  }
}

}  // namespace
}  // namespace webapp
