/*
 * Compiles a statement list into flat step arrays and runs them. The constructor walks the list
 * through Add, which inlines blocks and branching ifs, tries integer Set code and send pieces, and
 * otherwise keeps a plain statement step. Steps refer into integers_, pieces_, positions_ and
 * texts_ through first, count and other. Run advances by step index, taking the fast paths only
 * while ctx.Unwatched() holds and otherwise running the step's node. After each step's first run,
 * TakeSpans records the memory that step touched in ahead_.
 */
#include "pagescript/pglist.h"

#include <charconv>

#include "pagescript/pgcomp_shared.h"
#include "pagescript/pgcontext.h"
#include "pagescript/pgcore.h"
#include "pagescript/pgscript.h"
#include "pagescript/pgwrap.h"

namespace pgs {
namespace {

bool IsBlock(const TFuncExpr& call) { return call.Function().FastOp == TFastOp::kBlock; }

// An if of one or two branches that are calls, over a call.
bool BranchingIf(const TFuncExpr& call) {
  // An if is inlined only when it has a condition, a then branch and an optional else, all calls.
  // A branch that is a bare constant or variable keeps the whole if as a statement.
  if (!IsIfCall(call) || call.ArgCount() < 2 || call.ArgCount() > 3) return false;
  for (int j = 0; j < call.ArgCount(); ++j)
    if (call.Arg(j).kind() != TExpr::kCall) return false;
  return true;
}

}  // namespace

TListProgram::TListProgram(const TFuncExpr& list) : list_(list) {
  for (int i = 0; i < list.ArgCount(); ++i) Add(list.Arg(i), false);
  ahead_.Reserve(steps_.size());
  // One ahead_ entry per step, flagged true for statement, node, if and both integer kinds, and
  // false for block, jump and send steps.
  for (const TStep& s : steps_)
    ahead_.AddStep(s.kind == TStep::kStatement || s.kind == TStep::kNode || s.kind == TStep::kIf ||
                   s.kind == TStep::kSetInteger || s.kind == TStep::kIfInteger);
  // The arrays never grow after construction, so their spare capacity is released.
  steps_.shrink_to_fit();
  pieces_.shrink_to_fit();
  integers_.shrink_to_fit();
  texts_.shrink_to_fit();
  positions_.shrink_to_fit();
}

void TListProgram::Add(TExpr& e, bool as_node) {
  TStep s{};
  s.node = &e;
  s.kind = as_node ? TStep::kNode : TStep::kStatement;
  if (e.kind() == TExpr::kCall) {
    auto& statement = static_cast<TFuncExpr&>(e);
    // Blocks and branching ifs push their own steps, so s is discarded.
    if (IsBlock(statement)) return AddBlock(statement);
    if (BranchingIf(statement)) return AddIf(statement);
    // AddSetInteger removes whatever it appended when it fails, so s.first is still valid for the
    // send attempt that follows.
    s.first = static_cast<uint32_t>(integers_.size());
    if (AddSetInteger(statement)) {
      s.kind = TStep::kSetInteger;
      s.count = static_cast<uint32_t>(integers_.size()) - s.first;
    } else if (IsSendCall(statement)) {
      s.first = static_cast<uint32_t>(pieces_.size());
      if (AddSend(statement)) {
        s.kind = TStep::kSend;
        s.count = static_cast<uint32_t>(pieces_.size()) - s.first;
        s.other = Position(statement.Pos);
        // end sums only the constants' bytes, since a variable piece has size 0. send('a=', x)
        // gives end 2.
        for (uint32_t j = s.first; j < s.first + s.count; ++j) s.end += pieces_[j].size;
      } else {
        // A declined send drops its pieces and stays a kStatement step.
        pieces_.resize(s.first);
      }
    }
  }
  steps_.push_back(s);
}

uint32_t TListProgram::Position(const TScriptPos& pos) {
  positions_.push_back(pos);
  return static_cast<uint32_t>(positions_.size() - 1);
}

void TListProgram::AddBlock(TFuncExpr& block) {
  const size_t at = steps_.size();
  // The block's step holds its own position in other; end is filled in once its statements are
  // added.
  steps_.push_back({TStep::kBlock, 0, 0, Position(block.Pos), 0, &block});
  for (int i = 0; i < block.ArgCount(); ++i) Add(block.Arg(i), false);
  // end is the index just past the block's last step, which Run jumps to after running the block
  // as a node.
  steps_[at].end = static_cast<uint32_t>(steps_.size());
}

// Layout is [if][then steps][jump][else steps]. With one statement in each branch, at 0 is the if,
// 1 the then branch, 2 the jump and 3 the else branch, giving if.other 3, jump.other 4 and end 4.
void TListProgram::AddIf(TFuncExpr& node) {
  const size_t at = steps_.size();
  const auto first = static_cast<uint32_t>(integers_.size());
  // The casts hold because BranchingIf admitted only call arguments.
  if (AddCompareInteger(static_cast<TFuncExpr&>(node.Arg(0))))
    steps_.push_back({TStep::kIfInteger, first, static_cast<uint32_t>(integers_.size()) - first, 0, 0, &node});
  else
    steps_.push_back({TStep::kIf, 0, 0, 0, 0, &node});
  AddBranch(static_cast<TFuncExpr&>(node.Arg(1)));
  if (node.ArgCount() == 3) {
    const size_t jump = steps_.size();
    steps_.push_back({TStep::kJump, 0, 0, 0, 0, &node});
    steps_[at].other = static_cast<uint32_t>(steps_.size());
    AddBranch(static_cast<TFuncExpr&>(node.Arg(2)));
    steps_[jump].other = static_cast<uint32_t>(steps_.size());
  } else {
    steps_[at].other = static_cast<uint32_t>(steps_.size());
  }
  // end lies past the whole if, where RunIf continues after running the if as its node.
  steps_[at].end = static_cast<uint32_t>(steps_.size());
}

void TListProgram::AddBranch(TFuncExpr& branch) {
  // Any other branch is one statement, run as the if runs it: as its node.
  if (IsBlock(branch))
    AddBlock(branch);
  else
    Add(branch, true);
}

bool TListProgram::AddSetInteger(TFuncExpr& set) {
  // Only the shape var := expression qualifies; an array element target declines.
  if (set.Function().FastOp != TFastOp::kSet || set.ArgCount() != 2 || set.Arg(0).kind() != TExpr::kVar) return false;
  // Where the kernel leaves the run position: at the last node of the
  // value it visits, else at the Set.
  const TScriptPos* last = LastVisited(set.Arg(1));
  const auto first = integers_.size();
  // The head's constant stores the index of that position, not a value.
  const auto position = static_cast<int32_t>(Position(last != nullptr ? *last : set.Pos));
  integers_.push_back({TIntegerOp::kHead, position, &static_cast<TVarExpr&>(set.Arg(0)).Item()});
  if (AddInteger(set.Arg(1), 0)) return true;
  // Removes both the code and the position pushed above, leaving the arrays as they were.
  integers_.resize(first);
  positions_.pop_back();
  return false;
}

bool TListProgram::AddCompareInteger(TFuncExpr& condition) {
  const TFastOp op = condition.Function().FastOp;
  // This assumes the compare FastOps run from kLess to kGreaterEqual in the same order as
  // TIntegerOp kLess to kGreaterEqual.
  if (op < TFastOp::kLess || op > TFastOp::kGreaterEqual || condition.ArgCount() != 2) return false;
  const TScriptPos* last = LastVisited(condition.Arg(1));
  // The right operand is evaluated last, so its last visited node wins. Otherwise the left
  // operand's is used, and the condition itself when neither visits one.
  if (last == nullptr) last = LastVisited(condition.Arg(0));
  const auto first = integers_.size();
  const auto position = static_cast<int32_t>(Position(last != nullptr ? *last : condition.Pos));
  integers_.push_back({TIntegerOp::kHead, position, nullptr});
  if (AddInteger(condition.Arg(0), 0) && AddInteger(condition.Arg(1), 0)) {
    // For example, a FastOp four past kLess maps to TIntegerOp::kLess + 4, which is kLessEqual.
    const int from_less = static_cast<int>(op) - static_cast<int>(TFastOp::kLess);
    integers_.push_back({static_cast<TIntegerOp::Kind>(TIntegerOp::kLess + from_less), 0, nullptr});
    return true;
  }
  integers_.resize(first);
  positions_.pop_back();
  return false;
}

// Emits postfix: operands first, then the operator. Variables of any type are accepted here and
// are type-checked when the code runs.
bool TListProgram::AddInteger(TExpr& e, int depth) {
  switch (e.kind()) {
    case TExpr::kConst: {
      const Value& v = static_cast<const TConstExpr&>(e).value;
      if (v.kind() != Value::kInteger) return false;
      integers_.push_back({TIntegerOp::kConst, v.Int(), nullptr});
      return true;
    }
    case TExpr::kVar: integers_.push_back({TIntegerOp::kVar, 0, &static_cast<TVarExpr&>(e).Item()}); return true;
    case TExpr::kArrayElement: return false;
    case TExpr::kCall: break;
  }
  auto& call = static_cast<TFuncExpr&>(e);
  TIntegerOp::Kind kind;
  switch (call.Function().FastOp) {
    case TFastOp::kAdd: kind = TIntegerOp::kAdd; break;
    case TFastOp::kSub: kind = TIntegerOp::kSub; break;
    case TFastOp::kMul: kind = TIntegerOp::kMul; break;
    case TFastOp::kDiv: kind = TIntegerOp::kDiv; break;
    case TFastOp::kMod: kind = TIntegerOp::kMod; break;
    default: return false;
  }
  // Calls nest at depths 0 to 5, so one operand holds at most seven values on the stack and a
  // comparison at most eight, within ComputeInteger's ten slots.
  if (depth == kMaxIntegerDepth || call.ArgCount() != 2 || !AddInteger(call.Arg(0), depth + 1) ||
      !AddInteger(call.Arg(1), depth + 1))
    return false;
  integers_.push_back({kind, 0, nullptr});
  return true;
}

// Only variables and integer or string constants become pieces; any other argument declines the
// whole send.
bool TListProgram::AddSend(TFuncExpr& send) {
  for (int j = 0; j < send.ArgCount(); ++j) {
    const TExpr& a = send.Arg(j);
    TPiece p{static_cast<uint32_t>(texts_.size()), 0, nullptr, a.Pos};
    if (a.kind() == TExpr::kVar) {
      p.item = &static_cast<const TVarExpr&>(a).Item();
    } else if (a.kind() != TExpr::kConst) {
      return false;
    } else {
      // A constant's text as the send appends it.
      const Value& v = static_cast<const TConstExpr&>(a).value;
      if (v.kind() == Value::kString) {
        texts_ += v.Str();
      } else if (v.kind() == Value::kInteger) {
        // Twelve bytes hold any int32 in decimal, including the 11 characters of INT32_MIN.
        char digits[12];
        texts_.append(digits, std::to_chars(digits, digits + sizeof digits, v.Int()).ptr);
      } else {
        return false;
      }
      p.size = static_cast<uint32_t>(texts_.size()) - p.offset;
    }
    pieces_.push_back(p);
  }
  return true;
}

void TListProgram::Run(TScriptContext& ctx, Value& ignored) const {
  // running_ detects a nested run of this list. That run walks list_'s arguments as nodes and
  // leaves the step state alone.
  if (running_) {
    // Reached again from within: the nodes run there, as the block would.
    for (int i = 0; i < list_.ArgCount(); ++i) {
      RunTakingSignal(ctx, list_.Arg(i), ignored);
      if (ctx.Signal != TScriptContext::TSignal::kNone) return;
    }
    return;
  }
  running_ = true;
  // The guard clears running_ even when a step throws.
  struct Done {
    bool& running;
    ~Done() { running = false; }
  } done{running_};
  const uint32_t count = static_cast<uint32_t>(steps_.size());
  uint32_t fetched = 0;
  for (uint32_t at = 0; at < count;) {
    ahead_.Fetch(at, fetched);
    const TStep& s = steps_[at];
    uint32_t next = at + 1;
    bool declined = false;
    switch (s.kind) {
      case TStep::kStatement: RunTakingSignal(ctx, *s.node, ignored); break;
      case TStep::kNode: RunTakingSignal(ctx, *s.node, ignored, true); break;
      case TStep::kBlock:
        // A block's node leaves the run position at itself before its
        // statements.
        if (ctx.Unwatched()) {
          ctx.RunPos = positions_[s.other];
          break;
        }
        RunTakingSignal(ctx, *s.node, ignored, true);
        next = s.end;
        break;
      case TStep::kIf: next = RunIf(ctx, at, ignored); break;
      // Reached only at the end of a then branch; it skips the else steps.
      case TStep::kJump: next = s.other; break;
      case TStep::kSend:
        if (!ctx.Unwatched() || !Send(ctx, s)) RunTakingSignal(ctx, *s.node, ignored);
        break;
      case TStep::kSetInteger:
        if (!ctx.Unwatched() || !SetInteger(ctx, s)) {
          RunTakingSignal(ctx, *s.node, ignored);
          // declined tells TakeSpans that the node ran, so the node's tree is recorded instead of
          // nothing.
          declined = true;
        }
        break;
      case TStep::kIfInteger: {
        int32_t truth;
        if (ctx.Unwatched() && ComputeInteger(s, truth)) {
          // As the condition's kernel leaves it.
          ctx.RunPos = positions_[static_cast<size_t>(integers_[s.first].constant)];
          // A false condition goes to other, which is the else branch or the point past the if.
          next = truth != 0 ? at + 1 : s.other;
        } else {
          next = RunIf(ctx, at, ignored);
          declined = true;
        }
        break;
      }
    }
    // Spans are recorded once, after the step's first run.
    if (!ahead_.Taken(at)) TakeSpans(at, declined);
    // A signal ends the list and is left in ctx for the caller.
    if (ctx.Signal != TScriptContext::TSignal::kNone) return;
    at = next;
  }
}

void TListProgram::TakeSpans(uint32_t at, bool declined) const {
  const TStep& s = steps_[at];
  // An integer step that computed touches no nodes, so an empty span is recorded. An if that ran
  // records its node and condition tree. Anything else records its node's tree.
  if ((s.kind == TStep::kSetInteger || s.kind == TStep::kIfInteger) && !declined)
    ahead_.Take(at, nullptr, nullptr);
  else if (s.kind == TStep::kIf || s.kind == TStep::kIfInteger)
    ahead_.Take(at, s.node, &static_cast<TFuncExpr&>(*s.node).Arg(0));
  else
    ahead_.Take(at, nullptr, s.node);
}

uint32_t TListProgram::RunIf(TScriptContext& ctx, uint32_t at, Value& ignored) const {
  const TStep& s = steps_[at];
  auto& condition = static_cast<TFuncExpr&>(static_cast<TFuncExpr&>(*s.node).Arg(0));
  // As the if's node plans its condition when it first evaluates it.
  condition.PlanOnce();
  bool go;
  // A fused result picks the branch steps directly. Otherwise the whole if runs as its node and
  // Run goes on past its steps.
  if (condition.HasCompareKernel() && condition.FusedCondition(go)) return go ? at + 1 : s.other;
  RunTakingSignal(ctx, *s.node, ignored);
  return s.end;
}

bool TListProgram::ComputeInteger(const TStep& s, int32_t& out) const {
  int32_t stack[kMaxIntegerDepth + 4];
  int top = 0;
  const TIntegerOp* end = integers_.data() + s.first + s.count;
  // Starts one past the head, which holds the position and not code.
  for (const TIntegerOp* op = integers_.data() + s.first + 1; op != end; ++op) {
    if (op->kind == TIntegerOp::kConst) {
      stack[top++] = op->constant;
      continue;
    }
    if (op->kind == TIntegerOp::kVar) {
      const TDataItem& item = *op->item;
      // Only a variable typed exactly integer var and holding an integer is read here; anything
      // else leaves the work to the node.
      if (item.value.kind() != Value::kInteger || item.Type != (tsInteger | tsVar)) return false;
      stack[top++] = item.value.Int();
      continue;
    }
    // Pops the right operand and overwrites the left operand's slot with the result.
    const int32_t y = stack[--top];
    int32_t& x = stack[top - 1];
    switch (op->kind) {
      case TIntegerOp::kAdd: x = WrapAdd(x, y); break;
      case TIntegerOp::kSub: x = WrapSub(x, y); break;
      case TIntegerOp::kMul: x = WrapMul(x, y); break;
      case TIntegerOp::kDiv:
      case TIntegerOp::kMod:
        // Division by zero and INT32_MIN / -1 decline, so the node reports or handles them.
        if (y == 0 || (x == INT32_MIN && y == -1)) return false;
        x = op->kind == TIntegerOp::kDiv ? x / y : x % y;
        break;
      // Comparisons leave 0 or 1; the caller treats any nonzero value as true.
      case TIntegerOp::kLess: x = x < y; break;
      case TIntegerOp::kGreater: x = x > y; break;
      case TIntegerOp::kEqual: x = x == y; break;
      case TIntegerOp::kUnEqual: x = x != y; break;
      case TIntegerOp::kLessEqual: x = x <= y; break;
      default: x = x >= y; break;
    }
  }
  out = stack[0];
  return true;
}

bool TListProgram::SetInteger(TScriptContext& ctx, const TStep& s) const {
  const TIntegerOp& head = integers_[s.first];
  TDataItem& item = *head.item;
  int32_t v;
  // An OnVarChange handler declines the step, so the node makes the change where the handler can
  // see it.
  if (item.value.kind() != Value::kInteger || item.Type != (tsInteger | tsVar) || ctx.OnVarChange ||
      !ComputeInteger(s, v))
    return false;
  item.value.SetInt(v);
  // The run position moves only after the store, so a declined step changes nothing.
  ctx.RunPos = positions_[static_cast<size_t>(head.constant)];
  return true;
}

bool TListProgram::Send(TScriptContext& ctx, const TStep& s) const {
  const TPiece* first = pieces_.data() + s.first;
  const TPiece* end = first + s.count;
  // The node reads its arguments before it appends any.
  const TScriptPos* last = &positions_[s.other];
  for (const TPiece* p = first; p != end; ++p) {
    if (p->item == nullptr) continue;
    const Value::Kind kind = p->item->value.kind();
    // Every variable is checked before any output, so a decline happens before anything is
    // appended.
    if (kind == Value::kString ? p->item->Type != (tsString | tsVar)
                               : kind != Value::kInteger || p->item->Type != (tsInteger | tsVar))
      return false;
    last = &p->pos;
  }
  ctx.RunPos = *last;
  auto& engine = static_cast<TPageScript&>(ctx);
  // A piece's text; an integer's digits in digits.
  const auto text = [this](const TPiece& p, char (&digits)[12]) {
    if (p.item == nullptr) return std::string_view(texts_).substr(p.offset, p.size);
    if (p.item->value.kind() == Value::kString) return p.item->value.StrView();
    const char* digits_end = std::to_chars(digits, digits + sizeof digits, p.item->value.Int()).ptr;
    return std::string_view(digits, static_cast<size_t>(digits_end - digits));
  };
  char digits[12];
  try {
    std::string& out = engine.ActiveOutput();
    // The pieces within the size limit and the budget without a recount
    // (the usual send) are appended without a check each.
    size_t size = s.end;
    for (const TPiece* p = first; p != end; ++p)
      if (p->item != nullptr) size += text(*p, digits).size();
    // When the total fits MaxStringSize and the budget charge succeeds, pieces are appended
    // unchecked. Otherwise AppendText checks each piece.
    if (out.size() + size <= engine.MaxStringSize && engine.ChargeWithoutRecount(size)) {
      for (const TPiece* p = first; p != end; ++p) out.append(text(*p, digits));
      return true;
    }
    for (const TPiece* p = first; p != end; ++p) AppendText(engine, out, text(*p, digits));
  } catch (...) {
    // Rethrows inside RunAsNode so the failure is reported at the node's position. Returns true
    // because the failure was handled there.
    static_cast<TFuncExpr&>(*s.node).RunAsNode([] { throw; });
  }
  return true;
}

}  // namespace pgs
