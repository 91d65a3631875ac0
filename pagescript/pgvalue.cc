/*
 * Converts script values between their kinds and to and from rtl::Variant, and stores script
 * arrays. The conversion functions share one pattern: an empty value gives zero, false or empty
 * text, an array fails with the variant conversion error, and strings are parsed through
 * rtl::Variant. TScriptArray keeps all elements in one flat vector held in a variant of four
 * element types, with highs_ holding each dimension's highest index. Sizes are checked against
 * max_elements before any allocation or resize. MutableArray copies a shared array before it is
 * written, and HeldBytes reports the memory a value holds.
 */
#include "pagescript/pgvalue.h"

#include "pagescript/pgerrors.h"
#include "pagescript/pgtypes.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/floatconv.h"
#include "platform/rtl/floatmath.h"

namespace pgs {
namespace {

[[noreturn]] void ConversionError() { throw rtl::EVariantError(rtl::kInvalidVariantConversionText); }

// Nearest integer, ties to even; outside 32 bits it is no valid integer
// (an index of 1e10 must fail, not wrap).
int32_t FloatToInteger(double x) {
  // The negated test also rejects NaN. The .5 bounds reject 2147483647.5, whose tie would round to
  // even 2147483648, but accept 2147483647.4.
  if (!(x > -2147483648.5 && x < 2147483647.5)) ConversionError();
  return rtl::Round(x);
}

}  // namespace

TScriptArray& Value::MutableArray() {
  assert(kind_ == kArray);
  auto& ptr = u_.a;
  // Copy on write: when another Value shares this array, this value gets its own copy first, so
  // writes through the returned reference never show through the other holders.
  if (ptr.use_count() > 1) ptr = std::make_shared<TScriptArray>(*ptr);
  return *ptr;
}

TTypeSet TypeOfValue(const Value& v) {
  switch (v.kind()) {
    case Value::kInteger: return tsInteger;
    case Value::kFloat: return tsFloat;
    case Value::kBoolean: return tsBoolean;
    case Value::kString: return tsString;
    // An array's type is tsArray combined with its element type's flags.
    case Value::kArray: return tsArray | v.Array().ElementType();
    case Value::kEmpty: break;
  }
  return tsVoid;
}

int32_t ToIntegerValue(const Value& v) {
  switch (v.kind()) {
    case Value::kEmpty: return 0;
    case Value::kInteger: return v.Int();
    case Value::kFloat: return FloatToInteger(v.Float());
    // True maps to -1 (all bits set); ToFloat does the same.
    case Value::kBoolean: return v.Bool() ? -1 : 0;
    // The string is parsed as a float and then rounded, so "2.5" gives 2 and "1e10" fails.
    case Value::kString: return FloatToInteger(rtl::Variant(v.Str()).AsFloat());
    case Value::kArray: break;
  }
  ConversionError();
}

double ToFloat(const Value& v) {
  switch (v.kind()) {
    case Value::kEmpty: return 0.0;
    case Value::kInteger: return v.Int();
    case Value::kFloat: return v.Float();
    case Value::kBoolean: return v.Bool() ? -1.0 : 0.0;
    case Value::kString: return rtl::Variant(v.Str()).AsFloat();
    case Value::kArray: break;
  }
  ConversionError();
}

bool ToBoolean(const Value& v) {
  switch (v.kind()) {
    case Value::kEmpty: return false;
    case Value::kInteger: return v.Int() != 0;
    case Value::kFloat: return v.Float() != 0.0;
    case Value::kBoolean: return v.Bool();
    case Value::kString: return rtl::Variant(v.Str()).AsBoolean();
    case Value::kArray: break;
  }
  ConversionError();
}

std::string ToText(const Value& v) {
  switch (v.kind()) {
    case Value::kEmpty: return "";
    case Value::kInteger: return IntText(v.Int());
    case Value::kFloat: return rtl::FloatToStr(v.Float());
    case Value::kBoolean: return v.Bool() ? "True" : "False";
    case Value::kString: return std::string(v.StrView());
    case Value::kArray: break;
  }
  ConversionError();
}

rtl::Variant ToVariant(const Value& v) {
  switch (v.kind()) {
    case Value::kEmpty: return rtl::Variant();
    case Value::kInteger: return rtl::Variant(v.Int());
    case Value::kFloat: return rtl::Variant(v.Float());
    case Value::kBoolean: return rtl::Variant(v.Bool());
    case Value::kString: return rtl::Variant(v.Str());
    case Value::kArray: break;
  }
  ConversionError();
}

Value FromVariant(const rtl::Variant& v) {
  switch (v.Type()) {
    case rtl::VarType::Integer: return Value(v.IntegerValue());
    case rtl::VarType::Float: return Value(v.FloatValue());
    // A date-time becomes its plain float number.
    case rtl::VarType::DateTime: return Value(v.AsFloat());
    case rtl::VarType::Boolean: return Value(v.BooleanValue());
    case rtl::VarType::String: return Value(v.StringValue());
    case rtl::VarType::Empty:
    case rtl::VarType::Null: break;
  }
  return Value();
}

namespace {

// The elements of an array of the sizes; raises ERTE "Bad array size (%d)"
// on a negative size or a total above max_elements.
size_t ElementCount(const std::vector<int64_t>& sizes, int64_t max_elements) {
  // No dimensions means no elements.
  if (sizes.empty()) return 0;
  int64_t total = 1;
  for (int64_t n : sizes) {
    if (n < 0 || n > max_elements) throw ERTE("Bad array size (" + IntText(n) + ")");
    total *= n;
    // Checking after each multiplication keeps total at most max_elements, so the next product
    // stays within max_elements squared. For example, sizes {3, 4} with max_elements 10 give 3,
    // then 12, which raises "Bad array size (12)".
    if (total > max_elements) throw ERTE("Bad array size (" + IntText(total) + ")");
  }
  return static_cast<size_t>(total);
}

size_t ElementSize(TTypeSet element_type) {
  switch (element_type) {
    case tsBoolean: return sizeof(uint8_t);
    case tsInteger: return sizeof(int32_t);
    case tsFloat: return sizeof(double);
    case tsString: return sizeof(std::string);
    default: throw ERTE("Bad array type! (" + TypeName(element_type) + ") Only basic types allowed.");
  }
}

}  // namespace

size_t TScriptArray::BytesFor(TTypeSet element_type, const std::vector<int64_t>& sizes, int64_t max_elements) {
  return ElementCount(sizes, max_elements) * ElementSize(element_type);
}

TScriptArray::TScriptArray(TTypeSet element_type, const std::vector<int64_t>& sizes, int64_t max_elements)
    : element_type_(element_type) {
  const size_t count = ElementCount(sizes, max_elements);
  // highs_ stores the last index, so a dimension of size 0 becomes -1.
  for (int64_t n : sizes) highs_.push_back(static_cast<int32_t>(n - 1));
  switch (element_type) {
    // The order of these alternatives (bytes for booleans, int32, double, string) is the variant
    // index order that Get and Set switch on.
    case tsBoolean: elements_ = std::vector<uint8_t>(count); break;
    case tsInteger: elements_ = std::vector<int32_t>(count); break;
    case tsFloat: elements_ = std::vector<double>(count); break;
    case tsString: elements_ = std::vector<std::string>(count); break;
    default: throw ERTE("Bad array type! (" + TypeName(element_type) + ") Only basic types allowed.");
  }
}

size_t TScriptArray::Count() const {
  return std::visit([](const auto& v) { return v.size(); }, elements_);
}

Value TScriptArray::Get(size_t offset) const {
  switch (elements_.index()) {
    // offset must be below Count(); nothing here checks it.
    case 0: return Value(std::get<0>(elements_)[offset] != 0);
    case 1: return Value(std::get<1>(elements_)[offset]);
    case 2: return Value(std::get<2>(elements_)[offset]);
    default: return Value(std::get<3>(elements_)[offset]);
  }
}

void TScriptArray::Set(size_t offset, const Value& v) {
  switch (elements_.index()) {
    case 0: std::get<0>(elements_)[offset] = ToBoolean(v) ? 1 : 0; break;
    case 1: std::get<1>(elements_)[offset] = ToInteger(v); break;
    case 2: std::get<2>(elements_)[offset] = ToFloat(v); break;
    default: std::get<3>(elements_)[offset] = ToText(v); break;
  }
}

size_t TScriptArray::CountWithLast(int64_t count, int64_t max_elements) const {
  if (highs_.empty()) return Count();
  int64_t stride = 1;
  // stride is the product of every dimension but the last. With highs_ {2, 4, 1} it is 3 × 5 = 15,
  // and a count of 4 gives 60 elements.
  for (size_t d = 0; d + 1 < highs_.size(); ++d) stride *= int64_t{highs_[d]} + 1;
  // count is bounded before the multiplication, so stride * count cannot overflow before it is
  // compared.
  if (count < 0 || count > max_elements || stride * count > max_elements)
    throw ERTE("Bad array size (" + IntText(count) + ")");
  return static_cast<size_t>(stride * count);
}

void TScriptArray::ResizeLast(int64_t count, int64_t max_elements) {
  if (highs_.empty()) return;
  const size_t total = CountWithLast(count, max_elements);
  // highs_ changes only after CountWithLast has accepted the size, so a rejected size leaves the
  // array unchanged. Resizing the flat vector keeps its leading elements in place.
  highs_.back() = static_cast<int32_t>(count - 1);
  std::visit([total](auto& v) { v.resize(total); }, elements_);
}

size_t TScriptArray::HeldBytes() const {
  if (const auto* texts = std::get_if<std::vector<std::string>>(&elements_)) {
    // A string array counts both its slots and each string's own held bytes.
    size_t bytes = texts->capacity() * sizeof(std::string);
    for (const std::string& t : *texts) bytes += pgs::HeldBytes(t);
    return bytes;
  }
  return std::visit([](const auto& v) { return v.capacity() * sizeof(v[0]); }, elements_);
}

size_t TScriptArray::ElementBytes() const {
  return std::visit([](const auto& v) { return sizeof(v[0]); }, elements_);
}

size_t HeldBytes(const Value& v) {
  switch (v.kind()) {
    case Value::kString: return v.StrHeldBytes();
    case Value::kArray: return v.Array().HeldBytes();
    // Integers, floats, booleans and empty values hold no extra memory.
    default: return 0;
  }
}

}  // namespace pgs
