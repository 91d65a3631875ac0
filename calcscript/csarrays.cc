/*
 * Implements the run-time side of array expressions: element lookup for static and dynamic arrays,
 * array constructors, dynamic array length, and whole-value and reference assignment. A static
 * array at slot a keeps its elements from a+3. A dynamic array's reference slot holds the index of
 * a block whose first two slots are its count and element size, with the elements after them;
 * FindBlock checks that block before any element is read. TArrayExpr::Initialize picks a lookup
 * path: an inline one for a single index, a flattened TLevels for nested static arrays, or else
 * the node walk. Optimize drops that path, so Initialize must run again before evaluation, and a
 * TStaticArrayExpr must be given its element type by FixElementType before it can be filled.
 */
#include "calcscript/csarrays.h"

#include <algorithm>

#include "calcscript/csprogram.h"
#include "calcscript/csstatements.h"
#include "platform/rtl/format.h"

namespace cs {
namespace {

// The %d receives the dimension number k from OutOfBounds, not the value of the index.
constexpr const char kLowerBoundText[] = "Lower bound exceeded! Index %d";
constexpr const char kUpperBoundText[] = "Upper bound exceeded! Index %d";
constexpr const char kIncompatibleAssignText[] = "Incompatible types: Cannot assign \"%s\" to \"%s\"";

// Slots of data in use: the stack's end at its stack pointer, an object's
// data at its size.
int64_t LimitOf(TProgram& prog, const TData& data) {
  TStack& stack = prog.Stack();
  return &data == &stack.Data() ? stack.StackPointer() : static_cast<int64_t>(data.size());
}

// Fails on any non-integer value, so a Null or float in a reference or header slot makes FindBlock
// fail rather than being converted.
bool ReadInteger(const rtl::Variant& v, int64_t& out) {
  if (v.Type() != rtl::VarType::Integer) return false;
  out = v.IntegerValue();
  return true;
}

// The check of DynamicBlock: reference names a block of blocks whose count,
// elements of element_size slots each, and elements lie below limit. Its
// count comes back with it.
[[gnu::always_inline]] inline bool FindBlock(const rtl::Variant& reference, const TData& blocks, int64_t limit,
                                             int64_t element_size, int64_t& block, int64_t& count) {
  int64_t size = 0;
  // The test block <= limit - 2 keeps the count and size slots in use, and the last test keeps the
  // elements in use too. Because && stops at the first failure, no slot is read before block's
  // range is checked. Example: limit 10, block 3, count 2 and size 2 give 4 <= 5, and the elements
  // fill slots 5 to 8.
  return ReadInteger(reference, block) && block >= 0 && block <= limit - 2 &&
         ReadInteger(blocks[static_cast<size_t>(block)], count) &&
         ReadInteger(blocks[static_cast<size_t>(block + 1)], size) && count >= 0 && size == element_size &&
         count * size <= limit - block - 2;
}

// The index values of an element, read before any slot is located: a few
// in place, more on the heap.
class TIndexValues {
 public:
  // Up to kInline values live in the inline array; only a larger count allocates.
  explicit TIndexValues(size_t count) {
    if (count <= kInline) return;
    more_.resize(count);
    values_ = more_.data();
  }
  // Copying is deleted because values_ may point into the object's own inline_, and a copy would
  // still point there.
  TIndexValues(const TIndexValues&) = delete;
  TIndexValues& operator=(const TIndexValues&) = delete;
  int32_t& operator[](size_t k) { return values_[k]; }

