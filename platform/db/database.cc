#include "platform/db/database.h"

#include <locale.h>

#include <algorithm>
#include <iterator>

#include "platform/db/cancel.h"
#include "platform/db/error.h"
#include "platform/db/transaction.h"
#include "platform/paths/paths.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/text.h"

namespace db {
namespace {

constexpr char kDefaultUser[] = "SYSDBA";
constexpr char kDefaultCharset[] = "WIN1251";
// The embedded engine for a plain path, the network client for host:path.
constexpr char kProviders[] = "Providers=Remote,Engine12";
// One item of the attach block carries at most this many bytes.
constexpr size_t kMaxItemSize = 255;
// How long an attach may wait for a server that does not answer (a wrong
// host or port, a server that hangs) before it fails.
constexpr int kConnectTimeoutSeconds = 10;

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// The client library hands file names to the file system in the character
// set of the calling thread's locale, which is "C" (ASCII) in this system:
// a name outside ASCII would not open. For the attach the thread takes a
// UTF-8 character type, its own (uselocale), so nothing else in the process
// sees a change; the name is sent as UTF-8 (isc_dpb_utf8_filename).
class Utf8FileNames {
 public:
  Utf8FileNames() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8) previous_ = uselocale(utf8);
  }
  ~Utf8FileNames() {
    if (previous_) uselocale(previous_);
  }
  Utf8FileNames(const Utf8FileNames&) = delete;
  Utf8FileNames& operator=(const Utf8FileNames&) = delete;

 private:
  locale_t previous_ = nullptr;
};

void AddItem(std::string& dpb, char tag, const std::string& name, const std::string& value) {
  if (value.size() > kMaxItemSize) {
    throw EIBError("Database parameter \"" + name + "\" is longer than " + std::to_string(kMaxItemSize) +
                   " bytes");
  }
  dpb += tag;
  dpb += static_cast<char>(value.size());
  dpb += value;
}

// Engine errors after which the attachment cannot serve again: the
// connection or the database is gone, or the client's statement state no
// longer matches the server's (a cursor it still counts as open on a
// connection that died under it gives "Attempt to reopen an open cursor").
constexpr int64_t kLostAttachmentErrors[] = {
    isc_network_error,   isc_net_read_err,      isc_net_write_err,        isc_lost_db_connection,
    isc_att_shutdown,    isc_shutdown,          isc_bad_db_handle,        isc_bad_stmt_handle,
    isc_dsql_cursor_open_err, isc_dsql_cursor_close_err,
};

bool IsLostAttachmentError(int64_t code) {
  return std::find(std::begin(kLostAttachmentErrors), std::end(kLostAttachmentErrors), code) !=
         std::end(kLostAttachmentErrors);
}

}  // namespace

TIBDatabase::~TIBDatabase() {
  try {
    Close();
  } catch (...) {
    // A failing detach at destruction has no one to report to.
  }
  for (TIBTransaction* t : std::vector<TIBTransaction*>(transactions_)) t->SetDefaultDatabase(nullptr);
  for (TDatabaseClient* c : std::vector<TDatabaseClient*>(clients_)) c->DatabaseDestroyed();
}

std::string TIBDatabase::BuildDPB() const {
  std::string user = kDefaultUser, password, charset = kDefaultCharset, role;
  bool has_password = false;
  for (const std::string& item : Params) {
    size_t eq = item.find('=');
    std::string name = Lower(item.substr(0, eq));
    std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    if (name == "user_name") {
      user = value;
    } else if (name == "password") {
      password = value;
      has_password = true;
    } else if (name == "lc_ctype") {
      charset = value;
    } else if (name == "sql_role_name") {
      role = value;
    } else {
      throw EIBError("Unknown database parameter \"" + item + "\"");
    }
  }
  if (user.empty()) throw EIBError("Database parameter \"user_name\" is empty");
  std::string dpb(1, static_cast<char>(isc_dpb_version1));
  AddItem(dpb, isc_dpb_user_name, "user_name", user);
  if (has_password) AddItem(dpb, isc_dpb_password, "password", password);
  AddItem(dpb, isc_dpb_lc_ctype, "lc_ctype", charset);
  if (!role.empty()) AddItem(dpb, isc_dpb_sql_role_name, "sql_role_name", role);
  dpb += static_cast<char>(isc_dpb_sql_dialect);
  dpb += static_cast<char>(1);
  dpb += static_cast<char>(SQLDialect());
  AddItem(dpb, isc_dpb_config, "config", kProviders);
  dpb += static_cast<char>(isc_dpb_connect_timeout);
  dpb += static_cast<char>(4);
  for (int shift = 0; shift < 32; shift += 8) dpb += static_cast<char>((kConnectTimeoutSeconds >> shift) & 0xFF);
  // The name goes to the client as UTF-8 (see Open).
  dpb += static_cast<char>(isc_dpb_utf8_filename);
  dpb += static_cast<char>(0);
  return dpb;
}

