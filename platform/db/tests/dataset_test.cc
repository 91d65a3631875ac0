/*
 * Tests the data set classes against the sample database: navigation over buffered rows, field
 * text and conversions, Locate and bookmarks, filters, direct and cached editing, generator keys,
 * blobs, memory charging and data source notification. DataSetTest adds One, which reads the first
 * column of the first row in a short read-committed transaction and so sees only committed data,
 * and helpers that open the vocabulary table and join one column of every row. UsersTest builds on
 * it with a cached-update data set over USERS whose key comes from a generator.
 */
#include "platform/db/dataset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "platform/db/error.h"
#include "platform/db/sql.h"
#include "platform/db/tests/testdb.h"

namespace db {
namespace {

class DataSetTest : public testing::DbTest {
 protected:
  std::string One(const std::string& sql) {
    TIBTransaction reader(&database_);
    reader.Params = {"read_committed", "rec_version", "nowait"};
    TIBSQL q(&database_, &reader);
    q.SetSQL(sql);
    q.ExecQuery();
    std::string s = q.Eof() ? "<none>" : q.Fields(0).AsString();
    // Ending the reader each time makes every call take a fresh look at committed data.
    reader.Commit();
    return s;
  }
  void OpenVocabulary(TIBDataSet& ds) {
    ds.SetSelectSQL("select UI, P_VALUE from S_VOCABULARY order by UI");
    ds.Open();
  }
  static std::string Column(TIBDataSet& ds, const char* name) {
    std::string out;
    // Leaves the data set at Eof; each value is followed by ';', for example "1;2;3;5;".
    for (ds.First(); !ds.Eof(); ds.Next()) out += ds.FieldByName(name).AsString() + ";";
    return out;
  }
};

TEST_F(DataSetTest, NavigatesBufferedRows) {
  TIBQuery q(&database_);
  OpenVocabulary(q);
  EXPECT_EQ(q.State(), dsBrowse);
  // The vocabulary holds four rows, with keys 1, 2, 3 and 5.
  EXPECT_EQ(q.RecordCount(), 4);
  EXPECT_TRUE(q.Bof());
  EXPECT_FALSE(q.Eof());
  EXPECT_EQ(q.RecNo(), 1);
  q.Next();
  q.Next();
  q.Next();
  EXPECT_EQ(q.RecNo(), 4);
  EXPECT_FALSE(q.Eof());
  // Next past the last row sets Eof but stays on that row: RecNo stays 4 and UI reads 5, so Prior
  // then lands on row 3.
  q.Next();
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.FieldByName("UI").AsInteger(), 5);
  q.Prior();
  EXPECT_EQ(q.RecNo(), 3);
  q.Last();
  // Last both moves to the last row and sets Eof.
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.RecNo(), 4);
  q.First();
  EXPECT_EQ(q.MoveBy(2), 2);
  EXPECT_EQ(q.RecNo(), 3);
  // MoveBy returns the steps actually taken: from row 3, -5 stops at row 1 after 2 steps and sets
  // Bof.
  EXPECT_EQ(q.MoveBy(-5), -2);
  EXPECT_TRUE(q.Bof());
  // Field names are matched regardless of case.
  EXPECT_EQ(Column(q, "p_value"), "Лада;Волга;Москвич;Ёрш «Люкс» №1;");
  q.Close();
  EXPECT_EQ(q.State(), dsInactive);
  // Once closed, fields read as null.
  EXPECT_TRUE(q.FieldByName("UI").IsNull());
}

TEST_F(DataSetTest, EmptyResult) {
  TIBQuery q(&database_);
  q.SetSQL("select * from USERS where UI = :ui");
  // A null parameter makes "UI = null" match no row.
  q.ParamByName("ui").Clear();
  q.Open();
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_TRUE(q.Bof());
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.RecNo(), 0);
  EXPECT_EQ(q.RecordCount(), 0);
  EXPECT_TRUE(q.FieldByName("LOGIN").IsNull());
  // With no current row, Delete raises.
  EXPECT_THROW(q.Delete(), EIBError);
}

