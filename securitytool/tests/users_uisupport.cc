/*
 * Gives each users-window test its own copy of the sample database, a scratch machine hive whose
 * IBPath and IBParams point at that copy, the data module and the shown window, and a second
 * attachment, other, for reading committed rows and running competing statements. SetUp writes the
 * hive before the data module is built and its connection checked. TearDown works in reverse and
 * destroys the window before the data module. The helpers drive the window through its actions,
 * key events and the grid's editor.
 */
#include "securitytool/tests/users_uisupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest/QTest>

#include <atomic>

#include "platform/db/dataset.h"
#include "platform/db/tests/testdb.h"
#include "platform/gui/application.h"
#include "platform/gui/qtext.h"

namespace securitytool::testing {

// The counter gives each call its own file name (users-1.fdb, users-2.fdb, and so on), so tests in
// one run never share a database.
std::string FreshDatabase() {
  static std::atomic<int> counter{0};
  std::string copy = db::testing::TempDir() + "/users-" + std::to_string(++counter) + ".fdb";
  db::testing::CopyFreshSampleDatabase(copy);
  return db::testing::ClientName(copy);
}

std::string MachineHive(const std::string& ib_path, const std::string& ib_params) {
  return "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\KELVRATH\\Orvanta\\Constructor]\r\n\"IBPath\"=\"" + ib_path +
         "\"\r\n\"IBParams\"=\"" + ib_params + "\"\r\n";
}

void UsersTest::SetUp() {
  path = FreshDatabase();
  registry_dir.Put("HKLM.reg", MachineHive(path, std::string("user_name=SYSDBA,password=") + db::testing::kServerPassword));
  gui::Application().Reset();
  gui::Application().Title = "Orvanta: Безопасность";
  dm = std::make_unique<TdmSecurity>();
  ASSERT_TRUE(dm->Connected()) << dm->ConnectError();
  form = std::make_unique<TfrmSecurity>();
  form->show();
  QApplication::setActiveWindow(form.get());
  QCoreApplication::processEvents();
  other.DatabaseName = path;
  // The second attachment's transactions are read_committed, rec_version and nowait: they see only
  // committed rows and fail at once on a lock instead of waiting.
  other.Params = {"user_name=SYSDBA", "lc_ctype=WIN1251"};
  other_tr.Params = {"read_committed", "rec_version", "nowait"};
  other.Open();
}

void UsersTest::TearDown() {
  // A transaction left open by OtherExecute with keep_open is rolled back before the attachment
  // closes.
  if (other_tr.InTransaction()) other_tr.Rollback();
  other.Close();
  // Nothing may ask at the end: edits left are dropped with the window.
  form.reset();
  dm.reset();
  gui::Application().Reset();
}

// UpdateActions runs the update handlers first, so the flag matches the current data-set state.
bool UsersTest::Enabled(gui::TAction& action) {
  form->ActionList.UpdateActions();
  return action.Enabled();
}

std::vector<std::string> UsersTest::Column(int column) {
  std::vector<std::string> texts;
  QAbstractItemModel* model = form->DBGrid->model();
  for (int r = 0; r < model->rowCount(); ++r) texts.push_back(gui::FromQ(model->data(model->index(r, column)).toString()));
  return texts;
}

int UsersTest::CurrentRow() { return form->DBGrid->currentIndex().row(); }

void UsersTest::TypeInCell(int column, const QString& text, bool commit) {
  gui::TDBGrid* grid = form->DBGrid;
  // With no current row (row -1), typing goes to row 0.
  int row = std::max(0, grid->currentIndex().row());
  grid->setCurrentIndex(grid->model()->index(row, column));
  for (int i = 0; i < text.size(); ++i) {
    // This is checked again for every character: the first key opens the grid's editor, and later
    // keys must go to that editor, not to the grid.
    QWidget* target = grid->Editor() ? static_cast<QWidget*>(grid->Editor()) : grid;
    // Key_unknown with the character as event text lets characters that have no key code, such as
    // Cyrillic ones, be typed.
    QTest::sendKeyEvent(QTest::KeyAction::Click, target, Qt::Key_unknown, QString(text[i]), Qt::NoModifier);
  }
  if (commit) grid->CommitEditor();
}

void UsersTest::AddRow(const std::string& login, const std::string& full_name) {
  ASSERT_TRUE(form->actNew.Execute());
  TypeInCell(0, gui::ToQ(login));
  if (!full_name.empty()) TypeInCell(1, gui::ToQ(full_name));
  // The row is posted to the pending updates only; it reaches the database at actSave.
  form->DBGrid->CommitEditor();
  dm->ibdsUsers.Post();
}

std::vector<std::string> UsersTest::Committed() {
  // Each call uses a fresh transaction, so it sees the latest commits; ordering by UI keeps the
  // result independent of login sort order.
  db::TIBTransaction tr(&other);
  tr.Params = {"read_committed", "rec_version", "nowait"};
  db::TIBQuery q(&other, &tr);
  q.SetSQL("select LOGIN, FULL_NAME from USERS order by UI");
  q.Open();
  std::vector<std::string> rows;
  for (; !q.Eof(); q.Next()) rows.push_back(q.Fields(0).AsString() + "|" + q.Fields(1).AsString());
  q.Close();
  if (tr.InTransaction()) tr.Commit();
  return rows;
}

void UsersTest::OtherExecute(const std::string& sql, bool keep_open) {
  // If a keep_open call left other_tr running, it is reused, so an earlier lock is still held.
  if (!other_tr.InTransaction()) other_tr.StartTransaction();
  other.ExecuteImmediate(other_tr, sql);
  if (!keep_open) other_tr.Commit();
}

}  // namespace securitytool::testing
