// TdmVELSANA: the tariff calculation of one request. The page function
// Calculate initialises it with a company, a risk, a questionnaire, a sum
// and a risk list and asks it for the insured sum (the premium). Without a
// company script the default calculation runs: the base tariff of the best
// matching base rule, times the product of every matching coefficient, with
// one calculation log row per condition of every applied rule. A company
// with its own calculation script gets what that script computes: it runs
// in CalcScript and reaches the module only through the unit "autocalc"
// (see autocalc.cc). The module works through the connection module of the
// web module instance that serves the request; between calculations it
// keeps only what InitCalculation resets and its compiled scripts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calcscript/cscalcscript.h"
#include "calcscript/csunit.h"
#include "platform/db/sql.h"
#include "platform/db/storedproc.h"
#include "platform/db/transaction.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/variant.h"
#include "webapp/calcprograms.h"
#include "webapp/ibconnection.h"
#include "webapp/nbdebug.h"
#include "webapp/tariffcondition.h"

namespace webapp {

// One matched base rule while CalcBaseCoeff runs.
struct TTAX {
  int32_t ConditionCount = 0;
  double Tax = 0;  // BASE_TAX.TAX
  int32_t CalcMetod = 0;  // BASE_TAX.CALC_METOD
};

// CALCULATION_LOG.TAX_TYPE of the rows the rule matching writes.
inline constexpr int32_t kLogBaseRule = 0;
inline constexpr int32_t kLogCoefficient = 1;

class TdmVELSANA {
 public:
  // Connects the connection module (counted); the destructor disconnects.
  explicit TdmVELSANA(TdmIBConnection& connection);
  TdmVELSANA(const TdmVELSANA&) = delete;
  TdmVELSANA& operator=(const TdmVELSANA&) = delete;
  ~TdmVELSANA();

  // A module kept from one request to the next (its statement texts are
  // parsed once): Disconnect counts it out of the connection module as the
  // destructor does, Connect counts it in again as the constructor does.
  // Each acts only when the module's own use changes.
  void Connect();
  void Disconnect() noexcept;

  // The calculation state, reset by InitCalculation.
  int32_t Risk = 0;
  int32_t QuestionnaireUI = 0;
  int32_t CompanyUI = 0;
  // Whether the insurer CompanyUI has a row in COMPANY, as the last look
  // for its script found.
  bool InsurerKnown = true;
  // ANKETA.GUID of the questionnaire; empty when it could not be read, and
  // then no calculation log row is deleted or written.
  std::string QuestionnaireGUID;
  double Summ = 0;
  double Franchise = 0;  // set only by company scripts
  rtl::TStringList RiskList;
  double BaseCoeff = -1.0;
  double ExtCoeff = 1.0;
  double InsurSumm = 0;
  double UserCoefficient = 1.0;
  // 0: BaseCoeff is a rate on Summ; any other value: BaseCoeff is the amount.
  int32_t CALC_METOD = 0;

  // Where the module's lines go; not owned.
  TNbLogger* Logger = &NbLogger;

  // A calculation tried without effect (scripts/try-calc): nothing it
  // writes is committed. The log rows stay in the log's transaction and the
  // answers in the connection module's, for the caller to read and undo.
  struct TRehearsal {
    // Run instead of the company's stored script.
    std::optional<std::string> Script;
    // The module's lines, instead of Logger.
    std::function<void(std::string_view line)> OnLog;
    // The company script's program as its compilation left it, and after
    // its run.
    std::function<void(const cs::TProgram& program)> OnCompiled;
    std::function<void(const cs::TProgram& program)> OnRun;
  };
  // Not owned; none for the site's calculations.
  TRehearsal* Rehearsal = nullptr;

  // What the page function Calculate asks: InitCalculation, then ScriptCalc.
  double Calculate(int32_t company, int32_t risk, int32_t questionnaire, double sum, std::string_view risks);

