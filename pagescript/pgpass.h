// A loop pass of kernels compiled to straight steps: the loop's condition
// (an integer comparison) and its body's statements (Set, inc and dec of
// integer variables and of elements of integer arrays, float arithmetic
// into float variables, and ifs over such statements) as operations on the
// storage of the variables and arrays they name, run without a call per
// kernel. The program is made when the loop starts, for the types its
// variables hold then. The checks the kernels make on every pass (an
// integer in a variable of integer type, a float in one of float type, an
// integer array of as many dimensions as indexes, a text for length, nobody
// watching assignments) hold as long as no node runs: kernels only ever put
// integers into integer variables and elements, floats into float
// variables and texts onto texts, and only nodes make or resize arrays. So a loop asks Ready
// once before a burst of passes, and the steps run unchecked; only a
// division, a float result, an element and a text append (which must fit
// its buffer) look at their values, and decline as their kernels would.
// Calls of built-ins and host functions are steps too: a Set from a call,
// x := y op call (+ - *), a call statement, and as arguments of calls of
// functions that only read their arguments, calls of such functions (a
// call of a function that writes a variable passed to it, as Delete does,
// runs as its node among the steps). The steps put the arguments' values
// into the call node's slots and run its function as the node would. A
// function that only reads its arguments keeps the checks above; after
// any other function, and after a Set that changed its variable's type,
// the steps ask whether they still hold, and else end the burst after the
// call's statement. Nothing that may decline follows a call in its
// statement: a declined statement never ran one.
// Any other statement or if condition runs as its node, checked after as a
// call of a function that may change anything is (pgpass_fallback.cc); if
// and WHILE conditions of and, or, xor and not over comparisons of
// integers, floats, texts and calls' values and boolean variables are steps
// (pgpass_truth.cc), and so are Round, Trunc and the other numeric
// built-ins of float arithmetic (pgpass_floats.cc).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pagescript/pgcomp.h"

namespace pgs {

class TScriptContext;

// A step of a loop body as the loops collect it: a statement's kernel, an
// if's condition (going on after it, or to other when false), a jump to
// other past an else branch, a statement that does nothing unwatched (it
// only leaves the run position), or a call statement of a built-in or host
// function, or any other statement, which the steps run as its node. An
// if's condition need not have a kernel. end: the step after the
// statement, where the nodes go on after running it. kIfFlag: an if whose
// condition is a variable (Flag), going on after it while it holds true,
// to other while false.
struct TBodyStep {
  enum Kind : uint8_t {
    kStore, kIf, kJump, kNothing, kCall,
    // An inner FOR or WHILE (node; condition: a WHILE's compare kernel):
    // kLoop enters it, its body's steps follow, and kLoopBack goes on with
    // its next pass. Both keep other: kLoop the kLoopBack, kLoopBack the
    // kLoop; end is past the kLoopBack.
    kLoop, kLoopBack,
    kIfFlag,
    kNode,
    // A continue of the loop the body belongs to: other is where the
    // next pass goes on (past the body's last step).
    kContinue,
    // An if whose condition is an element (ElementCondition), going on
    // after it while the element is true, to other while false.
    kIfElement,
    // A break of the loop the body belongs to (other 0): the pass and the
    // loop end where it stands; or of an inner loop, going on at other,
    // past that loop's kLoopBack.
    kBreak,
  };
  Kind kind;
  TFuncExpr* node;
  TFuncExpr* condition;
  int other, end;
  // kIfFlag: the variable of node's condition.
  TDataItem& Flag() const { return static_cast<TVarExpr&>(node->Arg(0)).Item(); }
  // kIfElement: node's condition.
  TArrayExpr& ElementCondition() const { return static_cast<TArrayExpr&>(node->Arg(0)); }
};

class TPassProgram {
 public:
  // Kernels beyond these sizes leave the loop to the kernels themselves.
  static constexpr int kMaxSteps = 160;
  static constexpr int kMaxSlots = 192;
  static constexpr int kMaxFloatSlots = 96;
  static constexpr int kMaxChecks = 96;
  static constexpr int kMaxStatements = 192;
  static constexpr int kMaxArrays = 8;
  static constexpr int kMaxElements = 24;
  static constexpr int kMaxAppends = 24;
  static constexpr int kMaxAppendPieces = 96;
  static constexpr int kMaxCalls = 48;
  static constexpr int kMaxCallArgs = 6;
  // Operators between a Set's value and its call.
  static constexpr int kMaxOperandLevels = 4;
  static constexpr int kMaxLoops = 8;
  // Passes of inner loops between two reads of the stop flag and the
  // deadline.
  static constexpr int kInnerPassesPerStopCheck = 256;
  static constexpr int kMaxTextSlots = 48;
  static constexpr int kMaxTextCompares = 24;
  static constexpr int kMaxTextBuilds = 16;
  static constexpr int kMaxTextPieces = 48;

  // User-provided, so that a program made in place (std::optional) is not
  // zeroed first: its arrays are left unset beyond the counts.
  TPassProgram() {}
  // The steps point into the program itself.
  TPassProgram(const TPassProgram&) = delete;
  TPassProgram& operator=(const TPassProgram&) = delete;

  // Compiles condition (a node with a compare kernel, or null) and the body
  // steps (statements with store kernels, text appends among them, ifs
  // whose conditions have compare kernels, jumps, call statements), in
  // their order. False when a kernel or call is not one of the shapes above
  // or the sizes are exceeded; the program is then not to be run.
  // A WHILE's condition may also be any other the steps compute its truth
  // of (TruthCondition).
  bool Build(TExpr* condition, const TBodyStep* body, int count);
  // Makes Build run a statement or if condition it cannot compile as its
  // node (see pgpass_fallback.cc) instead of failing; for FOR, the loop's
  // variable, which must stay an integer across such nodes and calls.
  void RunUnknownAsNodes(const TDataItem* for_variable) {
    nodes_ = true;
    for_variable_ = for_variable;
  }
  // REPEAT: passes of the body, each followed by the condition (its steps
  // after the body's), until it holds. Build with a null condition first.
  // kConditionDeclined: the body ran, the condition is to be evaluated by
  // its node.
  bool BuildUntil(TExpr& condition);
  // Whether a statement or if with a kernel (or a float constant's Set)
  // runs as its node, most likely for a variable with no value yet: built
  // again after a pass, the program may compile it.
  bool Provisional() const { return provisional_; }

