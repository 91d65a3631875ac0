#include "pagescript/pgcomp.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "pagescript/pgcontext.h"
#include "pagescript/pgwrap.h"
#include "platform/rtl/exceptions.h"

namespace pgs {
namespace {

constexpr TTypeSet kBasicNoVoid = tsBoolean | tsInteger | tsFloat | tsString;
// What a number's text takes at most, charged when one goes into a text array.
constexpr size_t kNumberTextBytes = 32;

[[noreturn]] void ExpectsType(const std::string& name, TTypeSet wanted, TTypeSet got) {
  throw ERTE("Variable " + name + " expects type " + TypeName(wanted) + " instead of type " + TypeName(got) + ".");
}

// Runs body and records every failure but control flow as a run-time
// error at pos: the mapping shared by call and element nodes.
template <typename Body>
void RunMapped(TScriptContext& ctx, const TScriptPos& pos, Body body) {
  try {
    body();
  } catch (const EScriptError&) {
    throw;
  } catch (const EBreak&) {
    throw;
  } catch (const EContinue&) {
    throw;
  } catch (const EExit&) {
    throw;
  } catch (const EForward&) {
    throw;
  } catch (const EStop&) {
    ctx.Msgs.AddRuntimeError(pos, "Script stopped.");
  } catch (const EForwardException& e) {
    throw EForward(e.Message(), pos);
  } catch (const Exception& e) {
    ctx.Msgs.AddRuntimeError(pos, e.Message());
  } catch (const std::bad_alloc&) {
    ctx.Msgs.AddRuntimeError(pos, rtl::kOutOfMemoryText);
  } catch (const std::exception& e) {
    ctx.Msgs.AddRuntimeError(pos, e.what());
  }
}

void DumpValue(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Value::kEmpty: out += "EMPTY"; break;
    case Value::kInteger: out += IntText(v.Int()); break;
    case Value::kFloat: {
      char buf[32];
      auto r = std::to_chars(buf, buf + sizeof buf, v.Float());
      out.append(buf, r.ptr);
      break;
    }
    case Value::kBoolean: out += v.Bool() ? "TRUE" : "FALSE"; break;
    case Value::kArray: out += "ARRAY"; break;
    case Value::kString: {
      bool quoted = false;
      for (char c : v.Str()) {
        if (static_cast<unsigned char>(c) < 32) {
          if (quoted) out += "'";
          quoted = false;
          out += '#';
          out += IntText(static_cast<unsigned char>(c));
          continue;
        }
        if (!quoted) out += "'";
        quoted = true;
        if (c == '\'') out += '\'';
        out += c;
      }
      if (quoted) out += "'";
      if (v.Str().empty()) out += "''";
      break;
    }
  }
}

void Dump(const TExpr& e, std::string& out) {
  switch (e.kind()) {
    case TExpr::kConst: DumpValue(static_cast<const TConstExpr&>(e).value, out); break;
    case TExpr::kVar: out += e.Name; break;
    case TExpr::kArrayElement: {
      out += e.Name + "[";
      const auto& idx = static_cast<const TArrayExpr&>(e).Indexes();
      for (size_t i = 0; i < idx.size(); ++i) {
        if (i > 0) out += ",";
        Dump(*idx[i], out);
      }
      out += "]";
      break;
    }
    case TExpr::kCall: {
      const auto& call = static_cast<const TFuncExpr&>(e);
      out += e.Name + "(";
      for (int i = 0; i < call.ArgCount(); ++i) {
        if (i > 0) out += ",";
        Dump(call.Arg(i), out);
      }
      out += ")";
      break;
    }
  }
}

}  // namespace

void* TExpr::operator new(size_t size) { return rtl::NewNode(size); }

void* TExpr::operator new(size_t size, TNodeArena& arena) { return rtl::NewNode(size, arena); }

void TExpr::operator delete(void* p) noexcept { rtl::DeleteNode(p); }

void TExpr::operator delete(void*, TNodeArena&) noexcept {}

TNodeArena& TFuncExpr::OwnArena() {
  if (!arena_) arena_ = std::make_unique<TNodeArena>();
  return *arena_;
}

void TExpr::Assign(Value) { throw ERTE("Variable expected."); }

void TVarExpr::Eval(Value& result) {
  Script->RunPos = Pos;
  if (item_.value.kind() == Value::kInteger && !(item_.Type & tsVoid)) return result.SetInt(item_.value.Int());
  if (!item_.Defined()) Script->Msgs.AddRuntimeError(Pos, "Variable " + Name + " is not defined.");
  result = item_.value;
}

void TVarExpr::Assign(Value v) {
  // An integer into an integer variable nobody watches: the common case.
  if (v.kind() == Value::kInteger && item_.value.kind() == Value::kInteger && item_.Type == (tsInteger | tsVar) &&
      !Script->OnVarChange) {
    item_.value = std::move(v);
    return;
  }
  const TTypeSet t = TypeOf(v);
  if (item_.Defined() && (((item_.Type ^ t) & tsArray) || !(item_.Type & t & kBasicNoVoid)))
    ExpectsType(Name, item_.Type & (tsArray | kBasicNoVoid), t);
  Script->ChargeMemory(HeldBytes(v));
  if (Script->OnVarChange) Script->OnVarChange(*Script, item_, item_.value, v);
  item_.SetValue(std::move(v));
}

void TArrayExpr::AddIndex(std::unique_ptr<TExpr> index) {
  if (!index) return;
  GrowHeight(index->Height());
  indexes_.push_back(std::move(index));
  index_values_.resize(indexes_.size());
}

size_t TArrayExpr::ElementOffset() {
  Value v;
  for (size_t d = 0; d < indexes_.size(); ++d) {
    indexes_[d]->Eval(v);
    index_values_[d] = ToInteger(v);
  }
  // The indexes may have run code: look at the item only now.
  const TDataItem& item = Item();
  if (!item.Defined()) throw ERTE("Variable " + Name + " is not defined.");
  const int dims = item.value.kind() == Value::kArray ? item.value.Array().Dimensions() : 0;
  if (static_cast<int>(indexes_.size()) != dims)
    throw ERTE("Bad number of indices (" + IntText(static_cast<int64_t>(indexes_.size())) + " instead of " +
               IntText(dims) + ")");
  const TScriptArray& a = item.value.Array();
  size_t offset = 0, stride = 1;
  for (int d = 0; d < dims; ++d) {
    const int32_t i = index_values_[static_cast<size_t>(d)], high = a.High(d);
    if (i < 0 || i > high)
      throw ERTE("Array index (" + IntText(i) + ") out of bounds (dimension " + IntText(d + 1) + " has bounds [0.." +
                 IntText(high) + "])");
    offset += static_cast<size_t>(i) * stride;
    stride *= static_cast<size_t>(high) + 1;
  }
  return offset;
}

void TArrayExpr::Eval(Value& result) {
  Script->RunPos = Pos;
  RunMapped(*Script, Pos, [&] {
    const size_t offset = ElementOffset();
    result = Item().value.Array().Get(offset);
  });
}

void TArrayExpr::Assign(Value v) {
  Script->RunPos = Pos;
  RunMapped(*Script, Pos, [&] {
    const size_t offset = ElementOffset();
    TDataItem& item = Item();
    if (!(TypeOf(v) & item.Type & kBasicNoVoid)) ExpectsType(Name, item.Type & kBasicNoVoid, TypeOf(v));
    // An element of a text array takes a text: its own, or a number's
    // (a few dozen bytes at most).
    if (item.value.Array().ElementType() == tsString)
      Script->ChargeMemory(v.kind() == Value::kString ? v.Str().size() : kNumberTextBytes);
    item.value.MutableArray().Set(offset, v);
  });
}

// Inline: it runs for every evaluated argument of every call.
inline void TFuncExpr::EvalInto(TExpr& arg, Value& v) {
  // A defined integer variable is read here, as its Eval would.
  if (arg.kind() == kVar) {
    const TDataItem& item = static_cast<TVarExpr&>(arg).Item();
    if (item.value.kind() == Value::kInteger && !(item.Type & tsVoid)) {
      Script->RunPos = arg.Pos;
      return v.SetInt(item.value.Int());
    }
  } else if (arg.kind() == kCall) {
    // A fused integer call (a host function's i mod 100) runs its kernel
    // here, as its Eval would while nothing watches or ends the nodes: once
    // its Eval planned it (a call planned only as another's operand knows
    // no run position yet).
    auto& call = static_cast<TFuncExpr&>(arg);
    int32_t x;
    if (call.int_kernel_ != nullptr && call.fused_pos_ != nullptr && Script->Unwatched() &&
        call.int_kernel_(call, x)) {
      Script->RunPos = *call.fused_pos_;
      return v.SetInt(x);
    }
  }
  arg.Eval(v);
}

TFuncExpr::TFuncExpr(TScriptContext& script, const TScriptPos& pos, std::string_view name)
    : TExpr(kCall, &script, pos, UpperName(name)), function_(script.FindFunction(Name)) {
  GrowHeight(0);
  if (function_ == nullptr) script.Msgs.AddStop(pos, "Function " + Name + " is not defined");
  ++function_->TreeUses;
}

TFuncExpr::~TFuncExpr() { --function_->TreeUses; }

void TFuncExpr::AddArg(std::unique_ptr<TExpr> e) {
  if (!e) return;
  GrowHeight(e->Height());
  args_.push_back(std::move(e));
  kept_plan_.reset();
  prepared_ = false;
  integer_args_ = false;
}

void TFuncExpr::InsertArg(int index, std::unique_ptr<TExpr> e) {
  if (!e) return;
  GrowHeight(e->Height());
  args_.insert(args_.begin() + index, std::move(e));
  kept_plan_.reset();
  prepared_ = false;
  integer_args_ = false;
}

