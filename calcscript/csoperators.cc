// The operators of csexprs.h: their type rules, the typed nodes the rules
// select, and folding of constant operands.
#include <algorithm>
#include <climits>
#include <cmath>

#include "calcscript/csarrays.h"
#include "calcscript/csconstpool.h"
#include "calcscript/csexprs.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/strings.h"

namespace cs {

namespace {

// Used when an arithmetic or logical operator gets operands of types it does not accept; the Add
// case outside the logical operators has its own wording, "Incompatible operands".
constexpr const char kInvalidOperandsText[] = "Invalid Operands";
constexpr const char kStringExpectedText[] = "String expected";

// True only for a base type symbol with exactly this id; a null symbol or a non-base type gives
// false.
bool IsExactly(const TSymbol* t, TBaseTypeId id) {
  const TBaseSymbol* base = AsBase(t);
  return base != nullptr && base->Id == id;
}

// Keeps the low 32 bits of a 64-bit result as a two's-complement Integer. For example, 2147483647
// + 1 computed as 2147483648 comes out as -2147483648, instead of raising.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Replaces a node whose operands are constants by the constant it yields;
// a failing evaluation keeps the node, so the failure shows at run time.
TExpr* Fold(TExpr& node) {
  try {
    // Evaluates the node once, during optimisation. The constant keeps the node's position and
    // declared type, so type checks on the parent see the same type.
    rtl::Variant value = node.Eval();
    auto* folded = new (node.Prog().Arena()) TConstExpr(node.Prog(), node.Pos, node.TypeSym, std::move(value));
    return folded;
  } catch (const rtl::Exception&) {
    // The flag records on the node that folding was tried and failed. Returning the node itself
    // leaves the tree unchanged.
    node.FoldFailed = true;
    return &node;
  }
}

// --- typed binary nodes ---

// A binary node over two Integer operands.
class TIntOperandsExpr : public TBinaryOpExpr {
 public:
  TIntOperandsExpr(TProgram& prog, TNodePos pos, TBinaryOp op, TExprPtr left, TExprPtr right)
      : TBinaryOpExpr(prog, pos, op, std::move(left), std::move(right)) {
    // Binds the operand places as soon as the operands are known, so the node can evaluate even
    // when it is never optimised.
    Bind();
  }
  TExpr* Optimize() override {
    OptimizeExpr(Left);
    OptimizeExpr(Right);
    // Binds again because OptimizeExpr may have replaced Left or Right. Places bound earlier would
    // still read the old nodes.
    Bind();
    // Folds only when both operands are constant after their own optimisation. For example, 2 * 3
    // becomes the constant 6.
    if (Left->IsConstant() && Right->IsConstant()) return Fold(*this);
    return this;
  }

 protected:
  void Bind() {
    left_mode_ = TIntOperand::Bind(*Left, left_);
    right_mode_ = TIntOperand::Bind(*Right, right_);
  }
  [[gnu::always_inline]] int32_t LeftValue(TStack& stack) const {
    return TIntOperand::Get(stack, left_, left_mode_);
  }
  [[gnu::always_inline]] int32_t RightValue(TStack& stack) const {
    return TIntOperand::Get(stack, right_, right_mode_);
  }

 private:
  // The operands' modes first: they fill the word TBinaryOpExpr leaves.
  TIntOperand::Mode left_mode_ = TIntOperand::Mode::Expr;
  TIntOperand::Mode right_mode_ = TIntOperand::Mode::Expr;
  TIntOperand::TPlace left_, right_;

 public:
  // The operation of an Integer arithmetic node or comparison, for parents
  // that compute it in place.
  virtual TIntFn IntFn() const { return nullptr; }
};

// An Integer operator, one class per operator so the operation is known
// without a dispatch on it.
template <TBinaryOp kOp>
class TIntOpExpr : public TIntOperandsExpr {
 public:
  TIntOpExpr(TProgram& prog, TNodePos pos, TExprPtr left, TExprPtr right)
      : TIntOperandsExpr(prog, pos, kOp, std::move(left), std::move(right)) {}
  rtl::Variant Eval() override { return rtl::Variant(EvalInt()); }
  double EvalFloat() override { return EvalInt(); }
  std::string EvalStr() override { return std::to_string(EvalInt()); }
  // Reads left before right, then applies the operator's static function. That same function is
  // what IntFn hands to parents.
  int32_t EvalInt() override {
    TStack& stack = Stack();
    const int32_t a = LeftValue(stack);
    const int32_t b = RightValue(stack);
    return Apply(a, b);
  }
  TIntFn IntFn() const override { return &Apply; }

