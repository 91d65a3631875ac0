/*
 * Gives host code a view into a running script: accessors that read and write values on the data
 * stack, inside script objects or in private buffers, and that call script functions and methods.
 * CreateInfo picks an accessor class by the unaliased type. Records, arrays and objects hand out
 * further accessors for their parts, built on the same location with a shifted index. Each
 * operation first asks its TInfoContext whether the host callback that made it is still live, and
 * raises if not. External variables and properties live in a buffer tied to a data master: Read
 * refreshes the buffer before a read, and Write pushes it back after a write. TProgramInfo is the
 * entry point, resolving names in its symbol table against the caller's stack frame.
 */
#include "calcscript/csinfo.h"

#include <algorithm>

#include "calcscript/csarrays.h"
#include "calcscript/csexprs.h"
#include "calcscript/csprogram.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text.h"

namespace cs {

namespace {

constexpr const char kInvalidObjectText[] = "Invalid object reference";
constexpr const char kVariableNotFoundText[] = "Variable \"%s\" not found";
// Used both by Vars, for symbols it cannot turn into data, and by ValueInfo, when Vars gives no
// accessor.
constexpr const char kVarsRefusedText[] = ".Vars[] can't handle this symbol: \"%s\". Use .Func[] or .Method[] instead";

// Marked noreturn so the Refuse overrides and other callers need no return statement after it.
[[noreturn]] void Raise(std::string text) { throw rtl::Exception(std::move(text)); }

// A null symbol gives an empty caption, so error texts still format.
std::string CaptionOf(const TSymbol* symbol) { return symbol != nullptr ? symbol->GetCaption() : ""; }

// Follows a chain of aliases to the type it ends in; null stays null.
TSymbol* Unaliased(TSymbol* type) {
  while (auto* alias = dynamic_cast<TAliasSymbol*>(type)) type = alias->TypeSym;
  return type;
}

// Slots a value of the type takes in a buffer or a copy: at least one.
int32_t SlotsOf(const TSymbol* type) { return std::max(SizeOf(type), 1); }

// A buffer holding the type's initial value.
std::shared_ptr<TData> NewBuffer(const TSymbol* type) {
  // SlotsOf keeps the buffer at one slot or more, so writing slot 0 (as masters and Invoke do)
  // always has room, even for a type of size zero.
  auto buffer = std::make_shared<TData>(static_cast<size_t>(SlotsOf(type)));
  // With a null type the single slot keeps a default Variant.
  if (type != nullptr) type->InitData(*buffer, 0);
  return buffer;
}

// Only a writable var parameter counts as a reference. A var parameter whose IsWritable is false
// is passed like a value parameter, both by Invoke and in SetFuncSym's layout.
bool IsReference(const TSymbol* param) {
  const auto* var_param = dynamic_cast<const TVarParamSymbol*>(param);
  return var_param != nullptr && var_param->IsWritable;
}

// GetObject gives null for an id with no object, which becomes the invalid-object error.
TScriptObj& LiveObject(TProgram& prog, int32_t id) {
  TScriptObj* object = prog.GetObject(id);
  if (object == nullptr) Raise(kInvalidObjectText);
  return *object;
}

// The slot array holding size slots at location, and their first index;
// raises when they are not all there (an object freed, or smaller than a
// host declared).
TData& Locate(TProgram& prog, const TInfoLocation& location, int32_t size, int64_t& index, int64_t& limit) {
  TData* data = nullptr;
  switch (location.Container) {
    // The limit is the stack pointer, not the data size, so slots above the top of the stack are
    // refused.
    case TInfoLocation::TContainer::Stack:
      data = &prog.Stack().Data();
      limit = prog.Stack().StackPointer();
      break;
    case TInfoLocation::TContainer::Object:
      data = &LiveObject(prog, location.ObjectId).Data();
      limit = static_cast<int64_t>(data->size());
      break;
    case TInfoLocation::TContainer::Buffer:
      data = location.Buffer.get();
      limit = static_cast<int64_t>(data->size());
      break;
  }
  index = location.Index;
  // A size of zero is checked as one slot. Example: index 5 and size 3 need limit 8 or more; with
  // limit 7, 5+3 > 7 raises.
  if (index < 0 || index + std::max(size, 1) > limit) {
    // A missing object slot reports an invalid object; a stack or buffer slot reports an invalid
    // array reference.
    Raise(location.Container == TInfoLocation::TContainer::Object ? kInvalidObjectText : kInvalidArrayReferenceText);
  }
  return *data;
}

// A slot of the data stack by absolute index: the copy of a var parameter
// that a host call passes.
class TStackSlotExpr : public TDataExpr {
 public:
  TStackSlotExpr(TProgram& prog, TSymbol* type, int64_t index) : TDataExpr(prog, NullPos, type), index_(index) {}
  rtl::Variant& Slot() override { return Stack().At(index_); }
  int64_t StackIndex() override { return index_; }
  // Gives the whole stack and the absolute index, so a callee that writes through this expression
  // changes the reserved copy, which Invoke can copy back.
  TData& Locate(int64_t& index) override {
    index = index_;
    return Stack().Data();
  }