void TFuncExpr::Eval(Value& result) {
  TScriptContext& ctx = *Script;
  RunMapped(ctx, Pos, [&] {
    if (ctx.StopRequested()) throw EStop("");
    ctx.RunPos = Pos;
    ctx.CheckLimits(Pos);
    if (ctx.OnDebug) ctx.OnDebug(ctx, *this);
    if (direct_ == kUnplanned) Plan();
    if (fused_ && ctx.MaxSteps == 0 && !ctx.OnDebug && EvalFused(result)) return;
    if (direct_ == kDirect && EvalDirect(result)) return;
    Call(result);
  });
}

void TFuncExpr::PrepareSlots() {
  const int n = ArgCount();
  slots_.clear();
  for (int j = 0; j < n; ++j) {
    slots_.push_back(std::make_unique<TConstExpr>(Arg(j).Pos));
    slots_.back()->Temporary = true;
  }
  call_args_.Resize(n);
  actual_.SetCount(n);
  append_shape_ = AppendShape(&append_checked_);
  fast_op_ = function_->FastOp;
  switch (fast_op_) {
    case TFastOp::kSet: if (n != 2 || Arg(0).kind() != kVar) fast_op_ = TFastOp::kNone; break;
    case TFastOp::kInc:
    case TFastOp::kDec: if (n != 1 || Arg(0).kind() != kVar) fast_op_ = TFastOp::kNone; break;
    case TFastOp::kLength: if (n != 1) fast_op_ = TFastOp::kNone; break;
    case TFastOp::kBlock: fast_op_ = TFastOp::kNone; break;
    case TFastOp::kNone: break;
    default: if (n != 2) fast_op_ = TFastOp::kNone; break;
  }
  evaluated_.clear();
  changing_args_.clear();
  for (int j = 0; j < n; ++j)
    if (Arg(j).kind() == kVar || Arg(j).kind() == kArrayElement) changing_args_.push_back({&Arg(j), tsVoid});
  pattern_ = -1;
  integer_args_ = false;
  prepared_ = true;
}

namespace {

// Where a text built in place grows: std::string grows its buffer
// geometrically and never shrinks it, so a text built by appends costs
// linear time.
void AppendText(std::string& text, std::string_view tail) { text.append(tail); }

bool IsPlus(const TExpr& e) {
  return e.kind() == TExpr::kCall && static_cast<const TFuncExpr&>(e).Function().FastOp == TFastOp::kAdd &&
         static_cast<const TFuncExpr&>(e).ArgCount() == 2;
}

// Whether e reads or writes one of items anywhere in it.
bool Mentions(const TExpr& e, const std::vector<const TDataItem*>& items) {
  switch (e.kind()) {
    case TExpr::kConst: return false;
    case TExpr::kVar:
    case TExpr::kArrayElement: {
      const TDataItem* item = &static_cast<const TVarExpr&>(e).Item();
      if (std::find(items.begin(), items.end(), item) != items.end()) return true;
      if (e.kind() == TExpr::kVar) return false;
      for (const auto& index : static_cast<const TArrayExpr&>(e).Indexes())
        if (Mentions(*index, items)) return true;
      return false;
    }
    case TExpr::kCall: break;
  }
  const auto& call = static_cast<const TFuncExpr&>(e);
  for (int j = 0; j < call.ArgCount(); ++j)
    if (Mentions(call.Arg(j), items)) return true;
  return false;
}

// The leaves of a + tree that stand right of the text being built: text
// constants, variables, array elements and calls of functions that return
// text. False for any other leaf.
bool CollectAppendLeaves(TExpr& e, std::vector<TExpr*>& leaves) {
  if (IsPlus(e)) {
    auto& plus = static_cast<TFuncExpr&>(e);
    return CollectAppendLeaves(plus.Arg(0), leaves) && CollectAppendLeaves(plus.Arg(1), leaves);
  }
  switch (e.kind()) {
    case TExpr::kConst:
      if (static_cast<const TConstExpr&>(e).value.kind() != Value::kString) return false;
      break;
    case TExpr::kCall:
      if ((static_cast<const TFuncExpr&>(e).Function().ResultType() & tsBasic) != tsString) return false;
      break;
    case TExpr::kVar:
    case TExpr::kArrayElement: break;
  }
  leaves.push_back(&e);
  return true;
}

}  // namespace

bool TFuncExpr::AppendShape(std::vector<TExpr*>* checked) const {
  if (function_->FastOp != TFastOp::kSet || ArgCount() != 2 || Arg(0).kind() != kVar || !IsPlus(Arg(1)))
    return false;
  const TDataItem& text = static_cast<const TVarExpr&>(Arg(0)).Item();
  // Down the left operands to the text itself, the leaves of each right
  // operand collected on the way.
  std::vector<TExpr*> leaves;
  const TExpr* left = &Arg(1);
  for (; IsPlus(*left); left = &static_cast<const TFuncExpr&>(*left).Arg(0))
    if (!CollectAppendLeaves(static_cast<const TFuncExpr&>(*left).Arg(1), leaves)) return false;
  if (left->kind() != kVar || &static_cast<const TVarExpr&>(*left).Item() != &text) return false;
  // The text grows while the leaves are read: no leaf may read it, and no
  // code may change it or the type of a variable read in place.
  std::vector<const TDataItem*> items{&text};
  for (const TExpr* leaf : leaves)
    if (leaf->kind() == kVar || leaf->kind() == kArrayElement) {
      const TDataItem* item = &static_cast<const TVarExpr&>(*leaf).Item();
      if (item == &text) return false;
      items.push_back(item);
    }
  for (const TExpr* leaf : leaves) {
    if (leaf->kind() == kCall && Mentions(*leaf, items)) return false;
    if (leaf->kind() == kArrayElement)
      for (const auto& index : static_cast<const TArrayExpr&>(*leaf).Indexes())
        if (Mentions(*index, items)) return false;
  }
  if (checked != nullptr) {
    checked->clear();
    for (TExpr* leaf : leaves)
      if (leaf->kind() == kVar || leaf->kind() == kArrayElement) checked->push_back(leaf);
  }
  return true;
}

namespace {

// The texts of e, a right operand of the text being built, left to right:
// false for a leaf that is no text constant or variable.
bool CollectAppendPieces(const TExpr& e, std::vector<TFuncExpr::TAppendPiece>& pieces) {
  if (IsPlus(e)) {
    const auto& plus = static_cast<const TFuncExpr&>(e);
    return CollectAppendPieces(plus.Arg(0), pieces) && CollectAppendPieces(plus.Arg(1), pieces);
  }
  if (e.kind() == TExpr::kConst)
    pieces.push_back({&static_cast<const TConstExpr&>(e).value.Str(), nullptr});
  else if (e.kind() == TExpr::kVar)
    pieces.push_back({nullptr, &static_cast<const TVarExpr&>(e).Item()});
  else
    return false;
  return true;
}

// Whether a variable read by an append holds the defined text its + calls
// were bound to take.
bool HoldsText(const TDataItem& item) {
  return item.value.kind() == Value::kString && (item.Type & (tsArray | tsBasic)) == tsString;
}

const std::string& PieceText(const TFuncExpr::TAppendPiece& p) {
  return p.constant != nullptr ? *p.constant : p.item->value.Str();
}

}  // namespace

bool TFuncExpr::PlanAppend() {
  // The right operands along the left-most operands, from s outwards.
  std::vector<const TExpr*> rights;
  for (const TExpr* e = &Arg(1); IsPlus(*e); e = &static_cast<const TFuncExpr&>(*e).Arg(0))
    rights.push_back(&static_cast<const TFuncExpr&>(*e).Arg(1));
  std::vector<TAppendPiece> pieces;
  for (auto r = rights.rbegin(); r != rights.rend(); ++r)
    if (!CollectAppendPieces(**r, pieces)) return false;
  append_pieces_ = std::move(pieces);
  return true;
}

bool TFuncExpr::AppendKernel(TFuncExpr& node) {
  TDataItem& item = node.FusedTarget();
  if (item.value.kind() != Value::kString)
    return node.append_integer_kernel_ != nullptr && node.append_integer_kernel_(node);
  const TScriptContext& ctx = *node.Script;
  if (item.Type != (tsString | tsVar) || ctx.OnVarChange) return false;
  std::string& text = item.value.MutableStr();
  size_t size = text.size();
  for (const TAppendPiece& p : node.append_pieces_) {
    if (p.item != nullptr && !HoldsText(*p.item)) return false;
    size += PieceText(p).size();
  }
  // Growing the buffer is charged to the run's memory: the node does it.
  if (size > text.capacity() || size > ctx.MaxStringSize) return false;
  for (const TAppendPiece& p : node.append_pieces_) AppendText(text, PieceText(p));
  return true;
}

bool TFuncExpr::AppendNodesKernel(TFuncExpr& node) {
  if (node.running_) return false;  // the node reports the re-entry
  if (!node.prepared_) node.PrepareSlots();
  node.running_ = true;
  struct Done {
    bool& running;
    ~Done() { running = false; }
  } done{node.running_};
  bool appended = false;
  RunMapped(*node.Script, node.Pos, [&] { appended = node.AppendInPlace(); });
  return appended;
}

