// Compile speed of the page engine on a generated 1 MiB HTML-heavy page
// (about 85 % HTML, an output expression every 200 bytes, some loops), side
// by side with what a user would pick instead: PHP 8.2 compiling the same
// page ("php8.2 -l", minus the time for an empty file) and Lua 5.4 loading
// the same chunk with the HTML as long strings (Lua times its own loop).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pagescript/pgcomp.h"
#include "pagescript/pgcontext.h"
#include "pagescript/pgparser.h"

namespace {

constexpr size_t kPageSize = 1 << 20;
constexpr size_t kChunk = 200;

struct Pages {
  std::string pgs, php, lua;
};

// One page in the three languages, built from the same pieces.
Pages MakePages() {
  static const char* const kWords[] = {"policy", "premium", "insured", "office", "tariff", "risk", "sum", "term"};
  Pages p;
  p.pgs = "<% x := 1 %>";
  p.php = "<?php $x = 1; ?>";
  p.lua = "local x = 1\n";
  unsigned seed = 12345;
  int chunk = 0;
  while (p.pgs.size() < kPageSize) {
    std::string html = "<tr><td class=\"c\">";
    while (html.size() < kChunk * 85 / 100) {
      seed = seed * 1103515245u + 12345u;
      html += kWords[(seed >> 16) % 8];
      html += (seed >> 8) % 5 == 0 ? "</td><td>\r\n" : " ";
    }
    p.pgs += html;
    p.php += html;
    p.lua += "io.write([==[" + html + "]==])\n";
    if (++chunk % 20 == 0) {
      p.pgs += "<% for i := 1 to 3 do begin send(i); send(' ') end %>";
      p.php += "<?php for ($i = 1; $i <= 3; $i++) { echo $i; echo ' '; } ?>";
      p.lua += "for i = 1, 3 do io.write(i); io.write(' ') end\n";
    } else {
      p.pgs += "<%= x + 1 %>";
      p.php += "<?= $x + 1 ?>";
      p.lua += "io.write(x + 1)\n";
    }
  }
  return p;
}

const Pages& GetPages() {
  static const Pages pages = MakePages();
  return pages;
}

class NoOp : public pgs::TFunction {
 public:
  explicit NoOp(const char* name) : TFunction(name, pgs::tsAll, {pgs::tsAll | pgs::tsOpen}) {}
  void Eval(int, pgs::TArgList&, pgs::Value&) override {}
};

class BenchContext : public pgs::TScriptContext {
 public:
  BenchContext() {
    for (const char* name : {"SCRIPT", "BEGIN", "SET", "SEND", "FOR", "+"}) {
      functions_.push_back(std::make_unique<NoOp>(name));
      RegisterFunction(functions_.back().get());
    }
  }
  ~BenchContext() override { ClearVariables(); }

 private:
  std::vector<std::unique_ptr<NoOp>> functions_;
};

void BM_PageScriptCompile(benchmark::State& state) {
  const std::string& page = GetPages().pgs;
  BenchContext ctx;
  for (auto _ : state) {
    ctx.Msgs.Clear();
    ctx.ClearVariables();
    auto root = pgs::ParseScript(ctx, page, pgs::kMainModuleName);
    if (!root || ctx.Msgs.HasErrors()) state.SkipWithError("page did not compile");
    benchmark::DoNotOptimize(root.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_PageScriptCompile)->Unit(benchmark::kMillisecond);

std::string TempFile(const std::string& name, const std::string& text) {
  std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Runs argv with stdout and stderr kept; returns seconds of wall time and
// the output, or a negative time when the program could not run.
double RunProgram(const std::vector<std::string>& argv, std::string& output) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  output.clear();
  char buf[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void BM_Php82Lint(benchmark::State& state) {
  const std::string page = TempFile("pgs_bench_page.php", GetPages().php);
  const std::string empty = TempFile("pgs_bench_empty.php", "");
  std::string out;
  for (auto _ : state) {
    const double full = RunProgram({"php8.2", "-l", page}, out);
    const double base = RunProgram({"php8.2", "-l", empty}, out);
    if (full < 0 || base < 0) {
      state.SkipWithError("php8.2 -l failed (is php8.2-cli installed?)");
      break;
    }
    state.SetIterationTime(std::max(full - base, 1e-6));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * GetPages().php.size()));
}
BENCHMARK(BM_Php82Lint)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Lua54Load(benchmark::State& state) {
  const std::string chunk = TempFile("pgs_bench_chunk.lua", GetPages().lua);
  const std::string driver =
      "local f = assert(io.open(arg[1], 'rb')) local s = f:read('a') f:close() "
      "local t = os.clock() assert(load(s)) io.write(string.format('%.9f', os.clock() - t))";
  std::string out;
  for (auto _ : state) {
    if (RunProgram({"lua5.4", "-e", driver, "-", chunk}, out) < 0) {
      // "-" reads the script from stdin in some builds; pass the chunk as arg[1] instead.
      if (RunProgram({"lua5.4", "-e", "arg = {[1] = '" + chunk + "'} " + driver}, out) < 0) {
        state.SkipWithError("lua5.4 failed (is lua5.4 installed?)");
        break;
      }
    }
    state.SetIterationTime(std::max(std::strtod(out.c_str(), nullptr), 1e-6));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * GetPages().lua.size()));
}
BENCHMARK(BM_Lua54Load)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