 private:
  static int32_t Apply(int32_t a, int32_t b) {
    // The sum is taken in 64 bits, where it cannot overflow, and then wrapped. Sub and Mult follow
    // the same pattern.
    if constexpr (kOp == TBinaryOp::Add) return Wrap(int64_t{a} + b);
    if constexpr (kOp == TBinaryOp::Sub) return Wrap(int64_t{a} - b);
    if constexpr (kOp == TBinaryOp::Mult) return Wrap(int64_t{a} * b);
    if constexpr (kOp == TBinaryOp::Div) {
      // In C++ both division by zero and INT32_MIN / -1 are undefined. These two cases therefore
      // go to the variant rules, which decide the result or the error. All other pairs divide
      // natively.
      if (b == 0 || (a == INT32_MIN && b == -1)) [[unlikely]] return rtl::VarIntDiv(a, b).IntegerValue();
      return a / b;
    }
    if constexpr (kOp == TBinaryOp::Mod) {
      // Same two cases as Div, sent to the variant rules for the same reason.
      if (b == 0 || (a == INT32_MIN && b == -1)) [[unlikely]] return rtl::VarMod(a, b).IntegerValue();
      return a % b;
    }
    if constexpr (kOp == TBinaryOp::And) return a & b;
    if constexpr (kOp == TBinaryOp::Or) return a | b;
    if constexpr (kOp == TBinaryOp::Xor) return a ^ b;
  }
};

// The node of class template Node for op, one of kOps.
template <template <TBinaryOp> class Node, TBinaryOp... kOps>
TExprPtr MakeTypedOp(TProgram& prog, TNodePos pos, TBinaryOp op, TExprPtr& left, TExprPtr& right) {
  // Stays empty when op is not among kOps. In that case left and right are not moved from, and the
  // caller still owns them.
  TExprPtr node;
  ((op == kOps && (node = NewExpr<Node<kOps>>(prog, pos, std::move(left), std::move(right)))) || ...);
  return node;
}

TExprPtr MakeIntOp(TProgram& prog, TNodePos pos, TBinaryOp op, TExprPtr left, TExprPtr right) {
  using enum TBinaryOp;
  // Divide is not in this list, so Integer operands of / never reach an Integer node. And, Or and
  // Xor are in it, as bitwise operations.
  return MakeTypedOp<TIntOpExpr, Add, Sub, Mult, Div, Mod, And, Or, Xor>(prog, pos, op, left, right);
}

rtl::Variant ApplyVariant(TBinaryOp op, const rtl::Variant& a, const rtl::Variant& b) {
  switch (op) {
    case TBinaryOp::Add: return rtl::VarAdd(a, b);
    case TBinaryOp::Sub: return rtl::VarSub(a, b);
    case TBinaryOp::Mult: return rtl::VarMul(a, b);
    case TBinaryOp::Divide: return rtl::VarDivide(a, b);
    case TBinaryOp::Div: return rtl::VarIntDiv(a, b);
    case TBinaryOp::Mod: return rtl::VarMod(a, b);
    // Any operator other than the six arithmetic ones yields an empty Variant.
    default: return {};
  }
}

// A binary node over two Float operands (or Integer ones read as Float).
class TFloatOperandsExpr : public TBinaryOpExpr {
 public:
  TFloatOperandsExpr(TProgram& prog, TNodePos pos, TBinaryOp op, TExprPtr left, TExprPtr right)
      : TBinaryOpExpr(prog, pos, op, std::move(left), std::move(right)) {
    // Binds at construction, as the Integer node does. Initialize and Optimize bind again when the
    // operands change.
    Bind();
  }
  void Initialize() override {
    TBinaryOpExpr::Initialize();
    // Rebinds after the base has initialised the operands, so the places match the operands as
    // initialised.
    Bind();
  }
  TExpr* Optimize() override {
    OptimizeExpr(Left);
    OptimizeExpr(Right);
    Bind();
    if (Left->IsConstant() && Right->IsConstant()) return Fold(*this);
    return this;
  }
  // The arithmetic operation, for parents that compute it in place; none
  // for a comparison.
  virtual TFloatFn FloatFn() const { return nullptr; }

 protected:
  void Bind() {
    left_mode_ = TFloatOperand::Bind(*Left, left_);
    right_mode_ = TFloatOperand::Bind(*Right, right_);
  }
  [[gnu::always_inline]] double LeftValue(TStack& stack) const {
    return TFloatOperand::Get(stack, left_, left_mode_);
  }
  [[gnu::always_inline]] double RightValue(TStack& stack) const {
    return TFloatOperand::Get(stack, right_, right_mode_);
  }
  // Returns true when the operand was read as a number into number. Otherwise value holds the
  // operand as a Variant.
  [[gnu::always_inline]] bool ReadLeft(TStack& stack, double& number, rtl::Variant& value) const {
    return TFloatOperand::Read(stack, left_, left_mode_, number, value);
  }
  [[gnu::always_inline]] bool ReadRight(TStack& stack, double& number, rtl::Variant& value) const {
    return TFloatOperand::Read(stack, right_, right_mode_, number, value);
  }