  // Whether a Set is of a text into an element of a text array (as the
  // array is now), which the steps take.
  static bool TextElementStore(const TFuncExpr& node);
  // Whether a Set is into an element of a boolean array (as the array is
  // now), which the steps take for a truth.
  static bool BoolElementStore(const TFuncExpr& node);

  // Whether a call of fn may be a step: a host function's, or a
  // built-in's that only reads its arguments (Send). A plugin's function
  // takes the general path; the engine's others steer the run.
  static bool Callable(const TFunction& fn) {
    return fn.FastOp == TFastOp::kNone && fn.Module == nullptr && (fn.ReadsArgumentsOnly || !fn.Core);
  }
  // The variable a statement changes when it is a call of a function that
  // changes only the variable passed to it (Delete, Insert, SetLength,
  // SetArray) with arguments that change nothing; else null. The steps run
  // it as its node and look at that variable alone after it.
  static const TDataItem* Writes(const TFuncExpr& node);
  // Whether an if's condition without a kernel may be a step: a
  // comparison whose operands include calls of functions that only read
  // their arguments (Pos(...) > 0).
  static bool CallComparison(const TFuncExpr& condition);
  // Whether a loop's condition without a compare kernel is of a shape the
  // steps may compute: and, or, xor and not over comparisons, a comparison
  // of floats, or a boolean variable.
  static bool TruthCondition(const TExpr& condition);

  // Whether every kernel would take its values now (see above), no array
  // the steps write is shared with another value, and every call binds
  // its arguments into its slots; also takes where the arrays' integers
  // are. Only before a burst of passes in which no node runs.
  bool Ready(const TScriptContext& ctx);

  // How a burst of passes ended.
  enum TEnd {
    kDue,                 // the passes asked for ran: stop and deadline are due
    kLoopEnded,           // the condition was false, or the variable left its range
    kConditionDeclined,   // before anything of the pass changed
    kStatementDeclined,   // the body step at declined, before it changed anything
                          // (or a call ended the burst after its statement)
  };

  TEnd RepeatPasses(int passes, int& declined) const;

  // WHILE: up to passes passes of condition and body.
  TEnd WhilePasses(int passes, int& declined) const { return while_passes_(*this, passes, declined); }

  // FOR: passes of the body, each followed by the variable's step (in 64
  // bits: past the 32-bit range the loop ends) and the test of its range,
  // until passes_left counts down to 0 (stop and deadline are due). last
  // gets where the last whole pass left the run position: its last
  // statement or if condition.
  // The range of the inner FOR whose kLoopBack is body step back, as its
  // kLoop took it when the steps last entered it.
  struct TInnerRange {
    int32_t start, end, by;
  };
  TInnerRange InnerRange(int back) const;

  TEnd ForPasses(int32_t& variable, int32_t start, int32_t end, int32_t by, int& passes_left, int& declined,
                 const TScriptPos*& last) const {
    return for_passes_(*this, {&variable, start, end, by}, passes_left, declined, last);
  }

