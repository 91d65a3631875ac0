#include "securitytool/securitydm.h"

#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"

namespace securitytool {

TdmSecurity* dmSecurity = nullptr;

namespace {

// The USERS statements. Rows come in login order, Latin before Cyrillic,
// case ignored: the grid itself never sorts. A change goes through a
// procedure that refuses it when the row is gone or another program changed
// it since it was read.
const char kSelectSQL[] = "select * from USERS\r\norder by LOGIN collate PXW_CYRL, UI";
const char kInsertSQL[] = "insert into USERS\r\n  (UI, LOGIN, FULL_NAME)\r\nvalues\r\n  (:UI, :LOGIN, :FULL_NAME)";
const char kModifySQL[] =
    "execute procedure USERS_MODIFY\r\n  (:OLD_UI, :OLD_LOGIN, :OLD_FULL_NAME, :LOGIN, :FULL_NAME)";
const char kDeleteSQL[] = "delete from USERS\r\nwhere\r\n  UI = :OLD_UI";
const char kRefreshSQL[] = "Select \r\n  UI,\r\n  LOGIN,\r\n  FULL_NAME\r\nfrom USERS \r\nwhere\r\n  UI = :UI";

struct FieldSetting {
  const char* name;
  const char* label;
  int display_width;
  bool visible;
  bool required;
};

const FieldSetting kUserFields[] = {
    {"UI", "UI", 10, false, true},
    {"LOGIN", kLoginLabel, 32, true, false},
    {"FULL_NAME", kFullNameLabel, 32, true, false},
};

}  // namespace

TdmSecurity::TdmSecurity() {
  dmSecurity = this;
  ibdsUsers.SetSelectSQL(kSelectSQL);
  ibdsUsers.InsertSQL = kInsertSQL;
  ibdsUsers.ModifySQL = kModifySQL;
  ibdsUsers.DeleteSQL = kDeleteSQL;
  ibdsUsers.RefreshSQL = kRefreshSQL;
  ibdsUsers.CachedUpdates = true;
  ibdsUsers.GeneratorField = {"UI", "ALL_GEN", 1};
  dsUsers.SetDataSet(&ibdsUsers);
  settings_ = std::make_unique<webapp::TSimpleSettings>(
      [](const std::string& text) { gui::MessageDlg(text, gui::mtError, gui::mbOK); });
  Settings = settings_.get();
  Reporter = this;
  OnLog = [this](const std::string& line) { failure_ = line; };
  Connect();
}

TdmSecurity::~TdmSecurity() {
  // Cached updates nobody saved are dropped, not committed by the close.
  try {
    ibdsUsers.Close();
    Disconnect();
  } catch (...) {
    // The program is ending; there is no one left to tell.
  }
  if (dmSecurity == this) dmSecurity = nullptr;
}

void TdmSecurity::ShowError(const std::string& text) {
  // The box says why: the logged line is the text with the engine's reason
  // below it (and never the account's parameters).
  connect_error_ = failure_.rfind(text, 0) == 0 ? failure_ : text;
  gui::MessageDlg(connect_error_, gui::mtError, gui::mbOK);
}

void TdmSecurity::Terminate() { gui::Application().Terminate(); }

void TdmSecurity::SetUpFields() {
  for (const FieldSetting& s : kUserFields) {
    db::TField* field = ibdsUsers.FindField(s.name);
    if (!field) continue;
    field->DisplayLabel = s.label;
    field->DisplayWidth = s.display_width;
    field->Visible = s.visible;
    field->Required = s.required;
  }
}

}  // namespace securitytool
