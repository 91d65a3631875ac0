// The settings reader over fixture hives: the account picked out of
// IBParams, TransportType's number, missing keys, a load ended by a value
// of the wrong type, and the failure hook.
#include "webapp/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "webapp/tests/hive_fixture.h"

namespace webapp {
namespace {

using testing::HiveFixture;

// The default second argument of PutMachine: every transport value is a string, and TransportType
// is the text "1". Tests that check one transport value pass their own line here instead.
const char kTransport[] =
    "\"ExchangeDir\"=\"c:\\\\exchange\"\r\n\"SchemaDir\"=\"c:\\\\schema\"\r\n\"email\"=\"office@example.ru\"\r\n"
    "\"ExchangeKey\"=\"key1\"\r\n\"ExchangePassword\"=\"secret\"\r\n\"MailUserName\"=\"mailer\"\r\n"
    "\"MailPassword\"=\"mailpw\"\r\n\"POP3Server\"=\"pop.example.ru\"\r\n\"SMTPServer\"=\"smtp.example.ru\"\r\n"
    "\"TransportType\"=\"1\"";

// Builds the first argument of PutMachine: an IBPath value and an IBParams value holding params
// verbatim. Backslashes are doubled in the hive text, so IBPath reads back as c:\db\orvanta.fdb,
// as ReadsEveryValue expects.
std::string Constructor(const std::string& params) {
  return "\"IBPath\"=\"c:\\\\db\\\\orvanta.fdb\"\r\n\"IBParams\"=\"" + params + "\"";
}

// One full load through TOrvantaSettings. The user hive supplies Office and the machine hive
// supplies everything else.
TEST(Settings, ReadsEveryValue) {
  HiveFixture hives;
  hives.PutMachine(Constructor("user_name=SYSDBA,password=masterkey,lc_ctype=win1251"), kTransport);
  hives.PutUser("\"Office\"=\"Москва-1\"");
  TOrvantaSettings s;
  // With SetModuleType never called, ModuleType reads 0.
  EXPECT_EQ(s.ModuleType(), 0);
  EXPECT_EQ(s.IBPath(), "c:\\db\\orvanta.fdb");
  EXPECT_EQ(s.IBUserName(), "SYSDBA");
  EXPECT_EQ(s.IBPassword(), "masterkey");
  EXPECT_EQ(s.ExchangeDir(), "c:\\exchange");
  EXPECT_EQ(s.SchemaDir(), "c:\\schema");
  EXPECT_EQ(s.Email(), "office@example.ru");
  EXPECT_EQ(s.ExchangeKey(), "key1");
  EXPECT_EQ(s.ExchangePassword(), "secret");
  EXPECT_EQ(s.MailUserName(), "mailer");
  EXPECT_EQ(s.MailPassword(), "mailpw");
  EXPECT_EQ(s.POP3Server(), "pop.example.ru");
  EXPECT_EQ(s.SMTPServer(), "smtp.example.ru");
  EXPECT_EQ(s.TransportType(), 1);
  EXPECT_EQ(s.Office(), "Москва-1");
  EXPECT_EQ(s.LoadError(), "");
  // GetIBParams rebuilds the list from the parsed user and password and then appends
  // lc_ctype=win1251. It equals the stored list here only because the stored list had that order
  // and that character set.
  EXPECT_EQ(s.GetIBParams(), "user_name=SYSDBA,password=masterkey,lc_ctype=win1251");

  // The administration program's settings leave the office alone.
  TSimpleSettings simple;
  // TSimpleSettings reads the same machine hive, yet Office stays empty even though the user hive
  // names one.
  EXPECT_EQ(simple.Office(), "");
  EXPECT_EQ(simple.IBUserName(), "SYSDBA");
}

// One stored IBParams list and the user and password the reader should take from it.
struct ParamsCase {
  const char* params;
  const char* user;
  const char* password;
};

// Items are found in any order, including Cyrillic values. Names are matched case-sensitively, so
// USER_NAME and PASSWORD give empty values. Empty items read empty. A missing item reads empty on
// a freshly built reader.
TEST(Settings, AccountFromIBParams) {
  const ParamsCase cases[] = {
      {"user_name=SYSDBA,password=masterkey,lc_ctype=win1251", "SYSDBA", "masterkey"},
      {"lc_ctype=UTF8,password=pw,user_name=ivan", "ivan", "pw"},
      {"user_name=Иванов,password=пароль", "Иванов", "пароль"},
      {"USER_NAME=SYSDBA,PASSWORD=masterkey", "", ""},
      {"user_name=,password=", "", ""},
      {"password=only", "", "only"},
      {"", "", ""},
  };
  // Each case gets new hives and a new reader, so no old value can survive into it, unlike in
  // UnmatchedItemKeepsOldValue.
  for (const auto& c : cases) {
    HiveFixture hives;
    hives.PutMachine(Constructor(c.params), kTransport);
    TSimpleSettings s;
    EXPECT_EQ(s.IBUserName(), c.user) << c.params;
    EXPECT_EQ(s.IBPassword(), c.password) << c.params;
    // Whatever character set the stored list named.
    EXPECT_EQ(s.GetIBParams(), std::string("user_name=") + c.user + ",password=" + c.password + ",lc_ctype=win1251");
  }
}

// An item the expressions do not find keeps the value of the last load.
TEST(Settings, UnmatchedItemKeepsOldValue) {
  HiveFixture hives;
  hives.PutMachine(Constructor("user_name=first,password=one"), kTransport);
  TSimpleSettings s;
  // USER_NAME in capitals is not matched, so this load takes only the password: the user stays
  // "first" and the password becomes "two".
  hives.PutMachine(Constructor("USER_NAME=second,password=two"), kTransport);
  s.Load();
  EXPECT_EQ(s.IBUserName(), "first");
  EXPECT_EQ(s.IBPassword(), "two");
  // With IBParams absent, neither item is found, and both keep what the previous load gave.
  hives.PutMachine("\"IBPath\"=\"x\"", kTransport);  // no IBParams at all
  s.Load();
  EXPECT_EQ(s.IBUserName(), "first");
  EXPECT_EQ(s.IBPassword(), "two");
}

// Numeric text from 0 to 255 is taken as is. An empty value, "abc", 256, 257, -1 and a missing key
// all read 0, and none of them sets LoadError.
TEST(Settings, TransportTypeNumber) {
  const std::pair<const char*, int> cases[] = {
      {"\"TransportType\"=\"1\"", 1},   {"\"TransportType\"=\"0\"", 0},   {"\"TransportType\"=\"255\"", 255},
      {"\"TransportType\"=\"\"", 0},    {"\"TransportType\"=\"abc\"", 0}, {"\"TransportType\"=\"256\"", 0},
      {"\"TransportType\"=\"257\"", 0}, {"\"TransportType\"=\"-1\"", 0},  {"\"SMTPServer\"=\"x\"", 0},
  };
  for (const auto& [line, expected] : cases) {
    HiveFixture hives;
    // The case line replaces the whole transport part, so every other transport value is missing
    // in these loads.
    hives.PutMachine(Constructor("user_name=a,password=b"), line);
    TSimpleSettings s;
    EXPECT_EQ(s.TransportType(), expected) << line;
    EXPECT_EQ(s.LoadError(), "") << line;
  }
}

// The page limits: decimal texts; anything else, of any type, keeps the
// default and leaves the rest of the load alone.
TEST(Settings, PageLimits) {
  struct Case {
    const char* lines;
    uint32_t timeout;
    uint64_t memory;
  };
  // The defaults are 60 and 256u << 20 = 268435456. "0" is kept as a real value, and " 2 " with
  // spaces gives 2. The values -1, "lots", an empty string, 99999999999 (more than uint32_t's
  // 4294967295) and a dword each keep their default.
  const Case cases[] = {
      {"", 60, 256u << 20},
      {"\"PageTimeout\"=\"0\"\r\n\"PageMaxMemory\"=\"0\"", 0, 0},
      {"\"PageTimeout\"=\" 2 \"\r\n\"PageMaxMemory\"=\"1048576\"", 2, 1048576},
      {"\"PageTimeout\"=\"-1\"\r\n\"PageMaxMemory\"=\"lots\"", 60, 256u << 20},
      {"\"PageTimeout\"=\"99999999999\"\r\n\"PageMaxMemory\"=\"\"", 60, 256u << 20},
      {"\"PageTimeout\"=dword:00000005\r\n\"PageMaxMemory\"=dword:00000005", 60, 256u << 20},
  };
  for (const Case& c : cases) {
    HiveFixture hives;
    // The limit lines are appended after a CR LF to the constructor part, so they sit beside
    // IBPath and IBParams.
    hives.PutMachine(Constructor("user_name=a,password=b") + "\r\n" + c.lines, kTransport);
    TOrvantaSettings s;
    EXPECT_EQ(s.PageTimeout(), c.timeout) << c.lines;
    EXPECT_EQ(s.PageMaxMemory(), c.memory) << c.lines;
    EXPECT_EQ(s.LoadError(), "") << c.lines;
    // SMTPServer is still read, so a rejected limit did not end the load, unlike the wrong-typed
    // string in WrongTypeStopsTheLoad.
    EXPECT_EQ(s.SMTPServer(), "smtp.example.ru") << c.lines;
  }
}

// The calculation scripts' limits: as the page limits, and on their own: a
// ScriptDir of the wrong type keeps every default and leaves LoadError alone;
// the plain settings read none of them.
TEST(Settings, ScriptLimits) {
  struct Case {
    const char* lines;
    uint32_t timeout;
    uint64_t steps, data, string;
    const char* dir;
  };
  // 16 << 20 = 16777216, built as uint64_t so that it compares with the 64-bit fields.
  const uint64_t mib16 = uint64_t{16} << 20;
  // The defaults are timeout 10, 10'000'000 steps, 16 MiB of data and string, and an empty dir.
  // Bad texts such as "1e3" or -1 fall back one value at a time. A dword ScriptMaxSteps loses only
  // itself, so ScriptTimeout 7 is kept. A dword ScriptDir resets every script limit, even the
  // valid 7.
  const Case cases[] = {
      {"", 10, 10'000'000, mib16, mib16, ""},
      {"\"ScriptTimeout\"=\"0\"\r\n\"ScriptMaxSteps\"=\"0\"\r\n\"ScriptMaxDataSize\"=\"0\"\r\n"
       "\"ScriptMaxString\"=\"0\"",
       0, 0, 0, 0, ""},
      {"\"ScriptTimeout\"=\"3\"\r\n\"ScriptMaxSteps\"=\"5000\"\r\n\"ScriptMaxDataSize\"=\"1600\"\r\n"
       "\"ScriptMaxString\"=\"100\"\r\n\"ScriptDir\"=\"c:\\\\scripts\"",
       3, 5000, 1600, 100, "c:\\scripts"},
      {"\"ScriptTimeout\"=\"abc\"\r\n\"ScriptMaxSteps\"=\"-1\"\r\n\"ScriptMaxDataSize\"=\"\"\r\n"
       "\"ScriptMaxString\"=\"1e3\"",
       10, 10'000'000, mib16, mib16, ""},
      {"\"ScriptTimeout\"=\"7\"\r\n\"ScriptMaxSteps\"=dword:00000005", 7, 10'000'000, mib16, mib16, ""},
      {"\"ScriptTimeout\"=\"7\"\r\n\"ScriptDir\"=dword:00000005", 10, 10'000'000, mib16, mib16, ""},
  };
  for (const Case& c : cases) {
    HiveFixture hives;
    // Here the script lines are passed as PutMachine's third argument rather than appended to the
    // constructor part.
    hives.PutMachine(Constructor("user_name=a,password=b"), kTransport, c.lines);
    TOrvantaSettings s;
    const auto values = s.Snapshot();
    EXPECT_EQ(values->ScriptTimeout, c.timeout) << c.lines;
    EXPECT_EQ(values->ScriptMaxSteps, c.steps) << c.lines;
    EXPECT_EQ(values->ScriptMaxDataSize, c.data) << c.lines;
    EXPECT_EQ(values->ScriptMaxString, c.string) << c.lines;
    EXPECT_EQ(values->ScriptDir, c.dir) << c.lines;
    EXPECT_EQ(values->LoadError, "") << c.lines;
    EXPECT_EQ(values->SMTPServer, "smtp.example.ru") << c.lines;
  }
  HiveFixture hives;
  hives.PutMachine(Constructor("user_name=a,password=b"), kTransport, "\"ScriptTimeout\"=\"3\"");
  // The plain settings ignore the stored ScriptTimeout of 3 and report the default 10.
  EXPECT_EQ(TSimpleSettings().Snapshot()->ScriptTimeout, 10u);
}

// The log's file, rotation and level and the error detail, read as the
// page limits are.
TEST(Settings, LogAndErrorDetailSettings) {
  struct Case {
    const char* lines;
    const char* file;
    uint64_t max_size;
    uint32_t files, level;
    // Defaults to false, so the short case initializers can leave it out.
    bool detail = false;
  };
  // The defaults are an empty file, 16u << 20 = 16777216 bytes, 4 files, level 0 and no detail.
  // LogLevel "7" is rejected like "big" and "-2". ShowErrorDetail takes "1" but not "yes". A dword
  // LogFile also discards the valid LogLevel "1".
  const Case cases[] = {
      {"", "", 16u << 20, 4, 0},
      {"\"LogFile\"=\"c:\\\\nblogger-%WEB%.txt\"\r\n\"LogMaxSize\"=\"0\"\r\n\"LogFiles\"=\"9\"\r\n"
       "\"LogLevel\"=\"1\"\r\n\"ShowErrorDetail\"=\"1\"",
       "c:\\nblogger-%WEB%.txt", 0, 9, 1, true},
      {"\"LogMaxSize\"=\"big\"\r\n\"LogFiles\"=\"-2\"\r\n\"LogLevel\"=\"7\"\r\n\"ShowErrorDetail\"=\"yes\"", "",
       16u << 20, 4, 0},
      {"\"LogFile\"=dword:00000005\r\n\"LogLevel\"=\"1\"", "", 16u << 20, 4, 0},
  };
  for (const Case& c : cases) {
    HiveFixture hives;
    hives.PutMachine(Constructor("user_name=a,password=b") + "\r\n" + c.lines, kTransport);
    const auto values = TOrvantaSettings().Snapshot();
    EXPECT_EQ(values->LogFile, c.file) << c.lines;
    EXPECT_EQ(values->LogMaxSize, c.max_size) << c.lines;
    EXPECT_EQ(values->LogFiles, c.files) << c.lines;
    EXPECT_EQ(values->LogLevel, c.level) << c.lines;
    EXPECT_EQ(values->ShowErrorDetail, c.detail) << c.lines;
    EXPECT_EQ(values->LoadError, "") << c.lines;
  }
}

// With nothing put into the hives, strings read empty, TransportType reads 0 and no error is set.
// GetIBParams still gives all three items, with the first two empty.
TEST(Settings, MissingKeysReadEmpty) {
  HiveFixture hives;
  TOrvantaSettings s;
  EXPECT_EQ(s.IBPath(), "");
  EXPECT_EQ(s.IBUserName(), "");
  EXPECT_EQ(s.ExchangeDir(), "");
  EXPECT_EQ(s.TransportType(), 0);
  EXPECT_EQ(s.Office(), "");
  EXPECT_EQ(s.LoadError(), "");
  EXPECT_EQ(s.GetIBParams(), "user_name=,password=,lc_ctype=win1251");
}

// A DWORD where a string belongs ends the load at that value: what was
// read before it is new, the rest (the office) keeps the old text.
TEST(Settings, WrongTypeStopsTheLoad) {
  HiveFixture hives;
  hives.PutMachine(Constructor("user_name=old,password=old"), kTransport);
  hives.PutUser("\"Office\"=\"old office\"");
  TOrvantaSettings s;
  ASSERT_EQ(s.Office(), "old office");

  // The load reads values in order: IBParams, ExchangeDir, the absent SchemaDir and SMTPServer are
  // all taken. It then stops at the dword TransportType, so TransportType keeps its old 1 and the
  // user hive's Office is never read.
  hives.PutMachine(Constructor("user_name=new,password=new"),
                   "\"ExchangeDir\"=\"new dir\"\r\n\"SMTPServer\"=\"new smtp\"\r\n\"TransportType\"=dword:00000001");
  hives.PutUser("\"Office\"=\"new office\"");
  s.Load();
  EXPECT_EQ(s.IBUserName(), "new");
  EXPECT_EQ(s.ExchangeDir(), "new dir");
  EXPECT_EQ(s.SchemaDir(), "");  // read (missing) before the failure
  EXPECT_EQ(s.SMTPServer(), "new smtp");
  EXPECT_EQ(s.TransportType(), 1);  // the old value
  EXPECT_EQ(s.Office(), "old office");
  EXPECT_NE(s.LoadError(), "");
  // The error text names the value that ended the load.
  EXPECT_NE(s.LoadError().find("TransportType"), std::string::npos) << s.LoadError();

  // The next good load clears the failure.
  hives.PutMachine(Constructor("user_name=new,password=new"), kTransport);
  s.Load();
  EXPECT_EQ(s.LoadError(), "");
  EXPECT_EQ(s.Office(), "new office");
}

// IBPath, the first value read, has the wrong type, so loading fails at once and nothing after it
// is read.
TEST(Settings, FailureHook) {
  HiveFixture hives;
  hives.PutMachine("\"IBPath\"=dword:00000010", kTransport);
  std::vector<std::string> shown;
  // The constructor loads immediately, so the hook has already run once by the next line, with the
  // fixed message.
  TSimpleSettings s([&](const std::string& text) { shown.push_back(text); });
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Ошибка чтения настроек системы.");
  EXPECT_EQ(s.IBPath(), "");
  EXPECT_EQ(s.ExchangeDir(), "");  // never reached

  // Without a hook nothing is shown; the message stays for the log.
  TOrvantaSettings quiet;
  EXPECT_NE(quiet.LoadError(), "");

  hives.PutMachine(Constructor("user_name=a,password=b"), kTransport);
  s.Load();
  // The count stays 1, so a successful load does not call the hook.
  EXPECT_EQ(shown.size(), 1u);
}

// The run command's sample hives give the project database and account.
TEST(Settings, SampleHives) {
  // The variable is needed only while the constructor loads. It is unset right afterwards so that
  // later tests in the process do not see it.
  setenv("ORVANTA_REGISTRY", SITE_DIR "/registry", 1);
  TOrvantaSettings s;
  unsetenv("ORVANTA_REGISTRY");
  EXPECT_EQ(s.LoadError(), "");
  EXPECT_EQ(s.IBPath(), "c:\\db\\orvanta.fdb");
  EXPECT_EQ(s.GetIBParams(), "user_name=SYSDBA,password=masterkey,lc_ctype=win1251");
  EXPECT_EQ(s.TransportType(), 1);
  EXPECT_EQ(s.SMTPServer(), "127.0.0.1:2525");
  EXPECT_EQ(s.Email(), "policy@example.test:Бухгалтерия");
  EXPECT_EQ(s.Office(), "Центральный офис");
}

TEST(Settings, SetModuleTypeReloads) {
  HiveFixture hives;
  hives.PutMachine(Constructor("user_name=a,password=b"), kTransport);
  TSimpleSettings s;
  hives.PutMachine(Constructor("user_name=c,password=d"), kTransport);
  // SetModuleType reloads by itself: it picks up the second machine hive without a Load call.
  // ModuleType also survives a later Load.
  s.SetModuleType(3);
  EXPECT_EQ(s.ModuleType(), 3);
  EXPECT_EQ(s.IBUserName(), "c");
  s.Load();
  EXPECT_EQ(s.ModuleType(), 3);
}

}  // namespace
}  // namespace webapp
