// Host units: items declared in C++ become symbols of every script the
// attached engine compiles; handlers run with the call's view.
#include "calcscript/csunit.h"

#include <gtest/gtest.h>

#include "calcscript/tests/cs_support.h"
#include "calcscript/tests/cs_test_unit.h"

namespace cs {
namespace {

using fixture::RunScript;

// A unit shaped like a tariff calculation's: constants, handled Float and
// Integer variables (one read-only), functions and procedures with value
// parameters, and one unnamed class item.
struct TTariffHost {
  // Host state that the variable handlers read and write.
  double base_coeff = 1.5;
  int32_t risk = 3;
  double user_coefficient = 2.0;
  // Collects the calls of AddCoefficient and SetAnkValue in order, so the test can check their
  // arguments.
  std::vector<std::string> log;

  // Every handler captures this, so the host must outlive every run of the engine the unit is
  // attached to.
  void Declare(TcsUnit& unit) {
    unit.SetUnitName("tariff");
    // AnkValue compares its ValueType with 1, so AsInteger picks the length branch and AsString
    // and AsFloat pick the text branch.
    for (auto [name, value] : {std::pair{"AsString", 0}, {"AsInteger", 1}, {"AsFloat", 2}}) {
      TcsConstant& c = unit.Constants.Add(name);
      c.DataType = "Integer";
      c.Value = value;
    }
    TcsGlobal& base = unit.Variables.Add("BaseCoeff");
    base.DataType = "Float";
    base.OnReadVar = [this](rtl::Variant& value) { value = base_coeff; };
    base.OnWriteVar = [this](const rtl::Variant& value) { base_coeff = value.AsFloat(); };
    TcsGlobal& risk_var = unit.Variables.Add("Risk");
    risk_var.DataType = "Integer";
    risk_var.OnReadVar = [this](rtl::Variant& value) { value = risk; };
    risk_var.OnWriteVar = [this](const rtl::Variant& value) { risk = value.AsInteger(); };
    TcsGlobal& user = unit.Variables.Add("UserCoefficient");
    user.DataType = "Float";
    // UserCoefficient has no OnWriteVar, which makes it read-only; the next test shows that
    // assigning to it stops the compile.
    user.OnReadVar = [this](rtl::Variant& value) { value = user_coefficient; };

    TcsFunction& summ = unit.Functions.Add("Summ");
    summ.SetResultType("Float");
    // Summ has no parameters, so scripts call it without parentheses, as in Summ *
    // UserCoefficient.
    summ.OnEval = [](TProgramInfo& info) { info.SetResult(1000.0); };
    TcsFunction& ank = unit.Functions.Add("AnkValue");
    ank.Parameters.Add("ValueName", "String");
    ank.Parameters.Add("ValueType", "Integer");
    ank.SetResultType("Variant");
    ank.OnEval = [](TProgramInfo& info) {
      const std::string name = rtl::VarToStr(info.Param(0));
      // AnkValue('car', AsInteger) gives 3, the length of 'car', and AnkValue('x', AsString) gives
      // "answer x".
      if (info.Param(1).AsInteger() == 1) {
        info.SetResult(static_cast<int32_t>(name.size()));
      } else {
        info.SetResult("answer " + name);
      }
    };
    TcsFunction& risk_is = unit.Functions.Add("Risk_IS");
    risk_is.Parameters.Add("rsk", "Integer");
    risk_is.SetResultType("Boolean");
    risk_is.OnEval = [](TProgramInfo& info) { info.SetResult(info.Param(0).AsInteger() == 7); };
    // AddCoefficient has no result type, so it is a procedure, and it multiplies the host's
    // coefficient: 2.0 times 1.5 gives 3.0.
    TcsFunction& add = unit.Functions.Add("AddCoefficient");
    add.Parameters.Add("DisplayName", "String");
    add.Parameters.Add("Value", "Float");
    add.OnEval = [this](TProgramInfo& info) {
      log.push_back(rtl::VarToStr(info.Param(0)));
      user_coefficient *= info.Param(1).AsFloat();
    };
    TcsFunction& set = unit.Functions.Add("SetAnkValue");
    set.Parameters.Add("ValueName", "String");
    set.Parameters.Add("Value", "Variant");
    set.OnEval = [this](TProgramInfo& info) {
      log.push_back(rtl::VarToStr(info.Param(0)) + "=" + rtl::VarToStr(info.Param(1)));
    };
    // MsgBox has no OnEval, and the run shows that calling it adds no message.
    unit.Functions.Add("MsgBox").Parameters.Add("Mess", "String");
    // An item with no name and no ancestor set.
    unit.Classes.Add();
  }
};

TEST(CsUnit, TariffUnitIsSeenByEveryScript) {
  TCalcScript engine;
  TTariffHost host;
  TcsUnit unit;
  host.Declare(unit);
  unit.SetScript(&engine);
  // Trace: BaseCoeff becomes 1.5*2+2 = 5, Risk becomes 4, UserCoefficient becomes 3, and 'car=3'
  // is logged. Then 1000*3 prints 3000 and AnkValue('x', 0) prints "answer x". Risk_IS(7) is true
  // and tariff.Risk_IS(4) is false, so " yes" prints; the unit name also qualifies a call.
  const auto run = RunScript(engine,
                             "BaseCoeff := BaseCoeff * 2 + AsFloat;\n"
                             "Risk := Risk + 1;\n"
                             "AddCoefficient('age', 1.5);\n"
                             "SetAnkValue('car', AnkValue('car', AsInteger));\n"
                             "MsgBox('ignored');\n"
                             "Print(Summ * UserCoefficient); Print(' ' + AnkValue('x', AsString));\n"
                             "if Risk_IS(7) and not tariff.Risk_IS(Risk) then Print(' yes');");
  EXPECT_EQ(run.Messages(), "");
  // Print joins values with no separator, so the spaces come from the script's own string
  // literals.
  EXPECT_EQ(run.output, "3000 answer x yes");
  EXPECT_DOUBLE_EQ(host.base_coeff, 5.0);
  EXPECT_EQ(host.risk, 4);
  EXPECT_EQ(host.log, (std::vector<std::string>{"age", "car=3"}));
  // The unnamed class item derives from TObject, and says so now.
  EXPECT_EQ(unit.Classes.Items(0).Ancestor, "TObject");
}

// Sink has only a writer, so it is write-only, the mirror of UserCoefficient.
TEST(CsUnit, ReadOnlyAndWriteOnlyVariablesStopTheCompile) {
  TCalcScript engine;
  TTariffHost host;
  TcsUnit unit;
  host.Declare(unit);
  TcsGlobal& sink = unit.Variables.Add("Sink");
  sink.DataType = "Integer";
  sink.OnWriteVar = [](const rtl::Variant&) {};
  unit.SetScript(&engine);
  // The error points at the ":=" in column 17, just past the 15-letter name and a blank.
  EXPECT_EQ(RunScript(engine, "UserCoefficient := 2;").Messages(),
            "Syntax Error: Can't assign a value to the left-side argument! [line: 1, column: 17]\n");
  // The assignment to Sink passes, and the error points at the read of Sink inside Print, in
  // column 18.
  EXPECT_EQ(RunScript(engine, "Sink := 1; Print(Sink);").Messages(),
            "Syntax Error: Variable \"Sink\" is write-only [line: 1, column: 18]\n");
}


// --- generation failures ---

// The message a compilation with a unit built by declare ends with.
std::string GenerationMessage(const std::function<void(TcsUnit&)>& declare) {
  // Engine and unit live only for this call. Compiling any script makes the engine generate the
  // unit's symbols, so a bad declaration shows up as the compile's message.
  TCalcScript engine;
  TcsUnit unit;
  unit.SetUnitName("u");
  declare(unit);
  unit.SetScript(&engine);
  return RunScript(engine, "Print(1)").Messages();
}

// Adds a class item with the given ancestor and returns it for further setup.
TcsClass& AddClass(TcsUnit& unit, const std::string& name, const std::string& ancestor) {
  TcsClass& cls = unit.Classes.Add(name);
  cls.Ancestor = ancestor;
  return cls;
}

// Each failure is wrapped by the failing item's kind and quoted name, then by the unit's, so an
// item nested in another, such as a record member, gets two prefixes. Names compare regardless of
// case, as Calc and calc, a and A, and X and x show.
TEST(CsUnit, GenerationFailuresComeWrapped) {
  struct Case {
    std::function<void(TcsUnit&)> declare;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[](TcsUnit& u) { u.Functions.Add(""); }, "TcsFunction: \"\" -- Name property mustn't be empty!"},
      {[](TcsUnit& u) {
         // The second name differs only in case and is reported as already existing.
         u.Functions.Add("Calc");
         u.Functions.Add("calc");
       },
       "TcsFunction: \"calc\" -- Name \"calc\" already exists!"},
      {[](TcsUnit& u) {
         TcsFunction& f = u.Functions.Add("F");
         f.Parameters.Add("a", "Integer");
         f.Parameters.Add("A", "String");
       },
       "TcsFunction: \"F\" -- Parameter name \"A\" already exists"},
      {[](TcsUnit& u) { u.Functions.Add("F").SetResultType("TNope"); },
       "TcsFunction: \"F\" -- Type \"TNope\" unknown"},
      {[](TcsUnit& u) { u.Functions.Add("F").Parameters.Add("a", "TNope"); },
       "TcsFunction: \"F\" -- Type \"TNope\" not found for parameter \"a\" of function \"F\""},
      {[](TcsUnit& u) { u.Constants.Add("C").DataType = "TNope"; }, "TcsConstant: \"C\" -- DataType \"TNope\" not found"},
      {[](TcsUnit& u) {
         TcsGlobal& g = u.Variables.Add("G");
         g.DataType = "Integer";
         g.AutoInstantiate = true;
       },
       "TcsGlobal: \"G\" -- AutoInstantiate is true but DataType \"Integer\" isn't a class"},
      {[](TcsUnit& u) {
         TcsRecord& r = u.Records.Add("TRec");
         r.Members.Add("a").DataType = "Integer";
         r.Members.Add("b").DataType = "Integer";
         u.Variables.Add("G").DataType = "TRec";
       },
       "TcsGlobal: \"G\" -- Host variable \"G\" can't be of type \"TRec\""},
      {[](TcsUnit& u) {
         TcsArray& a = u.Arrays.Add("TList");
         a.DataType = "Integer";
         // HighBound -1 makes the array open, and an open array can't be the type of a host
         // variable.
         a.HighBound = -1;
         u.Variables.Add("G").DataType = "TList";
       },
       "TcsGlobal: \"G\" -- Host variable \"G\" can't be of type \"TList\""},
      {[](TcsUnit& u) {
         TcsArray& a = u.Arrays.Add("TA");
         a.DataType = "Integer";
         // The bounds default to 0 .. 0, as the display of TNew below shows, so LowBound 1 exceeds
         // HighBound.
         a.LowBound = 1;
       },
       "TcsArray: \"TA\" -- LowBound is higher than HighBound"},
      // A type declared later is generated on demand; its own failure is
      // wrapped once, by itself.
      {[](TcsUnit& u) {
         // TA needs TRec, which is generated when first needed; its failure carries only the
         // TcsRecord and TcsMember prefixes, with no TcsArray prefix added.
         u.Arrays.Add("TA").DataType = "TRec";
         u.Records.Add("TRec").Members.Add("m").DataType = "TNope";
       },
       "TcsRecord: \"TRec\" -- TcsMember: \"m\" -- DataType \"TNope\" not found"},
      {[](TcsUnit& u) { u.Records.Add("TRec").Members.Add("self").DataType = "TRec"; },
       "TcsRecord: \"TRec\" -- TcsMember: \"self\" -- Circular reference to symbol \"TRec\""},
      {[](TcsUnit& u) { u.Classes.Add("TObject"); }, "TcsClass: \"TObject\" -- Class already defined"},
      {[](TcsUnit& u) {
         // Two unnamed class items collide in the same way a repeated class name does.
         u.Classes.Add();
         u.Classes.Add();
       },
       "TcsClass: \"\" -- Class already defined"},
      {[](TcsUnit& u) {
         // The message shows the clashing array with its default bounds, [0..0].
         u.Arrays.Add("TX").DataType = "Integer";
         u.Classes.Add("TX");
       },
       "TcsClass: \"TX\" -- The class \"TX\" is already used for another symbol array [0..0] of Integer"},
      {[](TcsUnit& u) { AddClass(u, "TA", "TNope"); }, "TcsClass: \"TA\" -- Superclass \"TNope\" not found"},
      // A forward ancestor needs its class item; mutual or own ancestry is
      // a cycle.
      {[](TcsUnit& u) {
         u.Forwards.Add("TF");
         AddClass(u, "TA", "TF");
       },
       "TcsClass: \"TA\" -- Superclass \"TF\" not found"},
      {[](TcsUnit& u) {
         // Generating TA needs TB, whose ancestor TA is still in progress, so the cycle is
         // reported on TB.
         u.Forwards.Add("TA");
         u.Forwards.Add("TB");
         AddClass(u, "TA", "TB");
         AddClass(u, "TB", "TA");
       },
       "TcsClass: \"TB\" -- Circular reference to symbol \"TA\""},
      {[](TcsUnit& u) { AddClass(u, "TA", "TA"); }, "TcsClass: \"TA\" -- Circular reference to symbol \"TA\""},
      {[](TcsUnit& u) {
         TcsClass& c = u.Classes.Add("TA");
         c.Fields.Add("X").DataType = "Integer";
         c.Fields.Add("x").DataType = "Integer";
       },
       "TcsClass: \"TA\" -- TcsField: \"x\" -- Name \"x\" already exists!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GenerationMessage(c.declare), "Error: TcsUnit: \"u\" -- " + c.message + "\n");
  }
  // The unit reaches the engine with an empty name, so the message carries no TcsUnit prefix.
  EXPECT_EQ(GenerationMessage([](TcsUnit& u) { u.SetScript(nullptr), u.SetUnitName(""); }),
            "Error: Property TcsUnit.UnitName is undefined!\n");
}

// Property accessors are checked as a script's property declaration is.
TEST(CsUnit, PropertyAccessorsMustFit) {
  struct Case {
    std::string read, write, type;
    bool indexed;
    std::string message;
  };
  // Against TList: an indexed read needs a method whose result fits the property's type. An
  // indexed write needs a procedure taking the index and then a value of that type, so SetCount,
  // with one parameter, fails on its count. An accessor name is looked up among fields and methods
  // only, so the property Other can't serve.
  const std::vector<Case> cases = {
      {"Nope", "", "Integer", false, "ReadAccess \"Nope\" not found"},
      {"", "Nope", "Integer", false, "WriteAccess \"Nope\" not found"},
      {"FText", "", "Integer", false, "Field/method \"FText\" has an incompatible type"},
      {"FCount", "", "Integer", true, "Function expected"},
      {"GetItem", "", "Integer", false, "Field/method \"GetItem\" has an incompatible type"},
      {"GetItem", "", "String", true, "Field/method \"GetItem\" has an incompatible type"},
      {"", "GetItem", "Integer", true, "Procedure expected"},
      {"", "SetCount", "Integer", true, "Method \"SetCount\" has a wrong number of arguments"},
      {"", "SetItem", "String", true, "Field/method \"SetItem\" has an incompatible type"},
      {"Other", "", "Integer", false, "Field/method \"Other\" not found!"},
  };
  for (const Case& c : cases) {
    const std::string message = GenerationMessage([&c](TcsUnit& u) {
      TcsClass& cls = u.Classes.Add("TList");
      cls.Fields.Add("FCount").DataType = "Integer";
      cls.Fields.Add("FText").DataType = "String";
      TcsMethod& get = cls.Methods.Add("GetItem");
      get.Parameters.Add("i", "Integer");
      get.SetResultType("Integer");
      cls.Methods.Add("SetCount").Parameters.Add("n", "Integer");
      TcsMethod& set = cls.Methods.Add("SetItem");
      set.Parameters.Add("i", "Integer");
      set.Parameters.Add("v", "Integer");
      // Other is a valid property and stays the same in every case, so only P decides the message.
      TcsProperty& other = cls.Properties.Add("Other");
      other.DataType = "Integer";
      other.ReadAccess = "FCount";
      TcsProperty& p = cls.Properties.Add("P");
      p.DataType = c.type;
      p.ReadAccess = c.read;
      p.WriteAccess = c.write;
      if (c.indexed) p.Parameters.Add("i", "Integer");
    });
    EXPECT_EQ(message, "Error: TcsUnit: \"u\" -- TcsClass: \"TList\" -- TcsProperty: \"P\" -- " + c.message + "\n")
        << c.read << c.write;
  }
}


// --- scripts using every kind of item ---

// Each case plainly and with coOptimize, on engine.
void RunCases(TCalcScript& engine, const std::vector<fixture::ScriptCase>& cases) {
  for (const fixture::ScriptCase& c : cases) {
    for (bool optimize : {false, true}) {
      const auto run = RunScript(engine, c.source, optimize);
      EXPECT_EQ(run.output, c.output) << c.source;
      EXPECT_EQ(run.Messages(), c.messages) << c.source;
    }
  }
}

// A host object that counts its instances.
struct THostObject : rtl::TObject {
  // The constructor increments the counter and the destructor decrements it, so a count of 0 after
  // the runs means every host object was deleted.
  explicit THostObject(int& alive, std::string text = "") : Alive(alive), Text(std::move(text)) { ++Alive; }
  ~THostObject() override { --Alive; }
  int& Alive;
  std::string Text;
};

// Gives "(none)" for nullptr or for an object of another type.
std::string TextOf(rtl::TObject* object) {
  auto* host = dynamic_cast<THostObject*>(object);
  return host != nullptr ? host->Text : "(none)";
}

struct TZooHost {
  // Counts how many times TAnimal's OnCleanUp has run.
  int alive = 0;
  int clean_ups = 0;

