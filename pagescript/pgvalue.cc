#include "pagescript/pgvalue.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "pagescript/pgerrors.h"
#include "platform/rtl/exceptions.h"

namespace pgs {
namespace {

[[noreturn]] void ConversionError() { throw rtl::EVariantError("Invalid variant type conversion"); }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// Leading blanks, a sign, then decimal digits or "$" and hex digits.
bool TextToInt(std::string_view s, int32_t& out) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  uint64_t v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
  if (base == 16 && v <= 0xFFFFFFFFu) {
    uint32_t bits = static_cast<uint32_t>(v);
    out = static_cast<int32_t>(negative ? 0u - bits : bits);
    return true;
  }
  if (v > (negative ? uint64_t{2147483648u} : uint64_t{2147483647u})) return false;
  out = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
  return true;
}

// Blanks around, a sign, digits with "," as the decimal separator, an
// exponent; no infinities.
bool TextToFloat(std::string_view s, double& out) {
  s = TrimBlanks(s);
  std::string normal(s);
  for (char& c : normal) {
    if (c == ',') c = '.';
    else if (c == '.') return false;
  }
  std::string_view n = normal;
  if (!n.empty() && n.front() == '+') n.remove_prefix(1);
  if (n.empty() || !((n.back() >= '0' && n.back() <= '9') || n.back() == '.')) return false;
  auto res = std::from_chars(n.data(), n.data() + n.size(), out, std::chars_format::general);
  return res.ec == std::errc() && res.ptr == n.data() + n.size() && std::isfinite(out);
}

// Ties to even, as the platform rounds.
int32_t RoundToInt(double x) {
  if (!(x > -2147483648.5 && x < 2147483647.5)) ConversionError();
  double r = std::floor(x + 0.5);
  if (r - x == 0.5 && std::fmod(r, 2.0) != 0.0) r -= 1.0;
  return static_cast<int32_t>(r);
}

std::string FloatText(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  std::string out;
  for (const char* p = buf; p < res.ptr; ++p) {
    if (*p == '.') out.push_back(',');
    else if (*p == 'e') {
      out.push_back('E');
      ++p;
      if (*p == '-') out.push_back('-');
      while (p + 1 < res.ptr && p[1] == '0') ++p;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

}  // namespace

TScriptArray& Value::MutableArray() {
  auto& ptr = std::get<kArray>(v_);
  if (ptr.use_count() > 1) ptr = std::make_shared<TScriptArray>(*ptr);
  return *ptr;
}

TTypeSet TypeOf(const Value& v) {
  switch (v.kind()) {
    case Value::kInteger: return tsInteger;
    case Value::kFloat: return tsFloat;
    case Value::kBoolean: return tsBoolean;
    case Value::kString: return tsString;
    case Value::kArray: return tsArray | v.Array().ElementType();
    case Value::kEmpty: break;
  }
  return tsVoid;
}

int32_t ToInteger(const Value& v) {
  switch (v.kind()) {
    case Value::kEmpty: return 0;
    case Value::kInteger: return v.Int();
    case Value::kFloat: return RoundToInt(v.Float());
    case Value::kBoolean: return v.Bool() ? -1 : 0;
    case Value::kString: {
      int32_t i;
      if (TextToInt(v.Str(), i)) return i;
      double d;
      if (TextToFloat(v.Str(), d)) return RoundToInt(d);
      break;
    }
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
    case Value::kString: {
      int32_t i;
      if (TextToInt(v.Str(), i)) return i;
      double d;
      if (TextToFloat(v.Str(), d)) return d;
      break;
    }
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
    case Value::kString: {
      std::string upper = UpperName(TrimBlanks(v.Str()));
      if (upper == "TRUE") return true;
      if (upper == "FALSE") return false;
      return ToFloat(v) != 0.0;
    }
    case Value::kArray: break;
  }
  ConversionError();
}

std::string ToText(const Value& v) {
  switch (v.kind()) {
    case Value::kEmpty: return "";
    case Value::kInteger: return IntText(v.Int());
    case Value::kFloat: return FloatText(v.Float());
    case Value::kBoolean: return v.Bool() ? "True" : "False";
    case Value::kString: return v.Str();
    case Value::kArray: break;
  }
  ConversionError();
}

TScriptArray::TScriptArray(TTypeSet element_type, const std::vector<int64_t>& sizes, int64_t max_elements)
    : element_type_(element_type) {
  int64_t total = 1;
  for (int64_t n : sizes) {
    if (n < 0 || n > max_elements) throw ERTE("Bad array size (" + IntText(n) + ")");
    total *= n;
    if (total > max_elements) throw ERTE("Bad array size (" + IntText(total) + ")");
    highs_.push_back(static_cast<int32_t>(n - 1));
  }
  if (sizes.empty()) total = 0;
  const size_t count = static_cast<size_t>(total);
  switch (element_type) {
    case tsBoolean: elements_ = std::vector<uint8_t>(count); break;
    case tsInteger: elements_ = std::vector<int32_t>(count); break;
    case tsFloat: elements_ = std::vector<double>(count); break;
    case tsString: elements_ = std::vector<std::string>(count); break;
    default: throw ERTE("Bad array type! (" + IntText(element_type) + ") Only basic types allowed.");
  }
}

size_t TScriptArray::Count() const {
  return std::visit([](const auto& v) { return v.size(); }, elements_);
}

Value TScriptArray::Get(size_t offset) const {
  switch (elements_.index()) {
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

void TScriptArray::ResizeLast(int64_t count, int64_t max_elements) {
  if (highs_.empty()) return;
  int64_t stride = 1;
  for (size_t d = 0; d + 1 < highs_.size(); ++d) stride *= int64_t{highs_[d]} + 1;
  if (count < 0 || count > max_elements || stride * count > max_elements)
    throw ERTE("Bad array size (" + IntText(count) + ")");
  highs_.back() = static_cast<int32_t>(count - 1);
  const size_t total = static_cast<size_t>(stride * count);
  std::visit([total](auto& v) { v.resize(total); }, elements_);
}

}  // namespace pgs
