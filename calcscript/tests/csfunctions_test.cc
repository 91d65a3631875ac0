// Built-in bodies and the unit "Internal": descriptors, the symbols every
// compilation gets, and a registration that fails every compilation.
#include "calcscript/csfunctions.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "calcscript/csprogram.h"
#include "calcscript/tests/system_table.h"
#include "platform/rtl/exceptions.h"

namespace cs {
namespace {

using fixture::SystemTable;

// Bodies only stand in the registry here; no test runs a script.
class NoOp : public TInternalFunction {
 public:
  void Execute() override {}
};

// Four functions, one per parameter form: value parameters, an "@" reference, none at all, and an
// "&" reference. The empty result type makes Inc a procedure, as its description below shows.
void RegisterSamples(TInternalUnit& unit) {
  unit.RegisterInternalFunction<NoOp>("Max", {"a", "Integer", "b", "Integer"}, "Integer");
  unit.RegisterInternalFunction<NoOp>("Inc", {"@a", "Integer", "b", "Integer"}, "");
  unit.RegisterInternalFunction<NoOp>("Now", {}, "DateTime");
  unit.RegisterInternalFunction<NoOp>("Len", {"&s", "String"}, "Integer");
}

// Fine names a type the system table holds and Price one it lacks, so Price is the function the
// unit's table fails on.
void RegisterUnknownType(TInternalUnit& unit) {
  unit.RegisterInternalFunction<NoOp>("Fine", {}, "Float");
  unit.RegisterInternalFunction<NoOp>("Price", {"x", "Money"}, "Float");
}

TEST(FunctionsTest, ConvertFuncParams) {
  struct Case {
    std::vector<std::string> descriptors;
    std::string expected;  // name:type, "var " or "const " in front of references
  };
  // Descriptors come in name, type pairs. Only the first sign is taken off, so "@@x" is a
  // reference named "@x", and a bare "@" or an empty name gives a parameter with no name.
  const Case cases[] = {
      {{}, ""},
      {{"@a", "Integer", "b", "Integer"}, "var a:Integer, b:Integer"},
      {{"@", "Integer"}, "var :Integer"},
      {{"&s", "String", "@@x", "Float"}, "const s:String, var @x:Float"},
      {{"", "Variant"}, ":Variant"},
  };
  for (const Case& c : cases) {
    std::string text;
    for (const TParamRec& p : ConvertFuncParams(c.descriptors)) {
      if (!text.empty()) text += ", ";
      if (p.IsVarParam) text += p.IsWritable ? "var " : "const ";
      // Only "&" references come out read-only; every value parameter is writable.
      EXPECT_TRUE(p.IsVarParam || p.IsWritable);
      text += p.ParamName + ":" + p.ParamType;
    }
    EXPECT_EQ(text, c.expected);
  }
  // A name without its type throws both when converting and when registering, and the failed
  // registration leaves nothing in the unit.
  EXPECT_THROW(ConvertFuncParams({"a", "Integer", "b"}), rtl::Exception);
  TInternalUnit unit({});
  EXPECT_THROW(unit.RegisterInternalFunction<NoOp>("Odd", {"x"}, ""), rtl::Exception);
  EXPECT_TRUE(unit.Functions().empty());
}

TEST(FunctionsTest, EveryCompilationGetsFreshSymbolsAndBodies) {
  // A single registration function. The two tables below have distinct symbols and bodies, which
  // shows the unit runs it again for each table it builds.
  static constexpr std::array<TBuiltinRegistration, 1> kRegistrations{RegisterSamples};
  TInternalUnit unit(kRegistrations);
  SystemTable sys;
  TSymbolTable units;
  EXPECT_EQ(unit.GetUnitName(), "Internal");
  EXPECT_TRUE(unit.GetDependencies().empty());

  std::unique_ptr<TSymbolTable> first = unit.GetUnitTable(sys.table, units);
  std::unique_ptr<TSymbolTable> second = unit.GetUnitTable(sys.table, units);
  // The four registered functions come in registration order, parented only on the system table
  // and not on the units table passed in.
  ASSERT_EQ(first->Count(), 4);
  EXPECT_EQ(first->Parents(), (std::vector<TSymbolTable*>{&sys.table}));
  std::vector<std::string> descriptions;
  for (int i = 0; i < first->Count(); ++i) descriptions.push_back(first->Symbols(i)->GetDescription());
  EXPECT_EQ(descriptions, (std::vector<std::string>{"function Max(a: Integer; b: Integer): Integer",
                                                    "procedure Inc(var a: Integer; b: Integer)",
                                                    "function Now: DateTime", "function Len(const s: String): Integer"}));

  // Local lookup ignores case: "max" here and "MAX" below both find Max.
  auto* max = dynamic_cast<TFuncSymbol*>(first->FindLocal("max"));
  ASSERT_NE(max, nullptr);
  auto* body = dynamic_cast<NoOp*>(max->Executable.get());
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->Info().FuncSym(), max);
  // Outside a call, the body's view sits at level 1 on the parameter table and has no caller.
  EXPECT_EQ(body->Info().Level, 1);
  EXPECT_EQ(&body->Info().Table, max->Params.get());
  EXPECT_EQ(body->Info().Caller, nullptr);
  // Parameters, then the result, then the unit's own symbols are visible.
  EXPECT_EQ(max->Params->FindSymbol("b"), max->Params->Symbols(1));
  EXPECT_EQ(max->Params->FindSymbol("Result"), max->Result);
  EXPECT_EQ(max->Params->FindSymbol("Now"), first->Symbols(2));
  // Lookup runs on past the unit's table to the system table, where Integer lives.
  EXPECT_EQ(max->Params->FindSymbol("Integer"), sys.Integer);

