/*
 * Sets up the test engine by registering lambda functions under the statement and operator names
 * the parser emits. Each lambda evaluates its own argument nodes, so it decides the order of
 * evaluation, and the loops use RunBody to turn break and continue exceptions into control flow.
 * Compile clears messages and variables, then parses into root. Run needs a compiled root, resets
 * the non-constant variables, and wraps the tree's evaluation in StartRun and EndRun, where exit
 * counts as success and a script error as failure.
 */
#include "pagescript/tests/engine_fixture.h"

#include <cmath>
#include <new>
#include <stdexcept>

namespace pgs::testing {
namespace {

// Keeps the low 32 bits read as signed, e.g. 2147483647 + 1 = 2147483648 becomes -2147483648.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// A text on the left compares both sides as texts, and Str asserts that the right side is one too.
// Otherwise both sides are compared as floats, so a NaN on either side is neither less nor greater
// and yields 0, meaning equal.
int Compare(const Value& a, const Value& b) {
  if (a.kind() == Value::kString) return a.Str() < b.Str() ? -1 : a.Str() > b.Str() ? 1 : 0;
  const double x = ToFloat(a), y = ToFloat(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Runs the statements args[first..]; true when a break ended them.
bool RunBody(TArgList& args, int first) {
  Value ignored;
  for (int i = first; i < args.Count(); ++i) {
    // A continue drops the remaining statements of this pass and returns false, so the caller goes
    // on to its next test; a break returns true and ends the loop.
    try {
      args.Items(i).Eval(ignored);
    } catch (const EBreak&) {
      return true;
    } catch (const EContinue&) {
      return false;
    }
  }
  return false;
}

}  // namespace

LambdaFunction::LambdaFunction(std::string name, TTypeSet result, std::vector<TTypes> patterns, Body body)
    : TFunction(std::move(name), result), body_(std::move(body)) {
  for (auto& p : patterns) AddPattern(p);
}

TFunction& TestEngine::Define(std::string name, TTypeSet result, std::vector<TTypes> patterns,
                              LambdaFunction::Body body) {
  // The engine owns every defined function through owned, so each lives as long as the engine and
  // keeps its Script pointer to it.
  owned.push_back(std::make_unique<LambdaFunction>(std::move(name), result, std::move(patterns), std::move(body)));
  RegisterFunction(owned.back().get());
  owned.back()->Script = this;
  return *owned.back();
}

TestEngine::TestEngine() {
  // Used by Script and Begin: it evaluates every argument in order and discards each result.
  auto run_all = [](int, TArgList& args, Value&) {
    Value ignored;
    for (int i = 0; i < args.Count(); ++i) args.Items(i).Eval(ignored);
  };
  Define("Script", tsVoid, {{tsFunc | tsAll | tsOpen}}, run_all);
  Define("Begin", tsVoid, {{tsFunc | tsAll | tsOpen}}, run_all);
  // The right side is evaluated before the variable is assigned.
  Define("Set", tsVoid, {{tsVar | tsAll, tsAll}}, [](int, TArgList& args, Value&) {
    Value v;
    args.Items(1).Eval(v);
    args.Items(0).Assign(std::move(v));
  });
  Define("Send", tsVoid, {{tsAll | tsOpen}}, [this](int, TArgList& args, Value&) {
    Value v;
    for (int i = 0; i < args.Count(); ++i) {
      args.Items(i).Eval(v);
      output += ToText(v);
    }
  });
  // Pattern 0 is condition and then-branch, pattern 1 adds an else-branch, and pattern 2 is a bare
  // condition that is evaluated with no branch run.
  Define("If", tsVoid, {{tsBoolean, tsFunc | tsAll}, {tsBoolean, tsFunc | tsAll, tsFunc | tsAll}, {tsBoolean}},
         [](int pattern, TArgList& args, Value&) {
           Value c, ignored;
           args.Items(0).Eval(c);
           if (pattern == 2) return;
           if (ToBoolean(c))
             args.Items(1).Eval(ignored);
           else if (pattern == 1)
             args.Items(2).Eval(ignored);
         });
  // The condition is tested before each pass, so a false first test runs no body at all.
  Define("While", tsVoid, {{tsFunc | tsBoolean, tsFunc | tsAll | tsOpen}, {tsBoolean, tsFunc | tsAll | tsOpen}},
         [](int, TArgList& args, Value&) {
           Value c;
           for (;;) {
             args.Items(0).Eval(c);
             if (!ToBoolean(c) || RunBody(args, 1)) return;
           }
         });
  // The body runs first, and the loop stops once the condition is true, so a body always runs at
  // least once.
  Define("Repeat", tsVoid, {{tsFunc | tsBoolean, tsFunc | tsVoid | tsOpen}, {tsBoolean, tsFunc | tsVoid | tsOpen}},
         [](int, TArgList& args, Value&) {
           Value c;
           for (;;) {
             if (RunBody(args, 1)) return;
             args.Items(0).Eval(c);
             if (ToBoolean(c)) return;
           }
         });
  // Start, end and step are evaluated once, before the first pass. Counting in 64 bits lets i go
  // past the 32-bit range without overflowing: with end 2147483647 and step 1, i reaches
  // 2147483648 and the test stops the loop. A zero step takes the downward test i >= end.
  Define("For", tsVoid, {{tsVar | tsVoid | tsInteger, tsInteger, tsInteger, tsInteger, tsFunc | tsAll | tsOpen}},
         [](int, TArgList& args, Value&) {
           Value v;
           args.Items(1).Eval(v);
           int64_t i = ToInteger(v);
           args.Items(2).Eval(v);
           const int64_t end = ToInteger(v);
           args.Items(3).Eval(v);
           const int64_t step = ToInteger(v);
           for (; step > 0 ? i <= end : i >= end; i += step) {
             args.Items(0).Assign(Value(static_cast<int32_t>(i)));
             if (RunBody(args, 4)) return;
           }
         });
  // Two integers are combined in 64 bits and then wrapped, e.g. 65536 * 65536 = 4294967296 wraps
  // to 0; any float operand turns both sides into floats.
  auto arith = [this](const char* name, auto int_op, auto float_op) {
    Define(name, tsMult, {{tsMult, tsMult}}, [int_op, float_op](int, TArgList& args, Value& r) {
      Value a, b;
      args.Items(0).Eval(a);
      args.Items(1).Eval(b);
      if (a.kind() == Value::kInteger && b.kind() == Value::kInteger)
        r = Value(Wrap(int_op(int64_t{a.Int()}, int64_t{b.Int()})));
      else
        r = Value(float_op(ToFloat(a), ToFloat(b)));
    });
  };
  arith("-", [](int64_t a, int64_t b) { return a - b; }, [](double a, double b) { return a - b; });
  arith("*", [](int64_t a, int64_t b) { return a * b; }, [](double a, double b) { return a * b; });
  // Pattern 1 joins two texts; pattern 0 adds numbers the same way as "-" and "*".
  Define("+", tsAdd, {{tsMult, tsMult}, {tsString, tsString}}, [](int p, TArgList& args, Value& r) {
    Value a, b;
    args.Items(0).Eval(a);
    args.Items(1).Eval(b);
    if (p == 1)
      r = Value(a.Str() + b.Str());
    else if (a.kind() == Value::kInteger && b.kind() == Value::kInteger)
      r = Value(Wrap(int64_t{a.Int()} + b.Int()));
    else
      r = Value(ToFloat(a) + ToFloat(b));
  });
  // Always gives a float, e.g. 7 / 2 gives 3.5.
  Define("/", tsFloat, {{tsMult, tsMult}}, [](int, TArgList& args, Value& r) {
    Value a, b;
    args.Items(0).Eval(a);
    args.Items(1).Eval(b);
    r = Value(ToFloat(a) / ToFloat(b));
  });
  // A zero divisor raises EDivByZero before op runs.
  auto intop = [this](const char* name, auto op) {
    Define(name, tsInteger, {{tsInteger, tsInteger}}, [op](int, TArgList& args, Value& r) {
      Value a, b;
      args.Items(0).Eval(a);
      args.Items(1).Eval(b);
      if (b.Int() == 0) throw rtl::EDivByZero(rtl::kDivByZeroText);
      r = Value(op(a.Int(), b.Int()));
    });
  };
  intop("div", [](int32_t a, int32_t b) { return a / b; });
  intop("mod", [](int32_t a, int32_t b) { return a % b; });
  // All three patterns (numbers, texts, booleans) go through Compare, so each test only reads the
  // sign of its result.
  auto compare = [this](const char* name, auto test) {
    Define(name, tsBoolean, {{tsMult, tsMult}, {tsString, tsString}, {tsBoolean, tsBoolean}},
           [test](int, TArgList& args, Value& r) {
             Value a, b;
             args.Items(0).Eval(a);
             args.Items(1).Eval(b);
             r = Value(static_cast<bool>(test(Compare(a, b))));
           });
  };
  compare("=", [](int c) { return c == 0; });
  compare("<>", [](int c) { return c != 0; });
  compare("<", [](int c) { return c < 0; });
  compare("<=", [](int c) { return c <= 0; });
  compare(">", [](int c) { return c > 0; });
  compare(">=", [](int c) { return c >= 0; });
  // Pattern 0 applies op to booleans as the bits 0 and 1, e.g. TRUE xor TRUE is 1 ^ 1 = 0, which
  // is FALSE; pattern 1 applies op bitwise to integers.
  auto logic = [this](const char* name, auto op) {
    Define(name, tsInteger | tsBoolean, {{tsBoolean, tsBoolean}, {tsInteger, tsInteger}},
           [op](int p, TArgList& args, Value& r) {
             Value a, b;
             args.Items(0).Eval(a);
             args.Items(1).Eval(b);
             if (p == 0)
               r = Value(static_cast<bool>(op(int{a.Bool()}, int{b.Bool()})));
             else
               r = Value(static_cast<int32_t>(op(a.Int(), b.Int())));
           });
  };
  logic("and", [](int32_t a, int32_t b) { return a & b; });
  logic("or", [](int32_t a, int32_t b) { return a | b; });
  logic("xor", [](int32_t a, int32_t b) { return a ^ b; });
  Define("not", tsInteger | tsBoolean, {{tsBoolean}, {tsInteger}}, [](int p, TArgList& args, Value& r) {
    Value a;
    args.Items(0).Eval(a);
    r = p == 0 ? Value(!a.Bool()) : Value(static_cast<int32_t>(~a.Int()));
  });
  // This is unary minus. Integers are negated in 64 bits and wrapped, so -(-2147483648) comes back
  // as -2147483648.
  Define("~", tsMult, {{tsMult}}, [](int, TArgList& args, Value& r) {
    Value a;
    args.Items(0).Eval(a);
    r = a.kind() == Value::kInteger ? Value(Wrap(-int64_t{a.Int()})) : Value(-a.Float());
  });
  // The second argument gives the element type set as an integer, and every argument after it
  // gives the size of one dimension. TScriptArray raises its own error for bad sizes.
  Define("SetArray", tsVoid, {{tsVar | tsVoid, tsInteger, tsInteger, tsInteger | tsOpen}},
         [](int, TArgList& args, Value&) {
           Value v;
           args.Items(1).Eval(v);
           std::vector<int64_t> sizes;
           for (int i = 2; i < args.Count(); ++i) {
             Value n;
             args.Items(i).Eval(n);
             sizes.push_back(n.Int());
           }
           args.Items(0).Assign(Value(std::make_shared<TScriptArray>(static_cast<TTypeSet>(v.Int()), sizes)));
         });
  // These raise the control exceptions that RunBody and Run catch.
  Define("break", tsVoid, {{}}, [](int, TArgList&, Value&) { throw EBreak(""); });
  Define("continue", tsVoid, {{}}, [](int, TArgList&, Value&) { throw EContinue(""); });
  Define("exit", tsVoid, {{}}, [](int, TArgList&, Value&) { throw EExit(""); });
  Define("forward", tsVoid, {{tsString}}, [](int, TArgList& args, Value&) {
    Value v;
    args.Items(0).Eval(v);
    throw EForwardException(v.Str());
  });
  // Each of these fails in its own way, so tests can check how the engine handles a library
  // exception, a memory failure and a length error.
  Define("boom", tsVoid, {{}}, [](int, TArgList&, Value&) { throw rtl::Exception("boom"); });
  Define("nomem", tsVoid, {{}}, [](int, TArgList&, Value&) { throw std::bad_alloc(); });
  Define("toolong", tsVoid, {{}}, [](int, TArgList&, Value&) { throw std::length_error("basic_string::_M_create"); });
  Define("peek", tsInteger, {{tsAll | tsOpen}}, [](int, TArgList& args, Value& r) {
    Value v;
    args.Items(args.Count()).Eval(v);
    r = v;
  });
  // Declared FLOAT, yet it stores a text.
  Define("wrongresult", tsFloat, {{}}, [](int, TArgList&, Value& r) { r = Value("x"); });
  // Declared FLOAT, yet it leaves its result empty.
  Define("noresult", tsFloat, {{}}, [](int, TArgList&, Value&) {});
  // Moves the settable clock forward by one second (1e9 ns); NowNs shows the new time only while
  // fake_clock is set.
  Define("tick", tsVoid, {{}}, [this](int, TArgList&, Value&) { fake_now += 1000000000; });
  // Records each call in output as FOO(a,b,...), with every argument converted to text.
  Define("foo", tsAll, {{tsAll | tsOpen}}, [this](int, TArgList& args, Value&) {
    output += "FOO(";
    Value v;
    for (int i = 0; i < args.Count(); ++i) {
      args.Items(i).Eval(v);
      output += (i ? "," : "") + ToText(v);
    }
    output += ")";
  });
}

TestEngine::~TestEngine() {
  root.reset();
  ClearVariables();
}

// Gives false when parsing yields no tree or when any error message was recorded.
bool TestEngine::Compile(std::string_view text) {
  root.reset();
  Msgs.Clear();
  ClearVariables();
  root = ParseScript(*this, text, kMainModuleName);
  return root != nullptr && !Msgs.HasErrors();
}

bool TestEngine::Run() {
  output.clear();
  // Resetting the non-constant variables makes each Run start from the same state, even after an
  // earlier run of the same tree.
  for (TDataItem* item : Variables())
    if (!item->IsConstant()) item->Reset();
  StartRun();
  try {
    Value ignored;
    root->Eval(ignored);
    EndRun();
    return true;
  } catch (const EExit&) {
    EndRun();
    return true;
  } catch (const EScriptError&) {
    EndRun();
    return false;
  }
}

std::string TestEngine::Dump() const { return root ? DumpTree(*root) : ""; }

std::string TestEngine::Messages() const {
  std::string out;
  for (int i = 0; i < Msgs.Count(); ++i) {
    if (i > 0) out += " | ";
    out += Msgs.Msgs(i).AsInfo();
  }
  return out;
}

Value TestEngine::Var(std::string_view name) const {
  // Names are looked up upper-cased. The result is a copy of the variable's value, or an empty
  // value when no variable has that name.
  TDataItem* item = FindVariable(UpperName(name));
  return item ? item->value : Value();
}

}  // namespace pgs::testing
