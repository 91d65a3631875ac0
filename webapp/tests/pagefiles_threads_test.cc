// A file that one page keeps writing while other pages send it: every read
// sees one whole version, never a mix or a cut.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "webapp/pagefiles.h"

namespace webapp {
namespace {

TEST(PageFilesThreads, ReadersSeeOnlyWholeVersions) {
  char pattern[] = "/tmp/pagefiles-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string path = dir + "/exchange.xml";
  constexpr size_t kSize = 256 * 1024;
  constexpr int kWrites = 60;
  const std::string versions[] = {std::string(kSize, 'a'), std::string(kSize / 2, 'b')};
  ReplaceFile(path, versions[0]);

  std::atomic<bool> writing{true};
  std::atomic<int> bad{0}, reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      // At least a few reads each, even if the writer is done first.
      for (int n = 0; writing.load() || n < 5; ++n) {
        const std::string content = ReadWholeFile(path);
        if (content != versions[0] && content != versions[1]) ++bad;
        ++reads;
      }
    });
  }
  for (int i = 0; i < kWrites; ++i) ReplaceFile(path, versions[i % 2]);
  writing = false;
  for (std::thread& t : readers) t.join();

  EXPECT_EQ(bad.load(), 0) << "of " << reads.load() << " reads";
  // Only the file itself is left: no temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace webapp