  void InitCalculation(int32_t company, int32_t risk, int32_t questionnaire, double sum, std::string_view risks);
  // The insured sum for the state InitCalculation set: the company's
  // script's InsurSumm, or without a script the default calculation's; -1
  // when the calculation fails (a script that does not compile, any error
  // of its run, a limit reached, a result that is no finite number, a
  // database that failed), with Failed set.
  // Calculations of one questionnaire in this process take turns.
  double ScriptCalc();
  // Whether the last ScriptCalc failed: its -1 is then no answer of the
  // tariff (as a negative InsurSumm of the rules or of a script is) but a
  // calculation that did not run to its end, which may succeed when tried
  // again.
  bool Failed = false;
  // BaseCoeff and CALC_METOD from the base rule with the most conditions,
  // all of them met (the lowest UI among equals); -1 when none matches.
  void CalcBaseCoeff();
  // ExtCoeff: the product of every coefficient whose conditions are all met.
  void CalcExtCoeff();
  // CalcBaseCoeff, CalcExtCoeff, and InsurSumm from them (-1 without a
  // positive base).
  void DefaultCalc();

  // The condition test of the rule matching (see tariffcondition.h).
  static bool CheckCondition(std::string_view answer, std::string_view rule_value, int var_type, int condition) {
    return webapp::CheckCondition(answer, rule_value, var_type, condition);
  }

  // Inserts one CALCULATION_LOG row in the log's own transaction, every
  // value bound, and commits it (within a calculation the rows commit
  // together at its end). Nothing is written without a questionnaire GUID;
  // a failed insert is undone and the row is lost silently.
  void WriteCalculationLog(std::string_view questionnaire, std::string_view tax, std::string_view tax_group,
                           int var_type, std::string_view answer, std::string_view parameter,
                           std::string_view rule_value, int32_t condition, std::string_view rule, double tax_value,
                           int32_t tax_type);
  // The texts the log shows for an answer and a rule value: for vocabulary
  // parameters the entry's text, otherwise the value itself. An unknown
  // entry gives "" for an answer and the first list item for a rule value.
  std::string ParameterValueText(int var_type, std::string_view value);
  std::string RuleValueText(int var_type, std::string_view value);

  TdmIBConnection& Connection;
  // The log's own transaction.
  db::TIBTransaction ibtrnCalculationLog;

  // The calculation script engine and its unit "autocalc" (autocalc.cc).
  cs::TCalcScript CalcScript;
  cs::TcsUnit csUnit;
  // SET_ANK_DATA, in the connection module's transaction.
  db::TIBStoredProc IBSPAnkSet;
  // Compiled company scripts, reused by later calculations; declared after
  // the engine and the unit, whose symbols the programs use.
  TCalcPrograms CalcPrograms;

  // The handlers of "autocalc".
  void csUnitFunctionsSummEval(cs::TProgramInfo& Info);
  void csUnitFunctionsAnkValueEval(cs::TProgramInfo& Info);
  void csUnitFunctionsSetAnkValueEval(cs::TProgramInfo& Info);
  void csUnitFunctionsCalcBaseCoeffEval(cs::TProgramInfo& Info);
  void csUnitFunctionsCalcExtCoeffEval(cs::TProgramInfo& Info);
  void csUnitFunctionsRisk_ISEval(cs::TProgramInfo& Info);
  void csUnitFunctionsDefaultCalcEval(cs::TProgramInfo& Info);
  void csUnitFunctionsMsgBoxEval(cs::TProgramInfo& Info);
  void csUnitFunctionsAddDebugReportEval(cs::TProgramInfo& Info);
  void csUnitFunctionsAddCoefficientEval(cs::TProgramInfo& Info);
  void csUnitFunctionsGetGroupCoefficientEval(cs::TProgramInfo& Info);
  void csUnitVariablesBaseCoeffReadVar(rtl::Variant& Value);
  void csUnitVariablesBaseCoeffWriteVar(const rtl::Variant& Value);
  void csUnitVariablesInsureSummReadVar(rtl::Variant& Value);
  void csUnitVariablesInsureSummWriteVar(const rtl::Variant& Value);
  void csUnitVariablesExtCoeffReadVar(rtl::Variant& Value);
  void csUnitVariablesExtCoeffWriteVar(const rtl::Variant& Value);
  void csUnitVariablesRiskReadVar(rtl::Variant& Value);
  void csUnitVariablesRiskWriteVar(const rtl::Variant& Value);
  void csUnitVariablesFranchiseReadVar(rtl::Variant& Value);
  void csUnitVariablesFranchiseWriteVar(const rtl::Variant& Value);
  void csUnitVariablesUserCoefficientReadVar(rtl::Variant& Value);

