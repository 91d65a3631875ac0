// Tariff rows for the calculation tests on top of the sample database:
// insurers 10 to 18, each showing one case of the rule matching; insurer 20
// with the rules of the sample's insurer 2 for risk 1 and, for risk 2, group
// coefficients, the scripts' insurer; more questionnaires (101 with a quote
// and decimal commas in its answers, 102 without a GUID, 103 with a quote in
// its GUID and a line break in an answer, 104 for answers that scripts
// write). And the fixture of the calculation module's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "webapp/dmvelsana.h"
#include "webapp/nbdebug.h"
#include "webapp/settings.h"
#include "webapp/tests/hive_fixture.h"

namespace webapp::testing {

// Adds the rows to the sample database (once per database).
void AddTariffFixture();
// Empties CALCULATION_LOG.
void ClearCalculationLog();
// Every CALCULATION_LOG row in writing order, its ten columns joined by "|"
// (TAX_VALUE as the database writes a NUMERIC(18,2)).
std::vector<std::string> CalculationLogRows();
// "TABLE=COUNT" of every user table, by name.
std::vector<std::string> TableRowCounts();
// Sets the script of a fixture insurer; nullptr stores NULL.
void SetCompanyScript(int32_t company, const char* script);
// The answers of a questionnaire, "P_NAME=P_VALUE" in parameter order.
std::vector<std::string> Answers(int32_t questionnaire);

// Calculation modules on the sample database with the tariff fixture, one
// connection module as a web module instance has, their lines in a log file
// of their own. The settings come from fixture hives: the Calculation key
// holds the given lines.
class TariffModuleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Writes the hives again with these Calculation lines and reloads.
  void PutCalculationSettings(std::string_view lines);
  // Writes them without reloading the settings.
  void WriteCalculationSettings(std::string_view lines);
  // The log text since the last call; the next write starts a new file.
  std::string RawLog();
  // The module's lines since the last call.
  std::vector<std::string> LogLines();
  std::unique_ptr<TdmVELSANA> NewModule();

  HiveFixture hives_;
  TOrvantaSettings settings_;
  TdmIBConnection connection_;
  std::string log_file_;
  TNbLogger logger_{TNbLogger::kEmptyAtNextWrite | TNbLogger::kTimePrefix};
};

// The sample's GUIDs that the expected rows name.
inline constexpr char kSampleQuestionnaire[] = "A0B1C2D3-0001-4000-8000-0000000000A1";
inline constexpr char kAgeParameter[] = "6F1C4E2A-0001-4000-8000-000000000001";
inline constexpr char kPowerParameter[] = "6F1C4E2A-0002-4000-8000-000000000002";
inline constexpr char kBrandParameter[] = "6F1C4E2A-0003-4000-8000-000000000003";
inline constexpr char kRegionParameter[] = "6F1C4E2A-0004-4000-8000-000000000004";

// A log row of the sample questionnaire: its GUID, then the other columns.
inline std::string A1(const std::string& rest) { return std::string(kSampleQuestionnaire) + "|" + rest; }

// The calculation module's log lines.
inline const std::string kInit = "ISAPI DataModule: Initializing variables for calculation";
inline const std::string kScriptCalc = "ISAPI DataModule: ScriptCalc";
inline const std::string kDeleting = "ISAPI DataModule: Deleting from calculation log";
inline const std::string kDefaultCalc = "ISAPI DataModule: DefaultCalc";
inline const std::string kCalcBase = "ISAPI DataModule: CalcBaseCoeff";
inline const std::string kCalcExt = "ISAPI DataModule: CalcExtCoeff";

}  // namespace webapp::testing
