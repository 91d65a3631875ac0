// Run speed of the calculation engine on work premium scripts do, side by
// side with Lua 5.4 and PHP 8.2 doing the same (bench/peers/calc_run.*; each
// peer times its own work, start-up excluded, and prints its result, which
// must equal what the script printed): a FOR loop with an IF and a CASE in
// its body, nested WHILE loops, a recursive fib(27), 10^6 calls of a script
// function with var and const parameters, float arithmetic with Round, and
// s := s + IntToStr(i) + ',' 10^5 times. The script's compilation is outside
// the timing; a run is timed in CPU time, as Lua's os.clock times its work
// (PHP's hrtime is wall time). After the runs the ratios to each peer and their geometric
// mean are printed, and the cost of one append in 10^6 against one in 10^4.
// The built-in functions run beside Lua 5.4's standard library
// (bench/peers/calc_builtins.lua): 10^6 steps of x := x + Sqrt(i) + Max(i, 0.5),
// the same with HostF(i), a handler of the host unit "Test", in place of Max,
// and 10^6 of IntToStr, Length and Pos.
// Objects, arrays and records run beside Lua 5.4's metatables and tables
// (bench/peers/calc_objects.lua): 10^6 virtual calls over three classes,
// filling and summing array[0..999999] of Integer, a bubble sort of 2,000
// Integers, and 10^5 records built, stored in an array and read.
// Programs written as tariff authors write them run beside Lua 5.4 as well
// (bench/peers/calc_tariff.lua), and more of them written from the authors'
// guide alone (bench/peers/calc_authors.lua), and quotation programs
// (bench/peers/calc_quotes.lua), policy programs (bench/peers/calc_policies.lua)
// and premium programs (bench/peers/calc_premiums.lua). Each work runs a few times on each side,
// interleaved in random order, and the ratios are those of the medians.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/peer_process.h"
#include "calcscript/cscalcscript.h"
#include "calcscript/tests/cs_test_unit.h"

