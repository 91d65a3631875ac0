// The filter of a data set: conditions "NAME op value" joined by AND and OR
// (AND binds tighter), op one of = <> < > <= >=, value a quoted text
// ('it''s') or a number. A text ending in "*" with = or <> compares the
// start only. Numbers compare as numbers, texts byte by byte; NULL reads as
// an empty text.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/value.h"

namespace db {

class TFilter {
 public:
  // Raises EIBError for a malformed text or a name field_index does not know
  // (it returns -1 for those); the filter then stays as it was.
  void Parse(std::string_view text, const std::function<int(std::string_view)>& field_index);
  bool Empty() const { return terms_.empty(); }
  bool Matches(const std::function<TValueView(int)>& view) const;

 private:
  enum class Op { kEq, kNe, kLt, kGt, kLe, kGe };
  struct Condition {
    int field;
    Op op;
    std::string text;
    bool number;
    double value;
    bool prefix;
  };
  // OR of terms, each an AND of conditions.
  std::vector<std::vector<Condition>> terms_;

  static bool Test(const Condition& c, const TValueView& v);
};

}  // namespace db
