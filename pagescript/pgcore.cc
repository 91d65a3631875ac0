#include "pagescript/pgcore.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "pagescript/pglist.h"
#include "pagescript/pgpass.h"
#include "pagescript/pgscript.h"
#include "pagescript/pgwrap.h"
#include "platform/rtl/floatmath.h"
#include "platform/rtl/variant.h"

namespace pgs {
namespace {

constexpr TTypeSet kElementArray = tsArray | tsElement;

// Scratch for an argument that must be evaluated; empty until used, so
// the common case costs nothing.
using Scratch = std::optional<Value>;

// The value of a bound argument: value arguments arrive as constants and
// are read in place; expressions are evaluated into tmp.
const Value& ArgValue(TArgList& args, int i, Scratch& tmp) {
  TExpr& e = args.Items(i);
  if (e.kind() == TExpr::kConst) return static_cast<TConstExpr&>(e).Read();
  e.Eval(tmp.emplace());
  return *tmp;
}

// The value of argument i, moved out of its slot when the call owns it.
Value TakeArg(TArgList& args, int i) {
  TExpr& e = args.Items(i);
  if (e.kind() == TExpr::kConst) {
    auto& c = static_cast<TConstExpr&>(e);
    return c.Owned() ? std::move(c.value) : c.Read();
  }
  Value v;
  e.Eval(v);
  return v;
}

double CheckedFloat(double x) {
  if (std::isnan(x)) throw rtl::EInvalidOp(rtl::kInvalidOpText);
  if (!std::isfinite(x)) throw rtl::EOverflow(rtl::kOverflowText);
  return x;
}

enum class Arith { kAdd, kSub, kMul };

// Value arithmetic: integers wrap, a float makes a float, anything else
// (text read as a number, text + text) goes through the run-time library's
// value rules.
Value Arithmetic(Arith op, const Value& a, const Value& b) {
  const Value::Kind ka = a.kind(), kb = b.kind();
  if (ka == Value::kInteger && kb == Value::kInteger) {
    switch (op) {
      case Arith::kAdd: return Value(WrapAdd(a.Int(), b.Int()));
      case Arith::kSub: return Value(WrapSub(a.Int(), b.Int()));
      case Arith::kMul: return Value(WrapMul(a.Int(), b.Int()));
    }
  }
  const bool numbers = (ka == Value::kInteger || ka == Value::kFloat) && (kb == Value::kInteger || kb == Value::kFloat);
  if (numbers) {
    const double x = ToFloat(a), y = ToFloat(b);
    switch (op) {
      case Arith::kAdd: return Value(CheckedFloat(x + y));
      case Arith::kSub: return Value(CheckedFloat(x - y));
      case Arith::kMul: return Value(CheckedFloat(x * y));
    }
  }
  const rtl::Variant x = ToVariant(a), y = ToVariant(b);
  switch (op) {
    case Arith::kAdd: return FromVariant(rtl::VarAdd(x, y));
    case Arith::kSub: return FromVariant(rtl::VarSub(x, y));
    case Arith::kMul: break;
  }
  return FromVariant(rtl::VarMul(x, y));
}

class TCoreFunc : public TFunction {
 public:
  TCoreFunc(TPageScript& engine, std::string name, TTypeSet result, std::vector<TTypes> patterns)
      : TFunction(std::move(name), result), engine_(engine) {
    for (auto& p : patterns) AddPattern(p);
  }

 protected:
  TPageScript& engine_;
};

// Passes of kernels between two reads of the stop flag and the deadline:
// an atomic load and a clock read are a good part of a pass of one or two
// kernels, and a loop still ends within microseconds of another thread's
// stop request or its deadline. After a pass that ran nodes (which may
// stop the run themselves) the next pass reads them as before.
constexpr int kPassesPerStopCheck = 256;

// Counts a pass of kernels down; true when stop and deadline are due to be
// read (on the first pass, then every kPassesPerStopCheck passes).
inline bool StopCheckDue(int& passes_left) {
  if (--passes_left > 0) return false;
  passes_left = kPassesPerStopCheck;
  return true;
}

class TIfFunc;
class TSendFunc;
class TForFunc;
class TWhileFunc;

// A loop body of Set, inc and dec nodes with kernels, calls of built-ins
// and host functions, if statements whose branches are such statements
// (blocks looked into), and any other statement or if condition, run a
// pass at a time through their kernels; a Set from a call of another
// function runs the call as a node, as a call statement runs, and so do
// the other statements and conditions. A kernel that declines hands the rest of the pass to the
// nodes: its statement and the ones after it run as nodes. The loop
// checks stop and deadline every few passes (above), and sets the run
// position where the nodes would have left it only when it ends: no node
// reads it in between, as every node sets it before it runs.
class TFusedBody {
 public:
  // Bodies beyond this many steps are run as nodes.
  static constexpr int kMaxSteps = 192;

  TFusedBody(TArgList& args, int first) {
    for (int i = first; i < args.Count() && usable_; ++i) Collect(args.Items(i), 0);
    usable_ = usable_ && count_ > 0;
    for (int i = 0; i < count_; ++i)
      if (steps_[static_cast<size_t>(i)].kind == TStep::kContinue) steps_[static_cast<size_t>(i)].other = count_;
    if (usable_ && stores_ == count_) last_pos_ = steps_[static_cast<size_t>(count_ - 1)].node->FusedPos();
  }
  bool Usable() const { return usable_; }

  enum TPass {
    kKernels,  // every statement ran through its kernel
    kNodes,    // a kernel declined, or a continue came: nodes ran the rest
    kBreak,    // a break ended the loop, or an exit (its signal kept)
  };
  // One pass, the run unwatched.
  TPass Pass(Value& ignored) {
    try {
      for (int pc = 0; pc < count_;) {
        const TStep& step = steps_[static_cast<size_t>(pc)];
        switch (step.kind) {
          case TStep::kStore:
            // A text into a text element has no kernel: only the steps run it.
            if (!step.node->HasStoreKernel() || !step.node->RunStoreKernel()) return NodesFrom(pc, ignored);
            last_pos_ = step.node->FusedPos();
            ++pc;
            break;
          case TStep::kIf: {
            bool go;
            if (!step.condition->HasCompareKernel()) {
              go = Truth(*step.condition, ignored);
              last_pos_ = nullptr;
            } else if (!step.condition->RunCompareKernel(go)) {
              return NodesFrom(pc, ignored);
            } else {
              last_pos_ = step.condition->FusedPos();
            }
            pc = go ? pc + 1 : step.other;
            break;
          }
          case TStep::kIfFlag: {
            // As the if node reads it: a defined boolean, else the node
            // reports.
            const TDataItem& flag = step.Flag();
            if (flag.value.kind() != Value::kBoolean || flag.Type != (tsBoolean | tsVar))
              return NodesFrom(pc, ignored);
            last_pos_ = &step.node->Arg(0).Pos;
            pc = flag.value.Bool() ? pc + 1 : step.other;
            break;
          }
          case TStep::kJump: pc = step.other; break;
          case TStep::kIfElement: return NodesFrom(pc, ignored);  // only a program reads the element
          case TStep::kNothing:
            last_pos_ = &step.node->Pos;
            ++pc;
            break;
          case TStep::kCall:
          case TStep::kNode: {
            RunNode(*step.node, ignored);
            TPass end = kKernels;
            if (SignalEnded(*step.node->Script, end)) return end;
            last_pos_ = nullptr;
            ++pc;
            // A host function may have stopped the run or outlasted its
            // deadline: the next statement's node reports that at its place.
            if (!step.node->Script->Unstopped()) return NodesFrom(pc, ignored);
            break;
          }
          case TStep::kLoop: {
            // An inner loop runs as its node here; only a program enters it.
            RunNode(*step.node, ignored);
            TPass end = kKernels;
            if (SignalEnded(*step.node->Script, end)) return end;
            last_pos_ = nullptr;
            pc = step.end;
            if (!step.node->Script->Unstopped()) return NodesFrom(pc, ignored);
            break;
          }
          case TStep::kLoopBack: pc = step.end; break;  // never reached: kLoop goes past it
          case TStep::kContinue:
            last_pos_ = &step.node->Pos;
            pc = step.other;
            break;
          case TStep::kBreak: return Leave(step);
        }
      }
    } catch (const EBreak&) {
      return kBreak;
    } catch (const EContinue&) {
      return kNodes;
    }
    return kKernels;
  }
  // The rest of a pass from the step whose kernel first declined: its
  // statement and the ones after it run as nodes. A node the steps ran may
  // have ended the pass with its signal (a break, continue or exit in it):
  // then none runs.
  TPass NodesFrom(int pc, Value& ignored) {
    TScriptContext& ctx = *steps_[0].node->Script;
    TPass end = kKernels;
    if (SignalEnded(ctx, end)) return end;
    try {
      while (pc < count_) {
        const TStep& step = steps_[static_cast<size_t>(pc)];
        if (step.kind == TStep::kJump) {
          pc = step.other;
          continue;
        }
        if (step.kind == TStep::kBreak && step.other == 0) return Leave(step);
        if (step.kind == TStep::kBreak) {
          // An inner loop's: it ends where the break stands.
          step.node->Script->RunPos = step.node->Pos;
          pc = step.other;
          continue;
        }
        if (step.kind == TStep::kContinue) {
          step.node->Script->RunPos = step.node->Pos;
          return kNodes;
        }
        if (step.kind == TStep::kLoopBack)
          ResumeLoop(pc);
        else
          RunNode(*step.node, ignored);
        // A break in an if of an inner loop's body ends that loop alone.
        const int inner_end = ctx.Signal == TScriptContext::TSignal::kBreak ? InnerLoopEnd(pc) : -1;
        if (inner_end >= 0) {
          ctx.Signal = TScriptContext::TSignal::kNone;
          pc = inner_end;
          continue;
        }
        if (SignalEnded(ctx, end)) return end;
        pc = step.end;
      }
    } catch (const EBreak&) {
      return kBreak;
    } catch (const EContinue&) {
    }
    return kNodes;
  }
  int Count() const { return count_; }
  // The steps as a program after condition (a WHILE's, or null); false
  // when they do not compile or run nodes.
  bool Compile(TPassProgram& program, TExpr* condition, const TDataItem* for_variable = nullptr) {
    program_ = &program;
    program.RunUnknownAsNodes(for_variable);
    return program.Build(condition, steps_.data(), count_);
  }
  // For REPEAT: the body's steps, then the condition's.
  bool CompileUntil(TPassProgram& program, TExpr& condition) {
    return Compile(program, nullptr) && program.BuildUntil(condition);
  }
  // Whether a statement's kernel runs a call as a node, and with it any
  // function, which may change what the loops check once.
  bool RunsNodes() const { return runs_nodes_; }
  // Where the last pass of kernels left the run position; null when its
  // last kernel ran a node, which set it.
  const TScriptPos* LastPos() const { return last_pos_; }

