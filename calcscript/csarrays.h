// Expression nodes over composite data: indexing static and dynamic arrays,
// their length, and copying records and static arrays as a whole.
#pragma once

#include <vector>

#include "calcscript/csexprs.h"

namespace cs {

// base[i0, i1, ...]: one index per dimension, each checked against its
// bounds. A static array's elements are found from its own address and
// type; a dynamic array's block is used only after it was checked to lie
// in the same slot array.
class TArrayExpr : public TDataExpr {
  // Set by Initialize for a[i] with one index whose array is a variable of
  // the running frame (for a dynamic or open array, also one a reference
  // parameter points to, or one of an enclosing level): the element is
  // found from the first index's operand and dimension, without a call
  // through the base or index nodes. First, with the binding flag: they
  // fill the word TDataExpr leaves.
  enum class TElementPath : uint8_t { Any, FrameStatic, FrameDynamic, OuterStatic, OuterDynamic };
  TElementPath element_path_ = TElementPath::Any;
  // Initialize bound every index's operand (Optimize unbinds them).
  bool bound_ = false;

 public:
  // The node's type is the element type after the last index.
  TArrayExpr(TProgram& prog, TNodePos pos, std::unique_ptr<TDataExpr> base, std::vector<TExprPtr> indexes,
             TSymbol* element_type);
  rtl::Variant& Slot() override;
  int32_t EvalInt() override;
  double EvalFloat() override;
  int64_t StackIndex() override;
  TData& Locate(int64_t& index) override;
  void Initialize() override;
  TExpr* Optimize() override;

  // The indexes, one per dimension.
  size_t IndexCount() const { return 1 + more_.size(); }
  TExpr& Index(size_t k) const { return *StepAt(k).Expr; }

  std::unique_ptr<TDataExpr> Base;

 private:
  // Locate without a virtual call: the common a[i] of a static array of
  // the running frame, or of an open array parameter, inline; any other
  // through LocateAny.
  [[gnu::always_inline]] TData& LocateHere(int64_t& index);
  // Locate for a[i] of a dynamic or open array of the running frame; its
  // block checked as DynamicBlock checks it.
  [[gnu::always_inline]] TData& LocateFrameDynamic(int64_t& index);
  // The element i of the block a dynamic or open array's reference names,
  // checked as DynamicBlock checks it.
  [[gnu::always_inline]] TData& LocateInBlock(TStack& stack, const rtl::Variant& reference, int64_t i,
                                              int64_t& index);
  // Locate for a[i] of an array that is a variable of an enclosing level
  // (a script's table read in its functions), static or dynamic.
  TData& LocateOuterStatic(int64_t& index);
  TData& LocateOuterDynamic(int64_t& index);
  // Locate for any base and dimensions: by LocateFrameDynamic, levels_ or
  // LocateNodes. Kept small, so that those paths start without the
  // register saves LocateNodes needs.
  [[gnu::noinline]] TData& LocateAny(int64_t& index);
  // Locate through the base node and each index's dimension.
  [[gnu::noinline]] TData& LocateNodes(int64_t& index);
  // Locate through levels_, as LocateAny would through the nested nodes.
  TData& LocateLevels(int64_t& index);
  // Makes levels_ when this node and the array nodes below it index
  // static arrays of a variable of the running frame.
  void BindLevels();
  // Stops the run: the dynamic array index k steps through holds no valid
  // reference ("Invalid array reference" at the index).
  [[noreturn, gnu::cold, gnu::noinline]] void InvalidReference(size_t k);
  // Stops the run: index k is below (or above) its bounds.
  [[noreturn, gnu::cold, gnu::noinline]] void OutOfBounds(size_t k, bool below);

  // What an index steps through, known from the types. A type's bounds
  // and sizes are int32_t; the arithmetic on them is done in int64_t.
  struct TDimension {
    int32_t Low;
    int32_t Count;
    int32_t ElementSize;
    bool Fixed;  // a static array: bounds and layout from its type
  };
  // An index: its node, the node read as an operand once Initialize bound
  // it (constants and frame variables are read without a call), and its
  // dimension.
  struct TStep {
    TExprPtr Expr;
    TIntOperand Operand;
    TDimension Dimension;
  };
  const TStep& StepAt(size_t k) const { return k == 0 ? first_ : more_[k - 1]; }
  TStep& StepAt(size_t k) { return k == 0 ? first_ : more_[k - 1]; }

  // The first index in the node, where the paths of a[i] find it; the
  // others, which few nodes have, apart.
  TStep first_;
  std::vector<TStep> more_;
  // The base when it is a variable of the running frame: its slot is
  // BasePointer + Addr, read without a call.
  TVarExpr* frame_base_ = nullptr;
  // OuterStatic, OuterDynamic: the base, a variable of an enclosing level.
  TVarExpr* outer_base_ = nullptr;
  // FrameDynamic: the slot holding the array's reference.
  TSlotAccess element_reference_;

