// Which loop bodies with calls compile to steps: calls of built-ins and
// host functions do, where nothing that may decline follows a call in its
// statement; calls of the engine's statements, and calls of a function that
// may change anything inside another call, keep the node path. (What the
// steps compute is compared with the nodes in pgdifferential_test.)
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pagescript/pgpass.h"
#include "pagescript/pgscript.h"
#include "pagescript/pgutilslib.h"
#include "pagescript/tests/page_runner.h"

namespace pgs {
namespace {

using testing::PageResult;
using testing::RunScript;

// A host function that may change anything: Max of two integers.
class MaxFunction : public TFunction {
 public:
  MaxFunction() : TFunction("Max", tsInteger) { AddPattern({tsInteger, tsInteger}); }
  void Eval(int, TArgList& args, Value& result) override {
    const int32_t a = static_cast<TConstExpr&>(args.Items(0)).Read().Int();
    const int32_t b = static_cast<TConstExpr&>(args.Items(1)).Read().Int();
    result = Value(a > b ? a : b);
  }
};

// A page run once on an engine with the utility library and Max: a loop
// makes its program for the types its variables hold.
class RanPage {
 public:
  explicit RanPage(const std::string& text) {
    utils_.SetScript(&engine_);
    engine_.AddFunction(std::make_unique<MaxFunction>());
    engine_.Mode = tmNormal;
    engine_.SetText(text);
    EXPECT_TRUE(engine_.Execute()) << text;
  }
  const TPageScript& Engine() const { return engine_; }
  // The page's last statement.
  TFuncExpr& Last() const {
    const TFuncExpr& root = *engine_.Root();
    return const_cast<TFuncExpr&>(static_cast<const TFuncExpr&>(root.Arg(root.ArgCount() - 1)));
  }