TEST_F(DataSetTest, RepeatedColumnsOfAJoinGetNumbers) {
  TIBQuery q(&database_);
  q.SetSQL(
      "select * from TAX_PARAMS T, PARAM_VALUES P, PARAMETERS S where (base_tax=:BT) and (P.UI=T.PARAM_UI) "
      "and (S.UI=P.P_NAME_UI) order by T.UI");
  q.Params()[0].SetAsInteger(1);
  q.Open();
  ASSERT_EQ(q.RecordCount(), 2);
  // Repeated column names in a join get numbers from their second use on: UI, UI1, UI2, GUID1,
  // GUID2.
  EXPECT_EQ(q.FieldByName("ui").AsInteger(), 1);
  EXPECT_EQ(q.FieldByName("UI1").AsInteger(), 1);
  EXPECT_EQ(q.FieldByName("UI2").AsInteger(), 1);
  EXPECT_EQ(q.FieldByName("guid1").AsString(), "C0000000-0001-4000-8000-000000000001");
  EXPECT_EQ(q.FieldByName("guid2").AsString(), "6F1C4E2A-0001-4000-8000-000000000001");
  EXPECT_EQ(q.FieldByName("p_value").AsString(), "18-65");
  EXPECT_EQ(q.FieldByName("var_type").AsInteger(), 0);
  q.Next();
  EXPECT_EQ(q.FieldByName("UI2").AsInteger(), 3);
  EXPECT_EQ(q.FieldByName("P_CONDITION").AsInteger(), 6);
  // Origin names the table and column a field came from.
  EXPECT_EQ(q.FieldByName("UI2").Origin(), "PARAMETERS.UI");
}

