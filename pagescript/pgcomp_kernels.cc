// Fused kernels: a call whose operands are constants, variables, elements
// or other fused calls is planned once into a kernel that reads them
// straight from their nodes (integer and float arithmetic, comparisons,
// stores into variables and elements), declining to the node whenever a
// value is not of the kind planned.
#include <cmath>

#include "pagescript/pgcomp.h"
#include "pagescript/pgcomp_shared.h"
#include "pagescript/pgcontext.h"
#include "pagescript/pgwrap.h"

namespace pgs {
namespace {

bool CompareOp(TFastOp op) { return op >= TFastOp::kLess && op <= TFastOp::kGreaterEqual; }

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
  out = static_cast<int32_t>(item.value.StrSize());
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
      MutableFused().operands[0] = {TFusedOperand::kVar, 0, &static_cast<const TVarExpr&>(a).Item(), nullptr};
      int_kernel_ = &LengthOfVariable;
    } else if (a.kind() == kConst && static_cast<const TConstExpr&>(a).value.kind() == Value::kString) {
      const auto size = static_cast<int32_t>(static_cast<const TConstExpr&>(a).value.Str().size());
      MutableFused().operands[0] = {TFusedOperand::kConst, size, nullptr, nullptr};
      int_kernel_ = &LengthOfConstant;
    } else if (a.kind() == kArrayElement && static_cast<TArrayExpr&>(Arg(0)).PlanFused()) {
      MutableFused().operands[0] = {TFusedOperand::kElement, 0, nullptr, nullptr, &static_cast<const TArrayExpr&>(a)};
      int_kernel_ = &LengthOfElement;
    }
    return int_kernel_ != nullptr;
  }
  // Planned aside first: a call whose operands do not plan holds no plan.
  TFusedOperand a, b;
  if (!IntegerOp(op) || ArgCount() != 2 || !PlanOperandOf(Arg(0), a) || !PlanOperandOf(Arg(1), b)) return false;
  TFusedPlan& plan = MutableFused();
  plan.operands[0] = a;
  plan.operands[1] = b;
  int_kernel_ = PickIntegerOp<TIntegerOpKernel>(op, a.kind, b.kind);
  return true;
}

bool TFuncExpr::PlanOperand(int j) { return PlanOperandOf(Arg(j), MutableFused().operands[j]); }

