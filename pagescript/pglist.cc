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

TListProgram::TListProgram(const TFuncExpr& list) {
  for (int i = 0; i < list.ArgCount(); ++i) Add(list.Arg(i), false);
  steps_.shrink_to_fit();
  pieces_.shrink_to_fit();
  texts_.shrink_to_fit();
}

void TListProgram::Add(TExpr& e, bool as_node) {
  TStep s{};
  s.node = &e;
  s.kind = as_node ? TStep::kNode : TStep::kStatement;
  if (e.kind() != TExpr::kCall) {
    steps_.push_back(s);
    return;
  }
  auto& statement = static_cast<TFuncExpr&>(e);
  if (IsBlock(statement)) {
    s.kind = TStep::kBlock;
    s.then_list = &*lists_.emplace_back(std::make_unique<TListProgram>(statement));
    s.pos = statement.Pos;
  } else if (BranchingIf(statement)) {
    s.kind = TStep::kIf;
    s.then_list = Branch(static_cast<TFuncExpr&>(statement.Arg(1)), s.then_block);
    s.pos = statement.Arg(1).Pos;
    if (statement.ArgCount() == 3) {
      s.else_list = Branch(static_cast<TFuncExpr&>(statement.Arg(2)), s.else_block);
      s.else_pos = statement.Arg(2).Pos;
    }
  } else if (IsSendCall(statement)) {
    s.first = static_cast<uint32_t>(pieces_.size());
    if (AddSend(statement)) {
      s.kind = TStep::kSend;
      s.count = static_cast<uint32_t>(pieces_.size()) - s.first;
      s.pos = statement.Pos;
    } else {
      pieces_.resize(s.first);
    }
  }
  steps_.push_back(s);
}

const TListProgram* TListProgram::Branch(TFuncExpr& branch, bool& block) {
  block = IsBlock(branch);
  std::unique_ptr<TListProgram> list(block ? new TListProgram(branch) : new TListProgram());
  // Any other branch is one statement, run as the if runs it: as its node.
  if (!block) list->Add(branch, true);
  return &*lists_.emplace_back(std::move(list));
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
    for (const TStep& s : steps_) {
      RunTakingSignal(ctx, *s.node, ignored, s.kind == TStep::kNode);
      if (ctx.Signal != TScriptContext::TSignal::kNone) return;
    }
    return;
  }
  running_ = true;
  struct Done {
    bool& running;
    ~Done() { running = false; }
  } done{running_};
  for (const TStep& s : steps_) {
    switch (s.kind) {
      case TStep::kStatement: RunTakingSignal(ctx, *s.node, ignored); break;
      case TStep::kNode: RunTakingSignal(ctx, *s.node, ignored, true); break;
      case TStep::kBlock:
        if (ctx.Unwatched()) {
          ctx.RunPos = s.pos;
          s.then_list->Run(ctx, ignored);
        } else {
          RunTakingSignal(ctx, *s.node, ignored);
        }
        break;
      case TStep::kIf: RunIf(ctx, s, ignored); break;
      case TStep::kSend:
        if (!ctx.Unwatched() || !Send(ctx, s)) RunTakingSignal(ctx, *s.node, ignored);
        break;
    }
    if (ctx.Signal != TScriptContext::TSignal::kNone) return;
  }
}

void TListProgram::RunIf(TScriptContext& ctx, const TStep& s, Value& ignored) const {
  auto& node = static_cast<TFuncExpr&>(*s.node);
  auto& condition = static_cast<TFuncExpr&>(node.Arg(0));
  // As the if's node plans its condition when it first evaluates it.
  condition.PlanOnce();
  bool go;
  if (!condition.HasCompareKernel() || !condition.FusedCondition(go)) return RunTakingSignal(ctx, *s.node, ignored);
  if (go) return RunBranch(ctx, node.Arg(1), s.then_list, s.then_block, s.pos, ignored);
  if (s.else_list != nullptr) RunBranch(ctx, node.Arg(2), s.else_list, s.else_block, s.else_pos, ignored);
}

void TListProgram::RunBranch(TScriptContext& ctx, TExpr& branch, const TListProgram* list, bool block,
                             const TScriptPos& pos, Value& ignored) const {
  // A block's node leaves the run position at itself before its statements.
  if (block) {
    if (!ctx.Unwatched()) return RunTakingSignal(ctx, branch, ignored, true);
    ctx.RunPos = pos;
  }
  list->Run(ctx, ignored);
}

bool TListProgram::Send(TScriptContext& ctx, const TStep& s) const {
  const TPiece* first = pieces_.data() + s.first;
  const TPiece* end = first + s.count;
  // The node reads its arguments before it appends any.
  const TScriptPos* last = &s.pos;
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
