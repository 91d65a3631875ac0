// The expression tree of a compiled page and the data items it names:
// constants, variables, array elements and function calls (statements and
// operators are calls too). A call node binds and runs its function, checks
// the engine's stop flag, deadline and step budget, and turns failures into
// run-time messages at its own position.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "pagescript/pgerrors.h"
#include "pagescript/pgtypes.h"
#include "pagescript/pgvalue.h"
#include "platform/rtl/arena.h"
#include "platform/rtl/floatmath.h"

namespace pgs {

class TScriptContext;

// A named value in the engine's variable list.
class TDataItem {
 public:
  explicit TDataItem(std::string name) : Name(UpperName(name)) {}
  virtual ~TDataItem() = default;
  virtual void Reset() {}
  virtual void SetValue(Value v) { (void)v; }
  virtual bool IsConstant() const { return false; }
  // Not defined while its type has the VOID bit.
  bool Defined() const { return !(Type & tsVoid); }

  std::string Name;
  TTypeSet Type = tsVoid;
  bool HostGlobal = false;  // a host variable that survives compilations
  Value value;
};

class TConstant : public TDataItem {
 public:
  TConstant(std::string name, Value v) : TDataItem(std::move(name)) { SetValue(std::move(v)); }
  void SetValue(Value v) override {
    Type = TypeOf(v);
    value = std::move(v);
  }
  bool IsConstant() const override { return true; }
};

class TVariable : public TDataItem {
 public:
  explicit TVariable(std::string name) : TDataItem(std::move(name)) { Type = tsVar | tsVoid; }
  void SetValue(Value v) override {
    Type = TypeOf(v) | tsVar;
    value = std::move(v);
  }
  void Reset() override {
    value.Clear();
    Type = tsVar | tsVoid;
  }
};

using rtl::TNodeArena;

class TFuncExpr;
class TArrayExpr;

// An operand of a fused node, looked up when the node is planned: an
// integer constant (or the length of a text constant), a variable's item,
// a fused integer call, or an element of an integer array whose indexes
// are such operands.
struct TFusedOperand {
  enum Kind : uint8_t { kConst, kVar, kCall, kElement };
  Kind kind = kConst;
  int32_t constant = 0;
  TDataItem* item = nullptr;
  const TFuncExpr* call = nullptr;
  const TArrayExpr* element = nullptr;
};

class TExpr {
 public:
  enum Kind : uint8_t { kConst, kVar, kArrayElement, kCall };

  // Nodes live on the heap or, with new (arena), in a tree's arena; delete
  // runs the destructor either way and frees heap nodes only.
  static void* operator new(size_t size);
  static void* operator new(size_t size, TNodeArena& arena);
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, TNodeArena& arena) noexcept;

  TExpr(Kind kind, TScriptContext* script, const TScriptPos& pos)
      : Pos(pos), Script(script), kind_(kind) {}
  virtual ~TExpr() = default;
  TExpr(const TExpr&) = delete;
  TExpr& operator=(const TExpr&) = delete;

  virtual TTypeSet GetType() const = 0;
  virtual void Eval(Value& result) = 0;
  // Variables and elements take a value; anything else raises ERTE.
  virtual void Assign(Value v);

  Kind kind() const { return kind_; }
  // The type set an argument shows to binding: its type, plus VAR for a
  // variable, VAR and ARRAY for an element, FUNC for a call.
  TTypeSet ActualType() const;
  // Call and element nodes on the longest path down, this one included.
  int Height() const { return height_; }
  // The variable's or function's name (upper case); empty for a constant.
  // Read from the item or function the node names, which outlive it, so
  // a node carries no copy.
  const std::string& Name() const;

  TScriptPos Pos;
  TScriptContext* Script;

 protected:
  void GrowHeight(int child_height) {
    if (child_height + 1 > height_) height_ = child_height + 1;
  }

 private:
  Kind kind_;
  int height_ = 0;
};

class TConstExpr : public TExpr {
 public:
  TConstExpr(Value v, const TScriptPos& pos);
  // An empty constant, to be filled later.
  explicit TConstExpr(const TScriptPos& pos) : TExpr(kConst, nullptr, pos) {}
  TTypeSet GetType() const override { return TypeOf(Read()); }
  void Eval(Value& result) override { result = Read(); }

