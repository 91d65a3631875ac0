// The engine's faster forms against the node-by-node run: every sample page
// and a few hundred generated pages give the same result, outputs,
// messages (positions included) and variables either way, with and without
// a step budget and with a small string limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pagescript/pgfileslib.h"
#include "pagescript/pgutilslib.h"
#include "pagescript/tests/differential.h"

namespace pgs::testing {
namespace {

// A host function of integers, as applications register theirs.
class HostFunction : public TFunction {
 public:
  using Body = void (*)(TScriptContext& script, int32_t x, int32_t y, Value& result);
  HostFunction(const char* name, int arity, Body body) : TFunction(name, tsInteger), body_(body) {
    if (arity == 1) AddPattern({tsInteger});
    if (arity == 2) AddPattern({tsInteger, tsInteger});
  }
  void Eval(int, TArgList& args, Value& result) override {
    const auto arg = [&](int j) {
      return j < args.Count() ? ToInteger(static_cast<TConstExpr&>(args.Items(j)).Read()) : 0;
    };
    body_(*Script, arg(0), arg(1), result);
  }

 private:
  Body body_;
};

// An engine as a page host sets one up, with the utility and file
// libraries and host functions: Max; Half, which gives nothing for an odd
// number; Poke, which gives b a text for 5, stops the run for 6 and fails
// for 7.
struct HostEngine {
  HostEngine() {
    utils.SetScript(&engine);
    files.SetScript(&engine);
    engine.AddFunction(std::make_unique<HostFunction>("Max", 2, [](TScriptContext&, int32_t x, int32_t y, Value& r) {
      r = Value(x > y ? x : y);
    }));
    engine.AddFunction(std::make_unique<HostFunction>("Half", 1, [](TScriptContext&, int32_t x, int32_t, Value& r) {
      if (x % 2 == 0) r = Value(x / 2);
    }));
    engine.AddFunction(std::make_unique<HostFunction>("Poke", 1, [](TScriptContext& s, int32_t x, int32_t, Value&) {
      if (x == 5) s.FindVariable("B")->SetValue(Value("five"));
      if (x == 6) s.Stop();
      if (x == 7) throw ERTE("Poked 7");
    }));
  }
  TPageScript engine;
  TpgUtilsLib utils;
  TpgFilesLib files;
};

// Runs page both ways on engines setup prepares; the records of the fast
// run and the node-by-node run.
template <typename Setup>
std::pair<RunRecord, RunRecord> RunBothWays(const std::string& page, Setup setup) {
  RunRecord records[2];
  for (int node_by_node = 0; node_by_node < 2; ++node_by_node) {
    HostEngine h;
    setup(h.engine);
    records[node_by_node] = RunRecorded(h.engine, page, node_by_node == 1);
  }
  EXPECT_EQ(records[0], records[1]) << page << "\nfast:\n" << records[0].Show() << "\nnode by node:\n"
                                    << records[1].Show();
  return {records[0], records[1]};
}

// Each page (in normal mode, on an engine setup completes) runs alike both
// ways.
template <size_t N>
void ExpectAlikeNodeByNode(const char* const (&pages)[N], const std::function<void(TPageScript&)>& setup = {}) {
  for (const char* page : pages)
    RunBothWays(page, [&](TPageScript& e) {
      e.Mode = tmNormal;
      if (setup) setup(e);
    });
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Differential, SamplePagesRunAlikeNodeByNode) {
  const std::filesystem::path dir = PGS_SAMPLE_PAGES_DIR;
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".htm") continue;
    const std::string args = ReadFile(std::filesystem::path(entry.path()).replace_extension(".args"));
    const std::string text = JoinLinesCrLf(ReadFile(entry.path()));
    RunRecord records[2];
    for (int node_by_node = 0; node_by_node < 2; ++node_by_node) {
      HostEngine h;
      h.engine.SetIncludePath(dir.string());
      if (args.find("--mode normal") != std::string::npos) h.engine.Mode = tmNormal;
      if (args.find("--mode comment") != std::string::npos) h.engine.Mode = tmHtmlComment;
      if (args.find("--max-steps 100") != std::string::npos) h.engine.MaxSteps = 100;
      records[node_by_node] = RunRecorded(h.engine, text, node_by_node == 1);
    }
    EXPECT_EQ(records[0], records[1]) << entry.path() << "\nfast:\n"
                                      << records[0].Show() << "\nnode by node:\n"
                                      << records[1].Show();
    ++pages;
  }
  EXPECT_GT(pages, 20);
}

// Loops whose passes run as compiled steps, each meeting what makes a step
// hand its pass to the nodes: ifs and else chains, elements read and
// written (1-D and 2-D, out of bounds, an array shared with another
// variable, a text array, a variable that stops being an array), float
// arithmetic (overflow, division by zero, a float into an integer
// variable, a variable that stops being a float), division by zero in a
// condition, break and continue, and a failure after the loop
// (its position shows where the loop left the run position).
TEST(Differential, LoopPassesRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "x := 0; for i := 1 to 1000 do if i mod 3 = 0 then x := x + i mod 7 else x := x - 1; Send(x)",
      "a := 0; b := 0; for i := 1 to 600 do begin k := i mod 5; if k = 0 then a := a + 1 else if k = 1 then "
      "b := b + 2 else if k > 3 then b := b - k end",
      "SetArray(s, INTEGER, 64); s[0] := 12; sp := 1; r := 0; while sp > 0 do begin sp := sp - 1; n := s[sp]; "
      "if n < 2 then r := r + n else begin s[sp] := n - 1; s[sp + 1] := n - 2; sp := sp + 2 end end; Send(r)",
      "SetArray(a, INTEGER, 10); for i := 0 to 20 do a[i] := i * i",
      // A value computed and compared at once, the comparison also reached
      // by a jump past the computation and by an inner loop's next pass.
      "n := 0; x := 0; for i := 1 to 200 do begin if i mod 4 = 0 then x := x + 3; if x > 40 then n := n + 1; "
      "y := i + 7; while y > i do y := y - 2; n := n + y end; Send(n, x)",
      "SetArray(a, INTEGER, 10); n := 0; for i := 0 to 20 do if a[i mod 12] >= 0 then n := n + 1",
      "SetArray(a, INTEGER, 10); b := a; for i := 0 to 9 do a[i] := b[i] + i; Send(a[9], b[9])",
      "SetArray(g, INTEGER, 4, 5); for i := 0 to 19 do g[i mod 4, i div 4] := i; n := 0; "
      "for i := 0 to 24 do if g[i mod 4, i div 5] > 7 then n := n + g[i mod 4, i div 5]",
      "SetArray(t, STRING, 4); n := 0; for i := 0 to 9 do if i > 2 then n := n + 1 else t[i] := 'x'",
      "SetArray(a, INTEGER, 4); for i := 0 to 9 do begin if i = 5 then a := 7; if i < 5 then a[i mod 4] := i end",
      "d := 3; n := 0; for i := 1 to 10 do begin if 100 div d > 20 then n := n + 1; d := d - 1 end",
      "i := 0; n := 0; while i < 100 do begin i := i + 1; if i mod 7 = 0 then continue; if i > 90 then break; "
      "n := n + i end; Send(n)",
      "x := 0; for i := 1 to 900 do begin if i mod 3 = 0 then continue; x := x + i mod 7 end; Send(x, i)",
      "x := 0; for i := 1 to 900 do begin x := x + 1; if i mod 5 = 0 then continue else if i mod 5 = 1 then "
      "x := x + 2 else continue; x := x * 3 mod 1000 end; Send(x)",
      "s := ''; for i := 1 to 400 do begin t := IntToStr(i); if Length(t) < 3 then continue; s := s + t end; "
      "Send(Length(s))",
      "x := 0; for i := 1 to 400 do begin if i mod 2 = 0 then continue; x := x + 100 div (301 - i) end",
      "i := 0; n := 0; repeat i := i + 1; if i mod 4 = 0 then continue; n := n + i until i >= 500; Send(n)",
      "x := 0; for i := 1 to 300 do begin if i = 200 then x := 'a'; if i mod 2 = 0 then continue; x := x + 1 end",
      "x := 0; for i := 1 to 300 do continue; Send(x, i)",
      "n := 0; for i := 1 to 300 do if i > 250 then n := n + 1 else n := n - 1; x := n div 0",
      // The variable at the ends of the integers and of the range, and
      // put before or past the range by the body.
      "n := 0; for i := 2147483600 to 2147483647 do n := n + i mod 3; Send(n, i)",
      "n := 0; for i := -2147483600 downto -2147483648 do n := n + i mod 3; Send(n, i)",
      "n := 0; for i := 1 to 100 do begin if i = 50 then i := 200; n := n + i end; Send(n, i)",
      "n := 0; for i := 10 to 100 do begin if i = 20 then i := 5; n := n + 1 end; Send(n, i)",
      "n := 0; for i := 100 downto 10 do begin if i = 20 then i := 500; n := n + 1 end; Send(n, i)",
      "v := 1.0; s := 0.0; for i := 1 to 500 do begin v := v * 0.99 + 0.01; s := s + v * 100.0 - i / 7 end",
      "f := 1.5; for i := 1 to 400 do f := f * 1e10 + i",
      "f := 2.0; n := 3; for i := -5 to 5 do f := f + n / i",
      "n := 0; k := 1; for i := 1 to 10 do begin k := k * 3 - i; n := n + i / 2 end",
      "f := 0.5; for i := 1 to 10 do begin if i = 4 then f := 'x'; f := f * 2.0 end",
      "d := 0.0; x := 1.0; for i := 1 to 5 do x := x + 1.0 / d",
      "SetArray(a, INTEGER, 300); for i := 1 to 300 do a[i - 1] := i; j := 0; while j < 299 do begin "
      "if a[j] > a[j + 1] then j := j + 2 else j := j + 1 end; y := 'q' + j",
      // Calls of built-ins and host functions as steps.
      "x := 0; for i := 1 to 500 do x := x + Max(i mod 100, 50); Send(x)",
      "n := 0; for i := 1 to 300 do begin t := IntToStr(i); p := Pos('5', t); u := Copy(t, 2, 3); "
      "n := n + Length(u) + p end; Send(n, t, u)",
      "for i := 1 to 30 do begin Send('<td>'); if i mod 2 = 0 then Send('even') else Send(i); "
      "Send(100000 + i, Format('%.2f', i * 12.5)) end",
      "x := 0; for i := 1 to 40 do x := x + Half(i); Send(x)",
      "x := 0; for i := 1 to 40 do x := Half(i); Send(x)",
      "b := 0; for i := 1 to 9 do begin Poke(i); b := b + 1 end; Send(b)",
      "b := 0; for i := 1 to 9 do b := b + Max(Poke(i), 1)",
      "b := 0; x := 0; while x < 9 do begin x := x + 1; b := b * Max(x, 2) end; Poke(7)",
      "s := 'ab'; for i := 1 to 20 do begin s := UpperCase(s); if i = 10 then s := 3 end; Send(s)",
      "d := 2; for i := 1 to 5 do begin d := d - 1; Send(IntToStr(i), 10 div d) end",
      "SetArray(a, INTEGER, 4); for i := 0 to 6 do Send(IntToStr(a[i]))",
      // Appends of texts.
      "s := ''; t := 'ab'; for i := 1 to 1000 do begin s := s + t + ','; if i mod 100 = 0 then t := t + 'c' end; "
      "Send(Length(s))",
      "s := 'a'; t := 'b'; i := 0; while i < 200 do begin i := i + 1; s := s + (t + ',') + t + ('<' + t + '>') end",
      "s := ''; for i := 1 to 50 do begin s := s + 'x'; if i = 30 then s := 5 end",
      "s := ''; t := 'u'; for i := 1 to 50 do begin s := s + t; if i = 20 then t := i end",
      "s := ''; n := 0; while Length(s) < 500 do begin s := s + 'ab'; n := n + Length(s) end; Send(n)",
      "s := 7; for i := 1 to 10 do s := s + i",
      "s := ''; x := 'q'; for i := 1 to 300 do begin s := s + x; x := x + 'r' end; Send(Length(s))",
      // More texts and appends than a loop's compiled steps take.
      "s := ''; for i := 1 to 30 do s := s + 'p0' + 'p1' + 'p2' + 'p3' + 'p4' + 'p5' + 'p6' + 'p7' + 'p8' "
      "+ 'p9' + 'p10' + 'p11' + 'p12' + 'p13' + 'p14' + 'p15' + 'p16' + 'p17' + 'p18' "
      "+ 'p19' + 'p20' + 'p21' + 'p22' + 'p23' + 'p24' + 'p25' + 'p26' + 'p27' + 'p28' "
      "+ 'p29' + 'p30' + 'p31' + 'p32' + 'p33' + 'p34' + 'p35' + 'p36' + 'p37' + 'p38' "
      "+ 'p39'",
      "s := ''; for i := 1 to 30 do begin s := s + 'a0'; s := s + 'a1'; s := s + 'a2'; s := s + 'a3'; "
      "s := s + 'a4'; s := s + 'a5'; s := s + 'a6'; s := s + 'a7'; s := s + 'a8' end",
      // Appends beside calls: a call gives the text appended to another.
      "s := ''; t := 'a'; for i := 1 to 200 do begin s := s + t + ';'; t := IntToStr(i); n := Length(s) end; "
      "Send(n)",
      "s := ''; for i := 1 to 100 do begin s := s + 'x'; if i = 50 then s := UpperCase(s) end; Send(Length(s), s)",
      // Inner loops entered again, their steps kept from the first entry
      // while the outer loop changes the types and arrays they meet.
      "x := 0; for i := 1 to 6 do begin for j := 1 to 3 do x := x + j; if i = 3 then x := x + 0.5; "
      "if i = 5 then x := 'q' end; Send(x)",
      "SetArray(a, INTEGER, 4); n := 0; for i := 1 to 5 do begin j := 0; while j < 4 do begin n := n + a[j]; "
      "a[j] := a[j] + i; j := j + 1 end; if i = 3 then SetArray(a, INTEGER, 2) end; Send(n)",
      "s := ''; for i := 1 to 4 do begin for j := 1 to 50 do s := s + 'ab'; if i = 2 then s := 7 end; Send(s)",
      "n := 0; for i := 1 to 300 do for j := 1 to i mod 3 do begin t := IntToStr(j); n := n + Length(t) end; "
      "Send(n)",
  };
  ExpectAlikeNodeByNode(kPages);
}

// Loops over float arrays and boolean variables: elements read into float
// arithmetic and written from it (1-D and 2-D, beside an integer array),
// meeting what hands a pass to the nodes: an index out of bounds, an
// integer for a float element and a float for an integer one, a result
// that is no finite number, an array resized, replaced or shared with
// another variable; a boolean set from constants, comparisons and another
// boolean and read by ifs, until it gets an integer or a text, or is read
// before it is defined.
TEST(Differential, FloatArraysAndBooleansRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "SetArray(a, FLOAT, 100); for i := 0 to 99 do a[i] := i * 0.5; s := 0.0; for k := 1 to 30 do "
      "for i := 0 to 99 do s := s + a[i]; Send(s)",
      "SetArray(a, FLOAT, 10); s := 0.0; for i := 0 to 20 do s := s + a[i]; Send(s)",
      "SetArray(a, FLOAT, 10); for i := 0 to 20 do a[i] := i * 0.5; Send(a[9])",
      "SetArray(a, FLOAT, 10); for i := 0 to 9 do a[i] := i * 2",
      "SetArray(a, FLOAT, 10); x := 3; for i := 0 to 9 do a[i] := x",
      "SetArray(a, INTEGER, 10); for i := 0 to 9 do a[i] := i * 0.5",
      "SetArray(a, FLOAT, 10); b := a; for i := 0 to 9 do a[i] := i * 1.5; Send(a[3], b[3])",
      "SetArray(a, FLOAT, 10); b := a; s := 0.0; for i := 0 to 9 do s := s + b[i] + 1; Send(s)",
      "SetArray(a, FLOAT, 4); a[2] := 1e308; s := 0.0; for i := 0 to 3 do s := s + a[i] * 10.0; Send(s)",
      "SetArray(a, FLOAT, 4); a[0] := 1e300; for i := 1 to 3 do a[i] := a[i - 1] * 1e10; Send(a[1])",
      "SetArray(a, FLOAT, 4); s := 0.0; for i := 0 to 3 do s := s + 1.0 / a[i]",
      "SetArray(m, FLOAT, 3, 4); for i := 0 to 11 do m[i mod 3, i div 3] := i / 4; s := 0.0; "
      "for i := 0 to 12 do s := s + m[i mod 3, i div 3]; Send(s)",
      "SetArray(a, FLOAT, 10); x := 0.0; y := 0.25; s := 0.0; for i := 0 to 9 do begin a[i] := y; x := a[i]; "
      "s := s + x; y := x * 2.0 end; Send(s, x, y)",
      "SetArray(a, FLOAT, 10); SetArray(n, INTEGER, 10); for i := 0 to 9 do begin n[i] := i; "
      "a[i] := n[i] * 0.5 + a[9 - i] end; Send(a[9], n[9])",
      "SetArray(a, FLOAT, 10); s := 0.0; for k := 1 to 4 do begin for i := 0 to 9 do s := s + a[i] + k; "
      "if k = 2 then SetArray(a, 5) end; Send(s)",
      "SetArray(a, FLOAT, 10); s := 0.0; for k := 1 to 4 do begin for i := 0 to 9 do s := s + a[i mod 5]; "
      "if k = 2 then SetArray(a, INTEGER, 5) end; Send(s)",
      "SetArray(a, FLOAT, 10); s := 0.0; for k := 1 to 4 do begin for i := 0 to 9 do a[i] := s + i * 0.5; "
      "if k = 2 then b := a; s := s + a[9] end; Send(s, a[0], b[0])",
      "SetArray(a, FLOAT, 10); s := 0; for i := 0 to 9 do s := s + a[i]",
      "s := 0.5; x := 0.0; for i := 1 to 10 do begin x := s; if i = 5 then s := 'q' end",
      "found := false; n := 0; for i := 1 to 3000 do begin if i mod 100 = 0 then found := true; "
      "if found then n := n + 1; found := false end; Send(n, found)",
      "found := false; n := 0; for i := 1 to 100 do begin found := i > 50; if found then n := n + 1 "
      "else n := n - 2 end; Send(n, found)",
      "found := false; n := 0; for i := 1 to 100 do begin if i = 50 then found := 3; if found then n := n + 1 end",
      "found := true; n := 0; for i := 1 to 100 do begin if found then n := n + 1; if i = 30 then found := 'x' end",
      "f := true; g := false; n := 0; for i := 1 to 100 do begin g := f; f := i mod 3 = 0; if g then n := n + 1 "
      "else n := n - 1 end; Send(n, f, g)",
      "n := 0; for i := 1 to 10 do if q then n := n + 1",
      "done := false; i := 0; while i < 100 do begin i := i + 1; if done then i := i + 1 else done := i > 40 end; "
      "Send(i, done)",
      "d := 5; found := false; for i := 1 to 10 do begin d := d - 1; found := 10 div d > 2 end",
      "g := false; f := 1; for i := 1 to 10 do begin g := f; if i = 5 then f := true end",
      "f := false; n := 0; i := 0; while i < 200 do begin i := i + 1; f := i >= 150; if f then break; n := n + 1 "
      "end; Send(n, f)",
  };
  ExpectAlikeNodeByNode(kPages);
}