namespace {

// A call that always yields an integer: div, mod and length.
bool IntegerCall(const TExpr& e) {
  if (e.kind() != TExpr::kCall) return false;
  const TFastOp op = static_cast<const TFuncExpr&>(e).Function().FastOp;
  return op == TFastOp::kDiv || op == TFastOp::kMod || op == TFastOp::kLength;
}

// A call of a function declared to return an integer (a host function's
// Max): it may still return nothing, which EvalDirect hands on.
bool IntegerResult(const TExpr& e) {
  return e.kind() == TExpr::kCall && static_cast<const TFuncExpr&>(e).Function().ResultType() == tsInteger;
}

// A variable holding a defined integer.
bool IntegerVariable(const TExpr& e) {
  const TDataItem& item = static_cast<const TVarExpr&>(e).Item();
  return item.value.kind() == Value::kInteger && item.Type == (tsInteger | tsVar);
}

bool IntegerOp(TFastOp op) {
  return op == TFastOp::kAdd || op == TFastOp::kSub || op == TFastOp::kMul || op == TFastOp::kDiv ||
         op == TFastOp::kMod;
}

bool CompareOp(TFastOp op) { return op >= TFastOp::kLess && op <= TFastOp::kGreaterEqual; }

}  // namespace

const TScriptPos* LastVisited(const TExpr& e) {
  if (e.kind() == TExpr::kConst) return nullptr;
  if (e.kind() == TExpr::kCall) {
    const auto& call = static_cast<const TFuncExpr&>(e);
    for (int j = call.ArgCount() - 1; j >= 0; --j)
      if (const TScriptPos* p = LastVisited(call.Arg(j))) return p;
  }
  if (e.kind() == TExpr::kArrayElement) {
    // An element is looked at before its indexes are evaluated.
    const auto& indexes = static_cast<const TArrayExpr&>(e).Indexes();
    for (auto index = indexes.rbegin(); index != indexes.rend(); ++index)
      if (const TScriptPos* p = LastVisited(**index)) return p;
  }
  return &e.Pos;
}

namespace {

// ---- fused kernels ----

using TOperand = TFuncExpr::TFusedOperand;

template <TOperand::Kind K>
inline bool ReadOperand(const TOperand& o, int32_t& v) {
  if constexpr (K == TOperand::kConst) {
    v = o.constant;
    return true;
  } else if constexpr (K == TOperand::kVar) {
    const TDataItem& item = *o.item;
    if (item.value.kind() != Value::kInteger || item.Type != (tsInteger | tsVar)) return false;
    v = item.value.Int();
    return true;
  } else if constexpr (K == TOperand::kCall) {
    return o.call->FusedInt(v);
  } else {
    size_t offset;
    if (!o.element->FusedOffset(offset)) return false;
    v = o.element->Item().value.Array().Integers()[offset];
    return true;
  }
}

// An operand of a kind known only when the program runs.
bool ReadAnyOperand(const TOperand& o, int32_t& v) {
  switch (o.kind) {
    case TOperand::kConst: return ReadOperand<TOperand::kConst>(o, v);
    case TOperand::kVar: return ReadOperand<TOperand::kVar>(o, v);
    case TOperand::kCall: return ReadOperand<TOperand::kCall>(o, v);
    case TOperand::kElement: break;
  }
  return ReadOperand<TOperand::kElement>(o, v);
}

template <TFastOp Op>
inline bool Apply(int32_t x, int32_t y, int32_t& out) {
  if constexpr (Op == TFastOp::kAdd) out = WrapAdd(x, y);
  if constexpr (Op == TFastOp::kSub) out = WrapSub(x, y);
  if constexpr (Op == TFastOp::kMul) out = WrapMul(x, y);
  if constexpr (Op == TFastOp::kDiv || Op == TFastOp::kMod) {
    if (y == 0 || (x == INT32_MIN && y == -1)) return false;
    out = Op == TFastOp::kDiv ? x / y : x % y;
  }
  return true;
}

template <TFastOp Op>
inline bool Apply(int32_t x, int32_t y, bool& out) {
  if constexpr (Op == TFastOp::kLess) out = x < y;
  if constexpr (Op == TFastOp::kGreater) out = x > y;
  if constexpr (Op == TFastOp::kEqual) out = x == y;
  if constexpr (Op == TFastOp::kUnEqual) out = x != y;
  if constexpr (Op == TFastOp::kLessEqual) out = x <= y;
  if constexpr (Op == TFastOp::kGreaterEqual) out = x >= y;
  return true;
}

// Kernels of one operator over operands of known kinds, as structs with a
// static Run, so one picker serves them all.
template <typename Out, TFastOp Op, TOperand::Kind A, TOperand::Kind B>
struct TBinaryKernel {
  static bool Run(const TFuncExpr& node, Out& out) {
    int32_t x, y;
    return ReadOperand<A>(node.FusedOperand(0), x) && ReadOperand<B>(node.FusedOperand(1), y) &&
           Apply<Op>(x, y, out);
  }
};
template <TFastOp Op, TOperand::Kind A, TOperand::Kind B>
using TIntegerOpKernel = TBinaryKernel<int32_t, Op, A, B>;
template <TFastOp Op, TOperand::Kind A, TOperand::Kind B>
using TCompareOpKernel = TBinaryKernel<bool, Op, A, B>;

// x := a op b in one kernel: the operator's operands are read straight
// from its node. Only an integer into an integer variable nobody watches.
template <TFastOp Op, TOperand::Kind A, TOperand::Kind B>
struct TSetBinaryKernel {
  static bool Run(TFuncExpr& node) {
    TDataItem& item = node.FusedTarget();
    if (item.value.kind() != Value::kInteger || item.Type != (tsInteger | tsVar) || node.Script->OnVarChange)
      return false;
    int32_t v;
    if (!TIntegerOpKernel<Op, A, B>::Run(*node.FusedOperand(1).call, v)) return false;
    item.value.SetInt(v);
    return true;
  }
};

template <template <TFastOp, TOperand::Kind, TOperand::Kind> class K, TFastOp Op, TOperand::Kind A>
auto PickKindB(TOperand::Kind b) {
  switch (b) {
    case TOperand::kConst: return &K<Op, A, TOperand::kConst>::Run;
    case TOperand::kVar: return &K<Op, A, TOperand::kVar>::Run;
    case TOperand::kCall: return &K<Op, A, TOperand::kCall>::Run;
    case TOperand::kElement: break;
  }
  return &K<Op, A, TOperand::kElement>::Run;
}

template <template <TFastOp, TOperand::Kind, TOperand::Kind> class K, TFastOp Op>
auto PickKinds(TOperand::Kind a, TOperand::Kind b) {
  switch (a) {
    case TOperand::kConst: return PickKindB<K, Op, TOperand::kConst>(b);
    case TOperand::kVar: return PickKindB<K, Op, TOperand::kVar>(b);
    case TOperand::kCall: return PickKindB<K, Op, TOperand::kCall>(b);
    case TOperand::kElement: break;
  }
  return PickKindB<K, Op, TOperand::kElement>(b);
}

// The kernel K of an integer operator, or null for another operator.
template <template <TFastOp, TOperand::Kind, TOperand::Kind> class K>
auto PickIntegerOp(TFastOp op, TOperand::Kind a, TOperand::Kind b) {
  switch (op) {
    case TFastOp::kAdd: return PickKinds<K, TFastOp::kAdd>(a, b);
    case TFastOp::kSub: return PickKinds<K, TFastOp::kSub>(a, b);
    case TFastOp::kMul: return PickKinds<K, TFastOp::kMul>(a, b);
    case TFastOp::kDiv: return PickKinds<K, TFastOp::kDiv>(a, b);
    case TFastOp::kMod: return PickKinds<K, TFastOp::kMod>(a, b);
    default: return decltype(PickKinds<K, TFastOp::kAdd>(a, b)){};
  }
}

using TCompareKernelFn = bool (*)(const TFuncExpr&, bool&);

TCompareKernelFn PickCompareKernel(TFastOp op, TOperand::Kind a, TOperand::Kind b) {
  switch (op) {
    case TFastOp::kLess: return PickKinds<TCompareOpKernel, TFastOp::kLess>(a, b);
    case TFastOp::kGreater: return PickKinds<TCompareOpKernel, TFastOp::kGreater>(a, b);
    case TFastOp::kEqual: return PickKinds<TCompareOpKernel, TFastOp::kEqual>(a, b);
    case TFastOp::kUnEqual: return PickKinds<TCompareOpKernel, TFastOp::kUnEqual>(a, b);
    case TFastOp::kLessEqual: return PickKinds<TCompareOpKernel, TFastOp::kLessEqual>(a, b);
    case TFastOp::kGreaterEqual: return PickKinds<TCompareOpKernel, TFastOp::kGreaterEqual>(a, b);
    default: return nullptr;
  }
}

// length of a variable holding a defined text; of a text constant, its
// length was taken when planned.
bool LengthOfVariable(const TFuncExpr& node, int32_t& out) {
  const TDataItem& item = *node.FusedOperand(0).item;
  if (item.value.kind() != Value::kString || (item.Type & tsVoid)) return false;
  out = static_cast<int32_t>(item.value.Str().size());
  return true;
}

bool LengthOfConstant(const TFuncExpr& node, int32_t& out) {
  out = node.FusedOperand(0).constant;
  return true;
}

// The text of a text comparison's operand j (see IsTextComparison); null
// when it holds none now, or an element's indexes are out of bounds.
const std::string* FusedText(const TFuncExpr& node, int j) {
  const TOperand& o = node.FusedOperand(j);
  switch (o.kind) {
    case TOperand::kConst: return &static_cast<const TConstExpr&>(node.Arg(j)).value.Str();
    case TOperand::kVar:
      if (o.item->value.kind() != Value::kString || (o.item->Type & tsVoid)) return nullptr;
      return &o.item->value.Str();
    case TOperand::kElement: {
      size_t offset;
      if (!o.element->FusedOffset(offset, tsString)) return nullptr;
      return &o.element->Item().value.Array().Strings()[offset];
    }
    case TOperand::kCall: break;
  }
  return nullptr;
}

// length of an element of a text array.
bool LengthOfElement(const TFuncExpr& node, int32_t& out) {
  const std::string* text = FusedText(node, 0);
  if (text == nullptr) return false;
  out = static_cast<int32_t>(text->size());
  return true;
}

// Two texts compared as the comparison compares them: byte by byte.
template <TFastOp Op>
bool TextCompareKernel(const TFuncExpr& node, bool& out) {
  const std::string* a = FusedText(node, 0);
  const std::string* b = a == nullptr ? nullptr : FusedText(node, 1);
  if (b == nullptr) return false;
  out = CompareTexts<Op>(*a, *b);
  return true;
}

// Set of an integer into an integer variable nobody watches; the rest (a
// first assignment, a change of type) goes the usual way.
template <TOperand::Kind B>
bool SetKernel(TFuncExpr& node) {
  TDataItem& item = node.FusedTarget();
  int32_t v;
  if (item.value.kind() != Value::kInteger || item.Type != (tsInteger | tsVar) || node.Script->OnVarChange ||
      !ReadOperand<B>(node.FusedOperand(1), v))
    return false;
  item.value.SetInt(v);
  return true;
}

// The value of a Set from a call stored the general way: a first
// assignment, a change of type, a watched variable. Kept out of the
// kernel, which then saves fewer registers.
[[gnu::noinline]] void StoreCallValue(TFuncExpr& node, Value& v) {
  TDataItem& item = node.FusedTarget();
  TScriptContext& ctx = *node.Script;
  if (!ctx.OnVarChange && item.Type == (TypeOf(v) | tsVar)) {
    RunMapped(ctx, node.Pos, [&] { ctx.ChargeMemory(HeldBytes(v)); });
    item.value = std::move(v);  // a variable keeping its type: all Assign would do
    return;
  }
  RunMapped(ctx, node.Pos, [&] { node.Arg(0).Assign(std::move(v)); });
}

// Set from a call of any function: the call runs as a node (its checks,
// its messages, its run position), and its value goes into the variable
// as the Set node would put it. Never declines once the call ran.
bool SetFromCallKernel(TFuncExpr& node) {
  Value v;
  node.EvalSourceCall(v);
  node.StoreCallResult(v);
  return true;
}

// An integer into an element of an integer array; an index out of bounds,
// another array or value goes the usual way. Nothing watches elements.
bool SetElementKernel(TFuncExpr& node) {
  const TArrayExpr& element = *node.FusedOperand(0).element;
  int32_t v;
  size_t offset;
  if (!ReadAnyOperand(node.FusedOperand(1), v) || !element.FusedOffset(offset)) return false;
  // Unshared first, as the node would: another value holding the array
  // keeps its elements.
  element.Item().value.MutableArray().Integers()[offset] = v;
  return true;
}

bool ReadNumber(const TFuncExpr::TNumberOperand& o, TFuncExpr::TNumber& out) {
  switch (o.kind) {
    case TFuncExpr::TNumberOperand::kInteger:
      out.real = false;
      if (ReadAnyOperand(o.integer, out.i)) return true;
      // + - * over a float: the operator's number.
      return o.integer.kind == TFuncExpr::TFusedOperand::kCall && o.integer.call->NumberOp() != TFuncExpr::kNoNumber &&
             o.integer.call->FusedNumber(out);
    case TFuncExpr::TNumberOperand::kReal:
      out.real = true;
      out.f = o.real;
      return true;
    case TFuncExpr::TNumberOperand::kVar: {
      const TDataItem& item = *o.item;
      if (item.value.kind() == Value::kInteger && item.Type == (tsInteger | tsVar)) {
        out.real = false;
        out.i = item.value.Int();
        return true;
      }
      if (item.value.kind() != Value::kFloat || item.Type != (tsFloat | tsVar)) return false;
      out.real = true;
      out.f = item.value.Float();
      return true;
    }
    case TFuncExpr::TNumberOperand::kCall: break;
  }
  return o.call->FusedNumber(out);
}

// x := a text constant, into a variable holding a text nobody watches,
// whose buffer takes it; else the node assigns (and charges) a new one.
bool SetTextKernel(TFuncExpr& node) {
  TDataItem& item = node.FusedTarget();
  const std::string& text = static_cast<const TConstExpr&>(node.Arg(1)).value.Str();
  if (item.value.kind() != Value::kString || item.Type != (tsString | tsVar) || node.Script->OnVarChange ||
      text.size() > item.value.Str().capacity())
    return false;
  item.value.MutableStr().assign(text);
  return true;
}

// x := a fused arithmetic call, into a variable of the result's type nobody
// watches.
bool SetNumberKernel(TFuncExpr& node) {
  TDataItem& item = node.FusedTarget();
  if (node.Script->OnVarChange) return false;
  TFuncExpr::TNumber v;
  if (!node.NumberSource().FusedNumber(v)) return false;
  if (v.real) {
    if (item.value.kind() != Value::kFloat || item.Type != (tsFloat | tsVar)) return false;
    item.value.SetFloat(v.f);
  } else {
    if (item.value.kind() != Value::kInteger || item.Type != (tsInteger | tsVar)) return false;
    item.value.SetInt(v.i);
  }
  return true;
}

// A number into an element of an array of its type: a float into a float
// array, an integer into an integer array. Anything else goes the usual
// way, which converts or reports. Unshared first, as the node would.
bool SetElementNumberKernel(TFuncExpr& node) {
  const TArrayExpr& element = *node.FusedOperand(0).element;
  TFuncExpr::TNumber v;
  size_t offset;
  if (!ReadNumber(node.NumberOperand(1), v) || !element.FusedOffset(offset, v.real ? tsFloat : tsInteger))
    return false;
  TScriptArray& array = element.Item().value.MutableArray();
  if (v.real)
    array.Floats()[offset] = v.f;
  else
    array.Integers()[offset] = v.i;
  return true;
}

// A boolean constant or a comparison's truth into a boolean variable
// nobody watches; the rest (a first assignment, a change of type, a
// comparison its kernel declines) goes the usual way.
bool SetBoolKernel(TFuncExpr& node) {
  TDataItem& item = node.FusedTarget();
  if (item.value.kind() != Value::kBoolean || item.Type != (tsBoolean | tsVar) || node.Script->OnVarChange)
    return false;
  bool b;
  if (TFuncExpr* compare = node.BoolSource()) {
    if (!compare->RunCompareKernel(b)) return false;
  } else {
    b = static_cast<const TConstExpr&>(node.Arg(1)).value.Bool();
  }
  item.value.SetBool(b);
  return true;
}

template <bool kDown>
bool StepKernel(TFuncExpr& node) {
  TDataItem& item = node.FusedTarget();
  if (item.value.kind() != Value::kInteger || node.Script->OnVarChange) return false;
  const int32_t v = item.value.Int();
  item.value.SetInt(kDown ? WrapSub(v, 1) : WrapAdd(v, 1));
  return true;
}

// inc or dec of an integer variable nobody watches, in place; false leaves
// the rest to the node.
inline bool StepVariable(TScriptContext& ctx, TExpr& target, bool down, Value& result) {
  TDataItem& item = static_cast<TVarExpr&>(target).Item();
  if (item.value.kind() != Value::kInteger || ctx.OnVarChange) return false;
  ctx.RunPos = target.Pos;
  const int32_t v = item.value.Int();
  item.value.SetInt(down ? WrapSub(v, 1) : WrapAdd(v, 1));
  if (!result.IsEmpty()) result.Clear();
  return true;
}

}  // namespace

