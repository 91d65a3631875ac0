#include "pagescript/pgpass.h"

#include <limits>
#include <utility>

#include "pagescript/pgcontext.h"
#include "pagescript/pgwrap.h"

namespace pgs {

// Runs a step of operation kOp; false, before it wrote, when a division
// would raise.
template <TPassProgram::TStep::Op kOp>
[[gnu::always_inline]] inline bool TPassProgram::Run(int32_t* out, const int32_t* a, const int32_t* b) {
  const int32_t x = *a, y = *b;
  if constexpr (kOp == TStep::kDivChecked || kOp == TStep::kModChecked)
    if (y == 0 || (x == std::numeric_limits<int32_t>::min() && y == -1)) return false;
  if constexpr (kOp == TStep::kAdd) *out = WrapAdd(x, y);
  if constexpr (kOp == TStep::kSub) *out = WrapSub(x, y);
  if constexpr (kOp == TStep::kMul) *out = WrapMul(x, y);
  if constexpr (kOp == TStep::kDiv || kOp == TStep::kDivChecked) *out = x / y;
  if constexpr (kOp == TStep::kMod || kOp == TStep::kModChecked) *out = x % y;
  if constexpr (kOp == TStep::kCopy) *out = x;
  return true;
}

[[gnu::always_inline]] inline bool TPassProgram::Run(const TStep& s) {
  switch (s.op) {
    case TStep::kAdd: return Run<TStep::kAdd>(s.out, s.a, s.b);
    case TStep::kSub: return Run<TStep::kSub>(s.out, s.a, s.b);
    case TStep::kMul: return Run<TStep::kMul>(s.out, s.a, s.b);
    case TStep::kDiv: return Run<TStep::kDiv>(s.out, s.a, s.b);
    case TStep::kMod: return Run<TStep::kMod>(s.out, s.a, s.b);
    case TStep::kCopy: return Run<TStep::kCopy>(s.out, s.a, s.b);
    case TStep::kDivChecked: return Run<TStep::kDivChecked>(s.out, s.a, s.b);
    case TStep::kModChecked: break;
  }
  return Run<TStep::kModChecked>(s.out, s.a, s.b);
}

// Runs the steps from s to end; false, with s at the step, when one
// declined.
[[gnu::always_inline]] inline bool TPassProgram::RunSteps(const TStep*& s, const TStep* end) {
  for (; s != end; ++s)
    if (!Run(*s)) return false;
  return true;
}

template <TFastOp kCompare>
[[gnu::always_inline]] inline bool TPassProgram::Compare(int32_t x, int32_t y) {
  if constexpr (kCompare == TFastOp::kLess) return x < y;
  if constexpr (kCompare == TFastOp::kGreater) return x > y;
  if constexpr (kCompare == TFastOp::kEqual) return x == y;
  if constexpr (kCompare == TFastOp::kUnEqual) return x != y;
  if constexpr (kCompare == TFastOp::kLessEqual) return x <= y;
  if constexpr (kCompare == TFastOp::kGreaterEqual) return x >= y;
}

inline bool TPassProgram::Compare(TFastOp op, int32_t x, int32_t y) {
  switch (op) {
    case TFastOp::kLess: return x < y;
    case TFastOp::kGreater: return x > y;
    case TFastOp::kEqual: return x == y;
    case TFastOp::kUnEqual: return x != y;
    case TFastOp::kLessEqual: return x <= y;
    default: return x >= y;
  }
}

// The FOR variable's next value, computed in 64 bits; false when the loop
// ends.
[[gnu::always_inline]] inline bool TPassProgram::Next(const TForRange& r) {
  const int64_t next = int64_t{*r.variable} + r.by;
  if (next < std::numeric_limits<int32_t>::min() || next > std::numeric_limits<int32_t>::max()) return false;
  *r.variable = static_cast<int32_t>(next);
  return r.by > 0 ? next >= r.start && next <= r.end : next <= r.start && next >= r.end;
}

TPassProgram::TEnd TPassProgram::GeneralWhile(const TPassProgram& p, int passes, int& declined) {
  const TStep* const first = p.steps_.data();
  const TStep* const condition_end = first + p.condition_steps_;
  const TStep* const body_end = first + p.step_count_;
  const int32_t *const a = p.compare_a_, *const b = p.compare_b_;
  const TFastOp compare = p.compare_;
  for (; passes > 0; --passes) {
    const TStep* s = first;
    if (!RunSteps(s, condition_end)) return kConditionDeclined;
    if (!Compare(compare, *a, *b)) return kLoopEnded;
    if (!RunSteps(s, body_end)) return p.Declined(s, declined);
  }
  return kDue;
}

template <TFastOp kCompare, TPassProgram::TStep::Op kOp>
TPassProgram::TEnd TPassProgram::OneStepWhile(const TPassProgram& p, int passes, int& declined) {
  const int32_t *const a = p.compare_a_, *const b = p.compare_b_;
  const TStep step = p.steps_[0];
  for (; passes > 0; --passes) {
    if (!Compare<kCompare>(*a, *b)) return kLoopEnded;
    if (!Run<kOp>(step.out, step.a, step.b)) return p.Declined(p.steps_.data(), declined);
  }
  return kDue;
}

TPassProgram::TEnd TPassProgram::GeneralFor(const TPassProgram& p, TForRange range, int& passes_left, int& declined) {
  const TStep* const first = p.steps_.data();
  const TStep* const end = first + p.step_count_;
  for (int left = passes_left;;) {
    const TStep* s = first;
    if (!RunSteps(s, end)) {
      passes_left = left;
      return p.Declined(s, declined);
    }
    if (!Next(range)) return kLoopEnded;
    if (--left == 0) {
      passes_left = 0;
      return kDue;
    }
  }
}

template <TPassProgram::TStep::Op kOp>
TPassProgram::TEnd TPassProgram::OneStepFor(const TPassProgram& p, TForRange range, int& passes_left,
                                            int& declined) {
  const TStep step = p.steps_[0];
  for (int left = passes_left;;) {
    if (!Run<kOp>(step.out, step.a, step.b)) {
      passes_left = left;
      return p.Declined(p.steps_.data(), declined);
    }
    if (!Next(range)) return kLoopEnded;
    if (--left == 0) {
      passes_left = 0;
      return kDue;
    }
  }
}

namespace {

// The comparisons in the order of their TFastOp values from kLess.
constexpr TFastOp kCompares[] = {TFastOp::kLess,     TFastOp::kGreater,   TFastOp::kEqual,
                                 TFastOp::kUnEqual,  TFastOp::kLessEqual, TFastOp::kGreaterEqual};
static_assert([] {
  for (int i = 0; i < 6; ++i)
    if (static_cast<int>(kCompares[i]) != static_cast<int>(TFastOp::kLess) + i) return false;
  return true;
}());

}  // namespace

TPassProgram::TWhilePasses TPassProgram::PickWhile(TFastOp compare, TStep::Op op) {
  // One row of runners per comparison, one column per operation.
  auto row = []<TFastOp kCompare, size_t... kOps>(std::index_sequence<kOps...>) {
    return std::array<TWhilePasses, TStep::kOps>{&OneStepWhile<kCompare, static_cast<TStep::Op>(kOps)>...};
  };
  static constexpr std::array<std::array<TWhilePasses, TStep::kOps>, 6> kRunners = {
      row.template operator()<kCompares[0]>(std::make_index_sequence<TStep::kOps>()),
      row.template operator()<kCompares[1]>(std::make_index_sequence<TStep::kOps>()),
      row.template operator()<kCompares[2]>(std::make_index_sequence<TStep::kOps>()),
      row.template operator()<kCompares[3]>(std::make_index_sequence<TStep::kOps>()),
      row.template operator()<kCompares[4]>(std::make_index_sequence<TStep::kOps>()),
      row.template operator()<kCompares[5]>(std::make_index_sequence<TStep::kOps>()),
  };
  const auto index = static_cast<size_t>(static_cast<int>(compare) - static_cast<int>(TFastOp::kLess));
  return kRunners[index][op];
}

TPassProgram::TForPasses TPassProgram::PickFor(TStep::Op op) {
  static constexpr auto kRunners = []<size_t... kOps>(std::index_sequence<kOps...>) {
    return std::array<TForPasses, TStep::kOps>{&OneStepFor<static_cast<TStep::Op>(kOps)>...};
  }(std::make_index_sequence<TStep::kOps>());
  return kRunners[op];
}

bool TPassProgram::Build(TFuncExpr* condition, TFuncExpr* const* statements, int count) {
  if (condition != nullptr) {
    if (!condition->HasCompareKernel()) return false;
    compare_ = condition->Function().FastOp;
    compare_a_ = Operand(condition->FusedOperand(0), 0);
    compare_b_ = compare_a_ == nullptr ? nullptr : Operand(condition->FusedOperand(1), 0);
    if (compare_b_ == nullptr) return false;
  }
  condition_steps_ = step_count_;
  if (count > kMaxStatements) return false;
  for (statement_count_ = 0; statement_count_ < count; ++statement_count_)
    if (!AddStatement(*statements[statement_count_])) return false;
  const bool one_step = condition_steps_ == 0 && step_count_ == 1;
  while_passes_ = condition == nullptr ? nullptr : one_step ? PickWhile(compare_, steps_[0].op) : &GeneralWhile;
  for_passes_ = one_step ? PickFor(steps_[0].op) : &GeneralFor;
  return true;
}

bool TPassProgram::Ready(const TScriptContext& ctx) {
  if (stores_ && ctx.OnVarChange) return false;
  for (int i = 0; i < check_count_; ++i) {
    const TCheck& c = checks_[static_cast<size_t>(i)];
    const TDataItem& item = *c.item;
    switch (c.kind) {
      case TCheck::kInteger:
        if (item.value.kind() != Value::kInteger || item.Type != (tsInteger | tsVar)) return false;
        break;
      case TCheck::kIntegerValue:
        if (item.value.kind() != Value::kInteger) return false;
        break;
      case TCheck::kText:
        if (item.value.kind() != Value::kString || (item.Type & tsVoid)) return false;
        *c.slot = static_cast<int32_t>(item.value.Str().size());
        break;
    }
  }
  return true;
}

bool TPassProgram::AddStatement(TFuncExpr& node) {
  const int first = step_count_;
  const TFastOp op = node.Function().FastOp;
  // Element stores and float arithmetic have kernels only.
  if (node.FusedOperand(0).kind != TFuncExpr::TFusedOperand::kVar || node.IsNumberStore()) return false;
  TDataItem& target = node.FusedTarget();
  int32_t* const out = target.value.IntStorage();
  stores_ = true;
  bool added = false;
  if (op == TFastOp::kInc || op == TFastOp::kDec) {
    int32_t* one = NewSlot();
    if (one == nullptr) return false;
    *one = 1;
    added = AddCheck(TCheck::kIntegerValue, &target) &&
            AddStep(op == TFastOp::kInc ? TStep::kAdd : TStep::kSub, out, out, one);
  } else if (op == TFastOp::kSet && node.FusedPos() != nullptr) {
    // Set from a call runs a node (FusedPos null) and has no steps.
    const TFuncExpr::TFusedOperand& source = node.FusedOperand(1);
    if (!AddCheck(TCheck::kInteger, &target)) return false;
    if (source.kind == TFuncExpr::TFusedOperand::kCall && source.call->Function().FastOp != TFastOp::kLength) {
      added = AddOperator(*source.call, out, 0);
    } else {
      const int32_t* value = Operand(source, 0);
      added = value != nullptr && AddStep(TStep::kCopy, out, value, value);
    }
  }
  if (!added) return false;
  for (int i = first; i < step_count_; ++i)
    statement_of_[static_cast<size_t>(i)] = static_cast<uint8_t>(statement_count_);
  return true;
}

bool TPassProgram::AddOperator(const TFuncExpr& node, int32_t* out, int depth) {
  const int32_t* a = Operand(node.FusedOperand(0), depth + 1);
  const int32_t* b = a == nullptr ? nullptr : Operand(node.FusedOperand(1), depth + 1);
  if (b == nullptr) return false;
  // A constant divisor other than 0 and -1 never makes a division raise.
  const TFuncExpr::TFusedOperand& divisor = node.FusedOperand(1);
  const bool safe = divisor.kind == TFuncExpr::TFusedOperand::kConst && divisor.constant != 0 && divisor.constant != -1;
  switch (node.Function().FastOp) {
    case TFastOp::kAdd: return AddStep(TStep::kAdd, out, a, b);
    case TFastOp::kSub: return AddStep(TStep::kSub, out, a, b);
    case TFastOp::kMul: return AddStep(TStep::kMul, out, a, b);
    case TFastOp::kDiv: return AddStep(safe ? TStep::kDiv : TStep::kDivChecked, out, a, b);
    case TFastOp::kMod: return AddStep(safe ? TStep::kMod : TStep::kModChecked, out, a, b);
    default: return false;
  }
}

const int32_t* TPassProgram::Operand(const TFuncExpr::TFusedOperand& o, int depth) {
  if (depth > kMaxSteps) return nullptr;
  switch (o.kind) {
    case TFuncExpr::TFusedOperand::kConst: {
      int32_t* slot = NewSlot();
      if (slot != nullptr) *slot = o.constant;
      return slot;
    }
    case TFuncExpr::TFusedOperand::kVar:
      return AddCheck(TCheck::kInteger, o.item) ? o.item->value.IntStorage() : nullptr;
    case TFuncExpr::TFusedOperand::kCall: break;
    case TFuncExpr::TFusedOperand::kElement: return nullptr;  // elements may move: the kernels read them
  }
  const TFuncExpr& call = *o.call;
  if (call.Function().FastOp == TFastOp::kLength) {
    // The length of a text constant was taken when the call was planned;
    // a variable's text cannot change while no node runs.
    const TFuncExpr::TFusedOperand& text = call.FusedOperand(0);
    if (text.kind == TFuncExpr::TFusedOperand::kConst) return Operand(text, depth);
    int32_t* slot = NewSlot();
    return slot != nullptr && AddCheck(TCheck::kText, text.item, slot) ? slot : nullptr;
  }
  int32_t* temporary = NewSlot();
  return temporary != nullptr && AddOperator(call, temporary, depth) ? temporary : nullptr;
}

bool TPassProgram::AddCheck(TCheck::Kind kind, const TDataItem* item, int32_t* slot) {
  if (check_count_ == kMaxChecks) return false;
  checks_[static_cast<size_t>(check_count_++)] = {kind, item, slot};
  return true;
}

int32_t* TPassProgram::NewSlot() {
  if (slot_count_ == kMaxSlots) return nullptr;
  return &slots_[static_cast<size_t>(slot_count_++)];
}

bool TPassProgram::AddStep(TStep::Op op, int32_t* out, const int32_t* a, const int32_t* b) {
  if (step_count_ == kMaxSteps) return false;
  steps_[static_cast<size_t>(step_count_++)] = {op, out, a, b};
  return true;
}

}  // namespace pgs
