// TdmIBConnection: one connection to the shared database with its default
// transaction, opened and closed with a use count so that the data modules
// of a request (or the users window) share it. Connect opens the database
// the settings name when the first user arrives; Disconnect closes it when
// the last one leaves (or, with KeepAttached, ends only the transactions and
// keeps the attachment for the next user). The administration program also keeps a data set's
// place and a data source's change handler across a reopen with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/dataset.h"
#include "platform/db/transaction.h"
#include "webapp/settings.h"

namespace webapp {

// How long an attachment that answered is trusted to answer still, before
// its next use asks the server: a ping per request would double the server's
// work on a simple page, and after a server restart a kept attachment is
// asked again within this time.
inline constexpr std::chrono::seconds kAttachmentTrust{1};

inline constexpr char kUnknownDatabaseText[] = "Неизвестная база данных";
inline constexpr char kDatabaseOpenErrorFormat[] = "Ошибка открытия базы данных.\r\nБаза: %s.";

// How a program with a user interface hears of a database that does not
// open: an error box with an OK button, then a request to end the program.
// The web server extension installs none.
class TConnectionReporter {
 public:
  virtual ~TConnectionReporter() = default;
  virtual void ShowError(const std::string& text) = 0;
  virtual void Terminate() = 0;
};

class TdmIBConnection {
 public:
  // The create handler: count 0, empty helper lists.
  TdmIBConnection();
  TdmIBConnection(const TdmIBConnection&) = delete;
  TdmIBConnection& operator=(const TdmIBConnection&) = delete;
  // Closes the database: its data sets close (auto-stop applies) and what is
  // still active rolls back.
  virtual ~TdmIBConnection();

  db::TIBDatabase IBDatabase;
  // "read_committed", "rec_version", "nowait"; commits retaining when the
  // last data set on it closes.
  db::TIBTransaction IBTransaction;
  // Where Connect takes the path and the account; not owned, set before Connect.
  const TSimpleSettings* Settings = nullptr;
  // Not owned; none in the web server extension.
  TConnectionReporter* Reporter = nullptr;
  // The web server extension serves request after request through one
  // module: attaching costs far more than a request, so the last Disconnect
  // ends the data sets and transactions but keeps the attachment, and the
  // next Connect reuses it while the settings still name its database and
  // account and it still answers (kAttachmentTrust); otherwise it attaches
  // afresh.
  bool KeepAttached = false;
  // Receives one line per failed open (database name and the engine's
  // message, never the password); none: nothing is written.
  std::function<void(const std::string&)> OnLog;

  // Counts the user in and opens the database when it is closed. False when
  // the open failed: the count stays raised (Disconnect stays paired), the
  // failure is logged and reported, and the database is closed.
  bool Connect();
  // Counts the user out (never below 0) and closes the database at 0
  // (with KeepAttached: ends its work, see above).
  void Disconnect();
  uint64_t ConnectCount() const { return count_; }

  // The administration program's helpers.
  void SaveBookmark(db::TIBDataSet* data_set);
  void RestoreBookmark(db::TIBDataSet* data_set);
  void DetachDataChange(db::TDataSource* source);
  void RestoreDataChange(db::TDataSource* source);
  void FireDataChange(db::TDataSource* source);

  // Where a data set was: the row's bookmark, and the value of the data
  // set's key (its generator field) when it has one. A bookmark names a row
  // only while the data set stays open; the key still names the same row
  // after a reopen.
  struct TSavedBookmark {
    db::TBookmark Bookmark = 0;
    std::string KeyField;
    std::string Key;
  };

  // Parallel lists: a data set and the bookmark of its current row; a data
  // source and the change handler taken from it.
  std::vector<db::TIBDataSet*> BookmarkedDataSets;
  std::vector<TSavedBookmark> SavedBookmarks;
  std::vector<db::TDataSource*> DetachedDataSources;
  std::vector<db::TDataSource::TDataChangeEvent> SavedDataChangeHandlers;

 private:
  void ReportOpenFailure(const std::string& engine_message);
  // Whether the open attachment may serve the next user (KeepAttached).
  bool AttachmentStillFits();
  // Drops the attachment; a dead one cannot detach cleanly and is let go.
  void CloseQuietly() noexcept;

  // 64 bits: a user that never disconnects (the script run of a calculation
  // connects once per calculation) can never wrap it.
  uint64_t count_ = 0;
};

// Connect for a scope: Disconnect runs when the scope ends, also on an
// exception.
class TConnectionUse {
 public:
  explicit TConnectionUse(TdmIBConnection& connection) : connection_(connection) {
    opened_ = connection_.Connect();
  }
  TConnectionUse(const TConnectionUse&) = delete;
  TConnectionUse& operator=(const TConnectionUse&) = delete;
  ~TConnectionUse();
  bool Opened() const { return opened_; }

 private:
  TdmIBConnection& connection_;
  bool opened_ = false;
};

}  // namespace webapp
