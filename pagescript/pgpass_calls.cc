// Calls compiled into call steps: a function's arguments computed by steps
// or read from variables and other calls, its value going nowhere, into a
// variable or a tree of operators; and the direct form a host function offers,
// bound once the arguments' types are known.
#include "pagescript/pgpass.h"

#include <algorithm>

#include "pagescript/pgcontext.h"

namespace pgs {

namespace {

// Whether a function takes a variable it may write (as Delete does). Such a
// call runs as its node: the steps' general call binds only value
// arguments into the node's slots, so one would never find the call ready,
// and the loop's whole program would be left to the nodes on every pass.
bool WritesArguments(const TFunction& fn) {
  for (const TTypes& pattern : fn.Patterns())
    for (int j = 0; j < pattern.Count(); ++j)
      if (pattern.Get(j) & tsVar) return true;
  return false;
}

// An operator on the way from a Set's value down to its call, with its
// other operand.
struct TPlannedLevel {
  TFuncExpr* op;
  bool call_first;
  TFusedOperand y;
};

// The call under source's + - * operators (planned root first into levels,
// count of them), each with a fused integer operand on its other side; null
// when source is no such tree or holds more than one call.
TFuncExpr* FindOperandCall(TFuncExpr& source, std::array<TPlannedLevel, TPassProgram::kMaxOperandLevels>& levels,
                           int& count) {
  TFuncExpr* e = &source;
  for (TFastOp op = e->Function().FastOp; op != TFastOp::kNone; op = e->Function().FastOp) {
    if ((op != TFastOp::kAdd && op != TFastOp::kSub && op != TFastOp::kMul) || e->ArgCount() != 2 ||
        count == TPassProgram::kMaxOperandLevels)
      return nullptr;
    TPlannedLevel& l = levels[static_cast<size_t>(count++)];
    l.op = e;
    TExpr& a = e->Arg(0);
    TExpr& b = e->Arg(1);
    if (b.kind() == TExpr::kCall && TFuncExpr::PlanOperandOf(a, l.y)) {
      l.call_first = false;
      e = &static_cast<TFuncExpr&>(b);
    } else if (a.kind() == TExpr::kCall && TFuncExpr::PlanOperandOf(b, l.y)) {
      l.call_first = true;
      e = &static_cast<TFuncExpr&>(a);
    } else {
      return nullptr;
    }
  }
  return e;
}

}  // namespace

bool TPassProgram::AddSetFromCall(TFuncExpr& node) {
  if (TextBuildShape(node)) return AddTextBuild(node);
  if (node.SourceCall() == nullptr) return false;
  TFuncExpr& source = *node.SourceCall();
  if (source.Function().FastOp == TFastOp::kNone) return AddCall(source, TCall::kVariable, &node, 0) >= 0;
  // x := an integer operator tree over one call giving integers, as the
  // operators compute it.
  std::array<TPlannedLevel, kMaxOperandLevels> planned;
  int count = 0;
  TFuncExpr* call = FindOperandCall(source, planned, count);
  if (call == nullptr || call->Function().ResultType() != tsInteger) return false;
  // An operand the node reads after the call is read before it only from
  // a function that changes nothing (or as a constant): a failure there
  // runs the statement as its node, which calls and then fails as it would.
  for (int k = 0; k < count; ++k) {
    const TPlannedLevel& p = planned[static_cast<size_t>(k)];
    if (p.call_first && p.y.kind != TFusedOperand::kConst && !call->Function().ReadsArgumentsOnly) return false;
  }
  std::array<TOperandLevel, kMaxOperandLevels> levels;
  for (int k = 0; k < count; ++k) {
    // Innermost first, as they operate on the call's value.
    const TPlannedLevel& p = planned[static_cast<size_t>(count - 1 - k)];
    TOperandLevel& l = levels[static_cast<size_t>(k)];
    l = {p.op, p.op->Function().FastOp, p.call_first, Operand(p.y, 0), NewSlot()};
    if (l.y == nullptr || l.first == nullptr) return false;
  }
  const int c = AddCall(*call, TCall::kOperand, &node, 0);
  if (c < 0) return false;
  TCall& record = calls_[static_cast<size_t>(c)];
  record.levels = levels;
  record.level_count = static_cast<uint8_t>(count);
  TDataItem& item = node.FusedTarget();
  record.out = item.value.IntStorage();
  stores_ = true;
  return AddCheck(TCheck::kInteger, &item);
}

int TPassProgram::AddCall(TFuncExpr& call, TCall::Goes goes, TFuncExpr* set, int depth) {
  const TFunction& fn = call.Function();
  const bool reads_only = fn.ReadsArgumentsOnly;
  // A function that may change anything is called only where the steps
  // can look again right after it.
  if (!Callable(fn) || WritesArguments(fn) || (!reads_only && goes == TCall::kArgument) ||
      call.ArgCount() > kMaxCallArgs || call_count_ == kMaxCalls || depth > kMaxSteps)
    return -1;
  call.PrepareForSteps();
  const int index = call_count_++;
  TCall& c = calls_[static_cast<size_t>(index)];
  c.node = &call;
  c.goes = goes;
  c.reads_only = reads_only;
  c.arg_count = 0;
  c.in_place = false;
  c.runs_direct = false;
  c.build = -1;
  c.next = statement_ + 1;
  c.pos = LastVisited(call);
  c.set = set;
  ctx_ = call.Script;
  for (int j = 0; j < call.ArgCount(); ++j)
    if (!AddCallArg(c, j, depth)) return -1;
  c.integers = true;
  for (int j = 0; j < c.arg_count; ++j)
    c.integers = c.integers && c.args[static_cast<size_t>(j)].kind == TCallArg::kInteger;
  if (!AddStep(TStep::kCall, nullptr, nullptr, nullptr)) return -1;
  steps_[static_cast<size_t>(step_count_ - 1)].element = static_cast<uint8_t>(index);
  called_ = true;
  return index;
}

bool TPassProgram::AddCallArg(TCall& c, int j, int depth) {
  TExpr& a = c.node->Arg(j);
  if (a.kind() == TExpr::kConst) return true;
  TCallArg& arg = c.args[c.arg_count++];
  arg = {TCallArg::kInteger, 0, &c.node->Slot(j), nullptr, nullptr, nullptr, 0};
  switch (a.kind()) {
    case TExpr::kConst: break;
    case TExpr::kVar:
      arg.kind = TCallArg::kVariable;
      arg.item = &static_cast<TVarExpr&>(a).Item();
      c.in_place = c.in_place || c.reads_only;
      return AddCheck(TCheck::kValue, arg.item);
    case TExpr::kArrayElement:
      if (c.reads_only && AddTextElementArg(arg, a)) return true;
      break;
    case TExpr::kCall: break;
  }
  TFusedOperand integer;
  if (TFuncExpr::PlanOperandOf(a, integer)) {
    arg.kind = TCallArg::kInteger;
    return (arg.i = Operand(integer, depth + 1)) != nullptr;
  }
  if (a.kind() != TExpr::kCall) return false;
  auto& call = static_cast<TFuncExpr&>(a);
  if (call.PlanFusedNumber()) {
    TFuncExpr::TNumberOperand number;
    number.kind = TFuncExpr::TNumberOperand::kCall;
    number.call = &call;
    TNumberSlot result;
    if (!NumberOperand(number, depth + 1, result)) return false;
    arg.kind = result.i != nullptr ? TCallArg::kInteger : TCallArg::kFloat;
    arg.i = result.i;
    arg.f = result.f;
    return true;
  }
  // Only a function that reads its arguments takes another's result: the
  // inner one may change nothing the outer one reads.
  if (!c.reads_only) return false;
  const int inner = AddCall(call, TCall::kArgument, nullptr, depth + 1);
  if (inner < 0) return false;
  arg.kind = TCallArg::kCall;
  arg.call = static_cast<uint8_t>(inner);
  return true;
}

void TPassProgram::BindDirect(TCall& c) {
  c.runs_direct = false;
  c.slot_text_count = 0;
  const TFunction& fn = c.node->Function();
  // A text goes into a text variable's buffer or the call's own value.
  const bool text = fn.Direct.text != nullptr;
  if (!fn.Direct || c.goes == TCall::kNowhere || (text && c.goes == TCall::kOperand) || !DirectPattern(c)) return;
  const TTypes& pattern = fn.Patterns().back();
  int evaluated = 0;
  for (int j = 0; j < pattern.Count(); ++j) {
    const TTypeSet type = pattern.Get(j);
    const TExpr& e = c.node->Arg(j);
    // The argument's value, or an integer the steps computed.
    const Value* v = nullptr;
    if (e.kind() == TExpr::kConst) {
      v = &static_cast<const TConstExpr&>(e).value;
    } else {
      const TCallArg& a = c.args[static_cast<size_t>(evaluated++)];
      switch (a.kind) {
        case TCallArg::kInteger: v = nullptr; break;
        case TCallArg::kFloat: return;
        case TCallArg::kVariable: v = &a.item->value; break;
        case TCallArg::kText:
          // Bound on every run, to the element the pass reads.
          if (type != tsString) return;
          c.slot_texts[c.slot_text_count++] = {static_cast<uint8_t>(j), a.text};
          continue;
        case TCallArg::kCall: {
          // Another call's value is of the type its direct form gives.
          const TCall& inner = calls_[a.call];
          if (!inner.runs_direct) return;
          v = &inner.result;
          break;
        }
      }
      if (v == nullptr) {
        if (type != tsInteger) return;
        c.direct_args[static_cast<size_t>(j)].i = a.i;
        continue;
      }
    }
    if (!BindDirectArg(type, *v, c.direct_args[static_cast<size_t>(j)])) return;
  }
  // The call's own value holds a result of the form's type from now on.
  if (text) {
    if (c.result.kind() != Value::kString) c.result = std::string();
  } else {
    c.result.SetInt(0);
  }
  c.direct = fn.Direct;
  c.runs_direct = true;
}

bool TPassProgram::DirectPattern(const TCall& c) {
  const std::vector<TTypes>& patterns = c.node->Function().Patterns();
  const int count = c.node->ArgCount();
  if (patterns.back().Count() != count) return false;
  return std::none_of(patterns.begin(), patterns.end() - 1, [count](const TTypes& p) { return p.Count() == count; });
}

}  // namespace pgs
