#include <gtest/gtest.h>
#include <stdlib.h>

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
}  // namespace
}  // namespace webapp
