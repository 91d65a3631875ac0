// Two processes on one embedded database: this test holds the database
// open while isql-fb, a separate process with the same engine root and lock
// directory, reads what we committed and writes a row we then read.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/db/sql.h"
#include "platform/db/tests/testdb.h"

namespace db {
namespace {

// Runs isql-fb on the sample database with the statements; returns its output.
std::string Isql(const std::string& statements) {
  std::string script = testing::TempDir() + "/script.sql";
  FILE* f = std::fopen(script.c_str(), "w");
  if (!f) return "<no script>";
  std::fputs(statements.c_str(), f);
  std::fclose(f);
  std::string command =
      "ISC_USER=SYSDBA isql-fb -q -ch WIN1251 '" + testing::SampleDatabasePath() + "' -i '" + script + "' 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return "<no process>";
  std::string out;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(TwoProcessTest, SecondProcessAttachesWhileWeHoldTheDatabase) {
  TIBDatabase database;
  database.DatabaseName = testing::SampleDatabasePath();
  TIBTransaction tr(&database);
  tr.Params = {"read_committed", "rec_version", "nowait"};
  database.Open();
  TIBSQL q(&database, &tr);
  q.SetSQL("insert into S_VOCABULARY (UI, P_VALUE) values (3000, 'из первого процесса')");
  q.ExecQuery();
  tr.Commit();

  std::string out = Isql(
      "select P_VALUE from S_VOCABULARY where UI = 3000;\n"
      "insert into S_VOCABULARY (UI, P_VALUE) values (3001, 'из второго процесса');\n"
      "commit;\n");
  EXPECT_NE(out.find("из первого процесса"), std::string::npos) << out;
  EXPECT_EQ(out.find("Statement failed"), std::string::npos) << out;

  q.SetSQL("select P_VALUE from S_VOCABULARY where UI = 3001");
  q.ExecQuery();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.Fields(0).AsString(), "из второго процесса");
  tr.Commit();
  EXPECT_TRUE(database.Connected());
}

}  // namespace
}  // namespace db
