#include "pagescript/pgutilslib.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "pagescript/pgcomp.h"
#include "platform/rtl/dates.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/floatconv.h"
#include "platform/rtl/floatmath.h"
#include "platform/rtl/format.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"

namespace pgs {

namespace {

// ---- argument access ----

Value Arg(TArgList& args, int i) {
  Value v;
  args.Items(i).Eval(v);
  return v;
}
std::string StrArg(TArgList& args, int i) {
  Value v = Arg(args, i);
  return v.kind() == Value::kString ? std::move(v.MutableStr()) : ToText(v);
}

// The value an argument arrived with in a constant slot (value arguments
// come evaluated), or null for one passed as an expression.
const Value* SlotValue(TArgList& args, int i) {
  TExpr& e = args.Items(i);
  return e.kind() == TExpr::kConst ? &static_cast<TConstExpr&>(e).Read() : nullptr;
}

[[gnu::noinline]] int32_t ConvertedIntArg(TArgList& args, int i) {
  if (const Value* v = SlotValue(args, i)) return ToInteger(*v);
  return ToInteger(Arg(args, i));
}

// Inline for the usual integer in its slot.
inline int32_t IntArg(TArgList& args, int i) {
  const Value* v = SlotValue(args, i);
  return v != nullptr && v->kind() == Value::kInteger ? v->Int() : ConvertedIntArg(args, i);
}

// An argument read in place: constant slots need no copy.
class ArgIn {
 public:
  ArgIn(TArgList& args, int i) : value_(SlotValue(args, i)) {
    if (value_ == nullptr) {
      args.Items(i).Eval(own_);
      value_ = &own_;
    }
  }
  const Value& value() const { return *value_; }

 private:
  Value own_;
  const Value* value_;
};

// A string argument read in place, converted only when it is no string.
class StrIn {
 public:
  StrIn(TArgList& args, int i) {
    const Value* v = SlotValue(args, i);
    if (v != nullptr && v->kind() == Value::kString) {
      view_ = v->StrView();
      return;
    }
    view_ = text_.emplace(v != nullptr ? ToText(*v) : StrArg(args, i));
  }
  std::string_view view() const { return view_; }

 private:
  std::optional<std::string> text_;  // a converted value
  std::string_view view_;
};
double FloatArg(TArgList& args, int i) { return ToFloat(Arg(args, i)); }

// A text result written where the result keeps it: a short text costs one
// copy, not a string made and then moved.
void SetText(Value& result, std::string_view text) {
  if (result.kind() == Value::kString)
    result.MutableStr().assign(text.data(), text.size());
  else
    result = std::string(text);
}

// A function of the library: a body that sees the library (generator,
// limits) and the arguments.
using Body = void (*)(TpgUtilsLib& lib, int pattern, TArgList& args, Value& result);

class TUtilsFunc : public TFunction {
 public:
  TUtilsFunc(TpgUtilsLib& lib, const char* name, TTypeSet result, Body body)
      : TFunction(name, result), lib_(lib), body_(body) {
    ReadsArgumentsOnly = true;
  }
  void Eval(int pattern, TArgList& args, Value& result) override { body_(lib_, pattern, args, result); }

