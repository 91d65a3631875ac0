// The expression tree of a calculation script: the base node, data access
// (variables, parameters, constants, call results), calls with their stack
// frames, assignment with its in-place forms, and the operators.
//
// The tree is the execution form. Each node knows at compile time what kind
// of value its operands yield, and the compiler picks a node that works on
// that kind directly (an Integer addition adds two int32_t), so a run makes
// no type dispatch where the types are known; only slots a host may have
// written are checked for their tag as they are read. Statements return a
// completion (normal, break, continue, exit, raise) instead of throwing.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "calcscript/cserrors.h"
#include "calcscript/csprogram.h"
#include "calcscript/cssymbols.h"
#include "platform/rtl/arena.h"
#include "platform/rtl/variant.h"

namespace cs {

// Raise: a raise statement's object is on its way out (TProgram::TRaised).
enum class TCompletion : uint8_t { Normal, Break, Continue, Exit, Raise };

// The kind of value a node yields at run time, when the compiler knows it.
enum class TValueKind : uint8_t { Any, Integer, Float, String, Boolean };

// Whether t is a base type that takes values of the base type id (Variant
// takes every base type and passes every test).
bool IsBaseOf(const TSymbol* t, TBaseTypeId id);
// The kind a slot of type t holds once read through a typed read.
TValueKind KindOf(const TSymbol* t);
// Converts a value to the kind a typed slot holds.
rtl::Variant ToKind(rtl::Variant value, TValueKind kind);

inline constexpr const char kInvalidArrayReferenceText[] = "Invalid array reference";
inline constexpr const char kCastText[] = "Can't cast instance of type \"%s\" to class \"%s\"";

class TConstExpr;
class TDataExpr;
class TExpr;
class TFuncExpr;
class TVarExpr;
using TExprPtr = std::unique_ptr<TExpr>;

class TExpr {
 public:
  // The nodes of a compiled tree live in their program's arena (NewExpr
  // makes them), nodes made while a program runs on the heap. A node knows
  // which, so no header is kept in front of it: delete runs the destructor
  // either way, frees heap nodes and gives an arena node's memory back to
  // the arena, for the next node of its size (size is the whole node's:
  // the destructor is virtual).
  static void* operator new(size_t size) { return ::operator new(size); }
  // No node holds anything aligned beyond a pointer (NewExpr checks).
  static void* operator new(size_t size, rtl::TNodeArena& arena) { return arena.Allocate(size, alignof(TExpr)); }
  // A shared node (TConstPool) has many parents and goes with its program.
  static void operator delete(TExpr* e, std::destroying_delete_t, size_t size) noexcept {
    if (e->placement_ == TPlacement::Shared) return;
    if (e->placement_ == TPlacement::Heap) {
      e->~TExpr();
      ::operator delete(e);
      return;
    }
    rtl::TNodeArena& arena = e->prog_->Arena();
    e->~TExpr();
    arena.Release(e, size);
  }
  // For a construction that failed.
  static void operator delete(void* p) noexcept { ::operator delete(p); }
  static void operator delete(void*, rtl::TNodeArena&) noexcept {}

  TExpr(TProgram& prog, TNodePos pos, TSymbol* type_sym = nullptr);
  TExpr(const TExpr&) = delete;
  TExpr& operator=(const TExpr&) = delete;
  virtual ~TExpr() = default;

  // The value of an expression. A statement runs and yields Empty.
  virtual rtl::Variant Eval();
  // Typed reads, for parents that know this node's kind; each converts
  // otherwise.
  virtual int32_t EvalInt() { return Eval().AsInteger(); }
  virtual double EvalFloat() { return Eval().AsFloat(); }
  virtual bool EvalBool() { return Eval().AsBoolean(); }
  virtual std::string EvalStr() { return rtl::VarToStr(Eval()); }
  // Runs a statement.
  virtual TCompletion Exec();

  // Once over the tree after compilation.
  virtual void Initialize() {}
  // The node to use instead (this one, or a new node: the caller then frees
  // this one).
  virtual TExpr* Optimize() { return this; }
  // Checks the operand types when the node is complete; may record or stop.
  virtual void TypeCheck() {}
  // Whether the node yields a fixed value.
  virtual bool IsConstant() const { return false; }
  // The node as one of the classes the compiler asks about at nearly every
  // node, else nullptr: a virtual call, cheaper than a dynamic_cast.
  virtual TDataExpr* AsData() { return nullptr; }
  virtual TVarExpr* AsVar() { return nullptr; }
  virtual TConstExpr* AsConst() { return nullptr; }
  virtual TFuncExpr* AsCall() { return nullptr; }
  // Called by a parent that checks for a pending raise right after this
  // node yields: a call then returns as usual when its body raised,
  // instead of throwing. True when this node is such a call.
  virtual bool HandOnRaise() { return false; }

  TProgram& Prog() const { return *prog_; }
  TMsgs& Msgs() const { return prog_->Msgs(); }
  TStack& Stack() const { return prog_->Stack(); }

  TNodePos Pos;
  TSymbol* TypeSym;
  TValueKind Kind;
  // Optimising met constant operands whose evaluation fails.
  bool FoldFailed = false;
  // Of a data node (TDataExpr): whether its slot may be written. Kept
  // here, where a byte of every node is free.
  bool IsWritable = true;

