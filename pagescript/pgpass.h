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
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pagescript/pgcomp.h"

namespace pgs {

class TScriptContext;

// A step of a loop body as the loops collect it: a statement's kernel, an
// if's condition (going on after it, or to other when false), a jump to
// other past an else branch, or a statement that does nothing unwatched (it
// only leaves the run position). end: the step after the statement, where
// the nodes go on after running it.
struct TBodyStep {
  enum Kind : uint8_t { kStore, kIf, kJump, kNothing };
  Kind kind;
  TFuncExpr* node;
  TFuncExpr* condition;
  int other, end;
};

class TPassProgram {
 public:
  // Kernels beyond these sizes leave the loop to the kernels themselves.
  static constexpr int kMaxSteps = 48;
  static constexpr int kMaxSlots = 64;
  static constexpr int kMaxFloatSlots = 32;
  static constexpr int kMaxChecks = 32;
  static constexpr int kMaxStatements = 32;
  static constexpr int kMaxArrays = 4;
  static constexpr int kMaxElements = 8;
  static constexpr int kMaxAppends = 8;
  static constexpr int kMaxAppendPieces = 32;

  TPassProgram() = default;
  // The steps point into the program itself.
  TPassProgram(const TPassProgram&) = delete;
  TPassProgram& operator=(const TPassProgram&) = delete;

  // Compiles condition (a node with a compare kernel, or null) and the body
  // steps (statements with store kernels, text appends among them, ifs
  // whose conditions have compare kernels, jumps), in their order. False when a kernel is not one of the
  // shapes above or the sizes are exceeded; the program is then not to be
  // run.
  bool Build(TFuncExpr* condition, const TBodyStep* body, int count);

  // Whether every kernel would take its values now (see above), and no
  // array the steps write is shared with another value; also takes the
  // lengths of the texts that length reads and where the arrays' integers
  // are. Only before a burst of passes in which no node runs.
  bool Ready(const TScriptContext& ctx);

  // How a burst of passes ended.
  enum TEnd {
    kDue,                 // the passes asked for ran: stop and deadline are due
    kLoopEnded,           // the condition was false, or the variable left its range
    kConditionDeclined,   // before anything of the pass changed
    kStatementDeclined,   // the body step at declined, before it changed anything
  };

  // WHILE: up to passes passes of condition and body.
  TEnd WhilePasses(int passes, int& declined) const { return while_passes_(*this, passes, declined); }

  // FOR: passes of the body, each followed by the variable's step (in 64
  // bits: past the 32-bit range the loop ends) and the test of its range,
  // until passes_left counts down to 0 (stop and deadline are due). last
  // gets where the last whole pass left the run position: its last
  // statement or if condition.
  TEnd ForPasses(int32_t& variable, int32_t start, int32_t end, int32_t by, int& passes_left, int& declined,
                 const TScriptPos*& last) const {
    return for_passes_(*this, {&variable, start, end, by}, passes_left, declined, last);
  }

 private:
  // Arithmetic: *out = *a op *b. kDiv and kMod have a constant divisor
  // other than 0 and -1; the checked ones look at the values and decline.
  // kLoad: *out = the element; kStore: the element = *a. kAppend: the
  // append at element appends its texts. The kUnless steps
  // go on at target unless *a compares to *b; kJump goes on at target.
  // The float steps: *f_out = *f_a op *f_b, declining for a result that is
  // not finite (and a division by 0); kToFloat: *f_out = *a.
  struct TStep {
    enum Op : uint8_t {
      kAdd, kSub, kMul, kDiv, kMod, kCopy, kDivChecked, kModChecked,
      kFloatAdd, kFloatSub, kFloatMul, kFloatDivide, kToFloat,
      kLoad, kStore,
      kUnlessLess, kUnlessGreater, kUnlessEqual, kUnlessUnEqual, kUnlessLessEqual, kUnlessGreaterEqual,
      kJump,
      kAppend,
    };
    static constexpr int kArithmetic = kModChecked + 1;
    Op op;
    uint8_t element;  // kLoad, kStore, kAppend
    uint16_t target;  // kUnless..., kJump
    int32_t* out;
    const int32_t* a;
    const int32_t* b;
    double* f_out;
    const double* f_a;
    const double* f_b;
    // The run position once the step's statement or condition has run.
    const TScriptPos* pos;
  };
  struct TForRange {
    int32_t* variable;
    int32_t start, end, by;
  };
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
  // A text variable's text, the texts appended to it, pieces_[first..],
  // and the slots of the lengths of it the steps read, kept up to date.
  struct TAppend {
    const TDataItem* item;
    std::string* text;
    uint8_t first, count;
    uint8_t length_count;
    std::array<int32_t*, 2> lengths;
  };