 private:
  // Blocks and ifs nest no deeper than this here.
  static constexpr int kMaxDepth = 4;

  using TStep = TBodyStep;

  // Runs a statement as its node, named as the loop's own: a break,
  // continue or exit in it leaves its signal rather than throwing.
  static void RunNode(TFuncExpr& node, Value& ignored) { RunTakingSignal(*node.Script, node, ignored, true); }
  // Whether a statement's signal ended the pass, and how: a continue ends
  // the pass, a break the loop, and so does an exit, whose signal stays
  // for the loop to pass up.
  static bool SignalEnded(TScriptContext& ctx, TPass& end) {
    switch (ctx.Signal) {
      case TScriptContext::TSignal::kNone: return false;
      case TScriptContext::TSignal::kBreak: end = kBreak; break;
      case TScriptContext::TSignal::kContinue: end = kNodes; break;
      case TScriptContext::TSignal::kExit: end = kBreak; return true;
    }
    ctx.Signal = TScriptContext::TSignal::kNone;
    return true;
  }
  // Where the innermost inner loop whose body holds step pc goes on after
  // it; -1 when pc is in the body of the loop the steps belong to.
  int InnerLoopEnd(int pc) const {
    for (int at = pc - 1; at >= 0; --at) {
      const TStep& step = steps_[static_cast<size_t>(at)];
      if (step.kind == TStep::kLoop && step.other > pc) return step.end;
    }
    return -1;
  }
  // A break ends the loop where it stands, as its node would leave the run.
  static TPass Leave(const TStep& step) {
    step.node->Script->RunPos = step.node->Pos;
    return kBreak;
  }

  bool AddStep(TStep step) {
    if (count_ == kMaxSteps) return usable_ = false;
    steps_[static_cast<size_t>(count_++)] = step;
    return true;
  }

  void Collect(TExpr& e, int depth) {
    if (e.kind() != TExpr::kCall) {
      usable_ = false;
      return;
    }
    auto& call = static_cast<TFuncExpr&>(e);
    if (depth > kMaxDepth) {
      // Nested this deep, the statement runs as its node.
      if (!AddStep({TStep::kNode, &call, nullptr, 0, count_ + 1})) usable_ = false;
      runs_nodes_ = true;
      return;
    }
    if (call.Function().FastOp == TFastOp::kBlock) {
      for (int i = 0; i < call.ArgCount() && usable_; ++i) Collect(call.Arg(i), depth + 1);
      return;
    }
    if (IsIf(call)) return CollectIf(call, depth);
    if (IsLoop(call)) return CollectLoop(call, depth);
    if (IsEmptySend(call)) {
      if (!AddStep({TStep::kNothing, &call, nullptr, 0, count_ + 1})) usable_ = false;
      return;
    }
    if (IsContinue(call) || IsBreak(call)) {
      // Its pass (or loop) ends without the exception the node would throw.
      const TStep::Kind kind = IsBreak(call) ? TStep::kBreak : TStep::kContinue;
      if (!AddStep({kind, &call, nullptr, 0, count_ + 1})) usable_ = false;
      return;
    }
    call.PlanOnce();
    if (!call.HasStoreKernel() && (TPassProgram::TextElementStore(call) || TPassProgram::BoolElementStore(call))) {
      if (!AddStep({TStep::kStore, &call, nullptr, 0, count_ + 1})) usable_ = false;
      runs_nodes_ = true;
      return;
    }
    if (!call.HasStoreKernel()) {
      // Any other statement runs as its node.
      const TStep::Kind kind = TPassProgram::Callable(call.Function()) ? TStep::kCall : TStep::kNode;
      if (!AddStep({kind, &call, nullptr, 0, count_ + 1})) usable_ = false;
      runs_nodes_ = true;
      return;
    }
    if (!AddStep({TStep::kStore, &call, nullptr, 0, count_ + 1})) {
      usable_ = false;
      return;
    }
    ++stores_;
    // A statement running a call as a node may run any function: it leaves
    // the run position, and may change what the loops check once.
    if (call.FusedPos() == nullptr) runs_nodes_ = true;
  }

  static bool IsIf(const TFuncExpr& call);
  // The empty page text before a script part, as an include that begins
  // with one has it on every pass: it writes nothing.
  static bool IsEmptySend(const TFuncExpr& call);
  static bool IsContinue(const TFuncExpr& call);
  static bool IsBreak(const TFuncExpr& call);

  void CollectIf(TFuncExpr& node, int depth) {
    if (IsIfElement(node)) return CollectElementIf(node, depth);
    const bool flag = IsIfFlag(node);
    // A condition that never gives a boolean (arithmetic) is for the if's
    // node to refuse.
    if (!flag && (node.ArgCount() < 2 || node.Arg(0).kind() != TExpr::kCall ||
                  (node.Arg(0).ActualType() & tsBoolean) == 0)) {
      if (!AddStep({TStep::kNode, &node, nullptr, 0, count_ + 1})) usable_ = false;
      runs_nodes_ = true;
      return;
    }
    // A condition without a kernel is evaluated as its node.
    TFuncExpr* condition = flag ? nullptr : Condition(node.Arg(0));
    if (!flag && condition == nullptr) {
      condition = &static_cast<TFuncExpr&>(node.Arg(0));
      runs_nodes_ = true;
    }
    const int at = count_;
    if (flag) {
      if (!AddStep({TStep::kIfFlag, &node, nullptr, 0, 0})) return;
    } else if (!AddStep({TStep::kIf, &node, condition, 0, 0})) {
      usable_ = false;
      return;
    }
    CollectBranches(node, at, depth);
  }

  // An if over an element of an array its indexes are integer operands of:
  // a program takes the element of a boolean array; else the if runs as
  // its node.
  void CollectElementIf(TFuncExpr& node, int depth) {
    const int at = count_;
    if (!AddStep({TStep::kIfElement, &node, nullptr, 0, 0})) return;
    runs_nodes_ = true;
    CollectBranches(node, at, depth);
  }

  // The branches of the if whose condition's step is at.
  void CollectBranches(TFuncExpr& node, int at, int depth) {
    Collect(node.Arg(1), depth + 1);
    int jump = -1;
    if (node.ArgCount() == 3) {
      jump = count_;
      if (!AddStep({TStep::kJump, nullptr, nullptr, 0, 0})) return;
      steps_[static_cast<size_t>(at)].other = count_;
      // An else if goes on with the chain rather than nesting deeper.
      const bool else_if = node.Arg(2).kind() == TExpr::kCall && IsIf(static_cast<TFuncExpr&>(node.Arg(2)));
      Collect(node.Arg(2), else_if ? depth : depth + 1);
    } else {
      steps_[static_cast<size_t>(at)].other = count_;
    }
    steps_[static_cast<size_t>(at)].end = count_;
    if (jump >= 0) steps_[static_cast<size_t>(jump)].other = count_;
  }

