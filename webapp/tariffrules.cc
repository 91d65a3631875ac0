// The rule matching of TdmVELSANA: base rules and coefficients, each read
// with all its conditions in one statement, tested against the answers of
// the questionnaire.
#include <algorithm>
#include <map>

#include "platform/rtl/strings.h"
#include "webapp/dmvelsana.h"

namespace webapp {
namespace {

// Answers come sorted by PARAM_UI, which the binary search in FindAnswer relies on; empty and NULL
// values are left out, so such a parameter counts as unanswered.
constexpr char kAnswersSQL[] =
    "select av.PARAM_UI as PARAM_UI, av.P_VALUE as P_VALUE "
    "from AN_VALUES av join ANKETA q on q.UI = av.AN_UI "
    "where av.AN_UI = :an_ui and av.P_VALUE <> '' and av.P_VALUE is not null "
    "order by av.PARAM_UI";

// Both rule statements give the same columns, one row per condition,
// rules by UI and each rule's conditions by UI. A rule without conditions
// has no row, so it never matches.
enum RuleColumn {
  // Each name is the index of its column in both select lists; reordering the columns of either
  // statement without this list reads the wrong fields.
  kRuleUI, kRuleTax, kRuleCalcMetod, kRuleTaxGroup, kRuleGuid,
  kParamUI, kVarType, kCondition, kRuleValue, kConditionGuid, kParamGuid
};

constexpr char kBaseTaxSQL[] =
    "select b.UI as RULE_UI, b.TAX as TAX, b.CALC_METOD as CALC_METOD, '' as TAX_GROUP, b.GUID as RULE_GUID, "
    "s.UI as PARAM_UI, s.VAR_TYPE as VAR_TYPE, p.P_CONDITION as P_CONDITION, p.P_VALUE as RULE_VALUE, "
    "p.GUID as CONDITION_GUID, s.GUID as PARAM_GUID "
    "from BASE_TAX b "
    "join TAX_PARAMS t on t.BASE_TAX = b.UI "
    "join PARAM_VALUES p on p.UI = t.PARAM_UI "
    "join PARAMETERS s on s.UI = p.P_NAME_UI "
    "where b.COMPANY = :comp and b.TAX_TYPE = :risk "
    "order by b.UI, t.UI";

// Unlike base rules, coefficients carry a TAX_GROUP, and their CALC_METOD column is always 0.
constexpr char kCoeffTaxSQL[] =
    "select c.UI as RULE_UI, c.TAX as TAX, 0 as CALC_METOD, c.TAX_GROUP as TAX_GROUP, c.GUID as RULE_GUID, "
    "s.UI as PARAM_UI, s.VAR_TYPE as VAR_TYPE, p.P_CONDITION as P_CONDITION, p.P_VALUE as RULE_VALUE, "
    "p.GUID as CONDITION_GUID, s.GUID as PARAM_GUID "
    "from COEFF_TAX c "
    "join COEFF_PARAMS cp on cp.COEFF_UI = c.UI "
    "join PARAM_VALUES p on p.UI = cp.PARAM_UI "
    "join PARAMETERS s on s.UI = p.P_NAME_UI "
    "where c.COMPANY = :comp_ui and c.RISK_UI = :r_ui "
    "order by c.UI, cp.UI";

}  // namespace

void TdmVELSANA::SetRuleQueries() {
  IBDSAnkParams.SetSQL(kAnswersSQL);
  IBDSBaseTax.SetSQL(kBaseTaxSQL);
  IBDSCoeffTax.SetSQL(kCoeffTaxSQL);
}

void TdmVELSANA::LoadAnswers() {
  answers_.clear();
  IBDSAnkParams.ParamByName("an_ui").SetAsInteger(QuestionnaireUI);
  for (IBDSAnkParams.ExecQuery(); !IBDSAnkParams.Eof(); IBDSAnkParams.Next()) {
    answers_.emplace_back(IBDSAnkParams.Fields(0).AsInteger(), IBDSAnkParams.Fields(1).AsString());
  }
  IBDSAnkParams.Close();
}

// Binary search over answers_, which LoadAnswers keeps in PARAM_UI order; null when the parameter
// has no answer, and the first row when one parameter has two.
const std::string* TdmVELSANA::FindAnswer(int32_t param_ui) const {
  auto it = std::lower_bound(answers_.begin(), answers_.end(), param_ui,
                             [](const auto& answer, int32_t ui) { return answer.first < ui; });
  return it != answers_.end() && it->first == param_ui ? &it->second : nullptr;
}

// Rebuilds rules_ and conditions_ from one statement: each rule keeps the index of its first
// condition and their count, so its conditions form one contiguous run.
void TdmVELSANA::ReadRules(db::TIBSQL& query) {
  rules_.clear();
  conditions_.clear();
  for (query.ExecQuery(); !query.Eof(); query.Next()) {
    const int32_t ui = query.Fields(kRuleUI).AsInteger();
    // Rows of one rule arrive together because both statements order by rule UI; for rule UIs 7,
    // 7, 9, rule 7 gets first 0 and two condition rows, rule 9 first 2 and one.
    if (rules_.empty() || rules_.back().ui != ui) {
      Rule& rule = rules_.emplace_back();
      rule.ui = ui;
      rule.tax = query.Fields(kRuleTax).AsFloat();
      rule.calc_metod = query.Fields(kRuleCalcMetod).AsInteger();
      rule.tax_group = query.Fields(kRuleTaxGroup).AsString();
      rule.guid = query.Fields(kRuleGuid).AsString();
      rule.first = conditions_.size();
    }
    Condition& c = conditions_.emplace_back();
    c.param_ui = query.Fields(kParamUI).AsInteger();
    c.var_type = query.Fields(kVarType).AsInteger();
    c.condition = query.Fields(kCondition).AsInteger();
    c.rule_value = query.Fields(kRuleValue).AsString();
    c.guid = query.Fields(kConditionGuid).AsString();
    c.param_guid = query.Fields(kParamGuid).AsString();
    ++rules_.back().count;
  }
  query.Close();
}

// Every condition must hold: an unanswered parameter fails the rule, and an EConvertError from
// CheckCondition propagates out of this method.
bool TdmVELSANA::Matches(const Rule& rule) {
  for (size_t k = rule.first; k < rule.first + rule.count; ++k) {
    const Condition& c = conditions_[k];
    const std::string* answer = FindAnswer(c.param_ui);
    if (!answer || !CheckCondition(*answer, c.rule_value, c.var_type, c.condition)) return false;
  }
  return true;
}

// Writes one log row per condition; call it only for a rule that Matches accepted, since that
// guarantees FindAnswer finds each answer dereferenced here.
void TdmVELSANA::LogRule(const Rule& rule, int32_t tax_type) {
  for (size_t k = rule.first; k < rule.first + rule.count; ++k) {
    const Condition& c = conditions_[k];
    WriteCalculationLog(QuestionnaireGUID, rule.guid, rule.tax_group, c.var_type, *FindAnswer(c.param_ui),
                        c.param_guid, c.rule_value, c.condition, c.guid, rule.tax, tax_type);
  }
}

// BaseCoeff stays -1 when a key is 0 or no rule matches, which CalcExtCoeff treats as no base. Of
// the matching rules, the one with the most conditions wins, the first by UI among equals; every
// matching rule is logged, chosen or not.
void TdmVELSANA::CalcBaseCoeff() {
  LogStep("ISAPI DataModule: CalcBaseCoeff");
  BaseCoeff = -1.0;
  if (Risk == 0 || QuestionnaireUI == 0 || CompanyUI == 0) return;
  LoadAnswers();
  IBDSBaseTax.ParamByName("comp").SetAsInteger(CompanyUI);
  IBDSBaseTax.ParamByName("risk").SetAsInteger(Risk);
  ReadRules(IBDSBaseTax);
  // By condition count; the first rule of each count stays.
  std::map<int32_t, TTAX> candidates;
  for (const Rule& rule : rules_) {
    if (!Matches(rule)) continue;
    const auto count = static_cast<int32_t>(rule.count);
    // emplace leaves an existing entry, so with matching rules of 1, 2 and 2 conditions the first
    // two-condition rule is kept.
    candidates.emplace(count, TTAX{count, rule.tax, rule.calc_metod});
    LogRule(rule, kLogBaseRule);
  }
  if (!candidates.empty()) {
    // The map is ordered by condition count, so its last entry is the most specific rule;
    // CALC_METOD changes only here.
    const TTAX& best = candidates.rbegin()->second;
    BaseCoeff = best.Tax;
    CALC_METOD = best.CalcMetod;
  }
}

void TdmVELSANA::CalcExtCoeff() {
  LogStep("ISAPI DataModule: CalcExtCoeff");
  ExtCoeff = 1.0;
  // The negated test also stops on a NaN base, not just on -1 or 0.
  if (!(BaseCoeff > 0)) {
    Log(InsurerKnown ? std::string("ISAPI DataModule: BASE less then zero!!!")
                     : "ISAPI DataModule: BASE less then zero!!! Unknown insurer " + rtl::IntToStr(CompanyUI));
    return;
  }
  // Answers are read again, so changes written since CalcBaseCoeff count.
  LoadAnswers();
  IBDSCoeffTax.ParamByName("comp_ui").SetAsInteger(CompanyUI);
  IBDSCoeffTax.ParamByName("r_ui").SetAsInteger(Risk);
  ReadRules(IBDSCoeffTax);
  for (const Rule& rule : rules_) {
    if (!Matches(rule)) continue;
    // Every matching coefficient multiplies in: 1.10 and 0.90 give 0.99; none leaves 1.0.
    ExtCoeff *= rule.tax;
    LogRule(rule, kLogCoefficient);
  }
}

}  // namespace webapp
