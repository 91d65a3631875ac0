/*
 * Tests the placement storage through a test form that has the users window's class name and
 * designed bounds, over a scratch registry directory. Each test may seed values under the form's
 * section, then opens the form and checks the restored geometry and state. Others close or destroy
 * it and check what reached the current-user hive file, both the values and their order. Scripted
 * dialogs answer the error boxes a malformed hive brings. ParsePositionWords is tested on its own
 * for splitting and defaults.
 */
#include "securitytool/placemnt.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <memory>

#include "platform/gui/application.h"
#include "platform/gui/testing/scripted_dialogs.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/registry_support.h"

namespace securitytool {
namespace {

// The same key the users window uses; values go under a section named after the form's class name.
const char kKey[] = "SOFTWARE\\Kelvrath\\Orvanta\\Constructor";
const char kSection[] = "TfrmSecurity";
// NormPos stores left, top, right, bottom, so these bounds save as 394,248,714,516: right 394+320
// and bottom 248+268.
const QRect kDesigned(394, 248, 320, 268);

// Counts shows and placement saves and refuses to close while allow_close is false, so the tests
// can see when the storage acts.
class TTestForm : public gui::TForm {
 public:
  TTestForm() : storage(*this) {
    SetDesignedBounds(kDesigned.x(), kDesigned.y(), kDesigned.width(), kDesigned.height());
    storage.IniFileName = kKey;
    storage.OnSavePlacement = [this] { ++saves; };
    OnShow = [this] { ++shows; };
    OnCloseQuery = [this](bool& can_close) { can_close = allow_close; };
    storage.Loaded();
  }
  ~TTestForm() override { DoDestroy(); }
  std::string ClassName() const override { return "TfrmSecurity"; }

  TFormStorage storage;
  bool allow_close = true;
  int shows = 0;
  int saves = 0;
};

// The suffix of the per-resolution value names, such as (1024x768) for a primary screen of that
// size.
std::string Resolution() {
  QSize s = QGuiApplication::primaryScreen()->geometry().size();
  return "(" + std::to_string(s.width()) + "x" + std::to_string(s.height()) + ")";
}

class PlacementTest : public ::testing::Test {
 protected:
  void TearDown() override { gui::Application().Reset(); }

  void Store(std::initializer_list<std::pair<std::string, std::string>> values) {
    registry::TRegIniFile ini(kKey);
    for (auto& [name, text] : values) ini.WriteString(kSection, name, text);
  }
  std::string Stored(const std::string& name) {
    return registry::TRegIniFile(kKey, registry::TRegIniFile::Access::Read).ReadString(kSection, name, "<none>");
  }
  // Events are processed once after show so the restored placement has taken effect before the
  // test reads it.
  std::unique_ptr<TTestForm> Open() {
    auto form = std::make_unique<TTestForm>();
    form->show();
    QCoreApplication::processEvents();
    return form;
  }

