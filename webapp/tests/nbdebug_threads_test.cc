#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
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

TEST(NbDebugThreadsTest, ConcurrentLinesStayWhole) {
  std::string pattern = (std::filesystem::temp_directory_path() / "nbdebug-threads-XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  const std::string file = dir + "/log.txt";
  std::ofstream(file) << "from an earlier run\r\n";

  TNbLogger logger(3);
  logger.SetFileName(file);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k)
    threads.emplace_back([&logger, k] {
      for (int j = 0; j < kLinesEach; ++j)
        logger.Log("thread " + std::to_string(k) + " line " + std::to_string(j));
    });
  for (auto& thread : threads) thread.join();

  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  std::filesystem::remove_all(dir);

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
}  // namespace
}  // namespace webapp
