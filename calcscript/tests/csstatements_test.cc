// Scripts run with and without coOptimize: output and messages per case.
#include <gtest/gtest.h>

#include "calcscript/tests/cs_support.h"

namespace cs {
namespace {

using fixture::RunCases;
using fixture::RunScript;

// Integers are 32-bit and wrap without a message: 2147483647 + 1 gives -2147483648, -2147483647 -
// 2 wraps to 2147483647, and 65536 * 65536 is 2^32, which wraps to 0. Floats print with a decimal
// comma and drop the fraction when it is whole, so 7 / 2 shows 3,5 and a Float holding 2 shows 2.
TEST(CsOperators, ValuesOfEachBaseType) {
  // Each case is a script and its expected output; a third text, where present, is the expected
  // messages. div and mod truncate toward zero (-7 mod 3 is -1), and and, or, xor and not act
  // bitwise on integers (6 and 3 is 2, 6 xor 3 is 5, not 0 is -1). The Variant '10' > 9 comes out
  // True, so the text is compared as a number. 1 = 1 = true reads left to right as (1 = 1) = true.
  // Objects compare by reference, so two separate T.Create results are unequal.
  RunCases({
      {"Print(1 + 2 * 3)", "7"},
      {"Print(-2 * 3)", "-6"},
      {"Print(7 div 2); Print(' '); Print(-7 mod 3)", "3 -1"},
      {"Print(7 / 2)", "3,5"},
      {"Print(1 + 0.5)", "1,5"},
      {"Print(2147483647 + 1)", "-2147483648"},
      {"Print(-2147483647 - 2)", "2147483647"},
      {"Print(65536 * 65536)", "0"},
      {"Print('a' + 'b')", "ab"},
      {"Print(1 + '2')", "3"},
      {"Print(true and false); Print(true or false); Print(true xor true)", "FalseTrueFalse"},
      {"Print(6 and 3); Print(' '); Print(6 or 3); Print(' '); Print(6 xor 3)", "2 7 5"},
      {"Print(not true); Print(not 0)", "False-1"},
      {"Print(1 < 2); Print('b' > 'a'); Print(1.5 >= 2); Print(2 = 2.0); Print(1 <> 1)", "TrueTrueFalseTrueFalse"},
      {"Print(1 = 1 = true)", "True"},
      {"Print(Float(3) / 2)", "1,5"},
      {"var v: Variant; v := 5; Print(v * 2 + 1)", "11"},
      {"var v: Variant; v := 'x'; Print(v + 'y')", "xy"},
      {"var v, w: Variant; v := 5; w := 7; Print(v < w); Print(v = w); Print(w >= v); Print(v <> 5); Print(v > -3)",
       "TrueFalseTrueFalseTrue"},
      {"var v, w: Variant; v := -2147483647 - 1; w := 2147483647; Print(v < w); Print(w > v); Print(v = v)",
       "TrueTrueTrue"},
      {"var v, w: Variant; v := 5; w := 5.5; Print(v < w); v := '10'; w := 9; Print(v > w)", "TrueTrue"},
      {"type T = class end; var a, b: T; Print(a = nil); a := T.Create; b := a; Print(a = b); Print(a <> nil); "
       "b := T.Create; Print(a = b); Print(a <> b); a.Free; b.Free",
       "TrueTrueTrueFalseTrue"},
      {"var f: Float; f := 2; Print(f)", "2"},
  });
}

// Float arithmetic and comparisons over operands of every kind the typed
// nodes read directly (constants, variables, parameters by value and by
// reference, record fields, elements, dates) and through their nodes
// (calls, a raise in one included).
TEST(CsOperators, FloatOperandsOfEveryKind) {
  // P(y, 3, 0.5) makes a = 2 * 3 = 6, then 6,5, which reaches y through the var parameter. In the
  // Integer conversion case n = 2, m = 3, k = 6 and j = 3, so x = 0,5 + 1,5 = 2, adding 6 / 3
  // gives 4, and subtracting 3 * 2 gives -2. Power(2, -6) * 64 is 1, 6 < 3 + 3 is False, and g = 2
  // * 1,5 + 2 = 5. Texts convert with a decimal comma, so '2,5' and '10' sum to 12,5. When F
  // raises, neither the product nor the comparison is reached, so each handler prints 'no'.
  RunCases({
      {"var x: Float = 1.5; var i: Integer = 2; Print(x < i); Print(i * 1.25 = 2.5); Print(x >= 1.5); "
       "Print(0.5 <> x)",
       "TrueTrueTrueTrue"},
      {"procedure P(var a: Float; const b: Float; c: Float); begin a := a * b; a := a + c; "
       "if a > b then Print(a) end; var y: Float = 2; P(y, 3, 0.5); Print(' '); Print(y)",
       "6,5 6,5"},
      {"type TR = record A: Float; B: Integer; end; function Less(const p, q: TR): Boolean; "
       "begin Result := p.A < q.A; if p.A = q.A then Result := p.B < q.B; end; var r, s: TR; "
       "r.A := 1.5; r.B := 2; s.A := 1.5; s.B := 1; Print(Less(r, s)); Print(Less(s, r))",
       "FalseTrue"},
      {"var a: array[0..2] of Float; a[1] := 2.5; a[2] := a[1] * 2; Print(a[2] > a[1]); Print(a[0] = 0)", "TrueTrue"},
      {"function F(x: Float): Float; begin Result := x / 2; end; var y: Float; y := F(3) * F(1); Print(y); "
       "Print(F(1) < 0.6)",
       "0,75True"},
      // Integer variables of every kind converted to Float (locals, parameters
      // by value and by reference, globals) as operands and as arguments.
      {"procedure P(var n: Integer; const m: Integer; k: Integer); var j: Integer; x: Float; begin j := 3; "
       "x := n / 4 + m * 0.5; x := x + k / j; x := x - Float(j) * Float(n); Print(x); Print(' '); "
       "Print(Power(n, -k) * 64); Print(' '); Print(Float(k) < Float(m) + j); end; var a: Integer = 2; var g: Float; "
       "P(a, 3, 6); g := a * 1.5 + a; Print(' '); Print(g)",
       "-2 1 False 5"},
      // A conversion of a text or Variant variable gives a number, compared
      // as numbers are, or fails where the text is none.
      {"procedure P(var t: String); var s: String; v: Variant; begin s := '2,5'; v := '10'; Print(Float(s) < 3); "
       "Print(Float(v) > 9.5); Print(Float(t) = 0.25); Print(Float(s) + Float(v)); end; var w: String = '0,25'; "
       "P(w); Print(Float(w) >= 0.25)",
       "TrueTrueTrue12,5True"},
      {"procedure P; var s: String; begin s := 'x'; Print(Float(s) < 3); end; P", "",
       "Runtime Error: Invalid variant type conversion [line: 1, column: 45]\n"},
      {"var d: DateTime; d := EncodeDate(2026, 1, 1); Print(d > EncodeDate(2025, 12, 31)); Print(d - 1 < d); "
       "Print(d - 0.5 = d)",
       "TrueTrueFalse"},
      {"var x: Float = 1e308; var y: Float; y := x * 10", "",
       "Runtime Error: Floating point overflow [line: 1, column: 39]\n"},
      {"var x: Float = 1e308; Print(x * 10 > 1)", "", "Runtime Error: Floating point overflow [line: 1, column: 23]\n"},
      {"function F: Float; begin raise Exception.Create('no'); end; var y: Float; try y := F * 2.0; except "
       "on E: Exception do Print(E.Message); end; try if F > 1 then Print('x'); except on E: Exception do "
       "Print(E.Message); end",
       "nono"},
      {"function F: Float; begin raise Exception.Create('no'); end; var y: Float; y := 1.5 + F", "",
       "Runtime Error: User defined exception! no [line: 1, column: 26]\n"},
  });
}

// Comparisons of texts, which read variables, elements and fields where
// they lie: of every kind of operand, Cyrillic ordered as before, an empty
// text, a right operand whose index runs a call that changes the left
// (compared as it was before the call), and a bound exceeded on either side.
TEST(CsOperators, TextComparisonsOfEveryKind) {
  // In the call case, F sets s to 'zzz' while the right operand's index is worked out. s = a[F]
  // still prints True because s was read as 'abc', and the following s = a[0] sees 'zzz'. The
  // Cyrillic expectations put ё after е, and lowercase before capital ('елка' < 'Елка'). An
  // unassigned String equals '' and sorts before 'a'.
  RunCases({
      {"var s, t: String; s := 'abc'; t := 'abd'; Print(s < t); Print(s = t); Print(s <> t); Print(t >= s); "
       "Print(s <= s); Print(t > s)",
       "TrueFalseTrueTrueTrueTrue"},
      {"type TR = record Name: String; end; var a: array[0..1] of String; var r: TR; var i: Integer; "
       "a[0] := 'x'; a[1] := 'y'; r.Name := 'y'; i := 1; Print(a[i] = r.Name); Print(r.Name > a[0]); "
       "Print(a[0] = 'x'); Print(a[i] <> a[0])",
       "TrueTrueTrueTrue"},
      {"var s, e: String; Print(s = ''); Print(s < 'a'); Print(s = e); Print(e >= s)", "TrueTrueTrueTrue"},
      {"var a, b, c: String; a := 'ёлка'; b := 'елка'; c := 'Елка'; Print(a > b); Print(a = b); "
       "Print(b < c); Print(c = b); Print('ёлка' > 'елка'); Print('елка' < 'Елка')",
       "TrueFalseTrueFalseTrueTrue"},
      {"var s: String; var a: array[0..1] of String; function F: Integer; begin s := 'zzz'; Result := 0; "
       "end; s := 'abc'; a[0] := 'abc'; Print(s = a[F]); Print(s = a[0])",
       "TrueFalse"},
      {"type TC = class Name: String; end; var c: TC; var s: String; c := TC.Create; c.Name := 'n'; "
       "s := 'n'; Print(c.Name = s); Print(s = c.Name); Print(c.Name < s); c.Free",
       "TrueTrueFalse"},
      {"var d: array of String; var k: Integer; d := ['p', 'q']; k := 1; Print(d[k] = 'q'); "
       "Print(d[0] < d[k]); Print(d[k] = d[1])",
       "TrueTrueTrue"},
      {"var a: array[0..1] of String; var i: Integer; var s: String; i := 5; Print(a[i] = s)",
       "", "Runtime Error: Upper bound exceeded! Index 0 [line: 1, column: 78]\n"},
      {"function Same(var x: String; const y: String): Boolean; begin Result := x = y; end; "
       "var p, q: String; p := 'a'; q := 'a'; Print(Same(p, q)); q := 'b'; Print(Same(q, p))",
       "TrueFalse"},
      {"var a: array[0..1] of String; var i: Integer; var s: String; i := 0; s := 'x'; a[0] := 'x'; i := 7; "
       "Print(s = a[i])",
       "", "Runtime Error: Upper bound exceeded! Index 0 [line: 1, column: 113]\n"},
  });
}

// = and <> of texts with a constant on the right, whatever the left is (a
// call, a character, a Variant holding a number), and of texts of the same
// length that differ only where the collation still tells them apart.
TEST(CsOperators, TextEqualityOfEveryKind) {
  // A Variant holding 12 equals the text '12' on either side and differs from '12,5'. Case
  // matters: 'еж' is not 'Еж', and UpperCase('Policy') <> 'POLICY' is False. An unset record field
  // equals both '' and an unset String variable.
  RunCases({
      {"function F: String; begin Result := 'ab'; end; Print(F = 'ab'); Print(F <> 'ab'); Print(F = 'abc'); "
       "Print(F = '')",
       "TrueFalseFalseFalse"},
      {"var s: String = 'Policy'; Print(s[1] = 'P'); Print(UpperCase(s) <> 'POLICY'); Print(s = 'policy')",
       "TrueFalseFalse"},
      {"var v: Variant = 12; Print(v = '12'); Print(v <> '12,5'); Print('12' = v)", "TrueTrueTrue"},
      {"var a, b: String; a := 'ёж'; b := 'еж'; Print(a = b); Print(a <> b); Print(a = 'ёж'); Print(b = 'Еж')",
       "FalseTrueTrueFalse"},
      {"type TR = record Code: String; end; var r: TR; var e: String; Print(r.Code = ''); Print(r.Code = e); "
       "r.Code := 'x'; Print(r.Code <> '')",
       "TrueTrueTrue"},
  });
}

// Each position is that of the Print that holds the failing operation: column 17 follows the 16
// characters of 'var z: Integer; '. m div -1 with m = -2147483648 would be 2147483648, which no
// 32-bit integer holds, so it raises instead of wrapping as + and * do.
TEST(CsOperators, RunTimeFailures) {
  // The last case shows that 1 div 0 in a branch never taken compiles and never runs. A constant
  // declared as 1 div 0 is refused while compiling, as the compile checks below show.
  RunCases({
      {"var z: Integer; Print(1 div z)", "", "Runtime Error: Division by zero [line: 1, column: 17]\n"},
      {"var z: Integer; Print(1 mod z)", "", "Runtime Error: Division by zero [line: 1, column: 17]\n"},
      {"var m: Integer; m := -2147483647 - 1; Print(m div -1)", "", "Runtime Error: Integer overflow [line: 1, column: 39]\n"},
      {"var z: Float; Print(1 / z)", "", "Runtime Error: Floating point division by zero [line: 1, column: 15]\n"},
      {"if false then Print(1 div 0); Print('ok')", "ok"},
  });
}

// and binds tighter than >, so a > 0 and b > 0 reads as (a > (0 and b)) > 0. The outer comparison
// of a Boolean with 0 is refused at its > sign, column 35.
TEST(CsOperators, CompileTimeTypeChecks) {
  // Mixing text or Boolean with arithmetic ('a' - 1, -'a', true - 'a') passes the compiler and
  // fails only when run, placed at column 1 on the Print. An object plus a number is reported as
  // incompatible operands, and an object times a number as invalid operands. Float(3) converts,
  // but Integer(3) is an unknown type. A type mismatch that RunCases meets at compile time gives
  // that one message and no run.
  RunCases({
      {"var a, b: Integer; if a > 0 and b > 0 then Print(1)", "",
       "Syntax Error: Invalid Operands [line: 1, column: 35]\n"},
      {"Print('a' - 1)", "", "Runtime Error: Invalid variant type conversion [line: 1, column: 1]\n"},
      {"Print(-'a')", "", "Runtime Error: Invalid variant type conversion [line: 1, column: 1]\n"},
      {"Print(true - 'a')", "", "Runtime Error: Invalid variant type conversion [line: 1, column: 1]\n"},
      {"var e: Exception; Print(e + 1)", "", "Syntax Error: Incompatible operands [line: 1, column: 27]\n"},
      {"var e: Exception; Print(e * 1)", "", "Syntax Error: Invalid Operands [line: 1, column: 27]\n"},
      {"var i: Integer; i := 'x'", "", "Syntax Error: Incompatible types: Cannot assign \"String\" to \"Integer\" [line: 1, column: 19]\n"},
      {"if 1 then Print(1)", "", "Syntax Error: Boolean expected [line: 1, column: 4]\n"},
      {"x := 1", "", "Syntax Error: Unknown name \"x\" [line: 1, column: 1]\n"},
      {"const C = 5; C := 1", "", "Syntax Error: Can't assign a value to the left-side argument! [line: 1, column: 16]\n"},
      {"var x: Integer; x + 1", "", "Syntax Error: Invalid Instruction - function or assignment expected [line: 1, column: 19]\n"},
      {"var i: Integer; for i = 1 to 2 do Print(i)", "", "Syntax Error: \"=\" expected [line: 1, column: 23]\n"},
      {"Print(1) Print(2)", "", "Syntax Error: \";\" expected. [line: 1, column: 10]\n"},
      {"const C = 1 div 0;", "", "Syntax Error: Division by zero [line: 1, column: 11]\n"},
      {"const C: Integer = 'x';", "", "Syntax Error: Incompatible types: Cannot assign \"String\" to \"Integer\" [line: 1, column: 23]\n"},
      {"var x: Integer; const C = x;", "", "Syntax Error: Constant value expected [line: 1, column: 27]\n"},
      {"const C = 2 * 3; Print(C)", "6"},
      {"Print(Integer(3))", "", "Syntax Error: Unknown type \"Integer\" [line: 1, column: 7]\n"},
  });
}

// Each column is that of the token found where the missing word was expected: in 'if true
// Print(1)', column 9 is the P of Print.
TEST(CsCompiler, SyntaxMessages) {
  // A forward declaration whose body differs in result type and parameter name gets both messages,
  // at column 65, the body's result type. A body with another parameter count, or of the other
  // routine kind, gets a single message.
  RunCases({
      {"if true Print(1)", "", "Syntax Error: Then expected [line: 1, column: 9]\n"},
      {"while true Print(1)", "", "Syntax Error: DO expected [line: 1, column: 12]\n"},
      {"case 1 Print(1)", "", "Syntax Error: OF expected [line: 1, column: 8]\n"},
      {"case 1 of 1 Print(1) end", "", "Syntax Error: Colon \":\" expected [line: 1, column: 13]\n"},
      {"begin Print(1)", "", "Syntax Error: End of block expected [line: 1, column: 14]\n"},
      {"var i: Integer; for i := 1 upto 2 do", "", "Syntax Error: TO or DOWNTO expected [line: 1, column: 28]\n"},
      {"const C = 1; for C := 1 to 2 do", "", "Syntax Error: Variable expected [line: 1, column: 20]\n"},
      {"function F: Integer; begin end; var i: Integer; for F := 1 to 2 do", "",
       "Syntax Error: Variable expected [line: 1, column: 55]\n"},
      {"var : Integer", "", "Syntax Error: Name expected [line: 1, column: 5]\n"},
      {"var x Integer", "", "Syntax Error: Colon \":\" expected [line: 1, column: 7]\n"},
      {"var x: Nothing", "", "Syntax Error: Type \"Nothing\" not found [line: 1, column: 8]\n"},
      {"var x: Print", "", "Syntax Error: Print is not a Type! [line: 1, column: 8]\n"},
      {"var x, y: Integer = 1", "", "Syntax Error: \";\" expected. [line: 1, column: 19]\n"},
      {"Print((1)", "", "Syntax Error: \")\" expected. [line: 1, column: 9]\n"},
      {"Print(1 + )", "", "Syntax Error: Expression expected [line: 1, column: 11]\n"},
      {"procedure P; Print(1)", "", "Syntax Error: BEGIN expected [line: 1, column: 14]\n"},
      {"function F(a: Integer): Float; forward; function F(b: Integer): Integer; begin end;", "",
       "Syntax Error: Result type should be \"Float\" [line: 1, column: 65]\n"
       "Syntax Error: Parameter 0 - Name \"a\" expected [line: 1, column: 65]\n"},
      {"procedure P(a: Integer); forward; procedure P; begin end;", "",
       "Syntax Error: Expected 1 parameters (instead of 0) [line: 1, column: 46]\n"},
      {"procedure P; forward; function P: Integer; begin end;", "",
       "Syntax Error: Declaration should be PROCEDURE! [line: 1, column: 35]\n"},
      {"var x: Integer; var x: Integer;", "", "Syntax Error: Name \"x\" already exists [line: 1, column: 24]\n"},
      {"{$Z}Print(1)", "", "Syntax Error: Compilerswitch \"Z\" unknown [line: 1, column: 3]\n"},
  });
}

// A for loop that runs to its end leaves its variable one past the last value (1 to 3 ends at 4).
// An empty range leaves it untouched (still 0), and a break leaves it where it stopped (2). A loop
// ending at 2147483647 leaves it there rather than wrapping. Assigning the variable in the body (i
// := 10) does not change the count: there are still three passes.
TEST(CsStatements, ControlFlow) {
  // A continue in repeat goes to the until test, which ends the loop at 1. Case labels are tried
  // in order: for 2 the label 2, 4 comes before 1..3, hence "rbrb", and the reversed range 3..1
  // matches nothing. The label 2 matches the Float 2.0, and the else goes with the nearest if. A
  // break outside any loop at the outermost level is an Info message with no position, not an
  // error.
  RunCases({
      {"var i: Integer; for i := 1 to 0 do Print(i); Print(i)", "0"},
      {"var i: Integer; for i := 1 to 3 do Print(i); Print(i)", "1234"},
      {"var i: Integer; for i := 3 downto 1 do begin Print(i); if i = 2 then break; end; Print(i)", "322"},
      {"var i: Integer; for i := 1 to 5 do begin if i mod 2 = 0 then continue; Print(i); end", "135"},
      {"var i, n: Integer; for i := 2147483646 to 2147483647 do n := n + 1; Print(n); Print(' '); Print(i)",
       "2 2147483647"},
      {"var i, n: Integer; for i := -2147483647 - 1 downto -2147483647 - 1 do n := n + 1; Print(n)", "1"},
      {"var i, n: Integer; for i := 1 to 3 do begin i := 10; n := n + 1; end; Print(n)", "3"},
      {"var i: Integer; while i < 3 do i := i + 1; Print(i)", "3"},
      {"var i: Integer; repeat i := i + 1; if i = 1 then continue; until true; Print(i)", "1"},
      {"var i: Integer; while true do begin i := i + 1; if i > 4 then break; end; Print(i)", "5"},
      {"var i: Integer; for i := 1 to 6 do case i of 1..3: Print('a'); 5: Print('b'); else Print('-'); end",
       "aaa-b-"},
      {"case 2.0 of 1, 2: Print('x'); end", "x"},
      {"var i: Integer; for i := 0 to 4 do case i of 3..1: Print('never'); 2, 4: Print('b'); 1..3: Print('r'); end",
       "rbrb"},
      {"var v: Variant = 'b'; case v of 'a'..'c': Print('abc'); end", "abc"},
      {"if true then if false then Print(1) else Print(2)", "2"},
      {"begin var x: Integer = 3; Print(x); end", "3"},
      {"exit; Print(1)", ""},
      {"break", "", "Info: break without for/while/repeat or case\n"},
  });
}

// A case over a String with constant labels: single texts and ranges, the
// value a variable, a const parameter, a call or a character; a Variant
// value holding a number; texts of one length the collation orders.
TEST(CsStatements, CaseOverTexts) {
  // Factor picks by code, and a code matching no label falls to else and gives 1. The range
  // 'a'..'f' takes 'c' (0,5) but not 'ff', which sorts after 'f'. Matching is exact, so 'MS',
  // lowercase 'spb' and '' give 1.
  const std::string region =
      "function Factor(const code: String): Float; begin case code of 'MSK', 'MO': Result := 1.8; "
      "'SPB': Result := 1.6; 'a'..'f': Result := 0.5; else Result := 1; end; end; ";
  // s[1] is the character 'K' and UpperCase(s) is 'KASKO', so both cases match. In the Cyrillic
  // loop 'ёж' and 'еж' hit their own labels, and 'Еж' falls in 'Еж'..'Ез'. The Variant 7 matches
  // the label '7'. In the last case the chosen branch sets s to 'a', yet no other branch runs
  // afterwards, so the output is 'b' then 'a'.
  RunCases({
      {region + "Print(Factor('MSK')); Print(' '); Print(Factor('MO')); Print(' '); Print(Factor('SPB')); "
                "Print(' '); Print(Factor('MS')); Print(' '); Print(Factor('c')); Print(' '); Print(Factor('ff'))",
       "1,8 1,8 1,6 1 0,5 1"},
      {region + "var s: String; s := 'spb'; Print(Factor(s)); s := ''; Print(Factor(s))", "11"},
      {"var s: String = 'Kasko'; case s[1] of 'O': Print('o'); 'K': Print('k'); end; case UpperCase(s) of "
       "'KASKO': Print('!'); end",
       "k!"},
      {"var s: String; var i: Integer; for i := 1 to 3 do begin case i of 1: s := 'ёж'; 2: s := 'еж'; else s := 'Еж'; "
       "end; case s of 'еж': Print('e'); 'ёж': Print('yo'); 'Еж'..'Ез': Print('E'); end; end",
       "yoeE"},
      {"var v: Variant = 7; case v of '7': Print('seven'); else Print('other'); end", "seven"},
      {"var s: String = 'b'; case s of 'a': Print('a'); 'b': begin s := 'a'; Print('b'); end; 'c': Print('c'); end; "
       "Print(s)",
       "ba"},
  });
}

// Strings stored and passed without a conversion: a parameter is a copy of
// its argument (changing either later leaves the other), assignments
// between variables of the running frame, of an enclosing level, elements
// and fields, and a Variant holding a number stored in a String.
TEST(CsStatements, TextsStoredAndPassed) {
  // Q's assignment to t leaves its const parameter s printing 'a', hence "achanged". P called
  // twice appends '1' to g each time (glob1, then glob11), reading and writing the global through
  // a local. s := s changes nothing, and t := t + 'y' does not reach s. A Variant holding 12
  // stored in a String gives '12'.
  RunCases({
      {"var t: String = 'a'; procedure P(s: String); begin s := s + 'x'; Print(s); end; P(t); Print(t)", "axa"},
      {"var t: String = 'a'; procedure Q(const s: String); begin t := 'changed'; Print(s); end; Q(t); Print(t)",
       "achanged"},
      {"procedure P(s: String); begin Print(s); end; var i: Integer = 5; P(IntToStr(i) + '!'); P('c')", "5!c"},
      {"var g: String = 'glob'; procedure P; var l: String; begin l := g; l := l + '1'; g := l; end; P; P; Print(g)",
       "glob11"},
      {"var s, t: String; s := 'x'; t := s; s := s; t := t + 'y'; Print(s); Print(t)", "xxy"},
      {"type TR = record N: String; end; var a: array[0..1] of String; var r: TR; var s: String = 'q'; "
       "a[1] := s; r.N := a[1]; s := r.N + 'w'; Print(a[1]); Print(r.N); Print(s)",
       "qqqw"},
      {"var v: Variant = 12; var s: String; s := v; Print(s + '!')", "12!"},
  });
}

// Elements of a static array that is a variable of an enclosing level (a
// table the script's functions read and write): records, two dimensions,
// a nested procedure's outer local, and the bounds checked as always.
TEST(CsStatements, ElementsOfEnclosingLevels) {
  // Walk(1, 4) follows Next through classes 1, 2, 3, 1 and sums 1,5 + 0,5 + 2 + 1,5 = 5,5. Sum
  // adds m[1][i] = 10 + i and m[0, i] = i over i = 0..2, which is 33 + 3 = 36, so m[0, i] and
  // m[0][i] index alike. Rate(14) is rates[1] * (1 + loads[2] * 0,5) = 2 * 2 = 4. Get(1) prints 8
  // before Get(2) fails. A dynamic array never assigned is an invalid reference rather than a
  // bound error. Each position is the index inside the function, not the caller's call.
  RunCases({
      {"type TC = record Coeff: Float; Next: Integer; end; var t: array[1..3] of TC; "
       "procedure SetClass(c: Integer; k: Float; n: Integer); begin t[c].Coeff := k; t[c].Next := n; end; "
       "function Walk(c, steps: Integer): Float; var i: Integer; begin Result := 0; for i := 1 to steps do "
       "begin Result := Result + t[c].Coeff; c := t[c].Next; end; end; "
       "SetClass(1, 1.5, 2); SetClass(2, 0.5, 3); SetClass(3, 2, 1); Print(Walk(1, 4))",
       "5,5"},
      {"var m: array[0..1] of array[0..2] of Integer; procedure Fill; var i, k: Integer; begin for i := 0 to 1 do "
       "for k := 0 to 2 do m[i][k] := i * 10 + k; end; function Sum: Integer; var i: Integer; begin Result := 0; "
       "for i := 0 to 2 do Result := Result + m[1][i] + m[0, i]; end; Fill; Print(Sum)",
       "36"},
      {"procedure Outer; var a: array[0..3] of String; i: Integer; begin procedure Inner(k: Integer); begin "
       "a[k] := a[k - 1] + 'x'; end; a[0] := 'o'; for i := 1 to 3 do Inner(i); Print(a[3]); end; Outer",
       "oxxx"},
      {"var rates: array of Float; var loads: array of Integer; function Rate(age: Integer): Float; "
       "begin Result := rates[age div 10] * (1 + loads[age mod 3] * 0.5); end; rates := [1, 2, 4]; "
       "loads := [0, 1, 2]; Print(Rate(5)); Print(' '); Print(Rate(14)); Print(' '); Print(Rate(29))",
       "2 4 8"},
      {"var d: array of Integer; function Get(i: Integer): Integer; begin Result := d[i]; end; d := [7, 8]; "
       "Print(Get(1)); Print(Get(2))",
       "8", "Runtime Error: Upper bound exceeded! Index 0 [line: 1, column: 79]\n"},
      {"var d: array of Integer; function Get(i: Integer): Integer; begin Result := d[i]; end; Print(Get(0))", "",
       "Runtime Error: Invalid array reference [line: 1, column: 79]\n"},
      {"var a: array[1..3] of Integer; function Get(i: Integer): Integer; begin Result := a[i]; end; Print(Get(0))",
       "", "Runtime Error: Lower bound exceeded! Index 0 [line: 1, column: 85]\n"},
      {"var a: array[1..3] of Integer; procedure Put(i: Integer); begin a[i] := 1; end; Put(3); Put(4)", "",
       "Runtime Error: Upper bound exceeded! Index 0 [line: 1, column: 67]\n"},
  });
}

// Elements of open array parameters, of a static array and of a
// constructor, read as Float and Integer, and the bounds checked.
TEST(CsStatements, ElementsOfOpenArrayParameters) {
  // Sum uses k.High as the last index, so [1.5, 2, 0.25] sums to 3,75. At(a, 1) + At([5, 6], 0) is
  // 9 + 5 = 14. At(a, 3) fails after "3,75 14 " has been printed: the static array passed as an
  // open array keeps its three elements, 0..2, as the bound.
  RunCases({
      {"function Sum(const k: array of Float): Float; var i: Integer; begin Result := 0; for i := 0 to k.High do "
       "Result := Result + k[i]; end; function At(const v: array of Integer; i: Integer): Integer; begin "
       "Result := v[i]; end; var a: array[0..2] of Integer; a[0] := 4; a[1] := 9; a[2] := 2; "
       "Print(Sum([1.5, 2, 0.25])); Print(' '); Print(At(a, 1) + At([5, 6], 0)); Print(' '); Print(At(a, 3))",
       "3,75 14 ", "Runtime Error: Upper bound exceeded! Index 0 [line: 1, column: 215]\n"},
  });
}

// A block's names are its own from its first declaration on; before it,
// and in blocks that declare nothing, names are those around.
TEST(CsStatements, BlockScopes) {
  // In the second case the inner block before the declaration prints the outer 1, and the one
  // after it prints 5. An inner const x = 'c' hides the variable only inside its own block. A
  // handler's E does not clash with a variable E declared later in the same block. A second y in
  // one block is refused at that second name, column 30.
  RunCases({
      {"var x: Integer = 1; begin Print(x); var x: Integer = 2; Print(x); end; Print(x)", "121"},
      {"var x: Integer = 1; begin begin Print(x); end; var x: Integer = 5; begin Print(x); end; end; Print(x)",
       "151"},
      {"procedure P; begin var a: Integer = 1; begin var a: Integer = 2; Print(a); end; Print(a); end; P", "21"},
      {"var x: Integer = 1; begin begin const x = 'c'; Print(x); end; Print(x); end; Print(x)", "c11"},
      {"begin try raise Exception.Create('m'); except on E: Exception do Print(E.Message); end; var E: Integer = 4; "
       "Print(E); end",
       "m4"},
      {"begin var y: Integer; var y: Integer; end", "", "Syntax Error: Name \"y\" already exists [line: 1, column: 30]\n"},
  });
}

TEST(CsStatements, ProceduresAndParameters) {
  // P(x, 2, 3) gives a = 1 + 2 + 3 = 6, and c := 0 changes only the copy. F(10) is 10! = 3628800.
  // A break inside a procedure called from a loop is not the loop's break: it fails when run and
  // is placed at the call P, column 67. A var parameter needs a variable, so a constant or an
  // expression is refused while compiling. An Integer passed to a Float parameter prints 3 / 2 as
  // 1,5.
  RunCases({
      {"procedure P(var a: Integer; const b: Integer; c: Integer); begin a := a + b + c; c := 0; end; "
       "var x: Integer = 1; P(x, 2, 3); Print(x)",
       "6"},
      {"function F(n: Integer): Integer; begin Result := 1; if n > 1 then Result := n * F(n - 1); end; Print(F(10))",
       "3628800"},
      {"function F: Integer; begin Result := 1; exit; Result := 2; end; Print(F)", "1"},
      {"procedure P; forward; procedure Q; begin P; end; procedure P; begin Print('p'); end; Q", "p"},
      {"procedure Outer; var a: Integer; begin procedure Inner; begin a := a + 1; end; Inner; Inner; Print(a); end; Outer",
       "2"},
      {"procedure P; begin break; end; var i: Integer; for i := 1 to 2 do P", "",
       "Runtime Error: break without for/while/repeat or case [line: 1, column: 67]\n"},
      {"procedure P(var a: Integer); begin end; P(1)", "",
       "Syntax Error: Argument 0 cannot be passed as Var-parameter [line: 1, column: 43]\n"},
      {"procedure P(var a: Integer); begin end; var x: Integer; P(x + 1)", "",
       "Syntax Error: Argument 0 cannot be passed as Var-parameter [line: 1, column: 61]\n"},
      {"procedure P(a: Integer); begin end; P(1, 2)", "", "Syntax Error: Too many arguments! [line: 1, column: 37]\n"},
      {"procedure P(a: Float); begin Print(a / 2); end; P(3)", "1,5"},
      {"procedure P; begin end; procedure P; begin end;", "",
       "Syntax Error: Name \"P\" already exists [line: 1, column: 35]\n"},
  });
}

// Every call starts its locals of every kind afresh, whatever an earlier or
// an enclosing call left in them, and whether or not a record or an array
// is among them.
TEST(CsStatements, LocalsStartAfreshInEveryCall) {
  // In the first case F(2) prints its defaults, then recurses to F(1) and F(0), each printing
  // defaults again. F(0) returns 0, F(1) returns 1 and F(2) returns 1 + 2 = 3. Print(F(2)) writes
  // 3 just before F(1)'s own call prints its defaults, hence "30/0//". A zero DateTime prints as
  // 30.12.1899. Outer called twice prints 2 each time, because a and Inner's b both start at 0, so
  // a = 1 + 1.
  RunCases({
      {"function F(n: Integer): Integer; var i: Integer; r: Float; s: String; b: Boolean; d: DateTime; v: Variant; "
       "begin Print(IntToStr(i) + '/' + FloatToStr(r) + '/' + s + '/'); Print(b); Print('/'); Print(d); Print('/'); "
       "Print(v); Print(';'); i := n; r := n / 2; s := 'x'; b := true; d := EncodeDate(2000, 1, 1); v := n; "
       "if n > 0 then Result := F(n - 1) + i else Result := i; end; Print(F(2)); Print(F(1))",
       "0/0//False/30.12.1899/;0/0//False/30.12.1899/;0/0//False/30.12.1899/;30/0//False/30.12.1899/;"
       "0/0//False/30.12.1899/;1"},
      {"type R = record A: Integer; B: String; end; "
       "function G(n: Integer): Integer; var k: Integer; r: R; a: array[1..2] of Integer; "
       "begin Result := k + r.A + a[2] + Length(r.B); k := n; r.A := n; r.B := 'abc'; a[2] := n; end; "
       "Print(G(5)); Print(G(6))",
       "00"},
      {"type T = class end; function H: Integer; var o: T; n: Integer; "
       "begin if o = nil then Result := 1 else Result := 2; o := T.Create; o.Free; n := n + 1; end; Print(H); Print(H)",
       "11"},
      {"procedure Outer; var a: Integer; begin procedure Inner; var b: Integer; begin b := b + 1; a := a + b; end; "
       "Inner; Inner; Print(a); end; Outer; Outer",
       "22"},
  });
}

// v := v + e becomes an in-place addition (Integer, Float, String) only
// when both sides are the same slot: another field of the same record, of
// a variable or behind a var parameter, is a different one.
TEST(CsStatements, InPlaceAdditionOnlyToTheSameSlot) {
  // The record has pairs of fields of each kind, so every case adds one field to another of the
  // same type.
  const std::string record = "type TR = record A, B: String; X, Y: Integer; F, G: Float; end; ";
  // r.X := r.Y + 1 gives 11, then r.X := 2 + r.Y gives 12, so the operand must be read from Y and
  // not from the target X. Through the var parameter, r.Y = 4 gives r.X = 5 and r.A = 'bx'. The
  // last case adds a field to itself and gives 'ax' and 3.
  RunCases({
      {record + "var r: TR; r.A := 'a'; r.B := 'b'; r.A := r.B + 'x'; Print(r.A)", "bx"},
      {record + "var r: TR; r.X := 1; r.Y := 10; r.X := r.Y + 1; r.X := 2 + r.Y; Print(r.X)", "12"},
      {record + "var r: TR; r.F := 1; r.G := 0.5; r.F := r.G + 1; Print(r.F)", "1,5"},
      {record + "procedure P(var r: TR); begin r.A := r.B + 'x'; r.X := r.Y + 1; end; "
                "var r: TR; r.B := 'b'; r.Y := 4; P(r); Print(r.A); Print(r.X)",
       "bx5"},
      {record + "var r: TR; r.A := 'a'; r.A := r.A + 'x'; r.X := 1; r.X := r.X + 2; Print(r.A); Print(r.X)", "ax3"},
  });
}

// s := s + ... appends in place, yet as the assignment: the parts read the
// variable as it was, and a part that fails leaves it unchanged.
TEST(CsStatements, InPlaceAppendReadsTheTextAsItWas) {
  // s := s + 'x' + s gives 'axa', because the second s is still read as 'a'. Length(s) is 2, the
  // length before the append. StrToInt('y') raises after 'x' would have been added, and s still
  // prints 'a'. The raising F behaves the same way.
  RunCases({
      {"var s: String = 'a'; s := s + 'x' + s; Print(s)", "axa"},
      {"var s: String = 'ab'; s := s + 'x' + IntToStr(Length(s)); Print(s)", "abx2"},
      {"var s, t: String; s := 'a'; try s := s + 'x' + IntToStr(StrToInt(t + 'y')); except Print('!'); end; Print(s)",
       "!a"},
      {"function F: String; begin raise Exception.Create('f'); end; var s: String = 'a'; "
       "try s := s + 'x' + F(); except Print('!'); end; Print(s)",
       "!a"},
  });
}

// An in-place addition reads the variable when the assignment it stands for
// would: x := x + F() before F runs, x := F() + x and Inc(x, F()) after, so
// a function that assigns x gives the same sum either way.
TEST(CsStatements, InPlaceAdditionReadsTheVariableInTurn) {
  const std::string record = "type TR = record X: Integer; F: Float; end; var r: TR; var i: Integer; var f: Float; ";
  // FI and FF set both the plain variable and the record field to 10 and return 1. A sum that
  // reads the target before the call therefore gives 6, and one that reads it after gives 11.
  const std::string calls = "function FI: Integer; begin i := 10; r.X := 10; Result := 1; end; "
                            "function FF: Float; begin f := 10; r.F := 10; Result := 1; end; ";
  // i := i + FI() reads 5 before FI runs and gives 6, and i := i + -FI() gives 5 - 1 = 4, hence
  // "64". i := FI() + i and Inc(i, FI()) read i after FI set it to 10, and each gives 11, hence
  // "1111".
  RunCases({
      {record + calls + "i := 5; i := i + FI(); Print(i); i := 5; i := i + -FI(); Print(i)", "64"},
      {record + calls + "r.X := 5; r.X := r.X + FI(); Print(r.X)", "6"},
      {record + calls + "f := 5; f := f + FF(); Print(f); r.F := 5; r.F := r.F + FF(); Print(r.F)", "66"},
      {record + calls + "i := 5; i := FI() + i; Print(i); i := 5; Inc(i, FI()); Print(i)", "1111"},
      {record + calls + "f := 5; f := FF() + f; Print(f)", "11"},
  });
}

// A Float variable added a Float call in place takes the call's value as
// the assignment would: a built-in's result, a sum that overflows, a raise
// in the function.
TEST(CsStatements, InPlaceFloatAdditionOfCalls) {
  // 1.5 + 2 + 4 + 8 = 15,5, printed as Round of its tenfold, 155, and Sqrt(4) + 0.25 = 2,25.
  // Exp(709) is about 8,2e307, so adding it to 1e308 passes the largest double (about 1,8e308).
  // The overflow is placed at the assignment's :=, column 25. When F raises, x keeps 1.
  RunCases({
      {"var f: Float = 1.5; var k: Integer; for k := 1 to 3 do f := f + Power(2, k); Print(Round(f * 10))", "155"},
      {"var f: Float = 0.25; f := Sqrt(4) + f; Print(Round(f * 100))", "225"},
      {"var f: Float = 1e308; f := f + Exp(709); Print(f)", "",
       "Runtime Error: Floating point overflow [line: 1, column: 25]\n"},
      {"function F: Float; begin raise Exception.Create('f'); end; var x: Float = 1; "
       "try x := x + F(); except Print('!'); end; Print(Round(x))",
       "!1"},
  });
}

// Only a string has characters: indexing anything else stops the
// compilation, reading or writing.
TEST(CsStatements, StringIndexNeedsAString) {
  // A Variant holding text can be indexed like a String: v[2] is 'b' and s[3] is 'z'. Integer and
  // Float variables, and a text used as the index, are refused while compiling, whether read or
  // assigned. The position is the opening bracket.
  RunCases({
      {"var v: Variant = 'abc'; var s: String = 'xyz'; Print(v[2]); Print(s[3])", "bz"},
      {"var i: Integer = 5; Print(i[1])", "", "Syntax Error: String expected [line: 1, column: 28]\n"},
      {"var f: Float; Print(f[1])", "", "Syntax Error: String expected [line: 1, column: 22]\n"},
      {"var s: String = 'abc'; Print(s['x'])", "", "Syntax Error: String expected [line: 1, column: 31]\n"},
      {"var i: Integer; i[1] := 'x'", "", "Syntax Error: String expected [line: 1, column: 18]\n"},
  });
}

// A compilation that recorded an error and went on leaves a program that
// does not run; warnings and hints do not stop it.
TEST(CsStatements, RecordedCompileErrorsStopTheRun) {
  // Each case gives the source, the expected output and the expected messages. The fourth case
  // redeclares M in a descendant without override and still runs, printing 1 with no messages.
  const struct {
    const char* source;
    const char* output;
    // Messages one per line, each ending in a newline; empty when the run must give none.
    const char* messages;
  } cases[] = {
      {"var i: Integer; i := 'x'; Print(777)", "",
       "Syntax Error: Incompatible types: Cannot assign \"String\" to \"Integer\" [line: 1, column: 19]\n"
       "Error: Script compiled with errors. Can't execute!\n"},
      {"{$FOO} Print(778)", "",
       "Syntax Error: Compilerswitch \"FOO\" unknown [line: 1, column: 3]\n"
       "Error: Script compiled with errors. Can't execute!\n"},
      {"type TA = class procedure M; virtual; abstract; end; procedure TA.M; begin end; Print(500)", "",
       "Syntax Error: \"TA.M\" is declared abstract. No implementation allowed! [line: 1, column: 67]\n"
       "Error: Script compiled with errors. Can't execute!\n"},
      {"type TA = class procedure M; virtual; end; procedure TA.M; begin end; "
       "type TB = class(TA) procedure M; end; procedure TB.M; begin end; Print(1)",
       "1", ""},
  };
  // Each case is compiled on a fresh engine and executed once, and the output and messages are
  // gathered from the program afterwards.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    TCalcScript engine;
    std::unique_ptr<TProgram> program = engine.Compile(c.source);
    // Execute is called even when compilation recorded errors. Its refusal line then follows the
    // compiler's message, which the RunCases cases with compile errors do not show.
    program->Execute();
    const fixture::RunResult r = fixture::Collect(*program);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.Messages(), c.messages);
  }
}