void TFuncExpr::StoreCallResult(Value& v) {
  TDataItem& item = FusedTarget();
  if (v.kind() == Value::kInteger && item.value.kind() == Value::kInteger && item.Type == (tsInteger | tsVar) &&
      !Script->OnVarChange)
    item.value.SetInt(v.Int());
  else
    StoreCallValue(*this, v);
}

bool TFuncExpr::PlanFusedInt() {
  if (int_kernel_ != nullptr) return true;
  const TFastOp op = function_->FastOp;
  if (op == TFastOp::kLength) {
    if (ArgCount() != 1) return false;
    const TExpr& a = Arg(0);
    if (a.kind() == kVar) {
      operands_[0] = {TFusedOperand::kVar, 0, &static_cast<const TVarExpr&>(a).Item(), nullptr};
      int_kernel_ = &LengthOfVariable;
    } else if (a.kind() == kConst && static_cast<const TConstExpr&>(a).value.kind() == Value::kString) {
      const auto size = static_cast<int32_t>(static_cast<const TConstExpr&>(a).value.Str().size());
      operands_[0] = {TFusedOperand::kConst, size, nullptr, nullptr};
      int_kernel_ = &LengthOfConstant;
    } else if (a.kind() == kArrayElement && static_cast<TArrayExpr&>(Arg(0)).PlanFused()) {
      operands_[0] = {TFusedOperand::kElement, 0, nullptr, nullptr, &static_cast<const TArrayExpr&>(a)};
      int_kernel_ = &LengthOfElement;
    }
    return int_kernel_ != nullptr;
  }
  if (!IntegerOp(op) || ArgCount() != 2 || !PlanOperand(0) || !PlanOperand(1)) return false;
  int_kernel_ = PickIntegerOp<TIntegerOpKernel>(op, operands_[0].kind, operands_[1].kind);
  return true;
}

bool TFuncExpr::PlanOperand(int j) { return PlanOperandOf(Arg(j), operands_[j]); }

