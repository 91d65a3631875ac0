// The rows of an export map read from the database: one prepared statement
// per map query for the whole export, parameters bound as text, and the
// column values in the text forms the policy export document uses.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "exchange/export_map.h"
#include "platform/db/sql.h"

namespace exchange {

// Appends the document's text of a column value: empty for NULL; floating
// types to four decimals, then written with two; scaled integers exact and
// shortest, at most four decimals; dates and times as the process writes
// them; everything else as its text, "." for decimals.
void AppendExportText(const db::TValueView& value, std::string& out);

class TDatabaseRows : public TExportRowSource {
 public:
  TDatabaseRows(db::TIBDatabase& database, db::TIBTransaction& transaction)
      : database_(database), transaction_(transaction) {}

  std::vector<std::string> Prepare(const TMapQuery& query) override;
  void Execute(const TMapQuery& query, const std::vector<std::optional<std::string>>& values) override;
  bool Next(const TMapQuery& query) override;
  void FieldText(const TMapQuery& query, int field, std::string& out) override;

 private:
  struct Prepared {
    Prepared(const TMapQuery* q, db::TIBDatabase& database, db::TIBTransaction& transaction)
        : query(q), sql(&database, &transaction) {}
    const TMapQuery* query;
    db::TIBSQL sql;
    std::vector<int> columns;  // per field of the query
    bool started = false;
  };
  Prepared& Find(const TMapQuery& query);

  db::TIBDatabase& database_;
  db::TIBTransaction& transaction_;
  std::list<Prepared> prepared_;  // statements stay where they were made
};

}  // namespace exchange