  auto* other = dynamic_cast<TFuncSymbol*>(second->FindLocal("Max"));
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, max);
  EXPECT_NE(other->Executable.get(), max->Executable.get());
  // A use_count of 1 means the symbol is the only holder of its body, and each compilation gets
  // bodies of its own.
  EXPECT_EQ(max->Executable.use_count(), 1);

  // The compiler wraps each table in a unit symbol that frees it.
  TUnitSymbol internal("Internal", std::move(second));
  // Built from a unique_ptr, the unit symbol owns and frees the table; built from a raw pointer,
  // it only borrows it.
  EXPECT_TRUE(internal.IsTableOwner());
  EXPECT_EQ(internal.Table->FindLocal("MAX"), other);
  EXPECT_FALSE(TUnitSymbol("Borrowed", first.get()).IsTableOwner());
}

TEST(FunctionsTest, AnUnknownTypeFailsEveryCompilation) {
  static constexpr std::array<TBuiltinRegistration, 2> kRegistrations{RegisterSamples, RegisterUnknownType};
  TInternalUnit unit(kRegistrations);
  SystemTable sys;
  TSymbolTable units;
  // Two compilations, with the same message each time: the failure comes back on every call of
  // GetUnitTable, not just the first.
  for (int compilation = 0; compilation < 2; ++compilation) {
    try {
      unit.GetUnitTable(sys.table, units);
      FAIL() << "compiled";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(),
                "AddInternalFunctions failed on Price\r\nType \"Money\" not found for parameter \"x\" of function \"Price\"");
    }
  }
}

class FreeMethod : public TInternalMethod {
 public:
  // Records what the body sees during a call; seen keeps the address of the host-object slot
  // passed in by reference.
  void Execute(rtl::TObject*& external_object) override {
    ++calls;
    seen = &external_object;
    external_object_was_empty = external_object == nullptr;
    caller = Info().Caller;
    self = Info().ScriptObj;
  }
  int calls = 0;
  TProgram* caller = nullptr;
  TScriptObj* self = nullptr;
  rtl::TObject** seen = nullptr;
  bool external_object_was_empty = false;
};

class Anonymous : public TAnonymousFunction {
 public:
  void Execute() override { ++calls; }
  int calls = 0;
};

// A caller without script code; a method body called on nil looks only at
// its empty stack.
TProgram& SomeProgram() {
  static TProgram program(std::make_shared<TSymbolTable>(), nullptr, 0, 1);
  return program;
}

TEST(FunctionsTest, MethodsAndAnonymousBodies) {
  SystemTable sys;
  auto* object = sys.table.AddSymbol(std::make_unique<TClassSymbol>("TObject"));
  // Create adds a method symbol named Free to TObject's members, ties it to the class and returns
  // the body it attached.
  auto free = TInternalMethod::Create<FreeMethod>(TMethodKind::mkProcedure, 0, "Free", {}, "", *object, sys.table);
  auto* method = dynamic_cast<TMethodSymbol*>(object->Members->FindLocal("Free"));
  ASSERT_NE(method, nullptr);
  EXPECT_EQ(method->ClassSym, object);
  EXPECT_EQ(method->Executable, free);
  EXPECT_EQ(free->Info().FuncSym(), method);

  // nil Self: the body gets an empty host object of its own.
  method->Executable->Call(SomeProgram(), *method);
  EXPECT_EQ(free->calls, 1);
  EXPECT_TRUE(free->external_object_was_empty);
  EXPECT_EQ(free->caller, &SomeProgram());
  EXPECT_EQ(free->self, nullptr);
  // The call's view is gone with the call.
  EXPECT_EQ(free->Info().Caller, nullptr);

  // GenerateFunction builds a free function symbol; Create then hangs an anonymous body on it,
  // shared as the symbol's Executable.
  auto func = sys.table.AddSymbol(GenerateFunction(sys.table, "Hosted", {}, "String"));
  auto body = TAnonymousFunction::Create<Anonymous>(*func);
  EXPECT_EQ(func->Executable, body);
  EXPECT_EQ(&body->Info().Table, func->Params.get());
  func->Executable->Call(SomeProgram(), *func);
  EXPECT_EQ(body->calls, 1);

  TEmptyFunc empty;
  auto* call = reinterpret_cast<TExpr*>(&empty);
  // Both an empty body and a function symbol hand back the call expression they are given,
  // unchanged.
  EXPECT_EQ(empty.InitExpression(call), call);
  EXPECT_EQ(func->InitExpression(call), call);
}

TEST(FunctionsTest, TheProcessWideUnitIsOne) {
  TInternalUnit& unit = InternalUnit();
  EXPECT_EQ(&unit, &InternalUnit());
  EXPECT_EQ(unit.GetUnitName(), "Internal");
}

}  // namespace
}  // namespace cs
