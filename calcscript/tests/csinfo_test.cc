// The host callback interface, driven by real scripts through a test unit:
// handlers read and write parameters, records, arrays, objects and host
// variables, call back into script code (also deep in recursion and on
// freed objects), and find their accessors refused after their call.
#include "calcscript/csinfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "calcscript/tests/cs_support.h"
#include "platform/rtl/exceptions.h"

namespace cs {
namespace {

using fixture::RunScript;
using THandler = std::function<void(TProgramInfo& info)>;
using TMethodHandler = std::function<void(TProgramInfo& info, rtl::TObject*& external_object)>;

// Runs the handler a test stored, if any; a function declared without one does nothing.
class THostFunc : public TInternalFunction {
 public:
  void Execute() override {
    if (Handler) Handler(Info());
  }
  THandler Handler;
};

// Body of a host variable's accessor; Access always stores a handler.
class THostAccess : public TAnonymousFunction {
 public:
  void Execute() override { Handler(Info()); }
  THandler Handler;
};

// Method body for THost. The virtual methods get no handler, so calling the host version does
// nothing and the script overrides do the work.
class THostMethod : public TInternalMethod {
 public:
  void Execute(rtl::TObject*& external_object) override {
    if (Handler) Handler(Info(), external_object);
  }
  TMethodHandler Handler;
};

// Params are name, type pairs, with an "@" before a name making it a reference; an empty Type
// declares a procedure.
struct TFuncDecl {
  std::vector<std::string> Params;
  std::string Type;
  THandler Handler;
};

// "Host": a record TPoint (x, y), arrays TTriple (1..3) and TInts (dynamic),
// a constant Rate, a class THost with its class reference type THostClass with a field Tag, a property Prop (read Tag, write SetTag),
// virtual methods for scripts to override, methods and a constructor whose
// handlers a test gives; host variables Limit (read-only) and Sink
// (write-only); and the functions a test declares.
class TTestUnit : public IScriptUnit {
 public:
  // Relay(o, n) calls o.Step(n) back.
  TTestUnit() {
    // Relay looks up the script's Step on o through the host interface and calls it with n.
    // TMy.Step and Relay thus recurse into each other, one level per call.
    Functions["Relay"] = {{"o", "THost", "n", "Integer"}, "Integer", [](TProgramInfo& info) {
      IInfoPtr result = info.Vars("o")->Method("Step")->Call({info.Value("n")});
      info.SetResult(result->Value());
    }};
  }
  std::string GetUnitName() const override { return "Host"; }
  std::vector<std::string> GetDependencies() const override { return {}; }

