/*
 * Implements the compiler's symbols: named values, functions and methods, base, array, record,
 * class and property types, and the tables that hold them and find them by case-insensitive name.
 * Type symbols measure their values in slots of a TData of variants, and InitData and CopyData
 * write and copy those slots at script-computed offsets, checking every range first. Describe
 * builds declaration text recursively, carrying a TDescribing so that a class met again inside its
 * own description prints only its caption. Tables give data symbols stack addresses as they are
 * appended, index names once they hold more than a few, and search their parents. GenerateFunction
 * and GenerateMethod build routine symbols from parameter descriptions.
 */
#include "calcscript/cssymbols.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory_resource>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"

namespace cs {

// The classes whose description is being built, innermost last.
class TDescribing {
 public:
  // Marks a class as being described for the guard's life.
  class Guard {
   public:
    // Pushes on construction and pops on destruction, so guards must nest strictly. Copying is
    // deleted so that no class is ever popped twice.
    Guard(TDescribing& d, const TClassSymbol* c) : d_(d) { d_.classes_.push_back(c); }
    ~Guard() { d_.classes_.pop_back(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    TDescribing& d_;
  };

  // A linear search; the list is only as long as the class nesting of one description.
  bool Contains(const TClassSymbol* c) const {
    return std::find(classes_.begin(), classes_.end(), c) != classes_.end();
  }

 private:
  std::vector<const TClassSymbol*> classes_;
};

namespace {

[[noreturn]] void RaiseTooLarge() {
  throw rtl::Exception(rtl::Format(kMaxDataSizeText, {static_cast<int32_t>(kMaxTypeSize)}));
}

// Callers add sizes in 64 bits, so a sum cannot wrap before this comparison.
int32_t CheckedSize(int64_t size) {
  if (size > kMaxTypeSize) RaiseTooLarge();
  return static_cast<int32_t>(size);
}

// Slot arrays are addressed with script-computed offsets: every access is
// checked before it happens.
void CheckSlots(const TData& data, int64_t offset, int64_t count) {
  // Written as offset > size - count so that no sum can overflow. With 10 slots, offset 8 and
  // count 3 give 8 > 7 and raise, while offset 7 covers slots 7..9 and passes. A count of 0 passes
  // for any offset from 0 to size.
  if (offset < 0 || count < 0 || offset > static_cast<int64_t>(data.size()) - count) {
    throw rtl::ERangeError(rtl::kRangeErrorText);
  }
}

// Unchecked; every caller runs CheckSlots on the range first.
rtl::Variant& SlotAt(TData& data, int64_t offset) { return data[static_cast<size_t>(offset)]; }

std::string CaptionOf(const TSymbol* type, const char* missing) {
  return type != nullptr ? type->GetCaption() : missing;
}

// A header slot of an array block, -1 when it holds no integer.
int32_t HeaderValue(const TData& data, int64_t offset) {
  // Unchecked; TArraySymbol::CopyData checks the three header slots before reading any of them.
  const rtl::Variant& v = data[static_cast<size_t>(offset)];
  return v.Type() == rtl::VarType::Integer ? v.IntegerValue() : -1;
}

}  // namespace

// --- TSymbol and values ---

TSymbol::TSymbol(std::string name, TSymbol* type_sym)
    : Name(std::move(name)), Size(SizeOf(type_sym)), TypeSym(type_sym) {}

// The base caption is the bare name; subclasses add type text.
std::string TSymbol::GetCaption() const { return Name; }

std::string TSymbol::GetDescription() const {
  // A fresh TDescribing for each top-level request, so the cycle guard starts empty.
  TDescribing describing;
  return Describe(describing);
}

std::string TSymbol::Describe(TDescribing&) const { return GetCaption(); }

void TSymbol::InitData(TData&, int64_t) const {}

void TSymbol::CopyData(const TData& source, int64_t source_addr, TData& dest, int64_t dest_addr) const {
  // Both ranges are checked before any slot is written, so a copy never stops halfway.
  CheckSlots(source, source_addr, Size);
  CheckSlots(dest, dest_addr, Size);
  std::copy_n(source.begin() + source_addr, Size, dest.begin() + dest_addr);
}

// Identity only; type subclasses widen this.
bool TSymbol::IsCompatible(const TSymbol* t) const { return t == this; }

std::string TValueSymbol::GetCaption() const {
  return TypeSym != nullptr ? Name + ": " + TypeSym->GetCaption() : Name;
}

std::string TValueSymbol::Describe(TDescribing& describing) const {
  // Passes describing on, so a class type reached through a value stays under the cycle guard.
  return TypeSym != nullptr ? Name + ": " + TypeSym->Describe(describing) : Name;
}

TConstSymbol::TConstSymbol(std::string name, TSymbol* type_sym, rtl::Variant value)
    : TValueSymbol(std::move(name), type_sym), Data{std::move(value)} {}

TConstSymbol::TConstSymbol(std::string name, TSymbol* type_sym, TData data)
    : TValueSymbol(std::move(name), type_sym), Data(std::move(data)) {}

std::string TConstSymbol::GetCaption() const { return "const " + TValueSymbol::GetCaption(); }

std::string TConstSymbol::Describe(TDescribing& describing) const {
  // Only the first slot is shown after "="; an empty Data shows nothing there.
  return "const " + TValueSymbol::Describe(describing) + " = " + (Data.empty() ? "" : rtl::VarToStr(Data[0]));
}

std::string TDataSymbol::Describe(TDescribing&) const {
  // Uses the type's Name, not its description, so describing a field never recurses into its type.
  return TypeSym != nullptr ? Name + ": " + TypeSym->Name : Name;
}

void TDataSymbol::InitData(TData& data, int64_t offset) const {
  if (TypeSym != nullptr) TypeSym->InitData(data, offset);
}

std::string TParamSymbol::Describe(TDescribing&) const {
  return Name + ": " + (TypeSym != nullptr ? TypeSym->Name : "???");
}

// A var parameter takes one slot whatever its type: a var parameter of a 10-slot record reserves 1
// slot, a const one 10.
TVarParamSymbol::TVarParamSymbol(std::string name, TSymbol* type_sym, bool is_writable)
    : TParamSymbol(std::move(name), type_sym), IsWritable(is_writable) {
  // A const parameter holds a copy of the value.
  if (is_writable) Size = 1;
}

std::string TVarParamSymbol::Describe(TDescribing&) const {
  return (IsWritable ? "var " : "const ") + TValueSymbol::GetCaption();
}

// --- functions and methods ---

int32_t TAddrGenerator::GetStackAddr(int32_t size) {
  // Reserves max(size, 0) slots. A positive generator returns the size before growth, so sizes 1
  // then 3 get 0 and 1. A Negative one returns minus the total after growth, so the same sizes get
  // -1 and -4.
  const int64_t total = data_size_ + std::max(size, 0);
  if (total > kMaxTypeSize) RaiseTooLarge();
  const int64_t addr = Negative ? -total : data_size_;
  data_size_ = total;
  return static_cast<int32_t>(addr);
}

// Params has InternalParams as its parent, so look-ups through Params also find Self and Result.
// Both tables share AddrGenerator, so every symbol added to either takes the next address in the
// order it is added.
TFuncSymbol::TFuncSymbol(std::string name, TFuncKind kind, int32_t level)
    : TSymbol(std::move(name), nullptr),
      AddrGenerator(level, true),
      InternalParams(std::make_unique<TSymbolTable>(nullptr, &AddrGenerator)),
      Kind(kind),
      Params(std::make_unique<TSymbolTable>(InternalParams.get(), &AddrGenerator)) {}

TFuncSymbol::~TFuncSymbol() = default;

std::string TFuncSymbol::GetCaption() const {
  std::string text = Name;
  if (Params->Count() > 0) {
    text += '(';
    for (int i = 0; i < Params->Count(); ++i) {
      if (i > 0) text += ", ";
      text += CaptionOf(Params->Symbols(i)->TypeSym, "???");
    }
    text += ')';
  }
  if (TypeSym != nullptr) text += ": " + TypeSym->Name;
  return text;
}

std::string TFuncSymbol::Describe(TDescribing& describing) const {
  static constexpr const char* kKindWords[] = {"function ", "procedure ", "constructor ", "destructor "};
  std::string text = kKindWords[static_cast<int>(Kind)] + Name;
  if (Params->Count() > 0) {
    text += '(';
    for (int i = 0; i < Params->Count(); ++i) {
      if (i > 0) text += "; ";
      text += Params->Symbols(i)->Describe(describing);
    }
    text += ')';
  }
  if (Kind == TFuncKind::fkFunction) text += ": " + (TypeSym != nullptr ? TypeSym->Name : std::string("???"));
  return text;
}

void TFuncSymbol::Initialize() {
  // Internal parameters are initialised before the body's InitSymbol.
  InternalParams->Initialize();
  if (Executable) Executable->InitSymbol(*this);
}

void TFuncSymbol::SetType(TSymbol* type_sym) {
  // Result takes its address from the shared generator at this moment. Calling this after AddParam
  // therefore places Result after the parameters, and calling it before places Result ahead of
  // them.
  Result = InternalParams->AddSymbol(std::make_unique<TDataSymbol>("Result", type_sym));
  TypeSym = type_sym;
  Size = SizeOf(type_sym);
}

void TFuncSymbol::AddParam(std::unique_ptr<TDataSymbol> param) { Params->AddSymbol(std::move(param)); }

// Without an Executable the call node is returned unchanged.
TExpr* TFuncSymbol::InitExpression(TExpr* call) { return Executable ? Executable->InitExpression(call) : call; }

namespace {

TClassSymbol* OwnerClass(TSymbol* owner) {
  // A class method's owner is the "class of" symbol; both forms resolve to the class itself.
  if (auto* class_sym = dynamic_cast<TClassSymbol*>(owner)) return class_sym;
  if (auto* class_of = dynamic_cast<TClassOfSymbol*>(owner)) return dynamic_cast<TClassSymbol*>(class_of->TypeSym);
  return nullptr;
}

}  // namespace

TMethodSymbol::TMethodSymbol(std::string name, TFuncKind kind, TSymbol* owner, int32_t level)
    : TFuncSymbol(std::move(name), kind, level), ClassSym(OwnerClass(owner)) {
  // The class members become a parent of Params, so a body finds its parameters first and then
  // fields and methods.
  if (ClassSym != nullptr) Params->AddParent(ClassSym->Members.get());
  // Self is added here, before any parameter, so it gets the first address of the frame. It is
  // typed as the owner, which is the class-of symbol for class methods.
  SelfSym = InternalParams->AddSymbol(std::make_unique<TDataSymbol>("Self", owner));
}

// --- base types ---

TBaseSymbol::TBaseSymbol(std::string name, int32_t id, rtl::Variant default_value)
    : TNameSymbol(std::move(name), nullptr), DefaultValue(std::move(default_value)), Id(id) {
  // A base value takes one slot.
  Size = 1;
}

void TBaseSymbol::InitData(TData& data, int64_t offset) const {
  CheckSlots(data, offset, 1);
  SlotAt(data, offset) = DefaultValue;
}

bool TBaseSymbol::IsCompatible(const TSymbol* t) const {
  const TBaseSymbol* base = AsBase(t);
  if (base == nullptr) return false;
  // Equal Ids match, and Variant matches any base type in either direction. A t that AsBase turns
  // into null is never compatible.
  if (base == this || base->Id == Id) return true;
  return Id == kTypeVariant || base->Id == kTypeVariant;
}

TConnectorSymbol::TConnectorSymbol(std::string name, std::shared_ptr<IConnectorType> connector_type)
    : TBaseSymbol(std::move(name), 0, rtl::Variant()), ConnectorType(std::move(connector_type)) {}

void TConnectorSymbol::InitData(TData& data, int64_t offset) const {
  CheckSlots(data, offset, 1);
  SlotAt(data, offset) = rtl::Variant();
}

// --- arrays ---

TDynamicArraySymbol::TDynamicArraySymbol(std::string name, TSymbol* element_type)
    : TCustomArraySymbol(std::move(name), element_type) {
  // One slot holding Null until an array is assigned.
  Size = 1;
}

std::string TDynamicArraySymbol::GetCaption() const { return "array of " + CaptionOf(TypeSym, "<unknown>"); }

void TDynamicArraySymbol::InitData(TData& data, int64_t offset) const {
  CheckSlots(data, offset, 1);
  SlotAt(data, offset) = rtl::Variant::Null();
}

bool TDynamicArraySymbol::IsCompatible(const TSymbol* t) const {
  const auto* array = dynamic_cast<const TCustomArraySymbol*>(t);
  // Any static or dynamic array whose element types are compatible, whatever its bounds.
  return array != nullptr && TypeSym != nullptr && array->TypeSym != nullptr && TypeSym->IsCompatible(array->TypeSym);
}

TArraySymbol::TArraySymbol(std::string name, TSymbol* element_type, int32_t low_bound, int32_t high_bound)
    : TCustomArraySymbol(std::move(name), nullptr) {
  SetBounds(element_type, low_bound, high_bound);
}

void TArraySymbol::SetBounds(TSymbol* element_type, int32_t low_bound, int32_t high_bound) {
  // Bounds 1..10 with a 2-slot element give 10 * 2 + 3 = 23 slots, of which three are header
  // slots. Bounds 5..4 give an empty array, and 5..3 raise. The fields are set only after both
  // checks, so a failing call leaves the symbol as it was.
  const int64_t count = int64_t{high_bound} - low_bound + 1;
  if (count < 0) throw rtl::ERangeError(rtl::kRangeErrorText);
  const int32_t size = CheckedSize(count * SizeOf(element_type) + 3);
  TypeSym = element_type;
  LowBound = low_bound;
  HighBound = high_bound;
  Size = size;
}

std::string TArraySymbol::GetCaption() const {
  std::string text = "array ";
  // Appended piece by piece: GCC 12 at -O3 warns falsely on literal + string.
  if (ElementCount() != 0) {
    text += '[';
    text += rtl::IntToStr(LowBound);
    text += "..";
    text += rtl::IntToStr(HighBound);
    text += "] ";
  }
  text += "of ";
  text += CaptionOf(TypeSym, "<unknown>");
  return text;
}

void TArraySymbol::InitData(TData& data, int64_t offset) const {
  CheckSlots(data, offset, Size);
  if (offset >= std::numeric_limits<int32_t>::max()) throw rtl::ERangeError(rtl::kRangeErrorText);
  const int32_t element_size = SizeOf(TypeSym);
  // Header: the first slot holds its own offset + 1, then the count, then the element size;
  // elements follow at offset + 3. At offset 5 with two one-slot elements, slots 5..7 hold 6, 2
  // and 1, and the elements are at 8 and 9. The offset test above keeps offset + 1 within int32.
  SlotAt(data, offset) = static_cast<int32_t>(offset + 1);
  SlotAt(data, offset + 1) = ElementCount();
  SlotAt(data, offset + 2) = element_size;
  if (TypeSym == nullptr) return;
  for (int64_t i = 0, at = offset + 3; i < ElementCount(); ++i, at += element_size) TypeSym->InitData(data, at);
}

void TArraySymbol::CopyData(const TData& source, int64_t source_addr, TData& dest, int64_t dest_addr) const {
  // Only the source header is checked first, so the shape comparison runs before the full source
  // range is checked.
  CheckSlots(source, source_addr, 3);
  CheckSlots(dest, dest_addr, Size);
  if (dest_addr >= std::numeric_limits<int32_t>::max()) throw rtl::ERangeError(rtl::kRangeErrorText);
  const int32_t count = HeaderValue(source, source_addr + 1);
  const int32_t source_element_size = HeaderValue(source, source_addr + 2);
  const int32_t element_size = SizeOf(TypeSym);
  if (count != ElementCount() || source_element_size != element_size) {
    throw rtl::Exception(rtl::Format(kArrayShapeText, {count, source_element_size, ElementCount(), element_size}));
  }
  CheckSlots(source, source_addr, Size);
  // The destination header is rewritten from dest_addr and not copied, so its first slot points
  // just past itself in dest. Elements are copied through their own type so nested headers are
  // rebuilt as well.
  SlotAt(dest, dest_addr) = static_cast<int32_t>(dest_addr + 1);
  SlotAt(dest, dest_addr + 1) = count;
  SlotAt(dest, dest_addr + 2) = element_size;
  if (TypeSym == nullptr) return;
  for (int64_t i = 0, step = 3; i < count; ++i, step += element_size) {
    TypeSym->CopyData(source, source_addr + step, dest, dest_addr + step);
  }
}

bool TArraySymbol::IsCompatible(const TSymbol* t) const {
  // Only static arrays with the same count and compatible elements; bounds 1..3 and 0..2 are
  // compatible.
  const auto* array = dynamic_cast<const TArraySymbol*>(t);
  return array != nullptr && array->ElementCount() == ElementCount() && TypeSym != nullptr &&
         array->TypeSym != nullptr && TypeSym->IsCompatible(array->TypeSym);
}

// The base is built first with the raw pointer, before array_type_ takes ownership, so the pointer
// is still held when it is read.
TOpenArrayConstructorSymbol::TOpenArrayConstructorSymbol(std::string name,
                                                         std::unique_ptr<TStaticArraySymbol> array_type)
    : TDataSymbol(std::move(name), array_type.get()), array_type_(std::move(array_type)) {}

// --- records ---

void TMemberSymbol::InitData(TData& data, int64_t offset) const {
  if (TypeSym != nullptr) TypeSym->InitData(data, offset);
}

TRecordSymbol::TRecordSymbol(std::string name)
    : TTypeSymbol(std::move(name), nullptr), Members(std::make_unique<TSymbolTable>()) {}

TRecordSymbol::~TRecordSymbol() = default;

TMemberSymbol* TRecordSymbol::AddMember(std::unique_ptr<TMemberSymbol> member) {
  // The member's offset is the size before it: adding sizes 1 then 23 gives offsets 0 and 1 and a
  // Size of 24. The size is checked before anything changes, so an over-large member is never
  // added.
  const int32_t size = CheckedSize(int64_t{Size} + SizeOf(member->TypeSym));
  member->Offset = Size;
  // Once any member's type needs its own copy, the record copies member by member from then on;
  // the flag is never set back.
  if (member->TypeSym != nullptr && !member->TypeSym->CopiesSlots()) copies_slots_ = false;
  TMemberSymbol* added = Members->AddSymbol(std::move(member));
  members_.push_back(added);
  Size = size;
  return added;
}

std::string TRecordSymbol::GetCaption() const {
  std::string text = "record";
  // Member types only, as in "record Integer, String end".
  for (size_t i = 0; i < members_.size(); ++i) text += (i == 0 ? " " : ", ") + CaptionOf(members_[i]->TypeSym, "???");
  return text + " end";
}

std::string TRecordSymbol::Describe(TDescribing& describing) const {
  std::string text = "record";
  for (const TMemberSymbol* member : members_) {
    text += ' ';
    text += member->Describe(describing);
  }
  return text + " end";
}

void TRecordSymbol::InitData(TData& data, int64_t offset) const {
  for (const TMemberSymbol* member : members_) member->InitData(data, offset + member->Offset);
}

void TRecordSymbol::CopyData(const TData& source, int64_t source_addr, TData& dest, int64_t dest_addr) const {
  // A flat slot copy when every member allows it. Otherwise each typed member copies itself, so an
  // array member's header is rebuilt at its destination, and untyped members are skipped.
  if (copies_slots_) {
    TSymbol::CopyData(source, source_addr, dest, dest_addr);
    return;
  }
  for (const TMemberSymbol* member : members_) {
    if (member->TypeSym == nullptr) continue;
    member->TypeSym->CopyData(source, source_addr + member->Offset, dest, dest_addr + member->Offset);
  }
}

bool TRecordSymbol::IsCompatible(const TSymbol* t) const {
  const auto* record = dynamic_cast<const TRecordSymbol*>(t);
  // Structural: same member count and compatible types position by position; member names are
  // ignored.
  if (record == nullptr || record->members_.size() != members_.size()) return false;
  for (size_t i = 0; i < members_.size(); ++i) {
    const TSymbol* mine = members_[i]->TypeSym;
    if (mine == nullptr || !mine->IsCompatible(record->members_[i]->TypeSym)) return false;
  }
  return true;
}

// --- properties ---

std::string TPropertySymbol::GetCaption() const {
  // The caption is the full description.
  TDescribing describing;
  return Describe(describing);
}

namespace {

// "a: Integer, b: String" for the first count parameters of func.
std::string IndexParams(const TFuncSymbol& func, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const TSymbol* param = func.Params->Symbols(i);
    if (i > 0) text += ", ";
    text += param->Name + ": " + (param->TypeSym != nullptr ? param->TypeSym->Name : "");
  }
  return text;
}

}  // namespace

std::string PropertyAccessorFault(const TSymbol& member, const std::string& name, bool write, const TSymbol* type,
                                  const std::vector<TSymbol*>& index_types, const std::string& indexed_field) {
  // Returns the error text, or "" when the accessor fits. Types are compared by identity, not
  // IsCompatible. A field must be unindexed and of exactly the property type. A writer must be a
  // procedure taking the indexes and then the value, so index Integer with type String needs
  // (Integer, String). A reader must be a function taking exactly the indexes and returning the
  // type. The count test comes before count - 1 is used, so a writer with no parameters never
  // reads index -1.
  const std::string incompatible = rtl::Format("Field/method \"%s\" has an incompatible type", {name});
  if (dynamic_cast<const TFieldSymbol*>(&member) != nullptr) {
    if (!index_types.empty()) return indexed_field;
    return member.TypeSym != type ? incompatible : "";
  }
  const auto* method = dynamic_cast<const TMethodSymbol*>(&member);
  if (method == nullptr) return rtl::Format("Field/method \"%s\" not found!", {name});
  const size_t count = static_cast<size_t>(method->Params->Count());
  const auto param_type = [method](size_t i) { return method->Params->Symbols(static_cast<int>(i))->TypeSym; };
  if (write) {
    if (method->Kind != TFuncKind::fkProcedure) return "Procedure expected";
    if (count != index_types.size() + 1) return rtl::Format("Method \"%s\" has a wrong number of arguments", {name});
    if (param_type(count - 1) != type) return incompatible;
  } else if (method->Kind != TFuncKind::fkFunction || count != index_types.size() || method->TypeSym != type) {
    return incompatible;
  }
  for (size_t i = 0; i < index_types.size(); ++i) {
    if (param_type(i) != index_types[i]) return incompatible;
  }
  return "";
}

std::string TPropertySymbol::Describe(TDescribing&) const {
  const auto* read_func = dynamic_cast<const TFuncSymbol*>(ReadSym);
  const auto* write_func = dynamic_cast<const TFuncSymbol*>(WriteSym);
  const std::string type_name = TypeSym != nullptr ? TypeSym->Name : "";
  std::string text = "property " + Name;
  const TFuncSymbol* indexed = nullptr;
  int index_count = 0;
  // Indexes come from the reader's parameters. With no reader they come from the writer's
  // parameters minus its last, the value.
  if (read_func != nullptr && read_func->Params->Count() > 0) {
    indexed = read_func;
    index_count = read_func->Params->Count();
  } else if (read_func == nullptr && write_func != nullptr) {
    indexed = write_func;
    index_count = std::max(write_func->Params->Count() - 1, 0);
  }
  if (indexed != nullptr) {
    text += '[';
    text += IndexParams(*indexed, index_count);
    text += ']';
  }
  // Gives, for example, "property Items[i: Integer]: String read GetItem write SetItem; default".
  text += ": " + type_name;
  if (ReadSym != nullptr) text += " read " + ReadSym->Name;
  if (WriteSym != nullptr) text += " write " + WriteSym->Name;
  if (ClassSym != nullptr && ClassSym->DefaultProperty == this) text += "; default";
  return text;
}

// --- classes ---

TClassOfSymbol::TClassOfSymbol(std::string name, TClassSymbol* class_sym)
    : TTypeSymbol(std::move(name), class_sym) {
  // A class reference takes one slot.
  Size = 1;
}

std::string TClassOfSymbol::GetCaption() const {
  return TypeSym != nullptr ? "class of " + TypeSym->Name : "class of ???";
}

void TClassOfSymbol::InitData(TData& data, int64_t offset) const {
  CheckSlots(data, offset, 1);
  // Starts as an empty string.
  SlotAt(data, offset) = rtl::Variant("");
}

bool TClassOfSymbol::IsCompatible(const TSymbol* t) const {
  const auto* class_of = dynamic_cast<const TClassOfSymbol*>(t);
  // Follows class compatibility, so "class of" a descendant fits "class of" its ancestor.
  return class_of != nullptr && TypeSym != nullptr && class_of->TypeSym != nullptr &&
         TypeSym->IsCompatible(class_of->TypeSym);
}

TClassSymbol::TClassSymbol(std::string name)
    : TTypeSymbol(std::move(name), nullptr), Members(std::make_unique<TSymbolTable>()) {
  // A one-slot object reference. ClassOf is created with the class and points back at it.
  Size = 1;
  ClassOf = std::make_unique<TClassOfSymbol>("class of " + Name, this);
}

TClassSymbol::~TClassSymbol() = default;

std::unique_ptr<TSymbolTable> TClassSymbol::CreateMembersTable() { return std::make_unique<TSymbolTable>(); }

void TClassSymbol::InheritFrom(TClassSymbol* parent) {
  // Call this before AddField: it resets InstanceSize to the parent's, and new fields are then
  // placed after the inherited ones.
  Members->AddParent(parent->Members.get());
  InstanceSize = parent->InstanceSize;
  Parent = parent;
  // A descendant's objects hold what the ancestor's clean-up frees.
  if (!OnObjectDestroy) OnObjectDestroy = parent->OnObjectDestroy;
}

TFieldSymbol* TClassSymbol::AddField(std::unique_ptr<TFieldSymbol> field) {
  // The offset is the instance size before the field; the size is checked before anything is
  // changed.
  const int32_t size = CheckedSize(int64_t{InstanceSize} + SizeOf(field->TypeSym));
  field->ClassSym = this;
  field->Offset = InstanceSize;
  TFieldSymbol* added = Members->AddSymbol(std::move(field));
  fields_.push_back(added);
  InstanceSize = size;
  return added;
}

TMethodSymbol* TClassSymbol::AddMethod(std::unique_ptr<TMethodSymbol> method) {
  method->ClassSym = this;
  TMethodSymbol* added = Members->AddSymbol(std::move(method));
  // An abstract method makes the class abstract. An override of an abstract parent method makes
  // the class re-scan the methods listed in its own table and stay abstract only if one of them is
  // still abstract.
  if (added->IsAbstract) {
    IsAbstract = true;
  } else if (added->IsOverride && added->ParentMeth != nullptr && added->ParentMeth->IsAbstract) {
    IsAbstract = false;
    for (int i = 0; i < Members->Count(); ++i) {
      const auto* own = dynamic_cast<const TMethodSymbol*>(Members->Symbols(i));
      if (own != nullptr && own->IsAbstract) IsAbstract = true;
    }
  }
  return added;
}

TPropertySymbol* TClassSymbol::AddProperty(std::unique_ptr<TPropertySymbol> property) {
  property->ClassSym = this;
  return Members->AddSymbol(std::move(property));
}

std::string TClassSymbol::Describe(TDescribing& describing) const {
  // A class already being described prints its caption only, so a class whose members reach it
  // again ends. Members are joined by "\r\n" and indented three spaces.
  if (describing.Contains(this)) return GetCaption();
  TDescribing::Guard guard(describing, this);
  std::string text = Name + (Parent != nullptr ? " = class (" + Parent->Name + ")\r\n" : " = class\r\n");
  for (int i = 0; i < Members->Count(); ++i) text += "   " + Members->Symbols(i)->Describe(describing) + ";\r\n";
  return text + "end";
}

void TClassSymbol::InitData(TData& data, int64_t offset) const {
  CheckSlots(data, offset, 1);
  // Integer 0 means no object.
  SlotAt(data, offset) = int32_t{0};
}

void TClassSymbol::Initialize() {
  // The virtual table is built before any method is initialised. A method with no body that is not
  // abstract raises.
  if (IsForward) throw rtl::Exception(rtl::Format("Class \"%s\" isn't defined completely", {GetCaption()}));
  BuildVirtualTable();
  for (int i = 0; i < Members->Count(); ++i) {
    auto* method = dynamic_cast<TMethodSymbol*>(Members->Symbols(i));
    if (method == nullptr) continue;
    if (method->Executable) {
      method->Executable->InitSymbol(*method);
    } else if (!method->IsAbstract) {
      throw rtl::Exception(
          rtl::Format("Method \"%s\" of class \"%s\" not implemented", {method->GetCaption(), GetCaption()}));
    }
  }
}

bool TClassSymbol::IsCompatible(const TSymbol* t) const {
  // nil, the class itself or any descendant.
  if (dynamic_cast<const TNilSymbol*>(t) != nullptr) return true;
  const auto* class_sym = dynamic_cast<const TClassSymbol*>(t);
  return class_sym != nullptr && class_sym->InheritsFrom(this);
}

void TClassSymbol::BuildVirtualTable() {
  std::vector<TClassSymbol*> pending;
  // Collects this class and its unbuilt ancestors up to the first built one. They are then built
  // root first, so each class copies a finished parent table.
  for (TClassSymbol* c = this; c != nullptr && !c->virtual_table_built_; c = c->Parent) pending.push_back(c);
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    TClassSymbol& c = **it;
    c.VirtualTable = c.Parent != nullptr ? c.Parent->VirtualTable : std::vector<TMethodSymbol*>{};
    for (int i = 0; i < c.Members->Count(); ++i) {
      auto* method = dynamic_cast<TMethodSymbol*>(c.Members->Symbols(i));
      if (method == nullptr) continue;
      // An override takes over its parent's slot, and a new virtual method is appended. A parent
      // table [A.Foo] with a child that overrides Foo and adds virtual Bar gives [B.Foo, B.Bar].
      if (method->IsOverride && method->ParentMeth != nullptr && method->ParentMeth->VirtualSlot >= 0) {
        method->VirtualSlot = method->ParentMeth->VirtualSlot;
        c.VirtualTable[static_cast<size_t>(method->VirtualSlot)] = method;
      } else if (method->IsVirtual) {
        method->VirtualSlot = static_cast<int32_t>(c.VirtualTable.size());
        c.VirtualTable.push_back(method);
      }
    }
    c.destroy_ = c.Members->FindSymbol("Destroy");
    c.virtual_table_built_ = true;
  }
}

TSymbol* TClassSymbol::DestroySymbol() const {
  // Cached once the table is built, looked up before that.
  return virtual_table_built_ ? destroy_ : Members->FindSymbol("Destroy");
}

bool TClassSymbol::InheritsFrom(const TClassSymbol* ancestor) const {
  // The class itself counts as its own ancestor.
  for (const TClassSymbol* c = this; c != nullptr; c = c->Parent) {
    if (c == ancestor) return true;
  }
  return false;
}

// One slot and an empty name.
TNilSymbol::TNilSymbol() : TTypeSymbol("", nullptr) { Size = 1; }

bool TNilSymbol::IsCompatible(const TSymbol* t) const {
  return dynamic_cast<const TNilSymbol*>(t) != nullptr || dynamic_cast<const TClassSymbol*>(t) != nullptr;
}

TUnitSymbol::TUnitSymbol(std::string name, TSymbolTable* table) : TNameSymbol(std::move(name), nullptr), Table(table) {}

// This form owns its table; the other constructor only refers to one.
TUnitSymbol::TUnitSymbol(std::string name, std::unique_ptr<TSymbolTable> table)
    : TNameSymbol(std::move(name), nullptr), Table(table.get()), owned_table_(std::move(table)) {}

TUnitSymbol::~TUnitSymbol() = default;

// --- tables ---

size_t TSymbolTable::FoldedHash::operator()(std::string_view name) const noexcept {
  // Every look-up of every name hashes it, eight bytes at a time. An ASCII
  // letter's case is its bit 0x20: with that bit cleared in every byte,
  // names equal but for case hash alike (other bytes may meet too, which
  // costs a comparison, not a wrong find).
  constexpr uint64_t kFold = 0xDFDFDFDFDFDFDFDFull;
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  // Seeded with the length, so names that differ only in trailing zero bytes still hash apart. A
  // 9-byte name mixes one full word and then a 1-byte tail in a zeroed word.
  uint64_t hash = name.size() * kMultiplier;
  auto mix = [&](uint64_t word) {
    hash = (hash ^ (word & kFold)) * kMultiplier;
    hash ^= hash >> 32;
  };
  size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, name.data() + i, 8);
    mix(word);
  }
  if (i < name.size()) {
    uint64_t word = 0;
    std::memcpy(&word, name.data() + i, name.size() - i);
    mix(word);
  }
  return static_cast<size_t>(hash);
}