 private:
  int64_t index_;
};

// A call of func from the host's frame: on the object with that id, or,
// for a constructor without one, making a new object of class_sym that
// gets external_object.
std::unique_ptr<TFuncExpr> NewCall(TProgram& prog, const TInfoContext& context, TFuncSymbol& func,
                                   TClassSymbol* class_sym, int32_t object_id, rtl::TObject* external_object) {
  auto call = std::make_unique<TFuncExpr>(prog, NullPos, func, false);
  // The call is made at the frame level of the host's context, not at a level of its own.
  call->CallerLevel = context.FrameLevel();
  // Plain functions need no object or class, so nothing else is set.
  if (dynamic_cast<TMethodSymbol*>(&func) == nullptr) return call;
  // The base is a constant holding the id, typed with the object's own class, which may differ
  // from class_sym.
  if (object_id != 0) {
    TScriptObj& object = LiveObject(prog, object_id);
    call->BaseExpr = std::make_unique<TConstExpr>(prog, NullPos, &object.ClassSym(), rtl::Variant(object_id));
  } else if (func.Kind == TFuncKind::fkConstructor && class_sym != nullptr) {
    call->NewClass = class_sym;
    call->TypeSym = class_sym;
    call->Kind = TValueKind::Integer;
    call->NewExternalObject = external_object;
  }
  return call;
}

// An argument holding the slots of data.
TExprPtr ConstArg(TProgram& prog, TSymbol* type, const TData& data) {
  // Empty data gives a Null first slot.
  auto arg = std::make_unique<TConstExpr>(prog, NullPos, type, data.empty() ? rtl::Variant() : data[0]);
  // For a type of several slots the constant's own slots are filled from data. At most the shorter
  // of the two lengths is copied: 2 slots of data into a 3-slot record leave the third slot as the
  // constant made it.
  if (SizeOf(type) > 1) {
    int64_t index = 0;
    TData& slots = arg->Locate(index);
    std::copy_n(data.begin(), std::min(data.size(), slots.size()), slots.begin());
  }
  return arg;
}

// --- accessors ---

class TInfo : public IInfo {
 public:
  // Base accessor, which refuses every operation with kInfoRefusedText naming the operation and
  // the type's caption. Subclasses override only what their kind of value supports.
  TInfo(const TInfoContext& context, TSymbol* type, TInfoLocation location, std::shared_ptr<IDataMaster> master)
      : context_(context), type_(type), location_(std::move(location)), master_(std::move(master)) {}

  IInfoPtr Call() override { Refuse("Call"); }
  IInfoPtr Call(const std::vector<rtl::Variant>&) override { Refuse("Call"); }
  IInfoPtr Element(const std::vector<int32_t>&) override { Refuse("Element"); }
  IInfoPtr GetConstructor(std::string_view, rtl::TObject*) override { Refuse("GetConstructor"); }
  TData Data() override { Refuse("Data"); }
  rtl::TObject* ExternalObject() override { Refuse("ExternalObject"); }
  IInfoPtr Member(std::string_view) override { Refuse("Member"); }
  IInfoPtr Method(std::string_view) override { Refuse("Method"); }
  TScriptObj* Obj() override { Refuse("Obj"); }
  IInfoPtr Parameter(std::string_view) override { Refuse("Parameter"); }
  // Checks liveness even for this simple read, so a stale accessor always raises.
  TSymbol* TypeSym() override {
    Live();
    return type_;
  }
  rtl::Variant Value() override { Refuse("Value"); }
  void SetData(const TData&) override { Refuse("Data"); }
  void SetExternalObject(rtl::TObject*) override { Refuse("ExternalObject"); }
  void SetValue(rtl::Variant) override { Refuse("Value"); }

 protected:
  TProgram& Live() const { return context_.Live(); }
  // Live() comes first, so a stale accessor reports that it is used outside its callback rather
  // than a refusal.
  [[noreturn]] void Refuse(const char* operation) const {
    Live();
    Raise(rtl::Format(kInfoRefusedText, {operation, CaptionOf(type_)}));
  }
  int32_t Size() const { return SizeOf(type_); }
  // The location of a part of this value (a member, an element).
  TInfoLocation At(int64_t index) const {
    TInfoLocation part = location_;
    part.Index = index;
    return part;
  }

  // A copy of the context; each operation checks it through Live().
  TInfoContext context_;
  TSymbol* type_;
  TInfoLocation location_;
  // Null for values that sit in real slots. Set for buffer-held values whose truth is elsewhere
  // (an external variable, a property).
  std::shared_ptr<IDataMaster> master_;
};

// Accessor for plain data. Value and SetValue handle exactly one slot, and Data and SetData handle
// the whole Size() slots.
class TInfoData : public TInfo {
 public:
  using TInfo::TInfo;

  rtl::Variant Value() override {
    TProgram& prog = Live();
    // A type of size zero is refused here too, since only a size of exactly 1 passes.
    if (Size() != 1) Raise(rtl::Format("To read a value of complex type \"%s\" use .Data!", {CaptionOf(type_)}));
    // The master refreshes the buffer before Locate reads it, so the value is current.
    ReadMaster();
    int64_t index = 0, limit = 0;
    return Locate(prog, location_, 1, index, limit)[static_cast<size_t>(index)];
  }

  void SetValue(rtl::Variant value) override {
    TProgram& prog = Live();
    if (Size() != 1) Raise(rtl::Format("To write values of type \"%s\" use .Data!", {CaptionOf(type_)}));
    int64_t index = 0, limit = 0;
    TData& data = Locate(prog, location_, 1, index, limit);
    Store(data, index, limit, std::move(value));
    WriteMaster();
  }

  TData Data() override {
    TProgram& prog = Live();
    ReadMaster();
    int64_t index = 0, limit = 0;
    const TData& data = Locate(prog, location_, Size(), index, limit);
    // Returns a copy; changing it has no effect until SetData is called.
    const auto first = data.begin() + index;
    return TData(first, first + Size());
  }

