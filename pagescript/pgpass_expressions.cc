// Expressions compiled into steps: integer operators and their operands
// (constants, variables, elements, fused calls), number arithmetic over
// floats and integers, into slots the next steps read.
#include "pagescript/pgpass.h"

#include <algorithm>

#include "pagescript/pgcontext.h"

namespace pgs {

// Both operands are compiled before the kind is chosen. Two integers under +, - or * give one
// wrapping integer step into int_out or a new slot. Exactly one float operand gives a mixed step.
// Everything else, division included, is computed in floats. For example, 7 / 2 with integer
// operands reaches the float switch and gives 3.5.
bool TPassProgram::AddNumberCall(const TFuncExpr& call, int depth, int32_t* int_out, double* float_out,
                                 TNumberSlot& out) {
  if (call.NumberOp() == TFuncExpr::kNumberFunction) return AddNumberFunction(call, depth, int_out, float_out, out);
  if (call.NumberOp() == TFuncExpr::kNumberNegate) return AddNegate(call, depth, int_out, float_out, out);
  TNumberSlot a, b;
  if (depth > kMaxSteps || !NumberOperand(call.NumberOperand(0), depth + 1, a) ||
      !NumberOperand(call.NumberOperand(1), depth + 1, b))
    return false;
  const TFuncExpr::TNumberOp op = call.NumberOp();
  // An integer constant carries both slots, so x + 1 with an integer x stays integer. With 1.5 in
  // its place, b has no integer slot and the mixed branch takes it.
  if (a.i != nullptr && b.i != nullptr && op != TFuncExpr::kNumberDivide) {
    // Two integers wrap to an integer.
    int32_t* result = int_out != nullptr ? int_out : NewSlot();
    out = {result, nullptr};
    const TStep::Op step = op == TFuncExpr::kNumberAdd ? TStep::kAdd : op == TFuncExpr::kNumberSub ? TStep::kSub : TStep::kMul;
    return result != nullptr && AddStep(step, result, a.i, b.i);
  }
  // True only when one side lacks a float slot. The integer is then read where it stands, with no
  // conversion step of its own.
  if ((a.f == nullptr) != (b.f == nullptr)) {
    double* result = float_out != nullptr ? float_out : NewFloatSlot();
    out = {nullptr, result};
    return result != nullptr && AddMixedNumber(op, result, a, b);
  }
  const double* x = AsFloat(a);
  // If x could not be made, y is not attempted, so a failed first conversion adds no second step.
  const double* y = x == nullptr ? nullptr : AsFloat(b);
  double* result = float_out != nullptr ? float_out : NewFloatSlot();
  out = {nullptr, result};
  if (y == nullptr || result == nullptr) return false;
  switch (op) {
    case TFuncExpr::kNumberAdd: return AddFloatStep(TStep::kFloatAdd, result, x, y);
    case TFuncExpr::kNumberSub: return AddFloatStep(TStep::kFloatSub, result, x, y);
    case TFuncExpr::kNumberMul: return AddFloatStep(TStep::kFloatMul, result, x, y);
    // The remaining op is division, which always yields a float even for two integers.
    default: return AddFloatStep(TStep::kFloatDivide, result, x, y);
  }
}

// Fills out with an integer slot, a float slot or both, according to what the operand holds when
// the program is built.
bool TPassProgram::NumberOperand(const TFuncExpr::TNumberOperand& o, int depth, TNumberSlot& out) {
  switch (o.kind) {
    case TFuncExpr::TNumberOperand::kInteger:
      // Falls out of the switch to the tail, which gives the constant both an integer and a float
      // slot.
      if (o.integer.kind == TFuncExpr::TFusedOperand::kConst) break;
      if (o.integer.kind == TFuncExpr::TFusedOperand::kCall && FloatsNow(*o.integer.call)) {
        // The fused call is planned again as a number expression before it is compiled, since one
        // of its operands holds floats now.
        auto& call = const_cast<TFuncExpr&>(*o.integer.call);
        return call.PlanFusedNumber() && AddNumberCall(call, depth, nullptr, nullptr, out);
      }
      if (o.integer.kind == TFuncExpr::TFusedOperand::kElement && HoldsFloats(*o.integer.element))
        return FloatElementOperand(*o.integer.element, depth, out);
      out = {Operand(o.integer, depth), nullptr};
      return out.i != nullptr;
    case TFuncExpr::TNumberOperand::kReal: return FloatConstant(o.real, out);

    case TFuncExpr::TNumberOperand::kVar: {
      // Of the type it holds now.
      const TDataItem& item = *o.item;
      // The recorded check ties the program to the variable's current kind. A variable that is
      // neither integer nor float fails at the float branch below.
      if (item.value.kind() == Value::kInteger) {
        out = {item.value.IntStorage(), nullptr};
        return AddCheck(TCheck::kInteger, &item);
      }
      out = {nullptr, item.value.FloatStorage()};
      return item.value.kind() == Value::kFloat && AddCheck(TCheck::kFloat, &item);
    }
    case TFuncExpr::TNumberOperand::kCall: return AddNumberCall(*o.call, depth, nullptr, nullptr, out);
  }
  // An integer constant is both: a float step reads its float, made now.
  int32_t* slot = NewSlot();
  if (slot == nullptr) return false;
  *slot = o.integer.constant;
  TNumberSlot as_float;
  if (!FloatConstant(o.integer.constant, as_float)) return false;
  out = {slot, as_float.f};
  return true;
}

bool TPassProgram::FloatConstant(double x, TNumberSlot& out) {
  double* slot = NewFloatSlot();
  if (slot == nullptr) return false;
  *slot = x;
  out = {nullptr, slot};
  return true;
}

// Returns n's float slot when it has one. Otherwise it returns a new slot filled by a kToFloat
// step from the integer, or nullptr if a slot or step cannot be had.
const double* TPassProgram::AsFloat(const TNumberSlot& n) {
  if (n.f != nullptr) return n.f;
  double* slot = NewFloatSlot();
  if (slot == nullptr || !AddFloatStep(TStep::kToFloat, slot, nullptr, nullptr)) return nullptr;
  // AddFloatStep takes only float pointers, so the integer source is set on the step just added.
  steps_[static_cast<size_t>(step_count_ - 1)].a = n.i;
  return slot;
}

// Integer elements only: an array entry already taken by float or boolean steps is refused. A
// kStore marks its array as written.
bool TPassProgram::AddElementStep(TStep::Op op, const TArrayExpr& element, int32_t* out, const int32_t* value,
                                  int depth) {
  const int e = AddElement(element, op == TStep::kStore, depth);
  if (e < 0 || float_arrays_[elements_[static_cast<size_t>(e)].array].floats ||
      bool_arrays_[elements_[static_cast<size_t>(e)].array].booleans || !AddStep(op, out, value, nullptr))
    return false;
  steps_[static_cast<size_t>(step_count_ - 1)].element = static_cast<uint8_t>(e);
  return true;
}

// Returns the element's index, or -1. Each array item gets one shared entry, and every element of
// it must use the same number of indexes.
int TPassProgram::AddElement(const TArrayExpr& element, bool written, int depth) {
  const size_t dims = element.Indexes().size();
  if (dims > TArrayExpr::kMaxFusedIndexes) return -1;
  TElement e{};
  e.dims = static_cast<uint8_t>(dims);
  // The indexes may hold elements themselves.
  for (size_t d = 0; d < dims; ++d)
    if ((e.index[d] = Operand(element.FusedIndex(d), depth + 1)) == nullptr) return -1;
  if (element_count_ == kMaxElements) return -1;
  // One entry per array, written or read.
  TDataItem* item = &element.Item();
  // An array of texts has text steps of its own: taken as numbers, it
  // would never be ready.
  if (item->Defined() && item->value.kind() == Value::kArray && item->value.Array().ElementType() == tsString)
    return -1;
  int a = 0;
  while (a < array_count_ && arrays_[static_cast<size_t>(a)].item != item) ++a;
  if (a == array_count_) {
    if (array_count_ == kMaxArrays) return -1;
    // A new entry starts with its boolean marks cleared.
    bool_arrays_[static_cast<size_t>(array_count_)] = {};
    arrays_[static_cast<size_t>(array_count_++)] = {item, false, static_cast<int>(dims), nullptr, nullptr, {}, {}};
  }
  TArray& array = arrays_[static_cast<size_t>(a)];
  if (array.dims != static_cast<int>(dims)) return -1;  // never of both shapes at once
  array.written = array.written || written;
  e.array = static_cast<uint8_t>(a);
  elements_[static_cast<size_t>(element_count_)] = e;
  return element_count_++;
}

// The right operand is compiled only after the left one succeeds, keeping the steps in evaluation
// order.
bool TPassProgram::AddOperator(const TFuncExpr& node, int32_t* out, int depth) {
  const int32_t* a = Operand(node.FusedOperand(0), depth + 1);
  const int32_t* b = a == nullptr ? nullptr : Operand(node.FusedOperand(1), depth + 1);
  if (b == nullptr) return false;
  // A constant divisor other than 0 and -1 never makes a division raise.
  const TFuncExpr::TFusedOperand& divisor = node.FusedOperand(1);
  // 0 would divide by zero, and -1 can overflow for the smallest int32_t. So x div 4 gets kDiv,
  // while x div y or x div -1 gets kDivChecked.
  const bool safe = divisor.kind == TFuncExpr::TFusedOperand::kConst && divisor.constant != 0 && divisor.constant != -1;
  switch (node.Function().FastOp) {
    case TFastOp::kAdd: return AddStep(TStep::kAdd, out, a, b);
    case TFastOp::kSub: return AddStep(TStep::kSub, out, a, b);
    case TFastOp::kMul: return AddStep(TStep::kMul, out, a, b);
    case TFastOp::kDiv: return AddStep(safe ? TStep::kDiv : TStep::kDivChecked, out, a, b);
    case TFastOp::kMod: return AddStep(safe ? TStep::kMod : TStep::kModChecked, out, a, b);
    // Any other fast operation cannot be compiled here.
    default: return false;
  }
}

// Returns the int32_t slot the steps read for o, or nullptr. The depth cap bounds the recursion
// through nested calls and indexes.
const int32_t* TPassProgram::Operand(const TFuncExpr::TFusedOperand& o, int depth) {
  if (depth > kMaxSteps) return nullptr;
  switch (o.kind) {
    case TFuncExpr::TFusedOperand::kConst: {
      int32_t* slot = NewSlot();
      // The constant is written into the slot once, while building; no step rewrites it.
      if (slot != nullptr) *slot = o.constant;
      return slot;
    }
    case TFuncExpr::TFusedOperand::kVar:
      // A variable is read directly from its own storage, guarded by an integer check.
      return AddCheck(TCheck::kInteger, o.item) ? o.item->value.IntStorage() : nullptr;
    case TFuncExpr::TFusedOperand::kCall: break;
    case TFuncExpr::TFusedOperand::kElement: {
      // Each use of an element loads it into its own temporary.
      int32_t* temporary = NewSlot();
      return temporary != nullptr && AddElementStep(TStep::kLoad, *o.element, temporary, nullptr, depth) ? temporary
                                                                                                       : nullptr;
    }
  }
  const TFuncExpr& call = *o.call;
  if (call.Function().FastOp == TFastOp::kLength) {
    // The length of a text constant was taken when the call was planned.
    const TFuncExpr::TFusedOperand& text = call.FusedOperand(0);
    if (text.kind == TFuncExpr::TFusedOperand::kConst) return Operand(text, depth);
    // The length of a text element is produced by the text element steps.
    if (text.kind == TFuncExpr::TFusedOperand::kElement) return TextElementLength(*text.element);
    // Read on every pass: a call or an append may give the variable
    // another text.
    int32_t* slot = NewSlot();
    if (slot == nullptr || !AddCheck(TCheck::kText, text.item) || !AddStep(TStep::kLength, slot, nullptr, nullptr))
      return nullptr;
    // The length step reads the variable named on it at run time.
    steps_[static_cast<size_t>(step_count_ - 1)].item = text.item;
    return slot;
  }
  // Any other fused call is an integer operator writing into a temporary.
  int32_t* temporary = NewSlot();
  return temporary != nullptr && AddOperator(call, temporary, depth) ? temporary : nullptr;
}

}  // namespace pgs