 private:
  // Arithmetic: *out = *a op *b. kDiv and kMod have a constant divisor
  // other than 0 and -1; the checked ones look at the values and decline.
  // kLoad: *out = the element; kStore: the element = *a. kLength: *out =
  // the length of item's text. kCall: the call (below). kNothing only
  // leaves the run position at pos. kAppend: the append at element appends
  // its texts. The kUnless steps
  // go on at target unless *a compares to *b; kJump goes on at target.
  // The float steps: *f_out = *f_a op *f_b, declining for a result that is
  // not finite (and a division by 0); kToFloat: *f_out = *a.
  struct TStep {
    enum Op : uint8_t {
      kAdd, kSub, kMul, kDiv, kMod, kCopy, kDivChecked, kModChecked,
      kFloatAdd, kFloatSub, kFloatMul, kFloatDivide, kToFloat,
      kLoad, kStore, kLength, kCall, kNothing,
      kUnlessLess, kUnlessGreater, kUnlessEqual, kUnlessUnEqual, kUnlessLessEqual, kUnlessGreaterEqual,
      kJump,
      kAppend,
      // Inner loops (loops_[element]): kForEnter sets the variable to the
      // start and goes on at target when the range is empty; kForNext steps
      // it and goes on at target (the body) while it is in range; kWhileBack
      // goes on at target (the condition). The back steps decline, before
      // the variable is stepped, when stop or deadline are due.
      kForEnter, kForNext, kWhileBack,
      // The text steps (pgpass_texts.cc). kTextElement: the text slot at
      // target = the text element's text; kTextLength: *out = the length of
      // the text element's text (both decline where an index is out of
      // bounds); kTextCompare: go on at target unless the
      // comparison element holds; kTextTest: *out = 1 if it holds, else 0;
      // kTextBuild: the text build element.
      kTextElement, kTextLength, kTextCompare, kTextTest, kTextBuild,
      // Float arrays and booleans (pgpass_floats.cc): kLoadFloat: *f_out =
      // the element; kStoreFloat: the element = *f_a; kTruth: *out = *a
      // compared to *b by the comparison numbered element from kLess;
      // kStoreBool: the flag numbered element = *a != 0; kLoadBool: *out =
      // the flag; kUnlessFlag goes on at target unless the flag is true.
      // kFloatAddElement...: *f_out = *f_a op the element, a kLoadFloat and
      // the float step after it in one.
      kLoadFloat, kStoreFloat, kTruth, kStoreBool, kLoadBool, kUnlessFlag,
      kFloatAddElement, kFloatSubElement, kFloatMulElement, kFloatDivideElement,
      // A statement or an if's condition run as its node (kNodeIf: its
      // truth to *out); a comparison's, and/or/xor's and not's truth to
      // *out (kIsFloat: of floats, declining where one is not a number).
      kNodeStatement, kNodeIf, kIs, kIsFloat, kAnd, kOr, kXor, kNot,
      // Numeric built-ins of a float (pgpass_floats.cc), declining where
      // the function raises: kRound, kTrunc: *out = the integer of *f_a;
      // kFloatFunction: *f_out = the function numbered element of *f_a;
      // kFloatFunctionOfTwo: of *f_a and *f_b.
      kRound, kTrunc, kFloatFunction, kFloatFunctionOfTwo,
      // An integer and a float (pgpass_floats.cc), the integer taken as a
      // float, as the operators take it: kFloat...Integer: *f_out = *f_a op
      // *b; kInteger...Float: *f_out = *a op *f_b. They decline as the
      // float steps do.
      kFloatAddInteger, kFloatSubInteger, kFloatMulInteger, kFloatDivideInteger,
      kIntegerAddFloat, kIntegerSubFloat, kIntegerMulFloat, kIntegerDivideFloat,
      // The step machine's own: kPassEnd follows the last step (uncounted)
      // and ends a pass; kWhileTest follows a WHILE's condition's steps and
      // tests its condition.
      kPassEnd, kWhileTest,
      // kFusedUnless + 6 * producer + comparison: a kAdd, kSub, kMul, kDiv,
      // kMod or kLoad (the producer, in that order) and the kUnless... after
      // it comparing its result (from kUnlessLess), run as one step; the
      // kUnless... stays, for the jumps to it.
      kFusedUnless, kFusedUnlessLast = kFusedUnless + 6 * 6 - 1,
      // The same for a kUnless... comparing something to the producer's
      // result.
      kFusedUnlessTo, kFusedUnlessToLast = kFusedUnlessTo + 6 * 6 - 1,
      // A kTextElement and the kTextCompare after it in one: the element
      // of the comparison's record into its slot, declining where an index
      // is out of bounds, then go on at target unless it holds.
      kTextElementCompare,
      // Boolean arrays (pgpass_booleans.cc): kLoadBoolElement: *out = the
      // element (1 or 0); kStoreBoolElement: the element = *a != 0;
      // kUnlessBoolElement goes on at target unless the element is true.
      kLoadBoolElement, kStoreBoolElement, kUnlessBoolElement,
      // A break: it hands the loop to the body's steps, which end it
      // (it has no handler, so it always declines).
      kLeave,
    };
    static constexpr int kArithmetic = kModChecked + 1;
    Op op;
    uint8_t element;  // kLoad, kStore: the element; kCall: the call; kAppend: the append
    uint16_t target;  // kUnless..., kJump
    int32_t* out;
    const int32_t* a;
    const int32_t* b;
    double* f_out;
    const double* f_a;
    const double* f_b;
    const TDataItem* item;  // kLength
    // The run position once the step's statement or condition has run;
    // null for a call, which sets it itself.
    const TScriptPos* pos;
  };
  // An argument of a call as the steps evaluate it into its slot: an
  // integer or float the steps computed, a variable's value (a text read
  // in place by a function that only reads it), another call's result, an
  // element of a text array in a text slot (read in place by a direct
  // form). (A constant is passed as itself.)
  struct TCallArg {
    enum Kind : uint8_t { kInteger, kFloat, kVariable, kCall, kText };
    Kind kind;
    uint8_t call;  // kCall
    TConstExpr* slot;
    const int32_t* i;
    const double* f;
    const TDataItem* item;  // kVariable
    uint8_t text;  // kText: the text slot
  };
  // One operator (+ - * as operation) on the way from a Set's value down
  // to its call: the call's side is its first operand (call_first) or its
  // last, y the other, read into first before the call.
  struct TOperandLevel {
    TFuncExpr* op;
    TFastOp operation;
    bool call_first;
    const int32_t* y;
    int32_t* first;
  };
  // A call and where its value goes: nowhere (a statement), into a slot of
  // the call it is an argument of, into the Set's variable, or, as an
  // operand of the operators of levels (innermost first), into the Set's
  // variable's integer at out (the rest of the operators and the Set run
  // the general way for another value).
  struct TCall {
    enum Goes : uint8_t { kNowhere, kArgument, kVariable, kOperand };
    TFuncExpr* node;
    Goes goes;
    bool reads_only;  // the function only reads its arguments
    uint8_t arg_count;  // of the arguments evaluated
    bool in_place;  // an argument may be read in place
    bool integers;  // every argument evaluated is an integer the steps computed
    int next;  // the body step after the call's statement
    const TScriptPos* pos;  // the run position when the function starts
    TFuncExpr* set;
    std::array<TOperandLevel, kMaxOperandLevels> levels;
    uint8_t level_count;
    int32_t* out;
    std::array<TCallArg, kMaxCallArgs> args;
    Value result;
    // The function's direct form, while Ready found every argument of the
    // type it takes (runs_direct), and the arguments it reads, all of them
    // in order.
    bool runs_direct;
    TDirect direct;
    std::array<TDirectArg, kMaxCallArgs> direct_args;
    // The direct arguments read from text slots (kText), which point at
    // another element on every pass: the argument's number and its slot.
    uint8_t slot_text_count;
    std::array<std::array<uint8_t, 2>, kMaxCallArgs> slot_texts;
    // A call within piece of a text build (build >= 0) past its first:
    // the joins of the pieces before it come first.
    int8_t build;
    uint8_t piece;
  };
  // A statement or if condition the steps run as its node, and where the
  // nodes go on when the run changed under the steps after it: for an if,
  // next when it held, else other.
  // written: the variable a writing call changes (see Writes), its checks,
  // and written_array: an array the steps read is held by it.
  struct TNode {
    TFuncExpr* node;
    int32_t* out;  // kNodeIf
    int next, other;
    const TDataItem* written;
    bool written_array;
    uint8_t written_check_count;
    std::array<uint8_t, 6> written_checks;
  };
  struct TForRange {
    int32_t* variable;
    int32_t start, end, by;
  };
  // An inner loop: a FOR's variable and range (written by the steps that
  // compute it as the loop is entered), the body step of its kLoopBack.
  struct TLoop {
    int32_t* variable;
    TInnerRange range;
    int back;
    TScriptContext* ctx;
    // A FOR's range as kForEnter found it, as RunPasses keeps its own.
    mutable uint64_t low, span;
  };
  using TBounds = std::array<int32_t, TArrayExpr::kMaxFusedIndexes>;
  using TStrides = std::array<size_t, TArrayExpr::kMaxFusedIndexes>;
  // An integer array the steps read or write, where Ready found it.
  struct TArray {
    TDataItem* item;
    bool written;
    int dims;
    const int32_t* read;
    int32_t* write;
    std::array<int32_t, TArrayExpr::kMaxFusedIndexes> high;
    std::array<size_t, TArrayExpr::kMaxFusedIndexes> stride;
  };
  // An element of one of the arrays, at the indexes in the slots.
  struct TElement {
    uint8_t array;
    uint8_t dims;
    std::array<const int32_t*, TArrayExpr::kMaxFusedIndexes> index;
  };
  // Where element e is in an array of the bounds given; false when an
  // index is out of bounds.
  [[gnu::always_inline]] static bool ElementOffset(const TElement& e, const TBounds& high, const TStrides& stride,
                                                   size_t& offset) {
    if (e.dims == 1) {
      const int32_t i = *e.index[0];
      offset = static_cast<size_t>(i);
      return i >= 0 && i <= high[0];
    }
    offset = 0;
    for (int d = 0; d < e.dims; ++d) {
      const int32_t i = *e.index[static_cast<size_t>(d)];
      if (i < 0 || i > high[static_cast<size_t>(d)]) return false;
      offset += static_cast<size_t>(i) * stride[static_cast<size_t>(d)];
    }
    return true;
  }
  // A text variable's text and the texts appended to it, pieces_[first..].
  struct TAppend {
    const TDataItem* item;
    std::string* text;
    uint8_t first, count;
  };
  // A text array the text steps read, where Ready found its texts.
  struct TTextArray {
    TDataItem* item;
    int dims;
    bool written;
    const std::string* texts;
    std::string* write;  // written: the same texts, the array unshared
    TBounds high;
    TStrides stride;
  };
  // The high bounds of an array of as many dimensions as the steps index
  // it with (Ready checked), and how far apart its dimensions' elements are.
  static void TakeBounds(const TScriptArray& a, TBounds& high, TStrides& stride);
  // The array item holds when it is one of type's elements and dims
  // dimensions that the steps may take, its bounds taken; else null. An
  // array the steps write must be no other value's too: the nodes copy a
  // shared one where they first write an element, which the steps do not.
  static const TScriptArray* TakeArray(const TDataItem& item, TTypeSet type, int dims, bool written, TBounds& high,
                                       TStrides& stride);
  // An operand of a text comparison or a piece of a text build: the text
  // in a text slot, an integer, or a call's value (a text or an integer
  // when plain; the general way otherwise).
  struct TTextOperand {
    enum Kind : uint8_t { kText, kInteger, kCall };
    Kind kind;
    uint8_t index;  // kText: the slot; kCall: the call
    const int32_t* i;  // kInteger
    const TExpr* node;  // where its value comes from, for the general way
  };
  struct TTextCompare {
    TFastOp op;
    TFuncExpr* node;
    TTextOperand a, b;
    // = or <> of two texts in slots: their bytes decide (TextHolds).
    bool bytes;
    // kTextElementCompare: the text element read into the slot.
    uint8_t element, slot;
  };
  // x := p1 + p2 + ... (or x := p1), its pieces text_pieces_[first..]: a text put
  // together in the variable's buffer, or appended to it when p1 is x.
  // plus: the + node joining each piece but the first to those before.
  struct TTextBuild {
    TFuncExpr* set;
    std::string* text;  // the variable's, read while it holds one
    bool append;
    uint8_t first, count;
    int8_t element;  // into the text element, or -1: into the variable
    // A piece reads the variable written: the text is built aside and
    // swapped in.
    bool aside;
    // x := p or x := x + p into x's own buffer (BuildOne).
    bool one;
    // The one piece that reads it, which then keeps its place in the buffer
    // while the others are written around it; -1 when several read it.
    int8_t around;
  };