  // What the constant holds: its own value, or, for an argument slot that
  // reads a variable in place, the variable's.
  const Value& Read() const { return InPlace != nullptr ? *InPlace : value; }
  // Whether the function may take the value instead of copying it.
  bool Owned() const { return Temporary && InPlace == nullptr; }

  Value value;
  // A call's argument slot, filled before and cleared after the call: the
  // function may take its value instead of copying it.
  bool Temporary = false;
  // Set for one call of a function that only reads its arguments: the
  // variable's value, read where it stands instead of copied into the slot.
  const Value* InPlace = nullptr;
};

class TVarExpr : public TExpr {
 public:
  TVarExpr(TScriptContext& script, const TScriptPos& pos, TDataItem& item)
      : TVarExpr(kVar, script, pos, item) {}
  TTypeSet GetType() const override { return item_.Type; }
  void Eval(Value& result) override;
  void Assign(Value v) override;
  TDataItem& Item() const { return item_; }

 protected:
  TVarExpr(Kind kind, TScriptContext& script, const TScriptPos& pos, TDataItem& item)
      : TExpr(kind, &script, pos), item_(item) {}

 private:
  TDataItem& item_;
};

class TArrayExpr : public TVarExpr {
 public:
  TArrayExpr(TScriptContext& script, const TScriptPos& pos, TDataItem& item)
      : TVarExpr(kArrayElement, script, pos, item) {}
  void AddIndex(std::unique_ptr<TExpr> index);
  void Eval(Value& result) override;
  void Assign(Value v) override;
  const std::vector<std::unique_ptr<TExpr>>& Indexes() const { return indexes_; }

  // For kernels: plans the indexes as fused operands (false when one is
  // not an integer operand kernels read); then FusedOffset gives the
  // element's offset while the variable holds an array of element_type of
  // as many dimensions and the indexes are in bounds, else false.
  bool PlanFused();
  bool FusedOffset(size_t& offset, TTypeSet element_type = tsInteger) const;
  const TFusedOperand& FusedIndex(size_t d) const { return index_operands_[d]; }
  static constexpr size_t kMaxFusedIndexes = 3;

 private:
  // The element's offset after the checks shared by reading and writing.
  size_t ElementOffset();

  std::vector<std::unique_ptr<TExpr>> indexes_;
  std::vector<int32_t> index_values_;
  TFusedOperand index_operands_[kMaxFusedIndexes];
};

// A call's arguments, which it owns: up to two (most calls) inside the
// node, more in an array of their own, so a tree of operators makes no
// allocation per call for them.
class TCallArgs {
 public:
  TCallArgs() = default;
  ~TCallArgs();
  TCallArgs(const TCallArgs&) = delete;
  TCallArgs& operator=(const TCallArgs&) = delete;

  size_t size() const { return size_; }
  TExpr* operator[](size_t index) const { return data()[index]; }
  TExpr* const* begin() const { return data(); }
  TExpr* const* end() const { return data() + size_; }
  void Insert(size_t index, std::unique_ptr<TExpr> e);

 private:
  static constexpr uint32_t kInline = 2;
  TExpr* const* data() const { return capacity_ > kInline ? outside_ : inside_; }
  TExpr** data() { return capacity_ > kInline ? outside_ : inside_; }

  union {
    TExpr* inside_[kInline];
    TExpr** outside_;
  };
  uint32_t size_ = 0;
  uint32_t capacity_ = kInline;
};

// What a call node makes for itself once it first runs (its binding, its
// fused plan, its argument slots): in the arena of the node's tree (its
// Later one), so that a page's first run makes them without a heap
// allocation each and later runs find them in the order the page runs; on
// the heap for a node made outside an arena. Make takes that arena, null
// for the heap; Drop any arena for the one, null for the heap.
template <typename T>
class TNodePart {
 public:
  TNodePart() = default;
  TNodePart(const TNodePart&) = delete;
  TNodePart& operator=(const TNodePart&) = delete;
  explicit operator bool() const { return part_ != nullptr; }
  T* get() const { return part_; }
  T* operator->() const { return part_; }
  T& operator*() const { return *part_; }
  template <typename... Args>
  T& Make(TNodeArena* arena, Args&&... args) {
    part_ = arena != nullptr ? ::new (arena->Allocate(sizeof(T))) T(std::forward<Args>(args)...)
                             : new T(std::forward<Args>(args)...);
    return *part_;
  }
  // The part, made on first use.
  T& Need(TNodeArena* arena) { return part_ != nullptr ? *part_ : Make(arena); }
  // The part, or an empty one where the node made none.
  const T& OrEmpty() const { return part_ != nullptr ? *part_ : kEmpty; }
  void Drop(TNodeArena* arena) {
    if (part_ == nullptr) return;
    if (arena != nullptr)
      part_->~T();
    else
      delete part_;
    part_ = nullptr;
  }

