/*
 * Holds the expression nodes a compiled script runs: constants, variables, object fields, calls,
 * assignments, increments and string appends. The compiler builds a node and runs TypeCheck on it.
 * Optimize may then return a replacement that OptimizeExpr installs in the owner's pointer.
 * Initialize binds operands to frame slots and picks a pass or store mode, and Exec, Eval and the
 * typed Eval methods then run against the program's stack. A script raise travels as
 * TCompletion::Raise for nodes that accepted it through HandOnRaise, and as a thrown exception
 * otherwise.
 */
#include "calcscript/csexprs.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <typeinfo>

#include "calcscript/csarrays.h"
#include "calcscript/csfunctions.h"
#include "calcscript/csstatements.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/stack.h"
#include "platform/rtl/strings.h"

namespace cs {

namespace {

constexpr const char kBreakText[] = "break without for/while/repeat or case";
constexpr const char kContinueText[] = "continue without for/while/repeat or case";
// The first %s is the source's caption, the second the target's.
constexpr const char kIncompatibleAssignText[] = "Incompatible types: Cannot assign \"%s\" to \"%s\"";

constexpr const char kVarArgumentText[] = "Argument %d cannot be passed as Var-parameter";

// A missing type, such as a procedure's result, shows as "Void".
std::string CaptionOrVoid(const TSymbol* t) { return t != nullptr ? t->GetCaption() : "Void"; }

// Whether e is a writable slot of the stack, which a var parameter takes by
// its index: a variable (a record member of one included), or an element of
// an array whose base is such a slot. A dynamic array's block lies in the
// frame that holds it or below (a block never escapes its frame), so an
// element's index stays valid while the callee runs. Object fields live
// outside the stack, and the object may go during the call.
bool IsStackLocation(TExpr& e) {
  // Walks down the Base chain of element nodes and accepts the first variable found. For a[i][j]
  // with a a variable the answer is true. A field, a call, or any non-writable node on the way
  // gives false.
  for (TDataExpr* data = e.AsData(); data != nullptr && data->IsWritable;) {
    if (data->AsVar() != nullptr) return true;
    auto* element = dynamic_cast<TArrayExpr*>(data);
    if (element == nullptr) return false;
    data = element->Base.get();
  }
  return false;
}

TValueKind KindOfValue(const rtl::Variant& v) {
  switch (v.Type()) {
    case rtl::VarType::Integer: return TValueKind::Integer;
    case rtl::VarType::Float: return TValueKind::Float;
    case rtl::VarType::String: return TValueKind::String;
    case rtl::VarType::Boolean: return TValueKind::Boolean;
    // Null and every other variant type map to Any, which takes values without conversion.
    default: return TValueKind::Any;
  }
}

// The script body of a function, else none; a type test cheaper than a
// cross cast, for virtual calls.
TProcedure* AsProcedure(IExecutable* executable) {
  // typeid must match exactly, so a class derived from TProcedure also gives nullptr, and the call
  // then goes through its Executable.
  return executable != nullptr && typeid(*executable) == typeid(TProcedure) ? static_cast<TProcedure*>(executable)
                                                                            : nullptr;
}

}  // namespace

// Converts a value to the kind a typed slot holds; a value of that kind
// moves through (a conditional expression would copy its text).
rtl::Variant ToKind(rtl::Variant value, TValueKind kind) {
  // A value already of the slot's kind, or any value for Any, is returned as it came. Otherwise
  // the variant's own AsInteger, AsFloat, AsBoolean or VarToStr converts it.
  switch (kind) {
    case TValueKind::Integer:
      if (value.Type() != rtl::VarType::Integer) return rtl::Variant(value.AsInteger());
      break;
    case TValueKind::Float:
      if (value.Type() != rtl::VarType::Float) return rtl::Variant(value.AsFloat());
      break;
    case TValueKind::String:
      if (value.Type() != rtl::VarType::String) return rtl::Variant(rtl::VarToStr(value));
      break;
    case TValueKind::Boolean:
      if (value.Type() != rtl::VarType::Boolean) return rtl::Variant(value.AsBoolean());
      break;
    case TValueKind::Any: break;
  }
  return value;
}

// Only zero against nonzero has meaning: two strings of different sizes give 1 at once, without
// ordering them.
int CompareForEquality(const rtl::Variant& a, const rtl::Variant& b) {
  if (a.Type() == rtl::VarType::String && b.Type() == rtl::VarType::String) {
    const std::string& x = a.StringValue();
    const std::string& y = b.StringValue();
    if (x.size() != y.size()) return 1;
    if (x == y) return 0;
  }
  return rtl::VarCompare(a, b);
}

// Variant on either side counts as a match. A symbol that is not a base type never matches.
bool IsBaseOf(const TSymbol* t, TBaseTypeId id) {
  const TBaseSymbol* base = AsBase(t);
  if (base == nullptr) return false;
  return id == kTypeVariant || base->Id == id || base->Id == kTypeVariant;
}

// Classes, arrays, records and a null symbol all map to Any.
TValueKind KindOf(const TSymbol* t) {
  const TBaseSymbol* base = AsBase(t);
  if (base == nullptr) return TValueKind::Any;
  switch (base->Id) {
    case kTypeInteger: return TValueKind::Integer;
    case kTypeFloat: return TValueKind::Float;
    case kTypeString: return TValueKind::String;
    case kTypeBoolean: return TValueKind::Boolean;
    default: return TValueKind::Any;
  }
}

// --- base ---

TExpr::TExpr(TProgram& prog, TNodePos pos, TSymbol* type_sym)
    : Pos(pos), TypeSym(type_sym), Kind(KindOf(type_sym)), placement_(prog.Arena().Holds(this) ? TPlacement::Arena : TPlacement::Heap), prog_(&prog) {}

// Every node must override Eval or Exec, since each default calls the other. A raise completion is
// turned into an exception here, because a value cannot carry it.
rtl::Variant TExpr::Eval() {
  if (Exec() == TCompletion::Raise) Prog().ThrowRaised();
  return {};
}

TCompletion TExpr::Exec() {
  Eval();
  return TCompletion::Normal;
}

// Optimize returns this or a new node. Only a new node is installed, and reset releases the old
// one.
void OptimizeExpr(TExprPtr& e) {
  TExpr* replacement = e->Optimize();
  if (replacement != e.get()) e.reset(replacement);
}

// Tried in order: an Integer constant kept in place.Frame's first field; a variable read directly
// from its slot or through its reference; a slot plus a constant; and last, the node itself.
TIntOperand::Mode TIntOperand::Bind(TExpr& e, TPlace& place) {
  int32_t value = 0;
  if (auto* constant = e.AsConst(); constant != nullptr && constant->HoldsInteger(value)) {
    place.Frame = {value, 0};
    return Mode::Constant;
  }
  if (auto* var = e.AsVar(); var != nullptr) {
    int32_t offset = 0;
    Mode mode = Mode::Expr;
    switch (var->FrameAccess(offset)) {
      case TFrameAccess::Slot: mode = Mode::FrameSlot; break;
      case TFrameAccess::Reference: mode = Mode::FrameReference; break;
      case TFrameAccess::None: place.Expr = &e; return Mode::Expr;
    }
    place.Frame = {var->Addr, offset};
    return mode;
  }
  if (BindSlotPlus(e, place)) return Mode::FrameSlotPlus;
  place.Expr = &e;
  return Mode::Expr;
}

// The code takes a non-null IntOperation as marking a TBinaryOpExpr. Only v + c and v - c, with v
// a plain frame slot and c an Integer constant, qualify.
bool TIntOperand::BindSlotPlus(TExpr& e, TPlace& place) {
  if (IntOperation(e) == nullptr) return false;
  auto& op = static_cast<TBinaryOpExpr&>(e);
  auto* var = op.Left->AsVar();
  auto* constant = op.Right->AsConst();
  int32_t c = 0;
  int32_t ignored = 0;
  if ((op.Op != TBinaryOp::Add && op.Op != TBinaryOp::Sub) || var == nullptr || constant == nullptr ||
      !constant->HoldsInteger(c) || var->FrameAccess(ignored) != TFrameAccess::Slot) {
    return false;
  }
  const uint32_t magnitude = static_cast<uint32_t>(c);
  // Subtraction stores the negated constant, worked out unsigned so that it wraps. c = 5 gives 0U
  // - 5, which reads back as -5, and c = INT_MIN stays INT_MIN instead of overflowing.
  place.Frame = {var->Addr, static_cast<int32_t>(op.Op == TBinaryOp::Add ? magnitude : 0U - magnitude)};
  return true;
}

void TCondition::Bind(TExpr& e) {
  expr_ = &e;
  // Only a Boolean node with an integer operation gets bound operands. Otherwise compare_ stays
  // null and the node in expr_ is run.
  compare_ = e.Kind == TValueKind::Boolean ? IntOperation(e) : nullptr;
  if (compare_ == nullptr) return;
  auto& op = static_cast<TBinaryOpExpr&>(e);
  left_mode_ = TIntOperand::Bind(*op.Left, left_);
  right_mode_ = TIntOperand::Bind(*op.Right, right_);
}

void TSlotAccess::Bind(TDataExpr& e) {
  expr_ = &e;
  // Reset first, so a rebind of a node that is not a frame variable drops any earlier slot.
  access_ = TFrameAccess::None;
  int32_t offset = 0;
  if (auto* var = e.AsVar(); var != nullptr && var->FrameAccess(offset) != TFrameAccess::None) {
    access_ = var->FrameAccess(offset);
    frame_ = {var->Addr, offset};
  }
}

TFloatOperand::Mode TFloatOperand::Bind(TExpr& e, TPlace& place) {
  // Set in every case, so that the Expr mode always has its node.
  place.Expr = &e;
  double value = 0;
  if (auto* constant = e.AsConst(); constant != nullptr && constant->HoldsFloat(value)) {
    place.Value = value;
    return Mode::Constant;
  }
  // A Float conversion of a variable (an Integer one mostly) reads the
  // variable's slot in place too.
  auto* conversion = dynamic_cast<TFloatExpr*>(&e);
  auto* var = (conversion != nullptr ? *conversion->Expr : e).AsVar();
  if (var == nullptr) return Mode::Expr;
  int32_t offset = 0;
  Mode mode = Mode::Expr;
  switch (var->FrameAccess(offset)) {
    case TFrameAccess::Slot: mode = conversion != nullptr ? Mode::SlotAsFloat : Mode::Slot; break;
    case TFrameAccess::Reference: mode = conversion != nullptr ? Mode::ReferenceAsFloat : Mode::Reference; break;
    case TFrameAccess::None: return Mode::Expr;
  }
  // Slot is not Frame here: a float operand keeps its constant in Value and its slot address in
  // Slot.
  place.Slot = {var->Addr, offset};
  return mode;
}

TCompletion TNullExpr::Exec() {
  // Does nothing but count a step.
  StepCheck();
  return TCompletion::Normal;
}

// --- data ---

int32_t TDataExpr::EvalInt() {
  const rtl::Variant& v = Slot();
  // Each of these reads the slot once and skips the variant conversion when the slot already holds
  // the wanted kind.
  return v.Type() == rtl::VarType::Integer ? v.IntegerValue() : v.AsInteger();
}

double TDataExpr::EvalFloat() {
  const rtl::Variant& v = Slot();
  if (v.Type() == rtl::VarType::Float) return v.FloatValue();
  if (v.Type() == rtl::VarType::Integer) return v.IntegerValue();
  return v.AsFloat();
}

bool TDataExpr::EvalBool() {
  const rtl::Variant& v = Slot();
  return v.Type() == rtl::VarType::Boolean ? v.BooleanValue() : v.AsBoolean();
}

std::string TDataExpr::EvalStr() {
  const rtl::Variant& v = Slot();
  return v.Type() == rtl::VarType::String ? v.StringValue() : rtl::VarToStr(v);
}

void TDataExpr::AssignValue(rtl::Variant value) {
  // The value first: converting may fail, and the slot is taken last as
  // nothing may push after it.
  rtl::Variant converted = ToKind(std::move(value), Kind);
  Slot() = std::move(converted);
}

TVarExpr::TVarExpr(TProgram& prog, TNodePos pos, TDataSymbol& data_sym)
    : TDataExpr(prog, pos, data_sym.TypeSym) {
  Addr = data_sym.StackAddr;
  // Level keeps its default for a variable of the level being compiled. An outer level's variable
  // is reached through that level's saved base.
  if (data_sym.Level != prog.GetLevel()) Level = data_sym.Level;
}

// Two nodes share a slot only if they have the same dynamic class, level, address, reference
// offset and type. TAssignExpr::Optimize relies on this to spot x := x + e.
bool TVarExpr::SameSlot(const TVarExpr& other) const {
  int32_t offset, other_offset;
  FrameAccess(offset);
  other.FrameAccess(other_offset);
  return typeid(other) == typeid(*this) && other.Level == Level && other.Addr == Addr && other_offset == offset &&
         other.TypeSym == TypeSym;
}

TVarParamExpr::TVarParamExpr(TProgram& prog, TNodePos pos, TVarParamSymbol& param)
    : TVarExpr(prog, pos, param) {
  // A parameter that is not writable gives a read-only node.
  IsWritable = param.IsWritable;
}

TConstExpr::TConstExpr(TProgram& prog, TNodePos pos, TSymbol* type_sym, rtl::Variant value)
    : TDataExpr(prog, pos, type_sym) {
  IsWritable = false;
  Kind = KindOfValue(value);
  // Integers, Floats and Booleans are kept unboxed in number_. Any other value, such as a string,
  // goes to a heap variant.
  switch (value.Type()) {
    case rtl::VarType::Integer:
      stored_ = TStored::Integer;
      number_.Int = value.IntegerValue();
      break;
    case rtl::VarType::Float:
      stored_ = TStored::Float;
      number_.Float = value.FloatValue();
      break;
    case rtl::VarType::Boolean:
      stored_ = TStored::Boolean;
      number_.Boolean = value.BooleanValue();
      break;
    default:
      break;
  }
  // A constant of a composite type holds its value in the first slot of a block of the type's
  // size.
  if (type_sym != nullptr && type_sym->Size > 1) {
    TData data(static_cast<size_t>(type_sym->Size));
    data[0] = std::move(value);
    MakeSlots(std::move(data));
  } else if (stored_ == TStored::Value) {
    number_.Value = new rtl::Variant(std::move(value));
  }
}

TConstExpr::~TConstExpr() {
  // The number is taken before the slots block is deleted, because MakeSlots copied number_ into
  // that block.
  const TNumber number = Number();
  if (has_slots_) delete slots_;
  if (stored_ == TStored::Value) delete number.Value;
}

// Once has_slots_ is set, Eval reads Data[0] instead of number_.
TData& TConstExpr::MakeSlots(TData data) {
  auto* slots = new TSlots{std::move(data), number_};
  slots_ = slots;
  has_slots_ = true;
  return slots->Data;
}

rtl::Variant TConstExpr::Eval() {
  if (has_slots_) return slots_->Data[0];
  switch (stored_) {
    case TStored::Integer: return rtl::Variant(number_.Int);
    case TStored::Float: return rtl::Variant(number_.Float);
    case TStored::Boolean: return rtl::Variant(number_.Boolean);
    case TStored::Value: break;
  }
  return *number_.Value;
}

bool TConstExpr::IsShareable() const {
  // A constant with slots or a nonzero Addr is never shareable. Otherwise it must hold an unboxed
  // number or a string.
  if (has_slots_ || Addr != 0) return false;
  return stored_ != TStored::Value || number_.Value->Type() == rtl::VarType::String;
}

size_t TConstExpr::ValueHash() const {
  const TNumber& number = Number();
  size_t bits = 0;
  switch (stored_) {
    // A string hashes by its text, so two separate constants with equal text hash alike.
    case TStored::Integer: bits = static_cast<uint32_t>(number.Int); break;
    case TStored::Float: bits = std::bit_cast<uint64_t>(number.Float); break;
    case TStored::Boolean: bits = number.Boolean; break;
    case TStored::Value: bits = std::hash<std::string>()(number.Value->StringValue()); break;
  }
  // Mixed so that every bit counts: Floats differ in their high bits only.
  uint64_t h = bits ^ (reinterpret_cast<uintptr_t>(TypeSym) >> 4) ^ (uint64_t{static_cast<uint8_t>(stored_)} << 60);
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
  return static_cast<size_t>(h ^ (h >> 31));
}

bool TConstExpr::SameValue(const TConstExpr& other) const {
  if (TypeSym != other.TypeSym || stored_ != other.stored_ || Kind != other.Kind) return false;
  const TNumber& a = Number();
  const TNumber& b = other.Number();
  switch (stored_) {
    case TStored::Integer: return a.Int == b.Int;
    // Floats compare by their bits, so 0.0 and -0.0 differ, and a NaN equals only a NaN with the
    // same bits.
    case TStored::Float: return std::bit_cast<uint64_t>(a.Float) == std::bit_cast<uint64_t>(b.Float);
    case TStored::Boolean: return a.Boolean == b.Boolean;
    case TStored::Value: return a.Value->StringValue() == b.Value->StringValue();
  }
  return false;
}

rtl::Variant& TConstExpr::OneSlot() {
  if (stored_ == TStored::Value) return *number_.Value;
  // A number has no variant to refer to, so it gets a one-slot block holding it; Eval reads that
  // block from then on.
  return MakeSlots(TData(1, Eval()))[static_cast<size_t>(Addr)];
}

TInitDataExpr::TInitDataExpr(TProgram& prog, TNodePos pos, TDataSymbol& var) : TExpr(prog, pos) {
  // Room for a few at once: a declaration names a few variables.
  vars_.reserve(TBlockExpr::kFewStatements);
  Add(var);
}

void TInitDataExpr::Add(TDataSymbol& var) {
  // -1 marks a variable of the level being compiled; Exec finds it from the current base pointer.
  vars_.push_back({var.TypeSym, var.StackAddr, var.Level != Prog().GetLevel() ? var.Level : -1});
}

TCompletion TInitDataExpr::Exec() {
  TStack& stack = Stack();
  for (const TVar& var : vars_) {
    // The slot's index is the frame base, current or saved for the variable's level, plus the
    // variable's address.
    const int64_t index = int64_t{var.Level < 0 ? stack.BasePointer() : stack.GetSavedBp(var.Level)} + var.Addr;
    stack.At(index);  // checks the slot is in use
    var.Type->InitData(stack.Data(), index);
  }
  return TCompletion::Normal;
}

void AddInitData(TProgram& prog, TNodePos pos, TDataSymbol& var) {
  std::vector<TExprPtr>& statements = prog.InitExpr->Statements;
  // Consecutive declarations share one node, so a run of declarations costs one statement.
  if (!statements.empty()) {
    if (auto* init = dynamic_cast<TInitDataExpr*>(statements.back().get())) {
      init->Add(var);
      return;
    }
  }
  prog.InitExpr->AddStatement(NewExpr<TInitDataExpr>(prog, pos, var));
}

// On a false return, entries pushed for earlier variables stay in defaults.
bool TInitDataExpr::FrameDefaults(std::vector<std::pair<int32_t, const rtl::Variant*>>& defaults) const {
  // What each type's InitData writes; other types (connectors, records,
  // arrays) keep the node.
  static const rtl::Variant kNil(int32_t{0});
  for (const TVar& var : vars_) {
    if (var.Level >= 0 || var.Type == nullptr) return false;
    if (typeid(*var.Type) == typeid(TBaseSymbol))
      defaults.emplace_back(var.Addr, &static_cast<const TBaseSymbol*>(var.Type)->DefaultValue);
    else if (typeid(*var.Type) == typeid(TClassSymbol))
      defaults.emplace_back(var.Addr, &kNil);
    else
      return false;
  }
  return true;
}

// A data node with no storage of its own can only fail here; RecordRunStop throws.
TData& TDataExpr::Locate(int64_t&) { Msgs().RecordRunStop(Pos, kInvalidArrayReferenceText); }

void TDataExpr::AddOffset(int32_t offset, TSymbol* type) {
  // Narrows the node to a record member or element: the address moves by the member's offset, and
  // the type and kind become the member's.
  Addr += offset;
  TypeSym = type;
  Kind = KindOf(type);
}

TData& TVarExpr::Locate(int64_t& index) {
  index = StackIndex();
  TStack& stack = Stack();
  // Checking the last slot covers the whole value, and a type with no size still counts as one
  // slot.
  stack.At(index + std::max(SizeOf(TypeSym), 1) - 1);  // the whole value lies in use
  return stack.Data();
}

void TVarParamExpr::AddOffset(int32_t offset, TSymbol* type) {
  // A var parameter's Addr is the slot holding the reference, so the member's offset goes into
  // ref_offset_ instead.
  ref_offset_ += offset;
  TypeSym = type;
  Kind = KindOf(type);
}

TFieldExpr::TFieldExpr(TProgram& prog, TNodePos pos, TExprPtr object, TFieldSymbol& field)
    : TDataExpr(prog, pos, field.TypeSym), ObjectExpr(std::move(object)) {
  // For a field, Addr is the offset in the object's data; object_ reads the object id directly
  // when it can.
  Addr = field.Offset;
  object_.Bind(*ObjectExpr);
}

TData& TFieldExpr::Locate(int64_t& index) {
  TScriptObj* object = nullptr;
  try {
    // A recorded stop passes through unchanged. Any other failure to read the object counts as an
    // invalid reference.
    object = Prog().GetObject(object_.Get(Stack()));
  } catch (const EScriptError&) {
    throw;  // already recorded
  } catch (const rtl::Exception&) {
    object = nullptr;
  }
  // The whole field must lie in the object's data. Addr 3 with a size-2 field in 4 slots gives 5 >
  // 4 and stops.
  if (object == nullptr || int64_t{Addr} + SizeOf(TypeSym) > static_cast<int64_t>(object->Data().size())) {
    Msgs().RecordRunStop(Pos, "Invalid object reference");
  }
  index = Addr;
  return object->Data();
}

rtl::Variant& TFieldExpr::Slot() {
  int64_t index = 0;
  TData& data = Locate(index);
  return data[static_cast<size_t>(index)];
}

// --- calls ---

TFuncExpr::TFuncExpr(TProgram& prog, TNodePos pos, TFuncSymbol& func, bool is_instruction)
    : TDataExpr(prog, pos, func.TypeSym),
      CallerLevel(prog.GetLevel()),
      FuncSym(&func),
      IsInstruction(is_instruction),
      root_(prog.Root) {
  IsWritable = false;
}

void TFuncExpr::TypeCheck() {
  const int params = FuncSym->Params->Count();
  const int args = static_cast<int>(Args.size());
  // A count mismatch stops compiling. Errors on single arguments are recorded, and the loop goes
  // on, so every bad argument is reported. The number given in a message is the argument's index
  // from 0.
  if (args > params) Msgs().RecordCompileStop(Pos, "Too many arguments!");
  if (args < params) Msgs().RecordCompileStop(Pos, "More arguments expected!");
  for (int i = 0; i < args; ++i) {
    auto* param = static_cast<TDataSymbol*>(FuncSym->Params->Symbols(i));
    TExprPtr& arg = Args[static_cast<size_t>(i)];
    TStaticArrayExpr::FixFor(*arg, param->TypeSym);
    PromoteToFloat(Prog(), param->TypeSym, arg);
    if (arg->TypeSym == nullptr) {
      Msgs().RecordCompileError(arg->Pos, rtl::Format("Argument %d expects type \"%s\"",
                                                      {int64_t{i}, CaptionOrVoid(param->TypeSym)}));
      continue;
    }
    auto* var_param = dynamic_cast<TVarParamSymbol*>(param);
    if (var_param != nullptr && var_param->IsWritable) {
      // A writable var parameter receives a slot index, so only a stack variable or an element of
      // one can be passed.
      if (!IsStackLocation(*arg)) {
        Msgs().RecordCompileError(arg->Pos, rtl::Format(kVarArgumentText, {int64_t{i}}));
        continue;
      }
    } else if ((SizeOf(param->TypeSym) > 1 || dynamic_cast<TDynamicArraySymbol*>(param->TypeSym) != nullptr) &&
               arg->AsData() == nullptr) {
      Msgs().RecordCompileError(arg->Pos, kInvalidArrayReferenceText);
      continue;
    }
    if (param->TypeSym == nullptr || !param->TypeSym->IsCompatible(arg->TypeSym)) {
      Msgs().RecordCompileError(arg->Pos, rtl::Format("Argument %d expects type \"%s\" instead of \"%s\"",
                                                      {int64_t{i}, CaptionOrVoid(param->TypeSym),
                                                       CaptionOrVoid(arg->TypeSym)}));
    }
  }
}

void TFuncExpr::Initialize() {
  if (BaseExpr != nullptr) BaseExpr->Initialize();
  if (ClassRefExpr != nullptr) ClassRefExpr->Initialize();
  passes_.clear();
  // Picks one pass mode per argument. A writable var parameter is passed by reference, a dynamic
  // array by block reference, and a composite by copied data. A same-kind Integer, Float or String
  // gets a typed path. Everything else is passed by value through ToKind; for example, a Variant
  // argument to an Integer parameter is converted on each call.
  for (size_t i = 0; i < Args.size(); ++i) {
    Args[i]->Initialize();
    auto* param = static_cast<TParamSymbol*>(FuncSym->Params->Symbols(static_cast<int>(i)));
    auto* var_param = dynamic_cast<TVarParamSymbol*>(param);
    const TValueKind kind = KindOf(param->TypeSym);
    TPassMode mode = TPassMode::Value;
    if (var_param != nullptr && var_param->IsWritable) {
      mode = TPassMode::Reference;
    } else if (dynamic_cast<TDynamicArraySymbol*>(param->TypeSym) != nullptr) {
      mode = TPassMode::ArrayRef;
    } else if (SizeOf(param->TypeSym) > 1) {
      mode = TPassMode::Data;
    } else if (kind == TValueKind::Integer && Args[i]->Kind == TValueKind::Integer) {
      mode = TPassMode::Integer;
    } else if (kind == TValueKind::Float && Args[i]->Kind == TValueKind::Float) {
      mode = TPassMode::Float;
    } else if (kind == TValueKind::String && Args[i]->Kind == TValueKind::String) {
      mode = TPassMode::Text;
    }
    ArgPass& pass = passes_.emplace_back();
    pass.Addr = param->StackAddr;
    pass.Mode = mode;
    pass.Kind = kind;
    pass.Type = param->TypeSym;
    pass.StaticArray = mode == TPassMode::ArrayRef && dynamic_cast<const TArraySymbol*>(Args[i]->TypeSym) != nullptr;
    pass.FromVariable = mode == TPassMode::Text && Args[i]->AsVar() != nullptr;
    if (mode == TPassMode::Integer) pass.Value.Bind(*Args[i]);
    // The float operand and the slot access are built in place before binding, only for the mode
    // that uses them.
    if (mode == TPassMode::Float) new (&pass.Number) TFloatOperand(), pass.Number.Bind(*Args[i]);
    if (mode == TPassMode::Reference) new (&pass.Variable) TSlotAccess(), pass.Variable.Bind(static_cast<TDataExpr&>(*Args[i]));
  }
  procedure_ = dynamic_cast<TProcedure*>(FuncSym->Executable.get());
  param_size_ = FuncSym->ParamSize();
  auto* method = dynamic_cast<TMethodSymbol*>(FuncSym);
  self_sym_ = method != nullptr ? method->SelfSym : nullptr;
  result_sym_ = FuncSym->Result;
  const auto* base = result_sym_ != nullptr ? dynamic_cast<const TBaseSymbol*>(result_sym_->TypeSym) : nullptr;
  result_default_ = base != nullptr ? &base->DefaultValue : nullptr;
  // A constructor's result is the object id, so no data area is sized for it. result_data_ always
  // holds at least one slot.
  const int32_t result_size = result_sym_ != nullptr && NewClass == nullptr ? SizeOf(result_sym_->TypeSym) : 0;
  composite_result_ = result_size > 1;
  result_data_.assign(static_cast<size_t>(std::max(result_size, 1)), rtl::Variant());
  is_destructor_ = FuncSym->Kind == TFuncKind::fkDestructor;
  is_class_method_ = method != nullptr && method->IsClassMethod;
  // The call addresses its frame's slots without a check each: all of them
  // lie in the parameter area it pushes.
  auto in_frame = [this](const TDataSymbol* sym) {
    // A parameter area of 3 slots allows addresses -3 to -1, below the frame pointer.
    return sym == nullptr || (sym->StackAddr < 0 && sym->StackAddr >= -param_size_);
  };
  bool frame_ok = in_frame(result_sym_) && in_frame(self_sym_);
  for (const ArgPass& pass : passes_) frame_ok = frame_ok && pass.Addr < 0 && pass.Addr >= -param_size_;
  // A call made as a statement reports a script raise as a completion instead of throwing it.
  if (IsInstruction) HandOnRaise();
  const auto* prototype = dynamic_cast<const TFunctionPrototype*>(FuncSym->Executable.get());
  const bool float_args = std::all_of(passes_.begin(), passes_.end(),
                                      [](const ArgPass& pass) { return pass.Mode == TPassMode::Float; });
  number_args_ = std::all_of(passes_.begin(), passes_.end(), [](const ArgPass& pass) {
    return pass.Mode == TPassMode::Integer || pass.Mode == TPassMode::Float || pass.Mode == TPassMode::Reference;
  });
  // A native float function that takes only Float arguments is called through its core directly.
  // This is only for an expression call with no object, and only for one or two arguments.
  const TFunctionPrototype::TFloatCore core =
      prototype != nullptr && !IsInstruction && BaseExpr == nullptr && float_args ? prototype->FloatCore()
                                                                               : TFunctionPrototype::TFloatCore{};
  float_core_ = Args.size() == 1 ? core.ToFloat : nullptr;
  integer_core_ = Args.size() == 1 ? core.ToInteger : nullptr;
  float_core_of_two_ = Args.size() == 2 ? core.OfTwo : nullptr;
  // Dispatch is needed only for a virtual method called on an object or through a class reference.
  // An inherited call takes the named method.
  is_virtual_ = method != nullptr && (method->IsVirtual || method->IsOverride) && !IsInherited &&
                ((NewClass == nullptr && BaseExpr != nullptr) || ClassRefExpr != nullptr);
  // A plain call is one to a script body with no self, object, constructor, destructor, class
  // method or dispatch; it takes CallPlain.
  plain_ = procedure_ != nullptr && self_sym_ == nullptr && NewClass == nullptr && BaseExpr == nullptr &&
           ClassRefExpr == nullptr && !is_virtual_ && !is_destructor_ && !is_class_method_;
  // Thrown only after every field is set, when some frame address lies outside the parameter area.
  if (!frame_ok) throw rtl::Exception(rtl::Format("Invalid parameter addresses of \"%s\"", {FuncSym->Name}));
}

TExpr* TFuncExpr::Optimize() {
  for (TExprPtr& arg : Args) OptimizeExpr(arg);
  // The function symbol may hand back a replacement node for the call.
  return FuncSym->InitExpression(this);
}

// Both used by the call paths only, inline there.
inline void TFuncExpr::CheckDepth(TStack& stack) {
  const int32_t max_depth = root_->Limits.MaxCallDepth;
  // A limit of 0 or less means no configured limit, but a low native stack always stops the call.
  if ((max_depth > 0 && stack.CallDepth() >= max_depth) || rtl::StackLow()) [[unlikely]] DepthExceeded();
}

inline void TFuncExpr::RunBody(TProcedure& procedure) {
  // The caller's step position is put back after the body has moved it.
  const TNodePos caller_pos = root_->StepPos();
  const TCompletion completion = procedure.Run();
  root_->SetStepPos(caller_pos);
  if (completion == TCompletion::Normal) [[likely]] return;
  if (completion == TCompletion::Raise) {
    // A call that accepted raises leaves the raise pending for Exec to report. Otherwise it is
    // thrown here.
    if (!hands_on_raise_) root_->ThrowRaised();
    return;
  }
  // A break or continue that leaves a function body has no loop to end, so it is a run stop.
  StrayCompletion(completion);
}

bool TFuncExpr::HandOnRaise() {
  // A constructor or destructor ends its object when the body raises,
  // which its throw path does.
  if (is_destructor_ || NewClass != nullptr) return false;
  hands_on_raise_ = true;
  return true;
}

// The configured limit, or the depth where the native stack ran out.
void TFuncExpr::DepthExceeded() {
  const int32_t max_depth = root_->Limits.MaxCallDepth;
  const int32_t depth = Stack().CallDepth();
  // With a limit of 1000 reached, the message says 1000. With no limit and the native stack low at
  // depth 5234, it says 5234.
  Msgs().RecordRunStop(Pos, rtl::Format(kCallDepthText, {int64_t{max_depth > 0 && depth >= max_depth ? max_depth : depth}}));
}

void TFuncExpr::PassArgs(TStack& stack, int64_t frame) {
  if (number_args_) {
    PassNumbers(stack, frame);
  } else {
    PassAnyArgs(stack, frame);
  }
  if (result_sym_ == nullptr) return;
  const int64_t index = frame + result_sym_->StackAddr;
  // A base-typed result starts as the type's default; numbers are set in place. Any other result
  // type is initialised by its own InitData.
  if (result_default_ != nullptr) {
    rtl::Variant& slot = stack.FrameSlot(index);
    switch (result_default_->Type()) {
      case rtl::VarType::Integer: slot.SetInteger(result_default_->IntegerValue()); break;
      case rtl::VarType::Float: slot.SetFloat(result_default_->FloatValue()); break;
      default: slot = *result_default_; break;
    }
  } else {
    result_sym_->TypeSym->InitData(stack.Data(), index);
  }
}

[[gnu::always_inline]] inline void TFuncExpr::PassNumbers(TStack& stack, int64_t frame) {
  const ArgPass* const end = passes_.data() + passes_.size();
  for (const ArgPass* pass = passes_.data(); pass != end; ++pass) {
    if (pass->Mode == TPassMode::Integer) {
      const int32_t value = pass->Value.Get(stack);
      stack.FrameSlot(frame + pass->Addr).SetInteger(value);
    } else if (pass->Mode == TPassMode::Float) {
      const double value = pass->Number.Get(stack);
      stack.FrameSlot(frame + pass->Addr).SetFloat(value);
    } else {
      // Finding the variable may run calls (its indexes) that move the
      // stack: the slot is taken after it.
      const int32_t index = ReferenceOf(stack, *pass, pass - passes_.data());
      stack.FrameSlot(frame + pass->Addr).SetInteger(index);
    }
  }
}

int32_t TFuncExpr::ReferenceOf(TStack& stack, const ArgPass& pass, int64_t arg) {
  const int64_t index = pass.Variable.Index(stack);
  // A negative index means the argument did not resolve to a stack slot at run time.
  if (index < 0) [[unlikely]] {
    Msgs().RecordRunStop(Args[static_cast<size_t>(arg)]->Pos, rtl::Format(kVarArgumentText, {arg}));
  }
  return static_cast<int32_t>(index);
}

void TFuncExpr::PassAnyArgs(TStack& stack, int64_t frame) {
  for (size_t i = 0; i < Args.size(); ++i) {
    const ArgPass& pass = passes_[i];
    TExpr& arg = *Args[i];
    switch (pass.Mode) {
      case TPassMode::Reference: {
        const int32_t index = ReferenceOf(stack, pass, static_cast<int64_t>(i));
        stack.FrameSlot(frame + pass.Addr).SetInteger(index);
        break;
      }
      case TPassMode::Integer: {
        const int32_t value = pass.Value.Get(stack);
        stack.FrameSlot(frame + pass.Addr).SetInteger(value);
        break;
      }
      case TPassMode::Float: {
        const double value = pass.Number.Get(stack);
        stack.FrameSlot(frame + pass.Addr).SetFloat(value);
        break;
      }
      case TPassMode::Value: {
        // Converted before the slot is taken, since evaluating may push onto the stack.
        rtl::Variant value = ToKind(arg.Eval(), pass.Kind);
        stack.FrameSlot(frame + pass.Addr) = std::move(value);
        break;
      }
      case TPassMode::Text: PassText(stack, pass, arg, frame + pass.Addr); break;
      case TPassMode::Data: CopyArgument(static_cast<TDataExpr&>(arg), *pass.Type, frame + pass.Addr); break;
      case TPassMode::ArrayRef: {
        rtl::Variant reference = ArrayReference(static_cast<TDataExpr&>(arg), pass.StaticArray);
        stack.FrameSlot(frame + pass.Addr) = std::move(reference);
        break;
      }
    }
  }
}

void TFuncExpr::PassText(TStack& stack, const ArgPass& pass, TExpr& arg, int64_t slot) {
  if (pass.FromVariable) {
    const rtl::Variant& source = static_cast<TVarExpr&>(arg).Slot();
    // A string variable is copied straight from its slot without going through Eval. Any other
    // content falls back to Eval.
    if (source.Type() == rtl::VarType::String) [[likely]] {
      stack.FrameSlot(slot) = source;
      return;
    }
  }
  rtl::Variant value = arg.Eval();
  // A non-string value is converted to the parameter's kind before it is stored.
  if (value.Type() != rtl::VarType::String) [[unlikely]] value = ToKind(std::move(value), pass.Kind);
  stack.FrameSlot(slot) = std::move(value);
}

void TFuncExpr::StrayCompletion(TCompletion completion) {
  Msgs().RecordRunStop(Pos, completion == TCompletion::Break ? kBreakText : kContinueText);
}

template <typename Take>
auto TFuncExpr::CallPlain(Take take) {
  TStack& stack = Stack();
  // Order: check depth, push the parameter area, fill it, switch the frame, and record the
  // caller's base for its level. Then run, and undo both before reading the result. The frame and
  // saved base are restored only if they were switched, and the area is always popped, on a throw
  // too.
  CheckDepth(stack);
  stack.Push(param_size_);
  const int64_t frame = stack.StackPointer();
  bool entered = false;
  int32_t old_base = 0, old_saved = 0;
  try {
    PassArgs(stack, frame);
    old_base = stack.SwitchFrame();
    old_saved = stack.SetSavedBp(CallerLevel, old_base);
    entered = true;
    RunBody(*procedure_);
    stack.RestoreFrame(old_base);
    stack.RestoreSavedBp(CallerLevel, old_saved);
    entered = false;
    // The result is taken before the pop, while its slot still lies in the area. take gets nullptr
    // when there is no result.
    auto value = take(result_sym_ != nullptr ? &stack.FrameSlot(frame + result_sym_->StackAddr) : nullptr);
    stack.Pop(param_size_);
    return value;
  } catch (...) {
    if (entered) {
      stack.RestoreFrame(old_base);
      stack.RestoreSavedBp(CallerLevel, old_saved);
    }
    stack.Pop(param_size_);
    throw;
  }
}

void TFuncExpr::Call() {
  TStack& stack = Stack();
  CheckDepth(stack);
  TClassSymbol* self_class = is_class_method_ ? &SelfClass() : nullptr;
  // Self is worked out before the push, because evaluating the object may use the stack. It is 0
  // for a class method, and for a call with neither an object nor a constructor.
  const int32_t self = self_class != nullptr || (NewClass == nullptr && BaseExpr == nullptr) ? 0 : TakeSelf();
  TFuncSymbol& target = is_virtual_ ? Dispatch(self, self_class) : *FuncSym;
  if (!target.Executable) [[unlikely]] NoBody(target);
  TProcedure* procedure = is_virtual_ ? AsProcedure(target.Executable.get()) : procedure_;
  stack.Push(param_size_);
  const int64_t frame = stack.StackPointer();
  const int32_t level = CallerLevel;
  bool entered = false;
  int32_t old_base = 0, old_saved = 0;
  try {
    PassArgs(stack, frame);
    if (self_class != nullptr) {
      // A class method's self is the class's name as a string, the form ResolveClassRef reads
      // back.
      stack.FrameSlot(frame + self_sym_->StackAddr) = rtl::Variant(self_class->Name);
    } else if (self_sym_ != nullptr) {
      stack.FrameSlot(frame + self_sym_->StackAddr).SetInteger(self);
    }
    old_base = stack.SwitchFrame();
    old_saved = stack.SetSavedBp(level, old_base);
    entered = true;
    if (procedure != nullptr) {
      RunBody(*procedure);
    } else {
      target.Executable->Call(Prog(), target);
    }
  } catch (...) {
    if (entered) {
      stack.RestoreFrame(old_base);
      stack.RestoreSavedBp(level, old_saved);
    }
    stack.Pop(param_size_);
    // A failed constructor or destructor still ends its object (the
    // object's OnObjectDestroy runs, not the destructor).
    if (is_destructor_ || NewClass != nullptr) Prog().DestroyObject(self);
    throw;
  }
  stack.RestoreFrame(old_base);
  stack.RestoreSavedBp(level, old_saved);
  // The object ends only after its destructor's body has run.
  if (is_destructor_) Prog().DestroyObject(self);
  if (NewClass != nullptr) {
    result_ = rtl::Variant(self);
  } else if (composite_result_) {
    result_sym_->TypeSym->CopyData(stack.Data(), frame + result_sym_->StackAddr, result_data_, 0);
    // A composite result is copied out of the frame before the pop. result_ then takes the slot
    // this node addresses.
    result_ = result_data_[static_cast<size_t>(Addr)];
  } else if (result_sym_ != nullptr) {
    // A number is copied, sparing the move of the slot's string.
    rtl::Variant& slot = stack.FrameSlot(frame + result_sym_->StackAddr);
    switch (slot.Type()) {
      case rtl::VarType::Integer: result_.SetInteger(slot.IntegerValue()); break;
      case rtl::VarType::Float: result_.SetFloat(slot.FloatValue()); break;
      default: result_ = std::move(slot); break;
    }
  }
  stack.Pop(param_size_);
}

template <typename T>
inline T TFuncExpr::NumberResult() {
  const bool float_core = float_core_ != nullptr || float_core_of_two_ != nullptr;
  // A native core takes the arguments straight from their operands. The parameter area is pushed
  // and popped only so that depth and room are checked as for any call.
  if (integer_core_ != nullptr || (std::is_same_v<T, double> && float_core)) {
    // The depth and the parameter area are checked as a call checks them,
    // before the arguments, which are read in their order as PassArgs
    // reads them; the area holds nothing the core reads.
    TStack& stack = Stack();
    CheckDepth(stack);
    stack.Push(param_size_);
    double args[2];
    try {
      for (size_t i = 0; i < passes_.size(); ++i) args[i] = passes_[i].Number.Get(stack);
    } catch (...) {
      stack.Pop(param_size_);
      throw;
    }
    stack.Pop(param_size_);
    if (integer_core_ != nullptr) return static_cast<T>(integer_core_(args[0]));
    if (float_core_of_two_ != nullptr) return static_cast<T>(float_core_of_two_(args[0], args[1]));
    return static_cast<T>(float_core_(args[0]));
  }
  auto read = [](const rtl::Variant* v) -> T {
    // A procedure has no result slot, so its result reads as zero.
    if (v == nullptr) [[unlikely]] return T{};  // a procedure's Empty result reads as 0
    if constexpr (std::is_same_v<T, int32_t>) return IntOf(*v);
    return v->Type() == rtl::VarType::Float ? v->FloatValue() : v->AsFloat();
  };
  if (plain_) return CallPlain(read);
  Call();
  return read(&result_);
}

int32_t TFuncExpr::EvalInt() { return NumberResult<int32_t>(); }

double TFuncExpr::EvalFloat() { return NumberResult<double>(); }

int32_t TFuncExpr::TakeSelf() {
  if (NewClass != nullptr) {
    TClassSymbol& cls = ClassRefExpr != nullptr ? ResolveClassRef(*NewClass) : *NewClass;
    // A constructor registers its object before the body runs, so self is the new object's id.
    auto object = std::make_unique<TScriptObj>(cls);
    object->ExternalObject = NewExternalObject;
    return Prog().RegisterObject(std::move(object));
  }
  if (BaseExpr == nullptr) return 0;
  // A static method may run on nil (Free does nothing then); a virtual one
  // needs the object to find its method (Dispatch).
  return BaseExpr->EvalInt();
}

TClassSymbol& TFuncExpr::ResolveClassRef(const TClassSymbol& wanted) {
  // A class reference holds the class name; an empty name is nil.
  const std::string name = ClassRefExpr->EvalStr();
  if (name.empty()) Msgs().RecordRunStop(Pos, "Class reference is nil");
  auto* cls = dynamic_cast<TClassSymbol*>(ClassTable->FindSymbol(name));
  // The named class must exist and inherit from the wanted class, or the cast stop is raised.
  if (cls == nullptr || !cls->InheritsFrom(&wanted)) {
    Msgs().RecordRunStop(Pos, rtl::Format(kCastText, {name, wanted.Name}));
  }
  return *cls;
}

TClassSymbol& TFuncExpr::SelfClass() {
  // A class method runs on the referenced class, or on the class of the object the call is made
  // on.
  const TClassSymbol& owner = *static_cast<TMethodSymbol&>(*FuncSym).ClassSym;
  if (ClassRefExpr != nullptr) return ResolveClassRef(owner);
  TScriptObj* object = Prog().GetObject(BaseExpr->EvalInt());
  if (object == nullptr) Msgs().RecordRunStop(Pos, "Invalid object reference");
  return object->ClassSym();
}

TFuncSymbol& TFuncExpr::Dispatch(int32_t self, TClassSymbol* self_class) {
  auto& method = static_cast<TMethodSymbol&>(*FuncSym);
  if (self_class == nullptr) {
    TScriptObj* object = Prog().GetObject(self);
    if (object == nullptr) Msgs().RecordRunStop(Pos, "Invalid object reference");
    self_class = &object->ClassSym();
  }
  TClassSymbol& cls = *self_class;
  const auto slot = static_cast<size_t>(method.VirtualSlot);
  // The method needs a virtual slot, and the object's class must inherit from the method's class
  // and have that slot in its table.
  if (method.VirtualSlot < 0 || !cls.InheritsFrom(method.ClassSym) || slot >= cls.VirtualTable.size()) {
    Msgs().RecordRunStop(Pos, rtl::Format(kCastText, {cls.Name, method.ClassSym->Name}));
  }
  return *cls.VirtualTable[slot];
}

void TFuncExpr::NoBody(const TFuncSymbol& target) {
  // RecordRunStop throws, so the second message is reached only for a plain function.
  if (const auto* method = dynamic_cast<const TMethodSymbol*>(&target)) {
    Msgs().RecordRunStop(Pos, rtl::Format("Method \"%s\" of class \"%s\" not implemented",
                                          {method->Name, method->ClassSym->Name}));
  }
  Msgs().RecordRunStop(Pos, rtl::Format("Function \"%s\" has no body", {target.Name}));
}

rtl::Variant TFuncExpr::Eval() {
  if (IsInstruction) StepCheck();
  return EvalResult();
}

std::string TFuncExpr::EvalStr() {
  rtl::Variant v = EvalResult();
  // The string is moved out of the local copy.
  if (v.Type() == rtl::VarType::String) return std::move(v.MutableStringValue());
  return rtl::VarToStr(v);
}

TCompletion TFuncExpr::Exec() {
  if (IsInstruction) StepCheck();
  if (plain_) {
    CallPlain([](const rtl::Variant*) { return 0; });
  } else {
    Call();
    // The discarded result is dropped at once, so a string result is not held until the next call.
    result_ = rtl::Variant();
  }
  // Raise is returned only when this call accepted raises and one is pending.
  return hands_on_raise_ && root_->RaisePending() ? TCompletion::Raise : TCompletion::Normal;
}

// result_ belongs to this node, and the next call through it overwrites it.
rtl::Variant& TFuncExpr::Slot() {
  Call();
  return result_;
}

TData& TFuncExpr::Locate(int64_t& index) {
  Call();
  if (!composite_result_) {
    // A single result is copied into result_data_[0], so callers always get a data block and an
    // index.
    result_data_[0] = result_;
    index = 0;
  } else {
    index = Addr;
  }
  return result_data_;
}

rtl::Variant TFuncExpr::ArrayReference(TDataExpr& arg, bool static_array) {
  int64_t from = 0;
  TData& data = arg.Locate(from);
  TData* blocks = &data;
  int64_t block = 0;
  if (static_array) {
    // For a static array the reference is one past the index Locate gave.
    block = from + 1;
  } else if (data[static_cast<size_t>(from)].IsNull()) {
    // A null dynamic array is passed as Null, not as a block index.
    return rtl::Variant::Null();
  } else {
    blocks = &arg.BlockData(data);
    block = DynamicBlock(Prog(), arg.Pos, data[static_cast<size_t>(from)], *blocks, *arg.TypeSym);
  }
  // The callee reads the reference against the stack.
  if (blocks != &Stack().Data()) Msgs().RecordRunStop(arg.Pos, kInvalidArrayReferenceText);
  return rtl::Variant(static_cast<int32_t>(block));
}

void TFuncExpr::CopyArgument(TDataExpr& arg, const TSymbol& type, int64_t to) {
  int64_t from = 0;
  const TData& source = arg.Locate(from);
  try {
    type.CopyData(source, from, Stack().Data(), to);
  } catch (const rtl::Exception& e) {
    // A failed copy becomes a run stop at the argument's position.
    Msgs().RecordRunStop(arg.Pos, e.Message());
  }
}

// --- assignment ---

TAssignExpr::TAssignExpr(TProgram& prog, TNodePos pos, std::unique_ptr<TDataExpr> left, TExprPtr right)
    : TExpr(prog, pos), Left(std::move(left)), Right(std::move(right)) {}

void TAssignExpr::TypeCheck() {
  // A void side stops compiling. An incompatible one is only recorded.
  if (Right->TypeSym == nullptr || Left->TypeSym == nullptr) {
    Msgs().RecordCompileStop(Pos, rtl::Format(kIncompatibleAssignText,
                                              {CaptionOrVoid(Right->TypeSym), CaptionOrVoid(Left->TypeSym)}));
  }
  // Promotion comes first, so that an Integer source assigned to a Float target passes the check.
  PromoteToFloat(Prog(), Left->TypeSym, Right);
  if (!Left->TypeSym->IsCompatible(Right->TypeSym)) {
    Msgs().RecordCompileError(Pos, rtl::Format(kIncompatibleAssignText,
                                               {CaptionOrVoid(Right->TypeSym), CaptionOrVoid(Left->TypeSym)}));
  }
}

TCompletion TAssignExpr::Exec() {
  StepCheck();
  switch (store_) {
    case TStore::Integer: {
      // Each operand is checked for a raise before the next is read. The target slot is taken
      // last, as it may move while operands are evaluated.
      const int32_t v = TIntOperand::Get(Stack(), ints_.Value, int_value_mode_);
      if (Raised()) [[unlikely]] return TCompletion::Raise;
      Target().SetInteger(v);
      break;
    }
    case TStore::IntOperation: {
      TStack& stack = Stack();
      const int32_t a = TIntOperand::Get(stack, ints_.Value, int_value_mode_);
      if (Raised()) [[unlikely]] return TCompletion::Raise;
      const int32_t b = TIntOperand::Get(stack, ints_.Operand, int_operand_mode_);
      if (Raised()) [[unlikely]] return TCompletion::Raise;
      // ints_.Operation works out the value from the two operands read above, as the right-hand
      // operation would.
      const int32_t v = ints_.Operation(a, b);
      Target().SetInteger(v);
      break;
    }
    case TStore::Float: {
      const double v = TFloatOperand::Get(Stack(), floats_.Value, float_value_mode_);
      if (Raised()) [[unlikely]] return TCompletion::Raise;
      Target().SetFloat(v);
      break;
    }
    case TStore::FloatOperation: {
      TStack& stack = Stack();
      const double a = TFloatOperand::Get(stack, floats_.Value, float_value_mode_);
      if (Raised()) [[unlikely]] return TCompletion::Raise;
      const double b = TFloatOperand::Get(stack, floats_.Operand, float_operand_mode_);
      if (Raised()) [[unlikely]] return TCompletion::Raise;
      Target().SetFloat(floats_.Operation(a, b));
      break;
    }
    case TStore::Text: return StoreText();
    case TStore::Converting: {
      rtl::Variant v = Right->Eval();
      if (Raised()) [[unlikely]] return TCompletion::Raise;
      Left->AssignValue(std::move(v));
      break;
    }
  }
  return TCompletion::Normal;
}

TCompletion TAssignExpr::StoreText() {
  if (text_source_ != nullptr) {
    const rtl::Variant& source = text_source_->Slot();
    if (source.Type() == rtl::VarType::String) [[likely]] {
      // A direct string target copies a string variable's text without Eval.
      Target() = source;
      return TCompletion::Normal;
    }
  }
  rtl::Variant v = Right->Eval();
  if (Raised()) [[unlikely]] return TCompletion::Raise;
  if (v.Type() == rtl::VarType::String) [[likely]] {
    Target() = std::move(v);
  } else {
    // A non-string value goes through AssignValue and is converted to the target's kind there.
    Left->AssignValue(std::move(v));
  }
  return TCompletion::Normal;
}

void TAssignExpr::Initialize() {
  Left->Initialize();
  Right->Initialize();
  target_.Bind(*Left);
  // Converting is the general store; the typed stores below need both sides to have the same kind.
  store_ = TStore::Converting;
  if (Left->Kind == TValueKind::Integer && Right->Kind == TValueKind::Integer) {
    new (&ints_) TOperands<TIntOperand, TIntFn>{};
    ints_.Operation = IntOperation(*Right);
    if (ints_.Operation != nullptr) {
      auto& op = static_cast<TBinaryOpExpr&>(*Right);
      store_ = TStore::IntOperation;
      int_value_mode_ = TIntOperand::Bind(*op.Left, ints_.Value);
      int_operand_mode_ = TIntOperand::Bind(*op.Right, ints_.Operand);
      hands_on_raise_ = op.Left->HandOnRaise();
      // op.Right's HandOnRaise is called first in the ||, so both operands are asked even when the
      // left one already accepted.
      hands_on_raise_ = op.Right->HandOnRaise() || hands_on_raise_;
    } else {
      store_ = TStore::Integer;
      int_value_mode_ = TIntOperand::Bind(*Right, ints_.Value);
    }
  } else if (Left->Kind == TValueKind::Float && Right->Kind == TValueKind::Float) {
    new (&floats_) TOperands<TFloatOperand, TFloatFn>{};
    floats_.Operation = FloatOperation(*Right);
    if (floats_.Operation != nullptr) {
      auto& op = static_cast<TBinaryOpExpr&>(*Right);
      store_ = TStore::FloatOperation;
      float_value_mode_ = TFloatOperand::Bind(*op.Left, floats_.Value);
      float_operand_mode_ = TFloatOperand::Bind(*op.Right, floats_.Operand);
      hands_on_raise_ = op.Left->HandOnRaise();
      hands_on_raise_ = op.Right->HandOnRaise() || hands_on_raise_;
    } else {
      store_ = TStore::Float;
      float_value_mode_ = TFloatOperand::Bind(*Right, floats_.Value);
    }
  } else if (Left->Kind == TValueKind::String && Right->Kind == TValueKind::String) {
    store_ = TStore::Text;
    // The direct copy is used only when the target is a direct slot and the source a plain
    // variable.
    text_source_ = target_.Direct() ? Right->AsVar() : nullptr;
  }
  // In the other store modes, raise handling follows the whole right side.
  if (store_ != TStore::IntOperation && store_ != TStore::FloatOperation) hands_on_raise_ = Right->HandOnRaise();
}

TExpr* TAssignExpr::Optimize() {
  OptimizeExpr(Right);
  auto* var = Left->AsVar();
  auto* add = dynamic_cast<TBinaryOpExpr*>(Right.get());
  // x := x + e and x := e + x, with an Integer or Float x of the sum's kind, become a TIncrExpr.
  // Any other assignment keeps its node.
  if (var == nullptr || add == nullptr || add->Op != TBinaryOp::Add) return this;
  if (var->Kind != TValueKind::Integer && var->Kind != TValueKind::Float) return this;
  if (add->Kind != var->Kind) return this;
  auto same_var = [var](const TExprPtr& e) {
    auto* other = e->AsVar();
    return other != nullptr && other->SameSlot(*var);
  };
  TExprPtr incr;
  const bool var_first = same_var(add->Left);
  if (var_first) {
    incr = std::move(add->Right);
  } else if (same_var(add->Right)) {
    incr = std::move(add->Left);
  } else {
    return this;
  }
  // Left and the other operand move into the new node, which OptimizeExpr then installs in place
  // of this one.
  auto* node = new (Prog().Arena()) TIncrExpr(Prog(), Pos, std::move(Left), std::move(incr));
  node->VarFirst = var_first;
  return node;
}

TIncrExpr::TIncrExpr(TProgram& prog, TNodePos pos, std::unique_ptr<TDataExpr> var, TExprPtr incr)
    : TExpr(prog, pos), Var(std::move(var)), Incr(std::move(incr)) {}

TCompletion TIncrExpr::Exec() {
  StepCheck();
  if (Var->Kind == TValueKind::Integer && Incr->Kind == TValueKind::Integer) {
    const auto value = [](const rtl::Variant& slot) {
      return slot.Type() == rtl::VarType::Integer ? slot.IntegerValue() : slot.AsInteger();
    };
    // When the variable comes first in the sum, it is read before the step is evaluated. So with x
    // := x + f(), a change that f makes to x is overwritten. Otherwise x is read after the step.
    int32_t old = VarFirst ? value(Var->Slot()) : 0;
    const int32_t step = Incr->EvalInt();
    if (hands_on_raise_ && Prog().RaisePending()) [[unlikely]] return TCompletion::Raise;
    rtl::Variant& slot = Var->Slot();
    if (!VarFirst) old = value(slot);
    // Integer addition wraps: 2147483647 + 1 gives -2147483648.
    slot.SetInteger(static_cast<int32_t>(static_cast<uint32_t>(old) + static_cast<uint32_t>(step)));
  } else if (Var->Kind == TValueKind::Float && Incr->Kind == TValueKind::Float) {
    return AddFloat();
  } else {
    rtl::Variant old = VarFirst ? Var->Eval() : rtl::Variant();
    rtl::Variant step = Incr->Eval();
    if (hands_on_raise_ && Prog().RaisePending()) [[unlikely]] return TCompletion::Raise;
    rtl::Variant sum = rtl::VarAdd(VarFirst ? old : Var->Eval(), step);
    Var->AssignValue(std::move(sum));
  }
  return TCompletion::Normal;
}

// The variant rules add a slot of another kind (a host may write any) and
// raise on a sum that is not finite; a Float slot and a finite sum are
// what they come to then.
TCompletion TIncrExpr::AddFloat() {
  rtl::Variant old;
  if (VarFirst) {
    const rtl::Variant& slot = Var->Slot();
    if (slot.Type() == rtl::VarType::Float) {
      // The old value is copied, because evaluating the step may change the slot.
      old.SetFloat(slot.FloatValue());
    } else {
      old = slot;
    }
  }
  const double step = Incr->EvalFloat();
  if (hands_on_raise_ && Prog().RaisePending()) [[unlikely]] return TCompletion::Raise;
  rtl::Variant& slot = Var->Slot();
  const rtl::Variant& before = VarFirst ? old : slot;
  if (before.Type() == rtl::VarType::Float) [[likely]] {
    const double sum = before.FloatValue() + step;
    if (std::isfinite(sum)) [[likely]] {
      slot.SetFloat(sum);
      return TCompletion::Normal;
    }
  }
  rtl::Variant sum = rtl::VarAdd(before, rtl::Variant(step));
  Var->AssignValue(std::move(sum));
  return TCompletion::Normal;
}

void TIncrExpr::Initialize() {
  Var->Initialize();
  Incr->Initialize();
  hands_on_raise_ = Incr->HandOnRaise();
}

TStringAppendExpr::TStringAppendExpr(TProgram& prog, TNodePos pos, std::unique_ptr<TDataExpr> var,
                                     std::vector<TExprPtr> parts)
    : TExpr(prog, pos), Var(std::move(var)), Parts(std::move(parts)) {}

TCompletion TStringAppendExpr::Exec() {
  StepCheck();
  // The two checks stop the append before the limit is passed. With a limit of 10, an 8-character
  // variable and 3 characters of parts, 11 > 10 throws, and the variable stays as it was.
  const size_t max_size = Prog().Root->Limits.MaxStringSize;
  // Every part is read before the variable changes, as by the assignment
  // this stands for: a part may read the variable (s := s + 'x' + s), and
  // one that fails leaves the variable as it was.
  std::string pieces = Parts.front()->EvalStr();
  for (size_t i = 1; i < Parts.size(); ++i) {
    pieces += Parts[i]->EvalStr();
    if (pieces.size() > max_size) throw rtl::EOutOfMemory("Out of memory");
  }
  rtl::Variant& slot = Var->Slot();
  // A slot that does not hold a string is first turned into its text, then appended to.
  if (slot.Type() != rtl::VarType::String) slot = rtl::Variant(rtl::VarToStr(slot));
  std::string& text = slot.MutableStringValue();
  if (text.size() + pieces.size() > max_size) throw rtl::EOutOfMemory("Out of memory");
  text += pieces;
  return TCompletion::Normal;
}

void TStringAppendExpr::Initialize() {
  Var->Initialize();
  // Only the variable and the parts are initialised; the append binds nothing else.
  for (TExprPtr& part : Parts) part->Initialize();
}

}  // namespace cs
