// Host units: a unit of the calculation language declared in C++ instead
// of script text. Its items (forward classes, arrays, classes, records,
// functions, global variables and constants) become symbols of every
// program the attached engine compiles; functions, methods and variables
// reach the host through std::function handlers.
//
// The symbols are generated anew for every compilation, in a fixed order
// of the seven collections; an item that needs a type declared later in
// the unit generates that type on demand.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calcscript/csfunctions.h"
#include "calcscript/cssymbols.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/object.h"
#include "platform/rtl/variant.h"

namespace cs {

class TCalcScript;
class TcsUnit;

// A generation failure already wrapped by the item that failed: it passes
// the outer items unchanged.
class EHandledGenerationError : public rtl::Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EHandledGenerationError"; }
};

// A failure of a unit's table building, wrapped with the unit's name.
class EGenerationError : public rtl::Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EGenerationError"; }
};

// The host's handlers.
using TFuncEvalEvent = std::function<void(TProgramInfo& info)>;
// external_object is the object's host object slot: the handler may
// replace it. Without an object it is a slot of the call's own.
using TMethodEvalEvent = std::function<void(TProgramInfo& info, rtl::TObject*& external_object)>;
using TReadVarEvent = std::function<void(rtl::Variant& value)>;
using TWriteVarEvent = std::function<void(const rtl::Variant& value)>;
using TInstantiateEvent = std::function<void(rtl::TObject*& external_object)>;
// TCleanUpEvent (object, external object) is declared with the symbols.

// The base of every item: a name and the generation of one symbol.
class TcsSymbol {
 public:
  explicit TcsSymbol(TcsUnit* unit) : Unit(unit) {}
  TcsSymbol(const TcsSymbol&) = delete;
  TcsSymbol& operator=(const TcsSymbol&) = delete;
  virtual ~TcsSymbol() = default;

  // The item's class name, used in failure texts.
  virtual std::string ClassName() const = 0;
  // The text a designer shows for the item.
  virtual std::string GetDisplayName() const { return Name; }
  // Generates the symbol (parent: the class or record of a member item).
  // A failure comes back as `%s: "%s" -- %s` (class name, Name, message),
  // unless it was already handled further in.
  TSymbol* Generate(TSymbolTable& table, TSymbol* parent);

  std::string Name;
  // Set when the item starts generating; cleared for all items before a
  // unit builds its table.
  bool IsGenerated = false;
  TcsUnit* const Unit;

 protected:
  // Builds the symbol; the caller has set IsGenerated.
  virtual TSymbol* DoGenerate(TSymbolTable& table, TSymbol* parent) = 0;
};

// An owned, ordered list of items of one kind.
template <class T>
class TcsCollection {
 public:
  explicit TcsCollection(TcsUnit* unit) : unit_(unit) {}

  // A new item at the end, with default properties.
  T& Add() {
    items_.push_back(std::make_unique<T>(unit_));
    return *items_.back();
  }
  T& Add(std::string name) {
    T& item = Add();
    item.Name = std::move(name);
    return item;
  }
  T& Items(int index) const { return *items_.at(static_cast<size_t>(index)); }
  int Count() const { return static_cast<int>(items_.size()); }
  void Clear() { items_.clear(); }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  TcsUnit* unit_;
  std::vector<std::unique_ptr<T>> items_;
};

// --- items of values and routines ---

class TcsVariable : public TcsSymbol {
 public:
  using TcsSymbol::TcsSymbol;
  std::string GetDisplayName() const override;

  std::string DataType;
};

class TcsParameter : public TcsVariable {
 public:
  using TcsVariable::TcsVariable;
  std::string ClassName() const override { return "TcsParameter"; }
  std::string GetDisplayName() const override;

  bool IsVarParam = false;
  bool IsWritable = true;

 protected:
  TSymbol* DoGenerate(TSymbolTable& table, TSymbol* parent) override;
};

// Parameters of a function, method or property.
class TcsParameters : public TcsCollection<TcsParameter> {
 public:
  using TcsCollection::TcsCollection;
  // A new parameter (name, type); var and const ones by flags.
  TcsParameter& Add(std::string name, std::string data_type, bool is_var_param = false, bool is_writable = true);
  using TcsCollection::Add;
  // Replaces the parameters by copies of source's.
  void Assign(const TcsParameters& source);
  // "(a : Integer; var b : String)", or "[...]" with brackets; empty
  // without parameters.
  std::string DisplayList(char open, char close) const;
};

// A constant; Value is stored as given, not converted to DataType.
class TcsConstant : public TcsVariable {
 public:
  using TcsVariable::TcsVariable;
  std::string ClassName() const override { return "TcsConstant"; }
  std::string GetDisplayName() const override;

