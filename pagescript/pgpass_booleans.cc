// Elements of boolean arrays as loop steps, compiled for what the arrays
// hold when the program is built (Ready checks it before every burst): an
// element read as a truth (an if's condition, an operand of and, or, xor
// and not, the value of a boolean variable's Set) and an element set to a
// truth. The steps take truths only, which the element nodes store
// unconverted; an index out of bounds declines, and the node reports it.
// An array the steps write is no other value's too (the nodes copy a
// shared one where they first write it) and of a variable of boolean type,
// as the nodes check before they write.
#include "pagescript/pgpass.h"

namespace pgs {

bool TPassProgram::HoldsBooleans(const TArrayExpr& element) {
  const TDataItem& item = element.Item();
  return item.Defined() && item.value.kind() == Value::kArray && item.value.Array().ElementType() == tsBoolean;
}

int TPassProgram::AddBoolElement(const TArrayExpr& element, bool written, int depth) {
  // The indexes as integer operands, planned once for the element's node.
  if (!HoldsBooleans(element) || !const_cast<TArrayExpr&>(element).PlanFused()) return -1;
  const int arrays = array_count_;
  const int e = AddElement(element, written, depth);
  if (e < 0) return -1;
  const uint8_t a = elements_[static_cast<size_t>(e)].array;
  // A new entry is of booleans; one the other steps use stays theirs.
  if (a >= arrays) bool_arrays_[a].booleans = true;
  return bool_arrays_[a].booleans ? e : -1;
}

bool TPassProgram::AddBoolElementLoad(const TArrayExpr& element, int32_t* out, int depth) {
  const int e = out == nullptr ? -1 : AddBoolElement(element, false, depth + 1);
  if (e < 0 || !AddStep(TStep::kLoadBoolElement, out, nullptr, nullptr)) return false;
  steps_[static_cast<size_t>(step_count_ - 1)].element = static_cast<uint8_t>(e);
  return true;
}

bool TPassProgram::BoolElementStore(const TFuncExpr& node) {
  return node.Function().FastOp == TFastOp::kSet && node.ArgCount() == 2 &&
         node.Arg(0).kind() == TExpr::kArrayElement && HoldsBooleans(static_cast<const TArrayExpr&>(node.Arg(0)));
}

bool TPassProgram::AddBoolElementStore(TFuncExpr& node) {
  const auto& element = static_cast<const TArrayExpr&>(node.Arg(0));
  // The value first, then the element's indexes, as the node runs them.
  pos_ = LastVisited(element);
  int32_t* truth = NewSlot();
  if (truth == nullptr) return false;
  const TExpr& source = node.Arg(1);
  if (source.kind() == TExpr::kConst) {
    const Value& v = static_cast<const TConstExpr&>(source).value;
    if (v.kind() != Value::kBoolean) return false;
    *truth = v.Bool();
  } else if (!AddTruthOf(source, truth, 0)) {
    return false;
  }
  const int e = AddBoolElement(element, true, 0);
  if (e < 0 || !AddStep(TStep::kStoreBoolElement, nullptr, truth, nullptr)) return false;
  steps_[static_cast<size_t>(step_count_ - 1)].element = static_cast<uint8_t>(e);
  return true;
}

bool TPassProgram::AddElementIf(const TBodyStep& b) {
  const TArrayExpr& element = b.ElementCondition();
  pos_ = LastVisited(element);
  const int e = AddBoolElement(element, false, 0);
  if (e < 0 || !AddStep(TStep::kUnlessBoolElement, nullptr, nullptr, nullptr)) return false;
  TStep& s = steps_[static_cast<size_t>(step_count_ - 1)];
  s.element = static_cast<uint8_t>(e);
  s.target = static_cast<uint16_t>(b.other);
  return true;
}

bool TPassProgram::AddElementIfNode(const TBodyStep& b) {
  if (!AddNode(b) || !AddStep(TStep::kJump, nullptr, nullptr, nullptr)) return false;
  steps_[static_cast<size_t>(step_count_ - 1)].target = static_cast<uint16_t>(b.end);
  return true;
}

bool TPassProgram::ReadyBooleans(size_t i, const TScriptArray& array) {
  const TArray& a = arrays_[i];
  TBoolArray& b = bool_arrays_[i];
  b.read = array.Booleans();
  if (!a.written) return true;
  if ((a.item->Type & tsBoolean) == 0) return false;
  b.write = a.item->value.MutableArray().Booleans();
  return true;
}

}  // namespace pgs