  // Builds a new table on each compilation, parented on the system table; the units table goes
  // unused. Functions is read at the end, so a test must fill it before compiling.
  std::unique_ptr<TSymbolTable> GetUnitTable(TSymbolTable& system, TSymbolTable&) override {
    auto table = std::make_unique<TSymbolTable>(&system);
    TSymbol* integer = system.FindLocal("Integer");
    auto point = std::make_unique<TRecordSymbol>("TPoint");
    point->AddMember(std::make_unique<TMemberSymbol>("x", integer));
    point->AddMember(std::make_unique<TMemberSymbol>("y", integer));
    table->AddSymbol(std::move(point));
    table->AddSymbol(std::make_unique<TStaticArraySymbol>("TTriple", integer, 1, 3));
    table->AddSymbol(std::make_unique<TDynamicArraySymbol>("TInts", integer));

    auto* host = table->AddSymbol(std::make_unique<TClassSymbol>("THost"));
    host->InheritFrom(static_cast<TClassSymbol*>(system.FindLocal("TObject")));
    // Counts each destroyed THost; ObjectsFreedDuringTheirHostCall reads the count both inside and
    // after the host call.
    host->OnObjectDestroy = [this](TScriptObj&, rtl::TObject*) { ++CleanUps; };
    TFieldSymbol* tag = host->AddField(std::make_unique<TFieldSymbol>("Tag", integer));
    // Visit, Step and Bump are virtual with no handler, for kMy to override.
    Method(*table, *host, TMethodKind::mkProcedure, maVirtual, "Visit", {"@p", "TPoint"}, "", nullptr);
    Method(*table, *host, TMethodKind::mkFunction, maVirtual, "Step", {"n", "Integer"}, "Integer", nullptr);
    Method(*table, *host, TMethodKind::mkProcedure, maVirtual, "Bump", {"@n", "Integer"}, "", nullptr);
    Method(*table, *host, TMethodKind::mkProcedure, 0, "Poke", {}, "", Poke);
    Method(*table, *host, TMethodKind::mkConstructor, 0, "Create", {}, "", Create);
    // SetTag stores twice the value written, so Prop := 21 leaves Tag, and so Prop, at 42.
    TMethodSymbol* set_tag =
        Method(*table, *host, TMethodKind::mkProcedure, 0, "SetTag", {"v", "Integer"}, "",
               [](TProgramInfo& info, rtl::TObject*&) { info.SetValue("Tag", rtl::Variant(info.Value("v").AsInteger() * 2)); });
    auto prop = std::make_unique<TPropertySymbol>("Prop", integer);
    prop->ReadSym = tag;
    prop->WriteSym = set_tag;
    host->AddProperty(std::move(prop));
    host->BuildVirtualTable();

    table->AddSymbol(std::make_unique<TClassOfSymbol>("THostClass", host));
    table->AddSymbol(std::make_unique<TConstSymbol>("Rate", system.FindLocal("Float"), rtl::Variant(1.5)));

    auto limit = std::make_unique<TExternalVarSymbol>("Limit", integer);
    // Each read of Limit returns the counter after raising it: the first read gives 1, the next 2.
    limit->ReadFunc = Access(*table, {}, "Integer", [this](TProgramInfo& info) { info.SetResult(++LimitReads); });
    table->AddSymbol(std::move(limit));
    auto sink = std::make_unique<TExternalVarSymbol>("Sink", integer);
    // Each write to Sink appends the value. Sink has no reader, just as Limit has no writer.
    sink->WriteFunc = Access(*table, {"v", "Integer"}, "", [this](TProgramInfo& info) { Sunk.push_back(info.Value("v")); });
    table->AddSymbol(std::move(sink));

    for (const auto& [name, decl] : Functions) {
      // Each declared function becomes a host body carrying its handler.
      TInternalFunction::Create<THostFunc>(*table, name, decl.Params, decl.Type)->Handler = decl.Handler;
    }
    return table;
  }

  std::map<std::string, TFuncDecl> Functions;
  TMethodHandler Poke;
  TMethodHandler Create;
  int CleanUps = 0;
  int LimitReads = 0;
  std::vector<rtl::Variant> Sunk;

