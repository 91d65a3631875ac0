// If and WHILE conditions as steps: comparisons of integers and floats (and
// of texts and calls' values, through the text steps), boolean variables,
// and and, or, xor and not over them, each giving its truth (1 or 0) to a
// slot, as the nodes compute it. The nodes evaluate both operands of and,
// or and xor; so do the steps, which change nothing, and so may decline at
// any of them (a float that is not a number, which the comparison raises
// for) before the first call among them, never after it. Such a truth
// into a boolean variable is a step too.
#include <cmath>

#include "pagescript/pgpass.h"

namespace pgs {

namespace {

enum class TLogic { kNone, kAnd, kOr, kXor, kNot };

// The logic operator a core function is, by its name.
TLogic LogicOf(const TFunction& fn) {
  if (!fn.Core || fn.Module != nullptr) return TLogic::kNone;
  const std::string& name = fn.Name();
  return name == "AND"   ? TLogic::kAnd
         : name == "OR"  ? TLogic::kOr
         : name == "XOR" ? TLogic::kXor
         : name == "NOT" ? TLogic::kNot
                         : TLogic::kNone;
}

bool IsComparison(TFastOp op) { return op >= TFastOp::kLess && op <= TFastOp::kGreaterEqual; }

}  // namespace

bool TPassProgram::TruthCondition(const TExpr& condition) {
  if (condition.kind() == TExpr::kVar || condition.kind() == TExpr::kArrayElement) return true;
  if (condition.kind() != TExpr::kCall) return false;
  const auto& call = static_cast<const TFuncExpr&>(condition);
  return IsComparison(call.Function().FastOp) || LogicOf(call.Function()) != TLogic::kNone;
}

bool TPassProgram::AddWhileTruth(TExpr& condition) {
  int32_t* truth = NewSlot();
  int32_t* zero = NewSlot();
  if (zero == nullptr) return false;
  *zero = 0;
  pos_ = LastVisited(condition);
  if (!AddTruthOf(condition, truth, 0)) return false;
  compare_ = TFastOp::kUnEqual;
  compare_a_ = truth;
  compare_b_ = zero;
  return true;
}

bool TPassProgram::KernelTakesNow(const TFuncExpr& compare) {
  for (int j = 0; j < 2; ++j) {
    const TFusedOperand& o = compare.FusedOperand(j);
    if (o.kind == TFusedOperand::kVar &&
        (o.item->value.kind() != Value::kInteger || o.item->Type != (tsInteger | tsVar)))
      return false;
  }
  return true;
}

bool TPassProgram::AddFloatSum(TFuncExpr& node) {
  if (node.Arg(1).kind() != TExpr::kCall) return false;
  auto& sum = static_cast<TFuncExpr&>(node.Arg(1));
  TDataItem& item = node.FusedTarget();
  stores_ = true;
  TNumberSlot result;
  return sum.PlanFusedNumber() && AddCheck(TCheck::kFloat, &item) &&
         AddNumberCall(sum, 0, nullptr, item.value.FloatStorage(), result) && result.f != nullptr;
}

bool TPassProgram::IsTruthStore(const TFuncExpr& node) {
  // b := not b, b := (x > 1) and c: the truth into a variable that holds a
  // boolean now, as Ready finds it.
  if (node.Function().FastOp != TFastOp::kSet || node.ArgCount() != 2 || node.Arg(0).kind() != TExpr::kVar ||
      node.Arg(1).kind() != TExpr::kCall)
    return false;
  return LogicOf(static_cast<const TFuncExpr&>(node.Arg(1)).Function()) != TLogic::kNone &&
         static_cast<const TVarExpr&>(node.Arg(0)).Item().value.kind() == Value::kBoolean;
}

bool TPassProgram::AddTruthStore(TFuncExpr& node) {
  const auto& source = static_cast<const TFuncExpr&>(node.Arg(1));
  TDataItem& item = static_cast<TVarExpr&>(node.Arg(0)).Item();
  const int flag = AddFlag(item);
  int32_t* truth = NewSlot();
  if (flag < 0 || truth == nullptr || !AddTruth(source, truth, 0)) return false;
  stores_ = true;
  pos_ = LastVisited(source);
  if (!AddStep(TStep::kStoreBool, nullptr, truth, nullptr)) return false;
  steps_[static_cast<size_t>(step_count_ - 1)].element = static_cast<uint8_t>(flag);
  return true;
}

bool TPassProgram::AddTruth(const TFuncExpr& condition, int32_t* out, int depth) {
  if (out == nullptr || depth > kMaxSteps) return false;
  if (IsComparison(condition.Function().FastOp))
    return TextTruth(condition) ? AddTextTruth(const_cast<TFuncExpr&>(condition), out)
                                : AddComparison(condition, out, depth);
  const TLogic logic = LogicOf(condition.Function());
  if (logic == TLogic::kNone) return false;
  // Only over conditions: and, or and xor of integers work on their bits.
  const int operands = logic == TLogic::kNot ? 1 : 2;
  if (condition.ArgCount() != operands) return false;
  std::array<int32_t*, 2> truth{};
  for (int j = 0; j < operands; ++j) {
    truth[static_cast<size_t>(j)] = NewSlot();
    if (!AddTruthOf(condition.Arg(j), truth[static_cast<size_t>(j)], depth + 1)) return false;
  }
  switch (logic) {
    case TLogic::kAnd: return AddStep(TStep::kAnd, out, truth[0], truth[1]);
    case TLogic::kOr: return AddStep(TStep::kOr, out, truth[0], truth[1]);
    case TLogic::kXor: return AddStep(TStep::kXor, out, truth[0], truth[1]);
    default: return AddStep(TStep::kNot, out, truth[0], truth[0]);
  }
}

bool TPassProgram::AddTruthOf(const TExpr& condition, int32_t* out, int depth) {
  if (condition.kind() == TExpr::kCall) return AddTruth(static_cast<const TFuncExpr&>(condition), out, depth);
  if (condition.kind() == TExpr::kArrayElement)
    return AddBoolElementLoad(static_cast<const TArrayExpr&>(condition), out, depth);
  // A variable holding a boolean now, as Ready finds it.
  if (condition.kind() != TExpr::kVar || out == nullptr) return false;
  TDataItem& item = static_cast<const TVarExpr&>(condition).Item();
  if (item.value.kind() != Value::kBoolean) return false;
  const int flag = AddFlag(item);
  if (flag < 0 || !AddStep(TStep::kLoadBool, out, nullptr, nullptr)) return false;
  steps_[static_cast<size_t>(step_count_ - 1)].element = static_cast<uint8_t>(flag);
  return true;
}

bool TPassProgram::AddComparison(const TFuncExpr& condition, int32_t* out, int depth) {
  const TFastOp compare = condition.Function().FastOp;
  auto& node = const_cast<TFuncExpr&>(condition);
  node.PlanOnce();
  if (node.HasCompareKernel() && KernelTakesNow(node)) {
    const int32_t* a = Operand(node.FusedOperand(0), depth + 1);
    const int32_t* b = a == nullptr ? nullptr : Operand(node.FusedOperand(1), depth + 1);
    if (b == nullptr || !AddStep(TStep::kIs, out, a, b)) return false;
  } else {
    // Numbers of which one at least is a float now: compared as floats.
    TFuncExpr::TNumberOperand x, y;
    TNumberSlot a, b;
    if (condition.ArgCount() != 2 || !TFuncExpr::PlanNumberOperandOf(node.Arg(0), x) ||
        !TFuncExpr::PlanNumberOperandOf(node.Arg(1), y) || !NumberOperand(x, depth + 1, a) ||
        !NumberOperand(y, depth + 1, b))
      return false;
    if (a.i != nullptr && b.i != nullptr && (a.f == nullptr || b.f == nullptr)) {
      if (!AddStep(TStep::kIs, out, a.i, b.i)) return false;
    } else {
      const double* fa = AsFloat(a);
      const double* fb = fa == nullptr ? nullptr : AsFloat(b);
      if (fb == nullptr || !AddFloatStep(TStep::kIsFloat, nullptr, fa, fb)) return false;
      steps_[static_cast<size_t>(step_count_ - 1)].out = out;
    }
  }
  steps_[static_cast<size_t>(step_count_ - 1)].element = static_cast<uint8_t>(compare);
  return true;
}

}  // namespace pgs