 private:
  friend class TConstPool;
  // Placed in the program's arena (the constructor sees where it is), and
  // there perhaps shared. Declared among the small members, which share
  // one word.
  enum class TPlacement : uint8_t { Heap, Arena, Shared };
  TPlacement placement_;

 public:
  // Operator nodes on the longest path down, this one included; the
  // compiler bounds it so evaluation cannot recurse without limit.
  int32_t Height = 1;

 protected:
  void StepCheck() { prog_->StepCheck(*this); }
  // Makes this node the run's step position, for the parts of a statement
  // evaluated before or after its StepCheck (a loop's condition).
  void NoteStep() { prog_->SetStepPos(Pos); }

 private:
  TProgram* prog_;
};

inline void TProgram::StepCheck(const TExpr& expr) {
  TProgram& root = *Root;
  root.step_pos_ = expr.Pos;
  if (root.stop_.load(std::memory_order_relaxed) || root.limits_active_) {
    root.CheckStep(expr);
  }
}

// A node of prog's compiled tree, in the program's arena.
template <class T, class... Args>
std::unique_ptr<T> NewExpr(TProgram& prog, Args&&... args) {
  static_assert(alignof(T) <= alignof(TExpr), "arena nodes are aligned as TExpr");
  return std::unique_ptr<T>(new (prog.Arena()) T(prog, std::forward<Args>(args)...));
}

// Replaces e by its optimised form.
void OptimizeExpr(TExprPtr& e);

// An Integer arithmetic operation on two operands, wrapping as the
// operators do.
using TIntFn = int32_t (*)(int32_t, int32_t);

// A Float arithmetic operation on two operands; a NaN or infinite result
// raises as the operators do.
using TFloatFn = double (*)(double, double);

// An Integer slot's value; a slot of another kind (a host may write any)
// converts.
inline int32_t IntOf(const rtl::Variant& v) {
  return v.Type() == rtl::VarType::Integer ? v.IntegerValue() : v.AsInteger();
}

// VarCompare(a, b) where only whether it is 0 counts (= and <>, a case
// label): two texts of different lengths never compare equal and the same
// bytes always do, so the collation is consulted only for the rest.
int CompareForEquality(const rtl::Variant& a, const rtl::Variant& b);

// How a typed node reaches a variable of the running frame without a
// virtual call: its slot, or the slot a reference parameter points to.
// Anything else goes through the node.
enum class TFrameAccess : uint8_t { None, Slot, Reference };

// An Integer operand of a typed node, read without a virtual call when it
// is a constant, a variable of the running frame, or such a variable plus
// or minus a constant (the a[j + 1] of array loops). Bound again whenever
// the node's children change. A node with several operands may keep their
// modes apart from their places (the static Bind and Get), so that the
// modes fill bytes the node's other members leave.
class TIntOperand {
 public:
  enum class Mode : uint8_t { Expr, Constant, FrameSlot, FrameReference, FrameSlotPlus };
  // The node for Expr, else the numbers of the other modes: an operand is
  // one of them, and typed nodes hold many operands, so they share memory.
  union TPlace {
    TExpr* Expr = nullptr;
    struct {
      int32_t Value;  // the constant, or the slot's address in the frame
      int32_t Offset;  // behind the address a reference holds; the added constant
    } Frame;
  };

  void Bind(TExpr& e) { mode_ = Bind(e, place_); }
  [[gnu::always_inline]] int32_t Get(TStack& stack) const { return Get(stack, place_, mode_); }

  static Mode Bind(TExpr& e, TPlace& place);
  [[gnu::always_inline]] static int32_t Get(TStack& stack, const TPlace& place, Mode mode) {
    switch (mode) {
      case Mode::Constant: return place.Frame.Value;
      case Mode::FrameSlot: return IntOf(stack.At(int64_t{stack.BasePointer()} + place.Frame.Value));
      case Mode::FrameReference: {
        const rtl::Variant& reference = stack.At(int64_t{stack.BasePointer()} + place.Frame.Value);
        return IntOf(stack.At(int64_t{IntOf(reference)} + place.Frame.Offset));
      }
      case Mode::FrameSlotPlus: {
        // Wraps as the + and - operators do: Offset holds the constant
        // modulo 2^32, negated for -.
        const uint32_t v = static_cast<uint32_t>(IntOf(stack.At(int64_t{stack.BasePointer()} + place.Frame.Value)));
        return static_cast<int32_t>(v + static_cast<uint32_t>(place.Frame.Offset));
      }
      case Mode::Expr: break;
    }
    return place.Expr->EvalInt();
  }

 private:
  // A frame variable plus or minus an Integer constant: binds FrameSlotPlus.
  static bool BindSlotPlus(TExpr& e, TPlace& place);

  TPlace place_;
  Mode mode_ = Mode::Expr;
};

// The condition of a statement: an Integer comparison is computed in
// place, its operands read as operands are; any other through its node.
class TCondition {
 public:
  void Bind(TExpr& e);
  bool Get(TStack& stack) const {
    if (compare_ != nullptr) {
      const int32_t a = TIntOperand::Get(stack, left_, left_mode_);
      const int32_t b = TIntOperand::Get(stack, right_, right_mode_);
      return compare_(a, b) != 0;
    }
    return expr_->EvalBool();
  }

