// The engine component: its units, the adapter switch, unit ordering, and
// programs that outlive the component.
#include <gtest/gtest.h>

#include "calcscript/tests/cs_support.h"

namespace cs {
namespace {

using fixture::RunScript;

// Gives the units in the order the engine's configuration lists them.
std::vector<std::string> UnitNames(TCalcScript& engine) {
  std::vector<std::string> names;
  for (const TUnitEntry& entry : engine.Config().Units) names.push_back(entry.Name);
  return names;
}

// A unit with one function Twice(x) and the given dependencies.
class TTwiceUnit : public IScriptUnit {
 public:
  TTwiceUnit(std::string name, std::vector<std::string> dependencies)
      : name_(std::move(name)), dependencies_(std::move(dependencies)) {}

  class TTwice : public TInternalFunction {
   public:
    void Execute() override { Info().SetResult(Info().Value("x").AsInteger() * 2); }
  };

  std::string GetUnitName() const override { return name_; }
  // Records the build order, and checks that each dependency is already in the built table, so a
  // unit built before its dependencies fails the EXPECT.
  std::unique_ptr<TSymbolTable> GetUnitTable(TSymbolTable& system_table, TSymbolTable& built) override {
    order.push_back(name_);
    for (const std::string& dep : dependencies_) EXPECT_NE(built.FindLocal(dep), nullptr) << name_;
    auto table = std::make_unique<TSymbolTable>(&system_table);
    // The function's name carries the unit name as a prefix, so unit "Host" declares HostTwice.
    TInternalFunction::Create<TTwice>(*table, name_ + "Twice", {"x", "Integer"}, "Integer");
    return table;
  }
  std::vector<std::string> GetDependencies() const override { return dependencies_; }

  // Shared by every instance; tests clear it before they read it.
  static inline std::vector<std::string> order;