// A failure of the engine or of a built-in is recorded at the statement
// that met it: in the routine it ran in, in the caller's statement once the
// routine returned, at a loop whose condition failed; the finally parts it
// passes through run without moving it, empty or not, unless one fails in
// its turn.
TEST(CsStatements, RunTimeFailuresAtTheirStatement) {
  RunCases({
      {"var s: String = 'x'; var i: Integer;\ni := StrToInt(s)", "",
       "Runtime Error: 'x' is not a valid integer value [line: 2, column: 3]\n"},
      {"var v: Variant = 'x'; Print(1); Print(Sqrt(v))", "1",
       "Runtime Error: Invalid variant type conversion [line: 1, column: 33]\n"},
      {"var x: Float = 1e300;\nx := x * x", "", "Runtime Error: Floating point overflow [line: 2, column: 3]\n"},
      {"var x: Float;\nx := 0 / x", "", "Runtime Error: Invalid floating point operation [line: 2, column: 3]\n"},
      {"var a: Integer; Print(1);\nPrint(10 div a)", "1", "Runtime Error: Division by zero [line: 2, column: 1]\n"},
      // A built-in called for nothing but its argument's failure.
      {"var a: Integer; Print(1); Ln(10 div a)", "1", "Runtime Error: Division by zero [line: 1, column: 27]\n"},
      {"function F(n: Integer): Integer; begin Result := 10 div n; end;\nvar x: Integer; x := F(0)", "",
       "Runtime Error: Division by zero [line: 1, column: 47]\n"},
      {"function F: Integer; begin Result := 0; end;\nvar x: Integer; x := 10 div F", "",
       "Runtime Error: Division by zero [line: 2, column: 19]\n"},
      {"var a: Integer; Print(1);\nwhile 1 div a > 0 do;", "1", "Runtime Error: Division by zero [line: 2, column: 1]\n"},
      {"var a, i: Integer; Print(1);\nfor i := 1 to 1 div a do;", "1",
       "Runtime Error: Division by zero [line: 2, column: 1]\n"},
      {"var a: Integer; repeat Print(1); until 1 div a > 0", "1",
       "Runtime Error: Division by zero [line: 1, column: 17]\n"},
      {"var s: String = 'x'; var i: Integer;\ntry\n  i := StrToInt(s);\nfinally\n  Print('f');\nend", "f",
       "Runtime Error: 'x' is not a valid integer value [line: 3, column: 5]\n"},
      {"var s: String;\nprocedure P; begin Print(s[1]); end;\ntry P finally end", "",
       "Runtime Error: Range check error [line: 2, column: 20]\n"},
      {"var a: Integer;\ntry try Print(1 div a) finally Print('a') end finally Print('b') end", "ab",
       "Runtime Error: Division by zero [line: 2, column: 9]\n"},
      {"var a: Integer;\ntry Print(1 div a) finally Print(2 div a) end", "",
       "Runtime Error: Division by zero [line: 2, column: 28]\n"},
  });
}

