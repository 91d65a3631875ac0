// Company calculation scripts on the sample database with the tariff
// fixture: each case a script of insurer 20 and the Calculation settings
// in, and out the result, the calculation log rows, the module's log lines
// and the questionnaire's answers after the run. Every case runs twice on
// one module (the second run reuses the compiled program when it may) and
// once on a module that keeps no programs: all three must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/db/tests/testdb.h"
#include "platform/rtl/strings.h"
#include "webapp/dmvelsana.h"
#include "webapp/tests/tariff_fixture.h"

namespace webapp {
namespace {

using namespace testing;

// Every case calls Calculate for this insurer, and SetCompanyScript stores the case's script under
// it.
constexpr int32_t kScriptCompany = 20;

// The log lines that open a failed run: kExecuting for a run-time error, kCompiling for one found
// before the run, each followed by kErrorIs plus the engine's message.
const std::string kExecuting = "ISAPI DataModule: ERROR executing script!!!";
const std::string kCompiling = "ISAPI DataModule: ERROR compiling script!!!";
const std::string kErrorIs = "ISAPI DataModule: ERROR is \n\r";

// Insurer 20's rows for risk 1 and the sample questionnaire: the sample
// insurer 2's.
std::vector<std::string> DefaultRows() {
  const std::string age = kAgeParameter, power = kPowerParameter;
  const std::string brand = kBrandParameter, region = kRegionParameter;
  // With a sum of 100000 these rows give 4950: B2001 matches with two conditions and beats B2002's
  // one, so 0.05 × 1.10 × 0.90 × 100000.
  return {A1("B2001|0.05|0|C0000000-0001-4000-8000-000000000001|6|18-65|" + age + "|35|"),
          A1("B2001|0.05|0|C0000000-0002-4000-8000-000000000002|6|1|" + brand + "|Москвич|"),
          A1("B2002|0.07|0|C0000000-0003-4000-8000-000000000003|0|Москва|" + region + "|Москва|"),
          A1("K2001|1.10|1|C0000000-0004-4000-8000-000000000004|3|40|" + age + "|35|Возраст"),
          A1("K2002|0.90|1|C0000000-0005-4000-8000-000000000005|5|100|" + power + "|75.5|Мощность")};
}

// Risk 2: the base rule and three group coefficients (age 35 or 40 meets them).
std::vector<std::string> GroupRows(const std::string& questionnaire, const std::string& age_answer) {
  // Every rule in these rows has the one condition age IN 18-65, so age 35 or 40 meets all four;
  // K2004 and K2005 share group G2, and K2003's group has a quote.
  const std::string age = std::string("|C0000000-0001-4000-8000-000000000001|6|18-65|") + kAgeParameter + "|" +
                          age_answer + "|";
  return {questionnaire + "|B2003|0.04|0" + age, questionnaire + "|K2003|1.12|1" + age + "Д'Артаньян",
          questionnaire + "|K2004|2.50|1" + age + "G2", questionnaire + "|K2005|1.50|1" + age + "G2"};
}

// A TAX that AddCoefficient made: a fresh GUID, 36 characters.
bool IsGuid(const std::string& text) {
  // Accepts only 36 hexadecimal digits and dashes in the 8-4-4-4-12 form, dashes at 8, 13, 18 and
  // 23, so rule GUIDs such as B2001 stay as written.
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// The rows with each GUID TAX shown as "<guid>"; the GUIDs must differ.
std::vector<std::string> MaskGuids(std::vector<std::string> rows) {
  // Holds the GUIDs seen so far, so two rows with one GUID fail the expectation.
  std::set<std::string> seen;
  for (std::string& row : rows) {
    // The second field of a row, between its first two "|".
    const size_t from = row.find('|') + 1;
    const size_t to = row.find('|', from);
    const std::string tax = row.substr(from, to - from);
    if (!IsGuid(tax)) continue;
    EXPECT_TRUE(seen.insert(tax).second) << tax;
    // Masked rows compare equal across the three runs although each run's AddCoefficient makes new
    // GUIDs.
    row.replace(from, to - from, "<guid>");
  }
  return rows;
}

// Each reading moves one millisecond on: a deadline of n seconds passes
// after n * 1000 statements, whatever the machine's load.
int64_t FakeClock() {
  // fetch_add returns the old count, so the first reading is 1,000,000 and each later one
  // 1,000,000 more; the counter is shared by all modules and cases and never reset.
  static std::atomic<int64_t> now{0};
  return now.fetch_add(1'000'000) + 1'000'000;
}

// What one calculation yields, compared as a whole between the expected outcome and each of the
// three runs.
struct Outcome {
  double result;
  std::vector<std::string> rows, log, answers;
  bool operator==(const Outcome& o) const {
    // Results agree within a billionth of their size, and within 1e-9 near zero: 4950 allows
    // 4.95e-6.
    return std::abs(result - o.result) <= 1e-9 * std::max(1.0, std::abs(result)) && rows == o.rows && log == o.log &&
           answers == o.answers;
  }
};

// gtest prints an Outcome through this when an expectation fails, one row, log line or answer per
// line.
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "result " << o.result << "\nrows:";
  for (const auto& r : o.rows) *os << "\n  " << r;
  *os << "\nlog:";
  for (const auto& l : o.log) *os << "\n  " << l;
  *os << "\nanswers:";
  for (const auto& a : o.answers) *os << "\n  " << a;
}

class AutocalcTest : public testing::TariffModuleTest {
 protected:
  // With keep_programs false CalcPrograms gets a capacity of 0, so each run compiles the script
  // anew; either way scripts read FakeClock instead of real time.
  std::unique_ptr<TdmVELSANA> NewScriptModule(bool keep_programs) {
    auto module = NewModule();
    module->CalcScript.Config().Clock = FakeClock;
    if (!keep_programs) module->CalcPrograms.Capacity = 0;
    return module;
  }

