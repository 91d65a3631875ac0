// Nesting limits: deep pages compile and run on a small stack up to
// MaxDepth and stop cleanly past it.
#include <pthread.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pagescript/tests/engine_fixture.h"

namespace pgs {
namespace {

using testing::TestEngine;

// Stack size for OnSmallStack; the limit tests pass only if MaxDepth levels fit within it.
constexpr size_t kSmallStack = 1024 * 1024;

// Runs fn on a thread whose stack is 1 MiB.
void OnSmallStack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kSmallStack);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create takes. fn
  // lives on because pthread_join waits for the thread to end before returning.
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Pages with `levels` levels of one kind of nesting (the statement itself
// counts as one).
struct Shape {
  const char* name;
  std::function<std::string(int levels)> page;
  const char* output;
};

const Shape kShapes[] = {
    {"if", [](int n) { return "<% a := 1; " + Repeat("if a > 0 then ", n - 1) + "send(7) %>"; }, "7\r\n"},
    {"begin", [](int n) { return "<% " + Repeat("begin ", n - 1) + "send(7)" + Repeat(" end", n - 1) + " %>"; },
     "7\r\n"},
    {"parentheses", [](int n) { return "<% a := 7; send(" + Repeat("(", n - 1) + "a" + Repeat(")", n - 1) + ") %>"; },
     "7\r\n"},
    {"minus", [](int n) { return "<% a := 7; x := " + Repeat("- ", n - 1) + "a; send(x * x) %>"; }, "49\r\n"},
    {"member", [](int n) { return "<% a := 7; a" + Repeat(".foo", n - 1) + " %>"; }, ""},
    {"operators", [](int n) { return "<% a := 1; x := a" + Repeat(" + a", n - 1) + "; send(x > 0) %>"; },
     "True\r\n"},
    {"repeat",
     [](int n) {
       return "<% i := 0; " + Repeat("repeat i := i + 1; ", n - 2) + "send(7)" + Repeat(" until i > 0", n - 2) + " %>";
     },
     "7\r\n"},
    // A while and its block are two levels.
    {"while",
     [](int n) {
       // A while and its begin block count as two levels, plus one for the statement. For MaxDepth
       // 256 this gives (256-1)/2 = 127 loops.
       const int loops = (n - 1) / 2;
       return "<% " + Repeat("i := 0; while i < 1 do begin i := i + 1; ", loops) + "send(7)" + Repeat(" end", loops) +
              " %>";
     },
     "7\r\n"},
};

TEST(Nesting, AtTheLimitCompilesAndRunsOnASmallStack) {
  for (const Shape& shape : kShapes) {
    OnSmallStack([&] {
      TestEngine e;
      const std::string page = shape.page(e.MaxDepth);
      ASSERT_TRUE(e.Compile(page)) << shape.name << ": " << e.Messages();
      ASSERT_TRUE(e.Run()) << shape.name << ": " << e.Messages();
      if (std::string(shape.name) != "member") {
        EXPECT_EQ(e.output, shape.output) << shape.name;
      }
      // The tree is freed here, still on the 1 MiB stack, before the engine goes.
      e.root.reset();
    });
  }
}

TEST(Nesting, PastTheLimitStops) {
  for (const Shape& shape : kShapes) {
    OnSmallStack([&] {
      TestEngine e;
      // One level past the limit: compiling fails, leaves no tree and gives exactly one message.
      EXPECT_FALSE(e.Compile(shape.page(e.MaxDepth + 1))) << shape.name;
      EXPECT_EQ(e.root, nullptr);
      ASSERT_EQ(e.Msgs.Count(), 1) << e.Messages();
      EXPECT_EQ(e.Msgs.Msgs(0).AsText(), "Nesting too deep (more than 256 levels)") << shape.name;
    });
  }
}

TEST(Nesting, LimitIsConfigurable) {
  TestEngine e;
  e.MaxDepth = 10;
  EXPECT_TRUE(e.Compile(kShapes[0].page(10))) << e.Messages();
  EXPECT_FALSE(e.Compile(kShapes[0].page(11)));
  // For the 11-level page, "<% a := 1; " is 11 characters and ten "if a > 0 then " are 140 more.
  // Column 152 is therefore the "s" of send.
  EXPECT_EQ(e.Messages(), "Error: Nesting too deep (more than 10 levels) [line: 1, column: 152]");
}

TEST(Nesting, HundredThousandTermsStopWithoutCrashing) {
  OnSmallStack([] {
    TestEngine e;
    // 99999 variable terms nest deeper than 256 levels and fail to compile, while 99999 constant
    // terms fold to 100000.
    std::string page = "<% a := 1; x := a" + Repeat("+a", 99999) + " %>";
    EXPECT_FALSE(e.Compile(page));
    EXPECT_EQ(e.Msgs.Msgs(0).AsText(), "Nesting too deep (more than 256 levels)");
    // Constant terms fold as they come and nest nothing.
    std::string folded = "<% x := 1" + Repeat("+1", 99999) + "; send(x) %>";
    ASSERT_TRUE(e.Execute(folded)) << e.Messages();
    EXPECT_EQ(e.output, "100000\r\n");
    // 100000 parentheses, nots or begins must each fail to compile with a message.
    EXPECT_FALSE(e.Compile("<% x := " + Repeat("(", 100000) + "1 %>"));
    EXPECT_FALSE(e.Compile("<% x := " + Repeat("not ", 100000) + "true %>"));
    EXPECT_FALSE(e.Compile("<% " + Repeat("begin ", 100000) + " %>"));
  });
}

}  // namespace
}  // namespace pgs