  // An if's condition with a compare kernel, or a comparison of calls the
  // steps run (see TPassProgram::CallComparison); null for any other.
  static TFuncExpr* Condition(TExpr& e);
  // An inner WHILE's: such a condition, or a call TPassProgram::TruthCondition
  // takes.
  static TFuncExpr* LoopCondition(TExpr& e) {
    if (TFuncExpr* condition = Condition(e)) return condition;
    return e.kind() == TExpr::kCall && TPassProgram::TruthCondition(e) ? &static_cast<TFuncExpr&>(e) : nullptr;
  }
  // Whether an if with a branch has a variable for its condition.
  static bool IsIfFlag(const TFuncExpr& node) { return node.ArgCount() >= 2 && node.Arg(0).kind() == TExpr::kVar; }
  static bool IsIfElement(const TFuncExpr& node) {
    return node.ArgCount() >= 2 && node.Arg(0).kind() == TExpr::kArrayElement &&
           static_cast<TArrayExpr&>(node.Arg(0)).PlanFused();
  }

  // An inner FOR over a variable, or WHILE with a compare kernel or a
  // condition of comparisons the steps compute: its body collected between
  // a kLoop and a kLoopBack step.
  void CollectLoop(TFuncExpr& node, int depth) {
    const bool is_for = IsFor(node);
    TFuncExpr* condition = nullptr;
    int first = 1;
    if (is_for) {
      first = 4;
      if (node.ArgCount() < first || node.Arg(0).kind() != TExpr::kVar) {
        usable_ = false;
        return;
      }
    } else if (node.ArgCount() < 1 || (condition = LoopCondition(node.Arg(0))) == nullptr) {
      usable_ = false;
      return;
    }
    const int at = count_, stores = stores_;
    const bool runs_nodes_before = runs_nodes_;
    if (!AddStep({TStep::kLoop, &node, condition, 0, 0})) return;
    for (int i = first; i < node.ArgCount() && usable_; ++i) Collect(node.Arg(i), depth + 1);
    // A body with statements that run as nodes (a break or continue among
    // them would end the outer loop's pass; a writing call has none) or
    // with a continue leaves the inner loop to run as its node; so does one
    // whose steps do not fit beside the outer loop's, which then keeps its
    // own.
    bool runs_nodes = count_ == kMaxSteps;
    for (int i = at + 1; i < count_; ++i) {
      const TStep& step = steps_[static_cast<size_t>(i)];
      runs_nodes = runs_nodes || (step.kind == TStep::kNode && TPassProgram::Writes(*step.node) == nullptr) ||
                   step.kind == TStep::kContinue;
    }
    if (runs_nodes && count_ == kMaxSteps) {
      usable_ = true;
      runs_nodes_ = runs_nodes_before;
    }
    if (usable_ && runs_nodes) {
      count_ = at;
      stores_ = stores;
      if (!AddStep({TStep::kNode, &node, nullptr, 0, count_ + 1})) usable_ = false;
      runs_nodes_ = true;
      return;
    }
    const int back = count_;
    if (!usable_ || !AddStep({TStep::kLoopBack, &node, condition, at, back + 1})) return;
    steps_[static_cast<size_t>(at)].other = back;
    steps_[static_cast<size_t>(at)].end = back + 1;
    // Its own breaks (those of loops inside it have their ends already)
    // go on past its back step.
    for (int i = at + 1; i < back; ++i) {
      TStep& step = steps_[static_cast<size_t>(i)];
      if (step.kind == TStep::kBreak && step.other == 0) step.other = back + 1;
    }
    runs_nodes_ = true;
  }
  static bool IsLoop(const TFuncExpr& call);
  static bool IsFor(const TFuncExpr& call);
  // The nodes go on with the inner loop whose kLoopBack is at back after
  // its steps ran part of a pass: its function runs the rest of the loop.
  void ResumeLoop(int back);

  std::array<TStep, kMaxSteps> steps_{};
  int count_ = 0, stores_ = 0;
  bool usable_ = true;
  bool runs_nodes_ = false;
  const TScriptPos* last_pos_ = nullptr;
  // The program the steps compiled to, which keeps the inner loops' ranges.
  const TPassProgram* program_ = nullptr;
};

// A loop condition that is a fused integer comparison, or null.
TFuncExpr* FusedConditionNode(TExpr& e) {
  if (e.kind() != TExpr::kCall) return nullptr;
  auto& call = static_cast<TFuncExpr&>(e);
  call.PlanOnce();
  return call.HasCompareKernel() ? &call : nullptr;
}

TFuncExpr* TFusedBody::Condition(TExpr& e) {
  if (e.kind() != TExpr::kCall) return nullptr;
  if (TFuncExpr* fused = FusedConditionNode(e)) return fused;
  auto& call = static_cast<TFuncExpr&>(e);
  return TPassProgram::CallComparison(call) ? &call : nullptr;
}

// A loop's body as collected and compiled at its first run, kept on the
// loop's node for the next ones: both depend on the tree alone (the
// program's Ready looks at the values before every burst). A loop whose
// plan is in use when it starts (its body reached it again) makes one of
// its own for that run.
class TLoopPlan final : public TNodePlan {
 public:
  // condition: a WHILE's, null for a FOR, whose variable is for_variable;
  // a REPEAT's (until) is built by the loop after its first pass
  // (CompileUntil).
  TLoopPlan(TArgList& args, int first, TExpr* condition, const TDataItem* for_variable, bool until = false)
      : body(args, first), condition_(condition), for_variable_(for_variable) {
    if (!until) Compile();
  }
  // Builds the program (again) for the types the variables hold now; a
  // provisional one is built again once, after the loop's first passes.
  void Compile() { compiled = body.Usable() && body.Compile(program.emplace(), condition_, for_variable_); }
  // REPEAT: the body's steps, then the condition's, built once.
  void CompileUntil() {
    until_built_ = true;
    compiled = body.Usable() && body.CompileUntil(program.emplace(), *condition_);
  }
  bool UntilBuilt() const { return until_built_; }
  bool Provisional() const { return compiled && program->Provisional(); }
  // Whether a program is built again, after the pass that runs without
  // it: a provisional one, or one found not ready, built for kinds its
  // variables no longer hold (set first in the loop, or to another kind
  // since); the new one takes them as they are now. A few times in the
  // plan's life, so that a loop entered again and again does not build a
  // program every time that will never be ready or never be more than
  // provisional. A program that did not build, most likely for a variable
  // with no value yet (an inner loop's condition over a variable the body
  // sets first), is built once more so.
  bool RebuildDue() {
    if (rebuilds_ == kMaxRebuilds) return false;
    if (!compiled) {
      if (!body.Usable() || retried_) return false;
      retried_ = true;
    }
    ++rebuilds_;
    until_built_ = false;
    return true;
  }

  // The plan of the loop at node (null when called without one) for this
  // run, held until the run ends.
  class TUse {
   public:
    TUse(TFuncExpr* node, TArgList& args, int first, TExpr* condition, const TDataItem* for_variable = nullptr,
         bool until = false) {
      auto* kept = node != nullptr ? static_cast<TLoopPlan*>(node->KeptPlan()) : nullptr;
      if (kept == nullptr && node != nullptr) {
        node->KeepPlan(std::make_unique<TLoopPlan>(args, first, condition, for_variable, until));
        kept = static_cast<TLoopPlan*>(node->KeptPlan());
      }
      if (kept == nullptr || kept->busy_) {
        own_ = std::make_unique<TLoopPlan>(args, first, condition, for_variable, until);
        kept = own_.get();
      }
      plan_ = kept;
      plan_->busy_ = true;
    }
    ~TUse() { plan_->busy_ = false; }
    TUse(const TUse&) = delete;
    TUse& operator=(const TUse&) = delete;
    TLoopPlan* operator->() const { return plan_; }
    TLoopPlan& operator*() const { return *plan_; }

   private:
    std::unique_ptr<TLoopPlan> own_;
    TLoopPlan* plan_;
  };

  TFusedBody body;
  std::optional<TPassProgram> program;
  bool compiled = false;