  // The burst runners: a general one, and one made for each comparison
  // and operation of the commonest body, a single arithmetic step, whose
  // loop then holds no dispatch at all.
  using TWhilePasses = TEnd (*)(const TPassProgram&, int passes, int& declined);
  using TForPasses = TEnd (*)(const TPassProgram&, TForRange range, int& passes_left, int& declined,
                              const TScriptPos*& last);
  // kTextsOrCalls: the steps include appends or calls (the runners without
  // them keep those out of their loop, and its registers free).
  template <bool kTextsOrCalls>
  static TEnd GeneralWhile(const TPassProgram& p, int passes, int& declined);
  template <TFastOp kCompare, TStep::Op kOp>
  static TEnd OneStepWhile(const TPassProgram& p, int passes, int& declined);
  template <bool kTextsOrCalls>
  static TEnd GeneralFor(const TPassProgram& p, TForRange range, int& passes_left, int& declined,
                         const TScriptPos*& last);
  template <TStep::Op kOp>
  static TEnd OneStepFor(const TPassProgram& p, TForRange range, int& passes_left, int& declined,
                         const TScriptPos*& last);
  static TWhilePasses PickWhile(TFastOp compare, TStep::Op op);
  static TForPasses PickFor(TStep::Op op);
  // The runners of the program built: while_loop for a WHILE's.
  void PickRunners(bool while_loop);

