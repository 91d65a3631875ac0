// Compile speed of the page engine on a generated 1 MiB HTML-heavy page
// (about 85 % HTML, an output expression every 200 bytes, some loops), side
// by side with what a user would pick instead: PHP 8.2 compiling the same
// page ("php8.2 -l", minus the time for an empty file) and Lua 5.4 loading
// the same chunk with the HTML as long strings (Lua times its own loop).
// Then the long straight-line page of the page benchmark (thousands of
// sections of HTML and statements) compiled by the engine as a page is,
// in CPU time and in the most heap it holds per source byte, beside PHP
// compiling its twin; and where that heap goes: the node sizes and the
// commonest allocation sizes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/pgs_straight_line.h"
#include "pagescript/pgcomp.h"
#include "pagescript/pgcontext.h"
#include "pagescript/pgparser.h"
#include "pagescript/pgscript.h"
#include "pagescript/pgutilslib.h"

// The heap this process holds, the most it held since the mark was last
// set, and, while counting, the allocations by size (in 16-byte steps up
// to 4 KiB, larger ones together): every allocation of the compiler goes
// through operator new.
struct HeapUse {
  static constexpr size_t kStep = 16, kSizes = 4096 / kStep + 1;
  size_t now = 0, peak = 0;
  bool counting = false;
  std::array<size_t, kSizes> count{}, bytes{};
};
HeapUse g_heap;

namespace {
void* Counted(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  const size_t usable = malloc_usable_size(p);
  g_heap.now += usable;
  if (g_heap.now > g_heap.peak) g_heap.peak = g_heap.now;
  if (g_heap.counting) {
    const size_t k = std::min(usable / HeapUse::kStep, HeapUse::kSizes - 1);
    ++g_heap.count[k];
    g_heap.bytes[k] += usable;
  }
  return p;
}
}  // namespace

void* operator new(size_t size) { return Counted(std::malloc(size != 0 ? size : 1)); }
// The node arena takes its largest blocks aligned.
void* operator new(size_t size, std::align_val_t alignment) {
  const auto align = static_cast<size_t>(alignment);
  return Counted(std::aligned_alloc(align, (std::max<size_t>(size, 1) + align - 1) / align * align));
}
// Not inlined: the compiler would then see malloc's memory freed where
// new's is deleted.
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_heap.now -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete(void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { operator delete(p); }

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

void PhpLint(benchmark::State& state, const std::string& php) {
  const std::string page = TempFile("pgs_bench_page.php", php);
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
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * php.size()));
}

void BM_Php82Lint(benchmark::State& state) { PhpLint(state, GetPages().php); }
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

// The straight-line page of the page benchmark.
constexpr int kStraightLineSections = 5000;

const StraightLine& StraightLinePrograms() {
  static const StraightLine programs = MakeStraightLine(kStraightLineSections);
  return programs;
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The page compiled as the page producer compiles one, in CPU time; the
// counter is the most heap the compilation held beyond what was held
// before it, per byte of the page.
void BM_StraightLineCompile(benchmark::State& state) {
  const std::string page = pgs::JoinLinesCrLf(StraightLinePrograms().page);
  double per_byte = 0;
  for (auto _ : state) {
    pgs::TpgUtilsLib utils;
    pgs::TPageScript engine;
    utils.SetScript(&engine);
    const size_t before = g_heap.now;
    g_heap.peak = before;
    const double start = ThreadCpuSeconds();
    engine.SetText(page);
    engine.Compile();
    state.SetIterationTime(ThreadCpuSeconds() - start);
    per_byte = static_cast<double>(g_heap.peak - before) / static_cast<double>(page.size());
    if (engine.Msgs.HasErrors()) state.SkipWithError(engine.Msgs.Msgs(0).AsInfo().c_str());
  }
  state.counters["bytes_per_source_byte"] = per_byte;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_StraightLineCompile)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Php82LintStraightLine(benchmark::State& state) { PhpLint(state, StraightLinePrograms().php); }
BENCHMARK(BM_Php82LintStraightLine)->UseManualTime()->Unit(benchmark::kMillisecond);

// Where the heap of one compilation of the straight-line page goes.
void PrintHeapBreakdown() {
  const std::string page = pgs::JoinLinesCrLf(StraightLinePrograms().page);
  g_heap.count.fill(0);
  g_heap.bytes.fill(0);
  size_t peak = 0, kept = 0;
  {
    pgs::TpgUtilsLib utils;
    pgs::TPageScript engine;
    utils.SetScript(&engine);
    const size_t before = g_heap.now;
    g_heap.peak = before;
    g_heap.counting = true;
    engine.SetText(page);
    engine.Compile();
    g_heap.counting = false;
    peak = g_heap.peak - before;
    kept = g_heap.now - before;
  }
  std::printf("\nStraight-line page, %zu bytes: compilation peak %.1f bytes per source byte, %.1f kept\n",
              page.size(), static_cast<double>(peak) / static_cast<double>(page.size()),
              static_cast<double>(kept) / static_cast<double>(page.size()));
  std::printf("Node sizes: call %zu, constant %zu, variable %zu, element %zu\n", sizeof(pgs::TFuncExpr),
              sizeof(pgs::TConstExpr), sizeof(pgs::TVarExpr), sizeof(pgs::TArrayExpr));
  std::vector<size_t> order(HeapUse::kSizes);
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [](size_t a, size_t b) { return g_heap.bytes[a] > g_heap.bytes[b]; });
  size_t total = 0;
  for (size_t b : g_heap.bytes) total += b;
  std::printf("Allocated during the compilation: %.1f MB; by size (bytes each: count, share of bytes)\n",
              static_cast<double>(total) / 1e6);
  for (size_t i = 0; i < 12 && g_heap.bytes[order[i]] > 0; ++i) {
    const size_t k = order[i];
    if (k == HeapUse::kSizes - 1)
      std::printf("  >= 4096: %zu, %.1f %%\n", g_heap.count[k], 100.0 * static_cast<double>(g_heap.bytes[k]) / total);
    else
      std::printf("  %5zu: %zu, %.1f %%\n", k * HeapUse::kStep, g_heap.count[k],
                  100.0 * static_cast<double>(g_heap.bytes[k]) / static_cast<double>(total));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  PrintHeapBreakdown();
  benchmark::Shutdown();
  return 0;
}
