// Cached updates applied and committed together: the cache is cleared only
// after the commit, and a failing row becomes the current one.
#include <gtest/gtest.h>

#include <string>

#include "platform/db/dataset.h"
#include "platform/db/error.h"
#include "platform/db/tests/testdb.h"

namespace db {
namespace {

// These tests commit: each works on its own copy of the sample database.
class ApplyCommitTest : public ::testing::Test {
 protected:
  // The static counter gives each test its own file name within the process, because these tests
  // commit to the copy they use.
  void SetUp() override {
    static int copies = 0;
    std::string path = testing::TempDir() + "/apply-" + std::to_string(++copies) + ".fdb";
    testing::CopyFreshSampleDatabase(path);
    database_.DatabaseName = testing::ClientName(path);
    database_.Params = {"user_name=SYSDBA", "lc_ctype=WIN1251"};
    // With nowait a lock conflict raises at once instead of waiting, which the locked-row test
    // depends on.
    transaction_.Params = {"read_committed", "rec_version", "nowait"};
    database_.DefaultTransaction = &transaction_;
    database_.Open();
    users_.SetSelectSQL("select UI, LOGIN, FULL_NAME from USERS order by UI");
    users_.CachedUpdates = true;
    users_.InsertSQL = "insert into USERS (UI, LOGIN, FULL_NAME) values (:UI, :LOGIN, :FULL_NAME)";
    // OLD_UI is the key as it was read, so the where clause still finds the row after UI itself is
    // edited.
    users_.ModifySQL = "update USERS set LOGIN = :LOGIN, FULL_NAME = :FULL_NAME where UI = :OLD_UI";
    users_.DeleteSQL = "delete from USERS where UI = :OLD_UI";
    users_.Open();
  }
  void TearDown() override {
    users_.Close();
    if (transaction_.InTransaction()) transaction_.Rollback();
    database_.Close();
  }
  // Posts into the cache only, because CachedUpdates is on; FULL_NAME is left null.
  void Add(int ui, const char* login) {
    users_.Append();
    users_.FieldByName("UI").SetAsInteger(ui);
    users_.FieldByName("LOGIN").SetAsString(login);
    users_.Post();
  }
  // What another transaction sees committed.
  std::string Committed() {
    // A second transaction sees only what transaction_ has committed, not its uncommitted work.
    TIBTransaction other(&database_);
    other.Params = {"read_committed", "rec_version", "nowait"};
    TIBQuery q(&database_, &other);
    q.SetSQL("select LOGIN from USERS order by UI");
    q.Open();
    std::string logins;
    for (; !q.Eof(); q.Next()) logins += q.Fields(0).AsString() + ";";
    q.Close();
    if (other.InTransaction()) other.Commit();
    return logins;
  }

  TIBDatabase database_;
  TIBTransaction transaction_{&database_};
  TIBDataSet users_{&database_, &transaction_};
};

TEST_F(ApplyCommitTest, CommitsAndThenClearsTheCache) {
  Add(900, "a");
  Add(901, "b");
  users_.ApplyUpdates(true);
  EXPECT_FALSE(users_.UpdatesPending());
  // The sample database's single user comes first by UI, then the two new rows in key order.
  EXPECT_EQ(Committed(), "OFFICE\\ivanov;a;b;");
  EXPECT_TRUE(transaction_.InTransaction());  // retaining
}

TEST_F(ApplyCommitTest, AFailingRowBecomesCurrentAndNothingIsWritten) {
  Add(900, "a");
  // The same login as the sample user, so this insert breaks the unique login when it is applied.
  Add(901, "OFFICE\\ivanov");  // refused: the login is taken
  Add(902, "c");
  // The cursor is moved away from the failing row, so landing on UI 901 afterwards shows that the
  // failure moved it there.
  users_.First();
  EXPECT_THROW(users_.ApplyUpdates(true), EIBError);
  EXPECT_TRUE(users_.UpdatesPending());
  // Four rows: the sample user plus the three cached ones, all still in the cache.
  EXPECT_EQ(users_.RecordCount(), 4);
  EXPECT_EQ(users_.FieldByName("UI").AsInteger(), 901);
  // Row 900 came before the failing row, yet nothing at all was committed.
  EXPECT_EQ(Committed(), "OFFICE\\ivanov;");
  // Corrected, the same cache goes through.
  users_.Edit();
  users_.FieldByName("LOGIN").SetAsString("b");
  users_.Post();
  users_.ApplyUpdates(true);
  EXPECT_EQ(Committed(), "OFFICE\\ivanov;a;b;c;");
}

TEST_F(ApplyCommitTest, AFailingDeletedRowLeavesTheCurrentRow) {
  TIBTransaction locker(&database_);
  locker.Params = {"read_committed", "rec_version", "nowait"};
  locker.StartTransaction();
  // locker changes row 1 without committing and keeps it locked, so with nowait the cached delete
  // of that row fails at once.
  database_.ExecuteImmediate(locker, "update USERS set FULL_NAME = 'x' where UI = 1");
  Add(900, "a");
  users_.First();
  users_.Delete();  // the locked row
  users_.Last();
  EXPECT_THROW(users_.ApplyUpdates(true), EIBError);
  EXPECT_TRUE(users_.UpdatesPending());
  // The failing row is a deleted one and cannot become current, so the data set stays on the last
  // row, 900.
  EXPECT_EQ(users_.FieldByName("UI").AsInteger(), 900);
  locker.Rollback();
  // Even after locker rolled back, neither the insert of 900 nor the delete of row 1 was
  // committed.
  EXPECT_EQ(Committed(), "OFFICE\\ivanov;");
}

}  // namespace
}  // namespace db
