// The grid's view of a data set: the visible fields as columns and the rows
// as texts. The data set has one current row, so the link keeps a copy of
// every row's texts, taken whenever the data set changes in browse state;
// the row being edited or inserted is read live.
#pragma once

#include <string>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/gui/dbgrid.h"

namespace securitytool {

class TDataSetGridLink : public gui::TGridSource {
 public:
  explicit TDataSetGridLink(db::TIBDataSet& data_set);
  ~TDataSetGridLink() override;

  gui::TGridState State() override;
  int ColumnCount() override;
  gui::TGridColumn Column(int column) override;
  int RowCount() override;
  int CurrentRow() override;
  std::string CellText(int row, int column) override;
  void MoveTo(int row) override;
  void Edit() override;
  void SetCellText(int column, const std::string& text) override;
  void Post() override;
  void Cancel() override;
  void Insert() override;

  // Reads the data set again and tells the grid (after a change the data
  // set does not announce, such as Edit).
  void Reload();
  // While disabled (counted), the data set's changes are not followed; the
  // last EnableControls reads it once. For code that walks the rows.
  void DisableControls() { ++disabled_; }
  void EnableControls();

 private:
  void DataChanged();
  void Snapshot();
  db::TField& ColumnField(int column);
  int InsertRow();

  db::TIBDataSet& data_set_;
  db::TDataSource link_;
  std::vector<int> columns_;  // field index of each visible column
  std::vector<std::vector<std::string>> rows_;
  int current_ = -1;
  bool walking_ = false;
  int disabled_ = 0;
  bool missed_ = false;
};

// Keeps a link's controls disabled for a scope.
class TControlsDisabled {
 public:
  explicit TControlsDisabled(TDataSetGridLink* link) : link_(link) {
    if (link_) link_->DisableControls();
  }
  ~TControlsDisabled() {
    if (link_) link_->EnableControls();
  }
  TControlsDisabled(const TControlsDisabled&) = delete;
  TControlsDisabled& operator=(const TControlsDisabled&) = delete;

 private:
  TDataSetGridLink* link_;
};

}  // namespace securitytool
