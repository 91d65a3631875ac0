// The page engine component: the compile and run cycle, host variables,
// function registration, outputs, script objects and the run summary, the
// limits, include and plugin directories, and the test plugin.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "pagescript/tests/page_runner.h"
#include "platform/rtl/tests/resident.h"

namespace pgs::testing {
namespace {

class Counter : public TFunction {
 public:
  explicit Counter(const char* name) : TFunction(name, tsInteger) { AddPattern(TTypes{}); }
  void Eval(int, TArgList&, Value& result) override { result = Value(++calls); }
  int calls = 0;
};

class Owner : public TFunctionOwner {
 public:
  void FunctionRemoved(TFunction& fn) override { removed.push_back(fn.Name()); }
  std::vector<std::string> removed;
};

class TestObject : public TpgObject {
 public:
  explicit TestObject(int* alive) : alive_(alive) { ++*alive_; }
  ~TestObject() override { --*alive_; }

 private:
  int* alive_;
};

std::filesystem::path TempDir(const char* name) {
  auto dir = std::filesystem::temp_directory_path() / ("pgscript_test_" + std::to_string(getpid())) / name;
  std::filesystem::create_directories(dir);
  return dir;
}

void WriteFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

TEST(PageScript, CompileRunCycle) {
  TPageScript e;
  EXPECT_EQ(e.Version(), "1.6");
  e.SetText("<p>x</p>");
  ASSERT_TRUE(e.Execute());
  EXPECT_EQ(e.GetOutputText(0), "<p>x</p>\r\n");
  EXPECT_TRUE(e.Compiled());
  const TFuncExpr* tree = e.Root();
  // A rerun without new text runs the same tree.
  ASSERT_TRUE(e.Execute());
  EXPECT_EQ(e.Root(), tree);
  EXPECT_EQ(e.GetOutputText(0), "<p>x</p>\r\n");
  e.SetText("<%= 1 + %>");
  EXPECT_FALSE(e.Execute());
  EXPECT_FALSE(e.Compiled());
  ASSERT_EQ(e.Msgs.Count(), 2);
  EXPECT_EQ(e.Msgs.Msgs(1).AsInfo(), "Script compiled with errors. Can't execute!");
}

TEST(PageScript, OutputsAndVariablesStartFreshEachRun) {
  TPageScript e;
  e.Mode = tmNormal;
  e.SetText("if Type(n) = 33 then Send('fresh'); n := AddOutput; SetActiveOutput(n); Send('there')");
  ASSERT_TRUE(e.Execute());
  EXPECT_EQ(e.GetOutputCount(), 2);
  EXPECT_EQ(e.GetOutputText(0), "fresh");
  EXPECT_EQ(e.GetOutputText(1), "there");
  ASSERT_TRUE(e.Execute());
  EXPECT_EQ(e.GetOutputText(0), "fresh");
  EXPECT_EQ(e.GetActiveOutput(), 1);
  EXPECT_THROW(e.GetOutputText(2), ERTE);
}

TEST(PageScript, HostVariablesSurviveCompilations) {
  TPageScript e;
  e.SetHostVariable("Greeting", std::string("hi"));
  e.SetHostVariable("count", int32_t{3});
  EXPECT_EQ(RunScript(e, "Send(greeting, COUNT)").out, "hi3");
  e.SetHostVariable("COUNT", 2.5);
  EXPECT_FALSE(e.Compiled());
  EXPECT_EQ(RunScript(e, "Send(greeting, count)").out, "hi2,5");
  e.ClearHostVariables();
  EXPECT_EQ(e.FindVariable("GREETING"), nullptr);
  EXPECT_FALSE(RunScript(e, "Send(greeting)").ok);
}

// The same page set again runs its tree again, starting as fresh as a new
// parse would: globals void, run-time errors of the last run gone, the
// variable list whole again.
TEST(PageScript, SamePageAgainReusesItsTreeAsIfParsedAnew) {
  const std::string counting = "if Type(n) = 33 then n := 0; n := n + 1; Send(n)";
  const std::string failing = "Send('a'); SetActiveOutput(5); Send('b')";
  // The outputs a run adds go with it; the page's output starts empty.
  const std::string outputs = "Send(GetOutputCount, ' '); n := AddOutput; SetActiveOutput(n); Send('x'); "
                              "SetActiveOutput(0); Send(GetOutputCount, GetOutput(n))";
  struct Step {
    std::string text;
    bool parses;
  };
  const Step steps[] = {{counting, true}, {counting, false}, {failing, true},  {failing, false},
                        {counting, true}, {failing, true},   {failing, false}, {outputs, true},
                        {outputs, false}};
  TPageScript reused;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    TPageScript fresh;
    const PageResult want = RunScript(fresh, step.text);
    const uint64_t parses = reused.ParseCount();
    const PageResult got = RunScript(reused, step.text);
    EXPECT_EQ(reused.ParseCount() - parses, step.parses ? 1u : 0u);
    EXPECT_EQ(got.ok, want.ok);
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.msgs, want.msgs);
    EXPECT_EQ(reused.Variables().size(), fresh.Variables().size());
    // Taken off the list by a host after the run: back for the next one.
    if (TDataItem* n = reused.FindVariable("N")) reused.RemoveVariable(n);
  }
}

