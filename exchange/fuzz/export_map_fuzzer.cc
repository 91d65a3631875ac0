// Reads arbitrary bytes as an export map; a map that reads is written over
// rows kept in memory (two rows a query, field texts taken from the input,
// control bytes included), and the document written must read back.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "exchange/export_map.h"
#include "platform/rtl/exceptions.h"
#include "platform/xml/xml_document.h"

namespace {

class TMemoryRows : public exchange::TExportRowSource {
 public:
  explicit TMemoryRows(std::string texts) : texts_(std::move(texts)) {}

  std::vector<std::string> Prepare(const exchange::TMapQuery& query) override {
    // Every word after a colon stands for a parameter.
    std::vector<std::string> names;
    for (size_t at = query.Sql.find(':'); at != std::string::npos; at = query.Sql.find(':', at + 1)) {
      size_t end = at + 1;
      while (end < query.Sql.size() && (isalnum(static_cast<unsigned char>(query.Sql[end])) || query.Sql[end] == '_'))
        ++end;
      if (end > at + 1) names.push_back(query.Sql.substr(at + 1, end - at - 1));
    }
    return names;
  }
  void Execute(const exchange::TMapQuery&, const std::vector<std::optional<std::string>>& values) override {
    rows_left_ = values.size() > 3 ? 0 : 2;
  }
  bool Next(const exchange::TMapQuery&) override {
    // Nested queries run per parent row; the shared budget keeps the export small.
    if (budget_ == 0 || rows_left_ == 0) return false;
    --budget_;
    --rows_left_;
    return true;
  }
  void FieldText(const exchange::TMapQuery& query, int field, std::string& out) override {
    const size_t from = (query.Name.size() + static_cast<size_t>(field) * 7) % (texts_.size() + 1);
    out.append(texts_, from, 16);
  }

 private:
  std::string texts_;
  size_t rows_left_ = 0;
  int budget_ = 200;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  exchange::TExportMap map;
  try {
    map = exchange::ReadExportMap(input);
  } catch (const rtl::Exception&) {
    return 0;
  }
  TMemoryRows rows(input);
  std::string out;
  try {
    out = exchange::WriteExport(map, input.substr(0, 32), "12.12.2024", 1, rows);
  } catch (const rtl::Exception&) {
    return 0;  // limits
  }
  xml::TXMLDocument doc(0);
  doc.LoadFromXML(out);
  if (doc.DocumentElement().NodeName() != "office") abort();
  return 0;
}