 private:
  TIntFn compare_ = nullptr;
  TIntOperand::TPlace left_, right_;
  TExpr* expr_ = nullptr;
  // Last, together: a statement's small members after the condition fill
  // the word they leave.
  TIntOperand::Mode left_mode_ = TIntOperand::Mode::Expr;
  TIntOperand::Mode right_mode_ = TIntOperand::Mode::Expr;
};

// The empty statement.
class TNullExpr : public TExpr {
 public:
  TNullExpr(TProgram& prog, TNodePos pos) : TExpr(prog, pos) {}
  TCompletion Exec() override;
};

// A value held in a slot.
class TDataExpr : public TExpr {
 public:
  TDataExpr* AsData() override { return this; }
  using TExpr::TExpr;
  // The slot; valid until the next push.
  virtual rtl::Variant& Slot() = 0;
  // The absolute stack index of the slot, for reference parameters; -1 for
  // slots outside the stack.
  virtual int64_t StackIndex() { return -1; }
  // The slot array holding this value and the index of its first slot
  // (Addr included): records and arrays step from there. Nodes whose value
  // lives in no slot array stop the run with "Invalid array reference".
  virtual TData& Locate(int64_t& index);
  // The slot array holding the blocks that dynamic array references found
  // in data (as Locate returned it) name: the same one, but the stack for a
  // call result, whose references may only name blocks that outlive the
  // call.
  virtual TData& BlockData(TData& data) { return data; }
  // Makes the node address a part of its value: offset slots further, as
  // type (a record member).
  virtual void AddOffset(int32_t offset, TSymbol* type);

  rtl::Variant Eval() override { return Slot(); }
  int32_t EvalInt() override;
  double EvalFloat() override;
  bool EvalBool() override;
  std::string EvalStr() override;
  // Stores value converted to this slot's kind.
  void AssignValue(rtl::Variant value);

  // Last, so that a derived node's first small member fills the word it
  // leaves.
  int32_t Addr = 0;
};

// A variable or value parameter of the code running now (level of the
// program it was compiled in) or of an enclosing one.
class TVarExpr : public TDataExpr {
 public:
  TVarExpr* AsVar() override { return this; }
  TVarExpr(TProgram& prog, TNodePos pos, TDataSymbol& data_sym);
  rtl::Variant& Slot() override { return Stack().At(Index()); }
  int64_t StackIndex() override { return Index(); }
  TData& Locate(int64_t& index) override;
  int32_t EvalInt() override { return IntOf(Stack().At(Index())); }
  double EvalFloat() override {
    const rtl::Variant& v = Stack().At(Index());
    return v.Type() == rtl::VarType::Float ? v.FloatValue() : TDataExpr::EvalFloat();
  }

  // A variable of the running frame itself, not reached through a
  // reference: its slot is BasePointer + Addr.
  bool IsFrameSlot() const {
    int32_t offset;
    return FrameAccess(offset) == TFrameAccess::Slot;
  }
  // How a typed node may reach the slot directly; for a reference, the
  // offset behind the address it holds.
  virtual TFrameAccess FrameAccess(int32_t& offset) const {
    offset = 0;
    return Level < 0 ? TFrameAccess::Slot : TFrameAccess::None;
  }

  // Whether other reads and writes the same slot as this node: the same
  // variable, and the same part of it (a record field).
  bool SameSlot(const TVarExpr& other) const;

  // -1: the frame running now; else the level whose saved frame base
  // holds it. It fills the word TDataExpr leaves, so a variable takes no
  // more: what only a reference parameter needs is kept by TVarParamExpr.
  int32_t Level = -1;

 protected:
  // The variable's own slot (for a reference parameter, the one holding
  // the address).
  int64_t FrameIndex() {
    TStack& stack = Stack();
    return int64_t{Level < 0 ? stack.BasePointer() : stack.GetSavedBp(Level)} + Addr;
  }

 private:
  int64_t Index() { return FrameIndex(); }
};

// A reference parameter: its slot holds the stack index the caller passed.
class TVarParamExpr : public TVarExpr {
 public:
  TVarParamExpr(TProgram& prog, TNodePos pos, TVarParamSymbol& param);
  rtl::Variant& Slot() override { return Stack().At(Index()); }
  int64_t StackIndex() override { return Index(); }
  void AddOffset(int32_t offset, TSymbol* type) override;
  int32_t EvalInt() override { return IntOf(Stack().At(Index())); }
  double EvalFloat() override {
    const rtl::Variant& v = Stack().At(Index());
    return v.Type() == rtl::VarType::Float ? v.FloatValue() : TDataExpr::EvalFloat();
  }
  TFrameAccess FrameAccess(int32_t& offset) const override {
    offset = ref_offset_;
    return Level < 0 ? TFrameAccess::Reference : TFrameAccess::None;
  }

 private:
  // A record member's offset behind the address the slot holds.
  int32_t ref_offset_ = 0;