void TFuncExpr::PlanTextComparison() {
  // A text constant on one side at least: two variables or elements plan
  // the integer kernel, which declines for texts.
  bool constant = false;
  for (int j = 0; j < 2; ++j) {
    TExpr& a = Arg(j);
    TFusedOperand& o = MutableFused().operands[j];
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
    const int arity = NumberFuncArity(function_->NumberFunc);
    if (ArgCount() != arity || function_->Patterns().size() != 1) return false;
    uint8_t float_arguments = 0;
    for (int j = 0; j < arity; ++j) {
      // The binding's check where it is known now: a constant's type, a
      // call's result type; a variable's or element's is its value's.
      TExpr& a = Arg(j);
      const TTypeSet formal = function_->Patterns()[0].Get(j);
      if ((a.kind() == kConst || a.kind() == kCall) && !(formal & a.ActualType() & tsBasic)) return false;
      if (!PlanNumberOperand(a, MutableNumbers().operands[j])) return false;
      if (!(formal & tsInteger) && (a.kind() == kVar || a.kind() == kArrayElement)) float_arguments |= 1 << j;
    }
    float_arguments_ = float_arguments;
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
  if (op == kNoNumber || !PlanNumberOperand(Arg(0), MutableNumbers().operands[0]) ||
      !PlanNumberOperand(Arg(1), MutableNumbers().operands[1]))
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
  if (!PlanNumberOperand(Arg(0), MutableNumbers().operands[0])) return false;
  number_op_ = kNumberNegate;
  return true;
}

bool TFuncExpr::FusedNumber(TNumber& out) const {
  TNumber a, b;
  if (number_op_ == kNumberNegate) {
    // As the minus computes it: an integer wraps, a float changes sign.
    if (!ReadNumber(Numbers().operands[0], a)) return false;
    out.real = a.real;
    if (a.real)
      out.f = -a.f;
    else
      out.i = WrapSub(0, a.i);
    return true;
  }
  if (number_op_ == kNumberFunction) {
    if (!ReadNumber(Numbers().operands[0], a) || (FloatArgumentOnly(0) && !a.real)) return false;
    const TNumberFunc f = function_->NumberFunc;
    if (NumberFuncArity(f) == 2) {
      if (!ReadNumber(Numbers().operands[1], b) || (FloatArgumentOnly(1) && !b.real)) return false;
      out.real = true;
      return FloatFunction(f, a.AsFloat(), b.AsFloat(), out.f);
    }
    out.real = f != TNumberFunc::kRound && f != TNumberFunc::kTrunc;
    return out.real ? FloatFunction(f, a.AsFloat(), out.f) : IntegerFunction(f, a.AsFloat(), out.i);
  }
  if (!ReadNumber(Numbers().operands[0], a) || !ReadNumber(Numbers().operands[1], b)) return false;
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
      MutableFused().operands[0] = {TFusedOperand::kVar, 0, &static_cast<TVarExpr&>(Arg(0)).Item(), nullptr};
      switch (MutableFused().operands[1].kind) {
        case TFusedOperand::kConst: store_kernel_ = &SetKernel<TFusedOperand::kConst>; break;
        case TFusedOperand::kVar: store_kernel_ = &SetKernel<TFusedOperand::kVar>; break;
        case TFusedOperand::kCall: {
          const TFuncExpr& source = *MutableFused().operands[1].call;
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
      MutableFused().operands[0] = {TFusedOperand::kVar, 0, &static_cast<TVarExpr&>(Arg(0)).Item()};
      source_call_ = &static_cast<TFuncExpr&>(Arg(1));
      store_kernel_ = &SetNumberKernel;
      first = 1;
    } else if (n == 2 && Arg(0).kind() == kVar && Arg(1).kind() == kConst &&
               static_cast<const TConstExpr&>(Arg(1)).value.kind() == Value::kString) {
      MutableFused().operands[0] = {TFusedOperand::kVar, 0, &static_cast<TVarExpr&>(Arg(0)).Item()};
      store_kernel_ = &SetTextKernel;
      first = 1;
    } else if (n == 2 && Arg(0).kind() == kArrayElement && PlanOperand(0) && PlanOperand(1)) {
      // The element is written after the value is computed: its indexes
      // are visited last.
      store_kernel_ = &SetElementKernel;
    } else if (n == 2 && Arg(0).kind() == kArrayElement && PlanOperand(0) &&
               PlanNumberOperand(Arg(1), MutableNumbers().operands[1])) {
      // A float array's element from float arithmetic, the value first.
      store_kernel_ = &SetElementNumberKernel;
    } else if (n == 2 && Arg(0).kind() == kVar && PlanBoolSource()) {
      MutableFused().operands[0] = {TFusedOperand::kVar, 0, &static_cast<TVarExpr&>(Arg(0)).Item(), nullptr};
      store_kernel_ = &SetBoolKernel;
      first = 1;
    } else if (n == 2 && Arg(0).kind() == kVar && Arg(1).kind() == kCall && !AppendShape()) {
      MutableFused().operands[0] = {TFusedOperand::kVar, 0, &static_cast<TVarExpr&>(Arg(0)).Item(), nullptr};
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
        MutableFused().append_integer_kernel = store_kernel_;
        if (store_kernel_ == nullptr || target.item->value.kind() == Value::kString) store_kernel_ = &AppendKernel;
        MutableFused().operands[0] = target;
        first = 1;
      } else if (store_kernel_ == nullptr) {
        MutableFused().operands[0] = target;
        store_kernel_ = &AppendNodesKernel;
        fused_ = true;
        fused_pos_ = nullptr;  // the append leaves the run position as its nodes do
        return;
      }
    }
  } else if (op == TFastOp::kInc || op == TFastOp::kDec) {
    if (n == 1 && Arg(0).kind() == kVar) {
      MutableFused().operands[0] = {TFusedOperand::kVar, 0, &static_cast<TVarExpr&>(Arg(0)).Item(), nullptr};
      store_kernel_ = op == TFastOp::kDec ? &StepKernel<true> : &StepKernel<false>;
    }
  } else if (CompareOp(op)) {
    if (n == 2 && PlanOperand(0) && PlanOperand(1))
      compare_kernel_ = PickCompareKernel(op, MutableFused().operands[0].kind, MutableFused().operands[1].kind);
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

}  // namespace pgs