  rtl::Variant Value;

 protected:
  TSymbol* DoGenerate(TSymbolTable& table, TSymbol* parent) override;
};

// A global variable: a class instance made on first read in each run
// (AutoInstantiate), one handled by OnReadVar and OnWriteVar, or else one
// the unit keeps itself.
class TcsGlobal : public TcsVariable {
 public:
  using TcsVariable::TcsVariable;
  std::string ClassName() const override { return "TcsGlobal"; }

  bool AutoInstantiate = false;
  bool AutoDestroyExternalObject = false;
  TCleanUpEvent OnCleanUp;
  TInstantiateEvent OnInstantiate;
  TReadVarEvent OnReadVar;
  TWriteVarEvent OnWriteVar;

 protected:
  TSymbol* DoGenerate(TSymbolTable& table, TSymbol* parent) override;
};

// What functions and methods share: parameters and a result type.
class TcsRoutine : public TcsSymbol {
 public:
  explicit TcsRoutine(TcsUnit* unit) : TcsSymbol(unit), Parameters(unit) {}

  const std::string& ResultType() const { return result_type_; }
  virtual void SetResultType(std::string type) { result_type_ = std::move(type); }

  TcsParameters Parameters;

 protected:
  // The parameter list with the types it names generated first; a name
  // repeated raises `Parameter name "%s" already exists`.
  TParamList BuildParams() const;

 private:
  std::string result_type_;
};

// A function, or a procedure without ResultType.
class TcsFunction : public TcsRoutine {
 public:
  using TcsRoutine::TcsRoutine;
  std::string ClassName() const override { return "TcsFunction"; }
  std::string GetDisplayName() const override;

  TFuncEvalEvent OnEval;

 protected:
  TSymbol* DoGenerate(TSymbolTable& table, TSymbol* parent) override;
};

// --- items of types ---

// "type Name = class;"
class TcsForward : public TcsSymbol {
 public:
  using TcsSymbol::TcsSymbol;
  std::string ClassName() const override { return "TcsForward"; }
  std::string GetDisplayName() const override;

 protected:
  TSymbol* DoGenerate(TSymbolTable& table, TSymbol* parent) override;
};

// A static array [LowBound .. HighBound], or a dynamic one for 0 .. -1.
// A new item is a one-element static array.
class TcsArray : public TcsSymbol {
 public:
  using TcsSymbol::TcsSymbol;
  std::string ClassName() const override { return "TcsArray"; }
  std::string GetDisplayName() const override;
  bool IsDynamic() const { return LowBound == 0 && HighBound == -1; }

  std::string DataType;
  int32_t LowBound = 0;
  int32_t HighBound = 0;

 protected:
  TSymbol* DoGenerate(TSymbolTable& table, TSymbol* parent) override;
};

class TcsMember : public TcsVariable {
 public:
  using TcsVariable::TcsVariable;
  std::string ClassName() const override { return "TcsMember"; }

 protected:
  TSymbol* DoGenerate(TSymbolTable& table, TSymbol* parent) override;
};

class TcsRecord : public TcsSymbol {
 public:
  explicit TcsRecord(TcsUnit* unit) : TcsSymbol(unit), Members(unit) {}
  std::string ClassName() const override { return "TcsRecord"; }
  std::string GetDisplayName() const override { return "Record " + Name; }

  TcsCollection<TcsMember> Members;

 protected:
  TSymbol* DoGenerate(TSymbolTable& table, TSymbol* parent) override;
};

class TcsField : public TcsVariable {
 public:
  using TcsVariable::TcsVariable;
  std::string ClassName() const override { return "TcsField"; }

 protected:
  TSymbol* DoGenerate(TSymbolTable& table, TSymbol* parent) override;
};

// A method; its handler gets the object's host object slot.
class TcsMethod : public TcsRoutine {
 public:
  using TcsRoutine::TcsRoutine;
  std::string ClassName() const override { return "TcsMethod"; }
  std::string GetDisplayName() const override;
  // A result type makes a procedure a function, none a function a
  // procedure (class methods alike); other kinds stay.
  void SetResultType(std::string type) override;

  TMethodAttributes Attributes = 0;
  TMethodKind Kind = TMethodKind::mkProcedure;
  TMethodEvalEvent OnEval;

 protected:
  TSymbol* DoGenerate(TSymbolTable& table, TSymbol* parent) override;
};

class TcsProperties;