 private:
  TpgUtilsLib& lib_;
  Body body_;
};

// ---- mathematics ----

// A function of one float whose result is checked: a new NaN is an invalid
// operation, a new infinity an overflow (or a division by zero where the
// argument is a pole).
template <double (*F)(double)>
void FloatFunc(TpgUtilsLib&, int, TArgList& args, Value& result) {
  const double x = FloatArg(args, 0);
  result = rtl::CheckFloatResult(F(x), x);
}

double Int(double x) { return std::trunc(x); }
double Frac(double x) { return x - std::trunc(x); }
double Exp(double x) { return std::exp(x); }
double Sqr(double x) { return x * x; }
double Sqrt(double x) { return std::sqrt(x); }
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }

void Abs(TpgUtilsLib&, int, TArgList& args, Value& result) { result = std::fabs(FloatArg(args, 0)); }
void Round(TpgUtilsLib&, int, TArgList& args, Value& result) { result = rtl::Round(FloatArg(args, 0)); }
void Trunc(TpgUtilsLib&, int, TArgList& args, Value& result) { result = rtl::Trunc(FloatArg(args, 0)); }

void Ln(TpgUtilsLib&, int, TArgList& args, Value& result) {
  const double x = FloatArg(args, 0);
  result = rtl::CheckFloatResult(std::log(x), x, x, x == 0);
}

void Power(TpgUtilsLib&, int, TArgList& args, Value& result) {
  const double base = FloatArg(args, 0), exponent = FloatArg(args, 1);
  result = rtl::CheckFloatResult(std::pow(base, exponent), base, exponent, base == 0 && exponent < 0);
}

void LogN(TpgUtilsLib&, int, TArgList& args, Value& result) {
  const double base = FloatArg(args, 0), x = FloatArg(args, 1);
  const double ln_base = std::log(base), ln_x = std::log(x);
  rtl::CheckFloatResult(ln_base, base, base, base == 0);
  rtl::CheckFloatResult(ln_x, x, x, x == 0);
  result = rtl::CheckFloatResult(ln_x / ln_base, x, base, ln_base == 0);
}

void Pi(TpgUtilsLib&, int, TArgList&, Value& result) { result = std::numbers::pi; }

// ---- date and time ----

void Now(TpgUtilsLib&, int, TArgList&, Value& result) { result = rtl::Now(); }
void Time(TpgUtilsLib&, int, TArgList&, Value& result) { result = rtl::Time(); }

void EncodeDate(TpgUtilsLib&, int, TArgList& args, Value& result) {
  result = rtl::EncodeDate(IntArg(args, 0), IntArg(args, 1), IntArg(args, 2));
}

void EncodeTime(TpgUtilsLib&, int, TArgList& args, Value& result) {
  result = rtl::EncodeTime(IntArg(args, 0), IntArg(args, 1), IntArg(args, 2), IntArg(args, 3));
}

void IncMonth(TpgUtilsLib&, int, TArgList& args, Value& result) {
  const double date = FloatArg(args, 0);
  result = rtl::IncMonth(date, IntArg(args, 1));
}

void IsLeapYear(TpgUtilsLib&, int, TArgList& args, Value& result) { result = rtl::IsLeapYear(IntArg(args, 0)); }

// Longest output one format character may give (a long day or month name,
// "c", "dddddd"); the format length times this bounds the result before it
// is built.
constexpr int64_t kMaxDateTimeExpansion = 64;

void FormatDateTime(TpgUtilsLib& lib, int, TArgList& args, Value& result) {
  const std::string format = StrArg(args, 0);
  const double value = FloatArg(args, 1);
  lib.CheckLength(static_cast<int64_t>(format.size()) * kMaxDateTimeExpansion);
  result = rtl::FormatDateTime(format, value);
}

// ---- strings and numbers ----

// The text of a plain variable Delete and Insert may change where it
// lies: a text variable nobody watches, which keeps its type. Null for any
// other.
Value* TextInPlace(TExpr& target) {
  if (target.kind() != TExpr::kVar || target.Script->OnVarChange) return nullptr;
  TDataItem& item = static_cast<TVarExpr&>(target).Item();
  if (item.value.kind() != Value::kString || item.Type != (tsString | tsVar)) return nullptr;
  return &item.value;
}

// Insert into a variable's text without first copying it: the text is
// built once, in a buffer of the size the copy would have grown to, so
// that the memory charged, and held after, is the copy's, and a budget is
// met or missed as by the copy. False, having changed nothing, for an
// empty sub (the copy's buffer would be the text's size) or a sub that
// lies in the text.
bool InsertInPlace(TpgUtilsLib& lib, TArgList& args, Value& text) {
  const StrIn sub(args, 0);
  const std::string_view live = text.StrView();
  const std::less<const char*> before;
  if (sub.view().empty() ||
      (!before(sub.view().data(), live.data()) && before(sub.view().data(), live.data() + live.size())))
    return false;
  TExpr& target = args.Items(1);
  target.Script->RunPos = target.Pos;
  const int32_t index = IntArg(args, 2);
  const size_t size = live.size() + sub.view().size();
  lib.CheckLength(static_cast<int64_t>(size));
  // Raised as the insert raises it, before the buffer is reserved.
  rtl::CheckScriptSize(size);
  std::string s;
  s.reserve(CopyGrownCapacity(live.size(), size));
  s.append(live);
  rtl::Insert(sub.view(), s, index);
  target.Script->ChargeMemory(HeldBytes(s));
  text = Value(std::move(s));
  return true;
}

void Insert(TpgUtilsLib& lib, int, TArgList& args, Value&) {
  if (Value* text = TextInPlace(args.Items(1)); text != nullptr && InsertInPlace(lib, args, *text)) return;
  const std::string sub = StrArg(args, 0);
  std::string s = StrArg(args, 1);
  const int32_t index = IntArg(args, 2);
  lib.CheckLength(static_cast<int64_t>(s.size()) + static_cast<int64_t>(sub.size()));
  rtl::Insert(sub, s, index);
  args.Items(1).Assign(std::move(s));
}

// A text walked word by word loses its front: that costs what is cut off,
// not the rest (the value keeps a dead front). Elsewhere the rest moves
// once, in place, rather than the text being copied and then moved. The
// memory charged is what the copy would have held, so that a budget is
// met or missed as by the copy.
void Delete(TpgUtilsLib&, int, TArgList& args, Value&) {
  if (Value* text = TextInPlace(args.Items(0))) {
    const int32_t index = IntArg(args, 1), count = IntArg(args, 2);
    const size_t size = text->StrSize();
    args.Items(0).Script->ChargeMemory(size > 15 ? size + 1 : 0);
    if (index == 1 && count > 0)
      text->DropFront(static_cast<size_t>(count));
    else
      rtl::Delete(text->MutableStr(), index, count);
    return;
  }
  std::string s = StrArg(args, 0);
  rtl::Delete(s, IntArg(args, 1), IntArg(args, 2));
  args.Items(0).Assign(std::move(s));
}

// Copy(s, index, count): index below 1 counts from 1; nothing past the end.
std::string_view CopyOf(std::string_view s, int32_t index_arg, int32_t count_arg) {
  const int64_t index = std::max<int64_t>(index_arg, 1), count = count_arg;
  if (count <= 0 || static_cast<uint64_t>(index) > s.size()) return {};
  return s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

void Copy(TpgUtilsLib&, int, TArgList& args, Value& result) {
  const StrIn s_in(args, 0);
  const int32_t index = IntArg(args, 1);
  SetText(result, CopyOf(s_in.view(), index, IntArg(args, 2)));
}

int32_t PosOf(std::string_view sub, std::string_view s) {
  // One character in a short text, the usual question, without a library
  // search.
  if (sub.size() == 1 && s.size() <= 64) {
    for (size_t i = 0; i < s.size(); ++i)
      if (s[i] == sub[0]) return static_cast<int32_t>(i) + 1;
    return 0;
  }
  return static_cast<int32_t>(rtl::Pos(sub, s));
}

void Pos(TpgUtilsLib&, int, TArgList& args, Value& result) {
  const StrIn sub_in(args, 0), s_in(args, 1);
  result.SetInt(PosOf(sub_in.view(), s_in.view()));
}

void StrToInt(TpgUtilsLib&, int, TArgList& args, Value& result) { result = rtl::StrToIntDef(StrIn(args, 0).view(), 0); }

void StrToIntDef(TpgUtilsLib&, int, TArgList& args, Value& result) {
  const std::string s = StrArg(args, 0);
  result = rtl::StrToIntDef(s, IntArg(args, 1));
}

using Digits = char[12];  // "-2147483648"
std::string_view DigitsOf(int32_t x, Digits& digits) {
  // Written from the end, two digits a step: no pass to count them first.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char* const end = digits + sizeof digits;
  char* at = end;
  uint32_t u = x < 0 ? 0 - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
  while (u >= 100) {
    at -= 2;
    std::memcpy(at, kPairs + 2 * (u % 100), 2);
    u /= 100;
  }
  if (u >= 10) {
    at -= 2;
    std::memcpy(at, kPairs + 2 * u, 2);
  } else {
    *--at = static_cast<char>('0' + u);
  }
  if (x < 0) *--at = '-';
  return std::string_view(at, static_cast<size_t>(end - at));
}

void IntToStr(TpgUtilsLib&, int, TArgList& args, Value& result) {
  Digits digits;
  SetText(result, DigitsOf(IntArg(args, 0), digits));
}

void Format(TpgUtilsLib& lib, int, TArgList& args, Value& result) {
  const StrIn format(args, 0);
  // Few values are usual: they are read in place from their slots,
  // without copies or allocation.
  constexpr int kInPlace = 8;
  const int count = args.Count() - 1;
  if (count <= kInPlace) {
    const Value* values[kInPlace];
    int slots = 0;
    while (slots < count && (values[slots] = SlotValue(args, slots + 1)) != nullptr) ++slots;
    if (slots == count) {
      result = FormatPieces(format.view(), values, count, lib.MaxStringLength());
      return;
    }
  }
  std::vector<Value> copies;
  std::vector<const Value*> values;
  copies.reserve(static_cast<size_t>(count));
  for (int i = 1; i <= count; ++i) copies.push_back(Arg(args, i));
  for (const Value& v : copies) values.push_back(&v);
  result = FormatPieces(format.view(), values.data(), count, lib.MaxStringLength());
}

void FloatToStr(TpgUtilsLib&, int, TArgList& args, Value& result) { result = rtl::FloatToStr(FloatArg(args, 0)); }

void FloatToStrF(TpgUtilsLib&, int, TArgList& args, Value& result) {
  const double value = FloatArg(args, 0);
  const int32_t kind = IntArg(args, 1);
  const int32_t precision = IntArg(args, 2);
  const int32_t digits = IntArg(args, 3);
  if (kind < rtl::ffGeneral || kind > rtl::ffCurrency) throw ERTE("Invalid arg. (" + IntText(kind) + ")");
  result = rtl::FloatToStrF(value, static_cast<rtl::TFloatFormat>(kind), precision, digits);
}

void IntToHex(TpgUtilsLib& lib, int, TArgList& args, Value& result) {
  const int32_t value = IntArg(args, 0);
  const int32_t digits = IntArg(args, 1);
  lib.CheckLength(digits);
  result = rtl::IntToHex(value, std::max(digits, 0));
}

template <std::string (*F)(std::string_view)>
void CaseFunc(TpgUtilsLib&, int, TArgList& args, Value& result) {
  result = F(StrArg(args, 0));
}

// The Ansi comparisons answer -1, 0 or 1; the ordinal ones the difference.
template <int (*F)(std::string_view, std::string_view), bool kSign>
int32_t Compared(std::string_view a, std::string_view b) {
  const int c = F(a, b);
  return static_cast<int32_t>(kSign ? (c > 0) - (c < 0) : c);
}

template <int (*F)(std::string_view, std::string_view), bool kSign>
void CompareFunc(TpgUtilsLib&, int, TArgList& args, Value& result) {
  const std::string a = StrArg(args, 0);
  result = Compared<F, kSign>(a, StrArg(args, 1));
}

// ---- direct forms ----

// The forms a loop's call steps run for arguments of the declared types
// (see TDirect), over the same code as the functions.

bool FitText(std::string_view text, std::string& out) {
  const size_t n = text.size();
  if (n > out.capacity()) return false;
  // A text that lies in out itself (Copy(t, ...) into t) is no longer
  // than out, which then shrinks after the move. A text of out's length,
  // the usual one in a loop, leaves its length alone.
  if (n > out.size()) out.resize(n);
  MoveBytes(out.data(), text.data(), n);
  if (n < out.size()) out.resize(n);
  return true;
}

bool DirectCopy(const TDirectArg* a, std::string& out) { return FitText(CopyOf(*a[0].s, *a[1].i, *a[2].i), out); }

int32_t DirectPos(const TDirectArg* a) { return PosOf(*a[0].s, *a[1].s); }

int32_t DirectStrToInt(const TDirectArg* a) { return rtl::StrToIntDef(*a[0].s, 0); }

bool DirectIntToStr(const TDirectArg* a, std::string& out) {
  Digits digits;
  return FitText(DigitsOf(*a[0].i, digits), out);
}

template <int (*F)(std::string_view, std::string_view), bool kSign>
int32_t DirectCompare(const TDirectArg* a) {
  return Compared<F, kSign>(*a[0].s, *a[1].s);
}

template <char (*F)(char)>
bool DirectCase(const TDirectArg* a, std::string& out) {
  if (!FitText(*a[0].s, out)) return false;
  for (char& c : out) c = F(c);
  return true;
}

// Replace-all of a pattern as it is written, the usual replacement; the
// forms that fold case, and a choice the function rejects, go the general
// way.
bool DirectStringReplace(const TDirectArg* a, std::string& out) {
  constexpr int32_t kReplaceAll = 1;  // the choice rfReplaceAll
  if (*a[3].i != kReplaceAll) return false;
  const std::string_view s = *a[0].s, old_text = *a[1].s, new_text = *a[2].s;
  if (old_text.empty()) return FitText(s, out);
  size_t matches = 0;
  for (size_t at = s.find(old_text); at != std::string_view::npos; at = s.find(old_text, at + old_text.size()))
    ++matches;
  if (matches == 0) return FitText(s, out);
  const size_t size = s.size() - matches * old_text.size() + matches * new_text.size();
  if (size > out.capacity()) return false;
  // A result written over one of the texts it reads is built aside first.
  const bool over_argument = &out == a[0].s || &out == a[1].s || &out == a[2].s;
  thread_local std::string aside;
  std::string& result = over_argument ? aside : out;
  result.resize(size);
  char* to = result.data();
  size_t from = 0;
  for (size_t at = s.find(old_text); at != std::string_view::npos; at = s.find(old_text, from)) {
    MoveBytes(to, s.data() + from, at - from);
    to += at - from;
    MoveBytes(to, new_text.data(), new_text.size());
    to += new_text.size();
    from = at + old_text.size();
  }
  MoveBytes(to, s.data() + from, s.size() - from);
  return !over_argument || FitText(aside, out);
}

// ---- random numbers, digest, replacement ----

void RandG(TpgUtilsLib& lib, int, TArgList& args, Value& result) {
  const double mean = FloatArg(args, 0);
  const double deviation = FloatArg(args, 1);
  result = rtl::CheckFloatResult(lib.Random().RandG(mean, deviation), mean, deviation);
}

void RandomFunc(TpgUtilsLib& lib, int pattern, TArgList& args, Value& result) {
  if (pattern == 0)
    result = lib.Random().Random();
  else
    result = static_cast<double>(lib.Random().Random(IntArg(args, 0)));
}

void Randomize(TpgUtilsLib& lib, int, TArgList&, Value&) { lib.Random().Randomize(); }

void RandSeed(TpgUtilsLib& lib, int, TArgList& args, Value&) {
  lib.Random().SetRandSeed(static_cast<uint32_t>(IntArg(args, 0)));
}

void OneWayFunc(TpgUtilsLib&, int, TArgList& args, Value& result) { result = OneWay(StrArg(args, 0)); }

// Blanks fill a lengthened string.
void SetLength(TpgUtilsLib& lib, int, TArgList& args, Value&) {
  std::string s = StrArg(args, 0);
  const int32_t length = IntArg(args, 1);
  lib.CheckLength(length);
  s.resize(static_cast<size_t>(std::max(length, 0)), ' ');
  args.Items(0).Assign(std::move(s));
}

// Non-overlapping occurrences, as replace-all finds them.
int64_t CountMatches(std::string_view s, std::string_view old_text, bool ignore_case) {
  const std::string text = ignore_case ? rtl::AnsiUpperCase(s) : std::string(s);
  const std::string pattern = ignore_case ? rtl::AnsiUpperCase(old_text) : std::string(old_text);
  int64_t n = 0;
  for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + pattern.size())) ++n;
  return n;
}

