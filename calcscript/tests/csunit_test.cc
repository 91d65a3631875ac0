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

}  // namespace
}  // namespace cs
