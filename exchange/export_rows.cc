/*
 * Implements TExportRowSource over database statements and renders column values as export text.
 * TDatabaseRows keeps one prepared statement per map query in a list and finds it by the query's
 * address. Prepare must come before Execute, Next and FieldText for a query; Execute binds
 * parameters by position and reopens the statement.
 */
#include "exchange/export_rows.h"

#include <cstring>

#include "platform/rtl/exceptions.h"

namespace exchange {
namespace {

// Half away from zero, on an amount in 1/10000, to whole hundredths.
int64_t RoundToHundredths(int64_t v) {
  // C++ division truncates toward zero and the remainder takes the dividend's sign, so both signs
  // round away from zero: 1250 gives 12 remainder 50, so 13; -1250 gives -12 remainder -50, so
  // -13.
  int64_t q = v / 100;
  const int64_t r = v % 100;
  if (r >= 50) ++q;
  if (r <= -50) --q;
  return q;
}

void AppendCents(int64_t cents, std::string& out) {
  if (cents < 0) out += '-';
  // Negating as unsigned keeps the magnitude even for the smallest int64_t. Example: -5 cents is
  // written as "-0.05".
  const uint64_t a = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  out += std::to_string(a / 100);
  out += '.';
  out += static_cast<char>('0' + a % 100 / 10);
  out += static_cast<char>('0' + a % 10);
}

}  // namespace

void AppendExportText(const db::TValueView& v, std::string& out) {
  if (v.null) return;
  const db::TColumnType& t = *v.type;
  switch (t.sql_type) {
    case SQL_VARYING:
    case SQL_TEXT:
    case SQL_BLOB: out.append(v.data, v.size); return;
    case SQL_DOUBLE:
    case SQL_FLOAT:
    case SQL_D_FLOAT:
      // Four decimals first, then two: 0.125 stays 0.1250 and gives 0.13.
      AppendCents(RoundToHundredths(rtl::Currency::FromDouble(db::ViewToDouble(v)).Value), out);
      return;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
      // Integers with more than four decimals go through the currency form with four; other
      // integers fall through to ViewToString.
      if (t.scale < -4) {
        out += db::ScaledText(db::ViewToCurrency(v).Value, 4, '.');
        return;
      }
      break;
    default: break;
  }
  out += db::ViewToString(v, rtl::DotSettings);
}

TDatabaseRows::Prepared& TDatabaseRows::Find(const TMapQuery& query) {
  for (Prepared& p : prepared_)
    if (p.query == &query) return p;
  throw rtl::Exception("Export map: query \"" + query.Name + "\" was not prepared");
}

std::vector<std::string> TDatabaseRows::Prepare(const TMapQuery& query) {
  Prepared& p = prepared_.emplace_back(&query, database_, transaction_);
  p.sql.SetSQL(query.Sql);
  p.sql.Prepare();
  for (const TMapItem& item : query.Items)
    if (!item.Query) p.columns.push_back(p.sql.FieldByName(item.Column).Index());
  std::vector<std::string> names;
  for (int i = 0; i < p.sql.Params().Count(); ++i) names.push_back(p.sql.Params()[i].Name());
  return names;
}

void TDatabaseRows::Execute(const TMapQuery& query, const std::vector<std::optional<std::string>>& values) {
  Prepared& p = Find(query);
  db::TParams& params = p.sql.Params();
  for (int i = 0; i < params.Count(); ++i) {
    // values must hold at least one entry per statement parameter; the writer passes one for each
    // name that Prepare returned.
    const auto& value = values[static_cast<size_t>(i)];
    if (value)
      params[i].SetAsString(*value);
    else
      params[i].Clear();
  }
  // Closing first lets a nested query's statement run again for the next parent row.
  p.sql.Close();
  p.sql.ExecQuery();
  p.started = false;
}

bool TDatabaseRows::Next(const TMapQuery& query) {
  Prepared& p = Find(query);
  // ExecQuery already stands on the first row.
  if (!p.started) {
    p.started = true;
    return !p.sql.Eof();
  }
  return p.sql.Next();
}

void TDatabaseRows::FieldText(const TMapQuery& query, int field, std::string& out) {
  Prepared& p = Find(query);
  AppendExportText(p.sql.FieldView(p.columns[static_cast<size_t>(field)]), out);
}

}  // namespace exchange
