// Compiles and runs calculation scripts for the engine tests: the output,
// the messages as shown, and the flags of one run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "calcscript/cscalcscript.h"

namespace cs::fixture {

struct RunResult {
  std::string output;
  std::vector<std::string> messages;  // AsInfo of each
  bool compile_errors = false;
  bool errors = false;
  bool execution_errors = false;

  std::string Messages() const;
};

// The messages of a program as shown, one per line.
std::vector<std::string> Infos(const TProgram& program);
RunResult Collect(const TProgram& program);

// Compiles source with engine's configuration (coOptimize added when
// optimize) and runs it once.
RunResult RunScript(TCalcScript& engine, const std::string& source, bool optimize = false);
RunResult RunScript(const std::string& source, bool optimize = false);

// A script with what it prints and the messages it ends with.
struct ScriptCase {
  std::string source;
  std::string output;
  std::string messages = "";
};

// Runs each case plainly and with coOptimize; both must match the case.
void RunCases(const std::vector<ScriptCase>& cases);

}  // namespace cs::fixture