  void SetData(const TData& value) override {
    TProgram& prog = Live();
    // The input must match the type's size exactly, for example 3 slots for a 3-slot record.
    if (static_cast<int64_t>(value.size()) != Size()) {
      Raise(rtl::Format("Input data of invalid size: %d instead of %d",
                        {static_cast<int64_t>(value.size()), int64_t{Size()}}));
    }
    // When this value is a part of a larger master-backed value of another size, a run-stop
    // message naming both captions is recorded. The write below still goes on in this call.
    if (master_ != nullptr && master_->Size() != Size()) {
      prog.Msgs().RecordRunStop(NullPos, rtl::Format("Use the .Data property of the type \"%s\" instead of \"%s\"",
                                                     {master_->Caption(), CaptionOf(type_)}));
    }
    int64_t index = 0, limit = 0;
    TData& data = Locate(prog, location_, Size(), index, limit);
    // CopyData copies from slot 0 of the input into the located slots.
    type_->CopyData(value, 0, data, index);
    WriteMaster();
  }

 protected:
  // Stores one slot; arrays check what may stand in a reference slot.
  virtual void Store(TData& data, int64_t index, int64_t, rtl::Variant value) {
    data[static_cast<size_t>(index)] = std::move(value);
  }
  // Dereferences location_.Buffer. Masters are only attached to buffer locations, and parts made
  // with At() keep that buffer.
  void ReadMaster() {
    if (master_ != nullptr) master_->Read(*location_.Buffer);
  }
  void WriteMaster() {
    if (master_ != nullptr) master_->Write(*location_.Buffer);
  }
};

// An object (by id) or a class without an instance (id 0).
class TInfoClass : public TInfoData {
 public:
  TInfoClass(const TInfoContext& context, TSymbol* type, TInfoLocation location, std::shared_ptr<IDataMaster> master,
             int32_t object_id)
      : TInfoData(context, type, std::move(location), std::move(master)), object_id_(object_id) {}

  TScriptObj* Obj() override {
    TProgram& prog = Live();
    // An id of 0 stands for the class alone, which has no object.
    return object_id_ == 0 ? nullptr : &LiveObject(prog, object_id_);
  }

  IInfoPtr Method(std::string_view name) override {
    TProgram& prog = Live();
    auto* cls = dynamic_cast<TClassSymbol*>(type_);
    if (cls == nullptr) {
      Raise(rtl::Format("\"%s\" is not a class and has no method \"%s\"", {CaptionOf(type_), std::string(name)}));
    }
    auto* method = dynamic_cast<TMethodSymbol*>(cls->Members->FindSymbol(name));
    if (method == nullptr) {
      Raise(rtl::Format("Method \"%s\" not found in class \"%s\"", {std::string(name), cls->GetCaption()}));
    }
    // The method is found in the static class cls, but the call is bound to the object's own class
    // when there is an instance.
    TClassSymbol* owner = object_id_ != 0 ? &LiveObject(prog, object_id_).ClassSym() : cls;
    return CreateFuncInfo(context_, *method, owner, object_id_);
  }

  IInfoPtr GetConstructor(std::string_view method_name, rtl::TObject* ext_object) override {
    // A constructor is looked up like any method. For a class without an instance (id 0), calling
    // the result makes a new object that receives ext_object (see NewCall).
    IInfoPtr method = Method(method_name);
    method->SetExternalObject(ext_object);
    return method;
  }

 protected:
  int32_t object_id_;
};

int32_t ObjectIdIn(TProgram& prog, const TInfoLocation& location) {
  int64_t index = 0, limit = 0;
  const rtl::Variant& slot = Locate(prog, location, 1, index, limit)[static_cast<size_t>(index)];
  // A slot that is not an integer, such as Null, reads as id 0, meaning no object.
  return slot.Type() == rtl::VarType::Integer ? slot.IntegerValue() : 0;
}

class TInfoClassObj : public TInfoClass {
 public:
  // The id is read once here, so later changes to the slot are not seen by this accessor.
  TInfoClassObj(const TInfoContext& context, TSymbol* type, TInfoLocation location,
                std::shared_ptr<IDataMaster> master)
      : TInfoClass(context, type, location, std::move(master), ObjectIdIn(context.Live(), location)) {}

  IInfoPtr Member(std::string_view name) override {
    TProgram& prog = Live();
    if (object_id_ == 0) Raise(kInvalidObjectText);
    TClassSymbol& cls = LiveObject(prog, object_id_).ClassSym();
    TSymbol* member = cls.Members->FindSymbol(name);
    if (auto* field = dynamic_cast<TFieldSymbol*>(member)) {
      // A field's accessor points straight at the object's slots at the field's offset.
      return CreateInfo(context_, field->TypeSym, TInfoLocation::InObject(object_id_, field->Offset));
    }
    if (auto* property = dynamic_cast<TPropertySymbol*>(member)) {
      // A property gets a private buffer. Its master fills and flushes that buffer through the
      // property's read and write symbols.
      return CreateInfo(context_, property->TypeSym, TInfoLocation::InBuffer(NewBuffer(property->TypeSym)),
                        std::make_shared<TPropertyDataMaster>(context_, *property, object_id_));
    }
    Raise(rtl::Format("\"%s\" isn't a member of class \"%s\"", {std::string(name), cls.GetCaption()}));
  }
};

// A class reference: the class its slot names, without an instance.
TSymbol* ClassNamedIn(TProgram& prog, const TInfoLocation& location) {
  int64_t index = 0, limit = 0;
  const std::string name = rtl::VarToStr(Locate(prog, location, 1, index, limit)[static_cast<size_t>(index)]);
  // A missing name or a symbol that is not a class gives a null type. Method then raises "not a
  // class", and TypeSym returns null.
  return dynamic_cast<TClassSymbol*>(prog.Root->RootTable->FindSymbol(name));
}

class TInfoClassOf : public TInfoClass {
 public:
  // Always id 0: a class reference names a class but never an instance.
  TInfoClassOf(const TInfoContext& context, TInfoLocation location, std::shared_ptr<IDataMaster> master)
      : TInfoClass(context, ClassNamedIn(context.Live(), location), location, std::move(master), 0) {}
};

class TInfoRecord : public TInfoData {
 public:
  using TInfoData::TInfoData;