// Whatever the tree was built from changing makes the next run parse.
TEST(PageScript, ChangedInputsParseAgain) {
  const std::string page = "Send(greeting)";
  struct Case {
    const char* what;
    std::function<void(TPageScript&)> change;
    bool parses;
    std::string out;
  };
  const Case cases[] = {
      {"same host value", [](TPageScript& e) { e.SetHostVariable("greeting", std::string("hi")); }, false, "hi"},
      {"other host value", [](TPageScript& e) { e.SetHostVariable("greeting", std::string("ho")); }, true, "ho"},
      {"other host type", [](TPageScript& e) { e.SetHostVariable("greeting", int32_t{5}); }, true, "5"},
      {"new host variable", [](TPageScript& e) { e.SetHostVariable("other", int32_t{1}); }, true, "hi"},
      {"function added", [](TPageScript& e) { e.AddFunction(std::make_unique<Counter>("Tick")); }, true, "hi"},
      {"library constant", [](TPageScript& e) { e.SetLibraryVariable("libconst", Value(1)); }, true, "hi"},
      {"nesting limit", [](TPageScript& e) { e.MaxDepth = 100; }, true, "hi"},
      {"include directory", [](TPageScript& e) { e.SetIncludePath("/tmp"); }, true, "hi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPageScript e;
    e.SetHostVariable("greeting", std::string("hi"));
    ASSERT_EQ(RunScript(e, page).out, "hi");
    c.change(e);
    const uint64_t parses = e.ParseCount();
    EXPECT_EQ(RunScript(e, page).out, c.out);
    EXPECT_EQ(e.ParseCount() - parses, c.parses ? 1u : 0u);
  }
}

// A compilation that said something or read a file is done again in full.
TEST(PageScript, CompilationsWithMessagesOrIncludesAreNotReused) {
  const auto dir = TempDir("reuse");
  WriteFile(dir / "part.pgs", "one");
  TPageScript e;
  e.SetIncludePath(dir.string());
  const std::string page = "<% {$I 'part'} %>";
  PageResult r = RunScript(e, page, tmHtmlASP);
  EXPECT_EQ(r.out.substr(0, 3), "one") << r.msgs;
  WriteFile(dir / "part.pgs", "two");
  r = RunScript(e, page, tmHtmlASP);
  EXPECT_EQ(r.out.substr(0, 3), "two") << r.msgs;
  const uint64_t parses = e.ParseCount();
  EXPECT_FALSE(RunScript(e, "Send(").ok);
  EXPECT_FALSE(RunScript(e, "Send(").ok);
  EXPECT_EQ(e.ParseCount() - parses, 2u);
}

// A page whose include files still read the same keeps its tree; a
// changed, moved or removed file makes the next compilation parse again.
TEST(PageScript, IncludesThatReadTheSameKeepTheTree) {
  const auto dir = TempDir("reuse-include");
  std::filesystem::create_directory(dir / "sub");
  WriteFile(dir / "part.pgs", "<% n := n + 1 %>");
  WriteFile(dir / "sub" / "inner.pgs", "<% n := n * 10 %>");
  WriteFile(dir / "outer.pgs", "<% {$I 'part'} %><% {$I 'sub\\inner'} %>");
  TPageScript e;
  e.SetIncludePath(dir.string());
  const std::string page = "<% n := 1; {$I 'outer'}; {$I 'part'} %><%= n %>";
  const struct {
    std::function<void()> change;
    bool parses;
  } steps[] = {
      {[] {}, true},
      {[] {}, false},
      {[&] { WriteFile(dir / "sub" / "inner.pgs", "<% n := n * 100 %>"); }, true},
      {[] {}, false},
      {[&] { WriteFile(dir / "part.pgs", "<% n := n + 2 %>"); }, true},
      // Written again with the same text.
      {[&] { WriteFile(dir / "part.pgs", "<% n := n + 2 %>"); }, false},
      {[&] { std::filesystem::remove(dir / "sub" / "inner.pgs"); }, true},
      {[&] { WriteFile(dir / "sub" / "inner.pgs", "<% n := n * 100 %>"); }, true},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    steps[i].change();
    const uint64_t parses = e.ParseCount();
    const PageResult got = RunScript(e, page, tmHtmlASP);
    EXPECT_EQ(e.ParseCount() - parses, steps[i].parses ? 1u : 0u) << "step " << i;
    TPageScript fresh;
    fresh.SetIncludePath(dir.string());
    const PageResult want = RunScript(fresh, page, tmHtmlASP);
    EXPECT_EQ(got.out, want.out) << "step " << i;
    EXPECT_EQ(got.msgs, want.msgs) << "step " << i;
    EXPECT_EQ(got.ok, want.ok) << "step " << i;
  }
  std::filesystem::remove_all(dir);
}

TEST(PageScript, FunctionRegistration) {
  TPageScript e;
  try {
    e.AddFunction(std::make_unique<Counter>("Send"));
    FAIL();
  } catch (const Exception& x) {
    EXPECT_EQ(x.Message(), "A function with this name (\"SEND\") is already existing");
  }
  Counter lent("Tick");
  Owner owner;
  {
    TPageScript other;
    other.AddFunction(lent, &owner);
    EXPECT_EQ(other.FindFunction("TICK"), &lent);
    EXPECT_EQ(lent.Script, &other);
  }
  // The engine's end unregisters a lent function and tells its owner.
  EXPECT_EQ(owner.removed, std::vector<std::string>{"TICK"});
  EXPECT_EQ(lent.Script, nullptr);
}

TEST(PageScript, RemovingAUsedFunctionDropsTheTree) {
  TPageScript e;
  Counter tick("Tick");
  e.AddFunction(tick);
  EXPECT_EQ(RunScript(e, "Send(Tick)").out, "1");
  ASSERT_TRUE(e.RemoveFunction(tick));
  EXPECT_FALSE(e.RemoveFunction(tick));
  EXPECT_EQ(e.Root(), nullptr);
  // The next run compiles and no longer finds it: TICK is a variable now.
  EXPECT_FALSE(e.Execute());
  EXPECT_EQ(AllMessages(e), "RUNTIME ERROR: Variable TICK is not defined. [line: 1, column: 6]");
  EXPECT_EQ(tick.calls, 1);
}

TEST(PageScript, RemovingWhileRunningIsRefused) {
  TPageScript e;
  struct Remover : TFunction {
    TPageScript& engine;
    explicit Remover(TPageScript& e) : TFunction("RemoveMe", tsVoid), engine(e) { AddPattern(TTypes{}); }
    void Eval(int, TArgList&, Value&) override { engine.RemoveFunction(*this); }
  } remover(e);
  e.AddFunction(remover);
  const PageResult r = RunScript(e, "RemoveMe");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.msgs, "RUNTIME ERROR: Function REMOVEME can't be removed while the script runs [line: 1, column: 1]");
  EXPECT_TRUE(e.RemoveFunction(remover));
}