TEST_F(DataSetTest, FieldTextFollowsTheGivenSettings) {
  TIBQuery q(&database_);
  q.SetSQL(
      "select cast(1234.5 as double precision) d, cast(12.50 as numeric(18,2)) n, cast(-0.05 as numeric(18,4)) m, "
      "date '2024-03-05' dt, time '07:08:09' tm, timestamp '2024-03-05 17:08:09' ts, "
      "timestamp '2024-03-05 00:00:00' midnight, cast(7 as integer) i, true b, cast(0.00001 as double precision) e "
      "from RDB$DATABASE");
  q.Open();
  struct Case {
    const char* field;
    const char* comma;
    const char* dot;
  };
  // The default text uses a comma as the decimal separator and day.month.year dates; DotSettings
  // changes only the separator. A timestamp at midnight drops its time part, and hours have no
  // leading zero.
  const Case cases[] = {
      {"D", "1234,5", "1234.5"},          {"N", "12,5", "12.5"},
      {"M", "-0,05", "-0.05"},            {"DT", "05.03.2024", "05.03.2024"},
      {"TM", "7:08:09", "7:08:09"},       {"TS", "05.03.2024 17:08:09", "05.03.2024 17:08:09"},
      {"MIDNIGHT", "05.03.2024", "05.03.2024"}, {"I", "7", "7"},
      {"B", "True", "True"},              {"E", "1E-5", "1E-5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(q.FieldByName(c.field).AsString(), c.comma) << c.field;
    EXPECT_EQ(q.FieldByName(c.field).AsString(rtl::DotSettings), c.dot) << c.field;
  }
  // AsCurrency keeps four decimal places as an integer: 12.5 gives 125000 and 1234.5 gives
  // 12345000.
  EXPECT_EQ(q.FieldByName("N").AsCurrency().Value, 125000);
  EXPECT_EQ(q.FieldByName("D").AsCurrency().Value, 12345000);
  EXPECT_EQ(q.FieldByName("I").AsVariant().Type(), rtl::VarType::Integer);
  EXPECT_EQ(q.FieldByName("N").AsVariant().AsString(), "12,5");
  EXPECT_EQ(q.FieldByName("TS").AsVariant().Type(), rtl::VarType::DateTime);
  EXPECT_DOUBLE_EQ(q.FieldByName("N").AsFloat(), 12.5);
  EXPECT_EQ(q.FieldByName("N").DataType(), ftBCD);
  EXPECT_EQ(q.FieldByName("D").SQLType(), SQL_DOUBLE);
  EXPECT_EQ(q.FieldByName("TS").DataType(), ftDateTime);
  EXPECT_TRUE(q.FieldByName("B").AsBoolean());
}

TEST_F(DataSetTest, LocateAndBookmarks) {
  TIBDataSet ds(&database_);
  OpenVocabulary(ds);
  // Case-insensitive matching also folds Cyrillic letters; without the option the search fails and
  // the current row stays where it was.
  EXPECT_TRUE(ds.Locate("P_VALUE", {"москвич"}, loCaseInsensitive));
  EXPECT_EQ(ds.RecNo(), 3);
  TBookmark mark = ds.GetBookmark();
  ds.First();
  EXPECT_FALSE(ds.Locate("P_VALUE", {"москвич"}, 0));
  EXPECT_EQ(ds.RecNo(), 1);
  // With loPartialKey, "ёРШ" matches the start of "Ёрш «Люкс» №1".
  EXPECT_TRUE(ds.Locate("p_value", {"ёРШ"}, loCaseInsensitive | loPartialKey));
  EXPECT_EQ(ds.RecNo(), 4);
  // Several fields are separated by ';' (spaces allowed), with one value each; "2" matches the
  // integer UI as text.
  EXPECT_TRUE(ds.Locate("UI; P_VALUE", {"2", "Волга"}, 0));
  EXPECT_EQ(ds.RecNo(), 2);
  // Fewer values than fields raises.
  EXPECT_THROW(ds.Locate("UI;P_VALUE", {"2"}, 0), EIBError);
  ds.GotoBookmark(mark);
  EXPECT_EQ(ds.FieldByName("UI").AsInteger(), 3);
  EXPECT_TRUE(ds.BookmarkValid(mark));
  ds.Close();
  ds.Open();
  // Reopening makes bookmarks from the earlier open invalid, and going to one then raises.
  EXPECT_FALSE(ds.BookmarkValid(mark));
  EXPECT_THROW(ds.GotoBookmark(mark), EIBError);
}

TEST_F(DataSetTest, FilterSelectsRows) {
  TIBQuery q(&database_);
  q.SetSQL("select UI, P_VALUE from S_VOCABULARY order by UI");
  // The filter is set before Open and applies once Filtered is on: keys strictly between 1 and 5
  // leave 2 and 3.
  q.SetFilter("UI > 1 and UI < 5");
  q.SetFiltered(true);
  q.Open();
  EXPECT_EQ(Column(q, "UI"), "2;3;");
  struct Case {
    const char* filter;
    const char* uis;
  };
  // A trailing '*' matches a prefix, and AND binds tighter than OR, so the third case reads (UI >=
  // 2 AND UI <> 3) OR UI = 1, giving 1, 2 and 5; an empty filter passes every row.
  const Case cases[] = {
      {"P_VALUE = 'Вол*'", "2;"},
      {"UI = 1 OR P_VALUE = 'Москвич'", "1;3;"},
      {"UI >= 2 AND UI <> 3 OR UI = 1", "1;2;5;"},
      {"P_VALUE <> 'Лада'", "2;3;5;"},
      {"", "1;2;3;5;"},
  };
  for (const Case& c : cases) {
    q.SetFilter(c.filter);
    EXPECT_EQ(Column(q, "UI"), c.uis) << c.filter;
  }
  q.SetFilter("UI = 2");
  // A syntax error and an unknown field both raise.
  EXPECT_THROW(q.SetFilter("UI >"), EIBError);
  EXPECT_THROW(q.SetFilter("NOPE = 1"), EIBError);
  EXPECT_EQ(Column(q, "UI"), "2;");  // a refused filter leaves the last one working
  q.SetFiltered(false);
  // With filtering off, RecordCount counts all four rows again.
  EXPECT_EQ(q.RecordCount(), 4);
}

TEST_F(DataSetTest, EditPostsAtOnceWithOldValues) {
  TIBTransaction tr(&database_);
  tr.Params = {"read_committed", "rec_version", "nowait"};
  // Closing the data set commits with retaining, so the work becomes visible while the transaction
  // stays active.
  tr.AutoStopAction = saCommitRetaining;
  TIBDataSet ds(&database_, &tr);
  ds.SetSelectSQL("select ID, GUID, MODE from FINISHED_QUESTIONNAIRES where POLICY = :Policy order by ID");
  // Without cached updates, each Post runs ModifySQL at once; OLD_ID is the ID as it was read.
  ds.ModifySQL = "update FINISHED_QUESTIONNAIRES set MODE = :MODE where ID = :OLD_ID";
  ds.ParamByName("Policy").SetAsInteger(1);
  ds.Open();
  ASSERT_EQ(ds.RecordCount(), 2);
  for (; !ds.Eof(); ds.Next()) {
    ds.Edit();
    EXPECT_EQ(ds.State(), dsEdit);
    int mode = ds.FieldByName("MODE").AsInteger();
    // The two sample rows have MODE 0 and 8 and become 10 and 9, so the committed sum moves from 8
    // to 19.
    if (mode == 0) ds.FieldByName("MODE").SetAsInteger(10);
    else if (mode == 8) ds.FieldByName("MODE").SetAsInteger(9);
    ds.Post();
  }
  EXPECT_FALSE(ds.UpdatesPending());
  EXPECT_EQ(One("select sum(MODE) from FINISHED_QUESTIONNAIRES where POLICY = 1"), "8");  // not yet committed
  ds.Close();
  EXPECT_TRUE(tr.InTransaction());
  EXPECT_EQ(One("select sum(MODE) from FINISHED_QUESTIONNAIRES where POLICY = 1"), "19");
  tr.Commit();
}

TEST_F(DataSetTest, ExecSQLRunsAStatementAfterTheAutoStopCommit) {
  // With saCommit, closing the query commits and ends the transaction.
  transaction_.AutoStopAction = saCommit;
  TIBQuery q(&database_, &transaction_);
  OpenVocabulary(q);
  q.Close();  // commits what the open started
  EXPECT_FALSE(transaction_.InTransaction());
  q.SetSQL("update S_VOCABULARY set P_VALUE = :v where UI = :ui");
  q.Params()[0].SetAsString("Жигули");
  // The string "1" is given for the integer key; the match on row 1 shows it was converted.
  q.Params()[1].SetAsString("1");
  transaction_.StartTransaction();
  q.ExecSQL();
  EXPECT_EQ(q.RowsAffected(), 1);
  // ExecSQL runs the update without making the query active.
  EXPECT_FALSE(q.Active());
  transaction_.Commit();
  EXPECT_EQ(One("select P_VALUE from S_VOCABULARY where UI = 1"), "Жигули");
  // The later tests of the process read the sample row as it was.
  q.Params()[0].SetAsString("Лада");
  transaction_.StartTransaction();
  q.ExecSQL();
  transaction_.Commit();
}

// Prepare tells the statement's kind and columns before it runs; Open and ExecSQL in
// another transaction reuse it. A failed prepare ends the transaction it
// started.
TEST_F(DataSetTest, PrepareTellsTheStatementTypeBeforeItRuns) {
  // A read-only transaction with saNone, so the data set never ends it by itself.
  TIBTransaction reader(&database_, {"read_committed", "rec_version", "nowait", "read"}, saNone);
  TIBQuery q(&database_, &reader);
  // Before any prepare, the statement type reads 0.
  EXPECT_EQ(q.Statement().StatementType(), 0);
  const struct {
    const char* sql;
    int type;
  } cases[] = {
      {"select UI from S_VOCABULARY", isc_info_sql_stmt_select},
      {"select UI from S_VOCABULARY for update", isc_info_sql_stmt_select_for_upd},
      {"update S_VOCABULARY set P_VALUE = P_VALUE where UI = 1", isc_info_sql_stmt_update},
      {"execute procedure USERS_MODIFY(1, null, null, null, null)", isc_info_sql_stmt_exec_procedure},
  };
  for (const auto& c : cases) {
    q.SetSQL(c.sql);
    // Prepare starts the reader transaction when needed but never opens a cursor.
    q.Prepare();
    EXPECT_EQ(q.Statement().StatementType(), c.type) << c.sql;
    EXPECT_FALSE(q.Active());
  }
  q.SetSQL("select UI, P_VALUE from S_VOCABULARY");
  q.Prepare();
  ASSERT_EQ(q.Statement().OutputCount(), 2);
  EXPECT_EQ(q.Statement().Output(1).name, "P_VALUE");
  EXPECT_TRUE(reader.InTransaction());
  reader.Commit();

  q.SetSQL("update S_VOCABULARY set P_VALUE = P_VALUE where UI = 1");
  q.Prepare();
  // The read-only transaction accepts the prepare and refuses only the update at execution.
  EXPECT_THROW(q.ExecSQL(), EIBError);  // read-only
  reader.Rollback();
  q.SetTransaction(&transaction_);
  transaction_.StartTransaction();
  q.ExecSQL();
  EXPECT_EQ(q.RowsAffected(), 1);
  transaction_.Commit();

  q.SetSQL("select NOPE from S_VOCABULARY");
  // transaction_ was ended just before, so this prepare started it, and its failure ends it again
  // and leaves the type at 0.
  EXPECT_THROW(q.Prepare(), EIBError);
  EXPECT_EQ(q.Statement().StatementType(), 0);
  EXPECT_FALSE(transaction_.InTransaction());
}

// The same statement opened again keeps its fields as they were; another
// text with a column of the same name rebinds that field to the new type.
TEST_F(DataSetTest, FieldsFollowThePreparedStatementAcrossOpens) {
  TIBQuery q(&database_);
  q.SetSQL("select UI as V from S_VOCABULARY order by UI");
  q.Open();
  TField* v = q.FindField("V");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Column().type.FieldType(), ftInteger);
  q.Close();
  q.Open();
  // Reopening the same text keeps the same TField object.
  EXPECT_EQ(q.FindField("V"), v);
  EXPECT_EQ(v->AsString(), "1");
  q.SetSQL("select P_VALUE as V, UI from S_VOCABULARY order by UI");
  q.Open();
  // The new text's V is another column of another type, yet the same TField object is rebound to
  // it; the lookup ignores case.
  EXPECT_EQ(q.FindField("v"), v);
  EXPECT_EQ(v->Column().type.FieldType(), ftString);
  // Only the new statement's two columns remain as fields.
  EXPECT_EQ(q.FieldCount(), 2);
  EXPECT_EQ(q.FieldByName("UI").AsString(), "1");
}

