// The statements and if conditions a loop's steps cannot compile, run as
// their nodes from inside the steps, as call steps run a function. A node
// may change anything the other steps rely on: after it the steps ask
// whether the run is still as Ready found it (nobody counts, watches or
// stops the run, the variables keep their kinds and types, the arrays their
// places, a FOR variable its integer), and else end the burst after it,
// handing the rest of the pass to the nodes; where only arrays moved (a
// SetArray made or resized one), the steps take them anew and go on. A call
// that changes only the variable passed to it (Delete, Insert, SetLength,
// SetArray), its other arguments changing nothing, leaves all else as it
// was: the steps look at that variable alone. A break, continue or exit in
// a node leaves its signal and ends the burst after it, for the loop to
// take; a node that ends the run (forward, an error) throws through the
// steps to the loop, as it throws through the nodes.
#include "pagescript/pgpass.h"

#include "pagescript/pgcontext.h"

namespace pgs {

TPassProgram::TMark TPassProgram::Mark() const {
  return {step_count_,         slot_count_,         float_slot_count_,   check_count_,      array_count_,
          element_count_,      append_count_,       piece_count_,        call_count_,       text_array_count_,
          text_element_count_, text_slot_count_,    text_compare_count_, text_build_count_, text_piece_count_,
          flag_count_,         loop_count_};
}

void TPassProgram::Rewind(const TMark& m) {
  step_count_ = m.steps;
  slot_count_ = m.slots;
  float_slot_count_ = m.float_slots;
  check_count_ = m.checks;
  array_count_ = m.arrays;
  element_count_ = m.elements;
  append_count_ = m.appends;
  piece_count_ = m.pieces;
  call_count_ = m.calls;
  text_array_count_ = m.text_arrays;
  text_element_count_ = m.text_elements;
  text_slot_count_ = m.text_slots;
  text_compare_count_ = m.text_compares;
  text_build_count_ = m.text_builds;
  text_piece_count_ = m.text_pieces;
  flag_count_ = m.flags;
  loop_count_ = m.loops;
  called_ = false;
}

bool TPassProgram::AddNode(const TBodyStep& b) {
  if (node_count_ == kMaxNodes) return false;
  // The node leaves the run position itself.
  pos_ = nullptr;
  ctx_ = b.node->Script;
  nodes_run_[static_cast<size_t>(node_count_)] = {b.node, nullptr, b.end, b.end, Writes(*b.node), false, 0, {}};
  if (!AddStep(TStep::kNodeStatement, nullptr, nullptr, nullptr)) return false;
  steps_[static_cast<size_t>(step_count_ - 1)].element = static_cast<uint8_t>(node_count_++);
  called_ = true;
  return true;
}

bool TPassProgram::AddNodeIf(const TBodyStep& b) {
  int32_t* truth = NewSlot();
  int32_t* zero = NewSlot();
  if (zero == nullptr || node_count_ == kMaxNodes) return false;
  *zero = 0;
  pos_ = nullptr;
  ctx_ = b.condition->Script;
  nodes_run_[static_cast<size_t>(node_count_)] = {b.condition, truth, statement_ + 1, b.other, nullptr, false, 0, {}};
  if (!AddStep(TStep::kNodeIf, nullptr, nullptr, nullptr)) return false;
  steps_[static_cast<size_t>(step_count_ - 1)].element = static_cast<uint8_t>(node_count_++);
  called_ = true;
  if (!AddStep(TStep::kUnlessUnEqual, nullptr, truth, zero)) return false;
  steps_[static_cast<size_t>(step_count_ - 1)].target = static_cast<uint16_t>(b.other);
  return true;
}

bool TPassProgram::RunNode(const TStep& t) const {
  const TNode& n = nodes_run_[t.element];
  Value ignored;
  if (t.op == TStep::kNodeIf) {
    *n.out = Truth(*n.node, ignored);
    return StillReadyAfterNode();
  }
  if (n.node->FusedStatement()) return StillReadyAfterNode();
  // Named as the loop body's statement: a break, continue or exit in it
  // leaves its signal, and the burst ends after it for the loop to take.
  TScriptContext& ctx = *n.node->Script;
  struct Named {
    TScriptContext& ctx;
    ~Named() { ctx.Announce(nullptr); }
  } named{ctx};
  ctx.Announce(n.node);
  n.node->Eval(ignored);
  return ctx.Signal == TScriptContext::TSignal::kNone &&
         (n.written != nullptr ? StillReadyAfterWrite(n) : StillReadyAfterNode());
}

namespace {

constexpr int kNoVariable = -1, kVariables = -2;

// The one position of fn's patterns that takes a variable to write;
// kNoVariable, or kVariables for more than one.
int WrittenPosition(const TFunction& fn) {
  int position = kNoVariable;
  for (const TTypes& pattern : fn.Patterns())
    for (int j = 0; j < pattern.Count(); ++j)
      if (pattern.Get(j) & tsVar) {
        if (position >= 0 && position != j) return kVariables;
        position = j;
      }
  return position;
}

// Whether evaluating e changes no variable and runs no script code:
// constants, variables, elements, operators and calls of functions that
// only read their arguments, over such operands.
bool ChangesNothing(const TExpr& e) {
  switch (e.kind()) {
    case TExpr::kConst:
    case TExpr::kVar: return true;
    case TExpr::kArrayElement:
      for (const auto& index : static_cast<const TArrayExpr&>(e).Indexes())
        if (!ChangesNothing(*index)) return false;
      return true;
    case TExpr::kCall: break;
  }
  const auto& call = static_cast<const TFuncExpr&>(e);
  const TFunction& fn = call.Function();
  const bool operation = fn.FastOp >= TFastOp::kAdd && fn.FastOp <= TFastOp::kGreaterEqual;
  const bool reads = fn.FastOp == TFastOp::kLength ||
                     (fn.FastOp == TFastOp::kNone && fn.Module == nullptr && fn.ReadsArgumentsOnly &&
                      !fn.Core && WrittenPosition(fn) == kNoVariable);
  if (!operation && !reads) return false;
  for (int j = 0; j < call.ArgCount(); ++j)
    if (!ChangesNothing(call.Arg(j))) return false;
  return true;
}

}  // namespace

const TDataItem* TPassProgram::Writes(const TFuncExpr& node) {
  const TFunction& fn = node.Function();
  // The utility library's writers are marked as readers: their one var
  // argument is all they change.
  const bool writer = fn.FastOp == TFastOp::kNone && fn.Module == nullptr &&
                      (fn.WritesVariablesOnly || (fn.ReadsArgumentsOnly && !fn.Core));
  const int position = writer ? WrittenPosition(fn) : -1;
  if (position < 0 || position >= node.ArgCount() || node.Arg(position).kind() != TExpr::kVar) return nullptr;
  for (int j = 0; j < node.ArgCount(); ++j)
    if (j != position && !ChangesNothing(node.Arg(j))) return nullptr;
  return &static_cast<const TVarExpr&>(node.Arg(position)).Item();
}

void TPassProgram::LinkWrites() {
  for (int k = 0; k < node_count_; ++k) {
    TNode& n = nodes_run_[static_cast<size_t>(k)];
    if (n.written == nullptr) continue;
    n.written_check_count = 0;
    for (int i = 0; i < check_count_; ++i) {
      if (checks_[static_cast<size_t>(i)].item != n.written) continue;
      if (n.written_check_count == n.written_checks.size()) {
        // Checked as after any other node.
        n.written = nullptr;
        break;
      }
      n.written_checks[n.written_check_count++] = static_cast<uint8_t>(i);
    }
    for (int i = 0; i < array_count_; ++i)
      n.written_array = n.written_array || arrays_[static_cast<size_t>(i)].item == n.written;
    for (int i = 0; i < text_array_count_; ++i)
      n.written_array = n.written_array || text_arrays_[static_cast<size_t>(i)].item == n.written;
  }
}

bool TPassProgram::StillReadyAfterWrite(const TNode& n) const {
  // Watchers see the assignment and may change anything.
  if (!ctx_->Uncounted() || !ctx_->Unstopped() || ctx_->OnVarChange) return false;
  for (int k = 0; k < n.written_check_count; ++k) {
    const TCheck& c = checks_[n.written_checks[static_cast<size_t>(k)]];
    if (c.item->value.kind() != c.value_kind || c.item->Type != c.type || !SettleText(c.item->value)) return false;
  }
  // The program is its loop's own, made const only for the runners.
  return !n.written_array || const_cast<TPassProgram*>(this)->TakeArrays();
}


int TPassProgram::NodeDeclined(const TStep& t) const {
  const TNode& n = nodes_run_[t.element];
  return t.op == TStep::kNodeIf && *n.out == 0 ? n.other : n.next;
}

}  // namespace pgs