 private:
  static TMethodSymbol* Method(TSymbolTable& table, TClassSymbol& host, TMethodKind kind, TMethodAttributes attributes,
                               const std::string& name, const std::vector<std::string>& params, const std::string& type,
                               TMethodHandler handler) {
    // Creates the method body, gives it the handler, then finds by name the method symbol that
    // Create added to the class's members.
    TInternalMethod::Create<THostMethod>(kind, attributes, name, params, type, host, table)->Handler = std::move(handler);
    return static_cast<TMethodSymbol*>(host.Members->FindLocal(name));
  }
  static std::unique_ptr<TFuncSymbol> Access(TSymbolTable& table, const std::vector<std::string>& params,
                                             const std::string& type, THandler handler) {
    // An unnamed function for an accessor. Its parameter table also gets the unit's table as a
    // parent, so names used inside the handler resolve there too.
    std::unique_ptr<TFuncSymbol> func = GenerateFunction(table, "", ConvertFuncParams(params), type);
    func->Params->AddParent(&table);
    TAnonymousFunction::Create<THostAccess>(*func)->Handler = std::move(handler);
    return func;
  }
};

// Runs script with the unit; the output, then the messages.
std::string RunWith(TTestUnit& unit, const std::string& script) {
  TCalcScript engine;
  // The unit is passed by address and must outlive the run; each call compiles with a fresh
  // engine.
  engine.AddUnit(&unit);
  const fixture::RunResult r = RunScript(engine, script);
  // The output, then " | " and the messages when there are any, e.g. "1 | Runtime Error: ...".
  return r.output + (r.messages.empty() ? "" : " | " + r.Messages());
}

// The message an operation raises, or "" when it passes.
std::string Failure(const std::function<void()>& operation) {
  // Only rtl::Exception is caught; any other exception leaves the test.
  try {
    operation();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return "";
}

// TMy's overrides. Visit grows the stack with a 20001-slot local array, multiplies p.x by 10 and
// sets p.y to 7. Step returns Tag at 0 and otherwise Relay(Self, n - 1) + 1, so Step(300) with Tag
// 1000 gives 1300. Bump adds 100 to its reference.
constexpr const char kMy[] =
    "type TMy = class(THost) procedure Visit(var p: TPoint); override; function Step(n: Integer): Integer; override; "
    "procedure Bump(var n: Integer); override; end; "
    "procedure TMy.Visit(var p: TPoint); var big: array[0..20000] of Integer; begin p.x := p.x * 10; p.y := 7; "
    "big[20000] := 1; end; "
    "function TMy.Step(n: Integer): Integer; begin if n <= 0 then Result := Tag else Result := Relay(Self, n - 1) + 1; end; "
    "procedure TMy.Bump(var n: Integer); begin n := n + 100; end; ";

// Shift runs before Twice in the script, so its entries come first in seen.
TEST(CsInfo, ParametersResultsAndLookups) {
  TTestUnit unit;
  std::vector<std::string> seen;
  unit.Functions["Twice"] = {{"a", "Integer"}, "Float", [&](TProgramInfo& info) {
    // Parameter lookup ignores case: "a" and "A" give the same 21.
    seen.push_back(rtl::VarToStr(info.Value("a")) + "=" + rtl::VarToStr(info.Value("A")));
    info.SetResult(info.Value("a").AsInteger() * 2);
    // A name that is a type yields null rather than a failure.
    EXPECT_EQ(info.Vars("Integer"), nullptr);
    for (const char* name : {"nope", "Twice"}) seen.push_back(Failure([&] { info.Vars(name); }));
    seen.push_back(Failure([&] { info.Func("a"); }));
    seen.push_back(Failure([&] { info.Func("nope"); }));
  }};
  unit.Functions["Shift"] = {{"@p", "TPoint", "d", "Integer"}, "", [&](TProgramInfo& info) {
    IInfoPtr p = info.Vars("p");
    IInfoPtr x = p->Member("x");
    x->SetValue(x->Value().AsInteger() + info.Value("d").AsInteger());
    // A record can't be read with Value; Data gives its slots instead, as below.
    seen.push_back(Failure([&] { info.Value("p"); }));
    seen.push_back(Failure([&] { p->Member("z"); }));
    // SetData must supply exactly the record's two slots.
    seen.push_back(Failure([&] { p->SetData({1}); }));
    // Shift is a procedure, so there is no Result to set.
    seen.push_back(Failure([&] { info.SetResult(1); }));
    seen.push_back(Failure([&] { p->Call(); }));
    const TData data = info.Data("p");
    // After x += 5 the record holds x 6, y 2; SetData then writes 7 and 40, which the script
    // prints.
    seen.push_back(std::to_string(data.size()) + ":" + rtl::VarToStr(data[0]) + "," + rtl::VarToStr(data[1]));
    p->SetData({rtl::Variant(data[0].AsInteger() + 1), rtl::Variant(40)});
  }};
  EXPECT_EQ(RunWith(unit, "var r: TPoint; r.x := 1; r.y := 2; Shift(r, 5); Print(r.x); Print(' '); Print(r.y); "
                      "Print(' '); Print(Twice(21))"),
            "7 40 42");
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "To read a value of complex type \"record Integer, Integer end\" use .Data!",
                      "No member \"z\" found in record \"record Integer, Integer end\"",
                      "Input data of invalid size: 1 instead of 2",
                      "Variable \"Result\" not found",
                      "Operation \"IInfo.Call\" not possible on a symbol of type \"record Integer, Integer end\"!",
                      "2:6,2",
                      "21=21",
                      "Variable \"nope\" not found",
                      ".Vars[] can't handle this symbol: \"Twice(Integer): Float\". Use .Func[] or .Method[] instead",
                      ".Func[] can't handle this symbol: \"a: Integer\". Use .Vars[] instead",
                      "Function/Method \"nope\" not found",
                  }));
}