namespace {

// One benchmark work, shared by every side that runs it. RegisterWorks registers the engine, Lua
// and, for kWorks, PHP under the same name, and the ratio printout finds their medians by that
// name. Two works with one name would get the same benchmark names, and Median would return
// whichever run it meets first, so names stay distinct across all the tables.
struct Work {
  // Suffix of the benchmark names CalcScript/<name>, Lua54/<name> and Php82/<name>. It is also the
  // work name BM_Peer hands to TimePeer beside the peer script's path, so it has to be spelled as
  // the peer scripts spell the work. It is the left column of each ratio line too, padded to 15
  // characters by %-15s.
  const char* name;
  // Program source for the engine, compiled once per benchmark before the timed loop. It is a
  // std::string rather than a literal because AppendScript builds the append script with its count
  // at run time.
  std::string script;
  // It must not be null, since registration turns it into a std::string. The scripts print their
  // pieces back to back, so a work that prints several numbers prints the spaces between them
  // itself, as calls does with Print(' ').
  const char* expected;  // what the script prints, the peers' result
};

// Builds the string-append script for a given count. With count 3 the string becomes "1,2,3," and
// the script prints 6. For 100000 the lengths add up as 9 one-digit numbers times 2, 90 two-digit
// times 3, 900 times 4, 9000 times 5, 90000 times 6, and 7 for 100000 itself: 18 + 270 + 3600 +
// 45000 + 540000 + 7 = 588895, the expected value of the append work.
std::string AppendScript(int count) {
  // The script prints only the final length, not the string. The printed result therefore stays a
  // short number whatever the count, and comparing it with the expected text costs nothing that
  // grows with the count. Each step builds s from its old value and two short pieces, which is
  // exactly the operation the small and large runs compare per step.
  return "var s: String;\n"
         "var i: Integer;\n"
         "s := '';\n"
         "for i := 1 to " +
         std::to_string(count) +
         " do\n"
         "  s := s + IntToStr(i) + ',';\n"
         "Print(Length(s));\n";
}

// The core works, the only group with a PHP peer. Their expected values follow from the scripts.
// In for_case, 1,000,000 multiples of 3 add 10 each, 400,000 multiples of 5 that are not multiples
// of 3 add 25 each, and the other 1,600,000 subtract 1: 10,000,000 + 10,000,000 - 1,600,000 =
// 18400000. In calls, total sums i mod 5 over 200,000 cycles of 0..4, giving 2,000,000. k sums i
// mod 3, which is 999,999 up to 999,999 plus 1 for i = 1,000,000.
const Work kWorks[] = {
    {"for_case",
     "var i, total, band: Integer;\n"
     "total := 0;\n"
     "for i := 1 to 3000000 do\n"
     "begin\n"
     "  if i mod 3 = 0 then band := 1\n"
     "  else if i mod 5 = 0 then band := 2\n"
     "  else band := 3;\n"
     "  case band of\n"
     "    1: total := total + 10;\n"
     "    2: total := total + 25;\n"
     "  else\n"
     "    total := total - 1;\n"
     "  end;\n"
     "end;\n"
     "Print(total);\n",
     "18400000"},
    {"while_nested",
     "var i, j, sum: Integer;\n"
     "i := 0;\n"
     "sum := 0;\n"
     "while i < 2000 do\n"
     "begin\n"
     "  j := 0;\n"
     "  while j < 2000 do\n"
     "  begin\n"
     "    sum := sum + (i * j) mod 7;\n"
     "    j := j + 1;\n"
     "  end;\n"
     "  i := i + 1;\n"
     "end;\n"
     "Print(sum);\n",
     "10282281"},
    {"fib",
     "function Fib(n: Integer): Integer;\n"
     "begin\n"
     "  if n < 2 then Result := n\n"
     "  else Result := Fib(n - 1) + Fib(n - 2);\n"
     "end;\n"
     "Print(Fib(27));\n",
     "196418"},
    {"calls",
     "function Accumulate(var total: Integer; const step: Integer; n: Integer): Integer;\n"
     "begin\n"
     "  total := total + step;\n"
     "  Result := n mod 3;\n"
     "end;\n"
     "var total, k, i: Integer;\n"
     "total := 0;\n"
     "k := 0;\n"
     "for i := 1 to 1000000 do\n"
     "  k := k + Accumulate(total, i mod 5, i);\n"
     "Print(total);\n"
     "Print(' ');\n"
     "Print(k);\n",
     "2000000 1000000"},
    {"float_round",
     "var i: Integer;\n"
     "var premium, sum: Float;\n"
     "sum := 0;\n"
     "for i := 1 to 1000000 do\n"
     "begin\n"
     "  premium := (i mod 997) * 1.13 + 12.37;\n"
     "  premium := premium * 0.93 / 1.17;\n"
     "  sum := sum + Round(premium * 100) / 100;\n"
     "end;\n"
     "Print(Round(sum));\n",
     "457134731"},
    {"append", AppendScript(100000), "588895"},
};

// Built-in function works, run beside Lua only, since no PHP script is passed for them.
// builtin_math and host_function share the expected 500667167. host_function therefore passes its
// check only if HostF(i) adds, over these i, the same amounts as Max(i, 0.5), and for every i from
// 1 up that is i itself. The ratio of the two works' times then compares a host handler with a
// built-in doing the same arithmetic.
const Work kBuiltinWorks[] = {
    {"builtin_math",
     "var i: Integer;\n"
     "var x: Float;\n"
     "x := 0;\n"
     "for i := 1 to 1000000 do\n"
     "  x := x + Sqrt(i) + Max(i, 0.5);\n"
     "Print(Trunc(x / 1000));\n",
     "500667167"},
    {"host_function",
     "var i: Integer;\n"
     "var x: Float;\n"
     "x := 0;\n"
     "for i := 1 to 1000000 do\n"
     "  x := x + Sqrt(i) + HostF(i);\n"
     "Print(Trunc(x / 1000));\n",
     "500667167"},
    {"builtin_strings",
     "var i, n: Integer;\n"
     "var s: String;\n"
     "n := 0;\n"
     "for i := 1 to 1000000 do\n"
     "begin\n"
     "  s := IntToStr(i);\n"
     "  n := n + Length(s) + Pos('9', s);\n"
     "end;\n"
     "Print(n);\n",
     "7341159"},
};

// Objects, arrays and records beside Lua 5.4 with metatables and tables
// (bench/peers/calc_objects.lua).
const Work kObjectWorks[] = {
    {"virtual_calls",
     "type TShape = class\n"
     "  W, H: Float;\n"
     "  constructor Create(aW, aH: Float);\n"
     "  function Area: Float; virtual;\n"
     "end;\n"
     "type TSquare = class(TShape) function Area: Float; override; end;\n"
     "type TRect = class(TShape) function Area: Float; override; end;\n"
     "type TTriangle = class(TShape) function Area: Float; override; end;\n"
     "constructor TShape.Create(aW, aH: Float);\n"
     "begin\n"
     "  W := aW;\n"
     "  H := aH;\n"
     "end;\n"
     "function TShape.Area: Float; begin Result := 0; end;\n"
     "function TSquare.Area: Float; begin Result := W * W; end;\n"
     "function TRect.Area: Float; begin Result := W * H; end;\n"
     "function TTriangle.Area: Float; begin Result := W * H / 2; end;\n"
     "var shapes: array[0..2] of TShape;\n"
     "var i: Integer;\n"
     "var total: Float;\n"
     "shapes[0] := TSquare.Create(2, 0);\n"
     "shapes[1] := TRect.Create(2, 3);\n"
     "shapes[2] := TTriangle.Create(2, 3);\n"
     "total := 0;\n"
     "for i := 0 to 999999 do\n"
     "  total := total + shapes[i mod 3].Area;\n"
     "for i := 0 to 2 do shapes[i].Free;\n"
     "Print(Round(total));\n",
     "4333333"},
    {"array_sum",
     "var a: array[0..999999] of Integer;\n"
     "var i, s: Integer;\n"
     "for i := 0 to 999999 do\n"
     "  a[i] := i mod 1000;\n"
     "s := 0;\n"
     "for i := 0 to 999999 do\n"
     "  s := s + a[i];\n"
     "Print(s);\n",
     "499500000"},
    {"bubble_sort",
     "var a: array[0..1999] of Integer;\n"
     "var i, j, t, seed: Integer;\n"
     "seed := 42;\n"
     "for i := 0 to 1999 do\n"
     "begin\n"
     "  seed := (seed * 1103 + 12345) mod 65536;\n"
     "  a[i] := seed;\n"
     "end;\n"
     "for i := 0 to 1998 do\n"
     "  for j := 0 to 1998 - i do\n"
     "    if a[j] > a[j + 1] then\n"
     "    begin\n"
     "      t := a[j];\n"
     "      a[j] := a[j + 1];\n"
     "      a[j + 1] := t;\n"
     "    end;\n"
     "Print(IntToStr(a[0]) + ' ' + IntToStr(a[1000]) + ' ' + IntToStr(a[1999]));\n",
     "10 32250 65530"},
    {"records",
     "type TPerson = record\n"
     "  Age: Integer;\n"
     "  Sum: Float;\n"
     "  Name: String;\n"
     "end;\n"
     "var people: array[0..99999] of TPerson;\n"
     "var p: TPerson;\n"
     "var i, count: Integer;\n"
     "var total: Float;\n"
     "for i := 0 to 99999 do\n"
     "begin\n"
     "  p.Age := 18 + i mod 60;\n"
     "  p.Sum := 1000 + i mod 100;\n"
     "  p.Name := 'P';\n"
     "  people[i] := p;\n"
     "end;\n"
     "total := 0;\n"
     "count := 0;\n"
     "for i := 0 to 99999 do\n"
     "  if people[i].Age >= 40 then\n"
     "  begin\n"
     "    total := total + people[i].Sum * 0.01;\n"
     "    count := count + 1;\n"
     "  end;\n"
     "Print(IntToStr(count) + ' ' + IntToStr(Round(total)));\n",
     "63326 664910"},
};

// Programs written as tariff authors write them, beside Lua 5.4
// (bench/peers/calc_tariff.lua): exceptions raised in a function through a
// try/finally and caught by "on E: EQuote do", mortality tables with Exp, Ln
// and Sqrt, Integer and Float arithmetic with Trunc, a 30x30 Float matrix
// passed to procedures as var parameters, lists grown in big static
// arrays, and math over arguments that never repeat: a Gompertz-Makeham
// table over ages and fractional durations, discounting by Power(1 + i, -t)
// over rates and terms and along a yield curve (a new rate each term), and
// a continuous annuity by Exp on a fine grid.
const Work kTariffWorks[] = {
    {"raise_finally",
     "type EQuote = class(Exception)\n"
     "  Code: Integer;\n"
     "  constructor CreateCode(aMsg: String; aCode: Integer);\n"
     "end;\n"
     "constructor EQuote.CreateCode(aMsg: String; aCode: Integer);\n"
     "begin\n"
     "  inherited Create(aMsg);\n"
     "  Code := aCode;\n"
     "end;\n"
     "var checked, total, rejected, i: Integer;\n"
     "function CheckAge(age: Integer): Integer;\n"
     "begin\n"
     "  if (age < 18) or (age > 80) then raise EQuote.CreateCode('age out of range', age);\n"
     "  Result := age * 2;\n"
     "end;\n"
     "function Quote(age: Integer): Integer;\n"
     "begin\n"
     "  try\n"
     "    Result := CheckAge(age) + 1;\n"
     "  finally\n"
     "    checked := checked + 1;\n"
     "  end;\n"
     "end;\n"
     "for i := 1 to 200000 do\n"
     "  try\n"
     "    total := total + Quote(i mod 100);\n"
     "  except\n"
     "    on E: EQuote do rejected := rejected + E.Code;\n"
     "  end;\n"
     "Print(IntToStr(checked) + ' ' + IntToStr(total) + ' ' + IntToStr(rejected));\n",
     "200000 12474000 3726000"},
    {"mortality",
     "var i, age: Integer;\n"
     "var q, v, sum, reserve: Float;\n"
     "sum := 0;\n"
     "reserve := 0;\n"
     "for i := 0 to 699999 do\n"
     "begin\n"
     "  age := i mod 100;\n"
     "  q := 1 - Exp(-Exp(-9.5 + 0.085 * age));\n"
     "  v := Exp(-0.03 * (i mod 40));\n"
     "  sum := sum + Ln(1 - q) * v;\n"
     "  reserve := reserve + Sqrt(age + 1) * q;\n"
     "end;\n"
     "Print(IntToStr(Round(sum * 100)) + ' ' + IntToStr(Round(reserve * 100)));\n",
     "-1579669 24966876"},
    {"int_float_trunc",
     "var i, cents, total: Integer;\n"
     "var premium: Float;\n"
     "total := 0;\n"
     "for i := 1 to 2000000 do\n"
     "begin\n"
     "  premium := i * 1.07 + (i mod 13) * 0.5;\n"
     "  cents := Trunc(premium * 100) mod 100;\n"
     "  total := (total + cents + Trunc(premium / 7)) mod 1000000;\n"
     "end;\n"
     "Print(total);\n",
     "297089"},
    {"matrix",
     "type TMatrix = array[0..29] of array[0..29] of Float;\n"
     "var a, b, c: TMatrix;\n"
     "var i, j, pass: Integer;\n"
     "var trace: Float;\n"
     "procedure AddTo(var x: Float; v: Float);\n"
     "begin\n"
     "  x := x + v;\n"
     "end;\n"
     "procedure Mul(var a, b, c: TMatrix);\n"
     "var i, j, k: Integer;\n"
     "  s: Float;\n"
     "begin\n"
     "  for i := 0 to 29 do\n"
     "    for j := 0 to 29 do\n"
     "    begin\n"
     "      s := 0;\n"
     "      for k := 0 to 29 do AddTo(s, a[i][k] * b[k][j]);\n"
     "      c[i][j] := s;\n"
     "    end;\n"
     "end;\n"
     "for i := 0 to 29 do\n"
     "  for j := 0 to 29 do\n"
     "  begin\n"
     "    a[i][j] := ((i * 7 + j * 3) mod 11) / 10;\n"
     "    b[i][j] := ((i * 5 + j) mod 7) / 10;\n"
     "  end;\n"
     "trace := 0;\n"
     "for pass := 1 to 40 do\n"
     "begin\n"
     "  Mul(a, b, c);\n"
     "  for i := 0 to 29 do trace := trace + c[i][i];\n"
     "end;\n"
     "Print(Round(trace * 1000));\n",
     "5447200"},
    {"growing_lists",
     "var ids: array[0..199999] of Integer;\n"
     "var sums: array[0..199999] of Float;\n"
     "var names: array[0..199999] of String;\n"
     "var count, i, idTotal, letters: Integer;\n"
     "var sumTotal: Float;\n"
     "procedure AddRow(id: Integer; sum: Float; name: String);\n"
     "begin\n"
     "  ids[count] := id;\n"
     "  sums[count] := sum;\n"
     "  names[count] := name;\n"
     "  count := count + 1;\n"
     "end;\n"
     "count := 0;\n"
     "for i := 0 to 199999 do\n"
     "  if i mod 4 <> 3 then AddRow(i, (i mod 500) * 1.5, 'row');\n"
     "idTotal := 0;\n"
     "sumTotal := 0;\n"
     "letters := 0;\n"
     "for i := 0 to count - 1 do\n"
     "begin\n"
     "  idTotal := (idTotal + ids[i]) mod 1000000;\n"
     "  sumTotal := sumTotal + sums[i];\n"
     "  letters := letters + Length(names[i]);\n"
     "end;\n"
     "Print(IntToStr(count) + ' ' + IntToStr(idTotal) + ' ' + IntToStr(Round(sumTotal)) + ' ' + IntToStr(letters));\n",
     "150000 850000 56025000 450000"},
    {"gompertz_makeham",
     "var i: Integer;\n"
     "var age, t, growth, mu, survival, expected, logs: Float;\n"
     "expected := 0;\n"
     "logs := 0;\n"
     "for i := 0 to 499999 do\n"
     "begin\n"
     "  age := 20 + i * 0.0001;\n"
     "  t := Frac(i * 0.618034);\n"
     "  growth := Exp(0.09 * age);\n"
     "  mu := 0.0005 + 0.00007 * growth;\n"
     "  survival := Exp(-0.0005 * t - 0.00007 / 0.09 * growth * (Exp(0.09 * t) - 1));\n"
     "  expected := expected + survival * mu;\n"
     "  logs := logs + Ln(survival);\n"
     "end;\n"
     "Print(IntToStr(Round(expected * 1000)) + ' ' + IntToStr(Round(logs * 100)));\n",
     "4395084 -228355"},
    {"discount_power",
     "var r, k: Integer;\n"
     "var rate, t, pv, total: Float;\n"
     "total := 0;\n"
     "for r := 0 to 999 do\n"
     "begin\n"
     "  rate := 0.01 + r * 0.00003;\n"
     "  pv := 0;\n"
     "  for k := 1 to 600 do\n"
     "  begin\n"
     "    t := k / 12 + r * 0.0001;\n"
     "    pv := pv + Power(1 + rate, -t);\n"
     "  end;\n"
     "  total := total + pv;\n"
     "end;\n"
     "Print(Round(total * 100));\n",
     "35155376"},
    {"yield_curve",
     "var s, k: Integer;\n"
     "var t, spot, pv, total: Float;\n"
     "total := 0;\n"
     "for s := 0 to 99 do\n"
     "begin\n"
     "  pv := 0;\n"
     "  for k := 1 to 3000 do\n"
     "  begin\n"
     "    t := k / 12 + s * 0.001;\n"
     "    spot := 0.02 + 0.015 * (1 - Exp(-t / 7)) + s * 0.00001;\n"
     "    pv := pv + 100 * Power(1 + spot, -t);\n"
     "  end;\n"
     "  total := total + pv;\n"
     "end;\n"
     "Print(Round(total));\n",
     "3485067"},
    {"continuous_annuity",
     "var d, s: Integer;\n"
     "var delta, t, v, annuity, total: Float;\n"
     "total := 0;\n"
     "for d := 0 to 19 do\n"
     "begin\n"
     "  delta := Ln(1 + 0.02 + d * 0.0013);\n"
     "  annuity := 0;\n"
     "  for s := 0 to 39999 do\n"
     "  begin\n"
     "    t := s * 0.001;\n"
     "    v := Exp(-delta * t - 0.0001 * t * t);\n"
     "    annuity := annuity + v * 0.001;\n"
     "  end;\n"
     "  total := total + annuity;\n"
     "end;\n"
     "Print(Round(total * 1000));\n",
     "440453"},
};

// More programs written from the guide for tariff authors alone, beside
// Lua 5.4 (bench/peers/calc_authors.lua): a bonus-malus table walk with
// records and case, policy texts built with Pos, Delete, UpperCase,
// FloatToStr and concatenation, a payment schedule with IncMonth, DayOfWeek
// and DecodeDate, risks as classes with virtual and inherited methods, a
// quicksort of records by a comparison function and a swap with var
// parameters, and functions with many Float parameters (const and var) in
// a hot loop, and annuity factors discounted with Power over rates, ages
// and terms.
const Work kAuthorWorks[] = {
    {"bonus_malus",
     "type TBmClass = record\n"
     "  Coeff: Float;\n"
     "  NoClaim: Integer;\n"
     "  OneClaim: Integer;\n"
     "  TwoClaims: Integer;\n"
     "  Worse: Integer;\n"
     "end;\n"
     "var table: array[0..13] of TBmClass;\n"
     "var counts: array[0..13] of Integer;\n"
     "var i, year, cls, claims, seed: Integer;\n"
     "var total: Float;\n"
     "procedure SetClass(c: Integer; coeff: Float; noClaim, oneClaim, twoClaims, worse: Integer);\n"
     "begin\n"
     "  table[c].Coeff := coeff;\n"
     "  table[c].NoClaim := noClaim;\n"
     "  table[c].OneClaim := oneClaim;\n"
     "  table[c].TwoClaims := twoClaims;\n"
     "  table[c].Worse := worse;\n"
     "end;\n"
     "SetClass(0, 2.45, 1, 0, 0, 0);\n"
     "SetClass(1, 2.3, 2, 0, 0, 0);\n"
     "SetClass(2, 1.55, 3, 1, 0, 0);\n"
     "SetClass(3, 1.4, 4, 1, 0, 0);\n"
     "SetClass(4, 1, 5, 1, 0, 0);\n"
     "SetClass(5, 0.95, 6, 2, 1, 0);\n"
     "SetClass(6, 0.9, 7, 3, 1, 0);\n"
     "SetClass(7, 0.85, 8, 4, 2, 0);\n"
     "SetClass(8, 0.8, 9, 4, 2, 0);\n"
     "SetClass(9, 0.75, 10, 5, 2, 0);\n"
     "SetClass(10, 0.7, 11, 5, 3, 1);\n"
     "SetClass(11, 0.65, 12, 6, 3, 1);\n"
     "SetClass(12, 0.6, 13, 6, 3, 1);\n"
     "SetClass(13, 0.5, 13, 7, 3, 1);\n"
     "seed := 7;\n"
     "total := 0;\n"
     "for i := 1 to 200000 do\n"
     "begin\n"
     "  cls := 4;\n"
     "  for year := 1 to 5 do\n"
     "  begin\n"
     "    seed := (seed * 1103 + 12345) mod 65536;\n"
     "    case seed mod 20 of\n"
     "      0..14: claims := 0;\n"
     "      15..17: claims := 1;\n"
     "      18: claims := 2;\n"
     "    else\n"
     "      claims := 3;\n"
     "    end;\n"
     "    case claims of\n"
     "      0: cls := table[cls].NoClaim;\n"
     "      1: cls := table[cls].OneClaim;\n"
     "      2: cls := table[cls].TwoClaims;\n"
     "    else\n"
     "      cls := table[cls].Worse;\n"
     "    end;\n"
     "    total := total + 1200 * table[cls].Coeff;\n"
     "  end;\n"
     "  counts[cls] := counts[cls] + 1;\n"
     "end;\n"
     "Print(IntToStr(Round(total)) + ' ' + IntToStr(counts[0]) + ' ' + IntToStr(counts[9]) + ' ' + IntToStr(counts[13]));\n",
     "1856414460 42623 32308 0"},
    {"policy_text",
     "var i, k, letters, digits, numbers: Integer;\n"
     "var line, name, rest, number, doc: String;\n"
     "digits := 0;\n"
     "letters := 0;\n"
     "numbers := 0;\n"
     "doc := '';\n"
     "for i := 1 to 40000 do\n"
     "begin\n"
     "  case i mod 5 of\n"
     "    0: name := 'ivanova anna';\n"
     "    1: name := 'petrov boris';\n"
     "    2: name := 'sidorov vadim';\n"
     "    3: name := 'kuznetsova vera';\n"
     "  else\n"
     "    name := 'smirnov oleg';\n"
     "  end;\n"
     "  line := 'Policy No ' + IntToStr(1000000 + i) + ', holder ' + UpperCase(name) +\n"
     "    ', premium ' + FloatToStr((i mod 1000) * 1.25) + ' RUB';\n"
     "  while Length(line) < 72 do line := line + '.';\n"
     "  rest := line;\n"
     "  Delete(rest, 1, Pos('No ', rest) + 2);\n"
     "  number := rest;\n"
     "  Delete(number, Pos(',', number), Length(number));\n"
     "  numbers := (numbers + StrToInt(number) mod 1000) mod 1000000;\n"
     "  k := Pos('premium ', rest);\n"
     "  Delete(rest, 1, k + 7);\n"
     "  digits := digits + Length(Trim(rest));\n"
     "  letters := letters + Pos(CharAt(name, 1), line);\n"
     "  doc := doc + line + #13#10;\n"
     "  if i mod 100 = 0 then\n"
     "  begin\n"
     "    letters := letters + Length(doc);\n"
     "    doc := '';\n"
     "  end;\n"
     "end;\n"
     "Print(IntToStr(numbers) + ' ' + IntToStr(digits) + ' ' + IntToStr(letters));\n",
     "980000 928000 3320000"},
    {"payments",
     "var c, k, y, m, d, weekends, days: Integer;\n"
     "var start, due: DateTime;\n"
     "var paid, interest: Float;\n"
     "weekends := 0;\n"
     "days := 0;\n"
     "paid := 0;\n"
     "for c := 0 to 1999 do\n"
     "begin\n"
     "  start := EncodeDate(2020 + c mod 5, 1 + c mod 12, 1 + c mod 28);\n"
     "  for k := 0 to 59 do\n"
     "  begin\n"
     "    due := DateTime(IncMonth(Float(start), k));\n"
     "    case DayOfWeek(due) of\n"
     "      1: begin due := due + 1; weekends := weekends + 1; end;\n"
     "      7: begin due := due + 2; weekends := weekends + 1; end;\n"
     "    end;\n"
     "    DecodeDate(due, y, m, d);\n"
     "    if (m = 12) and (d > 20) then due := EncodeDate(y + 1, 1, 10);\n"
     "    days := days + Trunc(due - start);\n"
     "    interest := 1 / (1 + 0.0002 * Trunc(due - start));\n"
     "    paid := paid + 1500 * interest;\n"
     "  end;\n"
     "end;\n"
     "Print(IntToStr(weekends) + ' ' + IntToStr(days) + ' ' + IntToStr(Round(paid)));\n",
     "34286 107844539 153812112"},
    {"risks",
     "type TRisk = class\n"
     "  Rate, Deductible: Float;\n"
     "  constructor Create(aRate, aDeductible: Float);\n"
     "  function Loading(age: Integer): Float; virtual;\n"
     "  function Premium(sum: Float; age: Integer): Float; virtual;\n"
     "end;\n"
     "type TFire = class(TRisk)\n"
     "  function Loading(age: Integer): Float; override;\n"
     "end;\n"
     "type TTheft = class(TRisk)\n"
     "  function Loading(age: Integer): Float; override;\n"
     "  function Premium(sum: Float; age: Integer): Float; override;\n"
     "end;\n"
     "type TFlood = class(TRisk)\n"
     "  Zone: Integer;\n"
     "  constructor CreateZone(aRate, aDeductible: Float; aZone: Integer);\n"
     "  function Premium(sum: Float; age: Integer): Float; override;\n"
     "end;\n"
     "constructor TRisk.Create(aRate, aDeductible: Float);\n"
     "begin\n"
     "  Rate := aRate;\n"
     "  Deductible := aDeductible;\n"
     "end;\n"
     "function TRisk.Loading(age: Integer): Float;\n"
     "begin\n"
     "  Result := 1;\n"
     "end;\n"
     "function TRisk.Premium(sum: Float; age: Integer): Float;\n"
     "begin\n"
     "  Result := (sum - Deductible) * Rate * Loading(age);\n"
     "  if Result < 0 then Result := 0;\n"
     "end;\n"
     "function TFire.Loading(age: Integer): Float;\n"
     "begin\n"
     "  if age > 30 then Result := 1.25 else Result := 1;\n"
     "end;\n"
     "function TTheft.Loading(age: Integer): Float;\n"
     "begin\n"
     "  case age div 10 of\n"
     "    0, 1: Result := 0.9;\n"
     "    2, 3: Result := 1.1;\n"
     "  else\n"
     "    Result := 1.4;\n"
     "  end;\n"
     "end;\n"
     "function TTheft.Premium(sum: Float; age: Integer): Float;\n"
     "begin\n"
     "  Result := inherited Premium(sum, age) + 150;\n"
     "end;\n"
     "constructor TFlood.CreateZone(aRate, aDeductible: Float; aZone: Integer);\n"
     "begin\n"
     "  inherited Create(aRate, aDeductible);\n"
     "  Zone := aZone;\n"
     "end;\n"
     "function TFlood.Premium(sum: Float; age: Integer): Float;\n"
     "begin\n"
     "  Result := inherited Premium(sum, age) * (1 + Zone * 0.15);\n"
     "end;\n"
     "var risks: array[0..5] of TRisk;\n"
     "var i: Integer;\n"
     "var total: Float;\n"
     "risks[0] := TFire.Create(0.002, 10000);\n"
     "risks[1] := TTheft.Create(0.004, 5000);\n"
     "risks[2] := TFlood.CreateZone(0.001, 20000, 2);\n"
     "risks[3] := TRisk.Create(0.0015, 0);\n"
     "risks[4] := TFire.Create(0.0025, 15000);\n"
     "risks[5] := TFlood.CreateZone(0.0012, 30000, 4);\n"
     "total := 0;\n"
     "for i := 0 to 599999 do\n"
     "  total := total + risks[i mod 6].Premium(100000 + (i mod 50) * 10000, i mod 60);\n"
     "for i := 0 to 5 do risks[i].Free;\n"
     "Print(Round(total));\n",
     "488166250"},
    {"sort_records",
     "type TPolicy = record\n"
     "  Id: Integer;\n"
     "  Premium: Float;\n"
     "  Holder: String;\n"
     "end;\n"
     "var policies: array[0..19999] of TPolicy;\n"
     "var i, seed, checksum: Integer;\n"
     "function Less(const a, b: TPolicy): Boolean;\n"
     "begin\n"
     "  if a.Premium <> b.Premium then Result := a.Premium < b.Premium\n"
     "  else Result := a.Id < b.Id;\n"
     "end;\n"
     "procedure Swap(var a, b: TPolicy);\n"
     "var t: TPolicy;\n"
     "begin\n"
     "  t := a;\n"
     "  a := b;\n"
     "  b := t;\n"
     "end;\n"
     "procedure QuickSort(lo, hi: Integer);\n"
     "var i, j: Integer;\n"
     "  pivot: TPolicy;\n"
     "begin\n"
     "  i := lo;\n"
     "  j := hi;\n"
     "  pivot := policies[(lo + hi) div 2];\n"
     "  repeat\n"
     "    while Less(policies[i], pivot) do i := i + 1;\n"
     "    while Less(pivot, policies[j]) do j := j - 1;\n"
     "    if i <= j then\n"
     "    begin\n"
     "      Swap(policies[i], policies[j]);\n"
     "      i := i + 1;\n"
     "      j := j - 1;\n"
     "    end;\n"
     "  until i > j;\n"
     "  if lo < j then QuickSort(lo, j);\n"
     "  if i < hi then QuickSort(i, hi);\n"
     "end;\n"
     "seed := 42;\n"
     "for i := 0 to 19999 do\n"
     "begin\n"
     "  seed := (seed * 1103 + 12345) mod 65536;\n"
     "  policies[i].Id := i;\n"
     "  policies[i].Premium := (seed mod 5000) * 1.5;\n"
     "  policies[i].Holder := 'H' + IntToStr(seed mod 97);\n"
     "end;\n"
     "QuickSort(0, 19999);\n"
     "checksum := 0;\n"
     "for i := 0 to 19999 do\n"
     "  checksum := (checksum * 31 + policies[i].Id) mod 1000003;\n"
     "Print(IntToStr(checksum) + ' ' + policies[0].Holder + ' ' + policies[19999].Holder + ' ' + FloatToStr(policies[10000].Premium));\n",
     "374451 H3 H8 3723"},
    {"float_params",
     "function NetPremium(const sum, rate, loading, discount: Float; years: Integer; var fee: Float): Float;\n"
     "var gross: Float;\n"
     "begin\n"
     "  gross := sum * rate * loading;\n"
     "  if years > 3 then gross := gross * (1 - discount);\n"
     "  fee := fee + gross * 0.02;\n"
     "  Result := gross - gross * 0.02;\n"
     "end;\n"
     "procedure Split(total: Float; var agent, tax, net: Float);\n"
     "begin\n"
     "  agent := total * 0.1;\n"
     "  tax := total * 0.13;\n"
     "  net := total - agent - tax;\n"
     "end;\n"
     "var i: Integer;\n"
     "var fee, sum, agent, tax, net, agents, taxes, nets: Float;\n"
     "fee := 0;\n"
     "agents := 0;\n"
     "taxes := 0;\n"
     "nets := 0;\n"
     "for i := 1 to 500000 do\n"
     "begin\n"
     "  sum := 100000 + (i mod 100) * 1000;\n"
     "  Split(NetPremium(sum, 0.015, 1 + (i mod 7) * 0.05, 0.1, i mod 6, fee), agent, tax, net);\n"
     "  agents := agents + agent;\n"
     "  taxes := taxes + tax;\n"
     "  nets := nets + net;\n"
     "end;\n"
     "Print(IntToStr(Round(fee)) + ' ' + IntToStr(Round(agents)) + ' ' + IntToStr(Round(taxes)) + ' ' + IntToStr(Round(nets)));\n",
     "24929123 122152703 158798514 940575816"},
    {"annuity",
     "var r, age, term, k: Integer;\n"
     "var rate, pv, total: Float;\n"
     "total := 0;\n"
     "for r := 0 to 9 do\n"
     "begin\n"
     "  rate := 1 + (r + 1) * 0.005;\n"
     "  for age := 20 to 69 do\n"
     "    for term := 1 to 40 do\n"
     "    begin\n"
     "      pv := 0;\n"
     "      for k := 0 to term - 1 do\n"
     "        pv := pv + Power(rate, -k) * Max(0.2, 1 - (age + k) / 100);\n"
     "      total := total + pv;\n"
     "    end;\n"
     "end;\n"
     "Print(Round(total * 100));\n",
     "13679015"},
};

// Quotation programs as tariff authors write them, beside Lua 5.4
// (bench/peers/calc_quotes.lua): premium rates by age band and term in
// nested case statements, tariff codes built as strings and looked up in a
// list, policy periods by date arithmetic (EncodeDate, IncMonth,
// DecodeDate, DayOfWeek, IsLeapYear), risks as objects kept in a list,
// amounts rounded and cut to kopecks with Round, Trunc and Frac, and
// seasonal factors in dynamic arrays passed to a function as open arrays.
const Work kQuoteWorks[] = {
    {"premium_table",
     "function BaseRate(age, term: Integer): Float;\n"
     "begin\n"
     "  case age of\n"
     "    18..25:\n"
     "      case term of\n"
     "        1..5: Result := 0.0031;\n"
     "        6..10: Result := 0.0034;\n"
     "      else\n"
     "        Result := 0.0038;\n"
     "      end;\n"
     "    26..45:\n"
     "      case term of\n"
     "        1..5: Result := 0.0022;\n"
     "        6..10: Result := 0.0025;\n"
     "        11..20: Result := 0.0029;\n"
     "      else\n"
     "        Result := 0.0033;\n"
     "      end;\n"
     "    46..60:\n"
     "      case term of\n"
     "        1..10: Result := 0.0041;\n"
     "      else\n"
     "        Result := 0.0052;\n"
     "      end;\n"
     "  else\n"
     "    Result := 0.0075;\n"
     "  end;\n"
     "end;\n"
     "var age, term, pass, cheap: Integer;\n"
     "var sum, premium, total: Float;\n"
     "total := 0;\n"
     "cheap := 0;\n"
     "for pass := 1 to 400 do\n"
     "  for age := 18 to 80 do\n"
     "    for term := 1 to 30 do\n"
     "    begin\n"
     "      sum := 100000 + (pass mod 10) * 50000;\n"
     "      premium := sum * BaseRate(age, term) * term;\n"
     "      case pass mod 4 of\n"
     "        0: premium := premium * 0.95;\n"
     "        1, 2: premium := premium * 1.0;\n"
     "      else\n"
     "        premium := premium * 1.1;\n"
     "      end;\n"
     "      if premium < 2000 then cheap := cheap + 1;\n"
     "      total := total + premium;\n"
     "    end;\n"
     "Print(IntToStr(Round(total / 1000)) + ' ' + IntToStr(cheap));\n",
     "19472178 42720"},
    {"tariff_codes",
     "var codes: array[0..59] of String;\n"
     "var factors: array[0..59] of Float;\n"
     "var i, k, found, misses, letters: Integer;\n"
     "var key, region, line: String;\n"
     "var total: Float;\n"
     "function Lookup(const code: String): Integer;\n"
     "var j: Integer;\n"
     "begin\n"
     "  Result := -1;\n"
     "  for j := 0 to 59 do\n"
     "    if codes[j] = code then\n"
     "    begin\n"
     "      Result := j;\n"
     "      exit;\n"
     "    end;\n"
     "end;\n"
     "for i := 0 to 59 do\n"
     "begin\n"
     "  case i mod 3 of\n"
     "    0: region := 'MSK';\n"
     "    1: region := 'SPB';\n"
     "  else\n"
     "    region := 'REG';\n"
     "  end;\n"
     "  codes[i] := 'OSG-' + region + '-' + IntToStr(i div 3);\n"
     "  factors[i] := 1 + (i mod 7) * 0.05;\n"
     "end;\n"
     "total := 0;\n"
     "misses := 0;\n"
     "letters := 0;\n"
     "for k := 1 to 20000 do\n"
     "begin\n"
     "  case k mod 4 of\n"
     "    0: region := 'MSK';\n"
     "    1: region := 'SPB';\n"
     "    2: region := 'REG';\n"
     "  else\n"
     "    region := 'EKB';\n"
     "  end;\n"
     "  key := 'OSG-' + region + '-' + IntToStr(k mod 21);\n"
     "  found := Lookup(key);\n"
     "  if found < 0 then misses := misses + 1\n"
     "  else\n"
     "  begin\n"
     "    total := total + factors[found] * 1000;\n"
     "    line := key + '/' + LowerCase(region) + ':' + IntToStr(found);\n"
     "    letters := letters + Length(line);\n"
     "  end;\n"
     "end;\n"
     "Print(IntToStr(Round(total)) + ' ' + IntToStr(misses) + ' ' + IntToStr(letters));\n",
     "16357650 5714 233334"},
    {"policy_periods",
     "var c, y, m, d, weekdays, leapDays, days, shortPeriods: Integer;\n"
     "var start, finish, renewal: DateTime;\n"
     "var premium, refund: Float;\n"
     "weekdays := 0;\n"
     "leapDays := 0;\n"
     "days := 0;\n"
     "shortPeriods := 0;\n"
     "refund := 0;\n"
     "for c := 0 to 59999 do\n"
     "begin\n"
     "  start := EncodeDate(2015 + c mod 12, 1 + c mod 12, 1 + c mod 28);\n"
     "  finish := DateTime(IncMonth(Float(start), 12)) - 1;\n"
     "  days := days + Trunc(finish - start) + 1;\n"
     "  DecodeDate(finish, y, m, d);\n"
     "  if IsLeapYear(y) and (m > 2) then leapDays := leapDays + 1;\n"
     "  if (DayOfWeek(start) >= 2) and (DayOfWeek(start) <= 6) then weekdays := weekdays + 1;\n"
     "  renewal := DateTime(IncMonth(Float(start), 6 + c mod 6));\n"
     "  if renewal - start < 200 then shortPeriods := shortPeriods + 1;\n"
     "  premium := 1200 + (c mod 50) * 10;\n"
     "  refund := refund + premium * (finish - renewal) / (finish - start + 1);\n"
     "end;\n"
     "Print(IntToStr(days) + ' ' + IntToStr(leapDays) + ' ' + IntToStr(weekdays) + ' ' + IntToStr(shortPeriods) + ' ' + IntToStr(Round(refund)));\n",
     "21915000 10000 42857 10000 25049202"},
    {"risk_list",
     "type TRiskItem = class\n"
     "  Code: String;\n"
     "  Sum, Rate: Float;\n"
     "  Claims: Integer;\n"
     "  constructor Create(const aCode: String; aSum, aRate: Float);\n"
     "  function Premium: Float;\n"
     "  procedure AddClaim;\n"
     "end;\n"
     "constructor TRiskItem.Create(const aCode: String; aSum, aRate: Float);\n"
     "begin\n"
     "  Code := aCode;\n"
     "  Sum := aSum;\n"
     "  Rate := aRate;\n"
     "  Claims := 0;\n"
     "end;\n"
     "function TRiskItem.Premium: Float;\n"
     "begin\n"
     "  Result := Sum * Rate;\n"
     "  if Claims > 2 then Result := Result * 1.5\n"
     "  else if Claims > 0 then Result := Result * 1.2;\n"
     "end;\n"
     "procedure TRiskItem.AddClaim;\n"
     "begin\n"
     "  Claims := Claims + 1;\n"
     "end;\n"
     "var list: array[0..499] of TRiskItem;\n"
     "var count, i, pass, heavy: Integer;\n"
     "var total: Float;\n"
     "count := 0;\n"
     "for i := 0 to 499 do\n"
     "begin\n"
     "  list[count] := TRiskItem.Create('R' + IntToStr(i mod 17), 50000 + (i mod 40) * 2500, 0.001 + (i mod 9) * 0.0004);\n"
     "  count := count + 1;\n"
     "end;\n"
     "total := 0;\n"
     "heavy := 0;\n"
     "for pass := 1 to 1000 do\n"
     "begin\n"
     "  list[(pass * 37) mod 53].AddClaim;\n"
     "  for i := 0 to count - 1 do\n"
     "  begin\n"
     "    total := total + list[i].Premium;\n"
     "    if list[i].Claims > 2 then heavy := heavy + 1;\n"
     "  end;\n"
     "end;\n"
     "for i := 0 to count - 1 do list[i].Free;\n"
     "Print(IntToStr(Round(total)) + ' ' + IntToStr(heavy));\n",
     "132291737 46004"},
    {"kopecks",
     "var i, cents, kopecks, odd: Integer;\n"
     "var amount, tax, net, fraction, rounded, truncated: Float;\n"
     "rounded := 0;\n"
     "truncated := 0;\n"
     "kopecks := 0;\n"
     "odd := 0;\n"
     "for i := 1 to 1000000 do\n"
     "begin\n"
     "  amount := i * 0.37 + (i mod 89) * 1.01;\n"
     "  tax := amount * 0.13;\n"
     "  net := amount - tax;\n"
     "  rounded := rounded + Round(net * 100) / 100;\n"
     "  truncated := truncated + Trunc(tax * 100) / 100;\n"
     "  fraction := Frac(net);\n"
     "  cents := Trunc(fraction * 100);\n"
     "  kopecks := (kopecks + cents) mod 1000000;\n"
     "  if Round(Frac(amount) * 10) mod 2 = 1 then odd := odd + 1;\n"
     "end;\n"
     "Print(IntToStr(Round(rounded / 100)) + ' ' + IntToStr(Round(truncated / 100)) + ' ' + IntToStr(kopecks) + ' ' + IntToStr(odd));\n",
     "1609888237 240557963 494250 490781"},
    {"seasons",
     "var seasons: array of Float;\n"
     "var shares: array of Float;\n"
     "var i, m, peak: Integer;\n"
     "var total, best, v: Float;\n"
     "function Weighted(const a, w: array of Float; scale: Float): Float;\n"
     "var k: Integer;\n"
     "begin\n"
     "  Result := 0;\n"
     "  for k := 0 to a.High do\n"
     "    Result := Result + a[k] * w[k];\n"
     "  Result := Result * scale;\n"
     "end;\n"
     "seasons := [1.2, 1.15, 1.05, 0.95, 0.9, 0.85, 0.85, 0.9, 0.95, 1.0, 1.1, 1.2];\n"
     "shares := [0.1, 0.08, 0.08, 0.08, 0.07, 0.07, 0.09, 0.09, 0.08, 0.08, 0.09, 0.09];\n"
     "total := 0;\n"
     "peak := 0;\n"
     "for i := 1 to 100000 do\n"
     "begin\n"
     "  total := total + Weighted(seasons, shares, 1000 + i mod 100);\n"
     "  best := 0;\n"
     "  for m := 0 to seasons.High do\n"
     "  begin\n"
     "    v := seasons[m] * (1 + (i + m) mod 5 * 0.01);\n"
     "    if v > best then\n"
     "    begin\n"
     "      best := v;\n"
     "      if m = 11 then peak := peak + 1;\n"
     "    end;\n"
     "  end;\n"
     "end;\n"
     "Print(IntToStr(Round(total)) + ' ' + IntToStr(peak) + ' ' + IntToStr(seasons.Length));\n",
     "106524250 80000 12"},
};

// Policy work written as tariff authors write it, beside Lua 5.4
// (bench/peers/calc_policies.lua): policies as a class hierarchy with
// properties read through a virtual getter and written through a setter,
// policy numbers built and taken apart with CharAt, IntToHex, QuotedStr,
// FloatToStr, Pos, Delete, StrToInt and LastDelimiter, a check digit of a
// personal insurance number over the characters of a string, premiums
// earned per calendar year by date arithmetic, nested calls of functions
// with several Float, Integer and Boolean parameters, applications validated
// by exceptions raised in a procedure and caught in the loop, case
// statements over string codes and one-character strings, an insertion
// sort of records by CompareText, and rates looked up by a function in
// tables kept in dynamic arrays of the main program.
const Work kPolicyWorks[] = {
    {"policy_classes",
     "type TPolicy = class\n"
     "  FHolder: String;\n"
     "  FSum, FRate: Float;\n"
     "  FTerm: Integer;\n"
     "  constructor Create(const aHolder: String; aSum, aRate: Float; aTerm: Integer);\n"
     "  function GetPremium: Float; virtual;\n"
     "  procedure SetSum(v: Float);\n"
     "  property Sum: Float read FSum write SetSum;\n"
     "  property Term: Integer read FTerm;\n"
     "  property Premium: Float read GetPremium;\n"
     "end;\n"
     "type TLifePolicy = class(TPolicy)\n"
     "  Age: Integer;\n"
     "  function GetPremium: Float; override;\n"
     "end;\n"
     "type TCarPolicy = class(TPolicy)\n"
     "  HorsePower: Integer;\n"
     "  function GetPremium: Float; override;\n"
     "end;\n"
     "constructor TPolicy.Create(const aHolder: String; aSum, aRate: Float; aTerm: Integer);\n"
     "begin\n"
     "  FHolder := aHolder;\n"
     "  FSum := aSum;\n"
     "  FRate := aRate;\n"
     "  FTerm := aTerm;\n"
     "end;\n"
     "function TPolicy.GetPremium: Float;\n"
     "begin\n"
     "  Result := FSum * FRate * FTerm;\n"
     "end;\n"
     "procedure TPolicy.SetSum(v: Float);\n"
     "begin\n"
     "  if v < 20000 then v := 20000;\n"
     "  FSum := v;\n"
     "end;\n"
     "function TLifePolicy.GetPremium: Float;\n"
     "begin\n"
     "  Result := inherited GetPremium;\n"
     "  if Age > 50 then Result := Result * (1 + (Age - 50) * 0.03);\n"
     "end;\n"
     "function TCarPolicy.GetPremium: Float;\n"
     "begin\n"
     "  Result := inherited GetPremium;\n"
     "  case HorsePower of\n"
     "    0..70: Result := Result * 0.9;\n"
     "    71..150: Result := Result * 1.1;\n"
     "  else\n"
     "    Result := Result * 1.4;\n"
     "  end;\n"
     "end;\n"
     "var list: array[0..299] of TPolicy;\n"
     "var life: TLifePolicy;\n"
     "var car: TCarPolicy;\n"
     "var i, pass, lifeTerms: Integer;\n"
     "var total: Float;\n"
     "for i := 0 to 299 do\n"
     "  case i mod 3 of\n"
     "    0: begin\n"
     "      life := TLifePolicy.Create('L' + IntToStr(i), 100000 + i * 500, 0.002, 1 + i mod 10);\n"
     "      life.Age := 20 + i mod 50;\n"
     "      list[i] := life;\n"
     "    end;\n"
     "    1: begin\n"
     "      car := TCarPolicy.Create('C' + IntToStr(i), 300000 + i * 1000, 0.004, 1);\n"
     "      car.HorsePower := 50 + (i * 7) mod 200;\n"
     "      list[i] := car;\n"
     "    end;\n"
     "  else\n"
     "    list[i] := TPolicy.Create('P' + IntToStr(i), 50000 + i * 100, 0.003, 1 + i mod 5);\n"
     "  end;\n"
     "total := 0;\n"
     "lifeTerms := 0;\n"
     "for pass := 1 to 2000 do\n"
     "  for i := 0 to 299 do\n"
     "  begin\n"
     "    if (i + pass) mod 50 = 0 then list[i].Sum := list[i].Sum * 0.9;\n"
     "    total := total + list[i].Premium;\n"
     "    if list[i] is TLifePolicy then lifeTerms := lifeTerms + list[i].Term;\n"
     "  end;\n"
     "for i := 0 to 299 do list[i].Free;\n"
     "Print(IntToStr(Round(total)) + ' ' + IntToStr(lifeTerms));\n",
     "265066495 1100000"},
    {"policy_numbers",
     "var i, k, n, series, letters: Integer;\n"
     "var prefix, number, code, text, tail: String;\n"
     "n := 0;\n"
     "series := 0;\n"
     "letters := 0;\n"
     "for i := 1 to 50000 do\n"
     "begin\n"
     "  prefix := UpperCase(CharAt('abcdefgh', 1 + i mod 8)) + IntToHex(i mod 4096, 3);\n"
     "  number := IntToStr(i * 7 mod 1000000);\n"
     "  while Length(number) < 7 do number := '0' + number;\n"
     "  code := prefix + '-' + number + '/' + IntToStr(2020 + i mod 5);\n"
     "  text := 'Policy ' + QuotedStr(code) + ' of ' + FloatToStr((i mod 400) * 12.5) + ' RUB';\n"
     "  k := Pos('-', code);\n"
     "  tail := code;\n"
     "  Delete(tail, 1, k);\n"
     "  Delete(tail, Pos('/', tail), 5);\n"
     "  n := (n + StrToInt(tail)) mod 1000003;\n"
     "  if code[1] = 'C' then series := series + 1;\n"
     "  letters := letters + Length(text) + LastDelimiter('/', code);\n"
     "end;\n"
     "Print(IntToStr(n) + ' ' + IntToStr(series) + ' ' + IntToStr(letters));\n",
     "148750 6250 2588875"},
    {"snils_check",
     "function SnilsCheck(const s: String): Integer;\n"
     "var i, sum: Integer;\n"
     "begin\n"
     "  sum := 0;\n"
     "  for i := 1 to 9 do\n"
     "    sum := sum + (Ord(s[i]) - 48) * (10 - i);\n"
     "  if sum > 101 then sum := sum mod 101;\n"
     "  if (sum = 100) or (sum = 101) then sum := 0;\n"
     "  Result := sum;\n"
     "end;\n"
     "function IsValid(const snils: String): Boolean;\n"
     "var body: String;\n"
     "begin\n"
     "  Result := False;\n"
     "  if Length(snils) <> 11 then exit;\n"
     "  body := snils;\n"
     "  Delete(body, 10, 2);\n"
     "  Result := SnilsCheck(body) = StrToInt(CharAt(snils, 10) + CharAt(snils, 11));\n"
     "end;\n"
     "var i, c, valid, checks: Integer;\n"
     "var s: String;\n"
     "valid := 0;\n"
     "checks := 0;\n"
     "for i := 1 to 100000 do\n"
     "begin\n"
     "  s := IntToStr(100000000 + (i * 7919) mod 900000000);\n"
     "  c := SnilsCheck(s);\n"
     "  checks := checks + c;\n"
     "  if i mod 3 = 0 then c := (c + 1) mod 100;\n"
     "  if c < 10 then s := s + '0' + IntToStr(c) else s := s + IntToStr(c);\n"
     "  if IsValid(s) then valid := valid + 1;\n"
     "end;\n"
     "Print(IntToStr(valid) + ' ' + IntToStr(checks));\n",
     "66667 4897330"},
    {"earned_premium",
     "function DaysInMonth(y, m: Integer): Integer;\n"
     "begin\n"
     "  case m of\n"
     "    1, 3, 5, 7, 8, 10, 12: Result := 31;\n"
     "    4, 6, 9, 11: Result := 30;\n"
     "  else\n"
     "    if IsLeapYear(y) then Result := 29 else Result := 28;\n"
     "  end;\n"
     "end;\n"
     "var c, y, m, d, monthEnds, lateStarts: Integer;\n"
     "var start, finish, yearEnd: DateTime;\n"
     "var premium, earned, unearned: Float;\n"
     "earned := 0;\n"
     "unearned := 0;\n"
     "monthEnds := 0;\n"
     "lateStarts := 0;\n"
     "for c := 0 to 39999 do\n"
     "begin\n"
     "  start := EncodeDate(2019 + c mod 6, 1 + c mod 12, 1 + c mod 28);\n"
     "  finish := DateTime(IncMonth(Float(start), 12 + (c mod 4) * 6)) - 1;\n"
     "  premium := 1000 + (c mod 37) * 25;\n"
     "  DecodeDate(start, y, m, d);\n"
     "  yearEnd := EncodeDate(y, 12, 31);\n"
     "  earned := earned + premium * (yearEnd - start + 1) / (finish - start + 1);\n"
     "  unearned := unearned + premium * (finish - yearEnd) / (finish - start + 1);\n"
     "  if d > DaysInMonth(y, m) - 7 then lateStarts := lateStarts + 1;\n"
     "  DecodeDate(finish, y, m, d);\n"
     "  if d = DaysInMonth(y, m) then monthEnds := monthEnds + 1;\n"
     "end;\n"
     "Print(IntToStr(Round(earned)) + ' ' + IntToStr(Round(unearned)) + ' ' + IntToStr(lateStarts) + ' ' + IntToStr(monthEnds));\n",
     "20080918 37917807 6188 1429"},
    {"nested_calls",
     "function Loading(age, sex: Integer; smoker: Boolean): Float;\n"
     "begin\n"
     "  Result := 1 + Max(0, age - 40) * 0.02;\n"
     "  if sex = 2 then Result := Result * 0.92;\n"
     "  if smoker then Result := Result * 1.35;\n"
     "end;\n"
     "function RiskPremium(sum, rate: Float; age, sex, term: Integer; smoker: Boolean): Float;\n"
     "begin\n"
     "  Result := sum * rate * Loading(age, sex, smoker) * term;\n"
     "end;\n"
     "function RoundTo(x: Float; digits: Integer): Float;\n"
     "begin\n"
     "  case digits of\n"
     "    0: Result := Round(x);\n"
     "    1: Result := Round(x * 10) / 10;\n"
     "  else\n"
     "    Result := Round(x * 100) / 100;\n"
     "  end;\n"
     "end;\n"
     "function GrossPremium(sum, rate, costs, profit: Float; age, sex, term: Integer; smoker: Boolean): Float;\n"
     "var net: Float;\n"
     "begin\n"
     "  net := RiskPremium(sum, rate, age, sex, term, smoker);\n"
     "  Result := RoundTo(net / (1 - costs - profit), 2);\n"
     "end;\n"
     "var i, smokers: Integer;\n"
     "var total, gross: Float;\n"
     "total := 0;\n"
     "smokers := 0;\n"
     "for i := 1 to 300000 do\n"
     "begin\n"
     "  gross := GrossPremium(100000 + (i mod 50) * 20000, 0.0012 + (i mod 7) * 0.0001, 0.15, 0.05, 18 + i mod 60, 1 + i mod 2, 1 + i mod 20, i mod 5 = 0);\n"
     "  if gross > 50000 then smokers := smokers + 1;\n"
     "  total := total + RoundTo(gross * 0.1, i mod 3);\n"
     "end;\n"
     "Print(IntToStr(Round(total)) + ' ' + IntToStr(smokers));\n",
     "460217371 8000"},
    {"validation",
     "type TApplication = record\n"
     "  Age: Integer;\n"
     "  Sum: Float;\n"
     "  Region: String;\n"
     "  Term: Integer;\n"
     "end;\n"
     "procedure Validate(const a: TApplication);\n"
     "begin\n"
     "  if (a.Age < 18) or (a.Age > 75) then raise Exception.Create('Age ' + IntToStr(a.Age) + ' is out of range');\n"
     "  if a.Sum > 5000000 then raise Exception.Create('Sum is too large');\n"
     "  if a.Region = '' then raise Exception.Create('Region is empty');\n"
     "  if a.Term + a.Age > 85 then raise Exception.Create('Term ends after 85');\n"
     "end;\n"
     "var app: TApplication;\n"
     "var i, accepted, errors, letters: Integer;\n"
     "var premium: Float;\n"
     "accepted := 0;\n"
     "errors := 0;\n"
     "letters := 0;\n"
     "premium := 0;\n"
     "for i := 1 to 300000 do\n"
     "begin\n"
     "  app.Age := 10 + i mod 80;\n"
     "  app.Sum := (i mod 60) * 100000;\n"
     "  if i mod 17 = 0 then app.Region := '' else app.Region := 'R' + IntToStr(i mod 9);\n"
     "  app.Term := 1 + i mod 30;\n"
     "  try\n"
     "    Validate(app);\n"
     "    accepted := accepted + 1;\n"
     "    premium := premium + app.Sum * 0.001;\n"
     "  except\n"
     "    on E: Exception do\n"
     "    begin\n"
     "      errors := errors + 1;\n"
     "      letters := letters + Length(E.Message);\n"
     "    end;\n"
     "  end;\n"
     "end;\n"
     "Print(IntToStr(accepted) + ' ' + IntToStr(errors) + ' ' + IntToStr(letters) + ' ' + IntToStr(Round(premium)));\n",
     "157647 142353 2792430 388822300"},
    {"case_codes",
     "function RegionFactor(const code: String): Float;\n"
     "begin\n"
     "  case code of\n"
     "    'MSK', 'MO': Result := 1.8;\n"
     "    'SPB', 'LO': Result := 1.6;\n"
     "    'EKB', 'NSK', 'KZN': Result := 1.3;\n"
     "  else\n"
     "    Result := 1;\n"
     "  end;\n"
     "end;\n"
     "function KindText(kind: Integer): String;\n"
     "begin\n"
     "  case kind of\n"
     "    1: Result := 'OSAGO';\n"
     "    2: Result := 'KASKO';\n"
     "    3..5: Result := 'PROPERTY';\n"
     "    6, 8: Result := 'LIFE';\n"
     "  else\n"
     "    Result := 'OTHER';\n"
     "  end;\n"
     "end;\n"
     "var regions: array[0..7] of String;\n"
     "var i, motor, houses, life, other, letters: Integer;\n"
     "var code, kind: String;\n"
     "var total: Float;\n"
     "regions[0] := 'MSK';\n"
     "regions[1] := 'MO';\n"
     "regions[2] := 'SPB';\n"
     "regions[3] := 'LO';\n"
     "regions[4] := 'EKB';\n"
     "regions[5] := 'NSK';\n"
     "regions[6] := 'KZN';\n"
     "regions[7] := 'TMN';\n"
     "total := 0;\n"
     "motor := 0;\n"
     "houses := 0;\n"
     "life := 0;\n"
     "other := 0;\n"
     "letters := 0;\n"
     "for i := 1 to 200000 do\n"
     "begin\n"
     "  code := regions[i mod 8];\n"
     "  kind := KindText(i mod 10);\n"
     "  total := total + RegionFactor(code) * (i mod 100);\n"
     "  case kind[1] of\n"
     "    'O': if kind = 'OSAGO' then motor := motor + 1 else other := other + 1;\n"
     "    'K': motor := motor + 1;\n"
     "    'P': houses := houses + 1;\n"
     "    'L': life := life + 1;\n"
     "  end;\n"
     "  letters := letters + Length(kind + '/' + code);\n"
     "end;\n"
     "Print(IntToStr(Round(total)) + ' ' + IntToStr(motor) + ' ' + IntToStr(houses) + ' ' + IntToStr(life) + ' ' + IntToStr(other) + ' ' + IntToStr(letters));\n",
     "14457500 40000 60000 40000 60000 1890000"},
    {"client_sort",
     "type TClient = record\n"
     "  Name: String;\n"
     "  City: String;\n"
     "  Premium: Float;\n"
     "end;\n"
     "var clients: array[0..1999] of TClient;\n"
     "var parts: array[0..7] of String;\n"
     "var tmp: TClient;\n"
     "var i, j, seed, checksum: Integer;\n"
     "parts[0] := 'Ivanov';\n"
     "parts[1] := 'petrov';\n"
     "parts[2] := 'Sidorov';\n"
     "parts[3] := 'kuznetsov';\n"
     "parts[4] := 'Smirnov';\n"
     "parts[5] := 'popov';\n"
     "parts[6] := 'Volkov';\n"
     "parts[7] := 'lebedev';\n"
     "seed := 42;\n"
     "for i := 0 to 1999 do\n"
     "begin\n"
     "  seed := (seed * 1103 + 12345) mod 65536;\n"
     "  clients[i].Name := parts[seed mod 8] + ' ' + IntToStr(seed mod 1000);\n"
     "  clients[i].City := 'City' + IntToStr(seed mod 13);\n"
     "  clients[i].Premium := 1000 + (seed mod 777) * 2.5;\n"
     "end;\n"
     "for i := 1 to 1999 do\n"
     "begin\n"
     "  tmp := clients[i];\n"
     "  j := i - 1;\n"
     "  while (j >= 0) and (CompareText(clients[j].Name, tmp.Name) > 0) do\n"
     "  begin\n"
     "    clients[j + 1] := clients[j];\n"
     "    j := j - 1;\n"
     "  end;\n"
     "  clients[j + 1] := tmp;\n"
     "end;\n"
     "checksum := 0;\n"
     "for i := 0 to 1999 do\n"
     "  checksum := (checksum * 31 + Round(clients[i].Premium) + Length(clients[i].City)) mod 1000003;\n"
     "Print(IntToStr(checksum) + ' ' + clients[0].Name + ' ' + clients[1999].Name);\n",
     "270487 lebedev 103 Sidorov 994"},
    {"rate_tables",
     "var rates: array of Float;\n"
     "var loads: array of Integer;\n"
     "var i, age: Integer;\n"
     "var total: Float;\n"
     "function Rate(age, term: Integer): Float;\n"
     "begin\n"
     "  Result := rates[age div 10] * (1 + loads[term mod 5] * 0.01);\n"
     "end;\n"
     "rates := [0.0011, 0.0012, 0.0015, 0.0021, 0.0034, 0.0058, 0.0097, 0.016, 0.026];\n"
     "loads := [0, 5, 10, 15, 25];\n"
     "total := 0;\n"
     "for i := 1 to 500000 do\n"
     "begin\n"
     "  age := 18 + i mod 70;\n"
     "  total := total + 100000 * Rate(age, i mod 30);\n"
     "end;\n"
     "Print(Round(total));\n",
     "475062743"},
};

// Premium calculation works, run beside Lua with calc_premiums.lua. In policy_risks, n cycles
// through 1..8 five thousand times each, and a risk with k mod 3 <> 0 is a fire risk. Fires per
// cycle are 1+2+2+3+4+4+5+6 = 27, and 27 * 5000 = 135000. n never exceeds 8, the size of FRisks,
// and Clear resets FCount before the next policy. In risk_tree, Insert adds a repeated key's
// premium to the node it finds, so Total sums every inserted premium: 300 cycles of 0..99 times
// 1.5 give 2,227,500, and ten calls give 22275000.
const Work kPremiumWorks[] = {
    {"policy_risks",
     "type TRisk = class\n"
     "  Code: String;\n"
     "  Sum, Rate: Float;\n"
     "  constructor Create(const aCode: String; aSum, aRate: Float);\n"
     "  function Premium: Float; virtual;\n"
     "end;\n"
     "type TTheft = class(TRisk)\n"
     "  Zone: Integer;\n"
     "  function Premium: Float; override;\n"
     "end;\n"
     "type TPolicy = class\n"
     "  FRisks: array[0..7] of TRisk;\n"
     "  FCount: Integer;\n"
     "  Discount: Float;\n"
     "  procedure Add(r: TRisk);\n"
     "  function GetRisk(i: Integer): TRisk;\n"
     "  function Total: Float;\n"
     "  procedure Clear;\n"
     "  property Risks[i: Integer]: TRisk read GetRisk; default;\n"
     "  property Count: Integer read FCount;\n"
     "end;\n"
     "constructor TRisk.Create(const aCode: String; aSum, aRate: Float);\n"
     "begin\n"
     "  Code := aCode;\n"
     "  Sum := aSum;\n"
     "  Rate := aRate;\n"
     "end;\n"
     "function TRisk.Premium: Float;\n"
     "begin\n"
     "  Result := Sum * Rate;\n"
     "end;\n"
     "function TTheft.Premium: Float;\n"
     "begin\n"
     "  Result := inherited Premium;\n"
     "  Result := Result * (1 + Zone * 0.15);\n"
     "end;\n"
     "procedure TPolicy.Add(r: TRisk);\n"
     "begin\n"
     "  FRisks[FCount] := r;\n"
     "  FCount := FCount + 1;\n"
     "end;\n"
     "function TPolicy.GetRisk(i: Integer): TRisk;\n"
     "begin\n"
     "  Result := FRisks[i];\n"
     "end;\n"
     "function TPolicy.Total: Float;\n"
     "var i: Integer;\n"
     "begin\n"
     "  Result := 0;\n"
     "  for i := 0 to FCount - 1 do Result := Result + FRisks[i].Premium;\n"
     "  Result := Result * (1 - Discount);\n"
     "end;\n"
     "procedure TPolicy.Clear;\n"
     "var i: Integer;\n"
     "begin\n"
     "  for i := 0 to FCount - 1 do FRisks[i].Free;\n"
     "  FCount := 0;\n"
     "end;\n"
     "var p: TPolicy;\n"
     "var t: TTheft;\n"
     "var i, k, n, fires: Integer;\n"
     "var total: Float;\n"
     "p := TPolicy.Create;\n"
     "total := 0;\n"
     "fires := 0;\n"
     "for i := 1 to 40000 do\n"
     "begin\n"
     "  p.Discount := (i mod 4) * 0.05;\n"
     "  n := 1 + i mod 8;\n"
     "  for k := 1 to n do\n"
     "    if k mod 3 = 0 then\n"
     "    begin\n"
     "      t := TTheft.Create('THEFT', 100000 + k * 5000, 0.004);\n"
     "      t.Zone := i mod 5;\n"
     "      p.Add(t);\n"
     "    end\n"
     "    else p.Add(TRisk.Create('FIRE' + IntToStr(k), 200000 + i mod 1000 * 100, 0.0015));\n"
     "  total := total + p.Total;\n"
     "  for k := 0 to p.Count - 1 do\n"
     "    if p[k].Code[1] = 'F' then fires := fires + 1;\n"
     "  p.Clear;\n"
     "end;\n"
     "p.Free;\n"
     "Print(IntToStr(Round(total)) + ' ' + IntToStr(fires));\n",
     "71649437 135000"},
    {"factor_records",
     "type TFactors = record\n"
     "  Base: Float;\n"
     "  Age: Float;\n"
     "  Region: Float;\n"
     "  Bonus: Float;\n"
     "  Term: Integer;\n"
     "end;\n"
     "procedure Reset(var f: TFactors);\n"
     "begin\n"
     "  f.Base := 1;\n"
     "  f.Age := 1;\n"
     "  f.Region := 1;\n"
     "  f.Bonus := 1;\n"
     "  f.Term := 1;\n"
     "end;\n"
     "procedure ApplyAge(var f: TFactors; age: Integer);\n"
     "begin\n"
     "  if age < 22 then f.Age := 1.8\n"
     "  else if age < 30 then f.Age := 1.3\n"
     "  else if age > 65 then f.Age := 1.2\n"
     "  else f.Age := 1;\n"
     "end;\n"
     "procedure ApplyRegion(var f: TFactors; region: Integer);\n"
     "begin\n"
     "  case region of\n"
     "    77, 78: f.Region := 2;\n"
     "    47, 50: f.Region := 1.6;\n"
     "  else\n"
     "    f.Region := 1.1;\n"
     "  end;\n"
     "end;\n"
     "procedure ApplyBonus(var f: TFactors; claims, years: Integer);\n"
     "begin\n"
     "  if years > 10 then years := 10;\n"
     "  f.Bonus := 1 - years * 0.05 + claims * 0.2;\n"
     "  if f.Bonus < 0.5 then f.Bonus := 0.5;\n"
     "end;\n"
     "function Product(const f: TFactors): Float;\n"
     "begin\n"
     "  Result := f.Base * f.Age * f.Region * f.Bonus * f.Term;\n"
     "end;\n"
     "var f: TFactors;\n"
     "var regions: array[0..5] of Integer;\n"
     "var i, young: Integer;\n"
     "var total: Float;\n"
     "regions[0] := 77;\n"
     "regions[1] := 50;\n"
     "regions[2] := 16;\n"
     "regions[3] := 78;\n"
     "regions[4] := 47;\n"
     "regions[5] := 66;\n"
     "total := 0;\n"
     "young := 0;\n"
     "for i := 1 to 300000 do\n"
     "begin\n"
     "  Reset(f);\n"
     "  f.Base := 400 + (i mod 7) * 10;\n"
     "  f.Term := 1 + i mod 3;\n"
     "  ApplyAge(f, 18 + i mod 60);\n"
     "  ApplyRegion(f, regions[i mod 6]);\n"
     "  ApplyBonus(f, i mod 4, i mod 13);\n"
     "  total := total + Product(f);\n"
     "  if f.Age > 1 then young := young + 1;\n"
     "end;\n"
     "Print(IntToStr(Round(total)) + ' ' + IntToStr(young));\n",
     "418116830 120000"},
    {"money_text",
     "function PadLeft(const s: String; n: Integer): String;\n"
     "begin\n"
     "  Result := s;\n"
     "  while Length(Result) < n do Result := ' ' + Result;\n"
     "end;\n"
     "function PadRight(const s: String; n: Integer): String;\n"
     "begin\n"
     "  Result := s;\n"
     "  while Length(Result) < n do Result := Result + '.';\n"
     "end;\n"
     "function Group(v: Integer): String;\n"
     "var s: String;\n"
     "    i, k: Integer;\n"
     "begin\n"
     "  s := IntToStr(v);\n"
     "  Result := '';\n"
     "  k := 0;\n"
     "  for i := Length(s) downto 1 do\n"
     "  begin\n"
     "    if (k > 0) and (k mod 3 = 0) then Result := ' ' + Result;\n"
     "    Result := s[i] + Result;\n"
     "    k := k + 1;\n"
     "  end;\n"
     "end;\n"
     "function Money(x: Float): String;\n"
     "var cents: Integer;\n"
     "begin\n"
     "  cents := Round(x * 100);\n"
     "  Result := Group(cents div 100) + ',';\n"
     "  if cents mod 100 < 10 then Result := Result + '0';\n"
     "  Result := Result + IntToStr(cents mod 100);\n"
     "end;\n"
     "function Line(const name: String; x: Float): String;\n"
     "begin\n"
     "  Result := PadRight(name, 14) + PadLeft(Money(x), 16);\n"
     "end;\n"
     "var i, letters, spaces: Integer;\n"
     "var text: String;\n"
     "letters := 0;\n"
     "spaces := 0;\n"
     "for i := 1 to 60000 do\n"
     "begin\n"
     "  text := Line('Risk ' + IntToStr(i mod 97), (i mod 5000) * 123.457 + i / 8);\n"
     "  letters := letters + Length(text);\n"
     "  if text[Length(text) - 7] = ' ' then spaces := spaces + 1;\n"
     "end;\n"
     "Print(IntToStr(letters) + ' ' + IntToStr(spaces) + ' ' + text);\n",
     "1800000 12 Risk 54.......        7 500,00"},
    {"text_fields",
     "var i, p, e, age, zone, term, rows, names: Integer;\n"
     "var sum, total: Float;\n"
     "var text, rest, item, key, value: String;\n"
     "total := 0;\n"
     "rows := 0;\n"
     "names := 0;\n"
     "for i := 1 to 40000 do\n"
     "begin\n"
     "  text := 'AGE=' + IntToStr(18 + i mod 60) + ';SUM=' + IntToStr(100000 + (i mod 90) * 10000) + ';ZONE=' +\n"
     "    IntToStr(i mod 4) + ';TERM=' + IntToStr(1 + i mod 10) + ';NAME=' + UpperCase('holder') + IntToStr(i) + ';';\n"
     "  age := 0;\n"
     "  sum := 0;\n"
     "  zone := 0;\n"
     "  term := 0;\n"
     "  rest := text;\n"
     "  while Pos(';', rest) > 0 do\n"
     "  begin\n"
     "    p := Pos(';', rest);\n"
     "    item := rest;\n"
     "    Delete(item, p, Length(item));\n"
     "    Delete(rest, 1, p);\n"
     "    e := Pos('=', item);\n"
     "    key := item;\n"
     "    Delete(key, e, Length(key));\n"
     "    value := item;\n"
     "    Delete(value, 1, e);\n"
     "    if key = 'AGE' then age := StrToInt(value)\n"
     "    else if key = 'SUM' then sum := StrToFloat(value)\n"
     "    else if key = 'ZONE' then zone := StrToInt(value)\n"
     "    else if key = 'TERM' then term := StrToInt(value)\n"
     "    else names := names + Length(value);\n"
     "  end;\n"
     "  total := total + sum * (0.001 + age * 0.00002) * (1 + zone * 0.1) * term;\n"
     "  rows := rows + 1;\n"
     "end;\n"
     "Print(IntToStr(Round(total)) + ' ' + IntToStr(rows) + ' ' + IntToStr(names));\n",
     "285573362 40000 428894"},
    {"risk_tree",
     "type TNode = class;\n"
     "type TNode = class\n"
     "  Key: Integer;\n"
     "  Premium: Float;\n"
     "  Left, Right: TNode;\n"
     "end;\n"
     "function Insert(node: TNode; key: Integer; premium: Float): TNode;\n"
     "begin\n"
     "  if node = nil then\n"
     "  begin\n"
     "    Result := TNode.Create;\n"
     "    Result.Key := key;\n"
     "    Result.Premium := premium;\n"
     "  end\n"
     "  else\n"
     "  begin\n"
     "    if key < node.Key then node.Left := Insert(node.Left, key, premium)\n"
     "    else if key > node.Key then node.Right := Insert(node.Right, key, premium)\n"
     "    else node.Premium := node.Premium + premium;\n"
     "    Result := node;\n"
     "  end;\n"
     "end;\n"
     "function Total(node: TNode): Float;\n"
     "begin\n"
     "  if node = nil then Result := 0\n"
     "  else Result := Total(node.Left) + node.Premium + Total(node.Right);\n"
     "end;\n"
     "function Depth(node: TNode): Integer;\n"
     "var l, r: Integer;\n"
     "begin\n"
     "  if node = nil then Result := 0\n"
     "  else\n"
     "  begin\n"
     "    l := Depth(node.Left);\n"
     "    r := Depth(node.Right);\n"
     "    if l > r then Result := l + 1 else Result := r + 1;\n"
     "  end;\n"
     "end;\n"
     "function Find(node: TNode; key: Integer): TNode;\n"
     "begin\n"
     "  Result := node;\n"
     "  while (Result <> nil) and (Result.Key <> key) do\n"
     "    if key < Result.Key then Result := Result.Left else Result := Result.Right;\n"
     "end;\n"
     "procedure FreeTree(node: TNode);\n"
     "begin\n"
     "  if node <> nil then\n"
     "  begin\n"
     "    FreeTree(node.Left);\n"
     "    FreeTree(node.Right);\n"
     "    node.Free;\n"
     "  end;\n"
     "end;\n"
     "var root, n: TNode;\n"
     "var i, seed, found: Integer;\n"
     "var sum: Float;\n"
     "root := nil;\n"
     "seed := 7;\n"
     "for i := 1 to 30000 do\n"
     "begin\n"
     "  seed := (seed * 1103 + 12345) mod 65536;\n"
     "  root := Insert(root, seed, (i mod 100) * 1.5);\n"
     "end;\n"
     "sum := 0;\n"
     "for i := 1 to 10 do sum := sum + Total(root);\n"
     "found := 0;\n"
     "for i := 0 to 65535 do\n"
     "begin\n"
     "  n := Find(root, i * 3 mod 65536);\n"
     "  if n <> nil then found := found + 1;\n"
     "end;\n"
     "Print(IntToStr(Round(sum)) + ' ' + IntToStr(Depth(root)) + ' ' + IntToStr(found));\n"
     "FreeTree(root);\n",
     "22275000 35 8192"},
    {"limit_search",
     "var limits: array[0..999] of Integer;\n"
     "function Band(x, lo, hi: Integer): Integer;\n"
     "var mid: Integer;\n"
     "begin\n"
     "  if lo >= hi then Result := lo\n"
     "  else\n"
     "  begin\n"
     "    mid := (lo + hi) div 2;\n"
     "    if limits[mid] < x then Result := Band(x, mid + 1, hi)\n"
     "    else Result := Band(x, lo, mid);\n"
     "  end;\n"
     "end;\n"
     "var i, b, total: Integer;\n"
     "limits[0] := 1000;\n"
     "for i := 1 to 999 do limits[i] := limits[i - 1] + 500 + (i mod 7) * 250;\n"
     "total := 0;\n"
     "for i := 1 to 300000 do\n"
     "begin\n"
     "  b := Band((i * 37) mod 1500000, 0, 999);\n"
     "  total := (total + b * (i mod 11)) mod 1000003;\n"
     "end;\n"
     "Print(total);\n",
     "798962"},
    {"claim_errors",
     "type EClaim = class(Exception)\n"
     "  Code: Integer;\n"
     "  constructor CreateCode(const aMsg: String; aCode: Integer);\n"
     "end;\n"
     "type ELimit = class(EClaim) end;\n"
     "type EDocument = class(EClaim) end;\n"
     "type TSettlement = class\n"
     "  Paid: Float;\n"
     "  Closed: Integer;\n"
     "  procedure Check(amount: Float; docs, row: Integer);\n"
     "  procedure Settle(amount: Float; docs, row: Integer);\n"
     "end;\n"
     "constructor EClaim.CreateCode(const aMsg: String; aCode: Integer);\n"
     "begin\n"
     "  inherited Create(aMsg);\n"
     "  Code := aCode;\n"
     "end;\n"
     "procedure TSettlement.Check(amount: Float; docs, row: Integer);\n"
     "begin\n"
     "  if amount > 9000 then raise ELimit.CreateCode('Limit exceeded in row ' + IntToStr(row), 1);\n"
     "  if docs < 2 then raise EDocument.CreateCode('Documents missing', 2 + docs);\n"
     "  if row mod 13 = 0 then raise Exception.Create('Row ' + IntToStr(row) + ' is locked');\n"
     "end;\n"
     "procedure TSettlement.Settle(amount: Float; docs, row: Integer);\n"
     "begin\n"
     "  try\n"
     "    Check(amount, docs, row);\n"
     "    Paid := Paid + amount;\n"
     "  finally\n"
     "    Closed := Closed + 1;\n"
     "  end;\n"
     "end;\n"
     "var s: TSettlement;\n"
     "var i, limits, documents, locked, letters: Integer;\n"
     "s := TSettlement.Create;\n"
     "limits := 0;\n"
     "documents := 0;\n"
     "locked := 0;\n"
     "letters := 0;\n"
     "for i := 1 to 100000 do\n"
     "begin\n"
     "  try\n"
     "    s.Settle((i mod 100) * 100.5, i mod 9, i);\n"
     "  except\n"
     "    on E: ELimit do limits := limits + E.Code;\n"
     "    on E: EDocument do documents := documents + E.Code;\n"
     "    on E: Exception do\n"
     "    begin\n"
     "      locked := locked + 1;\n"
     "      letters := letters + Length(E.Message);\n"
     "    end;\n"
     "  end;\n"
     "end;\n"
     "Print(IntToStr(Round(s.Paid)) + ' ' + IntToStr(s.Closed) + ' ' + IntToStr(limits) + ' ' + IntToStr(documents) + ' ' +\n"
     "  IntToStr(locked) + ' ' + IntToStr(letters));\n"
     "s.Free;\n",
     "288973178 100000 10000 50001 5386 101735"},
    {"policy_ages",
     "function AgeAt(birth, day: DateTime): Integer;\n"
     "var by, bm, bd, y, m, d: Integer;\n"
     "begin\n"
     "  DecodeDate(birth, by, bm, bd);\n"
     "  DecodeDate(day, y, m, d);\n"
     "  Result := y - by;\n"
     "  if (m < bm) or ((m = bm) and (d < bd)) then Result := Result - 1;\n"
     "end;\n"
     "function IsMonthEnd(day: DateTime): Boolean;\n"
     "var y, m, d, y2, m2, d2: Integer;\n"
     "begin\n"
     "  DecodeDate(day, y, m, d);\n"
     "  DecodeDate(day + 1, y2, m2, d2);\n"
     "  Result := m2 <> m;\n"
     "end;\n"
     "var c, w, age, weekends, monthEnds, days, ageSum: Integer;\n"
     "var birth, start, finish: DateTime;\n"
     "weekends := 0;\n"
     "monthEnds := 0;\n"
     "days := 0;\n"
     "ageSum := 0;\n"
     "for c := 0 to 49999 do\n"
     "begin\n"
     "  birth := EncodeDate(1940 + c mod 60, 1 + c mod 12, 1 + c mod 28);\n"
     "  start := EncodeDate(2020 + c mod 5, 1 + (c * 7) mod 12, 1 + (c * 3) mod 28);\n"
     "  finish := DateTime(IncMonth(Float(start), 1 + c mod 24)) - 1;\n"
     "  age := AgeAt(birth, start);\n"
     "  ageSum := ageSum + age;\n"
     "  if age >= 65 then days := days + Trunc(finish - start) + 1;\n"
     "  w := DayOfWeek(start);\n"
     "  if (w = 1) or (w = 7) then weekends := weekends + 1;\n"
     "  if IsMonthEnd(finish) then monthEnds := monthEnds + 1;\n"
     "end;\n"
     "Print(IntToStr(ageSum) + ' ' + IntToStr(days) + ' ' + IntToStr(weekends) + ' ' + IntToStr(monthEnds));\n",
     "2602189 5330111 14286 1786"},
    {"open_arrays",
     "function MaxOf(values: array of Float): Float;\n"
     "var i: Integer;\n"
     "begin\n"
     "  Result := values[0];\n"
     "  for i := 1 to values.high do\n"
     "    if values[i] > Result then Result := values[i];\n"
     "end;\n"
     "function Weighted(values, weights: array of Float): Float;\n"
     "var i: Integer;\n"
     "    w: Float;\n"
     "begin\n"
     "  Result := 0;\n"
     "  w := 0;\n"
     "  for i := 0 to values.high do\n"
     "  begin\n"
     "    Result := Result + values[i] * weights[i];\n"
     "    w := w + weights[i];\n"
     "  end;\n"
     "  Result := Result / w;\n"
     "end;\n"
     "var i: Integer;\n"
     "var a, b, c, total: Float;\n"
     "total := 0;\n"
     "for i := 1 to 100000 do\n"
     "begin\n"
     "  a := (i mod 17) * 1.5;\n"
     "  b := (i mod 23) * 1.25;\n"
     "  c := (i mod 31) * 0.75;\n"
     "  total := total + MaxOf([a, b, c, 10]) + Weighted([a, b, c], [0.5, 0.3, 0.2]);\n"
     "end;\n"
     "Print(Round(total * 100));\n",
     "315222038"},
};

// The same append at two sizes: a linear append costs the same per step.
constexpr int kAppendSmall = 10000;
// AppendScript(kAppendLarge) grows s to 6,888,896 characters: 588,888 for 1 to 99,999, 6,300,000
// for the 900,000 seven-digit numbers and 8 for 1000000. kAppendSmall reaches 48,894. Neither run
// is checked, since both are registered with an empty expected text.
constexpr int kAppendLarge = 1000000;

// The CPU time of this thread: Lua times its work by os.clock, CPU time as
// well, so a loaded machine slows neither side's figure.
double ThreadCpuSeconds() {
  // Zero-initialised, so the fields start from defined values before clock_gettime fills them.
  timespec ts{};
  // CLOCK_THREAD_CPUTIME_ID counts only the time this thread spent running. Time the thread waits,
  // sleeps or is descheduled is left out of every figure it gives.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  // Seconds as a double: tv_sec plus the nanoseconds scaled down, so tv_sec 2 and tv_nsec
  // 500000000 give 2.5. The callers only subtract one reading from another, so the clock's
  // starting point cancels out.
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// With warm, one run before the timing: it also faults in the stack's
// storage (48 bytes a slot), which later runs reuse.
void BM_CalcScript(benchmark::State& state, const std::string& script, const std::string& expected, bool warm) {
  // The host fixture, unit, engine and program all live for the whole benchmark, across every
  // iteration. program is declared last, so it is destroyed first, before the engine that compiled
  // it and the unit attached to that engine.
  cs::fixture::TTestHost host;
  cs::TcsUnit unit;
  // The host's declarations go into the unit, and the unit is attached to the engine, both before
  // Compile. A script naming a host handler, such as HostF in host_function, is therefore compiled
  // with that handler in place.
  host.Declare(unit);
  cs::TCalcScript engine;
  unit.SetScript(&engine);
  // Compilation happens once, here, outside the timed loop. Every iteration reruns the same
  // compiled program, so the timing covers execution only.
  const std::unique_ptr<cs::TProgram> program = engine.Compile(script);
  // Only kObjectWorks pass warm as true. The warm-up result is neither timed nor checked, and in
  // every other group the first timed iteration also carries any first-run cost.
  if (warm) program->Execute();
  // One benchmark iteration is one full run of the program. Repeated asks for manual time, so the
  // framework reports the SetIterationTime figures, not its own clock around the loop body.
  for (auto _ : state) {
    // Read just before Execute and again just after it, so nothing but the run itself counts, not
    // the checks further down.
    const double start = ThreadCpuSeconds();
    // Each iteration's result is checked, so every run must start from a fresh state.
    // raise_finally never assigns checked, total or rejected before counting. Its expected "200000
    // 12474000 3726000" holds on every iteration only if each Execute starts them at zero. checked
    // reaches 200000 because the finally block counts every call of Quote, including those that
    // raise.
    program->Execute();
    // A CPU-time difference in seconds. Repeated sets Unit(kMillisecond), so a run of 0.0125 s is
    // reported as 12.5 ms.
    state.SetIterationTime(ThreadCpuSeconds() - start);
    // Read after the second clock reading, so inspecting the messages adds nothing to the figure.
    // Any message at all ends the benchmark, so a work has to run without producing any.
    const cs::TMsgs& msgs = program->Msgs();
    if (msgs.Count() != 0) {
      // Only the first message is shown. SkipWithError marks the benchmark as failed, and its
      // median then carries no time to compare.
      state.SkipWithError(msgs.Msgs(0).AsInfo().c_str());
      // Leaves the loop at once, so no further iterations run on a program that already reported a
      // message.
      break;
    }
    // A null result is handled below. When a check is due and there is no result, the error shows
    // an empty printed text.
    const cs::TResult* result = program->GetResult();
    // Exact text equality, character for character. money_text expects "Risk 54.......        7
    // 500,00". For i = 60000, i mod 97 is 54, and PadRight fills 'Risk 54' to 14 characters with
    // dots. 60000 mod 5000 = 0 leaves 60000/8 = 7500, which Money writes as '7 500,00', and
    // PadLeft brings it to 16 characters with 8 spaces. A single character of padding out of place
    // would fail the check.
    if (!expected.empty() && (result == nullptr || result->GetText() != expected)) {
      // The message names both texts, for example "printed 18400001, expected 18400000", so a
      // wrong result can be seen without rerunning the script.
      state.SkipWithError(("printed " + (result ? result->GetText() : std::string()) + ", expected " + expected).c_str());
      // Stops after the first mismatch. The iterations before it have already recorded their
      // times, but the benchmark is reported as skipped.
      break;
    }
  }
}

// Times one peer interpreter on one work through TimePeer. It hands over the interpreter command,
// the script's full path and the work's name, plus the expected text the peer's printout is
// compared with.
void BM_Peer(benchmark::State& state, const char* program, const char* script, const Work& work) {
  // CS_PEERS_DIR is put in front, so for kWorks with Lua the path becomes
  // <CS_PEERS_DIR>/calc_run.lua. The script names passed in are therefore bare file names.
  TimePeer(state, {program, std::string(CS_PEERS_DIR) + "/" + script, work.name}, work.expected);
}

// The runs of each work and peer whose median counts.
constexpr int kRepetitions = 5;

// Applies the settings that every registered benchmark shares, engine and peers alike, so their
// medians are comparable: five repetitions, manual time, milliseconds.
benchmark::internal::Benchmark* Repeated(benchmark::internal::Benchmark* b) {
  // ReportAggregatesOnly keeps only aggregates such as mean, median and standard deviation in the
  // report, which is why Median looks for keys ending in _median. With UseManualTime, the times
  // are the ones each benchmark sets itself, through SetIterationTime in BM_CalcScript.
  return b->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// Registers each work for the engine and for Lua 5.4 running lua_script,
// and for PHP 8.2 running php_script when there is one.
template <size_t N>
void RegisterWorks(const Work (&works)[N], const char* lua_script, const char* php_script, bool warm) {
  // For each work, up to three benchmarks are registered in a fixed order: engine, Lua, then PHP
  // when a PHP script is given.
  for (const Work& w : works) {
    // A std::string copy of the name, so the prefixes can be joined with operator+ on both lines
    // below.
    const std::string name = w.name;
    // The script and expected text are bound into the registered call as extra arguments, so each
    // benchmark carries its own. warm applies to the engine only, since each peer times its own
    // work.
    Repeated(benchmark::RegisterBenchmark(("CalcScript/" + name).c_str(), BM_CalcScript, w.script, w.expected, warm));
    // The whole Work is passed, so BM_Peer has both the name and the expected text for the peer
    // run. "lua5.4" is the command BM_Peer hands to TimePeer.
    Repeated(benchmark::RegisterBenchmark(("Lua54/" + name).c_str(), BM_Peer, "lua5.4", lua_script, w));
    // Only the kWorks registration passes a PHP script, so every other group registers two
    // benchmarks per work.
    if (php_script == nullptr) continue;
    // Registered as, for example, Php82/fib. The ratio printout in main looks up exactly that
    // prefix.
    Repeated(benchmark::RegisterBenchmark(("Php82/" + name).c_str(), BM_Peer, "php8.2", php_script, w));
  }
}

// The median of a benchmark's runs; 0 when it did not run.
double Median(const RatioReporter& reporter, const std::string& name) {
  // Scans the recorded times for the first key that starts with the name and a slash and ends in
  // _median. The slash keeps a name from matching a longer one: CalcScript/append/ is not a prefix
  // of a CalcScript/append_small key, so the 10^5 append work and the two sized runs keep separate
  // medians. rfind with position 0 is a starts-with test.
  for (const auto& [key, time] : reporter.times)
    if (key.rfind(name + "/", 0) == 0 && key.ends_with("_median")) return time;
  // 0 when no key matched, for example for a benchmark that never ran. Every caller treats a value
  // of 0 or less as missing and prints no ratio for it.
  return 0.0;
}

// Prints each work's ratio to Lua and adds its logarithm to the sums.
template <size_t N>
void PrintLuaRatios(const RatioReporter& reporter, const Work (&works)[N], double& log_sum, int& count) {
  // Works missing a median on either side are left out of both the printout and the sums. The
  // geometric mean therefore covers only works that both sides finished.
  for (const Work& w : works) {
    const double ours = Median(reporter, std::string("CalcScript/") + w.name),
                 lua = Median(reporter, std::string("Lua54/") + w.name);
    // Skipping here also keeps log and the division away from zero and negative values.
    if (ours <= 0 || lua <= 0) continue;
    // Below 1 means the engine was faster: 30 ms against Lua's 60 ms prints 0.50.
    std::printf("%-15s vs Lua 5.4: %6.2f\n", w.name, ours / lua);
    // Logs are summed so the caller can take exp of their mean, the geometric mean. Ratios 2 and
    // 0.5 give logs that cancel and a mean of 1, where the arithmetic mean would say 1.25. One
    // slow work therefore cannot outweigh an equally fast one.
    log_sum += std::log(ours / lua);
    // log_sum and count belong to the caller, so calls over several groups add up to one mean.
    ++count;
  }
}

}  // namespace

// Registers every benchmark, runs them all through one reporter that keeps their times, and then
// prints the PHP ratios, the Lua ratios with their geometric means, and the append ratio.
int main(int argc, char** argv) {
  // Only this group gets a PHP script, so only its works get Php82 benchmarks and PHP ratios.
  RegisterWorks(kWorks, "calc_run.lua", "calc_run.php", false);
  RegisterWorks(kBuiltinWorks, "calc_builtins.lua", nullptr, false);
  // The object works get a warm-up run before timing. In array_sum each a[i] is i mod 1000, so
  // 1000 cycles of 0..999, each summing to 499500, give 499500000.
  RegisterWorks(kObjectWorks, "calc_objects.lua", nullptr, true);
  // In growing_lists, AddRow keeps three of every four i (i mod 4 <> 3), giving count 150000. Each
  // kept row has the three-letter name 'row', so letters is 150000 * 3 = 450000.
  RegisterWorks(kTariffWorks, "calc_tariff.lua", nullptr, false);
  // In bonus_malus, each of the 200000 policies starts in class 4, and five claim-free years move
  // it at most one class a year, to class 9. counts[13] therefore stays 0, and counts[9] counts
  // the policies without a claim in all five years.
  RegisterWorks(kAuthorWorks, "calc_authors.lua", nullptr, false);
  // In tariff_codes, codes hold every region MSK, SPB and REG with numbers 0..19. Misses are the
  // 5000 EKB keys (k mod 4 = 3) plus keys whose k mod 21 = 20. k = 20 + 21j for j = 0..951 gives
  // 952 such keys, 238 in each class of k mod 4, and 714 of them are not EKB: 5714 in all.
  RegisterWorks(kQuoteWorks, "calc_quotes.lua", nullptr, false);
  // In case_codes, i mod 10 picks the kind. 1 and 2 give motor (40000), 3..5 property (60000), 6
  // and 8 life (40000), and 0, 7 and 9 'OTHER', which starts with 'O' but is not OSAGO (60000).
  RegisterWorks(kPolicyWorks, "calc_policies.lua", nullptr, false);
  // In claim_errors, an amount of (i mod 100) * 100.5 exceeds 9000 for i mod 100 from 90 to 99 (90
  // * 100.5 = 9045, 89 * 100.5 = 8944.5). That is 10 of every 100, each with code 1, giving limits
  // 10000. Closed reaches 100000 because Settle's finally block counts each call, whether Check
  // raises or not.
  RegisterWorks(kPremiumWorks, "calc_premiums.lua", nullptr, false);
  // The two sized append runs have engine benchmarks only and an empty expected text, so their
  // output goes unchecked. They feed only the append ratio printed at the end.
  Repeated(benchmark::RegisterBenchmark("CalcScript/append_small", BM_CalcScript, AppendScript(kAppendSmall), "", false));
  Repeated(benchmark::RegisterBenchmark("CalcScript/append_large", BM_CalcScript, AppendScript(kAppendLarge), "", false));
  // Takes the command line after every benchmark is registered and before any of them runs.
  InitializeInterleaved(argc, argv);
  // Collects the times that the Median lookups read after the run. As a local of main it outlives
  // all of those lookups.
  RatioReporter reporter;
  // Every benchmark, engine and peers, runs inside this one call. All the printing below uses only
  // what the reporter kept.
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // %d prints kRepetitions, so the heading matches the repetition count that Repeated applies.
  std::printf("\nCalculation script time / peer time, medians of %d runs (below 1: faster)\n", kRepetitions);
  double php_log_sum = 0;
  int php_compared = 0;
  // Only kWorks has PHP peers, so the PHP ratios and their mean come from this group alone, at
  // most six works.
  for (const Work& w : kWorks) {
    const std::string name = w.name;
    // Same lookup as PrintLuaRatios, with the Php82/ prefix in place of Lua54/.
    const double ours = Median(reporter, "CalcScript/" + name), php = Median(reporter, "Php82/" + name);
    if (ours <= 0 || php <= 0) continue;
    // The same layout as the Lua lines, so the two peers' columns line up.
    std::printf("%-15s vs PHP 8.2: %6.2f\n", w.name, ours / php);
    php_log_sum += std::log(ours / php);
    ++php_compared;
  }
  // Printed only when at least one pair had both medians, which also keeps the mean from dividing
  // by zero.
  if (php_compared > 0) std::printf("geometric mean vs PHP 8.2: %6.2f (%d works)\n", std::exp(php_log_sum / php_compared), php_compared);
  double lua_log_sum = 0;
  int lua_compared = 0;
  // One running log sum and count over all eight groups, so the Lua mean weighs every work
  // equally, whatever its group or group size.
  PrintLuaRatios(reporter, kWorks, lua_log_sum, lua_compared);
  PrintLuaRatios(reporter, kBuiltinWorks, lua_log_sum, lua_compared);
  PrintLuaRatios(reporter, kObjectWorks, lua_log_sum, lua_compared);
  PrintLuaRatios(reporter, kTariffWorks, lua_log_sum, lua_compared);
  PrintLuaRatios(reporter, kAuthorWorks, lua_log_sum, lua_compared);
  PrintLuaRatios(reporter, kQuoteWorks, lua_log_sum, lua_compared);
  PrintLuaRatios(reporter, kPolicyWorks, lua_log_sum, lua_compared);
  PrintLuaRatios(reporter, kPremiumWorks, lua_log_sum, lua_compared);
  // exp of the mean log turns the summed logs back into a ratio, with the number of works compared
  // printed beside it.
  if (lua_compared > 0)
    std::printf("geometric mean vs Lua 5.4: %6.2f (%d works)\n", std::exp(lua_log_sum / lua_compared), lua_compared);
  // Both medians come from the same AppendScript loop, differing only in the count.
  const double small = Median(reporter, "CalcScript/append_small"), large = Median(reporter, "CalcScript/append_large");
  if (small > 0 && large > 0)
    std::printf("one append of 10^6 / one of 10^4: %.2f\n", (large / kAppendLarge) / (small / kAppendSmall));
  // Releases the framework's state once all reports and ratios have been printed. The ratios come
  // before it, reading only the reporter.
  benchmark::Shutdown();
  return 0;
}
