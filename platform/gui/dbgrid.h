// A grid over the rows of a data set: one column per field with its title
// and a width in characters, the current row followed and marked. Typing in
// a cell starts editing the row; leaving the row posts it; Escape cancels
// the row's change; Insert adds a row. The grid reaches the data through
// TGridSource, which a data-set adapter (or a fake in tests) implements.
#pragma once

#include <QTableView>

#include <functional>
#include <memory>
#include <string>

class QLineEdit;

namespace gui {

enum class TGridState { Inactive, Browse, Edit, Insert };

struct TGridColumn {
  std::string Title;
  int DisplayWidth = 10;  // in characters
  int MaxLength = 0;      // characters the editor takes; 0: no limit
};

class TGridSource {
 public:
  virtual ~TGridSource() = default;
  virtual TGridState State() = 0;
  virtual int ColumnCount() = 0;
  virtual TGridColumn Column(int column) = 0;
  // Rows shown, an inserted row not yet posted included.
  virtual int RowCount() = 0;
  // 0-based; -1 when there is no row.
  virtual int CurrentRow() = 0;
  virtual std::string CellText(int row, int column) = 0;
  // Errors are raised as exceptions; the grid shows them.
  virtual void MoveTo(int row) = 0;
  virtual void Edit() = 0;
  // Sets a field of the row being edited.
  virtual void SetCellText(int column, const std::string& text) = 0;
  virtual void Post() = 0;
  virtual void Cancel() = 0;
  virtual void Insert() = 0;

  // The grid sets it; the source calls it after any change of its rows,
  // current row or state.
  std::function<void()> OnChange;

 protected:
  void Changed() {
    if (OnChange) OnChange();
  }
};

class TDBGrid : public QTableView {
 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  // The grid does not own the source; nullptr unbinds it.
  void SetSource(TGridSource* source);
  TGridSource* Source() const { return source_; }

  // Reads the source again (columns, rows, current row).
  void Refresh();
  // Puts the open cell editor's text into the row and closes the editor;
  // the row stays in edit state. Nothing without an editor.
  void CommitEditor();
  // The open cell editor, if any.
  QLineEdit* Editor() const;
  // The width that shows every column whole: the columns as wide as they
  // are now, the row header, the frame and room for a vertical scroll bar.
  int ColumnsExtent() const;

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class Model;
  class Delegate;
  void SourceChanged();
  void SyncCurrent();
  void SetWidths();
  QWidget* OpenEditor(QWidget* parent, const QModelIndex& index);

  TGridSource* source_ = nullptr;
  std::unique_ptr<Model> model_;
  std::unique_ptr<Delegate> delegate_;
  QLineEdit* editor_ = nullptr;
  bool syncing_ = false;
};

}  // namespace gui
