// Each request thread of the web server owns its connection: several
// threads, each with its own database, transaction and statements, read
// and write the same database at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/db/sql.h"
#include "platform/db/tests/testdb.h"

namespace db {
namespace {

constexpr int kThreads = 4;
constexpr int kRoundsPerThread = 25;

TEST(ConnectionsThreadsTest, OneConnectionPerThread) {
  // Every thread opens the same database file through its own TIBDatabase, transaction and
  // statements.
  const std::string path = testing::SampleDatabasePath();
  // Each thread writes only its own counter, and the counters are read only after the joins.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      TIBDatabase database;
      database.DatabaseName = path;
      TIBTransaction tr(&database);
      tr.Params = {"read_committed", "rec_version", "nowait"};
      TIBSQL ins(&database, &tr);
      ins.SetSQL("insert into S_VOCABULARY (UI, P_VALUE) values (:ui, :v)");
      TIBQuery q(&database, &tr);
      q.SetSQL("select P_VALUE from S_VOCABULARY where UI = :ui");
      for (int i = 0; i < kRoundsPerThread; ++i) {
        // Keys are 10000 + t * 1000 + i; for example thread 2 in round 5 uses 12005, so the
        // threads' key ranges never overlap.
        int ui = 10000 + t * 1000 + i;
        ins.ParamByName("ui").SetAsInteger(ui);
        ins.ParamByName("v").SetAsString("поток " + std::to_string(t));
        ins.ExecQuery();
        // Commits the insert but keeps the transaction open for the select that follows.
        tr.CommitRetaining();
        q.ParamByName("ui").SetAsInteger(ui);
        q.Open();
        // A mismatch is counted here and checked on the main thread once every thread has
        // finished.
        if (q.FieldByName("P_VALUE").AsString() != "поток " + std::to_string(t)) ++failures[t];
        q.Close();
      }
      tr.Commit();
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;

  TIBDatabase database;
  database.DatabaseName = path;
  TIBTransaction tr(&database);
  TIBSQL count(&database, &tr);
  count.SetSQL("select count(*) from S_VOCABULARY where UI >= 10000");
  count.ExecQuery();
  // 4 threads times 25 rounds gives 100 rows at or above key 10000, all committed by the threads.
  EXPECT_EQ(count.Fields(0).AsInteger(), kThreads * kRoundsPerThread);
}

}  // namespace
}  // namespace db