 private:
  static inline const T kEmpty{};
  T* part_ = nullptr;
};

// The memory of a part's lists: in the part's arena, released with it
// (null: the heap).
template <typename T>
struct TPartAllocator {
  using value_type = T;
  TPartAllocator() = default;
  explicit TPartAllocator(TNodeArena* a) : arena(a) {}
  template <typename U>
  TPartAllocator(const TPartAllocator<U>& other) : arena(other.arena) {}
  T* allocate(size_t n) {
    return arena != nullptr ? static_cast<T*>(arena->Allocate(n * sizeof(T))) : std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) {
    if (arena == nullptr) std::allocator<T>().deallocate(p, n);
  }
  bool operator==(const TPartAllocator& other) const { return arena == other.arena; }
  TNodeArena* arena = nullptr;
};
template <typename T>
using TPartList = std::vector<T, TPartAllocator<T>>;

// What a statement's function keeps on its call node between runs (a
// loop's collected body and compiled passes), freed with the node.
class TNodePlan {
 public:
  virtual ~TNodePlan() = default;
};

class TFuncExpr : public TExpr {
 public:
  // Looks the function up; a name no function has stops the compilation
  // with "Function %s is not defined".
  TFuncExpr(TScriptContext& script, const TScriptPos& pos, std::string_view name);
  // A call of a function the caller has looked up already.
  TFuncExpr(TScriptContext& script, const TScriptPos& pos, TFunction& function);
  ~TFuncExpr() override;

  void AddArg(std::unique_ptr<TExpr> e);
  void InsertArg(int index, std::unique_ptr<TExpr> e);
  TTypeSet GetType() const override { return function_->ResultType(); }
  void Eval(Value& result) override;

  // The arena for the nodes below this one; made on first use. The parser
  // gives the root of each tree one.
  TNodeArena& OwnArena();