 private:
  // The operands' modes first: they fill the word TBinaryOpExpr leaves.
  TFloatOperand::Mode left_mode_ = TFloatOperand::Mode::Expr;
  TFloatOperand::Mode right_mode_ = TFloatOperand::Mode::Expr;
  TFloatOperand::TPlace left_, right_;
};

// A Float operator, one class per operator as the Integer ones.
template <TBinaryOp kOp>
class TFloatOpExpr : public TFloatOperandsExpr {
 public:
  TFloatOpExpr(TProgram& prog, TNodePos pos, TExprPtr left, TExprPtr right)
      : TFloatOperandsExpr(prog, pos, kOp, std::move(left), std::move(right)) {}
  rtl::Variant Eval() override { return rtl::Variant(EvalFloat()); }
  double EvalFloat() override {
    TStack& stack = Stack();
    const double a = LeftValue(stack);
    const double b = RightValue(stack);
    return Apply(a, b);
  }
  TFloatFn FloatFn() const override { return &Apply; }

 private:
  static double Apply(double a, double b) {
    double r;
    if constexpr (kOp == TBinaryOp::Add) r = a + b;
    if constexpr (kOp == TBinaryOp::Sub) r = a - b;
    if constexpr (kOp == TBinaryOp::Mult) r = a * b;
    // A zero divisor gives NaN here. NaN is not finite, so a division by zero always goes through
    // the variant rules below.
    if constexpr (kOp == TBinaryOp::Divide) r = b != 0 ? a / b : NAN;
    // The variant rules raise on a new NaN or infinity; let them.
    if (!std::isfinite(r)) [[unlikely]] return ApplyVariant(kOp, rtl::Variant(a), rtl::Variant(b)).AsFloat();
    return r;
  }
};

TExprPtr MakeFloatOp(TProgram& prog, TNodePos pos, TBinaryOp op, TExprPtr left, TExprPtr right) {
  using enum TBinaryOp;
  // Only Add, Sub, Mult and Divide have a Float node. Div and Mod on Float operands use the
  // Variant node instead.
  return MakeTypedOp<TFloatOpExpr, Add, Sub, Mult, Divide>(prog, pos, op, left, right);
}

class TVariantOpExpr : public TBinaryOpExpr {
 public:
  using TBinaryOpExpr::TBinaryOpExpr;
  rtl::Variant Eval() override {
    // The left value goes into a local first, so left is always evaluated before right. C++ leaves
    // the order of evaluating call arguments unspecified.
    rtl::Variant a = Left->Eval();
    return ApplyVariant(Op, a, Right->Eval());
  }
};

class TStringAddExpr : public TBinaryOpExpr {
 public:
  using TBinaryOpExpr::TBinaryOpExpr;
  rtl::Variant Eval() override { return rtl::Variant(EvalStr()); }
  std::string EvalStr() override {
    // Appends the right text to the left copy, which saves one more copy of the result.
    std::string a = Left->EvalStr();
    a += Right->EvalStr();
    return a;
  }
};

// and, or, xor on Booleans; and and or look at Right only when needed.
class TLogicalOpExpr : public TBinaryOpExpr {
 public:
  using TBinaryOpExpr::TBinaryOpExpr;
  rtl::Variant Eval() override { return rtl::Variant(EvalBool()); }
  bool EvalBool() override {
    const bool a = Left->EvalBool();
    switch (Op) {
      case TBinaryOp::And: return a && Right->EvalBool();
      case TBinaryOp::Or: return a || Right->EvalBool();
      // Xor is the inequality of the two Booleans, and it always evaluates Right.
      default: return a != Right->EvalBool();
    }
  }
};

// The comparison op needs of a and b: for = and <> only whether they are
// equal.
int CompareFor(TBinaryOp op, const rtl::Variant& a, const rtl::Variant& b) {
  // Objects (their ids) and Variants holding Integers compare as the
  // variant rules compare two Integers, without converting them.
  if (a.Type() == rtl::VarType::Integer && b.Type() == rtl::VarType::Integer) {
    const int32_t x = a.IntegerValue(), y = b.IntegerValue();
    // Gives -1, 0 or 1. For example, x = 3 and y = 5 give 0 - 1 = -1.
    return (x > y) - (x < y);
  }
  if (op == TBinaryOp::Equal || op == TBinaryOp::NotEqual) return CompareForEquality(a, b);
  return rtl::VarCompare(a, b);
}

bool Holds(TBinaryOp op, int c) {
  switch (op) {
    case TBinaryOp::Equal: return c == 0;
    case TBinaryOp::NotEqual: return c != 0;
    case TBinaryOp::Less: return c < 0;
    case TBinaryOp::LessEqual: return c <= 0;
    case TBinaryOp::Greater: return c > 0;
    // GreaterEqual, and any other operator that reaches here, means c >= 0.
    default: return c >= 0;
  }
}

// An Integer comparison, one class per operator.
template <TBinaryOp kOp>
class TIntRelOpExpr : public TIntOperandsExpr {
 public:
  TIntRelOpExpr(TProgram& prog, TNodePos pos, TExprPtr left, TExprPtr right)
      : TIntOperandsExpr(prog, pos, kOp, std::move(left), std::move(right)) {}
  rtl::Variant Eval() override { return rtl::Variant(EvalBool()); }
  bool EvalBool() override {
    TStack& stack = Stack();
    const int32_t a = LeftValue(stack);
    const int32_t b = RightValue(stack);
    // Apply yields 0 or 1 as an Integer, so comparisons share the TIntFn signature with
    // arithmetic. Parents can then compute either kind in place.
    return Apply(a, b) != 0;
  }
  TIntFn IntFn() const override { return &Apply; }

