/*
 * Tests how TIBTransaction starts, commits, rolls back and keeps savepoints, and how it ends
 * together with its data sets and its database. Each test writes S_VOCABULARY rows with UI values
 * of its own through a chosen transaction. Visible then tells whether each row was committed, and
 * rows that were committed are removed again with DeleteWord.
 */
#include "platform/db/transaction.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/db/dataset.h"
#include "platform/db/error.h"
#include "platform/db/sql.h"
#include "platform/db/tests/testdb.h"

namespace db {
namespace {

class TransactionTest : public testing::DbTest {
 protected:
  // Rows of S_VOCABULARY with the given UI as another transaction sees them.
  int Visible(int ui) {
    // The reader is a transaction of its own, committed before returning, so the count shows only
    // committed rows and never the caller's pending ones.
    TIBTransaction reader(&database_);
    reader.Params = {"read_committed", "rec_version", "nowait"};
    TIBSQL q(&database_, &reader);
    q.SetSQL("select count(*) from S_VOCABULARY where UI = :ui");
    q.ParamByName("ui").SetAsInteger(ui);
    q.ExecQuery();
    int n = q.Fields(0).AsInteger();
    reader.Commit();
    return n;
  }
  // The row is left pending in tr, and the caller decides whether it stays.
  void InsertWord(TIBTransaction& tr, int ui) {
    TIBSQL q(&database_, &tr);
    q.SetSQL("insert into S_VOCABULARY (UI, P_VALUE) values (:ui, 'слово')");
    q.ParamByName("ui").SetAsInteger(ui);
    q.ExecQuery();
  }
  void DeleteWord(int ui) {
    TIBTransaction tr(&database_);
    TIBSQL q(&database_, &tr);
    q.SetSQL("delete from S_VOCABULARY where UI = :ui");
    q.ParamByName("ui").SetAsInteger(ui);
    q.ExecQuery();
    tr.Commit();
  }
};

TEST_F(TransactionTest, RollbackUndoesAndCommitRetainingKeepsGoing) {
  // No StartTransaction comes first: the insert runs in transaction_ anyway, and Visible does not
  // count the row until a commit.
  InsertWord(transaction_, 2001);
  EXPECT_EQ(Visible(2001), 0);
  transaction_.Rollback();
  EXPECT_FALSE(transaction_.InTransaction());
  EXPECT_EQ(Visible(2001), 0);

  InsertWord(transaction_, 2002);
  // The retaining calls end the work but keep the transaction open: 2002 becomes visible while
  // InTransaction stays true, and 2003 is undone without ending it.
  transaction_.CommitRetaining();
  EXPECT_TRUE(transaction_.InTransaction());
  EXPECT_EQ(Visible(2002), 1);
  InsertWord(transaction_, 2003);
  transaction_.RollbackRetaining();
  EXPECT_TRUE(transaction_.InTransaction());
  EXPECT_EQ(Visible(2003), 0);
  transaction_.Commit();
  DeleteWord(2002);
}

TEST_F(TransactionTest, AutoStopActsWhenTheLastDataSetCloses) {
  struct Case {
    TAutoStopAction action;
    bool still_active;
    bool committed;
  };
  // Each row gives the action, whether the transaction is still active after the last data set
  // closes, and whether the row was committed by then.
  const Case cases[] = {
      {saNone, true, false},
      {saCommit, false, true},
      {saCommitRetaining, true, true},
      {saRollback, false, false},
      {saRollbackRetaining, true, false},
  };
  int ui = 2100;
  for (const Case& c : cases) {
    TIBTransaction tr(&database_);
    tr.Params = {"read_committed", "rec_version", "nowait"};
    tr.AutoStopAction = c.action;
    // With two data sets on tr, closing a must not trigger the action; only closing b, the last,
    // does.
    TIBQuery a(&database_, &tr), b(&database_, &tr);
    a.SetSQL("select * from S_VOCABULARY");
    b.SetSQL("select * from USERS");
    a.Open();
    b.Open();
    InsertWord(tr, ui);
    a.Close();
    EXPECT_TRUE(tr.InTransaction()) << c.action;
    EXPECT_EQ(Visible(ui), 0) << c.action;
    b.Close();
    EXPECT_EQ(tr.InTransaction(), c.still_active) << c.action;
    EXPECT_EQ(Visible(ui), c.committed ? 1 : 0) << c.action;
    // Whatever a non-ending action left open is ended, so the next case starts without a running
    // transaction.
    if (tr.InTransaction()) tr.Rollback();
    if (c.committed) DeleteWord(ui);
    ++ui;
  }
}

TEST_F(TransactionTest, DataSetOnTheDefaultTransactionAppliesItsAutoStop) {
  transaction_.AutoStopAction = saCommit;
  {
    // Built without a transaction, the query runs in the database's default, transaction_, so
    // transaction_'s AutoStopAction applies when it closes.
    TIBQuery q(&database_);
    q.SetSQL("select * from USERS");
    q.Open();
    InsertWord(transaction_, 2501);
    q.Close();
    EXPECT_FALSE(transaction_.InTransaction());
    // Reopening starts transaction_ again; the end of the block destroys the open query, which
    // ends it once more.
    q.Open();
  }
  EXPECT_FALSE(transaction_.InTransaction());  // destroying an open data set closes it
  EXPECT_EQ(Visible(2501), 1);
  DeleteWord(2501);
}

TEST_F(TransactionTest, HardCommitClosesTheDataSetsOfTheTransaction) {
  TIBQuery q(&database_, &transaction_);
  q.SetSQL("select * from USERS");
  q.Open();
  // A hard Commit closes the transaction's data sets; CommitRetaining below leaves q open.
  transaction_.Commit();
  EXPECT_FALSE(q.Active());
  q.Open();
  transaction_.CommitRetaining();
  EXPECT_TRUE(q.Active());
}

TEST_F(TransactionTest, ClosingTheDatabaseAppliesAutoStopThenRollsBack) {
  TIBTransaction committing(&database_);
  committing.AutoStopAction = saCommit;
  TIBQuery open_query(&database_, &committing);
  open_query.SetSQL("select * from USERS");
  open_query.Open();
  InsertWord(committing, 2201);
  InsertWord(transaction_, 2202);  // no data set: left active, rolled back

  // Closing the database closes open_query, so committing's saCommit commits 2201; transaction_
  // has no data set, so it is rolled back and 2202 is lost.
  database_.Close();
  EXPECT_FALSE(open_query.Active());
  EXPECT_FALSE(committing.InTransaction());
  EXPECT_FALSE(transaction_.InTransaction());
  database_.Open();
  EXPECT_EQ(Visible(2201), 1);
  EXPECT_EQ(Visible(2202), 0);
  DeleteWord(2201);
}

// The end of one user's work on a kept attachment rolls back what is
// active, but a transaction kept across work (a read-only one that every
// user reads in) stays with its data sets closed; closing the attachment
// ends it too. A new attach is told by AttachCount.
TEST_F(TransactionTest, EndWorkLeavesATransactionKeptAcrossWork) {
  TIBTransaction kept(&database_, {"read_committed", "rec_version", "nowait", "read"}, saNone);
  kept.KeptAcrossWork = true;
  TIBQuery reading(&database_, &kept);
  reading.SetSQL("select * from USERS");
  reading.Open();
  // The handle is saved to show below that EndWork leaves the same transaction running rather than
  // a restarted one.
  const isc_tr_handle handle = *kept.Handle();
  InsertWord(transaction_, 2203);

  database_.EndWork();
  EXPECT_FALSE(reading.Active());
  EXPECT_FALSE(transaction_.InTransaction());
  ASSERT_TRUE(kept.InTransaction());
  EXPECT_EQ(*kept.Handle(), handle);
  EXPECT_EQ(Visible(2203), 0);

  const uint64_t attach_count = database_.AttachCount();
  database_.Close();
  EXPECT_FALSE(kept.InTransaction());
  database_.Open();
  EXPECT_EQ(database_.AttachCount(), attach_count + 1);
}

TEST_F(TransactionTest, DestroyedTransactionRollsBack) {
  {
    auto tr = std::make_unique<TIBTransaction>(&database_);
    InsertWord(*tr, 2301);
    TIBQuery q(&database_, tr.get());
    q.SetSQL("select * from USERS");
    q.Open();
    // Destroying the transaction rolls back 2301 and clears the query's transaction, as the checks
    // below show.
    tr.reset();  // the query forgets it
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(q.Transaction(), nullptr);
  }
  EXPECT_EQ(Visible(2301), 0);
}

TEST_F(TransactionTest, FailedOpenRollsBackOnlyWhatItStarted) {
  TIBQuery bad(&database_, &transaction_);
  bad.SetSQL("select * from NO_SUCH_TABLE");
  // The failing Open started transaction_ itself, so it rolls it back again.
  EXPECT_THROW(bad.Open(), EIBError);
  EXPECT_FALSE(transaction_.InTransaction());
  EXPECT_FALSE(bad.Active());

  InsertWord(transaction_, 2401);
  // This time transaction_ was already active from the insert, so the failed Open leaves it
  // running; the Rollback then drops 2401.
  EXPECT_THROW(bad.Open(), EIBError);
  EXPECT_TRUE(transaction_.InTransaction());
  transaction_.Rollback();
}

TEST_F(TransactionTest, ParamsAndStateErrors) {
  TIBTransaction tr(&database_);
  // dirty_read is refused at start, and the message names the parameter in quotes.
  tr.Params = {"read_committed", "dirty_read"};
  try {
    tr.StartTransaction();
    FAIL();
  } catch (const EIBError& e) {
    EXPECT_NE(e.Message().find("\"dirty_read\""), std::string::npos);
  }
  tr.Params = {"concurrency", "wait", "write"};
  tr.StartTransaction();
  EXPECT_THROW(tr.StartTransaction(), EIBError);
  tr.Commit();
  EXPECT_THROW(tr.Commit(), EIBError);
  EXPECT_THROW(tr.Rollback(), EIBError);
}

TEST_F(TransactionTest, SavepointsUndoOrKeepTheirPartOnly) {
  TIBTransaction tr(&database_);
  tr.Params = {"read_committed", "rec_version", "nowait"};
  tr.StartTransaction();
  InsertWord(tr, 2201);
  tr.Savepoint("RUN_1");
  InsertWord(tr, 2202);
  // Undone to the savepoint, which stands: it can be undone to again.
  tr.RollbackToSavepoint("RUN_1");
  InsertWord(tr, 2203);
  tr.RollbackToSavepoint("RUN_1");
  InsertWord(tr, 2204);
  tr.ReleaseSavepoint("RUN_1");
  EXPECT_THROW(tr.RollbackToSavepoint("RUN_1"), EIBError);
  EXPECT_TRUE(tr.InTransaction());
  tr.Commit();
  // 2201 comes before the savepoint and 2204 after the last rollback to it, so only these two are
  // committed.
  EXPECT_EQ(Visible(2201), 1);
  EXPECT_EQ(Visible(2202), 0);
  EXPECT_EQ(Visible(2203), 0);
  EXPECT_EQ(Visible(2204), 1);
  DeleteWord(2201);
  DeleteWord(2204);

  // Names go into the statement text: only plain identifiers are taken, and
  // only in an active transaction.
  EXPECT_THROW(tr.Savepoint("RUN_1"), EIBError);
  tr.StartTransaction();
  // These are rejected: an empty name, a leading digit, a blank, a semicolon, quotes and a hyphen.
  // Letters, digits, $ and _ pass, as a$B_2 shows.
  for (const char* name : {"", "1A", "A B", "A;COMMIT", "\"A\"", "A-B"}) {
    EXPECT_THROW(tr.Savepoint(name), EIBError) << name;
  }
  EXPECT_NO_THROW(tr.Savepoint("a$B_2"));
  tr.Rollback();
}

}  // namespace
}  // namespace db