 private:
  // While one lives, the log's statements share one transaction that
  // commits when it ends: a commit writes pages through to the disk, which
  // costs far more than the rows themselves. A failed statement is undone
  // by the engine alone, so a bad row is still lost on its own.
  class TLogBatch {
   public:
    explicit TLogBatch(TdmVELSANA& module) : module_(module) { module_.log_batched_ = true; }
    TLogBatch(const TLogBatch&) = delete;
    TLogBatch& operator=(const TLogBatch&) = delete;
    ~TLogBatch();

   private:
    TdmVELSANA& module_;
  };

  // One condition of a rule, joined with its parameter.
  struct Condition {
    int32_t param_ui = 0;
    int32_t var_type = 0;
    int32_t condition = 0;
    std::string rule_value;
    std::string guid;        // PARAM_VALUES.GUID
    std::string param_guid;  // PARAMETERS.GUID
  };
  // A base rule or a coefficient with the range of its conditions.
  struct Rule {
    int32_t ui = 0;
    double tax = 0;
    int32_t calc_metod = 0;
    std::string tax_group;
    std::string guid;
    size_t first = 0;
    size_t count = 0;
  };

  // The statement texts of the rule matching and of the log.
  void SetRuleQueries();
  void SetLogQueries();
  void Log(std::string_view text);
  // A step of the calculation: logged at the debug level only.
  void LogStep(std::string_view text);
  // Starts the log transaction unless it is active; commits it unless a
  // batch is open.
  void StartLogWrite();
  void EndLogWrite();
  std::string ReadCompanyScript();
  // Whether InsurSumm is a finite number; logs when it is not (an overflow
  // of the tariffs or a script's coefficients), which fails the calculation.
  bool FiniteResult();
  void DeleteCalculationLog();
  // The unit "autocalc" and the engine's include hook (autocalc.cc).
  void DeclareAutocalcUnit();
  void ReadScriptInclude(const std::string& name, std::string& source);
  // Compiles (or takes from CalcPrograms) and runs the script under the
  // limits of the settings: its InsurSumm, none when the run failed.
  std::optional<double> RunCompanyScript(const std::string& script);
  // Answers written by a run are undone when it fails: the first write
  // takes a savepoint in the connection module's transaction; the run's
  // end commits or undoes to it.
  void TakeAnswerSavepoint();
  void EndAnswerWrites(bool keep);
  // The joined texts of a program's messages, safe for the log.
  static std::string MessagesText(const cs::TProgram& program);
  void LoadAnswers();
  const std::string* FindAnswer(int32_t param_ui) const;
  void LoadVocabulary();
  const std::string* FindVocabulary(std::string_view value);
  // Reads the rules of the statement (ordered by rule, then condition) with
  // their conditions.
  void ReadRules(db::TIBSQL& query);
  // Whether every condition of the rule has an answer that meets it; a rule
  // without conditions never matches.
  bool Matches(const Rule& rule);
  void LogRule(const Rule& rule, int32_t tax_type);

  db::TIBSQL IBSQLGuid;
  db::TIBSQL IBSQLScript;
  db::TIBSQL IBDSAnkParams;
  db::TIBSQL IBDSBaseTax;
  db::TIBSQL IBDSCoeffTax;
  db::TIBSQL IBDSVocab;
  db::TIBSQL ibsqlCalculationLog;
  db::TIBSQL ibsqlCalculationLogDelete;
  db::TIBSQL ibsqlGroupCoefficient;
  db::TIBSQL IBSQLVarType;
  db::TIBSQL IBSQLAnswer;
  db::TIBSQL IBSQLVocabularyAnswer;

  // Answers of the questionnaire by PARAM_UI, read once per matching run.
  std::vector<std::pair<int32_t, std::string>> answers_;
  // The vocabulary by UI, read at its first use in a calculation.
  std::vector<std::pair<int32_t, std::string>> vocabulary_;
  bool vocabulary_loaded_ = false;
  bool log_batched_ = false;
  bool connected_ = false;  // counted in the connection module
  // The directory includes come from during this calculation (settings).
  std::string script_dir_;
  // Whether the compilation under way read an include.
  bool include_read_ = false;
  // Whether the running script took the answers' savepoint.
  bool answers_written_ = false;
  std::vector<Rule> rules_;
  std::vector<Condition> conditions_;
};

}  // namespace webapp
