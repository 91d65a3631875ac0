// Texts built in place: s := s + a + b ... appends to s's own buffer
// (by a kernel, or node by node) instead of building a new text per +, and
// two texts added for a call grow whichever of them the call owns.
#include <algorithm>

#include "pagescript/pgcomp.h"
#include "pagescript/pgcomp_shared.h"
#include "pagescript/pgcontext.h"

namespace pgs {
namespace {

// Where a text built in place grows: std::string grows its buffer
// geometrically and never shrinks it, so a text built by appends costs
// linear time.
void AppendText(std::string& text, std::string_view tail) { text.append(tail); }

bool IsPlus(const TExpr& e) {
  return e.kind() == TExpr::kCall && static_cast<const TFuncExpr&>(e).Function().FastOp == TFastOp::kAdd &&
         static_cast<const TFuncExpr&>(e).ArgCount() == 2;
}

// Whether e reads or writes one of items anywhere in it.
bool Mentions(const TExpr& e, const std::vector<const TDataItem*>& items) {
  switch (e.kind()) {
    case TExpr::kConst: return false;
    case TExpr::kVar:
    case TExpr::kArrayElement: {
      const TDataItem* item = &static_cast<const TVarExpr&>(e).Item();
      if (std::find(items.begin(), items.end(), item) != items.end()) return true;
      if (e.kind() == TExpr::kVar) return false;
      for (const auto& index : static_cast<const TArrayExpr&>(e).Indexes())
        if (Mentions(*index, items)) return true;
      return false;
    }
    case TExpr::kCall: break;
  }
  const auto& call = static_cast<const TFuncExpr&>(e);
  for (int j = 0; j < call.ArgCount(); ++j)
    if (Mentions(call.Arg(j), items)) return true;
  return false;
}

// The leaves of a + tree that stand right of the text being built: text
// constants, variables, array elements and calls of functions that return
// text. False for any other leaf.
bool CollectAppendLeaves(TExpr& e, std::vector<TExpr*>& leaves) {
  if (IsPlus(e)) {
    auto& plus = static_cast<TFuncExpr&>(e);
    return CollectAppendLeaves(plus.Arg(0), leaves) && CollectAppendLeaves(plus.Arg(1), leaves);
  }
  switch (e.kind()) {
    case TExpr::kConst:
      if (static_cast<const TConstExpr&>(e).value.kind() != Value::kString) return false;
      break;
    case TExpr::kCall:
      if ((static_cast<const TFuncExpr&>(e).Function().ResultType() & tsBasic) != tsString) return false;
      break;
    case TExpr::kVar:
    case TExpr::kArrayElement: break;
  }
  leaves.push_back(&e);
  return true;
}

}  // namespace

bool TFuncExpr::AppendShape(std::vector<TExpr*>* checked) const {
  if (function_->FastOp != TFastOp::kSet || ArgCount() != 2 || Arg(0).kind() != kVar || !IsPlus(Arg(1)))
    return false;
  const TDataItem& text = static_cast<const TVarExpr&>(Arg(0)).Item();
  // Down the left operands to the text itself (most Sets of a + are no
  // appends, and are told at once), then the leaves of each right operand.
  const TExpr* left = &Arg(1);
  while (IsPlus(*left)) left = &static_cast<const TFuncExpr&>(*left).Arg(0);
  if (left->kind() != kVar || &static_cast<const TVarExpr&>(*left).Item() != &text) return false;
  std::vector<TExpr*> leaves;
  for (left = &Arg(1); IsPlus(*left); left = &static_cast<const TFuncExpr&>(*left).Arg(0))
    if (!CollectAppendLeaves(static_cast<const TFuncExpr&>(*left).Arg(1), leaves)) return false;
  // The text grows while the leaves are read: no leaf may read it, and no
  // code may change it or the type of a variable read in place.
  std::vector<const TDataItem*> items{&text};
  for (const TExpr* leaf : leaves)
    if (leaf->kind() == kVar || leaf->kind() == kArrayElement) {
      const TDataItem* item = &static_cast<const TVarExpr&>(*leaf).Item();
      if (item == &text) return false;
      items.push_back(item);
    }
  for (const TExpr* leaf : leaves) {
    if (leaf->kind() == kCall && Mentions(*leaf, items)) return false;
    if (leaf->kind() == kArrayElement)
      for (const auto& index : static_cast<const TArrayExpr&>(*leaf).Indexes())
        if (Mentions(*index, items)) return false;
  }
  if (checked != nullptr) {
    checked->clear();
    for (TExpr* leaf : leaves)
      if (leaf->kind() == kVar || leaf->kind() == kArrayElement) checked->push_back(leaf);
  }
  return true;
}

namespace {

// The texts of e, a right operand of the text being built, left to right:
// false for a leaf that is no text constant or variable.
bool CollectAppendPieces(const TExpr& e, std::vector<TFuncExpr::TAppendPiece>& pieces) {
  if (IsPlus(e)) {
    const auto& plus = static_cast<const TFuncExpr&>(e);
    return CollectAppendPieces(plus.Arg(0), pieces) && CollectAppendPieces(plus.Arg(1), pieces);
  }
  if (e.kind() == TExpr::kConst)
    pieces.push_back({&static_cast<const TConstExpr&>(e).value.Str(), nullptr});
  else if (e.kind() == TExpr::kVar)
    pieces.push_back({nullptr, &static_cast<const TVarExpr&>(e).Item()});
  else
    return false;
  return true;
}

// Whether a variable read by an append holds the defined text its + calls
// were bound to take.
bool HoldsText(const TDataItem& item) {
  return item.value.kind() == Value::kString && (item.Type & (tsArray | tsBasic)) == tsString;
}

const std::string& PieceText(const TFuncExpr::TAppendPiece& p) {
  return p.constant != nullptr ? *p.constant : p.item->value.Str();
}

}  // namespace

bool TFuncExpr::PlanAppend() {
  // The right operands along the left-most operands, from s outwards.
  std::vector<const TExpr*> rights;
  for (const TExpr* e = &Arg(1); IsPlus(*e); e = &static_cast<const TFuncExpr&>(*e).Arg(0))
    rights.push_back(&static_cast<const TFuncExpr&>(*e).Arg(1));
  std::vector<TAppendPiece> pieces;
  for (auto r = rights.rbegin(); r != rights.rend(); ++r)
    if (!CollectAppendPieces(**r, pieces)) return false;
  MutableFused().append_pieces = std::move(pieces);
  return true;
}

bool TFuncExpr::AppendKernel(TFuncExpr& node) {
  TDataItem& item = node.FusedTarget();
  if (item.value.kind() != Value::kString)
    return node.Fused().append_integer_kernel != nullptr && node.Fused().append_integer_kernel(node);
  const TScriptContext& ctx = *node.Script;
  if (item.Type != (tsString | tsVar) || ctx.OnVarChange) return false;
  std::string& text = item.value.MutableStr();
  size_t size = text.size();
  for (const TAppendPiece& p : node.Fused().append_pieces) {
    if (p.item != nullptr && !HoldsText(*p.item)) return false;
    size += PieceText(p).size();
  }
  // Growing the buffer is charged to the run's memory: the node does it.
  if (size > text.capacity() || size > ctx.MaxStringSize) return false;
  for (const TAppendPiece& p : node.Fused().append_pieces) AppendText(text, PieceText(p));
  return true;
}

bool TFuncExpr::AppendNodesKernel(TFuncExpr& node) {
  if (node.running_) return false;  // the node reports the re-entry
  if (!node.prepared_) node.PrepareSlots();
  node.running_ = true;
  struct Done {
    bool& running;
    ~Done() { running = false; }
  } done{node.running_};
  bool appended = false;
  RunMapped(*node.Script, node.Pos, [&] { appended = node.AppendInPlace(); });
  return appended;
}

bool TFuncExpr::AddTexts(Value& result) {
  auto& left = static_cast<TConstExpr&>(binding_->call_args.Items(0));
  auto& right = static_cast<TConstExpr&>(binding_->call_args.Items(1));
  const std::string& left_text = left.Read().Str();
  const std::string& right_text = right.Read().Str();
  const size_t size = left_text.size() + right_text.size();
  if (size > Script->MaxStringSize) throw ERTE("String too long");
  Script->ChargeMemory(size);
  // A text evaluated for this call grows in place: the left one at its
  // end, else the right one at its front.
  if (left.Owned()) {
    result = std::move(left.value.MutableStr().append(right_text));
    return true;
  }
  if (right.Owned()) {
    result = std::move(right.value.MutableStr().insert(0, left_text));
    return true;
  }
  std::string text;
  text.reserve(size);
  text.append(left_text).append(right_text);
  result = std::move(text);
  return true;
}

bool TFuncExpr::AppendInPlace() {
  TScriptContext& ctx = *Script;
  TExpr& target = *args_[0];
  TDataItem& item = static_cast<TVarExpr&>(target).Item();
  // A debugger hook is shown each + node below, as the call nodes show it,
  // so a run under a debugger appends and charges as any other.
  if (ctx.OnVarChange || item.value.kind() != Value::kString || item.Type != (tsString | tsVar)) return false;
  // The variables and elements hold the texts the + calls were bound to
  // take; nothing between here and their turn can change that.
  for (const TExpr* leaf : binding_->append_checked) {
    const TTypeSet t = static_cast<const TVarExpr&>(*leaf).Item().Type & (tsArray | tsBasic);
    if (t != (leaf->kind() == kVar ? tsString : tsArray | tsString)) return false;
  }
  std::string& text = item.value.MutableStr();
  const size_t original = text.size(), capacity = text.capacity();
  try {
    Value other;
    if (!AppendValue(*args_[1], text, true, original, other)) {
      text.resize(original);
      target.Assign(std::move(other));
      return true;
    }
  } catch (...) {
    // The Set never happened: the text is what it was.
    text.resize(original);
    throw;
  }
  ChargeAppendGrowth(text, capacity);
  return true;
}

void TFuncExpr::ChargeAppendGrowth(const std::string& text, size_t capacity) {
  // Charged as the buffer grows (it doubles), not on every append.
  TScriptContext& ctx = *Script;
  if (text.capacity() != capacity)
    RunMapped(ctx, args_[1]->Pos, [&] { ctx.ChargeMemory(text.capacity() - capacity); });
}

bool TFuncExpr::AppendComputed(const std::string* const* texts, int count) {
  if (!AppendShape()) return false;
  std::string& text = static_cast<TVarExpr&>(*args_[0]).Item().value.MutableStr();
  size_t size = text.size();
  for (int k = 0; k < count; ++k) size += texts[k]->size();
  if (size > Script->MaxStringSize) return false;
  const size_t capacity = text.capacity();
  for (int k = 0; k < count; ++k) AppendText(text, *texts[k]);
  ChargeAppendGrowth(text, capacity);
  return true;
}

bool TFuncExpr::AppendValue(TExpr& e, std::string& text, bool spine, size_t original, Value& other) {
  TScriptContext& ctx = *Script;
  if (!IsPlus(e)) {
    switch (e.kind()) {
      case kConst: AppendText(text, static_cast<TConstExpr&>(e).value.Str()); return true;
      case kVar:
        ctx.RunPos = e.Pos;
        AppendText(text, static_cast<TVarExpr&>(e).Item().value.Str());
        return true;
      default: break;
    }
    e.Eval(other);
    if (other.kind() != Value::kString) return false;
    AppendText(text, other.Str());
    return true;
  }
  auto& plus = static_cast<TFuncExpr&>(e);
  // What the call node does before it evaluates its arguments.
  RunMapped(ctx, plus.Pos, [&] {
    if (ctx.StopRequested()) throw EStop("");
    ctx.RunPos = plus.Pos;
    ctx.CheckLimits(plus.Pos);
    if (ctx.OnDebug) ctx.OnDebug(ctx, plus);
  });
  // The node's text starts at from; what it appended, at base.
  const size_t base = spine ? original : text.size(), from = spine ? 0 : base;
  Value left, right;
  bool left_in_text = true;
  if (spine && plus.Arg(0).kind() == kVar)
    ctx.RunPos = plus.Arg(0).Pos;  // the text itself
  else
    left_in_text = AppendValue(plus.Arg(0), text, spine, original, left);
  if (left_in_text) {
    if (AppendValue(plus.Arg(1), text, false, original, right)) {
      if (text.size() - from > ctx.MaxStringSize) ctx.Msgs.AddRuntimeError(plus.Pos, "String too long");
      return true;
    }
    left = text.substr(from);
    text.resize(base);
  } else {
    plus.Arg(1).Eval(right);
  }
  // A value that is no text: the rest is computed as the calls would.
  RunMapped(ctx, plus.Pos, [&] {
    TArgList args;
    TConstExpr a(std::move(left), plus.Arg(0).Pos), b(std::move(right), plus.Arg(1).Pos);
    a.Temporary = b.Temporary = true;
    args.Add(&a);
    args.Add(&b);
    const TTypes actual{plus.Arg(0).ActualType(), plus.Arg(1).ActualType()};
    TTypes chosen;
    const int pattern = BindPattern(plus.Function(), actual, chosen);
    other.Clear();
    plus.Function().Eval(pattern, args, other);
    CheckResult(plus.Function(), other);
  });
  return false;
}

}  // namespace pgs
