// TRegex objects on different threads share nothing: run side by side
// under ThreadSanitizer, each finds what it finds alone.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "regex/regex.h"

namespace regex {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 200;

TEST(RegexThreads, IndependentObjects) {
  const char* patterns[] = {"user_name=[^,]*", "(?i)policy", "(ab|cd){2,4}x", "[А-Я][а-я]+", "(a+)+b"};
  const std::string subject = "user_name=SYSDBA,password=x POLICY ababcdx Иванов aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab";
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      TRegex re;
      re.SetExpression(patterns[t % 5]);
      for (int round = 0; round < kRounds; ++round) {
        if (!re.Exec(subject) || re.MatchLen(0) <= 0) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace regex
