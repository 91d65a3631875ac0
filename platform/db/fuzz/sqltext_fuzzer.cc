// Feeds arbitrary bytes to the readers of the database layer that take text
// from outside: the parameter scanner of statement texts, the data-set
// filter, and the number readers of the column encoders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/error.h"
#include "platform/db/filter.h"
#include "platform/db/params.h"
#include "platform/db/value.h"
#include "platform/rtl/exceptions.h"

namespace {

void CheckStatementText(std::string_view text) {
  std::vector<std::string> names;
  std::string out = db::PreprocessSQL(text, names);
  // Each place becomes one "?" and nothing else grows.
  if (out.size() > text.size()) std::abort();
  db::TParams params;
  params.Assign(names);
  if (params.Places().size() != names.size()) std::abort();
}

void CheckFilter(std::string_view text) {
  const db::TColumnType int_type{SQL_LONG, 0, 0, 4};
  const db::TColumnType text_type{SQL_VARYING, 0, 0, 255};
  const int32_t ui = 3;
  const std::string value = "Москвич";
  db::TFilter filter;
  try {
    filter.Parse(text, [](std::string_view name) { return name == "UI" ? 0 : name == "P_VALUE" ? 1 : -1; });
  } catch (const db::EIBError&) {
    return;
  }
  filter.Matches([&](int i) {
    if (i == 0) return db::TValueView{&int_type, false, reinterpret_cast<const char*>(&ui), sizeof ui};
    return db::TValueView{&text_type, false, value.data(), value.size()};
  });
}

void CheckNumbers(std::string_view text) {
  const db::TColumnType types[] = {{SQL_LONG, 0, 0, 4}, {SQL_INT64, 0, -2, 8}, {SQL_INT64, 0, -18, 8},
                                   {SQL_DOUBLE, 0, 0, 8}, {SQL_SHORT, 0, -4, 2}, {SQL_BOOLEAN, 0, 0, 1}};
  for (const db::TColumnType& t : types) {
    db::TCell cell;
    try {
      db::CellSetString(t, cell, text);
    } catch (const rtl::Exception&) {
      continue;
    }
    db::TValueView v{&t, false, cell.bytes.data(), cell.bytes.size()};
    (void)db::ViewToString(v, rtl::FormatSettings);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckStatementText(text);
  CheckFilter(text);
  CheckNumbers(text);
  return 0;
}