void StringReplace(TpgUtilsLib& lib, int pattern, TArgList& args, Value& result) {
  const StrIn s_in(args, 0), old_in(args, 1), new_in(args, 2);
  const std::string_view s = s_in.view(), old_text = old_in.view(), new_text = new_in.view();
  unsigned flags = 0;
  if (pattern == 1) {
    const int32_t choice = IntArg(args, 3);
    switch (choice) {
      case 0: flags = rtl::rfReplaceAll | rtl::rfIgnoreCase; break;
      case 1: flags = rtl::rfReplaceAll; break;
      case 2: flags = rtl::rfIgnoreCase; break;
      default: throw ERTE("Invalid arg. (" + IntText(choice) + ")");
    }
  }
  if (new_text.size() > old_text.size() && !old_text.empty()) {
    // Checked before the result is built: the growth times the matches.
    const int64_t growth = static_cast<int64_t>(new_text.size() - old_text.size());
    const int64_t worst = (flags & rtl::rfReplaceAll) ? static_cast<int64_t>(s.size() / old_text.size()) : 1;
    if (static_cast<int64_t>(s.size()) + worst * growth > lib.MaxStringLength()) {
      const int64_t matches =
          (flags & rtl::rfReplaceAll) ? CountMatches(s, old_text, (flags & rtl::rfIgnoreCase) != 0) : 1;
      lib.CheckLength(static_cast<int64_t>(s.size()) + matches * growth);
    }
  }
  result = rtl::StringReplace(s, old_text, new_text, flags);
}