  int64_t Index() { return int64_t{IntOf(Stack().At(FrameIndex()))} + ref_offset_; }
};

// Reaches the slot of a data node, directly when the node is a variable of
// the running frame (its own slot, or the one a reference parameter points
// to); else through the node. Bound when the node is complete.
class TSlotAccess {
 public:
  void Bind(TDataExpr& e);
  // The slot's stack index; -1 for a node outside the stack.
  int64_t Index(TStack& stack) const {
    switch (access_) {
      case TFrameAccess::Slot: return int64_t{stack.BasePointer()} + frame_.Addr;
      case TFrameAccess::Reference: return int64_t{IntOf(stack.At(int64_t{stack.BasePointer()} + frame_.Addr))} + frame_.Offset;
      case TFrameAccess::None: break;
    }
    return expr_->StackIndex();
  }
  // The slot; valid until the next push.
  [[gnu::always_inline]] rtl::Variant& Get(TStack& stack) const {
    switch (access_) {
      case TFrameAccess::Slot: return stack.At(int64_t{stack.BasePointer()} + frame_.Addr);
      case TFrameAccess::Reference:
        return stack.At(int64_t{IntOf(stack.At(int64_t{stack.BasePointer()} + frame_.Addr))} + frame_.Offset);
      case TFrameAccess::None: break;
    }
    return expr_->Slot();
  }
  // Whether the slot is reached without a call.
  bool Direct() const { return access_ != TFrameAccess::None; }

 private:
  // The node for None, else where the frame holds the slot.
  union {
    TDataExpr* expr_ = nullptr;
    struct {
      int32_t Addr;
      int32_t Offset;  // behind the address a reference holds
    } frame_;
  };
  TFrameAccess access_ = TFrameAccess::None;
};

// A Float operand of a typed node, read without a virtual call when it is
// a number constant or a variable of the running frame; anything else goes
// through the node. Its mode may be kept apart from its place as an
// Integer operand's.
class TFloatOperand {
 public:
  // Slot and Reference reach a variable of the running frame as
  // TSlotAccess does; SlotAsFloat and ReferenceAsFloat the variable a
  // Float conversion reads, whose value is a number whatever the slot
  // holds.
  enum class Mode : uint8_t { Expr, Constant, Slot, Reference, SlotAsFloat, ReferenceAsFloat };
  // The node, a constant's value or a variable's place: an operand is
  // only one of them, and typed nodes hold many operands, so they share
  // the memory.
  union TPlace {
    TExpr* Expr = nullptr;
    double Value;
    struct {
      int32_t Addr;
      int32_t Offset;  // behind the address a reference holds
    } Slot;
  };

  void Bind(TExpr& e) { mode_ = Bind(e, place_); }
  [[gnu::always_inline]] double Get(TStack& stack) const { return Get(stack, place_, mode_); }
  // For parents that follow the variant rules on a value that is no
  // number: true with the number, else false with the value itself.
  bool Read(TStack& stack, double& number, rtl::Variant& value) const {
    return Read(stack, place_, mode_, number, value);
  }

  static Mode Bind(TExpr& e, TPlace& place);
  [[gnu::always_inline]] static double Get(TStack& stack, const TPlace& place, Mode mode) {
    if (mode == Mode::Constant) return place.Value;
    if (mode == Mode::Expr) return place.Expr->EvalFloat();
    // A slot a host filled with another kind converts as the variable's
    // node would convert it.
    const rtl::Variant& slot = FrameSlot(stack, place, mode);
    double number;
    return Number(slot, number) ? number : slot.AsFloat();
  }
  static bool Read(TStack& stack, const TPlace& place, Mode mode, double& number, rtl::Variant& value) {
    if (mode == Mode::Constant) {
      number = place.Value;
      return true;
    }
    if (mode != Mode::Expr) {
      const rtl::Variant& slot = FrameSlot(stack, place, mode);
      if (Number(slot, number)) return true;
      if (mode == Mode::SlotAsFloat || mode == Mode::ReferenceAsFloat) {
        number = slot.AsFloat();
        return true;
      }
      value = slot;
      return false;
    }
    value = place.Expr->Eval();
    return Number(value, number);
  }

 private:
  static bool Number(const rtl::Variant& v, double& number) {
    if (v.Type() == rtl::VarType::Float) {
      number = v.FloatValue();
      return true;
    }
    if (v.Type() == rtl::VarType::Integer) {
      number = v.IntegerValue();
      return true;
    }
    return false;
  }
  [[gnu::always_inline]] static const rtl::Variant& FrameSlot(TStack& stack, const TPlace& place, Mode mode) {
    const int64_t index = int64_t{stack.BasePointer()} + place.Slot.Addr;
    if (mode == Mode::Slot || mode == Mode::SlotAsFloat) return stack.At(index);
    return stack.At(int64_t{IntOf(stack.At(index))} + place.Slot.Offset);
  }

  TPlace place_;
  Mode mode_ = Mode::Expr;
};

class TConstExpr : public TDataExpr {
  // A number or truth value is kept as the typed reads want it, without a
  // Variant; other values (texts mostly) as a Variant of their own, and a
  // value of several slots in slots of its own, where a number also moves
  // once the node is asked for its slot. First: they fill the word
  // TDataExpr leaves.
  enum class TStored : uint8_t { Value, Integer, Float, Boolean };
  TStored stored_ = TStored::Value;
  bool has_slots_ = false;

