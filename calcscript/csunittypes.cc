// The type-declaring items of host units: forward classes, arrays,
// records with their members, classes with their fields, methods and
// properties.
#include "calcscript/csunit.h"

#include "calcscript/csprogram.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text.h"

namespace cs {

namespace {

// Self of the running method call: none for nil and for a class method,
// even one called on an object.
TScriptObj* SelfOf(const TProgramInfo& info) {
  // FuncSym is the running method's symbol, as only THostMethod bodies call this.
  auto& method = static_cast<TMethodSymbol&>(*info.FuncSym());
  if (method.IsClassMethod) return nullptr;
  TStack& stack = info.Caller->Stack();
  // Self's slot sits at the frame's base pointer plus Self's stack address, widened to 64 bits
  // before adding; its value is the object's id.
  return info.Caller->GetObject(stack.At(int64_t{stack.BasePointer()} + method.SelfSym->StackAddr).AsInteger());
}

// A unit method: its handler with the call's view and Self's host object.
// The handler gets a copy of the slot, written back to the object when it
// is still alive afterwards: a callback that frees the object leaves the
// handler nothing freed to write through.
class THostMethod : public TAnonymousFunction {
 public:
  void Execute() override {
    if (!OnEval) return;
    TProgramInfo& info = Info();
    TScriptObj* const outer_self = info.ScriptObj;
    // Looked up before the handler runs, so the id in self_id is the object the call began with.
    TScriptObj* self = SelfOf(info);
    const int32_t self_id = self != nullptr ? self->Id : 0;
    rtl::TObject* external_object = self != nullptr ? self->ExternalObject : nullptr;
    // The handler sees the method's own object; the caller's view is put back afterwards.
    info.ScriptObj = self;
    try {
      OnEval(info, external_object);
    } catch (...) {
      // Restored on the failing path too, so an exception leaves the outer call's object in place.
      info.ScriptObj = outer_self;
      throw;
    }
    info.ScriptObj = outer_self;
    // Without Self the slot was a local copy, so there is nothing to write back.
    if (self_id == 0) return;
    if (TScriptObj* alive = info.Caller->GetObject(self_id)) alive->ExternalObject = external_object;
  }

