// sql and Fld run from page scripts on a web module instance, against the
// sample database with the page fixture (TEST_PAGE_ITEMS): each command,
// parameter binding, failing data sets, every kind of Fld, blobs as the
// pending response, and the state an instance keeps from one request to
// the next.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/db/error.h"
#include "platform/db/tests/testdb.h"
#include "platform/rtl/tests/resident.h"
#include "webapp/ibconnection.h"
#include "webapp/tests/hive_fixture.h"
#include "webapp/tests/page_db_fixture.h"
#include "webapp/tests/page_fakes.h"
#include "webapp/wmvelsana.h"

namespace webapp {
namespace {

namespace fs = std::filesystem;
using testing::GifBytes;
using testing::PageDatabase;

constexpr char kItems[] = "select UI, TITLE, AMOUNT, FLAG, ISSUED, PICTURE, DOC, DOC_CT from TEST_PAGE_ITEMS";

class PageDbTest : public ::testing::Test {
 protected:
  PageDbTest() {
    char pattern[] = "/tmp/pagedb-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    ::setenv("ORVANTA_DRIVE_C", dir_.c_str(), 1);
    module_ = std::make_unique<TwmVELSANA>();
  }
  ~PageDbTest() override {
    module_.reset();
    ::unsetenv("ORVANTA_DRIVE_C");
    fs::remove_all(dir_);
  }

  // The script runs after the page opened the fixture database. The output
  // without the page's closing line break, or "ERR" and the messages.
  std::string Page(const std::string& script) {
    return Run("sql('INITDATABASE', '" + PageDatabase() + "', '" + testing::kPageDatabaseParams + "'); " + script);
  }
  // The same without opening the database first.
  std::string Run(const std::string& script) {
    pgs::TPageScript& engine = module_->PageScript;
    engine.Msgs.Clear();
    engine.SetText("<% " + script + " %>");
    const bool ok = engine.Execute();
    std::string out = engine.GetOutputText(0);
    if (out.ends_with("\r\n")) out.resize(out.size() - 2);
    if (ok) return out;
    std::string error = "ERR";
    for (int i = 0; i < engine.Msgs.Count(); ++i) error += " " + engine.Msgs.Msgs(i).AsInfo();
    return error;
  }
  // The query on one row of the fixture, then the script.
  std::string OnRow(int ui, const std::string& script) {
    return Page("sql('OPEN', '" + std::string(kItems) + " where UI = " + std::to_string(ui) + "'); " + script);
  }
  std::string Pending() const {
    if (!module_->PendingStream) return "(none)";
    return std::string(module_->PendingStream->Memory(), static_cast<size_t>(module_->PendingStream->Size()));
  }

