// The export map and the policy export document. An export map is an XML
// file of SQL queries and of the elements to write for their rows; the
// reader turns it into a tree of TMapQuery, and the writer walks that tree
// over a row source (the database, or rows kept in memory) and writes the
// "office" document. Reader and writer know nothing of the database.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace exchange {

// Queries nested deeper than this are refused when the map is read.
inline constexpr int kMaxMapDepth = 16;
// An export larger than either of these is refused while it is written.
inline constexpr size_t kMaxExportBytes = size_t{16} * 1024 * 1024;
inline constexpr size_t kMaxExportElements = 200000;

struct TMapQuery;

// One entry of a "fields_map": a field (element Node from column Column) or
// a nested query.
struct TMapItem {
  std::string Node;
  std::string Column;
  std::unique_ptr<TMapQuery> Query;  // set for a nested query
};

struct TMapQuery {
  std::string Name;      // element written for the query
  std::string Sql;
  std::string ItemName;  // element written for each row
  std::vector<TMapItem> Items;
  // Index among the fields of this query, per item (-1 for nested queries).
  std::vector<int> FieldIndex;
  int FieldCount = 0;
};

struct TExportMap {
  std::vector<TMapQuery> Queries;
};

// Reads a map from its text (cp1251 unless its declaration says otherwise)
// or from a file. Raises xml::EXmlError for malformed XML and rtl::Exception
// for a map that lacks a part, names an element badly or nests too deep.
TExportMap ReadExportMap(std::string_view text);
TExportMap LoadExportMap(std::string_view file_name);

// Where the writer gets rows. Every query of the map is prepared once per
// export; a nested query runs again for each row of its parent.
class TExportRowSource {
 public:
  virtual ~TExportRowSource() = default;
  // Returns the names of the query's parameters in order.
  virtual std::vector<std::string> Prepare(const TMapQuery& query) = 0;
  // Runs the query with these values (nothing = NULL), given as text.
  virtual void Execute(const TMapQuery& query, const std::vector<std::optional<std::string>>& values) = 0;
  // Moves to the next row (the first after Execute); false at the end.
  virtual bool Next(const TMapQuery& query) = 0;
  // Appends the text of field `field` (index among the query's fields) of
  // the current row to out, as it stands in the document.
  virtual void FieldText(const TMapQuery& query, int field, std::string& out) = 0;
};

// Logs a line about the export (a column whose text was cleaned).
using TExportLog = std::function<void(const std::string&)>;

// Writes the policy export document: the declaration, "office" with "name",
// "creation-date" and the queries in map order. Parameters named exactly
// "policy" in the first query take the policy number; every other parameter
// takes the text of the output parent's child named like it in lower case.
std::string WriteExport(const TExportMap& map, std::string_view office, std::string_view creation_date,
                        std::optional<int> policy, TExportRowSource& rows, const TExportLog& log = {});

// Replaces characters that XML 1.0 forbids and cp1251 0x98 by a blank;
// true when anything was replaced.
bool CleanXmlText(std::string& text);

}  // namespace exchange