// Elements of boolean arrays stored from truths and read as conditions and
// into boolean variables: the sieve as page authors write it, an index out
// of bounds (read and written, its message's position), a value that is no
// truth, a shared array (copied where the loop first writes it), an array
// made anew, resized or replaced by another value inside the loop, an
// element of an integer array as the if's condition.
TEST(Differential, BooleanArraysRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "n := 2000; SetArray(p, BOOLEAN, n + 1); for i := 2 to n do p[i] := true; i := 2; "
      "while i * i <= n do begin if p[i] then begin j := i * i; while j <= n do begin p[j] := false; "
      "j := j + i end end; i := i + 1 end; c := 0; for i := 2 to n do if p[i] then c := c + 1; Send(c)",
      "SetArray(p, BOOLEAN, 10); x := 0; for i := 0 to 9 do begin x := i * 3; p[i] := x > 12 end; n := 0; "
      "for i := 0 to 9 do if not p[i] then n := n + 1; Send(n, p[9], p[0])",
      "SetArray(p, BOOLEAN, 10); flag := true; for i := 0 to 9 do begin p[i] := flag; flag := not flag end; "
      "n := 0; x := 0; for i := 0 to 9 do begin x := i; if p[i] and (x > 3) then n := n + 1 else n := n - 1 end; "
      "Send(n)",
      "SetArray(p, BOOLEAN, 10); f := false; n := 0; for i := 0 to 9 do begin p[i] := i mod 3 = 0; f := p[i]; "
      "if f then n := n + 1 end; Send(n, f)",
      "SetArray(p, BOOLEAN, 10); for i := 0 to 20 do p[i] := true",
      "SetArray(p, BOOLEAN, 10); n := 0; for i := 0 to 20 do if p[i] then n := n + 1 else n := n + 2",
      "SetArray(p, BOOLEAN, 10); n := 0; i := 0; while i < 20 do begin if not p[i] then n := n + 1; i := i + 1 end",
      "SetArray(p, BOOLEAN, 10); f := false; for i := 0 to 20 do f := p[i]",
      "SetArray(p, BOOLEAN, 10); for i := 0 to 9 do p[i] := p[9 - i] or (i > 4); Send(p[0], p[9])",
      "SetArray(p, BOOLEAN, 10); for i := 0 to 9 do p[i] := i",
      "SetArray(p, BOOLEAN, 4); for i := 0 to 9 do p[i] := Max(i, 2) > 2; Send(p[3])",
      "SetArray(p, BOOLEAN, 10); for i := 0 to 9 do p[i] := 'x'",
      "SetArray(p, BOOLEAN, 10); d := 5; for i := 0 to 9 do begin d := d - 1; p[i] := 10 div d > 2 end",
      "SetArray(p, BOOLEAN, 10); q := p; for i := 0 to 9 do p[i] := i > 3; Send(p[5], q[5])",
      "SetArray(p, BOOLEAN, 10); n := 0; for k := 1 to 3 do begin for i := 0 to 9 do begin "
      "if p[i] then n := n + 1; p[i] := not p[i] end; if k = 2 then q := p end; Send(n, p[1], q[1])",
      "SetArray(p, BOOLEAN, 10); n := 0; for i := 0 to 300 do begin p[i mod 10] := i mod 7 = 0; if p[i mod 10] "
      "then n := n + 1; if i = 100 then SetArray(p, 5) end",
      "SetArray(p, BOOLEAN, 10); n := 0; for i := 0 to 300 do begin p[i mod 10] := true; if i = 100 then "
      "SetArray(p, INTEGER, 10); if p[i mod 10] then n := n + 1 end; Send(n)",
      "SetArray(p, BOOLEAN, 10); n := 0; for i := 0 to 300 do begin if p[i mod 10] then n := n + 1; "
      "if i = 100 then p := 5 end; Send(n)",
      "SetArray(a, INTEGER, 10); n := 0; for i := 0 to 9 do begin a[i] := i mod 2; if a[i] then n := n + 1 end",
      "SetArray(g, BOOLEAN, 4, 5); for i := 0 to 19 do g[i mod 4, i div 4] := i mod 3 = 1; n := 0; "
      "for i := 0 to 20 do if g[i mod 4, i div 4] then n := n + 1; Send(n)",
      "SetArray(p, BOOLEAN, 10); n := 0; i := 0; while p[i] or (i < 5) do begin p[i] := i < 3; i := i + 1; "
      "n := n + 1 end; Send(n, i)",
      "SetArray(p, BOOLEAN, 10); p[0] := true; i := 0; repeat i := i + 1 until p[i mod 3] or (i > 20); Send(i)",
      "SetArray(p, BOOLEAN, 10); i := 0; repeat i := i + 1 until p[i]",
      "SetArray(p, BOOLEAN, 10); n := 0; for i := 0 to 9 do begin p[i] := true; if p[i] then n := n + 1 else "
      "break end; Send(n)",
  };
  ExpectAlikeNodeByNode(kPages);
}

// Loops whose steps run the statements and conditions they cannot compile
// as their nodes, meeting what ends a burst of steps after such a node (a
// variable of another type, an array made anew or shared, a FOR variable
// that stops being an integer, Stop) and what a node throws (break,
// continue, exit, forward, a failure, whose position must show); repeat
// loops; conditions of and, or, xor and not (both operands evaluated, a
// division by zero in either) and of floats.
TEST(Differential, NodesInLoopStepsRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "x := 0; for i := 1 to 300 do begin x := x + i mod 7; SetArray(z, INTEGER, 2); if i > 250 then break end; "
      "Send(x)",
      "x := 0; for i := 1 to 300 do begin if i mod 3 = 0 then continue; x := x + 1; Send('') end; Send(x)",
      "x := 0; i := 0; while i < 300 do begin i := i + 1; if i = 200 then exit; x := x + Round(i / 3) end",
      "x := 0; for i := 1 to 300 do begin x := x + 1; if i = 120 then forward('other') end",
      "x := 0; for i := 1 to 300 do begin x := x + 1; y := Round(i / (200 - i)) end",
      "x := 0; for i := 1 to 300 do begin x := x + 2; if i = 99 then x := 'text' else x := Round(x / 2) * 2 end",
      "x := 0; for i := 1 to 300 do begin x := x + 1; if i = 50 then i := 'a' end",
      "x := 0; for i := 1 to 300 do begin x := x + 1; if i = 50 then i := 280 else Send('') end; Send(x, i)",
      "SetArray(a, INTEGER, 10); for i := 0 to 300 do begin a[i mod 10] := i; if i = 100 then "
      "SetArray(a, 5) else Send('') end; Send(a[3])",
      "SetArray(a, INTEGER, 10); for i := 0 to 300 do begin a[i mod 10] := i; if i = 100 then "
      "SetArray(a, 50) else Send('') end; Send(a[3], a[40])",
      "b := 0; for i := 1 to 300 do begin b := b + 1; if Poke(i mod 9) = 0 then Send('') end; Send(b)",
      "b := 0; c := 0; while c < 300 do begin c := c + 1; b := b + 1; if Poke(c mod 9) = 0 then Send('') end",
      "SetArray(a, INTEGER, 10); for i := 0 to 300 do begin a[i mod 10] := i; if i = 100 then b := a "
      "else Send('') end; Send(a[3], b[3])",
      "b := 0; for i := 1 to 300 do begin b := b + 1; if i = 280 then Poke(6) else Send('') end",
      "x := 0; for k := 1 to 30 do for i := 1 to k do x := x + i; Send(x)",
      "i := 0; x := 0; repeat i := i + 1; x := x + i mod 7 until i >= 3000; Send(x)",
      "i := 0; x := 0; repeat i := i + 1; if i mod 3 = 0 then continue; if i > 2000 then break; x := x + 1 "
      "until i >= 3000; Send(x, i)",
      "i := 0; x := 0; repeat i := i + 1; x := x + 1; Send('') until i >= 300 + x div 0",
      "i := 0; repeat i := i + 1; if i = 200 then i := 'q' until i >= 3000",
      "i := 0; f := 0.0; repeat i := i + 1; f := f + 0.5 until i >= 3000; Send(f)",
      "x := 0; n := 0; for i := 1 to 3000 do begin if (i mod 2 = 0) and (i > 5) then x := x + 1; "
      "if not (i mod 3 = 0) or (i < 10) then n := n + 1; if (i > 7) xor (x > 9) then n := n - 1 end; Send(x, n)",
      "x := 0; d := 5; for i := 1 to 30 do begin d := d - 1; if (i > 100) and (10 div d > 1) then x := x + 1 end",
      "x := 0; d := 5; for i := 1 to 30 do begin d := d - 1; if (10 div d > 1) or (i > 0) then x := x + 1 end",
      "f := 0.0; n := 0; for i := 1 to 3000 do begin f := f + 0.5; if f > 100.0 then n := n + 1; "
      "if i <= f then n := n - 1; if (f = 2) or (f < -1.5) then Send(i) end; Send(n)",
      "total := 0.0; for i := 1 to 500 do begin base := 100 + i mod 50; rate := 1.5 + (i mod 7) / 10; "
      "premium := Round(base * rate * 1.19 * 100) / 100; if premium > 200 then premium := premium * 0.95; "
      "total := total + premium end; Send(Format('%.2f', total))",
      "f := 1.0; n := 0; for i := 1 to 300 do begin f := f * 10.0; if f > 1e300 then n := n + 1 end",
      "f := 1.0; n := 0; for i := 1 to 300 do begin if i = 100 then f := 'x'; if f > 0.5 then n := n + 1 end",
      "f := 2.5; n := 0; for i := 1 to 300 do begin if i = 100 then f := 3; if f > 2.75 then n := n + 1 end; "
      "Send(n)",
      "f := 0.5; for i := 1 to 300 do f := f + i; Send(f)",
      "f := 0.5; for i := 1 to 300 do begin f := f + 1e307 * 10 end",
      "x := 0; for i := 1 to 20 do begin j := 0; while 1 < 10 do begin j := j + 1; if j > 4 then break; "
      "x := x + j end end; Send(x)",
      "x := 0; for i := 0 to 20 do begin Send(''); x := x = x div (17 - i) end; Send(x)",
      "x := 0; for i := 0 to 20 do x := i > 3; Send(x)",
      "x := 'a'; for i := 0 to 20 do x := true; Send(x)",
      // Conditions that are no booleans: the if refuses them.
      "x := 0; for i := 1 to 300 do if i mod 3 * 0 then x := x + i mod 7 else x := x - 1; Send(x)",
      "x := 0; for i := 1 to 300 do begin x := x + 1; if (i and 1) then x := x + 2 end; Send(x)",
      "x := 0; for i := 1 to 300 do begin x := x + 1; if Max(i, 3) then x := x + 2 end; Send(x)",
      "s := ''; for i := 1 to 300 do begin k := i mod 7; if k = 0 then t := 'car' else if k = 1 then t := 'house' "
      "else if k = 2 then t := 'life' else if k = 3 then t := 'travel' else if k = 4 then t := 'boat' "
      "else if k = 5 then t := 1 else t := 'other'; s := s + t end; Send(s)",
      "x := 0; for i := 1 to 300 do begin if i > 1 then begin if i > 2 then begin if i > 3 then begin "
      "if i > 4 then begin if i > 5 then begin if i = 250 then break; if i mod 2 = 0 then x := x + i "
      "else x := x - 1 end end end end end end; Send(x)",
      "x := 0; for i := 1 to 300 do begin if i > 1 then begin if i > 2 then begin if i > 3 then begin "
      "if i > 4 then begin if i > 5 then begin if i mod 3 = 0 then continue; x := x + i div (280 - i) end end "
      "end end end; x := x + 1 end; Send(x)",
  };
  ExpectAlikeNodeByNode(kPages);
}

// Texts copied from elements of text arrays into variables, truths into
// boolean variables, and loops
// entered again with their variables holding other kinds than when their
// steps were built (so the steps are built again), in FOR, WHILE and
// REPEAT: an element out of bounds, a variable set to a number between
// the loop's runs and in its body, an array that stops being one.
TEST(Differential, TextElementCopiesAndRebuiltStepsRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "SetArray(w, STRING, 5); for i := 0 to 4 do w[i] := 'n' + IntToStr(i); n := 0; "
      "for i := 1 to 300 do begin r := w[(i * 3) mod 5]; if r = 'n2' then n := n + 1 end; Send(n, r)",
      "SetArray(w, STRING, 5); for i := 0 to 4 do w[i] := 'n' + IntToStr(i); n := 0; "
      "for i := 1 to 300 do begin r := w[i mod 7]; n := n + Length(r) end; Send(n, r)",
      "SetArray(w, STRING, 3, 2); w[1, 1] := 'x'; n := 0; "
      "for i := 1 to 300 do begin r := w[i mod 3, 1]; if i = 200 then r := 5; n := n + Length(r) end; Send(n)",
      "SetArray(w, STRING, 4); w[2] := 'abc'; n := 0; for k := 1 to 40 do begin "
      "if k mod 3 = 0 then r := k else r := 'z'; for i := 0 to 3 do begin r := w[i]; n := n + Length(r) end end; "
      "Send(n)",
      "SetArray(w, STRING, 4); w[1] := 'ab'; n := 0; for k := 1 to 40 do begin i := 0; "
      "if k mod 2 = 0 then v := 1.5 else v := 'q'; while i < 4 do begin v := w[i]; n := n + Length(v); i := i + 1 end "
      "end; Send(n, v)",
      "SetArray(w, STRING, 4); w[3] := 'abcd'; n := 0; for k := 1 to 40 do begin i := 0; "
      "if k = 20 then v := true; repeat v := w[i]; n := n + Length(v); i := i + 1 until i >= 4 end; Send(n)",
      "SetArray(w, STRING, 4); n := 0; for k := 1 to 30 do begin if k = 15 then w := 3; "
      "for i := 0 to 3 do begin r := w[i]; n := n + 1 end end; Send(n)",
      "n := 0; for k := 1 to 30 do begin if k mod 2 = 0 then s := 0 else s := ''; "
      "for i := 1 to 20 do begin s := s + i; n := n + 1 end end; Send(n, s)",
      // Truths into boolean variables: not, and, or, xor over comparisons
      // and variables; a float that is no number; a variable that stops
      // being a boolean; not over an integer (bits).
      "b := false; n := 0; for i := 1 to 300 do begin b := not b; if b then n := n + i end; Send(n, b)",
      "b := false; c := true; n := 0; for i := 1 to 300 do begin b := (i mod 3 = 0) and c; "
      "c := not (i > 100) or b; if b xor c then n := n + 1 end; Send(n, b, c)",
      "b := false; f := 1.0; n := 0; for i := 1 to 300 do begin if i = 50 then f := 1e308 * 10 - 1e308 * 10; "
      "b := not (f > 0.5); if b then n := n + 1 end; Send(n)",
      "b := false; n := 0; for i := 1 to 300 do begin b := not b; if i = 120 then b := 7; n := n + 1 end; Send(n, b)",
      "b := true; x := 6; for i := 1 to 30 do begin b := not b; x := not x end; Send(b, x)",
  };
  ExpectAlikeNodeByNode(kPages);
}

// Round, Trunc and the other numeric built-ins of float expressions, and
// divisions of integers, as loop steps: halves rounded to the even
// neighbour (negative ones too), results wrapped to 32 bits and beyond 64
// bits (which raise), a square root of a negative number, a square that
// overflows, division by zero and 0 / 0, a result of another type than its
// variable's, an argument that stops being a number, and integer operators
// over floats within them.
TEST(Differential, NumericFunctionsRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "n := 0; f := -3.5; for i := 1 to 40 do begin f := f + 0.25; n := n + Round(f) * 10 + Trunc(f); "
      "Send(Round(f), ' ') end; Send(n)",
      "f := 1.0; n := 0; for i := 1 to 80 do begin f := f * 3.7; n := Round(f) end",
      "n := 0; for i := 1 to 70 do n := n + Trunc(i * 1e17 * 1.5)",
      "f := 2147483647.5; for i := 1 to 4 do begin n := Round(f); m := Trunc(-f - i); f := f + 1 end; Send(n, m)",
      "s := 0.0; for i := -20 to 20 do s := s + Abs(i / 3) + Int(i / 7) + Frac(i / 4) + Sqr(i * 0.5) + "
      "Sqrt(i * i + 0.5); Send(s)",
      "s := 0.0; for i := 10 downto -3 do s := s + Sqrt(i)",
      // Sin, Cos and Exp of integers and floats, and Exp past the floats.
      "s := 0.0; for i := -20 to 20 do s := s + Sin(i * 0.37) * 25.0 + Cos(i) - Exp(i / 8); Send(s)",
      "s := 1.0; for i := 1 to 900 do s := s + Exp(i); Send(s)",
      "s := 1.0; for i := 1 to 20 do s := Sqr(s) + i",
      // Ln and Tan: of floats, of an integer (which they do not take), at
      // and below zero, and near a pole.
      "s := 0.0; for i := 1 to 40 do s := s + Ln(i * 0.75) * 3.0 - Tan(i / 9) + Ln(Exp(i * 0.1)); Send(s)",
      "s := 0.0; for i := 5 downto -2 do s := s + Ln(i * 1.0); Send(s)",
      "s := 0.0; x := 3.0; for i := 1 to 6 do begin s := s + Ln(x); x := x - 1.0 end; Send(s)",
      "s := 0.0; k := 4; for i := 1 to 3 do s := s + Ln(k)",
      "s := 0.0; h := Pi / 2; for i := -3 to 3 do s := s + Tan(h + i * 1e-17); Send(s)",
      // Power and LogN: of floats and calls, a base of 0 with a negative
      // exponent, a negative base, results past the floats, logarithms
      // of 0, of negative numbers and to the base 1, an integer variable
      // (which they do not take) in either place.
      "s := 0.0; for i := 1 to 40 do s := s + Power(1.0 + i / 100, i * 0.5) - LogN(2.0, i * 3.0) * Power(i * 0.1, 2.0); "
      "Send(s)",
      "s := 0.0; x := 2.0; for i := 1 to 8 do begin s := s + Power(x, -1.5) + Power(x - 1.0, 0.5); x := x - 0.5 end; "
      "Send(s)",
      "s := 0.0; for i := 1 to 90 do s := s + Power(i * 10.0, i * 1.0); Send(s)",
      "s := 0.0; b := 4.0; for i := 1 to 6 do begin s := s + LogN(b, 8.0) + LogN(3.0, b); b := b - 1.0 end; Send(s)",
      "s := 0.0; b := 2.0; for i := 1 to 6 do begin s := s + LogN(b, i * 1.0); b := b / 2.0 end; Send(s)",
      "s := 0.0; b := 0.5; for i := 1 to 3 do begin s := s + LogN(b, 5.0); b := b - 0.5 end; Send(s)",
      "s := 0.0; x := 0.5; for i := 1 to 3 do begin s := s + LogN(3.0, x); x := x - 0.5 end; Send(s)",
      "s := 0.0; k := 3; for i := 1 to 3 do s := s + Power(2.0, k)",
      "s := 0.0; k := 3; for i := 1 to 3 do s := s + LogN(k, 2.0)",
      "SetArray(a, FLOAT, 6); for i := 0 to 5 do a[i] := i * 1.5; s := 0.0; "
      "for i := 0 to 6 do s := s + Power(a[i], 2.0) + LogN(a[5], a[i] + 1.0); Send(s)",
      "a := 2.5; x := Power(a, 3.0) + LogN(10.0, a * 40.0); y := Power(0.0, -a)",
      "f := 0.0; d := 3; for i := 1 to 10 do begin d := d - 1; f := f + i / d end",
      "f := 0.0; for i := -3 to 3 do f := f + i / i",
      "n := 0; f := 0.5; for i := 1 to 50 do begin n := n + Round(f * i) mod 7; f := f + 0.5 end; Send(n)",
      "n := 0; for i := 1 to 50 do n := Round(i / 4) - Trunc(-i / 4); Send(n)",
      "n := 5; for i := 1 to 5 do n := Sqrt(i); Send(n)",
      "s := 0; for i := -5 to 5 do s := Abs(i); Send(s)",
      "f := 2.5; for i := 1 to 10 do begin n := Round(f); if i = 5 then f := 'x' end",
      "k := 7; n := 0; for i := 1 to 10 do n := Round(k / 2) + Round(k * 1) + Trunc(i); Send(n)",
      "SetArray(a, INTEGER, 4); n := 0; for i := 0 to 3 do n := n + Round(a[i] / 2) + Round(a[i])",
      "SetArray(a, FLOAT, 8); for i := 0 to 7 do a[i] := i * 0.5 - 1.75; n := 0; "
      "for i := 0 to 9 do n := n + Round(a[i]) + Trunc(a[i] * 3); Send(n)",
      "x := 0.0; for i := 1 to 30 do begin x := Round(x * 1.5 + i) / 4; if Round(x) > 3 then Send(x) end",
      // Outside loops, through the kernels: integer operators over floats.
      "a := 2.5; b := 3; x := Round(a * b * 7) + Trunc(b * a - 0.5); f := 1.5 * Abs(a * b - 20) + Frac(a * a); "
      "Send(x, f); n := Round(a * 1e19)",
      "a := 0.5; t := 0; for i := 1 to 300 do t := t + Round(a * i) + Trunc(i * a * -1); Send(t)",
  };
  ExpectAlikeNodeByNode(kPages);
}

