// Scripts from the structure-aware generator: each compiles, and runs alike
// plain and optimised; the deep shapes end with the nesting message and the
// flat ones run.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "calcscript/fuzz/script_generator.h"
#include "calcscript/tests/cs_support.h"

namespace cs {
namespace {

using fixture::RunScript;

// Random choices after a first byte that picks the shape.
std::string Choices(uint32_t seed, uint8_t shape_byte) {
  std::mt19937 random(seed);
  std::string bytes(4096, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  bytes[0] = static_cast<char>(shape_byte);
  return bytes;
}

void ExpectPlainAndOptimisedAgree(const std::string& script) {
  TCalcScript engine;
  engine.Config().MaxSteps = 50000;
  const fixture::RunResult plain = RunScript(engine, script);
  const fixture::RunResult optimised = RunScript(engine, script, true);
  ASSERT_FALSE(plain.compile_errors) << plain.Messages() << script;
  EXPECT_EQ(plain.output, optimised.output) << script;
  EXPECT_EQ(plain.Messages(), optimised.Messages()) << script;
}

TEST(CsGenerated, PlainAndOptimisedRunsAgree) {
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE(seed);
    ExpectPlainAndOptimisedAgree(gen::TScriptGenerator(Choices(seed, static_cast<uint8_t>(seed % 200))).Generate());
    if (HasFailure()) return;
  }
}

TEST(CsGenerated, LongFlatChainsRun) {
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    ExpectPlainAndOptimisedAgree(gen::TScriptGenerator(Choices(seed, 250)).Generate());
  }
}

// The nesting that byte-level mutation never builds: it used to overflow
// the compiler's stack.
TEST(CsGenerated, DeepShapesEndWithTheNestingMessage) {
  for (const uint8_t shape : {210, 230}) {
    SCOPED_TRACE(int{shape});
    std::string bytes = Choices(shape, shape);
    bytes[1] = bytes[2] = '\xff';  // the most levels
    const fixture::RunResult r = RunScript(gen::TScriptGenerator(bytes).Generate());
    ASSERT_EQ(r.messages.size(), 1u) << r.Messages();
    EXPECT_TRUE(r.messages[0].starts_with("Syntax Error: Nesting too deep (more than ")) << r.messages[0];
  }
}

}  // namespace
}  // namespace cs
