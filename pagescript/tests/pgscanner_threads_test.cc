// Scanners and parsers of several engines on several threads share only the
// read-only scanner machine: each thread's results match a single-threaded
// run.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pagescript/pgcomp.h"
#include "pagescript/pgcontext.h"
#include "pagescript/pgparser.h"

namespace pgs {
namespace {

// A function that is registered under any name, with a single pattern of tsAll | tsOpen, and whose
// `Eval` leaves the result as it is. This lets the parser resolve the names the pages use without
// running real code.
class AnyFunction : public TFunction {
 public:
  explicit AnyFunction(const char* name) : TFunction(name, tsAll, {tsAll | tsOpen}) {}
  void Eval(int, TArgList&, Value&) override {}
};

// A bare script context that registers one `AnyFunction` for each node name the pages below need.
class Engine : public TScriptContext {
 public:
  Engine() {
    for (const char* name : {"SCRIPT", "BEGIN", "SET", "SEND", "IF", "FOR", "+", "*", ">"}) {
      functions_.push_back(std::make_unique<AnyFunction>(name));
      // The context is handed only a raw pointer; `functions_` owns each function for the engine's
      // lifetime.
      RegisterFunction(functions_.back().get());
    }
  }
  ~Engine() override { ClearVariables(); }

  // Clearing messages and variables first makes every compile start from the same state, so
  // repeated compiles on one engine return identical strings.
  std::string Compile(std::string_view text, TTokenizerMode mode) {
    Msgs.Clear();
    ClearVariables();
    Mode = mode;
    auto root = ParseScript(*this, text, kMainModuleName);
    // A failed parse leaves no tree, and the result is then only the messages, each preceded by a
    // space.
    std::string out = root ? DumpTree(*root) : "";
    for (int i = 0; i < Msgs.Count(); ++i) out += " " + Msgs.Msgs(i).AsInfo();
    return out;
  }

 private:
  std::vector<std::unique_ptr<AnyFunction>> functions_;
};

struct Page {
  TTokenizerMode mode;
  std::string text;
};

// The pages cover the three tokenizer modes, a non-ASCII byte and a float literal out of range.
const Page kPages[] = {
    {tmHtmlASP, "<p><% for i := 1 to 3 do send(i * 2) %></p><%= x + 1 %>"},
    {tmHtmlComment, "<p><!-- if a > 1 then send('a') /--></p><!--= 'b' /-->"},
    {tmNormal, "x := 1; begin send(x + 2.5); send('\xC0') end"},
    {tmNormal, "x := 1e999"},
};

TEST(ScannerThreads, EightEnginesMatchOneThread) {
  std::vector<std::string> expected;
  {
    // The baseline comes from one engine on this thread, before any worker starts.
    Engine e;
    for (const Page& p : kPages) expected.push_back(e.Compile(p.text, p.mode));
  }
  std::vector<std::vector<std::string>> results(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&results, t] {
      Engine e;
      for (int round = 0; round < 50; ++round)
        for (size_t i = 0; i < std::size(kPages); ++i) {
          // Each thread starts at a different page (offset t), so the threads scan different pages
          // at the same moment.
          const Page& p = kPages[(i + static_cast<size_t>(t)) % std::size(kPages)];
          results[static_cast<size_t>(t)].push_back(e.Compile(p.text, p.mode));
        }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) {
    const auto& r = results[static_cast<size_t>(t)];
    ASSERT_EQ(r.size(), 50 * std::size(kPages));
    // The k-th result of thread t is page (k % 4 + t) % 4. For example, t = 1 and k = 0 give page
    // 1.
    for (size_t k = 0; k < r.size(); ++k)
      EXPECT_EQ(r[k], expected[(k % std::size(kPages) + static_cast<size_t>(t)) % std::size(kPages)]);
  }
}

}  // namespace
}  // namespace pgs