  struct TCheck {
    enum Kind : uint8_t {
      kInteger,      // a defined integer in a variable of integer type
      kIntegerValue, // an integer value (the target of inc and dec)
      kText,         // a defined text
      kFloat,        // a defined float in a variable of float type
      kTextVariable, // a text in a variable of text type (an append's)
      kTextRead,     // a defined text an append reads
      kValue,        // a defined integer, float, boolean or text
      kBoolean,      // a defined boolean in a variable of boolean type
    };
    Kind kind;
    const TDataItem* item;
    // What Ready found, for StillReady.
    Value::Kind value_kind;
    TTypeSet type;
  };

  // The text steps (pgpass_texts.cc): checks, compilation and runs.
  // Moves the dead front of a checked text out, as the steps point at its
  // string; false, leaving it, while a long text is cut at its front pass
  // after pass (see SettleCut).
  [[gnu::always_inline]] bool SettleText(const Value& v) const { return !v.HasDeadFront() || SettleCut(v); }
  bool SettleCut(const Value& v) const;
  bool ReadyTexts();
  bool StillReadyTexts() const;
  // Whether a comparison's operand is a variable holding a text now, or an
  // element of a text array: its integer kernel would decline.
  static bool HoldsText(const TFuncExpr& condition);
  // A text comparison's operand steps; its record's number, or -1.
  int AddTextComparison(TFuncExpr& condition);
  bool AddTextIf(TFuncExpr& condition, int other);
  // Whether a comparison is one of texts or of calls' results (no kernel
  // of its own), which the text steps compare.
  static bool TextTruth(const TFuncExpr& comparison);
  // Its truth (1 or 0) to out.
  bool AddTextTruth(TFuncExpr& comparison, int32_t* out);
  // A WHILE loop's text comparison, as a slot the loop compares with 1.
  bool AddTextCondition(TFuncExpr& condition);
  // texts: a variable is read as a text, whatever it holds now.
  bool AddTextOperand(TExpr& e, bool texts, TTextOperand& out);
  // An element of a text array; its number in text_elements_, or -1.
  int AddTextArrayElement(const TArrayExpr& element, bool written);
  // A step reading the element's text into a text slot; the slot, or -1.
  int AddTextElement(const TArrayExpr& element);
  // Where a text element is in its array's texts; false when an index is
  // out of bounds.
  bool TextOffset(const TElement& e, size_t& offset) const;
  int NewTextSlot(const std::string* text);
  bool AddTextStep(TStep::Op op, uint8_t element, uint16_t target);
  const int32_t* TextElementLength(const TArrayExpr& element);
  // x := texts joined: whether the Set is of that shape (a text constant
  // or a text function's call among the pieces), and its steps.
  static bool TextBuildShape(const TFuncExpr& node);
  // x := y of a variable holding a text now, or of an element of texts.
  static bool IsTextCopy(const TFuncExpr& node);
  bool AddTextBuild(TFuncExpr& node);
  bool AddTextElementStore(TFuncExpr& node);
  // The pieces of x := p1 + p2 + ... (target: x's item, or null for an
  // element); the build's number, or -1.
  int AddTextPieces(TFuncExpr& node, const TDataItem* target);
  const std::string* TextOf(const TTextOperand& o) const;
  bool LoadText(const TStep& t) const;
  bool LoadTextLength(const TStep& t) const;
  bool CompareText(const TStep& t) const;
  // Whether a kTextCompare's or kTextTest's comparison holds: CompareText,
  // = and <> of two texts in slots inline.
  bool TextHolds(const TStep& t) const;
  // A kTextElementCompare's element read, and whether its comparison
  // holds; false when an index is out of bounds.
  bool ElementTextHolds(const TStep& t, bool& holds) const;
  // A comparison of two integers, or else the general way.
  [[gnu::noinline]] bool CompareNumbers(const TTextCompare& c) const;
  [[gnu::noinline]] bool CompareGeneral(const TTextCompare& c) const;
  void BuildText(const TStep& t) const;
  // A build of one text into the variable's buffer, when the piece is a
  // text that fits; false, before anything changed, otherwise.
  bool BuildOne(const TTextBuild& b) const;
  [[gnu::noinline]] void BuildPieces(const TTextBuild& b) const;
  [[gnu::noinline]] void BuildGeneral(const TTextBuild& b) const;
  // Makes room for size bytes in a variable's text (not yet that large);
  // false with a memory budget, where the nodes grow it and report where
  // they would.
  [[gnu::noinline]] bool GrowText(std::string& text, size_t size) const;
  void BuildAside(const TTextBuild& b) const;
  void BuildAround(const TTextBuild& b) const;
  // Before a call within a build's piece runs the general way (it may
  // raise): raises what the + nodes raise joining the pieces before it,
  // as the nodes join them before they call it.
  void JoinBefore(const TCall& c) const;
  // One element copied into another of its array, or into itself, within
  // the buffer the one written has; false when it takes the aside way.
  bool CopyElement(const TTextBuild& b) const;
  // Charges a text of size written into element where it stands, as the
  // element's Set charges it; false, charging nothing, where the Set would
  // leave the run holding another buffer or the charge recounts (which
  // may report): the text then takes the nodes' way.
  bool ChargeElement(const std::string& element, size_t size) const;
  Value OperandValue(const TTextOperand& o) const;