struct FunctionEntry {
  const char* name;
  TTypeSet result;
  std::initializer_list<std::initializer_list<TTypeSet>> patterns;
  Body body;
  TDirect direct = {};
  TNumberFunc number = TNumberFunc::kNone;
};

}  // namespace

void TpgUtilsLib::RegisterFunctions() {
  constexpr TTypeSet F = tsFloat, I = tsInteger, S = tsString, VS = tsVar | tsString;
  const FunctionEntry entries[] = {
      {"Abs", tsMult, {{tsMult}}, Abs, {}, TNumberFunc::kAbs},
      {"Round", I, {{F}}, Round, {}, TNumberFunc::kRound},
      {"Trunc", I, {{F}}, Trunc, {}, TNumberFunc::kTrunc},
      {"Int", F, {{F}}, FloatFunc<Int>, {}, TNumberFunc::kInt},
      {"Frac", F, {{F}}, FloatFunc<Frac>, {}, TNumberFunc::kFrac},
      {"Exp", F, {{F}}, FloatFunc<Exp>, {}, TNumberFunc::kExp},
      {"Ln", F, {{F}}, Ln, {}, TNumberFunc::kLn},
      {"Power", F, {{F, F}}, Power, {}, TNumberFunc::kPower},
      {"LogN", F, {{F, F}}, LogN, {}, TNumberFunc::kLogN},
      {"Sqr", F, {{F}}, FloatFunc<Sqr>, {}, TNumberFunc::kSqr},
      {"Sqrt", F, {{F}}, FloatFunc<Sqrt>, {}, TNumberFunc::kSqrt},
      {"Sin", F, {{F}}, FloatFunc<Sin>, {}, TNumberFunc::kSin},
      {"Cos", F, {{F}}, FloatFunc<Cos>, {}, TNumberFunc::kCos},
      {"Tan", F, {{F}}, FloatFunc<Tan>, {}, TNumberFunc::kTan},
      {"Pi", F, {{}}, Pi},
      {"Now", F, {{}}, Now},
      {"Time", F, {{}}, Time},
      {"EncodeDate", F, {{I, I, I}}, EncodeDate},
      {"EncodeTime", F, {{I, I, I, I}}, EncodeTime},
      {"IncMonth", F, {{F, I}}, IncMonth},
      {"IsLeapYear", tsBoolean, {{I}}, IsLeapYear},
      {"FormatDateTime", S, {{S, F}}, FormatDateTime},
      {"Insert", tsVoid, {{S, VS, I}}, Insert},
      {"Delete", tsVoid, {{VS, I, I}}, Delete},
      {"Copy", S, {{S, I, I}}, Copy, {nullptr, DirectCopy}},
      {"Pos", I, {{S, S}}, Pos, {DirectPos, nullptr}},
      {"StrToInt", I, {{S}}, StrToInt, {DirectStrToInt, nullptr}},
      {"StrToIntDef", I, {{S, I}}, StrToIntDef},
      {"IntToStr", S, {{I}}, IntToStr, {nullptr, DirectIntToStr}},
      {"Format", S, {{S, tsAdd | tsOpen}}, Format},
      {"FloatToStr", S, {{F}}, FloatToStr},
      {"FloatToStrf", S, {{F, I, I, I}}, FloatToStrF},
      {"IntToHex", S, {{I, I}}, IntToHex},
      {"UpperCase", S, {{S}}, CaseFunc<rtl::UpperCase>, {nullptr, DirectCase<rtl::UpCaseAscii>}},
      {"LowerCase", S, {{S}}, CaseFunc<rtl::LowerCase>, {nullptr, DirectCase<rtl::LowCaseAscii>}},
      {"AnsiUpperCase", S, {{S}}, CaseFunc<rtl::AnsiUpperCase>, {nullptr, DirectCase<rtl::AnsiUpperChar>}},
      {"AnsiLowerCase", S, {{S}}, CaseFunc<rtl::AnsiLowerCase>, {nullptr, DirectCase<rtl::AnsiLowerChar>}},
      {"CompareStr", I, {{S, S}}, CompareFunc<rtl::CompareStr, false>,
       {DirectCompare<rtl::CompareStr, false>, nullptr}},
      {"AnsiCompareStr", I, {{S, S}}, CompareFunc<rtl::AnsiCompareStr, true>,
       {DirectCompare<rtl::AnsiCompareStr, true>, nullptr}},
      {"CompareText", I, {{S, S}}, CompareFunc<rtl::CompareText, false>,
       {DirectCompare<rtl::CompareText, false>, nullptr}},
      {"AnsiCompareText", I, {{S, S}}, CompareFunc<rtl::AnsiCompareText, true>,
       {DirectCompare<rtl::AnsiCompareText, true>, nullptr}},
      {"RandG", F, {{F, F}}, RandG},
      {"Random", F, {{}, {I}}, RandomFunc},
      {"Randomize", tsVoid, {{}}, Randomize},
      {"RandSeed", tsVoid, {{I}}, RandSeed},
      {"OneWay", S, {{S}}, OneWayFunc},
      {"SetLength", tsVoid, {{VS, I}}, SetLength},
      {"StringReplace", S, {{S, S, S}, {S, S, S, I}}, StringReplace, {nullptr, DirectStringReplace, true}},
  };
  for (const FunctionEntry& e : entries) {
    auto fn = std::make_unique<TUtilsFunc>(*this, e.name, e.result, e.body);
    for (const auto& p : e.patterns) fn->AddPattern(p);
    fn->Direct = e.direct;
    fn->NumberFunc = e.number;
    RegisterFunction(std::move(fn));
  }
  SetHostVariable("rfReplaceAll", int32_t{1});
  SetHostVariable("rfIgnoreCase", int32_t{2});
  SetHostVariable("rfAllIgnoreCase", int32_t{0});
}