// A constant written many times (an operand, a right side, a case label)
// has the value and type it was written with wherever it stands, and the
// messages keep the places of what they name.
TEST(CsStatements, ConstantsWrittenOftenKeepTheirValuesAndPlaces) {
  RunCases({
      {"var a: array[1..3] of Integer; var i: Integer;\ni := 7; a[1] := 7;\nPrint(a[7])", "",
       "Runtime Error: Upper bound exceeded! Index 0 [line: 3, column: 9]\n"},
      {"var x: Float = 2; var i: Integer; var f: Float; var s: String;\n"
       "case x of 1: Print('a'); 2: Print('b'); end;\n"
       "i := 3; f := 3; f := f / 2; i := i div 2;\n"
       "Print(' ' + IntToStr(i) + ' ' + FloatToStr(f));\n"
       "s := 'ab'; s[1] := 'x'; s := s + 'ab'; Print(' ' + s + 'ab');\n"
       "case i of 1: Print(' one'); 2..3: ; end",
       "b 1 1,5 xbabab one"},
      {"var i: Integer;\ncase i of 0: ; 1: ; 'a': ; end", "",
       "Syntax Error: Incompatible types: \"Integer\" and \"String\" [line: 2, column: 21]\n"},
      {"var i: Integer; i := 5;\nif 5 is Exception then Print(1)", "",
       "Syntax Error: Object expected [line: 2, column: 4]\n"},
      {"var i: Integer; var f: Float;\nf := 1; i := 1; f := f + 1; i := i + 1;\nPrint(FloatToStr(f / 4) + ' ' + IntToStr(i div 4))",
       "0,5 0"},
  });
}