  registry::ScratchRegistry registry_dir;
  gui::testing::ScriptedDialogs dialogs;
};

// With nothing stored, the form opens at the designed bounds and closing writes the nine expected
// values under the section.
TEST_F(PlacementTest, FirstRunOpensAsDesignedAndCloseWritesAllNineValuesInOrder) {
  auto form = Open();
  EXPECT_EQ(form->geometry(), kDesigned);
  EXPECT_EQ(form->windowState(), Qt::WindowNoState);
  EXPECT_EQ(form->shows, 1);
  ASSERT_TRUE(form->Close());
  EXPECT_EQ(form->saves, 1);
  std::string r = Resolution();
  const std::pair<std::string, std::string> expected[] = {
      {"FormVersion", "0"},
      {"Flags", "0"},
      {"ShowCmd", "1"},
      {"PixelsPerInch", "96"},
      {"MinMaxPos" + r, "-1,-1,-1,-1"},
      {"MinMaxPos", "-1,-1,-1,-1"},
      {"NormPos" + r, "394,248,714,516"},
      {"NormPos", "394,248,714,516"},
      {"Visible", "0"},
  };
  std::string file = registry_dir.Get("HKCU.reg");
  size_t at = file.find("[HKEY_CURRENT_USER\\SOFTWARE\\Kelvrath\\Orvanta\\Constructor\\TfrmSecurity]");
  ASSERT_NE(at, std::string::npos) << file;
  // Each value must be found in the file after the previous one, searching forward from the
  // section header, which pins their order.
  for (auto& [name, text] : expected) {
    EXPECT_EQ(Stored(name), text) << name;
    size_t next = file.find("\"" + name + "\"=\"" + text + "\"", at);
    EXPECT_NE(next, std::string::npos) << name << " out of order in\n" << file;
    at = next;
  }
}

struct RestoreCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> values;
  QRect geometry;
  Qt::WindowStates state;
};

TEST_F(PlacementTest, RestoreTable) {
  std::string r = Resolution();
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The table pins these rules. The value for the current resolution beats the plain one. Another
  // stored density keeps the designed bounds but still applies ShowCmd. A rectangle off screen,
  // with too little title strip showing, or with right before left is ignored. An oversized one is
  // clipped to the screen, a negative height becomes 1, and a right edge beyond 32 bits takes the
  // designed 714, giving width 714-10=704.
  const RestoreCase cases[] = {
      {"commas", {{"NormPos", "10,20,330,288"}, {"PixelsPerInch", "96"}}, {10, 20, 320, 268}, {}},
      {"blanks", {{"NormPos", "10 20 330 288"}, {"PixelsPerInch", "96"}}, {10, 20, 320, 268}, {}},
      {"this resolution wins",
       {{"NormPos" + r, "30,40,430,340"}, {"NormPos", "10,20,330,288"}},
       {30, 40, 400, 300},
       {}},
      {"another resolution: the plain value",
       {{"NormPos(1x1)", "30,40,430,340"}, {"NormPos", "10,20,330,288"}},
       {10, 20, 320, 268},
       {}},
      {"another density: not moved, state applied",
       {{"NormPos", "10,20,330,288"}, {"PixelsPerInch", "120"}, {"ShowCmd", "3"}},
       kDesigned,
       Qt::WindowMaximized},
      {"maximised", {{"ShowCmd", "3"}}, kDesigned, Qt::WindowMaximized},
      {"show command 9 is normal", {{"ShowCmd", "9"}}, kDesigned, {}},
      {"unknown show command", {{"ShowCmd", "4"}}, kDesigned, {}},
      // (The offscreen platform nudges a window left of x=2 or above y=2
      // onto the screen by its 2-pixel frame: these cases stay clear of it.)
      {"off every screen", {{"NormPos", "-5000,-5000,-4680,-4732"}}, kDesigned, {}},
      {"title strip 40 pixels on screen", {{"NormPos", "760,100,1080,368"}}, kDesigned, {}},
      {"title strip 60 pixels on screen", {{"NormPos", "740,100,1060,368"}}, {740, 100, 320, 268}, {}},
      {"above the screen", {{"NormPos", "10,-20,330,248"}}, kDesigned, {}},
      {"below the screen", {{"NormPos", "10,790,330,1058"}}, kDesigned, {}},
      {"right before left", {{"NormPos", "330,288,10,20"}}, kDesigned, {}},
      {"huge", {{"NormPos", "5,5,100005,100005"}}, {5, 5, screen.width(), screen.height()}, {}},
      {"negative height", {{"NormPos", "10,20,330,-500"}}, {10, 20, 320, 1}, {}},
      {"outside 32 bits", {{"NormPos", "10,20,99999999999,288"}}, {10, 20, 704, 268}, {}},
      {"full 32-bit span",
       {{"NormPos", "-2147483648,0,2147483647,100"}},
       {394, 248, screen.width(), 100},
       {}},
      {"garbage", {{"NormPos", "abc,;;,x"}, {"ShowCmd", "99999999999"}}, kDesigned, {}},
      {"empty text", {{"NormPos", ""}}, kDesigned, {}},
  };
  for (const RestoreCase& c : cases) {
    // Each case starts from an empty hive, so no case sees another's values.
    registry_dir.Put("HKCU.reg", "REGEDIT4\r\n");
    for (auto& [name, text] : c.values) Store({{name, text}});
    auto form = Open();
    EXPECT_EQ(form->normalGeometry(), c.geometry) << c.name;
    // Only the maximised and minimised bits are compared, so other state flags the platform sets
    // do not matter.
    EXPECT_EQ(form->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized), c.state) << c.name;
    EXPECT_EQ(form->shows, 1) << c.name;
  }
}

// ShowCmd 2 on the program's main form leaves it minimised once the queued events have run.
TEST_F(PlacementTest, MinimisedMainFormStartsTheProgramMinimised) {
  Store({{"ShowCmd", "2"}});
  auto form = Open();
  ASSERT_EQ(gui::Application().MainForm, form.get());
  QCoreApplication::processEvents();
  EXPECT_TRUE(form->isMinimized());
}

// Saving, reopening and closing again unchanged rewrites the hive byte for byte; 57+411=468 and
// 61+303=364 give the stored right and bottom.
TEST_F(PlacementTest, ExactRoundTrip) {
  {
    auto form = Open();
    form->setGeometry(57, 61, 411, 303);
    ASSERT_TRUE(form->Close());
  }
  std::string saved = registry_dir.Get("HKCU.reg");
  EXPECT_EQ(Stored("NormPos"), "57,61,468,364");
  auto form = Open();
  EXPECT_EQ(form->geometry(), QRect(57, 61, 411, 303));
  ASSERT_TRUE(form->Close());
  EXPECT_EQ(registry_dir.Get("HKCU.reg"), saved);
}