// Integers and floats mixed in a loop body as page authors mix them: a
// float constant into a variable holding a float (one that holds an
// integer or a text at first, or turns into one), integer divisions
// into floats and their integer parts, integer results scaled by floats,
// negated numbers.
TEST(Differential, MixedArithmeticRunsAlikeNodeByNode) {
  const char* const kPages[] = {
      "sum := 0.0; n := 0; for i := 1 to 300 do begin days := 7000 + (i * 37) mod 20000; "
      "age := Trunc(days / 365.25); if age < 25 then factor := 1.4 else if age < 60 then factor := 1.0 "
      "else factor := 1.25 + (age - 60) * 0.02; sum := sum + factor * 100; if age > 50 then n := n + 1 end; "
      "Send(sum, ' ', n)",
      "f := 1; for i := 1 to 20 do begin f := 2.5; f := f * i end; Send(f)",
      "f := 'x'; for i := 1 to 20 do begin f := 0.5; if i = 7 then f := 'y' else f := f + i end; Send(f)",
      "f := 0.5; for i := 1 to 20 do begin if i = 9 then f := 3; f := 1.5 end; Send(f)",
      "f := 0.5; for i := 1 to 20 do begin f := 1e308; f := f * i end",
      "f := 0.5; n := 0; for i := 1 to 40 do begin f := -0.0; n := n + Round(f * i / 3) end; Send(f, n)",
      "f := 0.5; k := 0; while k < 30 do begin k := k + 1; f := 2.25; if k mod 4 = 0 then f := f / (k - 8) end; "
      "Send(f)",
      // The unary minus of integers (wrapping) and floats, and of what is
      // neither.
      "x := 2147483647; f := 0.5; n := 0; for i := 1 to 30 do begin x := -(x + i); f := -f * -i; n := n + -i; "
      "if -f < -100 then f := -0.0 end; Send(x, ' ', f, ' ', n)",
      "x := 3; f := 1.5; for i := 1 to 20 do begin x := -x; f := -x * f; if i = 9 then x := 'q' end",
      "f := 1.5; for i := 1 to 20 do begin f := -f; if i = 6 then f := i end; Send(f)",
      // Outside loops, through the kernels.
      "x := 5; f := 0.0; g := 2147483647; x := -x; f := -f; g := -(g + 1); y := -(x * 2) + -f; h := -y / 4; "
      "Send(x, ' ', f, ' ', g, ' ', y, ' ', h); s := 'q'; s := -s",
  };
  ExpectAlikeNodeByNode(kPages);
}

// WHILE loops whose conditions are and, or, xor and not over comparisons
// and boolean variables, comparisons of floats, or a boolean variable,
// run as steps: a variable that stops being a boolean or a float, a
// division by zero in an operand, break and continue, and inner loops of
// such conditions.
TEST(Differential, WhileConditionsRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "i := 0; n := 0; done := false; while (i < 3000) and not done do begin i := i + 1; "
      "if i mod 7 = 0 then n := n + 1; done := i >= 2500 end; Send(i, n)",
      "i := 0; while (i < 100) or (i mod 3 <> 0) do i := i + 1; Send(i)",
      "i := 0; while (i < 50) xor (i > 200) do i := i + 1; Send(i)",
      "i := 0; while not (i >= 300) do i := i + 2; Send(i)",
      "f := 0.0; n := 0; while f < 100.5 do begin f := f + 0.75; n := n + 1 end; Send(f, n)",
      "f := 0.0; n := 0; while f < 100 do begin f := f + 0.75; if n = 50 then f := 'x'; n := n + 1 end",
      "f := 5; n := 0; while f > 0.5 do begin f := f / 2; n := n + 1 end; Send(f, n)",
      "go := true; m := 0; while go do begin m := m + 1; go := m < 5000 end; Send(m)",
      "go := true; m := 0; while go do begin m := m + 1; if m = 300 then go := 0 end; Send(m, go)",
      "go := true; m := 0; while go do begin m := m + 1; if m = 300 then go := 'x' end",
      "go := true; i := 0; while go do begin i := i + 1; if i mod 3 = 0 then continue; if i > 500 then break end; "
      "Send(i)",
      "d := 5; i := 0; while (i < 10) and (10 div d > 0) do begin i := i + 1; d := d - 1 end",
      "i := 0; f := 0.5; while (i < 1000) and (f <> 0.0) do begin i := i + 1; f := f * 0.5 end; Send(i, f)",
      "n := 0; for i := 1 to 300 do begin j := 0; while (j < i mod 5) and (n >= 0) do begin j := j + 1; "
      "n := n + j end end; Send(n)",
      "n := 0; ok := true; i := 0; while ok and (i < 400) do begin i := i + 1; f := 0.0; "
      "while not (f > 2.0) do f := f + 0.5; n := n + Round(f); ok := n < 1000 end; Send(n, i)",
  };
  ExpectAlikeNodeByNode(kPages);
}

// Calls of the functions with direct forms, and what makes a call take the
// general way: a text reading its own target, a result its target's buffer
// does not hold, a target of another type (a first assignment, a host
// function's change), arguments that need converting, another call's
// result as an argument, and the edges of Copy and IntToStr.
TEST(Differential, DirectCallsRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "t := 'abcdefghijklmnop'; for i := 1 to 6 do begin t := Copy(t, 2, 9); Send(t, ';') end",
      "t := 'aBc\xE0\xC1'; for i := 1 to 4 do begin t := UpperCase(t); u := LowerCase(t); "
      "v := AnsiUpperCase(u); w := AnsiLowerCase(v) end",
      "s := 'x'; t := ''; for i := 1 to 40 do begin s := s + 'abcdefgh'; t := Copy(s, i, 1000) end; Send(Length(t))",
      "for i := 1 to 10 do t := IntToStr(i * 1000); Send(t)",
      "for i := 1 to 30 do n := Pos('3', IntToStr(i * 7)); Send(n)",
      "t := 'abcdef'; for i := 1 to 12 do begin u := Copy(IntToStr(i * 99), 2, 2); p := Pos(u, t + u) end",
      "x := '12'; t := '34'; for i := 1 to 5 do begin u := IntToStr(x); n := StrToInt(i); m := StrToInt(t) end",
      "t := 'abc'; a := -2147483647 - 1; for i := 1 to 3 do begin u := Copy(t, -5, 2147483647); "
      "v := Copy(t, 0, -1); w := Copy(t, 100, 1); x := Copy(t, a, 2); y := IntToStr(a + i - 1) end",
      "b := 0; for i := 1 to 9 do begin b := Pos('1', IntToStr(i + 10)); Poke(i) end; Send(b)",
      "b := 'x'; t := ''; for i := 1 to 9 do begin t := IntToStr(i); Poke(i); t := UpperCase(b) end; Send(t)",
      "n := 0; for i := 1 to 50 do n := n + StrToInt(Copy(IntToStr(i * 37), 1, 2)) + Pos('', 'a'); Send(n)",
      // A host function failing in a step, and one leaving no integer.
      "n := 0; for i := 1 to 9 do begin n := n + Max(i, 2); if i = 7 then Poke(i) end",
      "n := 0; for i := 1 to 9 do n := n * Half(i + 1)",
  };
  ExpectAlikeNodeByNode(kPages);
}

// Replacements in loops: a text replaced into itself, into another
// variable and from another call's value; a pattern whose matches could
// overlap, one that is not there, an empty one, a replacement that is the
// target; the choices that fold case, the form without a choice and a
// choice the function rejects; a text that grows past the size limit, and
// a join before a replacement that fails.
TEST(Differential, ReplacementsRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "n := 0; for i := 1 to 40 do begin s := 'Policy ' + IntToStr(i) + ' & co & sons'; "
      "s := StringReplace(s, '&', '&amp;', rfReplaceAll); n := n + Length(s) end; Send(n, s)",
      "t := 'aaaaa-ab-AB'; for i := 1 to 5 do begin u := StringReplace(t, 'aa', 'b', rfReplaceAll); "
      "v := StringReplace(t, 'zz', 'y', rfReplaceAll); w := StringReplace(t, '', 'y', rfReplaceAll); "
      "x := StringReplace(t, 'ab', 'Q', i mod 3); y := StringReplace(t, 'a', 'c') end; Send(u, v, w, x, y)",
      "for i := 1 to 30 do t := StringReplace(IntToStr(i * 11), '1', 'one', rfReplaceAll); Send(t)",
      "t := '-'; for i := 1 to 6 do t := StringReplace('x-y-z', '-', t, rfReplaceAll); Send(Length(t), t)",
      "s := 'a&b'; for i := 1 to 30 do s := StringReplace(s + s, '&', '&&', rfReplaceAll); Send(Length(s))",
      "s := 'a&b'; for i := 1 to 5 do s := StringReplace(s, '&', '+', i - 1); Send(s)",
      "s := 'a&b'; for i := 1 to 5 do begin s := StringReplace(s, 'b', 'bb', rfReplaceAll); "
      "if i = 3 then s := 7 end; Send(s)",
      // The join before a replacement too long fails first, as in the nodes.
      "t := 'yz'; for i := 1 to 9 do t := t + 'lit' + StringReplace(t, 'i', '&;', rfReplaceAll) + UpperCase(t)",
      "t := 'yz'; for i := 1 to 9 do u := i + 'lit' + StringReplace(t, 'i', '&;', rfReplaceAll)",
  };
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) { e.MaxStringSize = 16 * 1024 * 1024; });
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) { e.MaxStringSize = 300; });
}

// A host function that, called with x = 5, changes what a loop's steps
// rely on: what = 1 gives b a text, 2 gives b a float, 3 makes a a new
// array of two integers, 4 stops the run, 5 sets a step budget, 6 sets a
// watcher of assignments that counts them in w.
void Meddle(TScriptContext& s, int32_t x, int32_t what, Value& result) {
  result = Value(x);
  if (x != 5) return;
  switch (what) {
    case 1: s.FindVariable("B")->SetValue(Value("five")); break;
    case 2: s.FindVariable("B")->SetValue(Value(2.5)); break;
    case 3:
      if (TDataItem* a = s.FindVariable("A"))
        a->SetValue(Value(std::make_shared<TScriptArray>(tsInteger, std::vector<int64_t>{2})));
      break;
    case 4: s.Stop(); break;
    case 5: s.MaxSteps = 40; break;
    case 6:
      s.OnVarChange = [](TScriptContext& c, TDataItem& item, const Value&, const Value&) {
        if (item.Name == "W") return;
        Value& w = c.FindVariable("W")->value;
        w.SetInt(w.Int() + 1);
      };
      break;
  }
}

// Loops of each kind whose call steps run a host function that changes
// what the steps rely on (above): a loop variable (a FOR's, read by
// nothing else in its body), a variable the steps compute with, an array
// the steps index, the stop flag, the step budget, the watcher. The steps
// must hand the rest of the loop to the nodes right after the call.
TEST(Differential, HostFunctionsChangingTheRunRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "x := 0; for b := 1 to 9 do begin x := x + 1; Meddle(x, W) end; Send(x, b)",
      "x := 0; for b := 1 to 9 do x := x + Meddle(b + 1, W); Send(x, b)",
      "x := 0; n := 0; for i := 1 to 3 do for b := 1 to 9 do begin x := x + 1; n := n + Meddle(x, W) end; "
      "Send(x, n, b)",
      "SetArray(a, INTEGER, 8); x := 0; while x < 20 do begin x := x + 1; a[x mod 8] := x; c := Meddle(x, W) end; "
      "Send(a[1], c)",
      "x := 0; b := 0; repeat x := x + 1; b := b + Meddle(x, W) until x >= 20; Send(b)",
      "SetArray(a, INTEGER, 8); x := 0; for b := 1 to 30 do begin x := x + 1; a[b mod 8] := Meddle(x, W) + b end; "
      "Send(a[1], b)",
      "SetArray(a, INTEGER, 8); n := 0; x := 0; for i := 1 to 30 do begin x := x + 1; Meddle(x, W); "
      "n := n + a[i mod 8] + b end; Send(n)",
  };
  for (int what = 1; what <= 6; ++what)
    for (const char* page : kPages) {
      std::string text = "w := 0; b := 1; " + std::string(page);
      const size_t at = text.find(", W)");
      text.replace(at, 4, ", " + std::to_string(what) + ")");
      RunBothWays(text, [](TPageScript& e) {
        e.Mode = tmNormal;
        e.AddFunction(std::make_unique<HostFunction>("Meddle", 2, Meddle));
      });
    }
}

// Loops inside loop bodies, run as steps of the outer loop's passes: inner
// loops of no, one and many passes, ranges ending below their start and at
// the ends of the integers, inner variables and ranges changed in the body,
// an inner variable given a text by a call, steps that hand the rest of an
// inner pass to the nodes (texts outgrowing their buffer, calls that give
// nothing, division by zero in a body and in a condition), a stop inside an
// inner loop, outer variables changed by the inner loop, three levels, and
// inner loops with break (a jump past the inner loop among the steps).
TEST(Differential, InnerLoopsRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "n := 0; for i := 1 to 50 do begin for j := 1 to i mod 3 do n := n + j * i; m := i end; Send(n, j)",
      "n := 0; for i := 1 to 30 do for j := 5 downto i mod 7 do n := n + j * i; Send(n, j)",
      "n := 0; for i := 1 to 20 do for j := i to 3 do n := n + 1; Send(n, j)",
      "n := 0; for i := 1 to 20 do for j := 1 to 10 do begin j := j + i mod 3; n := n + j end; Send(n, j)",
      "n := 0; for i := 1 to 10 do begin m := 3; for j := 1 to m do m := m + 1; n := n + m end; Send(n)",
      "n := 0; for i := 1 to 3 do for j := 2147483645 to 2147483647 do n := n + j mod 5; Send(n, j)",
      "n := 0; for i := 1 to 3 do for j := -2147483646 downto -2147483648 do n := n + 1; Send(n, j)",
      "n := 0; for i := 1 to 4 do for b := 1 to 9 do begin n := n + b; Poke(b) end; Send(n)",
      "n := 0; for i := 1 to 5 do begin x := 0; while x < 10 do begin x := x + 1; if x = 6 then Poke(6) end end",
      "n := 0; d := 3; for i := 1 to 5 do for j := 1 to 4 do begin n := n + 12 div d; d := d - 1 end",
      "d := 0; for i := 1 to 3 do begin j := 0; while (j + 5) div d < 0 do j := j + 1 end",
      "s := ''; for i := 1 to 20 do for j := 1 to 30 do s := s + 'ab'; Send(Length(s))",
      "x := 0; n := 0; for i := 1 to 6 do for j := 1 to 5 do begin x := Half(j + i); n := n + j end; Send(n, x)",
      "n := 0; i := 0; while i < 20 do begin j := 0; while j < 5 do begin j := j + 1; i := i + 1 end; "
      "n := n + i end; Send(n, i)",
      "n := 0; for i := 1 to 3 do for i := 1 to 5 do n := n + i; Send(n, i)",
      "n := 0; for i := 1 to 5 do for j := 1 to 4 do for k := 1 to 3 do n := n + i * j - k; Send(n, k)",
      "n := 0; for i := 1 to 20 do if i mod 2 = 0 then for j := 1 to 3 do n := n + j else n := n - 1; Send(n)",
      "n := 0; for i := 1 to 5 do for j := 1 to 10 do begin if j > i then break; n := n + j end; Send(n)",
      // A continue belongs to its own loop: the inner one's goes on with the
      // inner loop, the outer one's past the inner loop.
      "n := 0; for i := 1 to 6 do for j := 1 to 8 do begin if j mod 3 = 0 then continue; n := n + j * i end; "
      "Send(n, j)",
      "n := 0; for i := 1 to 9 do begin j := 0; while j < 6 do begin j := j + 1; if j = i mod 4 then continue; "
      "n := n + j end; if i mod 2 = 0 then continue; n := n - 1 end; Send(n)",
      "n := 0; for i := 1 to 12 do begin for j := 1 to 3 do n := n + j; if i mod 4 = 1 then continue; "
      "n := n * 2 mod 1000 end; Send(n, i, j)",
      "SetArray(g, INTEGER, 6, 6); for i := 0 to 5 do for j := 0 to 6 do g[i, j] := i * j; Send(g[5, 5])",
      "n := 0; for i := 1 to 4 do begin for j := 1 to 3 do n := n + j; x := 1 div (i - 3) end",
      "n := 0; for i := 1 to 200 do begin j := 0; while j < i mod 4 do begin j := j + 1; Send(j) end end",
      "s := 1; for i := 1 to 6 do begin for j := 1 to 3 do s := s * 3; if i = 4 then s := 0.5 end; Send(s)",
      // Inner loops over variables the outer body gives their first values
      // (its program built again once they hold them), one of them later
      // a text.
      "n := 0; for r := 1 to 30 do begin same := r mod 3 <> 0; a := 1; b := r mod 7; while same and (a < b) do "
      "begin if a * 2 = r then same := false; a := a + 1; b := b - 1 end; n := n + a * 10 + b end; Send(n, same)",
      "n := 0; for r := 1 to 8 do begin a := 1; b := 5; if r = 6 then b := 'x'; while a < b do a := a + 1; "
      "n := n + a end; Send(n)",
      "n := 0; r := 0; repeat r := r + 1; k := r mod 5; for m := k to 4 do n := n + m until r = 12; Send(n, m)",
      "n := 0; for r := 1 to 9 do begin t := 'abcdef'; a := 1; while a < Length(t) do begin t := Copy(t, 2, 9); "
      "a := a + 1 end; n := n + a end; Send(n, t)",
  };
  // The inner variables undefined before the outer loop (its first pass
  // runs as nodes), and defined (every pass runs as steps).
  for (const char* page : kPages)
    for (const char* before : {"", "j := 0; k := 0; x := 0; "})
      RunBothWays(before + std::string(page), [](TPageScript& e) { e.Mode = tmNormal; });
}