 public:
  TConstExpr* AsConst() override { return this; }
  TConstExpr(TProgram& prog, TNodePos pos, TSymbol* type_sym, rtl::Variant value);
  ~TConstExpr() override;
  rtl::Variant& Slot() override { return has_slots_ ? slots_->Data[static_cast<size_t>(Addr)] : OneSlot(); }
  TData& Locate(int64_t& index) override {
    if (!has_slots_) MakeSlots(TData(1, Eval()));
    index = Addr;
    return slots_->Data;
  }
  rtl::Variant Eval() override;
  int32_t EvalInt() override {
    if (stored_ == TStored::Integer) return Number().Int;
    return stored_ == TStored::Float ? rtl::Variant(Number().Float).AsInteger() : TDataExpr::EvalInt();
  }
  double EvalFloat() override {
    if (stored_ == TStored::Integer) return Number().Int;
    return stored_ == TStored::Float ? Number().Float : TDataExpr::EvalFloat();
  }
  bool EvalBool() override {
    if (stored_ == TStored::Boolean && !has_slots_) return number_.Boolean;
    return has_slots_ || stored_ == TStored::Value ? TDataExpr::EvalBool() : Eval().AsBoolean();
  }
  std::string EvalStr() override {
    return has_slots_ || stored_ == TStored::Value ? TDataExpr::EvalStr() : rtl::VarToStr(Eval());
  }
  bool IsConstant() const override { return true; }
  // The value as a typed Float read yields it, when it is kept so.
  bool HoldsFloat(double& value) const {
    if (stored_ == TStored::Integer) value = Number().Int;
    if (stored_ == TStored::Float) value = Number().Float;
    return stored_ == TStored::Integer || stored_ == TStored::Float;
  }
  // The value when it is an Integer.
  bool HoldsInteger(int32_t& value) const {
    value = Number().Int;
    return stored_ == TStored::Integer && (!has_slots_ || slots_->Data[0].Type() == rtl::VarType::Integer);
  }
  // Whether the node may stand for every constant of its type and value
  // (TConstPool): a number, truth value or text of one slot.
  bool IsShareable() const;
  // Of a shareable node: a hash of its type and value, and whether other
  // has the same type and value (Floats bit for bit).
  size_t ValueHash() const;
  bool SameValue(const TConstExpr& other) const;

 private:
  union TNumber {
    int32_t Int;
    double Float;
    bool Boolean;
    rtl::Variant* Value;  // owned
  };
  // The slots of a value that has them, and the number kept before.
  struct TSlots {
    TData Data;
    TNumber Number;
  };

  const TNumber& Number() const { return has_slots_ ? slots_->Number : number_; }
  // Gives the node its slots.
  TData& MakeSlots(TData data);
  // The one slot of a value that takes one; a number's is made when it is
  // first asked for.
  rtl::Variant& OneSlot();

  // By has_slots_, one of them.
  union {
    TNumber number_{};
    TSlots* slots_;  // owned
  };
};

// Writes the initial values of variables' types into their slots, in the
// order they were declared. Every local variable of every function needs
// one, so a run of declarations shares one node (AddInitData): it finds
// each variable's slots as a variable's node does, but holds no such node.
class TInitDataExpr : public TExpr {
 public:
  TInitDataExpr(TProgram& prog, TNodePos pos, TDataSymbol& var);
  void Add(TDataSymbol& var);
  TCompletion Exec() override;
  // Appends the frame address and starting value of each variable, which a
  // procedure may write without running this node, when all of them are of
  // a base or class type in the running frame; else false.
  bool FrameDefaults(std::vector<std::pair<int32_t, const rtl::Variant*>>& defaults) const;

 private:
  struct TVar {
    TSymbol* Type;
    // As TVarExpr's.
    int32_t Addr;
    int32_t Level;
  };
  std::vector<TVar> vars_;
};

// Has prog's initialisation write var's initial value, after those of the
// variables declared before.
void AddInitData(TProgram& prog, TNodePos pos, TDataSymbol& var);

// A field of the object an expression yields.
class TFieldExpr : public TDataExpr {
 public:
  TFieldExpr(TProgram& prog, TNodePos pos, TExprPtr object, TFieldSymbol& field);
  rtl::Variant& Slot() override;
  TData& Locate(int64_t& index) override;
  void Initialize() override {
    ObjectExpr->Initialize();
    object_.Bind(*ObjectExpr);
  }

  TExprPtr ObjectExpr;

 private:
  // ObjectExpr, mostly a method's Self, read without a virtual call.
  TIntOperand object_;
};

// A call of a function or procedure: pushes the parameter area, writes the
// arguments, enters the frame, runs the body, takes the result.
class TFuncExpr : public TDataExpr {
 public:
  // The level whose frame is current when the call starts: the program's,
  // or a host function's when the host calls back into the script. First:
  // it fills the word TDataExpr leaves.
  int32_t CallerLevel;

  TFuncExpr* AsCall() override { return this; }
  TFuncExpr(TProgram& prog, TNodePos pos, TFuncSymbol& func, bool is_instruction);
  void AddArg(TExprPtr arg) { Args.push_back(std::move(arg)); }

