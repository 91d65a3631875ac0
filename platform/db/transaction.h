// A transaction on one database. Params name its kind ("read_committed",
// "rec_version", "nowait", "wait", "lock_timeout=10" ...); the auto-stop action ends it when the last
// data set working in it closes. Ending it hard (commit or rollback) closes
// the data sets still open in it; the retaining forms keep them.
#pragma once

#include <ibase.h>

#include <string>
#include <string_view>
#include <vector>

namespace db {

class TIBDatabase;

enum TAutoStopAction { saNone, saRollback, saCommit, saRollbackRetaining, saCommitRetaining };

// A data set or statement that must drop its cursor when the transaction ends.
class TTransactionClient {
 public:
  virtual void TransactionEnding() = 0;
  // The transaction object goes away: forget it.
  virtual void TransactionDestroyed() = 0;

 protected:
  ~TTransactionClient() = default;
};

class TIBTransaction {
 public:
  explicit TIBTransaction(TIBDatabase* database = nullptr);
  TIBTransaction(TIBDatabase* database, std::vector<std::string> params, TAutoStopAction auto_stop);
  TIBTransaction(const TIBTransaction&) = delete;
  TIBTransaction& operator=(const TIBTransaction&) = delete;
  // Rolls back what is still active.
  ~TIBTransaction();

  TIBDatabase* DefaultDatabase() const { return database_; }
  void SetDefaultDatabase(TIBDatabase* database);

  std::vector<std::string> Params;
  TAutoStopAction AutoStopAction = saNone;
  // A transaction that stays active from one user of a kept attachment to
  // the next (a read-only one that spares every user a start and a commit):
  // the database's EndWork leaves it; its Close still rolls it back.
  bool KeptAcrossWork = false;

  // Opens the database when it is closed. Raises when already active.
  void StartTransaction();
  void Commit();
  void CommitRetaining();
  void Rollback();
  void RollbackRetaining();
  bool InTransaction() const { return handle_ != 0; }
  bool Active() const { return InTransaction(); }
  // Rolls back when active, ignoring errors (cleanup paths).
  void RollbackQuietly() noexcept;

  // Savepoints of the active transaction, named by a plain identifier.
  // Rolling back to one undoes what came after it and keeps it standing;
  // releasing one keeps the work and forgets the savepoint (and the ones
  // taken after it). A commit ends them all.
  void Savepoint(std::string_view name);
  void RollbackToSavepoint(std::string_view name);
  void ReleaseSavepoint(std::string_view name);

  isc_tr_handle* Handle() { return &handle_; }

  // Open data sets count here; the last one closing applies AutoStopAction.
  void DataSetOpened(TTransactionClient* c);
  void DataSetClosed(TTransactionClient* c);
  void AddClient(TTransactionClient* c);
  void RemoveClient(TTransactionClient* c);

 private:
  std::string BuildTPB() const;
  void EndClients();
  void CheckActive(const char* action) const;
  void ExecuteSavepointStatement(const char* action, const std::string& statement, std::string_view name);

  TIBDatabase* database_ = nullptr;
  isc_tr_handle handle_ = 0;
  std::vector<TTransactionClient*> clients_;
  std::vector<TTransactionClient*> open_;
};

}  // namespace db