// Three calls of Visit on one parameter slot take x from 5 to 50, 500, then 5000. The callee's
// 20001-slot array reallocates the stack each time, and the slot still reads right afterwards.
TEST(CsInfo, CallWithARecordVarParameterSurvivesStackGrowth) {
  TTestUnit unit;
  std::string seen;
  unit.Functions["Drive"] = {{"o", "THost", "@total", "Integer"}, "", [&](TProgramInfo& info) {
    IInfoPtr total = info.Vars("total");
    TStack& stack = info.Caller->Stack();
    const int32_t depth = stack.StackPointer();
    const size_t allocated = stack.Allocated();
    IInfoPtr visit = info.Vars("o")->Method("Visit");
    visit->Parameter("p")->Member("x")->SetValue(5);
    // A procedure call returns null.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(visit->Call(), nullptr);
    // Each call leaves the stack pointer where it found it.
    EXPECT_EQ(stack.StackPointer(), depth);
    EXPECT_GT(stack.Allocated(), allocated);  // the callee's locals moved the slots
    IInfoPtr p = visit->Parameter("P");
    seen = rtl::VarToStr(p->Member("x")->Value()) + "," + rtl::VarToStr(p->Member("y")->Value());
    // Through the reference, t goes from 41 to 42.
    total->SetValue(total->Value().AsInteger() + 1);
  }};
  EXPECT_EQ(RunWith(unit, std::string(kMy) + "var t: Integer; var m: TMy; m := TMy.Create; t := 41; Drive(m, t); Print(t); m.Free"),
            "42");
  EXPECT_EQ(seen, "5000,7");
}

// Call with values puts 3 in a temporary slot, so Bump's n + 100 lands there. The Parameter slot,
// never written, still reads 0, and the script's g keeps 11.
TEST(CsInfo, CallWithValuesGivesVarParametersATemporarySlot) {
  TTestUnit unit;
  std::vector<std::string> seen;
  unit.Functions["Poll"] = {{"o", "THost"}, "", [&](TProgramInfo& info) {
    IInfoPtr bump = info.Vars("o")->Method("Bump");
    EXPECT_EQ(bump->Call({rtl::Variant(3)}), nullptr);
    seen.push_back(rtl::VarToStr(bump->Parameter("n")->Value()));
    // Too many values fail, and a record reference can't be given as a value.
    seen.push_back(Failure([&] { bump->Call({rtl::Variant(1), rtl::Variant(2)}); }));
    seen.push_back(Failure([&] { info.Vars("o")->Method("Visit")->Call({rtl::Variant(1)}); }));
    seen.push_back(Failure([&] { bump->Parameter("m"); }));
    seen.push_back(Failure([&] { info.Vars("o")->Method("Nope"); }));
    seen.push_back(Failure([&] { info.Vars("o")->Member("Nope"); }));
  }};
  EXPECT_EQ(RunWith(unit, "var g: Integer; g := 11; " + std::string(kMy) + "var m: TMy; m := TMy.Create; Poll(m); Print(g)"),
            "11");
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "0",
                      "Invalid number of parameters (2 instead of 1) to call function Bump(Integer)",
                      "Use 'Parameter' property to set paramter \"p: record Integer, Integer end\" of Function \"Visit(record Integer, Integer end)\"",
                      "No parameter \"m\" found in function \"Bump(Integer)\"",
                      "Method \"Nope\" not found in class \"THost\"",
                      "\"Nope\" isn't a member of class \"TMy\"",
                  }));
}

