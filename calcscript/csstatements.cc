/*
 * Runs the statement nodes of a script's tree: blocks, if, case, for, while, repeat, flow
 * statements, raise, try-except and try-finally. Each node records type errors in TypeCheck,
 * replaces its children through OptimizeExpr in Optimize, and binds cached accessors such as
 * cond_, counter_ and int_value_ to its children in Initialize, which Exec relies on. Exec returns
 * a TCompletion telling the enclosing statement to go on (Normal) or to leave by Break, Exit or
 * Raise. A script raise travels as a Raise completion, with its object id held in the program
 * through SetRaised and TakeRaised.
 */
#include "calcscript/csstatements.h"

#include <algorithm>
#include <new>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

namespace cs {

namespace {

// Optional children such as else parts and loop bodies may be null; these helpers treat a missing
// child as one that does nothing and completes Normal.
void InitializeIf(const TExprPtr& e) {
  if (e != nullptr) e->Initialize();
}

void OptimizeIf(TExprPtr& e) {
  if (e != nullptr) OptimizeExpr(e);
}

TCompletion ExecIf(const TExprPtr& e) { return e != nullptr ? e->Exec() : TCompletion::Normal; }

// exit and raise go on past a loop.
bool LeavesLoop(TCompletion completion) {
  // Each loop checks Break itself first, so false here means the loop goes on with its next turn,
  // as for Normal or continue.
  return completion == TCompletion::Exit || completion == TCompletion::Raise;
}

}  // namespace

// --- block ---

TBlockExpr::TBlockExpr(TProgram& prog, TNodePos pos) : TExpr(prog, pos) {}

// Stops at the first statement that completes other than Normal and hands that completion up
// unchanged, so a break or raise deep in a block reaches the enclosing loop or handler.
TCompletion TBlockExpr::Exec() {
  for (TExprPtr& statement : Statements) {
    const TCompletion completion = statement->Exec();
    if (completion != TCompletion::Normal) return completion;
  }
  return TCompletion::Normal;
}

void TBlockExpr::AddStatement(TExprPtr statement) {
  // Room for a few statements at once: most blocks hold that many, and
  // growing one by one costs an allocation each time.
  if (Statements.empty()) Statements.reserve(kFewStatements);
  Statements.push_back(std::move(statement));
}

void TBlockExpr::Initialize() {
  for (TExprPtr& statement : Statements) statement->Initialize();
}

TExpr* TBlockExpr::Optimize() {
  for (TExprPtr& statement : Statements) OptimizeExpr(statement);
  // The dynamic_cast also removes nodes of any type derived from TNullExpr. Example: a block of
  // three statements, one of which optimized to an empty statement, keeps two.
  std::erase_if(Statements,
                [](const TExprPtr& statement) { return dynamic_cast<TNullExpr*>(statement.get()) != nullptr; });
  // The parser grew the list with room to spare; the tree keeps it as
  // long as the program lives.
  Statements.shrink_to_fit();
  // The empty statement still checks for a stop; a block that had only
  // empty statements keeps one of them so loops over it stay stoppable.
  if (Statements.empty()) return new (Prog().Arena()) TNullExpr(Prog(), Pos);
  return this;
}

// --- if ---

TIfExpr::TIfExpr(TProgram& prog, TNodePos pos, TExprPtr cond, TExprPtr then_expr, TExprPtr else_expr)
    : TExpr(prog, pos), CondExpr(std::move(cond)), ThenExpr(std::move(then_expr)), ElseExpr(std::move(else_expr)) {}

void TIfExpr::TypeCheck() {
  // The condition's type may be null; IsBaseOf is given it as it is, and a mismatch stops the
  // compile.
  if (!IsBaseOf(CondExpr->TypeSym, kTypeBoolean)) Msgs().RecordCompileStop(CondExpr->Pos, "Boolean expected");
}

TCompletion TIfExpr::Exec() {
  StepCheck();
  // cond_ was bound to CondExpr in Initialize; Exec before Initialize would read through an
  // unbound accessor.
  if (cond_.Get(Stack())) return ExecIf(ThenExpr);
  return ExecIf(ElseExpr);
}

void TIfExpr::Initialize() {
  CondExpr->Initialize();
  cond_.Bind(*CondExpr);
  InitializeIf(ThenExpr);
  InitializeIf(ElseExpr);
}

TExpr* TIfExpr::Optimize() {
  OptimizeExpr(CondExpr);
  OptimizeIf(ThenExpr);
  OptimizeIf(ElseExpr);
  return this;
}

// --- case ---

TCaseExpr::TCaseExpr(TProgram& prog, TNodePos pos, TExprPtr value)
    : TExpr(prog, pos), ValueExpr(std::move(value)) {}

// In a case over a Float value, Integer labels are wrapped in a TFloatExpr so both sides compare
// as Float. A single label is checked against the value's type; a range checks its start against
// its stop, then the value against the start only. Errors are recorded, not raised, and a null
// type prints as Void.
void TCaseExpr::CheckLabel(TCaseCondition& condition) {
  const bool float_case = IsBaseOf(ValueExpr->TypeSym, kTypeFloat);
  auto wrap = [&](TExprPtr& e) {
    if (float_case && IsBaseOf(e->TypeSym, kTypeInteger)) {
      const TNodePos pos = e->Pos;
      e = NewExpr<TFloatExpr>(Prog(), pos, std::move(e));
    }
  };
  wrap(condition.From);
  const TSymbol* value_type = ValueExpr->TypeSym;
  if (condition.To == nullptr) {
    if (value_type == nullptr || !value_type->IsCompatible(condition.From->TypeSym)) {
      Msgs().RecordCompileError(condition.From->Pos,
                                rtl::Format("Incompatible types: \"%s\" and \"%s\"",
                                            {value_type != nullptr ? value_type->GetCaption() : "Void",
                                             condition.From->TypeSym != nullptr ? condition.From->TypeSym->GetCaption() : "Void"}));
    }
    return;
  }
  wrap(condition.To);
  const TSymbol* from = condition.From->TypeSym;
  const TSymbol* to = condition.To->TypeSym;
  auto caption = [](const TSymbol* t) { return t != nullptr ? t->GetCaption() : std::string("Void"); };
  if (from == nullptr || !from->IsCompatible(to)) {
    Msgs().RecordCompileError(condition.From->Pos,
                              rtl::Format("Range start and range stop are of incompatible types: %s and %s",
                                          {caption(from), caption(to)}));
  }
  if (value_type == nullptr || !value_type->IsCompatible(from)) {
    Msgs().RecordCompileError(condition.From->Pos, rtl::Format("Incompatible types: \"%s\" and \"%s\"",
                                                               {caption(value_type), caption(from)}));
  }
}

bool TCaseExpr::Matches(TCaseCondition& condition, const rtl::Variant& value) {
  // A single label matches on equality; a range matches inclusively. Example: 3..5 matches 3, 4
  // and 5 but not 6. The bounds are evaluated on every call.
  if (condition.To == nullptr) return rtl::VarCompare(condition.From->Eval(), value) == 0;
  if (rtl::VarCompare(value, condition.From->Eval()) < 0) return false;
  return rtl::VarCompare(value, condition.To->Eval()) <= 0;
}

// Used when the value is String-kinded and every label is a constant. A variable value is read in
// place from its slot; any other value is evaluated once into held. A value that turns out not to
// be a string at run time falls back to Matches. The first matching label in Conditions order
// wins.
TCompletion TCaseExpr::ExecTexts() {
  rtl::Variant held;
  if (value_slot_ == nullptr) held = ValueExpr->Eval();
  // The labels are constants: comparing them runs nothing that could move
  // or change the variable's slot.
  const rtl::Variant& value = value_slot_ != nullptr ? value_slot_->Slot() : held;
  const bool text = value.Type() == rtl::VarType::String;
  for (TCaseCondition& condition : Conditions) {
    bool matches = false;
    if (!text) {
      matches = Matches(condition, value);
    } else if (condition.To == nullptr) {
      matches = CompareForEquality(static_cast<TConstExpr&>(*condition.From).Slot(), value) == 0;
    } else {
      matches = rtl::VarCompare(value, static_cast<TConstExpr&>(*condition.From).Slot()) >= 0 &&
                rtl::VarCompare(value, static_cast<TConstExpr&>(*condition.To).Slot()) <= 0;
    }
    if (matches) return ExecIf(Branches[condition.Branch]);
  }
  return ExecIf(ElseExpr);
}

// Initialize chose one of three paths: an integer label table, constant text labels, or general
// evaluation through Matches. Example: labels 1 and 3..5 with value 4: the first entry is 1..1 and
// fails, the second matches and its Branch runs; several labels may name the same branch.
TCompletion TCaseExpr::Exec() {
  StepCheck();
  if (int_labels_) {
    const int32_t value = int_value_.Get(Stack());
    for (const TIntLabel& label : labels_) {
      if (value >= label.From && value <= label.To) return ExecIf(Branches[label.Branch]);
    }
    return ExecIf(ElseExpr);
  }
  if (text_labels_) return ExecTexts();
  // The value is evaluated once per Exec; only the labels are evaluated again for each comparison.
  const rtl::Variant value = ValueExpr->Eval();
  for (TCaseCondition& condition : Conditions) {
    if (Matches(condition, value)) return ExecIf(Branches[condition.Branch]);
  }
  return ExecIf(ElseExpr);
}

void TCaseExpr::Initialize() {
  ValueExpr->Initialize();
  labels_.clear();
  labels_.reserve(Conditions.size());
  // The integer table is used only when the value is Integer-kinded and every bound is a constant
  // holding an integer; HoldsInteger fills label.From and label.To, and a single label uses its
  // From for both ends.
  int_labels_ = ValueExpr->Kind == TValueKind::Integer;
  for (TCaseCondition& condition : Conditions) {
    condition.From->Initialize();
    InitializeIf(condition.To);
    TIntLabel label{0, 0, condition.Branch};
    auto* from = condition.From->AsConst();
    auto* to = condition.To != nullptr ? condition.To->AsConst() : from;
    // Once int_labels_ is false, short-circuiting skips HoldsInteger, so later entries stay 0..0;
    // the table is then never read.
    int_labels_ = int_labels_ && from != nullptr && to != nullptr && from->HoldsInteger(label.From) &&
                  to->HoldsInteger(label.To);
    labels_.push_back(label);
  }
  if (int_labels_) int_value_.Bind(*ValueExpr);
  text_labels_ = ValueExpr->Kind == TValueKind::String &&
                 std::all_of(Conditions.begin(), Conditions.end(), [](const TCaseCondition& condition) {
                   return condition.From->AsConst() != nullptr &&
                          (condition.To == nullptr || condition.To->AsConst() != nullptr);
                 });
  // AsVar yields null for a value that is not a variable, and ExecTexts then evaluates the value
  // itself.
  value_slot_ = text_labels_ ? ValueExpr->AsVar() : nullptr;
  for (TExprPtr& branch : Branches) InitializeIf(branch);
  InitializeIf(ElseExpr);
}

TExpr* TCaseExpr::Optimize() {
  OptimizeExpr(ValueExpr);
  for (TCaseCondition& condition : Conditions) {
    OptimizeExpr(condition.From);
    OptimizeIf(condition.To);
  }
  for (TExprPtr& branch : Branches) OptimizeIf(branch);
  OptimizeIf(ElseExpr);
  return this;
}

// --- for ---

TForExpr::TForExpr(TProgram& prog, TNodePos pos, std::unique_ptr<TDataExpr> var, TExprPtr from, TExprPtr to,
                   bool is_upward, TExprPtr do_expr)
    : TExpr(prog, pos),
      VarExpr(std::move(var)),
      FromExpr(std::move(from)),
      ToExpr(std::move(to)),
      DoExpr(std::move(do_expr)),
      IsUpward(is_upward) {}

void TForExpr::TypeCheck() {
  if (!IsBaseOf(FromExpr->TypeSym, kTypeInteger)) Msgs().RecordCompileStop(FromExpr->Pos, "Integer expression expected");
  if (!IsBaseOf(ToExpr->TypeSym, kTypeInteger)) Msgs().RecordCompileStop(ToExpr->Pos, "Integer expression expected");
}

TCompletion TForExpr::Exec() {
  // Bounds once; the counter is the loop's own and runs in 64 bits, so a
  // bound of MaxInt or MinInt ends the loop instead of wrapping.
  NoteStep();
  // Both bounds are evaluated once, from before to, so changes made by the body do not change how
  // many turns run.
  const int64_t from = FromExpr->EvalInt();
  const int64_t to = ToExpr->EvalInt();
  const int64_t step = IsUpward ? 1 : -1;
  // Example: an upward loop from 5 to 3 returns at once and leaves the variable untouched.
  if (IsUpward ? to < from : from < to) return TCompletion::Normal;
  for (int64_t counter = from;; counter += step) {
    // Example: from 1 to 3 upward runs the body with 1, 2 and 3 and leaves the variable at 4; to
    // MaxInt, the final MaxInt + 1 is not assigned, so it stays MaxInt.
    const bool done = IsUpward ? counter > to : counter < to;
    if (done) {
      // The variable keeps the last value it took when the next one would
      // leave the Integer range.
      if (counter >= INT32_MIN && counter <= INT32_MAX) VarExpr->AssignValue(rtl::Variant(static_cast<int32_t>(counter)));
      return TCompletion::Normal;
    }
    // The counter's slot is looked up again through counter_ on each turn rather than held across
    // the body.
    counter_.Get(Stack()).SetInteger(static_cast<int32_t>(counter));
    StepCheck();
    const TCompletion completion = ExecIf(DoExpr);
    // Break ends only this loop and turns into Normal for the enclosing statement.
    if (completion == TCompletion::Break) return TCompletion::Normal;
    if (LeavesLoop(completion)) return completion;
  }
}

void TForExpr::Initialize() {
  VarExpr->Initialize();
  counter_.Bind(*VarExpr);
  FromExpr->Initialize();
  ToExpr->Initialize();
  InitializeIf(DoExpr);
}

TExpr* TForExpr::Optimize() {
  OptimizeExpr(FromExpr);
  OptimizeExpr(ToExpr);
  OptimizeIf(DoExpr);
  return this;
}

// --- while, repeat ---

TLoopExpr::TLoopExpr(TProgram& prog, TNodePos pos, TExprPtr cond, TExprPtr loop)
    : TExpr(prog, pos), CondExpr(std::move(cond)), LoopExpr(std::move(loop)) {}

void TLoopExpr::TypeCheck() {
  if (!IsBaseOf(CondExpr->TypeSym, kTypeBoolean)) Msgs().RecordCompileStop(CondExpr->Pos, "Boolean expected");
}

void TLoopExpr::Initialize() {
  CondExpr->Initialize();
  cond_.Bind(*CondExpr);
  InitializeIf(LoopExpr);
}

TExpr* TLoopExpr::Optimize() {
  OptimizeExpr(CondExpr);
  OptimizeIf(LoopExpr);
  return this;
}

TCompletion TWhileExpr::Exec() {
  TStack& stack = Stack();
  // The comma runs NoteStep before every test of the condition, the final failing one included; a
  // condition false at the start runs no body.
  while ((NoteStep(), cond_.Get(stack))) {
    StepCheck();
    const TCompletion completion = ExecIf(LoopExpr);
    if (completion == TCompletion::Break) break;
    if (LeavesLoop(completion)) return completion;
  }
  return TCompletion::Normal;
}

TCompletion TRepeatExpr::Exec() {
  do {
    StepCheck();
    const TCompletion completion = ExecIf(LoopExpr);
    if (completion == TCompletion::Break) break;
    if (LeavesLoop(completion)) return completion;
  } while ((NoteStep(), !cond_.Get(Stack())));
  return TCompletion::Normal;
}

TCompletion TFlowExpr::Exec() {
  StepCheck();
  // The completion was fixed when the node was built, and each enclosing statement acts on it as
  // it goes up.
  return completion_;
}

// --- exceptions ---

TRaiseExpr::TRaiseExpr(TProgram& prog, TNodePos pos, TExprPtr exception)
    : TExpr(prog, pos), ExceptionExpr(std::move(exception)) {}

TCompletion TRaiseExpr::Exec() {
  StepCheck();
  const int32_t id = ExceptionExpr->EvalInt();
  // Id 0 is the null reference.
  if (id == 0) Msgs().RecordRunStop(Pos, "Invalid object reference");
  // The raise goes up as a completion, not a C++ exception; an except or finally statement takes
  // the object back with TakeRaised.
  Prog().SetRaised({id, Pos});
  return TCompletion::Raise;
}

TExceptExpr::TExceptExpr(TProgram& prog, TNodePos pos, TExprPtr try_expr)
    : TExpr(prog, pos), TryExpr(std::move(try_expr)) {}

TCompletion TExceptExpr::Exec() {
  TStack& stack = Stack();
  // Saved before the try part so that a failure thrown out of nested calls can be unwound to this
  // statement's stack.
  const int32_t sp = stack.StackPointer();
  const int32_t bp = stack.BasePointer();
  int32_t object_id = 0;
  try {
    const TCompletion completion = TryExpr->Exec();
    // Normal, Break and Exit go on without running any handler.
    if (completion != TCompletion::Raise) return completion;
    object_id = Prog().TakeRaised().Object;
  } catch (const EScriptException& e) {
    object_id = e.Value();
  } catch (const std::bad_alloc&) {
    object_id = Prog().CreateNativeException("EOutOfMemory", "Out of memory");
  } catch (const rtl::Exception& e) {
    object_id = Prog().CreateNativeException(e.ClassName(), e.Message());
  }
  // A failure inside a call left its frames: the data stack goes back to
  // this statement's.
  if (stack.BasePointer() != bp) stack.RestoreFrame(bp);
  if (stack.StackPointer() > sp) stack.Pop(stack.StackPointer() - sp);
  TCompletion completion = TCompletion::Normal;
  // The exception object goes however the handler is left.
  try {
    completion = Handle(object_id);
  } catch (...) {
    Prog().DestroyObject(object_id);
    throw;
  }
  Prog().DestroyObject(object_id);
  return completion;
}

// With on-clauses, the first one in declaration order whose variable's class is the object's class
// or an ancestor of it runs; if none does, or the object is not found, the else part runs. Without
// on-clauses the plain handler runs for any exception.
TCompletion TExceptExpr::Handle(int32_t object_id) {
  TCompletion completion = TCompletion::Normal;
  if (!DoExprs.empty()) {
    TScriptObj* object = Prog().GetObject(object_id);
    TExceptDoExpr* handler = nullptr;
    for (TExceptDoExpr& candidate : DoExprs) {
      auto* cls = dynamic_cast<TClassSymbol*>(candidate.ExceptionVar->TypeSym);
      if (object != nullptr && cls != nullptr && (&object->ClassSym() == cls || object->ClassSym().InheritsFrom(cls))) {
        handler = &candidate;
        break;
      }
    }
    if (handler != nullptr) {
      // The variable holds only the id; Exec destroys the object once this returns or throws.
      handler->VarExpr->Slot() = rtl::Variant(object_id);
      completion = ExecIf(handler->DoBlock);
    } else {
      completion = ExecIf(ElseExpr);
    }
  } else {
    completion = ExecIf(HandlerExpr);
  }
  return completion;
}

void TExceptExpr::Initialize() {
  TryExpr->Initialize();
  InitializeIf(HandlerExpr);
  for (TExceptDoExpr& handler : DoExprs) {
    handler.VarExpr->Initialize();
    InitializeIf(handler.DoBlock);
  }
  InitializeIf(ElseExpr);
}

TExpr* TExceptExpr::Optimize() {
  OptimizeExpr(TryExpr);
  OptimizeIf(HandlerExpr);
  for (TExceptDoExpr& handler : DoExprs) OptimizeIf(handler.DoBlock);
  OptimizeIf(ElseExpr);
  return this;
}

TFinallyExpr::TFinallyExpr(TProgram& prog, TNodePos pos, TExprPtr try_expr, TExprPtr handler)
    : TExpr(prog, pos), TryExpr(std::move(try_expr)), HandlerExpr(std::move(handler)) {}

TCompletion TFinallyExpr::Exec() {
  TCompletion completion;
  try {
    completion = TryExpr->Exec();
  } catch (const EScriptError&) {
    throw;
  } catch (const rtl::Exception&) {
    // A raise in the finally part goes out in place of the failure; else
    // the failure is reported where it happened, not at the finally
    // part's last statement.
    const TNodePos failed_at = Prog().StepPos();
    if (ExecIf(HandlerExpr) == TCompletion::Raise) Prog().ThrowRaised();
    Prog().SetStepPos(failed_at);
    throw;
  }
  if (completion == TCompletion::Raise) {
    // The finally part runs with no raise pending, and its own raise goes
    // out in place of this one; else this one goes on.
    const TProgram::TRaised raised = Prog().TakeRaised();
    // Example: a try part raising object 7 and a finally part completing Normal restores 7 and
    // still returns Raise.
    if (ExecIf(HandlerExpr) != TCompletion::Raise) Prog().SetRaised(raised);
    return TCompletion::Raise;
  }
  // exit, break and continue leave without the finally part.
  if (completion != TCompletion::Normal) return completion;
  // After a Normal try part, the finally part's own completion becomes the statement's, so a break
  // or raise in it takes effect.
  return ExecIf(HandlerExpr);
}

void TFinallyExpr::Initialize() {
  TryExpr->Initialize();
  InitializeIf(HandlerExpr);
}

TExpr* TFinallyExpr::Optimize() {
  OptimizeExpr(TryExpr);
  OptimizeIf(HandlerExpr);
  return this;
}

}  // namespace cs
