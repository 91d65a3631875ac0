// A loop body's statement list compiled into one program of steps: each
// statement by its kind, the jumps between them linked, the runners
// picked; the checks a program asks of the run before it is entered, and
// the slots and steps it is made of.
#include "pagescript/pgpass.h"

#include <algorithm>

#include "pagescript/pgcontext.h"

namespace pgs {

// Chooses how the loop's condition is compiled. A call whose compare kernel can take its operands
// now is kept as compare_ with two planned operands, and no step is added for it. A text truth
// goes to AddTextCondition. Anything else becomes the steps of its truth. The result is false when
// either operand cannot be planned; the second is tried only after the first succeeds.
bool TPassProgram::AddCondition(TExpr& e) {
  // A comparison of integers or texts as its kernel takes it; else the
  // steps of its truth.
  TFuncExpr* condition = e.kind() == TExpr::kCall ? static_cast<TFuncExpr*>(&e) : nullptr;
  // The call is dropped to the general path when it is not a text truth and it has no compare
  // kernel or its kernel cannot take the operands now.
  if (condition != nullptr && !TextTruth(*condition) &&
      (!condition->HasCompareKernel() || !KernelTakesNow(*condition)))
    condition = nullptr;
  if (condition == nullptr) return AddWhileTruth(e);
  if (TextTruth(*condition)) return AddTextCondition(*condition);
  compare_ = condition->Function().FastOp;
  pos_ = condition->FusedPos();
  compare_a_ = Operand(condition->FusedOperand(0), 0);
  compare_b_ = compare_a_ == nullptr ? nullptr : Operand(condition->FusedOperand(1), 0);
  return compare_b_ != nullptr;
}

// These ops hold a body statement index in target, which Build later turns into a step index. The
// range test depends on the enum placing kUnlessLess through kJump together.
bool TPassProgram::JumpsToStatement(TStep::Op op) {
  return (op >= TStep::kUnlessLess && op <= TStep::kJump) || op == TStep::kTextCompare ||
         op == TStep::kUnlessFlag || op == TStep::kTextElementCompare || op == TStep::kUnlessBoolElement;
}

// The condition's steps come first and condition_steps_ marks where the body begins. Each
// statement is then compiled, falling back to running as its node where nodes_ allows. After that
// the statement-index targets are remapped, loops and writes are linked, runners are picked and
// the end step is written. Any statement that neither compiles nor falls back makes the whole
// program decline.
bool TPassProgram::Build(TExpr* while_condition, const TBodyStep* body, int count) {
  if (while_condition != nullptr && !AddCondition(*while_condition)) return false;
  // kWhileTest is added only when the condition left steps behind. A kernel comparison adds none
  // here.
  if (while_condition != nullptr && step_count_ > 0 && !AddStep(TStep::kWhileTest, nullptr, nullptr, nullptr))
    return false;
  condition_steps_ = step_count_;
  // start has kMaxStatements + 1 entries, so start[count] still fits for the end entry.
  if (count > kMaxStatements) return false;
  // Where each body step's program steps begin, for the jumps.
  std::array<int, kMaxStatements + 1> start{};
  for (statement_ = 0; statement_ < count; ++statement_) {
    const TBodyStep& b = body[statement_];
    start[static_cast<size_t>(statement_)] = step_count_;
    called_ = false;
    // A failed attempt is undone back to this mark, so the next attempt or the node fallback
    // starts from a clean step list.
    const TMark mark = Mark();
    bool added = false;
    switch (b.kind) {
      case TBodyStep::kStore:
        pos_ = b.node->FusedPos();
        added = AddStatement(*b.node);
        break;
      case TBodyStep::kIf:
        pos_ = b.condition->FusedPos();
        if (b.condition->HasCompareKernel() && !b.condition->IsTextComparison() && !HoldsText(*b.condition)) {
          added = AddIf(*b.condition, b.other);
        } else {
          // Texts or calls compared; else and, or, xor and not over
          // comparisons.
          added = AddTextIf(*b.condition, b.other);
          // AddTextIf may have added steps and moved pos_ before declining, so both are reset
          // before AddIf tries.
          if (!added) {
            Rewind(mark);
            pos_ = b.condition->FusedPos();
            added = AddIf(*b.condition, b.other);
          }
        }
        break;
      case TBodyStep::kJump:
        added = AddStep(TStep::kJump, nullptr, nullptr, nullptr);
        // b.other is still a statement index at this point; the loop after the statements remaps
        // it.
        if (added) steps_[static_cast<size_t>(step_count_ - 1)].target = static_cast<uint16_t>(b.other);
        break;
      case TBodyStep::kNothing:
        pos_ = &b.node->Pos;
        added = AddStep(TStep::kNothing, nullptr, nullptr, nullptr);
        break;
      case TBodyStep::kCall:
        pos_ = nullptr;
        added = AddCall(*b.node, TCall::kNowhere, nullptr, 0) >= 0;
        break;
      case TBodyStep::kLoop: added = AddLoop(b); break;
      case TBodyStep::kLoopBack: added = AddLoopBack(b); break;
      case TBodyStep::kIfFlag:
        pos_ = &b.node->Arg(0).Pos;
        added = AddFlagIf(b);
        break;
      case TBodyStep::kNode: added = AddFloatConstantStore(*b.node); break;
      case TBodyStep::kIfElement: added = AddElementIf(b); break;
      case TBodyStep::kContinue: added = AddContinue(b); break;
      case TBodyStep::kBreak: added = AddBreak(b); break;
    }
    // Undoes the failed steps and runs the statement as its node instead. provisional_ is set once
    // any store, if or element if has fallen back this way.
    if (!added && nodes_) {
      Rewind(mark);
      provisional_ = provisional_ || b.kind == TBodyStep::kStore || b.kind == TBodyStep::kIf ||
                     b.kind == TBodyStep::kIfElement;
      // Inner loops, their back steps and flag ifs have steps of their
      // own between them: they compile or the whole program declines.
      const bool as_node = b.kind == TBodyStep::kStore || b.kind == TBodyStep::kCall ||
                           b.kind == TBodyStep::kNothing || b.kind == TBodyStep::kNode;
      // Loops, back steps, flag ifs, continue and break reach this point with as_node false, so
      // added stays false and Build fails.
      added = b.kind == TBodyStep::kIf          ? AddNodeIf(b)
              : b.kind == TBodyStep::kIfElement ? AddElementIfNode(b)
                                                : as_node && AddNode(b);
    }
    if (!added) return false;
  }
  if (for_variable_ != nullptr && !AddForVariableCheck()) return false;
  // A jump to the statement after the last one lands here, on the step EndPasses writes.
  start[static_cast<size_t>(count)] = step_count_;
  // Only steps from the body on are remapped. For example, if statement 3 begins at step 7, a
  // kJump whose target is 3 becomes 7.
  for (int i = condition_steps_; i < step_count_; ++i) {
    TStep& s = steps_[static_cast<size_t>(i)];
    if (JumpsToStatement(s.op)) s.target = static_cast<uint16_t>(start[s.target]);
  }
  LinkLoops(start.data());
  LinkWrites();
  PickRunners(while_condition != nullptr);
  EndPasses();
  return true;
}

// Writes kPassEnd one past the last step. It then fuses each arithmetic or load step with a
// following unless comparison that reads its result. The fused op is base + 6 × producer index +
// comparison offset. For example, kMul (index 2) followed by the second unless op reading t.out as
// a becomes kFusedUnless + 13; reading it as b gives kFusedUnlessTo. The unless step itself stays
// in place.
void TPassProgram::EndPasses() {
  steps_[static_cast<size_t>(step_count_)] = {TStep::kPassEnd, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                              nullptr,         nullptr, nullptr, nullptr};
  static constexpr TStep::Op kProducers[] = {TStep::kAdd, TStep::kSub, TStep::kMul,
                                             TStep::kDiv, TStep::kMod, TStep::kLoad};
  for (int i = condition_steps_; i + 1 < step_count_; ++i) {
    TStep& t = steps_[static_cast<size_t>(i)];
    const TStep& unless = steps_[static_cast<size_t>(i + 1)];
    const auto* producer = std::find(std::begin(kProducers), std::end(kProducers), t.op);
    if (producer == std::end(kProducers) || unless.op < TStep::kUnlessLess ||
        unless.op > TStep::kUnlessGreaterEqual || (unless.a != t.out && unless.b != t.out))
      continue;
    t.op = static_cast<TStep::Op>((unless.a == t.out ? TStep::kFusedUnless : TStep::kFusedUnlessTo) +
                                  6 * (producer - kProducers) + (unless.op - TStep::kUnlessLess));
  }
}

// Any existing check on the for variable, of whatever kind, is enough; only otherwise is a
// kIntegerValue check added.
bool TPassProgram::AddForVariableCheck() {
  for (int i = 0; i < check_count_; ++i)
    if (checks_[static_cast<size_t>(i)].item == for_variable_) return true;
  return AddCheck(TCheck::kIntegerValue, for_variable_);
}

// Checked before every burst. A program with stores declines while OnVarChange is set. Each
// checked variable must still have the kind and type its check demands, and its current kind and
// type are recorded. Then the calls are bound and the arrays taken.
bool TPassProgram::Ready(const TScriptContext& ctx) {
  if (stores_ && ctx.OnVarChange) return false;
  max_string_ = ctx.MaxStringSize;
  for (int i = 0; i < check_count_; ++i) {
    TCheck& c = checks_[static_cast<size_t>(i)];
    const TDataItem& item = *c.item;
    // A text that cannot be settled makes the whole run decline before its kind is even tested.
    if (!SettleText(item.value)) return false;
    switch (c.kind) {
      case TCheck::kInteger:
        if (item.value.kind() != Value::kInteger || item.Type != (tsInteger | tsVar)) return false;
        break;
      case TCheck::kIntegerValue:
        if (item.value.kind() != Value::kInteger) return false;
        break;
      case TCheck::kText:
        if (item.value.kind() != Value::kString || (item.Type & tsVoid)) return false;
        break;
      case TCheck::kFloat:
        if (item.value.kind() != Value::kFloat || item.Type != (tsFloat | tsVar)) return false;
        break;
      case TCheck::kTextVariable:
        if (item.value.kind() != Value::kString || item.Type != (tsString | tsVar)) return false;
        break;
      case TCheck::kTextRead:
        // The item must not be an array, and its basic type bits must be exactly string.
        if (item.value.kind() != Value::kString || (item.Type & (tsArray | tsBasic)) != tsString) return false;
        break;
      case TCheck::kBoolean:
        if (item.value.kind() != Value::kBoolean || item.Type != (tsBoolean | tsVar)) return false;
        break;
      case TCheck::kValue:
        // A variable an argument reads.
        if (!item.Defined() || item.value.kind() == Value::kEmpty || item.value.kind() == Value::kArray)
          return false;
        break;
    }
    // The kind and type seen now are recorded for comparison on later checks.
    c.value_kind = item.value.kind();
    c.type = item.Type;
  }
  // AddCall numbers an outer call before the calls in its arguments. Walking backwards therefore
  // binds inner calls first, so an outer call's BindDirect can see whether its inner calls run
  // direct.
  for (int i = 0; i < call_count_; ++i)
    if (!calls_[static_cast<size_t>(i)].node->BindForSteps()) return false;
  // Inner calls come after the calls they are arguments of.
  for (int i = call_count_ - 1; i >= 0; --i) BindDirect(calls_[static_cast<size_t>(i)]);
  return TakeArrays();
}

bool TPassProgram::TakeArrays() {
  for (int i = 0; i < array_count_; ++i) {
    TArray& a = arrays_[static_cast<size_t>(i)];
    TFloatArray& f = float_arrays_[static_cast<size_t>(i)];
    const bool booleans = bool_arrays_[static_cast<size_t>(i)].booleans;
    // The element type is chosen per entry: booleans first, then floats, otherwise integers.
    const TScriptArray* array = TakeArray(*a.item, booleans ? tsBoolean : f.floats ? tsFloat : tsInteger, a.dims,
                                          a.written, a.high, a.stride);
    if (array == nullptr) return false;
    if (booleans) {
      if (!ReadyBooleans(static_cast<size_t>(i), *array)) return false;
    } else if (f.floats) {
      f.read = array->Floats();
      // A write pointer exists only for arrays the steps write; read-only arrays keep just read.
      if (a.written) f.write = a.item->value.MutableArray().Floats();
    } else {
      a.read = array->Integers();
      if (a.written) a.write = a.item->value.MutableArray().Integers();
    }
  }
  return ReadyTexts();
}

const TScriptArray* TPassProgram::TakeArray(const TDataItem& item, TTypeSet type, int dims, bool written,
                                            TBounds& high, TStrides& stride) {
  const Value& v = item.value;
  // The array is declined when it is undefined, is not an array, or has a different element type
  // or dimension count than planned.
  if (v.kind() != Value::kArray || !item.Defined() || v.Array().ElementType() != type ||
      v.Array().Dimensions() != dims)
    return nullptr;
  // A shared array is copied where an element is first written, which the
  // nodes do: the steps must not write one another value holds too.
  if (written && v.ArrayShared()) return nullptr;
  TakeBounds(v.Array(), high, stride);
  return &v.Array();
}

// Strides run with dimension 0 fastest. For example, highs (3, 4) give strides 1 and 4, and s ends
// at 20.
void TPassProgram::TakeBounds(const TScriptArray& a, TBounds& high, TStrides& stride) {
  size_t s = 1;
  for (int d = 0; d < a.Dimensions(); ++d) {
    high[static_cast<size_t>(d)] = a.High(d);
    stride[static_cast<size_t>(d)] = s;
    s *= static_cast<size_t>(a.High(d)) + 1;
  }
}

// checks_ is fixed-size. A full table makes the compile decline, and Ready fills value_kind and
// type later.
bool TPassProgram::AddCheck(TCheck::Kind kind, const TDataItem* item) {
  // Once per variable and kind: StillReady reads them all after a call.
  for (int i = 0; i < check_count_; ++i)
    if (checks_[static_cast<size_t>(i)].kind == kind && checks_[static_cast<size_t>(i)].item == item) return true;
  if (check_count_ == kMaxChecks) return false;
  checks_[static_cast<size_t>(check_count_++)] = {kind, item, Value::kEmpty, tsVoid};
  return true;
}

// Returns null when slots_ is full; every caller treats that as a decline.
int32_t* TPassProgram::NewSlot() {
  if (slot_count_ == kMaxSlots) return nullptr;
  return &slots_[static_cast<size_t>(slot_count_++)];
}

double* TPassProgram::NewFloatSlot() {
  if (float_slot_count_ == kMaxFloatSlots) return nullptr;
  return &float_slots_[static_cast<size_t>(float_slot_count_++)];
}

bool TPassProgram::AddFloatStep(TStep::Op op, double* out, const double* a, const double* b) {
  // FuseFloatElement may absorb the operation into an existing step. Otherwise a step is added
  // with null integer operands and float pointers instead.
  if (FuseFloatElement(op, out, a, b)) return true;
  if (!AddStep(op, nullptr, nullptr, nullptr)) return false;
  TStep& s = steps_[static_cast<size_t>(step_count_ - 1)];
  s.f_out = out;
  s.f_a = a;
  s.f_b = b;
  return true;
}

// called_ is reset for each statement and set by AddCall. Once a statement has added a call, any
// step that may decline is refused, because declining reruns the whole statement as its node and
// would call the function a second time.
bool TPassProgram::AddStep(TStep::Op op, int32_t* out, const int32_t* a, const int32_t* b) {
  // A step that may decline would leave a call of its statement run twice.
  const bool may_decline = op == TStep::kDivChecked || op == TStep::kModChecked || op == TStep::kIsFloat ||
                           (op >= TStep::kFloatAdd && op <= TStep::kFloatDivide) || op == TStep::kLoad ||
                           op == TStep::kStore || op == TStep::kLoadFloat || op == TStep::kStoreFloat ||
                           (op >= TStep::kRound && op <= TStep::kFloatFunctionOfTwo) ||
                           (op >= TStep::kFloatAddInteger && op <= TStep::kIntegerDivideFloat) ||
                           (op >= TStep::kLoadBoolElement && op <= TStep::kUnlessBoolElement);
  if (step_count_ == kMaxSteps || (called_ && may_decline)) return false;
  // statement_of_ maps each step back to its body statement.
  statement_of_[static_cast<size_t>(step_count_)] = static_cast<uint8_t>(statement_);
  steps_[static_cast<size_t>(step_count_++)] = {op, 0, 0, out, a, b, nullptr, nullptr, nullptr, nullptr, pos_};
  return true;
}

}  // namespace pgs