TEST(CsInfo, CallsBackDeepInRecursion) {
  TTestUnit unit;
  // Called through a THost variable, Step reaches the override; at n = 0 it returns Tag, which is
  // 5.
  EXPECT_EQ(RunWith(unit, std::string(kMy) + "var h: THost; h := TMy.Create; h.Tag := 5; Print(h.Step(0))"), "5");
  EXPECT_EQ(RunWith(unit, std::string(kMy) + "var m: TMy; m := TMy.Create; m.Tag := 1000; Print(m.Step(300)); m.Free"), "1300");
  // The native stack guard holds across host calls.
  const std::string deep = RunWith(unit, std::string(kMy) + "var m: TMy; m := TMy.Create; Print(m.Step(10000000))");
  // Ten million levels through Relay end the run with the call-depth message.
  EXPECT_NE(deep.find("Maximal call depth exceeded ("), std::string::npos) << deep;
}

// Prop := 21 goes through SetTag, so Tag and Prop both read 42, which the script prints
// afterwards.
TEST(CsInfo, MembersPropertiesAndHostVariables) {
  TTestUnit unit;
  std::vector<std::string> seen;
  unit.Functions["Look"] = {{"o", "THost"}, "", [&](TProgramInfo& info) {
    IInfoPtr o = info.Vars("o");
    o->Member("Prop")->SetValue(21);
    seen.push_back(rtl::VarToStr(o->Member("Tag")->Value()) + "," + rtl::VarToStr(o->Member("Prop")->Value()));
    seen.push_back(o->Obj()->ClassSym().Name);
    IInfoPtr limit = info.Vars("Limit");
    // Two reads of Limit, through the accessor and then through Value, give 1 then 2.
    const rtl::Variant first = limit->Value();
    seen.push_back(rtl::VarToStr(first) + "," + rtl::VarToStr(info.Value("Limit")));
    // Limit has no writer, and later Sink no reader, so each of these fails with the same
    // operation message.
    seen.push_back(Failure([&] { limit->SetValue(1); }));
    // The write to Sink lands in Sunk, which is checked after the run.
    info.SetValue("Sink", 9);
    IInfoPtr rate = info.Vars("Rate");
    rate->SetValue(2.5);  // on a copy: the constant stays
    seen.push_back(rtl::VarToStr(info.Value("Rate")));
    seen.push_back(Failure([&] { info.Value("Sink"); }));
    // An object has no elements.
    seen.push_back(Failure([&] { o->Element({1}); }));
  }};
  EXPECT_EQ(RunWith(unit, "var h: THost; h := THost.Create; Look(h); Print(h.Tag); h.Free"), "42");
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "42,42",
                      "THost",
                      "1,2",
                      "Operation \"IInfo.Value\" not possible on a symbol of type \"Integer\"!",
                      "1,5",
                      "Operation \"IInfo.Value\" not possible on a symbol of type \"Integer\"!",
                      "Operation \"IInfo.Element\" not possible on a symbol of type \"THost\"!",
                  }));
  EXPECT_EQ(unit.Sunk, (std::vector<rtl::Variant>{rtl::Variant(9)}));
}