  TMethodEvalEvent OnEval;
};

}  // namespace

// --- forwards and arrays ---

std::string TcsForward::GetDisplayName() const { return rtl::Format("type %s = class;", {Name}); }

TSymbol* TcsForward::DoGenerate(TSymbolTable& table, TSymbol*) {
  TcsUnit::CheckName(table, Name);
  auto cls = std::make_unique<TClassSymbol>(Name);
  // Marked forward so that TcsClass completes this same symbol in place, leaving earlier
  // references to it valid.
  cls->IsForward = true;
  return table.AddSymbol(std::move(cls));
}

std::string TcsArray::GetDisplayName() const {
  if (IsDynamic()) return rtl::Format("%s = array of %s", {Name, DataType});
  return rtl::Format("%s = array [%d .. %d] of %s",
                     {Name, int64_t{LowBound}, int64_t{HighBound}, DataType});
}

TSymbol* TcsArray::DoGenerate(TSymbolTable& table, TSymbol*) {
  TcsUnit::CheckName(table, Name);
  TSymbol* element = Unit->GetDataType(DataType);
  // 0 .. -1 is tested before the bound order, since it would otherwise fail that check.
  if (IsDynamic()) return table.AddSymbol(std::make_unique<TDynamicArraySymbol>(Name, element));
  // Example: 1 .. 0 is refused, while 0 .. 0 makes a one-element array.
  if (HighBound < LowBound) throw rtl::Exception("LowBound is higher than HighBound");
  return table.AddSymbol(std::make_unique<TStaticArraySymbol>(Name, element, LowBound, HighBound));
}

// --- records ---

TSymbol* TcsMember::DoGenerate(TSymbolTable&, TSymbol* parent) {
  // The parent is always the record being built, since only TcsRecord generates members.
  auto& record = static_cast<TRecordSymbol&>(*parent);
  // Checked among the record's members only, so a member may share a unit-level name.
  TcsUnit::CheckName(*record.Members, Name);
  return record.AddMember(std::make_unique<TMemberSymbol>(Name, Unit->GetDataType(DataType)));
}

TSymbol* TcsRecord::DoGenerate(TSymbolTable& table, TSymbol*) {
  TcsUnit::CheckName(table, Name);
  auto record = std::make_unique<TRecordSymbol>(Name);
  // Members are built before the record enters the table, so a member naming its own record
  // reaches the still-generating item and fails as a circular reference.
  for (const auto& member : Members) member->Generate(table, record.get());
  return table.AddSymbol(std::move(record));
}

// --- classes ---

std::string TcsClass::GetDisplayName() const {
  return Name + " (" + (Ancestor.empty() ? std::string("TObject") : Ancestor) + ")";
}

TSymbol* TcsClass::DoGenerate(TSymbolTable& table, TSymbol*) {
  // Finding a forward of the same name lets this item complete it instead of adding a second
  // symbol.
  TSymbol* existing = table.FindSymbol(Name);
  auto* cls = dynamic_cast<TClassSymbol*>(existing);
  if (existing != nullptr && cls == nullptr) {
    throw rtl::Exception(
        rtl::Format("The class \"%s\" is already used for another symbol %s", {Name, existing->GetCaption()}));
  }
  // A complete class of this name means the item was already generated into this table.
  if (cls != nullptr && !cls->IsForward) throw rtl::Exception("Class already defined");
  std::unique_ptr<TClassSymbol> owned;
  if (cls == nullptr) {
    owned = std::make_unique<TClassSymbol>(Name);
    cls = owned.get();
  }
  if (OnCleanUp) {
    // The object's slot is emptied before the handler frees what it held,
    // so nothing frees it twice.
    cls->OnObjectDestroy = [clean_up = OnCleanUp](TScriptObj& object, rtl::TObject* external_object) {
      object.ExternalObject = nullptr;
      clean_up(object, external_object);
    };
  }
  // Stored back into the item, so the display name and later generations see "TObject".
  if (Ancestor.empty()) Ancestor = "TObject";
  cls->InheritFrom(FindAncestor(table));
  for (const auto& field : Fields) field->Generate(table, cls);
  for (const auto& method : Methods) method->Generate(table, cls);
  // Properties come last because their accessors must already be members of the class.
  for (const auto& property : Properties) property->Generate(table, cls);
  if (owned == nullptr) {
    // The forward symbol is already in the table; it counts as complete only once its members are
    // in place.
    cls->IsForward = false;
    return cls;
  }
  return table.AddSymbol(std::move(owned));
}

// The ancestor, complete: a forward one is first completed by its own
// class item, so this class inherits its final instance size.
TClassSymbol* TcsClass::FindAncestor(TSymbolTable& table) {
  // May generate the ancestor's item on demand; a name that is no class counts as not found.
  auto* parent = dynamic_cast<TClassSymbol*>(Unit->FindSymbol(Ancestor));
  const std::string not_found = rtl::Format("Superclass \"%s\" not found", {Ancestor});
  if (parent == nullptr) throw rtl::Exception(not_found);
  if (!parent->IsForward) return parent;
  TcsClass* completion = nullptr;
  for (const auto& item : Unit->Classes) {
    // Another class item of the same name completes the forward; when several match, the last one
    // wins.
    if (item.get() != this && rtl::AnsiSameText(item->Name, Ancestor)) completion = item.get();
  }
  if (completion == nullptr) throw rtl::Exception(not_found);
  // Fails as a circular reference when that item is still generating, e.g. when it in turn
  // descends from this class.
  Unit->GenerateItem(*completion, table);
  return parent;
}

TSymbol* TcsField::DoGenerate(TSymbolTable&, TSymbol* parent) {
  auto& cls = static_cast<TClassSymbol&>(*parent);
  // Checked among the class's members, so a field may share a unit-level name.
  TcsUnit::CheckName(*cls.Members, Name);
  return cls.AddField(std::make_unique<TFieldSymbol>(Name, Unit->GetDataType(DataType)));
}

// --- methods ---

std::string TcsMethod::GetDisplayName() const {
  const std::string params = Parameters.DisplayList('(', ')');
  switch (Kind) {
    case TMethodKind::mkProcedure: return rtl::Format("procedure %s%s;", {Name, params});
    case TMethodKind::mkFunction: return rtl::Format("function %s%s : %s;", {Name, params, ResultType()});
    case TMethodKind::mkConstructor: return rtl::Format("constructor %s%s;", {Name, params});
    case TMethodKind::mkDestructor: return rtl::Format("destructor %s%s;", {Name, params});
    case TMethodKind::mkClassProcedure: return rtl::Format("class procedure %s%s;", {Name, params});
    case TMethodKind::mkClassFunction:
      return rtl::Format("class function %s%s : %s;", {Name, params, ResultType()});
  }
  // Reached only for a Kind outside the listed values.
  return Name;
}

void TcsMethod::SetResultType(std::string type) {
  // Taken before the move, since type is moved from on the next line.
  const bool has_result = !type.empty();
  TcsRoutine::SetResultType(std::move(type));
  // Example: SetResultType("Integer") on a procedure makes it a function; constructors and
  // destructors keep their kind.
  if (has_result && Kind == TMethodKind::mkProcedure) Kind = TMethodKind::mkFunction;
  if (has_result && Kind == TMethodKind::mkClassProcedure) Kind = TMethodKind::mkClassFunction;
  if (!has_result && Kind == TMethodKind::mkFunction) Kind = TMethodKind::mkProcedure;
  if (!has_result && Kind == TMethodKind::mkClassFunction) Kind = TMethodKind::mkClassProcedure;
}

TSymbol* TcsMethod::DoGenerate(TSymbolTable& table, TSymbol* parent) {
  auto& cls = static_cast<TClassSymbol&>(*parent);
  TcsUnit::CheckName(*cls.Members, Name);
  // Generates a unit item named by the result type beforehand; the result is ignored.
  if (!ResultType().empty()) Unit->FindSymbol(ResultType());
  std::unique_ptr<TMethodSymbol> method =
      GenerateMethod(table, cls, Attributes, Name, BuildParams(), ResultType(), Kind);
  method->Params->AddParent(&table);
  // Added to the class's members, so a property generated later can name it as an accessor.
  TMethodSymbol* added = cls.AddMethod(std::move(method));
  TAnonymousFunction::Create<THostMethod>(*added)->OnEval = OnEval;
  return added;
}

// --- properties ---

std::string TcsProperty::GetDisplayName() const {
  std::string text = rtl::Format("property %s%s: %s", {Name, Parameters.DisplayList('[', ']'), DataType});
  if (!ReadAccess.empty()) text += " read " + ReadAccess;
  if (!WriteAccess.empty()) text += " write " + WriteAccess;
  text += ";";
  if (IsDefault()) text += " default;";
  return text;
}

void TcsProperty::SetIsDefault(bool value) {
  // A property without parameters never becomes default, even when asked.
  if (!value || Parameters.Count() == 0) {
    is_default_ = false;
    return;
  }
  // owner_ is set only by TcsProperties::Add; a property made another way clears no others.
  if (owner_ != nullptr) {
    // Clears this property too, so the flag set next leaves it as the single default.
    for (const auto& other : *owner_) other->is_default_ = false;
  }
  is_default_ = true;
}

// The accessors must fit as a script's property declaration demands: a
// method with the index parameters' types (and, to write, the value
// last), or a field of exactly the property's type when there are no
// index parameters.
void TcsProperty::CheckAccess(TClassSymbol& cls, const std::string& access, bool is_read, TSymbol* type,
                              const std::vector<TSymbol*>& index_types) const {
  TSymbol* member = cls.Members->FindSymbol(access);
  if (member == nullptr) {
    throw rtl::Exception(rtl::Format(is_read ? "ReadAccess \"%s\" not found" : "WriteAccess \"%s\" not found", {access}));
  }
  // PropertyAccessorFault returns an empty text when the member fits, otherwise the text thrown
  // next.
  const std::string fault = PropertyAccessorFault(*member, access, !is_read, type, index_types,
                                                  is_read ? "Function expected" : "Member is not a method");
  if (!fault.empty()) throw rtl::Exception(fault);
}

TSymbol* TcsProperty::DoGenerate(TSymbolTable&, TSymbol* parent) {
  auto& cls = static_cast<TClassSymbol&>(*parent);
  TSymbol* type = Unit->GetDataType(DataType);
  std::vector<TSymbol*> index_types;
  // Index types resolve in parameter order, generating unit items on demand, before any accessor
  // is checked.
  for (const auto& param : Parameters) index_types.push_back(Unit->GetDataType(param->DataType));
  auto property = std::make_unique<TPropertySymbol>(Name, type);
  if (!ReadAccess.empty()) {
    CheckAccess(cls, ReadAccess, true, type, index_types);
    // Looked up again after the check; the check ensures it is found.
    property->ReadSym = cls.Members->FindSymbol(ReadAccess);
  }
  if (!WriteAccess.empty()) {
    CheckAccess(cls, WriteAccess, false, type, index_types);
    property->WriteSym = cls.Members->FindSymbol(WriteAccess);
  }
  TPropertySymbol* added = cls.AddProperty(std::move(property));
  // Only an indexed property flagged default becomes the class's default property.
  if (IsDefault()) cls.DefaultProperty = added;
  return added;
}

}  // namespace cs