TEST_F(DataSetTest, FieldsAreReadOnlyOutsideEditing) {
  TIBDataSet ds(&database_);
  OpenVocabulary(ds);
  // Outside editing, setting a field and Post both raise.
  EXPECT_THROW(ds.FieldByName("P_VALUE").SetAsString("x"), EIBError);
  EXPECT_THROW(ds.Post(), EIBError);
  ds.Edit();
  ds.FieldByName("P_VALUE").SetAsString("x");
  // No modify statement: Post refuses and the row stays in edit state.
  EXPECT_THROW(ds.Post(), EIBError);
  EXPECT_EQ(ds.State(), dsEdit);
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("P_VALUE").AsString(), "Лада");
}

class UsersTest : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    transaction_.AutoStopAction = saCommitRetaining;
    users_.SetSelectSQL("select * from USERS order by UI");
    users_.InsertSQL = "insert into USERS\n  (UI, LOGIN, FULL_NAME)\nvalues\n  (:UI, :LOGIN, :FULL_NAME)";
    users_.ModifySQL = "update USERS\nset\n  LOGIN = :LOGIN,\n  FULL_NAME = :FULL_NAME\nwhere\n  UI = :OLD_UI";
    users_.DeleteSQL = "delete from USERS\nwhere\n  UI = :OLD_UI";
    users_.RefreshSQL = "Select \n  UI,\n  LOGIN,\n  FULL_NAME\nfrom USERS \nwhere\n  UI = :UI";
    users_.CachedUpdates = true;
    // On Insert the UI field is filled from the ALL_GEN generator, each Insert taking a value one
    // higher than the last.
    users_.GeneratorField = {"UI", "ALL_GEN", 1};
    users_.Open();
  }
  void AddUser(const std::string& login, const std::string& name) {
    users_.Append();
    users_.FieldByName("LOGIN").SetAsString(login);
    users_.FieldByName("FULL_NAME").SetAsString(name);
    users_.Post();
  }
  TIBDataSet users_{&database_};
};

