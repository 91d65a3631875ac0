// A small engine for the tests: a script context with stand-in functions
// registered under the names the parser emits (statements, operators) and a
// few that fail on purpose, an output, and a settable clock.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pagescript/pgcomp.h"
#include "pagescript/pgcontext.h"
#include "pagescript/pgparser.h"

namespace pgs::testing {

class LambdaFunction : public TFunction {
 public:
  using Body = std::function<void(int pattern, TArgList& args, Value& result)>;
  LambdaFunction(std::string name, TTypeSet result, std::vector<TTypes> patterns, Body body);
  void Eval(int pattern, TArgList& args, Value& result) override { body_(pattern, args, result); }

 private:
  Body body_;
};

class TestEngine : public TScriptContext {
 public:
  TestEngine();
  ~TestEngine() override;

  TFunction& Define(std::string name, TTypeSet result, std::vector<TTypes> patterns, LambdaFunction::Body body);

  // Clears messages and variables and parses text as the page.
  bool Compile(std::string_view text);
  // Runs the compiled tree; false after a run-time error.
  bool Run();
  // Compile and Run.
  bool Execute(std::string_view text) { return Compile(text) && Run(); }

  // The tree in call notation, "" without one.
  std::string Dump() const;
  // Every message's shown text, joined by " | ".
  std::string Messages() const;
  // The value of a variable, or EMPTY-text when it has none.
  Value Var(std::string_view name) const;

  int64_t NowNs() const override { return fake_clock ? fake_now : TScriptContext::NowNs(); }

  std::string output;
  bool fake_clock = false;
  int64_t fake_now = 0;
  std::unique_ptr<TFuncExpr> root;
  std::vector<std::unique_ptr<TFunction>> owned;
};

}  // namespace pgs::testing
