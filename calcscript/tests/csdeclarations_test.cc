// Type declarations, records and arrays: scripts run with and without
// coOptimize, output and messages per case.
#include <gtest/gtest.h>

#include "calcscript/tests/cs_support.h"

namespace cs {
namespace {

using fixture::RunScript;

struct Case {
  const char* source;
  const char* output;
  const char* messages = "";
};

void RunCases(const std::vector<Case>& cases) {
  for (const bool optimize : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.source) + (optimize ? " [optimize]" : ""));
      const auto r = RunScript(c.source, optimize);
      EXPECT_EQ(r.output, c.output);
      EXPECT_EQ(r.Messages(), c.messages);
    }
  }
}

TEST(CsDeclarations, TypeDeclarations) {
  RunCases({
      {"type TA = Integer; type TB = TA; var b: TB; b := 2; Print(b * 3)", "6"},
      {"type TA = Integer; TB = Float;", "", "Syntax Error: Unknown name \"TB\" [line: 1, column: 20]\n"},
      {"type TA = Integer; type TA = Float;", "", "Syntax Error: Name \"TA\" already exists [line: 1, column: 30]\n"},
      {"type = Integer;", "", "Syntax Error: Name expected [line: 1, column: 6]\n"},
      {"type TA Integer;", "", "Syntax Error: \"=\" expected [line: 1, column: 9]\n"},
      {"type TA = Nothing;", "", "Syntax Error: Type \"Nothing\" not found [line: 1, column: 11]\n"},
      {"type TA = Print;", "", "Syntax Error: Print is not a Type! [line: 1, column: 11]\n"},
      {"type TA = 1;", "", "Syntax Error: Type expected [line: 1, column: 11]\n"},
      {"var v: Internal; ", "", "Syntax Error: Dot \".\" expected [line: 1, column: 16]\n"},
  });
}

TEST(CsDeclarations, Records) {
  RunCases({
      {"type TP = record x, y: Integer; s: String end; var p: TP; p.x := 1; p.y := 2; p.s := 'a'; "
       "Print(p.x + p.y); Print(p.s)",
       "3a"},
      {"type TP = record x: Integer; end; var p, q: TP; p.x := 5; q := p; p.x := 6; Print(q.x); Print(p.x)", "56"},
      {"type TP = record x: Integer; x: Float end; var p: TP; Print(1)", "", "Syntax Error: Name \"x\" already exists [line: 1, column: 30]\n"},
      {"var p: record a: Integer; b: record c: String; end; end; p.b.c := 'deep'; Print(p.b.c); Print(p.a)", "deep0"},
      {"type TP = record x: Integer end; var p: TP; Print(p.y)", "", "Syntax Error: There's no member with name \"y\"! [line: 1, column: 53]\n"},
      {"type TP = record x: Integer end; var p: TP; Print(p.x.y)", "", "Syntax Error: Neither a record nor an object! [line: 1, column: 55]\n"},
      {"type TP = record x Integer end;", "", "Syntax Error: Colon \":\" expected [line: 1, column: 20]\n"},
      {"type TP = record x: Integer", "", "Syntax Error: END expected [line: 1, column: 21]\n"},
      {"type TA = record x: Integer end; type TB = record y: Float end; var a: TA; var b: TB; a := b", "", "Syntax Error: Incompatible types: Cannot assign \"record Float end\" to \"record Integer end\" [line: 1, column: 89]\n"},
      {"type TP = record x, y: Integer end; procedure Move(var p: TP; d: Integer); begin p.y := p.y + d; end; "
       "var p: TP; p.y := 1; Move(p, 41); Print(p.y)",
       "42"},
      {"type TP = record x, y: Integer end; function Sum(p: TP): Integer; begin Result := p.x + p.y; end; "
       "var p: TP; p.x := 1; Print(1)",
       "1"},
  });
}