std::string ClientDatabaseName(const std::string& name) {
  bool letter = !name.empty() && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (letter && name.size() >= 2 && name[1] == ':') return paths::HostPath(name);
  size_t colon = name.find(':');
  if (colon != std::string::npos && colon >= 2) return name;
  if (name.find('\\') != std::string::npos) return paths::HostPath(name);
  return name;
}

void TIBDatabase::SetParamsCommaText(std::string_view text) {
  rtl::TStringList list;
  list.SetCommaText(text);
  Params.clear();
  for (int i = 0; i < list.Count(); ++i) Params.push_back(list.Strings(i));
}

void TIBDatabase::Open() {
  if (Connected()) return;
  if (DatabaseName.empty()) throw EIBError("Database name is missing");
  std::string dpb = BuildDPB();
  ISC_STATUS_ARRAY status;
  isc_db_handle handle = 0;
  std::string name = rtl::Cp1251ToUtf8(ClientDatabaseName(DatabaseName));
  {
    Utf8FileNames utf8;
    isc_attach_database(status, 0, name.c_str(), &handle, static_cast<short>(dpb.size()), dpb.data());
  }
  Check(status);
  handle_ = handle;
  ++attach_count_;
  answered_at_ = std::chrono::steady_clock::now();
}

void TIBDatabase::EndWork() {
  // Clients may remove themselves meanwhile; walk a copy.
  for (TDatabaseClient* c : std::vector<TDatabaseClient*>(clients_)) c->DatabaseWorkEnding();
  for (TIBTransaction* t : std::vector<TIBTransaction*>(transactions_)) {
    if (!t->KeptAcrossWork) t->RollbackQuietly();
  }
}

void TIBDatabase::RollbackTransactions() {
  for (TIBTransaction* t : std::vector<TIBTransaction*>(transactions_)) t->RollbackQuietly();
}

bool TIBDatabase::Responds() {
  if (!Connected()) return false;
  ISC_STATUS_ARRAY status;
  fb_ping(status, &handle_);
  if (status[0] == 1 && status[1] != 0) {
    // Not trusted again until it answers.
    answered_at_ = std::chrono::steady_clock::time_point::min();
    return false;
  }
  answered_at_ = std::chrono::steady_clock::now();
  return true;
}

bool TIBDatabase::RespondsWithin(std::chrono::steady_clock::duration max_silence) {
  if (Connected() && answered_at_ > std::chrono::steady_clock::now() - max_silence) return true;
  return Responds();
}

bool TIBDatabase::ForgetIfLost(const std::exception& e) {
  const auto* engine = dynamic_cast<const EIBError*>(&e);
  if (engine == nullptr || engine->IBErrorCode() == 0 || !Connected()) return false;
  // A server wraps a lost connection in an SQL error now and then: other
  // codes are asked about with a ping.
  if (!IsLostAttachmentError(engine->IBErrorCode()) && Responds()) return false;
  try {
    Close();
  } catch (const std::exception&) {
    // Detaching from a dead connection may fail; the handle is dropped anyway.
  }
  return true;
}

void TIBDatabase::Close() {
  for (TDatabaseClient* c : std::vector<TDatabaseClient*>(clients_)) c->DatabaseClosing();
  RollbackTransactions();
  if (!Connected()) return;
  ISC_STATUS_ARRAY status;
  isc_detach_database(status, &handle_);
  // The handle is gone even when the engine complains (for example a lost
  // network connection); a second Close must not retry.
  handle_ = 0;
  Check(status);
}

void TIBDatabase::AddClient(TDatabaseClient* c) {
  if (std::find(clients_.begin(), clients_.end(), c) == clients_.end()) clients_.push_back(c);
}

void TIBDatabase::RemoveClient(TDatabaseClient* c) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), c), clients_.end());
}

void TIBDatabase::AddTransaction(TIBTransaction* t) {
  if (std::find(transactions_.begin(), transactions_.end(), t) == transactions_.end()) {
    transactions_.push_back(t);
  }
}

void TIBDatabase::RemoveTransaction(TIBTransaction* t) {
  transactions_.erase(std::remove(transactions_.begin(), transactions_.end(), t), transactions_.end());
}

void TIBDatabase::ExecuteImmediate(TIBTransaction& tr, const std::string& sql) {
  ISC_STATUS_ARRAY status;
  const TCancelAtDeadline cancel(handle_);
  isc_dsql_execute_immediate(status, &handle_, tr.Handle(), 0, sql.c_str(),
                             static_cast<unsigned short>(SQLDialect()), nullptr);
  Check(status);
}

}  // namespace db
