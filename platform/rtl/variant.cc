/*
 * Implements Variant's accessors and the Var* operators. Every numeric path goes through ToNumber,
 * which reads a value as a 32-bit Integer or as a double and notes whether it came from a
 * DateTime. It raises EVariantError for Null or for text that is not a number. VarAdd joins texts
 * when BothTexts holds; otherwise Arithmetic either wraps integers at 32 bits or computes in
 * double and passes the result to CheckFloatResult. VarCompare orders Null first, then texts by
 * collation, Booleans, and finally numbers.
 */
#include "platform/rtl/variant.h"

#include <cmath>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/floatconv.h"
#include "platform/rtl/floatmath.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"

namespace rtl {

namespace {

// Every failed conversion raises this one EVariantError text.
[[noreturn]] void ThrowConversion() { throw EVariantError(kInvalidVariantConversionText); }

// A value read as a number: an Integer unless a Float or DateTime is involved.
struct Number {
  bool is_float = false;
  // Set only for DateTime, which also sets is_float, so add, sub and neg can keep the DateTime
  // type.
  bool is_date = false;
  int32_t i = 0;
  double f = 0;
  // Widens i when the value is not a float.
  double AsDouble() const { return is_float ? f : i; }
};

// Empty reads as Integer 0 and true as -1. Text is tried as an integer first ("$1F" gives 31),
// then as a float ("2,5"); any other text raises, so "2.5" fails here.
Number ToNumber(const Variant& v) {
  Number n;
  switch (v.Type()) {
    case VarType::Empty: return n;
    case VarType::Null: ThrowConversion();
    case VarType::Integer: n.i = v.IntegerValue(); return n;
    case VarType::Boolean: n.i = v.BooleanValue() ? -1 : 0; return n;
    // Falls through so that a DateTime also sets is_float and f.
    case VarType::DateTime: n.is_date = true; [[fallthrough]];
    case VarType::Float:
      n.is_float = true;
      n.f = v.FloatValue();
      return n;
    case VarType::String: {
      const std::string& text = v.StringValue();
      if (TryStrToInt(text, n.i)) return n;
      if (!TryStrToFloat(text, n.f)) ThrowConversion();
      n.is_float = true;
      return n;
    }
  }
  // Reached only if Type() holds a value outside the enumerators.
  ThrowConversion();
}

// ASCII case-insensitive equality, so "tRUE" matches "True"; bytes other than letters must match
// exactly.
bool IsWord(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (UpCaseAscii(text[i]) != UpCaseAscii(word[i])) return false;
  }
  return true;
}

// The text of a String or Empty value (as BothTexts admits), read where it
// lies rather than copied as AsString would.
std::string_view TextOf(const Variant& v) {
  // The view points into v, so it must not outlive v. Empty yields an empty view.
  return v.Type() == VarType::String ? std::string_view(v.StringValue()) : std::string_view();
}

// Text on both sides: two Strings, or a String and an Empty (read as "").
bool BothTexts(const Variant& a, const Variant& b) {
  // Two Empties do not count as text, so Empty + Empty goes to Arithmetic and gives Integer 0.
  bool ta = a.Type() == VarType::String, tb = b.Type() == VarType::String;
  return (ta && tb) || (ta && b.IsEmpty()) || (tb && a.IsEmpty());
}

enum class Op { kAdd, kSub, kMul };

Variant Arithmetic(const Variant& a, const Variant& b, Op op) {
  Number x = ToNumber(a), y = ToNumber(b);
  if (!x.is_float && !y.is_float) {
    // 32-bit wrapping, computed unsigned so it never overflows.
    uint32_t ux = static_cast<uint32_t>(x.i), uy = static_cast<uint32_t>(y.i);
    // The sum is computed unsigned: INT32_MAX + 1 becomes 0x80000000, which casts to -2147483648.
    uint32_t r = op == Op::kAdd ? ux + uy : op == Op::kSub ? ux - uy : ux * uy;
    return Variant(static_cast<int32_t>(r));
  }
  double fx = x.AsDouble(), fy = y.AsDouble();
  double r = op == Op::kAdd ? fx + fy : op == Op::kSub ? fx - fy : fx * fy;
  CheckFloatResult(r, fx, fy);
  // Multiplying by a DateTime gives a plain Float. Add and sub keep DateTime if either side is
  // one.
  if (op != Op::kMul && (x.is_date || y.is_date)) return Variant::FromDateTime(r);
  return Variant(r);
}

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

Variant Variant::Null() noexcept {
  Variant v;
  v.type_ = VarType::Null;
  return v;
}

Variant Variant::FromDateTime(TDateTime value) noexcept {
  Variant v;
  v.type_ = VarType::DateTime;
  v.float_ = value;
  return v;
}

// Requires the same type, so Integer 2 and Float 2 differ here, unlike in VarCompare. NaN counts
// as equal to NaN, so every value is SameAs itself.
bool Variant::SameAs(const Variant& other) const noexcept {
  if (type_ != other.type_) return false;
  switch (type_) {
    case VarType::Empty:
    case VarType::Null: return true;
    case VarType::Integer: return int_ == other.int_;
    case VarType::Boolean: return bool_ == other.bool_;
    case VarType::String: return text_ == other.text_;
    case VarType::Float:
    case VarType::DateTime: return float_ == other.float_ || (std::isnan(float_) && std::isnan(other.float_));
  }
  return false;
}

// Null reads as "" rather than raising, unlike the numeric accessors.
std::string Variant::AsString() const {
  switch (type_) {
    case VarType::Empty:
    case VarType::Null: return "";
    case VarType::Integer: return IntToStr(int_);
    case VarType::Float: return FloatToStr(float_);
    case VarType::Boolean: return bool_ ? "True" : "False";
    case VarType::String: return text_;
    case VarType::DateTime: return DateTimeToStr(float_);
  }
  return "";
}

int32_t Variant::AsInteger() const {
  Number n = ToNumber(*this);
  // Floats go through Round: ties go to even, and the tests expect EInvalidOp far outside int32.
  return n.is_float ? Round(n.f) : n.i;
}

double Variant::AsFloat() const { return ToNumber(*this).AsDouble(); }

TDateTime Variant::AsDateTime() const {
  // Date text is parsed before numbers, so "09.02.2004 14:03:27" becomes a date. Text that fails
  // the date parse falls through to ToNumber.
  if (type_ == VarType::String) {
    TDateTime value;
    if (TryStrToDateTime(text_, value)) return value;
  }
  return ToNumber(*this).AsDouble();
}

bool Variant::AsBoolean() const {
  if (type_ == VarType::Boolean) return bool_;
  if (type_ == VarType::String) {
    // Accepts True or False in any ASCII case; any other text must be a number, or ToNumber
    // raises.
    if (IsWord(text_, "True")) return true;
    if (IsWord(text_, "False")) return false;
  }
  return ToNumber(*this).AsDouble() != 0;
}

std::string VarToStr(const Variant& v) { return v.AsString(); }

Variant VarAdd(const Variant& a, const Variant& b) {
  // Only addition joins texts. "ab" + 1 raises because "ab" is not a number.
  if (BothTexts(a, b)) return Variant(a.AsString() + b.AsString());
  return Arithmetic(a, b, Op::kAdd);
}

Variant VarSub(const Variant& a, const Variant& b) { return Arithmetic(a, b, Op::kSub); }

Variant VarMul(const Variant& a, const Variant& b) { return Arithmetic(a, b, Op::kMul); }

Variant VarDivide(const Variant& a, const Variant& b) {
  double x = a.AsFloat(), y = b.AsFloat();
  // Always a Float, so 7 / 2 = 3,5. The y == 0 flag lets CheckFloatResult tell 1/0 (EZeroDivide)
  // from 0/0 (EInvalidOp), as the tests expect.
  return Variant(CheckFloatResult(x / y, x, y, y == 0));
}

Variant VarIntDiv(const Variant& a, const Variant& b) {
  int32_t x = a.AsInteger(), y = b.AsInteger();
  if (y == 0) throw EDivByZero(kDivByZeroText);
  // INT32_MIN / -1 would be 2^31, which has no int32 form, and the C++ division would be
  // undefined.
  if (x == INT32_MIN && y == -1) throw EIntOverflow(kIntOverflowText);
  return Variant(x / y);
}

Variant VarMod(const Variant& a, const Variant& b) {
  int32_t x = a.AsInteger(), y = b.AsInteger();
  if (y == 0) throw EDivByZero(kDivByZeroText);
  if (x == INT32_MIN && y == -1) throw EIntOverflow(kIntOverflowText);
  // The remainder takes the dividend's sign: -7 mod 2 = -1.
  return Variant(x % y);
}

Variant VarNeg(const Variant& a) {
  Number n = ToNumber(a);
  if (n.is_date) return Variant::FromDateTime(-n.f);
  if (n.is_float) return Variant(-n.f);
  // Unsigned subtraction lets INT32_MIN wrap to itself without signed overflow.
  return Variant(static_cast<int32_t>(0u - static_cast<uint32_t>(n.i)));
}

Variant VarNot(const Variant& a) {
  if (a.Type() == VarType::Boolean) return Variant(!a.BooleanValue());
  return Variant(~a.AsInteger());
}

Variant VarAnd(const Variant& a, const Variant& b) {
  if (a.Type() == VarType::Boolean && b.Type() == VarType::Boolean) {
    return Variant(a.BooleanValue() && b.BooleanValue());
  }
  // Mixed operands go bitwise: true & 6 is -1 & 6 = 6.
  return Variant(a.AsInteger() & b.AsInteger());
}

Variant VarOr(const Variant& a, const Variant& b) {
  if (a.Type() == VarType::Boolean && b.Type() == VarType::Boolean) {
    return Variant(a.BooleanValue() || b.BooleanValue());
  }
  return Variant(a.AsInteger() | b.AsInteger());
}

Variant VarXor(const Variant& a, const Variant& b) {
  if (a.Type() == VarType::Boolean && b.Type() == VarType::Boolean) {
    return Variant(a.BooleanValue() != b.BooleanValue());
  }
  return Variant(a.AsInteger() ^ b.AsInteger());
}

int VarCompare(const Variant& a, const Variant& b) {
  // Null versus Null gives 0-0 = 0; a Null a against a non-Null b gives 0-1 = -1.
  if (a.IsNull() || b.IsNull()) return static_cast<int>(b.IsNull()) - static_cast<int>(a.IsNull());
  // Collation puts case at its last level, so "б" sorts before "Б".
  if (BothTexts(a, b)) return Sign(AnsiCompareStr(TextOf(a), TextOf(b)));
  if (a.Type() == VarType::Boolean && b.Type() == VarType::Boolean) {
    return static_cast<int>(a.BooleanValue()) - static_cast<int>(b.BooleanValue());
  }
  Number x = ToNumber(a), y = ToNumber(b);
  // Compares rather than subtracts, so extreme values cannot overflow.
  if (!x.is_float && !y.is_float) return (x.i > y.i) - (x.i < y.i);
  double fx = x.AsDouble(), fy = y.AsDouble();
  // NaN has no order, so the comparison raises instead of returning 0.
  if (std::isnan(fx) || std::isnan(fy)) throw EInvalidOp(kInvalidOpText);
  return (fx > fy) - (fx < fy);
}

}  // namespace rtl
