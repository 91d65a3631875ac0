// The text steps of a loop pass: elements of text arrays read where they
// stand, comparisons of texts (and of call results), and texts joined into
// a variable's buffer. They compute what the nodes compute: texts compare
// byte by byte; a value of another kind than the step takes goes the
// general way, through the nodes' own operators, once the calls before it
// ran (a step never declines after a call of its statement).
#include <algorithm>

#include "pagescript/pgcontext.h"
#include "pagescript/pgpass.h"

namespace pgs {

namespace {

// The longest text a string holds in itself, without a buffer of its own.
const size_t kInStringText = std::string().capacity();

bool IsPlus(const TExpr& e) {
  return e.kind() == TExpr::kCall && static_cast<const TFuncExpr&>(e).Function().FastOp == TFastOp::kAdd &&
         static_cast<const TFuncExpr&>(e).ArgCount() == 2;
}

bool CompareOp(TFastOp op) { return op >= TFastOp::kLess && op <= TFastOp::kGreaterEqual; }

// A call the text steps run and read the value of: of a function that
// only reads its arguments, so nothing the steps checked changes.
bool ReadingCall(const TExpr& e) {
  if (e.kind() != TExpr::kCall) return false;
  const TFunction& fn = static_cast<const TFuncExpr&>(e).Function();
  return TPassProgram::Callable(fn) && fn.ReadsArgumentsOnly;
}

// Whether comparison op holds for c, below, at or above 0.
bool Holds(TFastOp op, int c) {
  switch (op) {
    case TFastOp::kLess: return c < 0;
    case TFastOp::kGreater: return c > 0;
    case TFastOp::kEqual: return c == 0;
    case TFastOp::kUnEqual: return c != 0;
    case TFastOp::kLessEqual: return c <= 0;
    default: return c >= 0;
  }
}

}  // namespace

bool TPassProgram::CallComparison(const TFuncExpr& condition) {
  if (!CompareOp(condition.Function().FastOp) || condition.ArgCount() != 2) return false;
  return ReadingCall(condition.Arg(0)) || ReadingCall(condition.Arg(1));
}

bool TPassProgram::HoldsText(const TFuncExpr& condition) {
  for (int j = 0; j < condition.ArgCount(); ++j) {
    const TExpr& a = condition.Arg(j);
    if (a.kind() != TExpr::kVar && a.kind() != TExpr::kArrayElement) continue;
    const Value& v = static_cast<const TVarExpr&>(a).Item().value;
    if (v.kind() == Value::kString || (v.kind() == Value::kArray && v.Array().ElementType() == tsString)) return true;
  }
  return false;
}

bool TPassProgram::IsTextCopy(const TFuncExpr& node) {
  if (node.Function().FastOp != TFastOp::kSet || node.ArgCount() != 2) return false;
  const TExpr& source = node.Arg(1);
  if (source.kind() == TExpr::kVar) return static_cast<const TVarExpr&>(source).Item().value.kind() == Value::kString;
  // An element of texts: its integer kernel would decline it on every pass.
  if (source.kind() != TExpr::kArrayElement) return false;
  const Value& v = static_cast<const TArrayExpr&>(source).Item().value;
  return v.kind() == Value::kArray && v.Array().ElementType() == tsString;
}

bool TPassProgram::TextBuildShape(const TFuncExpr& node) {
  if (node.ArgCount() != 2 || !IsPlus(node.Arg(1))) return false;
  const TExpr* e = &node.Arg(1);
  for (;;) {
    const TExpr& piece = IsPlus(*e) ? static_cast<const TFuncExpr&>(*e).Arg(1) : *e;
    if (piece.kind() == TExpr::kConst && static_cast<const TConstExpr&>(piece).value.kind() == Value::kString)
      return true;
    if (piece.kind() == TExpr::kCall && static_cast<const TFuncExpr&>(piece).Function().ResultType() == tsString)
      return true;
    if (!IsPlus(*e)) return false;
    e = &static_cast<const TFuncExpr&>(*e).Arg(0);
  }
}

// ---- checks ----

// A text cut at its front (Delete(s, 1, k)) keeps the cut as a dead front,
// which moving out costs the whole rest. A long text cut on every pass, a
// text walked word by word, would be moved on every pass for the steps:
// its passes run as nodes, which read it in place, and the cuts cost what
// is cut. A text that stays cut is moved after a few passes so, and its
// loop has its steps again. A short one, up to a few kilobytes (a settings
// text, a query string cut into its pairs), is moved at once: a move of
// that much costs less than the pass of nodes it saves, and a whole walk
// of it at most its length squared over two, a few megabytes moved.
bool TPassProgram::SettleCut(const Value& v) const {
  constexpr size_t kShortText = 4096;
  constexpr int kPassesBeforeSettling = 16;
  if (v.StrSize() > kShortText) {
    if (++unsettled_ < kPassesBeforeSettling) return false;
    unsettled_ = 0;
  }
  v.SettleText();
  return true;
}

bool TPassProgram::ReadyTexts() {
  for (int i = 0; i < text_array_count_; ++i) {
    TTextArray& a = text_arrays_[static_cast<size_t>(i)];
    const TScriptArray* array = TakeArray(*a.item, tsString, a.dims, a.written, a.high, a.stride);
    if (array == nullptr) return false;
    a.texts = array->Strings();
    if (a.written) a.write = a.item->value.MutableArray().Strings();
  }
  return true;
}

bool TPassProgram::StillReadyTexts() const {
  for (int i = 0; i < text_array_count_; ++i) {
    const TTextArray& a = text_arrays_[static_cast<size_t>(i)];
    const Value& v = a.item->value;
    if (v.kind() != Value::kArray || !a.item->Defined() || v.Array().ElementType() != tsString ||
        v.Array().Dimensions() != a.dims || v.Array().Strings() != a.texts || (a.written && v.ArrayShared()))
      return false;
    for (int d = 0; d < a.dims; ++d)
      if (v.Array().High(d) != a.high[static_cast<size_t>(d)]) return false;
  }
  return true;
}

// ---- compilation ----

int TPassProgram::NewTextSlot(const std::string* text) {
  if (text_slot_count_ == kMaxTextSlots) return -1;
  text_slots_[static_cast<size_t>(text_slot_count_)] = text;
  return text_slot_count_++;
}

bool TPassProgram::AddTextStep(TStep::Op op, uint8_t element, uint16_t target) {
  // An element out of bounds declines: never after a call of the statement.
  if ((op == TStep::kTextElement || op == TStep::kTextLength || op == TStep::kTextElementCompare) && called_)
    return false;
  if (!AddStep(op, nullptr, nullptr, nullptr)) return false;
  TStep& s = steps_[static_cast<size_t>(step_count_ - 1)];
  s.element = element;
  s.target = target;
  return true;
}

int TPassProgram::AddTextArrayElement(const TArrayExpr& element, bool written) {
  const size_t dims = element.Indexes().size();
  if (dims > TArrayExpr::kMaxFusedIndexes || text_element_count_ == kMaxElements) return -1;
  TElement e{};
  e.dims = static_cast<uint8_t>(dims);
  for (size_t d = 0; d < dims; ++d)
    if ((e.index[d] = Operand(element.FusedIndex(d), 1)) == nullptr) return -1;
  TDataItem* item = &element.Item();
  int a = 0;
  while (a < text_array_count_ && text_arrays_[static_cast<size_t>(a)].item != item) ++a;
  if (a == text_array_count_) {
    if (text_array_count_ == kMaxArrays) return -1;
    text_arrays_[static_cast<size_t>(text_array_count_++)] = {item, static_cast<int>(dims), false, nullptr, nullptr,
                                                              {}, {}};
  }
  TTextArray& array = text_arrays_[static_cast<size_t>(a)];
  if (array.dims != static_cast<int>(dims)) return -1;
  array.written = array.written || written;
  e.array = static_cast<uint8_t>(a);
  text_elements_[static_cast<size_t>(text_element_count_)] = e;
  return text_element_count_++;
}

int TPassProgram::AddTextElement(const TArrayExpr& element) {
  const int e = AddTextArrayElement(element, false);
  const int slot = e < 0 ? -1 : NewTextSlot(nullptr);
  if (slot < 0 || !AddTextStep(TStep::kTextElement, static_cast<uint8_t>(e), static_cast<uint16_t>(slot))) return -1;
  return slot;
}

const int32_t* TPassProgram::TextElementLength(const TArrayExpr& element) {
  const int e = AddTextArrayElement(element, false);
  int32_t* out = NewSlot();
  if (e < 0 || out == nullptr || !AddTextStep(TStep::kTextLength, static_cast<uint8_t>(e), 0)) return nullptr;
  steps_[static_cast<size_t>(step_count_ - 1)].out = out;
  return out;
}

bool TPassProgram::AddTextOperand(TExpr& e, bool texts, TTextOperand& out) {
  out = {TTextOperand::kText, 0, nullptr, &e};
  int slot = -1;
  switch (e.kind()) {
    case TExpr::kConst: {
      const Value& v = static_cast<TConstExpr&>(e).value;
      if (v.kind() == Value::kString) {
        slot = NewTextSlot(&v.Str());
        break;
      }
      if (v.kind() != Value::kInteger) return false;
      int32_t* i = NewSlot();
      if (i == nullptr) return false;
      *i = v.Int();
      out = {TTextOperand::kInteger, 0, i, &e};
      return true;
    }
    case TExpr::kVar: {
      // A text where a text comparison's kernel takes one, else of the kind
      // it holds now, as the checks keep it.
      TDataItem& item = static_cast<TVarExpr&>(e).Item();
      if (item.value.kind() == Value::kString || texts) {
        if (!AddCheck(TCheck::kTextRead, &item)) return false;
        slot = NewTextSlot(item.value.StrStorage());
        break;
      }
      if (item.value.kind() != Value::kInteger || !AddCheck(TCheck::kInteger, &item)) return false;
      out = {TTextOperand::kInteger, 0, item.value.IntStorage(), &e};
      return true;
    }
    case TExpr::kArrayElement: {
      auto& element = static_cast<TArrayExpr&>(e);
      const Value& v = element.Item().value;
      if (v.kind() != Value::kArray || v.Array().ElementType() != tsString) break;
      if (!element.PlanFused()) return false;
      slot = AddTextElement(element);
      break;
    }
    case TExpr::kCall:
      if (ReadingCall(e)) {
        const int call = AddCall(static_cast<TFuncExpr&>(e), TCall::kArgument, nullptr, 0);
        if (call < 0) return false;
        out = {TTextOperand::kCall, static_cast<uint8_t>(call), nullptr, &e};
        return true;
      }
      break;
  }
  if (slot >= 0) {
    out.index = static_cast<uint8_t>(slot);
    return true;
  }
  // An integer operand: an integer array's element, an integer operator.
  TFusedOperand integer;
  if (!TFuncExpr::PlanOperandOf(e, integer)) return false;
  out = {TTextOperand::kInteger, 0, Operand(integer, 0), &e};
  return out.i != nullptr;
}

bool TPassProgram::AddTextElementArg(TCallArg& arg, TExpr& a) {
  auto& element = static_cast<TArrayExpr&>(a);
  const Value& v = element.Item().value;
  if (v.kind() != Value::kArray || v.Array().ElementType() != tsString || !element.PlanFused()) return false;
  // An index out of bounds declines before the call ran: the element's
  // node reports it.
  const int slot = AddTextElement(element);
  if (slot < 0) return false;
  arg.kind = TCallArg::kText;
  arg.text = static_cast<uint8_t>(slot);
  return true;
}

int TPassProgram::AddTextComparison(TFuncExpr& condition) {
  // Only a comparison: and/or of texts fail in their node.
  if (text_compare_count_ == kMaxTextCompares || !CompareOp(condition.Function().FastOp) ||
      !(condition.IsTextComparison() || CallComparison(condition) || HoldsText(condition)))
    return -1;
  TTextCompare& c = text_compares_[static_cast<size_t>(text_compare_count_)];
  c.op = condition.Function().FastOp;
  c.node = &condition;
  // The calls leave the run position themselves; the comparison where the
  // nodes leave it.
  const TScriptPos* const pos = LastVisited(condition);
  pos_ = nullptr;
  const bool texts = condition.IsTextComparison();
  if (!AddTextOperand(condition.Arg(0), texts, c.a) || !AddTextOperand(condition.Arg(1), texts, c.b)) return -1;
  c.bytes = (c.op == TFastOp::kEqual || c.op == TFastOp::kUnEqual) && c.a.kind == TTextOperand::kText &&
            c.b.kind == TTextOperand::kText;
  pos_ = pos;
  return text_compare_count_++;
}

bool TPassProgram::AddTextIf(TFuncExpr& condition, int other) {
  const int c = AddTextComparison(condition);
  if (c < 0) return false;
  // An element read by the step just before (nothing between them that
  // could have run) is read by the comparison's step.
  const size_t last_step = static_cast<size_t>(step_count_ - 1);
  if (step_count_ > condition_steps_ && steps_[last_step].op == TStep::kTextElement &&
      statement_of_[last_step] == statement_) {
    const TStep& last = steps_[last_step];
    TTextCompare& compare = text_compares_[static_cast<size_t>(c)];
    compare.element = last.element;
    compare.slot = static_cast<uint8_t>(last.target);
    --step_count_;
    return AddTextStep(TStep::kTextElementCompare, static_cast<uint8_t>(c), static_cast<uint16_t>(other));
  }
  return AddTextStep(TStep::kTextCompare, static_cast<uint8_t>(c), static_cast<uint16_t>(other));
}

bool TPassProgram::TextTruth(const TFuncExpr& comparison) {
  auto& node = const_cast<TFuncExpr&>(comparison);
  if (!CompareOp(comparison.Function().FastOp)) return false;
  node.PlanOnce();
  return comparison.IsTextComparison() || HoldsText(comparison) ||
         (CallComparison(comparison) && !comparison.HasCompareKernel());
}

bool TPassProgram::AddTextTruth(TFuncExpr& comparison, int32_t* out) {
  // The steps after it keep the position they were given.
  const TScriptPos* const pos = pos_;
  const int c = AddTextComparison(comparison);
  if (out == nullptr || c < 0 || !AddTextStep(TStep::kTextTest, static_cast<uint8_t>(c), 0)) return false;
  steps_[static_cast<size_t>(step_count_ - 1)].out = out;
  pos_ = pos;
  return true;
}

bool TPassProgram::AddTextCondition(TFuncExpr& condition) {
  int32_t* holds = NewSlot();
  int32_t* one = NewSlot();
  if (one == nullptr) return false;
  *one = 1;
  if (!AddTextTruth(condition, holds)) return false;
  compare_ = TFastOp::kEqual;
  compare_a_ = holds;
  compare_b_ = one;
  return true;
}

bool TPassProgram::TextElementStore(const TFuncExpr& node) {
  if (node.Function().FastOp != TFastOp::kSet || node.ArgCount() != 2 || node.Arg(0).kind() != TExpr::kArrayElement)
    return false;
  const Value& v = static_cast<const TArrayExpr&>(node.Arg(0)).Item().value;
  return v.kind() == Value::kArray && v.Array().ElementType() == tsString;
}

bool TPassProgram::AddTextBuild(TFuncExpr& node) {
  TDataItem& target = node.FusedTarget();
  if (!AddCheck(TCheck::kTextVariable, &target)) return false;
  const int b = AddTextPieces(node, &target);
  pos_ = node.FusedPos() != nullptr ? node.FusedPos() : LastVisited(node.Arg(1));
  return b >= 0 && AddTextStep(TStep::kTextBuild, static_cast<uint8_t>(b), 0);
}

bool TPassProgram::AddTextElementStore(TFuncExpr& node) {
  auto& element = static_cast<TArrayExpr&>(node.Arg(0));
  if (!TextElementStore(node) || !element.PlanFused()) return false;
  stores_ = true;
  // The value first, then the element's indexes, as the Set computes them.
  const int b = AddTextPieces(node, nullptr);
  const int e = b < 0 ? -1 : AddTextArrayElement(element, true);
  if (e < 0) return false;
  text_builds_[static_cast<size_t>(b)].element = static_cast<int8_t>(e);
  pos_ = LastVisited(element);
  return AddTextStep(TStep::kTextBuild, static_cast<uint8_t>(b), 0);
}

int TPassProgram::AddTextPieces(TFuncExpr& node, const TDataItem* target) {
  if (text_build_count_ == kMaxTextBuilds) return -1;
  // The pieces right to left, then in their order.
  std::array<TExpr*, kMaxTextPieces> pieces;
  std::array<TFuncExpr*, kMaxTextPieces> plus{};
  int count = 0;
  for (TExpr* e = &node.Arg(1);; e = &static_cast<TFuncExpr*>(e)->Arg(0)) {
    if (count == kMaxTextPieces) return -1;
    if (!IsPlus(*e)) {
      pieces[static_cast<size_t>(count++)] = e;
      break;
    }
    plus[static_cast<size_t>(count)] = static_cast<TFuncExpr*>(e);
    pieces[static_cast<size_t>(count++)] = &static_cast<TFuncExpr*>(e)->Arg(1);
  }
  std::reverse(pieces.begin(), pieces.begin() + count);
  std::reverse(plus.begin(), plus.begin() + count);
  // plus[k] now joins piece k to those before it.
  if (text_piece_count_ + count > kMaxTextPieces) return -1;
  // What holds the text written: the variable, or an element's array.
  const TDataItem* const written = target != nullptr ? target : &static_cast<TArrayExpr&>(node.Arg(0)).Item();
  const bool append = target != nullptr && pieces[0]->kind() == TExpr::kVar &&
                      &static_cast<TVarExpr*>(pieces[0])->Item() == target;
  TTextBuild& b = text_builds_[static_cast<size_t>(text_build_count_)];
  b = {&node, target != nullptr ? node.FusedTarget().value.StrStorage() : nullptr, append,
       static_cast<uint8_t>(text_piece_count_), static_cast<uint8_t>(count), -1, false, false, -1};
  ctx_ = node.Script;
  pos_ = nullptr;
  // The elements of text arrays other than the one written are read first:
  // the pieces' calls only read their arguments (ReadingCall), so they
  // change neither the elements nor their indexes, and an index out of
  // bounds declines before any of them ran.
  std::array<TTextOperand, kMaxTextPieces> elements;
  std::array<bool, kMaxTextPieces> read_first{};
  for (int k = 0; k < count; ++k) {
    TExpr& e = *pieces[static_cast<size_t>(k)];
    if (e.kind() != TExpr::kArrayElement || &static_cast<TArrayExpr&>(e).Item() == written) continue;
    const Value& v = static_cast<TArrayExpr&>(e).Item().value;
    if (v.kind() != Value::kArray || v.Array().ElementType() != tsString) continue;
    if (!AddTextOperand(e, true, elements[static_cast<size_t>(k)])) return -1;
    read_first[static_cast<size_t>(k)] = true;
  }
  for (int k = 0; k < count; ++k) {
    TExpr& e = *pieces[static_cast<size_t>(k)];
    TTextOperand& o = text_pieces_[static_cast<size_t>(text_piece_count_)];
    text_plus_[static_cast<size_t>(text_piece_count_++)] = plus[static_cast<size_t>(k)];
    if (k == 0 && append) {
      o = {TTextOperand::kText, 0, nullptr, &e};
      continue;
    }
    if (read_first[static_cast<size_t>(k)]) {
      o = elements[static_cast<size_t>(k)];
      continue;
    }
    // A variable read elsewhere than as the text appended to, or another
    // element of the array written (which may be the one written), is
    // built aside.
    if ((e.kind() == TExpr::kVar || e.kind() == TExpr::kArrayElement) &&
        &static_cast<TVarExpr&>(e).Item() == written) {
      if (e.kind() != (target == nullptr ? TExpr::kArrayElement : TExpr::kVar)) return -1;
      b.around = b.aside || append || target == nullptr ? -1 : static_cast<int8_t>(k);
      b.aside = true;
    }
    const int calls = call_count_;
    if (!AddTextOperand(e, true, o) || o.kind == TTextOperand::kInteger) return -1;
    for (int i = calls; k > 0 && i < call_count_; ++i) {
      calls_[static_cast<size_t>(i)].build = static_cast<int8_t>(text_build_count_);
      calls_[static_cast<size_t>(i)].piece = static_cast<uint8_t>(k);
    }
    if (o.kind == TTextOperand::kCall && static_cast<TFuncExpr&>(e).Function().ResultType() != tsString) return -1;
  }
  b.one = !b.aside && target != nullptr && count == (append ? 2 : 1);
  return text_build_count_++;
}

// ---- runs ----

bool TPassProgram::TextOffset(const TElement& e, size_t& offset) const {
  const TTextArray& a = text_arrays_[e.array];
  return ElementOffset(e, a.high, a.stride, offset);
}

[[gnu::always_inline]] inline const std::string* TPassProgram::TextOf(const TTextOperand& o) const {
  switch (o.kind) {
    case TTextOperand::kText: return text_slots_[o.index];
    case TTextOperand::kInteger: break;
    case TTextOperand::kCall: {
      const Value& v = calls_[o.index].result;
      return v.kind() == Value::kString ? &v.Str() : nullptr;
    }
  }
  return nullptr;
}

bool TPassProgram::CompareText(const TStep& t) const {
  const TTextCompare& c = text_compares_[t.element];
  const std::string* a = TextOf(c.a);
  const std::string* b = a == nullptr ? nullptr : TextOf(c.b);
  if (b == nullptr) return CompareNumbers(c);
  if (c.op == TFastOp::kEqual) return SameBytes(*a, *b);
  if (c.op == TFastOp::kUnEqual) return !SameBytes(*a, *b);
  return Holds(c.op, a->compare(*b));
}

bool TPassProgram::CompareNumbers(const TTextCompare& c) const {
  const Value* x = c.a.kind == TTextOperand::kCall ? &calls_[c.a.index].result : nullptr;
  const Value* y = c.b.kind == TTextOperand::kCall ? &calls_[c.b.index].result : nullptr;
  const bool ints = (x == nullptr ? c.a.kind == TTextOperand::kInteger : x->kind() == Value::kInteger) &&
                    (y == nullptr ? c.b.kind == TTextOperand::kInteger : y->kind() == Value::kInteger);
  if (!ints) return CompareGeneral(c);
  const int32_t i = x == nullptr ? *c.a.i : x->Int(), j = y == nullptr ? *c.b.i : y->Int();
  return Holds(c.op, i < j ? -1 : i > j ? 1 : 0);
}

Value TPassProgram::OperandValue(const TTextOperand& o) const {
  switch (o.kind) {
    case TTextOperand::kText: return Value(*text_slots_[o.index]);
    case TTextOperand::kInteger: return Value(*o.i);
    case TTextOperand::kCall: break;
  }
  return std::move(calls_[o.index].result);
}

bool TPassProgram::CompareGeneral(const TTextCompare& c) const {
  // A call's value of another kind, or a text against a number: the
  // operator binds and runs (and fails) as the node would.
  Value a = OperandValue(c.a), b = OperandValue(c.b), result;
  c.node->FinishOperator(a, b, result);
  return result.kind() == Value::kBoolean ? result.Bool() : ToBoolean(result);
}

void TPassProgram::BuildText(const TStep& t) const {
  const TTextBuild& b = text_builds_[t.element];
  if (!b.one || !BuildOne(b)) BuildPieces(b);
}

bool TPassProgram::BuildOne(const TTextBuild& b) const {
  const std::string* piece = TextOf(text_pieces_[b.first + (b.append ? 1 : 0)]);
  if (piece == nullptr) return false;
  std::string& text = *b.text;
  const size_t start = b.append ? text.size() : 0, size = start + piece->size();
  if (size > text.capacity() || size > max_string_) return false;
  SetLengthWithin(text, size);
  MoveBytes(text.data() + start, piece->data(), piece->size());
  return true;
}

void TPassProgram::BuildPieces(const TTextBuild& b) const {
  if (b.aside) return b.around >= 0 ? BuildAround(b) : BuildAside(b);
  std::string* target = b.text;
  if (b.element >= 0) {
    // An index out of bounds: the element's node reports it.
    const TElement& e = text_elements_[static_cast<size_t>(b.element)];
    size_t offset;
    if (!TextOffset(e, offset)) return BuildGeneral(b);
    target = &text_arrays_[e.array].write[offset];
  }
  std::string& text = *target;
  const TTextOperand* const pieces = &text_pieces_[b.first];
  const int first = b.append ? 1 : 0;
  std::array<const std::string*, kMaxTextPieces> texts;
  size_t size = b.append ? text.size() : 0;
  for (int k = first; k < b.count; ++k) {
    const std::string* piece = TextOf(pieces[k]);
    if (piece == nullptr) return BuildGeneral(b);
    texts[static_cast<size_t>(k)] = piece;
    size += piece->size();
  }
  if (size > max_string_ || (size > text.capacity() && (b.element >= 0 || !GrowText(text, size))) ||
      (b.element >= 0 && !ChargeElement(text, size)))
    return BuildGeneral(b);
  // Within the buffer: no piece is the text written.
  // A text of the length the buffer holds, the usual one in a loop, leaves
  // the length alone; a shorter one is cut after it is written.
  const size_t start = b.append ? text.size() : 0;
  if (size > text.size()) SetLengthWithin(text, size);
  char* to = text.data() + start;
  for (int k = first; k < b.count; ++k) {
    const std::string& piece = *texts[static_cast<size_t>(k)];
    MoveBytes(to, piece.data(), piece.size());
    to += piece.size();
  }
  if (size < text.size()) text.resize(size);
}

bool TPassProgram::GrowText(std::string& text, size_t size) const {
  if (ctx_->MaxMemory != 0) return false;
  // Doubled as the nodes' appends double it: the text is copied once per
  // growth, never rebuilt through a value.
  const size_t capacity = text.capacity();
  text.reserve(std::max(size, std::min(2 * capacity, max_string_)));
  ctx_->ChargeMemory(text.capacity() - capacity);
  return true;
}

void TPassProgram::BuildAside(const TTextBuild& b) const {
  if (b.element >= 0 && b.count == 1 && CopyElement(b)) return;
  // With a memory budget the nodes charge each text they make.
  if (ctx_->MaxMemory != 0) return BuildGeneral(b);
  const TTextOperand* const pieces = &text_pieces_[b.first];
  std::array<const std::string*, kMaxTextPieces> texts;
  size_t size = 0;
  for (int k = 0; k < b.count; ++k) {
    const std::string* piece = k == 0 && b.append ? b.text : TextOf(pieces[k]);
    if (piece == nullptr) return BuildGeneral(b);
    texts[static_cast<size_t>(k)] = piece;
    size += piece->size();
  }
  if (size > max_string_) return BuildGeneral(b);
  std::string& aside = aside_;
  aside.clear();
  if (size > aside.capacity()) {
    // Grown by half again, so that a text built longer each pass is not
    // made anew each pass; charged as the nodes charge a text's growth.
    const size_t capacity = aside.capacity();
    aside.reserve(std::min(size + size / 2 + 16, std::max(max_string_, size)));
    ctx_->ChargeMemory(aside.capacity() - capacity);
  }
  for (int k = 0; k < b.count; ++k) aside.append(*texts[static_cast<size_t>(k)]);
  if (b.element < 0) return b.text->swap(aside);
  // An index out of bounds: the element's node reports it.
  const TElement& e = text_elements_[static_cast<size_t>(b.element)];
  size_t offset;
  if (!TextOffset(e, offset)) return BuildGeneral(b);
  text_arrays_[e.array].write[offset].swap(aside);
}

bool TPassProgram::CopyElement(const TTextBuild& b) const {
  const std::string* piece = TextOf(text_pieces_[b.first]);
  const TElement& e = text_elements_[static_cast<size_t>(b.element)];
  size_t offset;
  if (piece == nullptr || !TextOffset(e, offset)) return false;
  std::string& target = text_arrays_[e.array].write[offset];
  if (piece->size() > target.capacity() || piece->size() > max_string_ || !ChargeElement(target, piece->size()))
    return false;
  target.assign(*piece);
  return true;
}

bool TPassProgram::ChargeElement(const std::string& element, size_t size) const {
  // Under a memory budget the run must hold what the element's Set leaves:
  // a text short enough to lie in the string itself goes into the
  // element's buffer there too, a longer one into a buffer of its size.
  if (ctx_->MaxMemory != 0 && size > kInStringText && size != element.capacity()) return false;
  return ctx_->ChargeWithoutRecount(size);
}

void TPassProgram::BuildAround(const TTextBuild& b) const {
  // s := p + s + q: s moves once within its buffer, and only the other
  // pieces are copied, none of which lies in it.
  std::string& text = *b.text;
  const TTextOperand* const pieces = &text_pieces_[b.first];
  std::array<const std::string*, kMaxTextPieces> texts;
  size_t size = 0, before = 0;
  for (int k = 0; k < b.count; ++k) {
    const std::string* piece = TextOf(pieces[k]);
    if (piece == nullptr) return BuildGeneral(b);
    texts[static_cast<size_t>(k)] = piece;
    size += piece->size();
    if (k < b.around) before += piece->size();
  }
  if (size > max_string_ || (size > text.capacity() && !GrowText(text, size))) return BuildAside(b);
  const size_t kept = text.size();
  text.resize(size);
  char* to = text.data();
  MoveBytes(to + before, to, kept);
  for (int k = 0; k < b.count; ++k) {
    const std::string& piece = *texts[static_cast<size_t>(k)];
    if (k != b.around) MoveBytes(to, piece.data(), piece.size());
    to += k != b.around ? piece.size() : kept;
  }
}

void TPassProgram::JoinBefore(const TCall& c) const {
  const TTextBuild& b = text_builds_[static_cast<size_t>(c.build)];
  const TTextOperand* const pieces = &text_pieces_[b.first];
  // Texts within the limit join without fail: nothing to raise.
  size_t size = 0;
  bool texts = true;
  for (int k = 0; k < c.piece && texts; ++k) {
    const std::string* piece = k == 0 && b.append ? b.text : TextOf(pieces[k]);
    texts = piece != nullptr;
    if (texts) size += piece->size();
  }
  if (texts && size <= max_string_) return;
  // The values are copied: the build reads them again after the call.
  const auto value = [&](int k) {
    if (k == 0 && b.append) return Value(*b.text);
    const TTextOperand& o = pieces[k];
    return o.kind == TTextOperand::kCall ? Value(calls_[o.index].result) : OperandValue(o);
  };
  Value joined = value(0);
  for (int k = 1; k < c.piece; ++k) {
    Value piece = value(k), next;
    text_plus_[static_cast<size_t>(b.first + k)]->FinishOperator(joined, piece, next);
    joined = std::move(next);
  }
}

void TPassProgram::BuildGeneral(const TTextBuild& b) const {
  const TTextOperand* const pieces = &text_pieces_[b.first];
  // Under a memory budget an append of texts grows the variable's text as
  // its Set node does, in place, charged as its buffer grows.
  if (b.append && b.element < 0 && ctx_->MaxMemory != 0) {
    std::array<const std::string*, kMaxTextPieces> texts;
    bool all_texts = true;
    for (int k = 1; k < b.count && all_texts; ++k) {
      texts[static_cast<size_t>(k - 1)] = TextOf(pieces[k]);
      all_texts = texts[static_cast<size_t>(k - 1)] != nullptr;
    }
    if (all_texts && b.set->AppendComputed(texts.data(), b.count - 1)) return;
  }
  // The + nodes join the values left to right, as they would have: a
  // value that is no text, a text too long, a new buffer charged.
  TFuncExpr* const* const plus = &text_plus_[b.first];
  Value value = b.append ? Value(*b.text) : OperandValue(pieces[0]);
  for (int k = 1; k < b.count; ++k) {
    Value piece = OperandValue(pieces[k]), joined;
    plus[k]->FinishOperator(value, piece, joined);
    value = std::move(joined);
  }
  if (b.element >= 0) {
    // As the Set stores it: the element's node charges the text.
    b.set->Arg(0).Assign(std::move(value));
    return;
  }
  b.set->StoreCallResult(value);
  // The next texts of about this size fit the buffer: it grows by half,
  // charged as the nodes charge a text's growth. (With a memory budget the
  // nodes grow it, reporting where they would.)
  TDataItem& target = b.set->FusedTarget();
  if (ctx_->MaxMemory != 0 || target.value.kind() != Value::kString) return;
  std::string& text = target.value.MutableStr();
  const size_t capacity = text.capacity();
  text.reserve(std::min(text.size() + text.size() / 2 + 16, std::max(max_string_, capacity)));
  ctx_->ChargeMemory(text.capacity() - capacity);
}

bool TPassProgram::AddAppend(TFuncExpr& node) {
  TDataItem& item = node.FusedTarget();
  const std::vector<TFuncExpr::TAppendPiece>& pieces = node.AppendPieces();
  if (append_count_ == kMaxAppends || piece_count_ + pieces.size() > kMaxAppendPieces ||
      !AddCheck(TCheck::kTextVariable, &item))
    return false;
  stores_ = true;
  appends_[static_cast<size_t>(append_count_)] = {&item, &item.value.MutableStr(), static_cast<uint8_t>(piece_count_),
                                                  static_cast<uint8_t>(pieces.size())};
  for (const TFuncExpr::TAppendPiece& p : pieces) {
    const std::string* text = p.constant;
    if (p.item != nullptr) {
      // A variable's text stays where it is while it holds one.
      if (p.item->value.kind() != Value::kString || !AddCheck(TCheck::kTextRead, p.item)) return false;
      text = &p.item->value.Str();
    }
    pieces_[static_cast<size_t>(piece_count_++)] = text;
  }
  if (!AddStep(TStep::kAppend, nullptr, nullptr, nullptr)) return false;
  steps_[static_cast<size_t>(step_count_ - 1)].element = static_cast<uint8_t>(append_count_++);
  return true;
}

}  // namespace pgs