// Loops left by a break that their steps take: at the top of FOR, WHILE
// and REPEAT bodies, in if and else branches and else-if chains, in nested
// blocks, after a step that hands its pass to the nodes (division by zero,
// a text outgrowing its buffer, a call), in an inner loop (one of its
// outer loop's steps), in a loop entered again, and a failure after the loop (its
// position shows where the break left the run position).
TEST(Differential, BreaksRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "n := 0; for i := 1 to 100 do begin if i * i > 300 then break; n := n + i end; Send(n, i)",
      "n := 0; i := 0; while i < 100 do begin i := i + 1; if i > 37 then break else n := n + i end; Send(n, i)",
      "n := 0; i := 0; repeat i := i + 1; if n > 400 then break; n := n + i until i > 1000; Send(n, i)",
      "n := 0; for i := 1 to 90 do if i mod 7 = 0 then n := n + 1 else if i > 50 then break else n := n + 2; "
      "Send(n, i)",
      "n := 0; for i := 1 to 90 do begin begin n := n + i; if n > 500 then begin n := n - 1; break end end end; "
      "Send(n, i)",
      "n := 0; d := 40; for i := 1 to 90 do begin n := n + 100 div d; d := d - 1; if n > 1000 then break end; "
      "Send(n, i)",
      "s := ''; for i := 1 to 900 do begin s := s + 'abc'; if Length(s) > 2000 then break end; Send(Length(s), i)",
      "s := ''; for i := 1 to 900 do begin s := s + IntToStr(i); if Pos('77', s) > 0 then break end; Send(s)",
      "n := 0; for i := 1 to 30 do begin for j := 1 to 30 do begin if j > i then break; n := n + j end; "
      "if n > 200 then break end; Send(n, i, j)",
      "n := 0; for k := 1 to 4 do for i := 1 to 50 do begin if i > k * 10 then break; n := n + i end; Send(n)",
      "SetArray(a, INTEGER, 50); for i := 0 to 49 do a[i] := (i * 17) mod 50; f := -1; "
      "for i := 0 to 49 do if a[i] = 33 then begin f := i; break end; Send(f, i)",
      "SetArray(r, FLOAT, 40); for i := 0 to 39 do r[i] := Sin(i * 0.5); for i := 1 to 39 do begin x := r[i]; "
      "j := i - 1; while j >= 0 do begin if r[j] <= x then break; r[j + 1] := r[j]; j := j - 1 end; "
      "r[j + 1] := x end; Send(r[0], r[39])",
      "n := 0; for i := 1 to 50 do begin n := n + i; if n > 100 then break end; x := 1 div (i - i)",
      "n := 0; i := 0; while true do begin i := i + 1; n := n + i; if i = 60 then break end; Send(n)",
  };
  for (const char* page : kPages) RunBothWays(page, [](TPageScript& e) { e.Mode = tmNormal; });
}

// Inner loops left by a break, which run among their outer loop's steps:
// a look-up of a text in a text array (found, not found, the array grown
// between the look-ups), breaks at two and three levels, in else
// branches, on an inner loop's first and last pass and in an empty one,
// an inner WHILE's, an outer break after an inner one, breaks after a step
// that hands the rest of its pass to the nodes (a text outgrowing its
// buffer, a call that gives nothing, a variable given a text by a call,
// division by zero) and an inner loop whose passes reach the stop checks;
// with a step budget, watched assignments and memory budgets too.
TEST(Differential, InnerLoopBreaksRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "SetArray(names, STRING, 0); count := 0; hits := 0; missing := 0; for k := 1 to 40 do begin "
      "SetArray(names, count + 1); names[count] := 'key' + IntToStr(k * 3); count := count + 1; "
      "key := 'key' + IntToStr(k * 7 mod 50); found := -1; for i := 0 to count - 1 do "
      "if names[i] = key then begin found := i; break end; "
      "if found < 0 then missing := missing + 1 else hits := hits + found end; Send(hits, missing, i, found)",
      "n := 0; for i := 1 to 10 do for j := 1 to 10 do begin for k := 1 to 10 do begin if k > j then break; "
      "n := n + k end; if j > i then break end; Send(n, i, j, k)",
      "n := 0; for i := 1 to 12 do begin for j := 1 to 9 do if j mod 4 <> 0 then n := n + j else break; "
      "n := n + 100 end; Send(n, j)",
      "n := 0; for i := 1 to 6 do begin for j := 1 to 5 do begin n := n + j; break end; "
      "for j := 1 to 5 do begin n := n + 1; if j = 5 then break end; for j := 5 to 1 do break end; Send(n, j)",
      "n := 0; for i := 1 to 20 do begin j := 0; while j < 50 do begin j := j + 1; if j * j > i * 7 then break; "
      "n := n + j end; if n > 300 then break end; Send(n, i, j)",
      "s := ''; for i := 1 to 30 do begin for j := 1 to 40 do begin s := s + 'ab'; if Length(s) > i * 20 then "
      "break end; s := Copy(s, 1, 10) end; Send(s, j)",
      "n := 0; for i := 1 to 12 do for j := 1 to 8 do begin x := Half(j + i); if j > 5 then break; n := n + j end; "
      "Send(n, x)",
      "n := 0; b := 0; for i := 1 to 8 do for j := 1 to 8 do begin Poke(j); n := n + i; if j = i then break end; "
      "Send(n, b)",
      "n := 0; for i := 1 to 8 do for j := 1 to 8 do begin if j = i then break; n := n + 12 div (j - 4) end",
      "n := 0; for i := 1 to 3 do for j := 1 to 2000 do begin n := n + 1; if j = 1500 + i then break end; "
      "Send(n, j)",
      "t := ''; for i := 1 to 40 do begin for j := 1 to 30 do begin t := t + IntToStr(j); Delete(t, 1, 1); "
      "if Length(t) > i then break end; Insert('x', t, 1) end; Send(t)",
  };
  ExpectAlikeNodeByNode(kPages);
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) { e.MaxSteps = 900; });
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) {
    e.OnVarChange = [](TScriptContext&, TDataItem&, const Value&, const Value&) {};
  });
  for (uint64_t budget : {uint64_t{1500}, uint64_t{4000}, uint64_t{20000}}) {
    SCOPED_TRACE(budget);
    ExpectAlikeNodeByNode(kPages, [budget](TPageScript& e) { e.MaxMemory = budget; });
  }
}

// Break, continue and exit in statements a loop's steps run as nodes
// (nested deeper than the steps look, inner loops whose bodies hold such
// statements, conditions over calls), ending the pass, the loop or the
// page with their signal; exits from loops in branches and blocks of the
// page and of other loops; a break that no loop takes; and the same with
// a step budget, which the nodes count.
TEST(Differential, ControlFlowFromNodesRunsAlikeNodeByNode) {
  const char* const kPages[] = {
      "n := 0; for i := 1 to 50 do begin n := n + i; begin begin begin begin begin if n > 300 then break end end "
      "end end end end; Send(n, i)",
      "n := 0; i := 0; while i < 60 do begin i := i + 1; begin begin begin begin begin if i mod 3 = 0 then "
      "continue end end end end end; n := n + i end; Send(n, i)",
      "n := 0; i := 0; repeat i := i + 1; begin begin begin begin begin if i mod 4 = 1 then continue end end end "
      "end end; n := n + i until i > 40; Send(n, i)",
      "n := 0; i := 0; repeat i := i + 1; n := n + i; begin begin begin begin begin if n > 200 then exit end end "
      "end end end until i > 100; Send('never')",
      "n := 0; for i := 1 to 20 do begin for j := 1 to 20 do begin n := n + j; begin begin begin begin if n > 700 "
      "then exit end end end end end end; Send('never')",
      "n := 0; for i := 1 to 20 do begin for j := 1 to 20 do begin n := n + j; begin begin begin begin if j > i "
      "then break end end end end end; n := n + 1 end; Send(n, i, j)",
      "n := 0; if n = 0 then begin for i := 1 to 100 do begin n := n + i; if n > 50 then exit end end; "
      "Send('never')",
      "n := 0; for k := 1 to 3 do begin while true do begin n := n + 1; if n > 10 then exit end end; "
      "Send('never')",
      "n := 0; for k := 1 to 5 do begin begin begin begin begin begin for i := 1 to 10 do if i > k then break end "
      "end end end end; n := n + i end; Send(n)",
      "s := 'abcabc'; n := 0; for i := 1 to 30 do begin if Copy(s, 1, i mod 4) = 'abc' then continue; "
      "if Pos('ca', Copy(s, i mod 5, 3)) > 0 then break; n := n + i end; Send(n, i)",
      "n := 0; for i := 1 to 10 do begin n := n + i; begin begin begin begin begin if i = 7 then exit end end end "
      "end end end",
      "begin begin begin begin begin n := 1; break end end end end end",
      "for i := 1 to 3 do begin begin begin begin begin begin n := i end end end end end end; continue",
  };
  ExpectAlikeNodeByNode(kPages);
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) { e.MaxSteps = 100000; });
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) { e.MaxSteps = 150; });
}

// Texts shortened from the front in place, as a text walked word by word
// is, against a run whose assignments are watched (which takes the copy
// of the text, as before): the words, the rest, the variable's type, and
// memory budgets met by the run or not.
TEST(Differential, DeletesFromTheFrontRunAlikeWatched) {
  const char* const kPages[] = {
      "rest := 'one two three four five six'; n := 0; while Pos(' ', rest) > 0 do begin p := Pos(' ', rest); "
      "w := Copy(rest, 1, p - 1); Delete(rest, 1, p); n := n + Length(w) end; Send(n, rest)",
      "s := ''; for i := 1 to 300 do s := s + IntToStr(i) + ';'; while Length(s) > 5 do Delete(s, 1, 7); Send(s)",
      "s := 'abcdef'; Delete(s, 0, 2); Delete(s, 9, 1); Delete(s, 2, -1); Delete(s, 3, 99); Send(s)",
      "s := 12345; Delete(s, 1, 2); Send(s, Type(s))",
      "s := 'abcdefghijklmnopqrstuvwxyz'; for i := 1 to 30 do Delete(s, 1, 1); Send('[', s, ']')",
      "s := ''; SetLength(s, 16000); for i := 1 to 400 do Delete(s, 1, 40); Send('[', s, ']', i)",
  };
  for (const char* page : kPages)
    for (uint64_t budget : {uint64_t{0}, uint64_t{20000}}) {
      RunRecord records[2];
      for (int watched = 0; watched < 2; ++watched) {
        HostEngine h;
        h.engine.Mode = tmNormal;
        h.engine.MaxMemory = budget;
        if (watched == 1) h.engine.OnVarChange = [](TScriptContext&, TDataItem&, const Value&, const Value&) {};
        records[watched] = RunRecorded(h.engine, page, false);
      }
      EXPECT_EQ(records[0], records[1]) << page << " budget " << budget << "\nin place:\n"
                                        << records[0].Show() << "\nwatched:\n" << records[1].Show();
    }
}

// Texts a variable holds, inserted into in place, against a run whose
// assignments are watched (which takes the copy of the text): the texts,
// the memory charged and held after, and memory budgets met by the run or
// not, at the same statement. Short texts grown past the string itself,
// long ones, a text with a dead front, an empty insert, a text inserted
// into itself, a number turned into a text and the string limit.
TEST(Differential, InsertsInPlaceRunAlikeWatched) {
  const char* const kPages[] = {
      "t := 'ab'; for i := 1 to 200 do Insert(IntToStr(i), t, i mod 7 + 1); Send(Length(t), Copy(t, 1, 40))",
      "t := 'abc'; for i := 1 to 12 do Insert('0123456789', t, 2); Send(t)",
      "t := ''; for i := 1 to 60 do Insert('xyz', t, Length(t) + 1); Send(t)",
      "t := 'cut off-the rest of a text cut at its front'; Delete(t, 1, 8); Insert('[', t, 4); Send(t)",
      "t := 'abc'; Insert('', t, 2); Insert(t, t, 2); Insert(t + t, t, 3); Send(t)",
      "t := 123; Insert('x', t, 2); Insert(45, t, 1); Send(t, Type(t))",
      "SetArray(v, STRING, 2); v[0] := 'Client'; v[1] := 'P-700003'; letter := 'Dear {N}, policy {P} of {N}.'; "
      "for c := 1 to 300 do begin p := Pos('}', letter); if p > 0 then Insert(v[c mod 2], letter, p + 1) end; "
      "Send(Length(letter))",
  };
  for (const char* page : kPages)
    for (uint64_t budget : {uint64_t{0}, uint64_t{1000}, uint64_t{3000}, uint64_t{20000}})
      for (size_t limit : {size_t{0}, size_t{100}}) {
        RunRecord records[2];
        uint64_t grown[2], held[2];
        for (int watched = 0; watched < 2; ++watched) {
          HostEngine h;
          h.engine.Mode = tmNormal;
          h.engine.MaxMemory = budget;
          if (limit != 0) h.engine.MaxStringSize = limit;
          if (watched == 1) h.engine.OnVarChange = [](TScriptContext&, TDataItem&, const Value&, const Value&) {};
          // Node by node: what else the steps charge is not the matter here.
          h.engine.OnDebug = [](TScriptContext&, TExpr&) {};
          h.engine.SetText(page);
          h.engine.Execute();
          grown[watched] = h.engine.MemoryGrown();
          held[watched] = h.engine.HeldMemory();
          h.engine.ReleaseRun();
          records[watched] = RunRecorded(h.engine, page, true);
        }
        EXPECT_EQ(records[0], records[1]) << page << " budget " << budget << " limit " << limit << "\nin place:\n"
                                          << records[0].Show() << "\nwatched:\n" << records[1].Show();
        EXPECT_EQ(grown[0], grown[1]) << page << " budget " << budget << " limit " << limit;
        EXPECT_EQ(held[0], held[1]) << page << " budget " << budget << " limit " << limit;
      }
}

// Texts built by appends under memory budgets the run meets and ones it
// runs out of on the way, in loops beside other statements and without a
// loop: the appends charge and hold as under a debugger.
TEST(Differential, AppendsUnderMemoryBudgetsRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "w := ''; for k := 1 to 4000 do w := w + 'abc'; Send(Length(w))",
      "w := ''; k := 0; while k < 4000 do begin w := w + 'abc'; k := k + 1 end; Send(Length(w))",
      "w := ''; for k := 1 to 4000 do begin w := w + 'abc'; Send(k) end",
      "w := ''; for k := 1 to 1500 do w := w + IntToStr(k) + ','; Send(Length(w))",
      "s := 'abcdefghijklmnop'; s := s + s; s := s + s; s := s + s; s := s + s; s := s + s; s := s + s; "
      "s := s + s; s := s + s; s := s + s; s := s + s; Send(Length(s))",
  };
  for (uint64_t budget : {uint64_t{4000}, uint64_t{8000}, uint64_t{16384}, uint64_t{20000}}) {
    SCOPED_TRACE(budget);
    ExpectAlikeNodeByNode(kPages, [budget](TPageScript& e) { e.MaxMemory = budget; });
  }
}

// Calls that write a variable passed to them (Delete, Insert, SetLength)
// run as nodes among a loop's steps, the steps reading the variable after
// them: blanks trimmed off both ends in inner loops, a text grown by
// inserts past the string limit, a text cut to lengths, a variable of
// integers that a Delete turns into a text, an index from an element, an
// element of a text array written, and a watched run.
TEST(Differential, WritingCallsAmongStepsRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "n := 0; for i := 1 to 40 do begin name := '  holder ' + IntToStr(i mod 7) + '  '; "
      "while Copy(name, 1, 1) = ' ' do Delete(name, 1, 1); "
      "while Copy(name, Length(name), 1) = ' ' do Delete(name, Length(name), 1); "
      "name := UpperCase(Copy(name, 1, 1)) + Copy(name, 2, Length(name)); n := n + Pos('r', name) end; Send(n, name)",
      "t := 'ab'; n := 0; for i := 1 to 30 do begin Insert(IntToStr(i), t, i mod 3 + 1); "
      "n := n + Length(t) + Pos('1', t) end; Send(t, n)",
      "t := 'abcdef'; n := 0; for i := 1 to 20 do begin SetLength(t, i mod 9); u := t + '|'; n := n + Length(u) end; "
      "Send(n, u)",
      "n := 0; for i := 1 to 5 do begin s := 12345 + i; Delete(s, 1, 2); n := n + Length(s) end; Send(s, Type(s), n)",
      "SetArray(a, INTEGER, 4); for i := 0 to 4 do a[i] := i; t := ''; for i := 1 to 30 do begin "
      "t := t + IntToStr(i * 7); Delete(t, a[i mod 5], 2); n := Length(t) end; Send(t, n)",
      "SetArray(w, STRING, 3); for i := 0 to 3 do w[i] := 'word' + IntToStr(i); n := 0; for i := 1 to 12 do begin "
      "Delete(w[i mod 4], 1, 1); n := n + Length(w[i mod 4]) end; Send(n, w[0], w[3])",
      "k := 0; t := 'x'; while k < 50 do begin k := k + 1; Insert('ab', t, 1); if Pos('b', t) > 3 then "
      "Delete(t, 2, 1) end; Send(k, t)",
  };
  ExpectAlikeNodeByNode(kPages);
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) { e.MaxStringSize = 40; });
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) { e.MaxSteps = 500; });
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) {
    e.OnVarChange = [](TScriptContext&, TDataItem&, const Value&, const Value&) {};
  });
}

