// Runs a peer program (PHP, Lua) that times its own loop and prints the
// seconds it took, so benchmarks can set its time beside ours.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// Runs argv and reads the seconds the program printed; negative on failure.
inline double PeerSeconds(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::strtod(out.c_str(), nullptr);
}

// Times the peer as the benchmark's manual time, one run per iteration.
inline void TimePeer(benchmark::State& state, const std::vector<std::string>& argv) {
  for (auto _ : state) {
    const double seconds = PeerSeconds(argv);
    if (seconds < 0) {
      state.SkipWithError((argv[0] + " failed (is it installed?)").c_str());
      break;
    }
    state.SetIterationTime(seconds > 1e-9 ? seconds : 1e-9);
  }
}

// Keeps each run's time per iteration, so the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};
