// Each run owns its random generator: a script that reseeds and draws on one
// thread does not steer the sequence of a script on another.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>

#include "calcscript/cscalcscript.h"

namespace cs {
namespace {

std::string RunOnce(const std::string& source) {
  TCalcScript engine;
  auto program = engine.Compile(source);
  program->Execute();
  // Without a result object the output starts empty, and each message follows on its own line, so
  // a run with no messages gives only the printed text.
  std::string out = program->GetResult() != nullptr ? program->GetResult()->GetText() : "";
  for (int i = 0; i < program->Msgs().Count(); ++i) out += "\n" + program->Msgs().Msgs(i).AsInfo();
  return out;
}

TEST(CsBuiltinThreads, TwoProgramsDrawIndependently) {
  const std::string replay =
      "var i: Integer; var sum: Float; SetRandSeed(42); Print(FloatToStr(Random)); Print(' ');"
      "Print(FloatToStr(Random)); for i := 1 to 20000 do sum := sum + Random + RandomInt(7) + RandG(0, 1);"
      "Print(' '); Print(FloatToStr(sum)); Print(' '); Print(RandSeed)";
  const std::string meddler =
      "var i: Integer; var x: Float; for i := 1 to 20000 do begin SetRandSeed(i); x := Random; Randomize;"
      "x := x + RandG(1, 2) end; Print('done')";
  const std::string lone = RunOnce(replay);
  // Pins the first two draws after SetRandSeed(42). The threaded runs below must then match this
  // whole lone output.
  ASSERT_EQ(lone.substr(0, 35), "0,317957450402901 0,877458103001118");

  // The race is repeated three times, each round with a fresh latch and fresh engines.
  for (int round = 0; round < 3; ++round) {
    std::string a, b;
    // Both threads block on the latch until the other arrives, so the reseeding script and the
    // replay run at the same time.
    std::latch start(2);
    std::thread first([&] {
      start.arrive_and_wait();
      a = RunOnce(replay);
    });
    std::thread second([&] {
      start.arrive_and_wait();
      b = RunOnce(meddler);
    });
    first.join();
    second.join();
    EXPECT_EQ(a, lone);
    // Any message appended after "done" by RunOnce would also fail this check.
    EXPECT_EQ(b, "done");
  }
}

}  // namespace
}  // namespace cs