bool TSymbolTable::FoldedEqual::operator()(std::string_view a, std::string_view b) const noexcept {
  // Names are mostly written as declared: the plain comparison first.
  return a.size() == b.size() && (a == b || rtl::SameText(a, b));
}

// The parent is optional; more can be added with AddParent or InsertParent.
TSymbolTable::TSymbolTable(TSymbolTable* parent, TAddrGenerator* addr_generator) : AddrGenerator(addr_generator) {
  if (parent != nullptr) parents_.push_back(parent);
}

TSymbolTable::~TSymbolTable() = default;

void TSymbolTable::Append(std::unique_ptr<TSymbol> symbol) {
  // Data symbols get their address and level here, so the order of appends is the order of
  // addresses.
  if (auto* data = symbol->AsData(); data != nullptr && AddrGenerator != nullptr) {
    data->StackAddr = AddrGenerator->GetStackAddr(data->Size);
    data->Level = AddrGenerator->Level;
  }
  // Most tables hold a few symbols (a routine's parameters or locals):
  // room for them at once rather than growing one by one.
  if (symbols_.empty()) symbols_.reserve(kFewSymbols);
  TSymbol* raw = symbol.get();
  symbols_.push_back(std::move(symbol));
  // The index is built once the table holds more than kIndexedFrom symbols and is then kept up to
  // date with each append.
  if (index_) {
    Index(raw);
  } else if (symbols_.size() > kIndexedFrom) {
    index_ = std::make_unique<TIndex>();
    for (const auto& listed : symbols_) Index(listed.get());
  }
}

