/*
 * Tests for the SQL layer: how PreprocessSQL finds parameter places, how TIBDatabase attaches and
 * reports failures, and how a lost attachment is noticed and let go. They also check that
 * statements stay prepared from one EndWork to the next and are dropped with their attachment,
 * including when a FirebirdServer is stopped and started again. The SqlTest cases run queries
 * through the DbTest fixture's database_ and transaction_ and mostly roll back, so the sample
 * database stays as later tests expect. A global environment shuts down the embedded engine once
 * every test has run.
 */
#include "platform/db/sql.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "platform/db/error.h"
#include "platform/db/dataset.h"
#include "platform/db/storedproc.h"
#include "platform/db/tests/fbserver.h"
#include "platform/db/tests/testdb.h"
#include "platform/rtl/text.h"

namespace db {
namespace {

using testing::DbTest;

// Each case gives the SQL, the text expected with every place turned into '?', and the names in
// order of appearance. Colons inside string literals, line and block comments and double-quoted
// identifiers stay text. A doubled quote, as in 'it''s', keeps the literal open, so :q is not a
// place. A literal with no closing quote takes the rest of the text, and a bare colon with no name
// after it is left alone.
TEST(PreprocessSQLTest, FindsPlacesOutsideLiteralsAndComments) {
  struct Case {
    const char* sql;
    const char* text;
    std::vector<std::string> names;
  };
  // Names come back with the case they were written in (a, A) and a quoted name comes back without
  // its quotes; folding names together is left to TParams.
  const Case cases[] = {
      {"select ':x' from t where a = :a", "select ':x' from t where a = ?", {"a"}},
      {"select 'it''s :q' || :r from t", "select 'it''s :q' || ? from t", {"r"}},
      {"-- :c\nwhere b = :b", "-- :c\nwhere b = ?", {"b"}},
      {"/* :c */ x = :d", "/* :c */ x = ?", {"d"}},
      {"\"COL:X\" = :y", "\"COL:X\" = ?", {"y"}},
      {"a = :a and b = :A or c = :OLD_c1", "a = ? and b = ? or c = ?", {"a", "A", "OLD_c1"}},
      {"x = :\"Quoted Name\"", "x = ?", {"Quoted Name"}},
      {"unterminated ':x", "unterminated ':x", {}},
      {"time '10:30' and :", "time '10:30' and :", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    // The SQL is added to each failure message so a failing case can be told apart within the
    // loop.
    EXPECT_EQ(PreprocessSQL(c.sql, names), c.text) << c.sql;
    EXPECT_EQ(names, c.names) << c.sql;
  }
}

TEST(PreprocessSQLTest, RepeatedNameIsOneParameterAtEachPlace) {
  TParams params;
  std::vector<std::string> names;
  // The text gives three names (a, b, A). Assign folds them regardless of case into two
  // parameters, and Places maps the three '?' marks in order to parameter indexes 0, 1, 0.
  PreprocessSQL(":a, :b, :A", names);
  params.Assign(names);
  ASSERT_EQ(params.Count(), 2);
  EXPECT_EQ(params.Places(), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(&params.ParamByName("A"), &params[0]);
  EXPECT_THROW(params.ParamByName("c"), EIBError);
}

// Each failing Open must throw an EIBError whose message contains the expected part, and must
// leave the database unconnected. The cases are a missing file, an empty user_name, an unknown
// parameter name (lc_type) and an empty database name.
TEST(AttachTest, FailuresRaiseWithTheReason) {
  struct Case {
    std::string name;
    std::vector<std::string> params;
    std::string expected_part;
  };
  const std::string missing = testing::TempDir() + "/missing.fdb";
  const Case cases[] = {
      {missing, {"user_name=SYSDBA"}, "missing.fdb"},
      {testing::SampleDatabasePath(), {"user_name="}, "\"user_name\" is empty"},
      {testing::SampleDatabasePath(), {"user_name=SYSDBA", "lc_type=WIN1251"}, "\"lc_type=WIN1251\""},
      {"", {}, "Database name is missing"},
  };
  for (const Case& c : cases) {
    TIBDatabase database;
    database.DatabaseName = c.name;
    database.Params = c.params;
    try {
      database.Open();
      // ADD_FAILURE rather than FAIL, so the loop goes on to the remaining cases and the Connected
      // check below still runs.
      ADD_FAILURE() << "opened " << c.name;
    } catch (const EIBError& e) {
      EXPECT_NE(e.Message().find(c.expected_part), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(database.Connected());
  }
}

TEST(AttachTest, CommaTextParamsSplitAtCommasAndBlanks) {
  TIBDatabase database;
  // SetParamsCommaText splits at blanks as well as commas, so "password=two words" becomes two
  // items, while a double-quoted item is kept whole and loses its quotes. The stray "words" is
  // then refused by Open with exactly the message checked below.
  database.SetParamsCommaText("user_name=SYSDBA,password=two words,\"lc_ctype=WIN1251\"");
  EXPECT_EQ(database.Params,
            (std::vector<std::string>{"user_name=SYSDBA", "password=two", "words", "lc_ctype=WIN1251"}));
  database.DatabaseName = testing::SampleDatabasePath();
  try {
    database.Open();
    FAIL();
  } catch (const EIBError& e) {
    EXPECT_EQ(e.Message(), "Unknown database parameter \"words\"");
  }
}

TEST(AttachTest, PasswordWithBlanksIsOneItem) {
  TIBDatabase database;
  database.DatabaseName = testing::SampleDatabasePath();
  // Parameter names match regardless of case (User_Name, PASSWORD), and a value with a blank stays
  // one item when Params is set directly.
  database.Params = {"User_Name=SYSDBA", "PASSWORD=two words", "lc_ctype=WIN1251", "sql_role_name=RDB$ADMIN"};
  database.Open();
  EXPECT_TRUE(database.Connected());
  database.Close();
  EXPECT_FALSE(database.Connected());
  // Closing a database that is already closed must not throw.
  database.Close();
}

TEST(AttachTest, WindowsPathsMapToTheHost) {
  // With ORVANTA_DRIVE_Q set to TempDir, a name on drive q (either case, with backslashes or
  // slashes) maps to the same file below TempDir. The variable is removed at the end of the test.
  setenv("ORVANTA_DRIVE_Q", testing::TempDir().c_str(), 1);
  // file is the sample's path relative to TempDir: substr drops TempDir and the slash after it, so
  // the q: names below point at the sample itself.
  std::string file = testing::SampleDatabasePath().substr(testing::TempDir().size() + 1);
  struct Case {
    std::string name;
    std::string client;
  };
  const Case cases[] = {
      {"q:\\" + file, testing::SampleDatabasePath()},
      {"Q:/" + file, testing::SampleDatabasePath()},
      {"server:/db/x.fdb", "server:/db/x.fdb"},
      {"localhost:c:\\db\\x.fdb", "localhost:c:\\db\\x.fdb"},
      {"/srv/x.fdb", "/srv/x.fdb"},
  };
  // Names with a host prefix (server:, localhost:) and plain POSIX paths must pass through
  // unchanged; a drive letter after a host is not mapped.
  for (const Case& c : cases) EXPECT_EQ(ClientDatabaseName(c.name), c.client) << c.name;
  TIBDatabase database;
  database.DatabaseName = "q:\\" + file;
  database.Open();
  EXPECT_TRUE(database.Connected());
  unsetenv("ORVANTA_DRIVE_Q");
}

// Folder and file names from the registry are cp1251; the file system's
// names are UTF-8. Created by the project's script, opened by the client.
TEST(AttachTest, CyrillicPathsCreateAndOpen) {
  const std::string dir = testing::TempDir() + "/Базы данных";
  // The directory and file names are kept in this test's own encoding and go through Cp1251ToUtf8
  // only where the file system or the shell sees them.
  std::filesystem::create_directories(rtl::Cp1251ToUtf8(dir));
  const std::string copied = dir + "/полисы.fdb", created = dir + "/новая.fdb";
  testing::CopyFreshSampleDatabase(rtl::Cp1251ToUtf8(copied));
  // mkdb.sh gets the client name already converted to UTF-8. Below, DatabaseName gets the
  // unconverted ClientName, so the conversion there is up to the client.
  ASSERT_EQ(testing::Shell(testing::SourceDir() + "/db/mkdb.sh '" +
                           rtl::Cp1251ToUtf8(testing::ClientName(created)) + "' >/dev/null"),
            0);
  // The copied sample and the database the script created are both opened through the client. A
  // count above zero shows that the new database also has rows in USERS.
  for (const std::string& file : {copied, created}) {
    TIBDatabase database;
    database.DatabaseName = testing::ClientName(file);
    database.Params = {"user_name=SYSDBA", "lc_ctype=WIN1251"};
    database.Open();
    TIBTransaction tr(&database);
    TIBSQL q(&database, &tr);
    q.SetSQL("select count(*) from USERS");
    q.ExecQuery();
    EXPECT_GT(q.Fields(0).AsInteger(), 0) << file;
    tr.Commit();
  }
}

TEST(AttachTest, EngineErrorHasLinesSqlCodeAndNumber) {
  TIBDatabase database;
  database.DatabaseName = testing::TempDir() + "/missing.fdb";
  try {
    database.Open();
    FAIL();
  } catch (const EIBError& e) {
    // Engine messages are joined with CRLF, so the text of the second line follows "\r\n"; -902 is
    // the SQL code the open failure must carry.
    EXPECT_NE(e.Message().find("\r\nError while trying to open file"), std::string::npos) << e.Message();
    EXPECT_EQ(e.SQLCode(), -902);
    EXPECT_NE(e.IBErrorCode(), 0);
    EXPECT_STREQ(e.ClassName(), "EIBError");
  }
}

// Attaches as SYSDBA with WIN1251 and no password. Open throws on failure, so callers either get
// an attached database or an exception.
void AttachToTheSample(TIBDatabase& database) {
  database.DatabaseName = testing::SampleDatabasePath();
  database.Params = {"user_name=SYSDBA", "lc_ctype=WIN1251"};
  database.Open();
}

// Ending an attachment through the monitoring tables starts a thread of the
// embedded engine that may still run when the process exits and crash the
// exit's clean-up; the engine is stopped once the tests are done.
class StopEmbeddedEngine : public ::testing::Environment {
  // The engine is shut down only when the variable named by kServerSwitch is unset or empty.
  void TearDown() override {
    const char* server = std::getenv(testing::kServerSwitch);
    if (server == nullptr || *server == '\0') fb_shutdown(0, fb_shutrsn_app_stopped);
  }
};
::testing::Environment* const kStopEmbeddedEngine = ::testing::AddGlobalTestEnvironment(new StopEmbeddedEngine);

// Ends the attachment kept from admin, as a server that went away ends it.
void EndAttachment(TIBDatabase& admin, TIBDatabase& kept) {
  // tr works on the kept attachment and admin_tr on admin. Reading CURRENT_CONNECTION through kept
  // gives that attachment's own id. The query is closed and committed before the delete, so kept
  // holds no open transaction when the server ends it. The kept object is not told and still
  // counts as connected.
  TIBTransaction tr(&kept), admin_tr(&admin);
  TIBSQL id(&kept, &tr);
  id.SetSQL("select CURRENT_CONNECTION from RDB$DATABASE");
  id.ExecQuery();
  const std::string attachment = id.Fields(0).AsString();
  id.Close();
  tr.Commit();
  admin_tr.StartTransaction();
  admin.ExecuteImmediate(admin_tr, "delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = " + attachment);
  admin_tr.Commit();
}

// A kept attachment is asked whether it still answers only after a silence:
// an answer that recent is trusted, a failed one never is.
TEST(AttachTest, RecentAnswerIsTrustedAndAFailedOneIsNot) {
  TIBDatabase kept, admin;
  AttachToTheSample(kept);
  AttachToTheSample(admin);
  EndAttachment(admin, kept);

  // The last answer on kept was just now, so a one-hour bound trusts it without asking the server.
  // A zero bound forces a ping, which fails on the ended attachment. After that failure even the
  // one-hour bound gives false. admin, still alive, passes a forced ping.
  EXPECT_TRUE(kept.RespondsWithin(std::chrono::hours(1)));
  EXPECT_FALSE(kept.RespondsWithin(std::chrono::seconds(0)));
  EXPECT_FALSE(kept.RespondsWithin(std::chrono::hours(1)));
  EXPECT_TRUE(admin.RespondsWithin(std::chrono::seconds(0)));
}

// A failure that says the attachment is lost lets it go without asking the
// server (a trusted attachment must not fail page after page); any other
// engine error only when the attachment does not answer a ping, and the
// layer's own errors never.
TEST(AttachTest, AFailureThatSaysTheAttachmentIsLostLetsItGo) {
  // let_go is both what ForgetIfLost must return and whether the attachment must be closed
  // afterwards. Cursor and network-read errors let go even while the attachment is alive; the -104
  // error does so only when the server dropped the attachment. An EIBError made from a message
  // alone, and a non-database exception, never let go.
  const struct {
    const char* name;
    std::exception_ptr failure;
    bool killed;  // the attachment was dropped by the server first
    bool let_go;
  } cases[] = {
      {"a cursor the client lost track of", std::make_exception_ptr(EIBError("Attempt to reopen an open cursor", -502,
                                                                             isc_dsql_cursor_open_err)),
       false, true},
      {"a connection lost", std::make_exception_ptr(EIBError("Error reading data", -902, isc_net_read_err)), false,
       true},
      {"an SQL error, answering", std::make_exception_ptr(EIBError("Token unknown", -104, isc_dsql_error)), false,
       false},
      {"an SQL error, dropped", std::make_exception_ptr(EIBError("Token unknown", -104, isc_dsql_error)), true, true},
      {"the layer's own error", std::make_exception_ptr(EIBError("Field not found")), true, false},
      {"no database error", std::make_exception_ptr(std::runtime_error("other")), true, false},
  };
  TIBDatabase admin;
  AttachToTheSample(admin);
  for (const auto& c : cases) {
    TIBDatabase kept;
    AttachToTheSample(kept);
    if (c.killed) EndAttachment(admin, kept);
    try {
      // Rethrowing each stored failure lets ForgetIfLost see it through a std::exception
      // reference, as a real catch site would.
      std::rethrow_exception(c.failure);
    } catch (const std::exception& e) {
      EXPECT_EQ(kept.ForgetIfLost(e), c.let_go) << c.name;
    }
    EXPECT_EQ(kept.Connected(), !c.let_go) << c.name;
  }
}

// The value of S_VOCABULARY row 1 through a statement that stays prepared.
std::string FirstValue(TIBSQL& q) {
  q.ParamByName("ui").SetAsInteger(1);
  q.ExecQuery();
  const std::string value = q.Eof() ? "<none>" : q.Fields(0).AsString();
  q.Close();
  return value;
}

// q, kept prepared on an attachment the server no longer has, fails once;
// the failure lets the attachment go with the statement, and the next run
// attaches, prepares anew and reads value.
void ExpectLetGoAndPreparedAnew(TIBDatabase& database, TIBSQL& q, const std::string& value) {
  // The first run on the dropped attachment must throw, and ForgetIfLost must count that failure
  // as lost. q must then no longer be prepared. The second FirstValue has to reattach and prepare
  // anew, and the statement must survive the EndWork after it.
  try {
    FirstValue(q);
    ADD_FAILURE() << "a statement ran on an attachment the server no longer has";
  } catch (const EIBError& e) {
    EXPECT_TRUE(database.ForgetIfLost(e)) << e.what();
  }
  EXPECT_FALSE(q.Prepared());
  EXPECT_EQ(FirstValue(q), value);
  database.EndWork();
  EXPECT_TRUE(q.Prepared());
}

// An attachment that serves one user after another keeps its statements
// prepared: the next user runs them as they are, while the cursors, data
// sets and transactions of the one before are gone.
TEST(KeptStatementsTest, StayPreparedFromOneUserToTheNext) {
  TIBDatabase database;
  AttachToTheSample(database);
  TIBTransaction tr(&database);
  TIBSQL q(&database, &tr);
  q.SetSQL("select P_VALUE from S_VOCABULARY where UI = :ui");
  TIBQuery rows(&database, &tr);
  rows.SetSQL("select UI from S_VOCABULARY order by UI");
  // value is read once before the loop as the expected result.
  const std::string value = FirstValue(q);
  // Each turn leaves an open cursor on q, an active data set and a running transaction. EndWork
  // must end all three but keep q prepared.
  for (int user = 0; user < 3; ++user) {
    q.ParamByName("ui").SetAsInteger(1);
    q.ExecQuery();
    rows.Open();
    database.EndWork();
    EXPECT_FALSE(q.Open());
    EXPECT_FALSE(rows.Active());
    EXPECT_FALSE(tr.InTransaction());
    EXPECT_TRUE(q.Prepared()) << "user " << user;
    EXPECT_EQ(FirstValue(q), value);
  }
  // After three Opens the data set's statement has still been prepared only once; closing the
  // database then unprepares both statements.
  EXPECT_EQ(rows.Statement().PrepareCount(), 1u);
  database.Close();
  EXPECT_FALSE(q.Prepared());
  EXPECT_FALSE(rows.Statement().Prepared());
}

// A kept statement goes with its attachment when a failure lets that go;
// the next use attaches and prepares anew.
TEST(KeptStatementsTest, GoWithALostAttachment) {
  TIBDatabase kept, admin;
  AttachToTheSample(kept);
  AttachToTheSample(admin);
  TIBTransaction tr(&kept);
  TIBSQL q(&kept, &tr);
  q.SetSQL("select P_VALUE from S_VOCABULARY where UI = :ui");
  const std::string value = FirstValue(q);
  // EndWork comes before EndAttachment, so kept has no transaction open when the server drops it.
  kept.EndWork();
  EndAttachment(admin, kept);
  ExpectLetGoAndPreparedAnew(kept, q, value);
}

// A server restarted under kept statements: the first use finds the
// attachment lost and lets it go with them, the next one works as before.
TEST(KeptStatementsTest, WorkAgainAfterAServerRestart) {
  // The server runs in a directory of its own below TempDir with a random password, read back
  // through Password. Stop and Start keep the port and the password, so the DatabaseName and
  // Params built here still fit after the restart.
  testing::FirebirdServer server(testing::TempDir() + "/kept-statements-server");
  ASSERT_TRUE(server.Running()) << server.Output();
  const std::string file = testing::TempDir() + "/kept-statements.fdb";
  testing::CopyFreshSampleDatabase(file);
  TIBDatabase database;
  database.DatabaseName = server.DatabaseName(file);
  database.Params = {"user_name=SYSDBA", "password=" + server.Password(), "lc_ctype=WIN1251"};
  TIBTransaction tr(&database);
  TIBSQL q(&database, &tr);
  q.SetSQL("select P_VALUE from S_VOCABULARY where UI = :ui");
  const std::string value = FirstValue(q);
  // EndWork before Stop leaves q prepared but without a cursor or a transaction when the server
  // goes away.
  database.EndWork();

  server.Stop();
  ASSERT_TRUE(server.Start()) << server.Output();
  ExpectLetGoAndPreparedAnew(database, q, value);
}

// The first column of a query's rows, one text after another.
std::vector<std::string> ColumnTexts(TIBQuery& q) {
  // The query is closed after reading, which leaves its statement prepared for the next call.
  std::vector<std::string> texts;
  q.Open();
  for (; !q.Eof(); q.Next()) texts.push_back(q.Fields(0).AsString());
  q.Close();
  return texts;
}

// A query that runs a few texts in turn keeps each prepared, found again
// by its text with its own columns; a text it has not seen is prepared, and
// beyond KeptSelects the least recently used goes.
TEST(KeptStatementsTest, SelectsAreFoundAgainByTheirText) {
  TIBDatabase database;
  AttachToTheSample(database);
  TIBTransaction tr(&database);
  TIBQuery q(&database, &tr);
  // With a bound of 2, the loop switches three times between the two texts. Each switch must
  // return the same statement object with its own fields (NAME only for companies) and must not
  // prepare again.
  q.KeptSelects = 2;
  const std::string vocabulary = "select P_VALUE from S_VOCABULARY where UI = :ui";
  const std::string companies = "select UI, NAME from COMPANY order by UI";
  q.SetSQL(companies);
  const std::vector<std::string> company_uis = ColumnTexts(q);
  q.SetSQL(vocabulary);
  q.ParamByName("ui").SetAsInteger(1);
  const std::vector<std::string> value = ColumnTexts(q);
  ASSERT_EQ(value.size(), 1u);
  const TStatement* vocabulary_statement = &q.Statement();
  for (int turn = 0; turn < 3; ++turn) {
    q.SetSQL(companies);
    EXPECT_EQ(ColumnTexts(q), company_uis) << "turn " << turn;
    EXPECT_NE(q.FindField("NAME"), nullptr);
    EXPECT_EQ(q.Statement().PrepareCount(), 1u);
    q.SetSQL(vocabulary);
    EXPECT_EQ(&q.Statement(), vocabulary_statement);
    EXPECT_TRUE(q.Statement().Prepared());
    q.ParamByName("ui").SetAsInteger(1);
    EXPECT_EQ(ColumnTexts(q), value);
    EXPECT_EQ(q.FindField("NAME"), nullptr);
    EXPECT_EQ(q.Statement().PrepareCount(), 1u);
  }
  // Two new texts are each prepared fresh. By the time of the checks below they have pushed out
  // companies, the least recently used text, while the last of them is still prepared.
  for (const char* text : {"select NAME from COMPANY order by UI", "select UI from COMPANY order by UI desc"}) {
    q.SetSQL(text);
    EXPECT_FALSE(q.Statement().Prepared()) << "a new text";
    ColumnTexts(q);
  }
  q.SetSQL(companies);
  EXPECT_FALSE(q.Statement().Prepared()) << "the least recently used went";
  q.SetSQL("select UI from COMPANY order by UI desc");
  EXPECT_TRUE(q.Statement().Prepared()) << "the most recently used stays";
}

// Kept selects go with their attachment, whether it closes or a failure
// lets it go: the next run attaches and prepares anew.
TEST(KeptStatementsTest, SelectsGoWithTheAttachment) {
  // One pass closes the attachment and the other loses it. In both, companies must be prepared
  // again and give the same rows. A bound of 4 keeps the two texts from being pushed out, so only
  // the attachment going can unprepare them.
  for (const bool lost : {false, true}) {
    TIBDatabase kept, admin;
    AttachToTheSample(kept);
    AttachToTheSample(admin);
    TIBTransaction tr(&kept);
    TIBQuery q(&kept, &tr);
    q.KeptSelects = 4;
    const std::string companies = "select UI from COMPANY order by UI";
    q.SetSQL(companies);
    const std::vector<std::string> company_uis = ColumnTexts(q);
    q.SetSQL("select count(*) from S_VOCABULARY");
    ColumnTexts(q);
    kept.EndWork();
    if (lost) {
      EndAttachment(admin, kept);
      try {
        ColumnTexts(q);
        ADD_FAILURE() << "a statement ran on an attachment the server no longer has";
      } catch (const EIBError& e) {
        EXPECT_TRUE(kept.ForgetIfLost(e)) << e.what();
      }
    } else {
      kept.Close();
    }
    q.SetSQL(companies);
    EXPECT_FALSE(q.Statement().Prepared()) << (lost ? "lost" : "closed");
    EXPECT_EQ(ColumnTexts(q), company_uis);
  }
}

// One, used below, reads a single value through the fixture. Tests that write roll back
// transaction_ so the sample is unchanged for the next test.
class SqlTest : public DbTest {};

TEST_F(SqlTest, SelectsRowsInOrder) {
  TIBSQL q(&database_, &transaction_);
  q.SetSQL("select UI, P_VALUE from S_VOCABULARY where UI >= :lo order by UI");
  // LO finds :lo regardless of case, and the text "2" is converted to the integer place. After the
  // last row Next gives false, and an unknown field name throws.
  q.ParamByName("LO").SetAsString("2");
  q.ExecQuery();
  std::vector<std::string> got;
  for (; !q.Eof(); q.Next()) got.push_back(q.FieldByName("ui").AsString() + "=" + q.Fields(1).AsString());
  EXPECT_EQ(got, (std::vector<std::string>{"2=Волга", "3=Москвич", "5=Ёрш «Люкс» №1"}));
  EXPECT_FALSE(q.Next());
  EXPECT_THROW(q.FieldByName("nope"), EIBError);
}

TEST_F(SqlTest, RussianTextRoundTripsAsCp1251) {
  // The text is written through a parameter and read back unchanged.
  const std::string text = "Ёлка ё № 5 «ёж» 'в кавычках'";
  TIBSQL ins(&database_, &transaction_);
  ins.SetSQL("insert into S_VOCABULARY (UI, P_VALUE) values (:ui, :v)");
  ins.ParamByName("ui").SetAsInteger(1000);
  ins.ParamByName("v").SetAsString(text);
  ins.ExecQuery();
  EXPECT_EQ(ins.RowsAffected(), 1);
  EXPECT_EQ(One("select P_VALUE from S_VOCABULARY where UI = 1000"), text);
  // The same bytes found by a literal, quote doubled, and upper-cased by the engine.
  EXPECT_EQ(One("select UI from S_VOCABULARY where P_VALUE = 'Ёлка ё № 5 «ёж» ''в кавычках'''"), "1000");
  EXPECT_EQ(One("select upper(P_VALUE) from S_VOCABULARY where UI = 1000"), "ЁЛКА Ё № 5 «ЁЖ» 'В КАВЫЧКАХ'");
  transaction_.Rollback();
}

// several is 100000 bytes with a zero at every seventh position (0, 7, 14, ...). The cases also
// cover the empty string, one byte, zero and 0xFF bytes, and a long text.
TEST_F(SqlTest, BlobsRoundTripBothWays) {
  std::string several(100000, 'a');
  for (size_t i = 0; i < several.size(); i += 7) several[i] = '\0';
  const std::string cases[] = {"", "x", std::string("\0\x01\xFF", 3), std::string(32768, 'z'), several,
                               "Сценарий: InsurSumm := 1000;"};
  int id = 5000;
  // Each payload is written both as a binary blob (DOCUMENT) and as text (XSCRIPT) and read back
  // through one join. id rises from 5000, so every round has its own keys; an empty blob must read
  // as not null.
  for (const std::string& payload : cases) {
    TIBSQL ins(&database_, &transaction_);
    ins.SetSQL("insert into DOCUMENTS_QUEUE (ID, DOCUMENT) values (:id, :doc)");
    ins.ParamByName("id").SetAsInteger(id);
    ins.ParamByName("doc").SetAsBlob(payload);
    ins.ExecQuery();
    TIBSQL text(&database_, &transaction_);
    text.SetSQL("insert into COMPANY (UI, XSCRIPT) values (:id, :s)");
    text.ParamByName("id").SetAsInteger(id);
    text.ParamByName("s").SetAsString(payload);
    text.ExecQuery();

    TIBSQL sel(&database_, &transaction_);
    sel.SetSQL("select q.DOCUMENT, c.XSCRIPT from DOCUMENTS_QUEUE q join COMPANY c on c.UI = q.ID where q.ID = :id");
    sel.ParamByName("id").SetAsInteger(id);
    sel.ExecQuery();
    ASSERT_FALSE(sel.Eof());
    EXPECT_FALSE(sel.Fields(0).IsNull());
    EXPECT_EQ(sel.Fields(0).DataType(), ftBlob);
    EXPECT_EQ(sel.Fields(1).DataType(), ftMemo);
    EXPECT_EQ(sel.Fields(0).AsBlob(), payload) << payload.size();
    EXPECT_EQ(sel.Fields(1).AsString(), payload) << payload.size();
    ++id;
  }
  transaction_.Rollback();
}

TEST_F(SqlTest, BlobsThroughStreams) {
  std::string bytes("GIF89a\0\1\2", 9);
  // bytes is 9 long and holds zeros.
  rtl::TStringStream in(bytes);
  in.SetPosition(4);  // the whole stream is taken whatever its position
  TIBSQL ins(&database_, &transaction_);
  ins.SetSQL("insert into DOCUMENT_TEMPLATES (NAME, TEMPLATE, DOC_TYPE) values ('img', :t, 0)");
  // LoadFromStream takes all 9 bytes although the position was moved to 4.
  ins.ParamByName("t").LoadFromStream(in, ftBlob);
  ins.ExecQuery();
  TIBSQL sel(&database_, &transaction_);
  sel.SetSQL("select TEMPLATE from DOCUMENT_TEMPLATES where NAME = 'img'");
  sel.ExecQuery();
  rtl::TMemoryStream out;
  out.WriteBuffer("x", 1);
  // SaveToStream writes at the output's position, after the "x" already there, so out holds 1 + 9
  // = 10 bytes.
  sel.Fields(0).SaveToStream(out);
  EXPECT_EQ(out.Size(), 10);
  std::string back(10, ' ');
  out.SetPosition(0);
  out.ReadBuffer(back.data(), 10);
  EXPECT_EQ(back, "x" + bytes);
  transaction_.Rollback();
}

TEST_F(SqlTest, NullBlobAndNullValuesReadAsEmpty) {
  TIBSQL q(&database_, &transaction_);
  // Company 2 has no XSCRIPT, so all three columns are NULL, and each must read as empty text and
  // as 0.
  q.SetSQL("select XSCRIPT, cast(null as integer), cast(null as double precision) from COMPANY where UI = 2");
  q.ExecQuery();
  ASSERT_FALSE(q.Eof());
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(q.Fields(i).IsNull());
    EXPECT_EQ(q.Fields(i).AsString(), "");
    EXPECT_EQ(q.Fields(i).AsInteger(), 0);
  }
}

TEST_F(SqlTest, GeneratorsAdvance) {
  // Two calls in a row must give consecutive values, and the sample's generators stand above 100.
  int64_t first = std::stoll(One("SELECT GEN_ID(ALL_GEN, 1) FROM RDB$DATABASE"));
  int64_t second = std::stoll(One("SELECT GEN_ID(ALL_GEN, 1) FROM RDB$DATABASE"));
  EXPECT_GT(first, 100);
  EXPECT_EQ(second, first + 1);
  EXPECT_GT(std::stoll(One("SELECT GEN_ID(TRANSPORT, 1) FROM RDB$DATABASE")), 100);
}

TEST_F(SqlTest, SetAnkDataUpdatesInsertsAndRejectsUnknownNames) {
  TIBStoredProc proc(&database_, &transaction_);
  // The procedure's parameters are read from the database when its name is set, so a count of 3 is
  // checked before store fills them by name.
  proc.SetStoredProcName("SET_ANK_DATA");
  ASSERT_EQ(proc.Params().Count(), 3);
  auto store = [&](int ank, const std::string& name, const std::string& value) {
    proc.ParamByName("ANK_NUM").SetAsInteger(ank);
    proc.ParamByName("PARAM_NAME").SetAsString(name);
    proc.ParamByName("PARAM_VALUE").SetAsBlob(value);
    proc.ExecProc();
  };
  // "Регион" is stored as parameter 4 of questionnaire 1, and an age as parameter 1 of
  // questionnaire 7. After both calls questionnaire 1 holds four values. An unknown name must
  // raise an error whose message names it.
  store(1, "Регион", "Тверь");
  EXPECT_EQ(One("select P_VALUE from AN_VALUES where AN_UI = 1 and PARAM_UI = 4"), "Тверь");
  store(7, "Возраст водителя", "42");
  EXPECT_EQ(One("select P_VALUE from AN_VALUES where AN_UI = 7 and PARAM_UI = 1"), "42");
  EXPECT_EQ(One("select count(*) from AN_VALUES where AN_UI = 1"), "4");
  try {
    store(1, "Нет такого", "x");
    FAIL();
  } catch (const EIBError& e) {
    EXPECT_NE(e.Message().find("Unknown questionnaire parameter: Нет такого"), std::string::npos) << e.Message();
  }
  transaction_.Rollback();
}

TEST_F(SqlTest, StrToIntJoinsVocabularyAnswers) {
  TIBSQL q(&database_, &transaction_);
  // Both columns are named P_VALUE; the second is reached as P_VALUE1.
  q.SetSQL(
      "select A.P_VALUE, V.P_VALUE from PARAMETERS P, AN_VALUES A, s_vocabulary V "
      "WHERE (P_NAME=:PARAM_NAME) AND (A.PARAM_UI=P.UI) AND (A.AN_UI=:ANK_UI) and (strtoint(A.P_VALUE) = V.UI)");
  q.ParamByName("PARAM_NAME").SetAsString("Марка автомобиля");
  q.ParamByName("ANK_UI").SetAsInteger(1);
  q.ExecQuery();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldByName("P_VALUE").AsString(), "3");
  EXPECT_EQ(q.FieldByName("P_VALUE1").AsString(), "Москвич");
  // Text answers ("Москва", "75.5") give NULL and drop out of the join instead of failing it;
  // 35 has no vocabulary entry.
  EXPECT_EQ(One("select count(*) from AN_VALUES A join S_VOCABULARY V on strtoint(A.P_VALUE) = V.UI"), "1");
  // strtoint trims the blanks of ' -12 ' and gives -12. '1.5' gives NULL, which coalesce turns
  // into 0, so the sum is -12.
  EXPECT_EQ(One("select coalesce(strtoint(' -12 '), 0) + coalesce(strtoint('1.5'), 0) from RDB$DATABASE"), "-12");
}

TEST_F(SqlTest, ErrorTextsNameTheProblem) {
  struct Case {
    const char* sql;
    const char* part;
    int sql_code;
  };
  // Engine messages come in lines joined by CRLF, so a table name follows its line. Each
  // unique-key violation gives -803, named by the constraint or by the key kind.
  const Case cases[] = {
      {"select * from NO_SUCH_TABLE", "Table unknown\r\nNO_SUCH_TABLE", -204},
      {"insert into USERS (UI, LOGIN) values (2, 'OFFICE\\ivanov')", "USERS_LOGIN_UNIQUE", -803},
      {"insert into USERS (UI, LOGIN) values (1, 'other')", "PRIMARY or UNIQUE KEY", -803},
  };
  for (const Case& c : cases) {
    TIBSQL q(&database_, &transaction_);
    q.SetSQL(c.sql);
    try {
      q.ExecQuery();
      ADD_FAILURE() << c.sql;
    } catch (const EIBError& e) {
      EXPECT_NE(e.Message().find(c.part), std::string::npos) << e.Message();
      EXPECT_EQ(e.SQLCode(), c.sql_code) << c.sql;
    }
  }
}

TEST_F(SqlTest, ReturningAndRowsAffected) {
  TIBSQL ins(&database_, &transaction_);
  // RETURNING makes the insert give a row, so Eof is false right after ExecQuery.
  ins.SetSQL("insert into ANKETA (UI, GUID) values (gen_id(ALL_GEN, 1), :g) returning UI");
  ins.ParamByName("g").SetAsString("G-1");
  ins.ExecQuery();
  ASSERT_FALSE(ins.Eof());
  int ui = ins.FieldByName("UI").AsInteger();
  EXPECT_GT(ui, 100);
  TIBSQL upd(&database_, &transaction_);
  // ui is above 100, so the new row and row 1 are two different rows: the update changes 2 and
  // gives no row to read.
  upd.SetSQL("update ANKETA set GUID = 'G-2' where UI >= :ui or UI = 1");
  upd.ParamByName("ui").SetAsInteger(ui);
  upd.ExecQuery();
  EXPECT_TRUE(upd.Eof());
  EXPECT_EQ(upd.RowsAffected(), 2);
  transaction_.Rollback();
}

TEST_F(SqlTest, ColonInsideLiteralIsText) {
  TIBSQL q(&database_, &transaction_);
  // ":x" and "--" inside the literal are neither a place nor a comment, so only :y counts and the
  // literal comes back as written.
  q.SetSQL("select ':x -- not a comment', UI from S_VOCABULARY where UI = :y");
  ASSERT_EQ(q.Params().Count(), 1);
  q.ParamByName("y").SetAsInteger(3);
  q.ExecQuery();
  EXPECT_EQ(q.Fields(0).AsString(), ":x -- not a comment");
}

TEST_F(SqlTest, ParameterValuesConvertToThePlaceType) {
  TIBSQL q(&database_, &transaction_);
  q.SetSQL("select UI from S_VOCABULARY where UI = :ui");
  // " 3 " is trimmed to 3, 2.0 becomes 2 and the Variant "5" becomes 5. "x" throws EConvertError
  // when the query runs.
  q.ParamByName("ui").SetAsString(" 3 ");
  q.ExecQuery();
  EXPECT_EQ(q.Fields(0).AsInteger(), 3);
  q.ParamByName("ui").SetAsFloat(2.0);
  q.ExecQuery();
  EXPECT_EQ(q.Fields(0).AsInteger(), 2);
  q.ParamByName("ui").SetValue(rtl::Variant("5"));
  q.ExecQuery();
  EXPECT_EQ(q.Fields(0).AsVariant().IntegerValue(), 5);
  q.ParamByName("ui").SetAsString("x");
  EXPECT_THROW(q.ExecQuery(), rtl::EConvertError);
  // Both Null and Clear send NULL, and "UI = NULL" matches no row, so Eof is true.
  q.ParamByName("ui").SetValue(rtl::Variant::Null());
  q.ExecQuery();
  EXPECT_TRUE(q.Eof());
  q.ParamByName("ui").Clear();
  q.ExecQuery();
  EXPECT_TRUE(q.Eof());
}

TEST_F(SqlTest, TooLongTextIsRefusedBeforeTheEngine) {
  TIBSQL q(&database_, &transaction_);
  q.SetSQL("insert into ANKETA (UI, GUID) values (77, :g)");
  // The 37-character value must throw EIBError when the query runs.
  q.ParamByName("g").SetAsString(std::string(37, 'x'));
  EXPECT_THROW(q.ExecQuery(), EIBError);
  transaction_.Rollback();
}

TEST_F(SqlTest, NoWaitConflictFailsAtOnce) {
  TIBTransaction other(&database_);
  // other is read committed with nowait. The first update holds row 1 in transaction_ without
  // committing, so the second update must fail at once with a -913 conflict instead of waiting.
  other.Params = {"read_committed", "rec_version", "nowait"};
  TIBSQL first(&database_, &transaction_);
  first.SetSQL("update USERS set FULL_NAME = 'A' where UI = 1");
  first.ExecQuery();
  TIBSQL second(&database_, &other);
  second.SetSQL("update USERS set FULL_NAME = 'B' where UI = 1");
  try {
    second.ExecQuery();
    FAIL();
  } catch (const EIBError& e) {
    EXPECT_NE(e.Message().find("update conflicts with concurrent update"), std::string::npos) << e.Message();
    EXPECT_EQ(e.SQLCode(), -913);
  }
  other.Rollback();
  transaction_.Rollback();
}

}  // namespace
}  // namespace db
