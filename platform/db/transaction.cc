/*
 * Runs one engine transaction against a single database and tracks the data sets working in it.
 * The text Params are turned into a transaction parameter block when StartTransaction is called,
 * and the engine handle held in handle_ is what marks the transaction as active. Two vectors are
 * kept: clients_ holds every client ever registered, and open_ holds the clients whose data sets
 * are open now. A hard commit or rollback tells all clients the transaction is ending. When the
 * last open data set closes, AutoStopAction is applied.
 */
#include "platform/db/transaction.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/db/database.h"
#include "platform/db/error.h"

namespace db {
namespace {

struct TpbItem {
  const char* name;
  char tag;
};

// Maps each accepted parameter name, in lower case, to its block tag. Each name appears once, so
// lookup finds at most one entry.
constexpr TpbItem kTpbItems[] = {
    {"read_committed", isc_tpb_read_committed}, {"rec_version", isc_tpb_rec_version},
    {"no_rec_version", isc_tpb_no_rec_version}, {"nowait", isc_tpb_nowait},
    {"wait", isc_tpb_wait},                     {"concurrency", isc_tpb_concurrency},
    {"consistency", isc_tpb_consistency},       {"read", isc_tpb_read},
    {"write", isc_tpb_write},
};

// Lower-cases ASCII letters only, so parameter names match in any case; other bytes pass
// unchanged.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

}  // namespace

TIBTransaction::TIBTransaction(TIBDatabase* database) { SetDefaultDatabase(database); }

TIBTransaction::TIBTransaction(TIBDatabase* database, std::vector<std::string> params, TAutoStopAction auto_stop)
    : Params(std::move(params)), AutoStopAction(auto_stop) {
  SetDefaultDatabase(database);
}

// Rolls back first, while the database is still attached, and only then unregisters. The loop runs
// over a copy because a client's callback may call RemoveClient and change clients_.
TIBTransaction::~TIBTransaction() {
  RollbackQuietly();
  if (database_) database_->RemoveTransaction(this);
  for (TTransactionClient* c : std::vector<TTransactionClient*>(clients_)) c->TransactionDestroyed();
}

void TIBTransaction::SetDefaultDatabase(TIBDatabase* database) {
  // Setting the same database again keeps an active transaction. Switching databases rolls back
  // first, because the handle belongs to the old database.
  if (database == database_) return;
  RollbackQuietly();
  if (database_) database_->RemoveTransaction(this);
  database_ = database;
  if (database_) database_->AddTransaction(this);
}

namespace {

// "lock_timeout=N": a wait transaction waits at most N seconds (1 to 32767)
// for a lock.
bool AppendLockTimeout(const std::string& name, std::string& tpb) {
  constexpr std::string_view kPrefix = "lock_timeout=";
  if (name.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  const std::string digits = name.substr(kPrefix.size());
  // Five digits at most keeps std::stoi within int range before the 1 to 32767 check.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  const int seconds = std::stoi(digits);
  if (seconds < 1 || seconds > 32767) return false;
  // The entry is the tag, a length of 2, then the value low byte first. For example, 300 is
  // written as 44 then 1.
  tpb += static_cast<char>(isc_tpb_lock_timeout);
  tpb += static_cast<char>(2);
  tpb += static_cast<char>(seconds & 0xff);
  tpb += static_cast<char>(seconds >> 8);
  return true;
}

}  // namespace

std::string TIBTransaction::BuildTPB() const {
  // The block always begins with the version byte, even when Params is empty.
  std::string tpb(1, static_cast<char>(isc_tpb_version3));
  for (const std::string& item : Params) {
    std::string name = Lower(item);
    if (AppendLockTimeout(name, tpb)) continue;
    const TpbItem* found = nullptr;
    for (const TpbItem& t : kTpbItems) {
      if (name == t.name) found = &t;
    }
    // An unknown name raises here, before any engine call is made.
    if (!found) throw EIBError("Unknown transaction parameter \"" + item + "\"");
    tpb += found->tag;
  }
  return tpb;
}

void TIBTransaction::StartTransaction() {
  if (!database_) throw EIBError("Transaction has no database");
  if (InTransaction()) throw EIBError("Transaction is active");
  // The block is built before the database is opened, so a bad parameter raises without opening a
  // connection.
  std::string tpb = BuildTPB();
  database_->Open();
  ISC_STATUS_ARRAY status;
  isc_start_transaction(status, &handle_, 1, database_->Handle(), static_cast<unsigned short>(tpb.size()),
                        tpb.data());
  Check(status);
}

// action completes the message, as in "cannot commit".
void TIBTransaction::CheckActive(const char* action) const {
  if (!InTransaction()) throw EIBError(std::string("Transaction is not active: cannot ") + action);
}

void TIBTransaction::EndClients() {
  // open_ is cleared first, so a client that calls DataSetClosed from TransactionEnding is not
  // found and cannot apply AutoStopAction again.
  open_.clear();
  for (TTransactionClient* c : std::vector<TTransactionClient*>(clients_)) c->TransactionEnding();
}

void TIBTransaction::Commit() {
  CheckActive("commit");
  // Clients drop their cursors before the engine call, even if the commit then fails.
  EndClients();
  ISC_STATUS_ARRAY status;
  isc_commit_transaction(status, &handle_);
  Check(status);
}

void TIBTransaction::CommitRetaining() {
  // The retaining form keeps the transaction and its clients' cursors, so no client is notified.
  CheckActive("commit");
  ISC_STATUS_ARRAY status;
  isc_commit_retaining(status, &handle_);
  Check(status);
}

void TIBTransaction::Rollback() {
  CheckActive("roll back");
  EndClients();
  ISC_STATUS_ARRAY status;
  isc_rollback_transaction(status, &handle_);
  // An error only when the status vector's first two entries say so; a successful rollback leaves
  // handle_ to the engine call.
  if (status[0] == 1 && status[1] != 0) {
    // A transaction the engine no longer knows (its connection is gone) is over.
    handle_ = 0;
    RaiseStatus(status);
  }
}

void TIBTransaction::RollbackRetaining() {
  CheckActive("roll back");
  ISC_STATUS_ARRAY status;
  isc_rollback_retaining(status, &handle_);
  Check(status);
}

void TIBTransaction::RollbackQuietly() noexcept {
  if (!InTransaction()) return;
  try {
    Rollback();
  } catch (...) {
    // Whatever failed, the object now counts as inactive, so destruction and database switches go
    // on.
    handle_ = 0;
  }
}

namespace {

// A name that goes into the statement text as it is: a letter, then
// letters, digits, "_" or "$", as a plain identifier of the engine.
bool IsPlainIdentifier(std::string_view name) {
  constexpr size_t kMaxIdentifier = 63;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The name is pasted into the statement unquoted, so only a letter-led name of at most 63
  // letters, digits, "_" or "$" is accepted.
  if (name.empty() || name.size() > kMaxIdentifier || !letter(name[0])) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || digit(c) || c == '_' || c == '$'; });
}

}  // namespace

