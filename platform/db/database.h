// A connection to one Firebird database. A plain path opens the file with
// the embedded engine (a Windows path, "c:\db\x.fdb", is mapped to the host
// first); "host:/path" goes to a server. Dialect 3 and the
// WIN1251 connection character set unless Params say otherwise. One thread
// uses a database (and everything bound to it) at a time.
#pragma once

#include <ibase.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace db {

class TIBTransaction;

// What is bound to a database and must let go before it closes.
class TDatabaseClient {
 public:
  // The work of one user ends on an attachment that stays: cursors and
  // data sets close, a prepared statement stays prepared for the next user.
  virtual void DatabaseWorkEnding() = 0;
  // The attachment ends: prepared statements go with it.
  virtual void DatabaseClosing() = 0;
  // The database object goes away: forget it.
  virtual void DatabaseDestroyed() = 0;

 protected:
  ~TDatabaseClient() = default;
};

// The name the client library gets: a drive letter or backslashes mark a
// Windows path of this machine, mapped by platform/paths; a name with a host
// ("server:/db/x.fdb", two or more characters before the colon) and a host
// path stay as they are.
std::string ClientDatabaseName(const std::string& name);

class TIBDatabase {
 public:
  TIBDatabase() = default;
  TIBDatabase(const TIBDatabase&) = delete;
  TIBDatabase& operator=(const TIBDatabase&) = delete;
  ~TIBDatabase();

  std::string DatabaseName;
  // "name=value" items: user_name, password, lc_ctype, sql_role_name.
  // Names are case-insensitive; any other item makes Open raise.
  std::vector<std::string> Params;
  // Params from comma text: items separated by commas or blanks, double
  // quotes grouping an item ("user_name=a,password=b,lc_ctype=win1251").
  void SetParamsCommaText(std::string_view text);
  TIBTransaction* DefaultTransaction = nullptr;

  // Raises EIBError with the engine's message when the attach fails.
  void Open();
  // Closes the data sets and statements bound to the database (auto-stop
  // actions apply), rolls back transactions still active, then detaches.
  void Close();
  // The work of one user ends, the attachment stays for the next one: data
  // sets and cursors close (auto-stop actions apply) and transactions still
  // active roll back, but those that are KeptAcrossWork, and statements stay
  // prepared. Preparing costs the
  // server a round trip and a compile; a statement kept prepared is run
  // again by the next user, until the attachment closes or is let go
  // (ForgetIfLost).
  void EndWork();
  // Whether the attachment still answers: false when closed, when the
  // database was shut down or the attachment killed, or the network lost.
  bool Responds();
  // Responds, asking the server only when the attachment has not answered
  // (attach or ping) for max_silence: a round trip before every use would
  // cost a busy client as much server time as its real work.
  bool RespondsWithin(std::chrono::steady_clock::duration max_silence);
  // Lets the attachment go (closes it without a detach that would wait on a
  // dead connection) when the failure e of a call on it says it is lost: at
  // once for the errors of a connection that is gone and of a statement
  // whose cursor the client lost track of with it, which a trusted
  // attachment gives without a round trip; for any other engine error when
  // a ping is not answered. True when it let go.
  bool ForgetIfLost(const std::exception& e);
  bool Connected() const { return handle_ != 0; }
  // Grows with every attach: who noted it sees whether the attachment open
  // now is still the one it used, or a new one.
  uint64_t AttachCount() const { return attach_count_; }
  void SetConnected(bool on) { on ? Open() : Close(); }
  int SQLDialect() const { return 3; }

  isc_db_handle* Handle() { return &handle_; }

  void AddClient(TDatabaseClient* c);
  void RemoveClient(TDatabaseClient* c);
  void AddTransaction(TIBTransaction* t);
  void RemoveTransaction(TIBTransaction* t);

  // Runs a statement without parameters or result in the transaction.
  void ExecuteImmediate(TIBTransaction& tr, const std::string& sql);

 private:
  std::string BuildDPB() const;
  void RollbackTransactions();

  isc_db_handle handle_ = 0;
  uint64_t attach_count_ = 0;
  std::chrono::steady_clock::time_point answered_at_ = std::chrono::steady_clock::time_point::min();
  std::vector<TDatabaseClient*> clients_;
  std::vector<TIBTransaction*> transactions_;
};

}  // namespace db
