// A statement list outside loops (the page's, an include's, a block's, an
// if's branch) compiled into a flat array of steps: ifs whose conditions
// have compare kernels choose their branch's steps without running the if
// and block nodes, and sends of constant texts and of variables holding
// texts or integers append to the output without their call nodes. Any
// other statement runs as its node, as the block would run it. A page's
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

namespace pgs {

class TListProgram {
 public:
  // The steps of the statements of list (a block: SCRIPT or BEGIN).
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
      kBlock,      // a block: its list
      kIf,         // the branches' lists; null where there is none
      kSend,       // the pieces [first, first + count)
    };
    Kind kind;
    bool then_block, else_block;  // kIf: whether the branch is a block
    uint32_t first, count;
    TExpr* node;
    const TListProgram* then_list;  // kBlock: the block's
    const TListProgram* else_list;
    // Where the node leaves the run position first: the send's or the
    // block's own, the then branch's for an if (and else_pos the else
    // branch's).
    TScriptPos pos, else_pos;
  };
  // A piece of a send: a constant's text in texts_, or a variable.
  struct TPiece {
    uint32_t offset, size;
    const TDataItem* item;  // null for a constant
    TScriptPos pos;         // the variable's
  };

  TListProgram() = default;
  void Add(TExpr& statement, bool as_node);
  // A list of the branch's own; block: whether the branch is a block.
  const TListProgram* Branch(TFuncExpr& branch, bool& block);
  bool AddSend(TFuncExpr& send);
  void RunIf(TScriptContext& ctx, const TStep& s, Value& ignored) const;
  void RunBranch(TScriptContext& ctx, TExpr& branch, const TListProgram* list, bool block,
                 const TScriptPos& pos, Value& ignored) const;
  // Appends the send's pieces; false, before anything ran, where a
  // variable holds no defined text or integer.
  bool Send(TScriptContext& ctx, const TStep& s) const;

  std::vector<TStep> steps_;
  std::vector<TPiece> pieces_;
  std::string texts_;
  std::vector<std::unique_ptr<TListProgram>> lists_;
  mutable bool running_ = false;
};

// A page's or an include's statement list (a SCRIPT node): run as its
// nodes the first time, so that a page run once builds nothing, and as a
// TListProgram from the second run on, kept on the node.
class TListPlan final : public TNodePlan {
 public:
  // The program from the list's second run on; null before.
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
