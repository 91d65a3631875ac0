/*
 * Runs the users window: a grid over the users data set, with a tool bar whose actions insert,
 * edit, delete, save, drop changes and refresh. Each action's OnUpdate enables it from the data
 * set's state and its cached updates. Save first goes through PrepareSave. It then applies the
 * whole cache in one call and turns any engine error into box text with SaveErrorText. Losing
 * focus or closing with something to save asks through Ask, which allows one open prompt at a
 * time. The window registers itself in frmSecurity and binds to the data module's dsUsers when
 * that module exists.
 */
#include "securitytool/securityf.h"

#include <QVBoxLayout>


#include <ibase.h>

#include "platform/gui/application.h"
#include "platform/rtl/text.h"
#include "securitytool/images.h"
#include "securitytool/securitydm.h"

namespace securitytool {

// Set by FormCreate and cleared by the destructor only while it still points at that window, so
// destroying some other instance leaves it alone.
TfrmSecurity* frmSecurity = nullptr;

namespace {

// Tool-bar geometry.
constexpr int kButtonWidth = 30;
constexpr int kButtonHeight = 26;
// The name of the exception the users procedure raises when the row it
// should change is gone or was changed by another program.
constexpr char kChangedException[] = "USERS_CHANGED";
// What the names of the unique constraint and index on the login share.
constexpr char kLoginKeyName[] = "USERS_LOGIN";
// Also the width given to SetDesignedBounds; FitDesignedWidthToColumns takes a window still this
// wide as one whose width nobody chose.
constexpr int kDesignedWidth = 320;

}  // namespace

std::string SaveErrorText(const db::EIBError& e, const std::string& login) {
  switch (e.IBErrorCode()) {
    case isc_unique_key_violation:
    case isc_no_dup:
      // Both conditions must hold. With an empty login, or a duplicate on another unique key, only
      // the plain unique text is shown. With login "OFFICE\x" and a message naming the login key,
      // the plain text is followed by a line quoting «OFFICE\x».
      if (!login.empty() && std::string_view(e.what()).find(kLoginKeyName) != std::string_view::npos)
        return std::string(kUniqueErrorText) + "\r\nИмя пользователя Windows «" + login + "» уже есть в списке.";
      return kUniqueErrorText;
    case isc_lock_conflict:
    case isc_deadlock:
    case isc_update_conflict:
      return kConflictErrorText;
    // A procedure-raised exception counts as a conflict only when its message names the
    // changed-row exception; any other one leaves the switch and gets the generic text.
    case isc_except:
      if (std::string_view(e.what()).find(kChangedException) != std::string_view::npos) return kConflictErrorText;
      break;
    default:
      break;
  }
  // Every other code keeps the engine's own message on the line after the generic text.
  return std::string(kSaveErrorText) + "\r\n" + e.what();
}

// Order matters: the images and handlers exist before BuildLayout makes tool buttons from the
// actions, FormCreate needs the page control and grid that BuildLayout made, and the storage gets
// its key before Loaded is called.
TfrmSecurity::TfrmSecurity() {
  SetCaption(kCaption);
  SetDesignedBounds(394, 248, kDesignedWidth, 268);
  DrawToolImages(ilNormal, ilDisabled);
  ActionList.SetImages(&ilNormal);
  ActionList.SetDisabledImages(&ilDisabled);
  SetUpActions();
  BuildLayout();
  OnShow = [this] { FormShow(); };
  OnCloseQuery = [this](bool& can_close) { FormCloseQuery(can_close); };
  OnDeactivate = [this] { gui::Application().Guard([this] { actSaveOnExitExecute(); }); };
  FormStorage.IniFileName = kPlacementKey;
  FormCreate();
  FormStorage.Loaded();
}

// The grid drops its source before link_ is destroyed, so it never points at a freed link.
TfrmSecurity::~TfrmSecurity() {
  DoDestroy();
  if (DBGrid) DBGrid->SetSource(nullptr);
  link_.reset();
  if (frmSecurity == this) frmSecurity = nullptr;
}

void TfrmSecurity::SetUpActions() {
  struct ActionSetting {
    gui::TAction& action;
    const char* caption;
    int image;
    int key;  // with Ctrl; 0 for none
  };
  // Image indexes address the tool image lists; -1 gives actSaveOnExit no image, and key 0 gives
  // no shortcut.
  const ActionSetting settings[] = {
      {actBack, "Назад", 0, Qt::Key_Z},          {actSave, "Сохранить", 1, Qt::Key_S},
      {actNew, "Создать", 2, Qt::Key_N},         {actEdit, "Редактировать", 3, Qt::Key_E},
      {actDelete, "Удалить", 4, Qt::Key_D},      {actRefresh, "Обновить", 5, Qt::Key_R},
      {actSaveOnExit, "actSaveOnExit", -1, 0},   {actSecure, "Безопасность", 7, 0},
  };
  for (const ActionSetting& s : settings) {
    s.action.SetCaption(s.caption);
    s.action.SetHint(s.caption);
    s.action.SetImageIndex(s.image);
    if (s.key) s.action.SetShortCut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(s.key)));
  }
  // actSecure still gets a tool button in BuildLayout but is kept invisible, and its handler does
  // nothing.
  actSecure.SetVisible(false);

  actBack.OnExecute = [this](gui::TAction&) { actBackExecute(); };
  actSave.OnExecute = [this](gui::TAction&) { actSaveExecute(); };
  actNew.OnExecute = [this](gui::TAction&) { actNewExecute(); };
  actEdit.OnExecute = [this](gui::TAction&) { actEditExecute(); };
  actDelete.OnExecute = [this](gui::TAction&) { actDeleteExecute(); };
  actRefresh.OnExecute = [this](gui::TAction&) { actRefreshExecute(); };
  actSaveOnExit.OnExecute = [this](gui::TAction&) { actSaveOnExitExecute(); };
  actSecure.OnExecute = [](gui::TAction&) {};

  // Save is possible while a row is open for edit or insert, or while the active data set holds
  // cached updates.
  actSave.OnUpdate = [this](gui::TAction& a) { a.SetEnabled(FListDataSet && (Pending() || Editing())); };
  // Save's state is updated first so Back never reads a stale value: there is something to drop
  // exactly when there is something to save.
  actBack.OnUpdate = [this](gui::TAction& a) {
    actSave.Update();
    a.SetEnabled(actSave.Enabled());
  };
  actNew.OnUpdate = [this](gui::TAction& a) { a.SetEnabled(FListDataSet && FListDataSet->State() == db::dsBrowse); };
  // Edit and Delete need a current row and no row already open for edit or insert.
  auto row_action = [this](gui::TAction& a) {
    a.SetEnabled(FListDataSet && !FListDataSet->IsEmpty() && FListDataSet->State() == db::dsBrowse);
  };
  actEdit.OnUpdate = row_action;
  actDelete.OnUpdate = row_action;
  // Refresh waits until the cache is empty, as it closes and reopens the data set.
  actRefresh.OnUpdate = [this](gui::TAction& a) {
    a.SetEnabled(FListDataSet && FListDataSet->State() == db::dsBrowse && !FListDataSet->UpdatesPending());
  };
}

