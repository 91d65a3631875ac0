// Gardolin on a database served by a Firebird server of the test's own
// (db/fbserver.sh), next to another attachment reading what it saved.
#include <gtest/gtest.h>

#include "platform/db/tests/fbserver.h"
#include "platform/db/tests/testdb.h"
#include "platform/gui/application.h"
#include "securitytool/tests/users_uisupport.h"

namespace securitytool::testing {
namespace {

// Runs the users window on a database reached through a server started for this test, then reads
// the saved row through a second attachment. Two rows after inserting one means the sample
// database held one user.
TEST(Server, GardolinSavesThroughAServer) {
  db::testing::FirebirdServer server(db::testing::TempDir() + "/gardolin-server");
  ASSERT_TRUE(server.Running()) << server.Output();
  const std::string file = db::testing::TempDir() + "/gardolin-server.fdb";
  db::testing::CopyFreshSampleDatabase(file);
  const std::string remote = server.DatabaseName(file);
  ScratchRegistry registry_dir;
  // The machine hive points the program at the remote database name, with the server's password.
  registry_dir.Put("HKLM.reg", MachineHive(remote, "user_name=SYSDBA,password=" + server.Password()));
  gui::testing::ScriptedDialogs dialogs;
  {
    TdmSecurity dm;
    ASSERT_TRUE(dm.Connected()) << dm.ConnectError();
    TfrmSecurity form;
    form.show();
    ASSERT_TRUE(form.actNew.Execute());
    dm.ibdsUsers.FieldByName("LOGIN").SetAsString("OFFICE\\сервер");
    dm.ibdsUsers.FieldByName("FULL_NAME").SetAsString("Через сервер");
    ASSERT_TRUE(form.actSave.Execute());
    // No box may appear; a save error or a prompt would have been recorded here.
    EXPECT_TRUE(dialogs.Asked().empty());
    ASSERT_TRUE(form.actRefresh.Execute());
    EXPECT_EQ(dm.ibdsUsers.RecordCount(), 2);
    // Close succeeds without a question because the save left nothing pending.
    EXPECT_TRUE(form.Close());
  }
  // Read back through the server by another attachment.
  db::TIBDatabase check;
  check.DatabaseName = remote;
  // The check connection reads the Cyrillic login and name in WIN1251.
  check.Params = {"user_name=SYSDBA", "password=" + server.Password(), "lc_ctype=WIN1251"};
  check.Open();
  db::TIBTransaction tr(&check);
  db::TIBQuery q(&check, &tr);
  q.SetSQL("select FULL_NAME from USERS where LOGIN = 'OFFICE\\сервер'");
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.Fields(0).AsString(), "Через сервер");
  q.Close();
  // Commits only if the query left a transaction open.
  if (tr.InTransaction()) tr.Commit();
  check.Close();
  gui::Application().Reset();
}

}  // namespace
}  // namespace securitytool::testing