  TFunction& Function() const { return *function_; }
  // The function's plan kept on this node (see TFunction::EvalAt); null
  // until it keeps one.
  TNodePlan* KeptPlan() const { return binding_ ? binding_->kept_plan.get() : nullptr; }
  void KeepPlan(std::unique_ptr<TNodePlan> plan) {
    if (!binding_) binding_.Make(PartsArena(), PartsArena());
    binding_->kept_plan = std::move(plan);
  }
  int ArgCount() const { return static_cast<int>(args_.size()); }
  TExpr& Arg(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= args_.size()) throw std::out_of_range("argument index");
    return *args_[static_cast<size_t>(index)];
  }
  // The fused walk for loops and blocks: a statement (Set, inc, dec) or a
  // condition (an integer comparison) computed without evaluating the
  // node. False, before anything changed, when the node is not of such a
  // shape, its values are not the integers it takes, or the run is watched;
  // the caller then evaluates the node. A Set from a call of another
  // function runs the call as a node and never declines.
  // (Inline in pgcontext.h, which knows the engine.)
  bool FusedStatement();
  bool FusedCondition(bool& out);
  // For loops that run whole passes through kernels (the caller checks
  // that the run is unwatched, and sets the run position from FusedPos
  // before anything else may read it): plans the node if its first Eval
  // has not, and runs a kernel alone.
  void PlanOnce() {
    if (direct_ == kUnplanned) Plan();
  }
  bool HasStoreKernel() const { return store_kernel_ != nullptr; }
  bool HasCompareKernel() const { return compare_kernel_ != nullptr; }
  bool RunStoreKernel() { return store_kernel_(*this); }
  bool RunCompareKernel(bool& out) { return compare_kernel_(*this, out); }
  // Null when the kernel runs nodes, which leave the run position
  // themselves (and may run any function).
  const TScriptPos* FusedPos() const { return fused_pos_; }
  // For a Set from a call: runs the call as a node, without looking it up
  // or dispatching on its kind again.
  void EvalSourceCall(Value& v) { source_call_->TFuncExpr::Eval(v); }

  // For a loop's compiled call steps, which evaluate the arguments
  // themselves while nothing watches or counts the nodes. PrepareForSteps
  // makes the slots (on the first call). BindForSteps binds for the
  // arguments' types now, as a call would; true when every argument but
  // the constants is evaluated into its slot. RunForSteps runs the function
  // on the slots as a call would, a failure reported at the call.
  void PrepareForSteps() {
    if (!prepared_) PrepareSlots();
  }
  bool BindForSteps();
  // The slot of argument j, made on first use.
  TConstExpr& Slot(int j) const;
  // Inline: a loop's call step runs it on every pass.
  void RunForSteps(Value& result) {
    if (running_) return StepsReentered();
    running_ = true;
    try {
      if (!result.IsEmpty()) result.Clear();
      function_->RunAt(*this, pattern_, binding_->call_args, result);
      CheckResult(*function_, result);
    } catch (...) {
      StepsFailed();
    }
    running_ = false;
  }
  // For a Set from a call: stores the call's value as the Set would.
  void StoreCallResult(Value& v);
  // For a Set of the append shape (s := s + e1 + ...) whose texts are
  // computed already: appends them to s as AppendInPlace would, charged as
  // its buffer grows; false, before anything changed, for another Set or
  // a text past the string size limit.
  bool AppendComputed(const std::string* const* texts, int count);
  // For an operator whose last argument is a call that gave second: the
  // rest of the operator, as it runs when the call's value is not a plain
  // integer, a failure reported at the operator.
  void FinishOperator(Value& first, Value& second, Value& result);
  // Runs body as the node's function runs within its Eval, a failure
  // reported at the node: for a loop whose compiled steps hand it the rest
  // of its passes.
  void RunAsNode(const std::function<void()>& body);

  using TFusedOperand = pgs::TFusedOperand;
  const TFusedOperand& FusedOperand(int j) const { return Fused().operands[j]; }
  TDataItem& FusedTarget() const { return *Fused().operands[0].item; }
  // The integer of a fused integer call; false when its values are not the
  // ones it takes or an operation would raise.
  bool FusedInt(int32_t& out) const { return int_kernel_(*this, out); }
  // Plans a as a fused integer operand into out; false when it is none.
  static bool PlanOperandOf(TExpr& a, TFusedOperand& out);

  // A number of a fused arithmetic call over integers and floats: + - * of
  // two integers wrap to an integer, anything with a float (and /) gives a
  // float; Round and Trunc give an integer, the other numeric built-ins a
  // float. False when a value is not a number or a result would raise.
  struct TNumber {
    bool real;
    int32_t i;
    double f;
    double AsFloat() const { return real ? f : i; }
  };
  // An operand of such a call: an integer operand, a float constant, a
  // variable holding either, or a fused arithmetic call.
  struct TNumberOperand {
    enum Kind : uint8_t { kInteger, kReal, kVar, kCall };
    Kind kind = kInteger;
    TFusedOperand integer;
    double real = 0;
    const TDataItem* item = nullptr;
    const TFuncExpr* call = nullptr;
  };
  bool FusedNumber(TNumber& out) const;
  // Plans a as such an operand into out; false when it is none.
  static bool PlanNumberOperandOf(TExpr& a, TNumberOperand& out) { return PlanNumberOperand(a, out); }
  // Plans this call as a fused arithmetic call (FusedNumber).
  bool PlanFusedNumber();
  const TFuncExpr& NumberSource() const { return *source_call_; }
  // A Set from a call (FusedPos null): the call; null for the other Set
  // whose FusedPos is null, an append its nodes run.
  TFuncExpr* SourceCall() const { return source_call_; }
  // The operator and operands of a fused arithmetic call; kNumberFunction:
  // a numeric built-in (Function().NumberFunc) of one operand or two;
  // kNumberNegate: the unary minus of one operand.
  enum TNumberOp : uint8_t {
    kNoNumber, kNumberAdd, kNumberSub, kNumberMul, kNumberDivide, kNumberFunction,
    kNumberNegate,
  };
  TNumberOp NumberOp() const { return number_op_; }
  const TNumberOperand& NumberOperand(int j) const { return Numbers().operands[j]; }
  // kNumberFunction: the function binds only a float where its operand j,
  // a variable or element, holds an integer (the node reports that).
  bool FloatArgumentOnly(int j) const { return (float_arguments_ >> j) & 1; }
  // A Set whose kernel computes such a call.
  bool IsNumberStore() const;
  // A Set of a text constant into a variable.
  bool IsTextSet() const;
  // A comparison whose kernel compares two texts: text constants, variables
  // and elements of text arrays (FusedOperand kConst, kVar, kElement); the
  // constant's text is its argument's. The loops' steps compile it apart.
  bool IsTextComparison() const { return text_comparison_; }
  // A Set of an array element from a fused arithmetic call (its operand
  // NumberOperand(1)), or of a boolean variable from a boolean constant or
  // a comparison with a compare kernel (BoolSource).
  bool IsElementNumberStore() const;
  bool IsBoolStore() const;
  TFuncExpr* BoolSource() const { return source_call_; }

  // s := s + e1 + e2 ... whose e are text constants, variables and such
  // concatenations: the texts it appends, left to right (a constant's text,
  // or the variable whose text it reads). Empty for any other node.
  struct TAppendPiece {
    const std::string* constant;
    const TDataItem* item;
  };
  const std::vector<TAppendPiece>& AppendPieces() const { return Fused().append_pieces; }
  // Whether such an append, its variable holding no text, has an integer
  // kernel (x := x + y).
  bool AppendHasIntegerKernel() const { return Fused().append_integer_kernel != nullptr; }

  // Whether this call or any call below it runs a function of module.
  bool UsesModule(const void* module) const;

  // Calls f(address, size) for each piece of memory the node made for
  // itself once it ran (binding, slots, plans), which a run of it reads
  // beside the node: for a runner that fetches them ahead.
  template <typename F>
  void ForEachPart(F&& f) const {
    if (binding_) {
      f(binding_.get(), sizeof(TCallBinding));
      if (!binding_->evaluated.empty())
        f(binding_->evaluated.data(), binding_->evaluated.size() * sizeof(TArgPlan));
      for (const auto& slot : binding_->slots)
        if (slot) f(slot.get(), sizeof(TConstExpr));
    }
    if (fused_plan_) f(fused_plan_.get(), sizeof(TFusedPlan));
    if (number_plan_) f(number_plan_.get(), sizeof(TNumberPlan));
  }

 private:
  void Call(Value& result);
  // RunForSteps' failures, reported at the call as its node reports them
  // (the first with the exception being handled).
  [[gnu::noinline]] void StepsFailed();
  [[gnu::noinline]] void StepsReentered();
  void PrepareSlots();
  // Where the node's parts go: its tree's Later arena; null for a node on
  // the heap.
  TNodeArena* PartsArena() const {
    TNodeArena* arena = rtl::ArenaOf(this);
    return arena != nullptr ? &arena->Later() : nullptr;
  }
  // Picks the pattern for the arguments' actual types and plans which of
  // them are evaluated into their slots.
  void Bind();
  // Whether evaluating e may change no variable: constants, variables and
  // integer arithmetic on them.
  static bool ChangesNothing(const TExpr& e);
  void EvalInto(TExpr& arg, Value& v);
  // Fills the slot of each evaluated argument, in order.
  void EvalArguments();
  // A call bound to arguments that are constants, variables passed by
  // value and integer operators, while each variable holds a defined
  // integer of the type it was bound at and each operator's kernel computes
  // it unwatched: the integers go straight into the slots, with no
  // re-binding and nothing to release after. False, before anything ran,
  // otherwise.
  bool CallWithIntegers(Value& result);
  // Runs the function on the filled slots, the call marked running.
  void RunFilled(Value& result);
  // The function's FastOp computed here on the bound arguments; false when
  // their values are not the plain ones it takes, and Eval must run.
  bool ComputeFast(Value& result);
  // + - * with a float among two numbers, bound: false when the result
  // is not finite, and the function raises.
  bool ComputeFloat(const Value& a, const Value& b, Value& result) const;
  // Text + text, bound: the texts joined, within the string size limit.
  bool AddTexts(Value& result);
  // Core operators on plain integers (and length of a string) straight
  // from their arguments, without slots or binding: false, before anything
  // ran, when the values are not those, and Call must run.
  bool EvalDirect(Value& result);
  // The rest of a call of two arguments whose values EvalDirect computed:
  // bound, put into the slots and run as Call would run them.
  void CallEvaluated(Value& first, Value& second, Value& result);
  // Binds again when a variable or element argument changed type.
  void BindIfChanged();
  // Runs the function on the bound arguments and checks its result.
  void RunBound(Value& result);
  bool DirectShape() const;
  // s := s + e1 + e2 ..., concatenations right of s included, where no
  // e reads s: the texts are appended to s in place. checked gets the
  // variables and elements among the e, whose types AppendInPlace checks.
  bool AppendShape(std::vector<TExpr*>* checked = nullptr) const;
  // Integer fusion: a tree of core integer operators (+ - * div mod and
  // length, with a comparison, a Set, inc or dec on top) over variables and
  // constants is computed by kernels picked for its operators and operand
  // kinds, without a call node's checks on each inner node. Only where
  // nothing counts or watches the nodes (no step budget, no debugger); a
  // kernel answers false, before anything changed, when a value is not the
  // integer (or text) it takes or an operation would raise, and the
  // node-by-node path runs and reports. A Set from any other call has a
  // kernel too: the call runs as a node, the Set's own checks do not.
  void Plan();
  void PlanFused();
  bool PlanFusedInt();
  // Plans a unary minus as a fused arithmetic call (kNumberNegate).
  bool PlanNegate();
  // Plans the text comparison kernel (IsTextComparison) for a comparison
  // whose integer operands did not plan.
  void PlanTextComparison();
  // A Set's boolean constant or comparison with a compare kernel.
  bool PlanBoolSource();
  static bool PlanNumberOperand(TExpr& a, TNumberOperand& out);
  bool PlanOperand(int j);
  bool EvalFused(Value& result);
  // Plans the text append kernel of a Set of the append shape whose texts
  // are all constants and variables; false when one is not.
  bool PlanAppend();
  // The kernel: the texts appended in place while the variable and every
  // text read hold defined texts, nobody watches the variable and the
  // text's buffer takes them within the string size limit; else false,
  // before anything changed, and the node grows it and reports. With a
  // number in the variable, the integer kernel.
  static bool AppendKernel(TFuncExpr& node);
  // The kernel of an append whose texts include calls or elements: the
  // append as the Set node runs it (AppendInPlace), without the node's own
  // checks; false, before anything ran, where AppendInPlace declines.
  static bool AppendNodesKernel(TFuncExpr& node);
  // Runs a Set of the append shape: false, before anything ran, when a
  // value is not of the type the shape takes. A value that turns out not
  // to be a text (a function's empty result) is computed the general way.
  bool AppendInPlace();
  // Charges what the appended text's buffer grew by since it held capacity.
  void ChargeAppendGrowth(const std::string& text, size_t capacity);
  // Evaluates e as its nodes would, its text appended to text: true, or
  // false with its value in other and text as before e. The text of the
  // left-most operands (spine) begins with s's original characters.
  bool AppendValue(TExpr& e, std::string& text, bool spine, size_t original, Value& other);

  TFunction* function_;
  // Declared before the arguments, so it is released after them.
  std::unique_ptr<TNodeArena> arena_;
  TCallArgs args_;
  struct TArgPlan {
    TExpr* arg;
    TConstExpr* slot;
    // A variable the function may read in place (no code runs between
    // its turn and the call); it is copied when it holds no text.
    bool in_place;
    // The argument's type at the binding.
    TTypeSet bound;
  };
  // Slot texts up to this capacity are kept between calls.
  static constexpr size_t kKeptSlotText = 256;
  // The variable and element arguments, with the type they were bound at.
  struct TChangingArg {
    TExpr* arg;
    TTypeSet bound;
  };
  // What a call needs only once it runs, made with the slots (on the
  // first run) or when its function keeps a plan: a node that never runs
  // holds none of it.
  struct TCallBinding {
    explicit TCallBinding(TNodeArena* arena) : evaluated(TPartAllocator<TArgPlan>(arena)),
        slots(TPartAllocator<std::unique_ptr<TConstExpr>>(arena)), changing_args(TPartAllocator<TChangingArg>(arena)) {}
    // The function's plan (KeptPlan); first, so it is released after the
    // slots.
    std::unique_ptr<TNodePlan> kept_plan;
    // The binding of the last call, reused while the actual types stay.
    TTypes actual, chosen;
    // What the function receives: an argument itself, or its slot holding
    // the value evaluated before the call.
    TArgList call_args;
    // The arguments evaluated into their slots before each call; the
    // others are passed themselves.
    TPartList<TArgPlan> evaluated;
    TPartList<std::unique_ptr<TConstExpr>> slots;
    TPartList<TChangingArg> changing_args;
    // The variables and elements an append reads (AppendShape).
    std::vector<TExpr*> append_checked;
  };
  TNodePart<TCallBinding> binding_;
  bool prepared_ = false;  // slots made for the current arguments
  // The binding takes the shape CallWithIntegers runs.
  bool integer_args_ = false;
  bool append_shape_ = false;       // a SET of the shape AppendInPlace takes
  TFastOp fast_op_ = TFastOp::kNone;  // the function's, where the shape fits
  bool running_ = false;
  enum : uint8_t { kUnplanned, kDirect, kGeneric } direct_ = kUnplanned;
  using TIntKernel = bool (*)(const TFuncExpr& node, int32_t& out);
  using TCompareKernel = bool (*)(const TFuncExpr& node, bool& out);
  using TStoreKernel = bool (*)(TFuncExpr& node);
  TIntKernel int_kernel_ = nullptr;
  TCompareKernel compare_kernel_ = nullptr;
  TStoreKernel store_kernel_ = nullptr;
  TFuncExpr* source_call_ = nullptr;  // a Set from a call: the call
  // Beside the small fields below, so they share one word.
  int pattern_ = -1;  // of the last call's binding
  TNumberOp number_op_ = kNoNumber;
  uint8_t float_arguments_ = 0;  // FloatArgumentOnly, a bit per operand
  bool fused_ = false;
  bool text_comparison_ = false;
  // What planning found for the fused forms, made when a node first
  // plans one: a node that never runs, or runs none, holds none of it.
  struct TFusedPlan {
    TFusedOperand operands[2];
    std::vector<TAppendPiece> append_pieces;
    TStoreKernel append_integer_kernel = nullptr;
  };
  // The operands of a fused arithmetic call, made apart from the rest of
  // the plan: most fused calls are integer ones, which need none.
  struct TNumberPlan {
    TNumberOperand operands[2];
  };
  const TFusedPlan& Fused() const { return fused_plan_.OrEmpty(); }
  TFusedPlan& MutableFused() { return fused_plan_.Need(PartsArena()); }
  TNodePart<TFusedPlan> fused_plan_;
  const TNumberPlan& Numbers() const { return number_plan_.OrEmpty(); }
  TNumberPlan& MutableNumbers() { return number_plan_.Need(PartsArena()); }
  TNodePart<TNumberPlan> number_plan_;
  // Where the node-by-node path leaves the run position: the last call or
  // variable it visits; null for a Set from a call, whose call leaves it.
  const TScriptPos* fused_pos_ = nullptr;
};

