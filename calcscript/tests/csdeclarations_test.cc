// Type declarations, records and arrays: scripts run with and without
// coOptimize, output and messages per case.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <array>

#include "calcscript/tests/cs_support.h"

namespace cs {
namespace {

using fixture::RunCases;
using fixture::RunScript;

// Aliases chain, so TB resolves through TA to Integer and b * 3 gives 6. Each declaration needs
// its own type keyword: after the first one, "TB = Float" is read as a statement, giving Unknown
// name at column 20. Errors point at the offending token, such as the second TA at column 30.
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

// A forward heading lets Q call P before P's body, and a heading never implemented is reported at
// its name (column 11). A nested heading of the same name does not satisfy the forward. A third
// heading is a duplicate. Parameter names must repeat the forward's, so a then b fails.
TEST(CsDeclarations, ForwardRoutines) {
  RunCases({
      {"procedure P; forward; procedure Q; begin P; end; procedure P; begin Print('p'); end; Q", "p"},
      {"procedure P; forward; Print(1)", "", "Syntax Error: Function \"P\" not implemented [line: 1, column: 11]\n"},
      // A nested heading of the same name declares its own routine.
      {"procedure P; forward; procedure Q; begin procedure P; begin end; end; Print(1)", "",
       "Syntax Error: Function \"P\" not implemented [line: 1, column: 11]\n"},
      {"procedure P; forward; procedure P; begin end; procedure P; begin end;", "",
       "Syntax Error: Name \"P\" already exists [line: 1, column: 57]\n"},
      {"function F(a: Integer): Float; forward; function F(b: Integer): Float; begin end;", "",
       "Syntax Error: Parameter 0 - Name \"a\" expected [line: 1, column: 65]\n"},
  });
}

// Declared symbols live in the program's own memory: names longer than a
// short string, name groups past a few names, a heading declared twice and a
// compilation stopped midway all free what they hold (the sanitizers watch).
TEST(CsDeclarations, DeclaredSymbolsAndTheirNames) {
  // A case value of 6 sets b6 to 5, and with TheLastOfTenLocalNames = 2 the result is 'r' + '7'.
  // The var parameter 1.5 is doubled to 3 in the caller, so the first case prints "r73". The last
  // case appends a syntax error at column 824, after this whole routine, so the compilation stops
  // while its symbols are held.
  const std::string routine =
      "function AVeryLongFunctionNameForTheTariff(const TheFirstLongParameterName: Integer; "
      "var TheSecondLongParameterName: Float; TheThirdLongParameterName: String): String; "
      "var ALocalVariableWithALongName, b1, b2, b3, b4, b5, b6, b7, b8, b9, TheLastOfTenLocalNames: Integer; "
      "begin ALocalVariableWithALongName := TheFirstLongParameterName; TheLastOfTenLocalNames := 2; b1 := 1; "
      "b2 := 1; b3 := 1; b4 := 1; b5 := 1; TheSecondLongParameterName := TheSecondLongParameterName * 2; "
      "case ALocalVariableWithALongName of 1: b6 := 1; 2: b6 := 2; 3: b6 := 3; 4: b6 := 4; 5, 6, 7: b6 := 5; "
      "else b6 := 0; end; Result := TheThirdLongParameterName + IntToStr(b6 + TheLastOfTenLocalNames); end; ";
  RunCases({
      {routine + "var AGlobalVariableWithALongName: Float; AGlobalVariableWithALongName := 1.5; "
                 "Print(AVeryLongFunctionNameForTheTariff(6, AGlobalVariableWithALongName, 'r')); "
                 "Print(AGlobalVariableWithALongName)",
       "r73"},
      {"procedure AForwardProcedureWithALongName(AParameterWithALongName: Integer); forward; "
       "procedure AForwardProcedureWithALongName(AParameterWithALongName: Integer); "
       "begin Print(AParameterWithALongName); end; AForwardProcedureWithALongName(4)",
       "4"},
      {"type TAClassWithALongName = class function AMethodWithALongName(AParameterWithALongName: Integer): Integer; "
       "end; function TAClassWithALongName.AMethodWithALongName(AParameterWithALongName: Integer): Integer; "
       "begin Result := AParameterWithALongName + 1; end; var o: TAClassWithALongName; "
       "o := TAClassWithALongName.Create; Print(o.AMethodWithALongName(2)); o.Free",
       "3"},
      {routine + "procedure AnotherLongNamedProcedure(AParameterWithALongName: Integer); "
                 "var ALocalVariableWithALongName: Integer; begin ALocalVariableWithALongName := ; end;",
       "", "Syntax Error: Expression expected [line: 1, column: 824]\n"},
  });
}

// Only a String variable takes an indexed write. A constant and a function result are refused at
// the ":=" column (23 and 54), and nothing runs.
TEST(CsDeclarations, StringIndexWritesOnlyVariables) {
  RunCases({
      {"var s: String; s := 'abc'; s[2] := 'x'; Print(s)", "axc"},
      {"const C = 'abc'; C[1] := 'x'; Print(C)", "",
       "Syntax Error: Can't assign a value to the left-side argument! [line: 1, column: 23]\n"},
      {"function F: String; begin Result := 'abc'; end; F[1] := 'x';", "",
       "Syntax Error: Can't assign a value to the left-side argument! [line: 1, column: 54]\n"},
  });
}

// Record assignment copies: q := p then p.x := 6 leaves q.x at 5. Fields of a nested record start
// empty, so p.a prints 0. Types in the incompatibility message are named by their field types, not
// their type names. A var record parameter writes the caller's fields: 1 + 41 = 42.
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

// Elements of nested static arrays reached through reference parameters,
// records and several levels: the indexes of the outer level are read
// first, the bounds of the inner level checked first.
TEST(CsDeclarations, NestedStaticArrays) {
  // The first case fills m[i][k] with i*10+k, so mx[2][3] + mx[0][1] = 23 + 1 = 24. With only k
  // out of range the error points at k (column 96). With both i and k out, it points at i (column
  // 93). Each level is one-dimensional, so both report Index 0. In the last case, 8 values fill g
  // by bits: g[1][1][0] = 6 and g[0][1][1] = 3, giving 63.
  RunCases({
      {"type M = array[0..2] of array[1..3] of Float; procedure P(var m: M); var i, k: Integer; "
       "begin for i := 0 to 2 do for k := 1 to 3 do m[i][k] := i * 10 + k; end; var mx: M; P(mx); "
       "Print(mx[2][3] + mx[0][1])",
       "24"},
      {"type M = array[0..2] of array[1..3] of Float; procedure P(var m: M; i, k: Integer); "
       "begin m[i][k] := 1; end; var mx: M; P(mx, 1, 4)",
       "", "Runtime Error: Upper bound exceeded! Index 0 [line: 1, column: 96]\n"},
      {"type M = array[0..2] of array[1..3] of Float; procedure P(var m: M; i, k: Integer); "
       "begin m[i][k] := 1; end; var mx: M; P(mx, 3, 4)",
       "", "Runtime Error: Upper bound exceeded! Index 0 [line: 1, column: 93]\n"},
      {"type M = array[0..2] of array[1..3] of Float; function F(const m: M; i, k: Integer): Float; "
       "begin Result := m[i][k]; end; var mx: M; mx[1][2] := 5; Print(F(mx, 1, 2)); Print(F(mx, -1, 2))",
       "5", "Runtime Error: Lower bound exceeded! Index 0 [line: 1, column: 111]\n"},
      {"type R = record A: Integer; Cells: array[0..1, 0..1] of Integer; end; type T = array[1..2] of R; "
       "procedure P(var t: T); begin t[2].Cells[1, 0] := 7; t[1].A := 3; end; var tt: T; P(tt); "
       "Print(tt[2].Cells[1, 0] + tt[1].A); Print(tt[2].Cells[0, 2])",
       "10", "Runtime Error: Upper bound exceeded! Index 1 [line: 1, column: 243]\n"},
      {"var g: array[0..1] of array[0..1] of array[0..1] of Integer; var i: Integer; "
       "for i := 0 to 7 do g[i div 4][(i div 2) mod 2][i mod 2] := i; "
       "Print(g[1][1][0] * 10 + g[0][1][1]); Print(g[1][2][0])",
       "63", "Runtime Error: Upper bound exceeded! Index 0 [line: 1, column: 188]\n"},
  });
}

// Unset elements read 0, so 1 + 0 + 3 = 4. "Index n" names the dimension that failed: m[2, 7]
// breaks the second, Index 1. Bounds may sit at the ends of the 32-bit range. A variable index
// plus a constant wraps: 2147483647 + 1 reaches the low bound −2147483648 and + 2 reaches
// −2147483647, while minimum − 1 wraps to the maximum and exceeds the upper bound. The slot counts
// in the size errors match elements plus 3 per array level: 2147483647 + 3, and 100000 × (100000 +
// 3) + 3. Static array assignment copies, so b keeps 3.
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
      // An index of a variable plus or minus a constant wraps as + and - do.
      {"var a: array[0..2] of Integer; var i: Integer; i := 1; a[i + 1] := 5; a[i - 1] := 2; Print(a[i + 1] - a[i - 1])",
       "3"},
      {"var a: array[-2147483647 - 1..-2147483647] of Integer; var i: Integer; i := 2147483647; a[i + 1] := 4; "
       "a[i + 2] := 5; Print(a[-2147483647 - 1]); Print(a[i + 2])",
       "45"},
      {"var a: array[0..2] of Integer; var i: Integer; i := 2; Print(a[i + 1])", "",
       "Runtime Error: Upper bound exceeded! Index 0 [line: 1, column: 66]\n"},
      {"var a: array[0..2] of Integer; var i: Integer; i := -2147483647 - 1; Print(a[i - 1])", "",
       "Runtime Error: Upper bound exceeded! Index 0 [line: 1, column: 80]\n"},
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

// Assigning a static array to a dynamic one shares it rather than copying it: d[0] := 5 changes
// s[0], giving "94305". An unassigned dynamic array fails on indexing and on .length. Pointing a
// global dynamic array at a procedure's local static array fails at the assignment (column 78),
// before the value is ever used. Within one frame, or from an outer to an inner frame, this is
// allowed.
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


// Value and const parameters of several slots and call results are copies:
// the callee writes its own, the caller reads the whole result.
TEST(CsDeclarations, CompositeParametersAndResults) {
  // Sum writes 100 into its own copy, so it returns 102 while the caller's p.x stays 1: "1021". Mk
  // fills Result field by field: Mk(3).y = 6, Mk(4).y = 8, Mk(5).x = 5. A value parameter of
  // static array type is a copy: Zero prints 5 and the caller's a[0] stays 4. A dynamic result may
  // refer to a global array (length 3) but not to the callee's local one.
  const std::string rec = "type TP = record x, y: Integer end; ";
  RunCases({
      {rec + "function Sum(p: TP): Integer; begin p.x := 100; Result := p.x + p.y; end; "
             "var p: TP; p.x := 1; p.y := 2; Print(Sum(p)); Print(p.x)",
       "1021"},
      {rec + "function Sum(const p: TP): Integer; begin Result := p.x + p.y; end; var p: TP; p.y := 2; Print(Sum(p))", "2"},
      {rec + "function Mk(a: Integer): TP; begin Result.x := a; Result.y := a * 2; end; "
             "var p: TP; p := Mk(3); Print(p.y); Print(Mk(4).y); Print(Mk(5).x)",
       "685"},
      {"function F: array[0..2] of Integer; begin Result[1] := 5; end; Print(F()[1]); Print(F[1]); Print(F()[3])", "55",
       "Runtime Error: Upper bound exceeded! Index 0 [line: 1, column: 102]\n"},
      {"procedure Zero(a: array[0..1] of Integer); begin a[0] := 0; Print(a[1]); end; "
       "var a: array[0..1] of Integer; a[0] := 4; a[1] := 5; Zero(a); Print(a[0])",
       "54"},
      {"var g: array[0..2] of Integer; function F: array of Integer; begin Result := g; end; "
       "g[2] := 7; Print(F()[2]); var d: array of Integer; d := F; Print(d[2]); Print(F.length)",
       "773"},
      {"function F: array of Integer; var l: array[0..2] of Integer; begin Result := l; end; Print(F()[2])", "",
       "Runtime Error: Array reference escapes its scope [line: 1, column: 75]\n"},
      {"type TP = record a: array[0..1] of Integer end; function Mk: TP; begin Result.a[1] := 9; end; Print(Mk.a[1])", "9"},
  });
}

// An array element is a slot like a variable: a var parameter takes it,
// whatever the element's place (an element of an element, of a record
// member, of an open or dynamic array), and writes the caller's element.
TEST(CsDeclarations, ArrayElementsAsVarArguments) {
  // Swap exchanges a[0] and a[2], which leaves a[1] at 0, giving "310". Premium reaches pols[2]
  // through the index variable: 1000 / 100 = 10 and pols[1] stays 0, so "100" prints. A value open
  // array parameter still writes into the caller's s. An element inside an object or a function
  // result cannot be a var argument; the refusal comes at compile time.
  const std::string swap = "procedure Swap(var x: Integer; var y: Integer); var t: Integer; "
                           "begin t := x; x := y; y := t; end; ";
  RunCases({
      {"var a: array[1..5] of Integer; a[3] := 1; Inc(a[3], 5); Print(a[3])", "6"},
      {"var a: array[1..5] of Integer; var x: Integer; a[3] := 1; x := Inc(a[3], 5); Print(a[3])", "6"},
      {swap + "var a: array[0..2] of Integer; var i, j: Integer; a[0] := 1; a[2] := 3; i := 0; j := 2; "
              "Swap(a[i], a[j]); Print(a[0]); Print(a[2]); Print(a[1])",
       "310"},
      {"var y, m, d: array[1..1] of Integer; DecodeDate(EncodeDate(2024, 5, 17), y[1], m[1], d[1]); "
       "Print(y[1]); Print('-'); Print(m[1]); Print('-'); Print(d[1])",
       "2024-5-17"},
      {"type TPol = record Sum: Float; Prem: Float end; procedure Premium(var p: TPol); begin p.Prem := p.Sum / 100; "
       "end; var pols: array[1..2] of TPol; var i: Integer; pols[2].Sum := 1000; i := 2; Premium(pols[i]); "
       "Print(pols[2].Prem); Print(pols[1].Prem)",
       "100"},
      {"type TR = record n: Integer; a: array[1..3] of Integer end; var r: TR; var rs: array[0..1] of TR; "
       "Inc(r.a[2], 7); Inc(rs[1].a[3], 8); Inc(rs[1].n, 9); Print(r.a[2]); Print(rs[1].a[3]); Print(rs[1].n)",
       "789"},
      {"var m: array[1..2] of array[1..2] of Integer; Inc(m[2][1], 4); Inc(m[2, 2], 5); Print(m[2][1]); Print(m[2, 2])",
       "45"},
      {"procedure P(a: array of Integer); begin Inc(a[1], 10); end; var s: array[0..2] of Integer; P(s); Print(s[1])",
       "10"},
      {"procedure P(var x: Integer); begin x := x * 2; end; procedure Q(var a: array of Integer); begin P(a[0]); end; "
       "var d: array of Integer; d := [21, 1]; Q(d); Print(d[0])",
       "42"},
      // The element stays the one the call was given when the dynamic array
      // is pointed elsewhere during the call.
      {"var s1, s2: array[0..1] of Integer; var d: array of Integer; "
       "procedure Q(var x: Integer); begin d := s2; x := 5; end; d := s1; Q(d[0]); Print(s1[0]); Print(s2[0])",
       "50"},
      // An object's fields live outside the stack and may go during the call.
      {"type TA = class s: array[0..1] of Integer; end; var o: TA; o := TA.Create; Inc(o.s[1], 1)", "",
       "Syntax Error: Argument 0 cannot be passed as Var-parameter [line: 1, column: 83]\n"},
      {"function F: array[0..1] of Integer; begin end; Inc(F[0], 1)", "",
       "Syntax Error: Argument 0 cannot be passed as Var-parameter [line: 1, column: 53]\n"},
  });
}

// An element of a dynamic or open array, whatever the array given for it
// (dynamic, static, a constructor) and however the frame holds it (its own
// slot, a var parameter, an enclosing frame): its block is checked at each
// access, its bounds are the block's count.
TEST(CsDeclarations, ElementsOfDynamicAndOpenArrays) {
  // Sum weights by k + 1. [1, 2] gives 1 + 4 = 5. s[3..5] is seen from 0, so 1·1 + 0·2 + 4·3 = 13,
  // and [2, 0.5, 1] gives 2 + 1 + 3 = 6. The value open parameter writes the caller's d: d[0]
  // becomes 2 and d[1] becomes 12, giving 212. A static array s[1..2] passed open has bounds 0..1,
  // so index 2 is over. Unassigned dynamic arrays fail whether passed by var, by value, or held
  // locally.
  RunCases({
      {"function Sum(const a: array of Float): Float; var k: Integer; begin Result := 0; for k := 0 to a.High do "
       "Result := Result + a[k] * (k + 1); end; var d: array of Float; var s: array[3..5] of Float; d := [1, 2]; "
       "s[3] := 1; s[5] := 4; Print(Sum(d)); Print(' '); Print(Sum(s)); Print(' '); Print(Sum([2, 0.5, 1]))",
       "5 13 6"},
      {"procedure Twice(var a: array of Integer); var k: Integer; begin for k := a.Low to a.High do a[k] := a[k] * 2; "
       "end; var d: array of Integer; d := [3, 4]; Twice(d); Print(d[0] + d[1])",
       "14"},
      {"procedure P(a: array of Integer); begin Inc(a[1], 10); Inc(a[0], 1); end; var d: array of Integer; "
       "d := [1, 2]; P(d); Print(d[0] * 100 + d[1])",
       "212"},
      // The index is read first: a call in it may point the array elsewhere.
      {"var s1, s2: array[0..1] of Integer; var d: array of Integer; function F: Integer; begin d := s2; Result := 1; "
       "end; s1[1] := 7; s2[1] := 9; d := s1; Print(d[F])",
       "9"},
      {"procedure P(a: array of Integer); var k: Integer; begin k := -1; Print(a[k]); end; P([1, 2])", "",
       "Runtime Error: Lower bound exceeded! Index 0 [line: 1, column: 74]\n"},
      {"procedure P(a: array of Integer); var k: Integer; begin k := 2; Print(a[k]); end; "
       "var s: array[1..2] of Integer; P(s)",
       "", "Runtime Error: Upper bound exceeded! Index 0 [line: 1, column: 73]\n"},
      {"procedure Q(var a: array of Integer); var k: Integer; begin k := 5; a[k] := 1; end; var d: array of Integer; "
       "d := [1]; Q(d)",
       "", "Runtime Error: Upper bound exceeded! Index 0 [line: 1, column: 71]\n"},
      {"procedure P(var a: array of Integer); begin Print(a[0]); end; var d: array of Integer; P(d)", "",
       "Runtime Error: Invalid array reference [line: 1, column: 53]\n"},
      {"procedure P(a: array of Integer); begin Print(a[0]); end; var d: array of Integer; P(d)", "",
       "Runtime Error: Invalid array reference [line: 1, column: 49]\n"},
      {"procedure P; var d: array of Integer; k: Integer; begin k := 1; Print(d[k]); end; P", "",
       "Runtime Error: Invalid array reference [line: 1, column: 73]\n"},
      {"procedure P; var d: array of Integer; s: array[0..2] of Integer; begin d := s; d[2] := 5; Inc(d[2], 3); "
       "Print(s[2]); Print(d[3]); end; P",
       "8", "Runtime Error: Upper bound exceeded! Index 0 [line: 1, column: 126]\n"},
      {"var m: array of array of Integer; procedure P(const r: array of Integer); begin Print(r[1]); end; "
       "m := [[1, 2], [3, 4]]; P(m[1]); Print(m[0][1]); Print(m[1, 5])",
       "42", "Runtime Error: Upper bound exceeded! Index 1 [line: 1, column: 158]\n"},
      {"var d: array of Float; procedure P; begin Print(d[1]); Print(d[-1]); end; d := [1.5, 2.5]; P", "2,5",
       "Runtime Error: Lower bound exceeded! Index 0 [line: 1, column: 64]\n"},
  });
}

// Array constructors take their element type from where they go and have
// the bounds 0..n-1; open array parameters see the caller's array.
TEST(CsDeclarations, ArrayConstructorsAndOpenArrays) {
  // Show prints the elements, then "/" and the length. [1, 2, 3] gives "123/3 ", s[1..2] with only
  // s[1] set gives "70/2 " whether passed directly or through d, and [] gives "/0 ". Sum never
  // assigns Result before adding, yet prints 6,5, so Result starts at 0. Z's value open parameter
  // writes both the caller's static and dynamic array (42 each). Rows of different lengths are
  // refused for a static target but kept for a dynamic one (m[0].length 2).
  const std::string show = "procedure Show(a: array of Integer); var i: Integer; begin "
                           "for i := a.low to a.high do Print(a[i]); Print('/'); Print(a.length); Print(' '); end; ";
  RunCases({
      {show + "Show([1, 2, 3]); var s: array[1..2] of Integer; s[1] := 7; Show(s); var d: array of Integer; "
              "d := s; Show(d); Show([])",
       "123/3 70/2 70/2 /0 "},
      {"function Sum(a: array of Float): Float; var i: Integer; begin for i := 0 to a.high do Result := Result + a[i]; "
       "end; Print(Sum([1, 2.5, 3]))",
       "6,5"},
      {"procedure Z(a: array of Integer); begin a[0] := 42; end; var s: array[0..1] of Integer; var d: array of Integer; "
       "Z(s); Print(s[0]); d := [1, 2]; Z(d); Print(d[0])",
       "4242"},
      {"var d: array of Integer; d := [1, 2]; Print(d[1]); var s: array[0..2] of String; s := ['a', 'b', 'c']; "
       "Print(s[2]); d := [5]; Print(d.length)",
       "2c1"},
      {"var m: array of array of Integer; m := [[1, 2], [3, 4, 5]]; Print(m[1][2]); Print(m[1, 2]); Print(m[0].length)",
       "552"},
      {"var m: array[0..1] of array[0..1] of Integer; m := [[1, 2], [3, 4]]; Print(m[1, 0])", "3"},
      {"var i: Integer; var d: array of Integer; for i := 1 to 3 do begin d := [i, i * 2]; Print(d[1]); end", "246"},
      {"procedure P(a: array of Integer); begin end; P([1, 'a'])", "",
       "Syntax Error: Incompatible types: \"Integer\" and \"String\" [line: 1, column: 52]\n"},
      {"var m: array[0..1] of array[0..1] of Integer; m := [[1, 2], [3]]", "",
       "Syntax Error: Incompatible types: \"array [0..1] of Integer\" and \"array [0..0] of Integer\" [line: 1, column: 61]\n"},
      {"var x: Integer; x := [1]", "",
       "Syntax Error: Incompatible types: Cannot assign \"array of <unknown>\" to \"Integer\" [line: 1, column: 19]\n"},
      // Rule 3: a block of the frame must not outlive it.
      {"function F: array of Integer; begin Result := [1, 2]; end; Print(F[0])", "",
       "Runtime Error: Array reference escapes its scope [line: 1, column: 44]\n"},
      // An object's array lies outside the stack the callee reads.
      {"type TA = class s: array[0..1] of Integer; end; procedure P(a: array of Integer); begin end; "
       "var o: TA; o := TA.Create; P(o.s)",
       "", "Runtime Error: Invalid array reference [line: 1, column: 125]\n"},
  });
}

// Shared prefix of the Classes cases. Their expected columns count from its first character, so
// changing this text shifts every column after it. Area is abstract in TShape, so only the
// subclasses may be created.
constexpr const char kShapes[] =
    "type TShape = class Name: String; constructor Create(n: String); function Area: Float; virtual; abstract; end; "
    "type TSquare = class(TShape) Side: Float; function Area: Float; override; end; "
    "type TCircle = class(TShape) R: Float; function Area: Float; override; end; "
    "constructor TShape.Create(n: String); begin Name := n; end; "
    "function TSquare.Area: Float; begin Result := Side * Side; end; "
    "function TCircle.Area: Float; begin Result := 3 * R * R; end; ";

// Type checks on a freed object differ: "is" answers False, while "as", a method call or a field
// read fail with Invalid object reference. A method redeclared without a directive hides the
// virtual one only for the static type: a.M runs TA's body and TB(a).M runs TB's, giving "AB". In
// the inherited chain, TC.Create(1) runs TB.Create, which passes 2 to TA.Create. Name concatenates
// a, b and c, giving "A2B abc". A virtual constructor called through a class reference builds the
// class given: Make(TB) prints +B. A nil class reference fails at run time.
TEST(CsDeclarations, Classes) {
  const std::string shapes = kShapes;
  RunCases({
      {(shapes + "var s: TShape; var q: TSquare; q := TSquare.Create('q'); q.Side := 2; s := q; "
                 "Print(s.Name); Print(s.Area); s.Free")
           .c_str(),
       "q4"},
      {(shapes + "var s: TShape; s := TShape.Create('x');").c_str(), "", "Syntax Error: Can't call a method of an abstract class! [line: 1, column: 480]\n"},
      {(shapes + "var c: TShape; c := TCircle.Create('c'); Print(TSquare(c).Side)").c_str(), "", "Runtime Error: Can't cast instance of type \"TCircle\" to class \"TSquare\" [line: 1, column: 500]\n"},
      {(shapes + "var c: TShape; c := TCircle.Create('c'); c.Free; Print(c.Area)").c_str(), "", "Runtime Error: Invalid object reference [line: 1, column: 510]\n"},
      {(shapes + "var c: TShape; c := TCircle.Create('c'); c.Free; var k: TCircle; k := c as TCircle").c_str(), "", "Runtime Error: Invalid object reference [line: 1, column: 525]\n"},
      {(shapes + "var c: TShape; c := TCircle.Create('c'); c.Free; Print(c is TCircle)").c_str(), "False"},
      {(shapes + "var c: TShape; c := TCircle.Create('c'); TCircle(c).R := 2; Print((c as TCircle).R); Print(('abc')[2]); c.Free").c_str(), "2b"},
      {(shapes + "var s: TShape; Print(s.Area)").c_str(), "", "Runtime Error: Invalid object reference [line: 1, column: 476]\n"},
      {"type TNode = class; type TNode = class(TNode) end;", "", "Syntax Error: Class \"TNode\" not fully implemented. [line: 1, column: 40]\n"},
      {"type TNode = class; type TNode = class; ", "", "Syntax Error: There is already a forward declaration of this class! [line: 1, column: 39]\n"},
      {"type TNode = class; var n: TNode; Print(1)", "", "Error: Class \"TNode\" isn't defined completely\n"},
      {"type TA = class(Integer) end;", "", "Syntax Error: \"Integer\" is not a class [line: 1, column: 17]\n"},
      {"type TA = class X: Integer; X: Float; end;", "", "Syntax Error: Name \"X\" already exists [line: 1, column: 32]\n"},
      {"type TA = class procedure M; X: Integer; end;", "", "Syntax Error: Method or property declaration Expected [line: 1, column: 30]\n"},
      {"type TA = class X: Integer; procedure X; end;", "", "Syntax Error: There is already a field with name \"X\" [line: 1, column: 39]\n"},
      {"type TA = class procedure M; procedure M; end;", "", "Syntax Error: There is already a method with name \"M\" [line: 1, column: 40]\n"},
      {"type TA = class procedure M; override; end;", "", "Syntax Error: No method \"M\" found in class: \"override\" not applicable [line: 1, column: 27]\n"},
      {"type TA = class procedure M; end; type TB = class(TA) procedure M; override; end;", "", "Syntax Error: Inherited method \"M\" isn't virtual. \"override\" not applicable [line: 1, column: 65]\n"},
      {"type TA = class procedure M; virtual; end; type TB = class(TA) procedure M(x: Integer); override; end;", "",
       "Syntax Error: Parameter list doesn't match the inherited method [line: 1, column: 74]\n"},
      {"type TA = class procedure M; end; type TB = class(TA) procedure M; reintroduce; end;", "", "Syntax Error: Method \"M\" isn't overlapping a virtual method [line: 1, column: 65]\n"},
      {"type TA = class procedure M; virtual; end; procedure TA.M; begin Print('A'); end; "
       "type TB = class(TA) procedure M; end; procedure TB.M; begin Print('B'); end; "
       "var a: TA; a := TB.Create; a.M; TB(a).M; a.Free",
       "AB", ""},
      {"type TA = class procedure M; virtual; end; procedure TA.M; begin Print('A'); end; "
       "type TB = class(TA) procedure M; reintroduce; end; procedure TB.M; begin Print('B'); end; "
       "var a: TA; a := TB.Create; a.M; TB(a).M; a.Free",
       "AB"},
      {"type TA = class procedure M; virtual; end; procedure TA.M; begin Print('A'); end; "
       "type TB = class(TA) M2: Integer; end; type TC = class(TB) procedure M(x: Integer); virtual; end; "
       "procedure TC.M(x: Integer); begin Print(x); end; var a: TA; a := TC.Create; a.M; TC(a).M(7); a.Free",
       "A7", ""},
      {"type TA = class procedure M; virtual; end; type TB = class(TA) M: Integer; end;", "", "Error: Method \"M\" of class \"TA\" not implemented\n"},
      // A field named like an inherited virtual method leaves dispatch alone.
      {"type TA = class procedure M; virtual; end; procedure TA.M; begin Print('A.M'); end; "
       "type TB = class(TA) M: Integer; end; var a: TA; var b: TB; b := TB.Create; b.M := 5; a := b; a.M; Print(b.M); b.Free",
       "A.M5"},
      {"type TA = class procedure M; virtual; end; type TB = class(TA) procedure M; end; "
       "type TC = class(TA) procedure M; virtual; end; x",
       "", "Warning: Method \"M\" overlaps a virtual method [line: 1, column: 74]\n"
       "Warning: Method \"M\" overlaps a virtual method [line: 1, column: 112]\n"
       "Syntax Error: Unknown name \"x\" [line: 1, column: 129]\n"},
      {"type TA = class procedure M; virtual; abstract; end; procedure TA.M; begin Print('impl'); end; "
       "var a: TA; a := TA.Create;",
       "", "Syntax Error: \"TA.M\" is declared abstract. No implementation allowed! [line: 1, column: 67]\n"
       "Syntax Error: Can't call a method of an abstract class! [line: 1, column: 115]\n"},
      {"type TA = class procedure M; end; procedure TB.M; begin end;", "", "Syntax Error: \";\" expected. [line: 1, column: 47]\n"},
      {"type TA = class procedure M; end; procedure TA.N; begin end;", "", "Syntax Error: Member is not a method [line: 1, column: 48]\n"},
      {"type TA = class procedure M; end; type TB = class(TA) end; procedure TB.M; begin end;", "", "Syntax Error: \"M\" is not a method of class \"TB\" [line: 1, column: 73]\n"},
      {"type TA = class procedure M; end; function TA.M: Integer; begin end;", "", "Syntax Error: Declaration should be PROCEDURE! [line: 1, column: 50]\n"},
      {"type TA = class class procedure M; end; procedure TA.M; begin end;", "", "Syntax Error: Declaration should start with CLASS! [line: 1, column: 54]\n"},
      {"type TA = class procedure M; end; class procedure TA.M; begin end;", "", "Syntax Error: Declaration shouldn't start with \"class\"! [line: 1, column: 54]\n"},
      {"type TA = class procedure M(a: Integer); end; procedure TA.M(b: Integer); begin end;", "", "Syntax Error: Parameter 0 - Name \"a\" expected [line: 1, column: 72]\n"},
      {"type TA = class procedure M; end; procedure TA.M; begin end; procedure TA.M; begin end;", "", "Syntax Error: Name \"M\" already exists [line: 1, column: 75]\n"},
      {"constructor Make; begin end;", "", "Syntax Error: Class name expected [line: 1, column: 13]\n"},
      {"type TA = class procedure M; end;", "", "Error: Method \"M\" of class \"TA\" not implemented\n"},
      {"type TA = class public X: Integer; private Y: Integer; procedure M; protected Z: String; end; "
       "procedure TA.M; begin X := 1; Y := 2; Z := 'z'; Print(X + Y); Print(Z); end; "
       "var a: TA; a := TA.Create; a.M; a.Free",
       "3z"},
      {"type TA = class X: Integer; foo end;", "", "Syntax Error: Colon \":\" expected [line: 1, column: 33]\n"},
      {"type TA = class X: Integer;", "", "Syntax Error: END expected [line: 1, column: 27]\n"},
      {"type TK = class of TShapeX;", "", "Syntax Error: Class \"TShapeX\" not found [line: 1, column: 20]\n"},
      {"type TK = class of Integer;", "", "Syntax Error: \"Integer\" is not a class [line: 1, column: 20]\n"},
      {"var x: Integer; Print(Self)", "", "Syntax Error: Unknown name \"Self\" [line: 1, column: 23]\n"},
      {"type TA = class constructor Create(n: Integer); function Name: String; virtual; end; "
       "type TB = class(TA) constructor Create(n: Integer); function Name: String; override; end; "
       "type TC = class(TB) function Name: String; override; end; "
       "constructor TA.Create(n: Integer); begin Print('A' + IntToStr(n)); end; "
       "constructor TB.Create(n: Integer); begin inherited Create(n + 1); Print('B'); end; "
       "function TA.Name: String; begin Result := 'a'; end; "
       "function TB.Name: String; begin Result := inherited Name + 'b'; end; "
       "function TC.Name: String; begin Result := inherited + 'c'; end; "
       "var x: TA; x := TC.Create(1); Print(' ' + x.Name); x.Free",
       "A2B abc"},
      {"type TA = class constructor Create; virtual; function Name: String; virtual; end; "
       "type TB = class(TA) constructor Create; override; function Name: String; override; end; "
       "type TK = class of TA; constructor TA.Create; begin Print('+A'); end; "
       "constructor TB.Create; begin Print('+B'); end; function TA.Name: String; begin Result := 'A'; end; "
       "function TB.Name: String; begin Result := 'B'; end; "
       "function Make(k: TK): TA; begin Result := k.Create; end; "
       "var x: TA; x := Make(TB); Print(x.Name); x.Free; x := Make(TA); Print(x.Name); x.Free; "
       "var k: TK; x := k.Create",
       "+BB+AA", "Runtime Error: Class reference is nil [line: 1, column: 554]\n"},
      {"type TA = class procedure M; end; procedure TA.M; begin inherited; end;", "",
       "Syntax Error: Name expected after INHERITED! [line: 1, column: 66]\n"},
      {"type TA = class procedure M; end; procedure TA.M; begin inherited N; end;", "",
       "Syntax Error: Method \"N\" not found in ancestor class [line: 1, column: 67]\n"},
      {"procedure P; begin inherited P; end;", "", "Syntax Error: Inherited only in methods allowed [line: 1, column: 20]\n"},
      {"type TA = class procedure M; virtual; abstract; end; type TB = class(TA) procedure M; override; end; "
       "procedure TB.M; begin inherited; end; var b: TB; b := TB.Create; b.M",
       "", "Runtime Error: Method \"M\" of class \"TA\" not implemented [line: 1, column: 124]\n"},
  });
}

// Shared prefix of the Properties cases, whose columns count from its start. SetItem raises FCount
// to i + 1 whenever it writes at or past the current count, so Count follows the highest index
// written.
constexpr const char kList[] =
    "type TList = class FItems: array[0..9] of Integer; FCount: Integer; "
    "function GetItem(i: Integer): Integer; procedure SetItem(i: Integer; v: Integer); "
    "property Items[i: Integer]: Integer read GetItem write SetItem; default; "
    "property Count: Integer read FCount write FCount; end; "
    "function TList.GetItem(i: Integer): Integer; begin Result := FItems[i]; end; "
    "procedure TList.SetItem(i: Integer; v: Integer); begin FItems[i] := v; if i >= FCount then FCount := i + 1; end; ";

// l[0] := 5 sets FCount to 1 and Items[1] := 6 sets it to 2: 5 + 6 = 11, then Count prints 2, then
// 1 after the write, giving "1121". The default property is inherited: TSub writes index 2, so
// Count becomes 3. The accessor checks ask for a function whose parameters are the index followed
// by the value for a write.
TEST(CsDeclarations, Properties) {
  const std::string list = kList;
  // An open class declaration with one Integer field F. Each case completes it with members and
  // "end;", so its columns count from here.
  const std::string a = "type TA = class F: Integer; ";
  RunCases({
      {list + "var l: TList; l := TList.Create; l[0] := 5; l.Items[1] := 6; Print(l[0] + l.Items[1]); "
              "Print(l.Count); l.Count := 1; Print(l.Count); l.Free",
       "1121"},
      {list + "type TSub = class(TList) end; var l: TSub; l := TSub.Create; l[2] := 4; Print(l[2]); Print(l.Count); l.Free",
       "43"},
      {list + "var l: TList; l := TList.Create; l.Count[1] := 3", "",
       "Syntax Error: Member is not a method [line: 1, column: 513]\n"},
      {a + "property P: Integer read F; end; var a: TA; a := TA.Create; a.P := 3", "",
       "Syntax Error: Can't set a value for a read-only property! [line: 1, column: 93]\n"},
      {a + "procedure S(v: Integer); property P: Integer write S; end; procedure TA.S(v: Integer); begin F := v; end; "
           "var a: TA; a := TA.Create; a.P := 3; Print(a.F); Print(a.P)",
       "", "Syntax Error: Can't read a write only property! [line: 1, column: 193]\n"},
      {a + "property P: Integer read G; end;", "", "Syntax Error: Field/method \"G\" not found! [line: 1, column: 54]\n"},
      {a + "property P: String read F; end;", "",
       "Syntax Error: Field/method \"F\" has an incompatible type [line: 1, column: 53]\n"},
      {a + "function G(i: Integer): Integer; property P[i: Integer]: Integer read F; end;", "",
       "Syntax Error: Function expected [line: 1, column: 99]\n"},
      {a + "function G(i: Integer): Integer; property P[i: Integer]: Integer read G; default; "
           "property Q[i: Integer]: Integer read G; default; end;",
       "", "Syntax Error: Class \"TA\" already has a default property [line: 1, column: 158]\n"},
      {a + "property P: Integer; end;", "", "Syntax Error: Neither READ nor WRITE directive found [line: 1, column: 48]\n"},
      {a + "function G(i: String): Integer; property P[i: Integer]: Integer read G; end;", "",
       "Syntax Error: Field/method \"G\" has an incompatible type [line: 1, column: 98]\n"},
      {a + "function S(i, v: Integer): Integer; property P[i: Integer]: Integer write S; end;", "",
       "Syntax Error: Procedure expected [line: 1, column: 103]\n"},
      {a + "procedure S(v: Integer); property P[i: Integer]: Integer write S; end;", "",
       "Syntax Error: Method \"S\" has a wrong number of arguments [line: 1, column: 92]\n"},
      {a + "property P: Integer read F; property P: Integer read F; end;", "",
       "Syntax Error: Name \"P\" already exists [line: 1, column: 66]\n"},
      {a + "end; var a: TA; a := TA.Create; Print(a[1])", "",
       "Syntax Error: Class \"TA\" has no default property [line: 1, column: 68]\n"},
  });
}

// Class methods run with the class as Self: named, through a class
// reference or an object, virtual ones by the class found at run time.
TEST(CsDeclarations, ClassMethods) {
  // TB.Kind prepends B to the inherited A, so it gives BA. Through a class reference, an object,
  // or Describe's unqualified Kind, a TB answers BA. TB.Make calls Create with Self being TB and
  // so builds a TB. The expected "ABABABAI am BAI am BA" is these answers in call order. Class
  // methods can't read fields, and a plain method can't be called through a class reference.
  const std::string classes =
      "type TA = class; type TA = class class function Kind: String; virtual; class function Make: TA; "
      "function Describe: String; end; type TB = class(TA) class function Kind: String; override; end; "
      "type TK = class of TA; class function TA.Kind: String; begin Result := 'A'; end; "
      "class function TB.Kind: String; begin Result := 'B' + inherited Kind; end; "
      "class function TA.Make: TA; begin Result := Create; end; "
      "function TA.Describe: String; begin Result := 'I am ' + Kind; end; ";
  RunCases({
      {classes + "Print(TA.Kind); Print(TB.Kind); var k: TK; k := TB; Print(k.Kind); var a: TA; a := TB.Create; "
                 "Print(a.Kind); Print(a.Describe); a.Free; a := TB.Make; Print(a.Describe); a.Free",
       "ABABABAI am BAI am BA"},
      {classes + "var k: TK; Print(k.Kind)", "", "Runtime Error: Class reference is nil [line: 1, column: 492]\n"},
      {classes + "var a: TA; Print(a.Kind)", "", "Runtime Error: Invalid object reference [line: 1, column: 492]\n"},
      {"type TA = class procedure P; end; procedure TA.P; begin end; type TK = class of TA; var k: TK; k := TA; k.P", "",
       "Syntax Error: Classmethod or constructor expected [line: 1, column: 107]\n"},
      {"type TA = class X: Integer; class procedure P; end; class procedure TA.P; begin X := 1; end;", "",
       "Syntax Error: Object reference needed to read/write an object field [line: 1, column: 81]\n"},
  });
}

// Objects end whichever way their constructor, destructor or handler is
// left; none is left over after a run.
TEST(CsDeclarations, ObjectLifetimes) {
  // A destructor that raises still counts once and ends the object: the second Destroy call finds
  // an invalid reference. A constructor that raises leaves the target variable nil. In the last
  // case, Free calls only a parameterless destructor: TA gives a, TB inherits it (a), TC adds c
  // then a, TD prints nothing, and Local's TL adds l then a. This gives "aacala".
  RunCases({
      {"type TA = class destructor Destroy; override; end; var n: Integer; "
       "destructor TA.Destroy; begin n := n + 1; raise Exception.Create('d'); end; var a: TA; a := TA.Create; "
       "try a.Destroy; except end; try a.Destroy; except on E: Exception do Print(E.Message); end; Print(n)",
       "1", "Runtime Error: Invalid object reference [line: 1, column: 203]\n"},
      {"type TA = class constructor Create; end; constructor TA.Create; begin raise Exception.Create('c'); end; "
       "var a: TA; try a := TA.Create; except on E: Exception do Print(E.Message); end; Print(a = nil)",
       "cTrue"},
      {"var i: Integer; for i := 1 to 3 do try try raise Exception.Create('a'); except raise Exception.Create('b'); "
       "end; except on E: Exception do Print(E.Message); end",
       "bbb"},
      // A destructor that Free runs sees the main program's variables and
      // its own fields, as one called directly does.
      {"type TN = class; type TN = class N: TN; destructor Destroy; override; end; var d: Integer; "
       "destructor TN.Destroy; begin d := d + 1; N.Free; end; var a: TN; a := TN.Create; a.N := TN.Create; "
       "a.Free; Print(d)",
       "2"},
      {"type TN = class destructor Destroy; override; end; var log: String; "
       "destructor TN.Destroy; begin log := log + 'x'; end; var a: TN; a := TN.Create; a.Free; "
       "a := TN.Create; a.Destroy; Print(log)",
       "xx"},
      {"type TN = class; type TN = class N: TN; destructor Destroy; override; end; var d: Integer; "
       "destructor TN.Destroy; begin d := d + 1; N.Free; end; procedure Drop; var a: TN; begin "
       "a := TN.Create; a.N := TN.Create; a.Free; end; Drop; Print(d)",
       "2"},
      // Free runs the Destroy the object's class names, an ancestor's
      // included, for classes of the main program and of a procedure, and
      // no Destroy that is not a destructor without parameters.
      {"var log: String;\n"
       "type TA = class destructor Destroy; override; end; type TB = class(TA) end;\n"
       "type TC = class(TB) destructor Destroy; override; end; type TD = class procedure Destroy(x: Integer); end;\n"
       "destructor TA.Destroy; begin log := log + 'a'; end;\n"
       "destructor TC.Destroy; begin log := log + 'c'; inherited; end;\n"
       "procedure TD.Destroy(x: Integer); begin log := log + 'd'; end;\n"
       "procedure Local; begin type TL = class(TB) destructor Destroy; override; end;\n"
       "destructor TL.Destroy; begin log := log + 'l'; inherited; end; var l: TL; l := TL.Create; l.Free; end;\n"
       "var a: TA; var d: TD; a := TA.Create; a.Free; a := TB.Create; a.Free; a := TC.Create; a.Free;\n"
       "d := TD.Create; d.Free; Local; Print(log)",
       "aacala"},
  });
}

// End-of-run release: each leaked object gets its warning and its
// destructor in walk order, objects a destructor creates go too, and no
// object (nor its share of the data limit) is left after any run.
TEST(CsDeclarations, ReleaseAtTheEndOfARun) {
  // One case run directly on an engine: the script text, the expected printed output and the
  // expected messages, as Collect renders them.
  struct Case {
    std::string source;
    std::string output;
    std::string messages;
  };
  // TA's destructor prints "~". TB and TC only inherit it, so every object of the three classes
  // prints one "~" when destroyed.
  const std::string classes =
      "type TA = class F: Integer; destructor Destroy; override; end; type TB = class(TA) end; "
      "type TC = class(TA) end; destructor TA.Destroy; begin Print('~'); end; ";
  // The first case makes four objects and frees only the last. The other three are released at the
  // end of the run, giving four "~" in all. These cases expect no leak warnings; only the program
  // below sets MemoryleakWarning.
  const std::vector<Case> cases = {
      {classes + "var a: TA; a := TC.Create; a := TB.Create; a := TA.Create; a := TB.Create; a.Free", "~~~~",
       ""},
      // A destructor that creates objects: those go without script code.
      {"type TA = class F: Integer; destructor Destroy; override; end; destructor TA.Destroy; "
       "begin TA.Create; Print('d'); end; var a: TA; a := TA.Create; a := TA.Create; Print('end')",
       "enddd", ""},
      // Its run stop is recorded once, not again as a plain error.
      {"type TA = class F: Integer; destructor Destroy; override; end; destructor TA.Destroy; "
       "var s: array[0..1] of Integer; begin Print(s[F + 5]); end; var a: TA; a := TA.Create;",
       "", "Runtime Error: Upper bound exceeded! Index 0 [line: 1, column: 134]\n"},
      {"type TA = class F: Integer; destructor Destroy; override; end; destructor TA.Destroy; "
       "begin raise Exception.Create('x'); end; var a: TA; a := TA.Create;",
       "", "Error: User defined exception!\n"},
      {"type TA = class F: Integer; constructor Create; end; constructor TA.Create; "
       "begin raise Exception.Create('c'); end; var a: TA; try a := TA.Create; except end; Print(a = nil)",
       "True", ""},
  };
  // Each source is compiled once and run twice. The second run proves that the first left no
  // object, slot or message behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TCalcScript engine;
    // Compile must yield a ready program before any run. On failure, the assertion prints the
    // collected compiler messages.
    std::unique_ptr<TProgram> program = engine.Compile(c.source);
    ASSERT_EQ(program->ProgramState(), psReady) << fixture::Collect(*program).Messages();
    std::string destroyed;
    // The hook is set on TA, TB and TC where the root table holds them. A name missing from a
    // case, or not a class, gives a null cast and is skipped. The lambda holds destroyed by
    // reference, so destroyed must outlive both runs.
    for (const char* name : {"TA", "TB", "TC"}) {
      if (auto* cls = dynamic_cast<TClassSymbol*>(program->RootTable->FindLocal(name))) {
        cls->OnObjectDestroy = [&destroyed](TScriptObj& object, rtl::TObject*) {
          destroyed += object.ClassSym().Name + " ";
        };
      }
    }
    // Both runs must match output and messages exactly. After each run the stack must reserve
    // nothing, and no object id from −2 through 19 may still resolve to an object.
    for (int run = 0; run < 2; ++run) {
      destroyed.clear();
      program->Execute();
      const fixture::RunResult r = fixture::Collect(*program);
      EXPECT_EQ(r.output, c.output);
      EXPECT_EQ(r.Messages(), c.messages);
      EXPECT_EQ(program->Stack().Reserved(), 0);
      for (int32_t id = -2; id < 20; ++id) EXPECT_EQ(program->GetObject(id), nullptr);
    }
  }
  // Leak warnings follow the order in which the objects are destroyed.
  TCalcScript engine;
  // With MemoryleakWarning on, each object left at the end adds a warning line naming its class.
  engine.Config().MemoryleakWarning = true;
  // Four objects are created and none is freed, so all four are released and warned about at the
  // end of the run.
  std::unique_ptr<TProgram> program =
      engine.Compile(classes + "var a: TA; a := TC.Create; a := TB.Create; a := TA.Create; a := TC.Create;");
  std::string order;
  // Each class must exist. The hook appends the warning text the engine is expected to emit, in
  // the order the objects are destroyed, so order becomes the exact expected message list.
  for (const char* name : {"TA", "TB", "TC"}) {
    auto* cls = dynamic_cast<TClassSymbol*>(program->RootTable->FindLocal(name));
    ASSERT_NE(cls, nullptr);
    cls->OnObjectDestroy = [&order](TScriptObj& object, rtl::TObject*) {
      order += "Warning: Memoryleak detected (instance of class " + object.ClassSym().Name + ")\n";
    };
  }
  program->Execute();
  // Equality with order shows that warnings come out in destruction order. The count of 4 keeps an
  // empty order from passing unnoticed.
  EXPECT_EQ(fixture::Collect(*program).Messages(), order);
  EXPECT_EQ(std::count(order.begin(), order.end(), '\n'), 4);
}

// Objects' data counts against the data size limit together with the stack.
TEST(CsDeclarations, ObjectDataCountsAgainstTheDataLimit) {
  TCalcScript engine;
  // 1600 bytes at 16 per slot gives the 100 slots the message names, shared by the stack and all
  // live objects.
  engine.Config().MaxDataSize = 100 * 16;  // 100 slots
  const std::string cls = "type TA = class a: array[0..9] of Integer; end; var o: TA; var i: Integer; ";
  // Creating and freeing a ten-element object 100 times stays within the limit. The loop then ends
  // with i at 101, which is printed.
  EXPECT_EQ(fixture::RunScript(engine, cls + "for i := 1 to 100 do begin o := TA.Create; o.Free; end; Print(i)").output,
            "101");
  // Without Free, the objects pile up and exceed the limit before the loop ends, so Print(i) never
  // runs and the only message is the limit error.
  const fixture::RunResult r = fixture::RunScript(engine, cls + "for i := 1 to 100 do o := TA.Create; Print(i)");
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.Messages(), "Error: Maximal data size exceeded (100 Variants)\n");
  // Objects of one slot fill the data to the last one: the objects left at
  // the end have no destructor of their own to make room for, so the
  // failure is told once.
  const fixture::RunResult full =
      fixture::RunScript(engine, "type TB = class x: Integer; end; var b: TB; while true do b := TB.Create");
  EXPECT_EQ(full.Messages(), "Error: Maximal data size exceeded (100 Variants)\n");
}

