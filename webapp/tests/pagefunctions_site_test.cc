// The text, file and service functions end to end: velsana-httpd on a free
// port of 127.0.0.1 with libvelsana.so, serving a copy of the sample site
// with a few test pages, its settings naming a fresh sample database and
// exchange and schema directories on drive C:.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/db/database.h"
#include "platform/db/sql.h"
#include "platform/db/tests/testdb.h"
#include "platform/db/transaction.h"
#include "platform/isapi/tests/http_support.h"
#include "webapp/tests/file_support.h"
#include "webapp/tests/site_fixture.h"

namespace webapp {
namespace {

namespace fs = std::filesystem;
using isapi_test::HttpReply;
using testing::FirstLine;
using testing::ReadFile;

// Bytes of a minimal PDF that the site serves back. Tests compare reply bodies to this whole
// string, so the file must come back byte for byte.
const std::string kPdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n";

// Builds the site before any request. It creates the drive-C directories, gives the site its own
// database, and writes the settings plus one page for each function under test.
class FunctionSite : public testing::SiteServer {
 public:
  FunctionSite() {
    // These directories must exist before the settings and pages that name them are used. Drive c:
    // of the pages maps to Top() + "/c".
    for (const char* sub : {"/c/db", "/c/exchange", "/c/schema"}) fs::create_directories(Top() + sub);
    // Its own copy: the questionnaires it stores must not meet those of
    // other tests in the same process.
    db::testing::CopyFreshSampleDatabase(DatabasePath());
    // The settings point the server at this test's database copy and at the exchange and schema
    // directories. They also set a script step limit of 100000, which the endless-script test
    // expects to see in the log.
    Write("registry/HKLM.reg",
          "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\KELVRATH\\Orvanta\\Constructor]\r\n"
          "\"IBPath\"=\"" + DatabasePath() + "\"\r\n"
          "\"IBParams\"=\"user_name=SYSDBA,lc_ctype=win1251\"\r\n\r\n"
          "[HKEY_LOCAL_MACHINE\\Software\\KELVRATH\\Orvanta\\Transport]\r\n"
          "\"ExchangeDir\"=\"c:\\\\exchange\"\r\n\"SchemaDir\"=\"c:\\\\schema\"\r\n\"email\"=\"desk@example.org\"\r\n\r\n"
          "[HKEY_LOCAL_MACHINE\\Software\\KELVRATH\\Orvanta\\Calculation]\r\n\"ScriptMaxSteps\"=\"100000\"\r\n");
    // Runs after the database copy, because it writes into that copy.
    AddEndlessCompany();
    Write("c/secret.txt", "MARKER-OUTSIDE-ROOTS");
    Write("www/docs/policy.pdf", kPdf);
    // Writes the log line only when xSendFile returns true. Otherwise the page text "not sent" is
    // the body.
    Write("www/send.htm", "<% if xSendFile(FormVar('f')) then Log('xSendFile: True') %>not sent");
    Write("www/sendpdf.htm", "<% xSendFile('docs\\policy.pdf', 'Application/PDF') %>");
    Write("www/missing.htm", "[<%=xSendFile('docs/none.pdf')%>]");
    Write("www/words.htm", "[<%=SumToStrRUB(1234.56)%>][<%=SumToStrUSD(21.01)%>][<%=SumToStrUSD(-3.0)%>]");
    Write("www/srvvar.htm", "[<%=SrvVar('REMOTE_ADDR')%>][<%=SrvVar('User-Agent')%>][<%=SrvVar('HTTP_X_PROBE')%>]");
    Write("www/settings.htm", "[<%=Settings('exchangedir')%>][<%=Settings('Email')%>][<%=Settings('unknown')%>]");
    Write("www/guid.htm", "[<%=CreateGUID%>]");
    Write("www/log.htm", "<% Log('page line ' + FormVar('v')) %>logged");
    // Calculate for insurer 2 on a sum of 100000 gives 0.05 × 1.1 × 0.9 × 100000 = 4950.
    // FloatToStr prints this as "4950".
    Write("www/calc.htm", "[<%=FloatToStr(Calculate(2, 1, 1, 100000.0, ''))%>]");
    // The LF between the two literals is stored as CRLF, and a line end is added after the last
    // line (see the check of out.txt).
    Write("www/save.htm", "<% SaveToFile('c:\\exchange\\' + FormVar('f'), 'line one'#10'line two') %>saved");
  }