  IInfoPtr Member(std::string_view name) override {
    Live();
    // CreateInfo builds this class only for TRecordSymbol types.
    auto& record = static_cast<TRecordSymbol&>(*type_);
    // FindLocal searches only the record's own member table.
    auto* member = dynamic_cast<TMemberSymbol*>(record.Members->FindLocal(name));
    if (member == nullptr) {
      Raise(rtl::Format("No member \"%s\" found in record \"%s\"", {std::string(name), record.GetCaption()}));
    }
    // The member's offset is added to the record's index: a record at slot 10 with a member at
    // offset 2 gives slot 12. The master is shared, so writing a member still flushes the whole
    // buffer.
    return CreateInfo(context_, member->TypeSym, At(location_.Index + member->Offset), master_);
  }
};

class TInfoArray : public TInfoData {
 public:
  using TInfoData::TInfoData;

  // Walks one index per array level, each time narrowing to an element slot and its element type.
  IInfoPtr Element(const std::vector<int32_t>& indices) override {
    TProgram& prog = Live();
    int64_t a = 0, limit = 0;
    TData& data = Locate(prog, location_, Size(), a, limit);
    TSymbol* type = type_;
    for (size_t k = 0; k < indices.size(); ++k) {
      if (dynamic_cast<TCustomArraySymbol*>(type) == nullptr) {
        Raise(rtl::Format("\"%s\" is not an array!", {CaptionOf(type)}));
      }
      // The limit stays that of the whole outer location, so nested blocks are checked against it.
      const TBounds bounds = BoundsOf(data, a, limit, *type);
      const int64_t i = indices[k];
      // The error names the position k of the failing index in indices, not its value.
      if (i < bounds.Low) Raise(rtl::Format("Lower bound exceeded! Index %d", {static_cast<int64_t>(k)}));
      if (i > bounds.High) Raise(rtl::Format("Upper bound exceeded! Index %d", {static_cast<int64_t>(k)}));
      // Example: a fixed array at a=20 with bounds 1..5 and 2-slot elements has First=23; index 3
      // gives 23+(3-1)*2=27.
      a = bounds.First + (i - bounds.Low) * SizeOf(type->TypeSym);
      // The next index then applies to the element type, which must itself be an array.
      type = type->TypeSym;
    }
    return CreateInfo(context_, type, At(a), master_);
  }

  IInfoPtr Member(std::string_view name) override {
    TProgram& prog = Live();
    int64_t a = 0, limit = 0;
    TData& data = Locate(prog, location_, Size(), a, limit);
    const TBounds bounds = BoundsOf(data, a, limit, *type_);
    int64_t value = 0;
    // Names are matched case-insensitively.
    if (rtl::SameText(name, "length")) {
      value = bounds.High - bounds.Low + 1;
    } else if (rtl::SameText(name, "low")) {
      value = bounds.Low;
    } else if (rtl::SameText(name, "high")) {
      value = bounds.High;
    } else {
      Raise(rtl::Format("\"%s\" isn't a member of class \"%s\"", {std::string(name), CaptionOf(type_)}));
    }
    // The result is a read-only constant, narrowed to a 32-bit integer.
    return CreateConstInfo(context_, prog.TypeInteger, {rtl::Variant(static_cast<int32_t>(value))});
  }

 protected:
  // A dynamic array's reference takes only Null or the address of a block
  // that lies whole in the same slots and fits the element type.
  void Store(TData& data, int64_t index, int64_t limit, rtl::Variant value) override {
    // Fixed arrays, and Null for a dynamic array, are stored without checks.
    if (dynamic_cast<TDynamicArraySymbol*>(type_) == nullptr || value.IsNull()) {
      TInfoData::Store(data, index, limit, std::move(value));
      return;
    }
    rtl::Variant& slot = data[static_cast<size_t>(index)];
    // The new value goes in first so FindDynamicBlock sees the slot as it will be. On failure the
    // old value is put back before raising, leaving the data unchanged.
    rtl::Variant old = std::exchange(slot, std::move(value));
    int64_t block = 0;
    if (!FindDynamicBlock(data, index, limit, *type_, block)) {
      slot = std::move(old);
      Raise(kInvalidArrayReferenceText);
    }
  }