  rtl::Variant Eval() override;
  int32_t EvalInt() override;
  double EvalFloat() override;
  bool EvalBool() override {
    Call();
    return result_.AsBoolean();
  }
  std::string EvalStr() override;
  TCompletion Exec() override;
  rtl::Variant& Slot() override;
  // A result of several slots (a record or static array) is a copy of the
  // callee's Result, read from here on.
  TData& Locate(int64_t& index) override;
  TData& BlockData(TData&) override { return Stack().Data(); }
  void Initialize() override;
  TExpr* Optimize() override;
  void TypeCheck() override;

  std::vector<TExprPtr> Args;
  TFuncSymbol* FuncSym;
  // A method call: the object (or, for a constructor, the class reference)
  // whose method runs.
  TExprPtr BaseExpr;
  // A constructor: the call makes a new object of this class and yields it.
  TClassSymbol* NewClass = nullptr;
  // A constructor or class method called through a class reference: the
  // reference (a class name) and the table it is looked up in; the class
  // found must be NewClass (the method's class) or a descendant.
  TExprPtr ClassRefExpr;
  TSymbolTable* ClassTable = nullptr;
  // The host object a new object gets before its constructor runs.
  rtl::TObject* NewExternalObject = nullptr;
  // The flags of the node, together (with the private ones below) in one
  // word.
  bool IsInstruction;
  // An inherited call: the ancestor's method itself, never dispatched.
  bool IsInherited = false;
  bool HandOnRaise() override;

 private:
  // Self of a method call: the object, or a new one for a constructor.
  int32_t TakeSelf();
  // The class a class reference names, checked against wanted.
  TClassSymbol& ResolveClassRef(const TClassSymbol& wanted);
  // A class method's Self: the class of the reference or of the object.
  TClassSymbol& SelfClass();
  // The method of a virtual call that the class of the object (or cls, for
  // a class method) runs, by slot.
  TFuncSymbol& Dispatch(int32_t self, TClassSymbol* cls);
  [[noreturn]] void NoBody(const TFuncSymbol& target);
  // Copies a value parameter of several slots into the parameter area.
  void CopyArgument(TDataExpr& arg, const TSymbol& type, int64_t to);
  // The block index an open array parameter receives (Null for an unset
  // dynamic array); a block outside the stack stops the run. A static
  // array's block follows its first slot.
  rtl::Variant ArrayReference(TDataExpr& arg, bool static_array);
  void CheckDepth(TStack& stack);
  [[noreturn]] void DepthExceeded();
  // Writes the arguments and the result's initial value into the frame
  // pushed at frame.
  void PassArgs(TStack& stack, int64_t frame);
  // The arguments when each is an Integer or a Float by value or a var
  // argument (the usual call of a calculation), without the look at each
  // one's other modes.
  void PassNumbers(TStack& stack, int64_t frame);
  void PassAnyArgs(TStack& stack, int64_t frame);
  // Runs the body; a raise in it is thrown unless the call hands it on.
  void RunBody(TProcedure& procedure);
  // A break or continue that left a body.
  [[noreturn]] void StrayCompletion(TCompletion completion);
  // Runs the call; the result (Empty for a procedure) goes to result_.
  void Call();
  // Call for a script function without Self (plain_): hands the result
  // slot (none for a procedure) to take before the frame is popped and
  // returns what take gives.
  template <typename Take>
  auto CallPlain(Take take);
  // The result read as an Integer or a Float (int32_t or double).
  template <typename T>
  T NumberResult();
  rtl::Variant EvalResult() {
    Call();
    return std::move(result_);
  }

