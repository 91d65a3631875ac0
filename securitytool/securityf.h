// The users window: a grid over the USERS data set of the users data
// module with a tool bar of actions. Changes collect in the data set's
// cache until Save writes and commits them or Back drops them; leaving or
// closing the window with something unsaved asks whether to save. The
// window keeps its placement in the registry.
#pragma once

#include <memory>
#include <string>

#include "platform/db/dataset.h"
#include "platform/db/error.h"
#include "platform/gui/actions.h"
#include "platform/gui/dbgrid.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/form.h"
#include "platform/gui/pagecontrol.h"
#include "platform/gui/toolbar.h"
#include "securitytool/gridlink.h"
#include "securitytool/placemnt.h"

namespace securitytool {

inline constexpr char kCaption[] = "Orvanta: Безопасность";
inline constexpr char kDeleteQuestion[] = "Удалить выделенный элемент?";
inline constexpr char kCloseQuestion[] = "Сохранить изменения?";
inline constexpr char kLeaveQuestion[] = ".\r\nСохранить?";
inline constexpr char kUniqueErrorText[] = "Ошибка ввода уникального поля";
inline constexpr char kConflictErrorText[] = "Запись изменена или занята другим пользователем.";
inline constexpr char kSaveErrorText[] = "Ошибка сохранения изменений.";
inline constexpr char kNoLoginText[] = "Не задано имя пользователя Windows.";
inline constexpr char kPlacementKey[] = "SOFTWARE\\Kelvrath\\Orvanta\\Constructor";

// The box text for an error of the save; login is the login of the row the
// save stopped at, named when the error is its duplicate.
std::string SaveErrorText(const db::EIBError& e, const std::string& login = "");

class TfrmSecurity : public gui::TForm {
 public:
  TfrmSecurity();
  ~TfrmSecurity() override;
  std::string ClassName() const override { return "TfrmSecurity"; }

  gui::TImageList ilNormal{20, 20};
  gui::TImageList ilDisabled{20, 20};
  gui::TActionList ActionList{this};
  gui::TAction& actBack = ActionList.Add("actBack");
  gui::TAction& actSave = ActionList.Add("actSave");
  gui::TAction& actNew = ActionList.Add("actNew");
  gui::TAction& actEdit = ActionList.Add("actEdit");
  gui::TAction& actDelete = ActionList.Add("actDelete");
  gui::TAction& actRefresh = ActionList.Add("actRefresh");
  gui::TAction& actSaveOnExit = ActionList.Add("actSaveOnExit");
  gui::TAction& actSecure = ActionList.Add("actSecure");
  gui::TToolBar* ToolBar = nullptr;
  gui::TPageControl* PageControl = nullptr;
  QWidget* tsGeneral = nullptr;
  gui::TDBGrid* DBGrid = nullptr;
  TFormStorage FormStorage{*this};

  virtual void actSaveExecute();
  virtual void actBackExecute();
  virtual void actRefreshExecute();

  void ShowGeneralPage();
  void BindDataSource(db::TDataSource* data_source);
  void CancelChanges();

 private:
  void FormCreate();
  void FormShow();
  void FitDesignedWidthToColumns();
  void FormCloseQuery(bool& can_close);
  void actNewExecute();
  void actEditExecute();
  void actDeleteExecute();
  void actSaveOnExitExecute();
  void SetUpActions();
  void BuildLayout();

  bool Editing() const;
  bool Pending() const;
  // Asks, one prompt at a time: a prompt asked while another is open is
  // answered mrCancel without showing.
  gui::TModalResult Ask(const std::string& text, gui::TMsgDlgButtons buttons);
  // Saving's steps before the database: the open editor's text into the
  // row, the row posted (a new row nobody typed in dropped), and every
  // pending row given a login. False when a row lacks one.
  bool PrepareSave();
  void DropUntouchedNewRows();
  bool UntouchedNewRow();
  void GoToRow(db::TBookmark bookmark);

  db::TDataSource* FListDataSource = nullptr;
  db::TIBDataSet* FListDataSet = nullptr;
  std::unique_ptr<TDataSetGridLink> link_;
  bool prompting_ = false;
};

// The global instance (set while one exists).
extern TfrmSecurity* frmSecurity;

}  // namespace securitytool
