/*
 * Drives TDBGrid through keys against an in-memory source, checking how cell editing moves the
 * source between its Browse, Edit and Insert states. FakeSource keeps its rows plus an edit
 * buffer, and it calls Changed after each move the grid must see. GridTest shows the grid with
 * three rows, positioned on row 0, next to a ScriptedDialogs, so a box that no test asked for
 * fails the test.
 */
#include <QApplication>
#include <QLineEdit>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/gui/dbgrid.h"
#include "platform/gui/qtext.h"
#include "platform/gui/testing/scripted_dialogs.h"
#include "platform/rtl/text.h"

namespace gui {
namespace {

// Rows in memory with the edit states of a data set: edits go to a buffer
// that Post writes to the row and Cancel drops.
class FakeSource : public TGridSource {
 public:
  std::vector<std::vector<std::string>> rows;
  int current = -1;
  TGridState state = TGridState::Browse;
  std::vector<std::string> buffer;
  int insert_at = -1;
  int posts = 0;
  bool fail_post = false;

  TGridState State() override { return state; }
  int ColumnCount() override { return 2; }
  // The tests below check 32 as the column width in digit widths and 64 as the editor's length
  // limit.
  TGridColumn Column(int c) override { return {c == 0 ? "Логин" : "Имя", 32, 64}; }
  // While a row is being inserted, the new row is counted before it is in rows: three rows give a
  // count of 4.
  int RowCount() override { return static_cast<int>(rows.size()) + (state == TGridState::Insert ? 1 : 0); }
  int CurrentRow() override { return state == TGridState::Insert ? insert_at : current; }
  std::string CellText(int row, int c) override {
    // The row being edited or inserted shows the buffer. Otherwise, rows past an insert point
    // shift down by one: with insert_at 1, grid row 2 reads rows[1].
    if (state != TGridState::Browse && row == CurrentRow()) return buffer[static_cast<size_t>(c)];
    if (state == TGridState::Insert && row > insert_at) --row;
    return rows.at(static_cast<size_t>(row)).at(static_cast<size_t>(c));
  }
  void MoveTo(int row) override {
    current = row;
    Changed();
  }
  void Edit() override {
    buffer = rows.at(static_cast<size_t>(current));
    state = TGridState::Edit;
    Changed();
  }
  void SetCellText(int c, const std::string& text) override { buffer.at(static_cast<size_t>(c)) = text; }
  void Post() override {
    // The throw comes before any change, so the state stays Edit; the failed-post test relies on
    // this.
    if (fail_post) throw std::runtime_error("post refused");
    if (state == TGridState::Edit) rows[static_cast<size_t>(current)] = buffer;
    if (state == TGridState::Insert) {
      rows.insert(rows.begin() + insert_at, buffer);
      current = insert_at;
    }
    ++posts;
    state = TGridState::Browse;
    Changed();
  }
  void Cancel() override {
    state = TGridState::Browse;
    Changed();
  }
  void Insert() override {
    // With no current row, the new row goes first.
    insert_at = current < 0 ? 0 : current;
    buffer.assign(2, "");
    state = TGridState::Insert;
    Changed();
  }
};

class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source.rows = {{"ivanov", "Иванов"}, {"petrov", "Петров"}, {"sidorov", "Сидоров"}};
    source.current = 0;
    grid.SetSource(&source);
    grid.resize(600, 300);
    grid.show();
    // The grid is made the active, focused window so that the key tests below act on it.
    QApplication::setActiveWindow(&grid);
    grid.setFocus();
  }
  std::string Cell(int row, int column) {
    return FromQ(grid.model()->data(grid.model()->index(row, column)).toString());
  }
  static void Type(QWidget* w, const QString& text) {
    for (QChar ch : text) {
      // The key is Key_unknown, with the character as its text, so only the typed text matters;
      // this lets Cyrillic and non-cp1251 characters be sent.
      QTest::sendKeyEvent(QTest::KeyAction::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
  }
  // The first key opens the cell editor; the rest go to it, as focus would
  // send them.
  void TypeInCell(const QString& text) {
    Type(&grid, text.left(1));
    // The editor exists only if the first key opened one; without an editor, the rest of the text
    // is not typed.
    if (text.size() > 1 && grid.Editor()) Type(grid.Editor(), text.mid(1));
  }

  testing::ScriptedDialogs dialogs;
  FakeSource source;
  TDBGrid grid;
};

TEST_F(GridTest, ShowsTitlesRowsAndWidthsInCharacters) {
  ASSERT_EQ(grid.model()->rowCount(), 3);
  EXPECT_EQ(FromQ(grid.model()->headerData(0, Qt::Horizontal).toString()), "Логин");
  EXPECT_EQ(Cell(1, 1), "Петров");
  int digit = grid.fontMetrics().horizontalAdvance(QLatin1Char('0'));
  // The width is 32 characters at the width of the digit 0, with slack of up to one more character
  // plus 10 pixels.
  EXPECT_GE(grid.columnWidth(0), 32 * digit);
  EXPECT_LT(grid.columnWidth(0), 33 * digit + 10);
}

TEST_F(GridTest, TypingEditsTheRowAndLeavingItPosts) {
  grid.setCurrentIndex(grid.model()->index(0, 1));
  TypeInCell(ToQ("Ёлкин"));
  ASSERT_EQ(source.state, TGridState::Edit);
  ASSERT_NE(grid.Editor(), nullptr);
  // The first key opened the editor and went into it; the cell's old text
  // is replaced.
  EXPECT_EQ(grid.Editor()->text(), ToQ("Ёлкин"));
  // Leaving the row posts the buffer once and moves to the next row.
  QTest::keyClick(grid.Editor(), Qt::Key_Down);
  EXPECT_EQ(source.state, TGridState::Browse);
  EXPECT_EQ(source.posts, 1);
  EXPECT_EQ(source.rows[0][1], "Ёлкин");
  EXPECT_EQ(source.current, 1);
}

TEST_F(GridTest, EscapeCancelsTheRow) {
  grid.setCurrentIndex(grid.model()->index(1, 0));
  TypeInCell(ToQ("x"));
  ASSERT_EQ(source.state, TGridState::Edit);
  QTest::keyClick(grid.Editor(), Qt::Key_Escape);
  EXPECT_EQ(source.state, TGridState::Browse);
  EXPECT_EQ(source.rows[1][0], "petrov");
  EXPECT_EQ(grid.Editor(), nullptr);
  EXPECT_EQ(source.posts, 0);
}

TEST_F(GridTest, CommitEditorPutsTheTextIntoTheRowWithoutPosting) {
  grid.setCurrentIndex(grid.model()->index(2, 0));
  TypeInCell(ToQ("a"));
  grid.CommitEditor();
  EXPECT_EQ(grid.Editor(), nullptr);
  EXPECT_EQ(source.state, TGridState::Edit);
  EXPECT_EQ(source.buffer[0], "a");
}

TEST_F(GridTest, EditorRefusesA65thCharacterAndCharactersOutsideTheCodePage) {
  grid.setCurrentIndex(grid.model()->index(0, 0));
  TypeInCell(ToQ("q"));
  QLineEdit* editor = grid.Editor();
  ASSERT_NE(editor, nullptr);
  // The text is filled to the limit of 64, so the typed y must be refused.
  editor->setText(QString(64, QLatin1Char('z')));
  Type(editor, ToQ("y"));
  EXPECT_EQ(editor->text().size(), 64);
  editor->setText(ToQ("Жук"));
  Type(editor, QString(QChar(0x4E2D)) + QChar(0x0105));  // CJK, Polish a-ogonek
  EXPECT_EQ(editor->text(), ToQ("Жук"));
  // The euro sign exists in cp1251 although it is outside Latin-1.
  Type(editor, ToQ("€"));  // cp1251 has it
  EXPECT_EQ(editor->text(), ToQ("Жук€"));
}

TEST_F(GridTest, AFailedPostStaysOnTheRowAndShowsTheError) {
  grid.setCurrentIndex(grid.model()->index(0, 0));
  TypeInCell(ToQ("w"));
  source.fail_post = true;
  // The error box for the refused post takes this queued answer; the box's text is the exception's
  // message.
  dialogs.Answer(mrOk);
  QTest::keyClick(grid.Editor(), Qt::Key_Down);
  ASSERT_EQ(dialogs.AskedTexts(), std::vector<std::string>{"post refused"});
  EXPECT_EQ(source.state, TGridState::Edit);
  EXPECT_EQ(grid.currentIndex().row(), 0);
}

TEST_F(GridTest, InsertKeyAddsARowAtTheCurrentOne) {
  grid.setCurrentIndex(grid.model()->index(1, 0));
  QTest::keyClick(&grid, Qt::Key_Insert);
  ASSERT_EQ(source.state, TGridState::Insert);
  EXPECT_EQ(grid.model()->rowCount(), 4);
  EXPECT_EQ(grid.currentIndex().row(), 1);
  // The row being inserted is marked with an asterisk in the row header.
  EXPECT_EQ(FromQ(grid.model()->headerData(1, Qt::Vertical).toString()), "*");
  QTest::keyClick(&grid, Qt::Key_Escape);
  EXPECT_EQ(grid.model()->rowCount(), 3);
  EXPECT_EQ(Cell(1, 0), "petrov");
}

TEST_F(GridTest, ACancelFromOutsideDropsTheOpenEditor) {
  grid.setCurrentIndex(grid.model()->index(0, 0));
  TypeInCell(ToQ("k"));
  ASSERT_NE(grid.Editor(), nullptr);
  // A cancel that comes from the source rather than from the grid must still close the editor,
  // through Changed.
  source.Cancel();
  EXPECT_EQ(grid.Editor(), nullptr);
  EXPECT_EQ(Cell(0, 0), "ivanov");
}

}  // namespace
}  // namespace gui
