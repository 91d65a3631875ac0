// The connection module over a sample database and fixture hives: the use
// count, open failures (logged once, reported, never with the password),
// the account taken from the settings' fields, the scoped connect, and the
// administration program's bookmark and change-handler helpers.
#include "webapp/ibconnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/sql.h"
#include "platform/db/tests/fbserver.h"
#include "platform/db/tests/testdb.h"
#include "webapp/tests/hive_fixture.h"

namespace webapp {
namespace {

// Records each error box's text and counts Terminate calls, so tests can check what a failed open
// reported.
class FakeReporter : public TConnectionReporter {
 public:
  void ShowError(const std::string& text) override { boxes.push_back(text); }
  void Terminate() override { ++terminations; }
  std::vector<std::string> boxes;
  int terminations = 0;
};

// Each test gets a fresh hive directory, settings loaded from it, and a connection bound to those
// settings with its log lines collected in log_. Members are destroyed in reverse order, so
// connection_ goes before settings_ and hives_.
class IBConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The password holds a space; AccountComesFromTheFieldsNotFromSplittingTheList checks that it
    // reaches the parameters whole.
    Configure(db::testing::SampleDatabasePath(), "user_name=SYSDBA,password=two words,lc_ctype=win1251");
    connection_.Settings = &settings_;
    connection_.OnLog = [this](const std::string& line) { log_.push_back(line); };
  }
  void Configure(const std::string& path, const std::string& params) {
    // Only the Constructor key is written, with IBPath and IBParams, because the empty transport
    // text leaves that key out. Load follows each write so settings_ holds the new values before
    // the next Connect.
    hives_.PutMachine("\"IBPath\"=\"" + path + "\"\r\n\"IBParams\"=\"" + params + "\"", "");
    settings_.Load();
  }
  testing::HiveFixture hives_;
  TSimpleSettings settings_;
  TdmIBConnection connection_;
  std::vector<std::string> log_;
};

// Connect raises a use count and Disconnect lowers it, and the database closes only when the count
// reaches zero. An extra Disconnect at zero leaves the count at 0 and the database closed.
TEST_F(IBConnectionTest, CountsUsersAndClosesWithTheLast) {
  EXPECT_TRUE(connection_.Connect());
  EXPECT_TRUE(connection_.Connect());
  connection_.Disconnect();
  EXPECT_TRUE(connection_.IBDatabase.Connected());
  EXPECT_EQ(connection_.ConnectCount(), 1u);
  connection_.Disconnect();
  EXPECT_FALSE(connection_.IBDatabase.Connected());
  connection_.Disconnect();
  EXPECT_EQ(connection_.ConnectCount(), 0u);
  EXPECT_FALSE(connection_.IBDatabase.Connected());
  EXPECT_TRUE(log_.empty());
}

TEST_F(IBConnectionTest, AccountComesFromTheFieldsNotFromSplittingTheList) {
  ASSERT_EQ(settings_.IBPassword(), "two words");
  EXPECT_TRUE(connection_.Connect());
  // The three list entries arrive in order, with the spaced password intact.
  EXPECT_EQ(connection_.IBDatabase.Params,
            (std::vector<std::string>{"user_name=SYSDBA", "password=two words", "lc_ctype=win1251"}));
  connection_.Disconnect();
}

