#include "pagescript/pglist.h"

#include <charconv>

#include "pagescript/pgcomp_shared.h"
#include "pagescript/pgcontext.h"
#include "pagescript/pgcore.h"
#include "pagescript/pgscript.h"

namespace pgs {
namespace {

bool IsBlock(const TFuncExpr& call) { return call.Function().FastOp == TFastOp::kBlock; }

// An if of one or two branches that are calls, over a call.
bool BranchingIf(const TFuncExpr& call) {
  if (!IsIfCall(call) || call.ArgCount() < 2 || call.ArgCount() > 3) return false;
  for (int j = 0; j < call.ArgCount(); ++j)
    if (call.Arg(j).kind() != TExpr::kCall) return false;
  return true;
}

}  // namespace

TListProgram::TListProgram(const TFuncExpr& list) : list_(list) {
  for (int i = 0; i < list.ArgCount(); ++i) Add(list.Arg(i), false);
  ahead_.Reserve(steps_.size());
  for (const TStep& s : steps_) ahead_.AddStep(s.kind == TStep::kStatement || s.kind == TStep::kNode || s.kind == TStep::kIf);
  steps_.shrink_to_fit();
  pieces_.shrink_to_fit();
  texts_.shrink_to_fit();
  positions_.shrink_to_fit();
}

void TListProgram::Add(TExpr& e, bool as_node) {
  TStep s{};
  s.node = &e;
  s.kind = as_node ? TStep::kNode : TStep::kStatement;
  if (e.kind() == TExpr::kCall) {
    auto& statement = static_cast<TFuncExpr&>(e);
    if (IsBlock(statement)) return AddBlock(statement);
    if (BranchingIf(statement)) return AddIf(statement);
    if (IsSendCall(statement)) {
      s.first = static_cast<uint32_t>(pieces_.size());
      if (AddSend(statement)) {
        s.kind = TStep::kSend;
        s.count = static_cast<uint32_t>(pieces_.size()) - s.first;
        s.other = Position(statement.Pos);
      } else {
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
  steps_.push_back({TStep::kBlock, 0, 0, Position(block.Pos), 0, &block});
  for (int i = 0; i < block.ArgCount(); ++i) Add(block.Arg(i), false);
  steps_[at].end = static_cast<uint32_t>(steps_.size());
}

void TListProgram::AddIf(TFuncExpr& node) {
  const size_t at = steps_.size();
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
  steps_[at].end = static_cast<uint32_t>(steps_.size());
}

void TListProgram::AddBranch(TFuncExpr& branch) {
  // Any other branch is one statement, run as the if runs it: as its node.
  if (IsBlock(branch))
    AddBlock(branch);
  else
    Add(branch, true);
}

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
  if (running_) {
    // Reached again from within: the nodes run there, as the block would.
    for (int i = 0; i < list_.ArgCount(); ++i) {
      RunTakingSignal(ctx, list_.Arg(i), ignored);
      if (ctx.Signal != TScriptContext::TSignal::kNone) return;
    }
    return;
  }
  running_ = true;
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
      case TStep::kJump: next = s.other; break;
      case TStep::kSend:
        if (!ctx.Unwatched() || !Send(ctx, s)) RunTakingSignal(ctx, *s.node, ignored);
        break;
    }
    if (!ahead_.Taken(at)) TakeSpans(at);
    if (ctx.Signal != TScriptContext::TSignal::kNone) return;
    at = next;
  }
}

void TListProgram::TakeSpans(uint32_t at) const {
  const TStep& s = steps_[at];
  if (s.kind == TStep::kIf)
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
  if (condition.HasCompareKernel() && condition.FusedCondition(go)) return go ? at + 1 : s.other;
  RunTakingSignal(ctx, *s.node, ignored);
  return s.end;
}

bool TListProgram::Send(TScriptContext& ctx, const TStep& s) const {
  const TPiece* first = pieces_.data() + s.first;
  const TPiece* end = first + s.count;
  // The node reads its arguments before it appends any.
  const TScriptPos* last = &positions_[s.other];
  for (const TPiece* p = first; p != end; ++p) {
    if (p->item == nullptr) continue;
    const Value::Kind kind = p->item->value.kind();
    if (kind == Value::kString ? p->item->Type != (tsString | tsVar)
                               : kind != Value::kInteger || p->item->Type != (tsInteger | tsVar))
      return false;
    last = &p->pos;
  }
  ctx.RunPos = *last;
  auto& engine = static_cast<TPageScript&>(ctx);
  try {
    std::string& out = engine.ActiveOutput();
    for (const TPiece* p = first; p != end; ++p) {
      if (p->item == nullptr) {
        AppendText(engine, out, std::string_view(texts_).substr(p->offset, p->size));
      } else if (p->item->value.kind() == Value::kString) {
        AppendText(engine, out, p->item->value.StrView());
      } else {
        char digits[12];
        const char* digits_end = std::to_chars(digits, digits + sizeof digits, p->item->value.Int()).ptr;
        AppendText(engine, out, std::string_view(digits, static_cast<size_t>(digits_end - digits)));
      }
    }
  } catch (...) {
    static_cast<TFuncExpr&>(*s.node).RunAsNode([] { throw; });
  }
  return true;
}

}  // namespace pgs
