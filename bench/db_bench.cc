// One-row select by key, 20 000 times: TIBSQL and TIBQuery against the raw
// client library calls a hand-written program would make, and against
// isql-fb running a script of the same selects (Debian ships no scripting
// language driver for the engine). The database is a fresh sample database
// in a temporary directory.
#include <benchmark/benchmark.h>
#include <ibase.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/sample_database.h"
#include "platform/db/dataset.h"
#include "platform/db/sql.h"

namespace {

// The number of selects in the isql script, so one script run counts as this many items.
constexpr int kScriptSelects = 20000;
constexpr char kSelect[] = "select P_VALUE from S_VOCABULARY where UI = ?";

// Built on first use and shared by all four benchmarks. The benchmarks use its database path and
// its directory.
SampleDatabase& Box() {
  static SampleDatabase box;
  return box;
}

// Keys 1, 2, 3, 5 exist; the loop walks them.
int Key(int64_t i) {
  // i & 3 keeps the low two bits, so the index cycles 0 to 3. For example, i = 6 gives 6 & 3 = 2,
  // which is key 3.
  static const int keys[] = {1, 2, 3, 5};
  return keys[i & 3];
}

void BM_TIBSQL(benchmark::State& state) {
  db::TIBDatabase database;
  database.DatabaseName = Box().database;
  db::TIBTransaction tr(&database);
  // Read committed, record version, no wait: the same options as the raw client's TPB, so the
  // paths compare on equal terms.
  tr.Params = {"read_committed", "rec_version", "nowait"};
  db::TIBSQL q(&database, &tr);
  q.SetSQL("select P_VALUE from S_VOCABULARY where UI = :ui");
  // The reference is taken once; each iteration only sets its value.
  db::TParam& ui = q.ParamByName("ui");
  int64_t i = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    ui.SetAsInteger(Key(i++));
    q.ExecQuery();
    // Summing the value lengths and passing the total to DoNotOptimize keeps the fetched field in
    // use.
    bytes += q.Fields(0).AsString().size();
    q.Close();
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TIBSQL);

void BM_TIBQuery(benchmark::State& state) {
  db::TIBDatabase database;
  database.DatabaseName = Box().database;
  db::TIBTransaction tr(&database);
  tr.Params = {"read_committed", "rec_version", "nowait"};
  // The transaction is started explicitly here, once, before the loop.
  tr.StartTransaction();
  db::TIBQuery q(&database, &tr);
  q.SetSQL("select P_VALUE from S_VOCABULARY where UI = :ui");
  db::TParam& ui = q.ParamByName("ui");
  int64_t i = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    ui.SetAsInteger(Key(i++));
    q.Open();
    bytes += q.Fields(0).AsString().size();
    q.Close();
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TIBQuery);

// In the client status vector, element 0 equal to 1 with a nonzero element 1 means an error. The
// status is printed and the process aborts.
void Check(const ISC_STATUS* status) {
  if (status[0] == 1 && status[1]) {
    isc_print_status(status);
    std::abort();
  }
}

// What a program written straight against ibase.h does: one prepared
// statement, the key written into the input area, execute, fetch, close.
void BM_RawClient(benchmark::State& state) {
  ISC_STATUS_ARRAY st;
  isc_db_handle dbh = 0;
  isc_tr_handle trh = 0;
  isc_stmt_handle sth = 0;
  // The DPB is a version byte followed by tag, length, value triples. Each length byte must match
  // the string appended after it: 6 for "SYSDBA", 7 for "WIN1251".
  std::string dpb = {isc_dpb_version1, isc_dpb_user_name, 6};
  dpb += "SYSDBA";
  dpb += {isc_dpb_lc_ctype, 7};
  dpb += "WIN1251";
  const char config[] = "Providers=Remote,Engine12";
  // sizeof counts the terminating zero, so 26 - 1 = 25, the length of the config text.
  dpb += {isc_dpb_config, static_cast<char>(sizeof config - 1)};
  dpb += config;
  isc_attach_database(st, 0, Box().database.c_str(), &dbh, static_cast<short>(dpb.size()), dpb.data());
  Check(st);
  const char tpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
  isc_start_transaction(st, &trh, 1, &dbh, sizeof tpb, tpb);
  Check(st);
  isc_dsql_allocate_statement(st, &dbh, &sth);
  Check(st);
  // calloc zeroes the descriptor for one column, and sqln = 1 tells the client how many slots it
  // holds.
  XSQLDA* out = static_cast<XSQLDA*>(calloc(1, XSQLDA_LENGTH(1)));
  out->version = SQLDA_VERSION1;
  out->sqln = 1;
  // Dialect 3; length 0 means the statement text is zero-terminated. Prepare also describes the
  // result column into out.
  isc_dsql_prepare(st, &trh, &sth, 0, kSelect, 3, out);
  Check(st);
  // The fetch writes the varchar value here as a 2-byte length followed by its text, read back at
  // the memcpy below.
  char value[300];
  short value_null = 0;
  out->sqlvar[0].sqldata = value;
  out->sqlvar[0].sqlind = &value_null;
  XSQLDA* in = static_cast<XSQLDA*>(calloc(1, XSQLDA_LENGTH(1)));
  in->version = SQLDA_VERSION1;
  in->sqln = 1;
  isc_dsql_describe_bind(st, &sth, 1, in);
  Check(st);
  int32_t key = 0;
  short key_null = 0;
  // describe_bind fills in the parameter's type, which is then replaced by a 32-bit integer. The
  // odd type code makes the client read sqlind, and key_null = 0 marks the value as present.
  in->sqlvar[0].sqltype = SQL_LONG + 1;
  in->sqlvar[0].sqldata = reinterpret_cast<char*>(&key);
  in->sqlvar[0].sqlind = &key_null;
  int64_t i = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    key = Key(i++);
    isc_dsql_execute(st, &trh, &sth, 1, in);
    Check(st);
    // fetch returns 0 when a row arrived, so a key with no row adds nothing.
    if (isc_dsql_fetch(st, &sth, 1, out) == 0) {
      uint16_t len;
      // memcpy reads the length without assuming the char buffer is aligned.
      std::memcpy(&len, value, 2);
      bytes += std::string(value + 2, len).size();
    }
    // DSQL_close only closes the cursor, so the statement stays prepared for the next execute.
    // DSQL_drop after the loop frees it.
    isc_dsql_free_statement(st, &sth, DSQL_close);
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations());
  isc_dsql_free_statement(st, &sth, DSQL_drop);
  isc_commit_transaction(st, &trh);
  isc_detach_database(st, &dbh);
  free(in);
  free(out);
}
BENCHMARK(BM_RawClient);

// isql-fb with a script of 20 000 selects; one iteration is one run, the
// rate counts selects.
void BM_IsqlScript(benchmark::State& state) {
  // The script goes into the sample database's directory: one select per line, with keys cycling
  // exactly as in the other benchmarks.
  std::string script = Box().dir + "/selects.sql";
  FILE* f = std::fopen(script.c_str(), "w");
  for (int i = 0; i < kScriptSelects; ++i) {
    std::fprintf(f, "select P_VALUE from S_VOCABULARY where UI = %d;\n", Key(i));
  }
  std::fclose(f);
  // Paths are single-quoted for the shell, and ISC_USER supplies the user name. Output is
  // discarded, so only run time counts.
  std::string command =
      "ISC_USER=SYSDBA isql-fb -q -ch WIN1251 '" + Box().database + "' -i '" + script + "' >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("isql-fb failed");
  }
  state.SetItemsProcessed(state.iterations() * kScriptSelects);
}
// One long run is enough. Real time is used because the work happens in a child process, whose CPU
// time this process does not count.
BENCHMARK(BM_IsqlScript)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
