/*
 * Builds, for each compilation, a fresh symbol table from the items a host declares in a unit.
 * GetUnitTable links the dependency units' tables, then AddUnitSymbols clears every item's
 * IsGenerated flag and generates the items collection by collection. An item that needs a type
 * declared later calls FindSymbol, which generates that item on demand through GenerateItem;
 * IsGenerated then doubles as the marker that detects circular references. Global variables and
 * functions become function symbols whose bodies are small anonymous-function classes that call
 * host handlers or a shared storage. unit_table_ is set only while AddUnitSymbols runs, so
 * FindSymbol finds nothing outside a build.
 */
#include "calcscript/csunit.h"

#include "calcscript/cscalcscript.h"
#include "calcscript/csprogram.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text.h"

namespace cs {

namespace {

// Raised by GenerateItem when the item asked for is still generating, so its own generation has
// reached it again.
constexpr const char kCircularReferenceText[] = "Circular reference to symbol \"%s\"";

// --- bodies of the generated symbols ---

// A unit function: its handler with the call's view.
class THostFunction : public TAnonymousFunction {
 public:
  void Execute() override {
    // Without a handler the call does nothing and leaves the result unset.
    if (OnEval) OnEval(Info());
  }

  TFuncEvalEvent OnEval;
};

// Reads a handled variable: what the handler leaves in a fresh Variant.
class TReadVarEventFunc : public TAnonymousFunction {
 public:
  void Execute() override {
    rtl::Variant value;
    OnReadVar(value);
    // Whatever the handler leaves in value becomes the result, including the untouched default
    // Variant when the handler does not assign it.
    Info().SetResult(std::move(value));
  }

  TReadVarEvent OnReadVar;
};

// Writes a handled variable: the handler gets the parameter "Value".
class TWriteVarEventFunc : public TAnonymousFunction {
 public:
  void Execute() override {
    // Param(0) is "Value", the only parameter NewAccessFunc gives a write function.
    const rtl::Variant value = Info().Param(0);
    OnWriteVar(value);
  }

  TWriteVarEvent OnWriteVar;
};

// The storage of a plain unit variable, kept with the compiled program.
// A class-typed one holds an object id, which names nothing once the run
// that made it has released its objects: it goes back to nil then.
struct TVarStorage {
  // Shared by the read and write bodies of one variable through the shared_ptr, so a write is seen
  // by the next read in any run of that compiled program.
  rtl::Variant Value;
  // Set when the variable's type is a class symbol; only then does a write register the reset with
  // the root program.
  bool IsClass = false;
  // The root program whose ObjectsReleased already holds this storage's reset, so repeated writes
  // under that root add no further callback.
  TProgram* Watched = nullptr;
};

// Reads a plain variable: a copy of its storage.
class TReadVarFunc : public TAnonymousFunction {
 public:
  // Before any write this is the type's initial data, set when the variable was generated.
  void Execute() override { Info().SetResult(Storage->Value); }

  std::shared_ptr<TVarStorage> Storage;
};

// Writes a plain variable: the parameter "Value" into the storage.
class TWriteVarFunc : public TAnonymousFunction {
 public:
  void Execute() override {
    TProgramInfo& info = Info();
    Storage->Value = info.Param(0);
    // The storage is written first; registering afterwards makes the root's release reset this new
    // value too.
    WatchRuns(*info.Caller->Root);
  }

  std::shared_ptr<TVarStorage> Storage;

