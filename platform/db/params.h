// Parameters of a statement: the ":name" places of its text, in text order,
// each with a data type and a value. The value is kept as the caller gave it
// and converted to the type the engine describes for the place when the
// statement runs, so "5" given to an integer place binds the number 5.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/value.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/variant.h"

namespace db {

class TParam {
 public:
  explicit TParam(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  TFieldType DataType() const { return data_type_; }
  void SetDataType(TFieldType t) { data_type_ = t; }

  bool IsNull() const { return kind_ == Kind::kNull; }
  void Clear() { kind_ = Kind::kNull; }
  void SetAsString(std::string_view v);
  void SetAsInteger(int32_t v) { SetNumber(v, ftInteger); }
  void SetAsInt64(int64_t v) { SetNumber(v, ftLargeint); }
  void SetAsFloat(double v);
  void SetAsCurrency(Currency v);
  void SetAsBoolean(bool v);
  void SetAsDateTime(TDateTime v);
  // Blob content (text or binary); the type becomes ftBlob unless it is ftMemo.
  void SetAsBlob(std::string_view bytes);
  // A script value: Empty and Null clear the parameter.
  void SetValue(const rtl::Variant& v);
  // The whole stream, from its beginning, as blob content of the given type.
  void LoadFromStream(rtl::TStream& stream, TFieldType type);

  // The value as text ("." for decimals) or number, for output parameters
  // and diagnostics; NULL gives "" and 0.
  std::string AsString() const;
  int64_t AsInt64() const;
  double AsFloat() const;

  // Writes the value into a cell of the engine's type for this place.
  void ToCell(const TColumnType& target, TCell& cell) const;
  // Takes an output value (stored procedures).
  void FromView(const TValueView& v);

 private:
  enum class Kind { kNull, kText, kInt, kFloat, kCurrency, kBool, kDateTime };
  void SetNumber(int64_t v, TFieldType type);
  void DefaultType(TFieldType t) {
    if (data_type_ == ftUnknown) data_type_ = t;
  }

  std::string name_;
  TFieldType data_type_ = ftUnknown;
  Kind kind_ = Kind::kNull;
  std::string text_;
  int64_t int_ = 0;
  double float_ = 0;
};

// The parameters of one statement text. A name used more than once is one
// parameter bound at each of its places.
class TParams {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TParam& operator[](int i) { return *items_.at(static_cast<size_t>(i)); }
  const TParam& operator[](int i) const { return *items_.at(static_cast<size_t>(i)); }
  // Case-insensitive; raises EIBError when absent.
  TParam& ParamByName(std::string_view name);
  TParam* FindParam(std::string_view name);

  // Rebuilds the list for the given names (in text order), keeping the
  // values of parameters whose names stay.
  void Assign(const std::vector<std::string>& place_names);
  // Parameter index of each place of the statement.
  const std::vector<int>& Places() const { return places_; }

 private:
  std::vector<std::unique_ptr<TParam>> items_;
  std::vector<int> places_;
};

// Replaces each ":name" outside literals, quoted names and comments by "?"
// and returns the names in text order. ":"name"" keeps the quoted spelling.
std::string PreprocessSQL(std::string_view sql, std::vector<std::string>& names);

}  // namespace db