inline const std::string& TExpr::Name() const {
  static const std::string kNone;
  switch (kind_) {
    case kVar:
    case kArrayElement: return static_cast<const TVarExpr*>(this)->Item().Name;
    case kCall: return static_cast<const TFuncExpr*>(this)->Function().Name();
    case kConst: break;
  }
  return kNone;
}

inline TTypeSet TExpr::ActualType() const {
  switch (kind_) {
    case kVar: return static_cast<const TVarExpr*>(this)->Item().Type | tsVar;
    case kArrayElement: return static_cast<const TVarExpr*>(this)->Item().Type | tsVar | tsArray;
    case kCall: return static_cast<const TFuncExpr*>(this)->Function().ResultType() | tsFunc;
    case kConst: break;
  }
  return TypeOf(static_cast<const TConstExpr*>(this)->value);
}

// Whether two texts hold the same bytes. Texts of other sizes never do,
// and most others differ in their first byte; a short rest (the usual
// text compared with a literal) is compared without a library call.
[[gnu::always_inline]] inline bool SameBytes(const std::string& a, const std::string& b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n == 0) return true;
  const char *x = a.data(), *y = b.data();
  if (x[0] != y[0]) return false;
  if (n > 16) return std::memcmp(x, y, n) == 0;
  for (size_t i = 1; i < n; ++i)
    if (x[i] != y[i]) return false;
  return true;
}