void TSymbolTable::Index(TSymbol* symbol) {
  // For a duplicate name the new symbol becomes Newest and the older one goes to Hidden, so that
  // Remove can bring it back.
  const auto [it, added] = index_->try_emplace(symbol->Name, Named{symbol, nullptr});
  if (!added) {
    Named& named = it->second;
    if (named.Hidden == nullptr) named.Hidden = std::make_unique<std::vector<TSymbol*>>();
    named.Hidden->push_back(named.Newest);
    named.Newest = symbol;
  }
}

TSymbol* TSymbolTable::FindLocal(std::string_view name) const {
  if (!index_) {
    // Scans newest first, so a later symbol with the same name shadows an earlier one in both
    // modes.
    for (auto it = symbols_.rbegin(); it != symbols_.rend(); ++it)
      if (FoldedEqual()((*it)->Name, name)) return it->get();
    return nullptr;
  }
  const auto it = index_->find(name);
  return it != index_->end() ? it->second.Newest : nullptr;
}

TSymbol* TSymbolTable::FindSymbol(std::string_view name) const {
  if (TSymbol* found = FindLocal(name)) return found;
  if (parents_.empty()) return nullptr;
  // The usual chain (block, program, system table) has one parent per
  // table: walked without the lists below, up to where it branches. A
  // bounded walk, so that even a cycle ends.
  const TSymbolTable* branch = this;
  // A chain longer than 64 tables goes on in the depth-first part below, starting where the walk
  // stopped.
  for (int steps = 0; branch->parents_.size() == 1 && steps < 64; ++steps) {
    branch = branch->parents_[0];
    if (branch == nullptr || branch == this) return nullptr;
    if (TSymbol* found = branch->FindLocal(name)) return found;
    if (branch->parents_.empty()) return nullptr;
  }
  // Then depth first from the branching table, parents in order; a table
  // reached twice (a unit's and the program's common parent), or one of the
  // chain already asked, is asked once. The lists of a look-up live on the
  // native stack unless a program has very many tables.
  std::array<std::byte, 512> room;
  // Past 512 bytes the resource takes more memory from the default upstream resource.
  std::pmr::monotonic_buffer_resource memory(room.data(), room.size());
  std::pmr::vector<const TSymbolTable*> visited({this}, &memory);
  // Records every table the chain already asked, so none is asked again.
  for (const TSymbolTable* table = this; table != branch;) {
    table = table->parents_[0];
    visited.push_back(table);
  }
  // Filled in reverse so that back() yields the first parent first, giving a depth-first search in
  // parent order.
  std::pmr::vector<const TSymbolTable*> pending(branch->parents_.rbegin(), branch->parents_.rend(), &memory);
  while (!pending.empty()) {
    const TSymbolTable* table = pending.back();
    pending.pop_back();
    if (table == nullptr || std::find(visited.begin(), visited.end(), table) != visited.end()) continue;
    visited.push_back(table);
    if (TSymbol* found = table->FindLocal(name)) return found;
    pending.insert(pending.end(), table->parents_.rbegin(), table->parents_.rend());
  }
  return nullptr;
}