void TIBTransaction::ExecuteSavepointStatement(const char* action, const std::string& statement,
                                               std::string_view name) {
  // Activity is checked before the name, so an inactive transaction raises the "not active" error
  // first.
  CheckActive(action);
  if (!IsPlainIdentifier(name)) throw EIBError("Invalid savepoint name \"" + std::string(name) + "\"");
  database_->ExecuteImmediate(*this, statement);
}

void TIBTransaction::Savepoint(std::string_view name) {
  ExecuteSavepointStatement("set a savepoint", "SAVEPOINT " + std::string(name), name);
}

void TIBTransaction::RollbackToSavepoint(std::string_view name) {
  ExecuteSavepointStatement("roll back to a savepoint", "ROLLBACK TO SAVEPOINT " + std::string(name), name);
}

void TIBTransaction::ReleaseSavepoint(std::string_view name) {
  // The ONLY form is used as the release statement.
  ExecuteSavepointStatement("release a savepoint", "RELEASE SAVEPOINT " + std::string(name) + " ONLY", name);
}

void TIBTransaction::DataSetOpened(TTransactionClient* c) {
  // Opening also registers the client; duplicates are ignored in both lists.
  AddClient(c);
  if (std::find(open_.begin(), open_.end(), c) == open_.end()) open_.push_back(c);
}

void TIBTransaction::DataSetClosed(TTransactionClient* c) {
  auto it = std::find(open_.begin(), open_.end(), c);
  if (it == open_.end()) return;
  open_.erase(it);
  // Auto-stop acts only when this was the last open data set and the transaction is still active.
  if (!open_.empty() || !InTransaction()) return;
  switch (AutoStopAction) {
    case saNone: break;
    // The hard forms end every client through EndClients; the retaining forms leave the clients in
    // place.
    case saRollback: Rollback(); break;
    case saCommit: Commit(); break;
    case saRollbackRetaining: RollbackRetaining(); break;
    case saCommitRetaining: CommitRetaining(); break;
  }
}

void TIBTransaction::AddClient(TTransactionClient* c) {
  if (std::find(clients_.begin(), clients_.end(), c) == clients_.end()) clients_.push_back(c);
}

void TIBTransaction::RemoveClient(TTransactionClient* c) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), c), clients_.end());
  // Removing a client also drops it from the open list, so it no longer counts toward auto-stop.
  open_.erase(std::remove(open_.begin(), open_.end(), c), open_.end());
}

}  // namespace db