// A host function declared to return an integer may return nothing: an
// operator over it then takes the value its own way, without running the
// function again.
TEST(PageScript, IntegerHostFunctionReturningNothing) {
  struct Maybe : TFunction {
    int calls = 0;
    Maybe() : TFunction("Maybe", tsInteger) { AddPattern(TTypes{tsInteger}); }
    void Eval(int, TArgList& args, Value& result) override {
      ++calls;
      const int32_t v = static_cast<TConstExpr&>(args.Items(0)).value.Int();
      if (v > 0) result = Value(v);
    }
  } maybe;
  TPageScript e;
  e.AddFunction(maybe);
  EXPECT_EQ(RunScript(e, "<% x := 1; for i := 0 to 2 do Send(x + Maybe(i), ',') %>", tmHtmlASP).out, "1,2,3,\r\n");
  EXPECT_EQ(maybe.calls, 3);
}

class ObjectFunctions {
 public:
  explicit ObjectFunctions(TPageScript& e) {
    make_ = std::make_unique<Fn>("MakeObject", e, [this, &e](int, TArgList& args, Value& r) {
      Value v;
      args.Items(0).Eval(v);
      auto object = std::make_unique<TestObject>(&alive);
      object->FreeAfterRun = ToBoolean(v);
      r = Value(static_cast<int32_t>(e.AddObject(std::move(object))));
    });
    use_ = std::make_unique<Fn>("UseObject", e, [&e](int, TArgList& args, Value&) {
      Value v;
      args.Items(0).Eval(v);
      e.ObjectByHandle(ToInteger(v));
    });
    free_ = std::make_unique<Fn>("FreeObject", e, [&e](int, TArgList& args, Value&) {
      Value v;
      args.Items(0).Eval(v);
      e.FreeObject(ToInteger(v));
    });
  }
  int alive = 0;