// Up to so many bytes pushed onto a text one by one cost less than the
// library's call that grows it at once.
inline constexpr size_t kPushedBytes = 4;

// Appends piece to text, which has room for it: a short piece byte by
// byte through inline code, no library call. (piece may be text itself:
// within its capacity text's bytes stay where they are.)
[[gnu::always_inline]] inline void AppendWithin(std::string& text, const std::string& piece) {
  const size_t n = piece.size();
  if (n > kPushedBytes) {
    text.append(piece);
    return;
  }
  const char* from = piece.data();
  for (size_t i = 0; i < n; ++i) text.push_back(from[i]);
}

// Makes text size bytes long within its capacity, the bytes past its old
// length for the caller to write: shrinking and a short growth inline,
// without the library's fill.
[[gnu::always_inline]] inline void SetLengthWithin(std::string& text, size_t size) {
  const size_t old = text.size();
  if (size <= old) {
    text.erase(size);
    return;
  }
  if (size - old > kPushedBytes) {
    text.resize(size);
    return;
  }
  for (size_t i = old; i < size; ++i) text.push_back('\0');
}

// Two texts as the comparison operators compare them: byte by byte, as
// unsigned characters (the code page's order, capitals apart).
template <TFastOp kOp>
inline bool CompareTexts(const std::string& a, const std::string& b) {
  if constexpr (kOp == TFastOp::kEqual) return SameBytes(a, b);
  if constexpr (kOp == TFastOp::kUnEqual) return !SameBytes(a, b);
  const int c = a.compare(b);
  if constexpr (kOp == TFastOp::kLess) return c < 0;
  if constexpr (kOp == TFastOp::kGreater) return c > 0;
  if constexpr (kOp == TFastOp::kEqual) return c == 0;
  if constexpr (kOp == TFastOp::kUnEqual) return c != 0;
  if constexpr (kOp == TFastOp::kLessEqual) return c <= 0;
  if constexpr (kOp == TFastOp::kGreaterEqual) return c >= 0;
}

