// Trying a company script (scripts/try-calc) on the sample database with the
// tariff fixture: the site's calculation, shown, with nothing written. And
// what the site's calculation itself does with scripts a tariff author
// gets wrong.
#include "webapp/trycalc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "webapp/tests/tariff_fixture.h"

namespace webapp {
namespace {

using namespace testing;

constexpr int32_t kScriptCompany = 20;
constexpr int32_t kWrittenQuestionnaire = 104;

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class TryCalcTest : public TariffModuleTest {
 protected:
  // Everything the database holds that a calculation could change.
  struct State {
    std::vector<std::string> counts, log, answers;
    bool operator==(const State&) const = default;
  };
  static State Now(int32_t questionnaire) { return {TableRowCounts(), CalculationLogRows(), Answers(questionnaire)}; }

  TTryCalcResult Try(int32_t company, int32_t questionnaire, const std::optional<std::string>& script) {
    connection_.Connect();
    TTryCalcResult result = TryCalculation(connection_, company, questionnaire, 100000, script);
    connection_.Disconnect();
    return result;
  }
};

TEST_F(TryCalcTest, SampleInsurerGivesItsPremiumAndWritesNothing) {
  const State before = Now(1);
  const TTryCalcResult r = Try(1, 1, std::nullopt);
  EXPECT_NEAR(r.Premium, 4455, 1e-6);
  EXPECT_TRUE(r.Compiled);
  EXPECT_TRUE(r.CompileMessages.empty());
  // The rule matching's rows, then the script's discount.
  ASSERT_GE(r.CalculationLog.size(), 2u);
  EXPECT_NE(r.CalculationLog.back().find("Скидка для Москвы"), std::string::npos) << r.CalculationLog.back();
  EXPECT_TRUE(r.ChangedAnswers.empty());
  EXPECT_EQ(Now(1), before);
}

// A questionnaire or insurer number that names nothing is told apart from
// a tariff that does not apply, for try-calc to name it.
TEST_F(TryCalcTest, TellsAMissingQuestionnaireOrInsurer) {
  const struct {
    int32_t company, questionnaire;
    bool questionnaire_found, insurer_found;
  } cases[] = {{1, 1, true, true}, {1, 999999, false, true}, {999, 1, true, false}};
  for (const auto& c : cases) {
    const TTryCalcResult r = Try(c.company, c.questionnaire, std::nullopt);
    EXPECT_EQ(r.QuestionnaireFound, c.questionnaire_found) << c.company << "/" << c.questionnaire;
    EXPECT_EQ(r.InsurerFound, c.insurer_found) << c.company << "/" << c.questionnaire;
  }
}

TEST_F(TryCalcTest, ShowsOutputLogAndAnswersOfAFileAndUndoesThem) {
  const State before = Now(kWrittenQuestionnaire);
  // Other cases may have stored an answer there.
  std::string region = "(none)";
  for (const std::string& answer : before.answers) {
    if (answer.rfind("Регион=", 0) == 0) region = "'" + answer.substr(std::string("Регион=").size()) + "'";
  }
  const TTryCalcResult r = Try(kScriptCompany, kWrittenQuestionnaire,
                               "var x: Integer; PrintLn('проба'); SetAnkValue('Регион', 'Калуга'); "
                               "AddDebugReport('регион ' + AnkValue('Регион', AsString)); "
                               "AddCoefficient('Скидка', 'N', 0.5, 2); InsurSumm := 1000 * UserCoefficient");
  EXPECT_EQ(r.Premium, 500);
  EXPECT_EQ(r.CompileMessages, std::vector<std::string>{});
  EXPECT_EQ(r.Output, "проба\r\n");
  EXPECT_TRUE(Contains(r.LogLines, "регион Калуга"));
  EXPECT_EQ(r.ChangedAnswers, std::vector<std::string>{"Регион: " + region + " -> 'Калуга'"});
  ASSERT_EQ(r.CalculationLog.size(), 1u);
  EXPECT_NE(r.CalculationLog[0].find("Скидка"), std::string::npos) << r.CalculationLog[0];
  EXPECT_EQ(Now(kWrittenQuestionnaire), before);
}

TEST_F(TryCalcTest, RefusesAScriptWithCompileErrors) {
  const State before = Now(1);
  const TTryCalcResult r = Try(kScriptCompany, 1, "var i: Integer; i := 'x'; InsurSumm := 777");
  EXPECT_EQ(r.Premium, -1);
  EXPECT_FALSE(r.Compiled);
  EXPECT_FALSE(r.Ran);
  EXPECT_EQ(r.CompileMessages,
            std::vector<std::string>{"Syntax Error: Incompatible types: Cannot assign \"String\" to \"Integer\" "
                                     "[line: 1, column: 19]"});
  EXPECT_EQ(Now(1), before);
}

// The site's own calculation: a script whose compilation recorded an error
// gives no premium, and the log says why.
TEST_F(TryCalcTest, SiteRefusesScriptsWithRecordedCompileErrors) {
  const std::string kCompiling = "ISAPI DataModule: ERROR compiling script!!!";
  const struct {
    const char* script;
    std::string error;
  } cases[] = {
      {"var i: Integer; i := 'x'; InsurSumm := 777",
       "Syntax Error: Incompatible types: Cannot assign \"String\" to \"Integer\" [line: 1, column: 19]"},
      {"{$FOO}InsurSumm := 778", "Syntax Error: Compilerswitch \"FOO\" unknown [line: 1, column: 3]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    SetCompanyScript(kScriptCompany, c.script);
    auto module = NewModule();
    EXPECT_EQ(module->Calculate(kScriptCompany, 1, 1, 100000, "1"), -1);
    const std::vector<std::string> lines = LogLines();
    EXPECT_TRUE(Contains(lines, kCompiling));
    EXPECT_TRUE(Contains(lines, "ISAPI DataModule: ERROR is \n\r" + c.error)) << ::testing::PrintToString(lines);
  }
}

// A raise nobody handles logs the author's own text after the engine's.
TEST_F(TryCalcTest, SiteLogsTheRaisedMessage) {
  SetCompanyScript(kScriptCompany, "InsurSumm := 5;\nraise Exception.Create('Тариф для региона не утвержден')");
  auto module = NewModule();
  EXPECT_EQ(module->Calculate(kScriptCompany, 1, 1, 100000, "1"), -1);
  const std::vector<std::string> lines = LogLines();
  EXPECT_TRUE(Contains(lines, "ISAPI DataModule: ERROR is \n\rRuntime Error: User defined exception! "
                              "Тариф для региона не утвержден [line: 2, column: 1]"))
      << ::testing::PrintToString(lines);
}

// The limits apply from the next calculation on, on a module made before
// they changed, without reloading the settings.
TEST_F(TryCalcTest, LimitsAreReadAtEachCalculation) {
  SetCompanyScript(kScriptCompany, "while true do;");
  auto module = NewModule();
  WriteCalculationSettings("\"ScriptMaxSteps\"=\"1000\"");
  EXPECT_EQ(module->Calculate(kScriptCompany, 1, 1, 100000, "1"), -1);
  EXPECT_TRUE(Contains(LogLines(), "ISAPI DataModule: ERROR is \n\rRuntime Error: Step limit exceeded (1000) "
                                   "[line: 1, column: 1]"));
}

}  // namespace
}  // namespace webapp