 private:
  TExpr* condition_;
  const TDataItem* for_variable_;
  bool busy_ = false;
  bool until_built_ = false;
  bool retried_ = false;
  static constexpr int kMaxRebuilds = 4;
  int rebuilds_ = 0;
};

// Runs the statements args[first..]: false when a break or an exit ended
// them (the exit's signal kept, see TLoopFunc), a continue ends only this
// pass. A pass counts as a call of the loop at loop, so a loop that makes
// no call of its own (repeat until false) still meets Stop, the deadline
// and the step budget. Inlined into the loops, as it runs once a pass.
[[gnu::always_inline]] inline bool RunLoopBody(TScriptContext& ctx, const TScriptPos& loop, TArgList& args, int first,
                                               Value& ignored) {
  if (ctx.StopRequested()) throw EStop("");
  ctx.CheckLimits(loop);
  const int n = args.Count();
  try {
    for (int i = first; i < n; ++i) {
      RunTakingSignal(ctx, args.Items(i), ignored);
      if (ctx.Signal == TScriptContext::TSignal::kNone) continue;
      // A break ends the loop, a continue the pass; an exit ends the loop
      // with its signal kept, which the loop passes up (TLoopFunc).
      if (ctx.Signal == TScriptContext::TSignal::kExit) return false;
      const TScriptContext::TSignal signal = std::exchange(ctx.Signal, TScriptContext::TSignal::kNone);
      if (signal == TScriptContext::TSignal::kBreak) return false;
      return true;
    }
  } catch (const EBreak&) {
    return false;
  } catch (const EContinue&) {
  }
  return true;
}

// ---- statements ----

// A block run by a runner that takes signals passes the signal of a
// statement up to it, ending there.
class TBeginFunc : public TCoreFunc {
 public:
  // whole: a page's or an include's statements, which run as a list
  // program (TListPlan; the page's made with it, an include's from its
  // second run on), the blocks and branches among them with them; other
  // blocks run as their nodes, or as steps of the loop or list they are in.
  TBeginFunc(TPageScript& e, const char* name, bool whole)
      : TCoreFunc(e, name, tsVoid, {{tsFunc | tsAll | tsOpen}}), whole_(whole) {
    RunsAtNode = true;
  }
  void Eval(int, TArgList& args, Value&) override { RunNodes(args); }
  void EvalAt(TFuncExpr& node, int, TArgList& args, Value&) override {
    if (!engine_.Announced(node)) return RunNodes(args);
    Value ignored;
    if (whole_) {
      auto* plan = static_cast<TListPlan*>(node.KeptPlan());
      if (plan == nullptr) {
        node.KeepPlan(std::make_unique<TListPlan>());
        plan = static_cast<TListPlan*>(node.KeptPlan());
      }
      if (const TListProgram* program = plan->Program(node)) return program->Run(engine_, ignored);
    }
    const int n = args.Count();
    for (int i = 0; i < n; ++i) {
      RunTakingSignal(engine_, args.Items(i), ignored);
      if (engine_.Signal != TScriptContext::TSignal::kNone) return;
    }
  }

 private:
  static void RunNodes(TArgList& args) {
    Value ignored;
    const int n = args.Count();
    for (int i = 0; i < n; ++i) RunStatement(args.Items(i), ignored);
  }

  const bool whole_;
};

class TSetFunc : public TCoreFunc {
 public:
  explicit TSetFunc(TPageScript& e) : TCoreFunc(e, "Set", tsVoid, {{tsVar | tsAll, tsAll}}) {}
  void Eval(int, TArgList& args, Value&) override { args.Items(0).Assign(TakeArg(args, 1)); }
};

class TSetArrayFunc : public TCoreFunc {
 public:
  explicit TSetArrayFunc(TPageScript& e)
      : TCoreFunc(e, "SetArray", tsVoid,
                  {{tsVar | tsVoid, tsInteger, tsInteger, tsInteger | tsOpen}, {tsVar | kElementArray, tsInteger}}) {
    WritesVariablesOnly = true;
  }
  void Eval(int pattern, TArgList& args, Value&) override {
    Scratch tmp;
    if (pattern == 1) return Resize(args);
    const TTypeSet type = static_cast<TTypeSet>(ToInteger(ArgValue(args, 1, tmp)));
    if (type != tsBoolean && type != tsInteger && type != tsFloat && type != tsString)
      throw ERTE("Bad array type! (" + TypeName(type) + ") Only basic types allowed.");
    std::vector<int64_t> sizes;
    for (int i = 2; i < args.Count(); ++i) sizes.push_back(ToInteger(ArgValue(args, i, tmp)));
    // Charged before the elements are made: a page over its budget ends
    // before it holds them.
    engine_.ChargeMemory(TScriptArray::BytesFor(type, sizes, engine_.MaxArrayElements));
    args.Items(0).Assign(Value(std::make_shared<TScriptArray>(type, sizes, engine_.MaxArrayElements)));
  }

 private:
  void Resize(TArgList& args) {
    Scratch tmp;
    const int64_t count = ToInteger(ArgValue(args, 1, tmp));
    TExpr& target = args.Items(0);
    if (target.kind() != TExpr::kVar) throw ERTE("Variable expected.");
    TDataItem& item = static_cast<TVarExpr&>(target).Item();
    if (!item.Defined() || item.value.kind() != Value::kArray) throw ERTE("Variable " + item.Name + " is not defined.");
    TScriptArray& array = item.value.MutableArray();
    const size_t before = array.Count();
    const size_t after = array.CountWithLast(count, engine_.MaxArrayElements);
    if (after > before) engine_.ChargeMemory((after - before) * array.ElementBytes());
    array.ResizeLast(count, engine_.MaxArrayElements);
  }
};

class TTypeFunc : public TCoreFunc {
 public:
  explicit TTypeFunc(TPageScript& e) : TCoreFunc(e, "Type", tsInteger, {{tsVar | tsAll}}) {}
  void Eval(int, TArgList& args, Value& result) override {
    result = Value(static_cast<int32_t>(args.Items(0).GetType()));
  }
};

class TIfFunc : public TCoreFunc {
 public:
  explicit TIfFunc(TPageScript& e)
      : TCoreFunc(e, "If", tsVoid,
                  {{tsBoolean, tsFunc | tsAll}, {tsBoolean, tsFunc | tsAll, tsFunc | tsAll}, {tsBoolean}}) {
    RunsAtNode = true;
  }
  void Eval(int pattern, TArgList& args, Value&) override { Run(pattern, args, false); }
  // Run by a runner that takes signals, the branch passes its signal up.
  void EvalAt(TFuncExpr& node, int pattern, TArgList& args, Value&) override {
    Run(pattern, args, engine_.Announced(node));
  }

 private:
  void Run(int pattern, TArgList& args, bool takes_signal) {
    Value tmp;
    const bool condition = Truth(args.Items(0), tmp);
    if (pattern == 2) return;
    TExpr* branch = condition ? &args.Items(1) : pattern == 1 ? &args.Items(2) : nullptr;
    if (branch == nullptr) return;
    if (takes_signal)
      RunTakingSignal(engine_, *branch, tmp, true);
    else
      branch->Eval(tmp);
  }
};

bool TFusedBody::IsIf(const TFuncExpr& call) { return IsIfCall(call); }

// A loop's arguments as its function takes them when its steps hand it
// the rest: the statements of its body are passed as themselves.
TArgList ArgsOf(const TFuncExpr& node) {
  TArgList args;
  for (int j = 0; j < node.ArgCount(); ++j) args.Add(&node.Arg(j));
  return args;
}

// A loop statement. An exit in its body ends it with its signal kept
// (RunLoopBody), which goes up to the loop's runner when that takes
// signals; anywhere else the exit is thrown, as it would be from there.
class TLoopFunc : public TCoreFunc {
 public:
  TLoopFunc(TPageScript& e, const char* name, std::vector<TTypes> patterns)
      : TCoreFunc(e, name, tsVoid, std::move(patterns)) {
    RunsAtNode = true;
  }
  void Eval(int, TArgList& args, Value&) final {
    Run(nullptr, args);
    PassExit(false);
  }
  void EvalAt(TFuncExpr& node, int, TArgList& args, Value&) final {
    const bool takes_signal = engine_.Announced(node);
    Run(&node, args);
    PassExit(takes_signal);
  }

 protected:
  // Runs the loop at node (null when called without one).
  virtual void Run(TFuncExpr* node, TArgList& args) = 0;

 private:
  void PassExit(bool takes_signal) {
    if (engine_.Signal != TScriptContext::TSignal::kExit || takes_signal) return;
    engine_.Signal = TScriptContext::TSignal::kNone;
    throw EExit("");
  }
};

// While and Repeat take the condition as an expression (a call or a
// variable, evaluated on every pass) or as a constant.
class TWhileFunc : public TLoopFunc {
 public:
  explicit TWhileFunc(TPageScript& e)
      : TLoopFunc(e, "While",
                  {{tsFunc | tsBoolean, tsFunc | tsAll | tsOpen},
                   {tsVar | tsBoolean, tsFunc | tsAll | tsOpen},
                   {tsBoolean, tsFunc | tsAll | tsOpen}}) {
  }

  // Goes on with the loop at node, as the nodes do, after a pass that
  // compiled steps began.
  void Resume(TFuncExpr& node) {
    TArgList args = ArgsOf(node);
    Value tmp;
    node.RunAsNode([&] {
      while (Truth(args.Items(0), tmp))
        if (!RunLoopBody(engine_, node.Pos, args, 1, tmp)) return;
    });
  }

 private:
  void Run(TFuncExpr* node, TArgList& args) override {
    const TScriptPos loop = engine_.RunPos;
    TExpr& condition = args.Items(0);
    Value tmp;
    // A condition without a kernel runs through the steps alone.
    TFuncExpr* kernel = FusedConditionNode(condition);
    if (kernel != nullptr || TPassProgram::TruthCondition(condition)) {
      TLoopPlan::TUse plan(node, args, 1, &condition);
      if (plan->body.Usable() && (kernel != nullptr || plan->compiled))
        return KernelLoop(loop, args, condition, kernel, *plan, tmp);
    }
    while (Truth(condition, tmp))
      if (!RunLoopBody(engine_, loop, args, 1, tmp)) return;
  }