void TFuncExpr::PlanTextComparison() {
  // A text constant on one side at least: two variables or elements plan
  // the integer kernel, which declines for texts.
  bool constant = false;
  for (int j = 0; j < 2; ++j) {
    TExpr& a = Arg(j);
    TFusedOperand& o = operands_[j];
    switch (a.kind()) {
      case kConst:
        if (static_cast<const TConstExpr&>(a).value.kind() != Value::kString) return;
        o = {TFusedOperand::kConst};
        constant = true;
        break;
      case kVar: o = {TFusedOperand::kVar, 0, &static_cast<TVarExpr&>(a).Item()}; break;
      case kArrayElement:
        if (!static_cast<TArrayExpr&>(a).PlanFused()) return;
        o = {TFusedOperand::kElement, 0, nullptr, nullptr, &static_cast<TArrayExpr&>(a)};
        break;
      case kCall: return;
    }
  }
  if (!constant) return;
  switch (function_->FastOp) {
    case TFastOp::kLess: compare_kernel_ = &TextCompareKernel<TFastOp::kLess>; break;
    case TFastOp::kGreater: compare_kernel_ = &TextCompareKernel<TFastOp::kGreater>; break;
    case TFastOp::kEqual: compare_kernel_ = &TextCompareKernel<TFastOp::kEqual>; break;
    case TFastOp::kUnEqual: compare_kernel_ = &TextCompareKernel<TFastOp::kUnEqual>; break;
    case TFastOp::kLessEqual: compare_kernel_ = &TextCompareKernel<TFastOp::kLessEqual>; break;
    default: compare_kernel_ = &TextCompareKernel<TFastOp::kGreaterEqual>; break;
  }
  text_comparison_ = true;
}

bool TFuncExpr::IsNumberStore() const { return store_kernel_ == &SetNumberKernel; }

bool TFuncExpr::IsTextSet() const { return store_kernel_ == &SetTextKernel; }
bool TFuncExpr::IsElementNumberStore() const { return store_kernel_ == &SetElementNumberKernel; }

bool TFuncExpr::IsBoolStore() const { return store_kernel_ == &SetBoolKernel; }

bool TFuncExpr::PlanBoolSource() {
  TExpr& source = Arg(1);
  if (source.kind() == kConst) {
    source_call_ = nullptr;
    return static_cast<const TConstExpr&>(source).value.kind() == Value::kBoolean;
  }
  if (source.kind() != kCall || !CompareOp(static_cast<TFuncExpr&>(source).Function().FastOp)) return false;
  auto& compare = static_cast<TFuncExpr&>(source);
  compare.PlanOnce();
  if (!compare.HasCompareKernel()) return false;
  source_call_ = &compare;
  return true;
}

bool TFuncExpr::PlanFusedNumber() {
  if (number_op_ != kNoNumber) return true;
  if (function_->NumberFunc != TNumberFunc::kNone) {
    if (ArgCount() != 1 || function_->Patterns().size() != 1) return false;
    // The binding's check where it is known now: a constant's type, a
    // call's result type; a variable's or element's is its value's.
    TExpr& a = Arg(0);
    const TTypeSet formal = function_->Patterns()[0].Get(0);
    if ((a.kind() == kConst || a.kind() == kCall) && !(formal & a.ActualType() & tsBasic)) return false;
    if (!PlanNumberOperand(a, number_operands_[0])) return false;
    float_argument_ = !(formal & tsInteger) && (a.kind() == kVar || a.kind() == kArrayElement);
    number_op_ = kNumberFunction;
    return true;
  }
  if (ArgCount() == 1 && function_->Name() == "~") return PlanNegate();
  if (ArgCount() != 2) return false;
  auto op = kNoNumber;
  switch (function_->FastOp) {
    case TFastOp::kAdd: op = kNumberAdd; break;
    case TFastOp::kSub: op = kNumberSub; break;
    case TFastOp::kMul: op = kNumberMul; break;
    default:
      if (function_->Name() == "/") op = kNumberDivide;
      break;
  }
  if (op == kNoNumber || !PlanNumberOperand(Arg(0), number_operands_[0]) ||
      !PlanNumberOperand(Arg(1), number_operands_[1]))
    return false;
  number_op_ = op;
  return true;
}

bool TFuncExpr::PlanNumberOperand(TExpr& a, TNumberOperand& out) {
  switch (a.kind()) {
    case kConst: {
      const Value& v = static_cast<const TConstExpr&>(a).value;
      if (v.kind() != Value::kFloat || !std::isfinite(v.Float())) break;
      out.kind = TNumberOperand::kReal;
      out.real = v.Float();
      return true;
    }
    case kVar:
      out.kind = TNumberOperand::kVar;
      out.item = &static_cast<const TVarExpr&>(a).Item();
      return true;
    case kCall:
      if (!static_cast<TFuncExpr&>(a).PlanFusedInt()) {
        if (!static_cast<TFuncExpr&>(a).PlanFusedNumber()) return false;
        out.kind = TNumberOperand::kCall;
        out.call = &static_cast<const TFuncExpr&>(a);
        return true;
      }
      // Its integer kernel declines for a float, which its number takes.
      static_cast<TFuncExpr&>(a).PlanFusedNumber();
      break;
    case kArrayElement: break;
  }
  out.kind = TNumberOperand::kInteger;
  return PlanOperandOf(a, out.integer);
}

bool TFuncExpr::PlanNegate() {
  if (!PlanNumberOperand(Arg(0), number_operands_[0])) return false;
  number_op_ = kNumberNegate;
  return true;
}

bool TFuncExpr::FusedNumber(TNumber& out) const {
  TNumber a, b;
  if (number_op_ == kNumberNegate) {
    // As the minus computes it: an integer wraps, a float changes sign.
    if (!ReadNumber(number_operands_[0], a)) return false;
    out.real = a.real;
    if (a.real)
      out.f = -a.f;
    else
      out.i = WrapSub(0, a.i);
    return true;
  }
  if (number_op_ == kNumberFunction) {
    if (!ReadNumber(number_operands_[0], a) || (float_argument_ && !a.real)) return false;
    const TNumberFunc f = function_->NumberFunc;
    out.real = f != TNumberFunc::kRound && f != TNumberFunc::kTrunc;
    return out.real ? FloatFunction(f, a.AsFloat(), out.f) : IntegerFunction(f, a.AsFloat(), out.i);
  }
  if (!ReadNumber(number_operands_[0], a) || !ReadNumber(number_operands_[1], b)) return false;
  if (number_op_ != kNumberDivide && !a.real && !b.real) {
    out.real = false;
    out.i = number_op_ == kNumberAdd ? WrapAdd(a.i, b.i) : number_op_ == kNumberSub ? WrapSub(a.i, b.i) : WrapMul(a.i, b.i);
    return true;
  }
  const double x = a.AsFloat(), y = b.AsFloat();
  switch (number_op_) {
    case kNumberAdd: out.f = x + y; break;
    case kNumberSub: out.f = x - y; break;
    case kNumberMul: out.f = x * y; break;
    default:
      if (y == 0) return false;
      out.f = x / y;
      break;
  }
  // An overflow or an invalid operation raises in the function itself.
  out.real = true;
  return std::isfinite(out.f);
}

bool TFuncExpr::PlanOperandOf(TExpr& a, TFusedOperand& out) {
  switch (a.kind()) {
    case kConst: {
      const Value& v = static_cast<const TConstExpr&>(a).value;
      if (v.kind() != Value::kInteger) return false;
      out = {TFusedOperand::kConst, v.Int()};
      return true;
    }
    case kVar: out = {TFusedOperand::kVar, 0, &static_cast<TVarExpr&>(a).Item()}; return true;
    case kCall: {
      auto& call = static_cast<TFuncExpr&>(a);
      if (!call.PlanFusedInt()) return false;
      out = {TFusedOperand::kCall, 0, nullptr, &call};
      return true;
    }
    case kArrayElement: {
      auto& element = static_cast<TArrayExpr&>(a);
      if (!element.PlanFused()) return false;
      out = {TFusedOperand::kElement, 0, nullptr, nullptr, &element};
      return true;
    }
  }
  return false;
}

bool TArrayExpr::PlanFused() {
  if (indexes_.empty() || indexes_.size() > kMaxFusedIndexes) return false;
  for (size_t d = 0; d < indexes_.size(); ++d)
    if (!TFuncExpr::PlanOperandOf(*indexes_[d], index_operands_[d])) return false;
  return true;
}

bool TArrayExpr::FusedOffset(size_t& offset, TTypeSet element_type) const {
  const TDataItem& item = Item();
  if (item.value.kind() != Value::kArray || !item.Defined()) return false;
  const TScriptArray& a = item.value.Array();
  const size_t dims = indexes_.size();
  if (a.ElementType() != element_type || static_cast<size_t>(a.Dimensions()) != dims) return false;
  size_t stride = 1;
  offset = 0;
  for (size_t d = 0; d < dims; ++d) {
    int32_t i;
    if (!ReadAnyOperand(index_operands_[d], i)) return false;
    const int32_t high = a.High(static_cast<int>(d));
    if (i < 0 || i > high) return false;
    offset += static_cast<size_t>(i) * stride;
    stride *= static_cast<size_t>(high) + 1;
  }
  return true;
}

void TFuncExpr::Plan() {
  direct_ = DirectShape() ? kDirect : kGeneric;
  PlanFused();
}