  // The burst runners: a general one, and one made for each comparison
  // and operation of the commonest body, a single arithmetic step, whose
  // loop then holds no dispatch at all.
  using TWhilePasses = TEnd (*)(const TPassProgram&, int passes, int& declined);
  using TForPasses = TEnd (*)(const TPassProgram&, TForRange range, int& passes_left, int& declined,
                              const TScriptPos*& last);
  // kTexts: the steps include appends (a call in the loop, which the
  // integer-only runners stay free of).
  template <bool kTexts>
  static TEnd GeneralWhile(const TPassProgram& p, int passes, int& declined);
  template <TFastOp kCompare, TStep::Op kOp>
  static TEnd OneStepWhile(const TPassProgram& p, int passes, int& declined);
  template <bool kTexts>
  static TEnd GeneralFor(const TPassProgram& p, TForRange range, int& passes_left, int& declined,
                         const TScriptPos*& last);
  template <TStep::Op kOp>
  static TEnd OneStepFor(const TPassProgram& p, TForRange range, int& passes_left, int& declined,
                         const TScriptPos*& last);
  static TWhilePasses PickWhile(TFastOp compare, TStep::Op op);
  static TForPasses PickFor(TStep::Op op);

  struct TCheck {
    enum Kind : uint8_t {
      kInteger,      // a defined integer in a variable of integer type
      kIntegerValue, // an integer value (the target of inc and dec)
      kText,         // a defined text, whose length goes to slot
      kFloat,        // a defined float in a variable of float type
      kTextVariable, // a text in a variable of text type (an append's)
      kTextRead,     // a defined text an append reads
    };
    Kind kind;
    const TDataItem* item;
    int32_t* slot;
  };

  // What the runners are made of (defined beside them).
  template <TStep::Op kOp>
  static bool Run(int32_t* out, const int32_t* a, const int32_t* b);
  template <bool kTexts>
  bool RunSteps(const TStep*& s, const TStep* end, const TScriptPos*& last) const;
  bool Offset(const TElement& e, size_t& offset) const;
  bool Append(const TAppend& a) const;
  template <TFastOp kCompare>
  static bool Compare(int32_t x, int32_t y);
  static bool Compare(TFastOp op, int32_t x, int32_t y);
  static bool Next(const TForRange& r);
  TEnd Declined(const TStep* s, int& declined) const {
    declined = statement_of_[static_cast<size_t>(s - steps_.data())];
    return kStatementDeclined;
  }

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
  const double* AsFloat(const TNumberSlot& n);
  bool FloatConstant(double x, TNumberSlot& out);
  bool AddNumberStore(TFuncExpr& node);
  bool AddAppend(TFuncExpr& node);
  // Links the lengths the program reads of texts it appends to their
  // appends; false when a text's lengths are too many.
  bool LinkAppendedLengths();
  bool AddStatement(TFuncExpr& node);
  bool AddIf(const TFuncExpr& condition, int other);
  bool AddCheck(TCheck::Kind kind, const TDataItem* item, int32_t* slot = nullptr);
  int32_t* NewSlot();
  double* NewFloatSlot();
  bool AddFloatStep(TStep::Op op, double* out, const double* a, const double* b);
  bool AddStep(TStep::Op op, int32_t* out, const int32_t* a, const int32_t* b);

  // Left unset beyond the counts: a loop makes its program each time it
  // starts.
  std::array<TStep, kMaxSteps> steps_;
  std::array<uint8_t, kMaxSteps> statement_of_;
  std::array<int32_t, kMaxSlots> slots_;
  std::array<double, kMaxFloatSlots> float_slots_;
  std::array<TCheck, kMaxChecks> checks_;
  std::array<TArray, kMaxArrays> arrays_;
  std::array<TElement, kMaxElements> elements_;
  std::array<TAppend, kMaxAppends> appends_;
  std::array<const std::string*, kMaxAppendPieces> pieces_;
  int step_count_ = 0, slot_count_ = 0, float_slot_count_ = 0, check_count_ = 0, array_count_ = 0, element_count_ = 0;
  int append_count_ = 0, piece_count_ = 0;
  size_t max_string_ = 0;  // the engine's string size limit, taken by Ready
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
};

}  // namespace pgs