TEST_F(UsersTest, GeneratorFillsTheKeyWhenTheRowIsCreated) {
  users_.Insert();
  EXPECT_EQ(users_.State(), dsInsert);
  int first = users_.FieldByName("UI").AsInteger();
  EXPECT_GT(first, 100);
  users_.Cancel();
  users_.Insert();
  // Cancel does not give the generator value back, so the next Insert gets the following one.
  EXPECT_EQ(users_.FieldByName("UI").AsInteger(), first + 1);  // the cancelled value stays used
  users_.Cancel();
  // A generator that is not a plain name makes Insert raise, and the data set stays in browse
  // state.
  users_.GeneratorField.Generator = "ALL_GEN; drop table USERS";
  EXPECT_THROW(users_.Insert(), EIBError);
  EXPECT_EQ(users_.State(), dsBrowse);
}

TEST_F(UsersTest, CachedUpdatesApply) {
  AddUser("OFFICE\\petrov", "Петров Пётр");
  users_.First();
  users_.Edit();
  users_.FieldByName("FULL_NAME").SetAsString("Иванов И. И.");
  users_.Post();
  EXPECT_EQ(users_.UpdateStatus(), usModified);
  EXPECT_TRUE(users_.UpdatesPending());
  // Cached changes are not written until ApplyUpdates, so the committed count is still the
  // sample's one row.
  EXPECT_EQ(One("select count(*) from USERS"), "1");
  users_.ApplyUpdates();
  EXPECT_FALSE(users_.UpdatesPending());
  // ApplyUpdates without an argument does not commit; CommitRetaining makes the rows visible to
  // One.
  transaction_.CommitRetaining();
  EXPECT_EQ(One("select count(*) from USERS"), "2");
  EXPECT_EQ(One("select FULL_NAME from USERS where UI = 1"), "Иванов И. И.");
  EXPECT_EQ(One("select FULL_NAME from USERS where LOGIN = 'OFFICE\\petrov'"), "Петров Пётр");

  users_.Locate("LOGIN", {"OFFICE\\petrov"}, 0);
  users_.Delete();
  // A cached delete removes the row from the data set at once.
  EXPECT_EQ(users_.RecordCount(), 1);
  users_.ApplyUpdates();
  transaction_.CommitRetaining();
  EXPECT_EQ(One("select count(*) from USERS"), "1");
}