 private:
  struct TBounds {
    int64_t Low;
    int64_t High;
    int64_t First;  // the first element's slot
  };
  // Gives the bounds and the first element's slot for the array value whose slot is a.
  static TBounds BoundsOf(const TData& data, int64_t a, int64_t limit, const TSymbol& type) {
    if (const auto* fixed = dynamic_cast<const TArraySymbol*>(&type)) {
      // For a fixed array, elements start three slots after the array's own slot.
      return {fixed->LowBound, fixed->HighBound, a + 3};
    }
    int64_t block = 0;
    // For a dynamic array, the slot at a must lead to a valid block, found within limit.
    if (!FindDynamicBlock(data, a, limit, type, block)) Raise(kInvalidArrayReferenceText);
    // The block's first slot holds the length, and elements start two slots after it. Length 4
    // gives bounds 0..3; length 0 gives High -1, so every index fails.
    return {0, int64_t{data[static_cast<size_t>(block)].IntegerValue()} - 1, block + 2};
  }
};

// Holds its own copy of the data. Reads give that copy or its first slot (Null when empty), and
// every write is refused by TInfo.
class TInfoConst : public TInfo {
 public:
  TInfoConst(const TInfoContext& context, TSymbol* type, TData data)
      : TInfo(context, type, TInfoLocation::InBuffer(nullptr), nullptr), data_(std::move(data)) {}
  TData Data() override {
    Live();
    return data_;
  }
  rtl::Variant Value() override {
    Live();
    return data_.empty() ? rtl::Variant() : data_[0];
  }

 private:
  TData data_;
};

// A copy of one parameter of a function that a host fills before a call
// and reads afterwards.
class TTempParam : public TParamSymbol {
 public:
  // The buffer starts with the type's initial value.
  explicit TTempParam(const TParamSymbol& source)
      : TParamSymbol(source.Name, source.TypeSym), Data(NewBuffer(source.TypeSym)) {}

  std::shared_ptr<TData> Data;
};

// An unbound or bound function or method. Its type_ is the function symbol itself, and class_sym_
// and object_id_ say what a method runs on.
class TInfoFunc : public TInfo {
 public:
  TInfoFunc(const TInfoContext& context, TFuncSymbol& func, TClassSymbol* class_sym, int32_t object_id)
      : TInfo(context, &func, TInfoLocation::InBuffer(nullptr), nullptr),
        func_(func),
        class_sym_(class_sym),
        object_id_(object_id) {}

  rtl::TObject* ExternalObject() override {
    Live();
    return external_object_;
  }
  // Used only when Invoke makes a constructor call without an object.
  void SetExternalObject(rtl::TObject* object) override {
    Live();
    external_object_ = object;
  }

  // The accessor points into the temporary parameter's buffer and has no master. Writes stay there
  // until the next Call().
  IInfoPtr Parameter(std::string_view name) override {
    Live();
    PrepareTempParams();
    auto* param = dynamic_cast<TTempParam*>(temp_params_->FindLocal(name));
    if (param == nullptr) {
      Raise(rtl::Format("No parameter \"%s\" found in function \"%s\"", {std::string(name), func_.GetCaption()}));
    }
    // Values set through this accessor persist between calls, since the temporary parameters are
    // kept.
    return CreateInfo(context_, param->TypeSym, TInfoLocation::InBuffer(param->Data));
  }

  // Passes the temporary buffers with copy_back, so var parameters' results can be read afterwards
  // through Parameter.
  IInfoPtr Call() override {
    TProgram& prog = Live();
    PrepareTempParams();
    std::vector<TData*> args;
    // Relies on temp_params_ holding the parameters in func_.Params order, as PrepareTempParams
    // adds them.
    for (int i = 0; i < temp_params_->Count(); ++i) args.push_back(static_cast<TTempParam*>(temp_params_->Symbols(i))->Data.get());
    return Invoke(prog, args, true);
  }

  // A quick call with one Variant per parameter. Nothing is copied back, so var-parameter results
  // are lost.
  IInfoPtr Call(const std::vector<rtl::Variant>& params) override {
    TProgram& prog = Live();
    const int count = func_.Params->Count();
    if (static_cast<int64_t>(params.size()) != count) {
      Raise(rtl::Format("Invalid number of parameters (%d instead of %d) to call function %s",
                        {static_cast<int64_t>(params.size()), int64_t{count}, func_.GetCaption()}));
    }
    std::vector<TData> values;
    for (int i = 0; i < count; ++i) {
      const TSymbol* param = func_.Params->Symbols(i);
      // Parameters of size zero are refused as well, since only a size of exactly 1 passes.
      if (SizeOf(param->TypeSym) != 1) {
        Raise(rtl::Format("Use 'Parameter' property to set paramter \"%s\" of Function \"%s\"",
                          {param->GetCaption(), func_.GetCaption()}));
      }
      values.push_back({params[static_cast<size_t>(i)]});
    }
    std::vector<TData*> args;
    for (TData& value : values) args.push_back(&value);
    return Invoke(prog, args, false);
  }

 private:
  // Built once per accessor, on first use by Parameter or Call().
  void PrepareTempParams() {
    if (temp_params_ != nullptr) return;
    temp_params_ = std::make_unique<TSymbolTable>();
    for (int i = 0; i < func_.Params->Count(); ++i) {
      temp_params_->AddSymbol(std::make_unique<TTempParam>(static_cast<const TParamSymbol&>(*func_.Params->Symbols(i))));
    }
  }