std::string OneWay(std::string_view text) {
  static constexpr uint8_t kSchedule[8][6] = {
      {0, 4, 2, 4, 7, 1}, {6, 2, 5, 0, 7, 3}, {2, 0, 1, 2, 3, 1}, {3, 3, 4, 7, 5, 2},
      {2, 4, 6, 1, 3, 0}, {5, 4, 0, 4, 7, 2}, {0, 1, 5, 4, 5, 4}, {0, 5, 6, 0, 2, 1},
  };
  static constexpr char kHex[] = "0123456789ABCDEF";
  constexpr size_t kCountedBytes = 255;
  uint8_t key[8] = {};
  const size_t n = std::min(text.size(), kCountedBytes);
  for (size_t i = 0; i < n; ++i) key[i % 8] ^= static_cast<uint8_t>(text[i]);
  std::string out(16, '0');
  for (int j = 0; j < 8; ++j) {
    uint8_t d = 0;
    for (uint8_t t : kSchedule[j]) {
      switch (d % 3) {
        case 0: d = d ^ key[t]; break;
        case 1: d = static_cast<uint8_t>(d * key[t]); break;
        default: d = static_cast<uint8_t>(d + key[t]); break;
      }
    }
    out[2 * j] = kHex[d & 15];
    out[2 * j + 1] = kHex[d >> 4];
  }
  return out;
}