 private:
  TPageScript engine_;
  TpgUtilsLib utils_;
};

// Whether statement, the body of a loop over i, compiles to steps (and,
// with ready, whether the steps take the values its variables hold).
bool Compiles(const std::string& statement, bool ready = false) {
  const RanPage page("x := 0; i := 1; d := 1; t := 'a'; f := 0.5; " + statement);
  TFuncExpr& node = page.Last();
  node.PlanOnce();
  const TBodyStep step{node.HasStoreKernel() ? TBodyStep::kStore : TBodyStep::kCall, &node, nullptr, 0, 1};
  TPassProgram program;
  return program.Build(nullptr, &step, 1) && (!ready || program.Ready(page.Engine()));
}

TEST(PassProgram, CallsCompileToSteps) {
  const struct {
    const char* statement;
    bool compiles;
  } kCases[] = {
      {"x := x + Max(i mod 100, 50)", true},
      {"x := Max(i, d)", true},
      {"t := IntToStr(i)", true},
      {"x := Pos('5', t)", true},
      {"Send(Format('%.2f', i * 12.5), t, 100000 + i)", true},
      // A division that may fail after the call would run it twice.
      {"Send(IntToStr(i), 10 div d)", false},
      {"Send(IntToStr(i), 10 div 3)", true},
      // A function that may change anything inside another call.
      {"Send(Max(i, 2))", false},
      // The engine's own statements steer the run.
      {"SetArray(a, INTEGER, 4)", false},
      {"x := Max(i, d) + x", false},
      {"x := x - Max(i, d) * 2", true},
  };
  for (const auto& c : kCases) EXPECT_EQ(Compiles(c.statement), c.compiles) << c.statement;
}

// An integer operator tree over one call is a step: the operands the node
// reads before the call are read before it, and those it reads after it
// too, from a function that changes nothing; an element that may fail after
// a function that may change anything keeps the node.
TEST(PassProgram, OperatorTreesOverACallAreSteps) {
  const struct {
    const char* statement;
    bool compiles;
  } kCases[] = {
      {"SetArray(w, INTEGER, 3); x := x + StrToInt(Copy(t, i, 1)) * w[i - 1]", true},
      {"SetArray(w, INTEGER, 3); x := (Pos('a', t) - w[i]) * 2 + x", true},
      {"SetArray(w, INTEGER, 3); x := d + (w[i] - Max(i, d) * 3)", true},
      {"SetArray(w, INTEGER, 3); x := x + Max(i, d) * w[i - 1]", false},
      {"x := x + Max(i, d) * d", false},
      {"x := (x - d) * Max(i, d) * 2", true},
      {"x := x + Pos('a', t) * Pos('b', t)", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(Compiles(c.statement, c.compiles), c.compiles) << c.statement;
}

// A call of a function that writes a variable passed to it (Delete,
// Insert, SetLength) runs as its node among the steps: the steps around it
// still take the values their variables hold, rather than the whole body
// being left to the nodes.
TEST(PassProgram, CallsWritingVariablesRunAsNodesAmongSteps) {
  for (const char* call : {"Delete(t, 1, 1)", "Insert('z', t, 2)", "SetLength(t, 2)"}) {
    const std::string text = "x := 0; t := 'abc'; " + std::string(call) + "; x := Pos('b', t)";
    const RanPage page(text);
    const TFuncExpr& root = *page.Engine().Root();
    auto& writes = const_cast<TFuncExpr&>(static_cast<const TFuncExpr&>(root.Arg(root.ArgCount() - 2)));
    TFuncExpr& reads = page.Last();
    writes.PlanOnce();
    reads.PlanOnce();
    const TBodyStep steps[] = {{TBodyStep::kCall, &writes, nullptr, 0, 1}, {TBodyStep::kStore, &reads, nullptr, 0, 2}};
    TPassProgram program;
    program.RunUnknownAsNodes(nullptr);
    EXPECT_TRUE(program.Build(nullptr, steps, 2) && program.Ready(page.Engine())) << text;
  }
}

// The calls a loop's steps run as nodes that change only the variable
// passed to them, after which the steps look at that variable alone: the
// written variable is the one in the var position (Insert's second
// argument), and only while the other arguments change nothing.
TEST(PassProgram, WritingCallsNameTheVariableTheyWrite) {
  const struct {
    const char* statement;
    const char* written;  // null: not such a call
  } kCases[] = {
      {"Delete(t, 1, Length(t) - 1)", "T"},
      {"Insert(Copy(t, 1, 1) + 'z', u, x + 1)", "U"},
      {"SetLength(t, Pos('a', t))", "T"},
      {"SetArray(a, INTEGER, x + 2)", "A"},
      {"SetArray(w, x + 3)", "W"},
      // A host function that may change anything, among the arguments.
      {"Delete(t, Max(x, 1), 1)", nullptr},
      {"Insert('z', t, i)", "T"},
      {"x := Pos('a', t)", nullptr},
  };
  for (const auto& c : kCases) {
    const RanPage page("x := 0; i := 1; t := 'abc'; u := 'de'; SetArray(w, STRING, 2); " + std::string(c.statement));
    const TDataItem* written = TPassProgram::Writes(page.Last());
    if (c.written == nullptr) {
      EXPECT_EQ(written, nullptr) << c.statement;
    } else {
      ASSERT_NE(written, nullptr) << c.statement;
      EXPECT_EQ(written->Name, c.written) << c.statement;
    }
  }
}

// A SetArray among a loop's steps moves the array the steps write: the
// passes go on through the steps with the array where it is now, rather
// than ending the burst after every SetArray.
TEST(PassProgram, StepsGoOnAfterASetArrayMovedTheirArray) {
  const RanPage page(
      "SetArray(a, INTEGER, 0); count := 0; "
      "for i := 1 to 3 do begin SetArray(a, count + 1); a[count] := i * 10; count := count + 1 end");
  TFuncExpr& loop = page.Last();
  auto& body = static_cast<TFuncExpr&>(loop.Arg(4));
  ASSERT_EQ(body.ArgCount(), 3);
  TBodyStep steps[3];
  for (int k = 0; k < 3; ++k) {
    auto& statement = static_cast<TFuncExpr&>(body.Arg(k));
    statement.PlanOnce();
    steps[k] = {statement.HasStoreKernel() ? TBodyStep::kStore : TBodyStep::kNode, &statement, nullptr, 0, k + 1};
  }
  EXPECT_EQ(steps[0].kind, TBodyStep::kNode);
  TDataItem& i = static_cast<TVarExpr&>(loop.Arg(0)).Item();
  TPassProgram program;
  program.RunUnknownAsNodes(&i);
  ASSERT_TRUE(program.Build(nullptr, steps, 3));
  ASSERT_TRUE(program.Ready(page.Engine()));
  *i.value.IntStorage() = 4;
  int passes_left = 100, declined = -1;
  const TScriptPos* last = nullptr;
  EXPECT_EQ(program.ForPasses(*i.value.IntStorage(), 4, 9, 1, passes_left, declined, last), TPassProgram::kLoopEnded);
  auto& engine = const_cast<TPageScript&>(page.Engine());
  EXPECT_EQ(engine.FindVariable("COUNT")->value.Int(), 9);
  const TScriptArray& a = engine.FindVariable("A")->value.Array();
  ASSERT_EQ(a.Count(), 9u);
  EXPECT_EQ(a.Integers()[8], 90);
}

// An inner loop left by a break is among its outer loop's steps: the
// break jumps past the inner loop, and the outer loop goes on.
TEST(PassProgram, InnerLoopBreaksJumpPastTheirLoop) {
  const RanPage page("n := 0; j := 0; for i := 1 to 3 do for j := 1 to 10 do if j = i * 2 then begin n := n + j; break end");
  TFuncExpr& outer = page.Last();
  auto& inner = static_cast<TFuncExpr&>(outer.Arg(4));
  auto& test = static_cast<TFuncExpr&>(inner.Arg(4));
  auto& branch = static_cast<TFuncExpr&>(test.Arg(1));
  auto& condition = static_cast<TFuncExpr&>(test.Arg(0));
  auto& add = static_cast<TFuncExpr&>(branch.Arg(0));
  condition.PlanOnce();
  add.PlanOnce();
  ASSERT_TRUE(condition.HasCompareKernel());
  const TBodyStep steps[] = {
      {TBodyStep::kLoop, &inner, nullptr, 4, 5},
      {TBodyStep::kIf, &test, &condition, 4, 4},
      {TBodyStep::kStore, &add, nullptr, 0, 3},
      {TBodyStep::kBreak, &static_cast<TFuncExpr&>(branch.Arg(1)), nullptr, 5, 4},
      {TBodyStep::kLoopBack, &inner, nullptr, 0, 5},
  };
  TDataItem& i = static_cast<TVarExpr&>(outer.Arg(0)).Item();
  TPassProgram program;
  program.RunUnknownAsNodes(&i);
  ASSERT_TRUE(program.Build(nullptr, steps, 5));
  ASSERT_TRUE(program.Ready(page.Engine()));
  auto& engine = const_cast<TPageScript&>(page.Engine());
  *engine.FindVariable("N")->value.IntStorage() = 0;
  *engine.FindVariable("J")->value.IntStorage() = 0;
  *i.value.IntStorage() = 1;
  int passes_left = 100, declined = -1;
  const TScriptPos* last = nullptr;
  EXPECT_EQ(program.ForPasses(*i.value.IntStorage(), 1, 3, 1, passes_left, declined, last), TPassProgram::kLoopEnded);
  EXPECT_EQ(engine.FindVariable("N")->value.Int(), 2 + 4 + 6);
  EXPECT_EQ(engine.FindVariable("J")->value.Int(), 6);
}

// A text of a few kilobytes cut at its front (a settings text walked item
// by item) is moved out at once, so the steps take it on the pass after
// the cut; a longer one is left to the nodes while it is cut pass after
// pass.
TEST(PassProgram, TextsOfAFewKilobytesCutAtTheirFrontAreReadyAtOnce) {
  const struct {
    int repeats;  // of 'abcde' in the text
    bool ready;
  } kCases[] = {{40, true}, {600, true}, {819, true}, {2000, false}};
  for (const auto& c : kCases) {
    const std::string cut = "for k := 1 to " + std::to_string(c.repeats) + " do t := t + 'abcde'; Delete(t, 1, 3); ";
    EXPECT_EQ(Compiles(cut + "x := Pos('b', t)", true), c.ready) << c.repeats;
  }
}

// Elements of text arrays as arguments of functions that only read them
// are steps that read them where they stand.
TEST(PassProgram, TextElementArgumentsAreSteps) {
  for (const char* statement : {"SetArray(w, STRING, 3); x := Pos('5', w[i])",
                                "SetArray(w, STRING, 3); t := w[0] + UpperCase(Copy(w[i], 1, 2))",
                                "SetArray(w, STRING, 3, 2); Send(w[i, 0], Copy(w[i, 1], 2, i))"})
    EXPECT_TRUE(Compiles(statement, true)) << statement;
}

// A text copied from an element of texts into a variable is a step the
// program takes with the variable's text, not an integer store that never
// finds an integer there.
TEST(PassProgram, TextElementCopiesAreSteps) {
  for (const char* statement : {"SetArray(w, STRING, 3); w[1] := 'abc'; t := w[i]",
                                "SetArray(w, STRING, 3, 2); t := w[i, 1]"})
    EXPECT_TRUE(Compiles(statement, true)) << statement;
}

// A truth of not, and, or or xor into a variable holding a boolean is a
// step the program takes with the variable's boolean.
TEST(PassProgram, TruthsIntoBooleanVariablesAreSteps) {
  for (const char* statement : {"b := false; b := not b", "b := false; c := true; b := (i > 0) and c",
                                "b := false; b := (t = 'a') or not (f < 1.5)"})
    EXPECT_TRUE(Compiles(statement, true)) << statement;
}

// Whether an if statement (a loop body of its condition and then branch)
// compiles to steps with no node among them.
bool IfCompiles(const std::string& statement) {
  const RanPage page("x := 0; i := 1; f := 0.5; t := 'a'; " + statement);
  TFuncExpr& node = page.Last();
  auto& condition = static_cast<TFuncExpr&>(node.Arg(0));
  auto& then = static_cast<TFuncExpr&>(node.Arg(1));
  condition.PlanOnce();
  then.PlanOnce();
  const TBodyStep steps[] = {{TBodyStep::kIf, &node, &condition, 2, 2}, {TBodyStep::kStore, &then, nullptr, 0, 2}};
  TPassProgram program;
  return program.Build(nullptr, steps, 2);
}

TEST(PassProgram, ConditionsCompileToSteps) {
  const struct {
    const char* statement;
    bool compiles;
  } kCases[] = {
      {"if (i mod 2 = 0) and (i > 5) then x := x + 1", true},
      {"if not (i mod 3 = 0) or (i < 10) then x := x + 1", true},
      {"if (i > 7) xor not (x > 9) then x := x + 1", true},
      {"if f > 100.0 then x := x + 1", true},
      {"if i <= f then x := x + 1", true},
      {"if (f > 2) and (i < 3) then x := x + 1", true},
      {"if t = 'a' then x := x + 1", true},
      // And of integers (bits) is not a step.
      {"if (i and 1) = 0 then x := x + 1", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(IfCompiles(c.statement), c.compiles) << c.statement;
}

// Elements of boolean arrays stored from truths, read into boolean
// variables and as if conditions are steps that take them where they
// stand.
TEST(PassProgram, BooleanElementsAreSteps) {
  for (const char* statement :
       {"p[i] := x > 3", "p[i] := false", "g := true; p[i] := g", "g := true; g := p[i]",
        "p[i] := not p[2 - i] or (x > 3)"}) {
    const RanPage page("x := 0; i := 1; SetArray(p, BOOLEAN, 3); " + std::string(statement));
    TFuncExpr& node = page.Last();
    node.PlanOnce();
    const TBodyStep step{TBodyStep::kStore, &node, nullptr, 0, 1};
    TPassProgram program;
    EXPECT_TRUE(program.Build(nullptr, &step, 1) && program.Ready(page.Engine())) << statement;
  }
  for (const char* statement : {"SetArray(p, BOOLEAN, 3); if not p[i] then x := x + 1",
                                "SetArray(p, BOOLEAN, 3); if p[i] and (x > 3) then x := x + 1"})
    EXPECT_TRUE(IfCompiles(statement)) << statement;
  const RanPage page("x := 0; i := 1; SetArray(p, BOOLEAN, 3, 2); if p[i, 1] then x := x + 1");
  TFuncExpr& node = page.Last();
  auto& then = static_cast<TFuncExpr&>(node.Arg(1));
  then.PlanOnce();
  ASSERT_TRUE(static_cast<TArrayExpr&>(node.Arg(0)).PlanFused());
  const TBodyStep steps[] = {{TBodyStep::kIfElement, &node, nullptr, 2, 2}, {TBodyStep::kStore, &then, nullptr, 0, 2}};
  TPassProgram program;
  EXPECT_TRUE(program.Build(nullptr, steps, 2) && program.Ready(page.Engine()));
}

TEST(PassProgram, NumericFunctionsCompileToSteps) {
  const struct {
    const char* page;
    bool compiles;
  } kCases[] = {
      {"p := 0.5; p := Round(i * f * 1.19 * 100) / 100", true},
      {"x := Round(f * 3) + Trunc(f - i * 2)", true},
      {"p := 0.5; p := Abs(f - i) + Int(f) + Frac(f) + Sqr(f) + Sqrt(f * i)", true},
      {"p := 0.5; p := 1.5 + (i mod 7) / 10", true},
      {"p := 0.5; p := -f * 2 + -(i mod 3)", true},
      {"x := -i", true},
      {"p := 0.5; p := Power(f, 2.0) / 2 + LogN(2.0, f * i) - Ln(f) * Tan(f) + Exp(f)", true},
      // Round's integer under an integer operator, and another function of
      // the library, are calls.
      {"x := Round(f) mod 7", false},
      {"p := 0.5; p := RandG(f, 2.0) / 2", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(Compiles(c.page), c.compiles) << c.page;
}

// A float constant into a variable holding a float is a step; into one
// holding anything else (or nothing yet) it stays the node's, which gives
// the variable the float's type, and the loop looks again after a pass.
TEST(PassProgram, FloatConstantsIntoFloatVariablesAreSteps) {
  const struct {
    const char* statement;
    bool compiles, provisional;
  } kCases[] = {
      {"f := 1.4", true, false},
      {"f := 1e300", true, false},
      {"x := 1.4", false, true},
      {"t := 0.5", false, true},
      {"f := 7", false, false},
      {"g := 1.4", false, true},
  };
  for (const auto& c : kCases) {
    // The statement as it stands before it first runs.
    const RanPage page("x := 0; t := 'a'; f := 0.5; if x = 1 then " + std::string(c.statement));
    auto& node = static_cast<TFuncExpr&>(page.Last().Arg(1));
    node.PlanOnce();
    const TBodyStep step{node.HasStoreKernel() ? TBodyStep::kStore : TBodyStep::kNode, &node, nullptr, 0, 1};
    TPassProgram program;
    EXPECT_EQ(program.Build(nullptr, &step, 1), c.compiles) << c.statement;
    EXPECT_EQ(program.Provisional(), c.provisional) << c.statement;
  }
}

// Whether a while loop (of one statement) compiles to steps with no node
// among them.
bool WhileCompiles(const std::string& loop) {
  const RanPage page("x := 0; i := 1; f := 0.5; go := true; t := 'a'; " + loop);
  TFuncExpr& node = page.Last();
  auto& body = static_cast<TFuncExpr&>(node.Arg(1));
  body.PlanOnce();
  const TBodyStep step{TBodyStep::kStore, &body, nullptr, 0, 1};
  TPassProgram program;
  return program.Build(&node.Arg(0), &step, 1);
}

TEST(PassProgram, WhileConditionsCompileToSteps) {
  const struct {
    const char* loop;
    bool compiles;
  } kCases[] = {
      {"while x < 10 do x := x + 1", true},
      {"while (x < 10) and go do x := x + 1", true},
      {"while not (x >= 10) or (i > 5) do x := x + 1", true},
      {"while (x < 10) xor not go do x := x + 1", true},
      {"while f < x / 2 + 0.5 do x := x + 1", true},
      {"while x < Round(f * 20) do x := x + 1", true},
      {"while go do go := i > 5", true},
      // Of integers, and and or work on their bits.
      {"while (x and 8) = 0 do x := x + 1", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(WhileCompiles(c.loop), c.compiles) << c.loop;
}

// A text built from calls onto itself grows its buffer in place, doubling
// it as appends do: the memory charged stays within a small multiple of
// the text's size, however many passes built it. Under a memory budget
// the nodes grow it and report the text that outgrows the budget.
TEST(PassProgram, TextsBuiltFromCallsGrowByDoubling) {
  TPageScript engine;
  TpgUtilsLib utils;
  utils.SetScript(&engine);
  const PageResult r =
      RunScript(engine, "s := ''; for i := 1 to 100000 do s := s + IntToStr(i) + ','; Send(Length(s))");
  ASSERT_TRUE(r.ok) << r.msgs;
  EXPECT_EQ(r.out, "588895");
  EXPECT_LT(engine.MemoryGrown(), 3u * 588895u);
  engine.MaxMemory = 1024 * 1024;
  const PageResult over = RunScript(engine, "s := ''; while true do s := s + IntToStr(12345) + ',';");
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.msgs.rfind("RUNTIME ERROR: Out of memory [line: 1", 0), 0u) << over.msgs;
}

}  // namespace
}  // namespace pgs
