// The step machine: runs a loop's passes over its compiled steps, one
// handler per step kind, and the call steps' functions between them. What
// the steps are compiled from is in pgpass_build.cc (the statement list),
// pgpass_statements.cc, pgpass_expressions.cc, pgpass_calls.cc and the
// other pgpass_*.cc files by kind.
#include "pagescript/pgpass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "pagescript/pgcontext.h"
#include "pagescript/pgwrap.h"

namespace pgs {

// Runs a step of operation kOp; false, before it wrote, when a division
// would raise.
template <TPassProgram::TStep::Op kOp>
[[gnu::always_inline]] inline bool TPassProgram::Run(int32_t* out, const int32_t* a, const int32_t* b) {
  // The checked operations test before writing: a zero divisor, or -2147483648 divided by -1
  // (whose quotient does not fit in 32 bits), returns false and leaves *out untouched, so the step
  // can decline and let the general path raise.
  const int32_t x = *a, y = *b;
  if constexpr (kOp == TStep::kDivChecked || kOp == TStep::kModChecked)
    if (y == 0 || (x == std::numeric_limits<int32_t>::min() && y == -1)) return false;
  if constexpr (kOp == TStep::kAdd) *out = WrapAdd(x, y);
  if constexpr (kOp == TStep::kSub) *out = WrapSub(x, y);
  if constexpr (kOp == TStep::kMul) *out = WrapMul(x, y);
  if constexpr (kOp == TStep::kDiv || kOp == TStep::kDivChecked) *out = x / y;
  if constexpr (kOp == TStep::kMod || kOp == TStep::kModChecked) *out = x % y;
  if constexpr (kOp == TStep::kCopy) *out = x;
  return true;
}

// Stores a float result that is finite; false, before it wrote, when the
// function would raise.
[[gnu::always_inline]] inline bool StoreFinite(double x, double* out) {
  // Infinity and NaN are refused before *out is written. Example: 1e308 * 10 is infinite, so the
  // step declines and the general path reports the overflow.
  if (!std::isfinite(x)) return false;
  *out = x;
  return true;
}

// Where the element is in its array's integers; false when an index is
// out of bounds.
[[gnu::always_inline]] inline bool TPassProgram::Offset(const TElement& e, size_t& offset) const {
  const TArray& a = arrays_[e.array];
  // The array's current bounds and stride locate the element; an out-of-range index returns false,
  // so the step declines before it reads or writes anything.
  return ElementOffset(e, a.high, a.stride, offset);
}

[[gnu::always_inline]] inline bool TPassProgram::LoadText(const TStep& t) const {
  const TElement& e = text_elements_[t.element];
  const TTextArray& a = text_arrays_[e.array];
  size_t offset;
  if (!ElementOffset(e, a.high, a.stride, offset)) return false;
  // The slot points at the element's string instead of copying it.
  text_slots_[t.target] = &a.texts[offset];
  return true;
}

[[gnu::always_inline]] inline bool TPassProgram::LoadTextLength(const TStep& t) const {
  const TElement& e = text_elements_[t.element];
  const TTextArray& a = text_arrays_[e.array];
  size_t offset;
  if (!ElementOffset(e, a.high, a.stride, offset)) return false;
  *t.out = static_cast<int32_t>(a.texts[offset].size());
  return true;
}

// Appends the texts within the buffer and the string size limit; false,
// before it wrote, otherwise: the node grows the buffer, charging the run's
// memory, or reports the text too long. One piece, the usual append, runs
// inline.
[[gnu::always_inline]] inline bool TPassProgram::Append(const TAppend& a) const {
  // One piece is the common case and runs inline; several pieces go to AppendPieces.
  if (a.count != 1) return AppendPieces(a);
  std::string& text = *a.text;
  const std::string& piece = *pieces_[a.first];
  const size_t size = text.size() + piece.size();
  // Declines when the append would need a reallocation or would pass the string limit. Example:
  // size 10, capacity 15 and a piece of 6 give 16 > 15, so the step declines and the node grows
  // the buffer.
  if (size > text.capacity() || size > max_string_) return false;
  AppendWithin(text, piece);
  return true;
}

bool TPassProgram::AppendPieces(const TAppend& a) const {
  std::string& text = *a.text;
  const std::string* const* const pieces = &pieces_[a.first];
  size_t size = text.size();
  // The total is measured before anything is written, so the appends are all made or none is.
  for (int i = 0; i < a.count; ++i) size += pieces[i]->size();
  if (size > text.capacity() || size > max_string_) return false;
  for (int i = 0; i < a.count; ++i) AppendWithin(text, *pieces[i]);
  return true;
}

[[gnu::always_inline]] inline bool TPassProgram::TextHolds(const TStep& t) const {
  const TTextCompare& c = text_compares_[t.element];
  // Only comparisons marked bytes are decided by SameBytes; all others go through CompareText.
  if (!c.bytes) return CompareText(t);
  // The result is true for an equal test when the bytes match, and for an unequal test when they
  // differ.
  return SameBytes(*text_slots_[c.a.index], *text_slots_[c.b.index]) == (c.op == TFastOp::kEqual);
}

[[gnu::always_inline]] inline bool TPassProgram::ElementTextHolds(const TStep& t, bool& holds) const {
  const TTextCompare& c = text_compares_[t.element];
  const TElement& e = text_elements_[c.element];
  const TTextArray& a = text_arrays_[e.array];
  size_t offset;
  if (!ElementOffset(e, a.high, a.stride, offset)) return false;
  // The element's string is put into its slot before the comparison reads it, in the same way as
  // LoadText.
  text_slots_[c.slot] = &a.texts[offset];
  holds = TextHolds(t);
  return true;
}

// Counts an inner pass: stop and deadline are read every so many.
[[gnu::always_inline]] inline bool TPassProgram::InnerPassGoesOn(const TLoop& loop, const TScriptPos* last) const {
  // The counter is shared by every inner loop of the program, so stop and deadline are read once
  // per kInnerPassesPerStopCheck passes in total. When the run is stopped, the step declines and
  // the node path reports the stop.
  if (--inner_passes_left_ > 0) return true;
  inner_passes_left_ = kInnerPassesPerStopCheck;
  if (loop.ctx->Unstopped()) return true;
  // The nodes go on from the loop's back step, and report it there.
  if (last != nullptr) loop.ctx->RunPos = *last;
  return false;
}

[[gnu::always_inline]] inline const TPassProgram::TFloatArray* TPassProgram::FloatElement(const TStep& t,
                                                                                      size_t& offset) const {
  const TElement& e = elements_[t.element];
  // Null when an index is out of bounds, which makes the element step decline.
  return Offset(e, offset) ? &float_arrays_[e.array] : nullptr;
}

[[gnu::always_inline]] inline const TPassProgram::TBoolArray* TPassProgram::BoolElement(const TStep& t,
                                                                                    size_t& offset) const {
  const TElement& e = elements_[t.element];
  return Offset(e, offset) ? &bool_arrays_[e.array] : nullptr;
}

template <TPassProgram::TStep::Op kOp>
[[gnu::always_inline]] inline bool TPassProgram::RunFloatElement(const TStep& t) const {
  size_t offset;
  const TFloatArray* a = FloatElement(t, offset);
  if (a == nullptr) return false;
  // The register operand is always the left one and the element the right one; a zero element
  // divisor declines.
  const double x = *t.f_a, y = a->read[offset];
  if constexpr (kOp == TStep::kFloatAddElement) return StoreFinite(x + y, t.f_out);
  if constexpr (kOp == TStep::kFloatSubElement) return StoreFinite(x - y, t.f_out);
  if constexpr (kOp == TStep::kFloatMulElement) return StoreFinite(x * y, t.f_out);
  return y != 0 && StoreFinite(x / y, t.f_out);
}

template <TPassProgram::TStep::Op kOp>
[[gnu::always_inline]] inline bool TPassProgram::RunMixed(const TStep& t) const {
  // The mixed ops are laid out as two runs of four (add, sub, mul, divide), with the float-first
  // run followed by the integer-first run. Example: kIntegerSubFloat gives kIntegerFirst true and
  // kOperation 1, so the result is double(*a) - *f_b.
  constexpr bool kIntegerFirst = kOp >= TStep::kIntegerAddFloat;
  constexpr int kOperation = kIntegerFirst ? kOp - TStep::kIntegerAddFloat : kOp - TStep::kFloatAddInteger;
  const double x = kIntegerFirst ? static_cast<double>(*t.a) : *t.f_a;
  const double y = kIntegerFirst ? *t.f_b : static_cast<double>(*t.b);
  if constexpr (kOperation == 0) return StoreFinite(x + y, t.f_out);
  if constexpr (kOperation == 1) return StoreFinite(x - y, t.f_out);
  if constexpr (kOperation == 2) return StoreFinite(x * y, t.f_out);
  return y != 0 && StoreFinite(x / y, t.f_out);
}

// The step machine: runs passes of the program's steps, as a loop of kind
// kKind runs them, until the loop ends, the passes are done or a step
// declines (leaving s at it). Each step's handler finds and jumps to the
// next step's handler itself (one indirect jump per step, which the
// processor predicts per handler); the steps kPassEnd and kWhileTest mark
// where a pass ends and a WHILE's condition is tested, so no handler
// looks for them. pos gets the run position of each statement and
// condition run (kPositions: a FOR's last is the position its last pass
// left, and an inner loop stopped reports where its body stood).
template <TPassProgram::TLoopKind kKind, bool kTextsOrCalls, bool kPositions>
[[gnu::noinline]] TPassProgram::TEnd TPassProgram::RunPasses(const TPassProgram& p, TForRange range, int& passes,
                                                             int& declined, const TScriptPos*& last) {
  // The handlers of the ops, then of the loop's comparisons from kLess.
  static constexpr int kTests = 256;
  // Built once for each instantiation, from label addresses. Entries below kTests are indexed by
  // op; the six entries after kTests are the loop comparisons. Every slot not set below jumps to
  // decline.
  static const auto kHandlers = ({
    // Ops without a handler of their own decline, which is always sound
    // before the step changed anything.
    std::array<const void*, kTests + 6> h;
    h.fill(&&decline);
    h[TStep::kAdd] = &&add, h[TStep::kSub] = &&sub, h[TStep::kMul] = &&mul, h[TStep::kDiv] = &&div;
    h[TStep::kMod] = &&mod, h[TStep::kCopy] = &&copy, h[TStep::kDivChecked] = &&div_checked;
    h[TStep::kModChecked] = &&mod_checked, h[TStep::kFloatAdd] = &&float_add, h[TStep::kFloatSub] = &&float_sub;
    h[TStep::kFloatMul] = &&float_mul, h[TStep::kFloatDivide] = &&float_divide, h[TStep::kToFloat] = &&to_float;
    h[TStep::kLoad] = &&load, h[TStep::kStore] = &&store, h[TStep::kLength] = &&length, h[TStep::kCall] = &&call;
    h[TStep::kNothing] = &&nothing, h[TStep::kUnlessLess] = &&unless_less;
    h[TStep::kUnlessGreater] = &&unless_greater, h[TStep::kUnlessEqual] = &&unless_equal;
    h[TStep::kUnlessUnEqual] = &&unless_unequal, h[TStep::kUnlessLessEqual] = &&unless_less_equal;
    h[TStep::kUnlessGreaterEqual] = &&unless_greater_equal, h[TStep::kJump] = &&jump, h[TStep::kAppend] = &&append;
    h[TStep::kForEnter] = &&for_enter, h[TStep::kForNext] = &&for_next, h[TStep::kWhileBack] = &&while_back;
    h[TStep::kTextElement] = &&text_element, h[TStep::kTextLength] = &&text_length;
    h[TStep::kTextCompare] = &&text_compare, h[TStep::kTextElementCompare] = &&text_element_compare;
    h[TStep::kTextTest] = &&text_test, h[TStep::kTextBuild] = &&text_build;
    h[TStep::kLoadFloat] = &&load_float, h[TStep::kStoreFloat] = &&store_float, h[TStep::kTruth] = &&truth;
    h[TStep::kStoreBool] = &&store_bool, h[TStep::kLoadBool] = &&load_bool, h[TStep::kUnlessFlag] = &&unless_flag;
    h[TStep::kFloatAddElement] = &&float_add_element, h[TStep::kFloatSubElement] = &&float_sub_element;
    h[TStep::kFloatMulElement] = &&float_mul_element, h[TStep::kFloatDivideElement] = &&float_divide_element;
    h[TStep::kNodeStatement] = &&node, h[TStep::kNodeIf] = &&node, h[TStep::kIs] = &&is;
    h[TStep::kIsFloat] = &&is_float, h[TStep::kAnd] = &&and_, h[TStep::kOr] = &&or_, h[TStep::kXor] = &&xor_;
    h[TStep::kNot] = &&not_, h[TStep::kRound] = &&round, h[TStep::kTrunc] = &&trunc;
    h[TStep::kFloatFunction] = &&float_function, h[TStep::kFloatFunctionOfTwo] = &&float_function_of_two;
    h[TStep::kPassEnd] = &&pass_end, h[TStep::kWhileTest] = &&while_test;
    h[TStep::kLoadBoolElement] = &&load_bool_element, h[TStep::kStoreBoolElement] = &&store_bool_element;
    h[TStep::kUnlessBoolElement] = &&unless_bool_element;
    h[TStep::kFloatAddInteger] = &&float_add_integer, h[TStep::kFloatSubInteger] = &&float_sub_integer;
    h[TStep::kFloatMulInteger] = &&float_mul_integer, h[TStep::kFloatDivideInteger] = &&float_divide_integer;
    h[TStep::kIntegerAddFloat] = &&integer_add_float, h[TStep::kIntegerSubFloat] = &&integer_sub_float;
    h[TStep::kIntegerMulFloat] = &&integer_mul_float, h[TStep::kIntegerDivideFloat] = &&integer_divide_float;
    const void* const fused[] = {
        &&add_less,  &&add_greater,  &&add_equal,  &&add_unequal,  &&add_less_equal,  &&add_greater_equal,
        &&sub_less,  &&sub_greater,  &&sub_equal,  &&sub_unequal,  &&sub_less_equal,  &&sub_greater_equal,
        &&mul_less,  &&mul_greater,  &&mul_equal,  &&mul_unequal,  &&mul_less_equal,  &&mul_greater_equal,
        &&div_less,  &&div_greater,  &&div_equal,  &&div_unequal,  &&div_less_equal,  &&div_greater_equal,
        &&mod_less,  &&mod_greater,  &&mod_equal,  &&mod_unequal,  &&mod_less_equal,  &&mod_greater_equal,
        &&load_less, &&load_greater, &&load_equal, &&load_unequal, &&load_less_equal, &&load_greater_equal};
    std::copy(std::begin(fused), std::end(fused), h.begin() + TStep::kFusedUnless);
    const void* const fused_to[] = {
        &&add_to_less,  &&add_to_greater,  &&add_to_equal,  &&add_to_unequal,  &&add_to_less_equal,
        &&add_to_greater_equal, &&sub_to_less, &&sub_to_greater, &&sub_to_equal, &&sub_to_unequal,
        &&sub_to_less_equal, &&sub_to_greater_equal, &&mul_to_less, &&mul_to_greater, &&mul_to_equal,
        &&mul_to_unequal, &&mul_to_less_equal, &&mul_to_greater_equal, &&div_to_less, &&div_to_greater,
        &&div_to_equal, &&div_to_unequal, &&div_to_less_equal, &&div_to_greater_equal, &&mod_to_less,
        &&mod_to_greater, &&mod_to_equal, &&mod_to_unequal, &&mod_to_less_equal, &&mod_to_greater_equal,
        &&load_to_less, &&load_to_greater, &&load_to_equal, &&load_to_unequal, &&load_to_less_equal,
        &&load_to_greater_equal};
    std::copy(std::begin(fused_to), std::end(fused_to), h.begin() + TStep::kFusedUnlessTo);
    const void* const tests[] = {&&test_less,       &&test_greater,      &&test_equal,
                                 &&test_unequal,    &&test_less_equal,   &&test_greater_equal};
    std::copy(std::begin(tests), std::end(tests), h.begin() + kTests);
    h;
  });
  // Step targets are indexes from first, so a jump is first + target.
  const TStep* const first = p.steps_.data();
  // WHILE: the condition's steps and its kWhileTest, then the body's;
  // REPEAT: the body's, then the condition's; FOR: the body's.
  const TStep* const middle = first + (kKind == kWhileLoop ? p.condition_steps_ : p.until_steps_);
  const int32_t *const compare_a = p.compare_a_, *const compare_b = p.compare_b_;
  const TScriptPos* pos = nullptr;
  // Passes left in this call; the WHILE and REPEAT tests and the FOR's pass_end count it down to
  // kDue.
  int left = passes;
  uint64_t low, span;
  // Only a FOR passes a real range; for the other kinds range is empty and low and span go unused.
  RangeSpan(range.start, range.end, range.by, low, span);
  // A WHILE or REPEAT asked for no passes reports kDue without running a step.
  if constexpr (kKind != kForLoop)
    if (left <= 0) return kDue;
  // The handler of the loop's comparison.
  const void* const test =
      kKind == kForLoop ? nullptr
                        : kHandlers[kTests + static_cast<int>(p.compare_) - static_cast<int>(TFastOp::kLess)];
  const TStep* s = first;

// Every handler ends with this jump, so each handler has its own indirect branch.
#define PG_DISPATCH() goto* kHandlers[s->op]
  // The step ran: the next one.
#define PG_NEXT()                \
  do {                           \
    if (kPositions) pos = t.pos; \
    ++s;                         \
    PG_DISPATCH();               \
  } while (false)
  // The step ran: the next one if go holds, else its target.
#define PG_NEXT_IF(go)                   \
  do {                                   \
    if (kPositions) pos = t.pos;         \
    s = (go) ? s + 1 : first + t.target; \
    PG_DISPATCH();                       \
  } while (false)
// Declining is only sound before a step has written, which is why each helper checks before it
// stores.
#define PG_DECLINE_UNLESS(ran) \
  do {                         \
    if (!(ran)) goto decline;  \
  } while (false)
  // A step on an element of an array of floats or truths, found by
  // element (a the array, offset the element's), that runs and goes on.
#define PG_ELEMENT_STEP(name, element, ...)     \
  name : {                                      \
    const TStep& t = *s;                        \
    size_t offset;                              \
    const auto* a = p.element(t, offset);       \
    PG_DECLINE_UNLESS(a != nullptr);            \
    __VA_ARGS__;                                \
    PG_NEXT();                                  \
  }
  // A step that runs and goes on with the next one.
#define PG_STEP(name, ...)  \
  name : {                  \
    const TStep& t = *s;    \
    __VA_ARGS__;            \
    PG_NEXT();              \
  }

  // A WHILE without condition steps tests its comparison before the first pass.
  if (kKind == kWhileLoop && middle == first) goto* test;
  PG_DISPATCH();

PG_STEP(add, Run<TStep::kAdd>(t.out, t.a, t.b))
PG_STEP(sub, Run<TStep::kSub>(t.out, t.a, t.b))
PG_STEP(mul, Run<TStep::kMul>(t.out, t.a, t.b))
PG_STEP(div, Run<TStep::kDiv>(t.out, t.a, t.b))
PG_STEP(mod, Run<TStep::kMod>(t.out, t.a, t.b))
PG_STEP(copy, Run<TStep::kCopy>(t.out, t.a, t.b))
PG_STEP(div_checked, PG_DECLINE_UNLESS(Run<TStep::kDivChecked>(t.out, t.a, t.b)))
PG_STEP(mod_checked, PG_DECLINE_UNLESS(Run<TStep::kModChecked>(t.out, t.a, t.b)))
PG_STEP(float_add, PG_DECLINE_UNLESS(StoreFinite(*t.f_a + *t.f_b, t.f_out)))
PG_STEP(float_sub, PG_DECLINE_UNLESS(StoreFinite(*t.f_a - *t.f_b, t.f_out)))
PG_STEP(float_mul, PG_DECLINE_UNLESS(StoreFinite(*t.f_a * *t.f_b, t.f_out)))
PG_STEP(float_divide, PG_DECLINE_UNLESS(*t.f_b != 0 && StoreFinite(*t.f_a / *t.f_b, t.f_out)))
PG_STEP(to_float, *t.f_out = *t.a)
load: {
  const TStep& t = *s;
  // The elements are read through read and written through write, two separate pointers of the
  // array.
  const TElement& e = p.elements_[t.element];
  size_t offset;
  PG_DECLINE_UNLESS(p.Offset(e, offset));
  *t.out = p.arrays_[e.array].read[offset];
  PG_NEXT();
}
store: {
  const TStep& t = *s;
  const TElement& e = p.elements_[t.element];
  size_t offset;
  PG_DECLINE_UNLESS(p.Offset(e, offset));
  p.arrays_[e.array].write[offset] = *t.a;
  PG_NEXT();
}
// The length of the item's current string.
PG_STEP(length, *t.out = static_cast<int32_t>(t.item->value.Str().size()))
call: {
  const TStep& t = *s;
  // In the instantiation without texts or calls the body is empty and the step just moves on. A
  // direct run that returns false before writing falls back to RunCall, whose false declines the
  // step.
  if constexpr (kTextsOrCalls) {
    TCall& c = p.calls_[t.element];
    if (!c.runs_direct || !p.RunDirect(c)) PG_DECLINE_UNLESS(p.RunCall(c));
  }
  PG_NEXT();
}
PG_STEP(append, if constexpr (kTextsOrCalls) PG_DECLINE_UNLESS(p.Append(p.appends_[t.element])))
nothing: {
  // The step does nothing, but PG_NEXT still records its position.
  const TStep& t = *s;
  PG_NEXT();
}
PG_STEP(text_element, PG_DECLINE_UNLESS(p.LoadText(t)))
PG_STEP(text_length, PG_DECLINE_UNLESS(p.LoadTextLength(t)))
text_compare: {
  const TStep& t = *s;
  // Goes on when the comparison holds and jumps to the target otherwise.
  PG_NEXT_IF(p.TextHolds(t));
}
text_element_compare: {
  const TStep& t = *s;
  bool go;
  PG_DECLINE_UNLESS(p.ElementTextHolds(t, go));
  PG_NEXT_IF(go);
}
PG_STEP(text_test, *t.out = p.TextHolds(t))
PG_STEP(text_build, if constexpr (kTextsOrCalls) p.BuildText(t))
PG_ELEMENT_STEP(load_float, FloatElement, *t.f_out = a->read[offset])
PG_ELEMENT_STEP(store_float, FloatElement, a->write[offset] = *t.f_a)
PG_STEP(truth, *t.out = Compare(static_cast<TFastOp>(static_cast<int>(TFastOp::kLess) + t.element), *t.a, *t.b))
PG_STEP(store_bool, *p.flags_[t.element] = *t.a != 0)
PG_STEP(load_bool, *t.out = *p.flags_[t.element])
unless_flag: {
  const TStep& t = *s;
  PG_NEXT_IF(*p.flags_[t.element]);
}
PG_ELEMENT_STEP(load_bool_element, BoolElement, *t.out = a->read[offset])
PG_ELEMENT_STEP(store_bool_element, BoolElement, a->write[offset] = *t.a != 0)
unless_bool_element: {
  const TStep& t = *s;
  size_t offset;
  const TBoolArray* a = p.BoolElement(t, offset);
  PG_DECLINE_UNLESS(a != nullptr);
  PG_NEXT_IF(a->read[offset] != 0);
}
PG_STEP(float_add_element, PG_DECLINE_UNLESS(p.RunFloatElement<TStep::kFloatAddElement>(t)))
PG_STEP(float_sub_element, PG_DECLINE_UNLESS(p.RunFloatElement<TStep::kFloatSubElement>(t)))
PG_STEP(float_mul_element, PG_DECLINE_UNLESS(p.RunFloatElement<TStep::kFloatMulElement>(t)))
PG_STEP(float_divide_element, PG_DECLINE_UNLESS(p.RunFloatElement<TStep::kFloatDivideElement>(t)))
PG_STEP(node, if constexpr (kTextsOrCalls) PG_DECLINE_UNLESS(p.RunNode(t)))
PG_STEP(is, *t.out = Compare(static_cast<TFastOp>(t.element), *t.a, *t.b))
is_float: {
  const TStep& t = *s;
  // A NaN operand declines, so the general path decides how NaN compares.
  PG_DECLINE_UNLESS(!std::isnan(*t.f_a) && !std::isnan(*t.f_b));
  *t.out = Compare(static_cast<TFastOp>(t.element), *t.f_a, *t.f_b);
  PG_NEXT();
}
// Truths are 0 or 1, so the bitwise operators act as the logical ones.
PG_STEP(and_, *t.out = *t.a & *t.b)
PG_STEP(or_, *t.out = *t.a | *t.b)
PG_STEP(xor_, *t.out = *t.a ^ *t.b)
PG_STEP(not_, *t.out = *t.a == 0)
PG_STEP(round, PG_DECLINE_UNLESS(rtl::TryRound(*t.f_a, *t.out)))
PG_STEP(trunc, PG_DECLINE_UNLESS(rtl::TryTrunc(*t.f_a, *t.out)))
PG_STEP(float_function, PG_DECLINE_UNLESS(FloatFunction(static_cast<TNumberFunc>(t.element), *t.f_a, *t.f_out)))
PG_STEP(float_function_of_two,
        PG_DECLINE_UNLESS(FloatFunction(static_cast<TNumberFunc>(t.element), *t.f_a, *t.f_b, *t.f_out)))
PG_STEP(float_add_integer, PG_DECLINE_UNLESS(p.RunMixed<TStep::kFloatAddInteger>(t)))
PG_STEP(float_sub_integer, PG_DECLINE_UNLESS(p.RunMixed<TStep::kFloatSubInteger>(t)))
PG_STEP(float_mul_integer, PG_DECLINE_UNLESS(p.RunMixed<TStep::kFloatMulInteger>(t)))
PG_STEP(float_divide_integer, PG_DECLINE_UNLESS(p.RunMixed<TStep::kFloatDivideInteger>(t)))
PG_STEP(integer_add_float, PG_DECLINE_UNLESS(p.RunMixed<TStep::kIntegerAddFloat>(t)))
PG_STEP(integer_sub_float, PG_DECLINE_UNLESS(p.RunMixed<TStep::kIntegerSubFloat>(t)))
PG_STEP(integer_mul_float, PG_DECLINE_UNLESS(p.RunMixed<TStep::kIntegerMulFloat>(t)))
PG_STEP(integer_divide_float, PG_DECLINE_UNLESS(p.RunMixed<TStep::kIntegerDivideFloat>(t)))
unless_less: {
  // The unless steps go on to the next step when the test holds and jump to target when it does
  // not.
  const TStep& t = *s;
  PG_NEXT_IF(*t.a < *t.b);
}
unless_greater: {
  const TStep& t = *s;
  PG_NEXT_IF(*t.a > *t.b);
}
unless_equal: {
  const TStep& t = *s;
  PG_NEXT_IF(*t.a == *t.b);
}
unless_unequal: {
  const TStep& t = *s;
  PG_NEXT_IF(*t.a != *t.b);
}
unless_less_equal: {
  const TStep& t = *s;
  PG_NEXT_IF(*t.a <= *t.b);
}
unless_greater_equal: {
  const TStep& t = *s;
  PG_NEXT_IF(*t.a >= *t.b);
}
jump:
  s = first + s->target;
  PG_DISPATCH();

  // A producer and the kUnless... after it: v gets the producer's result,
  // which it stores as its step would; x and y are what the kUnless...
  // compares.
#define PG_FUSED(name, produce, x, compare, y)                 \
  name : {                                                     \
    const TStep& t = *s;                                       \
    const TStep& unless = s[1];                                \
    int32_t v;                                                 \
    produce;                                                   \
    if (kPositions) pos = unless.pos;                          \
    s = (x) compare (y) ? s + 2 : first + unless.target;       \
    PG_DISPATCH();                                             \
  }
// The six rows follow TFastOp's order from kLess, which is the order of the fused handlers copied
// into the table.
#define PG_FUSED_ROW(name, produce, x, y)                      \
  PG_FUSED(name##_less, produce, x, <, y)                      \
  PG_FUSED(name##_greater, produce, x, >, y)                   \
  PG_FUSED(name##_equal, produce, x, ==, y)                    \
  PG_FUSED(name##_unequal, produce, x, !=, y)                  \
  PG_FUSED(name##_less_equal, produce, x, <=, y)               \
  PG_FUSED(name##_greater_equal, produce, x, >=, y)
// The plain row compares the produced value with the unless step's right operand; the _to row
// compares the unless step's left operand with the produced value. Example: add_to_less goes on
// when *unless.a < v.
#define PG_FUSED_ROWS(producer, produce)                       \
  PG_FUSED_ROW(producer, produce, v, *unless.b)                \
  PG_FUSED_ROW(producer##_to, produce, *unless.a, v)
#define PG_ARITHMETIC(op) \
  Run<op>(t.out, t.a, t.b); \
  v = *t.out
  PG_FUSED_ROWS(add, PG_ARITHMETIC(TStep::kAdd))
  PG_FUSED_ROWS(sub, PG_ARITHMETIC(TStep::kSub))
  PG_FUSED_ROWS(mul, PG_ARITHMETIC(TStep::kMul))
  PG_FUSED_ROWS(div, PG_ARITHMETIC(TStep::kDiv))
  PG_FUSED_ROWS(mod, PG_ARITHMETIC(TStep::kMod))
  PG_FUSED_ROWS(load, const TElement& e = p.elements_[t.element]; size_t offset;
                PG_DECLINE_UNLESS(p.Offset(e, offset)); v = *t.out = p.arrays_[e.array].read[offset])
#undef PG_ARITHMETIC
#undef PG_FUSED_ROWS
#undef PG_FUSED_ROW
#undef PG_FUSED
for_enter: {
  // An inner FOR: a step of 0 declines. Otherwise the variable gets its start and the loop's low
  // and span are worked out; an empty range jumps to the target, past the body.
  const TStep& t = *s;
  const TLoop& l = p.loops_[t.element];
  PG_DECLINE_UNLESS(l.range.by != 0);
  *l.variable = l.range.start;
  RangeSpan(l.range.start, l.range.end, l.range.by, l.low, l.span);
  PG_NEXT_IF(l.range.by > 0 ? l.range.start <= l.range.end : l.range.start >= l.range.end);
}
for_next: {
  const TLoop& l = p.loops_[s->element];
  PG_DECLINE_UNLESS(p.InnerPassGoesOn(l, pos));
  const int64_t next = int64_t{*l.variable} + l.range.by;
  // The unsigned subtraction lets one comparison test both ends, since a value below low wraps to
  // a huge number. Example: FOR i := 1 TO 3 gives low 1 and span 2; from 3, next is 4 and 4 - 1 =
  // 3 > 2, so the loop ends.
  if (static_cast<uint64_t>(next) - l.low <= l.span) {
    *l.variable = static_cast<int32_t>(next);
    s = first + s->target;
  } else {
    // Out of the range, Next still stores the final value when it fits in 32 bits; then the step
    // after the loop follows.
    Next({l.variable, l.range.start, l.range.end, l.range.by});
    ++s;
  }
  PG_DISPATCH();
}
while_back:
  // Counts the pass and checks for a stop, then jumps back to the inner WHILE's condition.
  PG_DECLINE_UNLESS(p.InnerPassGoesOn(p.loops_[s->element], pos));
  s = first + s->target;
  PG_DISPATCH();

  // The loop's comparison: a WHILE goes on with its body while it holds,
  // a REPEAT with its next pass until it holds.
#define PG_TEST(name, op)                               \
  name:                                                 \
  if (kKind == kWhileLoop) {                            \
    if (!(*compare_a op *compare_b)) return kLoopEnded; \
    s = middle;                                         \
    PG_DISPATCH();                                      \
  }                                                     \
  if (*compare_a op *compare_b) return kLoopEnded;      \
  if (--left == 0) return kDue;                         \
  s = first;                                            \
  PG_DISPATCH();
  PG_TEST(test_less, <)
  PG_TEST(test_greater, >)
  PG_TEST(test_equal, ==)
  PG_TEST(test_unequal, !=)
  PG_TEST(test_less_equal, <=)
  PG_TEST(test_greater_equal, >=)
#undef PG_TEST

while_test:
  // Jumps to the comparison handler chosen for this loop.
  goto* test;

pass_end:
  // FOR: when the next value leaves the range the loop ends; otherwise the variable advances and
  // one pass is counted. Both exits record the last statement's position in last.
  if constexpr (kKind == kForLoop) {
    // The variable's next value within the range is the common case; Next
    // takes the rest.
    const int64_t next = int64_t{*range.variable} + range.by;
    // The same one-comparison test as for_next. Example: FOR i := -2 TO 2 gives low (uint64)-2 and
    // span 4; next 3 wraps to 5 > 4, so the loop ends.
    if (static_cast<uint64_t>(next) - low > span) {
      Next(range);
      last = pos;
      return kLoopEnded;
    }
    *range.variable = static_cast<int32_t>(next);
    if (--left == 0) {
      last = pos;
      passes = 0;
      return kDue;
    }
  } else if constexpr (kKind == kWhileLoop) {
    // WHILE: a pass is counted; with condition steps, first is where the condition starts again.
    if (--left == 0) return kDue;
    if (middle == first) goto* test;
  } else {
    goto* test;
  }
  s = first;
  PG_DISPATCH();

// A decline in a WHILE's condition or a REPEAT's condition is reported as kConditionDeclined. A
// FOR stores its passes left so that the caller can resume counting.
decline:
  // A WHILE's condition's steps and a REPEAT's body's come before middle.
  if constexpr (kKind == kWhileLoop)
    if (s < middle) return kConditionDeclined;
  if constexpr (kKind == kRepeatLoop)
    if (s >= middle) return kConditionDeclined;
  if constexpr (kKind == kForLoop) passes = left;
  return p.Declined(s, declined);
#undef PG_DISPATCH
#undef PG_NEXT
#undef PG_NEXT_IF
#undef PG_DECLINE_UNLESS
#undef PG_STEP
#undef PG_ELEMENT_STEP
}

template <TFastOp kCompare>
[[gnu::always_inline]] inline bool TPassProgram::Compare(int32_t x, int32_t y) {
  if constexpr (kCompare == TFastOp::kLess) return x < y;
  if constexpr (kCompare == TFastOp::kGreater) return x > y;
  if constexpr (kCompare == TFastOp::kEqual) return x == y;
  if constexpr (kCompare == TFastOp::kUnEqual) return x != y;
  if constexpr (kCompare == TFastOp::kLessEqual) return x <= y;
  if constexpr (kCompare == TFastOp::kGreaterEqual) return x >= y;
}

template <typename T>
inline bool TPassProgram::Compare(TFastOp op, T x, T y) {
  switch (op) {
    case TFastOp::kLess: return x < y;
    case TFastOp::kGreater: return x > y;
    case TFastOp::kEqual: return x == y;
    case TFastOp::kUnEqual: return x != y;
    case TFastOp::kLessEqual: return x <= y;
    // default covers kGreaterEqual and any other op value.
    default: return x >= y;
  }
}

// The FOR variable's next value, computed in 64 bits; false when the loop
// ends.
[[gnu::always_inline]] inline bool TPassProgram::Next(const TForRange& r) {
  // Computed in 64 bits, so the step cannot overflow. Example: a variable at 2147483647 with step
  // 1 returns false and keeps its value; with start 1, end 10 and step 3, the value 10 becomes 13
  // and the result is false.
  const int64_t next = int64_t{*r.variable} + r.by;
  if (next < std::numeric_limits<int32_t>::min() || next > std::numeric_limits<int32_t>::max()) return false;
  *r.variable = static_cast<int32_t>(next);
  return r.by > 0 ? next >= r.start && next <= r.end : next <= r.start && next >= r.end;
}

// A FOR's range as low + 0..span, which the variable's next value is
// within when the loop goes on (a value beyond 32 bits is not): one
// comparison. An empty range gets a low no value reaches.
[[gnu::always_inline]] inline void TPassProgram::RangeSpan(int32_t start, int32_t end, int32_t by, uint64_t& low,
                                                           uint64_t& span) {
  // Example: start 5, end 1, step 1 is empty and gets low 2^63 with span 0; no next value within
  // 32 bits minus 2^63 comes to 0 or below, so the first test ends the loop.
  const int64_t from = by > 0 ? start : end, to = by > 0 ? end : start;
  low = to >= from ? static_cast<uint64_t>(from) : uint64_t{1} << 63;
  span = to >= from ? static_cast<uint64_t>(to - from) : 0;
}

template <bool kTextsOrCalls>
TPassProgram::TEnd TPassProgram::GeneralWhile(const TPassProgram& p, int passes, int& declined) {
  const TScriptPos* last = nullptr;  // the loop's condition sets the position
  // Positions are tracked only when the program has inner loops, whose stop check reports where
  // the body stood.
  return p.loop_count_ > 0 ? RunPasses<kWhileLoop, kTextsOrCalls, true>(p, {}, passes, declined, last)
                           : RunPasses<kWhileLoop, kTextsOrCalls, false>(p, {}, passes, declined, last);
}

template <TFastOp kCompare, TPassProgram::TStep::Op kOp>
TPassProgram::TEnd TPassProgram::OneStepWhile(const TPassProgram& p, int passes, int& declined) {
  // Runners for the simplest WHILE: one arithmetic step and no condition steps. The comparison is
  // made before each pass.
  const int32_t *const a = p.compare_a_, *const b = p.compare_b_;
  const TStep step = p.steps_[0];
  for (; passes > 0; --passes) {
    if (!Compare<kCompare>(*a, *b)) return kLoopEnded;
    // Only the checked division ops can fail here, and they do so before writing.
    if (!Run<kOp>(step.out, step.a, step.b)) return p.Declined(p.steps_.data(), declined);
  }
  return kDue;
}

template <bool kTextsOrCalls>
TPassProgram::TEnd TPassProgram::GeneralFor(const TPassProgram& p, TForRange range, int& passes_left, int& declined,
                                            const TScriptPos*& last) {
  // A FOR always tracks positions, since it reports its last statement's position in last.
  return RunPasses<kForLoop, kTextsOrCalls, true>(p, range, passes_left, declined, last);
}

template <TPassProgram::TStep::Op kOp>
TPassProgram::TEnd TPassProgram::OneStepFor(const TPassProgram& p, TForRange range, int& passes_left, int& declined,
                                            const TScriptPos*& last) {
  const TStep step = p.steps_[0];
  // The single step is also the last statement, so its position is recorded in last up front.
  last = step.pos;
  for (int left = passes_left;;) {
    // The body runs before Next, so the variable must already hold its value for this pass.
    if (!Run<kOp>(step.out, step.a, step.b)) {
      passes_left = left;
      return p.Declined(p.steps_.data(), declined);
    }
    if (!Next(range)) return kLoopEnded;
    if (--left == 0) {
      passes_left = 0;
      return kDue;
    }
  }
}

template <bool kTextsOrCalls>
TPassProgram::TEnd TPassProgram::GeneralRepeat(const TPassProgram& p, int passes, int& declined) {
  const TScriptPos* last = nullptr;  // the loop's condition sets the position
  return p.loop_count_ > 0 ? RunPasses<kRepeatLoop, kTextsOrCalls, true>(p, {}, passes, declined, last)
                           : RunPasses<kRepeatLoop, kTextsOrCalls, false>(p, {}, passes, declined, last);
}

TPassProgram::TEnd TPassProgram::RepeatPasses(int passes, int& declined) const {
  return repeat_passes_(*this, passes, declined);
}

bool TPassProgram::BuildUntil(TExpr& condition) {
  // The condition's steps begin where the body's end; the RunPasses decline handler tells the two
  // parts apart by this offset.
  until_steps_ = step_count_;
  called_ = false;
  if (!AddCondition(condition)) return false;
  // The runner is picked only once the condition's steps have been added, so General() takes them
  // into account too.
  repeat_passes_ = General() ? &GeneralRepeat<true> : &GeneralRepeat<false>;
  EndPasses();
  return true;
}

namespace {

// The comparisons in the order of their TFastOp values from kLess.
constexpr TFastOp kCompares[] = {TFastOp::kLess,     TFastOp::kGreater,   TFastOp::kEqual,
                                 TFastOp::kUnEqual,  TFastOp::kLessEqual, TFastOp::kGreaterEqual};
// RunPasses and PickWhile index by compare - kLess, which holds only if the six comparisons are
// consecutive in this order.
static_assert([] {
  for (int i = 0; i < 6; ++i)
    if (static_cast<int>(kCompares[i]) != static_cast<int>(TFastOp::kLess) + i) return false;
  return true;
}());

}  // namespace

TPassProgram::TWhilePasses TPassProgram::PickWhile(TFastOp compare, TStep::Op op) {
  // One row of runners per comparison, one column per operation.
  auto row = []<TFastOp kCompare, size_t... kOps>(std::index_sequence<kOps...>) {
    return std::array<TWhilePasses, TStep::kArithmetic>{&OneStepWhile<kCompare, static_cast<TStep::Op>(kOps)>...};
  };
  // A table of six rows by kArithmetic columns, built at compile time; op must be below
  // kArithmetic, which PickRunners makes sure of.
  static constexpr std::array<std::array<TWhilePasses, TStep::kArithmetic>, 6> kRunners = {
      row.template operator()<kCompares[0]>(std::make_index_sequence<TStep::kArithmetic>()),
      row.template operator()<kCompares[1]>(std::make_index_sequence<TStep::kArithmetic>()),
      row.template operator()<kCompares[2]>(std::make_index_sequence<TStep::kArithmetic>()),
      row.template operator()<kCompares[3]>(std::make_index_sequence<TStep::kArithmetic>()),
      row.template operator()<kCompares[4]>(std::make_index_sequence<TStep::kArithmetic>()),
      row.template operator()<kCompares[5]>(std::make_index_sequence<TStep::kArithmetic>()),
  };
  const auto index = static_cast<size_t>(static_cast<int>(compare) - static_cast<int>(TFastOp::kLess));
  return kRunners[index][op];
}

TPassProgram::TForPasses TPassProgram::PickFor(TStep::Op op) {
  static constexpr auto kRunners = []<size_t... kOps>(std::index_sequence<kOps...>) {
    return std::array<TForPasses, TStep::kArithmetic>{&OneStepFor<static_cast<TStep::Op>(kOps)>...};
  }(std::make_index_sequence<TStep::kArithmetic>());
  return kRunners[op];
}

void TPassProgram::PickRunners(bool while_loop) {
  // One step means no condition steps and a single arithmetic step in the body; such loops get the
  // specialised runners.
  const bool one_step = condition_steps_ == 0 && step_count_ == 1 && steps_[0].op < TStep::kArithmetic;
  const bool general = General();
  // Only a WHILE gets a while runner; for_passes_ is set in every case.
  while_passes_ = !while_loop ? nullptr
                  : one_step           ? PickWhile(compare_, steps_[0].op)
                  : general            ? &GeneralWhile<true>
                                       : &GeneralWhile<false>;
  for_passes_ = one_step ? PickFor(steps_[0].op) : general ? &GeneralFor<true> : &GeneralFor<false>;
}

[[gnu::always_inline]] inline bool TPassProgram::StillReady() const {
  // After a call or node has run, checks that the assumptions the steps were built on still hold:
  // the run is neither counted nor stopped, no change hook watches the stores, each checked
  // variable keeps its kind and type with its text settled, and the arrays and texts are where the
  // steps expect.
  if (!ctx_->Uncounted() || !ctx_->Unstopped() || (stores_ && ctx_->OnVarChange)) return false;
  for (const TCheck *c = checks_.data(), *end = c + check_count_; c != end; ++c)
    if (c->item->value.kind() != c->value_kind || c->item->Type != c->type || !SettleText(c->item->value))
      return false;
  return (array_count_ == 0 || StillReadyArrays()) && (text_array_count_ == 0 || StillReadyTexts());
}

bool TPassProgram::StillReadyArrays() const {
  for (int i = 0; i < array_count_; ++i) {
    const TArray& a = arrays_[static_cast<size_t>(i)];
    const Value& v = a.item->value;
    // An array must still be an array, be defined and hold the same elements; an array the steps
    // write must not also be shared by another value.
    if (v.kind() != Value::kArray || !a.item->Defined() || !SameElements(static_cast<size_t>(i), v.Array()) ||
        (a.written && v.ArrayShared()))
      return false;
    // Each dimension's upper bound must be the one the steps use for their index checks.
    for (int d = 0; d < a.dims; ++d)
      if (v.Array().High(d) != a.high[static_cast<size_t>(d)]) return false;
  }
  return true;
}

bool TPassProgram::StillReadyAfterNode() const {
  if (StillReady()) return true;
  // The same checks as StillReady, except that the arrays are taken again rather than compared.
  if (!ctx_->Uncounted() || !ctx_->Unstopped() || (stores_ && ctx_->OnVarChange)) return false;
  for (const TCheck *c = checks_.data(), *end = c + check_count_; c != end; ++c)
    if (c->item->value.kind() != c->value_kind || c->item->Type != c->type || !SettleText(c->item->value))
      return false;
  // Only the arrays moved or changed their bounds (SetArray made or resized
  // one): the steps take them where they are now, as before a burst. The
  // program is its loop's own, made const only for the runners.
  return const_cast<TPassProgram*>(this)->TakeArrays();
}

[[gnu::always_inline]] inline int32_t TPassProgram::Operate(TFastOp op, int32_t x, int32_t y) {
  switch (op) {
    case TFastOp::kAdd: return WrapAdd(x, y);
    case TFastOp::kSub: return WrapSub(x, y);
    // Any op other than add and sub is treated as a multiplication.
    default: return WrapMul(x, y);
  }
}

// The rare parts of a call step, kept out of it so that it saves few
// registers.
[[gnu::noinline]] void CopyValue(const Value& from, Value& to) { to = from; }
[[gnu::noinline]] void MoveValue(Value& from, Value& to) { to = std::move(from); }
[[gnu::noinline]] void CopyText(const std::string& from, Value& to) {
  // A target that already holds a string has its text assigned in place, reusing its buffer.
  if (to.kind() == Value::kString)
    to.MutableStr() = from;
  else
    to = Value(from);
}

void TPassProgram::ReadLevels(const TCall& c) {
  // Copies each operator's other operand before the function runs, so that a call changing that
  // operand does not change the result.
  for (const TOperandLevel *l = c.levels.data(), *end = l + c.level_count; l != end; ++l) *l->first = *l->y;
}

int32_t TPassProgram::OperateLevels(const TCall& c, int32_t v) {
  for (const TOperandLevel *l = c.levels.data(), *end = l + c.level_count; l != end; ++l)
    v = l->call_first ? Operate(l->operation, v, *l->first) : Operate(l->operation, *l->first, v);
  return v;
}

void TPassProgram::StoreOperand(TCall& c) {
  // An integer result while the program is no longer ready: the operators are applied and the
  // result stored through the SET, after which the caller declines.
  Value v(OperateLevels(c, c.result.Int()));
  c.set->StoreCallResult(v);
}

void TPassProgram::FinishOperand(TCall& c) {
  // A result that is not an integer: each level is finished by its operator's own FinishOperator,
  // so types mix as in the general path.
  Value value(c.result);
  for (int k = 0; k < c.level_count; ++k) {
    const TOperandLevel& l = c.levels[static_cast<size_t>(k)];
    Value y(*l.first), result;
    if (l.call_first)
      l.op->FinishOperator(value, y, result);
    else
      l.op->FinishOperator(y, value, result);
    value = std::move(result);
  }
  c.set->StoreCallResult(value);
}

bool TPassProgram::RunDirect(TCall& c) const {
  // Text arguments are refreshed first: each pair holds the direct argument's index and the text
  // slot it reads.
  for (int k = 0; k < c.slot_text_count; ++k) {
    const std::array<uint8_t, 2>& t = c.slot_texts[static_cast<size_t>(k)];
    c.direct_args[t[0]].s = text_slots_[t[1]];
  }
  if (c.direct.integer != nullptr) {
    const int32_t v = c.direct.integer(c.direct_args.data());
    switch (c.goes) {
      case TCall::kOperand:
        ReadLevels(c);
        *c.out = OperateLevels(c, v);
        break;
      case TCall::kArgument: *c.result.IntStorage() = v; break;
      case TCall::kVariable: {
        Value& target = c.set->FusedTarget().value;
        // An integer result goes into the variable only while it is exactly an integer variable;
        // otherwise the call returns false before writing and RunCall runs instead.
        if (target.kind() != Value::kInteger || c.set->FusedTarget().Type != (tsInteger | tsVar)) return false;
        *target.IntStorage() = v;
        break;
      }
      case TCall::kNowhere: break;
    }
  } else {
    std::string* out = &c.result.MutableStr();
    if (c.goes == TCall::kVariable) {
      TDataItem& target = c.set->FusedTarget();
      if (target.value.kind() != Value::kString || target.Type != (tsString | tsVar)) return false;
      out = &target.value.MutableStr();
    }
    // A growing text function declines when the buffer's capacity already passes the string limit,
    // and a text function may itself decline by returning false.
    if ((c.direct.grows && out->capacity() > max_string_) || !c.direct.text(c.direct_args.data(), *out)) return false;
  }
  // RunPos is set only when the direct run succeeds.
  ctx_->RunPos = *c.pos;
  return true;
}

[[gnu::always_inline]] inline void TPassProgram::FillArguments(const TCall& c) const {
  // Calls whose arguments are all integers take the short loop.
  if (c.integers) {
    for (const TCallArg *a = c.args.data(), *end = a + c.arg_count; a != end; ++a) a->slot->value.SetInt(*a->i);
    return;
  }
  for (int j = 0; j < c.arg_count; ++j) {
    const TCallArg& a = c.args[static_cast<size_t>(j)];
    Value& v = a.slot->value;
    switch (a.kind) {
      case TCallArg::kInteger: v.SetInt(*a.i); break;
      case TCallArg::kFloat: v.SetFloat(*a.f); break;
      case TCallArg::kCall: MoveValue(calls_[a.call].result, v); break;
      case TCallArg::kText: CopyText(*text_slots_[a.text], v); break;
      case TCallArg::kVariable: {
        const Value& x = a.item->value;
        switch (x.kind()) {
          case Value::kInteger: v.SetInt(x.Int()); break;
          case Value::kFloat: v.SetFloat(x.Float()); break;
          case Value::kBoolean: v.SetBool(x.Bool()); break;
          default:
            // A call that only reads its arguments is lent the variable's value through InPlace
            // instead of getting a copy; RunInPlace clears these pointers again afterwards.
            if (c.reads_only)
              a.slot->InPlace = &x;
            else
              CopyValue(x, v);
            break;
        }
        break;
      }
    }
  }
}

bool TPassProgram::RunCall(TCall& c) const {
  // The operators' other operands as they stand before the function runs.
  if (c.goes == TCall::kOperand) ReadLevels(c);
  if (c.build >= 0) JoinBefore(c);
  FillArguments(c);
  ctx_->RunPos = *c.pos;
  if (c.in_place)
    RunInPlace(c);
  else
    c.node->RunForSteps(c.result);
  // Looked at once, whatever the call's value goes to.
  const bool ready = c.reads_only || StillReady();
  switch (c.goes) {
    case TCall::kNowhere:
    case TCall::kArgument: break;
    case TCall::kVariable: {
      TDataItem& item = c.set->FusedTarget();
      const TTypeSet type = item.Type;
      c.set->StoreCallResult(c.result);
      // The target's type is compared before and after the store; a store that changes it declines
      // the step.
      return ready && item.Type == type;
    }
    case TCall::kOperand:
      // A non-integer result is finished along the general path and declines the step.
      if (c.result.kind() != Value::kInteger) {
        FinishOperand(c);
        return false;
      }
      if (!ready) {
        StoreOperand(c);
        return false;
      }
      *c.out = OperateLevels(c, c.result.Int());
      return true;
  }
  return ready;
}

void TPassProgram::RunInPlace(TCall& c) {
  // Texts read in place are let go after the call, as the node's slots
  // are filled anew on every call.
  struct Release {
    const TCall& c;
    ~Release() {
      for (int j = 0; j < c.arg_count; ++j) c.args[static_cast<size_t>(j)].slot->InPlace = nullptr;
    }
  } release{c};
  c.node->RunForSteps(c.result);
}

}  // namespace pgs