// The seen entries show t running 1..3 and d, three long, running 0..2. Indexes past either end
// fail, a second index is refused because the element is Integer, and "size" is not a member,
// though low, HIGH and length are accepted in any case.
TEST(CsInfo, ArrayElementsAndBounds) {
  TTestUnit unit;
  std::vector<std::string> seen;
  unit.Functions["Arrays"] = {{"@t", "TTriple", "@d", "TInts"}, "", [&](TProgramInfo& info) {
    IInfoPtr t = info.Vars("t");
    IInfoPtr d = info.Vars("d");
    t->Element({3})->SetValue(30);
    // d[0] becomes d[2] + 1 = 6. The script prints it through s[0], so after d := s the two share
    // their storage.
    d->Element({0})->SetValue(d->Element({2})->Value().AsInteger() + 1);
    for (const IInfoPtr& a : {t, d}) {
      std::string bounds;
      for (const char* name : {"low", "HIGH", "length"}) bounds += rtl::VarToStr(a->Member(name)->Value()) + " ";
      seen.push_back(bounds);
    }
    seen.push_back(Failure([&] { t->Element({4}); }));
    seen.push_back(Failure([&] { t->Element({0}); }));
    seen.push_back(Failure([&] { d->Element({3}); }));
    seen.push_back(Failure([&] { t->Element({1, 1}); }));
    seen.push_back(Failure([&] { t->Member("size"); }));
    seen.push_back(Failure([&] { t->Value(); }));
    // A dynamic array's reference takes only a block of the same slots.
    seen.push_back(Failure([&] { d->SetValue(12345); }));
    // Writing back d's own reference passes.
    EXPECT_EQ(Failure([&] { d->SetValue(d->Value()); }), "");
  }};
  const std::string script =
      "var t: TTriple; var s: array[0..2] of Integer; var d: TInts; s[2] := 5; d := s; Arrays(t, d); "
      "Print(t[3]); Print(' '); Print(s[0]);";
  const std::string out = RunWith(unit, script);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "1 3 3 ",
                      "0 2 3 ",
                      "Upper bound exceeded! Index 0",
                      "Lower bound exceeded! Index 0",
                      "Upper bound exceeded! Index 0",
                      "\"Integer\" is not an array!",
                      "\"size\" isn't a member of class \"array [1..3] of Integer\"",
                      "To read a value of complex type \"array [1..3] of Integer\" use .Data!",
                      "Invalid array reference",
                  }));
  EXPECT_EQ(out, "30 6");
}

// Poke frees its own Self mid-call. The host object stays, the destroy hook has not yet run
// (CleanUps is 0 inside, 1 after), and every later access to the object fails, even calling Poke
// again.
TEST(CsInfo, ObjectsFreedDuringTheirHostCall) {
  TTestUnit unit;
  rtl::TObject host_object;
  std::vector<std::string> seen;
  unit.Poke = [&](TProgramInfo& info, rtl::TObject*& external_object) {
    IInfoPtr self = info.Vars("Self");
    seen.push_back(rtl::VarToStr(info.Value("Tag")));
    info.Func("Free")->Call();
    // The object is out of the table but still allocated for this call.
    seen.push_back(external_object == &host_object ? "kept" : "lost");
    seen.push_back(std::to_string(unit.CleanUps));
    seen.push_back(Failure([&] { info.Value("Tag"); }));
    seen.push_back(Failure([&] { self->Member("Tag"); }));
    seen.push_back(Failure([&] { self->Obj(); }));
    seen.push_back(Failure([&] { info.Func("Poke")->Call(); }));
  };
  // Records whether the constructor was handed the host object.
  unit.Create = [&](TProgramInfo&, rtl::TObject*& external_object) {
    seen.push_back(external_object == &host_object ? "made with host object" : "made");
  };
  unit.Functions["Make"] = {{}, "THost", [&](TProgramInfo& info) {
    // Constructing through the class symbol with host_object attaches it as the new object's
    // ExternalObject.
    IInfoPtr made = info.Vars("THost")->GetConstructor("Create", &host_object)->Call();
    EXPECT_EQ(made->Obj()->ExternalObject, &host_object);
    // Tag 8 is what Poke then reads first.
    made->Member("Tag")->SetValue(8);
    info.SetResult(made->Value());
  }};
  // h.Tag after Poke fails at column 42 and ends the run.
  EXPECT_EQ(RunWith(unit, "var h: THost; h := Make; h.Poke; Print(h.Tag)"), " | Runtime Error: Invalid object reference [line: 1, column: 42]\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"made with host object", "8", "kept", "0", "Invalid object reference",
                                            "Invalid object reference", "Invalid object reference",
                                            "Invalid object reference"}));
  EXPECT_EQ(unit.CleanUps, 1);
}

