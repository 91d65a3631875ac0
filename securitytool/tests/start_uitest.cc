/*
 * Tests start-up through GardolinMain with scratch registry hives. A database that cannot be
 * opened, or settings that cannot be read, end with status 1 after error boxes and no visible
 * window. A good database shows the users window as main form, and the program returns 0 once that
 * window closes. Scripted dialogs record every box.
 */
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/db/tests/testdb.h"
#include "platform/gui/application.h"
#include "platform/gui/testing/scripted_dialogs.h"
#include "platform/rtl/text.h"
#include "securitytool/gardolinmain.h"
#include "securitytool/securityf.h"
#include "securitytool/tests/users_uisupport.h"

namespace securitytool::testing {
namespace {

// Checks every top-level widget, so a window left visible by a failed start is caught whichever
// one it is.
bool AnyWindowVisible() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) return true;
  }
  return false;
}

// A database that cannot be opened: the box says which and why, no window
// is made, and the program ends with status 1.
TEST(Start, UnopenableDatabaseEndsWithTheReasonAndNoWindow) {
  struct Case {
    const char* name;
    std::string ib_path;
    std::string expected_start;
  } cases[] = {
      {"missing file", "/nonexistent/orvanta.fdb",
       "Ошибка открытия базы данных.\r\nБаза: /nonexistent/orvanta.fdb.\r\n"},
      {"empty path", "", "Ошибка открытия базы данных.\r\nБаза: Неизвестная база данных.\r\n"},
  };
  // Each case gets its own registry and dialogs and resets the application, so no case sees
  // another's state.
  for (const Case& c : cases) {
    ScratchRegistry registry_dir;
    registry_dir.Put("HKLM.reg", MachineHive(c.ib_path, "user_name=SYSDBA,password=secret-word"));
    gui::testing::ScriptedDialogs dialogs;
    dialogs.Answer(gui::mrOk);
    EXPECT_EQ(GardolinMain(), 1) << c.name;
    ASSERT_EQ(dialogs.Asked().size(), 1u) << c.name;
    const std::string& text = dialogs.Asked()[0].Text;
    EXPECT_EQ(dialogs.Asked()[0].Type, gui::mtError);
    EXPECT_EQ(text.substr(0, c.expected_start.size()), c.expected_start) << rtl::Cp1251ToUtf8(text);
    EXPECT_GT(text.size(), c.expected_start.size()) << c.name << ": the engine's reason is missing";
    // The password from the hive must not leak into the box text.
    EXPECT_EQ(text.find("secret-word"), std::string::npos) << c.name;
    // A failed start leaves no registered users window.
    EXPECT_EQ(frmSecurity, nullptr);
    EXPECT_FALSE(AnyWindowVisible()) << c.name;
    gui::Application().Reset();
  }
}

// IBPath of the wrong value type: two boxes are answered, and the first must be the settings-read
// error.
TEST(Start, UnreadableSettingsAreReported) {
  ScratchRegistry registry_dir;
  registry_dir.Put("HKLM.reg",
                   "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\KELVRATH\\Orvanta\\Constructor]\r\n"
                   "\"IBPath\"=dword:00000001\r\n");
  gui::testing::ScriptedDialogs dialogs;
  dialogs.Answer(gui::mrOk);
  dialogs.Answer(gui::mrOk);
  EXPECT_EQ(GardolinMain(), 1);
  ASSERT_EQ(dialogs.Asked().size(), 2u);
  EXPECT_EQ(dialogs.Asked()[0].Text, "Ошибка чтения настроек системы.");
  gui::Application().Reset();
}

TEST(Start, RunsUntilTheWindowCloses) {
  ScratchRegistry registry_dir;
  registry_dir.Put("HKLM.reg",
                   MachineHive(FreshDatabase(), std::string("user_name=SYSDBA,password=") + db::testing::kServerPassword));
  gui::testing::ScriptedDialogs dialogs;
  bool seen = false;
  // Queued before GardolinMain enters its event loop, this runs once the loop starts, checks that
  // the window is shown as main form, and closes it to end the loop.
  QTimer::singleShot(0, [&] {
    seen = frmSecurity && frmSecurity->isVisible() && gui::Application().MainForm == frmSecurity;
    if (frmSecurity) frmSecurity->Close();
  });
  EXPECT_EQ(GardolinMain(), 0);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(dialogs.Asked().empty());
  EXPECT_FALSE(AnyWindowVisible());
  // The application title is left as the users window's caption.
  EXPECT_EQ(gui::Application().Title, "Orvanta: Безопасность");
  gui::Application().Reset();
}

}  // namespace
}  // namespace securitytool::testing
