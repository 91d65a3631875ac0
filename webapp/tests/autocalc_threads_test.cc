// One questionnaire calculated by two web module instances at once, as a
// form sent twice reaches two of them: each calculation still deletes the
// rows of the one before, writes its own and reads its own group
// coefficient, so every result and the rows left at the end are those of
// one calculation alone.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/tests/testdb.h"
#include "webapp/dmvelsana.h"
#include "webapp/tests/tariff_fixture.h"

namespace webapp {
namespace {

constexpr int kRuns = 100;
constexpr int32_t kCompany = 20;

// Writes an answer, adds a coefficient and reads one of the rule rows back.
constexpr char kScript[] =
    "SetAnkValue('Пробег', '12000');\n"
    "CalcBaseCoeff;\n"
    "CalcExtCoeff;\n"
    "AddCoefficient('Пробег', 'MILEAGE', 0.95, 2);\n"
    "InsurSumm := BaseCoeff * ExtCoeff * Summ * UserCoefficient * GetGroupCoefficient('Возраст');";

// A web module instance's share: its own connection module and calculation
// module, writing its lines to a file of its own.
struct Instance {
  TdmIBConnection connection;
  std::string log_file;
  TNbLogger logger{TNbLogger::kEmptyAtNextWrite};
  std::unique_ptr<TdmVELSANA> module;

  Instance(const TSimpleSettings& settings, const std::string& name)
      : log_file(db::testing::TempDir() + "/" + name + ".log") {
    connection.Settings = &settings;
    logger.SetFileName(log_file);
    module = std::make_unique<TdmVELSANA>(connection);
    module->Logger = &logger;
  }
  double Calculate() { return module->Calculate(kCompany, 1, 1, 100000, "1"); }
  std::string Log() const {
    std::ifstream in(log_file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// The rows without the TAX of AddCoefficient's row, a new GUID each time.
std::vector<std::string> RowsWithoutNewGuids() {
  std::vector<std::string> rows = testing::CalculationLogRows();
  for (std::string& row : rows) {
    if (row.find("|MILEAGE|") == std::string::npos) continue;
    const size_t from = row.find('|') + 1;
    row.replace(from, row.find('|', from) - from, "<guid>");
  }
  return rows;
}

class AutocalcThreadsTest : public testing::TariffModuleTest {};

TEST_F(AutocalcThreadsTest, TwoInstancesCalculatingOneQuestionnaireMatchOneRun) {
  testing::SetCompanyScript(kCompany, kScript);
  Instance alone(settings_, "alone");
  const double expected = alone.Calculate();
  ASSERT_NEAR(expected, 100000 * 0.05 * 1.1 * 0.9 * 0.95 * 1.1, 1e-6);
  const std::vector<std::string> rows = RowsWithoutNewGuids();
  ASSERT_EQ(rows.size(), 6u);

  Instance first(settings_, "first"), second(settings_, "second");
  std::vector<double> results[2];
  std::thread threads[2];
  Instance* instances[2] = {&first, &second};
  for (int t = 0; t < 2; ++t) {
    threads[t] = std::thread([&, t] {
      for (int i = 0; i < kRuns; ++i) results[t].push_back(instances[t]->Calculate());
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(std::count(results[t].begin(), results[t].end(), expected), kRuns) << t;
    EXPECT_EQ(instances[t]->Log().find("ERROR"), std::string::npos) << instances[t]->Log();
  }
  EXPECT_EQ(RowsWithoutNewGuids(), rows);
  EXPECT_EQ(testing::Answers(1).back(), "Пробег=12000");
}

}  // namespace
}  // namespace webapp