// c holds the class TMy, so its type name reads TMy and it has no object. Its constructor builds a
// TMy whose Create body sees that class and the host object.
TEST(CsInfo, ConstructorsThroughAClassReference) {
  TTestUnit unit;
  rtl::TObject host_object;
  std::vector<std::string> seen;
  unit.Create = [&](TProgramInfo& info, rtl::TObject*& external_object) {
    seen.push_back(info.ScriptObj->ClassSym().Name + (external_object == &host_object ? " with host object" : ""));
  };
  unit.Functions["Build"] = {{"c", "THostClass"}, "THost", [&](TProgramInfo& info) {
    IInfoPtr c = info.Vars("c");
    seen.push_back(c->TypeSym()->Name);
    EXPECT_EQ(c->Obj(), nullptr);
    IInfoPtr made = c->GetConstructor("Create", &host_object)->Call();
    info.SetResult(made->Value());
  }};
  // h is TMy prints True: the class reference picked the derived class.
  EXPECT_EQ(RunWith(unit, std::string(kMy) + "var h: THost; h := Build(TMy); Print(h is TMy); h.Free"), "True");
  EXPECT_EQ(seen, (std::vector<std::string>{"TMy", "TMy with host object"}));
}

// The first Keep call keeps an accessor and a view of its own. The second finds the kept accessor
// refused, drops that view, and still reads its own a as 2.
TEST(CsInfo, AccessorsAreRefusedAfterTheirCall) {
  TTestUnit unit;
  IInfoPtr kept;
  std::string inner;
  std::unique_ptr<TProgramInfo> own_view;
  unit.Functions["Keep"] = {{"a", "Integer"}, "", [&](TProgramInfo& info) {
    if (kept != nullptr) {
      inner = Failure([&] { kept->Value(); });
      // A view the host made itself and kept goes out of order.
      own_view.reset();
      EXPECT_EQ(info.Value("a").AsInteger(), 2);
    } else {
      // A view built by hand from the call's table and caller.
      own_view = std::make_unique<TProgramInfo>(info.Table, info.Caller);
    }
    kept = info.Vars("a");
  }};
  TCalcScript engine;
  engine.AddUnit(&unit);
  std::unique_ptr<TProgram> program = engine.Compile("Keep(1); Keep(2);");
  program->Execute();
  EXPECT_FALSE(program->Msgs().HasErrors());
  EXPECT_EQ(inner, kInfoOutsideCallbackText);
  // After the run, reading, type lookup and calls through the kept accessor are each refused.
  EXPECT_EQ(Failure([&] { kept->Value(); }), kInfoOutsideCallbackText);
  EXPECT_EQ(Failure([&] { kept->TypeSym(); }), kInfoOutsideCallbackText);
  EXPECT_EQ(Failure([&] { kept->Call(); }), kInfoOutsideCallbackText);
  program.reset();
  // Even with the program destroyed, a write is refused with the same text.
  EXPECT_EQ(Failure([&] { kept->SetValue(3); }), kInfoOutsideCallbackText);
}

// A lookup failure in a handler ends the run with a runtime error at the call, so Print(2) never
// runs.
TEST(CsInfo, HandlerFailuresEndTheRun) {
  TTestUnit unit;
  unit.Functions["Bad"] = {{}, "", [](TProgramInfo& info) { info.Vars("missing"); }};
  EXPECT_EQ(RunWith(unit, "Print(1); Bad; Print(2)"), "1 | Runtime Error: Variable \"missing\" not found [line: 1, column: 11]\n");
}

}  // namespace
}  // namespace cs
