/*
 * Lets host-written bodies act as the Executable of function and method symbols, and runs each
 * call through its own program-info view made from the body's prototype view. Built-ins turn
 * string descriptors into a symbol, link its parameter table to the given table, set themselves as
 * its Executable, and only then bind their view to it. The internal unit collects registrations
 * once, then replays its factories into a new table for each compilation.
 */
#include "calcscript/csfunctions.h"

#include <array>

#include "calcscript/csdatelib.h"
#include "calcscript/csmathlib.h"
#include "calcscript/csstringlib.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

namespace cs {

void TFunctionPrototype::Bind(TFuncSymbol& func_sym) {
  // A prototype view with no caller; SetFuncSym resolves the parameter slots once. current_ starts
  // at the prototype, so Info() outside a call shows it.
  info_ = std::make_unique<TProgramInfo>(*func_sym.Params, nullptr);
  info_->SetFuncSym(&func_sym);
  current_ = info_.get();
}

void TAnonymousFunction::BindBody(TFuncSymbol& func_sym, const std::shared_ptr<IExecutable>& self) {
  Bind(func_sym);
  // The symbol holds a shared_ptr to the body, so the body lives as long as the symbol does.
  func_sym.Executable = self;
}

void TAnonymousFunction::Call(TProgram& caller, TFuncSymbol&) {
  RunCall(caller, [this](TProgramInfo&) { Execute(); });
}

void TInternalFunction::Generate(TSymbolTable& table, const std::string& func_name,
                                 const std::vector<std::string>& func_params, const std::string& func_type,
                                 const std::shared_ptr<IExecutable>& self) {
  std::unique_ptr<TFuncSymbol> func = GenerateFunction(table, func_name, ConvertFuncParams(func_params), func_type);
  func->Params->AddParent(&table);
  func->Executable = self;
  // Binds to the symbol the table now owns; the moved-from pointer is empty here.
  Bind(*table.AddSymbol(std::move(func)));
}

void TInternalFunction::Call(TProgram& caller, TFuncSymbol&) {
  RunCall(caller, [this](TProgramInfo&) { Execute(); });
}

void TInternalMethod::Generate(TMethodKind method_kind, TMethodAttributes attributes, const std::string& method_name,
                               const std::vector<std::string>& method_params, const std::string& method_type,
                               TClassSymbol& class_sym, TSymbolTable& table,
                               const std::shared_ptr<IExecutable>& self) {
  std::unique_ptr<TMethodSymbol> method = GenerateMethod(table, class_sym, attributes, method_name,
                                                         ConvertFuncParams(method_params), method_type, method_kind);
  method->Params->AddParent(&table);
  method->Executable = self;
  Bind(*class_sym.AddMethod(std::move(method)));
}

void TInternalMethod::Call(TProgram& caller, TFuncSymbol&) {
  RunCall(caller, [this](TProgramInfo& info) {
    // Execute takes a reference to a pointer, so nil Self still needs an lvalue to pass.
    rtl::TObject* no_object = nullptr;
    // Self stays allocated for the call, so its host object slot does too.
    Execute(info.ScriptObj != nullptr ? info.ScriptObj->ExternalObject : no_object);
  });
}

namespace {

void CheckDescriptorPairs(const std::vector<std::string>& func_params) {
  // For example {"@x", "Float", "y"} has 3 strings and raises.
  if (func_params.size() % 2 != 0) {
    throw rtl::Exception(rtl::Format("Parameter descriptors come in pairs, not %d strings",
                                     {static_cast<int64_t>(func_params.size())}));
  }
}

}  // namespace

TParamList ConvertFuncParams(const std::vector<std::string>& func_params) {
  CheckDescriptorPairs(func_params);
  TParamList params;
  params.reserve(func_params.size() / 2);
  for (size_t i = 0; i < func_params.size(); i += 2) {
    const std::string& name = func_params[i];
    TParamRec param;
    // "@x" gives a writable var parameter x, "&x" a read-only var parameter x, and "x" a value
    // parameter. An empty name is read as a value parameter with an empty name.
    const char mark = name.empty() ? '\0' : name[0];
    param.IsVarParam = mark == '@' || mark == '&';
    param.IsWritable = mark != '&';
    param.ParamName = param.IsVarParam ? name.substr(1) : name;
    param.ParamType = func_params[i + 1];
    params.push_back(std::move(param));
  }
  return params;
}

TInternalUnit::TInternalUnit(std::span<const TBuiltinRegistration> registrations) {
  for (TBuiltinRegistration registration : registrations) registration(*this);
}

void TInternalUnit::Register(TRegisteredInternalFunction entry) {
  // Checking here makes a bad list fail when the unit is built, not in each compilation.
  CheckDescriptorPairs(entry.FuncParams);
  functions_.push_back(std::move(entry));
}

std::unique_ptr<TSymbolTable> TInternalUnit::GetUnitTable(TSymbolTable& system_table, TSymbolTable&) {
  auto table = std::make_unique<TSymbolTable>(&system_table);
  for (const TRegisteredInternalFunction& entry : functions_) {
    try {
      entry.FuncClass(*table, entry.FuncName, entry.FuncParams, entry.FuncType);
    } catch (const rtl::Exception& e) {
      // Keeps the inner message and adds the name of the built-in that failed.
      throw rtl::Exception(
          rtl::Format("AddInternalFunctions failed on %s\r\n%s", {entry.FuncName, e.Message()}));
    }
  }
  return table;
}

TInternalUnit& InternalUnit() {
  // Every program sees the built-ins in one fixed order: math, string, date.
  static constexpr std::array<TBuiltinRegistration, 3> kBuiltins{RegisterMathFunctions, RegisterStringFunctions,
                                                                 RegisterDateFunctions};
  // A function-local static, so it is built once, safely, on the first call from any thread.
  static TInternalUnit unit(kBuiltins);
  return unit;
}

}  // namespace cs