 private:
  std::string name_;
  std::vector<std::string> dependencies_;
};

class TTestAdapter : public TcsAdapter, public IAdapter {
 public:
  // The aliasing constructor with an empty owner gives a shared_ptr that owns nothing, so dropping
  // it never deletes the adapter living on the stack.
  std::shared_ptr<IAdapter> GetAdapter() override { return std::shared_ptr<IAdapter>(std::shared_ptr<IAdapter>(), this); }
  std::unique_ptr<TResult> CreateResult() override { return std::make_unique<TStringResult>(); }
  // Every adapted script first prints "adapted".
  std::string Transform(std::string text, TMsgs&) override { return "Print('adapted');" + text; }
  std::string GetUnitName() const override { return "Adapted"; }
  std::unique_ptr<TSymbolTable> GetUnitTable(TSymbolTable& system_table, TSymbolTable&) override {
    return std::make_unique<TSymbolTable>(&system_table);
  }
  std::vector<std::string> GetDependencies() const override { return {}; }
};

TEST(CsEngine, UnitsAndVersion) {
  TCalcScript engine;
  EXPECT_EQ(UnitNames(engine), (std::vector<std::string>{"Internal", "StdOut"}));
  EXPECT_EQ(TCalcScript::Version(), "1.1");
  TTwiceUnit unit("Host", {});
  engine.AddUnit(&unit);
  // Adding the same unit again leaves the list unchanged, as the next check shows.
  engine.AddUnit(&unit);
  EXPECT_EQ(UnitNames(engine), (std::vector<std::string>{"Internal", "StdOut", "Host"}));
  // HostTwice(21) prints 42 and the qualified Host.HostTwice(1) prints 2, so the output reads
  // "422".
  EXPECT_EQ(RunScript(engine, "Print(HostTwice(21)); Print(Host.HostTwice(1))").output, "422");
  EXPECT_TRUE(engine.RemoveUnit(&unit));
  // The unit is already gone, so a second removal reports false.
  EXPECT_FALSE(engine.RemoveUnit(&unit));
}

TEST(CsEngine, AdapterReplacesStdOutAndBack) {
  TCalcScript engine;
  TTestAdapter adapter;
  engine.SetAdapter(&adapter);
  EXPECT_EQ(UnitNames(engine), (std::vector<std::string>{"Internal", "Adapted"}));
  // The adapter takes StdOut's place, so Print is unknown and compiling fails.
  EXPECT_EQ(RunScript(engine, "Print(1)").Messages(), "Syntax Error: Unknown name \"Print\" [line: 1, column: 1]\n");
  engine.AdapterRemoved(&adapter);
  EXPECT_EQ(UnitNames(engine), (std::vector<std::string>{"Internal", "StdOut"}));
  EXPECT_EQ(RunScript(engine, "Print(1)").output, "1");
}

TEST(CsEngine, UnitsAreBuiltAfterTheirDependencies) {
  TCalcScript engine;
  // A names its dependency "b" while the unit is "B", and the check in GetUnitTable still expects
  // it to be found.
  TTwiceUnit a("A", {"b"}), b("B", {});
  engine.AddUnit(&a);
  engine.AddUnit(&b);
  TTwiceUnit::order.clear();
  // BTwice(1) gives 2 and ATwice(2) gives 4; B must be built first.
  EXPECT_EQ(RunScript(engine, "Print(ATwice(BTwice(1)))").output, "4");
  EXPECT_EQ(TTwiceUnit::order, (std::vector<std::string>{"B", "A"}));

  TCalcScript cycle;
  TTwiceUnit c("C", {"D"}), d("D", {"C"});
  cycle.AddUnit(&c);
  cycle.AddUnit(&d);
  // C and D need each other, so even an empty script reports the cycle.
  EXPECT_EQ(RunScript(cycle, "").Messages(), "Syntax Error: Circular referencing units detected!\n");

  TCalcScript missing;
  TTwiceUnit e("E", {"Nowhere"});
  missing.AddUnit(&e);
  EXPECT_EQ(RunScript(missing, "").Messages(), "Syntax Error: Unit \"Nowhere\" referenced in unit \"E\" not found\n");
}

TEST(CsEngine, ProgramsOutliveTheEngine) {
  std::unique_ptr<TProgram> program;
  {
    TCalcScript engine;
    // The engine is destroyed at the end of this scope, before the program runs.
    program = engine.Compile("var e: Exception; e := Exception.Create('m'); Print(e.Message); e.Free");
  }
  program->Execute();
  EXPECT_EQ(program->GetResult()->GetText(), "m");
}

TEST(CsEngine, ConfigurationCopiesSettingsOnly) {
  TConfiguration source;
  source.Timeout = 5;
  source.MaxDataSize = 7;
  source.StackChunkSize = 3;
  source.SetScriptPaths({"C:\\scripts", "D:\\inc\\", ""});
  // A trailing backslash is added where one is missing, so an empty path becomes "\".
  EXPECT_EQ(source.ScriptPaths(), (std::vector<std::string>{"C:\\scripts\\", "D:\\inc\\", "\\"}));
  TCalcScript engine;
  engine.SetConfig(source);
  EXPECT_EQ(engine.Config().Timeout, 5);
  EXPECT_EQ(engine.Config().MaxDataSize, 7);
  // StackChunkSize keeps its default of 4096 while Timeout and MaxDataSize follow the source, and
  // the unit list stays the engine's own.
  EXPECT_EQ(engine.Config().StackChunkSize, 4096);
  EXPECT_EQ(UnitNames(engine), (std::vector<std::string>{"Internal", "StdOut"}));
}

TEST(CsEngine, HugeChunkAndNegativeDataSize) {
  TCalcScript engine;
  // A huge chunk size and a negative data limit still let a small script run.
  engine.Config().StackChunkSize = 2147483647;
  engine.Config().MaxDataSize = -5;
  EXPECT_EQ(RunScript(engine, "var a: Integer = 2; Print(a)").output, "2");
}

}  // namespace
}  // namespace cs