  // What the runners are made of (defined beside them).
  template <TStep::Op kOp>
  static bool Run(int32_t* out, const int32_t* a, const int32_t* b);
  enum TLoopKind { kWhileLoop, kForLoop, kRepeatLoop };
  // FOR: range, passes_left and last as ForPasses takes them; WHILE and
  // REPEAT: passes. kPositions: the steps keep the run position (a FOR's,
  // or one with inner loops).
  template <TLoopKind kKind, bool kTextsOrCalls, bool kPositions>
  static TEnd RunPasses(const TPassProgram& p, TForRange range, int& passes, int& declined, const TScriptPos*& last);
  bool Offset(const TElement& e, size_t& offset) const;
  bool Append(const TAppend& a) const;
  [[gnu::noinline]] bool AppendPieces(const TAppend& a) const;
  template <TFastOp kCompare>
  static bool Compare(int32_t x, int32_t y);
  template <typename T>
  static bool Compare(TFastOp op, T x, T y);
  static bool Next(const TForRange& r);
  static void RangeSpan(int32_t start, int32_t end, int32_t by, uint64_t& low, uint64_t& span);
  TEnd Declined(const TStep* s, int& declined) const {
    declined = s->op == TStep::kCall ? calls_[s->element].next
               : IsNode(*s)          ? NodeDeclined(*s)
                                     : statement_of_[static_cast<size_t>(s - steps_.data())];
    return kStatementDeclined;
  }
  // Runs a call step the general way; false when the burst ends after its
  // statement.
  bool RunCall(TCall& c) const;
  // Runs a call some of whose arguments are read in place.
  [[gnu::noinline]] static void RunInPlace(TCall& c);
  // Puts the arguments' values into the call node's slots.
  void FillArguments(const TCall& c) const;
  // Runs a call through its function's direct form and stores its result;
  // false, before anything changed, when the result's place does not take
  // it (a variable of another type, a text buffer too small): the call
  // then runs the general way.
  bool RunDirect(TCall& c) const;
  // Sets up the direct form of a call whose arguments now hold the types
  // it takes; else leaves it unset.
  void BindDirect(TCall& c);
  // Whether the call's function has a direct form's pattern for as many
  // arguments as the call has (see TDirect).
  static bool DirectPattern(const TCall& c);
  // Runs a node step; false when the burst ends after it.
  bool RunNode(const TStep& t) const;
  static bool IsNode(const TStep& t) { return t.op == TStep::kNodeStatement || t.op == TStep::kNodeIf; }
  int NodeDeclined(const TStep& t) const;
  // StillReady, out of line for the node steps; or else, where only the
  // arrays moved, the arrays taken anew.
  bool StillReadyAfterNode() const;
  // Ready's part for the arrays and text arrays.
  bool TakeArrays();
  // Checks the FOR variable (the passes step its integer) unless a step
  // checks it already: a node or a call may give it anything.
  bool AddForVariableCheck();
  template <bool kTextsOrCalls>
  static TEnd GeneralRepeat(const TPassProgram& p, int passes, int& declined);
  // Whether the steps include appends, calls, text builds or nodes
  // (kTextsOrCalls).
  bool General() const { return append_count_ > 0 || call_count_ > 0 || text_build_count_ > 0 || node_count_ > 0; }
  // The rest of x := y op call (over the levels) for a value of the call
  // that is no integer, run the general way.
  [[gnu::noinline]] static void FinishOperand(TCall& c);
  // The rest of x := y op call for an integer of the call after which the
  // checks no longer hold: the operator was bound to two integers before
  // the call, as its node binds it; the Set stores the value as it would,
  // its variable looked at anew.
  [[gnu::noinline]] static void StoreOperand(TCall& c);
  static int32_t Operate(TFastOp op, int32_t x, int32_t y);
  // The operators of c's levels over the call's integer v.
  static int32_t OperateLevels(const TCall& c, int32_t v);
  // Reads the levels' operands y into first, as they stand before the call.
  static void ReadLevels(const TCall& c);
  // Whether the checks still hold after a function that may change
  // anything: nobody watches or counts, nothing stops the run, the
  // variables keep their types and the arrays their places.
  bool StillReady() const;
  bool StillReadyArrays() const;

