// One policy export a step: TdmSalesLineExchange::ExportOffice (statements
// prepared once per export, the document built and saved) beside a bare
// walk of the same map with the same prepared statements, each field
// fetched into a string and no XML at all. Both start a snapshot
// transaction and prepare their statements every step, as an export does.
// The database is a fresh sample database in a temporary directory.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "bench/sample_database.h"
#include "exchange/export_map.h"
#include "exchange/export_rows.h"
#include "exchange/salesline_exchange.h"
#include "platform/db/sql.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"

namespace {

// A fresh sample database plus the BENCH_ROWS table, filled once when Box() first builds it.
struct Sandbox : SampleDatabase {
  Sandbox() {
    MakeFixture();
  }

  // Three levels: one policy row, 10 children, 19 grandchildren each.
  void MakeFixture() {
    db::TIBDatabase db;
    db.DatabaseName = database;
    db::TIBTransaction tr(&db);
    tr.StartTransaction();
    // The table is created and committed in its own transaction before the inserts start in a
    // second one.
    db.ExecuteImmediate(tr, "create table BENCH_ROWS (ID integer, PARENT integer, LVL integer, "
                            "NAME varchar(64), AMOUNT double precision, ON_DAY date)");
    tr.Commit();
    tr.StartTransaction();
    db::TIBSQL ins(&db, &tr);
    ins.SetSQL("insert into BENCH_ROWS values (:ID, :PARENT, :LVL, :NAME, :AMOUNT, '2024-12-12')");
    int id = 1;
    // Returns the id it just inserted, then advances it. Every row gets the same date from the
    // statement text.
    auto add = [&](int parent, int level) {
      ins.ParamByName("ID").SetAsInteger(id);
      ins.ParamByName("PARENT").SetAsInteger(parent);
      ins.ParamByName("LVL").SetAsInteger(level);
      // The name carries "&" and "<", so an XML export has to escape them.
      ins.ParamByName("NAME").SetAsString("Строка & <" + std::to_string(id) + ">");
      ins.ParamByName("AMOUNT").SetAsFloat(id * 12.345);
      ins.ExecQuery();
      return id++;
    };
    // 1 + 10 + 10 × 19 = 201 rows. The top row is id 1, the first child is id 2 with grandchildren
    // 3 to 21, and the next child is id 22.
    const int top = add(0, 1);
    for (int i = 0; i < 10; ++i) {
      const int child = add(top, 2);
      for (int j = 0; j < 19; ++j) add(child, 3);
    }
    tr.Commit();
  }
};

Sandbox& Box() {
  static Sandbox box;
  return box;
}

// A map query; nested ones are "query" elements of their parent's fields_map.
std::string Level(const std::string& tag, const std::string& name, const std::string& where,
                  const std::string& inner) {
  // The list element is the item name plus "s". CDATA keeps the SQL text out of the markup, and
  // each field element ties an output node to a column. inner is placed last inside fields_map, so
  // a nested query follows its parent's fields.
  return "<" + tag + "><name>" + name + "s</name><sql><![CDATA[select ID, NAME, AMOUNT, ON_DAY from BENCH_ROWS "
         "where " + where + "]]></sql><item_name>" + name + "</item_name><fields_map>"
         "<field><node>id</node><name>ID</name></field><field><node>name</node><name>NAME</name></field>"
         "<field><node>amount</node><name>AMOUNT</name></field><field><node>day</node><name>ON_DAY</name></field>" +
         inner + "</fields_map></" + tag + ">";
}

std::string FixtureMap() {
  // Level one selects by :policy, and the lower levels by :id, which Walk takes from the id field
  // of the parent row just read.
  const std::string l3 = Level("query", "c", "PARENT = :id", "");
  const std::string l2 = Level("query", "b", "PARENT = :id", l3);
  return "<export_map>" + Level("q", "a", "ID = :policy", l2) + "</export_map>";
}

std::string SampleMap() {
  // Reads the whole map file in binary mode, 4 KiB at a time. ORV_SOURCE_DIR comes from the build.
  std::FILE* f = std::fopen((std::string(ORV_SOURCE_DIR) + "/db/exchange/epolicy2.xml").c_str(), "rb");
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  return text;
}

// The bare walk: the parameters from the fields read so far, by name.
size_t Walk(exchange::TDatabaseRows& rows, const exchange::TMapQuery& query,
            std::map<const exchange::TMapQuery*, std::vector<std::string>>& params,
            std::map<std::string, std::string>& fields, std::string& sink) {
  // One entry per parameter name, in the order Prepare returned them. nullopt stands for a
  // parameter with no non-empty field value yet.
  std::vector<std::optional<std::string>> values;
  for (const std::string& name : params[&query]) {
    // Names are lowercased before lookup, so a parameter "ID" finds the node "id" written by the
    // parent row.
    if (name == "policy") values.emplace_back("1");
    else if (auto it = fields.find(rtl::AnsiLowerCase(name)); it != fields.end() && !it->second.empty())
      values.emplace_back(it->second);
    else values.emplace_back(std::nullopt);
  }
  rows.Execute(query, values);
  size_t count = 0;
  // Items run in map order for each row. A nested query runs at once for that row and sees only
  // fields that come before it in Items.
  while (rows.Next(query)) {
    for (size_t i = 0; i < query.Items.size(); ++i) {
      const exchange::TMapItem& item = query.Items[i];
      if (item.Query) {
        count += Walk(rows, *item.Query, params, fields, sink);
        continue;
      }
      // fields is shared across levels, so a child row overwrites its parent's "id". The parent's
      // next row writes it again before its own nested query runs.
      std::string& text = fields[item.Node];
      text.clear();
      rows.FieldText(query, query.FieldIndex[i], text);
      sink += text;
      ++count;
    }
  }
  return count;
}

// Collects the parameter names of every query, nested ones included, keyed by the query's address;
// the map must outlive params.
void Prepare(exchange::TDatabaseRows& rows, const exchange::TMapQuery& query,
             std::map<const exchange::TMapQuery*, std::vector<std::string>>& params) {
  params[&query] = rows.Prepare(query);
  for (const exchange::TMapItem& item : query.Items)
    if (item.Query) Prepare(rows, *item.Query, params);
}

// The map is parsed once outside the timed loop, and the module is reused. bytes keeps the size of
// the last export only.
void BM_Export(benchmark::State& state, std::string map_text) {
  db::TIBDatabase database;
  database.DatabaseName = Box().database;
  database.Open();
  const exchange::TExportMap map = exchange::ReadExportMap(map_text);
  exchange::TdmSalesLineExchange module(database);
  module.Settings.Office = "Офис";
  size_t bytes = 0;
  for (auto _ : state) {
    rtl::TStringStream stream;
    module.ExportOffice(map, stream, 1);
    bytes = stream.DataString().size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations());
}

void BM_BareQueries(benchmark::State& state, std::string map_text) {
  db::TIBDatabase database;
  database.DatabaseName = Box().database;
  database.Open();
  const exchange::TExportMap map = exchange::ReadExportMap(map_text);
  size_t fields = 0;
  std::string sink;
  for (auto _ : state) {
    db::TIBTransaction tr(&database);
    // A fresh read-only snapshot transaction each step, with statements prepared anew inside it.
    tr.Params = {"concurrency", "read", "nowait"};
    tr.StartTransaction();
    exchange::TDatabaseRows rows(database, tr);
    std::map<const exchange::TMapQuery*, std::vector<std::string>> params;
    for (const exchange::TMapQuery& q : map.Queries) Prepare(rows, q, params);
    std::map<std::string, std::string> values;
    sink.clear();
    // Reset each step, so the counter reports the fields of a single export.
    fields = 0;
    for (const exchange::TMapQuery& q : map.Queries) fields += Walk(rows, q, params, values, sink);
    benchmark::DoNotOptimize(sink.data());
    tr.Commit();
  }
  state.counters["fields"] = static_cast<double>(fields);
  state.SetItemsProcessed(state.iterations());
}

// The capture arguments are evaluated when the benchmarks are registered, before main runs, so the
// sample map file is read at program start.
BENCHMARK_CAPTURE(BM_Export, sample_map, SampleMap());
BENCHMARK_CAPTURE(BM_BareQueries, sample_map, SampleMap());
BENCHMARK_CAPTURE(BM_Export, three_levels_200_rows, FixtureMap());
BENCHMARK_CAPTURE(BM_BareQueries, three_levels_200_rows, FixtureMap());

}  // namespace

BENCHMARK_MAIN();