  std::string DatabasePath() const { return Top() + "/c/db/orvanta.fdb"; }

 private:
  // Insurer 30, whose script never ends.
  void AddEndlessCompany() const {
    // Commits the insert so the server's own connection sees insurer 30 when the questionnaire
    // asks for it.
    db::TIBDatabase database;
    db::TIBTransaction transaction{&database};
    database.DatabaseName = DatabasePath();
    database.Params = {"user_name=SYSDBA", "lc_ctype=WIN1251"};
    database.DefaultTransaction = &transaction;
    transaction.StartTransaction();
    database.ExecuteImmediate(transaction,
                              "INSERT INTO COMPANY (UI, NAME, XSCRIPT) VALUES (30, 'Бесконечная', 'while true do;')");
    transaction.Commit();
  }
};

// Each test gets a running FunctionSite through site_.
class PageFunctionsSiteTest : public testing::SiteSuite<FunctionSite> {};

TEST_F(PageFunctionsSiteTest, SendFileAnswersWithTheFile) {
  HttpReply pdf = site_->Get("/send.htm?f=docs/policy.pdf");
  EXPECT_EQ(pdf.status, 200);
  EXPECT_EQ(pdf.Header("content-type"), "application/pdf");
  EXPECT_EQ(pdf.body, kPdf);
  // The log line proves xSendFile returned true while the reply body was replaced by the file.
  EXPECT_NE(site_->Log().find("xSendFile: True\r\n"), std::string::npos);

  // The path uses a backslash, and the content type is sent exactly as the page gives it,
  // including its case.
  HttpReply typed = site_->Get("/sendpdf.htm");
  EXPECT_EQ(typed.status, 200);
  EXPECT_EQ(typed.Header("content-type"), "Application/PDF");
  EXPECT_EQ(typed.body, kPdf);

  // A missing file does not fail the page: xSendFile returns False, which is printed in brackets.
  HttpReply missing = site_->Get("/missing.htm");
  EXPECT_EQ(missing.status, 200);
  EXPECT_EQ(FirstLine(missing.body), "[False]");

  // The next request on any instance gets its own page.
  HttpReply after = site_->Get("/send.htm?f=docs/none.pdf");
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(FirstLine(after.body), "not sent");
}

TEST_F(PageFunctionsSiteTest, FilesOutsideTheRootsAreRefused) {
  // Each name, whether relative, percent-encoded with backslashes, absolute or climbing out of
  // docs, must be refused both for sending and for saving.
  for (const char* name : {"../c/secret.txt", "..%5cc%5csecret.txt", "c:%5csecret.txt", "/etc/passwd",
                           "docs/../../c/secret.txt"}) {
    HttpReply reply = site_->Get(std::string("/send.htm?f=") + name);
    EXPECT_EQ(reply.status, 500) << name;
    EXPECT_EQ(reply.body.find("MARKER-OUTSIDE-ROOTS"), std::string::npos) << name;
    // The refusal names itself in the error page, and the marker text never leaks into it.
    EXPECT_NE(reply.body.find("is refused"), std::string::npos) << name << reply.body;

    HttpReply save = site_->Get(std::string("/save.htm?f=") + name);
    EXPECT_EQ(save.status, 500) << name;
  }
  // Saving to a refused name must leave the file outside the roots untouched.
  EXPECT_EQ(ReadFile(site_->Top() + "/c/secret.txt"), "MARKER-OUTSIDE-ROOTS");

  HttpReply saved = site_->Get("/save.htm?f=out.txt");
  EXPECT_EQ(saved.status, 200);
  // A plain name under the exchange directory is accepted, and the file is written with CRLF line
  // ends.
  EXPECT_EQ(ReadFile(site_->Top() + "/c/exchange/out.txt"), "line one\r\nline two\r\n");
}

TEST_F(PageFunctionsSiteTest, TextAndServiceFunctions) {
  HttpReply words = site_->Get("/words.htm");
  EXPECT_EQ(words.status, 200);
  // The rouble and dollar amounts are spelt in words with the cents as digits. A negative amount
  // yields an empty string.
  EXPECT_EQ(FirstLine(words.body),
            "[Одна тысяча двести тридцать четыре рубля 56 копеек][Двадцать один доллар 01 цент][]");

  // SrvVar answers both a server variable name and a raw header name. It returns the header value
  // without HTML escaping.
  HttpReply srvvar = site_->Get("/srvvar.htm", "User-Agent: probe/1.0\r\nX-Probe: <b>\r\n");
  EXPECT_EQ(srvvar.status, 200);
  EXPECT_EQ(FirstLine(srvvar.body), "[127.0.0.1][probe/1.0][<b>]");

  HttpReply settings = site_->Get("/settings.htm");
  // Settings keys match regardless of case. An unknown key yields an empty string.
  EXPECT_EQ(FirstLine(settings.body), "[c:\\exchange][desk@example.org][]");

  HttpReply guid = site_->Get("/guid.htm");
  const std::string text = FirstLine(guid.body);
  // 40 characters are the brackets, the braces and 36 GUID characters (32 hex digits and 4
  // hyphens). These are checked to be upper-case hex only.
  ASSERT_EQ(text.size(), 40u) << text;
  EXPECT_EQ(text.substr(0, 2), "[{");
  EXPECT_EQ(text.find_first_not_of("[]{}-0123456789ABCDEF"), std::string::npos) << text;
  EXPECT_NE(FirstLine(site_->Get("/guid.htm").body), text);

  // The encoded CR and LF each become a space. With the space already in the literal, this leaves
  // three spaces, so the value cannot start a new log line.
  HttpReply logged = site_->Get("/log.htm?v=%0d%0aforged");
  EXPECT_EQ(FirstLine(logged.body), "logged");
  EXPECT_NE(site_->Log().find("page line   forged\r\n"), std::string::npos) << site_->Log();

  HttpReply calc = site_->Get("/calc.htm");
  // Calculation still works after the earlier requests on the same worker.
  EXPECT_EQ(FirstLine(calc.body), "[4950]");
}

// The answers of a questionnaire as the database holds them, in parameter order.
std::vector<std::string> Answers(const std::string& database_path, int questionnaire) {
  db::TIBDatabase database;
  db::TIBTransaction transaction{&database};
  database.DatabaseName = database_path;
  database.Params = {"user_name=SYSDBA", "lc_ctype=WIN1251"};
  // Read-committed sees the rows the server has already committed, and nowait keeps a lock from
  // stalling the test.
  transaction.Params = {"read_committed", "rec_version", "nowait"};
  database.DefaultTransaction = &transaction;
  database.Open();
  db::TIBSQL q(&database, &transaction);
  q.SetSQL("select a.P_VALUE as P_VALUE from AN_VALUES a where a.AN_UI = :ui order by a.PARAM_UI");
  q.ParamByName("ui").SetAsInteger(questionnaire);
  std::vector<std::string> answers;
  // Rows come in PARAM_UI order, one string per answer.
  for (q.ExecQuery(); !q.Eof(); q.Next()) answers.push_back(q.Fields(0).AsString());
  q.Close();
  transaction.Commit();
  return answers;
}

// The text of the result paragraph.
std::string Result(const std::string& page) {
  // If the paragraph is missing, the whole page is returned with a prefix so the failing
  // expectation shows it.
  const size_t start = page.find("<p class=\"result\">");
  if (start == std::string::npos) return "no result in: " + page;
  const size_t end = page.find("</p>", start);
  // 18 is the length of the opening tag. If no "</p>" follows, the length wraps around and substr
  // takes the rest of the page.
  return page.substr(start + 18, end - start - 18);
}

// A stored questionnaire is answered by a redirect to its result.
HttpReply PostAndFollow(testing::SiteServer& site, const std::string& body) {
  HttpReply posted = site.Post("/questionnaire.htm", body);
  // The Location header of the 303 is then fetched as a GET.
  EXPECT_EQ(posted.status, 303) << posted.body;
  return site.Get(posted.Header("location"));
}

TEST_F(PageFunctionsSiteTest, QuestionnaireStoresAnswersAndShowsThePremium) {
  HttpReply form = site_->Get("/questionnaire.htm");
  EXPECT_EQ(form.status, 200) << form.body;
  // The form preselects insurer 2 and lists brand 3, and before any post it has no result
  // paragraph.
  EXPECT_NE(form.body.find("<option value=\"2\" selected>Южная страховая компания</option>"), std::string::npos)
      << form.body;
  EXPECT_NE(form.body.find("<option value=\"3\">Москвич</option>"), std::string::npos) << form.body;
  EXPECT_EQ(form.body.find("class=\"result\""), std::string::npos);

  // The sample questionnaire's answers: the second insurer's base rule and
  // both coefficients apply (0.05 x 1.1 x 0.9 of the sum).
  HttpReply first = PostAndFollow(*site_,
                                "company=2&age=35&power=75.5&brand=3&region=%CC%EE%F1%EA%E2%E0&sum=100000");
  // Questionnaire numbers count up from 101 in this fresh database copy, one per stored post.
  EXPECT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(Result(first.body),
            "Анкета 101, страховщик «Южная страховая компания», страховая сумма 100\xA0" "000,00: "
            "премия <strong>4\xA0" "950,00</strong> (Четыре тысячи девятьсот пятьдесят рублей 00 копеек).");
  EXPECT_EQ(Answers(site_->DatabasePath(), 101), (std::vector<std::string>{"35", "75.5", "3", "Москва"}));

  // Answers are bound, never pasted into the statement.
  HttpReply quoted = PostAndFollow(*site_,
                                 "company=2&age=35&power=75,5&brand=3&region=O%27Brien%27%29--%20%3Cb%3E&sum=100000.00");
  // The comma decimal, the dotted sum and the quote in the region still give the same 4950
  // premium.
  EXPECT_EQ(quoted.status, 200) << quoted.body;
  EXPECT_EQ(Result(quoted.body),
            "Анкета 102, страховщик «Южная страховая компания», страховая сумма 100\xA0" "000,00: "
            "премия <strong>4\xA0" "950,00</strong> (Четыре тысячи девятьсот пятьдесят рублей 00 копеек).");
  // Answers are stored as posted text, with the quote kept and the angle brackets HTML-escaped.
  EXPECT_EQ(Answers(site_->DatabasePath(), 102), (std::vector<std::string>{"35", "75,5", "3", "O'Brien')-- &lt;b&gt;"}));

  // No base rule for this brand: no premium.
  HttpReply none = PostAndFollow(*site_, "company=2&age=35&power=75.5&brand=2&region=x&sum=100000");
  // Brand 2 has no base rule for insurer 2, so the result says no tariff applies instead of
  // showing a premium.
  EXPECT_EQ(Result(none.body), "Анкета 103, страховщик «Южная страховая компания», страховая сумма 100\xA0" "000,00: "
                               "ни один тариф не подходит к этим ответам.");
}

// Insurers' scripts from the questionnaire: the sample insurer 1's gives a
// discount for Moscow, insurer 2 has none; a script that never ends fails
// the calculation once the step limit of the settings is reached (the page
// says so, not that no tariff applies), and the worker serves on.
TEST_F(PageFunctionsSiteTest, QuestionnairePremiumOfCompanyScripts) {
  // The same answers are used for every insurer, so any difference in premium comes from the
  // insurer's script alone.
  const std::string answers = "&age=35&power=75.5&brand=3&region=%CC%EE%F1%EA%E2%E0&sum=100000";
  HttpReply scripted = PostAndFollow(*site_, "company=1" + answers);
  // Insurer 1's script lowers the 4950 base premium by a factor of 0.9, giving 4455.
  EXPECT_NE(Result(scripted.body).find("премия <strong>4\xA0" "455,00</strong>"), std::string::npos)
      << Result(scripted.body);
  HttpReply plain = PostAndFollow(*site_, "company=2" + answers);
  EXPECT_NE(Result(plain.body).find("премия <strong>4\xA0" "950,00</strong>"), std::string::npos)
      << Result(plain.body);

  // The endless script gives no redirect. The form page comes back with status 200 and a failure
  // message.
  HttpReply endless = site_->Post("/questionnaire.htm", "company=30" + answers);
  EXPECT_EQ(endless.status, 200);
  EXPECT_NE(endless.body.find("Расчёт не удался: попробуйте ещё раз."), std::string::npos) << endless.body;
  // The log names the limit taken from the settings.
  EXPECT_NE(site_->Log().find("Runtime Error: Step limit exceeded (100000)"), std::string::npos) << site_->Log();
  // The same server still answers afterwards.
  EXPECT_EQ(FirstLine(site_->Get("/calc.htm").body), "[4950]");
}

}  // namespace
}  // namespace webapp
