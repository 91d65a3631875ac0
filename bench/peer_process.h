// Runs a peer program (PHP, Lua) that times its own loop and prints the
// seconds it took, optionally followed by a space and the loop's result, so
// benchmarks can set its time beside ours.
#pragma once

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// argv as posix_spawn takes it: pointers into the strings, then a null.
inline std::vector<char*> SpawnArgs(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

// Runs argv and reads what the program printed; false on failure. Spawned
// rather than forked: a fork would leave every page of this process's heap
// to be copied on its next write, which the benchmarks' own runs would pay.
inline bool PeerOutput(const std::vector<std::string>& argv, std::string& out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> args = SpawnArgs(argv);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  out.clear();
  char buf[256];
  ssize_t n;
  while (spawned == 0 && (n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  if (spawned != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Times the peer as the benchmark's manual time, one run per iteration.
// A non-empty expected result must follow the seconds.
inline void TimePeer(benchmark::State& state, const std::vector<std::string>& argv,
                     const std::string& expected = "") {
  std::string out;
  for (auto _ : state) {
    if (!PeerOutput(argv, out)) {
      state.SkipWithError((argv[0] + " failed (is it installed?)").c_str());
      break;
    }
    char* end = nullptr;
    const double seconds = std::strtod(out.c_str(), &end);
    if (!expected.empty() && end != " " + expected) {
      state.SkipWithError((argv[0] + " printed " + out + ", expected " + expected).c_str());
      break;
    }
    state.SetIterationTime(seconds > 1e-9 ? seconds : 1e-9);
  }
}

// Initializes the benchmark library with runs interleaved in random order,
// so that a slow moment of a busy machine lands on one run of one side
// rather than on a whole program, each run a fifth of the usual time,
// unless the command line says otherwise: its flags come after.
inline void InitializeInterleaved(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char run_time[] = "--benchmark_min_time=0.1";
  args.insert(args.begin() + 1, {interleave, run_time});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
}

// Keeps each run's time per iteration, so the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // The time of the first run whose name starts with prefix; 0 when none
  // ran.
  double TimeOf(const std::string& prefix) const {
    for (const auto& [name, time] : times)
      if (name.rfind(prefix, 0) == 0) return time;
    return 0.0;
  }
  std::map<std::string, double> times;
};