// The page control gets stretch 1, so resizing the window resizes the grid and not the tool bar.
void TfrmSecurity::BuildLayout() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  ToolBar = new gui::TToolBar(this, kButtonWidth, kButtonHeight, kToolImageSize);
  ToolBar->AddButton(actBack);
  ToolBar->AddSeparator();
  ToolBar->AddButton(actSave);
  ToolBar->AddSeparator();
  ToolBar->AddButton(actNew);
  ToolBar->AddButton(actEdit);
  ToolBar->AddButton(actDelete);
  ToolBar->AddSeparator();
  ToolBar->AddButton(actRefresh);
  ToolBar->AddSeparator(false);
  ToolBar->AddButton(actSecure);
  layout->addWidget(ToolBar);
  PageControl = new gui::TPageControl(this);
  tsGeneral = PageControl->AddPage("tsGeneral");
  auto* page = new QVBoxLayout(tsGeneral);
  page->setContentsMargins(0, 0, 0, 0);
  DBGrid = new gui::TDBGrid(tsGeneral);
  page->addWidget(DBGrid);
  layout->addWidget(PageControl, 1);
}

// The tabs are hidden so the single page shows with no tab. Without a data module nothing is
// bound, and every OnUpdate sees a null data set.
void TfrmSecurity::FormCreate() {
  for (int i = 0; i < PageControl->count(); ++i) PageControl->SetTabVisible(i, false);
  ShowGeneralPage();
  frmSecurity = this;
  if (dmSecurity) BindDataSource(&dmSecurity->dsUsers);
}

void TfrmSecurity::ShowGeneralPage() { PageControl->SetActivePage(tsGeneral); }

