// The values a page script computes with: empty, 32-bit integer, float,
// boolean, string, and arrays of one basic type with any number of
// dimensions (stored linearly, the first index running fastest). Arrays are
// shared between copies until one of them is written (copy on write).
#pragma once

#include <algorithm>
#include <cassert>
#include <concepts>
#include <cstdint>
#include <new>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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

// A tagged union: numbers and booleans copy as plain bytes, texts and
// arrays are constructed, moved and destroyed only when the value holds
// one. A moved-from text stays a (now empty) text.
//
// A text walked from the front (Delete(s, 1, k) in a loop) keeps what was
// cut off as a dead front in its buffer rather than moving the rest each
// time: StrView is the live text. The dead front is moved out when it
// outgrows the live text, and before anyone takes the text as a string
// (Str, MutableStr, StrStorage), so that every reader of a string sees
// just the text.
class Value {
 public:
  enum Kind : uint8_t { kEmpty, kInteger, kFloat, kBoolean, kString, kArray };

  Value() noexcept {}
  Value(int32_t v) noexcept : kind_(kInteger) { u_.i = v; }
  Value(double v) noexcept : kind_(kFloat) { u_.f = v; }
  Value(bool v) noexcept : kind_(kBoolean) { u_.b = v; }
  Value(std::string v) noexcept : kind_(kString) { new (&u_.s) std::string(std::move(v)); }
  Value(const char* v) : Value(std::string(v)) {}
  Value(std::shared_ptr<TScriptArray> v) noexcept : kind_(kArray) {
    new (&u_.a) std::shared_ptr<TScriptArray>(std::move(v));
  }
  Value(const Value& o) { CopyFrom(o); }
  Value(Value&& o) noexcept { MoveFrom(std::move(o)); }
  Value& operator=(const Value& o) {
    if (this == &o) return *this;
    if (kind_ == kString && o.kind_ == kString) {
      u_.s.assign(o.StrView());  // keeps this text's buffer when it is large enough
      front_ = 0;
      return *this;
    }
    if (o.kind_ >= kString) {
      Value copy(o);
      return *this = std::move(copy);
    }
    Clear();
    CopyFrom(o);
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this == &o) return *this;
    if (kind_ == kString && o.kind_ == kString) {
      u_.s = std::move(o.u_.s);
      front_ = std::exchange(o.front_, 0);
      return *this;
    }
    Clear();
    MoveFrom(std::move(o));
    return *this;
  }
  // A text moved in straight, without a value in between (a template, so
  // that only a string itself picks it).
  template <typename S>
    requires std::same_as<S, std::string>
  Value& operator=(S&& s) noexcept {
    if (kind_ == kString) {
      u_.s = std::move(s);
      front_ = 0;
      return *this;
    }
    Clear();
    new (&u_.s) std::string(std::move(s));
    kind_ = kString;
    front_ = 0;
    return *this;
  }
  ~Value() {
    if (kind_ >= kString) Destroy();
  }

  Kind kind() const { return kind_; }
  bool IsEmpty() const { return kind_ == kEmpty; }
  void Clear() {
    if (kind_ >= kString) Destroy();
    kind_ = kEmpty;
  }
  // Stores a number or boolean in place of whatever was held.
  void SetInt(int32_t x) {
    if (kind_ >= kString) Destroy();
    kind_ = kInteger;
    u_.i = x;
  }
  void SetFloat(double x) {
    if (kind_ >= kString) Destroy();
    kind_ = kFloat;
    u_.f = x;
  }
  void SetBool(bool x) {
    if (kind_ >= kString) Destroy();
    kind_ = kBoolean;
    u_.b = x;
  }

  // Direct access; the kind must match.
  int32_t Int() const {
    assert(kind_ == kInteger);
    return u_.i;
  }
  double Float() const {
    assert(kind_ == kFloat);
    return u_.f;
  }
  bool Bool() const {
    assert(kind_ == kBoolean);
    return u_.b;
  }
  const std::string& Str() const {
    assert(kind_ == kString);
    if (front_ != 0) MoveToFront();
    return u_.s;
  }
  std::string& MutableStr() {
    assert(kind_ == kString);
    if (front_ != 0) MoveToFront();
    return u_.s;
  }
  // The text as it reads, without moving a dead front out.
  std::string_view StrView() const {
    assert(kind_ == kString);
    return std::string_view(u_.s).substr(front_);
  }
  size_t StrSize() const {
    assert(kind_ == kString);
    return u_.s.size() - front_;
  }
  // Heap bytes the text's buffer holds, its dead front included.
  size_t StrHeldBytes() const {
    assert(kind_ == kString);
    return u_.s.capacity() > 15 ? u_.s.capacity() + 1 : 0;
  }
  // Cuts count bytes (at most the whole text) off the text's front. Each
  // byte cut is moved at most once later: the rest moves to the front only
  // when less of it lives than is dead.
  void DropFront(size_t count) {
    assert(kind_ == kString);
    const size_t live = u_.s.size() - front_;
    if (count >= live) {
      u_.s.clear();
      front_ = 0;
      return;
    }
    if (u_.s.size() > UINT32_MAX) {
      u_.s.erase(0, front_ + count);
      front_ = 0;
      return;
    }
    front_ += static_cast<uint32_t>(count);
    if (front_ > live - count) MoveToFront();
  }
  // Whether the value is a text with a dead front, which SettleText moves.
  bool HasDeadFront() const { return kind_ == kString && front_ != 0; }
  // Moves a text's dead front out, for code that keeps a pointer to the
  // string (the compiled steps). Const: the text reads the same after,
  // only its bytes lie elsewhere in the buffer.
  void SettleText() const {
    if (kind_ == kString && front_ != 0) MoveToFront();
  }
  // Where the integer lives while the value holds one: loops that know the
  // kind cannot change step it there.
  int32_t* IntStorage() { return &u_.i; }
  // Where the text lives while the value holds one, for steps that read
  // and write it only then.
  std::string* StrStorage() {
    if (front_ != 0) MoveToFront();
    return &u_.s;
  }
  const int32_t* IntStorage() const { return &u_.i; }
  // The same for a float.
  double* FloatStorage() { return &u_.f; }
  const double* FloatStorage() const { return &u_.f; }
  // The same for a boolean.
  bool* BoolStorage() { return &u_.b; }
  // Whether another value holds the same array: MutableArray would copy it.
  bool ArrayShared() const {
    assert(kind_ == kArray);
    return u_.a.use_count() > 1;
  }
  const TScriptArray& Array() const {
    assert(kind_ == kArray);
    return *u_.a;
  }
  // The array, first unshared from other values holding it.
  TScriptArray& MutableArray();

 private:
  void Destroy() noexcept {
    if (kind_ == kString)
      u_.s.~basic_string();
    else
      u_.a.~shared_ptr();
  }
  void MoveToFront() const {
    auto& s = const_cast<std::string&>(u_.s);
    s.erase(0, front_);
    const_cast<Value*>(this)->front_ = 0;
  }
  // Into a value holding nothing.
  void CopyFrom(const Value& o) {
    switch (o.kind_) {
      case kEmpty: break;
      case kInteger: u_.i = o.u_.i; break;
      case kFloat: u_.f = o.u_.f; break;
      case kBoolean: u_.b = o.u_.b; break;
      case kString:
        new (&u_.s) std::string(o.StrView());
        front_ = 0;
        break;
      case kArray: new (&u_.a) std::shared_ptr<TScriptArray>(o.u_.a); break;
    }
    kind_ = o.kind_;
  }
  void MoveFrom(Value&& o) noexcept {
    switch (o.kind_) {
      case kEmpty: break;
      case kInteger: u_.i = o.u_.i; break;
      case kFloat: u_.f = o.u_.f; break;
      case kBoolean: u_.b = o.u_.b; break;
      case kString:
        new (&u_.s) std::string(std::move(o.u_.s));
        front_ = std::exchange(o.front_, 0);
        break;
      case kArray: new (&u_.a) std::shared_ptr<TScriptArray>(std::move(o.u_.a)); break;
    }
    kind_ = o.kind_;
  }

  union Storage {
    Storage() {}
    ~Storage() {}
    int32_t i;
    double f;
    bool b;
    std::string s;
    std::shared_ptr<TScriptArray> a;
  } u_;
  Kind kind_ = kEmpty;
  uint32_t front_ = 0;  // the dead front of a text (in the padding after kind_)
};
static_assert(sizeof(Value) == sizeof(std::string) + 8);

