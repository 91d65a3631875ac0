/*
 * Checks TChangeWatch on a fresh temporary tree: the fixture makes site/inc/head.htm, the path
 * watched, and elsewhere/x.htm, off its way. Each case watches the path again, takes Generation,
 * makes one change and checks whether the next Generation differs. A second test watches a path
 * below a missing directory and checks that the directory is named and that its coming moves the
 * generation.
 */
#include "platform/paths/change_watch.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace paths {
namespace {

namespace fs = std::filesystem;

class ChangeWatchTest : public ::testing::Test {
 protected:
  ChangeWatchTest() {
    std::string pattern = (fs::temp_directory_path() / "change-watch-XXXXXX").string();
    top_ = mkdtemp(pattern.data());
    fs::create_directories(top_ + "/site/inc");
    fs::create_directories(top_ + "/elsewhere");
    Write("site/inc/head.htm", "head");
    Write("elsewhere/x.htm", "x");
  }
  ~ChangeWatchTest() override { fs::remove_all(top_); }

  void Write(const std::string& relative, const std::string& text) {
    std::ofstream(top_ + "/" + relative, std::ios::binary) << text;
  }
  std::string Path(const std::string& relative) const { return top_ + "/" + relative; }

  std::string top_;
  TChangeWatch watch_;
};

// Each change to a watched file or to a step on its way shows at the next
// question, and only such changes do.
TEST_F(ChangeWatchTest, ChangesOnTheWayShowAtTheNextQuestion) {
  // Set to a non-empty value so the check below shows Watch cleared it rather than leaving it
  // alone.
  std::string missing = "unset";
  ASSERT_TRUE(watch_.Watch(Path("site/inc/head.htm"), &missing));
  EXPECT_EQ(missing, "");
  // Creating the file site/INC counts because entries are compared folded and INC folds to inc,
  // the step watched in site; other.htm is no step of site/inc, so it counts for nothing.
  const struct {
    const char* what;
    bool shows;
    std::function<void()> change;
  } cases[] = {
      {"nothing", false, [] {}},
      {"a file outside the way", false, [this] { Write("elsewhere/x.htm", "y"); }},
      {"the file's content", true, [this] { Write("site/inc/head.htm", "HEAD"); }},
      {"the file's mode", true, [this] { chmod(Path("site/inc/head.htm").c_str(), 0600); }},
      {"a new file beside it", false, [this] { Write("site/inc/other.htm", ""); }},
      {"a step's name in other letters", true, [this] { Write("site/INC", ""); }},
      {"a directory on the way renamed", true, [this] { fs::rename(Path("site/inc"), Path("site/inc2")); }},
      {"and back", true, [this] { fs::rename(Path("site/inc2"), Path("site/inc")); }},
      {"the file removed", true, [this] { fs::remove(Path("site/inc/head.htm")); }},
  };
  for (const auto& c : cases) {
    // Watched again after every change, as a look-up does.
    ASSERT_TRUE(watch_.Watch(Path("site/inc/head.htm")));
    const uint64_t before = watch_.Generation();
    c.change();
    EXPECT_EQ(watch_.Generation() != before, c.shows) << c.what;
  }
}

TEST_F(ChangeWatchTest, AMissingDirectoryIsNamedAndItsComingShows) {
  std::string missing;
  // The walk watches site for its step new, then fails at site/new for deeper, so site/new is
  // named and its creation shows as an entry of site.
  ASSERT_TRUE(watch_.Watch(Path("site/new/deeper/page.htm"), &missing));
  EXPECT_EQ(missing, Path("site/new"));
  const uint64_t before = watch_.Generation();
  EXPECT_EQ(watch_.Generation(), before);
  fs::create_directories(Path("site/new"));
  EXPECT_NE(watch_.Generation(), before);
  // Only paths from the root are taken; this one is refused before any watch is added.
  EXPECT_FALSE(watch_.Watch("relative/path"));
}

}  // namespace
}  // namespace paths