void TFuncExpr::PlanFused() {
  const TFastOp op = function_->FastOp;
  const int n = ArgCount();
  int first = 0;
  if (op == TFastOp::kSet) {
    // x := x + y takes the integer kernel too: it declines for a text in x
    // (or y), which the call then appends in place.
    if (n == 2 && Arg(0).kind() == kVar && PlanOperand(1)) {
      operands_[0] = {TFusedOperand::kVar, 0, &static_cast<TVarExpr&>(Arg(0)).Item(), nullptr};
      switch (operands_[1].kind) {
        case TFusedOperand::kConst: store_kernel_ = &SetKernel<TFusedOperand::kConst>; break;
        case TFusedOperand::kVar: store_kernel_ = &SetKernel<TFusedOperand::kVar>; break;
        case TFusedOperand::kCall: {
          const TFuncExpr& source = *operands_[1].call;
          store_kernel_ = PickIntegerOp<TSetBinaryKernel>(source.Function().FastOp, source.FusedOperand(0).kind,
                                                          source.FusedOperand(1).kind);
          if (store_kernel_ == nullptr) store_kernel_ = &SetKernel<TFusedOperand::kCall>;  // length
          break;
        }
        case TFusedOperand::kElement: store_kernel_ = &SetKernel<TFusedOperand::kElement>; break;
      }
      first = 1;
    } else if (n == 2 && Arg(0).kind() == kVar && Arg(1).kind() == kCall &&
               static_cast<TFuncExpr&>(Arg(1)).PlanFusedNumber()) {
      operands_[0] = {TFusedOperand::kVar, 0, &static_cast<TVarExpr&>(Arg(0)).Item()};
      source_call_ = &static_cast<TFuncExpr&>(Arg(1));
      store_kernel_ = &SetNumberKernel;
      first = 1;
    } else if (n == 2 && Arg(0).kind() == kVar && Arg(1).kind() == kConst &&
               static_cast<const TConstExpr&>(Arg(1)).value.kind() == Value::kString) {
      operands_[0] = {TFusedOperand::kVar, 0, &static_cast<TVarExpr&>(Arg(0)).Item()};
      store_kernel_ = &SetTextKernel;
      first = 1;
    } else if (n == 2 && Arg(0).kind() == kArrayElement && PlanOperand(0) && PlanOperand(1)) {
      // The element is written after the value is computed: its indexes
      // are visited last.
      store_kernel_ = &SetElementKernel;
    } else if (n == 2 && Arg(0).kind() == kArrayElement && PlanOperand(0) &&
               PlanNumberOperand(Arg(1), number_operands_[1])) {
      // A float array's element from float arithmetic, the value first.
      store_kernel_ = &SetElementNumberKernel;
    } else if (n == 2 && Arg(0).kind() == kVar && PlanBoolSource()) {
      operands_[0] = {TFusedOperand::kVar, 0, &static_cast<TVarExpr&>(Arg(0)).Item(), nullptr};
      store_kernel_ = &SetBoolKernel;
      first = 1;
    } else if (n == 2 && Arg(0).kind() == kVar && Arg(1).kind() == kCall && !AppendShape()) {
      operands_[0] = {TFusedOperand::kVar, 0, &static_cast<TVarExpr&>(Arg(0)).Item(), nullptr};
      source_call_ = &static_cast<TFuncExpr&>(Arg(1));
      store_kernel_ = &SetFromCallKernel;
      fused_ = true;
      fused_pos_ = nullptr;  // the call leaves the run position itself
      return;
    }
    if (AppendShape()) {
      const TFusedOperand target{TFusedOperand::kVar, 0, &static_cast<TVarExpr&>(Arg(0)).Item(), nullptr};
      if (PlanAppend()) {
        // x := x + y of a variable holding a number when first run keeps
        // its integer kernel alone, the one it then runs every time.
        append_integer_kernel_ = store_kernel_;
        if (store_kernel_ == nullptr || target.item->value.kind() == Value::kString) store_kernel_ = &AppendKernel;
        operands_[0] = target;
        first = 1;
      } else if (store_kernel_ == nullptr) {
        operands_[0] = target;
        store_kernel_ = &AppendNodesKernel;
        fused_ = true;
        fused_pos_ = nullptr;  // the append leaves the run position as its nodes do
        return;
      }
    }
  } else if (op == TFastOp::kInc || op == TFastOp::kDec) {
    if (n == 1 && Arg(0).kind() == kVar) {
      operands_[0] = {TFusedOperand::kVar, 0, &static_cast<TVarExpr&>(Arg(0)).Item(), nullptr};
      store_kernel_ = op == TFastOp::kDec ? &StepKernel<true> : &StepKernel<false>;
    }
  } else if (CompareOp(op)) {
    if (n == 2 && PlanOperand(0) && PlanOperand(1))
      compare_kernel_ = PickCompareKernel(op, operands_[0].kind, operands_[1].kind);
    else if (n == 2)
      PlanTextComparison();
  } else {
    PlanFusedInt();
  }
  fused_ = int_kernel_ != nullptr || compare_kernel_ != nullptr || store_kernel_ != nullptr;
  if (!fused_) return;
  fused_pos_ = &Pos;
  for (int j = n - 1; j >= first; --j)
    if (const TScriptPos* p = LastVisited(Arg(j))) {
      fused_pos_ = p;
      break;
    }
}

bool TFuncExpr::EvalFused(Value& result) {
  if (int_kernel_ != nullptr) {
    int32_t v;
    if (!int_kernel_(*this, v)) return false;
    result.SetInt(v);
  } else if (compare_kernel_ != nullptr) {
    bool b;
    if (!compare_kernel_(*this, b)) return false;
    result.SetBool(b);
  } else {
    if (!store_kernel_(*this)) return false;
    if (!result.IsEmpty()) result.Clear();
  }
  if (fused_pos_ != nullptr) Script->RunPos = *fused_pos_;
  return true;
}

bool TFuncExpr::DirectShape() const {
  const int n = ArgCount();
  switch (function_->FastOp) {
    case TFastOp::kNone:
    case TFastOp::kBlock: return false;
    case TFastOp::kSet: return n == 2 && Arg(0).kind() == kVar && !AppendShape();
    case TFastOp::kInc:
    case TFastOp::kDec: return n == 1 && Arg(0).kind() == kVar;
    case TFastOp::kLength: return n == 1 && (Arg(0).kind() == kVar || Arg(0).kind() == kConst);
    default: break;
  }
  if (n != 2) return false;
  // A call may only come last: it may change the variables read before.
  for (int j = 0; j < n; ++j) {
    const TExpr& a = Arg(j);
    const bool ok = a.kind() == kVar ||
                    (a.kind() == kConst && static_cast<const TConstExpr&>(a).value.kind() == Value::kInteger) ||
                    (j == n - 1 && (IntegerCall(a) || IntegerResult(a)));
    if (!ok) return false;
  }
  return true;
}

bool TFuncExpr::EvalDirect(Value& result) {
  TScriptContext& ctx = *Script;
  const TFastOp op = function_->FastOp;
  switch (op) {
    case TFastOp::kSet: {
      // Set takes any value into a variable: binding cannot fail.
      TExpr& target = *args_[0];
      TExpr& source = *args_[1];
      Value v;
      if (source.kind() == kConst)
        v = static_cast<TConstExpr&>(source).value;
      else
        EvalInto(source, v);
      TDataItem& item = static_cast<TVarExpr&>(target).Item();
      if (v.kind() == Value::kInteger && IntegerVariable(target) && !ctx.OnVarChange)
        item.value.SetInt(v.Int());
      else if (item.Type == (TypeOf(v) | tsVar) && !ctx.OnVarChange)
        item.value = std::move(v);  // a variable keeping its type, nobody watching: all Assign would do
      else
        target.Assign(std::move(v));
      if (!result.IsEmpty()) result.Clear();
      return true;
    }
    case TFastOp::kInc:
    case TFastOp::kDec:
      return StepVariable(ctx, *args_[0], op == TFastOp::kDec, result);
    case TFastOp::kLength: {
      const TExpr& a = *args_[0];
      if (a.kind() == kConst) {
        const Value& v = static_cast<const TConstExpr&>(a).value;
        if (v.kind() != Value::kString) return false;
        result.SetInt(static_cast<int32_t>(v.Str().size()));
        return true;
      }
      const TDataItem& item = static_cast<const TVarExpr&>(a).Item();
      if (item.value.kind() != Value::kString || (item.Type & tsVoid)) return false;
      ctx.RunPos = a.Pos;
      result.SetInt(static_cast<int32_t>(item.value.Str().size()));
      return true;
    }
    default: break;
  }
  // Both arguments integers: binding would pick the integer pattern.
  for (const auto& a : args_)
    if (a->kind() == kVar && !IntegerVariable(*a)) return false;
  int32_t xy[2];
  for (int j = 0; j < 2; ++j) {
    TExpr& a = *args_[static_cast<size_t>(j)];
    switch (a.kind()) {
      case kConst: xy[j] = static_cast<TConstExpr&>(a).value.Int(); break;
      case kVar:
        ctx.RunPos = a.Pos;
        xy[j] = static_cast<TVarExpr&>(a).Item().value.Int();
        break;
      default: {
        Value v;
        a.Eval(v);
        if (v.kind() != Value::kInteger) {
          // The call ran: the operator takes its value the general way.
          Value first(xy[0]);
          CallEvaluated(first, v, result);
          return true;
        }
        xy[j] = v.Int();
        break;
      }
    }
  }
  const int32_t x = xy[0], y = xy[1];
  switch (op) {
    case TFastOp::kAdd: result.SetInt(WrapAdd(x, y)); break;
    case TFastOp::kSub: result.SetInt(WrapSub(x, y)); break;
    case TFastOp::kMul: result.SetInt(WrapMul(x, y)); break;
    case TFastOp::kDiv:
    case TFastOp::kMod:
      if (y == 0) throw rtl::EDivByZero(rtl::kDivByZeroText);
      if (x == INT32_MIN && y == -1) throw rtl::EIntOverflow(rtl::kIntOverflowText);
      result.SetInt(op == TFastOp::kDiv ? x / y : x % y);
      break;
    case TFastOp::kLess: result.SetBool(x < y); break;
    case TFastOp::kGreater: result.SetBool(x > y); break;
    case TFastOp::kEqual: result.SetBool(x == y); break;
    case TFastOp::kUnEqual: result.SetBool(x != y); break;
    case TFastOp::kLessEqual: result.SetBool(x <= y); break;
    case TFastOp::kGreaterEqual: result.SetBool(x >= y); break;
    default: break;
  }
  return true;
}