// Writing calls inside inner loops and nested ifs, which keep the inner
// loops among their outer loop's steps; SetArray growing the arrays the
// steps read and write; a text build reading elements around its calls;
// inner loops over variables the body sets first. With failures in the
// middle of a pass (an element out of bounds after a call, a Delete of an
// array, a SetArray to a bad size), memory budgets the pages meet and ones
// they run out of, a string limit, a step budget and a watched run.
TEST(Differential, WritingCallsInInnerLoopsRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "settings := ' Title = Quote; cur=RUB;  Tax = 13 ; '; for i := 1 to 12 do settings := settings + ' K' + "
      "IntToStr(i) + ' = ' + IntToStr(i * 37) + ';'; SetArray(names, STRING, 0); SetArray(values, STRING, 0); "
      "SetArray(lengths, INTEGER, 0); total := 0; for pass := 1 to 6 do begin SetArray(names, 0); "
      "SetArray(values, 0); SetArray(lengths, 0); count := 0; rest := settings; while rest <> '' do begin "
      "p := Pos(';', rest); if p = 0 then p := Length(rest) + 1; item := Copy(rest, 1, p - 1); Delete(rest, 1, p); "
      "eq := Pos('=', item); if eq > 0 then begin name := Copy(item, 1, eq - 1); value := Copy(item, eq + 1, 99); "
      "while Copy(name, 1, 1) = ' ' do Delete(name, 1, 1); "
      "while Copy(name, Length(name), 1) = ' ' do name := Copy(name, 1, Length(name) - 1); "
      "while Copy(value, 1, 1) = ' ' do Delete(value, 1, 1); "
      "SetArray(names, count + 1); SetArray(values, count + 1); SetArray(lengths, count + 1); "
      "names[count] := LowerCase(name); values[count] := value; lengths[count] := Length(value); "
      "total := total + lengths[count]; count := count + 1 end end end; Send(count, total, names[count - 1], values[0])",
      "template := 'Dear {N}, policy {P} of {N} covers {S}. {P}!'; SetArray(keys, STRING, 3); "
      "SetArray(vals, STRING, 3); keys[0] := '{N}'; keys[1] := '{P}'; keys[2] := '{S}'; replaced := 0; "
      "for c := 1 to 20 do begin vals[0] := 'Client ' + IntToStr(c); vals[1] := 'P-' + IntToStr(c * 3); "
      "vals[2] := IntToStr(c mod 7) + ' RUB'; letter := template; for k := 0 to 2 do begin key := keys[k]; "
      "p := Pos(key, letter); while p > 0 do begin if k mod 2 = 0 then "
      "letter := Copy(letter, 1, p - 1) + vals[k] + Copy(letter, p + Length(key), Length(letter)) "
      "else begin Delete(letter, p, Length(key)); Insert(vals[k], letter, p) end; replaced := replaced + 1; "
      "p := Pos(key, letter) end end end; Send(letter, replaced)",
      // The element after the call is out of bounds on the fifth pass.
      "SetArray(w, STRING, 4); for i := 0 to 3 do w[i] := 'w' + IntToStr(i); t := ''; for i := 1 to 8 do begin "
      "t := Copy('abcdef', 1, i) + w[i - 1] + Copy(t, 1, 3); Delete(t, 1, 1) end; Send(t)",
      "SetArray(a, INTEGER, 0); t := 'abc'; for i := 1 to 6 do begin SetArray(a, i); a[i - 1] := i; "
      "if i = 4 then Delete(a, 1, 1); Insert('x', t, 2) end; Send(t)",
      "SetArray(a, INTEGER, 0); n := 0; for i := 3 downto -2 do begin SetArray(a, i); n := n + i end; Send(n)",
      "total := 0; for i := 1 to 30 do begin t := 'abc' + IntToStr(i); for k := 1 to 3 do begin "
      "if k > 1 then begin if i mod 2 = 0 then begin if k = 3 then begin Insert('yz', t, k); "
      "Delete(t, 1, 1) end end end; total := total + Length(t) end end; Send(total, t)",
      "for i := 1 to 20 do begin s := ''; j := 0; while j < i mod 5 do begin j := j + 1; Insert('ab', s, j) end; "
      "SetLength(s, Length(s) + 1) end; Send(s, j)",
  };
  ExpectAlikeNodeByNode(kPages);
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) { e.MaxStringSize = 30; });
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) { e.MaxSteps = 700; });
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) {
    e.OnVarChange = [](TScriptContext&, TDataItem&, const Value&, const Value&) {};
  });
  for (uint64_t budget : {uint64_t{2000}, uint64_t{6000}, uint64_t{20000}, uint64_t{200000}})
    ExpectAlikeNodeByNode(kPages, [budget](TPageScript& e) { e.MaxMemory = budget; });
}

// Elements of a text array copied into others of it (an insertion sort of
// short and long names, an element copied onto itself, a text of 15 and of
// 16 bytes) under memory budgets the run meets and ones it runs out of on
// the way: the steps charge and hold what the nodes do.
TEST(Differential, TextElementCopiesUnderMemoryBudgetsRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "SetArray(names, STRING, 299); for i := 0 to 299 do begin names[i] := 'Holder ' + IntToStr((i * 7919) mod 300); "
      "if i mod 4 = 0 then names[i] := names[i] + ' of the long policy' end; "
      "for i := 1 to 299 do begin t := names[i]; j := i - 1; while (j >= 0) and (names[j] > t) do begin "
      "names[j + 1] := names[j]; j := j - 1 end; names[j + 1] := t end; Send(names[0], names[150], names[299])",
      "SetArray(w, STRING, 40); for i := 0 to 40 do w[i] := Copy('abcdefghijklmnopqrstuvwxyz', 1, i mod 18); "
      "for k := 1 to 30 do for i := 1 to 40 do begin w[i - 1] := w[i]; w[i] := w[i] end; Send(w[0], w[39])",
  };
  for (uint64_t budget : {uint64_t{0}, uint64_t{11000}, uint64_t{14000}, uint64_t{40000}})
    ExpectAlikeNodeByNode(kPages, [budget](TPageScript& e) { e.MaxMemory = budget; });
}

// Long texts cut at their front: walked word by word (their passes run as
// nodes while each pass cuts them), cut once and then read by a long loop
// (moved out after a few passes, the steps taking over), and cut by an
// outer loop whose inner loop reads them; with a step budget too, which
// the nodes count.
TEST(Differential, LongTextsCutFromTheFrontRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "text := ''; for i := 1 to 150 do text := text + 'word' + IntToStr(i mod 13) + ' policy holder '; "
      "rest := text + 'end'; line := ''; lines := 0; while Pos(' ', rest) > 0 do begin p := Pos(' ', rest); "
      "w := Copy(rest, 1, p - 1); Delete(rest, 1, p); if Length(line) + Length(w) > 40 then begin "
      "lines := lines + 1; line := w end else line := line + ' ' + w end; Send(lines, line, rest)",
      "s := ''; for i := 1 to 200 do s := s + IntToStr(i) + ','; Delete(s, 1, 4); n := 0; "
      "for i := 1 to 500 do if Copy(s, i mod 300 + 1, 1) = ',' then n := n + Pos('9', s) + Length(s); Send(n, s)",
      "s := ''; for i := 1 to 300 do s := s + Copy('ABCDEFGHIJKLMNOPQRSTUVWXYZ', i mod 26 + 1, 1); n := 0; for k := 1 to 40 do begin "
      "Delete(s, 1, 3); for i := 1 to 20 do if Copy(s, i, 1) = 'A' then n := n + i end; Send(n, Length(s), s)",
      "q := ''; for i := 1 to 100 do q := q + 'f' + IntToStr(i) + '=v' + IntToStr(i * 3) + '&'; t := 0; "
      "while Length(q) > 0 do begin p := Pos('&', q); pair := Copy(q, 1, p - 1); Delete(q, 1, p); "
      "if Pos('7', pair) > 0 then t := t + Length(pair) else t := t + 1 end; Send(t, '[', q, ']')",
  };
  ExpectAlikeNodeByNode(kPages);
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) { e.MaxSteps = 3000; });
}

// Texts of a few kilobytes cut at their front pass after pass, which the
// steps take once the cut is moved out: a settings text parsed into arrays
// grown one element at a time, cuts at index 0, past the end and by
// counts of 0 and below, an Insert at 0 and past the end; under memory
// budgets too.
TEST(Differential, TextsOfAFewKilobytesCutFromTheFrontRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "s := ''; for i := 1 to 120 do s := s + ' Key' + IntToStr(i) + ' = ' + IntToStr(i * 37) + ';'; "
      "SetArray(names, STRING, 0); count := 0; rest := s; while rest <> '' do begin p := Pos(';', rest); "
      "if p = 0 then p := Length(rest) + 1; item := Copy(rest, 1, p - 1); Delete(rest, 1, p); "
      "while Copy(item, 1, 1) = ' ' do Delete(item, 1, 1); SetArray(names, count + 1); "
      "names[count] := LowerCase(item); count := count + 1 end; Send(count, names[0], names[count - 1])",
      "s := ''; for i := 1 to 500 do s := s + Chr(65 + i mod 26); n := 0; for i := 1 to 700 do begin "
      "Delete(s, i mod 4 - 1, 2); Delete(s, 1, i mod 3 - 1); Delete(s, 5000, 1); "
      "if i mod 7 = 0 then Insert('xy', s, 0); if i mod 11 = 0 then Insert('z', s, 9000); "
      "n := n + Length(s) + Pos('Q', s) end; Send(n, s)",
      "q := ''; for i := 1 to 300 do q := q + 'f' + IntToStr(i) + '=v' + IntToStr(i * 3) + '&'; t := 0; "
      "while Length(q) > 0 do begin p := Pos('&', q); Delete(q, 1, p); if p > 6 then t := t + p else "
      "q := q + '' end; Send(t)",
  };
  ExpectAlikeNodeByNode(kPages);
  for (uint64_t budget : {uint64_t{12000}, uint64_t{16000}, uint64_t{60000}}) {
    SCOPED_TRACE(budget);
    ExpectAlikeNodeByNode(kPages, [budget](TPageScript& e) { e.MaxMemory = budget; });
  }
}

// Repeat loops entered again, their steps kept from the first entry while
// the loop around them changes the types and arrays they meet.
TEST(Differential, RepeatLoopsEnteredAgainRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "for k := 1 to 4 do begin i := 0; x := 0; if k = 3 then x := 0.5; repeat i := i + 1; x := x + i mod 7 "
      "until i >= 300; Send(x, ';') end",
      "for k := 1 to 3 do begin i := 0; s := ''; if k = 2 then s := 5; repeat i := i + 1; s := s + 'ab' "
      "until i >= 50; Send(Length(s)) end",
      "SetArray(a, INTEGER, 10); for k := 1 to 3 do begin i := 0; repeat a[i mod 10] := a[i mod 10] + k; "
      "i := i + 1 until i >= 40; if k = 2 then SetArray(a, INTEGER, 3) end; Send(a[1])",
      "n := 0; for k := 1 to 2000 do begin i := 0; repeat i := i + 1; n := n + i until i >= k mod 5 end; Send(n)",
      "for k := 1 to 3 do begin i := 0; repeat i := i + 1; if k = 2 then i := 'q' until i >= 100 end",
  };
  ExpectAlikeNodeByNode(kPages);
}

// A host function declared to return a text that returns nothing on every
// fifth call.
class SometimesNothing : public TFunction {
 public:
  SometimesNothing() : TFunction("Maybe", tsString) { AddPattern(TTypes{}); }
  void Eval(int, TArgList&, Value& result) override {
    if (++calls_ % 5 != 0) result = Value(std::string("m"));
  }

 private:
  int calls_ = 0;
};

// Appends of calls and elements run as the Set node runs them, kernel or
// node, with the other statements of their loop: the text a call returns,
// the nothing it may return instead, and an element that is no text.
TEST(Differential, AppendsOfCallsRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "s := ''; n := 0; for i := 1 to 300 do begin s := s + IntToStr(i) + ','; n := n + i end; Send(Length(s), n)",
      "s := ''; i := 0; while i < 50 do begin i := i + 1; s := s + '<' + Copy('abcdef', 1, i mod 6) + '>' end",
      "s := ''; for i := 1 to 4 do s := s + Maybe()",
      "s := ''; for i := 1 to 12 do begin s := s + 'a' + Maybe() + 'b'; if i > 3 then s := s + Maybe() end",
      "SetArray(t, STRING, 3); t[1] := 'q'; s := ''; for i := 0 to 5 do s := s + t[i mod 3] + ';'",
      "SetArray(t, INTEGER, 3); s := ''; for i := 0 to 5 do s := s + t[i mod 3]",
  };
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) { e.AddFunction(std::make_unique<SometimesNothing>()); });
}

// REPEAT loops whose conditions are and, or and not over comparisons,
// comparisons of floats, texts and calls, or a boolean variable, run as
// steps after the body's: a condition that divides by zero, a variable
// that stops being a boolean or a float, a call that gives nothing,
// break and continue (which goes on with the condition), and such a loop
// entered again from an outer one.
TEST(Differential, RepeatConditionsRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "n := 0; x := 0; repeat n := n + 1; x := x + n mod 7 until (n >= 3000) or (x < 0); Send(n, x)",
      "n := 0; repeat n := n + 1 until (n > 100) and (n mod 7 = 3); Send(n)",
      "n := 0; repeat n := n + 2 until not (n < 500); Send(n)",
      "done := false; n := 0; repeat n := n + 1; done := n >= 2000 until done; Send(n)",
      "done := false; n := 0; repeat n := n + 1; if n = 300 then done := 1 until done; Send(n)",
      "done := false; n := 0; repeat n := n + 1; if n = 300 then done := 'x' until done",
      "f := 0.0; n := 0; repeat f := f + 0.75; n := n + 1 until f > 100.5; Send(f, n)",
      "f := 0.0; n := 0; repeat f := f + 0.75; if n = 50 then f := 'x'; n := n + 1 until f > 100",
      "s := ''; repeat s := s + 'ab' until Length(s) >= 3000; Send(Length(s))",
      "s := ''; n := 0; repeat n := n + 1; s := IntToStr(n) until s = '2500'; Send(n)",
      "s := 'x'; repeat s := s + 'y' until s > 'xyyyyyyy'; Send(s)",
      "n := 0; repeat n := n + 1 until Pos('7', IntToStr(n)) = 3; Send(n)",
      "n := 0; repeat n := n + 1 until Maybe() = 'm'; Send(n)",
      "d := 5; n := 0; repeat n := n + 1; d := d - 1 until (n > 10) or (10 div d < 0)",
      "n := 0; i := 0; repeat i := i + 1; if i mod 4 = 0 then continue; if i > 900 then break; n := n + i "
      "until (i >= 1000) or (n < 0); Send(n, i)",
      "n := 0; for k := 1 to 200 do begin j := 0; repeat j := j + 1; n := n + j until (j >= k mod 6) or "
      "(n < 0) end; Send(n, j)",
  };
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) { e.AddFunction(std::make_unique<SometimesNothing>()); });
}

