/*
 * Implements the script string built-ins over rtl's text routines. A few cores in the strings
 * namespace add range and size checks before delegating to rtl, thin wrappers give the other rtl
 * functions a plain signature, and the builtins templates TUnaryFunc and TPlainFunc turn each of
 * them into an internal function class. SetCharAt, Delete and Insert change a var parameter, so
 * each is written out as a class: it reads its scalar arguments first, then ChangeText reads the
 * text, edits a copy and writes it back. RegisterStringFunctions binds every class to its script
 * name, parameter list and result type.
 */
#include "calcscript/csstringlib.h"

#include <algorithm>

#include "calcscript/csbuiltins.h"
#include "calcscript/csprogram.h"
#include "platform/rtl/floatconv.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"

namespace cs {
namespace strings {

// Only the low byte is kept: Chr(321) gives the character with code 65 (321 - 256), and Chr(-1)
// gives byte 0xFF.
std::string Chr(int32_t x) { return std::string(1, static_cast<char>(x & 0xFF)); }

// Reads position 1, so an empty string goes through rtl::CharAt's handling of a position past the
// end. The cast through unsigned char makes bytes 128..255 come out as 128..255 rather than as
// negative numbers.
int32_t Ord(std::string_view s) { return static_cast<unsigned char>(rtl::CharAt(s, 1)); }

// x counts from 1, as rtl::CharAt takes it; the result is always a one-character string.
std::string CharAt(std::string_view s, int32_t x) { return std::string(1, rtl::CharAt(s, x)); }

// Only the first byte of c is stored. An empty c raises the range error before s is touched.
void SetCharAt(std::string& s, int32_t x, std::string_view c) {
  if (c.empty()) throw rtl::ERangeError(rtl::kRangeErrorText);
  rtl::SetCharAt(s, x, c[0]);
}

// Any check of index and len is left to rtl::Delete.
void Delete(std::string& s, int32_t index, int32_t len) { rtl::Delete(s, index, len); }

// The sizes are compared before inserting, so an over-long result is never built. A result exactly
// max_size long passes, for example 3 + 7 with max_size 10.
void Insert(std::string_view src, std::string& s, int32_t index, size_t max_size) {
  if (src.size() + s.size() > max_size) throw rtl::EOutOfMemory(rtl::kOutOfMemoryText);
  rtl::Insert(src, s, index);
}

// Only a positive digits above max_size raises here. Zero or a negative digits passes to
// rtl::IntToHex unchecked.
std::string IntToHex(int32_t v, int32_t digits, size_t max_size) {
  if (digits > 0 && static_cast<size_t>(digits) > max_size) throw rtl::EOutOfMemory(rtl::kOutOfMemoryText);
  return rtl::IntToHex(v, digits);
}

}  // namespace strings

namespace {

using builtins::TPlainFunc;
using builtins::TUnaryFunc;

// The cores in the shape the templates take: plain functions without
// overloads or noexcept.
std::string IntToStr(int32_t i) { return rtl::IntToStr(i); }
int32_t StrToInt(std::string_view str) { return rtl::StrToInt(str); }
int32_t StrToIntDef(std::string_view str, int32_t def) { return rtl::StrToIntDef(str, def); }
// Takes the program so that the limit comes from the current run; the script registers only v and
// digits.
std::string IntToHex(TProgram& prog, int32_t v, int32_t digits) {
  return strings::IntToHex(v, digits, builtins::MaxStringSize(prog));
}
std::string FloatToStr(double f) { return rtl::FloatToStr(f); }
double StrToFloat(std::string_view str) { return rtl::StrToFloat(str); }
double StrToFloatDef(std::string_view str, double def) { return rtl::StrToFloatDef(str, def); }
std::string LowerCase(std::string_view str) { return rtl::LowerCase(str); }
std::string AnsiLowerCase(std::string_view str) { return rtl::AnsiLowerCase(str); }
std::string UpperCase(std::string_view str) { return rtl::UpperCase(str); }
std::string AnsiUpperCase(std::string_view str) { return rtl::AnsiUpperCase(str); }
// rtl::Pos's result is narrowed to the Integer type the script sees.
int32_t Pos(std::string_view sub_str, std::string_view str) { return static_cast<int32_t>(rtl::Pos(sub_str, str)); }
int32_t Length(std::string_view str) { return static_cast<int32_t>(str.size()); }
std::string TrimLeft(std::string_view str) { return rtl::TrimLeft(str); }
std::string TrimRight(std::string_view str) { return rtl::TrimRight(str); }
std::string Trim(std::string_view str) { return rtl::Trim(str); }
int32_t CompareText(std::string_view a, std::string_view b) { return rtl::CompareText(a, b); }
int32_t AnsiCompareText(std::string_view a, std::string_view b) { return rtl::AnsiCompareText(a, b); }
int32_t CompareStr(std::string_view a, std::string_view b) { return rtl::CompareStr(a, b); }
int32_t AnsiCompareStr(std::string_view a, std::string_view b) { return rtl::AnsiCompareStr(a, b); }
bool IsDelimiter(std::string_view delims, std::string_view s, int32_t index) {
  return rtl::IsDelimiter(delims, s, index);
}
int32_t LastDelimiter(std::string_view delims, std::string_view s) {
  return static_cast<int32_t>(rtl::LastDelimiter(delims, s));
}
std::string QuotedStr(std::string_view str) { return rtl::QuotedStr(str); }

// The var parameter at position var_index is read as text, changed in a
// private copy by Change, and written back whole.
template <int var_index, class Change>
void ChangeText(const TProgramInfo& info, Change change) {
  std::string text = rtl::VarToStr(info.Param(var_index));
  change(text);
  info.SetParam(var_index, rtl::Variant(std::move(text)));
}

class TSetCharAtFunc : public TInternalFunction {
 public:
  void Execute() override {
    const TProgramInfo& info = Info();
    // Parameter 0 is the var text; x and c are read here, before ChangeText takes the text.
    const int32_t x = info.Param(1).AsInteger();
    const std::string c = rtl::VarToStr(info.Param(2));
    ChangeText<0>(info, [&](std::string& s) { strings::SetCharAt(s, x, c); });
  }
};

class TDeleteFunc : public TInternalFunction {
 public:
  void Execute() override {
    const TProgramInfo& info = Info();
    // Index and Len are read before the text so that the lambda only edits.
    const int32_t index = info.Param(1).AsInteger();
    const int32_t len = info.Param(2).AsInteger();
    ChangeText<0>(info, [&](std::string& s) { strings::Delete(s, index, len); });
  }
};

class TInsertFunc : public TInternalFunction {
 public:
  void Execute() override {
    const TProgramInfo& info = Info();
    // The parameter order follows the registration: src is 0, the var text is 1 and Index is 2.
    // This is why ChangeText is given index 1 here and not 0.
    const std::string src = rtl::VarToStr(info.Param(0));
    const int32_t index = info.Param(2).AsInteger();
    // The limit is read from the calling program, so it follows that run's string limit.
    const size_t max_size = builtins::MaxStringSize(*info.Caller);
    ChangeText<1>(info, [&](std::string& s) { strings::Insert(src, s, index, max_size); });
  }
};

using TIntToStrFunc = TUnaryFunc<&IntToStr>;
using TStrToIntFunc = TUnaryFunc<&StrToInt>;
using TStrToIntDefFunc = TPlainFunc<&StrToIntDef>;
using TIntToHexFunc = TPlainFunc<&IntToHex>;
using TFloatToStrFunc = TUnaryFunc<&FloatToStr>;
using TStrToFloatFunc = TUnaryFunc<&StrToFloat>;
using TStrToFloatDefFunc = TPlainFunc<&StrToFloatDef>;
using TChrFunc = TPlainFunc<&strings::Chr>;
using TOrdFunc = TPlainFunc<&strings::Ord>;
using TCharAtFunc = TPlainFunc<&strings::CharAt>;
using TLowerCaseFunc = TUnaryFunc<&LowerCase>;
using TAnsiLowerCaseFunc = TUnaryFunc<&AnsiLowerCase>;
using TUpperCaseFunc = TUnaryFunc<&UpperCase>;
using TAnsiUpperCaseFunc = TUnaryFunc<&AnsiUpperCase>;
using TPosFunc = TPlainFunc<&Pos>;
using TLengthFunc = TUnaryFunc<&Length>;
using TTrimLeftFunc = TUnaryFunc<&TrimLeft>;
using TTrimRightFunc = TUnaryFunc<&TrimRight>;
using TTrimFunc = TUnaryFunc<&Trim>;
using TCompareTextFunc = TPlainFunc<&CompareText>;
using TAnsiCompareTextFunc = TPlainFunc<&AnsiCompareText>;
using TCompareStrFunc = TPlainFunc<&CompareStr>;
using TAnsiCompareStrFunc = TPlainFunc<&AnsiCompareStr>;
using TIsDelimiterFunc = TPlainFunc<&IsDelimiter>;
using TLastDelimiterFunc = TPlainFunc<&LastDelimiter>;
using TQuotedStrFunc = TUnaryFunc<&QuotedStr>;

}  // namespace

void RegisterStringFunctions(TInternalUnit& unit) {
  // Type names are passed as strings. Each parameter list alternates name and type, and an empty
  // result type registers a procedure.
  const std::string s = "String";
  const std::string i = "Integer";
  const std::string f = "Float";
  unit.RegisterInternalFunction<TIntToStrFunc>("IntToStr", {"i", i}, s);
  unit.RegisterInternalFunction<TStrToIntFunc>("StrToInt", {"str", s}, i);
  unit.RegisterInternalFunction<TStrToIntDefFunc>("StrToIntDef", {"str", s, "def", i}, i);
  unit.RegisterInternalFunction<TIntToHexFunc>("IntToHex", {"v", i, "digits", i}, s);
  unit.RegisterInternalFunction<TFloatToStrFunc>("FloatToStr", {"f", f}, s);
  unit.RegisterInternalFunction<TStrToFloatFunc>("StrToFloat", {"str", s}, f);
  unit.RegisterInternalFunction<TStrToFloatDefFunc>("StrToFloatDef", {"str", s, "def", f}, f);
  unit.RegisterInternalFunction<TChrFunc>("Chr", {"x", i}, s);
  unit.RegisterInternalFunction<TOrdFunc>("Ord", {"s", s}, i);
  unit.RegisterInternalFunction<TCharAtFunc>("CharAt", {"s", s, "x", i}, s);
  // "@s" marks the var parameter that TSetCharAtFunc writes back through ChangeText<0>.
  unit.RegisterInternalFunction<TSetCharAtFunc>("SetCharAt", {"@s", s, "x", i, "c", s}, "");
  unit.RegisterInternalFunction<TDeleteFunc>("Delete", {"@S", s, "Index", i, "Len", i}, "");
  // Here the var parameter is second, matching ChangeText<1> in TInsertFunc.
  unit.RegisterInternalFunction<TInsertFunc>("Insert", {"src", s, "@S", s, "Index", i}, "");
  unit.RegisterInternalFunction<TLowerCaseFunc>("LowerCase", {"str", s}, s);
  unit.RegisterInternalFunction<TAnsiLowerCaseFunc>("AnsiLowerCase", {"str", s}, s);
  unit.RegisterInternalFunction<TUpperCaseFunc>("UpperCase", {"str", s}, s);
  unit.RegisterInternalFunction<TAnsiUpperCaseFunc>("AnsiUpperCase", {"str", s}, s);
  unit.RegisterInternalFunction<TPosFunc>("Pos", {"subStr", s, "str", s}, i);
  unit.RegisterInternalFunction<TLengthFunc>("Length", {"str", s}, i);
  unit.RegisterInternalFunction<TTrimLeftFunc>("TrimLeft", {"str", s}, s);
  unit.RegisterInternalFunction<TTrimRightFunc>("TrimRight", {"str", s}, s);
  unit.RegisterInternalFunction<TTrimFunc>("Trim", {"str", s}, s);
  unit.RegisterInternalFunction<TCompareTextFunc>("CompareText", {"str1", s, "str2", s}, i);
  unit.RegisterInternalFunction<TAnsiCompareTextFunc>("AnsiCompareText", {"str1", s, "str2", s}, i);
  unit.RegisterInternalFunction<TCompareStrFunc>("CompareStr", {"str1", s, "str2", s}, i);
  unit.RegisterInternalFunction<TAnsiCompareStrFunc>("AnsiCompareStr", {"str1", s, "str2", s}, i);
  unit.RegisterInternalFunction<TIsDelimiterFunc>("IsDelimiter", {"delims", s, "s", s, "index", i}, "Boolean");
  unit.RegisterInternalFunction<TLastDelimiterFunc>("LastDelimiter", {"delims", s, "s", s}, i);
  unit.RegisterInternalFunction<TQuotedStrFunc>("QuotedStr", {"str", s}, s);
}

}  // namespace cs