// A generated tree of classes (depth 6) whose methods override,
// reintroduce, overlap with new virtual methods or redeclare statically.
// Every call of a method M through a variable of class X holding an object
// of class D runs what D's virtual table holds in M's slot; where the
// classes between X and D only override or reintroduce M, the name walk
// (look M up in D, follow overlapped methods while not virtual) finds the
// same method.
TEST(CsDeclarations, DispatchBySlotAgreesWithTheNameWalk) {
  // Classes are numbered as a heap: class c derives from (c − 1) / 2, so 63 classes give a full
  // binary tree of depth 6.
  constexpr int kClasses = 63;  // a binary tree of depth 6
  constexpr int kMethods = 3;
  enum Visible { kNone, kVirtual, kVirtualWithParam, kStatic };
  // For each class and method, what a variable of that class sees by name: nothing, a virtual
  // method without parameters, a virtual method with (x: Integer), or a static method.
  std::vector<std::array<Visible, kMethods>> visible(kClasses);
  uint32_t seed = 12345;
  // A 32-bit linear congruential step that wraps modulo 2^32. Bits 16 and up, taken mod 5, pick a
  // choice from 0 to 4. The fixed seed makes the generated source, and so the counts checked
  // below, the same on every run.
  auto next = [&seed] {
    seed = seed * 1103515245 + 12345;
    return (seed >> 16) % 5;
  };
  std::string source;
  std::string bodies;
  // Class declarations go into source and method bodies into bodies. Bodies are appended after all
  // classes, so every class is declared before any body refers to it. Each body prints its class
  // and method name.
  for (int c = 0; c < kClasses; ++c) {
    const std::string name = "C" + std::to_string(c);
    const int parent = (c - 1) / 2;
    source += "type " + name + " = class" + (c == 0 ? std::string() : "(C" + std::to_string(parent) + ")") + " ";
    for (int m = 0; m < kMethods; ++m) {
      const Visible inherited = c == 0 ? kNone : visible[static_cast<size_t>(parent)][static_cast<size_t>(m)];
      // What this class declares for the method, by the inherited one.
      Visible now = inherited;
      std::string params;
      std::string directive;
      bool declares = true;
      const unsigned choice = next();
      // Per inherited kind, the choice picks a declaration. Under a plain virtual: 0 overrides, 1
      // reintroduces as static, 2 overlaps with a new parameterised virtual, 3 redeclares
      // statically without a directive, and 4 declares nothing. Under a parameterised virtual,
      // only 0 to 2 declare. Under a static, 0 starts a new virtual, 1 redeclares with a parameter
      // while staying static, and the rest declare nothing.
      switch (inherited) {
        case kNone:
          if (choice <= 2) directive = " virtual;", now = kVirtual;
          else if (choice == 3) now = kStatic;
          else declares = false;
          break;
        case kVirtual:
          if (choice == 0) directive = " override;";
          else if (choice == 1) directive = " reintroduce;", now = kStatic;
          else if (choice == 2) params = "(x: Integer)", directive = " virtual;", now = kVirtualWithParam;  // overlap
          else if (choice == 3) now = kStatic;  // overlap without directive
          else declares = false;
          break;
        case kVirtualWithParam:
          if (choice == 0) params = "(x: Integer)", directive = " override;";
          else if (choice == 1) directive = " reintroduce;", now = kStatic;
          else if (choice == 2) directive = " virtual;", now = kVirtual;  // overlap
          else declares = false;
          break;
        case kStatic:
          if (choice == 0) directive = " virtual;", now = kVirtual;
          else if (choice == 1) params = "(x: Integer)";
          else declares = false;
          break;
      }
      visible[static_cast<size_t>(c)][static_cast<size_t>(m)] = now;
      // A class that declares nothing still records the inherited kind in visible, so its children
      // choose by what they actually see.
      if (!declares) continue;
      const std::string method = "M" + std::to_string(m);
      source += "procedure " + method + params + ";" + directive + " ";
      bodies += "procedure " + name + "." + method + params + "; begin Print('" + name + "." + method + " '); end; ";
    }
    source += "end; ";
  }
  source += bodies;

  TCalcScript engine;
  std::unique_ptr<TProgram> compiled = engine.Compile(source);
  ASSERT_EQ(compiled->ProgramState(), psReady) << fixture::Collect(*compiled).Messages();
  // Looks a generated class up by name in the root table. The result is null if the name is absent
  // or not a class.
  auto class_of = [&compiled](int c) {
    return dynamic_cast<TClassSymbol*>(compiled->RootTable->FindLocal("C" + std::to_string(c)));
  };
  // A declaration of M that leaves the name walk on the inherited dispatch target: an override, or
  // an overlap that is not itself virtual. Any other declaration between X and D may make the walk
  // and the slot part ways.
  const auto overrides_only = [](const TMethodSymbol& m) { return m.IsOverride || (m.IsOverlap && !m.IsVirtual); };
  std::string calls;
  std::string expected;
  int agreeing = 0;
  int apart = 0;
  // d starts at x and steps to its left child, 2d + 1. Each such d below x is odd, so d + 1 is its
  // right sibling under the same parent, and every e is a descendant of x. The InheritsFrom check
  // therefore only guards.
  for (int x = 0; x < kClasses; ++x) {
    for (int d = x; d < kClasses; d = 2 * d + 1) {
      // d runs down the leftmost line below x; its right sibling line too.
      for (int e : {d, d == x ? -1 : d + 1}) {
        if (e < 0 || e >= kClasses) continue;
        TClassSymbol* cx = class_of(x);
        TClassSymbol* ce = class_of(e);
        ASSERT_TRUE(cx != nullptr && ce != nullptr);
        if (!ce->InheritsFrom(cx)) continue;
        for (int m = 0; m < kMethods; ++m) {
          const std::string name = "M" + std::to_string(m);
          // M is looked up by name from X, ancestors included. Null means no class up to X
          // declares it, so there is no call to make.
          auto* called = dynamic_cast<TMethodSymbol*>(cx->Members->FindSymbol(name));
          if (called == nullptr) continue;
          // A virtual M dispatches to whatever E's virtual table holds at M's slot. A static M
          // runs itself, whatever the object.
          TMethodSymbol* by_slot = called->VirtualSlot >= 0
                                       ? ce->VirtualTable[static_cast<size_t>(called->VirtualSlot)]
                                       : called;
          // The parameterised variants take one argument, so the script passes 1 to them.
          const std::string arg = called->Params->Count() == 1 ? "(1)" : "";
          calls += "v := C" + std::to_string(e) + ".Create; C" + std::to_string(x) + "(v)." + name + arg + "; v.Free; ";
          expected += by_slot->ClassSym->Name + "." + name + " ";
          // Static calls have no slot to compare with the walk, so they are only added to the
          // script run below.
          if (called->VirtualSlot < 0) continue;
          auto* walk = dynamic_cast<TMethodSymbol*>(ce->Members->FindSymbol(name));
          while (walk != nullptr && !walk->IsVirtual && !walk->IsOverride && walk->IsOverlap) walk = walk->ParentMeth;
          bool plain_path = true;
          // The path from E up to X, excluding X, is plain when each class on it either leaves M
          // undeclared or declares it as an override or a non-virtual overlap.
          for (TClassSymbol* c = ce; c != cx; c = c->Parent) {
            auto* own = dynamic_cast<TMethodSymbol*>(c->Members->FindLocal(name));
            if (own != nullptr && !overrides_only(*own)) plain_path = false;
          }
          if (plain_path) {
            EXPECT_EQ(walk, by_slot) << "C" << x << " holding C" << e << ", " << name;
            ++agreeing;
          } else {
            ++apart;
          }
        }
      }
    }
  }
  // With the fixed seed these totals are fixed. The thresholds show that both the agreeing and the
  // divergent branches were really taken.
  EXPECT_GT(agreeing, 20);
  EXPECT_GT(apart, 5);
  // The run takes the slots: each call prints the method its slot holds.
  std::unique_ptr<TProgram> program = engine.Compile(source + "var v: C0; " + calls);
  ASSERT_EQ(program->ProgramState(), psReady) << fixture::Collect(*program).Messages();
  program->Execute();
  const fixture::RunResult r = fixture::Collect(*program);
  EXPECT_EQ(r.output, expected);
}

