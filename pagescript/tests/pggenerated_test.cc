// Pages from the structure-aware generator, from fixed random choices: each
// compiles, and runs alike node by node and through the engine's faster
// forms (as the generating fuzzer runs them, without its memory budgets).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "pagescript/fuzz/form_runs.h"
#include "pagescript/fuzz/page_generator.h"

namespace pgs {
namespace {

std::string Choices(uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(2048, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

TEST(Generated, PagesRunAlikeNodeByNode) {
  const fuzz::GeneratedIncludes includes;
  int html = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    const gen::TGeneratedPage page = gen::TPageGenerator(Choices(seed)).Generate();
    html += page.mode == tmHtmlASP;
    testing::RunRecord nodes;
    const std::string difference =
        fuzz::CompareForms(page.text, {page.mode, 0, includes.PathFor(page.mode)}, &nodes);
    ASSERT_FALSE(fuzz::HasCompileErrors(nodes)) << page.text << "\n" << nodes.msgs;
    ASSERT_EQ(difference, "") << page.text;
  }
  // Both scanner modes come up.
  EXPECT_GT(html, 30);
  EXPECT_LT(html, 60);
}

// Once the choices are used up every choice is the first: still a page.
TEST(Generated, NoChoicesGiveAPage) {
  const gen::TGeneratedPage page = gen::TPageGenerator("").Generate();
  EXPECT_EQ(page.mode, tmHtmlASP);
  EXPECT_NE(page.text.find("<%"), std::string::npos);
  const fuzz::GeneratedIncludes includes;
  testing::RunRecord nodes;
  EXPECT_EQ(fuzz::CompareForms(page.text, {page.mode, 0, includes.PathFor(page.mode)}, &nodes), "");
  EXPECT_FALSE(fuzz::HasCompileErrors(nodes)) << nodes.msgs;
}

}  // namespace
}  // namespace pgs