// Each call starts with its local variables at their types' initial
// values, however many a declaration names.
TEST(CsStatements, LocalsInitialisedInEveryCall) {
  // Each of the calls P(2), P(1) and P(0) appends IntToStr(0) and FloatToStr(0), giving "00;". It
  // does so before setting its locals, including r declared on its own line, to values that the
  // next call must not see.
  RunCases({
      {"var text: String;\n"
       "procedure P(n: Integer);\n"
       "var a, b: Integer; s: String; f: Float;\n"
       "  r: array[1..2] of Integer;\n"
       "begin\n"
       "  text := text + IntToStr(a + b + r[2]) + s + FloatToStr(f) + ';';\n"
       "  a := n; b := n; s := 'x'; f := 1.5; r[2] := 7;\n"
       "  if n > 0 then P(n - 1);\n"
       "end;\n"
       "P(2); Print(text)",
       "00;00;00;"},
  });
}

// Calls whose arguments are all numbers by value take their own way into
// the frame, and a body of one statement runs without its block: each
// agrees with the general way (an argument of another kind, a body of two
// statements), also where the body leaves early or a limit is reached.
TEST(CsStatements, NumberArgumentsAndBodiesOfOneStatement) {
  // F takes Integer, Float and Integer by value, so literal and Variant arguments can be compared
  // on the same routine.
  const std::string f = "function F(a: Integer; b: Float; c: Integer): Float; begin Result := a + b * c; end; ";
  // F(1, 2.5, 3) = 1 + 7,5 = 8,5, and with v = 2, F(v, 2.5, v) = 2 + 5 = 7 and F(v, v, 1) = 4.
  // G(1, 2.75) = 2 + 1 = 3, G(4, 2.75) = 6, and G(-2147483648, 0) keeps the minimum. F(100) and
  // G(100) both give 5050, since Result starts at 0 when n = 0. In the array case P(a[F(2)], 5)
  // sets a[2] to 5, and P(a[2], F(3)) adds 3, even though F has a 5000-element local. A continue
  // inside P fails at the call, column 82.
  RunCases({
      {f + "var v: Variant; v := 2; Print(F(1, 2.5, 3)); Print(';'); Print(F(v, 2.5, v)); Print(';'); Print(F(v, v, 1))",
       "8,5;7;4"},
      {"function G(n: Integer; x: Float): Integer; begin Result := Trunc(x) + n; end; var s: String; s := '4'; "
       "Print(G(1, 2.75)); Print(G(StrToInt(s), 2.75)); Print(G(-2147483647 - 1, 0))",
       "36-2147483648"},
      {"function F(n: Integer): Integer; begin if n > 0 then Result := F(n - 1) + n; end; "
       "function G(n: Integer): Integer; begin if n > 0 then Result := G(n - 1) + n; n := n; end; "
       "Print(F(100)); Print(G(100))",
       "50505050"},
      {"function F: Integer; begin exit; end; function G: Integer; begin Result := 7; exit; end; Print(F); Print(G)",
       "07"},
      {"procedure P(n: Integer); begin begin Print(n); Print(';'); end; end; P(1); P(2)", "1;2;"},
      {"procedure P(n: Integer); begin try if n > 1 then raise Exception.Create('r' + IntToStr(n)); finally "
       "Print('f'); end; end; try P(1); P(2); except on E: Exception do Print(E.Message); end",
       "ffr2"},
      {"procedure P(n: Integer); begin while n > 0 do n := n - 1; end; P(5); Print('done')", "done"},
      {"var a: array[1..3] of Integer; "
       "function F(n: Integer): Integer; var big: array[1..5000] of Integer; begin big[n] := n; Result := big[n]; end; "
       "procedure P(var x: Integer; y: Integer); begin x := x + y; end; P(a[F(2)], 5); P(a[2], F(3)); Print(a[2])",
       "8"},
      {"procedure P(n: Integer); begin continue; end; var i: Integer; for i := 1 to 2 do P(i)", "",
       "Runtime Error: continue without for/while/repeat or case [line: 1, column: 82]\n"},
  });
}