  // The operand's storage: a variable's integer, a constant or a length
  // in a slot, or the temporary an inner operator's or element's steps
  // leave it in.
  const int32_t* Operand(const TFuncExpr::TFusedOperand& o, int depth);
  // Appends the steps of an integer operator node, its result to out.
  bool AddOperator(const TFuncExpr& node, int32_t* out, int depth);
  // Appends the steps of an element's indexes; the element's number, or
  // -1.
  int AddElement(const TArrayExpr& element, bool written, int depth);
  // Appends a kLoad of the element to out or a kStore of value into it.
  bool AddElementStep(TStep::Op op, const TArrayExpr& element, int32_t* out, const int32_t* value, int depth);
  // The storage of a number: an integer's or a float's (one is null, but
  // for an integer constant, which has both).
  struct TNumberSlot {
    const int32_t* i;
    const double* f;
  };
  bool NumberOperand(const TFuncExpr::TNumberOperand& o, int depth, TNumberSlot& out);
  // Appends the steps of a fused arithmetic call, its result to int_out or
  // float_out, whichever its type is (a temporary when null).
  bool AddNumberCall(const TFuncExpr& call, int depth, int32_t* int_out, double* float_out, TNumberSlot& out);
  // The same for a call of a numeric built-in (pgpass_floats.cc).
  bool AddNumberFunction(const TFuncExpr& call, int depth, int32_t* int_out, double* float_out, TNumberSlot& out);
  // The same for a unary minus (pgpass_floats.cc).
  bool AddNegate(const TFuncExpr& call, int depth, int32_t* int_out, double* float_out, TNumberSlot& out);
  // Whether an integer operator's operands include a variable or element
  // holding floats now: the steps compute it as a number call.
  static bool FloatsNow(const TFuncExpr& call);
  const double* AsFloat(const TNumberSlot& n);
  bool FloatConstant(double x, TNumberSlot& out);
  bool AddNumberStore(TFuncExpr& node);
  bool AddAppend(TFuncExpr& node);
  bool AddStatement(TFuncExpr& node);
  // A Set from a call: x := call, or x := y op call.
  bool AddSetFromCall(TFuncExpr& node);
  // Appends the steps of a call's arguments and the call; its record's
  // number, or -1.
  int AddCall(TFuncExpr& call, TCall::Goes goes, TFuncExpr* set, int depth);
  bool AddCallArg(TCall& c, int j, int depth);
  // An element of a text array as an argument of a function that only
  // reads it (pgpass_texts.cc); false when it is none.
  bool AddTextElementArg(TCallArg& arg, TExpr& a);
  bool AddIf(const TFuncExpr& condition, int other);
  // The steps of a condition of comparisons of integers and floats, and,
  // or, xor and not (over them and boolean variables), its truth to out;
  // false when it is none.
  bool AddTruth(const TFuncExpr& condition, int32_t* out, int depth);
  // A Set of not, and, or or xor into a variable holding a boolean, and
  // its steps: the truth, then the store.
  static bool IsTruthStore(const TFuncExpr& node);
  bool AddTruthStore(TFuncExpr& node);
  // The same for a call or a boolean variable.
  bool AddTruthOf(const TExpr& condition, int32_t* out, int depth);
  // A WHILE's condition that no integer or text kernel takes now, as the
  // steps of its truth, the loop going on while it is not 0.
  bool AddWhileTruth(TExpr& condition);
  // Whether a step of op jumps to a body statement's first step (its
  // target, as built, the statement's number).
  static bool JumpsToStatement(TStep::Op op);
  // A loop's condition: a comparison for the runner to make, or the steps
  // of its truth before it.
  bool AddCondition(TExpr& condition);
  bool AddComparison(const TFuncExpr& condition, int32_t* out, int depth);
  // Whether a compare kernel's variables hold the integers it takes now
  // (else the comparison is compiled for the floats they hold).
  static bool KernelTakesNow(const TFuncExpr& compare);
  // x := x + y ... of a float x, whose node takes it for an append of
  // texts (or x's integer kernel).
  bool AddFloatSum(TFuncExpr& node);
  // What Build appends instead of a statement or if it cannot compile,
  // everything it added for it taken back.
  struct TMark {
    int steps, slots, float_slots, checks, arrays, elements, appends, pieces, calls;
    int text_arrays, text_elements, text_slots, text_compares, text_builds, text_pieces, flags, loops;
  };
  TMark Mark() const;
  void Rewind(const TMark& m);
  bool AddNode(const TBodyStep& b);
  // After such a call: whether the steps still hold, looking at its
  // variable only; an array it holds is taken anew.
  bool StillReadyAfterWrite(const TNode& n) const;
  // Finds the written variables that hold arrays the steps read.
  void LinkWrites();
  bool AddNodeIf(const TBodyStep& b);
  bool AddCheck(TCheck::Kind kind, const TDataItem* item);
  // Inner loops (pgpass_loops.cc).
  bool AddLoop(const TBodyStep& b);
  bool AddLoopBack(const TBodyStep& b);
  // Points the inner loops' steps at the program steps of their targets.
  void LinkLoops(const int* start);
  // Counts an inner pass; false, the run position set to last, when stop
  // or deadline are due and have come.
  bool InnerPassGoesOn(const TLoop& loop, const TScriptPos* last) const;
  // Float arrays and booleans (pgpass_floats.cc), each for the types its
  // variables and arrays hold when the program is built.
  static bool HoldsFloats(const TArrayExpr& element);
  // Adds element of a float array; its number, or -1.
  int AddFloatElement(const TArrayExpr& element, bool written, int depth);
  bool FloatElementOperand(const TArrayExpr& element, int depth, TNumberSlot& out);
  bool AddFloatElementStore(TFuncExpr& node);
  // x := a number, x a float variable, its node's kernel planned for
  // integers.
  bool AddFloatStore(TFuncExpr& node);
  // x := a float constant, x a float variable (a Set no kernel takes).
  bool AddFloatConstantStore(TFuncExpr& node);
  bool AddBoolStore(TFuncExpr& node);
  bool AddFlagIf(const TBodyStep& b);
  // A continue: a jump to where the next pass goes on, which leaves the
  // run position at the continue as its node does.
  bool AddContinue(const TBodyStep& b);
  bool AddBreak(const TBodyStep& b);
  // The flag of a boolean variable, checked by Ready; its number, or -1.
  int AddFlag(TDataItem& item);
  // Whether array holds the elements of the kind, dimensions and place
  // Ready found for arrays_[i].
  bool SameElements(size_t i, const TScriptArray& array) const;
  // Makes the kLoadFloat just appended and the float step op after it one
  // step; false when they are not such a pair.
  bool FuseFloatElement(TStep::Op op, double* out, const double* a, const double* b);
  // Runs a kFloat...Element step; false, before it wrote, when the element
  // is out of bounds or the float step would decline.
  template <TStep::Op kOp>
  bool RunFloatElement(const TStep& t) const;
  // Appends the float step of op over an integer and a float (one of a and
  // b has no float), its result to result.
  bool AddMixedNumber(TFuncExpr::TNumberOp op, double* result, const TNumberSlot& a, const TNumberSlot& b);
  // Runs a kFloat...Integer or kInteger...Float step; false, before it
  // wrote, when the float step would decline.
  template <TStep::Op kOp>
  bool RunMixed(const TStep& t) const;
  struct TFloatArray;
  // The float array of step t's element and the element's offset in it;
  // null when an index is out of bounds.
  const TFloatArray* FloatElement(const TStep& t, size_t& offset) const;
  int32_t* NewSlot();
  double* NewFloatSlot();
  bool AddFloatStep(TStep::Op op, double* out, const double* a, const double* b);
  bool AddStep(TStep::Op op, int32_t* out, const int32_t* a, const int32_t* b);
  // Puts the kPassEnd after the steps, and fuses the steps that run
  // as one.
  void EndPasses();
  // Boolean arrays (pgpass_booleans.cc), for what the arrays hold when the
  // program is built.
  static bool HoldsBooleans(const TArrayExpr& element);
  // Adds element of a boolean array; its number, or -1.
  int AddBoolElement(const TArrayExpr& element, bool written, int depth);
  // A step of the element's truth to out.
  bool AddBoolElementLoad(const TArrayExpr& element, int32_t* out, int depth);
  // e[...] := a truth (a boolean constant, variable or element, or a
  // condition the truth steps compute), as a statement run as its node.
  bool AddBoolElementStore(TFuncExpr& node);
  bool AddElementIf(const TBodyStep& b);
  // An if over an element the steps cannot take: the whole if as its node,
  // then on past its branches.
  bool AddElementIfNode(const TBodyStep& b);
  // Where Ready found arrays_[i]'s truths; false when it may not write them.
  bool ReadyBooleans(size_t i, const TScriptArray& array);
  struct TBoolArray;
  // The boolean array of step t's element and the element's offset in it;
  // null when an index is out of bounds.
  const TBoolArray* BoolElement(const TStep& t, size_t& offset) const;

