#include "webapp/ibconnection.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

namespace webapp {
namespace {

template <typename T>
ptrdiff_t IndexOf(const std::vector<T*>& list, const T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  return it == list.end() ? -1 : it - list.begin();
}

// The account items, built from the fields, never by splitting the list
// again, so a password with blanks or commas stays whole.
std::vector<std::string> AccountParams(const TSimpleSettings::Values& values) {
  return {"user_name=" + values.IBUserName, "password=" + values.IBPassword, "lc_ctype=win1251"};
}

// Whether params are AccountParams(values), compared in place: it is asked
// at every request.
bool SameAccount(const std::vector<std::string>& params, const TSimpleSettings::Values& values) {
  const auto is = [](const std::string& item, std::string_view name, const std::string& value) {
    return item.size() == name.size() + value.size() && item.compare(0, name.size(), name) == 0 &&
           item.compare(name.size(), std::string::npos, value) == 0;
  };
  return params.size() == 3 && is(params[0], "user_name=", values.IBUserName) &&
         is(params[1], "password=", values.IBPassword) && params[2] == "lc_ctype=win1251";
}

}  // namespace

TdmIBConnection::TdmIBConnection() : IBTransaction(&IBDatabase) {
  IBDatabase.DefaultTransaction = &IBTransaction;
  IBTransaction.Params = {"read_committed", "rec_version", "nowait"};
  IBTransaction.AutoStopAction = db::saCommitRetaining;
}

TdmIBConnection::~TdmIBConnection() {
  try {
    IBDatabase.Close();
  } catch (...) {
    // Nothing can be reported from the destructor; the engine drops the
    // attachment anyway.
  }
}

bool TdmIBConnection::Connect() {
  if (count_ == 0) {
    if (!KeepAttached) {
      IBDatabase.Close();
    } else if (IBDatabase.Connected()) {
      // The first user starts afresh on the kept attachment too: whatever
      // was left open on it without a user is closed and rolled back.
      try {
        IBDatabase.EndWork();
      } catch (...) {
        CloseQuietly();
      }
      if (IBDatabase.Connected() && !AttachmentStillFits()) CloseQuietly();
    }
  }
  ++count_;
  if (IBDatabase.Connected()) return true;
  if (!Settings) throw rtl::Exception("The connection module has no settings");
  // Path and account from one snapshot, so a reload between them cannot mix two sets.
  std::shared_ptr<const TSimpleSettings::Values> values = Settings->Snapshot();
  IBDatabase.DatabaseName = values->IBPath;
  IBDatabase.Params = AccountParams(*values);
  try {
    IBDatabase.Open();
    return true;
  } catch (const std::exception& e) {
    ReportOpenFailure(e.what());
    return false;
  }
}

void TdmIBConnection::ReportOpenFailure(const std::string& engine_message) {
  std::string name = IBDatabase.DatabaseName.empty() ? kUnknownDatabaseText : IBDatabase.DatabaseName;
  std::string text = rtl::Format(kDatabaseOpenErrorFormat, {name});
  if (OnLog) OnLog(text + "\r\n" + engine_message);
  if (Reporter) {
    Reporter->ShowError(text);
    Reporter->Terminate();
  }
}

bool TdmIBConnection::AttachmentStillFits() {
  if (!Settings) return false;
  std::shared_ptr<const TSimpleSettings::Values> values = Settings->Snapshot();
  return IBDatabase.DatabaseName == values->IBPath && SameAccount(IBDatabase.Params, *values) &&
         IBDatabase.RespondsWithin(kAttachmentTrust);
}

void TdmIBConnection::CloseQuietly() noexcept {
  try {
    IBDatabase.Close();
  } catch (...) {
    // The handle is dropped even when the detach fails.
  }
}

void TdmIBConnection::Disconnect() {
  if (count_ > 0) --count_;
  if (count_ != 0) return;
  if (!KeepAttached) {
    IBDatabase.Close();
    return;
  }
  try {
    IBDatabase.EndWork();
  } catch (...) {
    // A transaction that would not end must not reach the next user.
    CloseQuietly();
    throw;
  }
}

void TdmIBConnection::SaveBookmark(db::TIBDataSet* data_set) {
  if (!data_set || data_set->State() != db::dsBrowse || data_set->IsEmpty()) return;
  TSavedBookmark mark;
  mark.Bookmark = data_set->GetBookmark();
  if (!data_set->GeneratorField.Field.empty()) {
    if (db::TField* key = data_set->FindField(data_set->GeneratorField.Field); key && !key->IsNull()) {
      mark.KeyField = key->FieldName();
      mark.Key = key->AsString(rtl::DotSettings);
    }
  }
  ptrdiff_t i = IndexOf(BookmarkedDataSets, data_set);
  if (i >= 0) {
    SavedBookmarks[static_cast<size_t>(i)] = std::move(mark);
  } else {
    BookmarkedDataSets.push_back(data_set);
    SavedBookmarks.push_back(std::move(mark));
  }
}

void TdmIBConnection::RestoreBookmark(db::TIBDataSet* data_set) {
  ptrdiff_t i = IndexOf(BookmarkedDataSets, data_set);
  if (i < 0) return;
  TSavedBookmark mark = std::move(SavedBookmarks[static_cast<size_t>(i)]);
  BookmarkedDataSets.erase(BookmarkedDataSets.begin() + i);
  SavedBookmarks.erase(SavedBookmarks.begin() + i);
  try {
    if (!mark.Key.empty()) {
      if (!data_set->Locate(mark.KeyField, {mark.Key}, 0)) throw rtl::Exception("the row is gone");
    } else {
      if (mark.Bookmark == 0) throw rtl::Exception("empty bookmark");
      data_set->GotoBookmark(mark.Bookmark);
    }
  } catch (const std::exception&) {
    // A row that is gone (a cancelled insert) sends the data set to its start.
    data_set->First();
  }
}

void TdmIBConnection::DetachDataChange(db::TDataSource* source) {
  if (!source || !source->OnDataChange) return;
  ptrdiff_t i = IndexOf(DetachedDataSources, source);
  if (i >= 0) {
    SavedDataChangeHandlers[static_cast<size_t>(i)] = std::move(source->OnDataChange);
  } else {
    DetachedDataSources.push_back(source);
    SavedDataChangeHandlers.push_back(std::move(source->OnDataChange));
  }
  source->OnDataChange = nullptr;
}

void TdmIBConnection::RestoreDataChange(db::TDataSource* source) {
  ptrdiff_t i = IndexOf(DetachedDataSources, source);
  if (i < 0) return;
  source->OnDataChange = std::move(SavedDataChangeHandlers[static_cast<size_t>(i)]);
  DetachedDataSources.erase(DetachedDataSources.begin() + i);
  SavedDataChangeHandlers.erase(SavedDataChangeHandlers.begin() + i);
}

void TdmIBConnection::FireDataChange(db::TDataSource* source) {
  if (source && source->OnDataChange) source->OnDataChange(this, nullptr);
}

TConnectionUse::~TConnectionUse() {
  try {
    connection_.Disconnect();
  } catch (...) {
    // A failing close must not replace the exception that may be leaving the scope.
  }
}

}  // namespace webapp
