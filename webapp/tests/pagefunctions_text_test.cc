// The text, file and service functions as pages call them: a web module
// instance serves pages written to a temporary directory (drive C:), with
// settings naming the sample database and the exchange and schema
// directories under that drive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "platform/db/database.h"
#include "platform/db/tests/testdb.h"
#include "platform/db/transaction.h"
#include "webapp/pagefiles.h"
#include "webapp/pagefunctions.h"
#include "webapp/tests/file_support.h"
#include "webapp/tests/hive_fixture.h"
#include "webapp/tests/page_fakes.h"
#include "webapp/wmvelsana.h"

namespace webapp {
namespace {

namespace fs = std::filesystem;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::ReadFile;

class PageFunctionsTest : public ::testing::Test {
 protected:
  PageFunctionsTest() {
    char pattern[] = "/tmp/pagefunctions-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    ::setenv("ORVANTA_DRIVE_C", dir_.c_str(), 1);
    fs::create_directories(dir_ + "/www/docs");
    fs::create_directories(dir_ + "/exchange");
    fs::create_directories(dir_ + "/schema");
    hives_.PutMachine("\"IBPath\"=\"" + db::testing::SampleDatabasePath() +
                          "\"\r\n\"IBParams\"=\"user_name=SYSDBA,password=pw,lc_ctype=win1251\"",
                      "\"ExchangeDir\"=\"c:\\\\exchange\"\r\n\"SchemaDir\"=\"c:\\\\schema\"\r\n"
                      "\"email\"=\"a@b.example\"");
    module_ = std::make_unique<TwmVELSANA>();
  }
  ~PageFunctionsTest() override {
    module_.reset();
    ::unsetenv("ORVANTA_DRIVE_C");
    fs::remove_all(dir_);
  }

  void Write(const std::string& relative, const std::string& text) {
    std::ofstream(dir_ + "/" + relative, std::ios::binary) << text;
  }

  // Serves www/page.htm holding text; the page (or what replaced it).
  std::string Serve(const std::string& text) {
    Write("www/page.htm", text);
    FakeRequest request;
    request.path_translated = dir_ + "/www/page.htm";
    response_ = std::make_unique<FakeResponse>(request);
    module_->HandleRequest(request, *response_);
    module_->CleanUp();
    return response_->sent_body;
  }
  // The value of one expression, as the page prints it.
  std::string Eval(const std::string& expression) {
    std::string page = Serve("<%=" + expression + "%>");
    while (page.size() >= 2 && page.compare(page.size() - 2, 2, "\r\n") == 0) page.resize(page.size() - 2);
    return page;
  }
  std::string Log() const { return ReadFile(dir_ + "/nblogger.txt"); }