TEST_F(UsersTest, CancelUpdatesRestoresTheRowsAsRead) {
  users_.First();
  TBookmark first = users_.GetBookmark();
  users_.Edit();
  users_.FieldByName("LOGIN").SetAsString("changed");
  users_.Post();
  AddUser("new", "Новый");
  users_.GotoBookmark(first);
  users_.Delete();
  EXPECT_EQ(users_.RecordCount(), 1);
  // Cancels every cached change: the appended row goes, the deleted row comes back with its login
  // as read, and the count stays 1.
  users_.CancelUpdates();
  EXPECT_FALSE(users_.UpdatesPending());
  EXPECT_EQ(users_.RecordCount(), 1);
  EXPECT_EQ(Column(users_, "LOGIN"), "OFFICE\\ivanov;");
}

TEST_F(UsersTest, FailingApplyChangesNothingAndKeepsTheCache) {
  AddUser("OFFICE\\sidorov", "Сидоров");
  AddUser("OFFICE\\ivanov", "Дубль");  // refused by the unique login
  try {
    users_.ApplyUpdates();
    FAIL();
  } catch (const EIBError& e) {
    // The message names the unique login constraint that refused the row.
    EXPECT_NE(e.Message().find("USERS_LOGIN_UNIQUE"), std::string::npos) << e.Message();
  }
  EXPECT_TRUE(users_.UpdatesPending());
  // Three rows: the sample user plus the two cached inserts.
  EXPECT_EQ(users_.RecordCount(), 3);
  transaction_.CommitRetaining();
  // The committed count shows that nothing of the failed apply was kept.
  EXPECT_EQ(One("select count(*) from USERS"), "1");  // the first insert was undone too

  // The refused row is the last one; once its login is changed the whole cache applies, giving
  // three rows.
  users_.Last();
  users_.Edit();
  users_.FieldByName("LOGIN").SetAsString("OFFICE\\kuznetsov");
  users_.Post();
  users_.ApplyUpdates();
  transaction_.CommitRetaining();
  EXPECT_EQ(One("select count(*) from USERS"), "3");
}