// A null source, or one with no data set, leaves the grid without a source and link_ null.
void TfrmSecurity::BindDataSource(db::TDataSource* data_source) {
  FListDataSource = data_source;
  FListDataSet = data_source ? data_source->DataSet() : nullptr;
  DBGrid->SetSource(nullptr);
  link_.reset();
  if (FListDataSet) {
    link_ = std::make_unique<TDataSetGridLink>(*FListDataSet);
    DBGrid->SetSource(link_.get());
  }
}

// Each show reloads from the database before the width fit, so the columns are measured on fresh
// rows.
void TfrmSecurity::FormShow() {
  actRefreshExecute();
  FitDesignedWidthToColumns();
}

// The designed width cuts the last column off: a window that opens at it
// (nothing stored yet) grows until every column shows whole. A width the
// user chose, and the placement kept, stays.
void TfrmSecurity::FitDesignedWidthToColumns() {
  if (width() != kDesignedWidth) return;
  // The layout is activated so the grid's width reflects the window's before it is measured.
  layout()->activate();
  // For example, columns 380 pixels wide in a grid 310 wide make the window 70 pixels wider.
  const int missing = DBGrid->ColumnsExtent() - DBGrid->width();
  if (missing > 0) resize(width() + missing, height());
}

bool TfrmSecurity::Editing() const {
  return FListDataSet && (FListDataSet->State() == db::dsEdit || FListDataSet->State() == db::dsInsert);
}

bool TfrmSecurity::Pending() const { return FListDataSet && FListDataSet->Active() && FListDataSet->UpdatesPending(); }

// The guard's destructor clears the flag on every way out of MessageDlg, a throw included, so
// later prompts are not refused forever.
gui::TModalResult TfrmSecurity::Ask(const std::string& text, gui::TMsgDlgButtons buttons) {
  if (prompting_) return gui::mrCancel;
  prompting_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{prompting_};
  return gui::MessageDlg(text, gui::mtConfirmation, buttons);
}

// The bookmark is saved before Close. Data-change notice is detached while the set reopens, its
// fields are set up and the row is restored. Only then is it restored and fired once, so listeners
// see the row already back in place.
void TfrmSecurity::actRefreshExecute() {
  if (!FListDataSet || !dmSecurity) return;
  dmSecurity->SaveBookmark(FListDataSet);
  FListDataSet->Close();
  dmSecurity->DetachDataChange(FListDataSource);
  FListDataSet->Open();
  dmSecurity->SetUpFields();
  dmSecurity->RestoreBookmark(FListDataSet);
  dmSecurity->RestoreDataChange(FListDataSource);
  dmSecurity->FireDataChange(FListDataSource);
  DBGrid->Refresh();
  if (link_) link_->Reload();
}

// Focus goes to the grid so typing lands in the new row.
void TfrmSecurity::actNewExecute() {
  FListDataSet->Insert();
  DBGrid->setFocus();
}

void TfrmSecurity::actEditExecute() {
  FListDataSet->Edit();
  // The link reloads so the grid reflects the row now open for edit.
  if (link_) link_->Reload();
  DBGrid->setFocus();
}

void TfrmSecurity::actDeleteExecute() {
  // Deletes only on Yes; a prompt refused because another is open answers mrCancel and deletes
  // nothing.
  if (Ask(kDeleteQuestion, gui::mbYesNo) == gui::mrYes) FListDataSet->Delete();
}

// A missing field counts as empty, while a field holding only blanks counts as typed in.
bool TfrmSecurity::UntouchedNewRow() {
  if (FListDataSet->UpdateStatus() != db::usInserted) return false;
  for (const char* name : {"LOGIN", "FULL_NAME"}) {
    db::TField* f = FListDataSet->FindField(name);
    if (f && !f->IsNull() && !f->AsString().empty()) return false;
  }
  return true;
}

void TfrmSecurity::DropUntouchedNewRows() {
  FListDataSet->First();
  // IsEmpty is tested too, because deleting the last row empties the set. If Delete leaves the
  // count unchanged, Next moves on so the loop cannot spin on one row.
  while (!FListDataSet->Eof() && !FListDataSet->IsEmpty()) {
    if (UntouchedNewRow()) {
      // Deleting an inserted row removes it; the next row becomes current.
      int before = FListDataSet->RecordCount();
      FListDataSet->Delete();
      if (FListDataSet->RecordCount() == before) FListDataSet->Next();
      continue;
    }
    FListDataSet->Next();
  }
}

void TfrmSecurity::GoToRow(db::TBookmark bookmark) {
  // A zero bookmark, or one made invalid by the drop, falls back to the first row; an empty set
  // leaves the cursor alone.
  if (bookmark != 0 && FListDataSet->BookmarkValid(bookmark)) {
    FListDataSet->GotoBookmark(bookmark);
  } else if (!FListDataSet->IsEmpty()) {
    FListDataSet->First();
  }
}

