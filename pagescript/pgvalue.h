// The values a page script computes with: empty, 32-bit integer, float,
// boolean, string, and arrays of one basic type with any number of
// dimensions (stored linearly, the first index running fastest). Arrays are
// shared between copies until one of them is written (copy on write).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/rtl/variant.h"

namespace pgs {

// Type sets: the basic types in the low five bits, then the modifiers.
using TTypeSet = uint32_t;
inline constexpr TTypeSet tsVoid = 1;
inline constexpr TTypeSet tsBoolean = 2;
inline constexpr TTypeSet tsInteger = 4;
inline constexpr TTypeSet tsFloat = 8;
inline constexpr TTypeSet tsString = 16;
inline constexpr TTypeSet tsVar = 32;
inline constexpr TTypeSet tsArray = 64;
inline constexpr TTypeSet tsFunc = 128;
inline constexpr TTypeSet tsOpen = 256;
inline constexpr TTypeSet tsMult = tsInteger | tsFloat;
inline constexpr TTypeSet tsAdd = tsInteger | tsFloat | tsString;
inline constexpr TTypeSet tsAll = 31;
inline constexpr TTypeSet tsBasic = 31;
inline constexpr TTypeSet tsModifiers = tsVar | tsArray | tsFunc;
// The element types an array may have.
inline constexpr TTypeSet tsElement = tsBoolean | tsInteger | tsFloat | tsString;

// Largest array a script may create unless the engine sets another limit.
inline constexpr int64_t kDefaultMaxArrayElements = int64_t{16} * 1024 * 1024;

class TScriptArray;

class Value {
 public:
  enum Kind : uint8_t { kEmpty, kInteger, kFloat, kBoolean, kString, kArray };

  Value() = default;
  Value(int32_t v) : v_(v) {}
  Value(double v) : v_(v) {}
  Value(bool v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(std::shared_ptr<TScriptArray> v) : v_(std::move(v)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool IsEmpty() const { return v_.index() == kEmpty; }
  void Clear() { v_ = std::monostate(); }

  // Direct access; the kind must match.
  int32_t Int() const { return std::get<kInteger>(v_); }
  double Float() const { return std::get<kFloat>(v_); }
  bool Bool() const { return std::get<kBoolean>(v_); }
  const std::string& Str() const { return std::get<kString>(v_); }
  std::string& MutableStr() { return std::get<kString>(v_); }
  const TScriptArray& Array() const { return *std::get<kArray>(v_); }
  // The array, first unshared from other values holding it.
  TScriptArray& MutableArray();

 private:
  std::variant<std::monostate, int32_t, double, bool, std::string, std::shared_ptr<TScriptArray>> v_;
};

// The type set of a value: a basic type, ARRAY plus the element type, or
// VOID for an empty value.
TTypeSet TypeOfValue(const Value& v);
inline TTypeSet TypeOf(const Value& v) { return v.kind() == Value::kInteger ? tsInteger : TypeOfValue(v); }

// Conversions of a value to a basic type by the run-time library's rules
// (process FormatSettings for float texts). A value that does not convert
// (an array, a text that is no number, to an integer a float or text
// outside 32 bits) raises rtl::EVariantError.
int32_t ToIntegerValue(const Value& v);
inline int32_t ToInteger(const Value& v) { return v.kind() == Value::kInteger ? v.Int() : ToIntegerValue(v); }
double ToFloat(const Value& v);
bool ToBoolean(const Value& v);
std::string ToText(const Value& v);

// The run-time library's value of a basic value (an array raises
// rtl::EVariantError), and back: Null becomes empty, a date-time a float.
rtl::Variant ToVariant(const Value& v);
Value FromVariant(const rtl::Variant& v);

class TScriptArray {
 public:
  // sizes: the number of elements of each dimension. A negative size or a
  // total above max_elements raises ERTE "Bad array size (%d)".
  TScriptArray(TTypeSet element_type, const std::vector<int64_t>& sizes,
               int64_t max_elements = kDefaultMaxArrayElements);

  TTypeSet ElementType() const { return element_type_; }
  int Dimensions() const { return static_cast<int>(highs_.size()); }
  // The high bound of dimension d (from 0).
  int32_t High(int d) const { return highs_[static_cast<size_t>(d)]; }
  size_t Count() const;

  Value Get(size_t offset) const;
  // Stores v converted to the element type.
  void Set(size_t offset, const Value& v);
  // The last dimension takes count elements; existing elements stay.
  void ResizeLast(int64_t count, int64_t max_elements = kDefaultMaxArrayElements);

 private:
  TTypeSet element_type_;
  std::vector<int32_t> highs_;
  std::variant<std::vector<uint8_t>, std::vector<int32_t>, std::vector<double>, std::vector<std::string>> elements_;
};

}  // namespace pgs
