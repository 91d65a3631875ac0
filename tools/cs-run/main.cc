// cs-run FILE [options]: compiles one calculation script with a TCalcScript
// (units "Internal" and "StdOut", included files searched in the script's
// directory unless --script-path names others), runs it and writes what the
// script printed, raw, on standard output, also after a failed run. Every
// message goes to standard error, one per line. With --runs N the program
// runs N times, each run's output and messages written in turn. The data a
// script builds is bounded by --max-data bytes (the site's default unless
// given), the largest value 2147483647, and its compiled code by 16 times
// that, as on the site.
// Exit status: 0 success, 1 compile errors, 2 a run with errors, 64 usage
// or unreadable file.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "calcscript/cscalcscript.h"
#include "tools/cli.h"
#include "tools/cs-run/heap.h"

namespace {

constexpr int kExitCompile = 1;
constexpr int kExitRun = 2;
constexpr int kExitUsage = 64;
// As the site's ScriptMaxDataSize when unset: a script tried here meets the
// data-size message where it would on the site, not the machine's memory.
constexpr int32_t kDefaultMaxData = 16 * 1024 * 1024;

constexpr char kUsage[] =
    "usage: cs-run FILE [--timeout S] [--max-steps N] [--max-data BYTES] [--optimize]\n"
    "              [--leak-warning] [--script-path DIR]... [--runs N]\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

struct Options {
  std::string file;
  std::vector<std::string> script_paths;
  int32_t timeout = 0;
  uint64_t max_steps = 0;
  int32_t max_data = kDefaultMaxData;
  bool optimize = false;
  bool leak_warning = false;
  int runs = 1;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!tools::IsOption(arg)) {
      if (!o.file.empty()) return false;
      o.file = arg;
    } else if (arg == "--optimize") {
      o.optimize = true;
    } else if (arg == "--leak-warning") {
      o.leak_warning = true;
    } else if (i + 1 >= argc) {
      return false;
    } else if (const std::string_view value = argv[++i]; arg == "--timeout") {
      if (!tools::ParseNumber(value, o.timeout) || o.timeout < 0) return false;
    } else if (arg == "--max-steps") {
      if (!tools::ParseNumber(value, o.max_steps)) return false;
    } else if (arg == "--max-data") {
      if (!tools::ParseNumber(value, o.max_data) || o.max_data < 16) return false;
    } else if (arg == "--script-path") {
      o.script_paths.emplace_back(value);
    } else if (arg == "--runs") {
      if (!tools::ParseNumber(value, o.runs) || o.runs < 1) return false;
    } else {
      return false;
    }
  }
  return !o.file.empty();
}

void Write(FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

void WriteMessages(const cs::TMsgs& msgs) {
  for (int i = 0; i < msgs.Count(); ++i) {
    Write(stderr, msgs.Msgs(i).AsInfo());
    std::fputc('\n', stderr);
  }
}

std::string DirectoryOf(const std::string& file) {
  const size_t slash = file.find_last_of('/');
  return slash == std::string::npos ? "." : file.substr(0, slash == 0 ? 1 : slash);
}

// A compilation that recorded an error, or stopped before the program was
// ready, does not run.
bool CompileFailed(const cs::TProgram& program) {
  const cs::TMsgs& msgs = program.Msgs();
  return msgs.HasCompilerErrors() || msgs.HasErrors() || program.ProgramState() != cs::psReady;
}

// Writes what the compilation reported, then runs the program as often as
// asked; the exit status.
int RunProgram(const Options& o, cs::TProgram& program) {
  // Compile warnings are cleared when a run starts: show them first.
  WriteMessages(program.Msgs());
  if (CompileFailed(program)) return kExitCompile;
  int status = 0;
  for (int run = 0; run < o.runs; ++run) {
    program.Execute();
    if (const cs::TResult* result = program.GetResult()) Write(stdout, result->GetText());
    WriteMessages(program.Msgs());
    if (program.Msgs().HasErrors() || program.Msgs().HasExecutionErrors()) status = kExitRun;
  }
  return status;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakChecked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif
#else
constexpr bool kLeakChecked = false;
#endif

// The process ends next, and the kernel takes its memory back at once:
// destroying a big script's program would visit each of its nodes and
// symbols, about a tenth of the whole process's time. Under a leak checker
// it is destroyed as usual, so that a leak of the engine still shows.
void LeaveToExit(std::unique_ptr<cs::TProgram> program) {
  if (!kLeakChecked) static_cast<void>(program.release());
}

int Run(const Options& o, const std::string& text) {
  cs::TCalcScript engine;
  cs::TConfiguration& config = engine.Config();
  config.Timeout = o.timeout;
  config.MaxSteps = o.max_steps;
  config.MaxDataSize = o.max_data;
  config.MemoryleakWarning = o.leak_warning;
  if (o.optimize) config.CompilerOptions |= cs::coOptimize;
  config.SetScriptPaths(o.script_paths.empty() ? std::vector<std::string>{DirectoryOf(o.file)} : o.script_paths);

  std::unique_ptr<cs::TProgram> program = engine.Compile(text);
  const int status = RunProgram(o, *program);
  LeaveToExit(std::move(program));
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) return Usage();
  // Before the text is read: the text is the first big block of the heap.
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(o.file, ec);
  if (!ec) tools::ReserveHeapFor(static_cast<size_t>(size));
  std::string text;
  if (!tools::ReadFile(o.file, text)) {
    std::fprintf(stderr, "cs-run: cannot read %s\n", o.file.c_str());
    return kExitUsage;
  }
  try {
    return Run(o, text);
  } catch (const std::exception& e) {
    // The engine records its failures; anything escaping it is a fault.
    std::fprintf(stderr, "cs-run: %s\n", e.what());
    return kExitRun;
  }
}