void TSymbolTable::Initialize() {
  // In append order.
  for (const auto& symbol : symbols_) symbol->Initialize();
}

void TSymbolTable::AddToDestroyList(std::unique_ptr<TSymbol> symbol) {
  // Kept alive until the table is destroyed, but not findable by name.
  if (destroy_list_ == nullptr) destroy_list_ = std::make_unique<std::vector<std::unique_ptr<TSymbol>>>();
  destroy_list_->push_back(std::move(symbol));
}

void TSymbolTable::InsertParent(int index, TSymbolTable* parent) {
  // Clamped: -1 puts the parent first and a too-large index appends it. The order of parents is
  // the order of search.
  const auto at = std::clamp<ptrdiff_t>(index, 0, static_cast<ptrdiff_t>(parents_.size()));
  parents_.insert(parents_.begin() + at, parent);
}

std::unique_ptr<TSymbol> TSymbolTable::Remove(TSymbol* symbol) {
  // A symbol not in this table gives null and changes nothing.
  const auto it = std::find_if(symbols_.begin(), symbols_.end(), [&](const auto& s) { return s.get() == symbol; });
  if (it == symbols_.end()) return nullptr;
  std::unique_ptr<TSymbol> removed = std::move(*it);
  symbols_.erase(it);
  if (!index_) return removed;
  const auto entry = index_->find(std::string_view(symbol->Name));
  if (entry == index_->end()) return removed;
  Named& named = entry->second;
  const bool hides = named.Hidden != nullptr && !named.Hidden->empty();
  // With nothing hidden, the entry goes only if it names this symbol.
  if (!hides) {
    if (named.Newest == symbol) index_->erase(entry);
    return removed;
  }
  // A hidden symbol is simply dropped; removing the newest brings back the most recent hidden one.
  if (named.Newest != symbol) {
    std::erase(*named.Hidden, symbol);
  } else {
    named.Newest = named.Hidden->back();
    named.Hidden->pop_back();
  }
  // The key may be the removed symbol's name: it becomes the newest's.
  auto node = index_->extract(entry);
  node.key() = node.mapped().Newest->Name;
  index_->insert(std::move(node));
  return removed;
}

