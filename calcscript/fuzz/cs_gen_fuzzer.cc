// Turns the input into a well-formed calculation script with the
// structure-aware generator (deep nesting, long flat chains, every
// statement kind) and runs it plain and with coOptimize, with the units
// "Internal" and "StdOut": at most 50000 statements per run, 10 s, 64 MiB
// of data (the tree of a 20000-term chain included), 1 MiB strings. A generated script compiles unless it nests deeper than
// the stack allows, when it ends with the nesting message; both runs must
// print the same text and end with the same messages.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "calcscript/cscalcscript.h"
#include "calcscript/fuzz/script_generator.h"

namespace {

constexpr uint64_t kFuzzMaxSteps = 50000;
constexpr int32_t kFuzzTimeoutSeconds = 10;
constexpr int32_t kFuzzMaxData = 64 * 1024 * 1024;
constexpr int32_t kFuzzMaxString = 1024 * 1024;

struct Outcome {
  std::string output;
  std::string messages;
  bool compiled = false;
  bool nesting_stop = false;
};

Outcome CompileAndRun(const std::string& script, bool optimize) {
  cs::TCalcScript engine;
  cs::TConfiguration& config = engine.Config();
  config.MaxSteps = kFuzzMaxSteps;
  config.Timeout = kFuzzTimeoutSeconds;
  config.MaxDataSize = kFuzzMaxData;
  config.MaxStringSize = kFuzzMaxString;
  if (optimize) config.CompilerOptions |= cs::coOptimize;
  Outcome outcome;
  const std::unique_ptr<cs::TProgram> program = engine.Compile(script);
  const cs::TMsgs& msgs = program->Msgs();
  outcome.compiled = !msgs.HasCompilerErrors() && !msgs.HasErrors() && program->ProgramState() == cs::psReady;
  const std::string_view nesting(cs::kNestingText, std::string_view(cs::kNestingText).find(" ("));
  outcome.nesting_stop = msgs.Count() == 1 && msgs.Msgs(0).AsText().starts_with(nesting);
  if (outcome.compiled) {
    program->Execute();
    if (const cs::TResult* result = program->GetResult()) outcome.output = result->GetText();
  }
  for (int i = 0; i < msgs.Count(); ++i) outcome.messages += msgs.Msgs(i).AsInfo() + "\n";
  return outcome;
}

// Shows the script and both runs, and ends the process as a fault.
[[noreturn]] void Stop(const std::string& script, const char* why, const Outcome& plain, const Outcome& optimized) {
  std::fprintf(stderr, "%s\n--- script:\n%s\n--- plain:\n%s%s--- optimised:\n%s%s", why, script.c_str(),
               plain.output.c_str(), plain.messages.c_str(), optimized.output.c_str(), optimized.messages.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string script =
      cs::gen::TScriptGenerator(std::string_view(reinterpret_cast<const char*>(data), size)).Generate();
  const Outcome plain = CompileAndRun(script, false);
  if (!plain.compiled && !plain.nesting_stop) Stop(script, "the generator made a faulty script", plain, plain);
  const Outcome optimized = CompileAndRun(script, true);
  if (plain.compiled != optimized.compiled || plain.output != optimized.output ||
      plain.messages != optimized.messages)
    Stop(script, "plain and optimised runs differ", plain, optimized);
  return 0;
}