// The type set of a value: a basic type, ARRAY plus the element type, or
// VOID for an empty value.
TTypeSet TypeOfValue(const Value& v);
inline TTypeSet TypeOf(const Value& v) {
  switch (v.kind()) {
    case Value::kInteger: return tsInteger;
    case Value::kFloat: return tsFloat;
    case Value::kBoolean: return tsBoolean;
    case Value::kString: return tsString;
    case Value::kEmpty: return tsVoid;
    case Value::kArray: break;
  }
  return TypeOfValue(v);
}

// Heap bytes a value holds: a text's buffer, an array's elements.
size_t HeldBytes(const Value& v);
// Heap bytes of a text's buffer (none while it fits in the string itself).
inline size_t HeldBytes(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }
// The capacity a copy of a text of size bytes has once it grew to grown
// bytes: a copy's buffer holds just the text (or lies in the string
// itself), and a buffer that must grow at least doubles. A buffer reserved
// to it holds the same, as a change in place that is to hold what the
// copy would needs.
inline size_t CopyGrownCapacity(size_t size, size_t grown) {
  const size_t copy = std::max<size_t>(size, 15);
  return grown <= copy ? copy : std::max(grown, 2 * copy);
}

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
  // The bytes the elements of such an array take, before it is made (the
  // memory budget is charged first); raises what the constructor raises
  // for bad sizes or a bad type.
  static size_t BytesFor(TTypeSet element_type, const std::vector<int64_t>& sizes,
                         int64_t max_elements = kDefaultMaxArrayElements);

  TTypeSet ElementType() const { return element_type_; }
  // The floats of an array of element type FLOAT, where they stand.
  const double* Floats() const { return std::get<std::vector<double>>(elements_).data(); }
  double* Floats() { return std::get<std::vector<double>>(elements_).data(); }
  int Dimensions() const { return static_cast<int>(highs_.size()); }
  // The high bound of dimension d (from 0).
  int32_t High(int d) const { return highs_[static_cast<size_t>(d)]; }
  size_t Count() const;

  Value Get(size_t offset) const;
  // The integers of an array of element type INTEGER, for kernels that
  // read and write them where they stand.
  const int32_t* Integers() const { return std::get<std::vector<int32_t>>(elements_).data(); }
  int32_t* Integers() { return std::get<std::vector<int32_t>>(elements_).data(); }
  // The texts of an array of element type STRING, read where they stand.
  const std::string* Strings() const { return std::get<std::vector<std::string>>(elements_).data(); }
  std::string* Strings() { return std::get<std::vector<std::string>>(elements_).data(); }
  // The truths of an array of element type BOOLEAN (0 or 1), where they
  // stand.
  const uint8_t* Booleans() const { return std::get<std::vector<uint8_t>>(elements_).data(); }
  uint8_t* Booleans() { return std::get<std::vector<uint8_t>>(elements_).data(); }
  // Stores v converted to the element type.
  void Set(size_t offset, const Value& v);
  // The last dimension takes count elements; existing elements stay.
  // The number of elements ResizeLast(count) leaves; raises what it
  // raises for a bad count.
  size_t CountWithLast(int64_t count, int64_t max_elements = kDefaultMaxArrayElements) const;
  void ResizeLast(int64_t count, int64_t max_elements = kDefaultMaxArrayElements);
  // Heap bytes the elements take, their texts' buffers included.
  size_t HeldBytes() const;
  // Heap bytes one more element takes when new (an empty text holds none).
  size_t ElementBytes() const;

 private:
  TTypeSet element_type_;
  std::vector<int32_t> highs_;
  std::variant<std::vector<uint8_t>, std::vector<int32_t>, std::vector<double>, std::vector<std::string>> elements_;
};

}  // namespace pgs