  void Declare(TcsUnit& unit) {
    unit.SetUnitName("zoo");
    // A class whose ancestor comes later, completed through a forward.
    unit.Forwards.Add("TAnimal");
    TcsClass& dog = AddClass(unit, "TDog", "TAnimal");
    dog.Fields.Add("Tricks").DataType = "Integer";
    TcsMethod& speak_dog = dog.Methods.Add("Speak");
    speak_dog.SetResultType("String");
    speak_dog.Attributes = maOverride;
    speak_dog.OnEval = [](TProgramInfo& info, rtl::TObject*& self) { info.SetResult("woof " + TextOf(self)); };

    TcsClass& animal = unit.Classes.Add("TAnimal");
    animal.Fields.Add("Name").DataType = "String";
    animal.Fields.Add("Legs").DataType = "Integer";
    // The test checks that the script object's ExternalObject is already null when this runs, and
    // the handler itself deletes the host object.
    animal.OnCleanUp = [this](TScriptObj& object, rtl::TObject* external_object) {
      EXPECT_EQ(object.ExternalObject, nullptr);
      ++clean_ups;
      delete external_object;
    };
    TcsMethod& create = animal.Methods.Add("Create");
    create.Kind = TMethodKind::mkConstructor;
    create.Parameters.Add("Text", "String");
    // self is passed by reference, so the new host object becomes the script object's external
    // object.
    create.OnEval = [this](TProgramInfo& info, rtl::TObject*& self) {
      self = new THostObject(alive, rtl::VarToStr(info.Param(0)));
    };
    TcsMethod& speak = animal.Methods.Add("Speak");
    speak.SetResultType("String");
    speak.Attributes = maVirtual;
    speak.OnEval = [](TProgramInfo& info, rtl::TObject*& self) { info.SetResult("... " + TextOf(self)); };
    TcsMethod& rename = animal.Methods.Add("Rename");
    rename.Parameters.Add("Text", "String");
    // Deletes the old host object before storing its replacement, keeping alive balanced;
    // "d.Rename('max')" then makes Speak print "woof max".
    rename.OnEval = [this](TProgramInfo& info, rtl::TObject*& self) {
      delete self;
      self = new THostObject(alive, rtl::VarToStr(info.Param(0)));
    };
    TcsMethod& kind = animal.Methods.Add("Kingdom");
    kind.Kind = TMethodKind::mkClassFunction;
    kind.SetResultType("String");
    // Called through the class, self is null, so TAnimal.Create('x').Kingdom, reached as
    // a.Kingdom, prints "animalia".
    kind.OnEval = [](TProgramInfo& info, rtl::TObject*& self) {
      info.SetResult(self == nullptr ? "animalia" : "object?");
    };

    // An array of a record declared later, whose member is a record
    // declared later still.
    TcsArray& pairs = unit.Arrays.Add("TPairs");
    pairs.DataType = "TPair";
    pairs.LowBound = 1;
    pairs.HighBound = 3;
    // HighBound -1 makes TList an open array, and the script assigns a fixed array[0..1] to it.
    TcsArray& list = unit.Arrays.Add("TList");
    list.DataType = "Integer";
    list.HighBound = -1;
    TcsRecord& pair = unit.Records.Add("TPair");
    pair.Members.Add("Key").DataType = "String";
    pair.Members.Add("Pos").DataType = "TPoint";
    TcsRecord& point = unit.Records.Add("TPoint");
    point.Members.Add("X").DataType = "Integer";
    point.Members.Add("Y").DataType = "Integer";

    TcsFunction& swap = unit.Functions.Add("Swap");
    // The third argument true makes a var parameter, so SetParam writes back into the caller's
    // variables: Swap turns a=1, b=2 into 2 and 1.
    swap.Parameters.Add("a", "Integer", true);
    swap.Parameters.Add("b", "Integer", true);
    swap.OnEval = [](TProgramInfo& info) {
      const rtl::Variant a = info.Param(0);
      info.SetParam(0, info.Param(1));
      info.SetParam(1, a);
    };
    TcsFunction& shout = unit.Functions.Add("Shout");
    // A fourth argument of false makes the parameter const, as the declaration text "const c :
    // Float" shows.
    shout.Parameters.Add("s", "String", true, false);
    shout.SetResultType("String");
    shout.OnEval = [](TProgramInfo& info) { info.SetResult(rtl::VarToStr(info.Param(0)) + "!"); };
    TcsFunction& move = unit.Functions.Add("MoveRight");
    // The run below expects Pos.X to go from 0 to 1 while Y keeps 5, so their sum prints 6.
    move.Parameters.Add("p", "TPoint", true);
    move.OnEval = [](TProgramInfo& info) { info.SetParam(0, info.Param(0).AsInteger() + 1); };

    TcsConstant& two = unit.Constants.Add("Two");
    two.DataType = "Integer";
    // Value is given as a string, and ConstantsKeepTheValueAsGiven checks that it stays a String.
    two.Value = "2";
    unit.Variables.Add("Total").DataType = "Integer";
    unit.Variables.Add("Pet").DataType = "TAnimal";
    TcsGlobal& zoo_keeper = unit.Variables.Add("Keeper");
    zoo_keeper.DataType = "TAnimal";
    // The engine creates Keeper through OnInstantiate for each run, and the host object goes with
    // the run.
    zoo_keeper.AutoInstantiate = true;
    zoo_keeper.AutoDestroyExternalObject = true;
    zoo_keeper.OnInstantiate = [this](rtl::TObject*& object) { object = new THostObject(alive, "keeper"); };
  }
};

TEST(CsUnit, ScriptsUseTypesDeclaredByTheHost) {
  TCalcScript engine;
  TZooHost host;
  TcsUnit unit;
  host.Declare(unit);
  unit.SetScript(&engine);
  // Expected outputs: 4+7 gives Rex11; a script class overrides the host's virtual Speak; "k6139"
  // is the key k, then X+Y = 1+5, then low 1, high 3 and l[1] = 9.
  RunCases(engine, {
      {"var d: TDog; d := TDog.Create('rex'); d.Name := 'Rex'; d.Legs := 4; d.Tricks := 7; "
       "Print(d.Name + IntToStr(d.Legs + d.Tricks)); Print(' ' + d.Speak); d.Rename('max'); Print(' ' + d.Speak); "
       "d.Free",
       "Rex11 woof rex woof max"},
      {"type TCat = class(TAnimal) function Speak: String; override; end; "
       "function TCat.Speak: String; begin Result := 'meow ' + Name; end; "
       "var a: TAnimal; a := TCat.Create('tom'); a.Name := 'Tom'; Print(a.Speak); a.Free; "
       "a := TAnimal.Create('x'); Print(' ' + a.Speak); Print(' ' + a.Kingdom); a.Free",
       "meow Tom ... x animalia"},
      {"var p: TPairs; var q: TPoint; p[3].Key := 'k'; p[3].Pos.Y := 5; q := p[3].Pos; MoveRight(q); "
       "p[3].Pos := q; Print(p[3].Key); Print(p[3].Pos.X + p[3].Pos.Y); Print(p.low); Print(p.high); "
       "var l: TList; var s: array[0..1] of Integer; s[1] := 9; l := s; Print(l[1])",
       "k6139"},
      {"var a, b: Integer; a := 1; b := 2; Swap(a, b); Print(a); Print(b); Print(Shout('abc')); Print(Two)", "21abc!2"},
  });
  // Every host object made by constructors, Rename or Keeper was deleted, across both the plain
  // and the optimized runs.
  EXPECT_EQ(host.alive, 0);
  EXPECT_GT(host.clean_ups, 0);
}

// Probe reaches the constant through the symbol table of the call's view.
TEST(CsUnit, ConstantsKeepTheValueAsGiven) {
  TCalcScript engine;
  TZooHost host;
  TcsUnit unit;
  host.Declare(unit);
  TcsFunction& probe = unit.Functions.Add("Probe");
  rtl::Variant seen;
  probe.OnEval = [&seen](TProgramInfo& info) {
    seen = static_cast<TConstSymbol*>(info.Table.FindSymbol("Two"))->Data[0];
  };
  unit.SetScript(&engine);
  EXPECT_EQ(RunScript(engine, "Probe").Messages(), "");
  // Data[0] holds the variant exactly as set, a String, not an Integer converted from the declared
  // DataType.
  EXPECT_EQ(seen.Type(), rtl::VarType::String);
  EXPECT_EQ(rtl::VarToStr(seen), "2");
}

// Globals live with the compiled program, so Total counts 1, 2 across two Execute calls, yet a
// fresh compile starts at 0 again. Objects are rebuilt per run, so Guest.Tricks prints 1 each
// time.
TEST(CsUnit, GlobalsPersistPerCompilationAndObjectsPerRun) {
  TCalcScript engine;
  TZooHost host;
  TcsUnit unit;
  host.Declare(unit);
  // An auto-instantiated variable whose host cleans up itself.
  TcsGlobal& guest = unit.Variables.Add("Guest");
  guest.DataType = "TDog";
  guest.AutoInstantiate = true;
  int guest_clean_ups = 0;
  // Guest has no OnInstantiate, so no host object exists, and its cleanup receives null.
  guest.OnCleanUp = [&guest_clean_ups](TScriptObj& object, rtl::TObject* external_object) {
    EXPECT_EQ(object.ExternalObject, nullptr);
    EXPECT_EQ(external_object, nullptr);
    ++guest_clean_ups;
  };
  unit.SetScript(&engine);
  std::unique_ptr<TProgram> program = engine.Compile(
      "Total := Total + 1; Print(Total); Print(Pet = nil); Pet := TAnimal.Create('p'); "
      "Print(Keeper.Speak); Print(Keeper = Keeper); Guest.Tricks := Guest.Tricks + 1; Print(Guest.Tricks);");
  ASSERT_EQ(fixture::Collect(*program).Messages(), "");
  int runs = 0;
  // Each run prints Total, then True for Pet = nil, then "... keeper", then True for Keeper =
  // Keeper, then Guest.Tricks.
  for (const char* expected : {"1True... keeperTrue1", "2True... keeperTrue1"}) {
    program->Execute();
    ++runs;
    EXPECT_EQ(fixture::Collect(*program).Messages(), "");
    EXPECT_EQ(program->GetResult()->GetText(), expected);
    // The keeper's and the pet's host objects went with the run, the
    // guest once per run.
    EXPECT_EQ(host.alive, 0);
    EXPECT_EQ(guest_clean_ups, runs);
  }
  // A new compile gets fresh globals, so Total prints 1.
  EXPECT_EQ(RunScript(engine, "Total := Total + 1; Print(Total)").output, "1");
}

// Any exception thrown from a handler, whether from the script library or from the C++ standard
// library, ends the run as a runtime error at the call. "HostFails" starts in column 11, right
// after the 10 characters "Print(1); ".
TEST(CsUnit, HandlerFailuresEndTheRun) {
  TCalcScript engine;
  TcsUnit unit;
  unit.SetUnitName("failing");
  unit.Functions.Add("HostFails").OnEval = [](TProgramInfo&) { throw rtl::EConvertError("bad answer"); };
  unit.Functions.Add("LibraryFails").OnEval = [](TProgramInfo&) { throw std::out_of_range("vector index"); };
  unit.SetScript(&engine);
  const auto host = RunScript(engine, "Print(1); HostFails; Print(2)");
  EXPECT_EQ(host.output, "1");
  EXPECT_EQ(host.Messages(), "Runtime Error: bad answer [line: 1, column: 11]\n");
  EXPECT_TRUE(host.execution_errors);
  // The script's except block does not catch the handler's exception: 'caught' and 2 never print,
  // and the error points at column 15.
  const auto library = RunScript(engine, "Print(1); try LibraryFails; except Print('caught'); end; Print(2)");
  EXPECT_EQ(library.output, "1");
  EXPECT_EQ(library.Messages(), "Runtime Error: vector index [line: 1, column: 15]\n");
  EXPECT_TRUE(library.execution_errors);
}


// user depends on base for TMoney, and user is attached first.
TEST(CsUnit, NameScriptAndDependencies) {
  TcsUnit base;
  base.SetUnitName("base");
  TcsRecord& money = base.Records.Add("TMoney");
  money.Members.Add("Amount").DataType = "Float";
  TcsUnit user;
  user.SetUnitName("user");
  user.SetDependencies({"base"});
  TcsFunction& cents = user.Functions.Add("Cents");
  cents.Parameters.Add("m", "TMoney", true);
  cents.SetResultType("Integer");
  cents.OnEval = [](TProgramInfo& info) { info.SetResult(static_cast<int32_t>(info.Param(0).AsFloat() * 100)); };
  {
    TCalcScript engine;
    user.SetScript(&engine);
    base.SetScript(&engine);
    // While attached to an engine, a unit refuses a new name, and its old name stays.
    EXPECT_THROW(user.SetUnitName("other"), rtl::Exception);
    EXPECT_EQ(user.UnitName(), "user");
    const auto run = RunScript(engine, "var m: base.TMoney; m.Amount := 1.25; Print(user.Cents(m))");
    EXPECT_EQ(run.Messages(), "");
    EXPECT_EQ(run.output, "125");
  }
  // The engine went: the units know, and may be renamed again.
  EXPECT_EQ(user.Script(), nullptr);
  user.SetUnitName("other");
  EXPECT_EQ(user.UnitName(), "other");
}

// Display texts follow script declaration syntax. An array with default bounds shows [0 .. 0] with
// an empty element type, and a class with no ancestor shows TObject.
TEST(CsUnit, ItemsShowDeclarations) {
  TcsUnit unit;
  TcsFunction& f = unit.Functions.Add("Calc");
  f.Parameters.Add("a", "Integer");
  f.Parameters.Add("b", "String", true);
  f.Parameters.Add("c", "Float", true, false);
  f.SetResultType("Float");
  TcsArray& fixed = unit.Arrays.Add("TFixed");
  fixed.DataType = "Integer";
  fixed.HighBound = 4;
  TcsArray& open = unit.Arrays.Add("TOpen");
  open.DataType = "String";
  open.HighBound = -1;
  TcsConstant& c = unit.Constants.Add("Two");
  c.DataType = "Integer";
  c.Value = "2";
  TcsClass& cls = unit.Classes.Add("TList");
  TcsMethod& m = cls.Methods.Add("Count");
  m.Kind = TMethodKind::mkClassProcedure;
  TcsProperty& items = cls.Properties.Add("Items");
  items.DataType = "Integer";
  items.ReadAccess = "GetItem";
  items.Parameters.Add("i", "Integer");
  // Items is indexed, so it can be the default property.
  items.SetIsDefault(true);
  TcsProperty& size = cls.Properties.Add("Size");
  size.DataType = "Integer";
  size.WriteAccess = "SetSize";
  // Size has no parameters, so marking it as default has no effect, as the check below shows.
  size.SetIsDefault(true);
  const std::vector<std::pair<std::string, std::string>> shown = {
      {f.GetDisplayName(), "function Calc(a : Integer; var b : String; const c : Float) : Float;"},
      {unit.Functions.Add("Log").GetDisplayName(), "procedure Log;"},
      {fixed.GetDisplayName(), "TFixed = array [0 .. 4] of Integer"},
      {open.GetDisplayName(), "TOpen = array of String"},
      {unit.Arrays.Add("TNew").GetDisplayName(), "TNew = array [0 .. 0] of "},
      {c.GetDisplayName(), "const Two: Integer = 2"},
      {unit.Forwards.Add("TList").GetDisplayName(), "type TList = class;"},
      {cls.GetDisplayName(), "TList (TObject)"},
      {unit.Records.Add("TRec").GetDisplayName(), "Record TRec"},
      {m.GetDisplayName(), "class procedure Count;"},
      {items.GetDisplayName(), "property Items[i : Integer]: Integer read GetItem; default;"},
      {size.GetDisplayName(), "property Size: Integer write SetSize;"},
  };
  for (const auto& [text, expected] : shown) EXPECT_EQ(text, expected);

  // A result type turns procedures into functions and back.
  m.SetResultType("Integer");
  // Setting a result type turns a class procedure into a class function, and clearing it turns the
  // function back.
  EXPECT_EQ(m.Kind, TMethodKind::mkClassFunction);
  m.SetResultType("");
  EXPECT_EQ(m.Kind, TMethodKind::mkClassProcedure);
  // A constructor keeps its kind whatever result type it is given.
  m.Kind = TMethodKind::mkConstructor;
  m.SetResultType("Integer");
  EXPECT_EQ(m.Kind, TMethodKind::mkConstructor);
  // One default property per class, and only an indexed one.
  EXPECT_TRUE(items.IsDefault());
  EXPECT_FALSE(size.IsDefault());
  // Making another indexed property the default takes the default away from Items, since a class
  // has only one.
  TcsProperty& other = cls.Properties.Add("Other");
  other.Parameters.Assign(items.Parameters);
  other.SetIsDefault(true);
  EXPECT_TRUE(other.IsDefault());
  EXPECT_FALSE(items.IsDefault());
  // Without parameters the property stops counting as default.
  other.Parameters.Clear();
  EXPECT_FALSE(other.IsDefault());
}

// The default property given by the host must end up on the class symbol, with its read accessor
// resolved to the class's own member GetItem.
TEST(CsUnit, IndexedDefaultPropertyReachesItsClass) {
  TCalcScript engine;
  TcsUnit unit;
  unit.SetUnitName("u");
  TcsClass& cls = unit.Classes.Add("TList");
  TcsMethod& get = cls.Methods.Add("GetItem");
  get.Parameters.Add("i", "Integer");
  get.SetResultType("String");
  TcsProperty& items = cls.Properties.Add("Items");
  items.DataType = "String";
  items.ReadAccess = "GetItem";
  items.Parameters.Add("i", "Integer");
  items.SetIsDefault(true);
  unit.SetScript(&engine);
  std::unique_ptr<TProgram> program = engine.Compile("var l: TList;");
  ASSERT_EQ(fixture::Collect(*program).Messages(), "");
  auto* list = dynamic_cast<TClassSymbol*>(program->RootTable->FindSymbol("TList"));
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->DefaultProperty, nullptr);
  EXPECT_EQ(list->DefaultProperty->Name, "Items");
  // ReadSym must be the very member symbol found in the class's member table.
  EXPECT_EQ(list->DefaultProperty->ReadSym, list->Members->FindSymbol("GetItem"));
}