namespace {

// A string value goes into Format as a short string.
std::string_view ShortString(std::string_view text) {
  constexpr size_t kShortString = 255;
  return text.substr(0, kShortString);
}

// Copies n bytes, the few of a format piece without a library call: two
// overlapping moves of a fixed size cover any n from that size to twice it.
[[gnu::always_inline]] inline void CopyShort(char* to, const char* from, size_t n) {
  auto copy_two = [&](auto word) {
    constexpr size_t k = sizeof word;
    std::memcpy(&word, from, k);
    std::memcpy(to, &word, k);
    std::memcpy(&word, from + n - k, k);
    std::memcpy(to + n - k, &word, k);
  };
  if (n > 16)
    std::memcpy(to, from, n);
  else if (n >= 8)
    copy_two(uint64_t{});
  else if (n >= 4)
    copy_two(uint32_t{});
  else if (n >= 2)
    copy_two(uint16_t{});
  else if (n == 1)
    *to = *from;
}

// Where the next "%" of a format stands from at on, npos for none; formats
// are short, so a plain loop.
inline size_t FindPercent(std::string_view format, size_t at) {
  for (; at < format.size(); ++at)
    if (format[at] == '%') return at;
  return std::string_view::npos;
}

// The text Format builds: on the stack while it is short, so a short
// result is made with one copy.
class TFormatOut {
 public:
  [[gnu::always_inline]] void Append(std::string_view part) {
    if (!spilled_ && used_ + part.size() <= sizeof buffer_) {
      CopyShort(buffer_ + used_, part.data(), part.size());
      used_ += part.size();
    } else {
      Text().append(part);
    }
  }
  // The decimal digits of value, written in place while there is room.
  void AppendInt(int32_t value) {
    constexpr size_t kWidest = 11;  // "-2147483648"
    if (!spilled_ && used_ + kWidest <= sizeof buffer_) {
      used_ = static_cast<size_t>(std::to_chars(buffer_ + used_, buffer_ + sizeof buffer_, value).ptr - buffer_);
      return;
    }
    char digits[kWidest];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    Text().append(digits, static_cast<size_t>(end - digits));
  }
  size_t size() const { return spilled_ ? text_.size() : used_; }
  std::string Take() { return spilled_ ? std::move(text_) : std::string(buffer_, used_); }