// A maximised window stores ShowCmd 3 with its normal rectangle, not the maximised one, and
// reopens maximised over that rectangle.
TEST_F(PlacementTest, MaximisedStateRoundTrips) {
  {
    auto form = Open();
    form->setWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(form->Close());
  }
  EXPECT_EQ(Stored("ShowCmd"), "3");
  EXPECT_EQ(Stored("NormPos"), "394,248,714,516");
  auto form = Open();
  EXPECT_TRUE(form->isMaximized());
  EXPECT_EQ(form->normalGeometry(), kDesigned);
}

// A refused close writes nothing. The later close saves once, and the destroy after it adds no
// save, leaving Visible at 0.
TEST_F(PlacementTest, CancelledCloseSavesNothingAndTheLaterCloseSavesOnce) {
  auto form = Open();
  form->allow_close = false;
  EXPECT_FALSE(form->Close());
  EXPECT_EQ(form->saves, 0);
  EXPECT_EQ(Stored("NormPos"), "<none>");
  form->allow_close = true;
  EXPECT_TRUE(form->Close());
  EXPECT_EQ(form->saves, 1);
  form.reset();  // already saved since the restore: the destroy saves nothing
  EXPECT_EQ(Stored("Visible"), "0");
}

// Destroying a shown form without Close still saves, and records it as visible.
TEST_F(PlacementTest, DestroyWithoutCloseSavesWithVisibleSet) {
  auto form = Open();
  form.reset();
  EXPECT_EQ(Stored("Visible"), "1");
  EXPECT_EQ(Stored("ShowCmd"), "1");
}

// A form that was never shown writes nothing, not even FormVersion.
TEST_F(PlacementTest, NeverShownSavesNothing) {
  { TTestForm form; }
  EXPECT_EQ(Stored("FormVersion"), "<none>");
}

const char kBadHive[] = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\X]\r\n\"a\"=bogus:1\r\n";

// A hive that fails to parse at show gives one error box naming the file and the designed bounds,
// and closing writes nothing over the file.
TEST_F(PlacementTest, MalformedHiveAtShowIsReportedAndTheFormShowsAsDesigned) {
  registry_dir.Put("HKCU.reg", kBadHive);
  dialogs.Answer(gui::mrOk);
  auto form = Open();
  ASSERT_EQ(dialogs.Asked().size(), 1u);
  EXPECT_EQ(dialogs.Asked()[0].Type, gui::mtError);
  EXPECT_NE(dialogs.Asked()[0].Text.find("HKCU.reg"), std::string::npos) << dialogs.AskedTexts()[0];
  EXPECT_EQ(form->geometry(), kDesigned);
  EXPECT_EQ(form->shows, 1);
  // Nothing was restored, so nothing is saved over the file.
  EXPECT_TRUE(form->Close());
  EXPECT_EQ(dialogs.Asked().size(), 1u);
  EXPECT_EQ(registry_dir.Get("HKCU.reg"), kBadHive);
}

// A hive broken between show and close is reported and left byte for byte as it was.
TEST_F(PlacementTest, MalformedHiveAtCloseIsReportedAndNeverOverwritten) {
  auto form = Open();
  registry_dir.Put("HKCU.reg", kBadHive);
  dialogs.Answer(gui::mrOk);
  EXPECT_TRUE(form->Close());
  ASSERT_EQ(dialogs.Asked().size(), 1u);
  EXPECT_EQ(dialogs.Asked()[0].Type, gui::mtError);
  EXPECT_EQ(registry_dir.Get("HKCU.reg"), kBadHive);
  // The failed save leaves the placement unsaved: the destroy tries again.
  dialogs.Answer(gui::mrOk);
  form.reset();
  EXPECT_EQ(dialogs.Asked().size(), 2u);
  EXPECT_EQ(registry_dir.Get("HKCU.reg"), kBadHive);
}

// Words split at any run of blanks and commas and only the first four count. A word that is not a
// number, lies outside 32 bits or is missing takes the default for its position.
TEST(PositionWords, SplitAtBlanksAndCommasWithDefaults) {
  struct Case {
    const char* text;
    std::vector<int32_t> expected;
  } cases[] = {
      {"1,2,3,4", {1, 2, 3, 4}},
      {"  1 ,, 2   3,4,5", {1, 2, 3, 4}},
      {"1,2", {1, 2, 7, 8}},
      {"1,x,3,4", {1, 6, 3, 4}},
      {"2147483647,-2147483648,2147483648,-2147483649", {2147483647, -2147483647 - 1, 7, 8}},
      {"", {5, 6, 7, 8}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParsePositionWords(c.text, {5, 6, 7, 8}), c.expected) << c.text;
}

}  // namespace
}  // namespace securitytool