 private:
  static int32_t Apply(int32_t a, int32_t b) {
    if constexpr (kOp == TBinaryOp::Equal) return a == b;
    if constexpr (kOp == TBinaryOp::NotEqual) return a != b;
    if constexpr (kOp == TBinaryOp::Less) return a < b;
    if constexpr (kOp == TBinaryOp::LessEqual) return a <= b;
    if constexpr (kOp == TBinaryOp::Greater) return a > b;
    if constexpr (kOp == TBinaryOp::GreaterEqual) return a >= b;
  }
};

TExprPtr MakeIntRelOp(TProgram& prog, TNodePos pos, TBinaryOp op, TExprPtr left, TExprPtr right) {
  using enum TBinaryOp;
  return MakeTypedOp<TIntRelOpExpr, Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual>(prog, pos, op, left,
                                                                                            right);
}

// A comparison of two numbers, one of them Float, one class per operator:
// read without a variant when both are numbers, else by the variant rules
// as TRelOpExpr compares.
template <TBinaryOp kOp>
class TFloatRelOpExpr : public TFloatOperandsExpr {
 public:
  TFloatRelOpExpr(TProgram& prog, TNodePos pos, TExprPtr left, TExprPtr right)
      : TFloatOperandsExpr(prog, pos, kOp, std::move(left), std::move(right)) {}
  rtl::Variant Eval() override { return rtl::Variant(EvalBool()); }
  bool EvalBool() override {
    TStack& stack = Stack();
    double a, b;
    rtl::Variant a_value, b_value;
    const bool a_number = ReadLeft(stack, a, a_value);
    const bool b_number = ReadRight(stack, b, b_value);
    // The native comparison runs only for two non-NaN numbers. A NaN operand, or one that is not a
    // plain number, goes through VarCompare.
    if (a_number && b_number && !std::isnan(a) && !std::isnan(b)) [[likely]] {
      if constexpr (kOp == TBinaryOp::Equal) return a == b;
      if constexpr (kOp == TBinaryOp::NotEqual) return a != b;
      if constexpr (kOp == TBinaryOp::Less) return a < b;
      if constexpr (kOp == TBinaryOp::LessEqual) return a <= b;
      if constexpr (kOp == TBinaryOp::Greater) return a > b;
      if constexpr (kOp == TBinaryOp::GreaterEqual) return a >= b;
    }
    // Operands read as numbers become Variants, so VarCompare sees both sides in one form.
    if (a_number) a_value = rtl::Variant(a);
    if (b_number) b_value = rtl::Variant(b);
    return Holds(kOp, rtl::VarCompare(a_value, b_value));
  }
};

TExprPtr MakeFloatRelOp(TProgram& prog, TNodePos pos, TBinaryOp op, TExprPtr left, TExprPtr right) {
  using enum TBinaryOp;
  return MakeTypedOp<TFloatRelOpExpr, Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual>(prog, pos, op, left,
                                                                                              right);
}

class TRelOpExpr : public TBinaryOpExpr {
 public:
  using TBinaryOpExpr::TBinaryOpExpr;
  rtl::Variant Eval() override { return rtl::Variant(EvalBool()); }
  bool EvalBool() override {
    // Left is evaluated into a local before Right, so the order is fixed.
    rtl::Variant a = Left->Eval();
    return Holds(Op, CompareFor(Op, a, Right->Eval()));
  }
};

// A comparison of two texts that reads them where they lie when it can, not
// as copies: the left operand when it is a variable, an array element or a
// field (whose value is its slot), and the right one when it is also read
// without running anything (a variable, or an element or field reached
// through variables and constants), so that nothing between the two reads
// moves the left's slot or changes its value. A constant right operand is
// read in place whatever the left one is.
class TTextRelOpExpr : public TRelOpExpr {
 public:
  using TRelOpExpr::TRelOpExpr;
  void Initialize() override {
    TRelOpExpr::Initialize();
    // The left operand is read in place only when it is a variable, an array element or a field.
    left_ = InPlace(*Left) ? Left->AsData() : nullptr;
    // With the left operand in place, the right one may be read in place only if reading it runs
    // nothing that could move or change the left's slot. With the left operand copied, only a
    // constant right operand is read in place.
    const bool right_in_place = left_ != nullptr ? ReadsNothingElse(*Right) : Right->AsConst() != nullptr;
    right_ = right_in_place ? Right->AsData() : nullptr;
  }
  bool EvalBool() override {
    // Without an in-place right operand, both sides are evaluated as copies by the generic
    // comparison.
    if (right_ == nullptr) return TRelOpExpr::EvalBool();
    if (left_ == nullptr) {
      // The left operand is copied first, so evaluating it cannot disturb the right slot read
      // afterwards.
      const rtl::Variant a = Left->Eval();
      return Holds(Op, CompareFor(Op, a, right_->Slot()));
    }
    const rtl::Variant& a = left_->Slot();
    return Holds(Op, CompareFor(Op, a, right_->Slot()));
  }