  testing::HiveFixture hives_;
  std::string dir_;
  std::unique_ptr<TwmVELSANA> module_;
};

struct Case {
  const char* script;
  const char* expected;
};

TEST_F(PageDbTest, Commands) {
  const std::string open = "sql('OPEN', 'select UI, TITLE from TEST_PAGE_ITEMS order by UI'); ";
  const Case cases[] = {
      {"while not sql('EOF') do begin send(Fld('UI'), ';'); sql('NEXT') end", "1;2;3;4;"},
      {"send(sql('RECORDCOUNT'), ' ', sql('RECNO'), ' ', sql('BOF'), ' ', sql('EOF'), ' ', sql('ISEMPTY'), ' ', "
       "sql('ACTIVE'))",
       "4 1 True False False True"},
      {"sql('LAST'); send(Fld('UI')); sql('PRIOR'); send(Fld('UI')); sql('FIRST'); send(Fld('UI')); "
       "send(sql('MOVEBY', '2'), Fld('UI'), sql('MOVEBY', 'two'), sql('RECNO'))",
       "431True3False3"},
      {"send(sql('LOCATE', 'UI', 3), Fld('UI'), sql('LOCATE', 'ui;title', 2, 'ПЕРВАЯ СТРОКА' + #13#10 + 'ВТОРАЯ  СТРОКА'), "
       "Fld('UI'), sql('LOCATE', 'UI', 99))",
       "True3True2False"},
      {"sql('CLOSE'); send(sql('ACTIVE'), sql('EOF'), sql('BOF'), sql('ISEMPTY'), sql('RECORDCOUNT'), sql('RECNO'), "
       "sql('NEXT'), sql('FIRST'), sql('MOVEBY', '1'), '[', Fld('UI'), ']')",
       "FalseTrueTrueTrue00FalseFalseFalse[]"},
      // Commands are matched exactly; any other does nothing.
      {"send('[', sql('open', 'select 1 from RDB$DATABASE'), sql('NOSUCH'), ']', sql('RECORDCOUNT'))", "[]4"},
      // The filter is kept, the rows are not filtered.
      {"send(sql('SETFILTER', 'UI > 2'), sql('OPEN', 'select UI from TEST_PAGE_ITEMS'), sql('RECORDCOUNT'))",
       "TrueTrue4"},
  };
  for (const Case& c : cases) EXPECT_EQ(Page(open + c.script), c.expected) << c.script;
  EXPECT_EQ(module_->PageFilter, "UI > 2");
  EXPECT_TRUE(module_->PageFiltered);
  EXPECT_EQ(Page("send(sql('SETFILTER'))"), "True");
  EXPECT_EQ(module_->PageFilter, "");
  EXPECT_FALSE(module_->PageFiltered);
}

TEST_F(PageDbTest, LocateOnAMissingFieldAbortsWithTheMessage) {
  const std::string out = Page("sql('OPEN', 'select UI from TEST_PAGE_ITEMS'); sql('LOCATE', 'NOPE', 1); send('after')");
  EXPECT_TRUE(out.starts_with("ERR ")) << out;
  EXPECT_NE(out.find("NOPE"), std::string::npos) << out;
  EXPECT_EQ(out.find("SQL_OPEN_ERROR"), std::string::npos) << out;
  EXPECT_EQ(out.find("after"), std::string::npos) << out;
}

TEST_F(PageDbTest, ParametersAreTypedByNameAndBoundInTextOrder) {
  const Case cases[] = {
      {"sql('OPEN', 'select UI from TEST_PAGE_ITEMS where UI = :ASINTEGER1 or TITLE = :ASSTRING2 order by UI', 1, "
       "'Первая строка' + #13#10 + 'вторая  строка'); send(sql('RECORDCOUNT'))",
       "2"},
      {"sql('OPEN', 'select UI from TEST_PAGE_ITEMS where UI = :ID', '3'); send(Fld('UI'))", "3"},
      {"sql('OPEN', 'select UI from TEST_PAGE_ITEMS where AMOUNT = :ASFLOAT', '2000.5'); send(Fld('UI'))", "2"},
      {"sql('OPEN', 'select UI from TEST_PAGE_ITEMS where AMOUNT = :ASFLOAT', 2000.5); send(Fld('UI'))", "2"},
      {"sql('OPEN', 'select UI from TEST_PAGE_ITEMS where ISSUED = :ASDATE7', '04.12.2026'); send(Fld('UI'))", "4"},
      {"sql('OPEN', 'select UI from TEST_PAGE_ITEMS where FLAG = :ASBOOLEAN and UI < :ASINTEGER order by UI', "
       "0, 3); send(Fld('UI'), sql('RECORDCOUNT'))",
       "21"},
      // A name of digits only matches no type and keeps its value.
      {"sql('OPEN', 'select UI from TEST_PAGE_ITEMS where UI = :\"12\"', 4); send(Fld('UI'))", "4"},
  };
  for (const Case& c : cases) EXPECT_EQ(Page(c.script), c.expected) << c.script;

  Page("sql('OPEN', 'select UI from TEST_PAGE_ITEMS where UI = :ASINTEGER1 or TITLE = :AsString22 or UI = :ID', "
       "5, 'x', 6)");
  db::TParams& params = module_->IBQuery.Params();
  ASSERT_EQ(params.Count(), 3);
  EXPECT_EQ(params[0].DataType(), db::ftInteger);
  EXPECT_EQ(params[1].DataType(), db::ftString);
  EXPECT_EQ(params[1].AsString(), "x");
  EXPECT_NE(params[2].DataType(), db::ftString);
  EXPECT_EQ(params[2].AsInt64(), 6);
}

TEST_F(PageDbTest, TooFewValuesAbortAndNoValuesLeaveParametersNull) {
  EXPECT_EQ(Page("sql('OPEN', 'select UI from TEST_PAGE_ITEMS where UI = :ASINTEGER1 or UI = :ASINTEGER2', 1); "
                 "send('after')"),
            "ERR SQL_OPEN_ERROR: the statement has 2 parameters, the call gives 1 value");
  EXPECT_EQ(Page("sql('EXEC', 'delete from TEST_PAGE_ITEMS where UI = :A or UI = :B or UI = :C', 1, 2)"),
            "ERR SQL_OPEN_ERROR: the statement has 3 parameters, the call gives 2 values");
  EXPECT_EQ(Page("sql('OPEN', 'select UI from TEST_PAGE_ITEMS order by UI'); send(sql('RECORDCOUNT'))"), "4");
  // The same text once with a value, then without: the earlier value is gone.
  const std::string count = "select count(*) as N from TEST_PAGE_ITEMS where UI = :ID";
  EXPECT_EQ(Page("sql('OPEN', '" + count + "', 1); send(Fld('N')); sql('OPEN', '" + count + "'); send(Fld('N'))"),
            "10");
}

TEST_F(PageDbTest, FailingDataSetsAbortThePage) {
  const std::string open = Page("sql('OPEN', 'select NOPE from TEST_PAGE_ITEMS'); send('after')");
  EXPECT_TRUE(open.starts_with("ERR SQL_OPEN_ERROR: ")) << open;
  EXPECT_NE(open.find("NOPE"), std::string::npos) << open;
  EXPECT_EQ(open.find("after"), std::string::npos) << open;
  EXPECT_EQ(Page("send(sql('ACTIVE'))"), "False");

  const std::string conversion = Page("sql('OPEN', 'select UI from TEST_PAGE_ITEMS where UI = :ASINTEGER', 'x')");
  EXPECT_TRUE(conversion.starts_with("ERR SQL_OPEN_ERROR: ")) << conversion;
  EXPECT_FALSE(module_->IBTransaction.InTransaction());
}

// A statement still running at the page's time limit is cancelled then:
// the page ends as timed out, and the instance's attachment serves the next
// page. (Each loop would run for many minutes.)
TEST_F(PageDbTest, AStatementPastThePageTimeLimitIsCancelled) {
  const char* slow[] = {
      "sql('OPEN', 'execute block returns (N bigint) as begin N = 0; "
      "while (N < 100000000000) do N = N + 1; suspend; end')",
      "sql('EXEC', 'execute block as declare N bigint = 0; begin while (N < 100000000000) do N = N + 1; end')",
  };
  for (const char* statement : slow) {
    module_->PageScript.Timeout = 1;
    const std::string page = Page(std::string(statement) + "; send('after')");
    EXPECT_TRUE(page.starts_with("ERR ")) << page;
    EXPECT_NE(page.find("The timeout interval of 1 second(s) elapsed!"), std::string::npos) << page;
    EXPECT_EQ(page.find("after"), std::string::npos) << page;
    module_->PageScript.Timeout = 0;
    EXPECT_EQ(Page("sql('OPEN', 'select count(*) as N from RDB$DATABASE'); send(Fld('N'))"), "1") << statement;
  }
}

TEST_F(PageDbTest, ExecCommitsOrRollsBack) {
  EXPECT_EQ(Page("sql('OPEN', 'select UI from TEST_PAGE_ITEMS'); "
                 "send(sql('EXEC', 'insert into TEST_PAGE_ITEMS (UI, TITLE) values (:ASINTEGER1, :ASSTRING2)', 100, "
                 "'Новый \"полис\"'))"),
            "True");
  EXPECT_FALSE(module_->IBTransaction.InTransaction());
  EXPECT_EQ(Page("sql('OPEN', 'select TITLE from TEST_PAGE_ITEMS where UI = 100'); send(Fld('TITLE'))"),
            "Новый &quot;полис&quot;");

  const std::string failed = Page(
      "sql('EXEC', 'execute block as begin update TEST_PAGE_ITEMS set TITLE = ''changed'' where UI = 100; "
      "insert into TEST_PAGE_ITEMS (UI) values (1); end'); send('after')");
  EXPECT_TRUE(failed.starts_with("ERR SQL_OPEN_ERROR: ")) << failed;
  EXPECT_EQ(failed.find("after"), std::string::npos) << failed;
  EXPECT_FALSE(module_->IBTransaction.InTransaction());
  EXPECT_EQ(Page("sql('OPEN', 'select TITLE from TEST_PAGE_ITEMS where UI = 100'); send(Fld('TITLE'))"),
            "Новый &quot;полис&quot;");

  EXPECT_EQ(Page("send(sql('EXEC', 'delete from TEST_PAGE_ITEMS where UI = :ID', 100))"), "True");
  EXPECT_EQ(Page("sql('OPEN', 'select UI from TEST_PAGE_ITEMS where UI = 100'); send(sql('ISEMPTY'))"), "True");
}

TEST_F(PageDbTest, FieldKinds) {
  const Case row1[] = {
      {"send(Fld('TITLE'))", "Полис &quot;Каско&quot; <b>важно</b>: 2 &gt; 1"},
      {"send(Fld('title', 'text'))", "Полис &quot;Каско&quot; <b>важно</b>: 2 &gt; 1"},
      {"send(Fld('TITLE', 'asString'))", "Полис \"Каско\" <b>важно</b>: 2 > 1"},
      {"send(Fld('UI', 'ASINTEGER') + 1)", "2"},
      {"send(Fld('AMOUNT', 'ASFLOAT') * 2)", "2001"},
      {"send(Fld('AMOUNT'))", "1000,5"},
      {"send(Fld('FLAG', 'ASBOOLEAN'), Fld('TITLE', 'ISNULL'))", "TrueFalse"},
      {"send(Fld('ISSUED'))", "01.12.2026"},
      {"send('[', Fld('TITLE', 'ASINTEGER'), ']')", "[]"},
      {"send(Fld('NOPE'))", "FIELD_NOT_FOUND"},
      // ASSTREAM on a column that is no blob is the text form.
      {"send(Fld('TITLE', 'ASSTREAM'))", "Полис &quot;Каско&quot; <b>важно</b>: 2 &gt; 1"},
  };
  for (const Case& c : row1) EXPECT_EQ(OnRow(1, c.script), c.expected) << c.script;

  EXPECT_EQ(OnRow(2, "send(Fld('TITLE'))"), "Первая строка<BR>вторая&nbsp;&nbsp;строка");
  EXPECT_EQ(OnRow(4, "send(Fld('TITLE'))"), "<HTML><p>готово</p></html>");
  // NULL columns and an empty result give each kind's neutral value.
  const char* neutral = "send('[', Fld('TITLE'), Fld('TITLE', 'ASSTRING'), Fld('AMOUNT', 'ASINTEGER'), "
                        "Fld('AMOUNT', 'ASFLOAT'), Fld('FLAG', 'ASBOOLEAN'), Fld('PICTURE', 'ISNULL'), ']')";
  EXPECT_EQ(OnRow(3, neutral), "[00FalseFalse]");
  EXPECT_EQ(OnRow(0, neutral), "[00False]");
  EXPECT_EQ(OnRow(3, "send(Fld('TITLE', 'ISNULL'))"), "True");
  EXPECT_EQ(Page("sql('CLOSE'); send('[', Fld('UI'), Fld('NOPE'), ']')"), "[]");
}

TEST_F(PageDbTest, BlobsBecomeThePendingResponseWithTheirType) {
  struct StreamCase {
    int ui;
    const char* call;
    std::string bytes;
    const char* type;
  } cases[] = {
      {1, "Fld('PICTURE', 'ASSTREAM')", GifBytes(), "image/gif"},
      {1, "Fld('DOC', 'asstream')", testing::PdfBytes(), "application/pdf"},
      {1, "Fld('PICTURE', 'ASSTREAM', 'image/png')", GifBytes(), "IMAGE/PNG"},
      {2, "Fld('PICTURE', 'ASSTREAM')", testing::BmpBytes(), "image/bmp"},
      {2, "Fld('DOC', 'ASSTREAM')", testing::PngBytes(), "application/octet-stream"},
      {2, "Fld('DOC', 'ASSTREAM', 'image/png')", testing::PngBytes(), "IMAGE/PNG"},
      {3, "Fld('PICTURE', 'ASSTREAM')", testing::JpegBytes(), "image/jpeg"},
      // A "_CT" value with a line break is not sent: the bytes tell the type.
      {3, "Fld('DOC', 'ASSTREAM')", "GI", "image/gif"},
      // Under eight bytes: nothing read past the end.
      {4, "Fld('PICTURE', 'ASSTREAM')", "abcde", "application/octet-stream"},
      {4, "Fld('PICTURE', 'ASSTREAM', 'text/html' + #13#10 + 'X-Bad: 1')", "abcde", "application/octet-stream"},
      {4, "Fld('DOC', 'ASSTREAM')", "", "application/octet-stream"},
  };
  for (const StreamCase& c : cases) {
    module_->CleanUp();
    EXPECT_EQ(OnRow(c.ui, "send('[', " + std::string(c.call) + ", ']')"), "[]") << c.call;
    EXPECT_EQ(Pending(), c.bytes) << c.call;
    EXPECT_EQ(module_->PendingContentType, c.type) << c.call;
  }
  // A second blob replaces the first.
  OnRow(1, "Fld('PICTURE', 'ASSTREAM'); Fld('DOC', 'ASSTREAM')");
  EXPECT_EQ(Pending(), testing::PdfBytes());
}

// The page connection and its read-only transaction stay from one request
// to the next; the query, the page transaction and the pending response end
// with each request.
TEST_F(PageDbTest, InstanceKeepsTheConnectionAndDropsTheRest) {
  EXPECT_EQ(Page("send('open:', sql('OPEN', 'select UI from TEST_PAGE_ITEMS order by UI'))"), "open:True");
  OnRow(1, "Fld('PICTURE', 'ASSTREAM')");
  const isc_db_handle attached = *module_->IBDatabase.Handle();
  EXPECT_TRUE(module_->IBQuery.Active());
  EXPECT_TRUE(module_->IBReadTransaction.InTransaction());
  EXPECT_TRUE(module_->IBTransaction.InTransaction());

  module_->CleanUp();
  EXPECT_TRUE(module_->IBDatabase.Connected());
  EXPECT_EQ(*module_->IBDatabase.Handle(), attached);
  EXPECT_FALSE(module_->IBQuery.Active());
  EXPECT_FALSE(module_->IBTransaction.InTransaction());
  EXPECT_TRUE(module_->IBReadTransaction.InTransaction());
  EXPECT_FALSE(module_->PendingStream);
  EXPECT_EQ(module_->PendingContentType, "");

  // The same database again: nothing to do, no result.
  EXPECT_EQ(Page("send('[', sql('INITDATABASE', '" + PageDatabase() + "', '" + testing::kPageDatabaseParams +
                 "'), ']')"),
            "[]");
  EXPECT_EQ(*module_->IBDatabase.Handle(), attached);
  // Other parameters: attached anew.
  EXPECT_EQ(Page("send(sql('INITDATABASE', '" + PageDatabase() + "', 'lc_ctype=win1251,user_name=SYSDBA'))"),
            "True");
  EXPECT_EQ(Page("send(sql('INITDATABASE', '" + dir_ + "/missing.fdb', 'user_name=SYSDBA'))"), "False");

  // Closed by a page: the next query opens it again.
  EXPECT_EQ(Page("sql('CLOSEDATABASE'); send(sql('OPEN', 'select UI from TEST_PAGE_ITEMS'), sql('RECORDCOUNT'))"),
            "True4");
}

// Another attachment of the page database: another server process or
// program writing between two requests.
class OtherAttachment {
 public:
  OtherAttachment() {
    database_.DatabaseName = testing::PageDatabase();
    database_.Params = {"user_name=SYSDBA", "lc_ctype=WIN1251"};
    database_.Open();
  }
  void Start() { transaction_.StartTransaction(); }
  void Exec(const std::string& sql) { database_.ExecuteImmediate(transaction_, sql); }
  void Commit() { transaction_.Commit(); }
  void Committed(const std::string& sql) {
    Start();
    Exec(sql);
    Commit();
  }
  // A number from the database's header: isc_info_oldest_active, ...
  int64_t Info(char item) {
    ISC_STATUS_ARRAY status;
    char buffer[32] = {};
    isc_database_info(status, database_.Handle(), 1, &item, sizeof buffer, buffer);
    db::Check(status);
    if (buffer[0] != item) return -1;
    const short length = static_cast<short>(isc_vax_integer(buffer + 1, 2));
    return isc_vax_integer(buffer + 3, length);
  }

