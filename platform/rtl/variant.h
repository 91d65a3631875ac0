// Variant: the tagged script value that both script engines, the host
// functions and the calculation exchange. Kinds: Empty, Null, Integer
// (32 bits), Float, Boolean, String (cp1251 bytes) and DateTime (a day
// number). Conversions, arithmetic and comparison follow the rules scripts
// rely on; a conversion that cannot be made raises EVariantError
// "Invalid variant type conversion".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/dates.h"

namespace rtl {

inline constexpr char kInvalidVariantConversionText[] = "Invalid variant type conversion";

enum class VarType : uint8_t { Empty, Null, Integer, Float, Boolean, String, DateTime };

class Variant {
 public:
  Variant() noexcept = default;
  Variant(int32_t value) noexcept : type_(VarType::Integer), int_(value) {}  // NOLINT
  Variant(double value) noexcept : type_(VarType::Float), float_(value) {}  // NOLINT
  Variant(bool value) noexcept : type_(VarType::Boolean), bool_(value) {}  // NOLINT
  Variant(std::string value) noexcept : type_(VarType::String), text_(std::move(value)) {}  // NOLINT
  Variant(std::string_view value) : type_(VarType::String), text_(value) {}  // NOLINT
  Variant(const char* value) : type_(VarType::String), text_(value) {}  // NOLINT
  // Other integer sizes would silently lose bits or pick a kind by accident.
  Variant(int64_t) = delete;
  Variant(uint32_t) = delete;
  Variant(char) = delete;

  static Variant Null() noexcept;
  static Variant FromDateTime(TDateTime value) noexcept;

  VarType Type() const noexcept { return type_; }
  bool IsEmpty() const noexcept { return type_ == VarType::Empty; }
  bool IsNull() const noexcept { return type_ == VarType::Null; }
  // Integer or Float (DateTime and Boolean are not numbers here).
  bool IsNumeric() const noexcept {
    return type_ == VarType::Integer || type_ == VarType::Float;
  }

  // Integer as IntToStr, Float as FloatToStr, DateTime as DateTimeToStr,
  // Boolean as "True"/"False", Empty and Null as "".
  std::string AsString() const;
  // True is -1; a text goes through StrToInt, then StrToFloat; a Float
  // becomes an Integer by Round; Empty is 0; Null raises.
  int32_t AsInteger() const;
  double AsFloat() const;
  TDateTime AsDateTime() const;
  // A number is true unless 0; a text is "True"/"False" in any case, or a number.
  bool AsBoolean() const;

  // The stored value of each kind, without conversion.
  int32_t IntegerValue() const noexcept { return int_; }
  double FloatValue() const noexcept { return float_; }
  bool BooleanValue() const noexcept { return bool_; }
  const std::string& StringValue() const noexcept { return text_; }
  // The text of a String value, for appending in place.
  std::string& MutableStringValue() noexcept { return text_; }

  // The same as assigning Variant() or Variant(value), without the
  // temporary (a string's storage is freed as then).
  void Clear() noexcept { Reset(VarType::Empty); }
  void SetInteger(int32_t value) noexcept {
    Reset(VarType::Integer);
    int_ = value;
  }
  void SetFloat(double value) noexcept {
    Reset(VarType::Float);
    float_ = value;
  }

  // Structural equality: same kind and same stored value.
  bool SameAs(const Variant& other) const noexcept;

 private:
  void Reset(VarType type) noexcept {
    if (type_ == VarType::String) std::string().swap(text_);
    type_ = type;
    bool_ = false;
    int_ = 0;
    float_ = 0;
  }

  VarType type_ = VarType::Empty;
  bool bool_ = false;
  int32_t int_ = 0;
  double float_ = 0;  // Float and DateTime
  std::string text_;
};

// As AsString: Null gives "".
std::string VarToStr(const Variant& v);

// Integer op Integer wraps to 32 bits; with a Float (or DateTime) the result
// is a Float (DateTime for + and - with a DateTime operand); a text operand
// is read as a number, but text + text concatenates. Float results are
// checked: a new NaN raises EInvalidOp, a new infinity EOverflow.
Variant VarAdd(const Variant& a, const Variant& b);
Variant VarSub(const Variant& a, const Variant& b);
Variant VarMul(const Variant& a, const Variant& b);
// Always a Float; x / 0 raises EZeroDivide, 0 / 0 EInvalidOp.
Variant VarDivide(const Variant& a, const Variant& b);
// Integer division and remainder of the operands as Integers: by 0 raises
// EDivByZero, MinInt by -1 raises EIntOverflow.
Variant VarIntDiv(const Variant& a, const Variant& b);
Variant VarMod(const Variant& a, const Variant& b);
Variant VarNeg(const Variant& a);
// Logical on two Booleans (or one for not), bitwise on Integers otherwise.
Variant VarNot(const Variant& a);
Variant VarAnd(const Variant& a, const Variant& b);
Variant VarOr(const Variant& a, const Variant& b);
Variant VarXor(const Variant& a, const Variant& b);

// -1, 0 or 1: numbers numerically, two texts by AnsiCompareStr, a text and a
// number as numbers, false < true; Null equals Null and is below anything
// else. Comparing with a NaN raises EInvalidOp.
int VarCompare(const Variant& a, const Variant& b);

inline Variant operator+(const Variant& a, const Variant& b) { return VarAdd(a, b); }
inline Variant operator-(const Variant& a, const Variant& b) { return VarSub(a, b); }
inline Variant operator*(const Variant& a, const Variant& b) { return VarMul(a, b); }
inline Variant operator/(const Variant& a, const Variant& b) { return VarDivide(a, b); }
inline Variant operator-(const Variant& a) { return VarNeg(a); }
inline bool operator==(const Variant& a, const Variant& b) { return VarCompare(a, b) == 0; }
inline bool operator<(const Variant& a, const Variant& b) { return VarCompare(a, b) < 0; }
inline bool operator<=(const Variant& a, const Variant& b) { return VarCompare(a, b) <= 0; }
inline bool operator>(const Variant& a, const Variant& b) { return VarCompare(a, b) > 0; }
inline bool operator>=(const Variant& a, const Variant& b) { return VarCompare(a, b) >= 0; }

}  // namespace rtl