 private:
  static bool InPlace(TExpr& e) {
    return e.AsVar() != nullptr || dynamic_cast<TArrayExpr*>(&e) != nullptr || dynamic_cast<TFieldExpr*>(&e) != nullptr;
  }
  static bool ReadsNothingElse(TExpr& e) {
    // Variables and constants are read without running anything.
    if (e.AsVar() != nullptr || e.AsConst() != nullptr) return true;
    if (auto* element = dynamic_cast<TArrayExpr*>(&e)) {
      if (!ReadsNothingElse(*element->Base)) return false;
      for (size_t k = 0; k < element->IndexCount(); ++k) {
        TExpr& index = element->Index(k);
        // Each index must be a variable or a constant. For example, a[i] passes, but a[i + 1] does
        // not unless it has folded to a constant.
        if (index.AsVar() == nullptr && !index.IsConstant()) return false;
      }
      return true;
    }
    auto* field = dynamic_cast<TFieldExpr*>(&e);
    // A field qualifies only when its object is named by a variable. Any other object expression
    // would have to be evaluated.
    return field != nullptr && field->ObjectExpr->AsVar() != nullptr;
  }

  TDataExpr* left_ = nullptr;
  TDataExpr* right_ = nullptr;
};


// is and as: the class tested is the one of the right side's declared type.
class TClassOpExpr : public TBinaryOpExpr {
 public:
  TClassOpExpr(TProgram& prog, TNodePos pos, TBinaryOp op, TExprPtr left, TExprPtr right,
               TClassSymbol& target)
      : TBinaryOpExpr(prog, pos, op, std::move(left), std::move(right)), target_(target) {}

  rtl::Variant Eval() override {
    // is yields a Boolean. as yields the object's id unchanged as an Integer.
    if (Op == TBinaryOp::Is) return rtl::Variant(EvalBool());
    return rtl::Variant(EvalInt());
  }
  bool EvalBool() override {
    const TScriptObj* object = Prog().GetObject(Left->EvalInt());
    // An id with no object behind it, such as nil, is never an instance, so is gives false.
    return object != nullptr && object->ClassSym().InheritsFrom(&target_);
  }
  int32_t EvalInt() override {
    const int32_t id = Left->EvalInt();
    const TScriptObj* object = Prog().GetObject(id);
    // Id 0 passes as unchanged, so a nil cast stays nil. A non-zero id that names no object stops
    // the run.
    if (Op == TBinaryOp::As && object == nullptr && id != 0) Msgs().RecordRunStop(Pos, "Invalid object reference");
    if (Op == TBinaryOp::As && object != nullptr && !object->ClassSym().InheritsFrom(&target_)) {
      Msgs().RecordRunStop(Pos, rtl::Format(kCastText,
                                            {object->ClassSym().GetCaption(), target_.GetCaption()}));
    }
    // A successful cast returns the same id. Only the node's declared type changes, to the target
    // class.
    return id;
  }
  // Never folds, and leaves its operands unoptimised.
  TExpr* Optimize() override { return this; }