// A failed Connect still counts as a use: ConnectCount is 1 afterwards, so the caller must
// Disconnect to get back to 0.
TEST_F(IBConnectionTest, FailedOpenReturnsFalseLogsOnceAndReports) {
  FakeReporter reporter;
  connection_.Reporter = &reporter;
  const std::string missing = db::testing::TempDir() + "/missing.fdb";
  struct Case {
    std::string path;
    std::string params;
    std::string shown_name;
  };
  // Cases: a missing file, an empty path (shown under a fixed name instead of the path), and an
  // empty user name on the real sample database.
  const Case cases[] = {
      {missing, "user_name=SYSDBA,password=secret pw", missing},
      {"", "user_name=SYSDBA,password=secret pw", "Неизвестная база данных"},
      {db::testing::SampleDatabasePath(), "user_name=,password=secret pw", db::testing::SampleDatabasePath()},
  };
  for (const Case& c : cases) {
    Configure(c.path, c.params);
    log_.clear();
    reporter.boxes.clear();
    EXPECT_FALSE(connection_.Connect()) << c.path;
    EXPECT_EQ(connection_.ConnectCount(), 1u);
    EXPECT_FALSE(connection_.IBDatabase.Connected());
    // The expected box text and log prefix: a fixed heading, CR LF, then the case's shown database
    // name and a period.
    const std::string text = "Ошибка открытия базы данных.\r\nБаза: " + c.shown_name + ".";
    ASSERT_EQ(log_.size(), 1u) << c.path;
    EXPECT_EQ(log_[0].rfind(text, 0), 0u) << log_[0];
    EXPECT_GT(log_[0].size(), text.size() + 2);  // the engine's reason follows
    // Every case's password contains "secret", so this checks that no parameter text reaches the
    // log.
    EXPECT_EQ(log_[0].find("secret"), std::string::npos) << log_[0];
    // The box shows only the heading and name, without the engine's reason that the log line
    // carries.
    EXPECT_EQ(reporter.boxes, std::vector<std::string>{text});
    connection_.Disconnect();
    EXPECT_EQ(connection_.ConnectCount(), 0u);
  }
  // Terminate is called once for each of the three failed opens.
  EXPECT_EQ(reporter.terminations, 3);
}

// A port nothing listens on, a server that takes the connection and never
// answers, a server that refuses the password: each open ends in the failure
// value and one log line naming the database, within the connect time.
TEST_F(IBConnectionTest, UnreachableServerFailsInBoundedTime) {
  db::testing::SilentPort silent;
  // ASSERT stops the test outright if the silent listener has no port to offer.
  ASSERT_NE(silent.Port(), 0);
  struct Case {
    std::string path;
    std::string params;
  };
  // Remote names take the form host/port:path; the first targets a closed port and the second the
  // silent listener.
  std::vector<Case> cases = {
      {"127.0.0.1/" + std::to_string(db::testing::ClosedPort()) + ":/srv/orvanta.fdb", "user_name=SYSDBA,password=pw"},
      {"127.0.0.1/" + std::to_string(silent.Port()) + ":/srv/orvanta.fdb", "user_name=SYSDBA,password=pw"},
  };
  // The wrong-password case is added only when SampleServer() reports a server to reach.
  if (db::testing::SampleServer()) {
    cases.push_back({db::testing::SampleDatabasePath(), "user_name=SYSDBA,password=wrong"});
  }
  for (const Case& c : cases) {
    Configure(c.path, c.params);
    log_.clear();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(connection_.Connect()) << c.path;
    // Without a connect time the client waits minutes for a silent server.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(90)) << c.path;
    ASSERT_EQ(log_.size(), 1u) << c.path;
    // The log line names the database exactly as configured, host and port included.
    EXPECT_EQ(log_[0].rfind("Ошибка открытия базы данных.\r\nБаза: " + c.path + ".", 0), 0u) << log_[0];
    connection_.Disconnect();
  }
}

// A path changed while the database is open does not apply until the next real open. The second
// Connect reuses the open attachment, and after both Disconnects the third Connect tries the new,
// missing file and fails.
TEST_F(IBConnectionTest, NewPathCountsAtTheNextOpen) {
  EXPECT_TRUE(connection_.Connect());
  Configure(db::testing::TempDir() + "/moved.fdb", "user_name=SYSDBA");
  EXPECT_TRUE(connection_.Connect());  // still open: the old path serves
  connection_.Disconnect();
  connection_.Disconnect();
  EXPECT_FALSE(connection_.Connect());
  // The new name is in place even though the open with it failed.
  EXPECT_EQ(connection_.IBDatabase.DatabaseName, db::testing::TempDir() + "/moved.fdb");
}