bool TfrmSecurity::PrepareSave() {
  // A value still being typed in the grid's editor reaches the row before its state is checked.
  DBGrid->CommitEditor();
  TControlsDisabled quiet(link_.get());
  // A new row nobody typed in is cancelled instead of posted, so it never reaches the cache.
  if (FListDataSet->State() == db::dsInsert && UntouchedNewRow()) {
    FListDataSet->Cancel();
  } else if (Editing()) {
    FListDataSet->Post();
  }
  // With nothing cached there is nothing to check, and the save has nothing to write.
  if (!FListDataSet->UpdatesPending()) return true;
  // The scan below moves the cursor; this bookmark returns it to the user's row when every row
  // passes.
  db::TBookmark keep = FListDataSet->GetBookmark();
  DropUntouchedNewRows();
  FListDataSet->First();
  for (; !FListDataSet->Eof() && !FListDataSet->IsEmpty(); FListDataSet->Next()) {
    db::TUpdateStatus status = FListDataSet->UpdateStatus();
    // Only inserted and modified rows need a login; deleted and unchanged rows are skipped.
    if (status != db::usInserted && status != db::usModified) continue;
    db::TField* login = FListDataSet->FindField("LOGIN");
    // Here a login of blanks counts as missing, unlike in UntouchedNewRow, so such a row survives
    // the drop and is refused at this point.
    if (login && (login->IsNull() || rtl::Trim(login->AsString()).empty())) {
      gui::MessageDlg(kNoLoginText, gui::mtError, gui::mbOK);
      return false;  // stays on the row
    }
  }
  GoToRow(keep);
  return true;
}

void TfrmSecurity::actSaveExecute() {
  if (!FListDataSet) return;
  if (!PrepareSave()) return;
  // PrepareSave may have cancelled or dropped the only change, leaving nothing to apply.
  if (!FListDataSet->UpdatesPending()) return;
  try {
    // All rows and the commit, or nothing: a failure undoes everything to
    // the savepoint taken before the first row, keeps the whole cache and
    // makes the failing row current.
    FListDataSet->ApplyUpdates(/*commit_retaining=*/true);
  } catch (const db::EIBError& e) {
    // Read after the failure, while the failing row is current, so a duplicate message quotes that
    // row's login.
    const db::TField* login = FListDataSet->FindField("LOGIN");
    gui::MessageDlg(SaveErrorText(e, login ? login->AsString() : std::string()), gui::mtError, gui::mbOK);
  }
  // The link reloads whether the save worked or not, so the grid shows the cache as it now stands.
  if (link_) link_->Reload();
}

void TfrmSecurity::CancelChanges() { FListDataSet->CancelUpdates(); }

void TfrmSecurity::actBackExecute() {
  if (!FListDataSet) return;
  // An open row is cancelled alone and the cache kept; only with no row open does Back drop every
  // cached change, keeping the cursor by bookmark.
  if (Editing()) {
    FListDataSet->Cancel();
    return;
  }
  dmSecurity->SaveBookmark(FListDataSet);
  CancelChanges();
  dmSecurity->RestoreBookmark(FListDataSet);
}

void TfrmSecurity::actSaveOnExitExecute() {
  // Returns at once while a prompt is open, such as when the box itself takes the focus away.
  if (prompting_) return;
  actSave.Update();
  if (!actSave.Enabled()) return;
  switch (Ask(Caption() + kLeaveQuestion, gui::mbYesNo)) {
    case gui::mrYes: actSave.Execute(); break;
    case gui::mrNo: actBack.Execute(); break;
    default: break;  // closed without an answer: the edits stay
  }
}

void TfrmSecurity::FormCloseQuery(bool& can_close) {
  can_close = true;
  // Closing while a prompt is open is refused outright.
  if (prompting_) {
    can_close = false;
    return;
  }
  actSave.Update();
  if (!actSave.Enabled()) return;
  switch (Ask(kCloseQuestion, gui::mbYesNoCancel)) {
    case gui::mrYes:
      actSave.Execute();
      // Closing only after the save went through: a failed one keeps the
      // window and its edits.
      actSave.Update();
      can_close = !actSave.Enabled();
      break;
    case gui::mrNo: actBack.Execute(); break;
    // Cancel, or a prompt refused because another is open, keeps the window open.
    default: can_close = false; break;
  }
}

}  // namespace securitytool