  // The loop with a body of kernels, and a kernel condition or one the
  // program computes: passes run through them while the run is unwatched,
  // as nodes otherwise. Kept out of Eval, so its few values live in
  // registers.
  [[gnu::noinline]] void KernelLoop(const TScriptPos& loop, TArgList& args, TExpr& condition, TFuncExpr* kernel,
                                    TLoopPlan& plan, Value& tmp) {
    TFusedBody& body = plan.body;
    std::optional<TPassProgram>& program = plan.program;
    const bool& compiled = plan.compiled;
    // A provisional program is built again after the first passes (run
    // without it), for the types their variables hold then
    // (RebuildDue).
    bool recompile = plan.Provisional() && plan.RebuildDue(), passed = false;
    bool uncounted = engine_.Uncounted();
    for (;;) {
      if (uncounted && engine_.Unstopped()) {
        if (recompile && passed) {
          recompile = false;
          plan.Compile();
        }
        // A comparison of calls has no kernel: its steps, or else a pass of
        // nodes.
        const bool ready = compiled && !recompile && program->Ready(engine_);
        if (!ready && !recompile && plan.RebuildDue()) recompile = true;
        const TPassesEnd end = ready ? ProgramPasses(*program, condition, body, tmp) : KernelPasses(kernel, body, tmp);
        passed = true;
        switch (end) {
          case kEnded: return;
          case kChecksDue: continue;
          case kNodesRan: uncounted = engine_.Uncounted(); continue;
          case kDeclined: break;  // the condition's kernel declined: a pass of nodes
        }
      }
      if (!Truth(condition, tmp)) return;
      if (!RunLoopBody(engine_, loop, args, 1, tmp)) return;
      uncounted = engine_.Uncounted();
    }
  }

  enum TPassesEnd { kEnded, kChecksDue, kNodesRan, kDeclined };

  // Passes as KernelPasses runs them, through the program's steps (which
  // hold while no node runs): a statement that declines hands the rest of
  // its pass to the nodes, and the loop looks again.
  TPassesEnd ProgramPasses(const TPassProgram& program, const TExpr& condition, TFusedBody& body, Value& tmp) {
    int declined = 0;
    TPassProgram::TEnd how;
    try {
      how = program.WhilePasses(kPassesPerStopCheck, declined);
    } catch (const EBreak&) {
      return kEnded;
    } catch (const EContinue&) {
      return kNodesRan;
    }
    switch (how) {
      case TPassProgram::kDue: return kChecksDue;
      case TPassProgram::kLoopEnded: engine_.RunPos = *LastVisited(condition); return kEnded;
      case TPassProgram::kConditionDeclined: return kDeclined;
      case TPassProgram::kStatementDeclined: break;
    }
    return body.NodesFrom(declined, tmp) == TFusedBody::kBreak ? kEnded : kNodesRan;
  }

  // Passes through the kernels until stop and deadline are due to be read
  // again: after kPassesPerStopCheck passes, or after one whose nodes may
  // have asked to stop. Ends early with the loop, or when the condition's
  // kernel declines (before anything changed), or it has none.
  [[gnu::always_inline]] TPassesEnd KernelPasses(TFuncExpr* condition, TFusedBody& body, Value& tmp) {
    const bool runs_nodes = body.RunsNodes();
    for (int passes = runs_nodes ? 1 : kPassesPerStopCheck; passes > 0; --passes) {
      bool go;
      if (condition == nullptr || !condition->RunCompareKernel(go)) return kDeclined;
      if (!go) {
        engine_.RunPos = *condition->FusedPos();
        return kEnded;
      }
      switch (body.Pass(tmp)) {
        case TFusedBody::kKernels: break;
        case TFusedBody::kNodes: return kNodesRan;
        case TFusedBody::kBreak: return kEnded;
      }
    }
    return runs_nodes ? kNodesRan : kChecksDue;
  }
};

class TRepeatFunc : public TLoopFunc {
 public:
  explicit TRepeatFunc(TPageScript& e)
      : TLoopFunc(e, "Repeat",
                  {{tsFunc | tsBoolean, tsFunc | tsVoid | tsOpen},
                   {tsVar | tsBoolean, tsFunc | tsVoid | tsOpen},
                   {tsBoolean, tsFunc | tsVoid | tsOpen}}) {
  }

 private:
  void Run(TFuncExpr* node, TArgList& args) override {
    const TScriptPos loop = engine_.RunPos;
    TExpr& condition = args.Items(0);
    Value tmp;
    if (FusedConditionNode(condition) != nullptr || TPassProgram::TruthCondition(condition)) {
      TLoopPlan::TUse plan(node, args, 1, &condition, nullptr, true);
      if (plan->body.Usable()) return KernelLoop(loop, args, condition, *plan, tmp);
    }
    do {
      if (!RunLoopBody(engine_, loop, args, 1, tmp)) return;
    } while (!Truth(condition, tmp));
  }

  // The loop with a condition and a body the steps take: the first pass,
  // and any the steps do not take, run as nodes; the others through
  // the steps while the run is unwatched, the body's first, the
  // condition's after. The steps are built after the first pass of the
  // loop's first run, for the types it left. Kept out of Eval, so its few
  // values live in registers.
  [[gnu::noinline]] void KernelLoop(const TScriptPos& loop, TArgList& args, TExpr& condition, TLoopPlan& plan,
                                    Value& tmp) {
    TFusedBody& body = plan.body;
    // Where the condition's steps leave the run position, as its node does.
    const TFuncExpr* fused = FusedConditionNode(condition);
    const TScriptPos& at = fused != nullptr ? *fused->FusedPos() : *LastVisited(condition);
    for (;;) {
      if (!RunLoopBody(engine_, loop, args, 1, tmp) || Truth(condition, tmp)) return;
      while (engine_.Uncounted() && engine_.Unstopped()) {
        if (!plan.UntilBuilt()) plan.CompileUntil();
        if (!plan.compiled || !plan.program->Ready(engine_)) {
          // Built again before the next passes (RebuildDue).
          plan.RebuildDue();
          break;
        }
        const TPassProgram& program = *plan.program;
        int declined = 0;
        TPassProgram::TEnd how;
        try {
          how = program.RepeatPasses(kPassesPerStopCheck, declined);
        } catch (const EBreak&) {
          return;
        } catch (const EContinue&) {
          how = TPassProgram::kConditionDeclined;  // the pass ends with the condition
        }
        if (how == TPassProgram::kDue || how == TPassProgram::kLoopEnded) {
          engine_.RunPos = at;
          if (how == TPassProgram::kLoopEnded) return;
          continue;
        }
        if (how == TPassProgram::kStatementDeclined && body.NodesFrom(declined, tmp) == TFusedBody::kBreak) return;
        if (Truth(condition, tmp)) return;
      }
    }
  }
};

// The next value is computed in 64 bits: one past the 32-bit range ends the
// loop with the variable at its last value.
class TForFunc : public TLoopFunc {
 public:
  explicit TForFunc(TPageScript& e)
      : TLoopFunc(e, "For",
                  {{tsVar | tsVoid | tsInteger, tsInteger, tsInteger, tsInteger, tsFunc | tsAll | tsOpen}}) {
  }

 private:
  void Run(TFuncExpr* node, TArgList& args) override {
    const TScriptPos loop = engine_.RunPos;
    Scratch scratch;
    const int32_t start = ToInteger(ArgValue(args, 1, scratch));
    const int32_t end = ToInteger(ArgValue(args, 2, scratch));
    const int32_t step = ToInteger(ArgValue(args, 3, scratch));
    Value tmp;
    if (step == 0) throw ERTE("FOR loop with a step of 0");
    TExpr& variable = args.Items(0);
    variable.Assign(Value(start));
    // A plain variable holding an integer is read and stepped in place
    // when nobody watches assignments.
    TDataItem* item =
        variable.kind() == TExpr::kVar && !engine_.OnVarChange ? &static_cast<TVarExpr&>(variable).Item() : nullptr;
    bool after_body = false;
    if (item != nullptr) {
      TLoopPlan::TUse plan(node, args, 4, nullptr, item);
      if (plan->body.Usable()) {
        switch (KernelPasses(*item, start, end, step, *plan, tmp)) {
          case kEnded: return;
          case kAtTop: break;
          case kAfterBody: after_body = true; break;
        }
      }
    }
    NodePasses(loop, args, item, start, end, step, after_body);
  }

 public:
  // Goes on with the loop at node, as the nodes do after a pass's body,
  // after a pass that compiled steps began.
  void Resume(TFuncExpr& node, int32_t start, int32_t end, int32_t step) {
    TArgList args = ArgsOf(node);
    TExpr& variable = args.Items(0);
    // The steps entered the loop while nobody watched assignments, and the
    // node steps the variable in place when it starts so (a watcher set
    // since sees the body's assignments only).
    TDataItem* item = variable.kind() == TExpr::kVar ? &static_cast<TVarExpr&>(variable).Item() : nullptr;
    node.RunAsNode([&] { NodePasses(ForEntryPos(node), args, item, start, end, step, true); });
  }

