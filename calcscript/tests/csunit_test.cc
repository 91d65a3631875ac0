// Host units: items declared in C++ become symbols of every script the
// attached engine compiles; handlers run with the call's view.
#include "calcscript/csunit.h"

#include <gtest/gtest.h>

#include "calcscript/tests/cs_support.h"

namespace cs {
namespace {

using fixture::RunScript;

// A unit shaped like a tariff calculation's: constants, handled Float and
// Integer variables (one read-only), functions and procedures with value
// parameters, and one unnamed class item.
struct TTariffHost {
  double base_coeff = 1.5;
  int32_t risk = 3;
  double user_coefficient = 2.0;
  std::vector<std::string> log;

  void Declare(TcsUnit& unit) {
    unit.SetUnitName("tariff");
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
    user.OnReadVar = [this](rtl::Variant& value) { value = user_coefficient; };

    TcsFunction& summ = unit.Functions.Add("Summ");
    summ.SetResultType("Float");
    summ.OnEval = [](TProgramInfo& info) { info.SetResult(1000.0); };
    TcsFunction& ank = unit.Functions.Add("AnkValue");
    ank.Parameters.Add("ValueName", "String");
    ank.Parameters.Add("ValueType", "Integer");
    ank.SetResultType("Variant");
    ank.OnEval = [](TProgramInfo& info) {
      const std::string name = rtl::VarToStr(info.GetValue("ValueName"));
      if (info.GetValue("ValueType").AsInteger() == 1) {
        info.SetResult(static_cast<int32_t>(name.size()));
      } else {
        info.SetResult("answer " + name);
      }
    };
    TcsFunction& risk_is = unit.Functions.Add("Risk_IS");
    risk_is.Parameters.Add("rsk", "Integer");
    risk_is.SetResultType("Boolean");
    risk_is.OnEval = [](TProgramInfo& info) { info.SetResult(info.GetValue("rsk").AsInteger() == 7); };
    TcsFunction& add = unit.Functions.Add("AddCoefficient");
    add.Parameters.Add("DisplayName", "String");
    add.Parameters.Add("Value", "Float");
    add.OnEval = [this](TProgramInfo& info) {
      log.push_back(rtl::VarToStr(info.GetValue("DisplayName")));
      user_coefficient *= info.GetValue("Value").AsFloat();
    };
    TcsFunction& set = unit.Functions.Add("SetAnkValue");
    set.Parameters.Add("ValueName", "String");
    set.Parameters.Add("Value", "Variant");
    set.OnEval = [this](TProgramInfo& info) {
      log.push_back(rtl::VarToStr(info.GetValue("ValueName")) + "=" + rtl::VarToStr(info.GetValue("Value")));
    };
    unit.Functions.Add("MsgBox").Parameters.Add("Mess", "String");
    unit.Classes.Add();
  }
};

TEST(CsUnit, TariffUnitIsSeenByEveryScript) {
  TCalcScript engine;
  TTariffHost host;
  TcsUnit unit;
  host.Declare(unit);
  unit.SetScript(&engine);
  const auto run = RunScript(engine,
                             "BaseCoeff := BaseCoeff * 2 + AsFloat;\n"
                             "Risk := Risk + 1;\n"
                             "AddCoefficient('age', 1.5);\n"
                             "SetAnkValue('car', AnkValue('car', AsInteger));\n"
                             "MsgBox('ignored');\n"
                             "Print(Summ * UserCoefficient); Print(' ' + AnkValue('x', AsString));\n"
                             "if Risk_IS(7) and not tariff.Risk_IS(Risk) then Print(' yes');");
  EXPECT_EQ(run.Messages(), "");
  EXPECT_EQ(run.output, "3000 answer x yes");
  EXPECT_DOUBLE_EQ(host.base_coeff, 5.0);
  EXPECT_EQ(host.risk, 4);
  EXPECT_EQ(host.log, (std::vector<std::string>{"age", "car=3"}));
}

TEST(CsUnit, ReadOnlyAndWriteOnlyVariablesStopTheCompile) {
  TCalcScript engine;
  TTariffHost host;
  TcsUnit unit;
  host.Declare(unit);
  TcsGlobal& sink = unit.Variables.Add("Sink");
  sink.DataType = "Integer";
  sink.OnWriteVar = [](const rtl::Variant&) {};
  unit.SetScript(&engine);
  EXPECT_EQ(RunScript(engine, "UserCoefficient := 2;").Messages(),
            "Syntax Error: Can't assign a value to the left-side argument! [line: 1, column: 17]\n");
  EXPECT_EQ(RunScript(engine, "Sink := 1; Print(Sink);").Messages(),
            "Syntax Error: Variable \"Sink\" is write-only [line: 1, column: 18]\n");
}


// --- generation failures ---

// The message a compilation with a unit built by declare ends with.
std::string GenerationMessage(const std::function<void(TcsUnit&)>& declare) {
  TCalcScript engine;
  TcsUnit unit;
  unit.SetUnitName("u");
  declare(unit);
  unit.SetScript(&engine);
  return RunScript(engine, "Print(1)").Messages();
}

TcsClass& AddClass(TcsUnit& unit, const std::string& name, const std::string& ancestor) {
  TcsClass& cls = unit.Classes.Add(name);
  cls.Ancestor = ancestor;
  return cls;
}

TEST(CsUnit, GenerationFailuresComeWrapped) {
  struct Case {
    std::function<void(TcsUnit&)> declare;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[](TcsUnit& u) { u.Functions.Add(""); }, "TcsFunction: \"\" -- Name property mustn't be empty!"},
      {[](TcsUnit& u) {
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
         TcsArray& a = u.Arrays.Add("TA");
         a.DataType = "Integer";
         a.LowBound = 1;
       },
       "TcsArray: \"TA\" -- LowBound is higher than HighBound"},
      // A type declared later is generated on demand; its own failure is
      // wrapped once, by itself.
      {[](TcsUnit& u) {
         u.Arrays.Add("TA").DataType = "TRec";
         u.Records.Add("TRec").Members.Add("m").DataType = "TNope";
       },
       "TcsRecord: \"TRec\" -- TcsMember: \"m\" -- DataType \"TNope\" not found"},
      {[](TcsUnit& u) { u.Records.Add("TRec").Members.Add("self").DataType = "TRec"; },
       "TcsRecord: \"TRec\" -- TcsMember: \"self\" -- Circular reference to symbol \"TRec\""},
      {[](TcsUnit& u) { u.Classes.Add("TObject"); }, "TcsClass: \"TObject\" -- Class already defined"},
      {[](TcsUnit& u) {
         u.Classes.Add();
         u.Classes.Add();
       },
       "TcsClass: \"\" -- Class already defined"},
      {[](TcsUnit& u) {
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

}  // namespace
}  // namespace cs