  // Made by Initialize for an element of static arrays, nested or not
  // (a[i][k], a[i, k], r.Rows[i].Cells[k]), of a variable of the running
  // frame, its own slots or those a reference parameter points to: each
  // level's indexes, evaluated outermost level first and checked
  // innermost first, as the nodes do it, without a call between levels.
  // Few nodes have one, so it is kept apart from the node.
  struct TLevelIndex {
    TIntOperand Index;
    TDimension Dimension;
  };
  struct TLevel {
    TArrayExpr* Node;  // its Addr and its bounds message
    uint32_t First;    // its indexes in TLevels::Indexes
    uint32_t Count;
  };
  struct TLevels {
    std::vector<TLevelIndex> Indexes;  // outermost level first
    std::vector<TLevel> Levels;        // innermost first
    TFrameAccess BaseAccess = TFrameAccess::None;
    int32_t BaseAddr = 0;
    int32_t BaseOffset = 0;  // behind the address a reference holds
    int32_t BaseSize = 1;    // the slots the referenced value spans
  };
  std::unique_ptr<TLevels> levels_;
};

// [e1, e2, ...]: an array built from its elements, with bounds 0..n-1.
// Its element type comes from where it goes (a parameter or the target of
// an assignment, FixElementType); its block is then a hidden variable of
// the frame it is compiled in, filled anew at each evaluation. Its value
// is the block's index.
class TStaticArrayExpr : public TDataExpr {
 public:
  TStaticArrayExpr(TProgram& prog, TNodePos pos, std::vector<TExprPtr> elements);
  // Gives the constructor its element type (nested constructors get the
  // element type's own element type first) and its block; checks the
  // elements. Once; later calls do nothing.
  void FixElementType(TSymbol* element_type);
  // Fixes a constructor going where a value of type target goes.
  static void FixFor(TExpr& e, const TSymbol* target);

  rtl::Variant Eval() override;
  rtl::Variant& Slot() override;
  int64_t StackIndex() override;
  TData& Locate(int64_t& index) override;
  void Initialize() override;
  TExpr* Optimize() override;

  std::vector<TExprPtr> Elements;

 private:
  // Writes the elements into the block; returns the index of its
  // reference slot.
  int64_t Fill();

  TOpenArrayConstructorSymbol* symbol_ = nullptr;  // owned by a table once fixed
  std::unique_ptr<TOpenArrayConstructorSymbol> unfixed_;
  std::unique_ptr<TVarExpr> var_;
};

// The element count of a dynamic array (a static array's is a constant).
class TArrayLengthExpr : public TDataExpr {
 public:
  TArrayLengthExpr(TProgram& prog, TNodePos pos, std::unique_ptr<TDataExpr> base);
  rtl::Variant& Slot() override;
  void Initialize() override { Base->Initialize(); }

  std::unique_ptr<TDataExpr> Base;

 private:
  rtl::Variant value_;
};

// left := right between data expressions of composite types, checked for
// compatibility at compile time.
class TAssignDataPairExpr : public TExpr {
 public:
  TAssignDataPairExpr(TProgram& prog, TNodePos pos, std::unique_ptr<TDataExpr> left,
                      std::unique_ptr<TDataExpr> right);
  void Initialize() override;
  void TypeCheck() override;

  std::unique_ptr<TDataExpr> Left;
  std::unique_ptr<TDataExpr> Right;
};

// Records and static arrays: every slot copied as the type lays it out.
class TAssignDataExpr : public TAssignDataPairExpr {
 public:
  using TAssignDataPairExpr::TAssignDataPairExpr;
  TCompletion Exec() override;
};

// dynamic := array: the dynamic array's slot takes the address of the
// other array's block. A block of the running frame must not be stored
// where it outlives the frame: "Array reference escapes its scope".
class TAssignArrayRefExpr : public TAssignDataPairExpr {
 public:
  using TAssignDataPairExpr::TAssignDataPairExpr;
  TCompletion Exec() override;
};

// The block a dynamic array reference names in blocks: the index of its
// count slot, after checking that count, element size and elements lie
// inside the slots in use. Else the run stops with "Invalid array
// reference" at pos.
int64_t DynamicBlock(TProgram& prog, TNodePos pos, const rtl::Variant& reference, const TData& blocks,
                     const TSymbol& array_type);
// For hosts: the block of the dynamic array whose reference slot is
// data[ref], checked as DynamicBlock checks it against the slots below
// limit; false where DynamicBlock stops the run.
bool FindDynamicBlock(const TData& data, int64_t ref, int64_t limit, const TSymbol& array_type, int64_t& block);

}  // namespace cs
