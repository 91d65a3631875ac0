// Call nodes: building their arguments, binding a function's pattern to
// the arguments' types, evaluating them into slots and running the
// function, with direct paths for integer operators, Set, Inc, Dec and
// Length that skip the binding when the values allow.
#include <algorithm>

#include "pagescript/pgcomp.h"
#include "pagescript/pgcomp_shared.h"
#include "pagescript/pgcontext.h"
#include "pagescript/pgwrap.h"

namespace pgs {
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

// x op y for an integer operator of the fast path, into result; false for
// an operator of another kind and for a division that must be refused (by
// zero, or MinInt div -1).
bool IntegerOperation(TFastOp op, int32_t x, int32_t y, Value& result) {
  switch (op) {
    case TFastOp::kAdd: result.SetInt(WrapAdd(x, y)); break;
    case TFastOp::kSub: result.SetInt(WrapSub(x, y)); break;
    case TFastOp::kMul: result.SetInt(WrapMul(x, y)); break;
    case TFastOp::kDiv:
    case TFastOp::kMod:
      if (y == 0 || (x == INT32_MIN && y == -1)) return false;
      result.SetInt(op == TFastOp::kDiv ? x / y : x % y);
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

// The function a call node names. The parser hands over names the scanner
// has upper-cased already; only other names are copied to be upper-cased.
TFunction* FunctionNamed(const TScriptContext& script, std::string_view name) {
  const bool upper = std::none_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  return upper ? script.FindFunction(name) : script.FindFunction(UpperName(name));
}

}  // namespace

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
    : TExpr(kCall, &script, pos), function_(FunctionNamed(script, name)) {
  GrowHeight(0);
  if (function_ == nullptr) script.Msgs.AddStop(pos, "Function " + UpperName(name) + " is not defined");
  ++function_->TreeUses;
}

TFuncExpr::TFuncExpr(TScriptContext& script, const TScriptPos& pos, TFunction& function)
    : TExpr(kCall, &script, pos), function_(&function) {
  GrowHeight(0);
  ++function_->TreeUses;
}

TFuncExpr::~TFuncExpr() {
  TNodeArena* arena = rtl::ArenaOf(this);
  number_plan_.Drop(arena);
  fused_plan_.Drop(arena);
  binding_.Drop(arena);
  --function_->TreeUses;
}

TCallArgs::~TCallArgs() {
  for (TExpr* e : *this) delete e;
  if (capacity_ > kInline) delete[] outside_;
}

void TCallArgs::Insert(size_t index, std::unique_ptr<TExpr> e) {
  if (size_ == capacity_) {
    auto grown = new TExpr*[capacity_ * 2];
    std::copy(begin(), end(), grown);
    if (capacity_ > kInline) delete[] outside_;
    outside_ = grown;
    capacity_ *= 2;
  }
  TExpr** at = data();
  std::copy_backward(at + index, at + size_, at + size_ + 1);
  at[index] = e.release();
  ++size_;
}

void TFuncExpr::AddArg(std::unique_ptr<TExpr> e) {
  if (!e) return;
  GrowHeight(e->Height());
  args_.Insert(args_.size(), std::move(e));
  if (binding_) binding_->kept_plan.reset();
  prepared_ = false;
  integer_args_ = false;
}

void TFuncExpr::InsertArg(int index, std::unique_ptr<TExpr> e) {
  if (!e) return;
  GrowHeight(e->Height());
  args_.Insert(static_cast<size_t>(index), std::move(e));
  if (binding_) binding_->kept_plan.reset();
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
  TNodeArena* arena = PartsArena();
  if (!binding_) binding_.Make(arena, arena);
  // A slot is made for an argument once one is evaluated into it: the
  // statements of a block, the variables a function takes, need none.
  binding_->slots.clear();
  binding_->slots.resize(static_cast<size_t>(n));
  binding_->call_args.Resize(n);
  binding_->actual.SetCount(n);
  append_shape_ = AppendShape(&binding_->append_checked);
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
  binding_->evaluated.clear();
  binding_->changing_args.clear();
  for (int j = 0; j < n; ++j)
    if (Arg(j).kind() == kVar || Arg(j).kind() == kArrayElement) binding_->changing_args.push_back({&Arg(j), tsVoid});
  pattern_ = -1;
  integer_args_ = false;
  prepared_ = true;
}

TConstExpr& TFuncExpr::Slot(int j) const {
  std::unique_ptr<TConstExpr>& slot = binding_->slots[static_cast<size_t>(j)];
  if (slot) return *slot;
  TNodeArena* arena = PartsArena();
  const TScriptPos& pos = Arg(j).Pos;
  slot.reset(arena != nullptr ? new (*arena) TConstExpr(pos) : new TConstExpr(pos));
  slot->Temporary = true;
  return *slot;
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
      result.SetInt(static_cast<int32_t>(item.value.StrSize()));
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
  // The arguments ran: a division the operation refuses raises here, as the
  // function would.
  if (!IntegerOperation(op, x, y, result) && (op == TFastOp::kDiv || op == TFastOp::kMod)) {
    if (y == 0) throw rtl::EDivByZero(rtl::kDivByZeroText);
    throw rtl::EIntOverflow(rtl::kIntOverflowText);
  }
  return true;
}

// Inlined into Eval, its one caller: it runs for every generic call.
[[gnu::always_inline]] inline void TFuncExpr::Call(Value& result) {
  // Slots and cached binding belong to one activation at a time.
  if (running_) throw ERTE("Call of " + Name() + " re-entered");
  if (integer_args_ && CallWithIntegers(result)) return;
  if (!prepared_) PrepareSlots();
  running_ = true;
  struct Done {
    TFuncExpr& node;
    ~Done() {
      // Numbers, booleans and short texts hold nothing worth freeing, and
      // a kept text buffer takes the next value without allocating; long
      // texts and arrays (whose sharing would make writes copy) are let go.
      for (const TArgPlan& p : node.binding_->evaluated) {
        Value& v = p.slot->value;
        if (v.kind() == Value::kArray || (v.kind() == Value::kString && v.Str().capacity() > kKeptSlotText))
          v.Clear();
      }
      node.running_ = false;
    }
  } done{*this};

  if (append_shape_ && AppendInPlace()) return;
  BindIfChanged();
  EvalArguments();
  RunBound(result);
}

[[gnu::always_inline]] inline void TFuncExpr::BindIfChanged() {
  // Only variables and elements change type between calls.
  bool changed = pattern_ < 0;
  for (TChangingArg& c : binding_->changing_args) {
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
  function_->RunAt(*this, pattern_, binding_->call_args, result);
  CheckResult(*function_, result);
}

[[gnu::always_inline]] inline void TFuncExpr::RunFilled(Value& result) {
  running_ = true;
  struct Done {
    bool& running;
    ~Done() { running = false; }
  } done{running_};
  if (!result.IsEmpty()) result.Clear();
  function_->RunAt(*this, pattern_, binding_->call_args, result);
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
  return evaluated == binding_->evaluated.size();
}

void TFuncExpr::StepsFailed() {
  running_ = false;
  RunMapped(*Script, Pos, [] { throw; });
}

void TFuncExpr::StepsReentered() {
  RunMapped(*Script, Pos, [&] { throw ERTE("Call of " + Name() + " re-entered"); });
}

void TFuncExpr::FinishOperator(Value& first, Value& second, Value& result) {
  RunMapped(*Script, Pos, [&] { CallEvaluated(first, second, result); });
}

void TFuncExpr::RunAsNode(const std::function<void()>& body) { RunMapped(*Script, Pos, body); }

// Rare (the function returned no integer): kept out of EvalDirect.
[[gnu::noinline]] void TFuncExpr::CallEvaluated(Value& first, Value& second, Value& result) {
  if (running_) throw ERTE("Call of " + Name() + " re-entered");
  if (!prepared_) PrepareSlots();
  BindIfChanged();
  // Both arguments are evaluated into slots: operators take no variable
  // or code.
  for (const TArgPlan& p : binding_->evaluated) {
    p.slot->InPlace = nullptr;
    p.slot->value = std::move(p.arg == args_[0] ? first : second);
  }
  running_ = true;
  struct Done {
    TFuncExpr& node;
    ~Done() {
      for (const TArgPlan& p : node.binding_->evaluated) p.slot->value.Clear();
      node.running_ = false;
    }
  } done{*this};
  RunBound(result);
}

inline bool TFuncExpr::CallWithIntegers(Value& result) {
  // A slot filled before a variable or kernel declines is filled again by
  // the usual path, which then reads every argument.
  for (const TArgPlan& p : binding_->evaluated) {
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
  if (!binding_->evaluated.empty()) {
    const TExpr& last = *binding_->evaluated.back().arg;
    Script->RunPos = last.kind() == kCall ? *static_cast<const TFuncExpr&>(last).fused_pos_ : last.Pos;
  }
  RunFilled(result);
  return true;
}


inline void TFuncExpr::EvalArguments() {
  for (const TArgPlan& p : binding_->evaluated) {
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
      const Value* v = BoundValue(binding_->call_args, 1);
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
      const Value* v = BoundValue(binding_->call_args, 0);
      if (v == nullptr || v->kind() != Value::kString) return false;
      result.SetInt(static_cast<int32_t>(v->StrSize()));
      return true;
    }
    default: break;
  }
  const Value* a = BoundValue(binding_->call_args, 0);
  const Value* b = BoundValue(binding_->call_args, 1);
  if (a == nullptr || b == nullptr) return false;
  if (fast_op_ == TFastOp::kAdd && a->kind() == Value::kString && b->kind() == Value::kString)
    return AddTexts(result);
  if (a->kind() == Value::kFloat || b->kind() == Value::kFloat) return ComputeFloat(*a, *b, result);
  if (a->kind() != Value::kInteger || b->kind() != Value::kInteger) return false;
  // Division by zero and MinInt div -1 raise in the function itself.
  return IntegerOperation(fast_op_, a->Int(), b->Int(), result);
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

void TFuncExpr::Bind() {
  const int n = ArgCount();
  pattern_ = -1;
  integer_args_ = false;
  binding_->evaluated.clear();
  for (int j = 0; j < n; ++j) binding_->actual.Set(j, args_[static_cast<size_t>(j)]->ActualType());
  pattern_ = BindPattern(*function_, binding_->actual, binding_->chosen);
  for (TChangingArg& c : binding_->changing_args) c.bound = c.arg->ActualType();
  // What the function receives stays the same until the next binding.
  bool reads_only = function_->ReadsArgumentsOnly;
  for (int j = 0; j < n; ++j) {
    TExpr* arg = args_[static_cast<size_t>(j)];
    if (!(binding_->chosen.Get(j) & (tsVar | tsFunc)) && arg->kind() != kConst) {
      TConstExpr* slot = &Slot(j);
      slot->InPlace = nullptr;
      binding_->evaluated.push_back({arg, slot, false, binding_->actual.Get(j)});
      binding_->call_args.Set(j, slot);
    } else {
      if (const auto& slot = binding_->slots[static_cast<size_t>(j)]) slot->InPlace = nullptr;
      binding_->call_args.Set(j, arg);
      reads_only = reads_only && arg->kind() == kConst;
    }
  }
  // Only variables and integer operators are evaluated, and every variable
  // is: nothing runs code, and nothing passed as itself changes type
  // between calls.
  size_t variables = 0;
  integer_args_ = fast_op_ == TFastOp::kNone && !append_shape_;
  for (const TArgPlan& p : binding_->evaluated) {
    if (p.arg->kind() == kVar && !(p.bound & tsVoid))
      ++variables;
    else if (p.arg->kind() != kCall || !IntegerOp(static_cast<const TFuncExpr&>(*p.arg).Function().FastOp))
      integer_args_ = false;
  }
  integer_args_ = integer_args_ && variables == binding_->changing_args.size();
  // A variable may reach a function that only reads its arguments in
  // place when no argument after it runs code, which could change it
  // before the call: it then holds what it held at its turn. Integer
  // arithmetic on variables (Copy(s, 1, p - 1)) changes nothing. A
  // function that takes a variable or code argument gets copies only.
  if (!reads_only) return;
  for (auto p = binding_->evaluated.rbegin(); p != binding_->evaluated.rend(); ++p) {
    if (p->arg->kind() == kVar)
      p->in_place = true;
    else if (!ChangesNothing(*p->arg))
      break;
  }
}

bool TFuncExpr::ChangesNothing(const TExpr& e) {
  if (e.kind() == kConst || e.kind() == kVar) return true;
  if (e.kind() != kCall) return false;
  const auto& call = static_cast<const TFuncExpr&>(e);
  if (!IntegerOp(call.Function().FastOp)) return false;
  for (const auto& arg : call.args_)
    if (!ChangesNothing(*arg)) return false;
  return true;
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

}  // namespace pgs
