// Scanner and parser over arbitrary input in the three modes. The first
// byte picks the mode; the rest is the page. Every name the parser emits is
// registered as a function that takes anything and returns nothing, and an
// include of any name reads the page itself, so recursion and the include
// budget are exercised too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pagescript/pgcomp.h"
#include "pagescript/pgcontext.h"
#include "pagescript/pgparser.h"

namespace {

class AnyFunction : public pgs::TFunction {
 public:
  explicit AnyFunction(const char* name) : TFunction(name, pgs::tsAll, {pgs::tsAll | pgs::tsOpen}) {}
  void Eval(int, pgs::TArgList&, pgs::Value&) override {}
};

class FuzzContext : public pgs::TScriptContext {
 public:
  explicit FuzzContext(std::string page) : page_(std::move(page)) {
    for (const char* name : {"SCRIPT", "BEGIN", "SET", "SEND", "IF", "WHILE", "REPEAT", "FOR", "=", "<>", "<",
                             "<=", ">", ">=", "+", "-", "OR", "XOR", "*", "/", "DIV", "MOD", "AND", "~", "NOT",
                             "FOO", "ID"}) {
      functions_.push_back(std::make_unique<AnyFunction>(name));
      RegisterFunction(functions_.back().get());
    }
    MaxSteps = 100000;
  }
  ~FuzzContext() override { ClearVariables(); }

  std::optional<std::string> ReadIncludeFile(const std::string& name, std::string& identity) override {
    identity = name;
    return page_;
  }

 private:
  std::string page_;
  std::vector<std::unique_ptr<AnyFunction>> functions_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto mode = static_cast<pgs::TTokenizerMode>(data[0] % 3);
  std::string page(reinterpret_cast<const char*>(data + 1), size - 1);
  FuzzContext ctx(page);
  ctx.Mode = mode;
  ctx.MaxIncludes = 16;
  std::unique_ptr<pgs::TFuncExpr> root = pgs::ParseScript(ctx, page, pgs::kMainModuleName);
  if (root) (void)pgs::DumpTree(*root);
  for (int i = 0; i < ctx.Msgs.Count(); ++i) {
    (void)ctx.Msgs.Msgs(i).AsInfo();
    if (auto* m = dynamic_cast<const pgs::TScriptMsg*>(&ctx.Msgs.Msgs(i))) (void)ctx.Msgs.GetSourceLine(m->Position());
  }
  return 0;
}
