// A statement list outside loops (the page's, an include's, a block's, an
// if's branch) compiled into a flat array of steps: ifs whose conditions
// have compare kernels choose their branch's steps without running the if
// and block nodes, and sends of constant texts and of variables holding
// texts or integers append to the output without their call nodes. Any
// other statement runs as its node, as the block would run it; but Sets of
// integer arithmetic into a variable, and ifs comparing integers, compute
// from the variables themselves, as their kernels would, without reading
// their nodes. A page's
// tree is large and its nodes lie apart; the steps of a list lie in a row,
// their texts in one buffer, so a run of them reads memory in order.
//
// A step does what its node would: it leaves the run position where the
// node leaves it, and a failure is reported at the node's position. It
// runs only while nothing counts, watches or ends the nodes (no step
// budget, no debugger, no stop request, no passed deadline); otherwise, and
// wherever its values are not the ones it takes, its node runs instead,
// before anything of the step ran.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pagescript/pgcomp.h"
#include "pagescript/pglist_ahead.h"

namespace pgs {

class TListProgram {
 public:
  // The steps of the statements of list (a block: SCRIPT or BEGIN), the
  // blocks and branches among them in line.
  explicit TListProgram(const TFuncExpr& list);
  TListProgram(const TListProgram&) = delete;
  TListProgram& operator=(const TListProgram&) = delete;

  // Runs the statements as the block's runner runs them when it takes
  // signals: a statement that leaves a signal ends the list, the signal
  // kept for the caller. A list its own statements reach again (while it
  // runs) runs as its nodes there.
  void Run(TScriptContext& ctx, Value& ignored) const;

 private:
  struct TStep {
    enum Kind : uint8_t {
      kStatement,  // run as the block runs it (its kernel, else its node)
      kNode,       // an if's branch that is no block: run as its node
      kBlock,      // entering a block, its statements next; end: past them
      kIf,         // its then branch next; other: the else branch (or end)
      kJump,       // on at other: past an else branch
      kSend,       // the pieces [first, first + count)
      // The integer code [first, first + count) (its head, then the value
      // or condition): kSetInteger stores the value into the head's
      // variable; kIfInteger goes on as kIf, its condition computed.
      kSetInteger,
      kIfInteger,
    };
    Kind kind;
    uint32_t first, count;
    // kSend, kBlock: the number of the position (positions_) where the
    // node leaves the run position first. kSend's end: the bytes of its
    // constants.
    uint32_t other, end;
    TExpr* node;
  };
  // A piece of a send: a constant's text in texts_, or a variable.
  struct TPiece {
    uint32_t offset, size;
    const TDataItem* item;  // null for a constant
    TScriptPos pos;         // the variable's
  };

  // An operation of integer code, in postfix: the operands' values pushed,
  // each operator taking the two on top. A code's head (kHead) names the
  // position the statement leaves the run at and the variable it stores
  // into (null for a condition).
  struct TIntegerOp {
    enum Kind : uint8_t {
      kHead, kConst, kVar, kAdd, kSub, kMul, kDiv, kMod,
      kLess, kGreater, kEqual, kUnEqual, kLessEqual, kGreaterEqual,
    };
    Kind kind;
    int32_t constant;  // kConst; kHead: the position's number
    TDataItem* item;
  };
  // Operators nested deeper than this leave the statement to its node.
  static constexpr int kMaxIntegerDepth = 6;

  // The number of pos in positions_.
  uint32_t Position(const TScriptPos& pos);
  // Appends the steps of a statement; as_node: an if's branch.
  void Add(TExpr& statement, bool as_node);
  void AddBlock(TFuncExpr& block);
  void AddIf(TFuncExpr& node);
  // An if's branch: a block's statements, or the one statement.
  void AddBranch(TFuncExpr& branch);
  bool AddSend(TFuncExpr& send);
  // Appends the integer code of a Set of integer arithmetic into a
  // variable, or of an if's comparison of integers; false, nothing
  // appended, for any other shape.
  bool AddSetInteger(TFuncExpr& set);
  bool AddCompareInteger(TFuncExpr& condition);
  // The code of e, an integer constant, a variable or + - * div mod over
  // them, as its kernels plan it.
  bool AddInteger(TExpr& e, int depth);
  // Computes the code after step s's head as the kernels would; false,
  // before anything changed, where one of them would decline.
  bool ComputeInteger(const TStep& s, int32_t& out) const;
  // Takes the memory step at read in its first run, to be fetched ahead
  // of its later ones: an if's node and condition, a statement's tree;
  // none for an integer step that computed (declined: its node ran).
  void TakeSpans(uint32_t at, bool declined) const;
  // Runs the kSetInteger step s; false, before anything changed, where
  // its kernel would decline.
  bool SetInteger(TScriptContext& ctx, const TStep& s) const;
  // Runs the if at step at; the step to go on with.
  uint32_t RunIf(TScriptContext& ctx, uint32_t at, Value& ignored) const;
  // Appends the send's pieces; false, before anything ran, where a
  // variable holds no defined text or integer.
  bool Send(TScriptContext& ctx, const TStep& s) const;

  const TFuncExpr& list_;
  std::vector<TStep> steps_;
  std::vector<TPiece> pieces_;
  std::vector<TIntegerOp> integers_;
  std::vector<TScriptPos> positions_;
  std::string texts_;
  // Learns the memory of each step's parts as the step first runs.
  mutable TLinesAhead ahead_;
  mutable bool running_ = false;
};

// A page's or an include's statement list (a SCRIPT node) as a
// TListProgram, kept on the node. The page's own list is compiled with the
// page: every run of it runs the steps, its first one too. An include's
// list that its page does not hold in line (one in a loop's body) runs as
// its nodes the first time, and as its program from the second run on.
class TListPlan final : public TNodePlan {
 public:
  TListPlan() = default;
  // The program made now: the list runs as it from its first run on.
  explicit TListPlan(const TFuncExpr& list) : ran_(true), program_(std::make_unique<TListProgram>(list)) {}

  // The program from the list's second run on (from the first, made
  // with it); null before.
  const TListProgram* Program(const TFuncExpr& list) {
    if (!ran_) {
      ran_ = true;
      return nullptr;
    }
    if (!program_) program_ = std::make_unique<TListProgram>(list);
    return program_.get();
  }

 private:
  bool ran_ = false;
  std::unique_ptr<TListProgram> program_;
};

}  // namespace pgs
