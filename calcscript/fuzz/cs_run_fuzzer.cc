// Compiles and runs arbitrary calculation scripts on the real engine with the
// units "Internal", "StdOut" and the host unit "Test": at most 100000 statements per run, a 10 s
// deadline, and a data stack, strings and output of at most 1 MiB, 4 KiB or
// 256 bytes (chosen by the input's length, so that the paths taken at a limit
// are run too).
// The input is a main script and included files separated by NUL bytes;
// the include named "1" is the second part, "2" the third, and so on, and
// any other name reads as a blank file, so no run touches the disk.
// Each script is compiled and run twice, plain and with coOptimize: when
// both compile and both runs end within the limits, they must print the same
// text and end with the same error flags and messages (positions included),
// unless the script reads the clock or draws random numbers without a seed
// of its own, which differ per run.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "calcscript/cscalcscript.h"
#include "calcscript/tests/cs_test_unit.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/variant.h"

namespace {

constexpr uint64_t kFuzzMaxSteps = 100000;
constexpr int32_t kFuzzTimeoutSeconds = 10;
constexpr size_t kFuzzMaxBytes[] = {1024 * 1024, 4 * 1024, 256};

// The texts of the messages that end a run at a limit; only their fixed
// beginnings are compared.
constexpr std::string_view kLimitTexts[] = {cs::kScriptStoppedText, cs::kStepLimitText, cs::kCallDepthText,
                                            cs::kMaxDataSizeText, rtl::kOutOfMemoryText};

struct Outcome {
  bool compiled = false;
  bool within_limits = true;
  bool has_errors = false;
  bool has_execution_errors = false;
  std::string output;
  std::string messages;  // the run's, as shown
};

bool IsLimitMessage(std::string_view text) {
  for (std::string_view limit : kLimitTexts) {
    const std::string_view fixed = limit.substr(0, limit.find(" ("));
    if (text.substr(0, fixed.size()) == fixed) return true;
  }
  return false;
}

std::vector<std::string_view> SplitParts(std::string_view input) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = input.find('\0', start);
    parts.push_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Whether any part names a built-in whose value changes from run to run.
bool NamesRunDependentBuiltin(const std::vector<std::string_view>& parts) {
  static constexpr std::string_view kNames[] = {"Random", "RandomInt", "RandG", "RandSeed", "Randomize",
                                                "Now",    "Date",      "Time"};
  for (std::string_view part : parts) {
    size_t start = 0;
    while (start < part.size()) {
      size_t end = start;
      while (end < part.size() && (std::isalnum(static_cast<unsigned char>(part[end])) != 0 || part[end] == '_')) ++end;
      const std::string_view word = part.substr(start, end - start);
      for (std::string_view name : kNames) {
        if (word.size() == name.size() && std::equal(word.begin(), word.end(), name.begin(), [](char a, char b) {
              return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
          return true;
      }
      start = end + 1;
    }
  }
  return false;
}

Outcome CompileAndRun(const std::vector<std::string_view>& parts, size_t max_bytes, bool optimize) {
  cs::fixture::TTestHost host;
  cs::TcsUnit unit;
  host.Declare(unit);
  cs::TCalcScript engine;
  unit.SetScript(&engine);
  cs::TConfiguration& config = engine.Config();
  config.MaxSteps = kFuzzMaxSteps;
  config.Timeout = kFuzzTimeoutSeconds;
  config.MaxDataSize = static_cast<int32_t>(max_bytes / sizeof(rtl::Variant));
  config.MaxStringSize = max_bytes;
  if (optimize) config.CompilerOptions |= cs::coOptimize;
  config.OnInclude = [&parts](const std::string& name, std::string& source) {
    size_t index = 0;
    for (char c : name) {
      if (c < '0' || c > '9' || index > parts.size()) {
        index = 0;
        break;
      }
      index = index * 10 + static_cast<size_t>(c - '0');
    }
    // A blank, not an empty text: an empty one sends the reader to the disk.
    source = index >= 1 && index < parts.size() && !parts[index].empty() ? std::string(parts[index]) : " ";
  };

  Outcome outcome;
  const std::unique_ptr<cs::TProgram> program = engine.Compile(parts[0]);
  const cs::TMsgs& msgs = program->Msgs();
  outcome.compiled = !msgs.HasCompilerErrors() && !msgs.HasErrors() && program->ProgramState() == cs::psReady;
  if (!outcome.compiled) return outcome;
  program->Execute();
  for (int i = 0; i < msgs.Count(); ++i) {
    if (IsLimitMessage(msgs.Msgs(i).AsText())) outcome.within_limits = false;
    outcome.messages += msgs.Msgs(i).AsInfo() + "\n";
  }
  outcome.has_errors = msgs.HasErrors();
  outcome.has_execution_errors = msgs.HasExecutionErrors();
  if (const cs::TResult* result = program->GetResult()) outcome.output = result->GetText();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> parts = SplitParts(std::string_view(reinterpret_cast<const char*>(data), size));
  const size_t max_bytes = kFuzzMaxBytes[size % std::size(kFuzzMaxBytes)];
  const Outcome plain = CompileAndRun(parts, max_bytes, false);
  const Outcome optimized = CompileAndRun(parts, max_bytes, true);
  if (plain.compiled && optimized.compiled && plain.within_limits && optimized.within_limits &&
      !NamesRunDependentBuiltin(parts) &&
      (plain.output != optimized.output || plain.has_errors != optimized.has_errors ||
       plain.has_execution_errors != optimized.has_execution_errors || plain.messages != optimized.messages))
    std::abort();
  return 0;
}