// A property reading and writing members of its class; with Parameters
// it is an indexed property, and only then may it be the default one.
class TcsProperty : public TcsSymbol {
 public:
  explicit TcsProperty(TcsUnit* unit) : TcsSymbol(unit), Parameters(unit) {}
  std::string ClassName() const override { return "TcsProperty"; }
  std::string GetDisplayName() const override;

  bool IsDefault() const { return is_default_ && Parameters.Count() > 0; }
  // True on an indexed property clears the flag of the class's other
  // properties; on one without parameters it stores False.
  void SetIsDefault(bool value);

  std::string DataType;
  std::string ReadAccess;
  std::string WriteAccess;
  TcsParameters Parameters;

 protected:
  TSymbol* DoGenerate(TSymbolTable& table, TSymbol* parent) override;

 private:
  friend class TcsProperties;
  void CheckAccess(TClassSymbol& cls, const std::string& access, bool is_read, TSymbol* type,
                   const std::vector<TSymbol*>& index_types) const;
  TcsProperties* owner_ = nullptr;
  bool is_default_ = false;
};

class TcsProperties : public TcsCollection<TcsProperty> {
 public:
  using TcsCollection::TcsCollection;
  TcsProperty& Add() {
    TcsProperty& item = TcsCollection::Add();
    item.owner_ = this;
    return item;
  }
  TcsProperty& Add(std::string name) {
    TcsProperty& item = Add();
    item.Name = std::move(name);
    return item;
  }
};

// A class; an empty Ancestor means TObject (and is set so when generated).
class TcsClass : public TcsSymbol {
 public:
  explicit TcsClass(TcsUnit* unit) : TcsSymbol(unit), Fields(unit), Methods(unit), Properties(unit) {}
  std::string ClassName() const override { return "TcsClass"; }
  std::string GetDisplayName() const override;

  std::string Ancestor;
  TcsCollection<TcsField> Fields;
  TcsCollection<TcsMethod> Methods;
  TCleanUpEvent OnCleanUp;
  TcsProperties Properties;

 protected:
  TSymbol* DoGenerate(TSymbolTable& table, TSymbol* parent) override;

 private:
  TClassSymbol* FindAncestor(TSymbolTable& table);
};

// --- the unit ---

// A unit the host declares. Attach it to an engine with SetScript; its
// name must be set before. Building its table marks the items, so one
// unit serves one compilation at a time.
class TcsUnit : public IScriptUnit {
 public:
  TcsUnit();
  ~TcsUnit() override;
  TcsUnit(const TcsUnit&) = delete;
  TcsUnit& operator=(const TcsUnit&) = delete;

  const std::string& UnitName() const { return unit_name_; }
  // Refused with `Can't change UnitName while property "Script" is
  // assigned!` while attached.
  void SetUnitName(std::string name);
  TCalcScript* Script() const { return script_; }
  // Leaves the former engine's unit list and joins the new one's; none
  // detaches.
  void SetScript(TCalcScript* script);
  void SetDependencies(std::vector<std::string> dependencies) { dependencies_ = std::move(dependencies); }

  std::string GetUnitName() const override { return unit_name_; }
  std::unique_ptr<TSymbolTable> GetUnitTable(TSymbolTable& system_table, TSymbolTable& unit_syms) override;
  std::vector<std::string> GetDependencies() const override { return dependencies_; }
  void ScriptDestroyed(TCalcScript& script) override;

  // Generation support for the items: the type of a name, generating the
  // unit's item of that name first when no table has it yet; none when
  // nothing provides it. `Circular reference to symbol "%s"` for an item
  // still generating.
  TSymbol* FindSymbol(const std::string& name);
  // Generates an item another one needs now; its failure comes back
  // already wrapped.
  TSymbol* GenerateItem(TcsSymbol& item, TSymbolTable& table);
  // As FindSymbol, following aliases; `DataType "%s" not found` for none.
  TSymbol* GetDataType(const std::string& name);
  // Refuses an empty name and one table already holds.
  static void CheckName(const TSymbolTable& table, const std::string& name);

  // In generation order.
  TcsCollection<TcsForward> Forwards;
  TcsCollection<TcsArray> Arrays;
  TcsCollection<TcsClass> Classes;
  TcsCollection<TcsRecord> Records;
  TcsCollection<TcsFunction> Functions;
  TcsCollection<TcsGlobal> Variables;
  TcsCollection<TcsConstant> Constants;

 private:
  void AddUnitSymbols(TSymbolTable& table);
  template <class F>
  void ForEachItem(F&& f);

  std::string unit_name_;
  std::vector<std::string> dependencies_;
  TCalcScript* script_ = nullptr;
  TSymbolTable* unit_table_ = nullptr;
};

}  // namespace cs
