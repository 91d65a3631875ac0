// Scripts from the structure-aware generator: each compiles, and runs alike
// plain and optimised; the deep shapes end with the nesting message and the
// flat ones run. Every sample script and every example of the authors'
// guide runs alike plain and optimised as well.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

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

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What a sample shows when run as cs-run runs it with the options of its
// NAME.args (steps, runs, script paths, leak warnings): the compile
// messages, then each run's output and messages.
std::string SampleRecord(const std::filesystem::path& file, bool optimize) {
  const std::filesystem::path dir = file.parent_path();
  std::istringstream args(ReadFile(std::filesystem::path(file).replace_extension(".args")));
  TCalcScript engine;
  TConfiguration& config = engine.Config();
  config.MaxDataSize = 16 * 1024 * 1024;  // cs-run's
  std::vector<std::string> script_paths{dir.string()};
  int runs = 1;
  for (std::string option; args >> option;) {
    if (option == "--max-steps") args >> config.MaxSteps;
    if (option == "--runs") args >> runs;
    if (option == "--leak-warning") config.MemoryleakWarning = true;
    if (option == "--script-path") {
      std::string path;
      args >> path;
      script_paths = {(dir / path).string()};
    }
  }
  config.SetScriptPaths(script_paths);
  if (optimize) config.CompilerOptions |= coOptimize;
  const std::unique_ptr<TProgram> program = engine.Compile(ReadFile(file));
  const fixture::RunResult compiled = fixture::Collect(*program);
  std::string record = compiled.Messages();
  if (compiled.compile_errors || compiled.errors || program->ProgramState() != psReady) return record;
  for (int run = 0; run < runs; ++run) {
    program->Execute();
    const fixture::RunResult r = fixture::Collect(*program);
    record += "-- run\n" + r.output + "\n" + r.Messages();
  }
  return record;
}

// A constant whose folding fails stops the optimised compilation with the
// failure the plain run stops with (math.calc shows one): the only way the
// two forms may part.
TEST(CsGenerated, SampleScriptsRunAlikePlainAndOptimised) {
  int samples = 0;
  for (const char* sub : {"", "builtins"}) {
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(CS_SAMPLE_SCRIPTS_DIR) / sub)) {
      if (entry.path().extension() != ".calc") continue;
      SCOPED_TRACE(entry.path().string());
      const std::string plain = SampleRecord(entry.path(), false);
      const std::string optimised = SampleRecord(entry.path(), true);
      const std::string syntax = "Syntax Error: ";
      const bool one_message = optimised.find('\n') == optimised.size() - 1;
      if (optimised.starts_with(syntax) && one_message && plain.starts_with("-- run")) {
        const std::string failure = optimised.substr(syntax.size(), optimised.find(" [") - syntax.size());
        EXPECT_NE(plain.find("Runtime Error: " + failure + " ["), std::string::npos) << plain << optimised;
      } else {
        EXPECT_EQ(plain, optimised);
      }
      ++samples;
    }
  }
  EXPECT_GT(samples, 30);
}

TEST(CsGenerated, GuideExamplesRunAlikePlainAndOptimised) {
  const std::string guide = ReadFile(CS_AUTHORS_GUIDE);
  const std::string open = "```calc\n";
  int examples = 0;
  for (size_t start = guide.find(open); start != std::string::npos; start = guide.find(open, start)) {
    start += open.size();
    const std::string example = guide.substr(start, guide.find("```", start) - start);
    ExpectPlainAndOptimisedAgree(example);
    ++examples;
  }
  EXPECT_GT(examples, 5);
}

}  // namespace
}  // namespace cs
