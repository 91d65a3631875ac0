/*
 * Puts a TGridSource behind a QTableView. Model turns the source's rows, columns, titles and state
 * into Qt's table model, and Delegate asks the grid for a one-line editor per cell. The source
 * reports changes through OnChange; SourceChanged turns each report into a reload, a possible
 * editor close and a move of the view's current cell. The view's own moves and edits go the other
 * way, into MoveTo, Edit, SetCellText, Post, Cancel and Insert, each run inside
 * Application().Guard. syncing_ keeps the grid's own current-cell moves from reaching the source
 * again.
 */
#include "platform/gui/dbgrid.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QValidator>

#include <algorithm>

#include "platform/gui/application.h"
#include "platform/gui/qtext.h"

namespace gui {
namespace {

// Marks of the current row in the row header, by state.
const char16_t kBrowseMark[] = u"\u25B6";
const char16_t kEditMark[] = u"I";
const char16_t kInsertMark[] = u"*";
// Room around a column's text, in pixels.
constexpr int kCellPadding = 6;

// Refuses text the code page cannot hold (it would be stored as "?") and
// text longer than the field.
class TCp1251Validator : public QValidator {
 public:
  // A max_length of 0 or less skips the length check; only the code page is checked.
  TCp1251Validator(int max_length, QObject* parent) : QValidator(parent), max_length_(max_length) {}
  State validate(QString& input, int&) const override {
    if (max_length_ > 0 && input.size() > max_length_) return Invalid;
    return FitsCp1251(input) ? Acceptable : Invalid;
  }

 private:
  int max_length_;
};

}  // namespace

class TDBGrid::Model : public QAbstractTableModel {
 public:
  explicit Model(TDBGrid& grid) : grid_(grid) {}

  // A flat table: a valid parent index has no children.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : columns_; }

  QVariant data(const QModelIndex& index, int role) const override {
    TGridSource* s = grid_.source_;
    // Cells past the cached shape, asked for before a reload, get an empty value and never reach
    // the source.
    if (!s || !index.isValid() || index.row() >= rows_ || index.column() >= columns_) return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    return ToQ(s->CellText(index.row(), index.column()));
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    TGridSource* s = grid_.source_;
    if (!s || role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) {
      return section < columns_ ? ToQ(s->Column(section).Title) : QVariant();
    }
    // Every row but the current one has an empty header. The current row's mark shows its state;
    // Inactive and Browse both get the browse mark.
    if (section != s->CurrentRow()) return QString();
    switch (s->State()) {
      case TGridState::Edit: return QString::fromUtf16(kEditMark);
      case TGridState::Insert: return QString::fromUtf16(kInsertMark);
      default: return QString::fromUtf16(kBrowseMark);
    }
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Every cell claims to be editable; whether an editor really opens is decided in OpenEditor.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    TGridSource* s = grid_.source_;
    // Only the current row in Edit or Insert state takes text. It returns false there, and also
    // when SetCellText raised, so the view keeps the old text.
    if (!s || role != Qt::EditRole || index.row() != s->CurrentRow()) return false;
    if (s->State() != TGridState::Edit && s->State() != TGridState::Insert) return false;
    return Application().Guard([&] { s->SetCellText(index.column(), FromQ(value.toString())); });
  }

  // Reads the source's shape again: a reset when the number of rows or
  // columns changed, otherwise a repaint of every cell, which keeps the
  // view's current cell. True when the columns changed.
  bool Reload() {
    TGridSource* s = grid_.source_;
    // A negative count from the source is taken as 0.
    int rows = s ? std::max(0, s->RowCount()) : 0;
    int columns = s ? std::max(0, s->ColumnCount()) : 0;
    // Example: rows going from 3 to 4 reset the model and return false; columns going from 0 to 5
    // return true.
    if (rows != rows_ || columns != columns_) {
      const bool new_columns = columns != columns_;
      beginResetModel();
      rows_ = rows;
      columns_ = columns;
      endResetModel();
      return new_columns;
    }
    // With the same shape, current row or state may still have changed, so the cells and the
    // row-header marks are all repainted.
    if (rows > 0 && columns > 0) emit dataChanged(index(0, 0), index(rows - 1, columns - 1));
    if (rows > 0) emit headerDataChanged(Qt::Vertical, 0, rows - 1);
    return false;
  }

 private:
  TDBGrid& grid_;
  int rows_ = 0;
  int columns_ = 0;
};

class TDBGrid::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(TDBGrid& grid) : grid_(grid) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    // A nullptr from OpenEditor means no editor opens.
    return grid_.OpenEditor(parent, index);
  }

  void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
    // Forgets the editor before Qt deletes it, so editor_ never points at a freed widget.
    if (grid_.editor_ == editor) grid_.editor_ = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
  }

 private:
  TDBGrid& grid_;
};

TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(parent), model_(std::make_unique<Model>(*this)), delegate_(std::make_unique<Delegate>(*this)) {
  // The grid owns model and delegate through unique_ptr, not through Qt parents.
  setModel(model_.get());
  setItemDelegate(delegate_.get());
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  // With AnyKeyPressed, typing a character opens the editor and starts the row's edit.
  setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                  QAbstractItemView::EditKeyPressed);
  setSortingEnabled(false);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Row height and row-header width both come from the font height plus padding: a 16-pixel font
  // gives 22.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + kCellPadding);
  verticalHeader()->setFixedWidth(fontMetrics().height() + kCellPadding);
  horizontalHeader()->setSectionsMovable(false);
  horizontalHeader()->setHighlightSections(false);
}