 private:
  // Lent to the engine and taken back when it dies first.
  struct Fn : TFunction {
    TPageScript& engine;
    std::function<void(int, TArgList&, Value&)> body;
    Fn(const char* name, TPageScript& e, std::function<void(int, TArgList&, Value&)> b)
        : TFunction(name, tsAll), engine(e), body(std::move(b)) {
      AddPattern(TTypes{tsAll});
      e.AddFunction(*this);
    }
    ~Fn() override {
      if (Script != nullptr) engine.RemoveFunction(*this);
    }
    void Eval(int p, TArgList& a, Value& r) override { body(p, a, r); }
  };
  std::unique_ptr<Fn> make_, use_, free_;
};

TEST(PageScript, ScriptObjectsAndTheRunSummary) {
  TPageScript e;
  ObjectFunctions fns(e);
  std::vector<std::string> log;
  e.LogSink = [&log](std::string_view line) { log.emplace_back(line); };

  ASSERT_TRUE(RunScript(e, "a := MakeObject(true); b := MakeObject(false); c := MakeObject(false); FreeObject(c); "
                           "Send(a, b, c)")
                  .ok);
  EXPECT_EQ(e.GetOutputText(0), "012");
  EXPECT_EQ(log, (std::vector<std::string>{"found 3 PGS Object entries", "empty enties 1", "freed 1 objects",
                                           "persistent objects 1"}));
  EXPECT_EQ(fns.alive, 1);

  log.clear();
  // The freed slot is reused first; the closed handle reports so.
  PageResult r = RunScript(e, "UseObject(1); Send(MakeObject(false)); UseObject(2)");
  EXPECT_EQ(r.out, "0");
  EXPECT_EQ(r.msgs, "RUNTIME ERROR: Handle Closed. [line: 1, column: 40]");
  EXPECT_EQ(log, (std::vector<std::string>{"found 3 PGS Object entries", "empty enties 1",
                                           "persistent objects 2"}));
  for (const char* bad : {"UseObject(7)", "UseObject(-1)", "FreeObject(7)", "FreeObject(-1)"}) {
    r = RunScript(e, bad);
    EXPECT_EQ(r.msgs, "RUNTIME ERROR: Invalid Handle. [line: 1, column: 1]") << bad;
  }
  EXPECT_EQ(fns.alive, 2);
}

TEST(PageScript, NoObjectsNoLogLines) {
  TPageScript e;
  int lines = 0;
  e.LogSink = [&lines](std::string_view) { ++lines; };
  ASSERT_TRUE(RunScript(e, "Send(1)").ok);
  EXPECT_EQ(lines, 0);
}

TEST(PageScript, TimeoutEndsALongRun) {
  TPageScript e;
  e.Timeout = 1;
  // The second loop makes no call of its own: its passes meet the deadline.
  for (const char* page : {"while true do x := 1", "repeat until false"}) {
    const PageResult r = RunScript(e, page);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.msgs.rfind("RUNTIME ERROR: The timeout interval of 1 second(s) elapsed! [line: 1", 0), 0u)
        << page << ": " << r.msgs;
  }
}

