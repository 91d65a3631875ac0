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

class IInfo;
using IInfoPtr = std::shared_ptr<IInfo>;

// The view a host-written body has of the running call: its parameters,
// its result, everything visible from the function by name, and typed
// accessors (IInfo) of structured values and of functions to call back.
//
// A body keeps one view over its symbol for its life (the prototype, with
// the parameter slots resolved once) and runs every call with a view of
// its own made from it: Caller, Self and the call's epoch belong to that
// call, and accessors obtained through it are refused once it returned.
class TProgramInfo {
 public:
  // With a caller, a view of a call running now; without, a prototype.
  TProgramInfo(TSymbolTable& table, TProgram* caller);
  // The view of one call of the body proto describes. Self, when the
  // function is a method, is kept alive until the view goes.
  TProgramInfo(const TProgramInfo& proto, TProgram& caller);
  TProgramInfo(const TProgramInfo&) = delete;
  TProgramInfo& operator=(const TProgramInfo&) = delete;
  ~TProgramInfo();

  TFuncSymbol* FuncSym() const { return func_sym_; }
  // Level is 1 with a function, 0 without. The parameter slots are
  // resolved here, once, so a body reads them by position on each call.
  void SetFuncSym(TFuncSymbol* func_sym);
  // Parameter i (in declaration order) of the running call; a var
  // parameter is read and written where it points. The reference is valid
  // until the stack next grows.
  const rtl::Variant& Param(int i) const { return SlotOf(layout_->Params.at(static_cast<size_t>(i))); }
  void SetParam(int i, rtl::Variant value) const { SlotOf(layout_->Params.at(static_cast<size_t>(i))) = std::move(value); }
  // The result of a function: the same as SetValue("Result", value).
  void SetResult(rtl::Variant value) const {
    if (!layout_->HasResult) [[unlikely]] NoResult();
    SlotOf({layout_->ResultAddr, false}) = std::move(value);
  }

  // An accessor of the variable, parameter, constant, field or host
  // variable of that name, or of a class (without an instance); none for
  // another type. Unknown names and other symbols raise.
  IInfoPtr Vars(std::string_view name) const;
  // An accessor of the function or method of that name, on Self in a method.
  IInfoPtr Func(std::string_view name) const;
  // Vars(name)'s value or slots.
  rtl::Variant Value(std::string_view name) const;
  void SetValue(std::string_view name, rtl::Variant value) const;
  TData Data(std::string_view name) const;
  void SetData(std::string_view name, const TData& data) const;

  TSymbolTable& Table;
  TProgram* Caller;
  int32_t Level = 0;
  // Self of the method call running now, none for nil or outside a call.
  TScriptObj* ScriptObj = nullptr;
  // The call's epoch in Caller's host callbacks; 0 outside a call.
  uint64_t Epoch = 0;

 private:
  struct TSlot {
    int32_t StackAddr;
    bool Indirect;  // holds the stack index of the caller's variable
  };
  // Where the parameters, the result and Self of the function lie in its
  // frame, resolved once by the prototype and shared by the call views.
  struct TLayout {
    std::vector<TSlot> Params;
    bool HasResult = false;
    int32_t ResultAddr = 0;
    bool HasSelf = false;
    int32_t SelfAddr = 0;
  };
  rtl::Variant& SlotOf(const TSlot& slot) const {
    rtl::Variant& own = stack_->At(int64_t{stack_->BasePointer()} + slot.StackAddr);
    if (!slot.Indirect) return own;
    return stack_->At(own.Type() == rtl::VarType::Integer ? own.IntegerValue() : own.AsInteger());
  }
  [[noreturn]] static void NoResult();
  // The object in the Self slot of the running method call, or none.
  TScriptObj* SelfObject() const;

  TFuncSymbol* func_sym_ = nullptr;
  // The prototype's own; a call view shares it.
  std::unique_ptr<TLayout> own_layout_;
  static const TLayout kNoFunction;
  const TLayout* layout_ = &kNoFunction;
  TStack* stack_ = nullptr;  // Caller's, in a call view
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
  // A body whose core takes one Float and yields a Float (or an Integer),
  // or takes two Floats and yields a Float, names the core here: calls
  // then pass the values straight to it, with no frame and no Variant.
  struct TFloatCore {
    double (*ToFloat)(double) = nullptr;
    int32_t (*ToInteger)(double) = nullptr;
    double (*OfTwo)(double, double) = nullptr;
  };
  virtual TFloatCore FloatCore() const { return {}; }

  // The view of the call running now; the prototype outside calls.
  TProgramInfo& Info() const { return *current_; }

 protected:
  // Makes this the body of func_sym, with a view over its parameters.
  void Bind(TFuncSymbol& func_sym);
  // Runs the body for one call, Info() showing that call.
  template <class F>
  void RunCall(TProgram& caller, F&& run) {
    TProgramInfo view(*info_, caller);
    TProgramInfo* outer = current_;
    current_ = &view;
    try {
      run(view);
    } catch (...) {
      current_ = outer;
      throw;
    }
    current_ = outer;
  }

 private:
  std::unique_ptr<TProgramInfo> info_;
  TProgramInfo* current_ = nullptr;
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
