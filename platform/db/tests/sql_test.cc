#include "platform/db/sql.h"

#include <gtest/gtest.h>

#include "platform/db/error.h"
#include "platform/db/tests/testdb_support.h"

namespace db {
namespace {

class SqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_.DatabaseName = testing::SampleDatabasePath();
    database_.Params = {"user_name=SYSDBA", "lc_ctype=WIN1251"};
    transaction_.Params = {"read_committed", "rec_version", "nowait"};
    database_.DefaultTransaction = &transaction_;
    database_.Open();
  }
  TIBDatabase database_;
  TIBTransaction transaction_{&database_};
};

TEST_F(SqlTest, SelectsRowsInOrder) {
  TIBSQL q(&database_, &transaction_);
  q.SetSQL("select UI, P_VALUE from S_VOCABULARY where UI >= :lo order by UI");
  q.ParamByName("LO").SetAsString("2");
  q.ExecQuery();
  std::vector<std::string> got;
  for (; !q.Eof(); q.Next()) got.push_back(q.FieldByName("ui").AsString() + "=" + q.Fields(1).AsString());
  EXPECT_EQ(got, (std::vector<std::string>{"2=Волга", "3=Москвич", "5=Ёрш «Люкс» №1"}));
}

}  // namespace
}  // namespace db