 private:
  // The passes node by node, from the top of one or after its body.
  void NodePasses(const TScriptPos& loop, TArgList& args, TDataItem* item, int32_t start, int32_t end, int32_t step,
                  bool after_body) {
    TExpr& variable = args.Items(0);
    Value tmp;
    auto current = [&]() -> int64_t {
      if (item != nullptr && item->value.kind() == Value::kInteger) return item->value.Int();
      variable.Eval(tmp);
      return ToInteger(tmp);
    };
    for (;;) {
      if (!after_body) {
        const int64_t value = current();
        if (step > 0 ? value < start || value > end : value > start || value < end) return;
        if (!RunLoopBody(engine_, loop, args, 4, tmp)) return;
      }
      after_body = false;
      const int64_t next = current() + step;
      if (next < std::numeric_limits<int32_t>::min() || next > std::numeric_limits<int32_t>::max()) return;
      if (item != nullptr && item->value.kind() == Value::kInteger)
        item->value.SetInt(static_cast<int32_t>(next));
      else
        variable.Assign(Value(static_cast<int32_t>(next)));
    }
  }

  enum TPassesEnd { kEnded, kAtTop, kAfterBody };

  // Passes through the body's kernels while the variable holds an integer
  // and the run is unwatched. Ends with the loop, or where the general loop
  // must go on: at the top of a pass or after its body. Kept out of Eval,
  // so its few values live in registers.
  [[gnu::noinline]] TPassesEnd KernelPasses(TDataItem& item, int32_t start, int32_t end, int32_t step, TLoopPlan& plan,
                                            Value& tmp) {
    TFusedBody& body = plan.body;
    std::optional<TPassProgram>& program = plan.program;
    const bool& compiled = plan.compiled;
    // Where the last pass left the run position, when it ended on a kernel.
    const TScriptPos* last_pos = nullptr;
    bool ran_nodes = true;      // the last pass ran nodes (none yet: check once)
    const bool runs_nodes = body.RunsNodes();
    // A provisional program is built again after the first pass (run
    // without it), for the types its variables hold then
    // (RebuildDue).
    bool recompile = plan.Provisional() && plan.RebuildDue(), passed = false;
    int passes_left = 1;
    auto leave = [&](TPassesEnd how) {
      if (last_pos != nullptr) engine_.RunPos = *last_pos;
      return how;
    };
    auto in_range = [=](int64_t value) {
      return step > 0 ? value >= start && value <= end : value <= start && value >= end;
    };
    for (;;) {
      if (item.value.kind() != Value::kInteger) return leave(kAtTop);
      if (!in_range(item.value.Int())) return leave(kEnded);
      if (((ran_nodes || StopCheckDue(passes_left)) && !engine_.Unstopped()) || (ran_nodes && !engine_.Uncounted()))
        return leave(kAtTop);
      if (recompile && passed) {
        recompile = false;
        plan.Compile();
      }
      passed = true;
      if (compiled && !recompile && program->Ready(engine_)) {
        // Passes through the program's steps, the variable an integer
        // while no node runs, until the loop ends, a stop check is due or
        // a statement declines: its nodes run the rest of the pass, and
        // the general pass goes on after the body.
        int declined = 0;
        for (;;) {
          const TScriptPos* pass_last = nullptr;
          TPassProgram::TEnd how;
          try {
            how = program->ForPasses(*item.value.IntStorage(), start, end, step, passes_left, declined, pass_last);
          } catch (const EBreak&) {
            return kEnded;
          } catch (const EContinue&) {
            // The pass ends: the nodes run none of it.
            declined = body.Count();
            break;
          }
          if (how == TPassProgram::kStatementDeclined) break;
          last_pos = pass_last;
          if (how == TPassProgram::kLoopEnded) return leave(kEnded);
          passes_left = kPassesPerStopCheck;
          if (!engine_.Unstopped()) return leave(kAtTop);
        }
        ran_nodes = true;
        last_pos = nullptr;
        if (body.NodesFrom(declined, tmp) == TFusedBody::kBreak) return kEnded;
      } else {
        if (!recompile && plan.RebuildDue()) recompile = true;
        switch (body.Pass(tmp)) {
          case TFusedBody::kKernels:
            ran_nodes = runs_nodes;
            last_pos = body.LastPos();
            break;
          case TFusedBody::kNodes:
            ran_nodes = true;
            last_pos = nullptr;
            break;
          case TFusedBody::kBreak: return kEnded;
        }
      }
      if (item.value.kind() != Value::kInteger) return leave(kAfterBody);
      const int64_t next = item.value.Int() + int64_t{step};
      if (next < std::numeric_limits<int32_t>::min() || next > std::numeric_limits<int32_t>::max())
        return leave(kEnded);
      item.value.SetInt(static_cast<int32_t>(next));
    }
  }
};

bool TFusedBody::IsFor(const TFuncExpr& call) { return dynamic_cast<const TForFunc*>(&call.Function()) != nullptr; }

bool TFusedBody::IsLoop(const TFuncExpr& call) {
  return IsFor(call) || dynamic_cast<const TWhileFunc*>(&call.Function()) != nullptr;
}

void TFusedBody::ResumeLoop(int back) {
  TFuncExpr& node = *steps_[static_cast<size_t>(back)].node;
  if (!IsFor(node)) return static_cast<TWhileFunc&>(node.Function()).Resume(node);
  const TPassProgram::TInnerRange r = program_->InnerRange(back);
  static_cast<TForFunc&>(node.Function()).Resume(node, r.start, r.end, r.by);
}

// ---- control flow ----

// Run where its runner takes signals (TScriptContext::Signal), a control
// flow statement leaves its signal; anywhere else it throws Thrown.
template <typename Thrown, TScriptContext::TSignal kSignal>
class TControlFunc : public TCoreFunc {
 public:
  TControlFunc(TPageScript& e, const char* name) : TCoreFunc(e, name, tsVoid, {{}}) { RunsAtNode = true; }
  void Eval(int, TArgList&, Value&) override { throw Thrown(""); }
  void EvalAt(TFuncExpr& node, int, TArgList&, Value&) override {
    if (!engine_.Announced(node)) throw Thrown("");
    engine_.Signal = kSignal;
  }
};

class TExitFunc : public TControlFunc<EExit, TScriptContext::TSignal::kExit> {
 public:
  explicit TExitFunc(TPageScript& e) : TControlFunc(e, "exit") {}
};

class TBreakFunc : public TControlFunc<EBreak, TScriptContext::TSignal::kBreak> {
 public:
  explicit TBreakFunc(TPageScript& e) : TControlFunc(e, "break") {}
};

class TContinueFunc : public TControlFunc<EContinue, TScriptContext::TSignal::kContinue> {
 public:
  explicit TContinueFunc(TPageScript& e) : TControlFunc(e, "continue") {}
};

bool TFusedBody::IsContinue(const TFuncExpr& call) {
  return dynamic_cast<const TContinueFunc*>(&call.Function()) != nullptr;
}

bool TFusedBody::IsBreak(const TFuncExpr& call) {
  return dynamic_cast<const TBreakFunc*>(&call.Function()) != nullptr;
}

class TForwardFunc : public TCoreFunc {
 public:
  explicit TForwardFunc(TPageScript& e) : TCoreFunc(e, "forward", tsVoid, {{tsString}}) {}
  void Eval(int, TArgList& args, Value&) override {
    Scratch tmp;
    throw EForwardException(ToText(ArgValue(args, 0, tmp)));
  }
};

// ---- outputs ----

class TAddOutputFunc : public TCoreFunc {
 public:
  explicit TAddOutputFunc(TPageScript& e) : TCoreFunc(e, "AddOutput", tsInteger, {{}}) {}
  void Eval(int, TArgList&, Value& result) override { result = Value(static_cast<int32_t>(engine_.AddOutput())); }
};

class TGetActiveOutputFunc : public TCoreFunc {
 public:
  explicit TGetActiveOutputFunc(TPageScript& e) : TCoreFunc(e, "GetActiveOutput", tsInteger, {{}}) {}
  void Eval(int, TArgList&, Value& result) override {
    result = Value(static_cast<int32_t>(engine_.GetActiveOutput()));
  }
};

class TSetActiveOutputFunc : public TCoreFunc {
 public:
  explicit TSetActiveOutputFunc(TPageScript& e) : TCoreFunc(e, "SetActiveOutput", tsVoid, {{tsInteger}}) {}
  void Eval(int, TArgList& args, Value&) override {
    Scratch tmp;
    engine_.SetActiveOutput(ToInteger(ArgValue(args, 0, tmp)));
  }
};

class TGetOutputCountFunc : public TCoreFunc {
 public:
  explicit TGetOutputCountFunc(TPageScript& e) : TCoreFunc(e, "GetOutputCount", tsInteger, {{}}) {}
  void Eval(int, TArgList&, Value& result) override {
    result = Value(static_cast<int32_t>(engine_.GetOutputCount()));
  }
};

class TGetOutputFunc : public TCoreFunc {
 public:
  explicit TGetOutputFunc(TPageScript& e) : TCoreFunc(e, "GetOutput", tsString, {{tsInteger}}) {}
  void Eval(int, TArgList& args, Value& result) override {
    Scratch tmp;
    result = Value(engine_.GetOutputText(ToInteger(ArgValue(args, 0, tmp))));
  }
};

class TSetOutputFunc : public TCoreFunc {
 public:
  explicit TSetOutputFunc(TPageScript& e) : TCoreFunc(e, "SetOutput", tsVoid, {{tsInteger, tsString}}) {}
  void Eval(int, TArgList& args, Value&) override {
    Scratch tmp;
    const int index = ToInteger(ArgValue(args, 0, tmp));
    engine_.SetOutput(index, ToText(ArgValue(args, 1, tmp)));
  }
};

// Appends the texts of args[first..] to out, within the size limit. An
// integer's digits go straight from the stack: pages send numbers often.
void AppendTexts(TPageScript& engine, std::string& out, TArgList& args, int first) {
  Scratch tmp;
  const int n = args.Count();
  for (int i = first; i < n; ++i) {
    const Value& v = ArgValue(args, i, tmp);
    if (v.kind() == Value::kString) {
      AppendText(engine, out, v.StrView());
    } else if (v.kind() == Value::kInteger) {
      char digits[12];  // "-2147483648"
      const char* end = std::to_chars(digits, digits + sizeof digits, v.Int()).ptr;
      AppendText(engine, out, std::string_view(digits, static_cast<size_t>(end - digits)));
    } else {
      AppendText(engine, out, ToText(v));
    }
  }
}

void AppendCrLf(TPageScript& engine, std::string& out) { AppendText(engine, out, "\r\n"); }

class TSendFunc : public TCoreFunc {
 public:
  explicit TSendFunc(TPageScript& e) : TCoreFunc(e, "Send", tsVoid, {{tsAll | tsOpen}}) {
    ReadsArgumentsOnly = true;  // it writes an output, never a variable
  }
  void Eval(int, TArgList& args, Value&) override {
    AppendTexts(engine_, engine_.ActiveOutput(), args, 0);
  }
};

bool TFusedBody::IsEmptySend(const TFuncExpr& call) {
  if (!IsSendCall(call) || call.ArgCount() != 1) return false;
  const TExpr& text = call.Arg(0);
  if (text.kind() != TExpr::kConst) return false;
  const Value& v = static_cast<const TConstExpr&>(text).value;
  return v.kind() == Value::kString && v.Str().empty();
}

class TSendLnFunc : public TCoreFunc {
 public:
  explicit TSendLnFunc(TPageScript& e) : TCoreFunc(e, "SendLn", tsVoid, {{tsAll | tsOpen}}) {
    ReadsArgumentsOnly = true;
  }
  void Eval(int, TArgList& args, Value&) override {
    std::string& out = engine_.ActiveOutput();
    AppendTexts(engine_, out, args, 0);
    AppendCrLf(engine_, out);
  }
};

// SendTo (n, v): v's text is appended to output n; further arguments are
// not used.
class TSendToFunc : public TCoreFunc {
 public:
  explicit TSendToFunc(TPageScript& e, const char* name, bool line)
      : TCoreFunc(e, name, tsVoid, {{tsInteger, tsAll | tsOpen}}), line_(line) {}
  void Eval(int, TArgList& args, Value&) override {
    Scratch tmp;
    std::string& out = engine_.OutputRef(ToInteger(ArgValue(args, 0, tmp)));
    if (args.Count() >= 2) AppendText(engine_, out, ToText(ArgValue(args, 1, tmp)));
    if (line_) AppendCrLf(engine_, out);
  }