 private:
  // The text so far on the heap, for a part that does not fit the stack.
  std::string& Text() {
    if (!spilled_) {
      text_.assign(buffer_, used_);
      spilled_ = true;
    }
    return text_;
  }

  static constexpr size_t kOnStack = 256;
  char buffer_[kOnStack];
  size_t used_ = 0;
  bool spilled_ = false;
  std::string text_;
};

// A format split into the pieces its values format. The piece of a value
// runs from its specifier up to the next "%": the first piece also holds
// the text before the first specifier (all of it when there is none); text
// after the last value's piece is dropped, and values past the last
// specifier format an empty piece. A plain "%d", "%s" or "%.<decimals>f"
// piece is written without the general formatter when its value is an
// integer, a text or a float: the same bytes it would write.
class TFormatPlan {
 public:
  explicit TFormatPlan(std::string_view format) : format_(format) {
    size_t start = 0;
    size_t directive = FindPercent(format, 0);  // the piece's one "%", npos for none
    do {
      const size_t next = directive == std::string_view::npos ? directive : FindPercent(format, directive + 1);
      const size_t end = next == std::string_view::npos ? format.size() : next;
      pieces_.push_back(Plain(start, end, directive));
      start = end;
      directive = next;
    } while (directive != std::string_view::npos);
  }
  bool Is(std::string_view format) const { return format == format_; }

