/*
 * Runs whole pages through a test engine that compiles them into a tree and then executes it, and
 * checks what the run writes or the messages it leaves. RunPage folds compiling and running into
 * one string, so the RunTable rows can compare either the output or the error text, position
 * included. The Tree tests keep the engine after a run so they can read variables and arrays. They
 * also run one compiled tree several times, define host functions as lambdas, hook the debug and
 * variable-change events, and call functions or normalise host values directly.
 */
#include "pagescript/pgcomp.h"

#include <gtest/gtest.h>

#include "pagescript/tests/engine_fixture.h"

namespace pgs {
namespace {

using testing::TestEngine;

// Output on success, else "ERR " and the messages.
std::string RunPage(TestEngine& e, std::string_view page) {
  // The prefix names the phase that failed. A result starting with "ERR" shows the page compiled
  // and then failed while running, followed by the engine's messages. A page that compiles and
  // runs returns only what it wrote.
  if (!e.Compile(page)) return "COMPILE " + e.Messages();
  if (!e.Run()) return "ERR " + e.Messages();
  return e.output;
}

// A fresh engine per page means no variable, type or message from an earlier row reaches the next
// one; the rows depend on this because a variable keeps the type of its first value.
std::string RunPage(std::string_view page) {
  TestEngine e;
  return RunPage(e, page);
}

// One table row: a page whose script sits between <% and %>, and what RunPage must return. A page
// that runs to its end finishes its output with \r\n; one ended by exit does not ("1" in
// kFailures).
struct RunCase {
  std::string page;
  std::string result;
};

class RunTable : public ::testing::TestWithParam<RunCase> {};

// Streaming the page after the comparison shows which row of a table failed.
TEST_P(RunTable, OutputOrMessages) { EXPECT_EQ(RunPage(GetParam().page), GetParam().result) << GetParam().page; }

// A variable keeps the type of its first value, and a later store of another type fails at the :=.
// In "<% x := 1; x := 2.5 %>", "<% " takes columns 1 to 3, so the second := is column 14.
// Assigning an array copies it: after b := a; b[0] := 9, a[0] still reads 0, which gives "09".
const RunCase kVariables[] = {
    {"<% x := 1; x := 7; send(x) %>", "7\r\n"},
    {"<% x := 1; x := 2.5 %>", "ERR RUNTIME ERROR: Variable X expects type INTEGER instead of type FLOAT. [line: 1, column: 14]"},
    {"<% x := 1; x := 'a' %>", "ERR RUNTIME ERROR: Variable X expects type INTEGER instead of type STRING. [line: 1, column: 14]"},
    {"<% x := 'a'; x := 'b' + x; send(x) %>", "ba\r\n"},
    {"<%\r\n  send(y) %>", "ERR RUNTIME ERROR: Variable Y is not defined. [line: 2, column: 8]"},
    {"<% x := y %>", "ERR RUNTIME ERROR: Variable Y is not defined. [line: 1, column: 9]"},
    {"<% SetArray(a, INTEGER, 2); x := 1; x := a %>",
     "ERR RUNTIME ERROR: Variable X expects type INTEGER instead of type ARRAY INTEGER. [line: 1, column: 39]"},
    {"<% SetArray(a, INTEGER, 2); a := 1 %>",
     "ERR RUNTIME ERROR: Variable A expects type ARRAY INTEGER instead of type INTEGER. [line: 1, column: 31]"},
    {"<% SetArray(a, INTEGER, 2); b := a; b[0] := 9; send(a[0], b[0]) %>", "09\r\n"},
};
INSTANTIATE_TEST_SUITE_P(Variables, RunTable, ::testing::ValuesIn(kVariables));

const RunCase kArrays[] = {
    {"<% SetArray(a, INTEGER, 3, 4); a[2, 3] := 5; send(a[2, 3], a[0, 0]) %>", "50\r\n"},
    {"<% SetArray(a, INTEGER, 3, 4); send(a[3, 0]) %>",
     "ERR RUNTIME ERROR: Array index (3) out of bounds (dimension 1 has bounds [0..2]) [line: 1, column: 37]"},
    {"<% SetArray(a, INTEGER, 3, 4); send(a[-1, 0]) %>",
     "ERR RUNTIME ERROR: Array index (-1) out of bounds (dimension 1 has bounds [0..2]) [line: 1, column: 37]"},
    {"<% SetArray(a, INTEGER, 3, 4); send(a[0, 4]) %>",
     "ERR RUNTIME ERROR: Array index (4) out of bounds (dimension 2 has bounds [0..3]) [line: 1, column: 37]"},
    {"<% SetArray(a, INTEGER, 3, 4); send(a[1]) %>",
     "ERR RUNTIME ERROR: Bad number of indices (1 instead of 2) [line: 1, column: 37]"},
    {"<% SetArray(a, INTEGER, 3, 4); a[1] := 1 %>",
     "ERR RUNTIME ERROR: Bad number of indices (1 instead of 2) [line: 1, column: 32]"},
    {"<% send(u[0]) %>", "ERR RUNTIME ERROR: Variable U is not defined. [line: 1, column: 9]"},
    {"<% x := 1; send(x[0]) %>", "ERR RUNTIME ERROR: Bad number of indices (1 instead of 0) [line: 1, column: 17]"},
    {"<% SetArray(b, BOOLEAN, 3); b[1] := true; send(b[0], b[1], b[2]) %>", "FalseTrueFalse\r\n"},
    {"<% SetArray(s, STRING, 2); s[1] := 'x'; s[0] := 1 %>",
     "ERR RUNTIME ERROR: Variable S expects type STRING instead of type INTEGER. [line: 1, column: 41]"},
    {"<% SetArray(f, FLOAT, 2); f[1] := 2; f[0] := 0.5; send(f[0] + f[1]) %>",
     "ERR RUNTIME ERROR: Variable F expects type FLOAT instead of type INTEGER. [line: 1, column: 27]"},
    {"<% SetArray(a, INTEGER, 2); send(a[1e10]) %>",
     "ERR RUNTIME ERROR: Invalid variant type conversion [line: 1, column: 34]"},
    {"<% SetArray(a, INTEGER, 2); send(a['x']) %>",
     "ERR RUNTIME ERROR: Invalid variant type conversion [line: 1, column: 34]"},
    {"<% SetArray(a, INTEGER, 2); send(a['1'], a[1.4]) %>", "00\r\n"},
    {"<% SetArray(a, INTEGER, 2); SetArray(c, INTEGER, 2); a[0] := c %>",
     "ERR RUNTIME ERROR: Invalid variant type conversion [line: 1, column: 54]"},
    {"<% SetArray(a, INTEGER, 2); send(a[a]) %>",
     "ERR RUNTIME ERROR: Invalid variant type conversion [line: 1, column: 34]"},
    {"<% SetArray(a, INTEGER, -1) %>", "ERR RUNTIME ERROR: Bad array size (-1) [line: 1, column: 4]"},
    {"<% SetArray(a, INTEGER, 65536, 65536) %>", "ERR RUNTIME ERROR: Bad array size (4294967296) [line: 1, column: 4]"},
};
INSTANTIATE_TEST_SUITE_P(Arrays, RunTable, ::testing::ValuesIn(kArrays));

// Errors thrown inside called functions become runtime messages at the call's position. Operators
// report at the operator: in send(1 + x div 0), column 23 is the div. A function that gives
// nothing is fine as a statement. Exit ends the page with no message and without the trailing
// \r\n. Break leaves an endless while.
const RunCase kFailures[] = {
    {"<% send('a'); boom %>", "ERR RUNTIME ERROR: boom [line: 1, column: 15]"},
    {"<% nomem %>", "ERR RUNTIME ERROR: Out of memory [line: 1, column: 4]"},
    {"<% toolong %>", "ERR RUNTIME ERROR: basic_string::_M_create [line: 1, column: 4]"},
    {"<% x := peek(1, 2) %>", "ERR RUNTIME ERROR: Argument index 2 out of bounds (2 arguments) [line: 1, column: 9]"},
    {"<% x := wrongresult %>", "ERR RUNTIME ERROR: Function WRONGRESULT returns type STRING instead of FLOAT [line: 1, column: 9]"},
    {"<% noresult; send('ok') %>", "ok\r\n"},
    {"<% x := 2; send(1 + x div 0) %>", "ERR RUNTIME ERROR: Division by zero [line: 1, column: 23]"},
    {"<% x := 1; send(x, x + 'a') %>",
     "ERR RUNTIME ERROR: Bad arguments for function \"+\": Arguments: (VAR INTEGER, STRING) Parameter patterns: "
     "(INTEGER/FLOAT, INTEGER/FLOAT) (STRING, STRING) [line: 1, column: 22]"},
    {"<% send(1); exit; send(2) %>", "1"},
    {"<% while true do break; send('after') %>", "after\r\n"},
};
INSTANTIATE_TEST_SUITE_P(Failures, RunTable, ::testing::ValuesIn(kFailures));

// Elements are stored flat with the first index varying fastest: in a 2 x 3 array, [i, j] sits at
// i + 2 * j. So a[1, 0] is element 1 and a[0, 2] is element 4, while the page writes only the
// trailing \r\n.
TEST(Tree, FirstIndexRunsFastest) {
  TestEngine e;
  ASSERT_EQ(RunPage(e, "<% SetArray(a, INTEGER, 2, 3); a[1, 0] := 7; a[0, 2] := 9 %>"), "\r\n");
  const TScriptArray& a = e.Var("a").Array();
  EXPECT_EQ(a.Count(), 6u);
  EXPECT_EQ(a.Get(1).Int(), 7);
  EXPECT_EQ(a.Get(4).Int(), 9);
}

TEST(Tree, ForwardCarriesTheCallPosition) {
  TestEngine e;
  ASSERT_TRUE(e.Compile("<% send(1);\r\n  forward('other.html') %>"));
  try {
    e.Run();
    FAIL() << "no forward";
  } catch (const EForward& f) {
    EXPECT_EQ(f.FileName(), "other.html");
    EXPECT_EQ(f.Position().Line, 2);
    EXPECT_EQ(f.Position().Col, 3);
  }
}

// Stop called inside a host function does not end the run at once. The next call raises "Script
// stopped." at send('b'), column 24, so only "a" is written, with no \r\n.
TEST(Tree, StopEndsTheRunAtTheNextCall) {
  TestEngine e;
  e.Define("stopper", tsVoid, {{}}, [&e](int, TArgList&, Value&) { e.Stop(); });
  EXPECT_EQ(RunPage(e, "<% send('a'); stopper; send('b') %>"), "ERR RUNTIME ERROR: Script stopped. [line: 1, column: 24]");
  EXPECT_EQ(e.output, "a");
}

// On the fake clock the timeout fires while i is 5, and it is reported at the := of i := i + 1,
// column 40. A Timeout of 0 turns the check off, so the same engine then completes all 50 passes.
TEST(Tree, DeadlineOnAFakeClock) {
  TestEngine e;
  e.fake_clock = true;
  e.Timeout = 5;
  EXPECT_EQ(RunPage(e, "<% i := 0; while true do begin tick; i := i + 1 end %>"),
            "ERR RUNTIME ERROR: The timeout interval of 5 second(s) elapsed! [line: 1, column: 40]");
  EXPECT_EQ(e.Var("i").Int(), 5);
  e.Timeout = 0;
  EXPECT_EQ(RunPage(e, "<% i := 0; while i < 50 do begin tick; i := i + 1 end; send(i) %>"), "50\r\n");
}

// The budget of 100 calls stops the endless loop at its empty body statement, the ; in column 18.
TEST(Tree, StepBudget) {
  TestEngine e;
  e.MaxSteps = 100;
  EXPECT_EQ(RunPage(e, "<% while true do ; %>"),
            "ERR RUNTIME ERROR: The step limit of 100 calls was exceeded! [line: 1, column: 18]");
  // Each run gets the whole budget again.
  EXPECT_EQ(RunPage(e, "<% send(1) %>"), "1\r\n");
}

TEST(Tree, EventsSeeEveryCallAndAssignment) {
  TestEngine e;
  std::string seen;
  e.OnDebug = [&seen](TScriptContext&, TExpr& node) { seen += node.Name() + " "; };
  e.OnVarChange = [&seen](TScriptContext&, TDataItem& item, const Value& old_value, const Value& new_value) {
    seen += item.Name + ":" + ToText(old_value) + ">" + ToText(new_value) + " ";
  };
  ASSERT_TRUE(e.Compile("<% x := 1; x := x + 1 %>"));
  // Cleared after Compile so that only events raised by the run are compared.
  seen.clear();
  ASSERT_TRUE(e.Run());
  // Each node is reported by name before it runs, and each store is reported with its old and new
  // value. So the first SET comes before X changes from empty to 1, and the second SET and its +
  // come before X changes from 1 to 2.
  EXPECT_EQ(seen, "SCRIPT SEND SET X:>1 SET + X:1>2 SEND ");
}

// Each argument is evaluated exactly once, left to right: the three count calls give 1, 2 and 3
// around the constant 'x', and count ends at 3.
TEST(Tree, ValueArgumentsAreEvaluatedOnceInOrder) {
  TestEngine e;
  int count = 0;
  e.Define("count", tsInteger, {{}}, [&count](int, TArgList&, Value& r) { r = Value(++count); });
  EXPECT_EQ(RunPage(e, "<% send(count, 'x', count, count) %>"), "1x23\r\n");
  EXPECT_EQ(count, 3);
}

// A function that only reads its arguments gets text variables in place;
// it must still see each as it was at its turn among the arguments, and
// read, undefined and changed-type variables as a copy would show them.
TEST(Tree, ReadingFunctionsSeeVariablesAsAtTheirTurn) {
  TestEngine e;
  // Evaluates argument i only when look asks for it, and look asks in order 0, 1, 2. So a call
  // among the arguments runs between the reads before and after it.
  auto text = [](TArgList& args, int i) {
    Value v;
    args.Items(i).Eval(v);
    return ToText(v);
  };
  // Two patterns: three arguments of any type, or one.
  e.Define("look", tsString, {{tsAll, tsAll, tsAll}, {tsAll}}, [&text](int, TArgList& args, Value& r) {
     std::string joined;
     for (int i = 0; i < args.Count(); ++i) joined += text(args, i) + "/";
     r = Value(joined);
   }).ReadsArgumentsOnly = true;
  // Changes S by name and answers "!".
  e.Define("change", tsString, {{}}, [&e](int, TArgList&, Value& r) {
    e.FindVariable("S")->SetValue(Value("new"));
    r = Value("!");
  });
  // In look(s, change, s), the first s reads "old" and the last reads "new", because change runs
  // at its turn between them; when change comes first, both s arguments read "new". An integer s
  // binds the one-argument pattern and prints 5. An undefined t fails at its own column, 14.
  const RunCase cases[] = {
      {"<% s := 'old'; send(look(s, s, s)) %>", "old/old/old/\r\n"},
      {"<% s := 'old'; send(look(s, change, s)) %>", "old/!/new/\r\n"},
      {"<% s := 'old'; send(look(s, 'c', change)); send(s) %>", "old/c/!/new\r\n"},
      {"<% s := 'old'; send(look(change, s, s)) %>", "!/new/new/\r\n"},
      {"<% s := 5; send(look(s)) %>", "5/\r\n"},
      {"<% send(look(t)) %>", "ERR RUNTIME ERROR: Variable T is not defined. [line: 1, column: 14]"},
  };
  for (const RunCase& c : cases) EXPECT_EQ(RunPage(e, c.page), c.result) << c.page;
  // The same node with the variable's type changing between runs.
  bool flip = false;
  // The flag starts false, so the first run takes the then branch: the three runs give s a text,
  // an integer, then a text again on one compiled node.
  e.Define("toggle", tsBoolean, {{}}, [&flip](int, TArgList&, Value& r) { r = Value(flip = !flip); });
  ASSERT_TRUE(e.Compile("<% if toggle then s := 'a' else s := 7; send(look(s, 1, s)) %>"));
  for (const char* expected : {"a/1/a/", "7/1/7/", "a/1/a/"}) {
    ASSERT_TRUE(e.Run()) << e.Messages();
    EXPECT_EQ(e.output, std::string(expected) + "\r\n");
  }
}

TEST(Tree, BindingFollowsTypesThatChangeBetweenRuns) {
  TestEngine e;
  bool flip = false;
  e.Define("toggle", tsBoolean, {{}}, [&flip](int, TArgList&, Value& r) { r = Value(flip = !flip); });
  // which answers the index of the pattern it bound: 0 for the integer form, 1 for the text form.
  e.Define("which", tsInteger, {{tsInteger}, {tsString}}, [](int p, TArgList&, Value& r) { r = Value(p); });
  ASSERT_TRUE(e.Compile("<% if toggle then x := 1 else x := 'a'; send(which(x)) %>"));
  // toggle gives true, false, true over three runs of one tree, so x is 1, 'a', 1 and the outputs
  // are 0, 1, 0. The pattern is bound again whenever x's type has changed since the previous run.
  for (const char* expected : {"0", "1", "0"}) {
    ASSERT_TRUE(e.Run()) << e.Messages();
    EXPECT_EQ(e.output, std::string(expected) + "\r\n");
  }
}

// A call whose arguments are integer variables and constants, inside a
// loop: a variable the host turns text binds the other pattern, and back;
// a failing call leaves the target as it was, and the node runs again.
TEST(Tree, IntegerArgumentsFollowTheirVariablesThroughALoop) {
  TestEngine e;
  auto arg = [](TArgList& args, int i) {
    Value v;
    args.Items(i).Eval(v);
    return v;
  };
  // The result is the pattern index times 100 plus the second argument, so binding the text
  // pattern adds 100.
  e.Define("which", tsInteger, {{tsInteger, tsInteger}, {tsString, tsInteger}},
           [&arg](int p, TArgList& args, Value& r) { r = Value(p * 100 + arg(args, 1).Int()); });
  e.Define("picky", tsInteger, {{tsInteger}}, [&arg](int, TArgList& args, Value& r) {
    r = arg(args, 0);
    if (r.Int() == 3) throw ERTE("Three.");
  });
  // Turns X from an integer into a text and back.
  e.Define("retype", tsVoid, {{}}, [&e](int, TArgList&, Value&) {
    TDataItem& x = *e.FindVariable("X");
    x.SetValue(x.value.kind() == Value::kInteger ? Value("a") : Value(7));
  });
  // retype runs only when i is 3 or 4. At 3, X becomes a text, which binds pattern 1 and gives
  // 103. At 4, X turns back into the integer 7 and which gives 4. At 5 nothing changes.
  EXPECT_EQ(RunPage(e, "<% x := 1; for i := 1 to 5 do begin if i > 2 then if i < 5 then retype; send(which(x, i), ' ') end %>"),
            "1 2 103 4 5 \r\n");
  // All arguments are integers, so the call gives y; on the last pass i is 5 and y still holds 4
  // from the pass before, so x ends at 4.
  EXPECT_EQ(RunPage(e, "<% y := 7; for i := 1 to 5 do begin x := which(i, y); y := i end; send(x) %>"), "4\r\n");
  const std::string failed = "ERR RUNTIME ERROR: Three. [line: 1, column: 36]";
  // picky throws when i is 3, at column 36, before that pass's store, so X keeps 2 from the pass
  // before.
  ASSERT_EQ(RunPage(e, "<% x := 0; for i := 1 to 5 do x := picky(i) %>"), failed);
  EXPECT_EQ(ToText(e.Var("X")), "2");
  // Run again, the message of this run comes after the first.
  ASSERT_FALSE(e.Run());
  EXPECT_EQ("ERR " + e.Messages(), failed + " | " + failed.substr(4));
}

TEST(Tree, GenericCallBindsAndChecks) {
  TestEngine e;
  TFunction& send = *e.FindFunction("SEND");
  // Constant nodes with empty positions let CallFunction be driven without any page.
  TConstExpr a(Value("a"), {}), one(Value(1), {}), half(Value(2.5), {});
  TArgList args;
  args.Add(&a);
  args.Add(&one);
  args.Add(&half);
  Value r;
  CallFunction(e, send, args, r);
  EXPECT_TRUE(r.IsEmpty());
  // send writes each argument in turn, the float with a comma separator, and leaves the result
  // empty.
  EXPECT_EQ(e.output, "a12,5");
  TFunction& wrong = *e.FindFunction("WRONGRESULT");
  TArgList none;
  // WRONGRESULT throws ERTE both with no arguments and with these three.
  EXPECT_THROW(CallFunction(e, wrong, none, r), ERTE);
  EXPECT_THROW(CallFunction(e, wrong, args, r), ERTE);
}

TEST(Tree, UsesModuleLooksAtEveryCallBelow) {
  TestEngine e;
  int plugin = 0;
  // Tags FOO with the address of a local, so UsesModule can be asked about that tag.
  e.FindFunction("FOO")->Module = &plugin;
  ASSERT_TRUE(e.Compile("<% SetArray(a, INTEGER, 2); x := a[foo(1)] %>"));
  EXPECT_TRUE(e.root->UsesModule(&plugin));
  // foo inside an index, and deep in arithmetic under an if, are both found, so the search covers
  // the arguments of every call below the root.
  ASSERT_TRUE(e.Compile("<% if x > 1 then send(2 * (3 + foo)) %>"));
  EXPECT_TRUE(e.root->UsesModule(&plugin));
  ASSERT_TRUE(e.Compile("<% send(1) %>"));
  EXPECT_FALSE(e.root->UsesModule(&plugin));
}

// Signed 16- and 32-bit integers and a uint8 of 200 become integers; float, currency and date
// values become floats; int64, uint32 and int8 give an empty value.
TEST(Tree, HostValuesAreNormalised) {
  EXPECT_EQ(NormalizeValue(int16_t{-5}).Int(), -5);
  EXPECT_EQ(NormalizeValue(uint8_t{200}).Int(), 200);
  EXPECT_EQ(NormalizeValue(int32_t{7}).Int(), 7);
  EXPECT_EQ(NormalizeValue(1.5f).Float(), 1.5);
  // TCurrency holds a scaled integer: 12345 becomes 1.2345, a scale of 10,000.
  EXPECT_EQ(NormalizeValue(TCurrency{12345}).Float(), 1.2345);
  EXPECT_EQ(NormalizeValue(TDateTimeValue{45000.5}).Float(), 45000.5);
  EXPECT_EQ(NormalizeValue(std::string("s")).Str(), "s");
  EXPECT_TRUE(NormalizeValue(true).Bool());
  EXPECT_TRUE(NormalizeValue(int64_t{1}).IsEmpty());
  EXPECT_TRUE(NormalizeValue(uint32_t{1}).IsEmpty());
  EXPECT_TRUE(NormalizeValue(int8_t{1}).IsEmpty());
  EXPECT_EQ(TypeOf(NormalizeValue(Value(std::make_shared<TScriptArray>(tsString, std::vector<int64_t>{1})))),
            tsArray | tsString);
}

}  // namespace
}  // namespace pgs
