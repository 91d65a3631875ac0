/*
 * Runs a calculation for one questionnaire as a dry run and reports what it did. A TdmVELSANA over
 * the given connection gets a rehearsal whose callbacks gather compile and run messages, the
 * output and the log lines into the result. Automatic stop actions are switched off on the
 * connection's transaction and on the module's calculation-log transaction. A guard rolls both
 * back when TryCalculation returns or throws, so nothing the calculation writes is kept. Answers
 * are read before and after the run and compared, and the log rows are read through the log's own
 * transaction before the rollback.
 */
#include "webapp/trycalc.h"

#include <map>
#include <memory>

#include "calcscript/csprogram.h"
#include "platform/db/sql.h"
#include "platform/rtl/formatsettings.h"
#include "webapp/dmvelsana.h"

namespace webapp {
namespace {

// Each answer of the questionnaire given as :ui, paired with its parameter's name.
constexpr char kAnswersSQL[] =
    "select p.P_NAME, a.P_VALUE from AN_VALUES a join PARAMETERS p on p.UI = a.PARAM_UI where a.AN_UI = :ui";
// The columns a calculation writes (ID is the table's own).
constexpr char kLogRowsSQL[] =
    "select QUESTIONNAIRE, TAX, TAX_VALUE, TAX_TYPE, RULE, CONDITION, RULE_VALUE, PARAMETER_, PARAMETER_VALUE, "
    "TAX_GROUP from CALCULATION_LOG where QUESTIONNAIRE = :questionnaire order by ID";

std::vector<std::string> Infos(const cs::TProgram& program) {
  std::vector<std::string> infos;
  const cs::TMsgs& msgs = program.Msgs();
  // One info text for each message, in the order the program holds them.
  for (int i = 0; i < msgs.Count(); ++i) infos.push_back(msgs.Msgs(i).AsInfo());
  return infos;
}

void StartIfIdle(db::TIBTransaction& transaction) {
  // Only an idle transaction is started, so a read during a calculation shares its transaction and
  // sees its uncommitted changes.
  if (!transaction.InTransaction()) transaction.StartTransaction();
}

// The questionnaire's answers by parameter name, as the transaction sees
// them.
std::map<std::string, std::string> ReadAnswers(TdmIBConnection& connection, int32_t questionnaire) {
  StartIfIdle(connection.IBTransaction);
  db::TIBSQL query(&connection.IBDatabase, &connection.IBTransaction);
  query.SetSQL(kAnswersSQL);
  query.ParamByName("ui").SetAsInteger(questionnaire);
  std::map<std::string, std::string> answers;
  // If a name occurs twice, the later row's value is kept.
  for (query.ExecQuery(); !query.Eof(); query.Next()) answers[query.Fields(0).AsString()] = query.Fields(1).AsString();
  query.Close();
  return answers;
}

std::vector<std::string> ChangedAnswers(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  // A present answer is quoted and a missing one is "(none)", so an empty answer ("''") differs
  // from no answer.
  auto text = [](const std::map<std::string, std::string>& answers, const std::string& name) {
    auto it = answers.find(name);
    return it != answers.end() ? "'" + it->second + "'" : std::string("(none)");
  };
  // The union of both key sets; the values are not used. Names come out in map order, giving lines
  // such as "AGE: '30' -> '31'".
  std::map<std::string, std::string> names = before;
  names.insert(after.begin(), after.end());
  for (const auto& [name, ignored] : names) {
    const std::string old_text = text(before, name), new_text = text(after, name);
    if (old_text != new_text) changed.push_back(name + ": " + old_text + " -> " + new_text);
  }
  return changed;
}

// The questionnaire's log rows as the log's transaction sees them: the
// calculation's own, uncommitted.
std::vector<std::string> ReadLogRows(TdmVELSANA& module) {
  std::vector<std::string> rows;
  // Without a GUID, or with the log's transaction not running, there are no uncommitted rows to
  // read.
  if (module.QuestionnaireGUID.empty() || !module.ibtrnCalculationLog.InTransaction()) return rows;
  db::TIBSQL query(&module.Connection.IBDatabase, &module.ibtrnCalculationLog);
  query.SetSQL(kLogRowsSQL);
  query.ParamByName("questionnaire").SetAsString(module.QuestionnaireGUID);
  for (query.ExecQuery(); !query.Eof(); query.Next()) {
    std::string row;
    // The fields are joined by " | ", each formatted with rtl::DotSettings rather than the
    // process's settings.
    for (int i = 0; i < query.FieldCount(); ++i) row += (i > 0 ? " | " : "") + query.Fields(i).AsString(rtl::DotSettings);
    rows.push_back(std::move(row));
  }
  query.Close();
  return rows;
}

}  // namespace

TTryCalcResult TryCalculation(TdmIBConnection& connection, int32_t company, int32_t questionnaire, double sum,
                              const std::optional<std::string>& script) {
  TTryCalcResult result;
  // The module is declared before undo, so undo is destroyed first and rolls back while the module
  // still exists.
  TdmVELSANA module(connection);
  TdmVELSANA::TRehearsal rehearsal;
  rehearsal.Script = script;
  // The callbacks hold result by reference; they are used only during the calls below.
  rehearsal.OnLog = [&result](std::string_view line) { result.LogLines.emplace_back(line); };
  rehearsal.OnCompiled = [&result](const cs::TProgram& program) {
    result.CompileMessages = Infos(program);
    result.Compiled = program.ProgramState() == cs::psReady;
  };
  rehearsal.OnRun = [&result](const cs::TProgram& program) {
    result.Ran = true;
    result.RunMessages = Infos(program);
    if (const cs::TResult* output = program.GetResult()) result.Output = output->GetText();
  };
  module.Rehearsal = &rehearsal;
  // Nothing commits on its own: both transactions end by the rollbacks
  // below.
  const db::TAutoStopAction connection_stop = connection.IBTransaction.AutoStopAction;
  // The connection's original action is kept in undo and put back after the rollback.
  connection.IBTransaction.AutoStopAction = db::saNone;
  module.ibtrnCalculationLog.AutoStopAction = db::saNone;
  struct TUndo {
    TdmIBConnection& connection;
    TdmVELSANA& module;
    db::TAutoStopAction stop;
    ~TUndo() {
      // The log's transaction is rolled back first, then the connection's, then the saved action
      // is restored. This also runs when a call below throws.
      module.ibtrnCalculationLog.RollbackQuietly();
      connection.IBTransaction.RollbackQuietly();
      connection.IBTransaction.AutoStopAction = stop;
    }
  } undo{connection, module, connection_stop};

  // Read before InitCalculation, starting the connection's transaction if it is idle, so the later
  // read shares that transaction.
  const std::map<std::string, std::string> before = ReadAnswers(connection, questionnaire);
  module.InitCalculation(company, 1, questionnaire, sum, "");
  // An empty QuestionnaireGUID after InitCalculation is reported as the questionnaire not found.
  result.QuestionnaireFound = !module.QuestionnaireGUID.empty();
  result.Premium = module.ScriptCalc();
  result.InsurerFound = module.InsurerKnown;
  // The log rows and the second answer read happen here, before undo's rollback discards them.
  result.CalculationLog = ReadLogRows(module);
  result.ChangedAnswers = ChangedAnswers(before, ReadAnswers(connection, questionnaire));
  return result;
}

}  // namespace webapp