  // Calls the function with args, one per parameter: a var parameter gets
  // a copy on the stack, reserved below the call's own parameter area and
  // copied back into its argument when copy_back; the others get constants.
  IInfoPtr Invoke(TProgram& prog, const std::vector<TData*>& args, bool copy_back) {
    TStack& stack = prog.Stack();
    const int count = func_.Params->Count();
    int32_t copies = 0;
    // Counts the stack slots needed for the copies: a var record of 3 slots and a var integer need
    // 4.
    for (int i = 0; i < count; ++i) {
      const TSymbol* param = func_.Params->Symbols(i);
      if (IsReference(param)) copies += SlotsOf(param->TypeSym);
    }
    // Reserves the copies on the stack before the call is built, so the call's own parameter area
    // comes above them.
    stack.Push(copies);
    // The copies start here, right below the new stack pointer.
    const int64_t area = int64_t{stack.StackPointer()} - copies;
    IInfoPtr result;
    // Every exit, normal or thrown, pops exactly the slots pushed above.
    try {
      std::unique_ptr<TFuncExpr> call = NewCall(prog, context_, func_, class_sym_, object_id_, external_object_);
      // -1 marks a parameter with no stack copy.
      std::vector<int64_t> homes(static_cast<size_t>(count), -1);
      int64_t at = area;
      for (int i = 0; i < count; ++i) {
        TSymbol* param = func_.Params->Symbols(i);
        const TData& arg = *args[static_cast<size_t>(i)];
        if (!IsReference(param)) {
          call->AddArg(ConstArg(prog, param->TypeSym, arg));
          continue;
        }
        // The argument's slots are copied onto the stack, and the call gets an expression for that
        // absolute slot.
        param->TypeSym->CopyData(arg, 0, stack.Data(), at);
        call->AddArg(std::make_unique<TStackSlotExpr>(prog, param->TypeSym, at));
        homes[static_cast<size_t>(i)] = at;
        at += SlotsOf(param->TypeSym);
      }
      call->Initialize();
      TSymbol* result_type = call->TypeSym;
      rtl::Variant value = call->Eval();
      // A call with no result type (a procedure) gives a null accessor.
      if (result_type != nullptr) {
        auto buffer = std::make_shared<TData>(static_cast<size_t>(SlotsOf(result_type)));
        (*buffer)[0] = std::move(value);
        result = CreateInfo(context_, result_type, TInfoLocation::InBuffer(std::move(buffer)));
      }
      // Copies each var parameter's stack copy back into its argument, using the home recorded for
      // it.
      for (int i = 0; copy_back && i < count; ++i) {
        const int64_t home = homes[static_cast<size_t>(i)];
        if (home >= 0) func_.Params->Symbols(i)->TypeSym->CopyData(stack.Data(), home, *args[static_cast<size_t>(i)], 0);
      }
    } catch (...) {
      stack.Pop(copies);
      throw;
    }
    stack.Pop(copies);
    return result;
  }