 private:
  db::TIBDatabase database_;
  db::TIBTransaction transaction_{&database_, {"read_committed", "rec_version", "nowait"}, db::saNone};
};

// A plain select runs in the instance's kept read-only transaction, yet
// every request sees what others committed before it, never what they
// have not committed, and what the page itself wrote by "EXEC".
TEST_F(PageDbTest, EachRequestSeesWhatIsCommitted) {
  OtherAttachment other;
  const auto request = [this] {
    const std::string out = Page(
        "sql('OPEN', 'select TITLE from TEST_PAGE_ITEMS where UI = 300'); send(sql('RECORDCOUNT'), ':', Fld('TITLE'))");
    module_->CleanUp();
    return out;
  };
  EXPECT_EQ(request(), "0:");
  other.Committed("insert into TEST_PAGE_ITEMS (UI, TITLE) values (300, 'one')");
  EXPECT_EQ(request(), "1:one");
  EXPECT_TRUE(module_->IBReadTransaction.InTransaction());
  other.Committed("update TEST_PAGE_ITEMS set TITLE = 'two' where UI = 300");
  EXPECT_EQ(request(), "1:two");

  other.Start();
  other.Exec("update TEST_PAGE_ITEMS set TITLE = 'three' where UI = 300");
  EXPECT_EQ(request(), "1:two");
  other.Commit();
  EXPECT_EQ(request(), "1:three");

  EXPECT_EQ(Page("sql('OPEN', 'select TITLE from TEST_PAGE_ITEMS where UI = 300'); "
                 "sql('EXEC', 'update TEST_PAGE_ITEMS set TITLE = ''four'' where UI = 300'); "
                 "sql('OPEN', 'select TITLE from TEST_PAGE_ITEMS where UI = 300'); send(Fld('TITLE'))"),
            "four");
  module_->CleanUp();
  other.Committed("delete from TEST_PAGE_ITEMS where UI = 300");
  EXPECT_EQ(request(), "0:");
}

// The engine counts a read-only read committed transaction as committed
// from its start, so the one an instance keeps holds back no garbage
// collection: the oldest active and oldest snapshot move past it.
TEST_F(PageDbTest, TheKeptReadTransactionHoldsBackNoGarbageCollection) {
  OtherAttachment other;
  const std::string kept = Page("sql('OPEN', 'select current_transaction as T from RDB$DATABASE'); send(Fld('T'))");
  module_->CleanUp();
  ASSERT_TRUE(module_->IBReadTransaction.InTransaction());
  for (int i = 0; i < 3; ++i) other.Committed("update TEST_PAGE_ITEMS set AMOUNT = AMOUNT where UI = 1");
  EXPECT_GT(other.Info(isc_info_oldest_active), std::stoll(kept));
  EXPECT_GT(other.Info(isc_info_oldest_snapshot), std::stoll(kept));
}

// Only a plain select without blobs runs in the kept read-only transaction;
// any other statement, and a select whose blobs Fld reads later, runs in the
// page transaction, which ends with the request.
TEST_F(PageDbTest, WhichTransactionAStatementRunsIn) {
  const struct {
    const char* sql;
    bool read_only;
  } cases[] = {
      {"select UI, TITLE from TEST_PAGE_ITEMS", true},
      {"select UI from TEST_PAGE_ITEMS for update", false},
      {"select UI, PICTURE from TEST_PAGE_ITEMS", false},
      {"update TEST_PAGE_ITEMS set FLAG = FLAG where UI = 1", false},
  };
  for (const auto& c : cases) {
    Page("sql('OPEN', '" + std::string(c.sql) + "')");
    EXPECT_EQ(module_->IBTransaction.InTransaction(), !c.read_only) << c.sql;
    EXPECT_EQ(module_->IBReadTransaction.InTransaction(), true) << c.sql;
    module_->CleanUp();
  }
}

// A select that writes is refused by the read-only transaction before it
// changes anything and runs in the page transaction, which commits when
// the query closes, as every statement of "OPEN" did.
TEST_F(PageDbTest, ASelectThatWritesRunsInThePageTransaction) {
  OtherAttachment other;
  other.Committed(
      "create or alter procedure TEST_PAGE_ADD (UI integer) returns (ADDED integer) as begin "
      "insert into TEST_PAGE_ITEMS (UI, TITLE) values (:UI, 'added'); ADDED = :UI; suspend; end");
  EXPECT_EQ(Page("sql('OPEN', 'select ADDED from TEST_PAGE_ADD(:ASINTEGER1)', 310); "
                 "send(Fld('ADDED'), ':', sql('RECORDCOUNT'))"),
            "310:1");
  EXPECT_TRUE(module_->IBTransaction.InTransaction());
  module_->CleanUp();
  EXPECT_FALSE(module_->IBTransaction.InTransaction());
  EXPECT_EQ(Page("sql('OPEN', 'select TITLE from TEST_PAGE_ITEMS where UI = 310'); send(Fld('TITLE'))"), "added");
  EXPECT_EQ(Page("sql('OPEN', 'select UI from TEST_PAGE_ITEMS where UI = 310 with lock'); send(Fld('UI'))"), "310");
  module_->CleanUp();
  EXPECT_EQ(Page("send(sql('EXEC', 'delete from TEST_PAGE_ITEMS where UI = :ID', 310))"), "True");
}

// A connection the engine shut down is replaced by the next INITDATABASE,
// and let go by a statement that finds it dead; the next page attaches anew.
TEST_F(PageDbTest, ALostConnectionIsAttachedAnew) {
  const std::string count = "send(sql('OPEN', 'select UI from TEST_PAGE_ITEMS'), sql('RECORDCOUNT'))";
  // A kept attachment that answered within kAttachmentTrust is used without
  // asking it again: the shutdown is told only past that window.
  const auto shut_down = [this] {
    const std::string gfix = "ISC_USER=SYSDBA gfix ";
    const auto told = std::chrono::steady_clock::now() + webapp::kAttachmentTrust + std::chrono::milliseconds(100);
    const bool done = db::testing::Shell(gfix + "-shut full -force 0 '" + PageDatabase() + "'") == 0 &&
                      db::testing::Shell(gfix + "-online '" + PageDatabase() + "'") == 0;
    std::this_thread::sleep_until(told);
    return done;
  };
  EXPECT_EQ(Page(count), "True4");
  module_->CleanUp();
  ASSERT_TRUE(shut_down());
  ASSERT_TRUE(module_->IBDatabase.Connected());
  EXPECT_EQ(Page(count), "True4");
  module_->CleanUp();

  ASSERT_TRUE(shut_down());
  const std::string failed = Run(count);
  EXPECT_TRUE(failed.starts_with("ERR SQL_OPEN_ERROR: ")) << failed;
  EXPECT_FALSE(module_->IBDatabase.Connected());
  module_->CleanUp();
  EXPECT_EQ(Page(count), "True4");
}

// The same within the attachment's trust window: the server drops the
// attachment a moment after it answered, the page that finds it gone fails,
// and the next page, in the same second, attaches anew.
TEST_F(PageDbTest, AnAttachmentDroppedWithinItsTrustWindowIsAttachedAnew) {
  const std::string count = "send(sql('OPEN', 'select UI from TEST_PAGE_ITEMS'), sql('RECORDCOUNT'))";
  ASSERT_EQ(Page(count), "True4");
  module_->CleanUp();
  OtherAttachment().Committed("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
  ASSERT_TRUE(module_->IBDatabase.Connected());
  const std::string failed = Page(count);
  EXPECT_TRUE(failed.starts_with("ERR SQL_OPEN_ERROR: ")) << failed;
  EXPECT_FALSE(module_->IBDatabase.Connected());
  module_->CleanUp();
  EXPECT_EQ(Page(count), "True4");
}

// Before-dispatch resets first, so what a request left behind (a redirect
// skips after-dispatch) never reaches the next request's response.
TEST_F(PageDbTest, BeforeDispatchDropsWhatAnEarlierRequestLeft) {
  std::ofstream(dir_ + "/page.htm") << "<p>the page</p>";
  OnRow(1, "Fld('PICTURE', 'ASSTREAM')");
  ASSERT_TRUE(module_->PendingStream);
  ASSERT_TRUE(module_->IBQuery.Active());

  testing::FakeRequest request;
  request.path_translated = dir_ + "/page.htm";
  testing::FakeResponse response(request);
  module_->HandleRequest(request, response);
  EXPECT_EQ(response.sent_body, "<p>the page</p>\r\n\r\n");
  EXPECT_EQ(response.ContentType(), "text/html");
  EXPECT_FALSE(module_->IBQuery.Active());
  module_->CleanUp();
}

// Pages that name the database and account of the settings, as the site's
// pages do, work on the connection module's attachment: an instance holds
// one, and what the pages see does not change.
class SharedAttachmentTest : public PageDbTest {
 protected:
  SharedAttachmentTest() {
    hives_.PutMachine("\"IBPath\"=\"" + PageDatabase() + "\"\r\n\"IBParams\"=\"user_name=SYSDBA,lc_ctype=win1251\"",
                      "");
    module_ = std::make_unique<TwmVELSANA>();
  }
  // One request of a page with script, as the web server serves it: the
  // page's output.
  std::string Request(const std::string& script) {
    std::ofstream(dir_ + "/page.htm") << "<% " << script << " %>";
    testing::FakeRequest request;
    request.path_translated = dir_ + "/page.htm";
    testing::FakeResponse response(request);
    module_->HandleRequest(request, response);
    module_->CleanUp();
    std::string out = response.sent_body;
    while (out.ends_with("\r\n")) out.resize(out.size() - 2);
    return out;
  }
  db::TIBDatabase& Shared() { return module_->dmIBConnection->IBDatabase; }

  static constexpr char kInit[] = "send('[', sql('INITDATABASE', Settings('IBDATABASE'), Settings('IBPARAMETERS')), ']'); ";
  static constexpr char kCount[] = "send(sql('OPEN', 'select UI from TEST_PAGE_ITEMS'), sql('RECORDCOUNT'))";
};

TEST_F(SharedAttachmentTest, PagesWorkOnTheConnectionModulesAttachment) {
  EXPECT_EQ(Request(std::string(kInit) + kCount), "[True]True4");
  EXPECT_EQ(&module_->PageDatabase(), &Shared());
  EXPECT_FALSE(module_->IBDatabase.Connected());
  const isc_db_handle attached = *Shared().Handle();
  // The read transaction stays from one request to the next, as on a page
  // attachment of its own; the page transaction ends with the request.
  ASSERT_TRUE(module_->IBReadTransaction.InTransaction());
  const isc_tr_handle kept = *module_->IBReadTransaction.Handle();
  EXPECT_EQ(Request(std::string(kInit) + "sql('OPEN', 'select UI from TEST_PAGE_ITEMS with lock'); " + kCount),
            "[]True4");
  EXPECT_EQ(*Shared().Handle(), attached);
  EXPECT_EQ(*module_->IBReadTransaction.Handle(), kept);
  EXPECT_FALSE(module_->IBTransaction.InTransaction());
  // What a page commits, later pages read.
  EXPECT_EQ(Request(std::string(kInit) +
                    "send(sql('EXEC', 'insert into TEST_PAGE_ITEMS (UI, TITLE) values (320, ''shared'')'))"),
            "[]True");
  EXPECT_EQ(Request(std::string(kInit) + "sql('OPEN', 'select TITLE from TEST_PAGE_ITEMS where UI = 320'); send(Fld('TITLE'))"),
            "[]shared");
  EXPECT_EQ(Request(std::string(kInit) + "send(sql('EXEC', 'delete from TEST_PAGE_ITEMS where UI = 320'))"), "[]True");
  // Closed by a page: the page's next statement attaches on its own, the
  // calculation keeps its attachment.
  EXPECT_EQ(Request(std::string(kInit) + "sql('CLOSEDATABASE'); " + kCount), "[]True4");
  EXPECT_EQ(*Shared().Handle(), attached);
  EXPECT_EQ(Request(std::string(kInit) + kCount), "[True]True4");
  EXPECT_FALSE(module_->IBDatabase.Connected());
}

// A shared attachment the server dropped fails the page that finds it and
// is let go; the next page attaches anew and is told so, as before.
TEST_F(SharedAttachmentTest, ALostAttachmentIsForgottenAndTheNextPageAttachesAnew) {
  ASSERT_EQ(Request(std::string(kInit) + kCount), "[True]True4");
  OtherAttachment().Committed("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
  const std::string failed = Request(std::string(kInit) + kCount);
  EXPECT_NE(failed.find("SQL_OPEN_ERROR"), std::string::npos) << failed;
  EXPECT_FALSE(Shared().Connected());
  EXPECT_EQ(Request(std::string(kInit) + kCount), "[True]True4");
  EXPECT_EQ(&module_->PageDatabase(), &Shared());
}

// A page on another database attaches on its own and the calculation's
// attachment stays; back on the settings' database, the page's own closes.
TEST_F(SharedAttachmentTest, PagesOnAnotherDatabaseStaySeparate) {
  const std::string other = dir_ + "/other.fdb";
  db::testing::CopyFreshSampleDatabase(other);
  const std::string name = "send(sql('OPEN', 'select MON$DATABASE_NAME as N from MON$DATABASE'), Fld('N'))";
  const std::string init_other =
      "send('[', sql('INITDATABASE', '" + db::testing::ClientName(other) + "', 'user_name=SYSDBA'), ']'); ";
  const std::string on_other = Request(init_other + name);
  EXPECT_EQ(on_other, "[True]True" + fs::canonical(other).string());
  EXPECT_EQ(&module_->PageDatabase(), &module_->IBDatabase);
  EXPECT_TRUE(module_->IBDatabase.Connected());
  EXPECT_TRUE(Shared().Connected());
  EXPECT_EQ(Request(std::string(kInit) + name), "[True]True" + fs::canonical(PageDatabase()).string());
  EXPECT_FALSE(module_->IBDatabase.Connected());
  EXPECT_EQ(Request(init_other + name), on_other);
}

using rtl::testing::ResetPeakResident;
using rtl::testing::ResidentBytes;

// Rows of about a kilobyte each, as many as asked.
std::string Rows(int count) {
  return "sql('OPEN', 'execute block returns (N integer, T varchar(1000)) as begin N = 0; while (N < " +
         std::to_string(count) + ") do begin N = N + 1; T = lpad('''', 1000, ''x''); suspend; end end'); ";
}

// The rows a page's query keeps, the blobs it loads into them and a blob
// it sends are charged to the page's memory budget before they are kept:
// a select far larger than the budget ends the page with "Out of memory"
// without the process ever holding it, and a page that opens query after
// query within its budget counts only the rows held now.
TEST_F(PageDbTest, RowsAndBlobsAPageKeepsAreChargedToItsBudget) {
  pgs::TPageScript& engine = module_->PageScript;
  engine.MaxMemory = 8 * 1024 * 1024;
  // Five selects of 2 MB in turn.
  ASSERT_EQ(Page("for i := 1 to 5 do " + Rows(2000) + "send(sql('RECORDCOUNT'))"), "2000");
  const char* over[] = {
      // A 5 MB blob in the row, and sent as the response: 10 MB.
      "sql('OPEN', 'with recursive R (N) as (select 1 from RDB$DATABASE union all select N + 1 from R where N < 170) "
      "select list(lpad('''', 30000, ''x''), '''') as B from R'); Fld('B', 'ASSTREAM')",
      // 70 MB of rows.
      "send(sql('RECORDCOUNT'))",
      // A 9 MB blob in the one row.
      "sql('OPEN', 'with recursive R (N) as (select 1 from RDB$DATABASE union all select N + 1 from R where N < 300) "
      "select list(lpad('''', 30000, ''x''), '''') as B from R'); send(Fld('B'))",
  };
  for (const std::string& page : {std::string(over[0]), Rows(64000) + over[1], std::string(over[2])}) {
    ResetPeakResident();
    const uint64_t before = ResidentBytes("VmRSS:");
    const std::string out = Page(page);
    EXPECT_TRUE(out.starts_with("ERR RUNTIME ERROR: Out of memory [line: 1")) << out;
    EXPECT_LT(ResidentBytes("VmHWM:"), before + engine.MaxMemory + 16 * 1024 * 1024) << page;
  }
  EXPECT_LT(module_->IBQuery.KeptBytes(), 64u * 1024);
  // Their 10 MB at once, without a budget.
  engine.MaxMemory = 0;
  EXPECT_EQ(Page(Rows(10000) + "send(sql('RECORDCOUNT'))"), "10000");
  EXPECT_GT(module_->IBQuery.KeptBytes(), 10000u * 1000);
}

}  // namespace
}  // namespace webapp
