/*
 * Tests cancelling a statement at a deadline. The fixture installs TestDeadline as the deadline
 * source and sets the deadline before each statement. A statement still running when the deadline
 * passes must fail with an error that mentions "cancelled", and the same attachment must then
 * answer a plain query. TearDown removes the source and rolls back whatever the test left open.
 */
#include "platform/db/cancel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "platform/db/error.h"
#include "platform/db/sql.h"
#include "platform/db/tests/testdb.h"

namespace db {
namespace {

std::atomic<int64_t> deadline_ns{0};
int64_t TestDeadline() { return deadline_ns.load(); }

// Stores the deadline as nanoseconds since steady_clock's epoch, the form that TestDeadline hands
// out.
void SetDeadlineIn(std::chrono::milliseconds from_now) {
  deadline_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    (std::chrono::steady_clock::now() + from_now).time_since_epoch())
                    .count();
}

class CancelTest : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    SetDeadlineSource(&TestDeadline);
  }
  void TearDown() override {
    // Removes the source so that later tests do not read this fixture's deadline.
    SetDeadlineSource(nullptr);
    deadline_ns = 0;
    transaction_.RollbackQuietly();
  }
};

// Loops that would run for many minutes: one ends in its execution, the
// other in the fetch of its row.
TEST_F(CancelTest, AStatementRunningAtItsDeadlineIsCancelledAndTheAttachmentServesOn) {
  const char* slow[] = {
      "execute block as declare n bigint = 0; begin while (n < 100000000000) do n = n + 1; end",
      "execute block returns (n bigint) as begin n = 0; while (n < 100000000000) do n = n + 1; suspend; end",
  };
  for (const char* sql : slow) {
    SetDeadlineIn(std::chrono::milliseconds(200));
    try {
      One(sql);
      ADD_FAILURE() << "not cancelled: " << sql;
    } catch (const EIBError& e) {
      EXPECT_NE(std::string(e.what()).find("cancelled"), std::string::npos) << e.what();
    }
    // Reset before the check query, which would otherwise run past the deadline that has already
    // passed.
    deadline_ns = 0;
    EXPECT_EQ(One("select 1 from RDB$DATABASE"), "1") << sql;
  }
}

TEST_F(CancelTest, StatementsWithinTheirDeadlineRunWhole) {
  // Ten minutes leaves a loop of 1000 steps well inside its deadline.
  SetDeadlineIn(std::chrono::minutes(10));
  EXPECT_EQ(One("execute block returns (n bigint) as begin n = 0; while (n < 1000) do n = n + 1; suspend; end"),
            "1000");
  EXPECT_EQ(One("select count(*) from RDB$DATABASE"), "1");
}

}  // namespace
}  // namespace db
