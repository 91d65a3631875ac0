#include "webapp/dmvelsana.h"

#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>

#include "platform/rtl/text.h"
#include "platform/web/log.h"

namespace webapp {
namespace {

constexpr char kGuidSQL[] = "select q.GUID as GUID from ANKETA q where q.UI = :ui";
constexpr char kScriptSQL[] = "select c.XSCRIPT as XSCRIPT from COMPANY c where c.UI = :ui";

// Calculations of one questionnaire in this process take turns, from the
// delete of its log rows to the end of the run: the log batch holds the
// delete uncommitted, so a second calculation at the same time (a form sent
// twice, to two instances) could not delete them, would write its rows
// beside the first one's and read them back as group coefficients.
class TQuestionnaireTurn {
 public:
  explicit TQuestionnaireTurn(int32_t questionnaire) : questionnaire_(questionnaire) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    r.freed.wait(lock, [&] { return !r.busy.contains(questionnaire_); });
    r.busy.insert(questionnaire_);
  }
  TQuestionnaireTurn(const TQuestionnaireTurn&) = delete;
  TQuestionnaireTurn& operator=(const TQuestionnaireTurn&) = delete;
  ~TQuestionnaireTurn() {
    Registry& r = registry();
    {
      std::lock_guard lock(r.mutex);
      r.busy.erase(questionnaire_);
    }
    r.freed.notify_all();
  }

 private:
  struct Registry {
    std::mutex mutex;
    std::condition_variable freed;
    std::set<int32_t> busy;
  };
  static Registry& registry() {
    static Registry r;
    return r;
  }

  int32_t questionnaire_;
};

}  // namespace

TdmVELSANA::TdmVELSANA(TdmIBConnection& connection)
    : Connection(connection),
      ibtrnCalculationLog(&connection.IBDatabase),
      IBSPAnkSet(&connection.IBDatabase, &connection.IBTransaction),
      IBSQLGuid(&connection.IBDatabase, &connection.IBTransaction),
      IBSQLScript(&connection.IBDatabase, &connection.IBTransaction),
      IBDSAnkParams(&connection.IBDatabase, &connection.IBTransaction),
      IBDSBaseTax(&connection.IBDatabase, &connection.IBTransaction),
      IBDSCoeffTax(&connection.IBDatabase, &connection.IBTransaction),
      IBDSVocab(&connection.IBDatabase, &connection.IBTransaction),
      ibsqlCalculationLog(&connection.IBDatabase, &ibtrnCalculationLog),
      ibsqlCalculationLogDelete(&connection.IBDatabase, &ibtrnCalculationLog),
      ibsqlGroupCoefficient(&connection.IBDatabase, &ibtrnCalculationLog),
      IBSQLVarType(&connection.IBDatabase, &connection.IBTransaction),
      IBSQLAnswer(&connection.IBDatabase, &connection.IBTransaction),
      IBSQLVocabularyAnswer(&connection.IBDatabase, &connection.IBTransaction) {
  ibtrnCalculationLog.Params = {"read_committed", "rec_version", "nowait"};
  ibtrnCalculationLog.AutoStopAction = db::saCommit;
  IBSQLGuid.SetSQL(kGuidSQL);
  IBSQLScript.SetSQL(kScriptSQL);
  SetRuleQueries();
  SetLogQueries();
  DeclareAutocalcUnit();
  Connect();
}

TdmVELSANA::~TdmVELSANA() { Disconnect(); }

void TdmVELSANA::Connect() {
  if (connected_) return;
  connected_ = true;
  Connection.Connect();
}

void TdmVELSANA::Disconnect() noexcept {
  if (!connected_) return;
  connected_ = false;
  try {
    Connection.Disconnect();
  } catch (const std::exception&) {
    // Closing the database failed; the engine drops the attachment anyway.
  }
}

void TdmVELSANA::Log(std::string_view text) {
  if (Rehearsal != nullptr && Rehearsal->OnLog) {
    Rehearsal->OnLog(text);
  } else if (Logger) {
    Logger->Log(text);
  }
}

