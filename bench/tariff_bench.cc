// Default calculations per second for insurer 2, risk 1 and the sample
// questionnaire (two base rules and two coefficients match; five log rows
// are written, each committed on its own, after the old ones are deleted).
// TdmVELSANA reuses its prepared statements across calculations; a module
// made per request prepares them again each time. The third way is what a
// hand-written calculation would do with the same database layer: the
// conditions of each rule in a query of their own and every value pasted
// into the statement text, so each text is prepared anew. Beside them,
// insurer 1 (the same rules) with a company script: the default calculation
// written as a script, and a typical premium script (ten answers read, two
// coefficients added, a group coefficient read back, a hundred lines of
// arithmetic), each with the module's compiled programs kept (cache 1) and
// compiled for every calculation (cache 0). The database is a fresh sample
// database in a temporary directory; the module's log lines are off, as
// they cost the same for all.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/sample_database.h"
#include "platform/db/database.h"
#include "platform/db/sql.h"
#include "platform/db/transaction.h"
#include "platform/rtl/format.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/strings.h"
#include "webapp/dmvelsana.h"
#include "webapp/settings.h"
#include "webapp/tariffcondition.h"

namespace {

constexpr int32_t kCompany = 2;
constexpr int32_t kScriptCompany = 1;
constexpr int32_t kRisk = 1;
constexpr int32_t kQuestionnaire = 1;
constexpr double kSum = 100000;
constexpr double kExpected = 4950;

constexpr char kDefaultEquivalentScript[] =
    "CalcBaseCoeff;\n"
    "CalcExtCoeff;\n"
    "InsurSumm := BaseCoeff * ExtCoeff * Summ;\n";

// A premium script as an insurer's analyst writes it: the answers into
// local variables, factor tables by age, power and region, coefficients
// logged, and the premium split into instalments.
std::string TypicalScript() {
  std::string text =
      "var age, i: Integer;\n"
      "var power, mileage, kvs, km, kt, kbm, total, paid, rest, share, fee: Float;\n"
      "var brand, region, city, owner: String;\n"
      "CalcBaseCoeff;\n"
      "CalcExtCoeff;\n"
      "age := AnkValue('Возраст водителя', AsInteger);\n"
      "power := AnkValue('Мощность двигателя', AsFloat);\n"
      "brand := AnkValue('Марка автомобиля', AsString);\n"
      "i := AnkValue('Марка автомобиля', AsInteger);\n"
      "region := AnkValue('Регион', AsString);\n"
      "city := AnkValue('Регион', AsInteger + 5);\n"
      "mileage := AnkValue('Пробег', AsFloat);\n"
      "owner := AnkValue('Владелец', AsString);\n"
      "if AnkValue('Возраст водителя', AsString) = '' then age := 30;\n"
      "if AnkValue('Мощность двигателя', AsString) = '' then power := 70;\n"
      "kvs := 1.0;\n"
      "if age < 22 then kvs := 1.8 else if age < 25 then kvs := 1.6 else if age > 70 then kvs := 1.2;\n"
      "km := 1.0;\n"
      "if power > 150 then km := 1.6 else if power > 120 then km := 1.4 else if power > 100 then km := 1.2\n"
      "else if power < 50 then km := 0.6;\n"
      "kt := 1.0;\n"
      "if (region = 'Москва') and (brand <> '') then AddCoefficient('Скидка для Москвы', 'REGION', 0.9, 2);\n"
      "if mileage > 100000 then kt := 1.1;\n"
      "AddCoefficient('Возраст и стаж', 'AGE', kvs, 2);\n"
      "kbm := 1.0;\n"
      "if GetGroupCoefficient('Возраст') > 1.5 then kbm := 0.95;\n"
      "total := BaseCoeff * ExtCoeff * Summ * UserCoefficient * km * kt * kbm;\n"
      "fee := 0;\n"
      "paid := 0;\n"
      "rest := total;\n";
  // Twelve instalments, each rounded to kopecks, the last taking the rest,
  // and a running fee that the premium does not include.
  for (int month = 1; month <= 12; ++month) {
    if (month < 12) {
      text += "share := Int(rest / " + std::to_string(13 - month) + " * 100) / 100;\n";
    } else {
      text += "share := rest;\n";
    }
    text += "paid := paid + share;\n";
    text += "rest := rest - share;\n";
    text += "fee := fee + share * 0.015;\n";
    text += "if fee > total then fee := total;\n";
    text += "if rest < 0 then rest := 0;\n";
    text += "mileage := mileage + 1000 * " + std::to_string(month) + ";\n";
  }
  text += "InsurSumm := paid + rest;\n";
  return text;
}

struct Sandbox : SampleDatabase {
  Sandbox() {
    // The connection module takes the path and the account from the registry.
    std::ofstream hive(dir + "/HKLM.reg", std::ios::binary);
    hive << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\KELVRATH\\Orvanta\\Constructor]\r\n"
         << "\"IBPath\"=\"" << database << "\"\r\n\"IBParams\"=\"user_name=SYSDBA,lc_ctype=win1251\"\r\n\r\n";
    hive.close();
    setenv("ORVANTA_REGISTRY", dir.c_str(), 1);
  }