// A raise leaves calls, loops and finally parts the same way whether the
// call stands as a statement, is the right side of an assignment or sits
// deeper in an expression.
TEST(CsStatements, RaisesLeaveEveryKindOfCall) {
  // F sets Result to 5 before it raises 'f' when n > 0. The uncaught Print(F(1) + 1) is placed at
  // the raise inside F, column 67, just as P's raise is placed at column 20.
  const std::string f = "function F(n: Integer): Integer; begin Result := 5; if n > 0 then raise Exception.Create('f'); end; ";
  // Check prints ok and after for 1, then big 2 and big 3. A raising call on an assignment's right
  // side leaves the target as it was: x stays 1, y stays 1,5 and s stays 'a', though G and H set
  // Result first. In F(1) + G the raise comes before G runs, so no 'g' prints and x is still 0.
  // G(3) * G(0) stops at G(3), while G(0) - G(4) runs G(0), printing G, first. A raise in a
  // finally part replaces the one passing through ('b'), and an exit in a finally part does not
  // end the raise ('fa').
  RunCases({
      {"type EQ = class(Exception) end; procedure Check(n: Integer); begin if n > 1 then raise EQ.Create('big ' + "
       "IntToStr(n)); Print('ok'); end; var i: Integer; for i := 1 to 3 do try Check(i); Print('after'); except "
       "on E: EQ do Print(E.Message); end",
       "okafterbig 2big 3"},
      {f + "var x: Integer; x := 1; try x := F(1); except Print(x); end; x := F(0); Print(x)", "15"},
      {"function G(n: Integer): Float; begin Result := 2; raise Exception.Create('g'); end; var y: Float; y := 1.5; "
       "try y := G(1); except Print(y); end",
       "1,5"},
      {"function H: String; begin Result := 'b'; raise Exception.Create('h'); end; var s: String; s := 'a'; "
       "try s := H; except Print(s); end",
       "a"},
      {f + "function G: Integer; begin Print('g'); Result := 1; end; var x: Integer; try x := F(1) + G; except "
           "Print('e' + IntToStr(x)); end",
       "e0"},
      {f + "var x: Integer; x := 3; try x := x + F(1); except Print(x); end", "3"},
      // A Float operation: a call that raised yields no operand, so neither
      // the other operand's call nor a division by its 0 follows.
      {"function G(n: Integer): Float; begin if n > 0 then raise Exception.Create('g' + IntToStr(n)); Print('G'); "
       "Result := n; end; var y: Float; y := 1.5; try y := y + G(1); except on E: Exception do Print(E.Message); "
       "end; try y := 10 / G(2); except on E: Exception do Print(E.Message); end; try y := G(3) * G(0); except "
       "on E: Exception do Print(E.Message); end; try y := G(0) - G(4); except on E: Exception do Print(E.Message); "
       "end; Print(y)",
       "g1g2g3Gg41,5"},
      {"function G: Float; begin raise Exception.Create('g'); end; var y: Float; y := 2 * G", "",
       "Runtime Error: User defined exception! g [line: 1, column: 26]\n"},
      {f + "try Print(F(1) * 2); except on E: Exception do Print(E.Message); end", "f"},
      {"try try raise Exception.Create('a'); finally raise Exception.Create('b'); end; except on E: Exception do "
       "Print(E.Message); end",
       "b"},
      {"procedure P; begin try raise Exception.Create('a'); finally Print('f'); exit; end; end; try P; except on E: "
       "Exception do Print(E.Message); end",
       "fa"},
      {"try try raise Exception.Create('a'); finally try raise Exception.Create('b'); except Print('inner'); end; "
       "end; except on E: Exception do Print(E.Message); end",
       "innera"},
      {"try try raise Exception.Create('a'); except on E: Exception do raise Exception.Create('b' + E.Message); end; "
       "except on E: Exception do Print(E.Message); end",
       "ba"},
      {"procedure P; var i: Integer; begin while True do begin i := i + 1; for i := i to 9 do repeat if i = 3 then "
       "raise Exception.Create('w'); until True; end; end; try P; except on E: Exception do Print(E.Message); end",
       "w"},
      {"procedure P; begin raise Exception.Create('x'); end; P", "",
       "Runtime Error: User defined exception! x [line: 1, column: 20]\n"},
      {f + "Print(F(1) + 1)", "", "Runtime Error: User defined exception! f [line: 1, column: 67]\n"},
  });
}

