// Elements of float arrays, boolean variables, the numeric built-ins
// (Round, Trunc, Abs, Int, Frac, Sqr, Sqrt, Sin, Cos, Tan, Exp, Ln) and arithmetic of an integer
// with a float as loop steps, compiled for what the arrays and variables
// hold when the program is built (Ready checks it before every burst). A float element is read into a float slot
// and written from a float result, as the element nodes take floats only;
// an index out of bounds declines, and the node reports it. A boolean
// variable is read and written where its value stands: a Set of a boolean
// constant, of a comparison of integers or of another boolean variable, and
// an if whose condition is the variable. A numeric built-in takes its
// number as a float and declines where the function raises (a result
// beyond 64 bits, or no finite number), as the kernels do.
#include "pagescript/pgpass.h"

#include <utility>

#include "pagescript/pgcontext.h"

namespace pgs {

bool TPassProgram::HoldsFloats(const TArrayExpr& element) {
  const TDataItem& item = element.Item();
  return item.Defined() && item.value.kind() == Value::kArray && item.value.Array().ElementType() == tsFloat;
}

int TPassProgram::AddFloatElement(const TArrayExpr& element, bool written, int depth) {
  const int arrays = array_count_;
  const int e = AddElement(element, written, depth);
  if (e < 0) return -1;
  TFloatArray& array = float_arrays_[elements_[static_cast<size_t>(e)].array];
  // A new entry is of floats; one the integer steps use stays theirs.
  if (elements_[static_cast<size_t>(e)].array >= arrays) array.floats = true;
  return array.floats ? e : -1;
}

bool TPassProgram::FloatElementOperand(const TArrayExpr& element, int depth, TNumberSlot& out) {
  double* slot = NewFloatSlot();
  const int e = slot == nullptr ? -1 : AddFloatElement(element, false, depth);
  if (e < 0 || !AddFloatStep(TStep::kLoadFloat, slot, nullptr, nullptr)) return false;
  steps_[static_cast<size_t>(step_count_ - 1)].element = static_cast<uint8_t>(e);
  out = {nullptr, slot};
  return true;
}

bool TPassProgram::AddFloatElementStore(TFuncExpr& node) {
  const TArrayExpr& element = *node.FusedOperand(0).element;
  if (!HoldsFloats(element)) return false;
  // The value first, then the element's indexes, as the nodes run them. A
  // float element takes a float only: an integer result is the node's to
  // report.
  TFuncExpr::TNumberOperand source;
  TNumberSlot value;
  if (node.IsElementNumberStore())
    source = node.NumberOperand(1);
  else if (!TFuncExpr::PlanNumberOperandOf(node.Arg(1), source))
    return false;
  if (!NumberOperand(source, 0, value) || value.i != nullptr) return false;
  const int e = AddFloatElement(element, true, 0);
  if (e < 0 || !AddFloatStep(TStep::kStoreFloat, nullptr, value.f, nullptr)) return false;
  steps_[static_cast<size_t>(step_count_ - 1)].element = static_cast<uint8_t>(e);
  return true;
}

bool TPassProgram::AddFloatStore(TFuncExpr& node) {
  if (node.Function().FastOp != TFastOp::kSet) return false;
  TDataItem& item = node.FusedTarget();
  double* const out = item.value.FloatStorage();
  if (!AddCheck(TCheck::kFloat, &item)) return false;
  stores_ = true;
  TNumberSlot value;
  TExpr& source = node.Arg(1);
  // A float variable takes a float only; arithmetic straight into it.
  if (source.kind() == TExpr::kCall) {
    auto& call = static_cast<TFuncExpr&>(source);
    return call.PlanFusedNumber() && AddNumberCall(call, 0, nullptr, out, value) && value.f == out;
  }
  TFuncExpr::TNumberOperand operand;
  TNumberSlot one;
  if (!TFuncExpr::PlanNumberOperandOf(source, operand) || !NumberOperand(operand, 0, value) || value.i != nullptr ||
      !FloatConstant(1.0, one))
    return false;
  // Copied as x * 1, which keeps the sign of a zero and declines for a
  // value that is no finite number: the node copies that.
  return AddFloatStep(TStep::kFloatMul, out, value.f, one.f);
}

bool TPassProgram::AddFloatConstantStore(TFuncExpr& node) {
  if (node.Function().FastOp != TFastOp::kSet || node.ArgCount() != 2 || node.Arg(0).kind() != TExpr::kVar ||
      node.Arg(1).kind() != TExpr::kConst)
    return false;
  const Value& constant = static_cast<const TConstExpr&>(node.Arg(1)).value;
  TDataItem& item = static_cast<TVarExpr&>(node.Arg(0)).Item();
  if (constant.kind() != Value::kFloat) return false;
  // The node gives the variable the float: it holds one after a pass.
  if (item.value.kind() != Value::kFloat) {
    provisional_ = true;
    return false;
  }
  // Nothing below the Set is visited: the run position stays on it.
  pos_ = &node.Pos;
  TNumberSlot value, one;
  if (!AddCheck(TCheck::kFloat, &item) || !FloatConstant(constant.Float(), value) || !FloatConstant(1.0, one))
    return false;
  stores_ = true;
  return AddFloatStep(TStep::kFloatMul, item.value.FloatStorage(), value.f, one.f);
}

int TPassProgram::AddFlag(TDataItem& item) {
  if (!AddCheck(TCheck::kBoolean, &item)) return -1;
  bool* const storage = item.value.BoolStorage();
  for (int i = 0; i < flag_count_; ++i)
    if (flags_[static_cast<size_t>(i)] == storage) return i;
  if (flag_count_ == kMaxFlags) return -1;
  flags_[static_cast<size_t>(flag_count_)] = storage;
  return flag_count_++;
}

bool TPassProgram::AddBoolStore(TFuncExpr& node) {
  if (node.Function().FastOp != TFastOp::kSet) return false;
  const int flag = AddFlag(node.FusedTarget());
  int32_t* truth = NewSlot();
  if (flag < 0 || truth == nullptr) return false;
  stores_ = true;
  const TExpr& source = node.Arg(1);
  if (node.IsBoolStore() && node.BoolSource() != nullptr) {
    const TFuncExpr& compare = *node.BoolSource();
    const int32_t* a = Operand(compare.FusedOperand(0), 0);
    const int32_t* b = a == nullptr ? nullptr : Operand(compare.FusedOperand(1), 0);
    if (b == nullptr || !AddStep(TStep::kTruth, truth, a, b)) return false;
    steps_[static_cast<size_t>(step_count_ - 1)].element =
        static_cast<uint8_t>(static_cast<int>(compare.Function().FastOp) - static_cast<int>(TFastOp::kLess));
  } else if (node.IsBoolStore()) {
    *truth = static_cast<const TConstExpr&>(source).value.Bool();
  } else if (source.kind() == TExpr::kVar) {
    const int other = AddFlag(static_cast<const TVarExpr&>(source).Item());
    if (other < 0 || !AddStep(TStep::kLoadBool, truth, nullptr, nullptr)) return false;
    steps_[static_cast<size_t>(step_count_ - 1)].element = static_cast<uint8_t>(other);
  } else if (source.kind() != TExpr::kArrayElement ||
             !AddBoolElementLoad(static_cast<const TArrayExpr&>(source), truth, 0)) {
    return false;
  }
  if (!AddStep(TStep::kStoreBool, nullptr, truth, nullptr)) return false;
  steps_[static_cast<size_t>(step_count_ - 1)].element = static_cast<uint8_t>(flag);
  return true;
}

bool TPassProgram::AddFlagIf(const TBodyStep& b) {
  const int flag = AddFlag(b.Flag());
  if (flag < 0 || !AddStep(TStep::kUnlessFlag, nullptr, nullptr, nullptr)) return false;
  TStep& s = steps_[static_cast<size_t>(step_count_ - 1)];
  s.element = static_cast<uint8_t>(flag);
  s.target = static_cast<uint16_t>(b.other);
  return true;
}

bool TPassProgram::AddNumberFunction(const TFuncExpr& call, int depth, int32_t* int_out, double* float_out,
                                     TNumberSlot& out) {
  // The function takes its numbers as floats, of whichever type they bind.
  const TNumberFunc f = call.Function().NumberFunc;
  const double* x[2] = {};
  for (int j = 0; j < NumberFuncArity(f); ++j) {
    TNumberSlot a;
    if (depth > kMaxSteps || !NumberOperand(call.NumberOperand(j), depth + 1, a) ||
        (call.FloatArgumentOnly(j) && a.f == nullptr) || (x[j] = AsFloat(a)) == nullptr)
      return false;
  }
  if (f == TNumberFunc::kRound || f == TNumberFunc::kTrunc) {
    int32_t* result = int_out != nullptr ? int_out : NewSlot();
    out = {result, nullptr};
    if (result == nullptr ||
        !AddFloatStep(f == TNumberFunc::kRound ? TStep::kRound : TStep::kTrunc, nullptr, x[0], nullptr))
      return false;
    steps_[static_cast<size_t>(step_count_ - 1)].out = result;
    return true;
  }
  double* result = float_out != nullptr ? float_out : NewFloatSlot();
  out = {nullptr, result};
  const TStep::Op op = NumberFuncArity(f) == 2 ? TStep::kFloatFunctionOfTwo : TStep::kFloatFunction;
  if (result == nullptr || !AddFloatStep(op, result, x[0], x[1])) return false;
  steps_[static_cast<size_t>(step_count_ - 1)].element = static_cast<uint8_t>(f);
  return true;
}

bool TPassProgram::AddMixedNumber(TFuncExpr::TNumberOp op, double* result, const TNumberSlot& a,
                                  const TNumberSlot& b) {
  // The integer is read where it stands, with no step of its own making it
  // a float first.
  const bool integer_first = a.f == nullptr;
  const int operation = op - TFuncExpr::kNumberAdd;
  const auto step = static_cast<TStep::Op>((integer_first ? TStep::kIntegerAddFloat : TStep::kFloatAddInteger) + operation);
  if (!AddFloatStep(step, result, a.f, b.f)) return false;
  TStep& s = steps_[static_cast<size_t>(step_count_ - 1)];
  s.a = a.i;
  s.b = b.i;
  return true;
}

bool TPassProgram::AddNegate(const TFuncExpr& call, int depth, int32_t* int_out, double* float_out,
                             TNumberSlot& out) {
  TNumberSlot a;
  if (depth > kMaxSteps || !NumberOperand(call.NumberOperand(0), depth + 1, a)) return false;
  if (a.i != nullptr) {
    // 0 - x, wrapping as the minus does.
    int32_t* zero = NewSlot();
    int32_t* result = int_out != nullptr ? int_out : NewSlot();
    out = {result, nullptr};
    if (zero == nullptr || result == nullptr) return false;
    *zero = 0;
    return AddStep(TStep::kSub, result, zero, a.i);
  }
  // x * -1, which changes the sign of a zero too (0 - x would not).
  TNumberSlot minus_one;
  double* result = float_out != nullptr ? float_out : NewFloatSlot();
  out = {nullptr, result};
  return result != nullptr && FloatConstant(-1.0, minus_one) && AddFloatStep(TStep::kFloatMul, result, a.f, minus_one.f);
}

bool TPassProgram::FloatsNow(const TFuncExpr& call) {
  if (call.Function().FastOp == TFastOp::kLength) return false;
  for (int j = 0; j < 2; ++j) {
    const TFusedOperand& o = call.FusedOperand(j);
    switch (o.kind) {
      case TFusedOperand::kConst: break;
      case TFusedOperand::kVar:
        if (o.item->value.kind() == Value::kFloat) return true;
        break;
      case TFusedOperand::kCall:
        if (FloatsNow(*o.call)) return true;
        break;
      case TFusedOperand::kElement:
        if (HoldsFloats(*o.element)) return true;
        break;
    }
  }
  return false;
}

bool TPassProgram::SameElements(size_t i, const TScriptArray& array) const {
  const TArray& a = arrays_[i];
  if (array.Dimensions() != a.dims) return false;
  if (bool_arrays_[i].booleans) return array.ElementType() == tsBoolean && array.Booleans() == bool_arrays_[i].read;
  if (float_arrays_[i].floats) return array.ElementType() == tsFloat && array.Floats() == float_arrays_[i].read;
  return array.ElementType() == tsInteger && array.Integers() == a.read;
}

bool TPassProgram::FuseFloatElement(TStep::Op op, double* out, const double* a, const double* b) {
  if (op < TStep::kFloatAdd || op > TStep::kFloatDivide || step_count_ == 0) return false;
  TStep& load = steps_[static_cast<size_t>(step_count_ - 1)];
  if (load.op != TStep::kLoadFloat || statement_of_[static_cast<size_t>(step_count_ - 1)] != statement_) return false;
  // The element's slot is read by this step alone; as the left operand of
  // + or * it may stand right.
  const bool commutes = op == TStep::kFloatAdd || op == TStep::kFloatMul;
  if (load.f_out == a && commutes && b != a) std::swap(a, b);
  if (load.f_out != b || a == b) return false;
  load.op = static_cast<TStep::Op>(TStep::kFloatAddElement + (op - TStep::kFloatAdd));
  load.f_a = a;
  load.f_out = out;
  load.pos = pos_;
  return true;
}

}  // namespace pgs