 private:
  void WatchRuns(TProgram& root) {
    // Writes under the same root register once; a write under another root registers again, and
    // the former root's callback stays in its list.
    if (!Storage->IsClass || Storage->Watched == &root) return;
    Storage->Watched = &root;
    // The lambda holds its own reference to the storage, so the reset can run however long the
    // callback is kept; the id 0 it stores is also what TInstantiateFunc treats as no object.
    root.ObjectsReleased.push_back([storage = Storage] { storage->Value = int32_t{0}; });
  }
};

// Reads an auto-instantiated variable: the object it made in this run, made
// on the first read. The object's going ends the binding and runs the
// clean-up, so the next run makes a new one.
class TInstantiateFunc : public TAnonymousFunction {
 public:
  void Execute() override {
    TProgramInfo& info = Info();
    // object_id_ is 0 before the first read and again after the object is destroyed, so the first
    // read of each run makes the object.
    if (object_id_ == 0) {
      TProgram& program = *info.Caller;
      auto object = std::make_unique<TScriptObj>(*ClassSym);
      // ObjectDestroyed resets the binding, so a later read creates a new object instead of
      // returning a stale id.
      object->OnObjectDestroy = [this](TScriptObj& destroyed, rtl::TObject* external_object) {
        ObjectDestroyed(destroyed, external_object);
      };
      object_id_ = program.RegisterObject(std::move(object));
      // The handler gets a reference to the new object's host object slot and may store the host
      // object there.
      if (OnInstantiate) OnInstantiate(program.GetObject(object_id_)->ExternalObject);
    }
    // Every read, first or later, yields the same object id until the object goes.
    info.SetResult(object_id_);
  }

  TClassSymbol* ClassSym = nullptr;
  TInstantiateEvent OnInstantiate;
  TCleanUpEvent CleanUp;

 private:
  void ObjectDestroyed(TScriptObj& object, rtl::TObject* external_object) {
    object_id_ = 0;
    // The slot is emptied before CleanUp, so the host object is reachable only through the
    // argument the handler gets.
    object.ExternalObject = nullptr;
    if (CleanUp) CleanUp(object, external_object);
  }