// Loops of texts as their passes run as steps: comparisons of texts (code
// page order, capitals apart) with variables, elements and call results,
// elements out of bounds, a variable that stops being a text, comparisons
// of calls whose value is of another kind; texts built from calls into
// another variable or appended to their own, a call that gives nothing,
// texts too long, the variable read by the calls themselves.
TEST(Differential, TextStepsRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "SetArray(names, STRING, 100); for i := 0 to 99 do names[i] := 'Name' + IntToStr(i); n := 0; "
      "for k := 1 to 3 do for i := 0 to 99 do if names[i] = 'Name50' then n := n + 1 "
      "else n := n + Length(names[i]) mod 3; Send(n)",
      "SetArray(w, STRING, 6); w[0] := 'a'; w[1] := 'A'; w[2] := '\xff'; w[3] := '\xa8'; w[4] := 'ab'; "
      "n := 0; for i := 0 to 5 do begin if w[i] < 'a' then n := n + 1; if w[i] > 'A' then n := n + 10; "
      "if w[i] <= '\xa8' then n := n + 100; if w[i] >= 'ab' then n := n + 1000; if w[i] <> '' then "
      "n := n + 10000 end; Send(n)",
      "SetArray(w, STRING, 4); n := 0; for i := 0 to 9 do if w[i] = '' then n := n + 1",
      "SetArray(w, STRING, 4); n := 0; for i := 0 to 9 do n := n + Length(w[i])",
      "t := 'abc'; n := 0; for i := 1 to 20 do begin if t = 'abc' then n := n + 1; if i = 7 then t := 5 end",
      "t := 'abc'; n := 0; i := 0; while i < 20 do begin i := i + 1; if 'abd' > t then n := n + 1 else "
      "n := n - 1; if i = 9 then t := 'abe' end; Send(n)",
      "n := 0; for i := 1 to 300 do begin t := IntToStr(i * 7); u := UpperCase(Copy(t, 2, 3)) + 'x'; "
      "if Pos('3', t) > 0 then n := n + 1; n := n + Length(u) end; Send(n, u)",
      "n := 0; for i := 1 to 50 do if Copy(IntToStr(i), 1, 1) = '3' then n := n + i; Send(n)",
      "n := 0; t := 'q'; for i := 1 to 50 do if Pos('1', IntToStr(i)) >= n then n := n + 1; Send(n)",
      "n := 0; for i := 1 to 9 do if Maybe() = 'm' then n := n + 1; Send(n)",
      "n := 0; for i := 1 to 9 do if Pos('1', IntToStr(i)) = 'x' then n := n + 1",
      "n := 0; for i := 1 to 9 do if Max(i, 5) > 6 then n := n + 1; Send(n)",
      "s := ''; c := 0; abc := 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'; while Length(s) < 5000 do begin "
      "s := s + Copy(abc, c mod 26 + 1, 1); c := c + 1 end; Send(Length(s), ' ', c, s)",
      "for i := 1 to 200 do line := IntToStr(i) + ';' + IntToStr(i * i) + ';' + UpperCase('ab') + t; Send(line)",
      "t := 'x'; for i := 1 to 40 do t := Copy(t, 2, 5) + IntToStr(i); Send(t)",
      "u := 1; for i := 1 to 12 do u := 'a' + Maybe() + 'b'; Send(u)",
      "s := ''; for i := 1 to 12 do s := s + Maybe() + 'b'; Send(s)",
      "SetArray(w, STRING, 3); w[1] := 'q'; for i := 0 to 5 do u := IntToStr(i) + w[i] + ';'",
      "SetArray(w, STRING, 3); w[1] := 'q'; for i := 0 to 5 do u := w[i] + IntToStr(i)",
      "for i := 1 to 9 do u := IntToStr(i) + i",
      "SetArray(w, STRING, 5); w[2] := 'b'; t := 'b'; u := 'a'; n := 0; for i := 0 to 6 do begin "
      "if t = w[i] then n := n + 1; if u < t then n := n + 10; if w[i] >= u then n := n + 100; "
      "if i = 3 then u := 'c' end; Send(n)",
      "SetArray(w, STRING, 8); for i := 0 to 4 do w[i] := 'w' + IntToStr(i); i := 0; while w[i] <> '' do "
      "i := i + 1; Send(i); while w[i] = '' do i := i + 1",
      "t := ''; n := 0; while t < 'aaaa' do begin t := t + 'a'; n := n + Length(t) end; u := 'b'; "
      "while u >= t do begin u := Copy(u, 1, Length(u) - 1); if u = 'b' then u := 3 end",
      "n := 0; for i := 1 to 40 do begin if i mod 3 = 0 then c := 'odd' else c := 'even'; u := c; "
      "if i = 20 then c := 5; n := n + Length(u) end; Send(n, c, u)",
      "c := ''; for i := 1 to 40 do if i mod 2 = 0 then c := 'a much longer text than the last' else c := 'b'",
      // Texts into elements of text arrays.
      "SetArray(w, STRING, 5); for i := 0 to 7 do w[i] := 'n' + IntToStr(i); Send(w[4])",
      "SetArray(w, STRING, 3); v := w; for i := 0 to 2 do w[i] := 'x' + IntToStr(i); Send(v[1], w[1])",
      "SetArray(w, STRING, 3); w[1] := 'q'; for i := 0 to 5 do begin w[i mod 3] := w[i mod 3] + 'x'; "
      "w[(i + 1) mod 3] := 'a' + w[i mod 3] end; Send(w[0], w[1], w[2])",
      "SetArray(w, STRING, 4); t := 'ab'; for i := 0 to 40 do begin w[i mod 4] := Copy(t, 1, i) + Maybe(); "
      "t := t + t; if i = 30 then w[2] := 5; w[i mod 3] := t; w[3] := 'c' end; Send(w[0], w[3])",
      "SetArray(w, STRING, 4); for i := 0 to 6 do w[i mod 4] := i; Send(w[2])",
      "SetArray(m, STRING, 2, 3); for i := 0 to 5 do m[i mod 2, i div 2] := IntToStr(i) + ','; Send(m[1, 2])",
      // Elements built from other elements of their own array, the one
      // written among them.
      "SetArray(a, STRING, 40); for i := 0 to 39 do a[i] := 'n' + IntToStr((i * 17) mod 40); "
      "for i := 1 to 39 do begin t := a[i]; j := i - 1; while (j >= 0) and (a[j] > t) do begin "
      "a[j + 1] := a[j]; j := j - 1 end; a[j + 1] := t end; Send(a[0], a[20], a[39])",
      "SetArray(a, STRING, 5); a[0] := 'x'; for i := 0 to 7 do a[i + 1] := a[i] + IntToStr(i); Send(a[4])",
      "SetArray(a, STRING, 5); a[3] := 'y'; for i := 4 downto -2 do a[i] := a[i - 1] + 'z'; Send(a[4])",
      "SetArray(a, STRING, 3); a[1] := 'ab'; for i := 1 to 12 do a[1] := a[1] + a[1]; Send(Length(a[1]))",
      "SetArray(m, STRING, 2, 3); m[0, 0] := 'q'; for i := 0 to 9 do m[i mod 2, i mod 3] := "
      "m[(i + 1) mod 2, (i + 2) mod 3] + IntToStr(i) + m[i mod 2, i mod 3]; Send(m[0, 1], m[1, 2])",
      "SetArray(a, STRING, 3); b := a; for i := 0 to 5 do a[i mod 3] := a[(i + 1) mod 3] + 'k'; "
      "Send(a[0], b[0])",
      "SetArray(w, STRING, 3); for i := 0 to 8 do begin if i = 4 then SetArray(w, STRING, 2); "
      "w[i mod 2] := IntToStr(i) + 'w' end; Send(w[1])",
      "t := 'b'; m := 3; n := 0; for i := 0 to 6 do begin if t <> m then n := n + 1; if i = 2 then m := 'a' end",
      "t := 'b'; m := 'a'; n := 0; for i := 0 to 6 do begin if t > m then n := n + 1; if i = 2 then m := 5 end",
      "s := ''; for i := 1 to 400 do s := s + IntToStr(i) + ','; Send(Length(s))",
      "s := ''; u := ''; for i := 1 to 400 do begin u := s + IntToStr(i); s := u + ',' end; Send(Length(s))",
      // Texts that read the variable they are written to elsewhere than first.
      "t := 0; for k := 1 to 30 do begin n := k * 12345; s := ''; while n > 0 do begin "
      "s := IntToStr(n mod 10) + s; n := n div 10 end; t := t + Length(s) end; Send(t, s)",
      "s := 'a'; for i := 1 to 40 do begin s := '<' + s + '>'; if i = 20 then s := s + s end; Send(Length(s))",
      "s := 'ab'; for i := 1 to 30 do s := s + s; Send(Length(s))",
      "s := 'x'; for i := 1 to 30 do begin s := Maybe() + s; if i = 25 then s := i end; Send(s)",
      "s := 'x'; for i := 1 to 30 do begin s := Copy(s, 1, 5) + s + IntToStr(i) end; Send(s)",
      // Texts of about 16 bytes, compared and appended on either side of
      // where the steps stop doing it byte by byte.
      "SetArray(w, STRING, 6); w[0] := 'abcdefghijklmnop'; w[1] := 'abcdefghijklmnoq'; "
      "w[2] := 'abcdefghijklmnopq'; w[3] := 'bbcdefghijklmnop'; w[5] := 'abcdefghijklmnopqr'; n := 0; "
      "for i := 0 to 5 do for j := 0 to 5 do begin if w[i] = w[j] then n := n + 1; "
      "if w[i] <> w[j] then n := n * 2 mod 1000003; if w[i] = 'abcdefghijklmnopq' then n := n + 7 end; Send(n)",
      "s := ''; t := 'abcdefghijklmnop'; u := t + 'q'; for i := 1 to 60 do begin s := s + t; s := s + u; "
      "s := s + 'z'; if i mod 7 = 0 then s := '' end; Send(Length(s), s)",
      "c := ''; for i := 1 to 60 do begin if i mod 3 = 0 then c := 'x' else if i mod 3 = 1 then "
      "c := 'a text of some thirty-two bytes!' else c := 'sixteen bytes ab'; Send(c, ';') end",
      "SetArray(w, STRING, 4); w[0] := 'Holder 500 page'; w[1] := 'hOLDER 500 PAGE'; w[2] := 'Holder 5'; "
      "w[3] := 'Holder 500 pagf'; n := 0; for i := 0 to 3 do for j := 0 to 3 do "
      "n := n * 3 + CompareText(w[i], w[j]) + CompareStr(w[i], w[j]); Send(n)",
  };
  // A text that doubles each pass meets the limit: 16 MiB keeps the copies
  // of it quick under the sanitizers, 300 bytes meets it early.
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) {
    e.AddFunction(std::make_unique<SometimesNothing>());
    e.MaxStringSize = 16 * 1024 * 1024;
  });
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) {
    e.AddFunction(std::make_unique<SometimesNothing>());
    e.MaxStringSize = 300;
  });
}

// Sets from integer operator trees over one call, the operands read before
// the call or after it: a sum of digits weighted by an array, an element out
// of bounds after the call, a call that fails, stops the run, changes a
// variable's type or gives no integer.
TEST(Differential, OperatorTreesOverACallRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "SetArray(w, INTEGER, 10); for i := 0 to 9 do w[i] := i * 3 + 1; inn := '7707083893'; sum := 0; "
      "for i := 1 to 10 do sum := sum + StrToInt(Copy(inn, i, 1)) * w[i - 1]; Send(sum)",
      "SetArray(w, INTEGER, 10); for i := 0 to 9 do w[i] := i - 4; inn := '77070838931x'; sum := 0; "
      "for i := 1 to 12 do begin sum := sum + StrToInt(Copy(inn, i, 1)) * w[i - 1]; Send(sum, ';') end",
      "SetArray(w, INTEGER, 3); n := 0; for i := 1 to 5 do begin n := (Pos('a', 'xa') - w[i]) * 2 + n; "
      "Send(n, ';') end",
      "b := 0; for i := 1 to 9 do begin b := b - i + Poke(i) * 2; Send(b, ';') end",
      "b := 0; for i := 7 to 9 do b := i - (b - Poke(i) * 7); Send(b)",
      "a := 0; for i := 1 to 9 do begin a := i + (a + Half(i) * 3); Send(a, ';') end",
      "a := 0; for i := 1 to 9 do begin a := a + Half(i) * i; Send(a, ';') end",
      "a := 2147483000; for i := 1 to 9 do a := a * 3 - StrToInt(IntToStr(i)) * 1000; Send(a)",
  };
  ExpectAlikeNodeByNode(kPages);
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) { e.MaxSteps = 40; });
}

// Conditions over calls of built-ins: while loops (inner and outer) whose
// condition compares a call, and, or, xor and not over comparisons of
// calls, a text cut from itself, and the text comparisons: not found on
// the first test, Copy beyond the end, a bad number, a text that stops
// being one, cp1251 letters compared.
TEST(Differential, ConditionsOfCallsRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "total := 0; count := 0; for k := 1 to 40 do begin line := '12;345;6789;' + IntToStr(k) + ';77'; "
      "while Pos(';', line) > 0 do begin p := Pos(';', line); item := Copy(line, 1, p - 1); "
      "line := Copy(line, p + 1, Length(line)); total := total + StrToInt(item); count := count + 1 end; "
      "total := total + StrToInt(line) end; Send(total, ' ', count)",
      "n := 0; for k := 1 to 20 do begin line := 'abc'; while Pos(';', line) > 0 do begin n := n + 1; "
      "line := Copy(line, 2, 9) end end; Send(n, line)",
      "n := 0; for k := 1 to 20 do begin w := 'ab;c;;' + IntToStr(k); while Pos(';', w) > 0 do begin "
      "w := Copy(w, Pos(';', w) + 1, 1000); n := n + Length(Copy(w, 50, 3)) + Length(Copy(w, k, 2)) end end; "
      "Send(n, w)",
      "n := 0; for k := 1 to 20 do begin w := 'x;1;' + IntToStr(k) + 'z;'; while Pos(';', w) > 0 do begin "
      "p := Pos(';', w); n := n + StrToInt(Copy(w, 1, p - 1)); w := Copy(w, p + 1, Length(w)) end end; Send(n)",
      "n := 0; for k := 1 to 10 do begin line := 'a;b;c;d'; while Pos(';', line) > 0 do begin "
      "line := Copy(line, Pos(';', line) + 1, 99); n := n + 1; if k = 5 then line := 12 end end; Send(n, line)",
      "n := 0; for k := 1 to 10 do begin line := 'a;b;c;d'; j := 0; while Pos(';', line) >= j do begin "
      "line := Copy(line, 2, 99); j := j + 1 end; n := n + j end; Send(n, line)",
      "line := '1;22;333'; n := 0; while Pos(';', line) > 0 do begin n := n + StrToInt(Copy(line, 1, "
      "Pos(';', line) - 1)); line := Copy(line, Pos(';', line) + 1, Length(line)) end; Send(n, ' ', line)",
      "line := 'abc'; n := 0; while Pos(';', line) > 0 do n := n + 1; while Length(line) > n do begin "
      "line := Copy(line, 2, 9); n := n + 1 end; Send(n, line)",
      "line := 'a;b;c'; n := 0; while Pos(';', line) > 0 do begin line := Copy(line, 3, 99); n := n + 1; "
      "if n = 2 then line := 7 end; Send(n)",
      "n := 0; for k := 1 to 9 do begin w := '5;' + IntToStr(k - 5) + ';x'; while Pos(';', w) > 0 do begin "
      "p := Pos(';', w); n := n + 10 div StrToInt(Copy(w, 1, p - 1)); w := Copy(w, p + 1, 99) end end",
      "n := 0; w := '5;2;0;'; while Pos(';', w) > 0 do begin n := n + 10 div StrToInt(Copy(w, 1, Pos(';', w) - 1)); "
      "w := Copy(w, Pos(';', w) + 1, 99) end",
      "n := 0; for i := 1 to 300 do begin name := 'Holder ' + IntToStr(i mod 100); "
      "if (Length(name) > 8) and (Copy(name, 8, 1) = '9') then n := n + 2 "
      "else if CompareText(name, 'holder 5') = 0 then n := n + 100 else n := n + 1 end; Send(n)",
      "n := 0; t := 'abc'; for i := 1 to 60 do begin u := IntToStr(i); "
      "if (Pos('1', u) > 0) or (CompareStr(u, '30') = 0) then n := n + 1; "
      "if not (Copy(u, 1, 1) = '2') then n := n + 10; if (Pos('3', u) = 1) xor (Length(u) = 1) then "
      "n := n + 100; if (Pos('4', u) > 0) and (i > 20) and (Copy(u, 2, 1) <> '') then n := n + 1000; "
      "if i = 40 then u := 5 end; Send(n)",
      "n := 0; for i := 1 to 30 do begin t := 'ab'; if i = 12 then t := 3; "
      "if (Pos('b', t) > 0) and (Copy(t, 1, 1) = 'a') then n := n + 1 end; Send(n)",
      "n := 0; for i := 1 to 30 do if (Pos('1', IntToStr(i)) > 0) or (Copy(IntToStr(i), 1, 1) = 2) then "
      "n := n + 1; Send(n)",
      "n := 0; for i := 1 to 30 do if (Pos('1', IntToStr(i)) > 0) and (i div (i - 15) > 0) then n := n + 1",
      "s := 'a'; t := 'b'; n := 0; for i := 1 to 3 do if s and t then n := n + 1; Send(n)",
      "s := 'a'; t := 'b'; n := 0; for i := 1 to 3 do if (s = 'a') or t then n := n + 2; Send(n)",
      "s := 'a'; t := 'b'; n := 0; i := 0; while i < 3 do begin i := i + 1; if s or t then n := n + 1 end",
      "s := 'a'; n := 0; i := 0; while (s = 'a') and (i < 5) do i := i + 1; for k := 1 to 3 do begin j := 0; "
      "while (Pos('a', s) > 0) and (j < k) do j := j + 1; n := n + j end; Send(n, i)",
      "SetArray(w, STRING, 8); w[0] := 'a'; w[1] := 'B'; w[2] := '\xe0'; w[3] := '\xc0'; w[4] := '\xa8'; "
      "w[5] := '\xb8'; w[6] := 'ab'; w[7] := ''; n := 0; for i := 0 to 7 do for j := 0 to 7 do begin "
      "x := w[i]; y := w[j]; n := n + CompareText(x, y); n := n * 3 + CompareStr(x, y); "
      "n := n + AnsiCompareText(x, y); n := n * 5 + AnsiCompareStr(x, y); "
      "if CompareText(x, y) = 0 then Send(i, j, ';'); if AnsiCompareText(x, y) < 0 then n := n + 1 end; "
      "Send(n)",
  };
  ExpectAlikeNodeByNode(kPages);
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) { e.MaxStringSize = 8; });
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) { e.MaxSteps = 150; });
}

// Elements of text arrays as arguments of functions that only read them,
// read where they stand: in range and out of it (before the call ran), of
// an array made again or shared by another variable, a value of another
// type stored into one, and beside calls' results and variables.
TEST(Differential, TextElementArgumentsRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "SetArray(w, STRING, 5); for i := 0 to 4 do w[i] := 'Name' + IntToStr(i * 7); n := 0; "
      "for k := 1 to 3 do for i := 0 to 4 do begin n := n + Length(Copy(w[i], 2, 3)); "
      "if Pos('7', w[i]) > 0 then n := n + 1; u := UpperCase(w[i]) + 'x' end; Send(n, u)",
      "SetArray(w, STRING, 4); w[1] := 'abc'; n := 0; for i := 0 to 6 do n := n + Pos('b', w[i]); Send(n)",
      "SetArray(w, STRING, 4); w[2] := 'abc'; for i := 0 to 9 do t := Copy(w[i mod 5], i, 2); Send(t)",
      "SetArray(w, STRING, 3); v := w; for i := 0 to 5 do begin t := UpperCase(v[i mod 3]) + IntToStr(i); "
      "if i = 2 then w[1] := 'm'; if i = 3 then SetArray(v, STRING, 2) end; Send(t, w[1])",
      "SetArray(w, STRING, 3); for i := 0 to 5 do begin Send(Copy(w[i mod 3], 1, 1), Pos(w[1], 'xy')); "
      "w[i mod 3] := i end",
      "SetArray(m, STRING, 2, 3); m[1, 2] := 'xyz'; n := 0; for i := 0 to 5 do "
      "n := n + Pos('y', m[i mod 2, i div 2]) + Length(Copy(m[1, i mod 3], 2, i)); Send(n)",
  };
  ExpectAlikeNodeByNode(kPages);
}

// Loops whose bodies include a part: its page text and output expressions
// run as call steps, the empty text before its script part as a step that
// only leaves the run position.
TEST(Differential, IncludedPartsInLoopsRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "<% n := 0; for i := 1 to 300 do begin n := n + i; {$I 'part'} end; Send(n) %>",
      "<% i := 0; while i < 300 do begin i := i + 1; {$I 'part'}\r\nSend(i) end; x := 0; y := i div x %>",
  };
  for (const char* page : kPages) {
    const RunRecord fast =
        RunBothWays(page, [](TPageScript& e) { e.SetIncludePath(PGS_SAMPLE_PAGES_DIR); }).first;
    EXPECT_NE(fast.outputs.find("included 2"), std::string::npos) << fast.Show();
  }
}

