/*
 * Tests the gui layer's widgets on a live QApplication. The cases cover the cp1251 to UTF-16
 * crossing, actions with their update, shortcut and error handling, tool bar buttons, and a page
 * control with its tabs hidden. They also cover the application's run and terminate, the closing
 * of forms, and the real message box answered through keys. Tests that touch the shared
 * Application call Reset at their end, so no state carries over into the next test.
 */
#include <QApplication>
#include <QLineEdit>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gui/actions.h"
#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/form.h"
#include "platform/gui/pagecontrol.h"
#include "platform/gui/qtext.h"
#include "platform/gui/testing/scripted_dialogs.h"
#include "platform/gui/toolbar.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace gui {
namespace {

TEST(Text, Cp1251CrossesToQtAndBack) {
  std::string text = "Orvanta: Бе";
  // Letters and the numero sign, each a single cp1251 byte, must come out as their Unicode code
  // points.
  EXPECT_EQ(ToQ("Ёё№").toStdU16String(), u"\u0401\u0451\u2116");
  QString q = ToQ(text);
  EXPECT_EQ(q, QStringLiteral("Orvanta: ") + QChar(0x0411) + QChar(0x0435));
  EXPECT_EQ(FromQ(q), text);
  EXPECT_TRUE(FitsCp1251(q));
  EXPECT_FALSE(FitsCp1251(QString(QChar(0x4E2D))));  // a CJK character
  EXPECT_TRUE(FitsCp1251(QStringLiteral("?")));
}

// A form with one line editor and one action.
class ActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&form);
    editor = new QLineEdit(&form);
    layout->addWidget(editor);
    back.SetCaption("Назад");
    back.SetHint("Назад");
    back.SetShortCut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    // OnUpdate sets Enabled from the fixture's flag and counts its calls, so a test can flip
    // enabled and watch the action follow.
    back.OnUpdate = [this](TAction& a) {
      ++updates;
      a.SetEnabled(enabled);
    };
    back.OnExecute = [this](TAction&) { ++runs; };
    form.show();
    QApplication::setActiveWindow(&form);
    editor->setFocus();
  }
  // Reset clears what this test left in the shared Application.
  void TearDown() override { Application().Reset(); }

  TForm form;
  // Members are built in declaration order: form before list, and list before back, which list.Add
  // creates.
  TActionList list{&form};
  TAction& back = list.Add("actBack");
  QLineEdit* editor = nullptr;
  bool enabled = true;
  int updates = 0;
  int runs = 0;
};

TEST_F(ActionTest, ExecuteUpdatesFirstAndRunsOnlyWhenEnabled) {
  EXPECT_TRUE(back.Execute());
  EXPECT_EQ(runs, 1);
  enabled = false;
  EXPECT_FALSE(back.Execute());
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(back.Enabled());
  // Each Execute ran OnUpdate once before deciding whether to run, which gives two updates for two
  // calls.
  EXPECT_EQ(updates, 2);
}

TEST_F(ActionTest, ShortcutWinsOverTheEditorsUndo) {
  QTest::keyClicks(editor, "abc");
  // Ctrl+Z must reach the action rather than the line edit's undo, which would have changed the
  // text.
  QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(editor->text(), QStringLiteral("abc"));
  // Disabled, the key still belongs to the action: no undo either.
  enabled = false;
  QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(editor->text(), QStringLiteral("abc"));
}

TEST_F(ActionTest, UpdateRunsAfterAnEvent) {
  int before = updates;
  QTest::keyClick(editor, Qt::Key_A);
  // The update is driven from the event loop after the key, so pending events are processed before
  // the count is read.
  QCoreApplication::processEvents();
  EXPECT_GT(updates, before);
  enabled = false;
  QTest::keyClick(editor, Qt::Key_B);
  QCoreApplication::processEvents();
  EXPECT_FALSE(back.Qt()->isEnabled());
}

TEST_F(ActionTest, AnExceptionFromAHandlerEndsInTheErrorBox) {
  back.OnExecute = [](TAction&) { throw rtl::Exception("Ошибка сохранения изменений."); };
  testing::ScriptedDialogs dialogs;
  dialogs.Answer(mrOk);
  // Triggering the QAction runs OnExecute. The thrown exception must end in exactly one error box,
  // with only an OK button and the exception's message as its text.
  back.Qt()->trigger();
  ASSERT_EQ(dialogs.Asked().size(), 1u);
  EXPECT_EQ(dialogs.Asked()[0].Text, "Ошибка сохранения изменений.");
  EXPECT_EQ(dialogs.Asked()[0].Type, mtError);
  EXPECT_EQ(dialogs.Asked()[0].Buttons, static_cast<TMsgDlgButtons>(mbOK));
}

