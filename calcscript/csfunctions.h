// Function bodies that are not script code: the empty body, the prototype
// base of host-written bodies with their program-info view, built-in
// functions and methods, the anonymous body host units use, and the unit
// "Internal" whose registry of built-ins becomes symbols of every program.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calcscript/cssymbols.h"

namespace cs {

// The view a host-written body has of the running call: its parameters
// and its result by name.
class TProgramInfo {
 public:
  TProgramInfo(TSymbolTable& table, TProgram* caller) : Table(table), Caller(caller) {}

  TFuncSymbol* FuncSym() const { return func_sym_; }
  // Level is 1 with a function, 0 without. The parameter slots are
  // resolved here, once, so a body reads them by position on each call.
  void SetFuncSym(TFuncSymbol* func_sym);
  // The object "Self" holds in a method call, none for nil.
  TScriptObj* SelfObject() const;
  // A parameter or "Result" of the running call; a var parameter is read
  // and written where it points. An unknown name raises.
  rtl::Variant GetValue(std::string_view name) const;
  void SetValue(std::string_view name, rtl::Variant value) const;
  // The result of a function.
  void SetResult(rtl::Variant value) const;
  // Parameter i (in declaration order) of the running call; a var
  // parameter is read and written where it points. The reference is valid
  // until the stack next grows.
  const rtl::Variant& Param(int i) const;
  void SetParam(int i, rtl::Variant value) const;

  TSymbolTable& Table;
  TProgram* Caller;
  int32_t Level = 0;
  // Self of the method call running now.
  TScriptObj* ScriptObj = nullptr;

 private:
  struct TSlot {
    int32_t StackAddr;
    bool Indirect;  // holds the stack index of the caller's variable
  };
  rtl::Variant& SlotOf(const TSlot& slot) const;

  TFuncSymbol* func_sym_ = nullptr;
  std::vector<TSlot> params_;
  bool has_result_ = false;
  int32_t result_addr_ = 0;
};

// Does nothing.
class TEmptyFunc : public IExecutable {
 public:
  void InitSymbol(TSymbol&) override {}
  TExpr* InitExpression(TExpr* call) override { return call; }
  void Call(TProgram&, TFuncSymbol&) override {}
};

// The base of bodies written in the host. Each keeps one program-info view
// over its symbol's parameters for its life; the caller changes per call.
class TFunctionPrototype : public IExecutable {
 public:
  void InitSymbol(TSymbol&) override {}
  TExpr* InitExpression(TExpr* call) override { return Optimize(call); }
  // A replacement for a call with known arguments, or the call itself.
  virtual TExpr* Optimize(TExpr* call) { return call; }

  TProgramInfo& Info() const { return *info_; }

 protected:
  // Makes this the body of func_sym, with a view over its parameters.
  void Bind(TFuncSymbol& func_sym);

 private:
  std::unique_ptr<TProgramInfo> info_;
};

// The body of a function symbol a host unit generates itself.
class TAnonymousFunction : public TFunctionPrototype {
 public:
  // The new body becomes func_sym's Executable.
  template <class T>
  static std::shared_ptr<T> Create(TFuncSymbol& func_sym) {
    auto body = std::make_shared<T>();
    body->BindBody(func_sym, body);
    return body;
  }
  void Call(TProgram& caller, TFuncSymbol& func) override;
  virtual void Execute() = 0;

 private:
  void BindBody(TFuncSymbol& func_sym, const std::shared_ptr<IExecutable>& self);
};

// A built-in function: its construction generates its symbol from a
// description and adds it to the table.
class TInternalFunction : public TFunctionPrototype {
 public:
  template <class T>
  static std::shared_ptr<T> Create(TSymbolTable& table, const std::string& func_name,
                                   const std::vector<std::string>& func_params, const std::string& func_type) {
    auto body = std::make_shared<T>();
    body->Generate(table, func_name, func_params, func_type, body);
    return body;
  }
  void Call(TProgram& caller, TFuncSymbol& func) override;
  virtual void Execute() = 0;