// A host function that returns once the engine's clock shows a second
// after its call: the time moves on while the run waits in it.
class WaitASecond : public TFunction {
 public:
  explicit WaitASecond(TPageScript& e) : TFunction("WaitASecond", tsVoid), engine_(e) { AddPattern(TTypes{}); }
  void Eval(int, TArgList&, Value&) override {
    const int64_t called = engine_.NowNs();
    while (engine_.NowNs() <= called + 1000000000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

 private:
  TPageScript& engine_;
};

TEST(PageScript, DeadlinePassedInAHostFunctionStopsTheNextCall) {
  TPageScript e;
  e.Timeout = 1;
  e.AddFunction(std::make_unique<WaitASecond>(e));
  const PageResult r = RunScript(e, "Send('a'); WaitASecond; Send('b')");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.msgs, "RUNTIME ERROR: The timeout interval of 1 second(s) elapsed! [line: 1, column: 25]");
  EXPECT_EQ(r.out, "a");
  // The next run has its own second again.
  e.SetText("Send('c')");
  EXPECT_TRUE(e.Execute());
}

TEST(PageScript, StepLimit) {
  TPageScript e;
  e.MaxSteps = 50;
  // Each pass of a loop counts as a call of the loop, so loops that make
  // no call of their own end too, at the loop.
  PageResult r = RunScript(e, "i := 0; while true do inc(i)");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.msgs.rfind("RUNTIME ERROR: The step limit of 50 calls was exceeded! [line: 1", 0), 0u) << r.msgs;
  for (const char* page : {"repeat until false", "while true do ;", "for i := 1 to 2147483647 do ;"}) {
    r = RunScript(e, page);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.msgs, "RUNTIME ERROR: The step limit of 50 calls was exceeded! [line: 1, column: 1]") << page;
  }
  // Every run gets the whole budget again.
  r = RunScript(e, "for i := 1 to 10 do Send(i mod 2)");
  EXPECT_TRUE(r.ok) << r.msgs;
}

TEST(PageScript, SizeLimits) {
  TPageScript e;
  e.MaxStringSize = 1000;
  PageResult r = RunScript(e, "s := 'ab'; while true do s := s + s");
  EXPECT_EQ(r.msgs, "RUNTIME ERROR: String too long [line: 1, column: 33]");
  r = RunScript(e, "while true do Send('0123456789')");
  EXPECT_EQ(r.msgs, "RUNTIME ERROR: String too long [line: 1, column: 15]");
  EXPECT_LE(e.GetOutputText(0).size(), 1000u);
  e.MaxArrayElements = 100;
  r = RunScript(e, "SetArray(a, INTEGER, 10, 11)");
  EXPECT_EQ(r.msgs, "RUNTIME ERROR: Bad array size (110) [line: 1, column: 1]");
}

using rtl::testing::ResetPeakResident;
using rtl::testing::ResidentBytes;

// An array is charged to the budget before its elements are made: a page
// asking for far more than its budget ends without ever holding it.
TEST(PageScript, MemoryBudgetIsChargedBeforeAnArrayIsMade) {
  TPageScript e;
  e.MaxMemory = 8 * 1024 * 1024;
  const char* pages[] = {
      "SetArray(a, STRING, 16000000)",   // 512 MB of empty texts
      "SetArray(a, FLOAT, 1); SetArray(a, 16000000)",
      "SetArray(a, INTEGER, 4000, 4000)",
  };
  for (const char* page : pages) {
    ResetPeakResident();
    const uint64_t before = ResidentBytes("VmRSS:");
    const PageResult r = RunScript(e, page);
    EXPECT_FALSE(r.ok) << page;
    EXPECT_EQ(r.msgs.rfind("RUNTIME ERROR: Out of memory [line: 1", 0), 0u) << page << ": " << r.msgs;
    EXPECT_LT(ResidentBytes("VmHWM:"), before + e.MaxMemory + 16 * 1024 * 1024) << page;
  }
}