  testing::HiveFixture hives_;
  std::string dir_;
  std::unique_ptr<TwmVELSANA> module_;
  std::unique_ptr<FakeResponse> response_;
};

struct Case {
  const char* expression;
  const char* expected;
};

TEST_F(PageFunctionsTest, TextFunctions) {
  const Case cases[] = {
      {"StrToFloat('1.5')", "1,5"},
      {"StrToFloat('1,5')", "1,5"},
      {"StrToFloat('')", "0"},
      {"StrToFloat('abc')", "-1"},
      {"StrToFloat('1.5.3')", "-1"},
      {"StrToFloat(' -2.25 ')", "-2,25"},
      {"FormatName('иВАНОВ')", "Иванов"},
      {"FormatName('ёЛКИН')", "Ёлкин"},
      {"FormatName('')", ""},
      {"FormatName('o''BRIEN')", "O'brien"},
      {"'[' + Trim(#9'  a b '#13#10) + ']'", "[a b]"},
      {"'[' + Trim('   ') + ']'", "[]"},
      {"ParamS('  alpha beta  ', 2)", "beta"},
      {"'[' + ParamS('  alpha beta  ', 3) + ']'", "[]"},
      {"ParamS('  alpha beta  ', 258)", "beta"},
      {"'[' + ParamS('  alpha beta  ', 0) + ']'", "[]"},
      {"'[' + ParamS('  alpha beta  ', 256) + ']'", "[]"},
      {"ParamS('  alpha beta  ', -254)", "beta"},
      {"ParamS('one'#9'two'#13#10'three', 3)", "three"},
      // The letter я is a letter, not a word break.
      {"ParamS('Дядя Ваня', 2)", "Ваня"},
      {"FindWord('name=Ivan age=30', 'age=')", "age=30"},
      {"FindWord('name=Ivan age=30', 'name=')", "name=Ivan"},
      {"FindWord('name=Ivan age=30', 'Ivan')", "Ivan"},
      {"'[' + FindWord('name=Ivan age=30', 'AGE=') + ']'", "[]"},
      {"'[' + FindWord('name=Ivan age=30', '') + ']'", "[]"},
      {"IsRuleValid('5', '3,5,7', 2, 6)", "True"},
      {"IsRuleValid('05', '3,5,7', 2, 6)", "False"},
      {"IsRuleValid('20', '10-20', 1, 6)", "True"},
      {"IsRuleValid('20.0001', '10-20', 1, 6)", "False"},
      // A conversion error inside the test: False, not a failed page.
      {"IsRuleValid('x', '10', 0, 0)", "False"},
      {"IsRuleValid('10', '10', 0, 99)", "False"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

TEST_F(PageFunctionsTest, AmountsInWords) {
  const Case cases[] = {
      {"SumToStrRUB(1234.56)", "Одна тысяча двести тридцать четыре рубля 56 копеек"},
      {"SumToStrUSD(11.0)", "Одиннадцать долларов 00 центов"},
      {"SumToStrUSD(21.01)", "Двадцать один доллар 01 цент"},
      {"SumToStrUSD(0.0)", "Ноль долларов 00 центов"},
      {"SumToStrUSD(2000000.0)", "Два миллиона долларов 00 центов"},
      {"SumToStrRUB(999999999999.99)",
       "Девятьсот девяносто девять миллиардов девятьсот девяносто девять миллионов девятьсот девяносто "
       "девять тысяч девятьсот девяносто девять рублей 99 копеек"},
      {"SumToStrRUB(1001.02)", "Одна тысяча один рубль 02 копейки"},
      // No words for these: empty text, the functions' failure value.
      {"'[' + SumToStrRUB(-1.0) + ']'", "[]"},
      {"'[' + SumToStrUSD(-0.5) + ']'", "[]"},
      {"'[' + SumToStrRUB(1000000000000.0) + ']'", "[]"},
      {"'[' + SumToStrUSD(1e300) + ']'", "[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

TEST_F(PageFunctionsTest, SettingsAndServices) {
  const std::string db = db::testing::SampleDatabasePath();
  const Case cases[] = {
      {"Settings('IBDatabase')", db.c_str()},
      {"Settings('ibparameters')", "user_name=SYSDBA,password=pw,lc_ctype=win1251"},
      {"Settings('EMAIL')", "a@b.example"},
      {"Settings('ExchangeDir')", "c:\\exchange"},
      {"Settings('SCHEMADIR')", "c:\\schema"},
      {"'[' + Settings('IBPassword') + ']'", "[]"},
      {"SrvVar('Host')", "127.0.0.1:8080"},
      {"'[' + SrvVar('NO_SUCH_VARIABLE') + ']'", "[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;

  const std::string guids = Eval("CreateGUID + ' ' + CreateGUID");
  ASSERT_EQ(guids.size(), 77u) << guids;
  const std::string first = guids.substr(0, 38), second = guids.substr(39);
  EXPECT_NE(first, second);
  for (const std::string& guid : {first, second}) {
    EXPECT_EQ(guid.front(), '{') << guid;
    EXPECT_EQ(guid.back(), '}') << guid;
    EXPECT_EQ(guid.find_first_not_of("{}-0123456789ABCDEF"), std::string::npos) << guid;
  }

  Serve("<% Log('from the page: ' + #13#10 + 'forged line') %>");
  EXPECT_NE(Log().find("from the page:   forged line\r\n"), std::string::npos) << Log();
}

TEST_F(PageFunctionsTest, DelayIsBounded) {
  struct {
    int32_t asked, waited;
  } cases[] = {{-1, 0}, {INT_MIN, 0}, {0, 0}, {250, 250}, {60000, 60000}, {60001, 60000}, {INT_MAX, 60000}};
  for (const auto& c : cases) EXPECT_EQ(DelayMilliseconds(c.asked), c.waited) << c.asked;
  EXPECT_EQ(Serve("<% delay(-5); delay(1) %>a").substr(0, 3), "a\r\n");
}

TEST_F(PageFunctionsTest, CalculateOnTheSampleDatabase) {
  // The sample's second insurer has no script: the default calculation.
  EXPECT_EQ(Eval("FloatToStr(Calculate(2, 1, 1, 100000.0, ''))"), "4950");
  // The first has its own script, which gives a discount for the region.
  EXPECT_EQ(Eval("FloatToStr(Calculate(1, 1, 1, 100000.0, ''))"), "4455");
  EXPECT_EQ(Log().find("ERROR"), std::string::npos) << Log();
  // An insurer without rules has no base tariff.
  EXPECT_EQ(Eval("FloatToStr(Calculate(99, 1, 1, 100000.0, 'a,b'))"), "-1");
  // Each premium computed is one line of the log; an insurer that does not
  // exist is named as such.
  const std::string log = Log();
  for (const char* line : {"-Calculate: premium 4950 for questionnaire 1, insurer 2, risk 1, sum 100000\r\n",
                           "-Calculate: premium 4455 for questionnaire 1, insurer 1, risk 1, sum 100000\r\n",
                           "-Calculate: premium -1 for questionnaire 1, insurer 99, risk 1, sum 100000\r\n",
                           "-ISAPI DataModule: BASE less then zero!!! Unknown insurer 99\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
}

// The calculation's kept attachment is trusted for a second without a
// ping. One the server dropped in that second (a server restart) is let go
// by the calculation that finds it lost, so the next one attaches anew
// instead of failing until the second is over.
TEST_F(PageFunctionsTest, ACalculationAfterALostAttachmentAttachesAnew) {
  const auto calculate = [this] {
    return Serve("<% send(FloatToStr(Calculate(2, 1, 1, 100000.0, '')), ' ', CalculationFailed) %>");
  };
  const std::string premium = "4950 False\r\n\r\n";
  ASSERT_EQ(calculate(), premium);
  db::TIBDatabase admin;
  admin.DatabaseName = db::testing::SampleDatabasePath();
  admin.Params = {"user_name=SYSDBA", "lc_ctype=WIN1251"};
  admin.Open();
  db::TIBTransaction tr(&admin);
  tr.StartTransaction();
  admin.ExecuteImmediate(tr, "delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
  tr.Commit();
  EXPECT_EQ(calculate(), "-1 True\r\n\r\n") << Log();
  EXPECT_EQ(calculate(), premium) << Log();
}

TEST_F(PageFunctionsTest, SendFileSetsTheResponse) {
  const std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n%%EOF\n";
  Write("www/docs/policy.pdf", pdf);
  Write("schema/map.xml", "<map/>");

  EXPECT_EQ(Serve("<% if xSendFile('docs/policy.pdf') then Log('sent: True') %>"), pdf);
  EXPECT_EQ(response_->ContentType(), "application/pdf");
  EXPECT_NE(Log().find("sent: True\r\n"), std::string::npos);

  EXPECT_EQ(Serve("<% xSendFile('DOCS\\POLICY.PDF', 'application/x-policy') %>"), pdf);
  EXPECT_EQ(response_->ContentType(), "application/x-policy");

  EXPECT_EQ(Serve("<% xSendFile('c:\\schema\\map.xml') %>"), "<map/>");

  // A missing file: False, and the page is the response.
  EXPECT_EQ(Eval("xSendFile('docs/missing.pdf')"), "False");
  EXPECT_EQ(response_->ContentType(), "text/html");

  // An empty file replaces nothing.
  Write("www/docs/empty.txt", "");
  EXPECT_EQ(Eval("xSendFile('docs/empty.txt')"), "False");

  // Only the last file of a page is sent.
  Write("www/docs/a.txt", "first");
  Write("www/docs/b.txt", "second");
  EXPECT_EQ(Serve("<% xSendFile('docs/a.txt'); xSendFile('docs/b.txt') %>"), "second");
  EXPECT_EQ(response_->ContentType(), "text/plain");

  // A content type with a control character would split the header.
  Serve("<% xSendFile('docs/policy.pdf', 'text/plain'#13#10'X-Bad: 1') %>");
  EXPECT_EQ(response_->sent_status.substr(0, 3), "500");
  EXPECT_NE(response_->sent_body.find("control character"), std::string::npos) << response_->sent_body;
}

TEST_F(PageFunctionsTest, FilesOutsideTheRootsAreRefused) {
  Write("secret.txt", "password=masterkey");
  Write("www/docs/inside.txt", "inside");
  fs::create_symlink(dir_ + "/secret.txt", dir_ + "/www/docs/link.txt");
  fs::create_symlink(dir_, dir_ + "/www/docs/up");
  fs::create_symlink(dir_ + "/www/docs/inside.txt", dir_ + "/exchange/in.txt");

  const char* refused[] = {
      "../secret.txt",          "docs/../../secret.txt", "docs\\..\\..\\secret.txt", "c:\\secret.txt",
      "/etc/passwd",            "docs/link.txt",         "docs/up/secret.txt",       "docs/up/missing.txt",
      "c:\\registry\\HKLM.reg", "/etc/no-such-file",     "docs/a'#0'b.txt",
  };
  for (const char* name : refused) {
    Serve(std::string("<% xSendFile('") + name + "') %>");
    EXPECT_EQ(response_->sent_status.substr(0, 3), "500") << name;
    EXPECT_EQ(response_->sent_body.find("masterkey"), std::string::npos) << name;
    EXPECT_NE(response_->sent_body.find("is refused"), std::string::npos) << name << response_->sent_body;

    Serve(std::string("<% SaveToFile('") + name + "', 'overwritten') %>");
    EXPECT_EQ(response_->sent_status.substr(0, 3), "500") << name;
    EXPECT_NE(response_->sent_body.find("is refused"), std::string::npos) << name << response_->sent_body;
  }
  EXPECT_EQ(ReadFile(dir_ + "/secret.txt"), "password=masterkey");
  EXPECT_FALSE(fs::exists(dir_ + "/www/docs/missing.txt"));
  // A link between two roots stays inside them.
  EXPECT_EQ(Serve("<% xSendFile('c:\\exchange\\in.txt') %>"), "inside");
}

TEST_F(PageFunctionsTest, SaveToFileWritesWholeLines) {
  const Case cases[] = {
      {"'a'#10'b'#13'c'#13#10'd'", "a\r\nb\r\nc\r\nd\r\n"},
      {"'one'#13#10", "one\r\n"},
      {"'one'#10#10", "one\r\n\r\n"},
      {"''", ""},
      {"#13#10", "\r\n"},
      {"'Полис «Каско»'", "Полис «Каско»\r\n"},
  };
  for (const Case& c : cases) {
    Serve(std::string("<% SaveToFile('c:\\exchange\\out.txt', ") + c.expression + ") %>");
    EXPECT_EQ(ReadFile(dir_ + "/exchange/out.txt"), c.expected) << c.expression;
  }
  // Replaced whole, keeping its mode; no temporary file stays behind.
  ::chmod((dir_ + "/exchange/out.txt").c_str(), 0640);
  Serve("<% SaveToFile('c:\\Exchange\\OUT.TXT', 'new') %>");
  EXPECT_EQ(ReadFile(dir_ + "/exchange/out.txt"), "new\r\n");
  struct stat info;
  ASSERT_EQ(::stat((dir_ + "/exchange/out.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/exchange"), fs::directory_iterator()), 1);

  // Relative names start at the page's directory; what one page writes
  // another sends.
  Serve("<% SaveToFile('docs/note.txt', 'note') %>");
  EXPECT_EQ(ReadFile(dir_ + "/www/docs/note.txt"), "note\r\n");
  EXPECT_EQ(Serve("<% xSendFile('docs/note.txt') %>"), "note\r\n");

  // A directory that does not exist: the page fails, nothing is made.
  Serve("<% SaveToFile('c:\\exchange\\none\\x.txt', 'x') %>");
  EXPECT_EQ(response_->sent_status.substr(0, 3), "500");
  EXPECT_FALSE(fs::exists(dir_ + "/exchange/none"));
}

TEST(PageFileLines, BreaksBecomeCrLf) {
  const Case cases[] = {
      {"", ""}, {"a", "a\r\n"}, {"a\n", "a\r\n"}, {"a\r", "a\r\n"}, {"a\r\n\r\n", "a\r\n\r\n"},
      {"\n\r", "\r\n\r\n"}, {"a\r\rb", "a\r\n\r\nb\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(CrLfLines(c.expression), c.expected) << c.expression;
}

}  // namespace
}  // namespace webapp
