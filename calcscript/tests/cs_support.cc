/*
 * Compiles a script on a TCalcScript engine, runs it only when compiling left the program ready
 * and free of compiler errors, and gathers the printed text, each message's AsInfo form and three
 * error flags into a RunResult. RunCases sends a table of cases through this path twice, first
 * plainly and then with coOptimize.
 */
#include "calcscript/tests/cs_support.h"

#include <gtest/gtest.h>

namespace cs::fixture {

std::string RunResult::Messages() const {
  std::string text;
  // Every message ends in a newline, so two messages give "a\nb\n" and none give "", which matches
  // ScriptCase's default messages.
  for (const std::string& m : messages) text += m + "\n";
  return text;
}

std::vector<std::string> Infos(const TProgram& program) {
  std::vector<std::string> infos;
  for (int i = 0; i < program.Msgs().Count(); ++i) infos.push_back(program.Msgs().Msgs(i).AsInfo());
  return infos;
}

RunResult Collect(const TProgram& program) {
  RunResult r;
  // A program without a result object leaves output empty.
  if (program.GetResult() != nullptr) r.output = program.GetResult()->GetText();
  r.messages = Infos(program);
  r.compile_errors = program.Msgs().HasCompilerErrors();
  r.errors = program.Msgs().HasErrors();
  r.execution_errors = program.Msgs().HasExecutionErrors();
  return r;
}

RunResult RunScript(TCalcScript& engine, const std::string& source, bool optimize) {
  // The options are restored right after compiling, so coOptimize from one run never carries into
  // a later run on the same engine.
  const TCompilerOptions saved = engine.Config().CompilerOptions;
  if (optimize) engine.Config().CompilerOptions |= coOptimize;
  std::unique_ptr<TProgram> program = engine.Compile(source);
  engine.Config().CompilerOptions = saved;
  // A program that failed to compile is not executed, but its messages are still collected.
  if (program->ProgramState() != psReady || program->Msgs().HasCompilerErrors()) return Collect(*program);
  program->Execute();
  return Collect(*program);
}

RunResult RunScript(const std::string& source, bool optimize) {
  TCalcScript engine;
  return RunScript(engine, source, optimize);
}

void RunCases(const std::vector<ScriptCase>& cases) {
  for (const bool optimize : {false, true}) {
    for (const ScriptCase& c : cases) {
      SCOPED_TRACE(c.source + (optimize ? " [optimize]" : ""));
      const RunResult r = RunScript(c.source, optimize);
      EXPECT_EQ(r.output, c.output);
      EXPECT_EQ(r.Messages(), c.messages);
    }
  }
}

}  // namespace cs::fixture