  // How an argument reaches its parameter slot, decided once.
  // Data: a value of several slots, copied as its type lays it out.
  // ArrayRef: an array passed to an open array parameter, by the index
  // of its block, so the callee writes the caller's array.
  // Text: a String argument of a String parameter, stored without a
  // conversion.
  enum class TPassMode : uint8_t { Reference, Integer, Float, Value, Data, ArrayRef, Text };
  struct ArgPass {
    int32_t Addr;
    TPassMode Mode;
    TValueKind Kind;  // of the parameter
    bool StaticArray = false;  // ArrayRef: the argument is a static array
    // Text: the argument is a variable, copied where it lies into the
    // parameter's storage.
    bool FromVariable = false;
    const TSymbol* Type;
    ArgPass() : Value() {}
    // By Mode, one of them.
    union {
      // Integer: the argument, read as an operand.
      TIntOperand Value;
      // Float: the argument, read as an operand.
      TFloatOperand Number;
      // Reference: the argument's slot.
      TSlotAccess Variable;
    };
  };
  // Writes a Text argument into its parameter's slot.
  [[gnu::noinline]] void PassText(TStack& stack, const ArgPass& pass, TExpr& arg, int64_t slot);
  // The slot index a var argument (the arg-th) passes; a slot outside the
  // stack stops the run.
  int32_t ReferenceOf(TStack& stack, const ArgPass& pass, int64_t arg);
  // The whole result takes several slots (result_data_).
  bool composite_result_ = false;
  bool is_destructor_ = false;
  bool is_virtual_ = false;
  // Self is a class (its name), not an object.
  bool is_class_method_ = false;
  bool plain_ = false;
  // Every argument is passed as TPassMode::Integer, Float or Reference.
  bool number_args_ = false;
  // The parent (or, for a call statement, Exec) checks for a pending raise
  // after the call: a raise in the body returns as the completion does.
  bool hands_on_raise_ = false;
  std::vector<ArgPass> passes_;
  rtl::Variant result_;
  // The whole result when it takes several slots (result_ then holds the
  // slot at Addr), else the one slot Locate shows.
  TData result_data_;
  TProcedure* procedure_ = nullptr;  // the body when it is script code
  TProgram* root_ = nullptr;
  TDataSymbol* self_sym_ = nullptr;
  TDataSymbol* result_sym_ = nullptr;
  // The initial value of a base-typed result, else none.
  const rtl::Variant* result_default_ = nullptr;
  // A built-in's core on one Float (TFunctionPrototype::FloatCore), called
  // straight with the argument's value.
  double (*float_core_)(double) = nullptr;
  int32_t (*integer_core_)(double) = nullptr;
  // A built-in's core on two Floats, called straight with their values.
  double (*float_core_of_two_)(double, double) = nullptr;
  int32_t param_size_ = 0;
};

// left := right.
class TAssignExpr : public TExpr {
 public:
  TAssignExpr(TProgram& prog, TNodePos pos, std::unique_ptr<TDataExpr> left, TExprPtr right);
  TCompletion Exec() override;
  void Initialize() override;
  TExpr* Optimize() override;
  void TypeCheck() override;

  std::unique_ptr<TDataExpr> Left;
  TExprPtr Right;

 private:
  rtl::Variant& Target() { return target_.Get(Stack()); }
  // The Text store, apart from the numeric ones.
  [[gnu::noinline]] TCompletion StoreText();

  // Both sides of one numeric kind are stored without a conversion; an
  // Integer operator on the right is computed here, its operands read as
  // operands are. Texts are stored without a conversion too, a variable's
  // copied where it lies into the target's storage.
  enum class TStore : uint8_t { Converting, Integer, IntOperation, Float, FloatOperation, Text };
  // The flags and modes below go in the bytes the target's access leaves.
  [[no_unique_address]] TSlotAccess target_;
  TStore store_ = TStore::Converting;
  // A call on the right hands a raise on (TExpr::HandOnRaise).
  bool hands_on_raise_ = false;
  // The modes of the operands below.
  TIntOperand::Mode int_value_mode_ = TIntOperand::Mode::Expr;
  TIntOperand::Mode int_operand_mode_ = TIntOperand::Mode::Expr;
  TFloatOperand::Mode float_value_mode_ = TFloatOperand::Mode::Expr;
  TFloatOperand::Mode float_operand_mode_ = TFloatOperand::Mode::Expr;
  // Right, or for an operation its operands, as the store reads them: the
  // Integer ones or the Float ones, never both.
  template <class TOperand, class TFn>
  struct TOperands {
    typename TOperand::TPlace Value;  // Right, or its left operand for an operation
    typename TOperand::TPlace Operand;
    TFn Operation = nullptr;
  };
  union {
    TOperands<TIntOperand, TIntFn> ints_{};
    TOperands<TFloatOperand, TFloatFn> floats_;
    // Text: Right when it is a variable and the target a slot of the
    // running frame, so that nothing between the two reads moves either.
    TVarExpr* text_source_;
  };
  bool Raised() const { return hands_on_raise_ && Prog().RaisePending(); }
};

// v := v + e for an Integer or Float variable, in place.
class TIncrExpr : public TExpr {
 public:
  TIncrExpr(TProgram& prog, TNodePos pos, std::unique_ptr<TDataExpr> var, TExprPtr incr);
  TCompletion Exec() override;
  void Initialize() override;

  std::unique_ptr<TDataExpr> Var;
  TExprPtr Incr;
  // v := v + e reads v before e runs, as the assignment it stands for: e
  // may change v (a function that assigns it). Inc(v, e) and v := e + v
  // run e first.
  bool VarFirst = false;

 private:
  // Exec for a Float variable and increment, without a Variant between.
  TCompletion AddFloat();

  bool hands_on_raise_ = false;  // as TAssignExpr's
};

// s := s + e1 + e2 ... for a String variable: appends each part in place.
class TStringAppendExpr : public TExpr {
 public:
  TStringAppendExpr(TProgram& prog, TNodePos pos, std::unique_ptr<TDataExpr> var,
                    std::vector<TExprPtr> parts);
  TCompletion Exec() override;
  void Initialize() override;

  std::unique_ptr<TDataExpr> Var;
  std::vector<TExprPtr> Parts;
};

// --- operators ---

class TUnaryOpExpr : public TExpr {
 public:
  TUnaryOpExpr(TProgram& prog, TNodePos pos, TExprPtr expr) : TExpr(prog, pos), Expr(std::move(expr)) {}
  void Initialize() override { Expr->Initialize(); }
  TExpr* Optimize() override;

