// The tariff calculation on the sample database with the tariff fixture:
// each case a company, risk, questionnaire and sum in, and out the result,
// the module's state, every calculation log row (ten columns, in writing
// order) and the module's log lines. Every case runs twice on one module
// that serves all of them, as a web module instance keeps it: the second
// run must give the same rows, never more.
#include "webapp/dmvelsana.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/db/tests/testdb.h"
#include "webapp/tests/hive_fixture.h"
#include "webapp/tests/log_entries_support.h"
#include "webapp/tests/tariff_fixture.h"

namespace webapp {
namespace {

using namespace testing;

// The last log line of a run whose base coefficient is not above zero: the cases below with base
// -1, 0 or -5 all expect it right after kCalcExt, except the one that fails with an error.
const std::string kBaseBelowZero = "ISAPI DataModule: BASE less then zero!!!";
// The module's log lines for one calculation that found a base coefficient, in writing order.
const std::vector<std::string> kRun = {kInit, kScriptCalc, kDeleting, kDefaultCalc, kCalcBase, kCalcExt};
const std::vector<std::string> kRunWithoutBase = {kInit,        kScriptCalc, kDeleting, kDefaultCalc,
                                                  kCalcBase,    kCalcExt,    kBaseBelowZero};
// An insurer COMPANY has no row for is named as such.
const std::vector<std::string> kRunForUnknownInsurer = {
    kInit, kScriptCalc, kDeleting, kDefaultCalc, kCalcBase, kCalcExt, kBaseBelowZero + " Unknown insurer 0"};

// All tests use the fixture's sample database, its connection_ and NewModule, which builds a
// module on that connection.
class TdmVELSANATest : public testing::TariffModuleTest {};

TEST_F(TdmVELSANATest, DefaultCalculationTable) {
  // One row of the table: what goes in, then what Calculate returns and what the module holds
  // afterwards.
  struct Case {
    const char* name;
    int32_t company, risk, questionnaire;
    double sum;
    double result, base, ext, insur;
    // The expected CALC_METOD. Only the case where a 1500.00 amount is taken as the result without
    // multiplying by the sum expects 1.
    int32_t calc_metod;
    // The expected log rows, in writing order. They are empty where no rule matched, or where the
    // questionnaire has no GUID to write them under.
    std::vector<std::string> rows;
    std::vector<std::string> log;
  };
  // Short names for the parameter names that appear in the parameter column of the expected rows.
  const std::string age = kAgeParameter, power = kPowerParameter;
  const std::string brand = kBrandParameter, region = kRegionParameter;
  // Worked example from the first case: base 0.05, ext 1.1 * 0.9 = 0.99, so 100000 * 0.05 * 0.99 =
  // 4950, and InsurSumm equals the result.
  const Case cases[] = {
      {"the sample's worked example: 100000 * 0.05 * 1.1 * 0.9",
       2, 1, 1, 100000, 4950, 0.05, 1.1 * 0.9, 4950, 0,
       {A1("B0000000-0003-4000-8000-000000000003|0.05|0|C0000000-0001-4000-8000-000000000001|6|18-65|" + age + "|35|"),
        A1("B0000000-0003-4000-8000-000000000003|0.05|0|C0000000-0002-4000-8000-000000000002|6|1|" + brand +
           "|Москвич|"),
        A1("B0000000-0004-4000-8000-000000000004|0.07|0|C0000000-0003-4000-8000-000000000003|0|Москва|" + region +
           "|Москва|"),
        A1("E0000000-0003-4000-8000-000000000003|1.10|1|C0000000-0004-4000-8000-000000000004|3|40|" + age +
           "|35|Возраст"),
        A1("E0000000-0004-4000-8000-000000000004|0.90|1|C0000000-0005-4000-8000-000000000005|5|100|" + power +
           "|75.5|Мощность")},
       kRun},
      {"no rule matches", 10, 1, 1, 100000, -1, -1, 1, -1, 0, {}, kRunWithoutBase},
      {"a zero company UI", 0, 1, 1, 100000, -1, -1, 1, -1, 0, {}, kRunForUnknownInsurer},
      {"a zero risk", 2, 0, 1, 100000, -1, -1, 1, -1, 0, {}, kRunWithoutBase},
      {"equal counts: the lower UI wins, both write their rows",
       11, 1, 1, 100000, 2000, 0.02, 1, 2000, 0,
       {A1("B1101|0.02|0|C1102|0|Москва|" + region + "|Москва|"), A1("B1101|0.02|0|C1101|6|18-65|" + age + "|35|"),
        A1("B1102|0.03|0|C1101|6|18-65|" + age + "|35|"), A1("B1102|0.03|0|C1102|0|Москва|" + region + "|Москва|")},
       kRun},
      {"three conditions beat two; an amount is not multiplied by the sum",
       11, 2, 1, 100000, 1500, 1500, 1, 1500, 1,
       {A1("B1103|0.02|0|C1101|6|18-65|" + age + "|35|"), A1("B1103|0.02|0|C1102|0|Москва|" + region + "|Москва|"),
        A1("B1104|1500.00|0|C1101|6|18-65|" + age + "|35|"),
        A1("B1104|1500.00|0|C1102|0|Москва|" + region + "|Москва|"),
        A1("B1104|1500.00|0|C1103|6|1|" + brand + "|Москвич|"), A1("B1105|0.50|0|C1104|3|40|" + age + "|35|")},
       kRun},
      {"a zero tariff skips the coefficients", 13, 1, 1, 100000, -1, 0, 1, -1, 0,
       {A1("B1301|0.00|0|C1102|0|Москва|" + region + "|Москва|")}, kRunWithoutBase},
      {"a negative tariff", 13, 2, 1, 100000, -1, -5, 1, -1, 0,
       {A1("B1302|-5.00|0|C1102|0|Москва|" + region + "|Москва|")}, kRunWithoutBase},
      {"a quote, decimal commas and a vocabulary entry; 1.1234 logged as 1.12",
       14, 1, 101, 50000, 0.1 * 50000 * 1.1234, 0.1, 1.1234, 0.1 * 50000 * 1.1234, 0,
       {"Q101|B1401|0.10|0|C1401|0|Д'Артаньян|" + region + "|Д'Артаньян|",
        "Q101|B1401|0.10|0|C1402|6|100,5-130,75|" + power + "|120,25|",
        "Q101|B1401|0.10|0|C1403|2|120.2|" + power + "|120,25|",
        "Q101|B1401|0.10|0|C1404|0|Ёрш «Люкс» №1|" + brand + "|Ёрш «Люкс» №1|",
        "Q101|K1401|1.12|1|C1405|4|70|" + age + "|70|Д'Артаньян"},
       kRun},
      {"a bad rule value ends the calculation with -1, and says why", 15, 1, 1, 100000, -1, -1, 1, 0, 0, {},
       {kInit, kScriptCalc, kDeleting, kDefaultCalc, kCalcBase,
        "ISAPI DataModule: ERROR in calculation: '' is not a valid integer value"}},
      {"a rule without conditions and one without an answer never match",
       16, 1, 1, 100000, 0.01 * 100000, 0.01, 1, 0.01 * 100000, 0,
       {A1("B1603|0.01|0|C1102|0|Москва|" + region + "|Москва|")}, kRun},
      {"an empty script is no script", 17, 1, 1, 100000, 0.01 * 100000, 0.01, 1, 0.01 * 100000, 0,
       {A1("B1701|0.01|0|C1102|0|Москва|" + region + "|Москва|")}, kRun},
      {"a row the log cannot hold is lost alone", 18, 1, 1, 100000, 0.01 * 100000 * 2e17, 0.01, 2e17,
       0.01 * 100000 * 2e17, 0,
       {A1("B1801|0.01|0|C1102|0|Москва|" + region + "|Москва|"),
        A1("K1802|2.00|1|C1102|0|Москва|" + region + "|Москва|G18")},
       kRun},
      {"a questionnaire without a GUID is calculated but writes nothing",
       2, 1, 102, 100000, 4950, 0.05, 1.1 * 0.9, 4950, 0, {}, kRun},
  };
  // One module serves every case, so state left over from one case would show up in the next one.
  auto module = NewModule();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty calculation log, so its expected rows are only its own.
    testing::ClearCalculationLog();
    // Discards the log lines written so far, so each later call returns the lines of one run only.
    LogLines();
    // The second run must delete the first run's rows before writing its own. Otherwise the rows
    // would come out doubled and the comparison would fail.
    for (int run = 0; run < 2; ++run) {
      // "1, 2" is the risk list, which InitCalculation splits into RiskList.
      EXPECT_DOUBLE_EQ(module->Calculate(c.company, c.risk, c.questionnaire, c.sum, "1, 2"), c.result);
      EXPECT_DOUBLE_EQ(module->BaseCoeff, c.base);
      EXPECT_DOUBLE_EQ(module->ExtCoeff, c.ext);
      EXPECT_DOUBLE_EQ(module->InsurSumm, c.insur);
      EXPECT_EQ(module->CALC_METOD, c.calc_metod);
      EXPECT_EQ(testing::CalculationLogRows(), c.rows) << "run " << run;
      EXPECT_EQ(LogLines(), c.log) << "run " << run;
    }
  }
}

// A module reused across requests must start each calculation from the same defaults, whatever the
// last one left behind.
TEST_F(TdmVELSANATest, InitCalculationResetsTheState) {
  auto module = NewModule();
  // The first calculation leaves state behind. The next two lines add values that InitCalculation
  // must put back to their defaults.
  module->Calculate(2, 1, 1, 100000, "");
  module->Franchise = 500;
  module->UserCoefficient = 0.81;
  // The risk list text has spaces, a quoted item and a trailing comma. It comes out as "1,2,3,",
  // with the empty last item kept.
  module->InitCalculation(14, 3, 101, 7.5, " 1, \" 2 \"  3,");
  EXPECT_EQ(module->CompanyUI, 14);
  EXPECT_EQ(module->Risk, 3);
  EXPECT_EQ(module->QuestionnaireUI, 101);
  // The GUID is read from the database for questionnaire 101.
  EXPECT_EQ(module->QuestionnaireGUID, "Q101");
  EXPECT_EQ(module->Summ, 7.5);
  // -1 is the mark for "no base found yet", as in the table above.
  EXPECT_EQ(module->BaseCoeff, -1.0);
  EXPECT_EQ(module->ExtCoeff, 1.0);
  EXPECT_EQ(module->InsurSumm, 0.0);
  EXPECT_EQ(module->UserCoefficient, 1.0);
  EXPECT_EQ(module->Franchise, 0.0);
  EXPECT_EQ(module->CALC_METOD, 0);
  EXPECT_EQ(module->RiskList.CommaText(), "1,2,3,");
}

TEST_F(TdmVELSANATest, AQuestionnaireWithoutRowLeavesOthersRowsAlone) {
  auto module = NewModule();
  EXPECT_DOUBLE_EQ(module->Calculate(2, 1, 1, 100000, ""), 4950);
  const std::vector<std::string> rows = testing::CalculationLogRows();
  // The five rule rows of the sample's worked example.
  ASSERT_EQ(rows.size(), 5u);
  // The next request of the instance names a questionnaire that is not
  // there: its GUID is empty, not the last one, so nothing is deleted or written.
  EXPECT_DOUBLE_EQ(module->Calculate(2, 1, 999, 100000, ""), -1);
  // The GUID is cleared, not kept from the earlier request, so no rows are deleted or written
  // under the old questionnaire.
  EXPECT_EQ(module->QuestionnaireGUID, "");
  EXPECT_EQ(testing::CalculationLogRows(), rows);
}

TEST_F(TdmVELSANATest, TheSampleCompanyScriptAddsItsDiscount) {
  auto module = NewModule();
  LogLines();
  // 4455 = 4950 * 0.90, the discount coefficient that the company's script adds.
  EXPECT_DOUBLE_EQ(module->Calculate(1, 1, 1, 100000, ""), 4455);
  // Unlike kRun, kDefaultCalc does not appear for this company.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{kInit, kScriptCalc, kDeleting, kCalcBase, kCalcExt}));
  const std::vector<std::string> rows = testing::CalculationLogRows();
  // The five rule rows plus the row the script adds.
  ASSERT_EQ(rows.size(), 6u);
  // The questionnaire GUID and its separator take the first 37 characters.
  EXPECT_EQ(rows[5].substr(0, 37), std::string(kSampleQuestionnaire) + "|");
  // Characters 37 to 72 hold the row's TAX and are left out of the comparison. The rest is the
  // value 0.90, then 2, the parameter REGION and the discount's text.
  EXPECT_EQ(rows[5].substr(73), "|0.90|2||0||REGION|Скидка для Москвы|");
}

TEST_F(TdmVELSANATest, ConnectsForItsLifeAndBalancesEachCalculation) {
  {
    auto module = NewModule();
    // Building the module opens the connection once.
    EXPECT_EQ(connection_.ConnectCount(), 1u);
    module->Calculate(2, 1, 1, 100000, "");
    // A calculation leaves the connect count where it found it, and the database stays open.
    EXPECT_EQ(connection_.ConnectCount(), 1u);
    EXPECT_TRUE(connection_.IBDatabase.Connected());
  }
  // Destroying the module releases its connection, and the database closes.
  EXPECT_EQ(connection_.ConnectCount(), 0u);
  EXPECT_FALSE(connection_.IBDatabase.Connected());
}

TEST_F(TdmVELSANATest, AFailedGuidReadIsLoggedAndLeavesTheGuidEmpty) {
  auto module = NewModule();
  // A first read succeeds and sets the GUID.
  module->InitCalculation(2, 1, 1, 100000, "");
  ASSERT_EQ(module->QuestionnaireGUID, kSampleQuestionnaire);
  LogLines();
  // The database goes away under the module: the read fails.
  connection_.IBDatabase.Close();
  // Pointing the closed database at a file that does not exist makes the next GUID read fail.
  connection_.IBDatabase.DatabaseName = db::testing::TempDir() + "/missing.fdb";
  module->InitCalculation(2, 1, 1, 100000, "");
  EXPECT_EQ(module->QuestionnaireGUID, "");
  // The engine's message runs over several lines; the entry starts so.
  const std::string log = RawLog();
  // Each log entry in the raw file starts with "-" and ends with "\r\n".
  EXPECT_NE(log.find("-" + kInit + "\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("-ISAPI DataModule: ERROR getting GUID for questionnaire: "), std::string::npos) << log;
}

// No rule that matches is the tariff's answer; a database that goes away
// under the calculation is a failure, which the page tells apart.
TEST_F(TdmVELSANATest, ALostDatabaseFailsTheCalculationWhereNoMatchingRuleIsAnAnswer) {
  auto module = NewModule();
  // No matching rule gives -1 without setting Failed.
  EXPECT_DOUBLE_EQ(module->Calculate(10, 1, 1, 100000, ""), -1);
  EXPECT_FALSE(module->Failed);
  // A success after that also leaves Failed false.
  EXPECT_DOUBLE_EQ(module->Calculate(2, 1, 1, 100000, ""), 4950);
  EXPECT_FALSE(module->Failed);
  // The module's attachment is ended from outside, as a server that went
  // away ends it.
  db::TIBSQL id(&connection_.IBDatabase, &connection_.IBTransaction);
  // The module's own attachment id, read through its own connection and transaction.
  id.SetSQL("select CURRENT_CONNECTION from RDB$DATABASE");
  id.ExecQuery();
  const std::string attachment = id.Fields(0).AsString();
  id.Close();
  // Commits so the module's transaction is not left open before its attachment is ended.
  connection_.IBTransaction.Commit();
  db::TIBDatabase admin;
  admin.DatabaseName = db::testing::SampleDatabasePath();
  admin.Params = {"user_name=SYSDBA", "lc_ctype=WIN1251"};
  admin.Open();
  db::TIBTransaction admin_tr(&admin);
  admin_tr.StartTransaction();
  // Deleting the row from MON$ATTACHMENTS ends that attachment on the Firebird server.
  admin.ExecuteImmediate(admin_tr, "delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = " + attachment);
  admin_tr.Commit();
  // Same inputs as the 4950 run above, so here -1 comes only from the lost attachment, and Failed
  // marks it.
  EXPECT_DOUBLE_EQ(module->Calculate(2, 1, 1, 100000, ""), -1);
  EXPECT_TRUE(module->Failed);
}

TEST_F(TdmVELSANATest, LogRowsBindEveryValue) {
  auto module = NewModule();
  struct Case {
    const char* name;
    std::string tax, group, answer, parameter, rule_value;
    int var_type;
    double tax_value;
    std::vector<std::string> rows;
  };
  // 37 characters, one more than a GUID, used as a TAX too long for its column.
  const std::string long_guid(37, 'X');
  const Case cases[] = {
      {"quotes and SQL in every text", "T'1", "G'", "x'); delete from ANKETA; --", "P'", "'", 3, 1.1234,
       {"Q'|T'1|1.12|7|R'|4|'|P'|x'); delete from ANKETA; --|G'"}},
      {"a vocabulary answer and rule list", "T", "", "5", "P", "3,5", 2, -0.125,
       {"Q'|T|-0.13|7|R'|4|3|P|Ёрш «Люкс» №1|"}},
      {"unknown vocabulary entries", "T", "", "9", "P", "9,5", 2, 0,
       {"Q'|T|0.00|7|R'|4|9|P||"}},
      {"a text too long for its column loses the row alone", long_guid, "", "a", "P", "b", 3, 1, {}},
      {"a value beyond the column loses the row alone", "T", "", "a", "P", "b", 3, 1e300, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ClearCalculationLog();
    // The row's columns follow this order: questionnaire, tax, value, 7, "R'", 4, rule value,
    // parameter, answer, group.
    module->WriteCalculationLog("Q'", c.tax, c.group, c.var_type, c.answer, c.parameter, c.rule_value, 4, "R'",
                                c.tax_value, 7);
    EXPECT_EQ(testing::CalculationLogRows(), c.rows);
    // Every write ends its transaction, even when the row is lost.
    EXPECT_FALSE(module->ibtrnCalculationLog.InTransaction());
  }
  // No questionnaire GUID: nothing is written.
  module->WriteCalculationLog("", "T", "", 3, "a", "P", "b", 0, "R", 1, 0);
  EXPECT_EQ(testing::CalculationLogRows(), std::vector<std::string>{});
}

TEST_F(TdmVELSANATest, ValueTextsOfTheLog) {
  auto module = NewModule();
  module->InitCalculation(2, 1, 1, 100000, "");
  struct Case {
    int var_type;
    const char* value;
    const char* parameter_text;
    const char* rule_text;
  };
  // Var type 2 looks up the vocabulary: a list or unknown entry gives an empty parameter text, and
  // the rule text is the first item of the value. Other var types return the value as is.
  const Case cases[] = {
      {2, "3", "Москвич", "Москвич"},
      {2, "5", "Ёрш «Люкс» №1", "Ёрш «Люкс» №1"},
      {2, "1,3,5", "", "1"},
      {2, "9", "", "9"},
      {2, "x y", "", "x"},
      {2, "", "", ""},
      {0, "3", "3", "3"},
      {3, "1,3", "1,3", "1,3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(module->ParameterValueText(c.var_type, c.value), c.parameter_text) << c.value;
    EXPECT_EQ(module->RuleValueText(c.var_type, c.value), c.rule_text) << c.value;
  }
}

}  // namespace
}  // namespace webapp