 private:
  bool line_;
};

class TSendFileFunc : public TCoreFunc {
 public:
  explicit TSendFileFunc(TPageScript& e) : TCoreFunc(e, "SendFile", tsVoid, {{tsString}}) {}
  void Eval(int, TArgList& args, Value&) override {
    Scratch tmp;
    engine_.SendFile(ToText(ArgValue(args, 0, tmp)));
  }
};

// ---- plugins ----

class TLoadPluginFunc : public TCoreFunc {
 public:
  explicit TLoadPluginFunc(TPageScript& e) : TCoreFunc(e, "LoadPlugin", tsVoid, {{tsString}}) {}
  void Eval(int, TArgList& args, Value&) override {
    Scratch tmp;
    engine_.LoadPlugin(ToText(ArgValue(args, 0, tmp)));
  }
};

class TUnloadPluginFunc : public TCoreFunc {
 public:
  explicit TUnloadPluginFunc(TPageScript& e) : TCoreFunc(e, "UnloadPlugin", tsVoid, {{tsString}}) {}
  void Eval(int, TArgList& args, Value&) override {
    Scratch tmp;
    engine_.UnloadPlugin(ToText(ArgValue(args, 0, tmp)));
  }
};

class TGetPluginInfoFunc : public TCoreFunc {
 public:
  explicit TGetPluginInfoFunc(TPageScript& e)
      : TCoreFunc(e, "GetPluginInfo", tsString, {{tsString, tsString}}) {}
  void Eval(int, TArgList& args, Value& result) override {
    Scratch a, b;
    result = Value(engine_.GetPluginInfo(ToText(ArgValue(args, 0, a)), ToText(ArgValue(args, 1, b))));
  }
};

class TGetLoadedPluginFunc : public TCoreFunc {
 public:
  explicit TGetLoadedPluginFunc(TPageScript& e) : TCoreFunc(e, "GetLoadedPlugin", tsString, {{tsInteger}}) {}
  void Eval(int, TArgList& args, Value& result) override {
    Scratch tmp;
    result = Value(engine_.GetLoadedPlugin(ToInteger(ArgValue(args, 0, tmp))));
  }
};

// ---- operators ----

// -1, 0 or 1 by the pattern: numbers numerically, strings byte by byte,
// booleans false below true.
int CompareValues(int pattern, const Value& a, const Value& b) {
  if (pattern == 0) {
    if (a.kind() == Value::kInteger && b.kind() == Value::kInteger)
      return a.Int() < b.Int() ? -1 : a.Int() > b.Int() ? 1 : 0;
    const double x = ToFloat(a), y = ToFloat(b);
    if (std::isnan(x) || std::isnan(y)) throw rtl::EInvalidOp(rtl::kInvalidOpText);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (pattern == 1) {
    if (a.kind() == Value::kString && b.kind() == Value::kString) {
      const int c = a.StrView().compare(b.StrView());
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    const int c = ToText(a).compare(ToText(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  return int{ToBoolean(a)} - int{ToBoolean(b)};
}

template <typename Test>
class TCompareFunc : public TCoreFunc {
 public:
  TCompareFunc(TPageScript& e, const char* name)
      : TCoreFunc(e, name, tsBoolean, {{tsMult, tsMult}, {tsString, tsString}, {tsBoolean, tsBoolean}}) {}
  void Eval(int pattern, TArgList& args, Value& result) override {
    Scratch ta, tb;
    result = Value(Test()(CompareValues(pattern, ArgValue(args, 0, ta), ArgValue(args, 1, tb)), 0));
  }
};
using TGreaterFunc = TCompareFunc<std::greater<int>>;
using TLessFunc = TCompareFunc<std::less<int>>;
using TEqualFunc = TCompareFunc<std::equal_to<int>>;
using TUnEqualFunc = TCompareFunc<std::not_equal_to<int>>;
using TGreaterEqualFunc = TCompareFunc<std::greater_equal<int>>;
using TLessEqualFunc = TCompareFunc<std::less_equal<int>>;

class TNotFunc : public TCoreFunc {
 public:
  explicit TNotFunc(TPageScript& e) : TCoreFunc(e, "not", tsInteger | tsBoolean, {{tsBoolean}, {tsInteger}}) {}
  void Eval(int pattern, TArgList& args, Value& result) override {
    Scratch tmp;
    const Value& a = ArgValue(args, 0, tmp);
    result = pattern == 0 ? Value(!ToBoolean(a)) : Value(static_cast<int32_t>(~static_cast<uint32_t>(ToInteger(a))));
  }
};

template <typename Op>
class TLogicFunc : public TCoreFunc {
 public:
  TLogicFunc(TPageScript& e, const char* name)
      : TCoreFunc(e, name, tsInteger | tsBoolean, {{tsBoolean, tsBoolean}, {tsInteger, tsInteger}}) {}
  void Eval(int pattern, TArgList& args, Value& result) override {
    Scratch ta, tb;
    const Value &a = ArgValue(args, 0, ta), &b = ArgValue(args, 1, tb);
    if (pattern == 0)
      result = Value(static_cast<bool>(Op()(unsigned{ToBoolean(a)}, unsigned{ToBoolean(b)})));
    else
      result = Value(static_cast<int32_t>(Op()(static_cast<uint32_t>(ToInteger(a)), static_cast<uint32_t>(ToInteger(b)))));
  }
};
using TAndFunc = TLogicFunc<std::bit_and<uint32_t>>;
using TOrFunc = TLogicFunc<std::bit_or<uint32_t>>;
using TXorFunc = TLogicFunc<std::bit_xor<uint32_t>>;

class TNegFunc : public TCoreFunc {
 public:
  explicit TNegFunc(TPageScript& e) : TCoreFunc(e, "~", tsMult, {{tsMult}}) {}
  void Eval(int, TArgList& args, Value& result) override {
    Scratch tmp;
    const Value& a = ArgValue(args, 0, tmp);
    if (a.kind() == Value::kInteger)
      result = Value(WrapSub(0, a.Int()));
    else if (a.kind() == Value::kFloat)
      result = Value(-a.Float());
    else
      result = FromVariant(rtl::VarNeg(ToVariant(a)));
  }
};

class TAddFunc : public TCoreFunc {
 public:
  explicit TAddFunc(TPageScript& e) : TCoreFunc(e, "+", tsAdd, {{tsMult, tsMult}, {tsString, tsString}}) {}
  void Eval(int, TArgList& args, Value& result) override {
    Scratch ta, tb;
    const Value& b = ArgValue(args, 1, tb);
    if (b.kind() == Value::kString) {
      // Text + text: the left text grows in place when the call owns it.
      Value a = TakeArg(args, 0);
      if (a.kind() == Value::kString) {
        engine_.CheckStringSize(a.StrSize() + b.StrSize());
        engine_.ChargeMemory(a.StrSize() + b.StrSize());
        a.MutableStr().append(b.StrView());
        result = std::move(a);
        return;
      }
      result = Arithmetic(Arith::kAdd, a, b);
      return;
    }
    result = Arithmetic(Arith::kAdd, ArgValue(args, 0, ta), b);
    if (result.kind() == Value::kString) {
      engine_.CheckStringSize(result.Str().size());
      engine_.ChargeMemory(result.Str().size());
    }
  }
};

template <Arith kOp>
class TArithFunc : public TCoreFunc {
 public:
  TArithFunc(TPageScript& e, const char* name) : TCoreFunc(e, name, tsMult, {{tsMult, tsMult}}) {}
  void Eval(int, TArgList& args, Value& result) override {
    Scratch ta, tb;
    result = Arithmetic(kOp, ArgValue(args, 0, ta), ArgValue(args, 1, tb));
  }
};
using TSubFunc = TArithFunc<Arith::kSub>;
using TMulFunc = TArithFunc<Arith::kMul>;

class TDivideFunc : public TCoreFunc {
 public:
  explicit TDivideFunc(TPageScript& e) : TCoreFunc(e, "/", tsFloat, {{tsMult, tsMult}}) {}
  void Eval(int, TArgList& args, Value& result) override {
    Scratch ta, tb;
    const double x = ToFloat(ArgValue(args, 0, ta)), y = ToFloat(ArgValue(args, 1, tb));
    if (y == 0) {
      if (x == 0 || std::isnan(x)) throw rtl::EInvalidOp(rtl::kInvalidOpText);
      throw rtl::EZeroDivide(rtl::kZeroDivideText);
    }
    result = Value(CheckedFloat(x / y));
  }
};

template <bool kRemainder>
class TIntDivFunc : public TCoreFunc {
 public:
  TIntDivFunc(TPageScript& e, const char* name) : TCoreFunc(e, name, tsInteger, {{tsInteger, tsInteger}}) {}
  void Eval(int, TArgList& args, Value& result) override {
    Scratch ta, tb;
    const int32_t x = ToInteger(ArgValue(args, 0, ta)), y = ToInteger(ArgValue(args, 1, tb));
    if (y == 0) throw rtl::EDivByZero(rtl::kDivByZeroText);
    if (x == std::numeric_limits<int32_t>::min() && y == -1) throw rtl::EIntOverflow(rtl::kIntOverflowText);
    result = Value(kRemainder ? x % y : x / y);
  }
};
using TDivFunc = TIntDivFunc<false>;
using TModFunc = TIntDivFunc<true>;

// inc and dec: the variable plus or minus 1 or argument 1; integers wrap
// and are changed in place when nobody watches assignments.
template <bool kDown>
class TStepFunc : public TCoreFunc {
 public:
  TStepFunc(TPageScript& e, const char* name)
      : TCoreFunc(e, name, tsVoid, {{tsVar | tsMult}, {tsVar | tsMult, tsMult}}) {}
  void Eval(int pattern, TArgList& args, Value&) override {
    Scratch scratch;
    static const Value kOne(int32_t{1});
    const Value& amount = pattern == 1 ? ArgValue(args, 1, scratch) : kOne;
    TExpr& target = args.Items(0);
    if (target.kind() == TExpr::kVar && amount.kind() == Value::kInteger && !engine_.OnVarChange) {
      TDataItem& item = static_cast<TVarExpr&>(target).Item();
      if (item.value.kind() == Value::kInteger) {
        engine_.RunPos = target.Pos;
        const int32_t v = item.value.Int();
        item.value = Value(kDown ? WrapSub(v, amount.Int()) : WrapAdd(v, amount.Int()));
        return;
      }
    }
    Value current;
    target.Eval(current);
    target.Assign(Arithmetic(kDown ? Arith::kSub : Arith::kAdd, current, amount));
  }
};
using TIncFunc = TStepFunc<false>;
using TDecFunc = TStepFunc<true>;

class TLengthFunc : public TCoreFunc {
 public:
  explicit TLengthFunc(TPageScript& e) : TCoreFunc(e, "length", tsInteger, {{tsArray | tsElement}, {tsString}}) {}
  void Eval(int, TArgList& args, Value& result) override {
    Scratch tmp;
    const Value& v = ArgValue(args, 0, tmp);
    if (v.kind() == Value::kArray)
      result = Value(v.Array().Dimensions() > 0 ? v.Array().High(0) + 1 : 0);
    else
      result = Value(static_cast<int32_t>(v.kind() == Value::kString ? v.StrSize() : ToText(v).size()));
  }
};

class TCopyrightFunc : public TCoreFunc {
 public:
  explicit TCopyrightFunc(TPageScript& e) : TCoreFunc(e, "copyright", tsString, {{}}) {}
  void Eval(int, TArgList&, Value& result) override {
    result = Value(std::string("Page script engine, version ") + TPageScript::kVersion +
                   "\r\nPages written as HTML with script parts, compiled once and run per request.\r\n");
  }
};

}  // namespace

bool IsIfCall(const TFuncExpr& call) { return dynamic_cast<const TIfFunc*>(&call.Function()) != nullptr; }

bool IsSendCall(const TFuncExpr& call) { return dynamic_cast<const TSendFunc*>(&call.Function()) != nullptr; }

void RegisterCoreFunctions(TPageScript& e) {
  auto add = [&e](TFunction* fn, TFastOp fast = TFastOp::kNone) {
    fn->FastOp = fast;
    fn->Core = true;
    e.AddFunction(std::unique_ptr<TFunction>(fn));
  };
  add(new TBeginFunc(e, "Script", true), TFastOp::kBlock);
  add(new TBeginFunc(e, "Begin", false), TFastOp::kBlock);
  add(new TSetFunc(e), TFastOp::kSet);
  add(new TSetArrayFunc(e));
  add(new TTypeFunc(e));
  add(new TAddOutputFunc(e));
  add(new TGetActiveOutputFunc(e));
  add(new TSetActiveOutputFunc(e));
  add(new TGetOutputCountFunc(e));
  add(new TGetOutputFunc(e));
  add(new TSetOutputFunc(e));
  add(new TSendFunc(e));
  add(new TSendLnFunc(e));
  add(new TSendToFunc(e, "SendTo", false));
  add(new TSendToFunc(e, "SendLnTo", true));
  add(new TSendFileFunc(e));
  add(new TLoadPluginFunc(e));
  add(new TUnloadPluginFunc(e));
  add(new TGetPluginInfoFunc(e));
  add(new TGetLoadedPluginFunc(e));
  add(new TExitFunc(e));
  add(new TBreakFunc(e));
  add(new TContinueFunc(e));
  add(new TForwardFunc(e));
  add(new TIfFunc(e));
  add(new TWhileFunc(e));
  add(new TRepeatFunc(e));
  add(new TForFunc(e));
  add(new TGreaterFunc(e, ">"), TFastOp::kGreater);
  add(new TLessFunc(e, "<"), TFastOp::kLess);
  add(new TEqualFunc(e, "="), TFastOp::kEqual);
  add(new TUnEqualFunc(e, "<>"), TFastOp::kUnEqual);
  add(new TGreaterEqualFunc(e, ">="), TFastOp::kGreaterEqual);
  add(new TLessEqualFunc(e, "<="), TFastOp::kLessEqual);
  add(new TNotFunc(e));
  add(new TAndFunc(e, "and"));
  add(new TOrFunc(e, "or"));
  add(new TXorFunc(e, "xor"));
  add(new TNegFunc(e));
  add(new TAddFunc(e), TFastOp::kAdd);
  add(new TSubFunc(e, "-"), TFastOp::kSub);
  add(new TMulFunc(e, "*"), TFastOp::kMul);
  add(new TDivideFunc(e));
  add(new TDivFunc(e, "div"), TFastOp::kDiv);
  add(new TModFunc(e, "mod"), TFastOp::kMod);
  add(new TIncFunc(e, "inc"), TFastOp::kInc);
  add(new TDecFunc(e, "dec"), TFastOp::kDec);
  add(new TLengthFunc(e), TFastOp::kLength);
  add(new TCopyrightFunc(e));
}

}  // namespace pgs
