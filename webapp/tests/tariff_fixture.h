// Tariff rows for the calculation tests on top of the sample database:
// insurers 10 to 18, each showing one case of the rule matching, two more
// questionnaires (101 with a quote and decimal commas in its answers, 102
// without a GUID).
#pragma once

#include <string>
#include <vector>

namespace webapp::testing {

// Adds the rows to the sample database (once per database).
void AddTariffFixture();
// Empties CALCULATION_LOG.
void ClearCalculationLog();
// Every CALCULATION_LOG row in writing order, its ten columns joined by "|"
// (TAX_VALUE as the database writes a NUMERIC(18,2)).
std::vector<std::string> CalculationLogRows();

// The sample's GUIDs that the expected rows name.
inline constexpr char kSampleQuestionnaire[] = "A0B1C2D3-0001-4000-8000-0000000000A1";
inline constexpr char kAgeParameter[] = "6F1C4E2A-0001-4000-8000-000000000001";
inline constexpr char kPowerParameter[] = "6F1C4E2A-0002-4000-8000-000000000002";
inline constexpr char kBrandParameter[] = "6F1C4E2A-0003-4000-8000-000000000003";
inline constexpr char kRegionParameter[] = "6F1C4E2A-0004-4000-8000-000000000004";

}  // namespace webapp::testing