 private:
  static constexpr size_t kInline = 8;
  int32_t inline_[kInline];
  std::vector<int32_t> more_;
  int32_t* values_ = inline_;
};

}  // namespace

// Unlike DynamicBlock, this also range-checks the reference slot itself, looks the block up in the
// same data array, and records nothing on failure.
bool FindDynamicBlock(const TData& data, int64_t ref, int64_t limit, const TSymbol& array_type, int64_t& block) {
  int64_t count = 0;
  return ref >= 0 && ref < limit &&
         FindBlock(data[static_cast<size_t>(ref)], data, limit, SizeOf(array_type.TypeSym), block, count);
}

int64_t DynamicBlock(TProgram& prog, TNodePos pos, const rtl::Variant& reference, const TData& blocks,
                     const TSymbol& array_type) {
  int64_t block = 0;
  int64_t count = 0;
  // The element size comes from the array type's element type, so a block built for another
  // element type fails the check and is recorded as a run stop at pos.
  if (!FindBlock(reference, blocks, LimitOf(prog, blocks), SizeOf(array_type.TypeSym), block, count)) {
    prog.Msgs().RecordRunStop(pos, kInvalidArrayReferenceText);
  }
  return block;
}

TArrayExpr::TArrayExpr(TProgram& prog, TNodePos pos, std::unique_ptr<TDataExpr> base,
                       std::vector<TExprPtr> indexes, TSymbol* element_type)
    : TDataExpr(prog, pos, element_type), Base(std::move(base)) {
  IsWritable = Base->IsWritable;
  // first_ holds index 0 and more_ holds the rest, so indexes must not be empty.
  more_.resize(indexes.size() - 1);
  const TSymbol* type = Base->TypeSym;
  // type moves down one array level per index, starting at the base's type. A static array type
  // gives its bounds and count; any other type gets low 0 and count 0, and the count is then read
  // from its block at run time. ElementSize is the size of the type one level down.
  for (size_t k = 0; k < indexes.size(); ++k, type = type->TypeSym) {
    Height = std::max(Height, indexes[k]->Height + 1);
    const auto* fixed = dynamic_cast<const TArraySymbol*>(type);
    TStep& step = StepAt(k);
    step.Expr = std::move(indexes[k]);
    step.Dimension = {fixed != nullptr ? fixed->LowBound : 0, fixed != nullptr ? fixed->ElementCount() : 0,
                      SizeOf(type->TypeSym), fixed != nullptr};
  }
  Height = std::max(Height, Base->Height + 1);
}

inline TData& TArrayExpr::LocateHere(int64_t& index) {
  if (element_path_ == TElementPath::FrameStatic) [[likely]] {
    TStack& stack = Stack();
    const TDimension& dimension = first_.Dimension;
    const int64_t i = first_.Operand.Get(stack);
    // OutOfBounds does not return, so index is computed only for an index that is in bounds.
    if (i < dimension.Low || i - dimension.Low >= dimension.Count) [[unlikely]] OutOfBounds(0, i < dimension.Low);
    // Example: BasePointer 100, frame_base_ Addr 5, Low 1, i 3, ElementSize 2 and Addr 0 give
    // 100+5+3+2*2 = 112. The +3 skips the array's three header slots, as LocateNodes does.
    index = int64_t{stack.BasePointer()} + frame_base_->Addr + 3 + (i - dimension.Low) * dimension.ElementSize + Addr;
    return stack.Data();
  }
  // An open array parameter's element, read as often as a local array's.
  if (element_path_ == TElementPath::FrameDynamic) return LocateFrameDynamic(index);
  return LocateAny(index);
}

inline TData& TArrayExpr::LocateInBlock(TStack& stack, const rtl::Variant& reference, int64_t i, int64_t& index) {
  const TDimension& dimension = first_.Dimension;
  int64_t block = 0;
  int64_t count = 0;
  // The reference may name only blocks below the stack pointer, and the upper bound uses the
  // block's own count, not the dimension's.
  if (!FindBlock(reference, stack.Data(), stack.StackPointer(), dimension.ElementSize, block, count)) [[unlikely]] {
    InvalidReference(0);
  }
  if (i < dimension.Low || i - dimension.Low >= count) [[unlikely]] OutOfBounds(0, i < dimension.Low);
  // The elements start two slots past the block's count slot.
  index = block + 2 + (i - dimension.Low) * dimension.ElementSize + Addr;
  return stack.Data();
}

inline TData& TArrayExpr::LocateFrameDynamic(int64_t& index) {
  // The index first, as LocateAny reads it: a call in it may point the
  // array elsewhere.
  TStack& stack = Stack();
  const int64_t i = first_.Operand.Get(stack);
  return LocateInBlock(stack, element_reference_.Get(stack), i, index);
}

TData& TArrayExpr::Locate(int64_t& index) { return LocateHere(index); }

TData& TArrayExpr::LocateLevels(int64_t& index) {
  TStack& stack = Stack();
  const TLevels& path = *levels_;
  TIndexValues values(path.Indexes.size());
  // Every index is read before the base slot or any bound is touched, in Indexes order. That puts
  // this node's indexes first, as LocateNodes evaluates its own before calling Base->Locate.
  for (size_t s = 0; s < path.Indexes.size(); ++s) values[s] = path.Indexes[s].Index.Get(stack);
  const int64_t base_slot = int64_t{stack.BasePointer()} + path.BaseAddr;
  int64_t a = base_slot;
  if (path.BaseAccess == TFrameAccess::Reference) {
    // A reference base's slot holds the address of the value; BaseOffset is added to that address.
    a = int64_t{IntOf(stack.At(base_slot))} + path.BaseOffset;
    stack.At(a + path.BaseSize - 1);  // the whole value lies in use
  }
  // Levels runs from the node nearest the variable outward, so each level adds its elements'
  // offsets and then its node's Addr, reaching the same slot as the nested Locate calls.
  for (const TLevel& level : path.Levels) {
    for (size_t k = 0; k < level.Count; ++k) {
      const TDimension& dimension = path.Indexes[level.First + k].Dimension;
      const int64_t i = values[level.First + k];
      if (i < dimension.Low || i - dimension.Low > int64_t{dimension.Count} - 1) [[unlikely]] {
        // k is the index's place within its own node, so the message names the same index that
        // node's own OutOfBounds would.
        level.Node->OutOfBounds(k, i < dimension.Low);
      }
      a += 3 + (i - dimension.Low) * dimension.ElementSize;
    }
    a += level.Node->Addr;
  }
  index = a;
  return stack.Data();
}

TData& TArrayExpr::LocateOuterStatic(int64_t& index) {
  // The index first, as LocateNodes reads it, then the base as the
  // variable's Locate finds it: the whole array lies in use.
  TStack& stack = Stack();
  const TDimension& dimension = first_.Dimension;
  const int64_t i = first_.Operand.Get(stack);
  // The enclosing level's frame starts at its saved base pointer.
  const int64_t slot = int64_t{stack.GetSavedBp(outer_base_->Level)} + outer_base_->Addr;
  // Touches the array's last slot, slot + 3 + Count*ElementSize - 1; with Count 4 and ElementSize
  // 1 that is slot + 6.
  stack.At(slot + int64_t{dimension.Count} * dimension.ElementSize + 2);
  if (i < dimension.Low || i - dimension.Low >= dimension.Count) [[unlikely]] OutOfBounds(0, i < dimension.Low);
  index = slot + 3 + (i - dimension.Low) * dimension.ElementSize + Addr;
  return stack.Data();
}

TData& TArrayExpr::LocateOuterDynamic(int64_t& index) {
  TStack& stack = Stack();
  const int64_t i = first_.Operand.Get(stack);
  const rtl::Variant& reference = stack.At(int64_t{stack.GetSavedBp(outer_base_->Level)} + outer_base_->Addr);
  return LocateInBlock(stack, reference, i, index);
}

TData& TArrayExpr::LocateAny(int64_t& index) {
  if (element_path_ == TElementPath::FrameDynamic) return LocateFrameDynamic(index);
  if (element_path_ == TElementPath::OuterStatic) return LocateOuterStatic(index);
  if (element_path_ == TElementPath::OuterDynamic) return LocateOuterDynamic(index);
  // levels_ exists only when element_path_ is Any, because BindLevels builds it only then.
  if (levels_) return LocateLevels(index);
  return LocateNodes(index);
}

TData& TArrayExpr::LocateNodes(int64_t& index) {
  // Indexes first: a call among them may move or free the base's data.
  const size_t count = IndexCount();
  TIndexValues values(count);
  if (bound_) {
    TStack& stack = Stack();
    // Bound operands read constants and frame variables without a call. Before Initialize binds
    // them, or after Optimize unbinds them, each index node is evaluated instead.
    for (size_t k = 0; k < count; ++k) values[k] = StepAt(k).Operand.Get(stack);
  } else {
    for (size_t k = 0; k < count; ++k) values[k] = StepAt(k).Expr->EvalInt();
  }

  int64_t a = 0;
  TData* data = nullptr;
  // A frame variable's slot is computed directly; any other base finds its own slot, possibly in
  // data other than the stack.
  if (frame_base_ != nullptr) {
    TStack& stack = Stack();
    a = int64_t{stack.BasePointer()} + frame_base_->Addr;
    data = &stack.Data();
  } else {
    data = &Base->Locate(a);
  }
  TData* blocks = nullptr;
  int64_t limit = 0;  // of blocks
  for (size_t k = 0; k < count; ++k) {
    const TDimension& dimension = StepAt(k).Dimension;
    const int64_t i = values[k];
    int64_t count = dimension.Count;
    int64_t first = a + 3;  // the first element's slot
    if (!dimension.Fixed) {
      // The block data and its limit are looked up once, at the first dynamic dimension, and
      // reused for every later one.
      if (blocks == nullptr) {
        blocks = &Base->BlockData(*data);
        limit = LimitOf(Prog(), *blocks);
      }
      int64_t block = 0;
      // For a dynamic dimension, slot a holds the reference; from here on data is the block data
      // and count comes from the block. Example: a reference to block 40 with count 3 puts the
      // elements at 42, 42+size and 42+2*size.
      if (!FindBlock((*data)[static_cast<size_t>(a)], *blocks, limit, dimension.ElementSize, block, count)) {
        InvalidReference(k);
      }
      data = blocks;
      first = block + 2;
    }
    // For a fixed dimension, count is still the Count from its type.
    if (i < dimension.Low || i - dimension.Low > count - 1) [[unlikely]] OutOfBounds(k, i < dimension.Low);
    a = first + (i - dimension.Low) * dimension.ElementSize;
  }
  // This node's Addr is added once, after its last index, as LocateLevels adds each node's Addr.
  index = a + Addr;
  return *data;
}

rtl::Variant& TArrayExpr::Slot() {
  int64_t index = 0;
  TData& data = LocateHere(index);
  return data[static_cast<size_t>(index)];
}

// Stops the run at the position of index k.
void TArrayExpr::InvalidReference(size_t k) { Msgs().RecordRunStop(Index(k).Pos, kInvalidArrayReferenceText); }

void TArrayExpr::OutOfBounds(size_t k, bool below) {
  Msgs().RecordRunStop(Index(k).Pos, rtl::Format(below ? kLowerBoundText : kUpperBoundText, {static_cast<int64_t>(k)}));
}

int32_t TArrayExpr::EvalInt() {
  int64_t index = 0;
  const rtl::Variant& v = LocateHere(index)[static_cast<size_t>(index)];
  // An integer slot is read directly; any other value is converted by AsInteger.
  return v.Type() == rtl::VarType::Integer ? v.IntegerValue() : v.AsInteger();
}

double TArrayExpr::EvalFloat() {
  int64_t index = 0;
  const rtl::Variant& v = LocateHere(index)[static_cast<size_t>(index)];
  return v.Type() == rtl::VarType::Float ? v.FloatValue() : v.AsFloat();
}

int64_t TArrayExpr::StackIndex() {
  int64_t index = 0;
  // Returns -1 when the element lies in block data other than the stack's.
  return &Locate(index) == &Stack().Data() ? index : -1;
}

void TArrayExpr::Initialize() {
  // The base and index nodes are initialized before anything is bound, so nested array nodes below
  // are already bound when BindLevels checks bound_.
  Base->Initialize();
  for (size_t k = 0; k < IndexCount(); ++k) StepAt(k).Expr->Initialize();
  auto* var = Base->AsVar();
  // frame_base_ is kept for LocateNodes even when no single-index path is chosen.
  frame_base_ = var != nullptr && var->IsFrameSlot() ? var : nullptr;
  for (size_t k = 0; k < IndexCount(); ++k) StepAt(k).Operand.Bind(*StepAt(k).Expr);
  bound_ = true;
  element_path_ = TElementPath::Any;
  // Only a node with a single index gets a path; a node with more indexes keeps Any and may get
  // levels_.
  if (more_.empty()) {
    element_reference_.Bind(*Base);
    // Any variable with Level 0 or more that is not a reference parameter is read through its
    // level's saved base pointer.
    outer_base_ = var != nullptr && var->Level >= 0 && dynamic_cast<TVarParamExpr*>(var) == nullptr ? var : nullptr;
    // The order matters. A fixed array of the running frame takes FrameStatic before the outer
    // test; a dynamic one whose reference element_reference_ reports as Direct takes FrameDynamic.
    if (first_.Dimension.Fixed && frame_base_ != nullptr) {
      element_path_ = TElementPath::FrameStatic;
    } else if (outer_base_ != nullptr) {
      element_path_ = first_.Dimension.Fixed ? TElementPath::OuterStatic : TElementPath::OuterDynamic;
    } else if (!first_.Dimension.Fixed && element_reference_.Direct()) {
      element_path_ = TElementPath::FrameDynamic;
    }
  }
  BindLevels();
}

void TArrayExpr::BindLevels() {
  levels_.reset();
  if (element_path_ != TElementPath::Any) return;  // the inline paths of LocateHere
  std::vector<TArrayExpr*> chain;  // this node first
  size_t index_count = 0;
  TDataExpr* base = this;
  // Walks from this node down through its array bases. An unbound node or a dynamic dimension
  // anywhere leaves levels_ empty, so LocateNodes stays in use. Example: for a[i][k] the chain is
  // the [k] node, then the [i] node, and base ends at a.
  for (auto* node = this; node != nullptr; node = dynamic_cast<TArrayExpr*>(base)) {
    if (!node->bound_) return;
    for (size_t k = 0; k < node->IndexCount(); ++k)
      if (!node->StepAt(k).Dimension.Fixed) return;
    chain.push_back(node);
    index_count += node->IndexCount();
    base = node->Base.get();
  }
  TVarExpr* var = base->AsVar();
  if (var == nullptr) return;
  auto path = std::make_unique<TLevels>();
  path->BaseAccess = var->FrameAccess(path->BaseOffset);
  // A base whose frame access is None gets no levels_.
  if (path->BaseAccess == TFrameAccess::None) return;
  path->BaseAddr = var->Addr;
  // Kept at one slot or more, so LocateLevels' touch of slot a + BaseSize - 1 never falls below a.
  path->BaseSize = std::max(SizeOf(var->TypeSym), 1);
  path->Levels.reserve(chain.size());
  path->Indexes.reserve(index_count);
  for (TArrayExpr* node : chain) {
    path->Levels.push_back(
        {node, static_cast<uint32_t>(path->Indexes.size()), static_cast<uint32_t>(node->IndexCount())});
    for (size_t k = 0; k < node->IndexCount(); ++k)
      path->Indexes.push_back({node->StepAt(k).Operand, node->StepAt(k).Dimension});
  }
  // Indexes stay outermost first for evaluation order; Levels is reversed so that addressing
  // starts at the variable.
  std::reverse(path->Levels.begin(), path->Levels.end());
  levels_ = std::move(path);
}

TExpr* TArrayExpr::Optimize() {
  for (size_t k = 0; k < IndexCount(); ++k) OptimizeExpr(StepAt(k).Expr);
  // OptimizeExpr can replace an index node, so the operands bound to the old nodes, and any path
  // chosen from them, are dropped until Initialize runs again.
  bound_ = false;  // bound again by Initialize
  element_path_ = TElementPath::Any;
  levels_.reset();
  return this;
}

TStaticArrayExpr::TStaticArrayExpr(TProgram& prog, TNodePos pos, std::vector<TExprPtr> elements)
    : TDataExpr(prog, pos), Elements(std::move(elements)) {
  IsWritable = false;
  // Until fixed, the type is an empty static array (bounds 0 to -1) with no element type, and this
  // node owns the symbol until FixElementType hands it to the table.
  unfixed_ = std::make_unique<TOpenArrayConstructorSymbol>(
      "[array constructor]", std::make_unique<TStaticArraySymbol>("", nullptr, 0, -1));
  symbol_ = unfixed_.get();
  TypeSym = &symbol_->ArrayType();
  for (const TExprPtr& element : Elements) Height = std::max(Height, element->Height + 1);
}

void TStaticArrayExpr::FixFor(TExpr& e, const TSymbol* target) {
  auto* constructor = dynamic_cast<TStaticArrayExpr*>(&e);
  // Only a constructor going where an array type is expected gets fixed; anything else is left to
  // the caller's compatibility check.
  if (constructor != nullptr && dynamic_cast<const TCustomArraySymbol*>(target) != nullptr) {
    constructor->FixElementType(target->TypeSym);
  }
}

void TStaticArrayExpr::FixElementType(TSymbol* element_type) {
  // unfixed_ is null once the symbol has gone to the table, which makes later calls do nothing; a
  // null element type leaves the constructor unfixed.
  if (unfixed_ == nullptr || element_type == nullptr) return;
  for (TExprPtr& element : Elements) {
    // Nested constructors are fixed first, so their types are known before promotion and the
    // compatibility check.
    FixFor(*element, element_type);
    PromoteToFloat(Prog(), element_type, element);
    if (!element_type->IsCompatible(element->TypeSym)) {
      Msgs().RecordCompileStop(element->Pos, rtl::Format("Incompatible types: \"%s\" and \"%s\"",
                                                         {element_type->GetCaption(),
                                                          element->TypeSym != nullptr ? element->TypeSym->GetCaption()
                                                                                      : std::string("Void")}));
    }
    // Fill copies an element of more than one slot from where it is located, so such an element
    // must be a data expression.
    if (SizeOf(element_type) > 1 && element->AsData() == nullptr) {
      Msgs().RecordCompileStop(element->Pos, kInvalidArrayReferenceText);
    }
  }
  try {
    // The bounds run from 0 to n-1: three elements give 0..2, and none give 0..-1. A bounds
    // exception becomes a compile stop at the constructor.
    symbol_->ArrayType().SetBounds(element_type, 0, static_cast<int32_t>(Elements.size()) - 1);
  } catch (const rtl::Exception& e) {
    Msgs().RecordCompileStop(Pos, e.Message());
  }
  symbol_->UpdateSize();
  // After this move, symbol_ still points to the symbol, now owned by the table, and unfixed_ is
  // null.
  Prog().Table->AddSymbol(std::move(unfixed_));
  var_ = NewExpr<TVarExpr>(Prog(), Pos, *symbol_);
  AddInitData(Prog(), Pos, *symbol_);
}

int64_t TStaticArrayExpr::Fill() {
  // var_ exists only after FixElementType, so an unfixed constructor stops the run here.
  if (var_ == nullptr) Msgs().RecordRunStop(Pos, kInvalidArrayReferenceText);
  const TSymbol* element_type = symbol_->ArrayType().TypeSym;
  const int64_t size = SizeOf(element_type);
  const TValueKind kind = KindOf(element_type);
  TStack& stack = Stack();
  for (size_t i = 0; i < Elements.size(); ++i) {
    TExpr& element = *Elements[i];
    // Elements follow the three header slots: with size 2, element 1 starts at offset 5.
    const int64_t offset = 3 + static_cast<int64_t>(i) * size;
    // The block's index is taken after each element: evaluating one may
    // grow the stack.
    if (size > 1) {
      int64_t from = 0;
      const TData& source = static_cast<TDataExpr&>(element).Locate(from);
      try {
        element_type->CopyData(source, from, stack.Data(), var_->StackIndex() + offset);
      } catch (const rtl::Exception& e) {
        Msgs().RecordRunStop(element.Pos, e.Message());
      }
    } else {
      // A single-slot element is converted to the element type's kind before it is stored.
      rtl::Variant value = ToKind(element.Eval(), kind);
      stack.At(var_->StackIndex() + offset) = std::move(value);
    }
  }
  return var_->StackIndex();
}

// Fill returns the array's first slot, and the value names the next one. That is the same block
// TAssignArrayRefExpr takes as from + 1 for a static array.
rtl::Variant TStaticArrayExpr::Eval() { return rtl::Variant(static_cast<int32_t>(Fill() + 1)); }

rtl::Variant& TStaticArrayExpr::Slot() { return Stack().At(Fill()); }

int64_t TStaticArrayExpr::StackIndex() { return Fill(); }

TData& TStaticArrayExpr::Locate(int64_t& index) {
  index = Fill();
  return Stack().Data();
}

void TStaticArrayExpr::Initialize() {
  for (TExprPtr& element : Elements) element->Initialize();
  if (var_ != nullptr) var_->Initialize();
}

TExpr* TStaticArrayExpr::Optimize() {
  for (TExprPtr& element : Elements) OptimizeExpr(element);
  return this;
}

TArrayLengthExpr::TArrayLengthExpr(TProgram& prog, TNodePos pos, std::unique_ptr<TDataExpr> base)
    : TDataExpr(prog, pos, prog.TypeInteger), Base(std::move(base)) {
  IsWritable = false;
  Kind = TValueKind::Integer;
}

rtl::Variant& TArrayLengthExpr::Slot() {
  int64_t ref = 0;
  // Base->Locate gives the slot that holds the reference, and the first slot of its block is the
  // count.
  TData& data = Base->Locate(ref);
  TData& blocks = Base->BlockData(data);
  const int64_t block = DynamicBlock(Prog(), Pos, data[static_cast<size_t>(ref)], blocks, *Base->TypeSym);
  // The count is copied into value_, so the returned slot belongs to this node and writing it
  // changes no array.
  value_ = blocks[static_cast<size_t>(block)];
  return value_;
}

TAssignDataPairExpr::TAssignDataPairExpr(TProgram& prog, TNodePos pos, std::unique_ptr<TDataExpr> left,
                                         std::unique_ptr<TDataExpr> right)
    : TExpr(prog, pos), Left(std::move(left)), Right(std::move(right)) {}

void TAssignDataPairExpr::TypeCheck() {
  // A constructor on the right gets its element type from the left before the two types are
  // compared.
  TStaticArrayExpr::FixFor(*Right, Left->TypeSym);
  if (!Left->TypeSym->IsCompatible(Right->TypeSym)) {
    Msgs().RecordCompileStop(Pos, rtl::Format(kIncompatibleAssignText,
                                              {Right->TypeSym->GetCaption(), Left->TypeSym->GetCaption()}));
  }
}

void TAssignDataPairExpr::Initialize() {
  Left->Initialize();
  Right->Initialize();
}

TCompletion TAssignDataExpr::Exec() {
  StepCheck();
  int64_t from = 0;
  // Right is located before Left. Assigning a value to its own slots copies nothing.
  const TData& source = Right->Locate(from);
  int64_t to = 0;
  TData& dest = Left->Locate(to);
  if (&source == &dest && from == to) return TCompletion::Normal;
  try {
    Left->TypeSym->CopyData(source, from, dest, to);
  } catch (const rtl::Exception& e) {
    Msgs().RecordRunStop(Pos, e.Message());
  }
  return TCompletion::Normal;
}

TCompletion TAssignArrayRefExpr::Exec() {
  StepCheck();
  int64_t from = 0;
  TData* source = &Right->Locate(from);
  rtl::Variant reference = rtl::Variant::Null();
  int64_t block = -1;
  // A static array source lies in source itself, with its block one slot after its located slot. A
  // dynamic source holding Null leaves block at -1, so Null is stored.
  if (dynamic_cast<const TArraySymbol*>(Right->TypeSym) != nullptr) {
    block = from + 1;
  } else if (!(*source)[static_cast<size_t>(from)].IsNull()) {
    TData& blocks = Right->BlockData(*source);
    block = DynamicBlock(Prog(), Pos, (*source)[static_cast<size_t>(from)], blocks, *Right->TypeSym);
    source = &blocks;
  }
  int64_t to = 0;
  TData& dest = Left->Locate(to);
  if (block >= 0) {
    TStack& stack = Stack();
    const bool on_stack = source == &stack.Data();
    // The run stops in two cases: the block lies in data other than the destination's, or it lies
    // at or above the current base pointer while the destination lies below it.
    const bool escapes = source != &dest || (on_stack && block >= stack.BasePointer() && to < stack.BasePointer());
    if (escapes) Msgs().RecordRunStop(Pos, "Array reference escapes its scope");
    reference = static_cast<int32_t>(block);
  }
  // The destination gets either Null or the block's index as an integer.
  dest[static_cast<size_t>(to)] = std::move(reference);
  return TCompletion::Normal;
}

}  // namespace cs