// Loops whose inner loops check texts in ifs nested deep (the shape of a
// form's fields checked one by one): many text constants stored and
// compared, calls, elements of text arrays sent; an inner loop too long
// to sit among its outer loop's steps; and break, continue and exit
// nested deeper than the steps look, with step budgets the nodes count.
TEST(Differential, DeepChecksInInnerLoopsRunAlikeNodeByNode) {
  const char* const kPages[] = {
      "SetArray(kinds, STRING, 4); SetArray(answers, STRING, 4); kinds[0] := 'name'; kinds[1] := 'year'; "
      "kinds[2] := 'email'; kinds[3] := 'region'; bad := 0; for a := 1 to 300 do begin "
      "answers[0] := 'Holder' + IntToStr(a mod 7); if a mod 5 = 0 then answers[0] := 'h'; "
      "answers[1] := IntToStr(1900 + a mod 120); if a mod 11 = 0 then answers[1] := 'x'; "
      "answers[2] := 'c' + IntToStr(a) + '@mail.ru'; if a mod 3 = 0 then answers[2] := '@' + IntToStr(a); "
      "if a mod 4 = 0 then answers[3] := 'north' else answers[3] := 'moon'; for f := 0 to 3 do begin "
      "value := answers[f]; kind := kinds[f]; msg := ''; if value = '' then msg := 'is required' "
      "else if kind = 'name' then begin if Length(value) < 2 then msg := 'is too short' else begin "
      "first := Copy(value, 1, 1); if (first < 'A') or (first > 'Z') then msg := 'needs a capital' end end "
      "else if kind = 'year' then begin n := StrToIntDef(value, -1); if n < 0 then msg := 'is no number' "
      "else if n < 1920 then msg := 'is too early' else if n > 2008 then msg := 'is too late' end "
      "else if kind = 'email' then begin at := Pos('@', value); if at = 0 then msg := 'has no @' "
      "else if at = 1 then msg := 'has no name' else begin domain := Copy(value, at + 1, Length(value)); "
      "if Pos('.', domain) = 0 then msg := 'has no domain' end end else if kind = 'region' then begin "
      "if value = 'north' then zone := 1 else if value = 'south' then zone := 2 else begin zone := 0; "
      "msg := 'is not served' end end; if msg <> '' then begin bad := bad + 1; "
      "if a mod 9 = 0 then Send(a, kinds[f], msg) end end end; Send(bad, zone, domain)",
      "n := 0; m := 0; for i := 1 to 30 do begin n := n + i; for j := 1 to 20 do begin "
      "if j mod 2 = 0 then n := n + 0 else m := m + j; if j mod 3 = 0 then n := n + 1 else m := m + j; if j mod 4 "
      "= 0 then n := n + 2 else m := m + j; if j mod 5 = 0 then n := n + 3 else m := m + j; if j mod 6 = 0 then n "
      ":= n + 4 else m := m + j; if j mod 7 = 0 then n := n + 5 else m := m + j; if j mod 8 = 0 then n := n + 6 "
      "else m := m + j; if j mod 9 = 0 then n := n + 7 else m := m + j; if j mod 10 = 0 then n := n + 8 else m := "
      "m + j; if j mod 11 = 0 then n := n + 9 else m := m + j "
      "; if j mod 12 = 0 then n := n + 10 else m := m + j; if j mod 13 = 0 then n := n + 11 else m := m + j; if j "
      "mod 14 = 0 then n := n + 12 else m := m + j; if j mod 15 = 0 then n := n + 13 else m := m + j; if j mod 16 "
      "= 0 then n := n + 14 else m := m + j; if j mod 17 = 0 then n := n + 15 else m := m + j; if j mod 18 = 0 "
      "then n := n + 16 else m := m + j; if j mod 19 = 0 then n := n + 17 else m := m + j; if j mod 20 = 0 then n "
      ":= n + 18 else m := m + j; if j mod 21 = 0 then n := n + 19 else m := m + j "
      "; if j mod 22 = 0 then n := n + 20 else m := m + j; if j mod 23 = 0 then n := n + 21 else m := m + j; if j "
      "mod 24 = 0 then n := n + 22 else m := m + j; if j mod 25 = 0 then n := n + 23 else m := m + j; if j mod 26 "
      "= 0 then n := n + 24 else m := m + j; if j mod 27 = 0 then n := n + 25 else m := m + j; if j mod 28 = 0 "
      "then n := n + 26 else m := m + j; if j mod 29 = 0 then n := n + 27 else m := m + j; if j mod 30 = 0 then n "
      ":= n + 28 else m := m + j; if j mod 31 = 0 then n := n + 29 else m := m + j "
      "; if j mod 32 = 0 then n := n + 30 else m := m + j; if j mod 33 = 0 then n := n + 31 else m := m + j; if j "
      "mod 34 = 0 then n := n + 32 else m := m + j; if j mod 35 = 0 then n := n + 33 else m := m + j; if j mod 36 "
      "= 0 then n := n + 34 else m := m + j; if j mod 37 = 0 then n := n + 35 else m := m + j; if j mod 38 = 0 "
      "then n := n + 36 else m := m + j; if j mod 39 = 0 then n := n + 37 else m := m + j; if j mod 40 = 0 then n "
      ":= n + 38 else m := m + j; if j mod 41 = 0 then n := n + 39 else m := m + j end end; Send(n, m)",
      "n := 0; for i := 1 to 50 do begin n := n + i; begin begin begin begin begin begin begin begin begin if n > "
      "300 then break end end end end end end end end end end; Send(n, i)",
      "n := 0; i := 0; while i < 60 do begin i := i + 1; begin begin begin begin begin begin begin begin begin if "
      "i mod 3 = 0 then continue end end end end end end end end end; n := n + i end; Send(n, i)",
      "n := 0; for i := 1 to 20 do begin for j := 1 to 20 do begin n := n + j; begin begin begin begin begin "
      "begin begin begin begin if n > 700 then exit end end end end end end end end end end end; Send('never')",
  };
  ExpectAlikeNodeByNode(kPages);
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) { e.MaxSteps = 5000; });
  ExpectAlikeNodeByNode(kPages, [](TPageScript& e) {
    e.OnVarChange = [](TScriptContext&, TDataItem&, const Value&, const Value&) {};
  });
}

// Pages without a loop, run again on their compiled tree: runs of kernels,
// text builds and appends (texts outgrowing their buffer), calls of host
// functions that change the run, short ifs, variables that change type on
// the way, faults with their positions, control flow outside a loop, and
// include bodies. Each body follows its variables' first values and a run
// of statements, so that a compiled form of the list that takes a few
// dozen statements at a time meets the body with them all defined.
TEST(Differential, StraightLineListsRunAlikeNodeByNode) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "pgs_straight_includes";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "row.pgs", std::ios::binary)
      << "r := r + 1; line := 'row ' + IntToStr(r); total := total + r * 2; if r mod 2 = 0 then even := even + 1; "
         "Send(line, ';', total)";
  const std::string kFirstValues =
      "a := 1; b := 2; c := 3; d := 4; e := 5; f := 1.5; g := 0.5; s := 'x'; t := 'yz'; u := ''; fl := true; "
      "r := 0; total := 0; even := 0; line := ''; w := 'abcdefghijklmnopqrstuvwxyz'; z := 0; ";
  std::string padding;
  for (int i = 0; i < 32; ++i) padding += "z := z + 1; ";
  const char* const kBodies[] = {
      "c := a + b; d := c * 7 mod 5; s := 'v' + IntToStr(d); t := s + s; Send(a, b, c, d, s, t)",
      "a := a + 1; u := u + 'abcdefghij'; a := a * 3; u := u + u; u := u + u; u := u + u; u := u + u; "
      "a := a - 1; u := u + IntToStr(a); Send(Length(u), a)",
      "a := a + 1; u := u + w; a := a * 3; u := u + w; b := b + a; u := u + w; a := a - 1; u := u + w; "
      "b := b - a; Send(Length(u), a, b)",
      "a := a + 1; f := f * 2.0; b := b - 2; c := c + a div b; Send(c)",
      "a := a + 1; b := b + a; c := Poke(5); e := a + b; d := d + e; Send(b, e, d)",
      "a := a + 1; b := b + 2; c := Poke(6); e := a + b; Send(a, e)",
      "a := a + 1; b := b + 2; c := Poke(7); e := a + b; Send(a, e)",
      "a := a + 1; c := Half(3); d := a + 1; e := c; d := d + a; Send(d, e)",
      "if a < b then c := c + 1 else c := c - 1; if c > 3 then d := 1; d := d + c; Send(c, d)",
      "a := a + 1; b := b * 2; exit; Send(a)",
      "a := a + 1; b := b * 2; break; Send(a)",
      "a := a + 1; if a = 2 then continue; Send(a)",
      "e := a + c; s := s + IntToStr(a); a := s; f := f + g; b := b + 1; Send(s, f, b)",
      "n := 0; if fl then n := 1 else n := 2; fl := n > 5; if not fl then b := 4; a := a + b; Send(n, b, a)",
      "{$I 'row'}; a := a + 1; {$I 'row'}; b := b + a; {$I 'row'}; Send(r, total, even, line, a, b)",
      "{$I 'row'}; r := 'x'; {$I 'row'}; Send(r)",
      "a := a + 1; f := f / 0.0; Send(f)",
  };
  std::vector<std::string> pages;
  for (const char* body : kBodies) pages.push_back(kFirstValues + padding + body);
  for (const std::string& page : pages)
    RunBothWays(page, [&](TPageScript& e) {
      e.Mode = tmNormal;
      e.SetIncludePath(dir.string());
    });
}

// Counts its calls: a page that calls it once learns which of its runs on
// one engine this is.
class RunNumber : public TFunction {
 public:
  RunNumber() : TFunction("RunNumber", tsInteger) { AddPattern({}); }
  void Eval(int, TArgList&, Value& result) override { result = Value(++runs_); }

 private:
  int32_t runs_ = 0;
};

// Pages without a loop whose lists run as list programs (compiled with the
// page, so from its first run; an include in a loop's body from its second
// run): ifs choosing blocks, single statements, empty branches and else-if
// chains, sends of constants and of variables whose types change from run
// to run, control flow in branches, includes in branches and as a loop's
// body, host functions that fail or stop the run, texts past the string
// limit; a fault met only on a later run (n, the run's number) happens
// inside the program.
TEST(Differential, ListProgramsRunAlikeNodeByNode) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "pgs_list_includes";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "branch.pgs", std::ios::binary)
      << "if r mod 2 = 0 then begin Send('even ', r); r := r + 1 end else Send('odd'); "
         "if r > 6 then exit; r := r + n";
  std::ofstream(dir / "card.pgs", std::ios::binary) << "Send('<b>', title, '</b>'); cards := cards + 1";
  const char* const kPages[] = {
      "n := RunNumber(); a := n * 3; if a < 4 then begin Send('low ', a); b := a * 2 end "
      "else if a < 8 then Send('mid') else begin end; Send(b, ';', a)",
      "n := RunNumber(); a := 1; if a > n then begin end else Send('x'); if a < n then begin end; Send(a)",
      "n := RunNumber(); begin begin Send(1, 'a', -5) end; Send(2) end; if n > 1 then begin begin Send(n) end end",
      "n := RunNumber(); s := 'abc'; Send('x', s); if n > 1 then begin Send('y', s, u) end",
      "n := RunNumber(); if n = 2 then v := 1.5 else if n = 3 then v := true else v := 'x'; Send(v, ';', n); "
      "w := n; Send(w); w := 'n'; Send(w)",
      "n := RunNumber(); const k = 'c'; Send(k, n); if n > 0 then Send(k)",
      "n := RunNumber(); Send('a'); if n > 1 then begin Send('b'); exit; Send('c') end; Send('d')",
      "n := RunNumber(); Send('a'); if n > 1 then begin Send('b'); break; Send('c') end; Send('d')",
      "n := RunNumber(); Send('a'); if n > 1 then begin Send('b'); if n > 2 then continue end; Send('d')",
      "n := RunNumber(); r := n; if r > 0 then begin {$I 'branch'}; Send(';') end; {$I 'branch'}; Send(r)",
      "n := RunNumber(); r := n * 3; if r > 0 then {$I 'branch'} else Send('never'); Send(r)",
      "n := RunNumber(); cards := 0; title := 'T' + IntToStr(n); if n mod 2 = 1 then {$I 'card'} "
      "else begin title := 'U'; {$I 'card'} end; Send(cards)",
      "n := RunNumber(); b := 0; if n >= 2 then begin Send('p'); Poke(7); Send('q') end; Send(b)",
      "n := RunNumber(); b := 0; if n >= 2 then begin Send('p'); Poke(6); Send('after') end; Send('end')",
      "n := RunNumber(); b := 0; if n >= 2 then begin Poke(5); Send(b) end; Send(b)",
      "n := RunNumber(); fl := n > 1; if fl then Send(1) else Send(2); f := n * 0.5; if f > 0.7 then Send(f); "
      "t := 'q'; if t = 'q' then Send(t) else Send('r')",
      "n := RunNumber(); Send('0123456789012345678901234567890123456789'); if n > 1 then "
      "Send('0123456789', '01234567890123456789012345678901234567890')",
      "n := RunNumber(); s := '0123456789012345678901234567890123456789'; if n > 1 then begin Send(s); "
      "Send(n, s) end",
      "n := RunNumber(); Send('a'); if n > 0 then Send(); Send()",
      "n := RunNumber(); if n > 1 then if n > 2 then Send('three') else Send('two') else Send('one'); "
      "if n = 3 then Send(1 div (n - 3))",
      "n := RunNumber(); cards := 0; title := 'L'; for i := 1 to n do {$I 'card'}; Send(cards)",
      "n := RunNumber(); r := 1; while r < 5 do {$I 'branch'}; Send(r)",
  };
  for (const char* page : kPages)
    RunBothWays(page, [&](TPageScript& e) {
      e.Mode = tmNormal;
      e.SetIncludePath(dir.string());
      e.MaxStringSize = 64;
      e.AddFunction(std::make_unique<RunNumber>());
    });
}

// Pages without a loop whose integer Sets and integer if conditions the
// list computes from the variables: else-if chains, arithmetic that wraps
// past 32 bits, division by zero and the one division that overflows met
// mid-page on a later run, variables that hold a text, a float or nothing
// yet on some run, constants, operators nested deeper than the list takes,
// an include of such statements; each page plain, watched, under a step
// budget, past a small string limit and over memory budgets of 1,200 to
// 4,800 bytes (sends meet them mid-page).
TEST(Differential, IntegerStatementsInListsRunAlikeNodeByNode) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "pgs_integer_includes";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "count.pgs", std::ios::binary)
      << "Send('<b>', title, '</b> '); if k mod 2 = 0 then Send('even') else Send('odd'); cards := cards + 1";
  const char* const kPages[] = {
      "n := RunNumber(); k := 0; total := 0; title := ''; cards := 0; k := (k * 7 + n) mod 11; "
      "if k < 4 then begin title := 'Low ' + IntToStr(k); {$I 'count'} end else if k < 8 then begin "
      "total := total + k * 3; Send(total) end else begin title := 'High'; {$I 'count'} end; "
      "k := (k * 7 + 5) mod 11; if k >= 4 then if k <= 7 then Send('mid') else Send('high') else Send('low'); "
      "Send(k, ';', total, ';', cards)",
      "n := RunNumber(); a := 2147483600; a := a + n * 100; b := a * 65536; c := -2147483647 - n; d := c - 10; "
      "e := 0; e := d * d - a; Send(a, ' ', b, ' ', c, ' ', d, ' ', e)",
      "n := RunNumber(); a := 10; Send('x'); a := a div (n - 2); Send(a); b := 7 mod (3 - n); Send(b)",
      "n := RunNumber(); a := -2147483647 - 1; b := 1 - n; c := 0; c := a div b; Send(c); if a mod b = 0 then "
      "Send('z')",
      "n := RunNumber(); if n = 2 then a := 'text' else if n = 3 then a := 1.5 else a := 4; b := 0; "
      "if a < 5 then Send('lt') else Send('ge'); b := a + 1; Send(b)",
      "n := RunNumber(); if n > 1 then z := z + 1; Send(z); if n > 2 then y := 3; y := y * 2; Send(y)",
      "n := RunNumber(); s := 'a'; t := 'b'; if n = 2 then begin s := 1; t := 2 end; if s < t then Send('lt') "
      "else Send('ge'); if n = 3 then s := 2.5; if s = t then Send('eq'); u := s; Send(u)",
      "const k = 5; n := RunNumber(); a := 0; a := k * n; if k > n then Send(a) else Send(-a); fl := a > 10; "
      "if fl then Send('f')",
      "n := RunNumber(); a := 0; a := ((((((((n + 1) + 1) * 2) + 1) - 3) + 1) * 2) + 1) mod 1000; "
      "if ((((((((a + 1) + 1) * 2) + 1) - 3) + 1) * 2) + 1) > 40 then Send('big'); Send(a)",
      "n := RunNumber(); a := 1; b := 2; a := b; b := a + b; if a <> b then Send(a, b); a := 'x'; if n > 1 then "
      "b := a; Send(b)",
      "n := RunNumber(); s := '0123456789012345678901234567890123456789'; a := 0; a := a + n; Send(s, a, s); "
      "a := a * 1000; Send(s, a); Send(s, s, s); if a > 2000 then Send(s, s, s, s, s); Send(a); Send(s, s, s); "
      "Send(s, a, s); Send(s, s, s); Send(s, s, s); Send(s, s, s, a); Send(s, s, s); Send(s, s, s); Send(s, s, s)",
  };
  for (int variant = 0; variant < 7; ++variant)
    for (const char* page : kPages)
      RunBothWays(page, [&](TPageScript& e) {
        e.Mode = tmNormal;
        e.SetIncludePath(dir.string());
        e.AddFunction(std::make_unique<RunNumber>());
        if (variant == 1)
          e.OnVarChange = [](TScriptContext& c, TDataItem& item, const Value&, const Value&) {
            static_cast<TPageScript&>(c).ActiveOutput() += "[" + item.Name + "]";
          };
        if (variant == 2) e.MaxSteps = 30;
        if (variant == 3) e.MaxStringSize = 150;
        if (variant > 3) e.MaxMemory = uint64_t{75} << variant;
      });
}

// Pages of random statements over a few variables of each type: loops with
// if bodies, integer, float and text arithmetic, texts built by appends of
// each form (loops of appends among them), calls of built-ins and
// host functions, arrays, output, and the faults they meet (division by
// zero, indexes out of bounds, types that do not mix, texts too long).
class PageGenerator {
 public:
  explicit PageGenerator(uint32_t seed) : random_(seed) {}

  std::string Page() {
    std::string page =
        "a := 3; b := -7; c := 2147483600; k0 := 0; s := 'x'; t := 'yz'; f := 1.5; h := 0.5; "
        "SetArray(arr, INTEGER, 8); SetArray(g, INTEGER, 3, 4); SetArray(sa, STRING, 4); sa[1] := 'q'; "
        "SetArray(fa, FLOAT, 6); fl := false; SetArray(ba, BOOLEAN, 5); ba[1] := true;\n";
    const int n = 2 + Pick(6);
    for (int i = 0; i < n; ++i) page += Statement(0) + ";\n";
    return page + "Send(a, ' ', b, ' ', c, ' ', s, ' ', t, ' ', f, ' ', fa[1], ' ', fl, ' ', ba[1])";
  }