TEST_F(DataSetTest, BlobFieldsInsertAndSurviveAnUpdateOfOtherColumns) {
  TIBTransaction queue(&database_);
  queue.Params = {"read_committed", "rec_version", "nowait"};
  queue.AutoStopAction = saCommit;
  TIBDataSet ds(&database_, &queue);
  ds.SetSelectSQL("select * from DOCUMENTS_QUEUE where guid = 'doc-1'");
  ds.InsertSQL =
      "insert into DOCUMENTS_QUEUE (ID, GUID, DATE_, TYPE_, STATUS, DOCUMENT) values (:ID, :GUID, :DATE_, :TYPE_, "
      ":STATUS, :DOCUMENT)";
  ds.ModifySQL =
      "update DOCUMENTS_QUEUE set ID = :ID, GUID = :GUID, DATE_ = :DATE_, TYPE_ = :TYPE_, STATUS = :STATUS, "
      "DOCUMENT = :DOCUMENT where ID = :OLD_ID";
  ds.GeneratorField = {"ID", "TRANSPORT", 1};
  // 70000 bytes in a repeating pattern that includes zero bytes, compared whole after the round
  // trip.
  std::string body(70000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31);
  ds.Open();
  EXPECT_TRUE(ds.IsEmpty());
  ds.Append();
  ds.FieldByName("GUID").SetAsString("doc-1");
  // Read back below as 05.03.2024 12:00:00; the fraction .5 is the half day.
  ds.FieldByName("DATE_").SetAsDateTime(45356.5);
  ds.FieldByName("TYPE_").SetAsInteger(0);
  ds.FieldByName("STATUS").SetAsInteger(0);
  ds.FieldByName("DOCUMENT").SetAsBlob(body);
  // Post runs InsertSQL with the ID taken from the TRANSPORT generator.
  ds.Post();
  int id = ds.FieldByName("ID").AsInteger();
  ds.Close();
  // With saCommit, Close committed the insert and ended the transaction.
  EXPECT_FALSE(queue.InTransaction());

  ds.Open();
  ASSERT_EQ(ds.RecordCount(), 1);
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), id);
  ds.Edit();
  ds.FieldByName("STATUS").SetAsInteger(3);
  // ModifySQL writes every column, DOCUMENT included, so the stored blob must survive an update
  // that changes only STATUS.
  ds.Post();
  ds.Close();
  EXPECT_EQ(One("select STATUS from DOCUMENTS_QUEUE where GUID = 'doc-1'"), "3");
  EXPECT_EQ(One("select DATE_ from DOCUMENTS_QUEUE where GUID = 'doc-1'"), "05.03.2024 12:00:00");
  TIBTransaction reader(&database_);
  TIBSQL q(&database_, &reader);
  q.SetSQL("select DOCUMENT from DOCUMENTS_QUEUE where GUID = 'doc-1'");
  q.ExecQuery();
  EXPECT_EQ(q.Fields(0).AsBlob(), body);
}

// A limit the caller keeps: it raises once the rows or blobs charged pass it.
struct TChargeLimit {
  size_t limit;
  size_t charged = 0;
  // The bytes are added before the check, so the charge that crosses the limit is still counted in
  // charged.
  void operator()(size_t bytes) {
    charged += bytes;
    if (charged > limit) throw std::runtime_error("over the limit");
  }
};