  std::string Run(const Value* const* values, int count, int64_t max_length) const {
    TFormatOut result;
    for (int i = 0; i < count; ++i) {
      const Value& v = *values[i];
      if (static_cast<size_t>(i) >= pieces_.size()) {
        AppendGeneral(result, {}, v);
      } else {
        const TPiece& p = pieces_[static_cast<size_t>(i)];
        if (!AppendPlain(result, p, v)) AppendGeneral(result, Text(p.start, p.end), v);
      }
      if (static_cast<int64_t>(result.size()) > max_length) throw ERTE("String too long.");
    }
    return result.Take();
  }

 private:
  enum TKind : uint8_t { kGeneral, kInteger, kText, kFixed };
  // Offsets in the format: the piece, and of a plain one the text before
  // and after its directive.
  struct TPiece {
    uint32_t start, end;
    uint32_t directive, tail;
    TKind kind;
    uint8_t decimals;
  };

  std::string_view Text(size_t from, size_t to) const { return std::string_view(format_).substr(from, to - from); }

  TPiece Plain(size_t start, size_t end, size_t directive) const {
    const auto offset = [](size_t x) { return static_cast<uint32_t>(x); };
    TPiece p{offset(start), offset(end), 0, 0, kGeneral, 0};
    if (directive == std::string_view::npos || directive + 1 >= end) return p;
    const auto lower = [&](size_t at) { return static_cast<char>(format_[at] | 0x20); };  // ASCII lower case
    size_t at = directive + 1;
    if (lower(at) == 'd' || lower(at) == 's') {
      p.kind = lower(at) == 'd' ? kInteger : kText;
    } else if (format_[at] == '.') {
      // One or two digits of decimals.
      int decimals = 0, digits = 0;
      while (++at < end && digits < 3 && format_[at] >= '0' && format_[at] <= '9') {
        decimals = decimals * 10 + (format_[at] - '0');
        ++digits;
      }
      if (digits == 0 || digits > 2 || at >= end || lower(at) != 'f') return p;
      p.kind = kFixed;
      p.decimals = static_cast<uint8_t>(decimals);
    } else {
      return p;
    }
    p.directive = offset(directive);
    p.tail = offset(at + 1);
    return p;
  }

  bool AppendPlain(TFormatOut& out, const TPiece& p, const Value& v) const {
    const Value::Kind wanted = p.kind == kInteger ? Value::kInteger : p.kind == kText ? Value::kString : Value::kFloat;
    if (p.kind == kGeneral || v.kind() != wanted) return false;
    out.Append(Text(p.start, p.directive));
    switch (p.kind) {
      case kInteger: out.AppendInt(v.Int()); break;
      case kText: out.Append(ShortString(v.StrView())); break;
      default: {
        std::string& text = Scratch();
        rtl::AppendFixed(text, v.Float(), p.decimals);
        out.Append(text);
      }
    }
    out.Append(Text(p.tail, p.end));
    return true;
  }

  static void AppendGeneral(TFormatOut& out, std::string_view piece, const Value& v) {
    std::string& text = Scratch();
    switch (v.kind()) {
      case Value::kInteger: rtl::AppendFormat(text, piece, std::array{rtl::FormatArg(v.Int())}); break;
      case Value::kFloat: rtl::AppendFormat(text, piece, std::array{rtl::FormatArg(v.Float())}); break;
      default: {
        const std::string value_text = ToText(v);
        rtl::AppendFormat(text, piece, std::array{rtl::FormatArg(ShortString(value_text))});
      }
    }
    out.Append(text);
  }

  // Where a piece is written before it joins the result, kept by the
  // thread between calls: a short result stays on the stack and nothing is
  // allocated per piece.
  static std::string& Scratch() {
    thread_local std::string text;
    text.clear();
    return text;
  }

  std::string format_;
  std::vector<TPiece> pieces_;
};

// The plan of format: the plans of the last few short formats are kept by
// the thread, as a loop formats with the same few texts.
const TFormatPlan& PlanOf(std::string_view format, std::optional<TFormatPlan>& own) {
  constexpr size_t kKeptFormat = 256;
  if (format.size() > kKeptFormat) return own.emplace(format);
  thread_local std::array<std::optional<TFormatPlan>, 4> kept;
  thread_local size_t next = 0;
  for (const std::optional<TFormatPlan>& plan : kept)
    if (plan && plan->Is(format)) return *plan;
  std::optional<TFormatPlan>& slot = kept[next++ % kept.size()];
  return slot.emplace(format);
}

}  // namespace

std::string FormatPieces(std::string_view format, const Value* const* values, int count, int64_t max_length) {
  std::optional<TFormatPlan> own;
  return PlanOf(format, own).Run(values, count, max_length);
}

}  // namespace pgs