// Inlined into Eval, its one caller: it runs for every generic call.
[[gnu::always_inline]] inline void TFuncExpr::Call(Value& result) {
  // Slots and cached binding belong to one activation at a time.
  if (running_) throw ERTE("Call of " + Name + " re-entered");
  if (integer_args_ && CallWithIntegers(result)) return;
  running_ = true;
  struct Done {
    TFuncExpr& node;
    ~Done() {
      // Numbers, booleans and short texts hold nothing worth freeing, and
      // a kept text buffer takes the next value without allocating; long
      // texts and arrays (whose sharing would make writes copy) are let go.
      for (const TArgPlan& p : node.evaluated_) {
        Value& v = p.slot->value;
        if (v.kind() == Value::kArray || (v.kind() == Value::kString && v.Str().capacity() > kKeptSlotText))
          v.Clear();
      }
      node.running_ = false;
    }
  } done{*this};

  if (!prepared_) PrepareSlots();
  if (append_shape_ && AppendInPlace()) return;
  BindIfChanged();
  EvalArguments();
  RunBound(result);
}

[[gnu::always_inline]] inline void TFuncExpr::BindIfChanged() {
  // Only variables and elements change type between calls.
  bool changed = pattern_ < 0;
  for (TChangingArg& c : changing_args_) {
    const TTypeSet t = c.arg->ActualType();
    if (t != c.bound) {
      c.bound = t;
      changed = true;
    }
  }
  if (changed) Bind();
}

[[gnu::always_inline]] inline void TFuncExpr::RunBound(Value& result) {
  if (fast_op_ != TFastOp::kNone && ComputeFast(result)) return;
  if (!result.IsEmpty()) result.Clear();
  function_->RunAt(*this, pattern_, call_args_, result);
  CheckResult(*function_, result);
}

[[gnu::always_inline]] inline void TFuncExpr::RunFilled(Value& result) {
  running_ = true;
  struct Done {
    bool& running;
    ~Done() { running = false; }
  } done{running_};
  if (!result.IsEmpty()) result.Clear();
  function_->RunAt(*this, pattern_, call_args_, result);
  CheckResult(*function_, result);
}

bool TFuncExpr::BindForSteps() {
  PrepareForSteps();
  try {
    BindIfChanged();
  } catch (const std::exception&) {
    return false;  // the call reports it when it runs as a node
  }
  size_t evaluated = 0;
  for (const auto& arg : args_) evaluated += arg->kind() != kConst;
  return evaluated == evaluated_.size();
}

void TFuncExpr::StepsFailed() {
  running_ = false;
  RunMapped(*Script, Pos, [] { throw; });
}

void TFuncExpr::StepsReentered() {
  RunMapped(*Script, Pos, [&] { throw ERTE("Call of " + Name + " re-entered"); });
}

void TFuncExpr::FinishOperator(Value& first, Value& second, Value& result) {
  RunMapped(*Script, Pos, [&] { CallEvaluated(first, second, result); });
}

void TFuncExpr::RunAsNode(const std::function<void()>& body) { RunMapped(*Script, Pos, body); }

// Rare (the function returned no integer): kept out of EvalDirect.
[[gnu::noinline]] void TFuncExpr::CallEvaluated(Value& first, Value& second, Value& result) {
  if (running_) throw ERTE("Call of " + Name + " re-entered");
  if (!prepared_) PrepareSlots();
  BindIfChanged();
  // Both arguments are evaluated into slots: operators take no variable
  // or code.
  for (const TArgPlan& p : evaluated_) {
    p.slot->InPlace = nullptr;
    p.slot->value = std::move(p.arg == args_[0].get() ? first : second);
  }
  running_ = true;
  struct Done {
    TFuncExpr& node;
    ~Done() {
      for (const TArgPlan& p : node.evaluated_) p.slot->value.Clear();
      node.running_ = false;
    }
  } done{*this};
  RunBound(result);
}

inline bool TFuncExpr::CallWithIntegers(Value& result) {
  // A slot filled before a variable or kernel declines is filled again by
  // the usual path, which then reads every argument.
  for (const TArgPlan& p : evaluated_) {
    int32_t x;
    if (p.arg->kind() == kVar) {
      const TDataItem& item = static_cast<TVarExpr&>(*p.arg).Item();
      if (item.value.kind() != Value::kInteger || (item.Type | tsVar) != p.bound) return false;
      x = item.value.Int();
    } else {
      // An integer call's kernel, as its node would compute it unwatched.
      auto& call = static_cast<TFuncExpr&>(*p.arg);
      if (call.int_kernel_ == nullptr || call.fused_pos_ == nullptr || !Script->Unwatched() ||
          !call.int_kernel_(call, x))
        return false;
    }
    p.slot->InPlace = nullptr;
    p.slot->value.SetInt(x);
  }
  // Where reading the arguments in turn would have left it: no code ran
  // between their reads.
  if (!evaluated_.empty()) {
    const TExpr& last = *evaluated_.back().arg;
    Script->RunPos = last.kind() == kCall ? *static_cast<const TFuncExpr&>(last).fused_pos_ : last.Pos;
  }
  RunFilled(result);
  return true;
}


inline void TFuncExpr::EvalArguments() {
  for (const TArgPlan& p : evaluated_) {
    TConstExpr& slot = *p.slot;
    if (p.in_place) {
      // A defined text is read where it stands, as its Eval would read it.
      const TDataItem& item = static_cast<TVarExpr&>(*p.arg).Item();
      if (item.value.kind() == Value::kString && !(item.Type & tsVoid)) {
        Script->RunPos = p.arg->Pos;
        slot.InPlace = &item.value;
        continue;
      }
      slot.InPlace = nullptr;
    }
    EvalInto(*p.arg, slot.value);
  }
}

namespace {

// The value a bound argument arrived with, or null for an argument passed
// as an expression.
const Value* BoundValue(const TArgList& args, int j) {
  const TExpr& e = args.Items(j);
  return e.kind() == TExpr::kConst ? &static_cast<const TConstExpr&>(e).Read() : nullptr;
}


}  // namespace

bool TFuncExpr::ComputeFast(Value& result) {
  TScriptContext& ctx = *Script;
  switch (fast_op_) {
    case TFastOp::kSet: {
      // An integer into an integer variable nobody watches.
      const Value* v = BoundValue(call_args_, 1);
      TDataItem& item = static_cast<TVarExpr&>(*args_[0]).Item();
      if (v == nullptr || v->kind() != Value::kInteger || item.value.kind() != Value::kInteger ||
          item.Type != (tsInteger | tsVar) || ctx.OnVarChange)
        return false;
      item.value.SetInt(v->Int());
      if (!result.IsEmpty()) result.Clear();
      return true;
    }
    case TFastOp::kInc:
    case TFastOp::kDec:
      return StepVariable(ctx, *args_[0], fast_op_ == TFastOp::kDec, result);
    case TFastOp::kLength: {
      const Value* v = BoundValue(call_args_, 0);
      if (v == nullptr || v->kind() != Value::kString) return false;
      result.SetInt(static_cast<int32_t>(v->Str().size()));
      return true;
    }
    default: break;
  }
  const Value* a = BoundValue(call_args_, 0);
  const Value* b = BoundValue(call_args_, 1);
  if (a == nullptr || b == nullptr) return false;
  if (fast_op_ == TFastOp::kAdd && a->kind() == Value::kString && b->kind() == Value::kString)
    return AddTexts(result);
  if (a->kind() == Value::kFloat || b->kind() == Value::kFloat) return ComputeFloat(*a, *b, result);
  if (a->kind() != Value::kInteger || b->kind() != Value::kInteger) return false;
  const int32_t x = a->Int(), y = b->Int();
  switch (fast_op_) {
    case TFastOp::kAdd: result.SetInt(WrapAdd(x, y)); break;
    case TFastOp::kSub: result.SetInt(WrapSub(x, y)); break;
    case TFastOp::kMul: result.SetInt(WrapMul(x, y)); break;
    case TFastOp::kDiv:
    case TFastOp::kMod:
      // Division by zero and MinInt div -1 raise in the function itself.
      if (y == 0 || (x == INT32_MIN && y == -1)) return false;
      result.SetInt(fast_op_ == TFastOp::kDiv ? x / y : x % y);
      break;
    case TFastOp::kLess: result.SetBool(x < y); break;
    case TFastOp::kGreater: result.SetBool(x > y); break;
    case TFastOp::kEqual: result.SetBool(x == y); break;
    case TFastOp::kUnEqual: result.SetBool(x != y); break;
    case TFastOp::kLessEqual: result.SetBool(x <= y); break;
    case TFastOp::kGreaterEqual: result.SetBool(x >= y); break;
    default: return false;
  }
  return true;
}

bool TFuncExpr::ComputeFloat(const Value& a, const Value& b, Value& result) const {
  const auto number = [](const Value& v) { return v.kind() == Value::kFloat || v.kind() == Value::kInteger; };
  if (!number(a) || !number(b)) return false;
  const double x = a.kind() == Value::kFloat ? a.Float() : a.Int();
  const double y = b.kind() == Value::kFloat ? b.Float() : b.Int();
  double r;
  switch (fast_op_) {
    case TFastOp::kAdd: r = x + y; break;
    case TFastOp::kSub: r = x - y; break;
    case TFastOp::kMul: r = x * y; break;
    default: return false;
  }
  // An overflow or an invalid operation raises in the function itself.
  if (!std::isfinite(r)) return false;
  result = Value(r);
  return true;
}