// The unit the fuzzer and the benchmarks register.
TEST(CsUnit, TestUnitServesScripts) {
  // The shared test unit, registered as Test, and its host state.
  fixture::TTestHost host;
  TcsUnit unit;
  host.Declare(unit);
  TCalcScript engine;
  unit.SetScript(&engine);
  // The second case recurses 300 levels deep, and each HostF call must read its own argument.
  RunCases(engine, {{"var a, b: Variant; var box: THostBox; a := 1; b := 'two'; HostSwap(a, b); Print(a); Print(b); "
                     "HostText := HostText + 'x'; Print(HostText); Print(Test.HostF(0.25) + HostF(3)); "
                     "box := THostBox.Create; box.Put('ab'); box.Put('c'); box.Size := 3; Print(box.Text); "
                     "Print(box.Size); box.Free",
                     "two1x3,5abc3"},
                    // Host calls deep in a recursion each see their own call.
                    {"function Deep(n: Integer): Float; begin if n = 0 then Result := HostF(n) "
                     "else Result := Deep(n - 1) + HostF(n); end; Print(Deep(300))",
                     "45150,5"}});
  // The script writes HostCounter through the unit, and the result is seen on the host's Counter.
  EXPECT_EQ(RunScript(engine, "HostCounter := HostCounter + HostTwo; Print(HostCounter)").output, "2");
  EXPECT_EQ(host.Counter, 2);
}

}  // namespace
}  // namespace cs