void TdmVELSANA::LogStep(std::string_view text) {
  if (Logger && Logger->Debug()) Logger->Log(text);
}

double TdmVELSANA::Calculate(int32_t company, int32_t risk, int32_t questionnaire, double sum,
                             std::string_view risks) {
  InitCalculation(company, risk, questionnaire, sum, risks);
  return ScriptCalc();
}

void TdmVELSANA::InitCalculation(int32_t company, int32_t risk, int32_t questionnaire, double sum,
                                 std::string_view risks) {
  LogStep("ISAPI DataModule: Initializing variables for calculation");
  // A GUID left from an earlier request would let this one delete and
  // write another questionnaire's log rows.
  QuestionnaireGUID.clear();
  try {
    IBSQLGuid.ParamByName("ui").SetAsInteger(questionnaire);
    IBSQLGuid.ExecQuery();
    if (!IBSQLGuid.Eof()) QuestionnaireGUID = IBSQLGuid.Fields(0).AsString();
    IBSQLGuid.Close();
  } catch (const std::exception& e) {
    Log(std::string("ISAPI DataModule: ERROR getting GUID for questionnaire: ") + e.what());
  }
  CompanyUI = company;
  Risk = risk;
  QuestionnaireUI = questionnaire;
  Summ = sum;
  BaseCoeff = -1.0;
  ExtCoeff = 1.0;
  UserCoefficient = 1.0;
  InsurSumm = 0;
  CALC_METOD = 0;
  Franchise = 0;
  RiskList.Clear();
  RiskList.SetCommaText(risks);
  for (int i = 0; i < RiskList.Count(); ++i) RiskList.SetStrings(i, rtl::Trim(RiskList.Strings(i)));
  // The vocabulary is read again by the first calculation that needs it.
  vocabulary_loaded_ = false;
}

double TdmVELSANA::ScriptCalc() {
  TConnectionUse use(Connection);
  LogStep("ISAPI DataModule: ScriptCalc");
  std::optional<double> result;
  try {
    TQuestionnaireTurn turn(QuestionnaireUI);
    TLogBatch batch(*this);
    // The rows of an earlier calculation go whatever this one gives.
    DeleteCalculationLog();
    const std::string script =
        Rehearsal != nullptr && Rehearsal->Script ? *Rehearsal->Script : ReadCompanyScript();
    if (script.empty()) {
      DefaultCalc();
      if (FiniteResult()) result = InsurSumm;
    } else {
      result = RunCompanyScript(script);
    }
  } catch (const std::exception& e) {
    // The page gets -1: no premium rather than a wrong one.
    result.reset();
    Log("ISAPI DataModule: ERROR in calculation: " + web::SafeForLog(e.what()));
    // The kept attachment is trusted for a while without a ping: one that
    // was lost is let go now, so the next calculation attaches anew.
    Connection.IBDatabase.ForgetIfLost(e);
  }
  Failed = !result;
  return result.value_or(-1.0);
}

bool TdmVELSANA::FiniteResult() {
  if (std::isfinite(InsurSumm)) return true;
  Log("ISAPI DataModule: ERROR result is not a finite number");
  return false;
}

std::string TdmVELSANA::ReadCompanyScript() {
  IBSQLScript.ParamByName("ui").SetAsInteger(CompanyUI);
  IBSQLScript.ExecQuery();
  InsurerKnown = !IBSQLScript.Eof();
  std::string script = InsurerKnown ? IBSQLScript.Fields(0).AsString() : std::string();
  IBSQLScript.Close();
  return script;
}

void TdmVELSANA::DefaultCalc() {
  LogStep("ISAPI DataModule: DefaultCalc");
  CalcBaseCoeff();
  CalcExtCoeff();
  if (BaseCoeff > 0) {
    double x = BaseCoeff;
    if (CALC_METOD == 0) x *= Summ;
    InsurSumm = ExtCoeff * x;
  } else {
    InsurSumm = -1.0;
  }
}

}  // namespace webapp
