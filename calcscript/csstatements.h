// The statements of a calculation script: blocks, if, case, the loops,
// break, exit, continue, raise, try-except and try-finally. Each returns a
// completion; loops consume break and continue, calls consume exit.
#pragma once

#include <memory>
#include <vector>

#include "calcscript/csexprs.h"

namespace cs {

class TBlockExpr : public TExpr {
 public:
  TBlockExpr(TProgram& prog, TNodePos pos);
  TCompletion Exec() override;
  void Initialize() override;
  TExpr* Optimize() override;
  // Out of line: the parser's functions that recurse as blocks nest call it,
  // and their frames bound how deep a script may nest.
  void AddStatement(TExprPtr statement);
  static constexpr size_t kFewStatements = 4;

  std::vector<TExprPtr> Statements;
  // The names the block declares, made by the compiler at the first one
  // (most blocks declare none). Kept with the block, also when optimising
  // replaces the block: nodes elsewhere may use its nameless types.
  std::shared_ptr<TSymbolTable> Table;
};

class TIfExpr : public TExpr {
 public:
  TIfExpr(TProgram& prog, TNodePos pos, TExprPtr cond, TExprPtr then_expr, TExprPtr else_expr);
  TCompletion Exec() override;
  void Initialize() override;
  TExpr* Optimize() override;
  void TypeCheck() override;

  TExprPtr CondExpr, ThenExpr, ElseExpr;

 private:
  TCondition cond_;
};

// One label of a case branch: a value or a range.
struct TCaseCondition {
  TExprPtr From;
  TExprPtr To;  // none for a single value
  // Index of the branch statement in TCaseExpr::Branches.
  size_t Branch = 0;
};

class TCaseExpr : public TExpr {
 public:
  TCaseExpr(TProgram& prog, TNodePos pos, TExprPtr value);
  TCompletion Exec() override;
  void Initialize() override;
  TExpr* Optimize() override;
  // Checks a label against the case value, wrapping Integer labels of a
  // Float case.
  void CheckLabel(TCaseCondition& condition);

  TExprPtr ValueExpr;
  std::vector<TCaseCondition> Conditions;
  // Each branch's statement, once, however many labels share it.
  std::vector<TExprPtr> Branches;
  TExprPtr ElseExpr;

 private:
  bool Matches(TCaseCondition& condition, const rtl::Variant& value);

  // An Integer case whose labels are all Integer constants compares
  // numbers; the bounds of each label, in label order.
  struct TIntLabel {
    int32_t From, To;
    size_t Branch;
  };
  bool int_labels_ = false;
  std::vector<TIntLabel> labels_;
  TIntOperand int_value_;
  // A String case whose labels are all constants compares the value with
  // them where they lie, and the value where it lies when it is a variable
  // (value_slot_); a value that is not a text at run time is matched the
  // general way.
  bool text_labels_ = false;
  TVarExpr* value_slot_ = nullptr;
  [[gnu::noinline]] TCompletion ExecTexts();
};

class TForExpr : public TExpr {
 public:
  TForExpr(TProgram& prog, TNodePos pos, std::unique_ptr<TDataExpr> var, TExprPtr from, TExprPtr to,
           bool is_upward, TExprPtr do_expr);
  TCompletion Exec() override;
  void Initialize() override;
  TExpr* Optimize() override;
  void TypeCheck() override;

  std::unique_ptr<TDataExpr> VarExpr;
  TExprPtr FromExpr, ToExpr, DoExpr;
  bool IsUpward;

 private:
  TSlotAccess counter_;
};

class TLoopExpr : public TExpr {
 public:
  TLoopExpr(TProgram& prog, TNodePos pos, TExprPtr cond, TExprPtr loop);
  void Initialize() override;
  TExpr* Optimize() override;
  void TypeCheck() override;

  TExprPtr CondExpr, LoopExpr;

 protected:
  TCondition cond_;
};

class TWhileExpr : public TLoopExpr {
 public:
  using TLoopExpr::TLoopExpr;
  TCompletion Exec() override;
};

class TRepeatExpr : public TLoopExpr {
 public:
  using TLoopExpr::TLoopExpr;
  TCompletion Exec() override;
};

// break, continue and exit.
class TFlowExpr : public TExpr {
 public:
  TFlowExpr(TProgram& prog, TNodePos pos, TCompletion completion)
      : TExpr(prog, pos), completion_(completion) {}
  TCompletion Exec() override;

 private:
  TCompletion completion_;
};

class TRaiseExpr : public TExpr {
 public:
  TRaiseExpr(TProgram& prog, TNodePos pos, TExprPtr exception);
  TCompletion Exec() override;
  void Initialize() override { ExceptionExpr->Initialize(); }

  TExprPtr ExceptionExpr;
};

// One "on E: Class do" handler.
struct TExceptDoExpr {
  std::unique_ptr<TDataSymbol> ExceptionVar;
  std::unique_ptr<TVarExpr> VarExpr;
  TExprPtr DoBlock;
};

class TExceptExpr : public TExpr {
 public:
  TExceptExpr(TProgram& prog, TNodePos pos, TExprPtr try_expr);
  TCompletion Exec() override;
  void Initialize() override;
  TExpr* Optimize() override;

  TExprPtr TryExpr;
  TExprPtr HandlerExpr;  // the plain except part
  std::vector<TExceptDoExpr> DoExprs;
  TExprPtr ElseExpr;

 private:
  // Runs the handler that takes the exception object.
  TCompletion Handle(int32_t object_id);
};

class TFinallyExpr : public TExpr {
 public:
  TFinallyExpr(TProgram& prog, TNodePos pos, TExprPtr try_expr, TExprPtr handler);
  TCompletion Exec() override;
  void Initialize() override;
  TExpr* Optimize() override;

  TExprPtr TryExpr, HandlerExpr;
};

}  // namespace cs