// --- script objects ---

TScriptObj::TScriptObj(TClassSymbol& class_sym)
    : OnObjectDestroy(class_sym.OnObjectDestroy),
      class_sym_(class_sym),
      data_(static_cast<size_t>(class_sym.InstanceSize)) {
  // The data is sized to InstanceSize, which includes ancestors' fields; each class in the chain
  // initialises its own fields at their offsets.
  for (const TClassSymbol* c = &class_sym; c != nullptr; c = c->Parent) {
    for (const TFieldSymbol* field : c->Fields()) {
      if (field->TypeSym != nullptr) field->TypeSym->InitData(data_, field->Offset);
    }
  }
}

TScriptObj::~TScriptObj() {
  if (!OnObjectDestroy) return;
  // A destructor may not let an exception out without terminating the process, so the hook's
  // errors are dropped.
  try {
    OnObjectDestroy(*this, ExternalObject);
  } catch (...) {
  }
}

// --- generation from descriptions ---

namespace {

TSymbol* FindResultType(const TSymbolTable& table, const std::string& type_name) {
  TSymbol* type = table.FindSymbol(type_name);
  if (type == nullptr) throw rtl::Exception(rtl::Format("Type \"%s\" unknown", {type_name}));
  return type;
}

void GenerateParams(const TSymbolTable& table, TFuncSymbol& func, const TParamList& params) {
  // Parameters are added in description order; a var parameter keeps its writable flag.
  for (const TParamRec& param : params) {
    TSymbol* type = table.FindSymbol(param.ParamType);
    if (type == nullptr) {
      throw rtl::Exception(rtl::Format("Type \"%s\" not found for parameter \"%s\" of function \"%s\"",
                                       {param.ParamType, param.ParamName, func.Name}));
    }
    if (param.IsVarParam) {
      func.AddParam(std::make_unique<TVarParamSymbol>(param.ParamName, type, param.IsWritable));
    } else {
      func.AddParam(std::make_unique<TParamSymbol>(param.ParamName, type));
    }
  }
}

}  // namespace

