// A small host unit "Test" for the fuzzer and the benchmarks: a function,
// a procedure with var parameters, a handled and a plain variable, a
// constant and a class whose method reaches its host object.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "calcscript/csprogram.h"
#include "calcscript/csunit.h"

namespace cs::fixture {

// What the unit's handlers keep; it must outlive the programs compiled
// while the unit is attached.
struct TTestHost {
  struct TBox : rtl::TObject {
    std::string Text;
  };

  int32_t Counter = 0;

  void Declare(TcsUnit& unit) {
    unit.SetUnitName("Test");
    TcsFunction& host_f = unit.Functions.Add("HostF");
    host_f.Parameters.Add("x", "Float");
    host_f.SetResultType("Float");
    host_f.OnEval = [](TProgramInfo& info) { info.SetResult(std::max(info.Param(0).AsFloat(), 0.5)); };
    TcsFunction& swap = unit.Functions.Add("HostSwap");
    swap.Parameters.Add("a", "Variant", true);
    swap.Parameters.Add("b", "Variant", true);
    swap.OnEval = [](TProgramInfo& info) {
      rtl::Variant a = info.Param(0);
      info.SetParam(0, info.Param(1));
      info.SetParam(1, std::move(a));
    };
    TcsGlobal& counter = unit.Variables.Add("HostCounter");
    counter.DataType = "Integer";
    counter.OnReadVar = [this](rtl::Variant& value) { value = Counter; };
    counter.OnWriteVar = [this](const rtl::Variant& value) { Counter = value.AsInteger(); };
    unit.Variables.Add("HostText").DataType = "String";
    TcsConstant& two = unit.Constants.Add("HostTwo");
    two.DataType = "Integer";
    two.Value = 2;

    TcsClass& box = unit.Classes.Add("THostBox");
    box.Fields.Add("Size").DataType = "Integer";
    box.OnCleanUp = [](TScriptObj&, rtl::TObject* external_object) { delete external_object; };
    TcsMethod& create = box.Methods.Add("Create");
    create.Kind = TMethodKind::mkConstructor;
    create.OnEval = [](TProgramInfo&, rtl::TObject*& self) {
      delete self;
      self = new TBox;
    };
    TcsMethod& put = box.Methods.Add("Put");
    put.Parameters.Add("s", "String");
    put.OnEval = [](TProgramInfo& info, rtl::TObject*& self) {
      auto* host = dynamic_cast<TBox*>(self);
      if (host == nullptr) return;
      const std::string s = rtl::VarToStr(info.Param(0));
      // The box grows no larger than a script's string may.
      if (s.size() > info.Caller->Root->Limits.MaxStringSize - host->Text.size()) {
        throw rtl::EOutOfMemory(rtl::kOutOfMemoryText);
      }
      host->Text += s;
    };
    TcsMethod& text = box.Methods.Add("Text");
    text.SetResultType("String");
    text.Attributes = maVirtual;
    text.OnEval = [](TProgramInfo& info, rtl::TObject*& self) {
      auto* host = dynamic_cast<TBox*>(self);
      info.SetResult(host != nullptr ? host->Text : std::string());
    };
  }
};

}  // namespace cs::fixture