// Round and Trunc of x as the functions compute them; false where they
// raise (a result beyond 64 bits, or no number).
inline bool IntegerFunction(TNumberFunc f, double x, int32_t& out) {
  return f == TNumberFunc::kRound ? rtl::TryRound(x, out) : rtl::TryTrunc(x, out);
}

// The other numeric built-ins of x as the functions compute them; false,
// out unchanged, for a result that is no finite number (where they raise,
// or pass on an infinity the steps leave to them).
inline bool FloatFunction(TNumberFunc f, double x, double& out) {
  double r;
  switch (f) {
    case TNumberFunc::kAbs: r = std::fabs(x); break;
    case TNumberFunc::kInt: r = std::trunc(x); break;
    case TNumberFunc::kFrac: r = x - std::trunc(x); break;
    case TNumberFunc::kSqr: r = x * x; break;
    case TNumberFunc::kSin: r = std::sin(x); break;
    case TNumberFunc::kCos: r = std::cos(x); break;
    case TNumberFunc::kTan: r = std::tan(x); break;
    case TNumberFunc::kExp: r = std::exp(x); break;
    case TNumberFunc::kLn: r = std::log(x); break;
    default: r = std::sqrt(x); break;
  }
  if (!std::isfinite(r)) return false;
  out = r;
  return true;
}