  Outcome Run(TdmVELSANA& module, int32_t risk, int32_t questionnaire) {
    // The calculation log is emptied first so the rows compared are this run's; the first LogLines
    // result is dropped, and only the lines returned after Calculate are compared.
    testing::ClearCalculationLog();
    LogLines();
    // 100000 is the insured sum and "1, 2" the risk list that Risk_IS searches: risk 2 is in it, 3
    // is not.
    const double result = module.Calculate(kScriptCompany, risk, questionnaire, 100000, "1, 2");
    return {result, MaskGuids(testing::CalculationLogRows()), LogLines(), testing::Answers(questionnaire)};
  }
};

// Cases are aggregates in field order: a case ending in 1, 101 after its answers list runs risk 1
// on questionnaire 101; fields left out keep the defaults below.
struct ScriptCase {
  const char* name;
  std::optional<std::string> script;  // none: NULL
  double result;
  std::vector<std::string> rows;
  // After the three lines every calculation starts with.
  std::vector<std::string> log;
  // Whether a second calculation reuses the compiled program.
  bool reused;
  // The answers after the run; none given: as before it.
  std::vector<std::string> answers = {};
  // Risk 1 on questionnaire 1 unless a case names others: risk 2 for the group rows, 3 for the
  // tariff whose premium overflows.
  int32_t risk = 1;
  int32_t questionnaire = 1;
  // The Calculation key's lines.
  std::string settings = "";
};

const std::vector<std::string> kSampleAnswers = {"Возраст водителя=35", "Мощность двигателя=75.5",
                                                 "Марка автомобиля=3", "Регион=Москва"};

TEST_F(AutocalcTest, CompanyScriptTable) {
  const std::vector<std::string> default_rows = DefaultRows();
  // Includes come from here; a file beside it must stay out of reach.
  const std::string top = db::testing::TempDir() + "/autocalc";
  std::filesystem::create_directories(top + "/scripts");
  std::ofstream(top + "/scripts/tariff.inc") << "InsurSumm := 42;";
  std::ofstream(top + "/scripts/empty.inc");
  std::ofstream(top + "/secret.inc") << "InsurSumm := 666;";
  // A line of the Calculation key in registry-file form; the include cases pass it as their
  // settings.
  const std::string script_dir = "\"ScriptDir\"=\"" + top + "/scripts\"";
  // Counting reaches 20000 only after more than 20000 statements, beyond the 10000 readings that
  // the default ten seconds allow with FakeClock, so it stops unless ScriptTimeout is "0".
  const std::string counting = "var i: Integer; while i < 20000 do i := i + 1; InsurSumm := i";
  // The results follow from the rows: the default calculation gives 4950 (0.05 × 1.10 × 0.90 ×
  // 100000), DefaultCalc plus one gives 4951 with a Franchise of 0, two AddCoefficient factors of
  // 0.9 give 0.81 and so 810, and risk 2's base 0.04 gives 4.
  const ScriptCase cases[] = {
      // No script.
      {"NULL is no script", std::nullopt, 4950, default_rows, {kDefaultCalc, kCalcBase, kCalcExt}, false},
      {"an empty script is none", "", 4950, default_rows, {kDefaultCalc, kCalcBase, kCalcExt}, false},
      {"a script that only sets the result writes no rows", "InsurSumm := 1000", 1000, {}, {}, true},
      {"the default calculation as a script", "CalcBaseCoeff;\nCalcExtCoeff;\nInsurSumm := BaseCoeff * ExtCoeff * Summ;",
       4950, default_rows, {kCalcBase, kCalcExt}, true},
      {"DefaultCalc from a script", "DefaultCalc; InsurSumm := InsurSumm + Franchise + 1", 4951, default_rows,
       {kDefaultCalc, kCalcBase, kCalcExt}, true},

      // AnkValue: every value type of every kind of parameter.
      {"AnkValue of each kind as text, integer and float",
       "AddDebugReport('[' + AnkValue('Возраст водителя', AsString) + '][' + "
       "IntToStr(AnkValue('Возраст водителя', AsInteger)) + '][' + FloatToStr(AnkValue('Возраст водителя', AsFloat)) + ']');\n"
       "AddDebugReport('[' + AnkValue('Мощность двигателя', AsString) + '][' + "
       "FloatToStr(AnkValue('Мощность двигателя', AsFloat)) + ']');\n"
       "AddDebugReport('[' + AnkValue('Марка автомобиля', AsString) + '][' + "
       "IntToStr(AnkValue('Марка автомобиля', AsInteger)) + '][' + FloatToStr(AnkValue('Марка автомобиля', AsFloat)) + ']');\n"
       "AddDebugReport('[' + AnkValue('Регион', AsString) + '][' + AnkValue('Регион', 7) + ']');\n"
       "InsurSumm := 1",
       1, {}, {"[35][35][35]", "[75.5][75,5]", "[Москвич][3][3]", "[Москва][Москва]"}, true},
      {"AnkValue without an answer: empty text, 0, 0.0, nothing",
       "AddDebugReport('[' + AnkValue('Пробег', AsString) + '][' + IntToStr(AnkValue('Пробег', AsInteger)) + '][' + "
       "FloatToStr(AnkValue('Пробег', AsFloat)) + ']');\n"
       "AddDebugReport('[' + AnkValue('Пробег', 7) + ']'); InsurSumm := 2",
       2, {}, {"[][0][0]", "[]"}, true},
      {"AnkValue of a decimal comma", "InsurSumm := AnkValue('Мощность двигателя', AsFloat) * 100", 12025, {}, {},
       true, {}, 1, 101},
      {"AnkValue of a decimal point", "InsurSumm := AnkValue('Мощность двигателя', AsFloat) * 100", 7550, {}, {},
       true},
      {"AnkValue of a text as an integer fails the run", "InsurSumm := 5; InsurSumm := AnkValue('Регион', AsInteger)",
       -1, {}, {kExecuting, kErrorIs + "Runtime Error: 'Москва' is not a valid integer value [line: 1, column: 17]"},
       false},
      {"an answer's line break cannot forge a log line", "InsurSumm := AnkValue('Регион', AsFloat)", -1, {},
       {kExecuting, kErrorIs + "Runtime Error: 'Тверь  ISAPI DataModule: forged' is not a valid floating point value "
                           "[line: 1, column: 1]"},
       false, {}, 1, 103},

      // SetAnkValue: read back in the run, kept by a good one, undone by a failed one.
      {"SetAnkValue is read back and kept",
       "SetAnkValue('Пробег', '12000'); SetAnkValue('Регион', 'Тула');\n"
       "AddDebugReport(AnkValue('Пробег', AsString) + ' ' + AnkValue('Регион', AsString)); InsurSumm := 3",
       3, {}, {"12000 Тула"}, true, {"Возраст водителя=30", "Регион=Тула", "Пробег=12000"}, 1, 104},
      {"SetAnkValue is undone by an error after it",
       "SetAnkValue('Регион', 'Тверь'); AddDebugReport(AnkValue('Регион', AsString)); InsurSumm := 1 div 0",
       -1, {}, {"Тверь", kExecuting, kErrorIs + "Runtime Error: Division by zero [line: 1, column: 79]"}, false, {},
       1, 104},
      {"SetAnkValue of an unknown parameter fails the run", "SetAnkValue('Нет такого', 1); InsurSumm := 1", -1, {},
       {kExecuting, kErrorIs + "Runtime Error: exception 1  E_UNKNOWN_PARAMETER  Unknown questionnaire parameter: Нет такого  "
                               "At procedure 'SET_ANK_DATA' line: 10, col: 5 [line: 1, column: 1]"},
       false, {}, 1, 104},

      // The calculation state.
      {"Risk_IS looks in the risk list", "if Risk_IS(2) and not Risk_IS(3) then InsurSumm := 7", 7, {}, {}, true},
      {"Risk changed before CalcBaseCoeff", "Risk := 2; CalcBaseCoeff; InsurSumm := BaseCoeff * 100", 4,
       {GroupRows(kSampleQuestionnaire, "35")[0]}, {kCalcBase}, true},
      {"AddCoefficient twice", "AddCoefficient('Первый', 'N1', 0.9, 2); AddCoefficient('Второй', 'N2', 0.9, 3);\n"
       "InsurSumm := UserCoefficient * 1000",
       810, {A1("<guid>|0.90|2||0||N1|Первый|"), A1("<guid>|0.90|3||0||N2|Второй|")}, {}, true},
      {"a coefficient that overflows the result",
       "AddCoefficient('a', 'N', 1e300, 2); AddCoefficient('b', 'N', 1e300, 2); InsurSumm := UserCoefficient", -1,
       {}, {kExecuting, kErrorIs + "Runtime Error: Floating point overflow [line: 1, column: 73]"}, false},
      {"a result that is no number", "BaseCoeff := 0; ExtCoeff := 1; InsurSumm := 5; InsurSumm := 0 / BaseCoeff",
       -1, {}, {kExecuting, kErrorIs + "Runtime Error: Invalid floating point operation [line: 1, column: 48]"}, false},
      {"a tariff whose premium overflows, from a script", "DefaultCalc", -1, {},
       {kDefaultCalc, kCalcBase, kCalcExt, "ISAPI DataModule: ERROR result is not a finite number"}, false, {}, 3},
      {"a tariff whose premium overflows, without a script", std::nullopt, -1, {},
       {kDefaultCalc, kCalcBase, kCalcExt, "ISAPI DataModule: ERROR result is not a finite number"}, false, {}, 3},

      // GetGroupCoefficient reads the rows this calculation wrote.
      {"GetGroupCoefficient: rounded, quoted group, first of two, none",
       "CalcBaseCoeff; CalcExtCoeff;\n"
       "AddDebugReport(FloatToStr(GetGroupCoefficient('Д''Артаньян')) + ' ' + FloatToStr(GetGroupCoefficient('G2')) +"
       " ' ' + FloatToStr(GetGroupCoefficient('нет')));\nInsurSumm := 1",
       1, GroupRows(kSampleQuestionnaire, "35"), {kCalcBase, kCalcExt, "1,12 2,5 0"}, true, {}, 2},
      {"GetGroupCoefficient of a questionnaire whose GUID has a quote",
       "CalcBaseCoeff; CalcExtCoeff; InsurSumm := GetGroupCoefficient('G2')", 2.5, GroupRows("Q'103", "40"),
       {kCalcBase, kCalcExt}, true, {}, 2, 103},

      // Log lines.
      {"AddDebugReport cannot forge a line", "AddDebugReport('a'#13#10'ISAPI DataModule: forged'); MsgBox('x')", 0,
       {}, {"a  ISAPI DataModule: forged"}, true},

      // Scripts that do not compile, and one that compiles with an error.
      {"assigning UserCoefficient", "UserCoefficient := 2;", -1, {},
       {kCompiling, kErrorIs + "Syntax Error: Can't assign a value to the left-side argument! [line: 1, column: 17]"},
       false},
      {"a missing semicolon", "InsurSumm := 1\nInsurSumm := 2", -1, {},
       {kCompiling, kErrorIs + "Syntax Error: \";\" expected. [line: 2, column: 1]"}, false},
      {"an unknown switch stops the script", "{$Q+}InsurSumm := 5", -1, {},
       {kCompiling, kErrorIs + "Syntax Error: Compilerswitch \"Q\" unknown [line: 1, column: 3]"}, false},
      {"an include with no script directory", "{$I 'HKLM.reg'} InsurSumm := 1", -1, {},
       {kCompiling, kErrorIs + "Error: Couldn't find file \"HKLM.reg\" on input paths"}, false},
      {"an include from the script directory", "{$I 'tariff.inc'}", 42, {}, {}, false, {}, 1, 1, script_dir},
      {"an include found ignoring case", "{$I 'Tariff.INC'}", 42, {}, {}, false, {}, 1, 1, script_dir},
      {"an empty include", "{$I 'empty.inc'} InsurSumm := 3", 3, {}, {}, false, {}, 1, 1, script_dir},
      {"an include beside the script directory", "{$I '..\\secret.inc'}", -1, {},
       {kCompiling, kErrorIs + "Error: Couldn't find file \"..\\secret.inc\" on input paths"}, false, {}, 1, 1,
       script_dir},
      {"an include by its full name", "{$I '" + top + "/secret.inc'}", -1, {},
       {kCompiling, kErrorIs + "Error: Couldn't find file \"" + top + "/secret.inc\" on input paths"}, false, {}, 1,
       1, script_dir},
      {"a run-time error after the result was set", "InsurSumm := 5; InsurSumm := 1 div 0", -1, {},
       {kExecuting, kErrorIs + "Runtime Error: Division by zero [line: 1, column: 17]"}, false},

      // Limits.
      {"an endless loop ends at the step limit", "while true do;", -1, {},
       {kExecuting, kErrorIs + "Runtime Error: Step limit exceeded (1000) [line: 1, column: 1]"}, false, {}, 1, 1,
       "\"ScriptMaxSteps\"=\"1000\""},
      {"an endless initialisation ends at the step limit",
       "function F: Integer; begin while true do; end; var x: Integer = F(); InsurSumm := x", -1, {},
       {kExecuting, kErrorIs + "Runtime Error: Step limit exceeded (1000) [line: 1, column: 41]"}, false, {}, 1, 1,
       "\"ScriptMaxSteps\"=\"1000\""},
      {"an endless loop ends at the time limit", "while true do;", -1, {},
       {kExecuting, kErrorIs + "Runtime Error: Script was stopped. [line: 1, column: 1]"}, false, {}, 1, 1,
       "\"ScriptMaxSteps\"=\"0\"\r\n\"ScriptTimeout\"=\"2\""},
      {"limits missing: ten seconds", counting, -1, {},
       {kExecuting, kErrorIs + "Runtime Error: Script was stopped. [line: 1, column: 17]"}, false},
      {"limits \"0\": none", counting, 20000, {}, {}, true, {}, 1, 1,
       "\"ScriptMaxSteps\"=\"0\"\r\n\"ScriptTimeout\"=\"0\""},
      {"limits \"abc\": the defaults", counting, -1, {},
       {kExecuting, kErrorIs + "Runtime Error: Script was stopped. [line: 1, column: 17]"}, false, {}, 1, 1,
       "\"ScriptMaxSteps\"=\"abc\"\r\n\"ScriptTimeout\"=\"abc\""},
      {"endless recursion ends at the data size",
       "function F(n: Integer): Integer; var pad: array[1..1000] of Integer; begin Result := F(n + 1); end; "
       "InsurSumm := F(1)",
       -1, {}, {kExecuting, kErrorIs + "Error: Maximal data size exceeded (1048576 Variants)"}, false},
      // Deeper than calls could go before, within the fake clock's ten seconds.
      {"deep recursion runs",
       "function F(n: Integer): Integer; begin if n = 0 then Result := 0 else Result := F(n - 1) + 1; end; "
       "InsurSumm := F(2500)",
       2500, {}, {}, true},
      {"a huge array", "var a: array[1..2000000] of Integer; a[1] := 1; InsurSumm := a[1]", -1, {},
       {kExecuting, kErrorIs + "Error: Maximal data size exceeded (1048576 Variants)"}, false},
      {"string doubling", "var s: String = 'x'; while true do s := s + s;", -1, {},
       {kExecuting, kErrorIs + "Runtime Error: Out of memory [line: 1, column: 38]"}, false},
  };
  for (const ScriptCase& c : cases) {
    // Names the case in every failure message, since all cases run in one test.
    SCOPED_TRACE(c.name);
    // Every case writes its own lines, empty for most, so the limits of the case before do not
    // carry over: "limits missing" follows one whose ScriptTimeout was 2.
    PutCalculationSettings(c.settings);
    // A nullopt script is stored as NULL, which the first case expects to behave like the empty
    // one.
    testing::SetCompanyScript(kScriptCompany, c.script ? c.script->c_str() : nullptr);
    // Answers persist in the database between cases: after the kept SetAnkValue case,
    // questionnaire 104 holds Регион=Тула, and the failing case after it must leave it so.
    const std::vector<std::string> answers_before = testing::Answers(c.questionnaire);
    // An empty c.log therefore expects exactly these three lines.
    std::vector<std::string> log = {kInit, kScriptCalc, kDeleting};
    log.insert(log.end(), c.log.begin(), c.log.end());
    // An empty answers list expects the answers unchanged, so a failed SetAnkValue run must
    // restore them.
    const Outcome expected{c.result, c.rows, log, c.answers.empty() ? answers_before : c.answers};

    auto keeping = NewScriptModule(true);
    const Outcome first = Run(*keeping, c.risk, c.questionnaire);
    EXPECT_EQ(first, expected);
    // Only a case marked reused leaves a kept program after its first run; failures, a NULL or
    // empty script and the include cases leave none.
    EXPECT_EQ(keeping->CalcPrograms.Count(), c.reused ? 1u : 0u);
    // The second run on the same module must repeat the first exactly, log and rows included,
    // whether or not it reused the program.
    EXPECT_EQ(Run(*keeping, c.risk, c.questionnaire), first) << "reused";
    auto compiling = NewScriptModule(false);
    // The module with capacity 0 checks that a fresh compilation agrees with both.
    EXPECT_EQ(Run(*compiling, c.risk, c.questionnaire), first) << "compiled anew";
  }
}

}  // namespace
}  // namespace webapp