 private:
  int Pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
  template <size_t N>
  const char* OneOf(const char* const (&items)[N]) {
    return items[Pick(N)];
  }

  std::string IntLeaf() {
    static const char* const kLeaves[] = {"a", "b", "c", "1", "0", "7", "-3", "2147483647", "k0", "Length(s)", "-b"};
    if (Pick(6) == 0) return "arr[" + IntLeaf() + " mod 8]";
    if (Pick(12) == 0) return "g[" + IntLeaf() + " mod 3, " + IntLeaf() + " mod 4]";
    return OneOf(kLeaves);
  }
  std::string IntExpr(int depth) {
    if (depth > 2 || Pick(3) == 0) return IntLeaf();
    static const char* const kOps[] = {" + ", " - ", " * ", " div ", " mod "};
    return "(" + IntExpr(depth + 1) + OneOf(kOps) + IntExpr(depth + 1) + ")";
  }
  std::string Condition() {
    static const char* const kCompares[] = {" < ", " > ", " = ", " <> ", " <= ", " >= "};
    // Texts: a text (or what may not be one) against a text constant, a
    // call's value against a number or a text.
    static const char* const kTexts[] = {"t", "s", "sa[a mod 4]", "sa[a mod 5]", "Copy(t, 1, 1)", "UpperCase(s)"};
    static const char* const kTextConstants[] = {"'yz'", "'x'", "''", "'q'", "'\xe0'", "'Y'", "'xlitlit'",
                                                 "'XLIT,LIT,LITLITLIT'", "'yzyzyzyzyzyzyzyzyz'"};
    switch (Pick(11)) {
      case 6: return OneOf(kCompareCalls) + std::string("(") + TextPart() + ", " + OneOf(kTexts) + ")" +
                     OneOf(kCompares) + IntLeaf();
      case 0: return OneOf(kTexts) + std::string(OneOf(kCompares)) + OneOf(kTextConstants);
      case 1: return OneOf(kTexts) + std::string(OneOf(kCompares)) + OneOf(kTexts);
      case 2: return "Pos('1', " + TextPart() + ")" + OneOf(kCompares) + IntExpr(1);
      case 3: return "(" + Condition() + ")" + OneOf(kLogic) + "(" + Condition() + ")";
      case 4: return "not (" + Condition() + ")";
      case 5: return FloatLeaf() + OneOf(kCompares) + (Pick(2) == 0 ? IntLeaf() : FloatLeaf());
      default: return IntExpr(1) + OneOf(kCompares) + IntExpr(1);
    }
  }
  static constexpr const char* kLogic[] = {" and ", " or ", " xor "};
  static constexpr const char* kCompareCalls[] = {"CompareText", "CompareStr", "AnsiCompareText", "AnsiCompareStr"};
  std::string FloatLeaf() {
    static const char* const kLeaves[] = {"f", "2.5", "-0.25", "h"};
    return OneOf(kLeaves);
  }
  // Float arithmetic with numeric built-ins and divisions of integers in
  // it: halves (negative ones too), values beyond 32 and 64 bits, roots of
  // negative numbers, division by zero.
  std::string FloatExpr(int depth) {
    static const char* const kLeaves[] = {"f", "h", "2.5", "-0.5", "1e10", "3e19", "a", "(b * 2)", "(c + 0.5)", "-h", "-(a * f)"};
    static const char* const kFunctions[] = {"Round", "Trunc", "Abs", "Int", "Frac", "Sqr", "Sqrt", "Sin", "Cos", "Exp"};
    static const char* const kOps[] = {" + ", " - ", " * ", " / "};
    switch (depth > 2 ? 0 : Pick(5)) {
      case 0: return OneOf(kLeaves);
      case 1: return OneOf(kFunctions) + std::string("(") + FloatExpr(depth + 1) + ")";
      case 2: return "(" + IntExpr(depth + 1) + " / " + IntLeaf() + ")";
      default: return "(" + FloatExpr(depth + 1) + OneOf(kOps) + FloatExpr(depth + 1) + ")";
    }
  }
  // A WHILE's condition the steps compute: and, or, xor and not over
  // comparisons and the flag, floats compared, or the flag alone.
  std::string WhileCondition(const std::string& counter, int passes) {
    const std::string bound = "(" + counter + " < " + std::to_string(passes) + ")";
    switch (Pick(4)) {
      case 0: return bound + OneOf(kLogic) + "(" + Condition() + ")";
      case 1: return bound + " and " + (Pick(2) == 0 ? "not fl" : "fl");
      case 2:
        return "not (" + counter + " >= " + std::to_string(passes) + ") and (" + FloatLeaf() + " < " + FloatExpr(1) +
               " + 100)";
      default: return bound + " and (" + FloatExpr(1) + " >= " + FloatLeaf() + " - 1e30)";
    }
  }
  // A REPEAT's condition that holds once counter reaches passes, if not
  // before.
  std::string UntilCondition(const std::string& counter, int passes) {
    const std::string bound = counter + " >= " + std::to_string(passes);
    switch (Pick(4)) {
      case 0: return "(" + bound + ") or (" + Condition() + ")";
      case 1: return "(" + bound + ") or " + (Pick(2) == 0 ? "not fl" : "fl");
      case 2: return "not (" + counter + " < " + std::to_string(passes) + ")";
      default: return bound;
    }
  }
  // A statement no step computes, which the loops run as its node.
  std::string NodeStatement() {
    switch (Pick(5)) {
      case 0: return "Send(sa[" + IntLeaf() + " mod 4])";
      case 1: return "SetArray(arr, " + std::to_string(1 + Pick(12)) + ")";
      case 2: return "h := Power(f, " + IntLeaf() + ") / 4";
      case 3: return "if s then inc(a)";
      default: return "h := h + " + (Pick(2) == 0 ? IntLeaf() : FloatLeaf());
    }
  }
  std::string TextPart() {
    static const char* const kParts[] = {"t",
                                         "'lit'",
                                         "IntToStr(a)",
                                         "(t + ',')",
                                         "sa[a mod 4]",
                                         "Copy(t, 1, 2)",
                                         "a",
                                         "f",
                                         "UpperCase(t)",
                                         "''",
                                         "StringReplace(t, 'i', '&;', rfReplaceAll)",
                                         "StringReplace(s, ',', t, a mod 4)"};
    return OneOf(kParts);
  }
  std::string Append() {
    static const char* const kBuilt[] = {"t", "s", "u"};
    std::string target = Pick(4) == 0 ? "t" : "s";
    // A variable set to one text.
    if (Pick(6) == 0) return OneOf(kBuilt) + std::string(" := ") + TextPart();
    // Or a text built into a variable from others.
    const std::string built = Pick(3) == 0 ? OneOf(kBuilt) : "";
    std::string text = built.empty() ? target + " := " + target : built + " := " + TextPart();
    const int n = 1 + Pick(3);
    for (int i = 0; i < n; ++i) text += " + " + TextPart();
    // A piece reading the variable written, elsewhere than first.
    if (Pick(8) == 0) text += " + " + (built.empty() || Pick(2) == 0 ? target : built);
    if (!built.empty() && Pick(8) == 0) text += " + " + TextPart();
    return text;
  }
  // A statement calling built-ins or host functions: a Set from a call,
  // x := y op call, a call statement, calls as arguments of calls.
  std::string CallStatement() {
    static const char* const kTargets[] = {"a", "b", "c"};
    const std::string target = OneOf(kTargets);
    switch (Pick(8)) {
      case 0: return target + " := Max(" + IntExpr(1) + ", " + IntLeaf() + ")";
      case 1: return target + " := " + target + " + Max(" + IntExpr(1) + ", " + IntLeaf() + ")";
      case 2: return target + " := " + IntLeaf() + " - Half(" + IntExpr(1) + ")";
      case 3: return "s := IntToStr(" + IntExpr(1) + ")";
      case 4: return "t := Copy(" + TextPart() + ", " + IntLeaf() + ", 2)";
      case 5: return target + " := Pos('1', s)";
      case 6: return "Send(Format('%d;', " + IntExpr(1) + "), UpperCase(" + TextPart() + "))";
      default: return "Poke(" + IntLeaf() + ")";
    }
  }
  // An append of texts a loop pass may append in place: constants,
  // variables (one that may hold a number) and their concatenations.
  std::string PlainAppend() {
    static const char* const kParts[] = {"t", "'lit'", "(t + ',')", "('<' + t + '>')", "''", "u", "(u + t)"};
    std::string target = Pick(4) == 0 ? "t" : "s";
    std::string text = target + " := " + target;
    const int n = 1 + Pick(3);
    for (int i = 0; i < n; ++i) text += " + " + std::string(OneOf(kParts));
    return text;
  }
  // A loop whose body appends texts, steps integers and calls functions.
  std::string AppendLoop(const std::string& counter) {
    std::string body = "begin ";
    const int n = 1 + Pick(3);
    for (int i = 0; i < n; ++i) {
      switch (Pick(6)) {
        case 0: body += "inc(a); "; break;
        case 1: body += "if " + Condition() + " then " + PlainAppend() + " else b := b + 1; "; break;
        case 2: body += "if " + counter + " = " + std::to_string(Pick(20)) + " then u := " + IntLeaf() + "; "; break;
        case 3: body += CallStatement() + "; "; break;
        default: body += PlainAppend() + "; "; break;
      }
    }
    return "u := 'v'; for " + counter + " := 1 to " + std::to_string(Pick(60)) + " do " + body + "end";
  }
  // A loop of its own inside a loop body.
  std::string InnerLoop(int depth) {
    const std::string counter = "k" + std::to_string(depth);
    if (Pick(2) == 0)
      return "for " + counter + " := " + IntLeaf() + " mod 3 to " + std::to_string(Pick(5)) + " do " + Body(depth);
    return counter + " := 0; while " + counter + " < " + std::to_string(Pick(5)) + " do begin inc(" + counter +
           "); " + Statement(depth + 1) + " end";
  }
  std::string Body(int depth) {
    std::string body = "begin ";
    const int n = 1 + Pick(3);
    for (int i = 0; i < n; ++i) body += Statement(depth + 1) + "; ";
    return body + "end";
  }
  std::string Statement(int depth) {
    static const char* const kTargets[] = {"a", "b", "c"};
    static const char* const kJumps[] = {"break", "continue", "inc(b)"};
    const std::string counter = "k" + std::to_string(depth);
    switch (depth > 2 ? Pick(5) : Pick(19)) {
      case 0: return OneOf(kTargets) + std::string(" := ") + IntExpr(0);
      case 1: return Append();
      case 2:
        switch (Pick(3)) {
          case 0: return "f := f * 1.5 + " + IntLeaf();
          case 1: return "f := (f - " + IntLeaf() + ") / " + IntLeaf();
          default: return OneOf(kTargets) + std::string(" := ") + IntLeaf() + " + f * 0.5";
        }
      case 3:
        if (Pick(3) == 0) return "g[" + IntLeaf() + " mod 3, k0 mod 4] := " + IntExpr(1);
        return "arr[" + IntLeaf() + " mod 8] := " + IntExpr(1);
      case 4: return Pick(2) == 0 ? "inc(a)" : "Send(" + TextPart() + ", ';')";
      case 5: return "if " + Condition() + " then " + Statement(depth + 1) + " else " + Statement(depth + 1);
      case 6:
        return "for " + counter + " := " + std::to_string(Pick(3)) + " to " + std::to_string(Pick(12)) + " do " +
               Body(depth);
      case 7: {
        if (Pick(3) == 0) return SplitLoop(depth);
        // The counter steps first, so a continue cannot make the loop endless;
        // a condition that may hold past its bound (or) meets a break.
        const int passes = Pick(10);
        if (Pick(2) == 0)
          return counter + " := 0; while " + WhileCondition(counter, passes) + " do begin inc(" + counter +
                 "); if " + counter + " > " + std::to_string(passes + 5) + " then break; " + Statement(depth + 1) +
                 " end";
        return counter + " := 0; while " + counter + " < " + std::to_string(passes) + " do begin inc(" + counter +
               "); " + Statement(depth + 1) + "; " + Statement(depth + 1) + " end";
      }
      case 8: {
        // A jump at the end of a block in a branch, as often as alone; now
        // and then an exit, which ends the page.
        const std::string jump = Pick(8) == 0 ? "exit" : OneOf(kJumps);
        if (Pick(2) == 0) return "if " + Condition() + " then " + jump;
        return "if " + Condition() + " then begin " + Statement(depth + 1) + "; " + jump + " end";
      }
      case 9: return Pick(2) == 0 ? "sa[" + IntLeaf() + " mod 4] := " + TextPart() : AppendLoop(counter);
      case 10: return CallStatement();
      case 11:
        return "for " + counter + " := 0 to " + std::to_string(Pick(30)) + " do begin " + CallStatement() + "; " +
               Statement(depth + 1) + " end";
      case 12:
        return "for " + counter + " := 1 to " + std::to_string(Pick(40)) + " do begin " + Statement(depth + 1) +
               "; " + InnerLoop(depth + 1) + " end";
      case 13: return FloatArrayStatement();
      case 14: return FlagStatement(depth);
      case 15:
        // The counter steps first, so a continue cannot make the loop endless.
        return counter + " := 0; repeat inc(" + counter + "); " + Statement(depth + 1) + "; " + Statement(depth + 1) +
               " until " + UntilCondition(counter, Pick(10));
      case 16: return Pick(2) == 0 ? NodeStatement() : FloatStatement();
      case 17:
        return "for " + counter + " := 0 to " + std::to_string(Pick(30)) + " do begin " + NodeStatement() + "; " +
               Statement(depth + 1) + " end";
      default: return "for " + counter + " := 10 downto 1 do " + Append();
    }
  }
  // Float and integer variables set from float arithmetic with numeric
  // built-ins.
  std::string FloatStatement() {
    static const char* const kTargets[] = {"f", "h", "a"};
    static const char* const kConstants[] = {"1.4", "0.0", "-2.5", "1e300", "7"};
    switch (Pick(5)) {
      case 4: return OneOf(kTargets) + std::string(" := ") + OneOf(kConstants);
      case 0: return "f := " + FloatExpr(0);
      case 1: return "h := " + FloatExpr(0);
      case 2: return "b := Round(" + FloatExpr(0) + ")";
      default: return "b := b + Trunc(" + FloatExpr(0) + ")";
    }
  }
  // A while loop over a call's value, splitting a text at its commas (the
  // text shortens first, so a continue cannot make the loop endless).
  std::string SplitLoop(int depth) {
    static const char* const kConditions[] = {"Pos(',', w) > 0", "Pos(',', w) <> 0", "0 < Pos(',', w)",
                                              "Length(w) > 2"};
    return "w := " + TextPart() + " + ',' + " + TextPart() + " + ','; while " + OneOf(kConditions) +
           " do begin p := Pos(',', w); b := b + StrToInt(Copy(w, 1, p - 1)); w := Copy(w, p + 1, Length(w)); " +
           Statement(depth + 1) + " end";
  }
  // Elements of the float array read into and written from float
  // arithmetic (now and then an integer, which the element does not take).
  std::string FloatArrayStatement() {
    const std::string element = "fa[" + IntLeaf() + " mod " + (Pick(6) == 0 ? "7" : "6") + "]";
    switch (Pick(4)) {
      case 0: return element + " := f * 0.5 + " + IntLeaf();
      case 1: return "f := f + " + element;
      case 2: return element + " := " + element + " * " + (Pick(5) == 0 ? "1e300" : "1.25");
      default: return element + " := " + (Pick(4) == 0 ? IntLeaf() : "f");
    }
  }
  // The boolean variable set and read (now and then given an integer).
  std::string FlagStatement(int depth) {
    switch (Pick(8)) {
      case 5:
      case 6: return BoolArrayStatement(depth);
      case 0: return "fl := " + Condition();
      case 1: return Pick(2) == 0 ? "fl := true" : "fl := false";
      case 2: return Pick(6) == 0 ? "fl := " + IntLeaf() : "fl := not fl";
      default: return "if fl then " + Statement(depth + 1) + (Pick(2) == 0 ? " else fl := true" : "");
    }
  }

  // Elements of the boolean array stored from truths (now and then from an
  // integer, or out of bounds) and read as conditions and into the flag;
  // the array now and then shared, resized or replaced.
  std::string BoolArrayStatement(int depth) {
    const std::string element = "ba[" + IntLeaf() + " mod " + (Pick(6) == 0 ? "6" : "5") + "]";
    switch (Pick(10)) {
      case 0: return element + " := " + Condition();
      case 1: return element + " := " + (Pick(2) == 0 ? "true" : "false");
      case 2: return element + " := " + (Pick(4) == 0 ? IntLeaf() : Pick(2) == 0 ? "fl" : "not " + element);
      case 3: return "fl := " + element;
      case 4: return "if not " + element + " then " + Statement(depth + 1);
      case 5: return "if " + element + OneOf(kLogic) + "(" + Condition() + ") then " + Statement(depth + 1);
      case 6:
        switch (Pick(4)) {
          case 0: return "bb := ba";
          case 1: return "SetArray(ba, " + std::to_string(1 + Pick(6)) + ")";
          case 2: return "SetArray(ba, BOOLEAN, 5)";
          default: return Pick(3) == 0 ? "ba := fl" : "fl := " + element;
        }
      default:
        return "if " + element + " then " + Statement(depth + 1) + (Pick(2) == 0 ? " else " + element + " := true" : "");
    }
  }

  std::mt19937 random_;
};

TEST(Differential, GeneratedPagesRunAlikeNodeByNode) {
  struct Limits {
    uint64_t max_steps;
    size_t max_string;
  };
  const Limits kLimits[] = {{0, 100000}, {0, 300}, {150, 100000}};
  // PGS_DIFFERENTIAL_SEEDS=N searches N pages instead, for a longer run by hand.
  const char* seeds_text = std::getenv("PGS_DIFFERENTIAL_SEEDS");
  const uint32_t seeds = seeds_text != nullptr ? static_cast<uint32_t>(std::strtoul(seeds_text, nullptr, 10)) : 300;
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    const std::string page = PageGenerator(seed).Page();
    for (const Limits& limits : kLimits) {
      RunRecord records[2];
      for (int node_by_node = 0; node_by_node < 2; ++node_by_node) {
        HostEngine h;
        h.engine.Mode = tmNormal;
        h.engine.MaxSteps = limits.max_steps;
        h.engine.MaxStringSize = limits.max_string;
        records[node_by_node] = RunRecorded(h.engine, page, node_by_node == 1);
      }
      ASSERT_EQ(records[0], records[1]) << "seed " << seed << " steps " << limits.max_steps << " string "
                                        << limits.max_string << "\n"
                                        << page << "\nfast:\n"
                                        << records[0].Show() << "\nnode by node:\n"
                                        << records[1].Show();
    }
  }
}

}  // namespace
}  // namespace pgs::testing