 private:
  void Generate(TSymbolTable& table, const std::string& func_name, const std::vector<std::string>& func_params,
                const std::string& func_type, const std::shared_ptr<IExecutable>& self);
};

// A built-in method of a system class.
class TInternalMethod : public TFunctionPrototype {
 public:
  template <class T>
  static std::shared_ptr<T> Create(TMethodKind method_kind, TMethodAttributes attributes,
                                   const std::string& method_name, const std::vector<std::string>& method_params,
                                   const std::string& method_type, TClassSymbol& class_sym, TSymbolTable& table) {
    auto body = std::make_shared<T>();
    body->Generate(method_kind, attributes, method_name, method_params, method_type, class_sym, table, body);
    return body;
  }
  // Runs Execute with Self's host object, or with an empty one for nil.
  void Call(TProgram& caller, TFuncSymbol& func) override;
  virtual void Execute(rtl::TObject*& external_object) = 0;

 private:
  void Generate(TMethodKind method_kind, TMethodAttributes attributes, const std::string& method_name,
                const std::vector<std::string>& method_params, const std::string& method_type,
                TClassSymbol& class_sym, TSymbolTable& table, const std::shared_ptr<IExecutable>& self);
};

// Parameter descriptors are pairs (name, type name): "@name" is a var
// parameter, "&name" a const reference, any other name a value parameter.
// A list of odd length is a programming error and raises.
TParamList ConvertFuncParams(const std::vector<std::string>& func_params);

// Constructs a built-in's body in a table, adding its symbol there.
using TInternalFunctionFactory = std::function<void(TSymbolTable& table, const std::string& func_name,
                                                    const std::vector<std::string>& func_params,
                                                    const std::string& func_type)>;

struct TRegisteredInternalFunction {
  TInternalFunctionFactory FuncClass;
  std::string FuncName;
  std::vector<std::string> FuncParams;
  std::string FuncType;  // empty for a procedure
};

class TCalcScript;

// A unit a program may use: the internal unit, the engine's "StdOut" and
// the host units.
class IScriptUnit {
 public:
  virtual ~IScriptUnit() = default;
  virtual std::string GetUnitName() const = 0;
  // A new table for one compilation; the caller owns it. unit_syms holds
  // the units built so far.
  virtual std::unique_ptr<TSymbolTable> GetUnitTable(TSymbolTable& system_table, TSymbolTable& unit_syms) = 0;
  virtual std::vector<std::string> GetDependencies() const = 0;
  // The engine whose unit list holds this unit is going away.
  virtual void ScriptDestroyed(TCalcScript& /*script*/) {}
};

class TInternalUnit;
// Registers one group of built-ins (math, string, date) with the unit.
using TBuiltinRegistration = void (*)(TInternalUnit& unit);

// "Internal": the registry of built-in functions. It is filled once, when
// it is made, and only read afterwards, so compilations on several threads
// share it.
class TInternalUnit : public IScriptUnit {
 public:
  explicit TInternalUnit(std::span<const TBuiltinRegistration> registrations);

  // Appends a built-in; body T is constructed in every compilation's table.
  // func_params must have an even length: an odd one raises here.
  template <class T>
  void RegisterInternalFunction(const std::string& func_name, std::vector<std::string> func_params,
                                const std::string& func_type) {
    Register({[](TSymbolTable& table, const std::string& name, const std::vector<std::string>& params,
                 const std::string& type) { TInternalFunction::Create<T>(table, name, params, type); },
              func_name, std::move(func_params), func_type});
  }

  std::string GetUnitName() const override { return "Internal"; }
  // Raises "AddInternalFunctions failed on %s\r\n%s" when a built-in cannot
  // be constructed, for example for a type name the system table lacks.
  std::unique_ptr<TSymbolTable> GetUnitTable(TSymbolTable& system_table, TSymbolTable& unit_syms) override;
  std::vector<std::string> GetDependencies() const override { return {}; }

  const std::vector<TRegisteredInternalFunction>& Functions() const { return functions_; }

 private:
  void Register(TRegisteredInternalFunction entry);

  std::vector<TRegisteredInternalFunction> functions_;
};

// The process-wide unit "Internal", filled on first use with the built-in
// math, string and date functions, in that order.
TInternalUnit& InternalUnit();

}  // namespace cs