  TExprPtr Expr;
};

class TNegExpr : public TUnaryOpExpr {
 public:
  using TUnaryOpExpr::TUnaryOpExpr;
  rtl::Variant Eval() override;
  int32_t EvalInt() override;
  double EvalFloat() override;
  void TypeCheck() override;
};

class TNotExpr : public TUnaryOpExpr {
 public:
  using TUnaryOpExpr::TUnaryOpExpr;
  rtl::Variant Eval() override;
  bool EvalBool() override;
  void TypeCheck() override;
};

// Conversion to Float.
class TFloatExpr : public TUnaryOpExpr {
 public:
  TFloatExpr(TProgram& prog, TNodePos pos, TExprPtr expr);
  rtl::Variant Eval() override { return rtl::Variant(EvalFloat()); }
  double EvalFloat() override { return Expr->EvalFloat(); }
};

// Conversion to DateTime.
class TDateTimeExpr : public TUnaryOpExpr {
 public:
  TDateTimeExpr(TProgram& prog, TNodePos pos, TExprPtr expr);
  rtl::Variant Eval() override;
};

// Wraps e in a Float conversion when it is Integer-typed and target is the
// Float type.
void PromoteToFloat(TProgram& prog, const TSymbol* target, TExprPtr& e);

enum class TBinaryOp : uint8_t {
  Add, Sub, Mult, Divide, Div, Mod, And, Or, Xor,
  Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, Is, As, Index
};

class TBinaryOpExpr : public TExpr {
 public:
  TBinaryOpExpr(TProgram& prog, TNodePos pos, TBinaryOp op, TExprPtr left, TExprPtr right)
      : TExpr(prog, pos), Left(std::move(left)), Right(std::move(right)), Op(op) {}
  void Initialize() override {
    Left->Initialize();
    Right->Initialize();
  }
  TExpr* Optimize() override;

  TExprPtr Left;
  TExprPtr Right;
  // Last: a typed node's first small members fill the word it leaves.
  TBinaryOp Op;
};

// The value of the segment before, as the first operand of the next
// segment of a TChainExpr.
class TCarryExpr : public TExpr {
 public:
  TCarryExpr(TProgram& prog, const TExpr& segment);
  // Read once per evaluation of its segment, right after it is set (the
  // leftmost operand goes first), so it may hand the value over.
  rtl::Variant Eval() override { return std::move(Value); }
  int32_t EvalInt() override { return Value.AsInteger(); }
  double EvalFloat() override { return Value.AsFloat(); }
  bool EvalBool() override { return Value.AsBoolean(); }
  std::string EvalStr() override { return rtl::VarToStr(Eval()); }

  rtl::Variant Value;
};

// A long chain of one level's left-associated operators (a + b + c + ...,
// a generated table or formula) cut into segments of a bounded height, each
// starting with the value of the one before: evaluating, optimising and
// freeing the chain recurse as deep as one segment, not once per term.
class TChainExpr : public TExpr {
 public:
  static constexpr int kSegmentTerms = 64;

  TChainExpr(TProgram& prog, TNodePos pos) : TExpr(prog, pos) {}
  // Ends a segment; returns the carry that starts the next one.
  TExprPtr Continue(TExprPtr segment);
  // The last segment: the chain then yields its value.
  void Finish(TExprPtr segment);

  rtl::Variant Eval() override;
  int32_t EvalInt() override { return Last().EvalInt(); }
  double EvalFloat() override { return Last().EvalFloat(); }
  bool EvalBool() override { return Last().EvalBool(); }
  std::string EvalStr() override { return Last().EvalStr(); }
  void Initialize() override;
  TExpr* Optimize() override;

 private:
  // Evaluates the segments before the last into their carries.
  TExpr& Last();

  std::vector<TExprPtr> segments_;
  std::vector<TCarryExpr*> carries_;  // carries_[i] starts segment i + 1
};

// The operation of an Integer arithmetic node or comparison (its operands
// are its Left and Right; a comparison yields 1 or 0), or none for other
// nodes.
TIntFn IntOperation(TExpr& e);

// The operation of a Float arithmetic node (its operands are its Left and
// Right), or none for other nodes.
TFloatFn FloatOperation(TExpr& e);

// Builds the checked node of a binary operator: the type rules of the
// operator decide the result type and the node that computes it.
TExprPtr MakeBinaryOp(TProgram& prog, TNodePos pos, TBinaryOp op, TExprPtr left, TExprPtr right);

// s[i], one character of a string.
class TStringArrayOpExpr : public TBinaryOpExpr {
 public:
  TStringArrayOpExpr(TProgram& prog, TNodePos pos, TExprPtr str, TExprPtr index);
  rtl::Variant Eval() override { return rtl::Variant(EvalStr()); }
  std::string EvalStr() override;
  TExpr* Optimize() override;
  void TypeCheck() override;
};

// s[i] := c.
class TStringArraySetExpr : public TExpr {
 public:
  TStringArraySetExpr(TProgram& prog, TNodePos pos, std::unique_ptr<TDataExpr> str, TExprPtr index,
                      TExprPtr value);
  TCompletion Exec() override;
  void Initialize() override;
  void TypeCheck() override;

  std::unique_ptr<TDataExpr> StringExpr;
  TExprPtr IndexExpr;
  TExprPtr ValueExpr;
};

}  // namespace cs
