// A fresh sample database for the tests of one process: a temporary
// directory with a private engine root (db/fbroot.sh) and a database made
// by db/mkdb.sh, removed when the process ends. FIREBIRD and FIREBIRD_LOCK
// are set for the process before the first attach.
// With ORVANTA_TEST_DB_SERVER=1 in the environment, the same tests run on a
// Firebird server the process starts (platform/db/tests/fbserver.h): the
// sample database is then opened through it, by a name with host and port.
#pragma once

#include <string>

namespace db::testing {

class FirebirdServer;
inline constexpr char kServerSwitch[] = "ORVANTA_TEST_DB_SERVER";
// SYSDBA's password on that server.
inline constexpr char kServerPassword[] = "two words";

// Creates everything on the first call.
const std::string& SampleDatabasePath();
// The server serving the sample database; none on the embedded engine.
FirebirdServer* SampleServer();
// The temporary directory (for extra files a test needs).
const std::string& TempDir();
// A copy of the sample database as built, at path: fresh even when this
// process has worked on SampleDatabasePath() (for a server the test starts).
void CopyFreshSampleDatabase(const std::string& path);
// The name a client opens the database file at path by: the path itself on
// the embedded engine, with the server's host and port on the server.
std::string ClientName(const std::string& path);
// Runs a shell command with the process's environment; returns its exit code.
int Shell(const std::string& command);
// The project's source directory.
std::string SourceDir();

}  // namespace db::testing

#include <gtest/gtest.h>

#include "platform/db/database.h"
#include "platform/db/sql.h"
#include "platform/db/transaction.h"

namespace db::testing {

// A test with the sample database open and a read-committed, no-wait
// transaction as the database's default.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_.DatabaseName = SampleDatabasePath();
    database_.Params = {"user_name=SYSDBA", "lc_ctype=WIN1251"};
    transaction_.Params = {"read_committed", "rec_version", "nowait"};
    database_.DefaultTransaction = &transaction_;
    database_.Open();
  }
  // The first column of the first row sql gives in the default
  // transaction, "<none>" without rows.
  std::string One(const std::string& sql) {
    TIBSQL q(&database_, &transaction_);
    q.SetSQL(sql);
    q.ExecQuery();
    return q.Eof() ? "<none>" : q.Fields(0).AsString();
  }
  TIBDatabase database_;
  TIBTransaction transaction_{&database_};
};

}  // namespace db::testing
