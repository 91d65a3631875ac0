// Patterns and subjects that blow up naive backtracking: every search ends
// with its result or a limit error, never a crash or a hang, and the object
// stays usable afterwards.
#include <gtest/gtest.h>

#include <string>

#include "regex/regex.h"

namespace regex {
namespace {

std::string Repeat(const std::string& unit, size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (size_t k = 0; k < times; ++k) out += unit;
  return out;
}

// "match start len", "-" or "E<code>".
std::string Outcome(TRegex& re, const std::string& subject) {
  try {
    if (!re.Exec(subject)) return "-";
    return "match " + std::to_string(re.MatchPos(0) - 1) + " " + std::to_string(re.MatchLen(0));
  } catch (const ERegex& e) {
    return "E" + std::to_string(e.ErrorNumber());
  }
}

struct HostileCase {
  const char* pattern;
  std::string subject;
  const char* outcome;
};

TEST(RegexHostile, EndsWithResultOrLimit) {
  const std::string as = Repeat("a", 40);
  const HostileCase cases[] = {
      // Exponential: the required literal is present, so the shortcuts
      // let the matcher run; the step budget ends it.
      {"(a+)+b", as + "cb", "E1016"},
      {"(a|aa)*c", as + "bc", "E1016"},
      {"(x+x+)+y", Repeat("x", 40) + "zy", "E1016"},
      // Polynomial.
      {"a*a*a*a*b", Repeat("a", 3000) + "cb", "E1016"},
      // Loops over something that can match empty end after an empty
      // iteration.
      {"(a?){30}a{30}", Repeat("a", 30), "match 0 30"},
      // Below the minimum the next pass runs after an empty one; a loop
      // state reached again after every way on from it failed fails at once.
      {"(a?){300}a{300}", Repeat("a", 300), "match 0 300"},
      {"(\\b|a){300}a{300}", Repeat("a", 300), "match 0 300"},
      {"(a?){1,}", "aab", "match 0 2"},
      {"a(\\b){99999999}", "a", "match 0 1"},
      {"(\\b){99999999}", "ab", "-"},
      {"()(\\1){2,}", "xyz", "match 0 0"},
      {"(()|a){5,}b", "aab", "match 0 3"},
      {"((a?)*?){3,}b", "ab", "E106"},
      // A back reference whose end precedes its start fails instead of
      // reading outside the subject.
      {"(a|b\\1)+", "abab", "match 0 4"},
      {"(x?(a|b\\2))+", Repeat("axb", 100), "match 0 1"},
      // An unset group repeats zero times, an empty one min times.
      {"(z)?\\1*a", "a", "match 0 1"},
      {"(z)?\\1{2}a", "a", "-"},
      {"(z?)\\1{99999999}a", "a", "match 0 1"},
      {"(z?)\\1*?a", "a", "match 0 1"},
  };
  for (const auto& c : cases) {
    TRegex re;
    re.SetExpression(c.pattern);
    EXPECT_EQ(Outcome(re, c.subject), c.outcome) << c.pattern;
    // Still usable.
    re.SetExpression("b");
    EXPECT_EQ(Outcome(re, "ab"), "match 1 1") << c.pattern;
  }
}

// One choice point per iteration over a megabyte: the explicit stack
// carries it where native recursion would overflow.
TEST(RegexHostile, LongLoopMatchesInFull) {
  const std::string subject = Repeat("ab", 512 * 1024);
  TRegex re;
  re.SetExpression("(ab)*");
  ASSERT_TRUE(re.Exec(subject));
  EXPECT_EQ(re.MatchLen(0), static_cast<int64_t>(subject.size()));
  EXPECT_EQ(re.MatchPos(1), static_cast<int64_t>(subject.size()) - 1);

  re.SetExpression("(ab)+?$");
  ASSERT_TRUE(re.Exec(subject));
  EXPECT_EQ(re.MatchLen(0), static_cast<int64_t>(subject.size()));

  re.SetExpression("(a|b)*$");
  EXPECT_EQ(Outcome(re, subject.substr(0, 100'000)), "match 0 100000");
}

TEST(RegexHostile, LimitsAreSettable) {
  const std::string subject = Repeat("ab", 10'000);
  TRegex re;
  re.SetExpression("(ab)*");
  re.SetBacktrackStackLimit(4096);
  EXPECT_EQ(Outcome(re, subject), "E1017");
  re.SetBacktrackStackLimit(kDefaultBacktrackLimit);
  EXPECT_EQ(Outcome(re, subject), "match 0 20000");

  // A lower cap holds after a search that grew the stack.
  re.SetBacktrackStackLimit(4096);
  EXPECT_EQ(Outcome(re, subject), "E1017");
  re.SetBacktrackStackLimit(kDefaultBacktrackLimit);

  re.SetMatchStepLimit(1000);
  EXPECT_EQ(Outcome(re, subject), "E1016");
  re.SetMatchStepLimit(0);
  EXPECT_EQ(Outcome(re, subject), "match 0 20000");

  try {
    re.SetMatchStepLimit(10);
    re.Exec(subject);
    ADD_FAILURE();
  } catch (const ERegex& e) {
    EXPECT_EQ(e.Message(), "TRegex(exec): Match Step Limit Exceeded");
    EXPECT_EQ(e.ErrorPosition(), 0);
  }
}

}  // namespace
}  // namespace regex