// The memory budget ends a run that holds more than it allows, wherever
// the memory grows (text arrays, texts, outputs), and counts what a run
// holds, not what it made and dropped.
TEST(PageScript, MemoryBudget) {
  TPageScript e;
  e.MaxMemory = 2 * 1024 * 1024;
  // s: a text of 16 KiB.
  const std::string text = "s := 'x'; for i := 1 to 14 do s := s + s; ";
  const char* over[] = {
      "SetArray(a, STRING, 1000); for i := 0 to 999 do a[i] := s",
      "SetArray(a, STRING, 1000); for i := 0 to 999 do a[i] := s + 'y'",
      "SetArray(a, STRING, 1); for i := 1 to 1000 do begin SetArray(a, i + 1); a[i] := s end",
      "t := ''; while true do t := t + s",
      "while true do Send(s)",
      "SetArray(a, INTEGER, 4000000)",
      "for i := 1 to 1000000 do AddOutput",
  };
  for (const char* page : over) {
    const PageResult r = RunScript(e, text + page);
    EXPECT_FALSE(r.ok) << page;
    EXPECT_EQ(r.msgs.rfind("RUNTIME ERROR: Out of memory [line: 1", 0), 0u) << page << ": " << r.msgs;
  }
  // Far more made than held: texts replaced, arrays made again, outputs of
  // earlier runs.
  const char* within[] = {
      "for i := 1 to 300 do t := s + s",
      ("SetArray(a, STRING, 10); for i := 1 to 30 do begin SetArray(a, 0); SetArray(a, 10); "
       "for j := 0 to 9 do a[j] := s end"),
      "SetArray(a, STRING, 20); for i := 1 to 300 do a[i mod 20] := s + 'y'",
      "for i := 1 to 100 do Send(s)",
  };
  for (int round = 0; round < 2; ++round) {
    for (const char* page : within) {
      const PageResult r = RunScript(e, text + page);
      EXPECT_TRUE(r.ok) << page << ": " << r.msgs;
    }
  }
  ASSERT_TRUE(RunScript(e, text + within[0]).ok);
  EXPECT_GT(e.MemoryGrown(), 4 * e.MaxMemory);
  // No budget: the same page that ran out holds what it builds.
  e.MaxMemory = 0;
  EXPECT_TRUE(RunScript(e, text + over[0]).ok);
}

TEST(PageScript, DirectoriesGetTheirSeparatorAndEmptyMeansNone) {
  TPageScript e;
  e.SetIncludePath("c:\\pages");
  EXPECT_EQ(e.IncludePath, "c:\\pages\\");
  e.SetIncludePath("c:\\pages\\");
  EXPECT_EQ(e.IncludePath, "c:\\pages\\");
  e.SetIncludePath("");
  EXPECT_EQ(e.IncludePath, "");
  e.SetPluginPath("");
  EXPECT_EQ(e.PluginPath(), "");

  PageResult r = RunScript(e, "{$I 'head'} Send(1)");
  EXPECT_EQ(r.msgs, "Error: Include file \"head.pgs\" not found! [line: 1, column: 11] | "
                    "Script compiled with errors. Can't execute!");
  r = RunScript(e, "{$L 'testplugin'}");
  EXPECT_EQ(r.msgs, "Error: Couldn't find plugin file \"testplugin.so\" [line: 1, column: 17] | "
                    "Script compiled with errors. Can't execute!");
  r = RunScript(e, "SendFile('a.txt')");
  EXPECT_EQ(r.msgs, "RUNTIME ERROR: File \"a.txt\" not found! [line: 1, column: 1]");
}

TEST(PageScript, IncludesAndSendFileReadTheIncludeDirectory) {
  const auto dir = TempDir("includes");
  WriteFile(dir / "head.pgs", "<b><%= 'in' %></b>\n<% x := 1 div 0 %>");
  WriteFile(dir / "body.txt", "raw\r\nfile");
  TPageScript e;
  e.SetIncludePath(dir.string());
  PageResult r = RunScript(e, "<% SendFile('body.txt') %>", tmHtmlASP);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out, "raw\r\nfile\r\n");
  // A name that leads to a directory (the empty one to the include
  // directory itself) is no file to send.
  std::filesystem::create_directory(dir / "sub");
  for (const char* name : {"", "sub"}) {
    r = RunScript(e, std::string("SendFile('") + name + "')");
    EXPECT_EQ(r.msgs, "RUNTIME ERROR: File \"" + e.IncludePath + name + "\" not found! [line: 1, column: 1]");
  }
  // A file longer than a text may be is refused before it is read.
  TPageScript small;
  small.SetIncludePath(dir.string());
  small.MaxStringSize = 5;
  EXPECT_EQ(RunScript(small, "SendFile('body.txt')").msgs, "RUNTIME ERROR: String too long [line: 1, column: 1]");
  // Messages in an include name the file.
  r = RunScript(e, "<p>\n<% {$I 'head'} %>", tmHtmlASP);
  EXPECT_EQ(r.msgs, "RUNTIME ERROR: Division by zero [line: 2, column: 11, file: " + e.IncludePath +
                        "head.pgs] | Script compiled with errors. Can't execute!");
}

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override { e.SetPluginPath(PGS_TEST_PLUGIN_DIR); }
  std::string FullName() const {
    return UpperName(std::string(PGS_TEST_PLUGIN_DIR) + "/testplugin.so");
  }
  TPageScript e;
};