// Power (of x to y) and LogN (of y to the base x) as the functions compute
// them; false, out unchanged, where they raise or give no finite number
// (LogN's logarithms are checked apart, as the function checks them).
inline bool FloatFunction(TNumberFunc f, double x, double y, double& out) {
  double r;
  if (f == TNumberFunc::kPower) {
    r = std::pow(x, y);
  } else {
    const double ln_base = std::log(x), ln_y = std::log(y);
    if (!std::isfinite(ln_base) || !std::isfinite(ln_y)) return false;
    r = ln_y / ln_base;
  }
  if (!std::isfinite(r)) return false;
  out = r;
  return true;
}

// The last call or variable node a left-to-right walk of e visits (calls
// before their arguments): where the run position stands after e; null
// when e is a constant.
const TScriptPos* LastVisited(const TExpr& e);

// The generic call: binds args against fn's patterns, evaluates value
// arguments into constants, runs fn and checks its result. Type and
// argument lists come from the engine's pools.
void CallFunction(TScriptContext& script, TFunction& fn, TArgList& args, Value& result);

// Values a host may hand in as host variables, and how they become script
// values: small integers widen, single floats, currency and dates become
// floats, other kinds become empty.
struct TCurrency {
  int64_t scaled;  // units of 1/10000
};
struct TDateTimeValue {
  double days;  // since 30.12.1899
};
using HostValue = std::variant<std::monostate, int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t,
                               uint64_t, float, double, bool, std::string, TCurrency, TDateTimeValue, Value,
                               rtl::Variant>;
Value NormalizeValue(const HostValue& v);

// The tree in call notation: SCRIPT(SEND('a'#13#10),SET(X,1)).
std::string DumpTree(const TExpr& e);

}  // namespace pgs
