#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/paths/change_watch.h"

namespace paths {
namespace {

namespace fs = std::filesystem;

// Other threads asking all the time take the change's events from the
// kernel at any moment; the thread that made the change must still see it
// at its very next question.
TEST(ChangeWatchThreadsTest, AChangeShowsAtTheNextQuestionWhileOthersAsk) {
  std::string pattern = (fs::temp_directory_path() / "change-watch-XXXXXX").string();
  const std::string top = mkdtemp(pattern.data());
  const std::string file = top + "/page.htm";
  std::ofstream(file) << "0";
  TChangeWatch watch;
  std::atomic<bool> done{false};
  std::vector<std::thread> askers;
  for (int i = 0; i < 3; ++i)
    askers.emplace_back([&] {
      while (!done.load()) watch.Generation();
    });
  for (int change = 1; change <= 300; ++change) {
    ASSERT_TRUE(watch.Watch(file));
    const uint64_t before = watch.Generation();
    std::ofstream(file) << change;
    ASSERT_NE(watch.Generation(), before) << "change " << change;
  }
  done.store(true);
  for (std::thread& asker : askers) asker.join();
  fs::remove_all(top);
}

}  // namespace
}  // namespace paths