  // Insurer 1's script from now on.
  void SetScript(const std::string& script) const {
    db::TIBDatabase db;
    db::TIBTransaction tr(&db);
    db.DatabaseName = database;
    db.Params = {"user_name=SYSDBA", "lc_ctype=WIN1251"};
    db::TIBSQL q(&db, &tr);
    q.SetSQL("update COMPANY set XSCRIPT = :script where UI = :ui");
    q.ParamByName("script").SetAsString(script);
    q.ParamByName("ui").SetAsInteger(kScriptCompany);
    q.ExecQuery();
    tr.Commit();
  }
};

Sandbox& Box() {
  static Sandbox box;
  return box;
}

// A connection module as a web module instance holds it.
struct Instance {
  webapp::TSimpleSettings settings;
  webapp::TdmIBConnection connection;
  Instance() {
    Box();
    settings.Load();
    connection.Settings = &settings;
    connection.Connect();
  }
  ~Instance() { connection.Disconnect(); }
};

void Verify(benchmark::State& state, double result, double expected = kExpected) {
  if (std::abs(result - expected) > 1e-6) state.SkipWithError("wrong premium");
}

void BM_ModuleReused(benchmark::State& state) {
  Instance instance;
  webapp::TdmVELSANA module(instance.connection);
  module.Logger = nullptr;
  for (auto _ : state) Verify(state, module.Calculate(kCompany, kRisk, kQuestionnaire, kSum, "1"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ModuleReused)->Unit(benchmark::kMicrosecond);

// Insurer 1 with the script; state.range(0): whether compiled programs are kept.
void RunScript(benchmark::State& state, const std::string& script, double expected) {
  Instance instance;
  Box().SetScript(script);
  webapp::TdmVELSANA module(instance.connection);
  module.Logger = nullptr;
  if (state.range(0) == 0) module.CalcPrograms.Capacity = 0;
  for (auto _ : state) Verify(state, module.Calculate(kScriptCompany, kRisk, kQuestionnaire, kSum, "1"), expected);
  state.SetItemsProcessed(state.iterations());
}

void BM_ScriptDefaultEquivalent(benchmark::State& state) { RunScript(state, kDefaultEquivalentScript, kExpected); }
BENCHMARK(BM_ScriptDefaultEquivalent)->ArgName("cache")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The sample's answers: a driver of 35, 75.5 horsepower, Moscow: the default
// premium with the Moscow discount.
void BM_ScriptTypical(benchmark::State& state) { RunScript(state, TypicalScript(), kExpected * 0.9); }
BENCHMARK(BM_ScriptTypical)->ArgName("cache")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_ModulePerRequest(benchmark::State& state) {
  Instance instance;
  for (auto _ : state) {
    webapp::TdmVELSANA module(instance.connection);
    module.Logger = nullptr;
    Verify(state, module.Calculate(kCompany, kRisk, kQuestionnaire, kSum, "1"));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ModulePerRequest)->Unit(benchmark::kMicrosecond);

// The hand-written way: statements as texts with the values pasted in.
class PastedCalculation {
 public:
  explicit PastedCalculation(webapp::TdmIBConnection& c)
      : db_(c.IBDatabase), tr_(c.IBTransaction), log_tr_(&c.IBDatabase), q_(&db_, &tr_), conditions_(&db_, &tr_),
        log_(&db_, &log_tr_) {
    log_tr_.Params = {"read_committed", "rec_version", "nowait"};
  }

  double Run() {
    guid_ = Single("select guid from anketa where ui = " + rtl::IntToStr(kQuestionnaire));
    Write("delete from calculation_log where questionnaire = '" + guid_ + "'");
    answers_.clear();
    q_.SetSQL("select param_ui, p_value from an_values where an_ui = " + rtl::IntToStr(kQuestionnaire) +
              " and p_value <> ''");
    for (q_.ExecQuery(); !q_.Eof(); q_.Next()) answers_.emplace_back(q_.Fields(0).AsInteger(), q_.Fields(1).AsString());
    q_.Close();
    double base = -1;
    int best = 0;
    for (const Rule& r : Rules("select ui, tax, guid from base_tax where company = " + rtl::IntToStr(kCompany) +
                               " and tax_type = " + rtl::IntToStr(kRisk) + " order by ui")) {
      int count = Matches(r, "tax_params", "base_tax", 0, "");
      if (count > best) best = count, base = r.tax;
    }
    double ext = 1;
    for (const Rule& r : Rules("select ui, tax, guid, tax_group from coeff_tax where company = " +
                               rtl::IntToStr(kCompany) + " and risk_ui = " + rtl::IntToStr(kRisk) + " order by ui")) {
      if (Matches(r, "coeff_params", "coeff_ui", 1, r.group) > 0) ext *= r.tax;
    }
    return base > 0 ? ext * base * kSum : -1;
  }

 private:
  struct Rule {
    int ui;
    double tax;
    std::string guid, group;
  };

  std::string Single(const std::string& sql) {
    q_.SetSQL(sql);
    q_.ExecQuery();
    std::string value = q_.Eof() ? std::string() : q_.Fields(0).AsString();
    q_.Close();
    return value;
  }

  void Write(const std::string& sql) {
    log_tr_.StartTransaction();
    log_.SetSQL(sql);
    log_.ExecQuery();
    log_tr_.Commit();
  }

  std::vector<Rule> Rules(const std::string& sql) {
    std::vector<Rule> rules;
    q_.SetSQL(sql);
    for (q_.ExecQuery(); !q_.Eof(); q_.Next()) {
      rules.push_back({q_.Fields(0).AsInteger(), q_.Fields(1).AsFloat(), q_.Fields(2).AsString(),
                       q_.FieldCount() > 3 ? q_.Fields(3).AsString() : std::string()});
    }
    q_.Close();
    return rules;
  }

  // The condition count when all conditions hold, else 0; log rows for a match.
  int Matches(const Rule& r, const char* table, const char* key, int tax_type, const std::string& group) {
    struct Condition {
      std::string answer, value, rule_guid, param_guid;
      int var_type, condition;
    };
    std::vector<Condition> met;
    conditions_.SetSQL(std::string("select s.ui, s.var_type, p.p_condition, p.p_value, p.guid, s.guid from ") + table +
                       " t, param_values p, parameters s where t." + key + " = " + rtl::IntToStr(r.ui) +
                       " and p.ui = t.param_ui and s.ui = p.p_name_ui order by t.ui");
    bool ok = true;
    for (conditions_.ExecQuery(); ok && !conditions_.Eof(); conditions_.Next()) {
      const std::string* answer = nullptr;
      for (const auto& a : answers_) {
        if (a.first == conditions_.Fields(0).AsInteger()) answer = &a.second;
      }
      Condition c{answer ? *answer : "", conditions_.Fields(3).AsString(), conditions_.Fields(4).AsString(),
                  conditions_.Fields(5).AsString(), conditions_.Fields(1).AsInteger(),
                  conditions_.Fields(2).AsInteger()};
      ok = answer && webapp::CheckCondition(c.answer, c.value, c.var_type, c.condition);
      met.push_back(std::move(c));
    }
    conditions_.Close();
    if (!ok || met.empty()) return 0;
    for (const Condition& c : met) {
      Write(rtl::Format("insert into calculation_log (questionnaire, tax, tax_value, tax_type, rule, condition, "
                        "rule_value, parameter_, parameter_value, tax_group) values ('%s', '%s', %.2f, %d, '%s', "
                        "%d, '%s', '%s', '%s', '%s')",
                        {guid_, r.guid, r.tax, tax_type, c.rule_guid, c.condition, c.value, c.param_guid, c.answer,
                         group},
                        rtl::DotSettings));
    }
    return static_cast<int>(met.size());
  }

  db::TIBDatabase& db_;
  db::TIBTransaction& tr_;
  db::TIBTransaction log_tr_;
  db::TIBSQL q_, conditions_, log_;
  std::string guid_;
  std::vector<std::pair<int32_t, std::string>> answers_;
};

void BM_PastedStatements(benchmark::State& state) {
  Instance instance;
  PastedCalculation calculation(instance.connection);
  for (auto _ : state) Verify(state, calculation.Run());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PastedStatements)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
