// Statements compiled into steps: stores into variables and elements
// (integers, numbers, truths, texts by their own files), inc and dec, and
// ifs whose condition has an integer comparison's kernel.
#include "pagescript/pgpass.h"

#include <algorithm>

#include "pagescript/pgcontext.h"

namespace pgs {

bool TPassProgram::AddStatement(TFuncExpr& node) {
  // An element of texts copied from another has an integer kernel, which
  // declines it on every pass.
  // An element of booleans from a variable has an integer kernel, which
  // declines it on every pass.
  if (BoolElementStore(node)) return AddBoolElementStore(node);
  if (IsTruthStore(node)) return AddTruthStore(node);
  if (!node.HasStoreKernel() || TextElementStore(node)) return AddTextElementStore(node);
  if (!node.AppendPieces().empty()) {
    if (node.FusedTarget().value.kind() == Value::kString) return AddAppend(node);
    if (node.FusedTarget().value.kind() == Value::kFloat) return AddFloatSum(node);
    if (!node.AppendHasIntegerKernel()) return false;
  }
  const TFastOp op = node.Function().FastOp;
  const TFuncExpr::TFusedOperand& target = node.FusedOperand(0);
  if (op == TFastOp::kSet && target.kind == TFuncExpr::TFusedOperand::kElement) {
    if (node.IsElementNumberStore() || HoldsFloats(*target.element)) return AddFloatElementStore(node);
    // The value first, then the element's indexes, as the kernel reads them.
    const int32_t* value = Operand(node.FusedOperand(1), 0);
    return value != nullptr && AddElementStep(TStep::kStore, *target.element, nullptr, value, 0);
  }
  if (target.kind != TFuncExpr::TFusedOperand::kVar) return false;
  if (node.IsNumberStore()) return AddNumberStore(node);
  if (node.IsTextSet() || IsTextCopy(node)) return AddTextBuild(node);
  // A truth into a variable of another type is for the node to refuse.
  if (node.IsBoolStore() && node.FusedTarget().value.kind() != Value::kBoolean) return false;
  if (node.FusedPos() != nullptr && node.FusedTarget().value.kind() == Value::kBoolean) return AddBoolStore(node);
  if (node.FusedPos() != nullptr && node.FusedTarget().value.kind() == Value::kFloat) return AddFloatStore(node);
  TDataItem& item = node.FusedTarget();
  int32_t* const out = item.value.IntStorage();
  stores_ = true;
  if (op == TFastOp::kInc || op == TFastOp::kDec) {
    int32_t* one = NewSlot();
    if (one == nullptr) return false;
    *one = 1;
    return AddCheck(TCheck::kIntegerValue, &item) &&
           AddStep(op == TFastOp::kInc ? TStep::kAdd : TStep::kSub, out, out, one);
  }
  if (op != TFastOp::kSet) return false;
  if (node.FusedPos() == nullptr) return AddSetFromCall(node);
  const TFuncExpr::TFusedOperand& source = node.FusedOperand(1);
  if (!AddCheck(TCheck::kInteger, &item)) return false;
  if (source.kind == TFuncExpr::TFusedOperand::kCall && source.call->Function().FastOp != TFastOp::kLength)
    return AddOperator(*source.call, out, 0);
  if (source.kind == TFuncExpr::TFusedOperand::kElement)
    return AddElementStep(TStep::kLoad, *source.element, out, nullptr, 0);
  const int32_t* value = Operand(source, 0);
  return value != nullptr && AddStep(TStep::kCopy, out, value, value);
}

bool TPassProgram::AddNumberStore(TFuncExpr& node) {
  // The variable keeps the type it holds now, the result must be of it.
  TDataItem& item = node.FusedTarget();
  stores_ = true;
  TNumberSlot result;
  if (item.value.kind() == Value::kInteger)
    return AddCheck(TCheck::kInteger, &item) &&
           AddNumberCall(node.NumberSource(), 0, item.value.IntStorage(), nullptr, result) && result.i != nullptr;
  if (item.value.kind() == Value::kFloat)
    return AddCheck(TCheck::kFloat, &item) &&
           AddNumberCall(node.NumberSource(), 0, nullptr, item.value.FloatStorage(), result) && result.f != nullptr;
  return false;
}

bool TPassProgram::AddIf(const TFuncExpr& condition, int other) {
  // Texts or calls compared (an inner WHILE's condition): the comparison
  // goes on at other itself.
  if (TextTruth(condition)) return AddTextIf(const_cast<TFuncExpr&>(condition), other);
  if (!condition.HasCompareKernel() || !KernelTakesNow(condition)) {
    // Its truth into a slot, the if going on unless it is 0.
    pos_ = LastVisited(condition);
    int32_t* truth = NewSlot();
    int32_t* zero = NewSlot();
    if (zero == nullptr || !AddTruth(condition, truth, 0)) return false;
    *zero = 0;
    if (!AddStep(TStep::kUnlessUnEqual, nullptr, truth, zero)) return false;
    steps_[static_cast<size_t>(step_count_ - 1)].target = static_cast<uint16_t>(other);
    return true;
  }
  const int32_t* a = Operand(condition.FusedOperand(0), 0);
  const int32_t* b = a == nullptr ? nullptr : Operand(condition.FusedOperand(1), 0);
  if (b == nullptr) return false;
  const auto compare = static_cast<int>(condition.Function().FastOp) - static_cast<int>(TFastOp::kLess);
  if (!AddStep(static_cast<TStep::Op>(TStep::kUnlessLess + compare), nullptr, a, b)) return false;
  steps_[static_cast<size_t>(step_count_ - 1)].target = static_cast<uint16_t>(other);
  return true;
}

}  // namespace pgs