std::unique_ptr<TFuncSymbol> GenerateFunction(TSymbolTable& table, const std::string& func_name,
                                              const TParamList& params, const std::string& func_type) {
  std::unique_ptr<TFuncSymbol> func;
  // Here Result is added before the parameters, so it takes the first address, unlike in
  // GenerateMethod.
  if (!func_type.empty()) {
    TSymbol* type = FindResultType(table, func_type);
    func = std::make_unique<TFuncSymbol>(func_name, TFuncKind::fkFunction, 1);
    func->SetType(type);
  } else {
    func = std::make_unique<TFuncSymbol>(func_name, TFuncKind::fkProcedure, 1);
  }
  GenerateParams(table, *func, params);
  return func;
}

std::unique_ptr<TMethodSymbol> GenerateMethod(TSymbolTable& table, TClassSymbol& class_sym,
                                              TMethodAttributes attributes, const std::string& method_name,
                                              const TParamList& params, const std::string& result_type,
                                              TMethodKind method_kind) {
  // FindSymbol also searches parent tables, so a field, property or method of an ancestor is found
  // here too.
  TSymbol* existing = class_sym.Members->FindSymbol(method_name);
  auto* overlapped = dynamic_cast<TMethodSymbol*>(existing);
  if (dynamic_cast<TFieldSymbol*>(existing) != nullptr) {
    throw rtl::Exception(rtl::Format("There is already a field with name \"%s\"", {method_name}));
  }
  if (dynamic_cast<TPropertySymbol*>(existing) != nullptr) {
    throw rtl::Exception(rtl::Format("There is already a property with name \"%s\"", {method_name}));
  }
  // A method of the same name in an ancestor is not an error; it becomes ParentMeth below.
  if (overlapped != nullptr && overlapped->ClassSym == &class_sym) {
    throw rtl::Exception(rtl::Format("There is already a method with name \"%s\"", {method_name}));
  }

  struct Shape {
    TFuncKind kind;
    bool is_class_method;
  };
  static constexpr Shape kShapes[] = {{TFuncKind::fkProcedure, false},   {TFuncKind::fkFunction, false},
                                      {TFuncKind::fkConstructor, false}, {TFuncKind::fkDestructor, false},
                                      {TFuncKind::fkProcedure, true},    {TFuncKind::fkFunction, true}};
  // The last two shapes are class methods, whose owner and Self type is the class-of symbol.
  const Shape shape = kShapes[static_cast<int>(method_kind)];
  TSymbol* owner = shape.is_class_method ? static_cast<TSymbol*>(class_sym.ClassOf.get()) : &class_sym;
  auto method = std::make_unique<TMethodSymbol>(method_name, shape.kind, owner);
  method->IsClassMethod = shape.is_class_method;

  if (!result_type.empty() && shape.kind != TFuncKind::fkFunction) throw rtl::Exception("No result type required");
  if (result_type.empty() && shape.kind == TFuncKind::fkFunction) throw rtl::Exception("Result type expected");
  // Parameters first, then "Result", as the compiler lays out a method: a
  // script override runs in the frame a call of this method builds.
  TSymbol* result = result_type.empty() ? nullptr : FindResultType(table, result_type);
  GenerateParams(table, *method, params);
  if (result != nullptr) method->SetType(result);

  // By default a same-named ancestor method is hidden (IsOverlap), not overridden.
  if (overlapped != nullptr) {
    method->ParentMeth = overlapped;
    method->IsOverlap = true;
    method->IsOverride = false;
  }
  // Only these combinations are accepted: maReintroduce acts like no attribute, and maAbstract
  // without maVirtual raises. An override needs an ancestor method, becomes virtual and stops
  // being an overlap.
  switch (attributes) {
    case 0:
    case maReintroduce:
      break;
    case maVirtual:
      method->IsVirtual = true;
      break;
    case maVirtual | maAbstract:
      method->IsVirtual = true;
      method->IsAbstract = true;
      break;
    case maOverride:
      if (!method->IsOverlap) {
        throw rtl::Exception(rtl::Format("Method %s not found in parent class. Can't override!", {method_name}));
      }
      method->IsOverride = true;
      method->IsVirtual = true;
      method->IsOverlap = false;
      break;
    default:
      throw rtl::Exception("Invalid argument combination");
  }
  return method;
}

}  // namespace cs
