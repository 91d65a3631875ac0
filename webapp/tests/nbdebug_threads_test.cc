#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "webapp/nbdebug.h"
#include "webapp/tests/log_entries_support.h"

namespace webapp {
namespace {

constexpr int kThreads = 25;
constexpr int kLinesEach = 1000;
constexpr int kMoves = 20;

std::string ReadFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Every line whole, each thread's lines complete and in order.
void ExpectWholeOrderedLines(const std::string& text) {
  const auto entries = TimedEntries(text);
  ASSERT_TRUE(entries) << "a line without its time prefix or CR LF";
  std::vector<int> next(kThreads, 0);
  for (const std::string& entry : *entries) {
    int k = -1, j = -1;
    ASSERT_EQ(std::sscanf(entry.c_str(), "thread %d line %d", &k, &j), 2) << entry;
    ASSERT_EQ(entry, "thread " + std::to_string(k) + " line " + std::to_string(j));
    ASSERT_TRUE(k >= 0 && k < kThreads) << entry;
    EXPECT_EQ(j, next[k]++) << "lines of one thread out of order";
  }
  EXPECT_EQ(entries->size(), size_t{kThreads} * kLinesEach);
}

void LogFromThreads(TNbLogger& logger) {
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k)
    threads.emplace_back([&logger, k] {
      const auto line = [k](int j) { return "thread " + std::to_string(k) + " line " + std::to_string(j); };
      for (int j = 0; j < kLinesEach; ++j) {
        // Now and then two lines in one write.
        if (j % 10 == 0 && j + 1 < kLinesEach) {
          logger.LogLines({line(j), line(j + 1)});
          ++j;
        } else {
          logger.Log(line(j));
        }
      }
    });
  for (auto& thread : threads) thread.join();
}

TEST(NbDebugThreadsTest, ConcurrentLinesStayWhole) {
  std::string pattern = (std::filesystem::temp_directory_path() / "nbdebug-threads-XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  const std::string file = dir + "/log.txt";
  std::ofstream(file) << "from an earlier run\r\n";

  TNbLogger logger(3);
  logger.SetFileName(file);
  LogFromThreads(logger);
  const std::string text = ReadFile(file);
  std::filesystem::remove_all(dir);
  ExpectWholeOrderedLines(text);
}

// A log reader moves the file away while requests log: no line is lost or
// split, and the moved files followed by the new one keep every thread's
// order.
TEST(NbDebugThreadsTest, FileMovedAwayWhileThreadsLog) {
  std::string pattern = (std::filesystem::temp_directory_path() / "nbdebug-moves-XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  const std::string file = dir + "/log.txt";

  TNbLogger logger(3);
  logger.SetFileName(file);
  // Every line asks, so moves meet writers reopening the file at once.
  logger.SetCheckInterval(std::chrono::nanoseconds::zero());
  std::atomic<bool> done = false;
  int moves = 0;
  std::thread mover([&] {
    while (moves < kMoves && !done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      std::error_code not_there_yet;
      std::filesystem::rename(file, dir + "/moved-" + std::to_string(moves + 1) + ".txt", not_there_yet);
      if (!not_there_yet) ++moves;
    }
  });
  LogFromThreads(logger);
  done = true;
  mover.join();

  std::string text;
  for (int m = 1; m <= moves; ++m) text += ReadFile(dir + "/moved-" + std::to_string(m) + ".txt");
  text += ReadFile(file);
  std::filesystem::remove_all(dir);
  ExpectWholeOrderedLines(text);
}
// One thread's write waits in the system (the pipe the log goes to is full
// and nobody reads it); the other threads' lines gather meanwhile, more of
// them than may wait at once. Once the pipe is read, everything arrives:
// the long line first, then every thread's lines whole and in order.
TEST(NbDebugThreadsTest, LinesWaitForABusyWriterAndFollowIt) {
  std::string pattern = (std::filesystem::temp_directory_path() / "nbdebug-pipe-XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  const std::string pipe = dir + "/log.pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  TNbLogger logger(0);
  logger.SetFileName(pipe);
  const std::string long_line(256 * 1024, 'x');
  std::thread first([&] { logger.Log(long_line); });
  // Full: the first thread is inside its write.
  for (int queued = 0; queued < 65536;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ioctl(reader, FIONREAD, &queued), 0);
  }
  constexpr int kWriters = 8, kLines = 200;
  const std::string filler(1000, '.');
  static_assert(size_t{kWriters} * kLines * 1000 > kMaxWaitingLogText);
  std::vector<std::thread> writers;
  for (int k = 0; k < kWriters; ++k)
    writers.emplace_back([&, k] {
      for (int j = 0; j < kLines; ++j)
        logger.Log("thread " + std::to_string(k) + " line " + std::to_string(j) + " " + filler);
    });

  std::string text;
  const size_t expected = long_line.size() + 2 + [&] {
    size_t size = 0;
    for (int k = 0; k < kWriters; ++k)
      for (int j = 0; j < kLines; ++j)
        size += ("thread " + std::to_string(k) + " line " + std::to_string(j) + " ").size() + filler.size() + 2;
    return size;
  }();
  fcntl(reader, F_SETFL, 0);
  char buffer[65536];
  while (text.size() < expected) {
    const ssize_t n = read(reader, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    text.append(buffer, static_cast<size_t>(n));
  }
  first.join();
  for (auto& writer : writers) writer.join();
  close(reader);
  std::filesystem::remove_all(dir);

  ASSERT_EQ(text.size(), expected);
  ASSERT_EQ(text.substr(0, long_line.size() + 2), long_line + "\r\n");
  std::vector<int> next(kWriters, 0);
  for (size_t at = long_line.size() + 2; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::string entry = text.substr(at, end - at);
    int k = -1, j = -1;
    ASSERT_EQ(std::sscanf(entry.c_str(), "thread %d line %d", &k, &j), 2) << entry.substr(0, 40);
    ASSERT_TRUE(k >= 0 && k < kWriters);
    ASSERT_EQ(entry, "thread " + std::to_string(k) + " line " + std::to_string(j) + " " + filler);
    EXPECT_EQ(j, next[k]++) << "lines of one thread out of order";
    at = end + 2;
  }
}

// A log pipe whose reader lets one batch through at a time.
class PacedPipe {
 public:
  PacedPipe() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nbdebug-paced-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    path_ = dir_ + "/log.pipe";
    EXPECT_EQ(mkfifo(path_.c_str(), 0600), 0);
    reader_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(reader_, 0);
  }
  ~PacedPipe() {
    close(reader_);
    std::filesystem::remove_all(dir_);
  }
  const std::string& Path() const { return path_; }
  int Queued() const {
    int queued = 0;
    EXPECT_EQ(ioctl(reader_, FIONREAD, &queued), 0);
    return queued;
  }
  // Until the pipe is full: a writer is inside a write larger than it.
  void WaitFull() const {
    while (Queued() < 65536) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Exactly size bytes, waiting for them.
  std::string Read(size_t size) const {
    std::string text;
    char buffer[65536];
    while (text.size() < size) {
      const ssize_t n = read(reader_, buffer, std::min(sizeof buffer, size - text.size()));
      if (n > 0) text.append(buffer, static_cast<size_t>(n));
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return text;
  }

 private:
  std::string dir_, path_;
  int reader_ = -1;
};

// A thread that writes for others stops after its turns, even while they
// keep logging: lines logged during its last turn are written by their own
// thread after it, so none is left waiting for a later line.
TEST(NbDebugThreadsTest, AWriterTakesLimitedTurnsAndTheRestFollows) {
  PacedPipe pipe;
  TNbLogger logger(0);
  logger.SetFileName(pipe.Path());
  // Each batch is larger than the pipe holds, so its write waits in it.
  auto batch = [](int number) {
    std::string text;
    for (int j = 0; j < 100; ++j) text += "batch " + std::to_string(number) + " " + std::string(1000, '.') + "\r\n";
    return text;
  };
  auto log_batch = [&](int number) {
    const std::string text = batch(number);
    for (size_t at = 0; at < text.size(); at = text.find("\r\n", at) + 2)
      logger.Log(text.substr(at, text.find("\r\n", at) - at));
  };
  std::thread writer([&] { logger.Log(batch(0).substr(0, batch(0).size() - 2)); });
  std::thread last;
  for (int turn = 1; turn <= kMaxLogWritesPerCall; ++turn) {
    pipe.WaitFull();
    if (turn < kMaxLogWritesPerCall) {
      log_batch(turn);  // the writer is in its turn: these wait for it
    } else {
      last = std::thread(log_batch, turn);
      // Let it reach the writer's last turn (if not, it just writes itself).
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(pipe.Read(batch(turn - 1).size()), batch(turn - 1));
  }
  writer.join();  // its turns are over, though a batch is still to come
  EXPECT_EQ(pipe.Read(batch(kMaxLogWritesPerCall).size()), batch(kMaxLogWritesPerCall));
  last.join();
  EXPECT_EQ(pipe.Queued(), 0);
}

}  // namespace
}  // namespace webapp
