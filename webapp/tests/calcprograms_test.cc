// The compiled programs a calculation module keeps: found only by the same
// script text and limits, taken out while they run, the least recently used
// dropped beyond the capacity, none kept at capacity 0.
#include "webapp/calcprograms.h"

#include <gtest/gtest.h>

#include <string>

#include "calcscript/cscalcscript.h"

namespace webapp {
namespace {

class CalcProgramsTest : public ::testing::Test {
 protected:
  std::unique_ptr<cs::TProgram> Compile() { return engine_.Compile("Print(1)"); }

  cs::TCalcScript engine_;
  TCalcPrograms programs_;
  const TScriptLimits limits_{10, 1000, 1600, 100};
};

TEST_F(CalcProgramsTest, FoundByExactTextAndLimits) {
  auto program = Compile();
  cs::TProgram* kept = program.get();
  programs_.Put("InsurSumm := 1", limits_, std::move(program));
  TScriptLimits other = limits_;
  other.MaxSteps = 1001;
  EXPECT_EQ(programs_.Take("InsurSumm := 1", other), nullptr);
  EXPECT_EQ(programs_.Take("InsurSumm := 1 ", limits_), nullptr);
  EXPECT_EQ(programs_.Take("insursumm := 1", limits_), nullptr);
  EXPECT_EQ(programs_.Take("InsurSumm := 1", limits_).get(), kept);
  // Taken out: a second calculation at the same time compiles its own.
  EXPECT_EQ(programs_.Take("InsurSumm := 1", limits_), nullptr);
  EXPECT_EQ(programs_.Count(), 0u);
}

TEST_F(CalcProgramsTest, TheLeastRecentlyUsedGoes) {
  for (int i = 0; i < 17; ++i) programs_.Put("script " + std::to_string(i), limits_, Compile());
  EXPECT_EQ(programs_.Count(), TCalcPrograms::kDefaultCapacity);
  EXPECT_EQ(programs_.Take("script 0", limits_), nullptr);
  // Script 1 used again: script 2 is now the oldest.
  programs_.Put("script 1", limits_, programs_.Take("script 1", limits_));
  programs_.Put("script 17", limits_, Compile());
  EXPECT_EQ(programs_.Take("script 2", limits_), nullptr);
  EXPECT_NE(programs_.Take("script 1", limits_), nullptr);
  EXPECT_NE(programs_.Take("script 3", limits_), nullptr);

  TCalcPrograms none;
  none.Capacity = 0;
  none.Put("script", limits_, Compile());
  EXPECT_EQ(none.Count(), 0u);
}

}  // namespace
}  // namespace webapp