  TFuncSymbol& func_;
  TClassSymbol* class_sym_;
  int32_t object_id_;
  rtl::TObject* external_object_ = nullptr;
  std::unique_ptr<TSymbolTable> temp_params_;
};

// Runs a call built by NewCall and gives its value.
rtl::Variant Evaluate(std::unique_ptr<TFuncExpr> call) {
  call->Initialize();
  return call->Eval();
}

}  // namespace

// --- the factory ---

IInfoPtr CreateInfo(const TInfoContext& context, TSymbol* type, TInfoLocation location,
                    std::shared_ptr<IDataMaster> master) {
  // Aliases are followed first, so an alias type gets the accessor of its target.
  type = Unaliased(type);
  if (type == nullptr) return nullptr;
  // Base types get plain data access.
  if (dynamic_cast<TBaseSymbol*>(type) != nullptr) {
    return std::make_shared<TInfoData>(context, type, std::move(location), std::move(master));
  }
  // A function type ignores location and master and gives an unbound function accessor.
  if (auto* func = dynamic_cast<TFuncSymbol*>(type)) return CreateFuncInfo(context, *func, nullptr, 0);
  if (dynamic_cast<TRecordSymbol*>(type) != nullptr) {
    return std::make_shared<TInfoRecord>(context, type, std::move(location), std::move(master));
  }
  if (dynamic_cast<TCustomArraySymbol*>(type) != nullptr) {
    return std::make_shared<TInfoArray>(context, type, std::move(location), std::move(master));
  }
  if (dynamic_cast<TClassSymbol*>(type) != nullptr) {
    return std::make_shared<TInfoClassObj>(context, type, std::move(location), std::move(master));
  }
  if (dynamic_cast<TClassOfSymbol*>(type) != nullptr) {
    return std::make_shared<TInfoClassOf>(context, std::move(location), std::move(master));
  }
  // Any other kind of type gives null. ValueInfo turns that into an error.
  return nullptr;
}

IInfoPtr CreateFuncInfo(const TInfoContext& context, TFuncSymbol& func, TClassSymbol* class_sym, int32_t object_id) {
  return std::make_shared<TInfoFunc>(context, func, class_sym, object_id);
}

IInfoPtr CreateConstInfo(const TInfoContext& context, TSymbol* type, TData data) {
  return std::make_shared<TInfoConst>(context, type, std::move(data));
}

// --- the callback context ---

TInfoContext::TInfoContext(const TProgramInfo& info)
    : epoch_(info.Epoch),
      caller_(info.Caller),
      frame_level_(info.FuncSym() != nullptr ? info.FuncSym()->AddrGenerator.Level
                                             : (info.Caller != nullptr ? info.Caller->GetLevel() : 0)) {
  // Only a weak reference is kept. Without a caller it stays empty, so Live always raises.
  if (caller_ != nullptr) callbacks_ = caller_->HostCallbacks;
}

// Lets an accessor act only while the callback that made it is running.
TProgram& TInfoContext::Live() const {
  const std::shared_ptr<THostCallbacks> callbacks = callbacks_.lock();
  // Raises if the callbacks are gone, the context had no epoch (0), or that epoch has ended.
  if (callbacks == nullptr || epoch_ == 0 || !callbacks->IsLive(epoch_)) Raise(kInfoOutsideCallbackText);
  return *caller_;
}

// --- data masters ---

void TDataMaster::Refuse() const { Raise(rtl::Format(kInfoRefusedText, {"Value", CaptionOf(Symbol.TypeSym)})); }

// Calls the variable's read function with no arguments and puts its value in slot 0.
void TExternalVarDataMaster::Read(TData& data) {
  TFuncSymbol* read = static_cast<TExternalVarSymbol&>(Symbol).GetReadFunc();
  // Refuses before checking liveness, so a variable without a read function is reported even
  // outside a callback.
  if (read == nullptr) Refuse();
  TProgram& prog = Context.Live();
  data[0] = Evaluate(NewCall(prog, Context, *read, nullptr, 0, nullptr));
}

// Calls the write function with the whole buffer as one constant argument.
void TExternalVarDataMaster::Write(const TData& data) {
  TFuncSymbol* write = static_cast<TExternalVarSymbol&>(Symbol).GetWriteFunc();
  if (write == nullptr) Refuse();
  TProgram& prog = Context.Live();
  std::unique_ptr<TFuncExpr> call = NewCall(prog, Context, *write, nullptr, 0, nullptr);
  call->AddArg(ConstArg(prog, Symbol.TypeSym, data));
  Evaluate(std::move(call));
}

namespace {

// The object's slots of a field that backs a property of size slots.
TData& FieldData(TProgram& prog, int32_t object_id, const TFieldSymbol& field, int32_t size, int64_t& index) {
  int64_t limit = 0;
  return Locate(prog, TInfoLocation::InObject(object_id, field.Offset), size, index, limit);
}

}  // namespace

// Fills the buffer from the property's read symbol.
void TPropertyDataMaster::Read(TData& data) {
  TProgram& prog = Context.Live();
  TSymbol* access = static_cast<TPropertySymbol&>(Symbol).GetReadSym();
  // Field-backed: copies Size() slots straight from the object's field.
  if (auto* field = dynamic_cast<TFieldSymbol*>(access)) {
    int64_t index = 0;
    const TData& source = FieldData(prog, object_id_, *field, Size(), index);
    std::copy_n(source.begin() + index, Size(), data.begin());
    return;
  }
  auto* method = dynamic_cast<TMethodSymbol*>(access);
  // Method-backed: only a getter with no parameters is used, and its value goes to slot 0.
  if (method == nullptr || method->Params->Count() != 0) Refuse();
  data[0] = Evaluate(NewCall(prog, Context, *method, nullptr, object_id_, nullptr));
}

// Pushes the buffer through the property's write symbol.
void TPropertyDataMaster::Write(const TData& data) {
  TProgram& prog = Context.Live();
  TSymbol* access = static_cast<TPropertySymbol&>(Symbol).GetWriteSym();
  if (auto* field = dynamic_cast<TFieldSymbol*>(access)) {
    int64_t index = 0;
    TData& dest = FieldData(prog, object_id_, *field, Size(), index);
    std::copy_n(data.begin(), Size(), dest.begin() + index);
    return;
  }
  auto* method = dynamic_cast<TMethodSymbol*>(access);
  // A setter must take exactly one parameter, which receives the buffer as a constant.
  if (method == nullptr || method->Params->Count() != 1) Refuse();
  std::unique_ptr<TFuncExpr> call = NewCall(prog, Context, *method, nullptr, object_id_, nullptr);
  call->AddArg(ConstArg(prog, Symbol.TypeSym, data));
  Evaluate(std::move(call));
}

// --- the program-info view ---

const TProgramInfo::TLayout TProgramInfo::kNoFunction{};

// Without a caller, Epoch stays 0. The destructor then does nothing, and contexts made from this
// view never go live.
TProgramInfo::TProgramInfo(TSymbolTable& table, TProgram* caller) : Table(table), Caller(caller) {
  if (caller == nullptr) return;
  stack_ = &caller->Stack();
  // Enter gives the epoch, which the destructor passes back to Leave.
  Epoch = caller->HostCallbacks->Enter();
}

// Shares the prototype's layout pointer rather than copying it, so the prototype must outlive this
// view.
TProgramInfo::TProgramInfo(const TProgramInfo& proto, TProgram& caller)
    : Table(proto.Table),
      Caller(&caller),
      Level(proto.Level),
      func_sym_(proto.func_sym_),
      layout_(proto.layout_),
      stack_(&caller.Stack()) {
  // The Self object is pinned while this view exists and unpinned in the destructor.
  if (layout_->HasSelf) {
    ScriptObj = SelfObject();
    if (ScriptObj != nullptr) TProgram::PinObject(*ScriptObj);
  }
  Epoch = caller.HostCallbacks->Enter();
}

// An Epoch of 0 means Enter was never called, so there is nothing to leave or unpin.
TProgramInfo::~TProgramInfo() {
  if (Epoch == 0) return;
  Caller->HostCallbacks->Leave(Epoch);
  if (ScriptObj != nullptr) TProgram::UnpinObject(*ScriptObj);
}

// Builds a new layout from the function's parameters, result and Self. Level is 1 with a function
// and 0 without.
void TProgramInfo::SetFuncSym(TFuncSymbol* func_sym) {
  func_sym_ = func_sym;
  Level = func_sym != nullptr ? 1 : 0;
  own_layout_ = std::make_unique<TLayout>();
  layout_ = own_layout_.get();
  if (func_sym == nullptr) return;
  for (int i = 0; i < func_sym->Params->Count(); ++i) {
    auto* param = dynamic_cast<TDataSymbol*>(func_sym->Params->Symbols(i));
    // Parameters that are not data symbols get no layout entry.
    if (param != nullptr) own_layout_->Params.push_back({param->StackAddr, IsReference(param)});
  }
  if (func_sym->Result != nullptr) {
    own_layout_->HasResult = true;
    own_layout_->ResultAddr = func_sym->Result->StackAddr;
  }
  if (auto* method = dynamic_cast<TMethodSymbol*>(func_sym); method != nullptr && method->SelfSym != nullptr) {
    own_layout_->HasSelf = true;
    own_layout_->SelfAddr = method->SelfSym->StackAddr;
  }
}

TScriptObj* TProgramInfo::SelfObject() const {
  // A body called outside a script call has no Self slot: no object.
  const int64_t index = int64_t{stack_->BasePointer()} + layout_->SelfAddr;
  if (index < 0 || index >= stack_->StackPointer()) return nullptr;
  const rtl::Variant& self = stack_->At(index);
  // A Self slot that is not an integer gives no object.
  return self.Type() == rtl::VarType::Integer ? Caller->GetObject(self.IntegerValue()) : nullptr;
}

void TProgramInfo::NoResult() { Raise(rtl::Format(kVariableNotFoundText, {"Result"})); }

IInfoPtr TProgramInfo::Vars(std::string_view name) const {
  TSymbol* symbol = Table.FindSymbol(name);
  if (symbol == nullptr) Raise(rtl::Format(kVariableNotFoundText, {std::string(name)}));
  const TInfoContext context(*this);
  TProgram& prog = context.Live();
  if (auto* data = dynamic_cast<TDataSymbol*>(symbol)) {
    TStack& stack = prog.Stack();
    // A symbol at this view's level is found from the base pointer; one at another level uses that
    // level's saved base pointer. Example: saved base 100 and StackAddr 3 give slot 103.
    int64_t index = int64_t{data->Level == Level ? stack.BasePointer() : stack.GetSavedBp(data->Level)} + data->StackAddr;
    // A reference parameter's slot holds the absolute index of its target, which is followed.
    if (IsReference(data)) index = stack.At(index).AsInteger();
    return CreateInfo(context, data->TypeSym, TInfoLocation::OnStack(index));
  }
  if (auto* constant = dynamic_cast<TConstSymbol*>(symbol)) {
    // A constant gets a copy of its data, so writes never reach the constant itself.
    return CreateInfo(context, constant->TypeSym, TInfoLocation::InBuffer(std::make_shared<TData>(constant->Data)));
  }
  if (auto* field = dynamic_cast<TFieldSymbol*>(symbol)) {
    // A field needs the Self object.
    if (ScriptObj == nullptr) Raise(kInvalidObjectText);
    return CreateInfo(context, field->TypeSym, TInfoLocation::InObject(ScriptObj->Id, field->Offset));
  }
  if (auto* external = dynamic_cast<TExternalVarSymbol*>(symbol)) {
    return CreateInfo(context, external->TypeSym, TInfoLocation::InBuffer(NewBuffer(external->TypeSym)),
                      std::make_shared<TExternalVarDataMaster>(context, *external));
  }
  // A type name, or a name symbol other than a unit, gives a class accessor with no instance (an
  // integer 0 slot) when it names a class. Any other type gives null.
  if (dynamic_cast<TTypeSymbol*>(symbol) != nullptr ||
      (dynamic_cast<TNameSymbol*>(symbol) != nullptr && dynamic_cast<TUnitSymbol*>(symbol) == nullptr)) {
    auto* cls = dynamic_cast<TClassSymbol*>(Unaliased(symbol));
    if (cls == nullptr) return nullptr;
    return CreateInfo(context, cls, TInfoLocation::InBuffer(std::make_shared<TData>(1, rtl::Variant(0))));
  }
  Raise(rtl::Format(kVarsRefusedText, {symbol->GetCaption()}));
}

// Returns a function accessor, bound to Self when there is one.
IInfoPtr TProgramInfo::Func(std::string_view name) const {
  TSymbol* symbol = Table.FindSymbol(name);
  if (symbol == nullptr) Raise(rtl::Format("Function/Method \"%s\" not found", {std::string(name)}));
  auto* func = dynamic_cast<TFuncSymbol*>(symbol);
  if (func == nullptr) {
    Raise(rtl::Format(".Func[] can't handle this symbol: \"%s\". Use .Vars[] instead", {symbol->GetCaption()}));
  }
  const TInfoContext context(*this);
  context.Live();
  // Functions that are not methods ignore the object when called (see NewCall).
  if (ScriptObj == nullptr) return CreateFuncInfo(context, *func, nullptr, 0);
  return CreateFuncInfo(context, *func, &ScriptObj->ClassSym(), ScriptObj->Id);
}

namespace {

// Turns a null from Vars into the Vars error, so the wrappers below always have an accessor.
IInfoPtr ValueInfo(const TProgramInfo& info, std::string_view name) {
  IInfoPtr var = info.Vars(name);
  if (var == nullptr) Raise(rtl::Format(kVarsRefusedText, {std::string(name)}));
  return var;
}

}  // namespace

// Each wrapper resolves the name anew on every call and then uses one accessor operation.
rtl::Variant TProgramInfo::Value(std::string_view name) const { return ValueInfo(*this, name)->Value(); }

void TProgramInfo::SetValue(std::string_view name, rtl::Variant value) const {
  ValueInfo(*this, name)->SetValue(std::move(value));
}

TData TProgramInfo::Data(std::string_view name) const { return ValueInfo(*this, name)->Data(); }

void TProgramInfo::SetData(std::string_view name, const TData& data) const { ValueInfo(*this, name)->SetData(data); }

}  // namespace cs
