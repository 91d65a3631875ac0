// Inner FOR and WHILE loops of a loop body as steps of the enclosing
// loop's program: entered, stepped and jumped back to in the burst, their
// passes counted toward reads of the stop flag and the deadline.
#include "pagescript/pgcontext.h"
#include "pagescript/pgpass.h"

namespace pgs {

const TScriptPos& ForEntryPos(const TFuncExpr& loop) {
  // Start, end and step are evaluated as the call's arguments, in order.
  for (int j = 3; j >= 1; --j)
    if (const TScriptPos* p = LastVisited(loop.Arg(j))) return *p;
  return loop.Pos;
}

bool TPassProgram::AddLoop(const TBodyStep& b) {
  if (loop_count_ == kMaxLoops) return false;
  TFuncExpr& node = *b.node;
  TLoop& loop = loops_[static_cast<size_t>(loop_count_)];
  loop = {nullptr, {0, 0, 1}, b.other, node.Script, 0, 0};
  if (b.condition != nullptr) {
    // A WHILE: its condition, leaving the loop when false.
    pos_ = b.condition->FusedPos();
    if (!AddIf(*b.condition, b.end)) return false;
    ++loop_count_;
    return true;
  }
  // A FOR: the variable checked as the other integer variables are, start,
  // end and step computed into the loop's range in the node's order.
  TDataItem& item = static_cast<TVarExpr&>(node.Arg(0)).Item();
  if (!AddCheck(TCheck::kInteger, &item)) return false;
  stores_ = true;
  loop.variable = item.value.IntStorage();
  pos_ = &ForEntryPos(node);
  int32_t* const bounds[] = {&loop.range.start, &loop.range.end, &loop.range.by};
  for (int j = 1; j <= 3; ++j) {
    TFusedOperand o;
    if (!TFuncExpr::PlanOperandOf(node.Arg(j), o)) return false;
    int32_t* bound = bounds[j - 1];
    if (o.kind == TFusedOperand::kConst) {
      *bound = o.constant;
      continue;
    }
    const int32_t* value = Operand(o, 0);
    if (value == nullptr || !AddStep(TStep::kCopy, bound, value, value)) return false;
  }
  if (!AddStep(TStep::kForEnter, nullptr, nullptr, nullptr)) return false;
  TStep& enter = steps_[static_cast<size_t>(step_count_ - 1)];
  enter.element = static_cast<uint8_t>(loop_count_++);
  enter.target = static_cast<uint16_t>(b.end);
  return true;
}

bool TPassProgram::AddLoopBack(const TBodyStep& b) {
  int l = 0;
  while (l < loop_count_ && loops_[static_cast<size_t>(l)].back != statement_) ++l;
  if (l == loop_count_) return false;
  pos_ = nullptr;  // the back steps leave the run position where the body did
  const bool is_for = b.condition == nullptr;
  if (!AddStep(is_for ? TStep::kForNext : TStep::kWhileBack, nullptr, nullptr, nullptr)) return false;
  TStep& back = steps_[static_cast<size_t>(step_count_ - 1)];
  back.element = static_cast<uint8_t>(l);
  // A FOR goes on with its body, a WHILE with its condition.
  back.target = static_cast<uint16_t>(is_for ? b.other + 1 : b.other);
  return true;
}

bool TPassProgram::AddContinue(const TBodyStep& b) {
  // A comparison of a slot with itself that never holds: the jump taken.
  int32_t* slot = NewSlot();
  pos_ = &b.node->Pos;
  if (slot == nullptr || !AddStep(TStep::kUnlessUnEqual, nullptr, slot, slot)) return false;
  steps_[static_cast<size_t>(step_count_ - 1)].target = static_cast<uint16_t>(b.other);
  return true;
}

bool TPassProgram::AddBreak(const TBodyStep& b) {
  // An inner loop's break jumps past the loop as a continue jumps to its
  // pass's end.
  if (b.other != 0) return AddContinue(b);
  pos_ = &b.node->Pos;
  return AddStep(TStep::kLeave, nullptr, nullptr, nullptr);
}

void TPassProgram::LinkLoops(const int* start) {
  for (int i = condition_steps_; i < step_count_; ++i) {
    TStep& s = steps_[static_cast<size_t>(i)];
    if (s.op >= TStep::kForEnter && s.op <= TStep::kWhileBack) s.target = static_cast<uint16_t>(start[s.target]);
  }
}

TPassProgram::TInnerRange TPassProgram::InnerRange(int back) const {
  for (int l = 0; l < loop_count_; ++l)
    if (loops_[static_cast<size_t>(l)].back == back) return loops_[static_cast<size_t>(l)].range;
  return {0, 0, 1};
}

}  // namespace pgs