// Rows and loaded blobs are charged before the data set keeps them: what
// is kept is what was charged, a charge that raises ends the open with
// nothing kept, and a blob whose read it ends is not counted.
TEST_F(DataSetTest, RowsAndBlobsAreChargedBeforeTheyAreKept) {
  const std::string rows =
      "execute block returns (N integer, T varchar(1000)) as begin N = 0; "
      "while (N < 1000) do begin N = N + 1; T = lpad('', 1000, 'x'); suspend; end end";
  TIBQuery q(&database_);
  // SIZE_MAX never raises; it only records what is charged.
  TChargeLimit unlimited{SIZE_MAX};
  q.OnKeep = [&](size_t bytes) { unlimited(bytes); };
  q.SetSQL(rows);
  q.Open();
  EXPECT_EQ(q.RecordCount(), 1000);
  EXPECT_EQ(q.KeptBytes(), unlimited.charged);
  // 1000 rows of 1000 characters are at least a million bytes; the upper bound leaves room for
  // per-row overhead.
  EXPECT_GT(q.KeptBytes(), 1000u * 1000);
  EXPECT_LT(q.KeptBytes(), 1000u * 1300);
  q.Close();
  // Close releases the kept rows.
  EXPECT_EQ(q.KeptBytes(), 0u);

  TChargeLimit limited{100 * 1000};
  q.OnKeep = [&](size_t bytes) { limited(bytes); };
  // A 100 KB limit is passed after about a hundred rows; the open raises and leaves nothing kept.
  EXPECT_THROW(q.Open(), std::runtime_error);
  EXPECT_FALSE(q.Active());
  EXPECT_EQ(q.KeptBytes(), 0u);
  // Rows are charged one at a time, so the total overshoots the limit by less than one row's
  // charge.
  EXPECT_LT(limited.charged, limited.limit + 2000);

  // One row whose blob of 300 KB is read when asked for.
  limited = TChargeLimit{100 * 1000};
  q.SetSQL("with recursive R (N) as (select 1 from RDB$DATABASE union all select N + 1 from R where N < 300) "
           "select list(lpad('', 1000, 'x'), '') as B from R");
  q.Open();
  const uint64_t row = q.KeptBytes();
  // Reading the blob is charged as it grows and passes the limit; KeptBytes stays unchanged
  // because the aborted read is not counted.
  EXPECT_THROW(q.FieldByName("B").AsString(), std::runtime_error);
  EXPECT_EQ(q.KeptBytes(), row);
  // The lambda holds a reference to limited, so assigning a new object here changes the limit it
  // applies.
  limited = TChargeLimit{SIZE_MAX};
  EXPECT_EQ(q.FieldByName("B").AsString().size(), 300u * 1000);
  // The blob is now counted in KeptBytes on top of the row.
  EXPECT_GT(q.KeptBytes(), row + 300 * 1000);
  q.Close();
  // The attachment still serves queries after the refused reads.
  EXPECT_EQ(One("select count(*) from RDB$DATABASE"), "1");
}

TEST_F(DataSetTest, DataSourceHearsMovesAndCanBeDetached) {
  TIBQuery q(&database_);
  TDataSource source;
  source.SetDataSet(&q);
  int calls = 0;
  const void* sender = nullptr;
  source.OnDataChange = [&](const void* s, TField*) {
    ++calls;
    sender = s;
  };
  OpenVocabulary(q);
  int after_open = calls;
  // Opening notifies at least once, and the sender passed on is the data source.
  EXPECT_GT(after_open, 0);
  EXPECT_EQ(sender, &source);
  q.Next();
  EXPECT_EQ(calls, after_open + 1);
  // Moving the handler out and setting null detaches it; assigning the saved copy attaches it
  // again.
  TDataSource::TDataChangeEvent saved = std::move(source.OnDataChange);
  source.OnDataChange = nullptr;
  q.Next();
  EXPECT_EQ(calls, after_open + 1);
  source.OnDataChange = saved;
  q.Next();
  EXPECT_EQ(calls, after_open + 2);
}

}  // namespace
}  // namespace db
