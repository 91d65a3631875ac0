// SendMailRaw of a 2 KB and a 1 MB message to an aiosmtpd sink on
// 127.0.0.1, beside Python's smtplib sending the same bytes to the same sink
// in the same run. Each message is one whole session. Counters: messages per
// second (wall clock) and the client's CPU time per message; the sink runs
// in its own process and is not counted.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "exchange/mail/mailcode.h"
#include "exchange/mail/smtp.h"
#include "platform/rtl/random.h"

namespace {

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool Answers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// The aiosmtpd sink, discarding what it accepts; stopped at exit.
class Sink {
 public:
  Sink() : port_(FreePort()) {
    const std::string port = std::to_string(port_);
    char dir[] = "/tmp/mail_bench_sinkXXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    dir_ = dir;
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      execl("/usr/bin/python3", "python3", MAIL_SINK_SCRIPT, port.c_str(), dir_.c_str(), "--discard",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 400 && !Answers(port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~Sink() {
    kill(-pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    std::filesystem::remove_all(dir_);
  }
  int Port() const { return port_; }

 private:
  int port_;
  std::string dir_;  // the sink's own, removed with it
  pid_t pid_;
};

Sink& TheSink() {
  static Sink sink;
  return sink;
}

// Header lines and base 64 lines of random bytes, about `size` bytes in all.
rtl::TStringList& Message(int64_t size) {
  static rtl::TStringList small, large;
  rtl::TStringList& lines = size <= 4096 ? small : large;
  if (lines.Count() == 0) {
    for (const char* header :
         {"From: a@bench.test", "To: b@bench.test", "Subject: bench", "MIME-Version: 1.0",
          "Content-Type: application/octet-stream", "Content-Transfer-Encoding: base64", ""}) {
      lines.Add(header);
    }
    rtl::TRandom random(7);
    std::string bytes(static_cast<size_t>(size) * 3 / 4, '\0');
    for (char& c : bytes) c = static_cast<char>(random.Random(256));
    const std::string encoded = mail::Base64Encode(bytes);
    for (size_t at = 0; at < encoded.size(); at += 76) lines.Add(encoded.substr(at, 76));
  }
  return lines;
}

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_SendMailRaw(benchmark::State& state) {
  const rtl::TStringList& message = Message(state.range(0));
  const std::string host = "127.0.0.1:" + std::to_string(TheSink().Port());
  int64_t failures = 0;
  const auto wall = std::chrono::steady_clock::now();
  const double cpu = CpuSeconds();
  for (auto _ : state) {
    if (!mail::SendMailRaw("a@bench.test", "b@bench.test", host, message, "", "")) ++failures;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  const double n = static_cast<double>(state.iterations());
  state.counters["msgs_per_s"] = n / seconds;
  state.counters["cpu_us_per_msg"] = (CpuSeconds() - cpu) / n * 1e6;
  state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(BM_SendMailRaw)->Arg(2048)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PythonSmtplib(benchmark::State& state) {
  const rtl::TStringList& message = Message(state.range(0));
  const auto path =
      std::filesystem::temp_directory_path() / ("mail_bench_" + std::to_string(getpid()) + ".eml");
  {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < message.Count(); ++i) out << message.Strings(i) << "\r\n";
  }
  const int count = state.range(0) <= 4096 ? 200 : 20;
  for (auto _ : state) {
    const std::string command = std::string("/usr/bin/python3 ") + MAIL_SMTPLIB_SCRIPT + " " +
                                std::to_string(TheSink().Port()) + " " + path.string() + " " +
                                std::to_string(count);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char line[128];
    while (pipe && fgets(line, sizeof line, pipe.get()) != nullptr) {
      const std::string_view text(line);
      const size_t blank = text.find(' ');
      if (blank == std::string_view::npos) continue;
      double value = 0;
      std::from_chars(text.data() + blank + 1, text.data() + text.size(), value);
      state.counters[std::string(text.substr(0, blank))] = value;
    }
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_PythonSmtplib)->Arg(2048)->Arg(1 << 20)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