// Ancestor walks, compatibility and virtual tables loop instead of
// recursing: a deep hierarchy compiles and runs on a small thread stack.
TEST(CsDeclarations, ChainOfTenThousandClassesOnASmallStack) {
  // Only C0 declares M. Each of the 9999 subclasses adds nothing, so c.M must reach C0's body
  // through the whole chain, and C9999 must inherit from C5000.
  std::string source = "type C0 = class procedure M; virtual; end; procedure C0.M; begin Print(0); end; ";
  for (int i = 1; i < 10000; ++i) {
    source += "type C" + std::to_string(i) + " = class(C" + std::to_string(i - 1) + ") end; ";
  }
  source += "var c: C0; c := C9999.Create; c.M; Print(c is C5000); c.Free";
  // Hands the source in and the result out across the thread. The captureless lambda converts to
  // the plain function pointer that pthread_create takes.
  struct Job {
    const std::string* source;
    fixture::RunResult result;
  } job{&source, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 256 KiB is the thread's whole stack. A compile or run that recursed once per ancestor level
  // would need far more for 10000 levels.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    auto* j = static_cast<Job*>(arg);
    j->result = RunScript(*j->source);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
  // Joining before reading job.result ensures that the thread has finished writing it.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(job.result.output, "0True");
  EXPECT_EQ(job.result.Messages(), "");
}

}  // namespace
}  // namespace cs