TEST(CsDeclarations, StaticArrays) {
  RunCases({
      {"var a: array[1..3] of Integer; a[1] := 1; a[3] := 3; Print(a[1] + a[2] + a[3])", "4"},
      {"var a: array[1..3] of Integer; Print(a[0])", "", "Runtime Error: Lower bound exceeded! Index 0 [line: 1, column: 40]\n"},
      {"var a: array[1..3] of Integer; Print(a[4])", "", "Runtime Error: Upper bound exceeded! Index 0 [line: 1, column: 40]\n"},
      {"var m: array[1..2, 5..6] of Float; Print(m[2, 7])", "", "Runtime Error: Upper bound exceeded! Index 1 [line: 1, column: 47]\n"},
      {"var m: array[1..2, 5..6] of Float; Print(m[0, 5])", "", "Runtime Error: Lower bound exceeded! Index 0 [line: 1, column: 44]\n"},
      {"var m: array[1..3, 0..1] of Float; Print(m.length); Print(m[1].length); Print(m[3].high); Print(m.low)", "3211"},
      {"var a: array[-2..2] of Integer; var i: Integer; for i := -2 to 2 do a[i] := i * i; "
       "Print(a[-2] + a[2]); Print(a.low)",
       "8-2"},
      {"var a: array[2147483646..2147483647] of Integer; a[2147483647] := 7; Print(a[2147483647]); Print(a.length)",
       "72"},
      {"var a: array[-2147483647 - 1..-2147483647] of Integer; a[-2147483647 - 1] := 1; Print(a[-2147483647])", "0"},
      {"var a: array[-2147483647 - 1..-2147483647] of Integer; Print(a[2147483647])", "", "Runtime Error: Upper bound exceeded! Index 0 [line: 1, column: 64]\n"},
      {"var a: array[0..1] of Integer; Print(a[-2147483647 - 1])", "", "Runtime Error: Lower bound exceeded! Index 0 [line: 1, column: 52]\n"},
      {"var a: array[3..1] of Integer;", "", "Syntax Error: Lower bound is bigger than upper bound! [line: 1, column: 14]\n"},
      {"var a: array[1.5..2] of Integer;", "", "Syntax Error: Bound isn't of type integer [line: 1, column: 14]\n"},
      {"var n: Integer; var a: array[1..n] of Integer;", "", "Syntax Error: Bound isn't a constant expression [line: 1, column: 33]\n"},
      {"var a: array[1 2] of Integer;", "", "Syntax Error: \"..\" expected [line: 1, column: 16]\n"},
      {"var a: array[1..2 of Integer;", "", "Syntax Error: \"]\" expected [line: 1, column: 19]\n"},
      {"var a: array[1..2] Integer;", "", "Syntax Error: OF expected [line: 1, column: 20]\n"},
      {"var a: array[1..2] of Integer; Print(a[1, 1])", "", "Syntax Error: Not an array! [line: 1, column: 41]\n"},
      {"var a: array[1..2] of Integer; Print(a.size)", "", "Syntax Error: Field/method \"size\" not found! [line: 1, column: 40]\n"},
      {"var a: array[0..2147483646] of Integer;", "", "Syntax Error: Type \"array of Integer\" too large (2147483650 slots) [line: 1, column: 32]\n"},
      {"var a: array[0..99999] of array[0..99999] of Integer;", "", "Syntax Error: Type \"array of array [0..99999] of Integer\" too large (10000300003 slots) [line: 1, column: 46]\n"},
      {"var a, b: array[1..2] of Integer; a[1] := 3; b := a; a[1] := 4; Print(b[1]); Print(a[1])", "34"},
      {"var a: array[1..2] of Integer; var b: array[1..3] of Integer; b := a", "", "Syntax Error: Incompatible types: Cannot assign \"array [1..2] of Integer\" to \"array [1..3] of Integer\" [line: 1, column: 65]\n"},
      {"procedure P; var a: array[1..2] of String; begin a[2] := 'x'; Print(a[2]); end; P; P", "xx"},
      {"procedure Fill(var a: array[0..2] of Integer); var i: Integer; begin for i := 0 to 2 do a[i] := i + 1; end; "
       "var a: array[0..2] of Integer; Fill(a); Print(a[0] + a[1] + a[2])",
       "6"},
  });
}

TEST(CsDeclarations, DynamicArrays) {
  RunCases({
      {"var s: array[0..3] of Integer; var d: array of Integer; s[3] := 9; d := s; Print(d[3]); Print(d.length); "
       "Print(d.high); Print(d.low); d[0] := 5; Print(s[0])",
       "94305"},
      {"var d: array of Integer; Print(d[0])", "", "Runtime Error: Invalid array reference [line: 1, column: 34]\n"},
      {"var d: array of Integer; Print(d.length)", "", "Runtime Error: Invalid array reference [line: 1, column: 34]\n"},
      {"var d, e: array of Integer; var s: array[1..2] of Integer; s[2] := 8; d := s; e := d; Print(e[1])", "8"},
      {"var d: array of Integer; d := 5", "", "Syntax Error: Incompatible types: Cannot assign \"Integer\" to \"array of Integer\" [line: 1, column: 28]\n"},
      {"var d: array of Integer; procedure P; var s: array[0..1] of Integer; begin d := s; end; P; Print('no')", "",
       "Runtime Error: Array reference escapes its scope [line: 1, column: 78]\n"},
      {"procedure P; var s: array[0..1] of Integer; d: array of Integer; begin s[1] := 3; d := s; Print(d[1]); end; "
       "P",
       "3"},
      {"var s: array[0..1] of Integer; var d: array of Integer; s[1] := 3; d := s; "
       "procedure P; var d2: array of Integer; begin d2 := d; Print(d2[1]); end; P",
       "3"},
      {"var d: array of Integer; var x: Integer; var y: array[0..1] of Integer; x := 1; d := y; Print(d.length)", "2"},
  });
}

}  // namespace
}  // namespace cs