  // Left unset beyond the counts: a loop makes its program each time it
  // starts.
  std::array<TStep, kMaxSteps + 1> steps_;  // and the kPassEnd after them
  std::array<uint8_t, kMaxSteps> statement_of_;
  std::array<int32_t, kMaxSlots> slots_;
  std::array<double, kMaxFloatSlots> float_slots_;
  std::array<TCheck, kMaxChecks> checks_;
  std::array<TArray, kMaxArrays> arrays_;
  std::array<TElement, kMaxElements> elements_;
  std::array<TAppend, kMaxAppends> appends_;
  std::array<const std::string*, kMaxAppendPieces> pieces_;
  // Beside arrays_: the arrays of floats, where Ready found their floats.
  struct TFloatArray {
    bool floats;
    const double* read;
    double* write;
  };
  std::array<TFloatArray, kMaxArrays> float_arrays_{};
  // Beside arrays_: the arrays of booleans, where Ready found their truths.
  struct TBoolArray {
    bool booleans;
    const uint8_t* read;
    uint8_t* write;
  };
  std::array<TBoolArray, kMaxArrays> bool_arrays_{};
  static constexpr int kMaxFlags = 16;
  std::array<bool*, kMaxFlags> flags_;
  int flag_count_ = 0;
  // The calls keep their values between steps.
  mutable std::array<TCall, kMaxCalls> calls_;
  std::array<TTextArray, kMaxArrays> text_arrays_;
  std::array<TElement, kMaxElements> text_elements_;
  mutable std::array<const std::string*, kMaxTextSlots> text_slots_;
  std::array<TTextCompare, kMaxTextCompares> text_compares_;
  std::array<TTextBuild, kMaxTextBuilds> text_builds_;
  std::array<TTextOperand, kMaxTextPieces> text_pieces_;
  std::array<TFuncExpr*, kMaxTextPieces> text_plus_;
  // Where BuildAside builds; its buffer and the variable's trade places.
  mutable std::string aside_;
  int text_array_count_ = 0, text_element_count_ = 0, text_slot_count_ = 0, text_compare_count_ = 0;
  int text_build_count_ = 0, text_piece_count_ = 0;
  int step_count_ = 0, slot_count_ = 0, float_slot_count_ = 0, check_count_ = 0, array_count_ = 0, element_count_ = 0;
  int append_count_ = 0, piece_count_ = 0, call_count_ = 0;
  std::array<TLoop, kMaxLoops> loops_;
  int loop_count_ = 0;
  mutable int inner_passes_left_ = kInnerPassesPerStopCheck;
  // Ready or StillReady calls in a row that SettleCut declined.
  mutable int unsettled_ = 0;
  size_t max_string_ = 0;  // the engine's string size limit, taken by Ready
  // The statement being added has a call step: nothing that may decline
  // may follow it.
  bool called_ = false;
  TScriptContext* ctx_ = nullptr;
  int condition_steps_ = 0;
  // What AddStep gives the steps it appends: the body step they belong to
  // and the run position after it.
  int statement_ = 0;
  const TScriptPos* pos_ = nullptr;
  bool stores_ = false;  // a statement stores into a variable: nobody may watch assignments
  TFastOp compare_ = TFastOp::kNone;
  const int32_t* compare_a_ = nullptr;
  const int32_t* compare_b_ = nullptr;
  TWhilePasses while_passes_ = nullptr;
  TForPasses for_passes_ = nullptr;
  static constexpr int kMaxNodes = 48;
  std::array<TNode, kMaxNodes> nodes_run_;
  int node_count_ = 0;
  bool nodes_ = false;  // RunUnknownAsNodes
  bool provisional_ = false;
  const TDataItem* for_variable_ = nullptr;
  // REPEAT: where the condition's steps begin.
  int until_steps_ = 0;
  TEnd (*repeat_passes_)(const TPassProgram&, int, int&) = nullptr;
};

// Where the run position stands when a FOR starts its passes: after the
// last of its start, end and step that is no constant.
const TScriptPos& ForEntryPos(const TFuncExpr& loop);

}  // namespace pgs
