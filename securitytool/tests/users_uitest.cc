/*
 * Drives the users window end to end against a real database. Each test starts from the fixture's
 * fresh copy, which holds the single row kIvanov, and acts through the form's actions, typed keys
 * and scripted message boxes. It then checks the grid, the data set's state and what a second
 * attachment sees committed. Edits stay pending in the data module until actSave, so Committed()
 * is how tests tell saved from unsaved. Tests that leave edits pending drop them with actBack
 * before ending. The later groups cover the window placement in the registry, the prompt on
 * leaving for another window, and SaveErrorText's mapping of engine errors to messages.
 */
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "platform/gui/application.h"
#include "platform/gui/qtext.h"
#include "platform/registry/registry.h"
#include "platform/rtl/text.h"
#include "securitytool/tests/users_uisupport.h"

namespace securitytool::testing {
namespace {

using gui::mrCancel;
using gui::mrNo;
using gui::mrOk;
using gui::mrYes;

// This is the only row of the sample database, in Committed()'s LOGIN|FULL_NAME form; its key UI
// is 1, which the conflict tests rely on.
const std::string kIvanov = "OFFICE\\ivanov|Иванов Иван Иванович";

TEST_F(UsersTest, OpensOnTheUsersWithTitledColumns) {
  EXPECT_EQ(form->Caption(), "Orvanta: Безопасность");
  // The login column's title ends in a space, and the comparison is exact.
  EXPECT_EQ(gui::FromQ(form->DBGrid->model()->headerData(0, Qt::Horizontal).toString()), "Имя пользователя Windows ");
  EXPECT_EQ(gui::FromQ(form->DBGrid->model()->headerData(1, Qt::Horizontal).toString()), "Полное имя");
  EXPECT_EQ(Column(0), std::vector<std::string>{"OFFICE\\ivanov"});
  // The secure action and the first tab stay hidden, so only the users grid is shown.
  EXPECT_FALSE(form->actSecure.Visible());
  EXPECT_TRUE(form->DBGrid->isVisible());
  EXPECT_FALSE(form->PageControl->TabVisible(0));
}

// From the first show on, the columns are as wide as Refresh makes them:
// the login column shows its whole title.
TEST_F(UsersTest, AtFirstShowTheLoginColumnFitsItsTitle) {
  QHeaderView* header = form->DBGrid->horizontalHeader();
  const QString title = form->DBGrid->model()->headerData(0, Qt::Horizontal).toString();
  // The width must cover both the title's text advance and the header's own size hint, and a later
  // Refresh must leave it unchanged.
  const int first = form->DBGrid->columnWidth(0);
  EXPECT_GE(first, header->fontMetrics().horizontalAdvance(title));
  EXPECT_GE(first, header->sectionSizeHint(0));
  ASSERT_TRUE(form->actRefresh.Execute());
  EXPECT_EQ(form->DBGrid->columnWidth(0), first);
}

// The first window (no placement stored) shows every column of the users
// whole: from the row header to the end of the last column, all lies within
// the grid's viewport, though the designed size is narrower.
TEST_F(UsersTest, TheFirstWindowShowsEveryColumnWhole) {
  // Pending events are processed first, so the layout from the first show has settled before
  // widths are read.
  QCoreApplication::processEvents();
  gui::TDBGrid& grid = *form->DBGrid;
  const int columns = grid.horizontalHeader()->count();
  ASSERT_GE(columns, 2);
  for (int c = 0; c < columns; ++c) {
    // Hidden columns have no place in the viewport and are skipped.
    if (grid.isColumnHidden(c)) continue;
    EXPECT_GE(grid.columnViewportPosition(c), 0) << c;
    EXPECT_LE(grid.columnViewportPosition(c) + grid.columnWidth(c), grid.viewport()->width())
        << "column " << c << " of " << columns << " in a window " << form->width() << " wide";
  }
  EXPECT_EQ(form->height(), 268);
}

// The enabled actions in each state of the data set.
TEST_F(UsersTest, EnabledActionsTable) {
  // Each row names a state, the steps that reach it and the expected flags: new_ is actNew,
  // edit_delete is actEdit and actDelete, save_back is actSave and actBack.
  struct Row {
    const char* situation;
    std::function<void()> arrange;
    bool new_, edit_delete, save_back, refresh;
  };
  // Across the rows, Save and Back always agree, and Refresh is enabled only when nothing is
  // pending and no row is being edited or inserted.
  const Row rows[] = {
      {"browse, nothing pending, rows", [] {}, true, true, false, true},
      {"browse, pending", [&] { dm->ibdsUsers.Delete(); }, true, false, true, false},
      {"edit", [&] { form->actEdit.Execute(); }, false, false, true, false},
      {"insert", [&] { form->actNew.Execute(); }, false, false, true, false},
      {"browse, pending, rows", [&] { AddRow("petrov", ""); }, true, true, true, false},
      {"browse, nothing pending, no rows",
       [&] {
         // The delete is committed by the second attachment and the refresh empties the grid, so
         // nothing is pending.
         OtherExecute("delete from USERS");
         form->actRefresh.Execute();
       },
       true, false, false, true},
  };
  for (const Row& r : rows) {
    form->actBack.Execute();  // back to browse, nothing pending
    // One Back only cancels an open edit or insert, and the second drops the pending updates, so
    // both are needed whatever the previous row left.
    form->actBack.Execute();
    // The resets undo only unsaved state, not the committed delete, which is why the empty-table
    // row comes last.
    r.arrange();
    EXPECT_EQ(Enabled(form->actNew), r.new_) << r.situation;
    EXPECT_EQ(Enabled(form->actEdit), r.edit_delete) << r.situation;
    EXPECT_EQ(Enabled(form->actDelete), r.edit_delete) << r.situation;
    EXPECT_EQ(Enabled(form->actSave), r.save_back) << r.situation;
    EXPECT_EQ(Enabled(form->actBack), r.save_back) << r.situation;
    EXPECT_EQ(Enabled(form->actRefresh), r.refresh) << r.situation;
  }
}

TEST_F(UsersTest, AddTypedInCyrillicAndSave) {
  ASSERT_TRUE(form->actNew.Execute());
  // The new row has its key from the generator before it is saved; a
  // cancelled one leaves a gap.
  EXPECT_EQ(dm->ibdsUsers.FieldByName("UI").AsInteger(), 101);
  ASSERT_TRUE(form->actBack.Execute());
  ASSERT_TRUE(form->actNew.Execute());
  EXPECT_EQ(dm->ibdsUsers.FieldByName("UI").AsInteger(), 102);
  // The logins go in as typed key text, including ё, through the grid's editor.
  TypeInCell(0, gui::ToQ("OFFICE\\ёлкин"));
  TypeInCell(1, gui::ToQ("Ёлкин Пётр"));
  EXPECT_EQ(Column(0)[0], "OFFICE\\ёлкин");
  ASSERT_TRUE(form->actSave.Execute());
  // The streamed text is evaluated only when the expectation fails, that is, when Asked() is not
  // empty, so indexing [0] is reached only then.
  EXPECT_TRUE(dialogs.Asked().empty()) << dialogs.AskedTexts()[0];
  EXPECT_EQ(Committed(), (std::vector<std::string>{kIvanov, "OFFICE\\ёлкин|Ёлкин Пётр"}));
  // Nothing is pending after the save, so Save is disabled again.
  EXPECT_FALSE(Enabled(form->actSave));
}

TEST_F(UsersTest, SaveTakesTheOpenEditorsTextAndPostsTheRow) {
  ASSERT_TRUE(form->actEdit.Execute());
  // With commit false, the typed text sits only in the open editor, not in the row, and Ctrl+S
  // must take it from there.
  TypeInCell(1, gui::ToQ("Сидоров"), /*commit=*/false);
  ASSERT_NE(form->DBGrid->Editor(), nullptr);
  QTest::keyClick(form->DBGrid->Editor(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(Committed(), std::vector<std::string>{"OFFICE\\ivanov|Сидоров"});
  EXPECT_EQ(dm->ibdsUsers.State(), db::dsBrowse);
}

TEST_F(UsersTest, CtrlZInTheEditorRunsBackNotTheEditorsUndo) {
  // Typing into a cell of the current row puts the data set into edit state without actEdit.
  TypeInCell(1, gui::ToQ("Петров"), /*commit=*/false);
  ASSERT_EQ(dm->ibdsUsers.State(), db::dsEdit);
  // Ctrl+Z must reach actBack rather than the line edit's own undo: the editor closes and the old
  // full name shows again.
  QTest::keyClick(form->DBGrid->Editor(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(dm->ibdsUsers.State(), db::dsBrowse);
  EXPECT_EQ(form->DBGrid->Editor(), nullptr);
  EXPECT_EQ(Column(1), std::vector<std::string>{"Иванов Иван Иванович"});
}

TEST_F(UsersTest, DeleteAskedYesAndNo) {
  // Each answer is scripted before the action that shows its box.
  dialogs.Answer(mrNo);
  ASSERT_TRUE(form->actDelete.Execute());
  EXPECT_EQ(dialogs.Asked().back().Text, "Удалить выделенный элемент?");
  EXPECT_EQ(dialogs.Asked().back().Buttons, gui::mbYesNo);
  EXPECT_EQ(Column(0).size(), 1u);
  // Answering No keeps the row and leaves nothing pending.
  EXPECT_FALSE(Enabled(form->actSave));

  dialogs.Answer(mrYes);
  ASSERT_TRUE(form->actDelete.Execute());
  // Yes removes the row from the grid only: the delete stays pending, and Committed still lists
  // the row until actSave.
  EXPECT_TRUE(Column(0).empty());
  EXPECT_TRUE(Enabled(form->actSave));
  EXPECT_FALSE(Enabled(form->actRefresh));
  EXPECT_EQ(Committed(), std::vector<std::string>{kIvanov});
  ASSERT_TRUE(form->actSave.Execute());
  EXPECT_TRUE(Committed().empty());
}

TEST_F(UsersTest, BackInEditStateDropsOnlyTheRowInBrowseStateEverything) {
  AddRow("petrov", "Петров");
  AddRow("sidorov", "Сидоров");
  ASSERT_TRUE(form->actNew.Execute());
  // The first Back only cancels the open insert. The two posted rows stay, making three with
  // kIvanov, and Back stays enabled because they are pending.
  ASSERT_TRUE(form->actBack.Execute());
  EXPECT_EQ(Column(0).size(), 3u);
  EXPECT_TRUE(Enabled(form->actBack));
  // In browse state, Back drops all pending updates.
  ASSERT_TRUE(form->actBack.Execute());
  EXPECT_EQ(Column(0), std::vector<std::string>{"OFFICE\\ivanov"});
  EXPECT_FALSE(Enabled(form->actBack));
}

TEST_F(UsersTest, RefreshStaysOnTheSameUserAfterAnotherProgramAddsRows) {
  AddRow("zzz", "Последний");
  ASSERT_TRUE(form->actSave.Execute());
  ASSERT_TRUE(form->actRefresh.Execute());
  dm->ibdsUsers.Last();
  ASSERT_EQ(dm->ibdsUsers.FieldByName("LOGIN").AsString(), "zzz");
  // zzz sorts after OFFICE\ivanov, so it is row 1 of two.
  ASSERT_EQ(CurrentRow(), 1);
  // The rows aaa and bbb sort before both existing rows, so zzz moves from row 1 to row 3; Refresh
  // keeps the same record current, not the same row number.
  OtherExecute("insert into USERS values (500, 'aaa', 'Первый')");
  OtherExecute("insert into USERS values (501, 'bbb', 'Второй')");
  ASSERT_TRUE(form->actRefresh.Execute());
  EXPECT_EQ(Column(0), (std::vector<std::string>{"aaa", "bbb", "OFFICE\\ivanov", "zzz"}));
  EXPECT_EQ(dm->ibdsUsers.FieldByName("LOGIN").AsString(), "zzz");
  EXPECT_EQ(CurrentRow(), 3);
}

TEST_F(UsersTest, RowsComeInLoginOrderLatinFirstCaseIgnored) {
  for (const char* sql : {"insert into USERS values (500, 'Ёлкин', '')",
                          "insert into USERS values (501, 'едоков', '')",
                          "insert into USERS values (502, 'Bob', '')",
                          "insert into USERS values (503, 'alice', '')",
                          "insert into USERS values (504, 'жуков', '')"}) {
    OtherExecute(sql);
  }
  ASSERT_TRUE(form->actRefresh.Execute());
  // Latin logins come before Cyrillic ones, case is ignored (alice before Bob), and ё sorts
  // between е and ж.
  EXPECT_EQ(Column(0), (std::vector<std::string>{"alice", "Bob", "OFFICE\\ivanov", "едоков", "Ёлкин", "жуков"}));
}

// Duplicates by the rules of Windows logins: the save is refused whole.
TEST_F(UsersTest, DuplicateLoginsAreRefusedAndStayPending) {
  // Within each pair the two logins differ only in letter case, for Latin and for Cyrillic with ё.
  const std::pair<const char*, const char*> pairs[] = {{"ivanov", "IVANOV"}, {"Ёлкин", "ёлкин"}};
  for (auto [first, second] : pairs) {
    // x-other adds a non-duplicate row, so the grid holds 4 rows: kIvanov, x-other and the pair.
    AddRow("x-other", "");
    AddRow(first, "");
    AddRow(second, "");
    dialogs.Answer(mrOk);
    ASSERT_TRUE(form->actSave.Execute());
    EXPECT_EQ(dialogs.Asked().back().Type, gui::mtError);
    EXPECT_EQ(Column(0).size(), 4u) << first;
    EXPECT_TRUE(dm->ibdsUsers.UpdatesPending());
    // On a row of the pair, which the box names.
    const std::string login = dm->ibdsUsers.FieldByName("LOGIN").AsString();
    // AnsiSameText accepts either row of the pair, since both equal first when case is ignored.
    EXPECT_TRUE(rtl::AnsiSameText(login, first)) << first;
    EXPECT_EQ(dialogs.Asked().back().Text,
              "Ошибка ввода уникального поля\r\nИмя пользователя Windows «" + login + "» уже есть в списке.")
        << first;
    // Nothing is committed, not even x-other.
    EXPECT_EQ(Committed(), std::vector<std::string>{kIvanov}) << first;
    // In browse state, Back drops all three new rows, so the next pair starts from kIvanov alone.
    ASSERT_TRUE(form->actBack.Execute());
  }
}

TEST_F(UsersTest, ThreeRowsTheSecondFailingLeaveTheDatabaseUnchanged) {
  AddRow("a-first", "");
  // This login equals the stored OFFICE\ivanov when case is ignored, so the second of the three
  // rows collides with the database row.
  AddRow("office\\IVANOV", "");
  AddRow("c-third", "");
  dialogs.Answer(mrOk);
  ASSERT_TRUE(form->actSave.Execute());
  // Only one box is shown, and the data set is left on the failing row.
  EXPECT_EQ(dialogs.AskedTexts().size(), 1u);
  EXPECT_EQ(dm->ibdsUsers.FieldByName("LOGIN").AsString(), "office\\IVANOV");
  EXPECT_EQ(Committed(), std::vector<std::string>{kIvanov});
  // Nothing applied stays behind: dropping the edits and leaving commits
  // nothing either.
  ASSERT_TRUE(form->actBack.Execute());
  form.reset();
  dm.reset();
  EXPECT_EQ(Committed(), std::vector<std::string>{kIvanov});
}

TEST_F(UsersTest, ARowLockedChangedOrDeletedByAnotherProgram) {
  struct Case {
    const char* name;
    const char* sql;
    bool keep_open;
  } cases[] = {
      {"locked", "update USERS set FULL_NAME = 'Занят' where UI = 1", true},
      {"changed", "update USERS set FULL_NAME = 'Другой' where UI = 1", false},
      {"deleted", "delete from USERS where UI = 1", false},
  };
  for (const Case& c : cases) {
    // update or insert matching UI puts back row 1, which the previous case may have changed or
    // deleted, and the refresh reads it anew.
    OtherExecute("update or insert into USERS values (1, 'OFFICE\\ivanov', 'Иванов Иван Иванович') matching (UI)");
    ASSERT_TRUE(form->actRefresh.Execute()) << c.name;
    TypeInCell(1, gui::ToQ("Мой"));
    // The local edit is posted before the other change, so the save meets a row that differs from
    // what was read.
    dm->ibdsUsers.Post();
    // With keep_open, the uncommitted update of the second attachment holds a lock on row 1 while
    // actSave runs.
    OtherExecute(c.sql, c.keep_open);
    dialogs.Answer(mrOk);
    ASSERT_TRUE(form->actSave.Execute());
    ASSERT_FALSE(dialogs.Asked().empty()) << c.name;
    EXPECT_EQ(dialogs.Asked().back().Text, "Запись изменена или занята другим пользователем.") << c.name;
    EXPECT_TRUE(dm->ibdsUsers.UpdatesPending()) << c.name;
    // Without this rollback, the next OtherExecute would run in the same transaction and commit
    // the locking update.
    if (other_tr.InTransaction()) other_tr.Rollback();
    ASSERT_TRUE(form->actBack.Execute());
  }
}

TEST_F(UsersTest, DeletingARowAnotherProgramDeletedIsFine) {
  OtherExecute("delete from USERS where UI = 1");
  dialogs.Answer(mrYes);
  ASSERT_TRUE(form->actDelete.Execute());
  ASSERT_TRUE(form->actSave.Execute());
  // The only box is the delete question: deleting a row that is already gone saves without error
  // and leaves nothing pending.
  EXPECT_EQ(dialogs.Asked().size(), 1u);
  EXPECT_FALSE(dm->ibdsUsers.UpdatesPending());
}

TEST_F(UsersTest, EmptyLoginIsRefusedAndAnUntouchedNewRowDropped) {
  ASSERT_TRUE(form->actNew.Execute());
  ASSERT_TRUE(form->actSave.Execute());  // the untouched row goes
  EXPECT_TRUE(dialogs.Asked().empty());
  EXPECT_EQ(Column(0).size(), 1u);
  EXPECT_EQ(dm->ibdsUsers.State(), db::dsBrowse);

  // An empty login sends no keys to column 0, but the full name makes the row a touched one,
  // unlike the untouched new row above, which was dropped.
  AddRow("", "Без логина");
  dialogs.Answer(mrOk);
  ASSERT_TRUE(form->actSave.Execute());
  EXPECT_EQ(dialogs.Asked().back().Text, "Не задано имя пользователя Windows.");
  // The refused row stays current and keeps its full name.
  EXPECT_EQ(dm->ibdsUsers.FieldByName("FULL_NAME").AsString(), "Без логина");
  EXPECT_EQ(Committed(), std::vector<std::string>{kIvanov});
}

TEST_F(UsersTest, EditorTakesSixtyFourCodePageCharacters) {
  TypeInCell(0, QString(64, QChar(0x0436)), false);  // 64 times Cyrillic zhe
  QLineEdit* editor = form->DBGrid->Editor();
  ASSERT_NE(editor, nullptr);
  QTest::sendKeyEvent(QTest::KeyAction::Click, editor, Qt::Key_unknown, QString(QChar(0x0436)), Qt::NoModifier);
  QTest::sendKeyEvent(QTest::KeyAction::Click, editor, Qt::Key_unknown, QString(QChar(0x4E2D)), Qt::NoModifier);
  // The editor holds 64 characters, and neither of the two further keys changes its text.
  EXPECT_EQ(editor->text(), QString(64, QChar(0x0436)));
  ASSERT_TRUE(form->actSave.Execute());
  // The second attachment reads with lc_ctype=WIN1251, so the login compares as 64 single bytes.
  EXPECT_EQ(Committed(), std::vector<std::string>{std::string(64, '\xE6') + "|Иванов Иван Иванович"});
}

// Closing with pending changes, by the answer given.
struct CloseCase {
  const char* name;
  gui::TModalResult answer;
  bool closes;
  std::vector<std::string> committed;
};

// Each CloseCase runs with the full fixture, and so with its own fresh database.
class CloseTest : public UsersTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, AnswerDecides) {
  const CloseCase& c = GetParam();
  AddRow("petrov", "");
  dialogs.Answer(c.answer);
  // Close returns whether the window actually closed.
  EXPECT_EQ(form->Close(), c.closes);
  EXPECT_EQ(dialogs.Asked().back().Text, "Сохранить изменения?");
  EXPECT_EQ(dialogs.Asked().back().Buttons, gui::mbYesNoCancel);
  EXPECT_EQ(Committed(), c.committed);
  EXPECT_EQ(form->isVisible(), !c.closes);
  if (!c.closes) {
    EXPECT_TRUE(dm->ibdsUsers.UpdatesPending());
  }
  // Two Backs leave nothing pending, whether or not the window closed.
  form->actBack.Execute();
  form->actBack.Execute();
}

// Both Cancel and Escape come back as mrCancel. No closes without saving, and Yes saves petrov
// with an empty full name before closing. The lambda names each instance by its name field.
INSTANTIATE_TEST_SUITE_P(Answers, CloseTest,
                         ::testing::Values(CloseCase{"Cancel", mrCancel, false, {kIvanov}},
                                           // Escape, or the box's close button: no answer
                                           CloseCase{"Escape", mrCancel, false, {kIvanov}},
                                           CloseCase{"No", mrNo, true, {kIvanov}},
                                           CloseCase{"Yes", mrYes, true, {kIvanov, "petrov|"}}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

TEST_F(UsersTest, CloseAnsweredYesWithAFailingSaveStaysOpen) {
  AddRow("office\\IVANOV", "");
  // Yes answers the save question and Ok answers the error box from the failing save, so there are
  // two boxes and the window stays open with the edits pending.
  dialogs.Answer(mrYes);
  dialogs.Answer(mrOk);
  EXPECT_FALSE(form->Close());
  EXPECT_EQ(dialogs.AskedTexts().size(), 2u);
  EXPECT_EQ(dialogs.Asked()[1].Text,
            "Ошибка ввода уникального поля\r\nИмя пользователя Windows «office\\IVANOV» уже есть в списке.");
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(dm->ibdsUsers.UpdatesPending());
  form->actBack.Execute();
}

TEST_F(UsersTest, TheLeavePromptNeverOpensInsideAnother) {
  AddRow("petrov", "");
  // While the close question is open the window loses focus to it and
  // another window: no second prompt.
  gui::TMessageDlgHandler scripted = gui::SetMessageDlgHandler(nullptr);
  int asked = 0;
  gui::SetMessageDlgHandler([&](const std::string& text, gui::TMsgDlgType type, gui::TMsgDlgButtons buttons) {
    ++asked;
    if (asked == 1) form->actSaveOnExit.Execute();
    return scripted(text, type, buttons);
  });
  dialogs.Answer(mrCancel);
  EXPECT_FALSE(form->Close());
  // Only one box was shown, so the actSaveOnExit run inside the open question asked nothing.
  EXPECT_EQ(asked, 1);
  gui::SetMessageDlgHandler(scripted);

  dialogs.Answer(mrCancel);  // the leave prompt closed without an answer
  ASSERT_TRUE(form->actSaveOnExit.Execute());
  EXPECT_EQ(dialogs.Asked().back().Text, "Orvanta: Безопасность.\r\nСохранить?");
  EXPECT_TRUE(dm->ibdsUsers.UpdatesPending());  // Escape keeps the edits
  dialogs.Answer(mrNo);
  // No drops the pending edits.
  ASSERT_TRUE(form->actSaveOnExit.Execute());
  EXPECT_FALSE(dm->ibdsUsers.UpdatesPending());
}

// The real box, answered with keys.
TEST_F(UsersTest, RealBoxesAnswered) {
  // With the handler cleared the real box appears, and PressInModalLater answers it with the given
  // key.
  gui::TMessageDlgHandler scripted = gui::SetMessageDlgHandler(nullptr);
  std::string text;
  gui::testing::PressInModalLater(Qt::Key_Return, &text);  // Yes is the default
  ASSERT_TRUE(form->actDelete.Execute());
  EXPECT_TRUE(Column(0).empty());

  // Escape closes the save question with no answer, which keeps the window open and the delete
  // pending.
  gui::testing::PressInModalLater(Qt::Key_Escape, &text);
  EXPECT_FALSE(form->Close());
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(dm->ibdsUsers.UpdatesPending());
  // The handler is restored and the pending delete dropped before teardown.
  gui::SetMessageDlgHandler(scripted);
  form->actBack.Execute();
}

}  // namespace
}  // namespace securitytool::testing

namespace securitytool::testing {
namespace {

TEST_F(UsersTest, ClosingKeepsThePlacementUnderTheWindowsKey) {
  form->setGeometry(40, 50, 500, 300);
  ASSERT_TRUE(form->Close());
  registry::TRegIniFile ini("SOFTWARE\\Kelvrath\\Orvanta\\Constructor", registry::TRegIniFile::Access::Read);
  // NormPos holds left, top, right and bottom: 40+500 = 540 and 50+300 = 350.
  EXPECT_EQ(ini.ReadString("TfrmSecurity", "NormPos", ""), "40,50,540,350");
  form.reset();
  // A new window reads the placement back and shows at the same geometry.
  form = std::make_unique<TfrmSecurity>();
  form->show();
  EXPECT_EQ(form->geometry(), QRect(40, 50, 500, 300));
}

TEST_F(UsersTest, LeavingForAnotherWindowOfTheProgramAsksToSave) {
  AddRow("petrov", "");
  dialogs.Answer(mrYes);
  gui::TForm other;
  other.show();
  QApplication::setActiveWindow(&other);
  QCoreApplication::processEvents();
  // Activating another window of the program while a row is pending asks a Yes/No question once,
  // and Yes commits petrov.
  ASSERT_EQ(dialogs.Asked().size(), 1u);
  EXPECT_EQ(dialogs.Asked()[0].Text, "Orvanta: Безопасность.\r\nСохранить?");
  EXPECT_EQ(dialogs.Asked()[0].Buttons, gui::mbYesNo);
  EXPECT_EQ(Committed(), (std::vector<std::string>{kIvanov, "petrov|"}));
  // Nothing unsaved: leaving again asks nothing.
  QApplication::setActiveWindow(form.get());
  QApplication::setActiveWindow(&other);
  QCoreApplication::processEvents();
  // Nothing is pending any more, so leaving a second time adds no box.
  EXPECT_EQ(dialogs.Asked().size(), 1u);
}

}  // namespace
}  // namespace securitytool::testing

namespace securitytool::testing {
namespace {

// What a failed save says, by the engine's error.
TEST(SaveErrorText, ByTheEnginesError) {
  // Each case pairs an engine error code and message with the expected text. Key violations map to
  // one heading. Lock conflicts, deadlocks, update conflicts and the USERS_CHANGED exception share
  // one message. Any other error gets a general heading followed by the engine's message.
  struct Case {
    int64_t code;
    const char* message;
    std::string expected;
  } cases[] = {
      {isc_unique_key_violation, "violation of PRIMARY or UNIQUE KEY", "Ошибка ввода уникального поля"},
      {isc_no_dup, "attempt to store duplicate value", "Ошибка ввода уникального поля"},
      {isc_lock_conflict, "lock conflict on no wait transaction", "Запись изменена или занята другим пользователем."},
      {isc_deadlock, "deadlock", "Запись изменена или занята другим пользователем."},
      {isc_update_conflict, "update conflicts", "Запись изменена или занята другим пользователем."},
      {isc_except, "exception 2\r\nUSERS_CHANGED\r\nThe user was changed",
       "Запись изменена или занята другим пользователем."},
      {isc_except, "exception 1\r\nE_UNKNOWN_PARAMETER", "Ошибка сохранения изменений.\r\nexception 1\r\nE_UNKNOWN_PARAMETER"},
      {isc_network_error, "Unable to complete network request",
       "Ошибка сохранения изменений.\r\nUnable to complete network request"},
      {0, "Data set has no insert statement", "Ошибка сохранения изменений.\r\nData set has no insert statement"},
  };
  for (const Case& c : cases) EXPECT_EQ(SaveErrorText(db::EIBError(c.message, -1, c.code)), c.expected) << c.message;
  // A duplicate of the login names it; one of another key does not.
  EXPECT_EQ(SaveErrorText(db::EIBError("attempt to store duplicate value in unique index \"USERS_LOGIN_UQ\"", -1,
                                       isc_no_dup),
                          "IVANOV"),
            "Ошибка ввода уникального поля\r\nИмя пользователя Windows «IVANOV» уже есть в списке.");
  // The login line is added only for a duplicate in USERS_LOGIN_UQ; with another constraint named,
  // the same login gives the bare heading.
  EXPECT_EQ(SaveErrorText(db::EIBError("violation of PRIMARY or UNIQUE KEY constraint \"INTEG_1\"", -1,
                                       isc_unique_key_violation),
                          "IVANOV"),
            "Ошибка ввода уникального поля");
}

}  // namespace
}  // namespace securitytool::testing