bool TFuncExpr::AddTexts(Value& result) {
  auto& left = static_cast<TConstExpr&>(call_args_.Items(0));
  auto& right = static_cast<TConstExpr&>(call_args_.Items(1));
  const std::string& left_text = left.Read().Str();
  const std::string& right_text = right.Read().Str();
  const size_t size = left_text.size() + right_text.size();
  if (size > Script->MaxStringSize) throw ERTE("String too long");
  Script->ChargeMemory(size);
  // A text evaluated for this call grows in place: the left one at its
  // end, else the right one at its front.
  if (left.Owned()) {
    result = std::move(left.value.MutableStr().append(right_text));
    return true;
  }
  if (right.Owned()) {
    result = std::move(right.value.MutableStr().insert(0, left_text));
    return true;
  }
  std::string text;
  text.reserve(size);
  text.append(left_text).append(right_text);
  result = std::move(text);
  return true;
}

void TFuncExpr::Bind() {
  const int n = ArgCount();
  pattern_ = -1;
  integer_args_ = false;
  evaluated_.clear();
  for (int j = 0; j < n; ++j) actual_.Set(j, args_[static_cast<size_t>(j)]->ActualType());
  pattern_ = BindPattern(*function_, actual_, chosen_);
  for (TChangingArg& c : changing_args_) c.bound = c.arg->ActualType();
  // What the function receives stays the same until the next binding.
  bool reads_only = function_->ReadsArgumentsOnly;
  for (int j = 0; j < n; ++j) {
    TExpr* arg = args_[static_cast<size_t>(j)].get();
    TConstExpr* slot = slots_[static_cast<size_t>(j)].get();
    slot->InPlace = nullptr;
    if (!(chosen_.Get(j) & (tsVar | tsFunc)) && arg->kind() != kConst) {
      evaluated_.push_back({arg, slot, false, actual_.Get(j)});
      call_args_.Set(j, slot);
    } else {
      call_args_.Set(j, arg);
      reads_only = reads_only && arg->kind() == kConst;
    }
  }
  // Only variables and integer operators are evaluated, and every variable
  // is: nothing runs code, and nothing passed as itself changes type
  // between calls.
  size_t variables = 0;
  integer_args_ = fast_op_ == TFastOp::kNone && !append_shape_;
  for (const TArgPlan& p : evaluated_) {
    if (p.arg->kind() == kVar && !(p.bound & tsVoid))
      ++variables;
    else if (p.arg->kind() != kCall || !IntegerOp(static_cast<const TFuncExpr&>(*p.arg).Function().FastOp))
      integer_args_ = false;
  }
  integer_args_ = integer_args_ && variables == changing_args_.size();
  // A variable may reach a function that only reads its arguments in
  // place when no argument after it runs code, which could change it
  // before the call: it then holds what it held at its turn. A function
  // that takes a variable or code argument gets copies only.
  if (!reads_only) return;
  for (auto p = evaluated_.rbegin(); p != evaluated_.rend(); ++p) {
    if (p->arg->kind() != kVar) break;
    p->in_place = true;
  }
}

bool TFuncExpr::AppendInPlace() {
  TScriptContext& ctx = *Script;
  TExpr& target = *args_[0];
  TDataItem& item = static_cast<TVarExpr&>(target).Item();
  if (ctx.OnVarChange || ctx.OnDebug || item.value.kind() != Value::kString || item.Type != (tsString | tsVar))
    return false;
  // The variables and elements hold the texts the + calls were bound to
  // take; nothing between here and their turn can change that.
  for (const TExpr* leaf : append_checked_) {
    const TTypeSet t = static_cast<const TVarExpr&>(*leaf).Item().Type & (tsArray | tsBasic);
    if (t != (leaf->kind() == kVar ? tsString : tsArray | tsString)) return false;
  }
  std::string& text = item.value.MutableStr();
  const size_t original = text.size(), capacity = text.capacity();
  try {
    Value other;
    if (!AppendValue(*args_[1], text, true, original, other)) {
      text.resize(original);
      target.Assign(std::move(other));
      return true;
    }
  } catch (...) {
    // The Set never happened: the text is what it was.
    text.resize(original);
    throw;
  }
  // Charged as the buffer grows (it doubles), not on every append.
  if (text.capacity() != capacity)
    RunMapped(ctx, args_[1]->Pos, [&] { ctx.ChargeMemory(text.capacity() - capacity); });
  return true;
}

bool TFuncExpr::AppendValue(TExpr& e, std::string& text, bool spine, size_t original, Value& other) {
  TScriptContext& ctx = *Script;
  if (!IsPlus(e)) {
    switch (e.kind()) {
      case kConst: AppendText(text, static_cast<TConstExpr&>(e).value.Str()); return true;
      case kVar:
        ctx.RunPos = e.Pos;
        AppendText(text, static_cast<TVarExpr&>(e).Item().value.Str());
        return true;
      default: break;
    }
    e.Eval(other);
    if (other.kind() != Value::kString) return false;
    AppendText(text, other.Str());
    return true;
  }
  auto& plus = static_cast<TFuncExpr&>(e);
  // What the call node does before it evaluates its arguments.
  RunMapped(ctx, plus.Pos, [&] {
    if (ctx.StopRequested()) throw EStop("");
    ctx.RunPos = plus.Pos;
    ctx.CheckLimits(plus.Pos);
  });
  // The node's text starts at from; what it appended, at base.
  const size_t base = spine ? original : text.size(), from = spine ? 0 : base;
  Value left, right;
  bool left_in_text = true;
  if (spine && plus.Arg(0).kind() == kVar)
    ctx.RunPos = plus.Arg(0).Pos;  // the text itself
  else
    left_in_text = AppendValue(plus.Arg(0), text, spine, original, left);
  if (left_in_text) {
    if (AppendValue(plus.Arg(1), text, false, original, right)) {
      if (text.size() - from > ctx.MaxStringSize) ctx.Msgs.AddRuntimeError(plus.Pos, "String too long");
      return true;
    }
    left = text.substr(from);
    text.resize(base);
  } else {
    plus.Arg(1).Eval(right);
  }
  // A value that is no text: the rest is computed as the calls would.
  RunMapped(ctx, plus.Pos, [&] {
    TArgList args;
    TConstExpr a(std::move(left), plus.Arg(0).Pos), b(std::move(right), plus.Arg(1).Pos);
    a.Temporary = b.Temporary = true;
    args.Add(&a);
    args.Add(&b);
    const TTypes actual{plus.Arg(0).ActualType(), plus.Arg(1).ActualType()};
    TTypes chosen;
    const int pattern = BindPattern(plus.Function(), actual, chosen);
    other.Clear();
    plus.Function().Eval(pattern, args, other);
    CheckResult(plus.Function(), other);
  });
  return false;
}

bool TFuncExpr::UsesModule(const void* module) const {
  if (function_->Module == module) return true;
  for (const auto& arg : args_) {
    const TExpr& a = *arg;
    if (a.kind() == kCall && static_cast<const TFuncExpr&>(a).UsesModule(module)) return true;
    if (a.kind() == kArrayElement)
      for (const auto& idx : static_cast<const TArrayExpr&>(a).Indexes())
        if (idx->kind() == kCall && static_cast<const TFuncExpr&>(*idx).UsesModule(module)) return true;
  }
  return false;
}

void CallFunction(TScriptContext& script, TFunction& fn, TArgList& args, Value& result) {
  const int n = args.Count();
  TBindPools& pools = script.Pools;
  std::unique_ptr<TTypes> actual = pools.GetTypes(n), chosen = pools.GetTypes(n);
  std::unique_ptr<TArgList> list = pools.GetArgList();
  std::vector<std::unique_ptr<TConstExpr>> made;
  struct Done {
    TBindPools& pools;
    std::unique_ptr<TTypes>& actual;
    std::unique_ptr<TTypes>& chosen;
    std::unique_ptr<TArgList>& list;
    ~Done() {
      pools.PutTypes(std::move(actual));
      pools.PutTypes(std::move(chosen));
      pools.PutArgList(std::move(list));
    }
  } done{pools, actual, chosen, list};

  for (int j = 0; j < n; ++j) actual->Set(j, args.Items(j).ActualType());
  const int pattern = BindPattern(fn, *actual, *chosen);
  chosen->SetCount(n);
  for (int j = 0; j < n; ++j) {
    TExpr& arg = args.Items(j);
    if ((chosen->Get(j) & (tsVar | tsFunc)) || arg.kind() == TExpr::kConst) {
      list->Add(&arg);
    } else {
      Value v;
      arg.Eval(v);
      made.push_back(std::make_unique<TConstExpr>(std::move(v), arg.Pos));
      made.back()->Temporary = true;
      list->Add(made.back().get());
    }
  }
  result.Clear();
  fn.Eval(pattern, *list, result);
  CheckResult(fn, result);
}

Value NormalizeValue(const HostValue& v) {
  struct Visitor {
    Value operator()(std::monostate) const { return Value(); }
    Value operator()(int8_t) const { return Value(); }
    Value operator()(uint8_t x) const { return Value(static_cast<int32_t>(x)); }
    Value operator()(int16_t x) const { return Value(static_cast<int32_t>(x)); }
    Value operator()(uint16_t) const { return Value(); }
    Value operator()(int32_t x) const { return Value(x); }
    Value operator()(uint32_t) const { return Value(); }
    Value operator()(int64_t) const { return Value(); }
    Value operator()(uint64_t) const { return Value(); }
    Value operator()(float x) const { return Value(static_cast<double>(x)); }
    Value operator()(double x) const { return Value(x); }
    Value operator()(bool x) const { return Value(x); }
    Value operator()(const std::string& x) const { return Value(x); }
    Value operator()(TCurrency x) const { return Value(static_cast<double>(x.scaled) / 10000.0); }
    Value operator()(TDateTimeValue x) const { return Value(x.days); }
    Value operator()(const Value& x) const { return x; }
    Value operator()(const rtl::Variant& x) const { return FromVariant(x); }
  };
  return std::visit(Visitor{}, v);
}

std::string DumpTree(const TExpr& e) {
  std::string out;
  Dump(e, out);
  return out;
}

}  // namespace pgs