 private:
  TClassSymbol& target_;
};

TExprPtr MakeClassOp(TProgram& prog, TNodePos pos, TBinaryOp op, TExprPtr left, TExprPtr right) {
  if (dynamic_cast<TClassSymbol*>(left->TypeSym) == nullptr) prog.Msgs().RecordCompileStop(left->Pos, "Object expected");
  auto* class_of = dynamic_cast<TClassOfSymbol*>(right->TypeSym);
  if (class_of == nullptr) prog.Msgs().RecordCompileStop(right->Pos, "Class reference expected");
  // The target is the class that the right side's class reference type refers to.
  auto& target = *static_cast<TClassSymbol*>(class_of->TypeSym);
  auto node = NewExpr<TClassOpExpr>(prog, pos, op, std::move(left), std::move(right), target);
  // is gets type Boolean. as gets the target class, so members of the target can be used on the
  // result.
  node->TypeSym = op == TBinaryOp::Is ? prog.TypeBoolean : &target;
  node->Kind = op == TBinaryOp::Is ? TValueKind::Boolean : TValueKind::Integer;
  return node;
}

}  // namespace

TIntFn IntOperation(TExpr& e) {
  // Gives the static operation of a typed Integer node. Any other node gives null.
  auto* op = dynamic_cast<TIntOperandsExpr*>(&e);
  return op != nullptr ? op->IntFn() : nullptr;
}

TFloatFn FloatOperation(TExpr& e) {
  auto* op = dynamic_cast<TFloatOperandsExpr*>(&e);
  return op != nullptr ? op->FloatFn() : nullptr;
}

void PromoteToFloat(TProgram& prog, const TSymbol* target, TExprPtr& e) {
  // Converts only an exact Integer operand whose target is exactly Float. Every other pairing is
  // left as it is.
  if (IsExactly(target, kTypeFloat) && IsExactly(e->TypeSym, kTypeInteger)) {
    const TNodePos pos = e->Pos;
    // An Integer constant becomes the Float constant the conversion
    // yields, as the optimiser folds it: one node instead of two.
    int32_t value = 0;
    if (TConstExpr* constant = e->AsConst(); constant != nullptr && constant->HoldsInteger(value) &&
                                             constant->IsShareable()) {
      // For example, the shareable constant 3 becomes the Float constant 3.0.
      e = NewExpr<TConstExpr>(prog, pos, prog.TypeFloat, rtl::Variant(static_cast<double>(value)));
      return;
    }
    // Any other Integer expression is wrapped, so the conversion happens when it is evaluated.
    e = NewExpr<TFloatExpr>(prog, pos, std::move(e));
  }
}

TExpr* TBinaryOpExpr::Optimize() {
  OptimizeExpr(Left);
  OptimizeExpr(Right);
  // The generic node folds when both optimised operands are constant.
  if (Left->IsConstant() && Right->IsConstant()) return Fold(*this);
  return this;
}

TCarryExpr::TCarryExpr(TProgram& prog, const TExpr& segment) : TExpr(prog, segment.Pos, segment.TypeSym) {
  // The carry takes the segment's position, type and kind, so the next segment type-checks against
  // it as if it were the segment.
  Kind = segment.Kind;
}

TExprPtr TChainExpr::Continue(TExprPtr segment) {
  // Returns the carry for the next segment to use in place of this segment's value.
  auto carry = NewExpr<TCarryExpr>(Prog(), *segment);
  // The chain's height stays one above its tallest segment.
  Height = std::max(Height, segment->Height + 1);
  carries_.push_back(carry.get());
  segments_.push_back(std::move(segment));
  return carry;
}

void TChainExpr::Finish(TExprPtr segment) {
  TypeSym = segment->TypeSym;
  Kind = segment->Kind;
  Height = std::max(Height, segment->Height + 1);
  segments_.push_back(std::move(segment));
}

TExpr& TChainExpr::Last() {
  // Evaluates the carried segments in order, each into its carry. Later segments then read earlier
  // values from the carries. The last segment is returned unevaluated for the caller.
  for (size_t i = 0; i < carries_.size(); ++i) carries_[i]->Value = segments_[i]->Eval();
  return *segments_.back();
}

rtl::Variant TChainExpr::Eval() { return Last().Eval(); }

void TChainExpr::Initialize() {
  for (TExprPtr& segment : segments_) segment->Initialize();
}

// Each segment folds on its own; a carry is never constant, so a chain of
// constants keeps one constant per segment.
TExpr* TChainExpr::Optimize() {
  // The chain itself is never replaced.
  for (TExprPtr& segment : segments_) OptimizeExpr(segment);
  return this;
}

TExprPtr MakeBinaryOp(TProgram& prog, TNodePos pos, TBinaryOp op, TExprPtr left, TExprPtr right) {
  TMsgs& msgs = prog.Msgs();
  // Integer with Float: the Integer side becomes Float.
  if (IsExactly(left->TypeSym, kTypeInteger) && IsExactly(right->TypeSym, kTypeFloat)) {
    // Promotion comes first, so the kinds and types read below already see both sides as Float.
    PromoteToFloat(prog, prog.TypeFloat, left);
  } else if (IsExactly(left->TypeSym, kTypeFloat) && IsExactly(right->TypeSym, kTypeInteger)) {
    PromoteToFloat(prog, prog.TypeFloat, right);
  }
  // The operands' positions are not asked for once the node is made; is
  // and as name theirs in their messages.
  if (op != TBinaryOp::Is && op != TBinaryOp::As) {
    // Sharing follows promotion, so a Float constant made from an Integer one is what gets shared.
    prog.Constants().Share(left);
    prog.Constants().Share(right);
  }
  const TSymbol* lt = left->TypeSym;
  const TSymbol* rt = right->TypeSym;
  auto both = [lt, rt](TBaseTypeId id) { return IsBaseOf(lt, id) && IsBaseOf(rt, id); };
  // ints means both operands are Integer. floats means both are numbers, of either kind.
  const bool ints = left->Kind == TValueKind::Integer && right->Kind == TValueKind::Integer;
  const bool floats = (left->Kind == TValueKind::Float || left->Kind == TValueKind::Integer) &&
                      (right->Kind == TValueKind::Float || right->Kind == TValueKind::Integer);
  TExprPtr node;
  TSymbol* type = nullptr;
  switch (op) {
    case TBinaryOp::Add:
    case TBinaryOp::Sub:
    case TBinaryOp::Mult:
    case TBinaryOp::Divide:
    case TBinaryOp::Div:
    case TBinaryOp::Mod: {
      if (both(kTypeInteger)) {
        type = prog.TypeInteger;
      } else if (both(kTypeFloat)) {
        type = prog.TypeFloat;
      } else if (op == TBinaryOp::Add && both(kTypeString)) {
        type = prog.TypeString;
      } else if (both(kTypeVariant)) {
        type = prog.TypeVariant;
      } else {
        msgs.RecordCompileStop(pos, op == TBinaryOp::Add ? "Incompatible operands" : kInvalidOperandsText);
      }
      const bool int_op = op == TBinaryOp::Add || op == TBinaryOp::Sub || op == TBinaryOp::Mult ||
                          op == TBinaryOp::Div || op == TBinaryOp::Mod;
      const bool float_op = op == TBinaryOp::Add || op == TBinaryOp::Sub || op == TBinaryOp::Mult ||
                            op == TBinaryOp::Divide;
      const bool strings = left->Kind == TValueKind::String && right->Kind == TValueKind::String;
      // Divide is not an Integer operation. For example, 7 / 2 on Integers fails this test and
      // falls to the Float node below, giving 3.5.
      if (ints && int_op) {
        node = MakeIntOp(prog, pos, op, std::move(left), std::move(right));
        node->Kind = TValueKind::Integer;
      } else if (floats && float_op && !ints) {
        node = MakeFloatOp(prog, pos, op, std::move(left), std::move(right));
        node->Kind = TValueKind::Float;
      } else if (op == TBinaryOp::Divide && floats) {
        node = MakeFloatOp(prog, pos, op, std::move(left), std::move(right));
        node->Kind = TValueKind::Float;
      } else if (op == TBinaryOp::Add && strings) {
        node = NewExpr<TStringAddExpr>(prog, pos, op, std::move(left), std::move(right));
        node->Kind = TValueKind::String;
      } else {
        // Everything else: Div or Mod with a Float operand, Variants, and non-String texts. These
        // are evaluated by the variant rules at run time.
        node = NewExpr<TVariantOpExpr>(prog, pos, op, std::move(left), std::move(right));
        node->Kind = TValueKind::Any;
      }
      break;
    }
    case TBinaryOp::And:
    case TBinaryOp::Or:
    case TBinaryOp::Xor:
      if (both(kTypeBoolean)) {
        node = NewExpr<TLogicalOpExpr>(prog, pos, op, std::move(left), std::move(right));
        type = prog.TypeBoolean;
        node->Kind = TValueKind::Boolean;
      } else if (both(kTypeVariant) || both(kTypeInteger)) {
        node = MakeIntOp(prog, pos, op, std::move(left), std::move(right));
        type = prog.TypeInteger;
        node->Kind = TValueKind::Integer;
      } else {
        msgs.RecordCompileStop(pos, kInvalidOperandsText);
      }
      break;
    case TBinaryOp::Is:
    // is and as build their own node and set its type themselves, so the code below is skipped.
    case TBinaryOp::As: return MakeClassOp(prog, pos, op, std::move(left), std::move(right));
    default:
      // Every comparison needs the left type to be compatible with the right.
      if (lt == nullptr || !lt->IsCompatible(rt)) msgs.RecordCompileStop(pos, kInvalidOperandsText);
      if (ints) {
        node = MakeIntRelOp(prog, pos, op, std::move(left), std::move(right));
      } else if (floats) {
        // Reached when both operands are numbers and at least one is Float.
        node = MakeFloatRelOp(prog, pos, op, std::move(left), std::move(right));
      } else if (left->Kind == TValueKind::String && right->Kind == TValueKind::String) {
        // Two strings are compared in place where possible, instead of being copied.
        node = NewExpr<TTextRelOpExpr>(prog, pos, op, std::move(left), std::move(right));
      } else {
        node = NewExpr<TRelOpExpr>(prog, pos, op, std::move(left), std::move(right));
      }
      type = prog.TypeBoolean;
      node->Kind = TValueKind::Boolean;
      break;
  }
  node->TypeSym = type;
  return node;
}

// --- unary ---

TExpr* TUnaryOpExpr::Optimize() {
  OptimizeExpr(Expr);
  // A constant operand folds the whole unary node. For example, -(5) becomes the constant -5.
  return Expr->IsConstant() ? Fold(*this) : this;
}

void TNegExpr::TypeCheck() {
  const TSymbol* t = Expr->TypeSym;
  if (IsBaseOf(t, kTypeVariant)) {
    TypeSym = Prog().TypeVariant;
  } else {
    Msgs().RecordCompileStop(Pos, "Numerical operand expected");
  }
  // Integer and Float operands keep their kind and get the typed paths. Any other kind goes
  // through the variant rules.
  Kind = Expr->Kind == TValueKind::Integer || Expr->Kind == TValueKind::Float ? Expr->Kind : TValueKind::Any;
}

rtl::Variant TNegExpr::Eval() {
  if (Kind == TValueKind::Integer) return rtl::Variant(EvalInt());
  if (Kind == TValueKind::Float) return rtl::Variant(EvalFloat());
  return rtl::VarNeg(Expr->Eval());
}

int32_t TNegExpr::EvalInt() {
  if (Kind != TValueKind::Integer) return Eval().AsInteger();
  // Wraps, so negating -2147483648 gives -2147483648 back instead of overflowing.
  return Wrap(-int64_t{Expr->EvalInt()});
}

double TNegExpr::EvalFloat() {
  // Negates as an Integer, then widens the result to Float.
  if (Kind == TValueKind::Integer) return EvalInt();
  if (Kind == TValueKind::Float) return -Expr->EvalFloat();
  return Eval().AsFloat();
}

void TNotExpr::TypeCheck() {
  if (IsBaseOf(Expr->TypeSym, kTypeVariant)) {
    TypeSym = Prog().TypeVariant;
  } else {
    Msgs().RecordCompileStop(Pos, "Boolean or integer operand expected");
  }
  // A Boolean operand gets a logical not and an Integer one a bitwise not. Any other kind goes
  // through VarNot.
  Kind = Expr->Kind == TValueKind::Boolean || Expr->Kind == TValueKind::Integer ? Expr->Kind : TValueKind::Any;
}

rtl::Variant TNotExpr::Eval() {
  if (Kind == TValueKind::Boolean) return rtl::Variant(!Expr->EvalBool());
  // Bitwise complement, so not 5 is -6.
  if (Kind == TValueKind::Integer) return rtl::Variant(~Expr->EvalInt());
  return rtl::VarNot(Expr->Eval());
}

bool TNotExpr::EvalBool() {
  if (Kind == TValueKind::Boolean) return !Expr->EvalBool();
  return Eval().AsBoolean();
}

TFloatExpr::TFloatExpr(TProgram& prog, TNodePos pos, TExprPtr expr)
    : TUnaryOpExpr(prog, pos, std::move(expr)) {
  TypeSym = prog.TypeFloat;
  // The Float kind lets Float parents read this node without a Variant.
  Kind = TValueKind::Float;
}

TDateTimeExpr::TDateTimeExpr(TProgram& prog, TNodePos pos, TExprPtr expr)
    : TUnaryOpExpr(prog, pos, std::move(expr)) {
  TypeSym = prog.TypeDateTime;
  // There is no typed path for DateTime values, so the node reports kind Any.
  Kind = TValueKind::Any;
}

rtl::Variant TDateTimeExpr::Eval() { return rtl::Variant::FromDateTime(Expr->Eval().AsDateTime()); }

// --- string characters ---

TStringArrayOpExpr::TStringArrayOpExpr(TProgram& prog, TNodePos pos, TExprPtr str, TExprPtr index)
    : TBinaryOpExpr(prog, pos, TBinaryOp::Index, std::move(str), std::move(index)) {
  TypeSym = prog.TypeString;
  Kind = TValueKind::String;
}

std::string TStringArrayOpExpr::EvalStr() {
  const std::string s = Left->EvalStr();
  // A one-character string holding the character at the index, as rtl::CharAt gives it.
  return std::string(1, rtl::CharAt(s, Right->EvalInt()));
}

// Only a string (or a Variant holding one) has characters to index, and
// only by an Integer.
void TStringArrayOpExpr::TypeCheck() {
  if (!IsBaseOf(Left->TypeSym, kTypeString) || !IsBaseOf(Right->TypeSym, kTypeInteger)) {
    Msgs().RecordCompileStop(Pos, kStringExpectedText);
  }
}

// Optimises the operands but never folds the character read.
TExpr* TStringArrayOpExpr::Optimize() {
  OptimizeExpr(Left);
  OptimizeExpr(Right);
  return this;
}

TStringArraySetExpr::TStringArraySetExpr(TProgram& prog, TNodePos pos, std::unique_ptr<TDataExpr> str,
                                         TExprPtr index, TExprPtr value)
    : TExpr(prog, pos), StringExpr(std::move(str)), IndexExpr(std::move(index)), ValueExpr(std::move(value)) {}

void TStringArraySetExpr::TypeCheck() {
  if (!IsBaseOf(StringExpr->TypeSym, kTypeString)) Msgs().RecordCompileStop(Pos, kStringExpectedText);
  if (!IsBaseOf(IndexExpr->TypeSym, kTypeInteger)) Msgs().RecordCompileStop(IndexExpr->Pos, "Integer expression expected");
}

TCompletion TStringArraySetExpr::Exec() {
  StepCheck();
  // Works on a copy of the string, which is written back whole once the character is set. The copy
  // is read before the value and the index.
  std::string s = StringExpr->EvalStr();
  const std::string value = ValueExpr->EvalStr();
  const int32_t i = IndexExpr->EvalInt();
  // An empty value has no character to store, so it stops the run.
  if (value.empty()) Msgs().RecordRunStop(Pos, "Range check error");
  try {
    // Only the first character of the value is stored. For example, assigning "ab" stores just
    // 'a'.
    rtl::SetCharAt(s, i, value[0]);
  } catch (const rtl::ERangeError& e) {
    // An index outside the string becomes a run stop carrying the range error's message.
    Msgs().RecordRunStop(Pos, e.Message());
  }
  // The variable gets the whole new string through its own assignment.
  StringExpr->AssignValue(rtl::Variant(std::move(s)));
  return TCompletion::Normal;
}

void TStringArraySetExpr::Initialize() {
  // All three parts are initialised before the node first executes.
  StringExpr->Initialize();
  IndexExpr->Initialize();
  ValueExpr->Initialize();
}

}  // namespace cs
