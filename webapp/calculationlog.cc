// The calculation log of TdmVELSANA: one CALCULATION_LOG row per condition
// of every applied rule, each committed in the log's own transaction, and
// the texts the rows show for vocabulary values.
#include <algorithm>
#include <exception>

#include "platform/rtl/format.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/strings.h"
#include "webapp/dmvelsana.h"

namespace webapp {
namespace {

constexpr char kInsertSQL[] =
    "insert into CALCULATION_LOG (QUESTIONNAIRE, TAX, TAX_VALUE, TAX_TYPE, RULE, CONDITION, RULE_VALUE, "
    "PARAMETER_, PARAMETER_VALUE, TAX_GROUP) values (:questionnaire, :tax, :tax_value, :tax_type, :rule, "
    ":condition, :rule_value, :parameter_, :parameter_value, :tax_group)";
constexpr char kDeleteSQL[] = "delete from CALCULATION_LOG where QUESTIONNAIRE = :questionnaire";
// Ordered by UI so that FindVocabulary can binary-search vocabulary_.
constexpr char kVocabularySQL[] = "select v.UI as UI, v.P_VALUE as P_VALUE from S_VOCABULARY v order by v.UI";

}  // namespace

void TdmVELSANA::SetLogQueries() {
  ibsqlCalculationLog.SetSQL(kInsertSQL);
  ibsqlCalculationLogDelete.SetSQL(kDeleteSQL);
  IBDSVocab.SetSQL(kVocabularySQL);
}

// A write joins a transaction that is already active, so inside a TLogBatch the delete and every
// row share one transaction.
void TdmVELSANA::StartLogWrite() {
  if (!ibtrnCalculationLog.InTransaction()) ibtrnCalculationLog.StartTransaction();
}

void TdmVELSANA::EndLogWrite() {
  // In a batch the commit waits for TLogBatch's destructor. A rehearsal never commits here, which
  // leaves its rows for the caller to read and undo.
  if (!log_batched_ && Rehearsal == nullptr) ibtrnCalculationLog.Commit();
}

TdmVELSANA::TLogBatch::~TLogBatch() {
  // Cleared first, so that log writes after the batch commit one by one again.
  module_.log_batched_ = false;
  if (module_.Rehearsal != nullptr) return;
  try {
    // The destructor catches everything: a commit error must not leave it as an exception.
    if (module_.ibtrnCalculationLog.InTransaction()) module_.ibtrnCalculationLog.Commit();
  } catch (const std::exception&) {
    // The rows are lost, as a failed row is.
    module_.ibtrnCalculationLog.RollbackQuietly();
  }
}

void TdmVELSANA::WriteCalculationLog(std::string_view questionnaire, std::string_view tax,
                                     std::string_view tax_group, int var_type, std::string_view answer,
                                     std::string_view parameter, std::string_view rule_value, int32_t condition,
                                     std::string_view rule, double tax_value, int32_t tax_type) {
  if (questionnaire.empty()) return;
  try {
    StartLogWrite();
    db::TIBSQL& q = ibsqlCalculationLog;
    q.ParamByName("questionnaire").SetAsString(questionnaire);
    q.ParamByName("tax").SetAsString(tax);
    // Two decimals and "." whatever the process's number settings.
    q.ParamByName("tax_value").SetAsString(rtl::Format("%.2f", {tax_value}, rtl::DotSettings));
    q.ParamByName("tax_type").SetAsInteger(tax_type);
    q.ParamByName("rule").SetAsString(rule);
    q.ParamByName("condition").SetAsInteger(condition);
    q.ParamByName("rule_value").SetAsString(RuleValueText(var_type, rule_value));
    q.ParamByName("parameter_").SetAsString(parameter);
    q.ParamByName("parameter_value").SetAsString(ParameterValueText(var_type, answer));
    q.ParamByName("tax_group").SetAsString(tax_group);
    q.ExecQuery();
    q.Close();
    EndLogWrite();
  } catch (const std::exception&) {
    // Inside a batch the transaction is left active. Rolling it back would also undo the delete
    // and the rows already written.
    if (!log_batched_) ibtrnCalculationLog.RollbackQuietly();
  }
}

void TdmVELSANA::DeleteCalculationLog() {
  LogStep("ISAPI DataModule: Deleting from calculation log");
  if (QuestionnaireGUID.empty()) return;
  try {
    StartLogWrite();
    ibsqlCalculationLogDelete.ParamByName("questionnaire").SetAsString(QuestionnaireGUID);
    ibsqlCalculationLogDelete.ExecQuery();
    EndLogWrite();
  } catch (const std::exception& e) {
    // Same rule as a failed row; here the error is also logged.
    if (!log_batched_) ibtrnCalculationLog.RollbackQuietly();
    Log(std::string("ISAPI DataModule: ERROR deleting from calculation log: ") + e.what());
  }
}

void TdmVELSANA::LoadVocabulary() {
  // Set before the query, so a failed read is not retried on every look-up of this calculation.
  // InitCalculation clears the flag.
  vocabulary_loaded_ = true;
  vocabulary_.clear();
  try {
    for (IBDSVocab.ExecQuery(); !IBDSVocab.Eof(); IBDSVocab.Next()) {
      // Fields(0) is UI and Fields(1) is P_VALUE, in the select's column order.
      vocabulary_.emplace_back(IBDSVocab.Fields(0).AsInteger(), IBDSVocab.Fields(1).AsString());
    }
    IBDSVocab.Close();
  } catch (const std::exception&) {
    // Without the vocabulary every look-up fails, as for an unknown entry.
    vocabulary_.clear();
  }
}

const std::string* TdmVELSANA::FindVocabulary(std::string_view value) {
  int32_t ui = 0;
  // A value that is not an integer finds nothing, and the vocabulary is not loaded for it.
  if (!rtl::TryStrToInt(value, ui)) return nullptr;
  if (!vocabulary_loaded_) LoadVocabulary();
  // For UIs 3, 7 and 9, the value "7" lands on the second entry. The value "8" lands on 9, which
  // does not equal 8, so the result is nullptr.
  auto it = std::lower_bound(vocabulary_.begin(), vocabulary_.end(), ui,
                             [](const auto& entry, int32_t key) { return entry.first < key; });
  return it != vocabulary_.end() && it->first == ui ? &it->second : nullptr;
}

std::string TdmVELSANA::ParameterValueText(int var_type, std::string_view value) {
  // A value of any other variable type is logged as it stands.
  if (var_type != kVarVocabulary) return std::string(value);
  const std::string* text = FindVocabulary(value);
  return text ? *text : std::string();
}

std::string TdmVELSANA::RuleValueText(int var_type, std::string_view value) {
  if (var_type != kVarVocabulary) return std::string(value);
  if (const std::string* text = FindVocabulary(value)) return *text;
  // An IN list shows its first vocabulary UI.
  rtl::TStringList items;
  items.SetCommaText(value);
  // For "12,15", which is no single integer, the log shows "12", the UI itself rather than its
  // text. An empty value gives "".
  return items.Count() > 0 ? items.Strings(0) : std::string();
}

}  // namespace webapp