  int32_t object_id_ = 0;
};

// A function symbol of level 1 whose parameters also see the unit table.
std::unique_ptr<TFuncSymbol> NewAccessFunc(const std::string& name, TSymbol* result_type, TSymbol* value_type,
                                           TSymbolTable& table) {
  // Level 1 is passed for every accessor; a null result_type makes a procedure, used for write
  // functions.
  auto func = std::make_unique<TFuncSymbol>(
      name, result_type != nullptr ? TFuncKind::fkFunction : TFuncKind::fkProcedure, 1);
  // Only a function gets a result type; write procedures return nothing.
  if (result_type != nullptr) func->SetType(result_type);
  if (value_type != nullptr) func->AddParam(std::make_unique<TParamSymbol>("Value", value_type));
  // Parameter lookups continue in the unit's table, so the type of "Value" is found there.
  func->Params->AddParent(&table);
  return func;
}

TSymbol* ResolveAlias(TSymbol* sym) {
  while (auto* alias = dynamic_cast<TAliasSymbol*>(sym)) sym = alias->TypeSym;
  return sym;
}

}  // namespace

// --- items: generation framework ---

TSymbol* TcsSymbol::Generate(TSymbolTable& table, TSymbol* parent) {
  // Marked before DoGenerate, so a request that reaches this item again while it builds is
  // reported by GenerateItem as circular; the mark stays on failure too.
  IsGenerated = true;
  try {
    return DoGenerate(table, parent);
  } catch (const EHandledGenerationError&) {
    // Already wrapped by the item that failed, so outer items add nothing.
    throw;
  } catch (const rtl::Exception& e) {
    // Example: a TcsGlobal "X" of unknown type "Foo" fails as `TcsGlobal: "X" -- DataType "Foo"
    // not found`, which GetUnitTable then prefixes with the unit's name.
    throw rtl::Exception(rtl::Format("%s: \"%s\" -- %s", {ClassName(), Name, e.Message()}));
  }
}

std::string TcsVariable::GetDisplayName() const { return Name + " : " + DataType; }

std::string TcsParameter::GetDisplayName() const {
  std::string prefix;
  // Only var parameters get a prefix: writable gives "var ", otherwise "const "; e.g. a read-only
  // var "a" of Integer shows "const a : Integer".
  if (IsVarParam) prefix = IsWritable ? "var " : "const ";
  return prefix + TcsVariable::GetDisplayName();
}

// A parameter is no symbol of its own: its routine reads it into the
// parameter list (BuildParams) and makes the parameter symbols from that.
TSymbol* TcsParameter::DoGenerate(TSymbolTable&, TSymbol*) {
  // Always throws: a routine's BuildParams reads its parameters and never calls Generate on them.
  throw rtl::Exception("Parameters are generated with their routine");
}

TcsParameter& TcsParameters::Add(std::string name, std::string data_type, bool is_var_param, bool is_writable) {
  TcsParameter& param = Add(std::move(name));
  param.DataType = std::move(data_type);
  param.IsVarParam = is_var_param;
  param.IsWritable = is_writable;
  return param;
}

void TcsParameters::Assign(const TcsParameters& source) {
  // Without this guard, Clear would empty the source before its items were copied.
  if (&source == this) return;
  Clear();
  for (const auto& param : source) Add(param->Name, param->DataType, param->IsVarParam, param->IsWritable);
}

std::string TcsParameters::DisplayList(char open, char close) const {
  // No parentheses at all without parameters, so "function F : Integer;" has none.
  if (Count() == 0) return "";
  std::string text(1, open);
  for (int i = 0; i < Count(); ++i) {
    if (i > 0) text += "; ";
    text += Items(i).GetDisplayName();
  }
  return text + close;
}

// --- constants, globals, functions ---

std::string TcsConstant::GetDisplayName() const {
  return rtl::Format("const %s: %s = %s", {Name, DataType, rtl::VarToStr(Value)});
}

TSymbol* TcsConstant::DoGenerate(TSymbolTable& table, TSymbol*) {
  TcsUnit::CheckName(table, Name);
  // The type may be generated on demand here; CheckName ran first, so the constant's own name is
  // refused before other items run.
  TSymbol* type = Unit->GetDataType(DataType);
  return table.AddSymbol(std::make_unique<TConstSymbol>(Name, type, Value));
}

TSymbol* TcsGlobal::DoGenerate(TSymbolTable& table, TSymbol*) {
  TcsUnit::CheckName(table, Name);
  TSymbol* type = Unit->GetDataType(DataType);
  // Reads go through a function, and a call yields one value: a record or
  // static array would come back with all but its first slot lost, and a
  // dynamic array is a reference into one run's data stack.
  if (SizeOf(type) > 1 || dynamic_cast<TCustomArraySymbol*>(type) != nullptr) {
    throw rtl::Exception(rtl::Format("Host variable \"%s\" can't be of type \"%s\"", {Name, DataType}));
  }
  auto var = std::make_unique<TExternalVarSymbol>(Name, type);
  // AutoInstantiate takes precedence over the read and write handlers, and these over the unit's
  // own storage; only one of the three modes applies.
  if (AutoInstantiate) {
    auto* cls = dynamic_cast<TClassSymbol*>(type);
    if (cls == nullptr) {
      throw rtl::Exception(rtl::Format("AutoInstantiate is true but DataType \"%s\" isn't a class", {DataType}));
    }
    // This mode gets a read function only; no write function is made.
    var->ReadFunc = NewAccessFunc(Name, type, nullptr, table);
    auto body = TAnonymousFunction::Create<TInstantiateFunc>(*var->ReadFunc);
    body->ClassSym = cls;
    body->OnInstantiate = OnInstantiate;
    // AutoDestroyExternalObject replaces OnCleanUp entirely: the host object is deleted and
    // OnCleanUp is not called.
    if (AutoDestroyExternalObject) {
      body->CleanUp = [](TScriptObj&, rtl::TObject* external_object) { delete external_object; };
    } else {
      body->CleanUp = OnCleanUp;
    }
  } else if (OnReadVar || OnWriteVar) {
    if (OnReadVar) {
      var->ReadFunc = NewAccessFunc(Name, type, nullptr, table);
      // The handler is copied into the body now, so changing the item's handler later affects only
      // later compilations.
      TAnonymousFunction::Create<TReadVarEventFunc>(*var->ReadFunc)->OnReadVar = OnReadVar;
    }
    if (OnWriteVar) {
      var->WriteFunc = NewAccessFunc(Name, nullptr, type, table);
      TAnonymousFunction::Create<TWriteVarEventFunc>(*var->WriteFunc)->OnWriteVar = OnWriteVar;
    }
  } else {
    auto storage = std::make_shared<TVarStorage>();
    // One slot, since SizeOf was checked above; InitData fills it with the type's initial value.
    TData initial(1);
    type->InitData(initial, 0);
    storage->Value = std::move(initial[0]);
    storage->IsClass = dynamic_cast<TClassSymbol*>(type) != nullptr;
    var->ReadFunc = NewAccessFunc(Name, type, nullptr, table);
    TAnonymousFunction::Create<TReadVarFunc>(*var->ReadFunc)->Storage = storage;
    var->WriteFunc = NewAccessFunc(Name, nullptr, type, table);
    // Both bodies share one storage, which lives as long as either body or a reset callback holds
    // it.
    TAnonymousFunction::Create<TWriteVarFunc>(*var->WriteFunc)->Storage = storage;
  }
  return table.AddSymbol(std::move(var));
}

TParamList TcsRoutine::BuildParams() const {
  TParamList params;
  for (const auto& item : Parameters) {
    // Names compare without case, so "a" followed by "A" raises the duplicate error.
    for (const TParamRec& earlier : params) {
      if (rtl::AnsiSameText(earlier.ParamName, item->Name)) {
        throw rtl::Exception(rtl::Format("Parameter name \"%s\" already exists", {item->Name}));
      }
    }
    // Called only to generate a unit item of that type name before the list is used; the result is
    // ignored, so an unknown name is not refused here.
    Unit->FindSymbol(item->DataType);
    params.push_back({item->IsVarParam, item->IsWritable, item->Name, item->DataType});
  }
  return params;
}

std::string TcsFunction::GetDisplayName() const {
  const std::string params = Parameters.DisplayList('(', ')');
  // An empty ResultType makes the display a procedure.
  if (ResultType().empty()) return rtl::Format("procedure %s%s;", {Name, params});
  return rtl::Format("function %s%s : %s;", {Name, params, ResultType()});
}

TSymbol* TcsFunction::DoGenerate(TSymbolTable& table, TSymbol*) {
  TcsUnit::CheckName(table, Name);
  // Generates a unit item named by the result type beforehand; the result is ignored.
  if (!ResultType().empty()) Unit->FindSymbol(ResultType());
  std::unique_ptr<TFuncSymbol> func = GenerateFunction(table, Name, BuildParams(), ResultType());
  // Parameter type names resolve in the unit's table through this parent.
  func->Params->AddParent(&table);
  TFuncSymbol* added = table.AddSymbol(std::move(func));
  // The body is attached to the symbol the table now owns; OnEval is copied, so a later change
  // reaches only later compilations.
  TAnonymousFunction::Create<THostFunction>(*added)->OnEval = OnEval;
  return added;
}

// --- the unit ---

TcsUnit::TcsUnit()
    : Forwards(this),
      Arrays(this),
      Classes(this),
      Records(this),
      Functions(this),
      Variables(this),
      Constants(this) {}

// Detaching here takes the unit out of the engine's list before it goes.
TcsUnit::~TcsUnit() { SetScript(nullptr); }

void TcsUnit::SetUnitName(std::string name) {
  // Checked before the assignment, so a refused call leaves the name unchanged.
  if (script_ != nullptr) throw rtl::Exception("Can't change UnitName while property \"Script\" is assigned!");
  unit_name_ = std::move(name);
}

void TcsUnit::SetScript(TCalcScript* script) {
  // The former engine is left first; setting the same engine again removes and re-adds the unit.
  if (script_ != nullptr) {
    script_->RemoveUnit(this);
    script_->Unwatch(this);
  }
  script_ = script;
  if (script_ != nullptr) {
    script_->Watch(this);
    script_->AddUnit(this);
  }
}

void TcsUnit::ScriptDestroyed(TCalcScript& script) {
  // Only the attached engine is forgotten; nothing is called on it, since it is being destroyed.
  if (script_ == &script) script_ = nullptr;
}

template <class F>
void TcsUnit::ForEachItem(F&& f) {
  // Forwards come first, so classes generated later find the forward symbols already in the table.
  for (auto& item : Forwards) f(*item);
  for (auto& item : Arrays) f(*item);
  for (auto& item : Classes) f(*item);
  for (auto& item : Records) f(*item);
  for (auto& item : Functions) f(*item);
  for (auto& item : Variables) f(*item);
  for (auto& item : Constants) f(*item);
}

std::unique_ptr<TSymbolTable> TcsUnit::GetUnitTable(TSymbolTable& system_table, TSymbolTable& unit_syms) {
  auto table = std::make_unique<TSymbolTable>(&system_table);
  // Checked after the table exists, but before any item runs.
  if (unit_name_.empty()) throw rtl::Exception(rtl::Format("Property %s.UnitName is undefined!", {"TcsUnit"}));
  for (const std::string& dependency : dependencies_) {
    auto* unit = dynamic_cast<TUnitSymbol*>(unit_syms.FindLocal(dependency));
    // A dependency that unit_syms does not hold as a unit is skipped without error.
    if (unit == nullptr) continue;
    table->AddParent(unit->Table);
    // The dependency's table becomes a parent for unqualified names, and the unit symbol makes it
    // known under its own name too.
    table->AddSymbol(std::make_unique<TUnitSymbol>(dependency, unit->Table));
  }
  unit_table_ = table.get();
  try {
    // EHandledGenerationError derives from rtl::Exception, so it is caught here as well and
    // wrapped once more with the unit's name.
    AddUnitSymbols(*table);
  } catch (const rtl::Exception& e) {
    // Cleared on both paths, so FindSymbol never reaches a table that has gone.
    unit_table_ = nullptr;
    throw EGenerationError(rtl::Format("TcsUnit: \"%s\" -- %s", {unit_name_, e.Message()}));
  }
  unit_table_ = nullptr;
  return table;
}

void TcsUnit::AddUnitSymbols(TSymbolTable& table) {
  // Clears marks left by an earlier compilation, since each compilation builds a new table.
  ForEachItem([](TcsSymbol& item) { item.IsGenerated = false; });
  ForEachItem([&table](TcsSymbol& item) {
    // Items already generated on demand by an earlier item are skipped, so each is built once per
    // table.
    if (!item.IsGenerated) item.Generate(table, nullptr);
  });
  // Programs initialise only their own tables: the unit's classes get
  // their virtual tables here. A forward left alone stays unusable.
  for (int i = 0; i < table.Count(); ++i) {
    // The table may also hold dependency unit symbols; the cast keeps only classes.
    auto* cls = dynamic_cast<TClassSymbol*>(table.Symbols(i));
    if (cls != nullptr && !cls->IsForward) cls->BuildVirtualTable();
  }
}

TSymbol* TcsUnit::FindSymbol(const std::string& name) {
  // Outside a build there is no table to search or fill, so nothing is found.
  if (name.empty() || unit_table_ == nullptr) return nullptr;
  if (TSymbol* sym = unit_table_->FindSymbol(name)) return sym;
  TcsSymbol* found = nullptr;
  ForEachItem([&](TcsSymbol& item) {
    // The first match, in generation order and ignoring case, wins across all seven collections.
    if (found == nullptr && rtl::AnsiSameText(item.Name, name)) found = &item;
  });
  if (found == nullptr) return nullptr;
  // A matched item already marked is not yet in the table, so its generation is still running and
  // GenerateItem reports a circular reference.
  return GenerateItem(*found, *unit_table_);
}

TSymbol* TcsUnit::GenerateItem(TcsSymbol& item, TSymbolTable& table) {
  // Thrown before the try, so the requesting item's Generate wraps this text with its own name.
  if (item.IsGenerated) throw rtl::Exception(rtl::Format(kCircularReferenceText, {item.Name}));
  try {
    return item.Generate(table, nullptr);
  } catch (const rtl::Exception& e) {
    // The requested item's message is already wrapped; re-raising it as handled keeps the
    // requesting items from wrapping it again.
    throw EHandledGenerationError(e.Message());
  }
}

TSymbol* TcsUnit::GetDataType(const std::string& name) {
  TSymbol* type = ResolveAlias(FindSymbol(name));
  // Also raised for a name that FindSymbol finds nowhere.
  if (type == nullptr) throw rtl::Exception(rtl::Format("DataType \"%s\" not found", {name}));
  return type;
}

void TcsUnit::CheckName(const TSymbolTable& table, const std::string& name) {
  if (name.empty()) throw rtl::Exception("Name property mustn't be empty!");
  // FindLocal looks only at this table's own symbols, so a name from the system table or a
  // dependency may be declared again.
  if (table.FindLocal(name) != nullptr) throw rtl::Exception(rtl::Format("Name \"%s\" already exists!", {name}));
}

}  // namespace cs
