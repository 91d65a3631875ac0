// The company calculation script run of TdmVELSANA and its host unit
// "autocalc": three constants for AnkValue, the calculation state as
// variables, and routines over the questionnaire's answers, the rule
// matching and the calculation log. Scripts are compiled once per module
// and limits; their answers are written under a savepoint, so that a run
// that fails leaves none behind.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/floatmath.h"
#include "platform/rtl/format.h"
#include "platform/rtl/guid.h"
#include "platform/rtl/strings.h"
#include "platform/web/log.h"
#include "webapp/dmvelsana.h"
#include "webapp/settings.h"
#include "webapp/tariffcondition.h"
#include "webapp/textutils.h"

namespace webapp {
namespace {

// AnkValue's value types.
constexpr int32_t kAsString = 0;
// AnkValue's switch recognises these three; any other ValueType returns the stored answer as it
// is.
constexpr int32_t kAsInteger = 1;
constexpr int32_t kAsFloat = 2;

// The parameter's VAR_TYPE picks which of the two answer queries below runs.
constexpr char kVarTypeSQL[] = "select P.VAR_TYPE from PARAMETERS P WHERE P_NAME=:PARAM_NAME";
constexpr char kAnswerSQL[] =
    "select A.P_VALUE from PARAMETERS P, AN_VALUES A "
    "WHERE (P_NAME=:PARAM_NAME) AND (A.PARAM_UI=P.UI) AND (A.AN_UI=:ANK_UI)";
// Joins the stored answer, read as an integer, to a vocabulary row, and returns both the stored
// value and the vocabulary's text.
constexpr char kVocabularyAnswerSQL[] =
    "select A.P_VALUE, V.P_VALUE from PARAMETERS P, AN_VALUES A, s_vocabulary V "
    "WHERE (P_NAME=:PARAM_NAME) AND (A.PARAM_UI=P.UI) AND (A.AN_UI=:ANK_UI) and (strtoint(A.P_VALUE) = V.UI)";
// The first row of a group is the first one written.
constexpr char kGroupCoefficientSQL[] =
    "select l.TAX_VALUE from CALCULATION_LOG l "
    "where l.QUESTIONNAIRE = :questionnaire and l.TAX_GROUP = :tax_group order by l.ID";

// One name, shared by TakeAnswerSavepoint and EndAnswerWrites.
constexpr char kAnswersSavepoint[] = "ORV_CALCULATION_ANSWERS";

using ReadHandler = void (TdmVELSANA::*)(rtl::Variant&);
using WriteHandler = void (TdmVELSANA::*)(const rtl::Variant&);
using EvalHandler = void (TdmVELSANA::*)(cs::TProgramInfo&);

// DeclareAutocalcUnit turns each item into a unit variable; read is called on every item, while a
// null write installs no OnWriteVar.
struct VariableItem {
  const char* name;
  const char* data_type;
  ReadHandler read;
  WriteHandler write;  // none: read-only
};

// UserCoefficient has no write handler: scripts change it only through AddCoefficient.
const VariableItem kVariables[] = {
    {"BaseCoeff", "Float", &TdmVELSANA::csUnitVariablesBaseCoeffReadVar,
     &TdmVELSANA::csUnitVariablesBaseCoeffWriteVar},
    {"InsurSumm", "Float", &TdmVELSANA::csUnitVariablesInsureSummReadVar,
     &TdmVELSANA::csUnitVariablesInsureSummWriteVar},
    {"ExtCoeff", "Float", &TdmVELSANA::csUnitVariablesExtCoeffReadVar,
     &TdmVELSANA::csUnitVariablesExtCoeffWriteVar},
    {"Risk", "Integer", &TdmVELSANA::csUnitVariablesRiskReadVar, &TdmVELSANA::csUnitVariablesRiskWriteVar},
    {"Franchise", "Float", &TdmVELSANA::csUnitVariablesFranchiseReadVar,
     &TdmVELSANA::csUnitVariablesFranchiseWriteVar},
    {"UserCoefficient", "Float", &TdmVELSANA::csUnitVariablesUserCoefficientReadVar, nullptr},
};

struct ParameterItem {
  const char* name;
  const char* data_type;
};

// The order of parameters is the order the handlers read them in with Info.Param(i).
struct FunctionItem {
  const char* name;
  std::vector<ParameterItem> parameters;
  const char* result_type;  // "": a procedure
  EvalHandler eval;
};

// For example, AddCoefficient's Value is Param(2) and its TaxType Param(3).
const FunctionItem kFunctions[] = {
    {"Summ", {}, "Float", &TdmVELSANA::csUnitFunctionsSummEval},
    {"AnkValue", {{"ValueName", "String"}, {"ValueType", "Integer"}}, "Variant",
     &TdmVELSANA::csUnitFunctionsAnkValueEval},
    {"SetAnkValue", {{"ValueName", "String"}, {"Value", "Variant"}}, "", &TdmVELSANA::csUnitFunctionsSetAnkValueEval},
    {"CalcBaseCoeff", {}, "", &TdmVELSANA::csUnitFunctionsCalcBaseCoeffEval},
    {"CalcExtCoeff", {}, "", &TdmVELSANA::csUnitFunctionsCalcExtCoeffEval},
    {"Risk_IS", {{"rsk", "Integer"}}, "Boolean", &TdmVELSANA::csUnitFunctionsRisk_ISEval},
    {"DefaultCalc", {}, "", &TdmVELSANA::csUnitFunctionsDefaultCalcEval},
    {"MsgBox", {{"Mess", "String"}}, "", &TdmVELSANA::csUnitFunctionsMsgBoxEval},
    {"AddDebugReport", {{"Mess", "String"}}, "", &TdmVELSANA::csUnitFunctionsAddDebugReportEval},
    {"AddCoefficient",
     {{"DisplayName", "String"}, {"Name", "String"}, {"Value", "Float"}, {"TaxType", "Integer"}},
     "",
     &TdmVELSANA::csUnitFunctionsAddCoefficientEval},
    {"GetGroupCoefficient", {{"GroupIdentifier", "String"}}, "Float",
     &TdmVELSANA::csUnitFunctionsGetGroupCoefficientEval},
};

// A number a script stores in the calculation: an infinity or NaN would
// become the premium, so it ends the run instead.
double FiniteFloat(const rtl::Variant& value) {
  const double x = value.AsFloat();
  // It throws before the caller assigns, so the field keeps its last finite value.
  if (!std::isfinite(x)) throw rtl::EOverflow(rtl::kOverflowText);
  return x;
}

// The engine's limits from the settings; a 0 leaves the engine's own cap.
void ApplyLimits(cs::TConfiguration& config, const TScriptLimits& limits) {
  // The setting is 64-bit and the engine's field is int32_t: a setting of 3000000000 becomes
  // 2147483647 instead of wrapping around in the cast.
  constexpr uint64_t kEngineMaxDataSize = 2147483647;
  config.Timeout = static_cast<int32_t>(limits.Timeout);
  config.MaxSteps = limits.MaxSteps;
  config.MaxDataSize = static_cast<int32_t>(std::min(limits.MaxDataSize, kEngineMaxDataSize));
  // A MaxString of 0 means rtl::kMaxScriptSize.
  config.MaxStringSize = limits.MaxString == 0 ? rtl::kMaxScriptSize : static_cast<size_t>(limits.MaxString);
}

}  // namespace

// Sets the SQL of the module's queries, registers the unit's constants, variables and functions,
// then binds the unit and the include hook to CalcScript. It has to run before any compilation in
// RunCompanyScript. The handlers capture this, so the module must outlive CalcScript's use of
// them.
void TdmVELSANA::DeclareAutocalcUnit() {
  IBSPAnkSet.SetStoredProcName("SET_ANK_DATA");
  IBSQLVarType.SetSQL(kVarTypeSQL);
  IBSQLAnswer.SetSQL(kAnswerSQL);
  IBSQLVocabularyAnswer.SetSQL(kVocabularyAnswerSQL);
  ibsqlGroupCoefficient.SetSQL(kGroupCoefficientSQL);

  csUnit.SetUnitName("autocalc");
  // Each constant is an Integer, with the values AnkValue switches on.
  for (auto [name, value] : {std::pair{"AsString", kAsString}, {"AsInteger", kAsInteger}, {"AsFloat", kAsFloat}}) {
    cs::TcsConstant& constant = csUnit.Constants.Add(name);
    constant.DataType = "Integer";
    constant.Value = value;
  }
  for (const VariableItem& item : kVariables) {
    cs::TcsGlobal& variable = csUnit.Variables.Add(item.name);
    variable.DataType = item.data_type;
    variable.AutoDestroyExternalObject = true;
    // Each handler is a member pointer called on this module.
    variable.OnReadVar = [this, read = item.read](rtl::Variant& value) { (this->*read)(value); };
    if (item.write) variable.OnWriteVar = [this, write = item.write](const rtl::Variant& value) { (this->*write)(value); };
  }
  for (const FunctionItem& item : kFunctions) {
    cs::TcsFunction& function = csUnit.Functions.Add(item.name);
    for (const ParameterItem& parameter : item.parameters) function.Parameters.Add(parameter.name, parameter.data_type);
    function.SetResultType(item.result_type);
    function.OnEval = [this, eval = item.eval](cs::TProgramInfo& info) { (this->*eval)(info); };
  }
  // The one class item has no name and no members: scripts get nothing of it.
  csUnit.Classes.Add();
  csUnit.SetScript(&CalcScript);
  // Every include in a compiled script goes through ReadScriptInclude.
  CalcScript.OnInclude() = [this](const std::string& name, std::string& source) { ReadScriptInclude(name, source); };
}

// Only files inside ScriptDir: a script must not read (and the compile
// messages, which the log shows, must not quote) any other file.
void TdmVELSANA::ReadScriptInclude(const std::string& name, std::string& source) {
  // Set even when the lookup below throws, so RunCompanyScript caches no compilation that tried an
  // include.
  include_read_ = true;
  std::optional<std::string> found;
  // With no ScriptDir, or a name that JoinInside rejects, found stays empty and the throw below
  // follows.
  if (!script_dir_.empty()) {
    if (std::optional<std::string> path = paths::JoinInside(script_dir_, name)) found = paths::FindFile(*path);
  }
  std::error_code error;
  std::ifstream in;
  // The error_code overload keeps a failing check from throwing; a directory or other non-file is
  // not opened.
  if (found && std::filesystem::is_regular_file(paths::ToOs(*found), error))
    in.open(paths::ToOs(*found), std::ios::binary);
  // Thrown, since a hook that gives no text lets the engine look for the
  // name itself.
  if (!in.is_open()) throw rtl::Exception(rtl::Format("Couldn't find file \"%s\" on input paths", {name}));
  source.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // An empty file includes nothing; an empty text would count as none.
  if (source.empty()) source.push_back(' ');
}

// Every message is preceded by "\n\r", so a non-empty result starts with that separator; with no
// messages it is empty. Each message passes through SafeForLog.
std::string TdmVELSANA::MessagesText(const cs::TProgram& program) {
  std::string text;
  const cs::TMsgs& msgs = program.Msgs();
  for (int i = 0; i < msgs.Count(); ++i) {
    text += "\n\r";
    text += web::SafeForLog(msgs.Msgs(i).AsInfo());
  }
  return text;
}

// Returns InsurSumm after a clean run; it returns no value after a compile failure, a run with
// errors, or a FiniteResult that fails. An exception from the run propagates once the answers are
// undone.
std::optional<double> TdmVELSANA::RunCompanyScript(const std::string& script) {
  const std::shared_ptr<const TSimpleSettings::Values> settings =
      Connection.Settings ? Connection.Settings->CalculationSnapshot() : std::make_shared<const TSimpleSettings::Values>();
  const TScriptLimits limits{settings->ScriptTimeout, settings->ScriptMaxSteps, settings->ScriptMaxDataSize,
                             settings->ScriptMaxString};
  // Must be set before the compile below, since the include hook reads it.
  script_dir_ = settings->ScriptDir;

  // A rehearsal shows its compilation: it neither takes nor keeps programs.
  std::unique_ptr<cs::TProgram> program = Rehearsal == nullptr ? CalcPrograms.Take(script, limits) : nullptr;
  bool reusable = Rehearsal == nullptr;
  if (!program) {
    // Limits and the include flag are set only for a fresh compile.
    ApplyLimits(CalcScript.Config(), limits);
    include_read_ = false;
    program = CalcScript.Compile(script);
    // A message may depend on more than the text (an include, an unknown
    // switch); such a compilation is never reused.
    reusable = reusable && program->Msgs().Count() == 0 && !include_read_;
    if (Rehearsal != nullptr && Rehearsal->OnCompiled) Rehearsal->OnCompiled(*program);
  }
  // Only psUnprepared counts as a compile failure here.
  if (program->ProgramState() == cs::psUnprepared) {
    Log("ISAPI DataModule: ERROR compiling script!!!");
    Log("ISAPI DataModule: ERROR is " + MessagesText(*program));
    return std::nullopt;
  }

  // Cleared only when the run reports no errors and FiniteResult holds.
  bool failed = true;
  try {
    program->Execute();
    if (Rehearsal != nullptr && Rehearsal->OnRun) Rehearsal->OnRun(*program);
    if (program->Msgs().HasErrors() || program->Msgs().HasExecutionErrors()) {
      Log("ISAPI DataModule: ERROR executing script!!!");
      Log("ISAPI DataModule: ERROR is " + MessagesText(*program));
    } else if (FiniteResult()) {
      failed = false;
    }
    // Answers are kept only on success; any other outcome, thrown ones included, goes back to the
    // savepoint.
    EndAnswerWrites(!failed);
  } catch (...) {
    EndAnswerWrites(false);
    throw;
  }
  if (failed) return std::nullopt;
  // Only a program whose run succeeded goes back to the cache.
  if (reusable) CalcPrograms.Put(script, limits, std::move(program));
  return InsurSumm;
}

// The first SetAnkValue in a run starts a transaction if none is open and takes the savepoint;
// later calls in the same run find answers_written_ set and reuse it.
void TdmVELSANA::TakeAnswerSavepoint() {
  if (answers_written_) return;
  db::TIBTransaction& transaction = Connection.IBTransaction;
  if (!transaction.InTransaction()) transaction.StartTransaction();
  transaction.Savepoint(kAnswersSavepoint);
  answers_written_ = true;
}

// Does nothing when no answer was written. The flag is cleared first, so a throw below does not
// leave it set for the next run.
void TdmVELSANA::EndAnswerWrites(bool keep) {
  if (!answers_written_) return;
  answers_written_ = false;
  db::TIBTransaction& transaction = Connection.IBTransaction;
  // If either savepoint call throws, the whole transaction is rolled back instead.
  auto undo = [&transaction] {
    try {
      transaction.RollbackToSavepoint(kAnswersSavepoint);
      transaction.ReleaseSavepoint(kAnswersSavepoint);
    } catch (const std::exception&) {
      // Never durable: the whole transaction goes instead.
      transaction.RollbackQuietly();
    }
  };
  if (!keep) return undo();
  // A rehearsal's caller reads the answers and undoes them.
  if (Rehearsal != nullptr) return;
  try {
    // The request's end would end the transaction; the commit ends the
    // savepoint too, so a failed one is undone to it.
    transaction.CommitRetaining();
  } catch (...) {
    undo();
    throw;
  }
}

// --- functions ---

void TdmVELSANA::csUnitFunctionsSummEval(cs::TProgramInfo& Info) { Info.SetResult(Summ); }

// With a vocabulary parameter whose stored value is "5", AsString gives the vocabulary's text and
// AsInteger gives 5, read from the stored value. A parameter with no answer row gives "", 0 or
// 0.0, and any other ValueType gives an unassigned Variant.
void TdmVELSANA::csUnitFunctionsAnkValueEval(cs::TProgramInfo& Info) {
  const std::string name = Info.Param(0).AsString();
  const int32_t value_type = Info.Param(1).AsInteger();
  IBSQLVarType.ParamByName("PARAM_NAME").SetAsString(name);
  IBSQLVarType.ExecQuery();
  // An unknown parameter name reads as type 0.
  const int32_t var_type = IBSQLVarType.Eof() ? 0 : IBSQLVarType.Fields(0).AsInteger();
  IBSQLVarType.Close();

  db::TIBSQL& query = var_type == kVarVocabulary ? IBSQLVocabularyAnswer : IBSQLAnswer;
  query.ParamByName("PARAM_NAME").SetAsString(name);
  query.ParamByName("ANK_UI").SetAsInteger(QuestionnaireUI);
  query.ExecQuery();
  const bool found = !query.Eof();
  rtl::Variant answer;
  std::string vocabulary_text;
  if (found) {
    answer = query.Fields(0).AsVariant();
    if (var_type == kVarVocabulary) vocabulary_text = query.Fields(1).AsString();
  }
  query.Close();

  rtl::Variant result;
  // A null answer reads as empty text, and so as 0 for the numeric types.
  const std::string text = answer.IsNull() ? std::string() : answer.AsString();
  switch (value_type) {
    case kAsString:
      result = !found ? std::string() : var_type == kVarVocabulary ? vocabulary_text : text;
      break;
    case kAsInteger:
      // Non-empty text goes through StrToInt, under its rules for what counts as a number.
      result = text.empty() ? 0 : rtl::StrToInt(text);
      break;
    case kAsFloat:
      result = text.empty() ? 0.0 : DecimalAnswerToFloat(text);
      break;
    default:
      // The raw Variant, which keeps its database type.
      if (found) result = answer;
      break;
  }
  Info.SetResult(std::move(result));
}

// The savepoint is taken before the first write of the run.
void TdmVELSANA::csUnitFunctionsSetAnkValueEval(cs::TProgramInfo& Info) {
  const rtl::Variant& value = Info.Param(1);
  TakeAnswerSavepoint();
  IBSPAnkSet.ParamByName("ANK_NUM").SetAsInteger(QuestionnaireUI);
  IBSPAnkSet.ParamByName("PARAM_NAME").SetAsString(Info.Param(0).AsString());
  db::TParam& param_value = IBSPAnkSet.ParamByName("PARAM_VALUE");
  // A null or empty value is passed as SQL NULL; any other value is passed as its string.
  if (value.IsNull() || value.IsEmpty())
    param_value.Clear();
  else
    param_value.SetAsString(value.AsString());
  IBSPAnkSet.ExecProc();
}

void TdmVELSANA::csUnitFunctionsCalcBaseCoeffEval(cs::TProgramInfo&) { CalcBaseCoeff(); }

void TdmVELSANA::csUnitFunctionsCalcExtCoeffEval(cs::TProgramInfo&) { CalcExtCoeff(); }

void TdmVELSANA::csUnitFunctionsRisk_ISEval(cs::TProgramInfo& Info) {
  // RiskList holds strings, so risk 3 is looked up as "3".
  Info.SetResult(RiskList.IndexOf(rtl::IntToStr(Info.Param(0).AsInteger())) >= 0);
}

void TdmVELSANA::csUnitFunctionsDefaultCalcEval(cs::TProgramInfo&) { DefaultCalc(); }

// The extension has no one to show a message to.
void TdmVELSANA::csUnitFunctionsMsgBoxEval(cs::TProgramInfo&) {}

void TdmVELSANA::csUnitFunctionsAddDebugReportEval(cs::TProgramInfo& Info) {
  Log(web::SafeForLog(Info.Param(0).AsString()));
}

// Each call writes a row under a fresh GUID and multiplies UserCoefficient by value: calls with
// 1.1 and then 0.9 scale it by 0.99 in all.
void TdmVELSANA::csUnitFunctionsAddCoefficientEval(cs::TProgramInfo& Info) {
  const std::string display_name = Info.Param(0).AsString();
  const std::string name = Info.Param(1).AsString();
  const double value = Info.Param(2).AsFloat();
  const int32_t tax_type = Info.Param(3).AsInteger();
  try {
    WriteCalculationLog(QuestionnaireGUID, rtl::GUIDToString(rtl::CreateGUID(), false), "", -1, display_name, name,
                        "", 0, "", value, tax_type);
    // Reached only after the row was written, so the factor and its row go together.
    UserCoefficient *= value;
  } catch (const std::exception&) {
    // The coefficient is then left out, as its row is.
  }
}

// A failing read raises into the script: 0 in its place would zero the
// premium.
void TdmVELSANA::csUnitFunctionsGetGroupCoefficientEval(cs::TProgramInfo& Info) {
  // Without a row for the group the result stays 0.0; otherwise it is the group's first row by ID.
  double value = 0.0;
  try {
    StartLogWrite();
    ibsqlGroupCoefficient.ParamByName("questionnaire").SetAsString(QuestionnaireGUID);
    ibsqlGroupCoefficient.ParamByName("tax_group").SetAsString(Info.Param(0).AsString());
    ibsqlGroupCoefficient.ExecQuery();
    if (!ibsqlGroupCoefficient.Eof()) value = ibsqlGroupCoefficient.Fields(0).AsFloat();
    ibsqlGroupCoefficient.Close();
    EndLogWrite();
  } catch (...) {
    // A log transaction of its own is rolled back before the error reaches the script; a batched
    // one is left to its owner.
    if (!log_batched_) ibtrnCalculationLog.RollbackQuietly();
    throw;
  }
  Info.SetResult(value);
}

// --- variables ---

void TdmVELSANA::csUnitVariablesBaseCoeffReadVar(rtl::Variant& Value) { Value = BaseCoeff; }
// Float writes pass FiniteFloat, while Risk takes the value as an integer.
void TdmVELSANA::csUnitVariablesBaseCoeffWriteVar(const rtl::Variant& Value) { BaseCoeff = FiniteFloat(Value); }
void TdmVELSANA::csUnitVariablesInsureSummReadVar(rtl::Variant& Value) { Value = InsurSumm; }
void TdmVELSANA::csUnitVariablesInsureSummWriteVar(const rtl::Variant& Value) { InsurSumm = FiniteFloat(Value); }
void TdmVELSANA::csUnitVariablesExtCoeffReadVar(rtl::Variant& Value) { Value = ExtCoeff; }
void TdmVELSANA::csUnitVariablesExtCoeffWriteVar(const rtl::Variant& Value) { ExtCoeff = FiniteFloat(Value); }
void TdmVELSANA::csUnitVariablesRiskReadVar(rtl::Variant& Value) { Value = Risk; }
void TdmVELSANA::csUnitVariablesRiskWriteVar(const rtl::Variant& Value) { Risk = Value.AsInteger(); }
void TdmVELSANA::csUnitVariablesFranchiseReadVar(rtl::Variant& Value) { Value = Franchise; }
void TdmVELSANA::csUnitVariablesFranchiseWriteVar(const rtl::Variant& Value) { Franchise = FiniteFloat(Value); }
// Read-only: kVariables gives it no write handler.
void TdmVELSANA::csUnitVariablesUserCoefficientReadVar(rtl::Variant& Value) { Value = UserCoefficient; }

}  // namespace webapp