TEST_F(PluginTest, LoadTellsInfoAndRegistersFunctions) {
  PageResult r = RunScript(e, "LoadPlugin('testplugin')");
  ASSERT_TRUE(r.ok) << r.msgs;
  EXPECT_EQ(r.msgs, "Plugin Title: Test plugin | Plugin Version: 1.0 | Plugin Author: Page team");
  EXPECT_EQ(e.GetLoadedPlugin(0), FullName());
  EXPECT_EQ(e.GetLoadedPlugin(1), "");
  r = RunScript(e, "Send(Twice(21), ' ', PluginHost, ' ', GetPluginInfo('testplugin', 'colour'), ' ', "
                   "GetPluginInfo('testplugin.SO', 'missing'), GetPluginInfo('other', 'Title'))");
  EXPECT_EQ(r.out, "42 42 green ") << r.msgs;
  r = RunScript(e, "LoadPlugin('TestPlugin.so')");
  EXPECT_EQ(r.msgs, "RUNTIME ERROR: Plugin \"" + FullName() + "\" already loaded! [line: 1, column: 1]");
}

TEST_F(PluginTest, CompilerSwitchesReportAsErrorsAndGoOn) {
  PageResult r = RunScript(e, "{$L 'testplugin'} Send(Twice(2)); {$L 'testplugin'} {$U 'testplugin'}");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.msgs, "Plugin Title: Test plugin | Plugin Version: 1.0 | Plugin Author: Page team | Error: Plugin \"" +
                        FullName() +
                        "\" already loaded! [line: 1, column: 51] | Error: A function of this plugin in use! "
                        "Unload not possible! [line: 1, column: 69] | Script compiled with errors. Can't execute!");
}

TEST_F(PluginTest, UnloadRemovesFunctionsUnlessUsed) {
  e.SetPlugins({"testplugin"});
  PageResult r = RunScript(e, "Send(Twice(4))");
  EXPECT_EQ(r.out, "8");
  EXPECT_EQ(e.Plugins(), std::vector<std::string>{FullName()});
  // Later compilations keep the loaded plugin; unloading it at run time
  // while the tree uses it is refused.
  r = RunScript(e, "UnloadPlugin('testplugin'); Send(Twice(1))");
  EXPECT_EQ(r.msgs, "RUNTIME ERROR: A function of this plugin in use! Unload not possible! [line: 1, column: 1]");
  e.SetPlugins({});
  r = RunScript(e, "UnloadPlugin('testplugin'); UnloadPlugin('testplugin')");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.msgs, "Remove function: TWICE | test plugin unloaded | Warning: Plugin \"" + FullName() +
                        "\" is not loaded! [line: 1, column: 29]");
  EXPECT_EQ(e.FindFunction("TWICE"), nullptr);
}

TEST_F(PluginTest, RefusedNames) {
  const auto dir = TempDir("plugins");
  WriteFile(dir / "fake.so", "not a library");
  e.SetPluginPath(dir.string());
  const std::string path = UpperName(dir.string() + "/fake.so");
  const struct {
    const char* script;
    std::string msgs;
  } cases[] = {
      {"LoadPlugin('fake')", "RUNTIME ERROR: Error loading plugin \"" + path + "\" [line: 1, column: 1]"},
      {"LoadPlugin('none')",
       "RUNTIME ERROR: Couldn't find plugin file \"" + e.PluginPath() + "none.so\" [line: 1, column: 1]"},
      {"LoadPlugin('..\\fake')", "RUNTIME ERROR: You can't use \"..\\\" in a filename! [line: 1, column: 1]"},
      {"LoadPlugin('/lib/x')",
       "RUNTIME ERROR: Plugin name \"/lib/x\" must be relative to the plugin path [line: 1, column: 1]"},
      {"UnloadPlugin('fake')", "Warning: Plugin \"" + path + "\" is not loaded! [line: 1, column: 1]"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunScript(e, c.script).msgs, c.msgs) << c.script;
}

}  // namespace
}  // namespace pgs::testing