TDBGrid::~TDBGrid() {
  // Unhooks the source so it cannot call back into a grid being destroyed.
  if (source_) source_->OnChange = nullptr;
  // The view goes before its model and delegate, which it still reaches.
  setModel(nullptr);
}

void TDBGrid::SetSource(TGridSource* source) {
  // A source reports to one grid at a time: the previous source's OnChange is cleared and this
  // grid takes over the new one's.
  if (source_) source_->OnChange = nullptr;
  source_ = source;
  if (source_) source_->OnChange = [this] { SourceChanged(); };
  // Refresh resets every column width, including widths the user dragged.
  Refresh();
}

void TDBGrid::Refresh() {
  model_->Reload();
  SetWidths();
  SyncCurrent();
}

void TDBGrid::SetWidths() {
  if (!source_) return;
  // Widths are counted in '0' digits. For example, DisplayWidth 10 with a 7-pixel digit gives 76
  // pixels, widened to the title's hint if that is wider.
  int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  for (int c = 0; c < source_->ColumnCount(); ++c) {
    TGridColumn column = source_->Column(c);
    int width = column.DisplayWidth * digit + kCellPadding;
    // The header's own measure of its title, margins included.
    int title = c < model_->columnCount(QModelIndex()) ? horizontalHeader()->sectionSizeHint(c) : 0;
    setColumnWidth(c, std::max(width, title));
  }
}

int TDBGrid::ColumnsExtent() const {
  // Room for the vertical scroll bar is counted whether or not it shows.
  int width = 2 * frameWidth() + verticalHeader()->width() + verticalScrollBar()->sizeHint().width();
  for (int c = 0; c < horizontalHeader()->count(); ++c)
    if (!isColumnHidden(c)) width += columnWidth(c);
  return width;
}

void TDBGrid::SourceChanged() {
  // A change that ends the row's editing (Cancel, Post) elsewhere drops
  // the open editor without taking its text.
  if (editor_ && source_ && source_->State() != TGridState::Edit && source_->State() != TGridState::Insert) {
    QTableView::closeEditor(editor_, QAbstractItemDelegate::NoHint);
  }
  // Columns that appear (the data set opened) get their widths as Refresh
  // gives them; a change of rows keeps widths the user dragged.
  if (model_->Reload()) SetWidths();
  SyncCurrent();
}

void TDBGrid::SyncCurrent() {
  if (!source_) return;
  int row = source_->CurrentRow();
  // A current row of -1, or one past the model's rows, leaves the view's cell as it is.
  if (row < 0 || row >= model_->rowCount(QModelIndex())) return;
  // Keeps the view's column; with no valid current cell it uses column 0.
  int column = std::max(0, currentIndex().column());
  // Already on that row: returns early, so no move is made and currentChanged is not fired again.
  if (currentIndex().row() == row && currentIndex().isValid()) return;
  // Makes currentChanged ignore this move, which came from the source.
  syncing_ = true;
  setCurrentIndex(model_->index(row, column));
  syncing_ = false;
}

QWidget* TDBGrid::OpenEditor(QWidget* parent, const QModelIndex& index) {
  // An editor opens only on the source's current row.
  if (!source_ || index.row() != source_->CurrentRow()) return nullptr;
  bool editing = source_->State() == TGridState::Edit || source_->State() == TGridState::Insert;
  // A row in Browse goes into Edit first. If Edit raises, the error is shown and no editor opens.
  if (!editing && !Application().Guard([this] { source_->Edit(); })) return nullptr;
  TGridColumn column = source_->Column(index.column());
  auto* editor = new QLineEdit(parent);
  editor->setFrame(false);
  if (column.MaxLength > 0) editor->setMaxLength(column.MaxLength);
  // Parented to the editor, so it is deleted with it.
  editor->setValidator(new TCp1251Validator(column.MaxLength, editor));
  editor_ = editor;
  return editor;
}

QLineEdit* TDBGrid::Editor() const { return editor_; }

void TDBGrid::CommitEditor() {
  if (!editor_) return;
  QWidget* editor = editor_;
  // commitData passes the text through the delegate into setData, and so into SetCellText. NoHint
  // keeps closeEditor from cancelling the row.
  commitData(editor);
  QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  QTableView::closeEditor(editor, hint);
  // Escape in the editor: the row's change is dropped, not only the cell's.
  if (hint == QAbstractItemDelegate::RevertModelCache && source_) {
    Application().Guard([this] { source_->Cancel(); });
  }
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // Ignores moves the grid made itself, invalid indexes, and moves to another column of the same
  // row.
  if (syncing_ || !source_ || !current.isValid() || current.row() == source_->CurrentRow()) return;
  // Example: row 2 is being edited and the user clicks row 5. Row 2 is posted, then MoveTo(5) runs
  // unless posting already made 5 current.
  bool moved = Application().Guard([&] {
    TGridState state = source_->State();
    if (state == TGridState::Edit || state == TGridState::Insert) source_->Post();
    // Posting an inserted row may move the rows after it.
    if (current.row() != source_->CurrentRow()) source_->MoveTo(current.row());
  });
  // When Post or MoveTo raised, the view goes back to the source's current row, so the marked row
  // and the source agree.
  if (!moved) SyncCurrent();
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
  // Plain Escape and Insert are taken here and never reach QTableView; with a modifier held they
  // pass on.
  if (source_ && event->modifiers() == Qt::NoModifier) {
    if (event->key() == Qt::Key_Escape) {
      Application().Guard([this] { source_->Cancel(); });
      return;
    }
    if (event->key() == Qt::Key_Insert) {
      Application().Guard([this] { source_->Insert(); });
      return;
    }
  }
  QTableView::keyPressEvent(event);
}

}  // namespace gui