TEST(ToolBar, ButtonsHaveTheirSizeAndPicturesAndHideWithTheirAction) {
  TForm form;
  TActionList list(&form);
  TImageList normal(20, 20), disabled(20, 20);
  QPixmap red(20, 20), grey(20, 20);
  red.fill(Qt::red);
  grey.fill(Qt::gray);
  normal.Add(red);
  disabled.Add(grey);
  list.SetImages(&normal);
  list.SetDisabledImages(&disabled);
  TAction& save = list.Add("actSave");
  save.SetImageIndex(0);
  save.SetHint("Сохранить");
  TAction& secure = list.Add("actSecure");
  secure.SetVisible(false);
  // The buttons are 30 by 26, with 20-pixel pictures.
  TToolBar bar(&form, 30, 26, 20);
  QWidget* save_button = bar.AddButton(save);
  bar.AddSeparator(false);
  QWidget* secure_button = bar.AddButton(secure);
  form.show();
  ASSERT_NE(save_button, nullptr);
  EXPECT_EQ(save_button->size(), QSize(30, 26));
  EXPECT_EQ(FromQ(save_button->toolTip()), "Сохранить");
  // The hidden action's button may be missing or hidden; either case passes.
  EXPECT_FALSE(secure_button && secure_button->isVisible());
  QIcon icon = save.Qt()->icon();
  EXPECT_EQ(icon.pixmap(20, 20, QIcon::Normal).toImage().pixelColor(5, 5), QColor(Qt::red));
  // The disabled image list supplies the icon's Disabled mode: grey there, red in Normal.
  EXPECT_EQ(icon.pixmap(20, 20, QIcon::Disabled).toImage().pixelColor(5, 5), QColor(Qt::gray));
  Application().Reset();
}

TEST(PageControl, WithEveryTabHiddenThePageFillsTheControl) {
  TPageControl pages;
  QWidget* general = pages.AddPage("Общие");
  pages.SetTabVisible(0, false);
  pages.SetActivePage(general);
  pages.resize(300, 200);
  pages.show();
  EXPECT_FALSE(pages.tabBar()->isVisible());
  EXPECT_FALSE(pages.TabVisible(0));
  EXPECT_EQ(pages.ActivePage(), general);
  EXPECT_TRUE(general->isVisible());
  // The control is 200 pixels high, so at least 190 means no strip is kept for the tab bar.
  EXPECT_GE(general->height(), 190);
}

TEST(Application, TerminateBeforeRunShowsNoWindow) {
  TForm form;
  ASSERT_EQ(Application().MainForm, &form);
  bool shown = false;
  form.OnShow = [&] { shown = true; };
  // Terminate before Run makes Run return without ever showing the main form.
  Application().Terminate();
  Application().Run();
  EXPECT_FALSE(shown);
  EXPECT_FALSE(form.isVisible());
  Application().Reset();
}

TEST(Application, RunEndsWhenTheMainFormCloses) {
  TForm form;
  int shows = 0;
  form.OnShow = [&] {
    ++shows;
    // The form closes on the next turn of the loop, after the show has finished; Run must then
    // return.
    QTimer::singleShot(0, &form, [&] { form.Close(); });
  };
  Application().Run();
  EXPECT_EQ(shows, 1);
  EXPECT_FALSE(form.isVisible());
  Application().Reset();
}

TEST(Form, CloseQueryCanRefuse) {
  TForm form;
  bool allow = false;
  int closed = 0;
  // OnCloseQuery gets can_close by reference and may refuse the close; OnClosed fires only for the
  // close that goes through.
  form.OnCloseQuery = [&](bool& can_close) { can_close = allow; };
  form.OnClosed = [&] { ++closed; };
  form.show();
  EXPECT_FALSE(form.Close());
  EXPECT_TRUE(form.isVisible());
  allow = true;
  EXPECT_TRUE(form.Close());
  EXPECT_EQ(closed, 1);
  Application().Reset();
}

// The real box, answered by keys through the event loop; its buttons are
// Russian.
struct RealBoxCase {
  TMsgDlgButtons buttons;
  int key;
  TModalResult expected;
  std::vector<std::string> texts;  // cp1251, sorted
};

TEST(MessageBox, KeysGiveTheseAnswers) {
  // Escape gives mrCancel even when there is no Cancel button, and buttons 0 shows a lone OK.
  const RealBoxCase cases[] = {
      {mbYesNo, Qt::Key_Return, mrYes, {"Да", "Нет"}},  // the first button is the default
      {mbYesNo, Qt::Key_Escape, mrCancel, {"Да", "Нет"}},  // Escape is no answer, not No
      {mbYesNoCancel, Qt::Key_Escape, mrCancel, {"Да", "Нет", "Отмена"}},
      {mbOK, Qt::Key_Return, mrOk, {"OK"}},
      {0, Qt::Key_Return, mrOk, {"OK"}},
  };
  // An empty handler makes MessageDlg open the real QMessageBox; the test main's failing handler
  // is put back at the end.
  TMessageDlgHandler previous = SetMessageDlgHandler({});
  Application().Title = "Orvanta: Безопасность";
  for (const RealBoxCase& c : cases) {
    std::string text;
    std::vector<std::string> buttons;
    // The key press is queued before the box opens, because MessageDlg blocks in the box's loop
    // until the key arrives.
    testing::PressInModalLater(c.key, &text, &buttons);
    EXPECT_EQ(MessageDlg("Сохранить изменения?", mtConfirmation, c.buttons), c.expected) << c.key;
    EXPECT_EQ(rtl::Utf8ToCp1251(text), "Сохранить изменения?");
    for (std::string& b : buttons) b = rtl::Utf8ToCp1251(b);
    // The texts are sorted because the order of QMessageBox::buttons follows the platform's button
    // layout.
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, c.texts) << c.buttons;
  }
  SetMessageDlgHandler(std::move(previous));
}

}  // namespace
}  // namespace gui