// The database was opened directly under another name, bypassing Connect; the first Connect must
// still switch to the configured path.
TEST_F(IBConnectionTest, FirstUserStartsFromAClosedDatabase) {
  std::string other = db::testing::TempDir() + "/other.fdb";
  db::testing::CopyFreshSampleDatabase(other);
  connection_.IBDatabase.DatabaseName = db::testing::ClientName(other);
  connection_.IBDatabase.Open();
  EXPECT_TRUE(connection_.Connect());
  EXPECT_EQ(connection_.IBDatabase.DatabaseName, db::testing::SampleDatabasePath());
}

// TConnectionUse connects on construction and disconnects on destruction, so unwinding from the
// throw returns the count to 0 and closes the database.
TEST_F(IBConnectionTest, ScopedConnectBalancesOnAnException) {
  try {
    TConnectionUse use(connection_);
    EXPECT_TRUE(use.Opened());
    EXPECT_EQ(connection_.ConnectCount(), 1u);
    throw std::runtime_error("page failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(connection_.ConnectCount(), 0u);
  EXPECT_FALSE(connection_.IBDatabase.Connected());
}

// After the only open query closes, the transaction is still active, yet a separate transaction
// sees the insert. This shows the work was committed with the transaction kept.
TEST_F(IBConnectionTest, LastDataSetClosingCommitsRetaining) {
  ASSERT_TRUE(connection_.Connect());
  db::TIBQuery q(&connection_.IBDatabase, &connection_.IBTransaction);
  q.SetSQL("select * from USERS");
  q.Open();
  db::TIBSQL ins(&connection_.IBDatabase, &connection_.IBTransaction);
  ins.SetSQL("insert into S_VOCABULARY (UI, P_VALUE) values (900, 'x')");
  ins.ExecQuery();
  q.Close();
  EXPECT_TRUE(connection_.IBTransaction.InTransaction());
  db::TIBTransaction reader(&connection_.IBDatabase);
  // read_committed sees only committed rows, so a count of 1 proves the insert was committed;
  // nowait makes a lock conflict fail at once instead of waiting.
  reader.Params = {"read_committed", "rec_version", "nowait"};
  db::TIBSQL check(&connection_.IBDatabase, &reader);
  check.SetSQL("select count(*) from S_VOCABULARY where UI = 900");
  check.ExecQuery();
  EXPECT_EQ(check.Fields(0).AsInteger(), 1);
  reader.Rollback();
  connection_.IBTransaction.Rollback();
  connection_.Disconnect();
}

// The attachment id the engine gives the module's open attachment.
int64_t AttachmentId(TdmIBConnection& connection) {
  db::TIBSQL q(&connection.IBDatabase, &connection.IBTransaction);
  q.SetSQL("select CURRENT_CONNECTION from RDB$DATABASE");
  q.ExecQuery();
  // Comparing these ids across connects shows whether the same attachment was reused.
  return q.Fields(0).AsInt64();
}

// With KeepAttached, the last Disconnect rolls back the user's transaction but stays attached. The
// next Connect reuses the same attachment id and starts with no transaction active.
TEST_F(IBConnectionTest, KeptAttachmentServesTheNextUserWithFreshTransactions) {
  connection_.KeepAttached = true;
  ASSERT_TRUE(connection_.Connect());
  const int64_t first = AttachmentId(connection_);
  db::TIBSQL ins(&connection_.IBDatabase, &connection_.IBTransaction);
  ins.SetSQL("insert into S_VOCABULARY (UI, P_VALUE) values (901, 'uncommitted')");
  ins.ExecQuery();
  connection_.Disconnect();
  // The user's work ended (rolled back as a close would), the attachment stays.
  EXPECT_TRUE(connection_.IBDatabase.Connected());
  EXPECT_FALSE(connection_.IBTransaction.InTransaction());

  // Work started without a user is undone when the first user arrives.
  ins.SetSQL("insert into S_VOCABULARY (UI, P_VALUE) values (902, 'left open')");
  ins.ExecQuery();
  ASSERT_TRUE(connection_.Connect());
  EXPECT_FALSE(connection_.IBTransaction.InTransaction());
  EXPECT_EQ(AttachmentId(connection_), first);
  db::TIBSQL check(&connection_.IBDatabase, &connection_.IBTransaction);
  check.SetSQL("select count(*) from S_VOCABULARY where UI in (901, 902)");
  check.ExecQuery();
  // Neither row survives: 901 was rolled back at the Disconnect and 902 at the next Connect.
  EXPECT_EQ(check.Fields(0).AsInteger(), 0);
  check.Close();
  connection_.Disconnect();
  EXPECT_TRUE(log_.empty());
}

// The calculation's statements stay prepared on the kept attachment from
// one request to the next (they go with the attachment: see the database
// layer's tests).
TEST_F(IBConnectionTest, KeptAttachmentKeepsItsStatementsPrepared) {
  // The statement is created once, outside the loop, and must still be prepared after each
  // Disconnect, on both requests.
  connection_.KeepAttached = true;
  db::TIBSQL q(&connection_.IBDatabase, &connection_.IBTransaction);
  q.SetSQL("select P_VALUE from S_VOCABULARY where UI = 1");
  for (int request = 0; request < 2; ++request) {
    ASSERT_TRUE(connection_.Connect());
    q.ExecQuery();
    EXPECT_FALSE(q.Eof());
    connection_.Disconnect();
    EXPECT_FALSE(q.Open());
    EXPECT_TRUE(q.Prepared()) << "request " << request;
  }
}

// After a Disconnect, the next Connect on a kept attachment applies changed settings. A moved path
// fails with the new name in place, and a different password on the same database yields a new
// attachment id.
TEST_F(IBConnectionTest, KeptAttachmentFollowsNewSettings) {
  connection_.KeepAttached = true;
  ASSERT_TRUE(connection_.Connect());
  connection_.Disconnect();
  const std::string moved = db::testing::TempDir() + "/moved-kept.fdb";
  Configure(moved, "user_name=SYSDBA");
  EXPECT_FALSE(connection_.Connect());
  EXPECT_EQ(connection_.IBDatabase.DatabaseName, moved);
  connection_.Disconnect();
  Configure(db::testing::SampleDatabasePath(), "user_name=SYSDBA,password=two words");
  EXPECT_TRUE(connection_.Connect());
  const int64_t before = AttachmentId(connection_);
  connection_.Disconnect();
  EXPECT_TRUE(connection_.IBDatabase.Connected());
  // Another account on the same database: a new attachment.
  Configure(db::testing::SampleDatabasePath(), "user_name=SYSDBA,password=other");
  EXPECT_TRUE(connection_.Connect());
  EXPECT_NE(AttachmentId(connection_), before);
  // Index 1 is the password entry, following the order of the IBParams list.
  EXPECT_EQ(connection_.IBDatabase.Params[1], "password=other");
  connection_.Disconnect();
}

// Deleting this attachment's row in MON$ATTACHMENTS ends it on the server, after which Responds()
// reports it gone. The next Connect must open a new attachment without logging anything.
TEST_F(IBConnectionTest, KeptAttachmentThatWasKilledIsReplaced) {
  connection_.KeepAttached = true;
  ASSERT_TRUE(connection_.Connect());
  const int64_t first = AttachmentId(connection_);
  connection_.Disconnect();

  // Another attachment ends this one, as a database shut down or an
  // administrator would.
  db::TIBDatabase admin;
  admin.DatabaseName = db::testing::SampleDatabasePath();
  admin.Params = {"user_name=SYSDBA", "lc_ctype=WIN1251"};
  admin.Open();
  db::TIBTransaction admin_tr(&admin);
  admin_tr.StartTransaction();
  admin.ExecuteImmediate(admin_tr,
                         "delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = " + std::to_string(first));
  admin_tr.Commit();
  EXPECT_FALSE(connection_.IBDatabase.Responds());

  ASSERT_TRUE(connection_.Connect());
  EXPECT_NE(AttachmentId(connection_), first);
  connection_.Disconnect();
  EXPECT_TRUE(log_.empty());
}

// SaveBookmark stores the current row of a data set in browse state, and RestoreBookmark returns
// to it and drops the entry. When the stored row no longer exists, as after a reopen or a
// cancelled insert, the data set goes to its first row.
TEST_F(IBConnectionTest, BookmarkHelpersKeepTheRow) {
  ASSERT_TRUE(connection_.Connect());
  db::TIBDataSet ds(&connection_.IBDatabase);
  ds.SetSelectSQL("select UI, P_VALUE from S_VOCABULARY order by UI");
  ds.CachedUpdates = true;
  ds.InsertSQL = "insert into S_VOCABULARY (UI, P_VALUE) values (:UI, :P_VALUE)";
  ds.Open();

  // MoveBy(2) from row 1 lands on row 3.
  ds.MoveBy(2);
  connection_.RestoreBookmark(&ds);  // never saved: stays
  EXPECT_EQ(ds.RecNo(), 3);
  connection_.SaveBookmark(&ds);
  ds.Close();
  ds.Open();
  connection_.RestoreBookmark(&ds);  // a reopened data set has new rows: back to the first
  EXPECT_EQ(ds.RecNo(), 1);

  ds.MoveBy(1);
  connection_.SaveBookmark(&ds);
  ds.Last();
  connection_.RestoreBookmark(&ds);
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_TRUE(connection_.BookmarkedDataSets.empty());

  ds.Edit();
  connection_.SaveBookmark(&ds);  // not in browse state: nothing stored
  ds.Cancel();
  EXPECT_TRUE(connection_.SavedBookmarks.empty());

  ds.Append();
  ds.FieldByName("UI").SetAsInteger(77);
  ds.Post();
  connection_.SaveBookmark(&ds);
  ds.CancelUpdates();  // the inserted row is gone
  connection_.RestoreBookmark(&ds);
  EXPECT_EQ(ds.RecNo(), 1);
  // A null data set is accepted and stores nothing.
  connection_.SaveBookmark(nullptr);
  EXPECT_TRUE(connection_.SavedBookmarks.empty());
  connection_.Disconnect();
}

// DetachDataChange moves a source's handler into DetachedDataSources and clears it on the source,
// and RestoreDataChange puts it back and removes the entry. FireDataChange calls the source's
// current handler with the connection as sender and a null field, and does nothing while none is
// set.
TEST_F(IBConnectionTest, DataChangeHelpersMoveTheWholeHandler) {
  db::TDataSource source;
  connection_.DetachDataChange(&source);  // no handler: nothing stored
  EXPECT_TRUE(connection_.DetachedDataSources.empty());
  connection_.RestoreDataChange(&source);
  EXPECT_FALSE(source.OnDataChange);

  const void* sender = nullptr;
  int calls = 0;
  source.OnDataChange = [&](const void* s, db::TField* field) {
    sender = s;
    EXPECT_EQ(field, nullptr);
    ++calls;
  };
  connection_.DetachDataChange(&source);
  EXPECT_FALSE(source.OnDataChange);
  connection_.FireDataChange(&source);
  EXPECT_EQ(calls, 0);
  connection_.RestoreDataChange(&source);
  EXPECT_TRUE(connection_.DetachedDataSources.empty());
  connection_.FireDataChange(&source);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sender, &connection_);
}

}  // namespace
}  // namespace webapp
