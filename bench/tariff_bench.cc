// Default calculations per second for insurer 2, risk 1 and the sample
// questionnaire (two base rules and two coefficients match; five log rows
// are written, each committed on its own, after the old ones are deleted).
// TdmVELSANA reuses its prepared statements across calculations; a module
// made per request prepares them again each time. The third way is what a
// hand-written calculation would do with the same database layer: the
// conditions of each rule in a query of their own and every value pasted
// into the statement text, so each text is prepared anew. The database is a
// fresh sample database in a temporary directory; the module's log lines
// are off, as they cost the same for all three.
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
constexpr int32_t kRisk = 1;
constexpr int32_t kQuestionnaire = 1;
constexpr double kSum = 100000;
constexpr double kExpected = 4950;

struct Sandbox : SampleDatabase {
  Sandbox() {
    // The connection module takes the path and the account from the registry.
    std::ofstream hive(dir + "/HKLM.reg", std::ios::binary);
    hive << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\KELVRATH\\Orvanta\\Constructor]\r\n"
         << "\"IBPath\"=\"" << database << "\"\r\n\"IBParams\"=\"user_name=SYSDBA,lc_ctype=win1251\"\r\n\r\n";
    hive.close();
    setenv("ORVANTA_REGISTRY", dir.c_str(), 1);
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

void Verify(benchmark::State& state, double result) {
  if (std::abs(result - kExpected) > 1e-6) state.SkipWithError("wrong premium");
}

void BM_ModuleReused(benchmark::State& state) {
  Instance instance;
  webapp::TdmVELSANA module(instance.connection);
  module.Logger = nullptr;
  for (auto _ : state) Verify(state, module.Calculate(kCompany, kRisk, kQuestionnaire, kSum, "1"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ModuleReused)->Unit(benchmark::kMicrosecond);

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