// ENative carries the engine's own failures: 1 div 0 arrives with ExceptionClass EDivByZero and
// the message Division by zero. An ENative created by the script keeps the class text it was
// given, 'c'.
TEST(CsStatements, Exceptions) {
  // In an except part, else runs for an exception that no on clause matches. An empty message
  // leaves "User defined exception!" with nothing after it. is gives False for nil, while nil as
  // ENative gives nil and a plain Exception as ENative fails at the as. Destroy on an unassigned
  // variable, or Message after Free or Destroy, is an invalid object reference. s[2] := 'x' gives
  // 'axc'. Writing at index 4, or writing an empty text as a character, is a range check error.
  RunCases({
      {"try raise Exception.Create('boom'); except on E: Exception do Print(E.Message); end", "boom"},
      {"try Print(1 div 0); except on E: ENative do Print(E.ExceptionClass + ':' + E.Message); end",
       "EDivByZero:Division by zero"},
      {"try raise Exception.Create('x'); except Print('h'); end; Print('!')", "h!"},
      {"try try raise Exception.Create('x'); finally Print('f'); end; except Print('e'); end", "fe"},
      {"var i: Integer; for i := 1 to 2 do try break; finally Print('f'); end; Print(i)", "1"},
      {"procedure P; begin try exit; finally Print('f'); end; end; P; Print('.')", "."},
      {"raise Exception.Create('x')", "", "Runtime Error: User defined exception! x [line: 1, column: 1]\n"},
      {"Print(1);\n  raise Exception.Create('Тариф для региона не утвержден')", "1",
       "Runtime Error: User defined exception! Тариф для региона не утвержден [line: 2, column: 3]\n"},
      {"raise Exception.Create('')", "", "Runtime Error: User defined exception! [line: 1, column: 1]\n"},
      {"try raise Exception.Create('x'); except on E: ENative do Print(1); else Print(2); end", "2"},
      {"raise 'x'", "", "Syntax Error: Unknown name \"x\" [line: 1, column: 7]\n"},
      {"raise", "", "Syntax Error: Name expected [line: 1, column: 1]\n"},
      {"raise Exception", "", "Syntax Error: Constructor expected [line: 1, column: 7]\n"},
      {"var e: Exception; e := ENative.Create('c', 'm'); Print(e is ENative); Print(e is Exception); "
       "e := Exception.Create('x'); Print(e is ENative); e := nil; Print(e is Exception)",
       "TrueTrueFalseFalse"},
      {"var e: Exception; var n: ENative; e := ENative.Create('c', 'm'); n := e as ENative; Print(n.ExceptionClass); "
       "e := nil; n := e as ENative; Print(n = nil)",
       "cTrue"},
      {"var e: Exception; var n: ENative; e := Exception.Create('x'); n := e as ENative", "",
       "Runtime Error: Can't cast instance of type \"Exception\" to class \"ENative\" [line: 1, column: 70]\n"},
      {"var i: Integer; Print(i is Exception)", "", "Syntax Error: Object expected [line: 1, column: 23]\n"},
      {"var e: Exception; Print(e is 1)", "", "Syntax Error: Class reference expected [line: 1, column: 30]\n"},
      {"var e: Exception; e.Destroy", "", "Runtime Error: Invalid object reference [line: 1, column: 21]\n"},
      {"var e: Exception; e.Free; Print(e.Message)", "", "Runtime Error: Invalid object reference [line: 1, column: 35]\n"},
      {"var e: Exception; e := Exception.Create('x'); e.Destroy; Print(e.Message)", "",
       "Runtime Error: Invalid object reference [line: 1, column: 66]\n"},
      {"try raise ENative.Create('c', 'm'); except on E: ENative do Print('n'); on E: Exception do Print('e'); end", "n"},
      {"var s: String = 'abc'; s[2] := 'x'; Print(s); Print(s[3])", "axcc"},
      {"var s: String = 'abc'; s[4] := 'x'", "", "Runtime Error: Range check error [line: 1, column: 25]\n"},
      {"var s: String = 'abc'; s[1] := ''", "", "Runtime Error: Range check error [line: 1, column: 25]\n"},
  });
}

}  // namespace
}  // namespace cs
