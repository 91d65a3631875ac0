/*
 * Adapts a data set to the grid's source interface. The data source's change notice reaches
 * DataChanged, which takes a new snapshot of every visible field's text, row by row, and tells the
 * grid through Changed. Cell reads come from that snapshot, except the row being edited or
 * inserted, which is read live from the fields. While inserting, one extra row is counted at
 * InsertRow and the rows after it shift down by one. DisableControls and EnableControls defer
 * snapshots, and walking_ ignores the notices raised by Snapshot's own row walk.
 */
#include "securitytool/gridlink.h"

namespace securitytool {

TDataSetGridLink::TDataSetGridLink(db::TIBDataSet& data_set) : data_set_(data_set) {
  link_.OnDataChange = [this](const void*, db::TField*) { DataChanged(); };
  link_.SetDataSet(&data_set_);
  // Takes a first snapshot so the grid has rows before any change notice arrives.
  Snapshot();
}

TDataSetGridLink::~TDataSetGridLink() {
  // The handler is cleared before detaching, so detaching cannot call DataChanged on a link being
  // destroyed.
  link_.OnDataChange = nullptr;
  link_.SetDataSet(nullptr);
}

void TDataSetGridLink::DataChanged() {
  // These are the notices caused by Snapshot's own First and Next calls.
  if (walking_) return;
  if (disabled_ > 0) {
    missed_ = true;
    return;
  }
  Snapshot();
  Changed();
}

void TDataSetGridLink::EnableControls() {
  // Only the call that brings the count to zero reloads, and only if a notice was missed. With two
  // DisableControls and one missed notice, the first Enable leaves 1 and the second reloads once.
  // An Enable at zero does nothing.
  if (disabled_ > 0 && --disabled_ == 0 && missed_) {
    missed_ = false;
    Reload();
  }
}

void TDataSetGridLink::Reload() {
  Snapshot();
  Changed();
}

void TDataSetGridLink::Snapshot() {
  // The old snapshot is kept while editing or inserting; the edited row is read live by CellText.
  if (data_set_.State() == db::dsEdit || data_set_.State() == db::dsInsert) return;
  columns_.clear();
  rows_.clear();
  current_ = -1;
  if (!data_set_.Active()) return;
  for (int i = 0; i < data_set_.FieldCount(); ++i) {
    if (data_set_.Fields(i).Visible) columns_.push_back(i);
  }
  if (data_set_.IsEmpty()) return;
  // Walking the rows moves the data set; its own notices are ignored and
  // the current row is put back.
  walking_ = true;
  // RecNo counts from 1. With keep 4, First and then MoveBy(3) return to record 4.
  int keep = data_set_.RecNo();
  try {
    data_set_.First();
    for (int n = 0; n < data_set_.RecordCount(); ++n) {
      std::vector<std::string>& texts = rows_.emplace_back();
      for (int f : columns_) texts.push_back(data_set_.Fields(f).AsString());
      data_set_.Next();
    }
    data_set_.First();
    if (keep > 1) data_set_.MoveBy(keep - 1);
  } catch (...) {
    // Reset before rethrowing, or every later notice would be ignored.
    walking_ = false;
    throw;
  }
  walking_ = false;
  current_ = data_set_.RecNo() - 1;
}

gui::TGridState TDataSetGridLink::State() {
  switch (data_set_.State()) {
    case db::dsBrowse: return gui::TGridState::Browse;
    case db::dsEdit: return gui::TGridState::Edit;
    case db::dsInsert: return gui::TGridState::Insert;
    case db::dsInactive: break;
  }
  return gui::TGridState::Inactive;
}

int TDataSetGridLink::ColumnCount() { return static_cast<int>(columns_.size()); }

db::TField& TDataSetGridLink::ColumnField(int column) {
  return data_set_.Fields(columns_.at(static_cast<size_t>(column)));
}

gui::TGridColumn TDataSetGridLink::Column(int column) {
  db::TField& f = ColumnField(column);
  gui::TGridColumn c;
  c.Title = f.DisplayLabel.empty() ? f.FieldName() : f.DisplayLabel;
  // Falls back to the field size, and never less than 1.
  c.DisplayWidth = f.DisplayWidth > 0 ? f.DisplayWidth : std::max(f.Size(), 1);
  c.MaxLength = f.DataType() == db::ftString ? f.Size() : 0;
  return c;
}

// Where an inserted row shows: before the row that was current.
int TDataSetGridLink::InsertRow() { return current_ < 0 ? 0 : current_; }

int TDataSetGridLink::RowCount() {
  // While inserting, the new row is counted on top of the snapshot.
  return static_cast<int>(rows_.size()) + (data_set_.State() == db::dsInsert ? 1 : 0);
}

int TDataSetGridLink::CurrentRow() { return data_set_.State() == db::dsInsert ? InsertRow() : current_; }

std::string TDataSetGridLink::CellText(int row, int column) {
  db::TDataSetState state = data_set_.State();
  if ((state == db::dsEdit || state == db::dsInsert) && row == CurrentRow()) return ColumnField(column).AsString();
  // With insert row 2 over 5 snapshot rows, grid row 2 is live, row 3 reads snapshot row 2, and
  // row 5 reads snapshot row 4.
  if (state == db::dsInsert && row > InsertRow()) --row;
  if (row < 0 || row >= static_cast<int>(rows_.size())) return std::string();
  const std::vector<std::string>& texts = rows_[static_cast<size_t>(row)];
  return column >= 0 && column < static_cast<int>(texts.size()) ? texts[static_cast<size_t>(column)] : std::string();
}

void TDataSetGridLink::MoveTo(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  // A relative move from the current zero-based row. From RecNo 3 (row 2) to row 5, this is
  // MoveBy(3).
  data_set_.MoveBy(row - (data_set_.RecNo() - 1));
}

void TDataSetGridLink::Edit() {
  data_set_.Edit();
  // Snapshot returns early in edit state, so this keeps the rows and only tells the grid of the
  // new state.
  Reload();
}

// Writes the current record's field, which CellText then shows for the edited row.
void TDataSetGridLink::SetCellText(int column, const std::string& text) { ColumnField(column).SetAsString(text); }

void TDataSetGridLink::Post() { data_set_.Post(); }

void TDataSetGridLink::Cancel() { data_set_.Cancel(); }

void TDataSetGridLink::Insert() { data_set_.Insert(); }

}  // namespace securitytool
