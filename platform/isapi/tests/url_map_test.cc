/*
 * Tests how URL paths become files. DecodeUrlPath decodes once and refuses NUL and broken escapes.
 * SystemPath turns UTF-8 names into cp1251 and leaves cp1251 alone. UrlMapper maps a path onto a
 * file under the root, matching names regardless of case, and sorts each result into file,
 * missing, directory, refused or outside the root. The fixture builds a site with symlinks
 * pointing inside it, outside it and nowhere. Expected paths are compared against the canonical
 * root.
 */
#include "platform/isapi/url_map.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "http_support.h"
#include "platform/paths/paths.h"

namespace isapi {
namespace {

TEST(DecodeUrlPathTest, DecodesOnceAndRefusesNul) {
  struct Case {
    const char* raw;
    bool ok;
    const char* decoded;
  } cases[] = {
      {"/a%20b.htm", true, "/a b.htm"},
      {"/%2e%2E/x", true, "/../x"},
      {"/%252e", true, "/%2e"},  // once: %25 -> %, no second pass
      {"/a+b", true, "/a+b"},
      {"/%C3%A9", true, "/\xC3\xA9"},
      {"/a%00b", false, nullptr},
      {"/a%0", false, nullptr},
      {"/a%", false, nullptr},
      {"/a%zz", false, nullptr},
  };
  for (const Case& c : cases) {
    std::string decoded;
    EXPECT_EQ(DecodeUrlPath(c.raw, decoded), c.ok) << c.raw;
    if (c.ok) {
      EXPECT_EQ(decoded, c.decoded) << c.raw;
    }
  }
}

TEST(SystemPathTest, UrlPathsBecomeCp1251) {
  // A Cyrillic name as a browser sends it (UTF-8) and as an old client might (cp1251).
  const std::string utf8 = "/\xD1\x81\xD1\x82\xD1\x80.htm";
  const std::string cp1251 = "/\xF1\xF2\xF0.htm";
  EXPECT_EQ(SystemPath(utf8), cp1251);
  EXPECT_EQ(SystemPath(cp1251), cp1251);
  EXPECT_EQ(SystemPath("/page.htm"), "/page.htm");
  // A name with a character that cp1251 lacks gives no value at all rather than a lossy
  // conversion.
  EXPECT_FALSE(SystemPath("/\xE4\xB8\xAD.htm").has_value());  // no cp1251 form
  EXPECT_TRUE(IsUtf8(""));
  EXPECT_FALSE(IsUtf8("\xD1"));
  EXPECT_FALSE(IsUtf8("\xC0\xAF"));  // an overlong "/"
  EXPECT_FALSE(IsUtf8("a\xFF"));
}

class UrlMapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("outside.htm", "x");
    dir_.Write("site/index.htm", "x");
    dir_.Write("site/Page.HTM", "x");
    dir_.Write("site/sub/deep.htm", "x");
    dir_.Write("site/\xD1\x81\xD1\x82\xD1\x80.htm", "x");  // a Cyrillic name, UTF-8 on disk
    std::filesystem::create_symlink(dir_.Path() + "/outside.htm", dir_.Path() + "/site/out.htm");
    std::filesystem::create_symlink(dir_.Path(), dir_.Path() + "/site/up");
    std::filesystem::create_symlink(dir_.Path() + "/site/sub", dir_.Path() + "/site/inside");
    std::filesystem::create_symlink(dir_.Path() + "/gone", dir_.Path() + "/site/dangling.htm");
    // Canonical form resolves any symlink in the temporary path, so expected paths compare equal
    // to the mapper's results.
    site_ = std::filesystem::canonical(dir_.Path() + "/site").string();
  }

  isapi_test::TempDir dir_;
  std::string site_;
};

TEST_F(UrlMapperTest, MapsUrlsToFilesUnderTheRootOnly) {
  UrlMapper mapper(dir_.Path() + "/site", "index.htm");
  struct Case {
    const char* path;
    MapStatus status;
    const char* file;  // relative to the root
  } cases[] = {
      {"/", MapStatus::kFile, "/index.htm"},
      {"/page.htm", MapStatus::kFile, "/Page.HTM"},  // stored spelling
      {"/SUB/DEEP.HTM", MapStatus::kFile, "/sub/deep.htm"},
      {"/\xD1\xD2\xD0.HTM", MapStatus::kFile, "/\xF1\xF2\xF0.htm"},  // cp1251, upper case
      {"/sub//./deep.htm", MapStatus::kFile, "/sub/deep.htm"},
      {"\\sub\\deep.htm", MapStatus::kFile, "/sub/deep.htm"},
      {"/inside/deep.htm", MapStatus::kFile, "/sub/deep.htm"},
      {"/sub/", MapStatus::kMissing, "/sub/index.htm"},
      {"/missing.htm", MapStatus::kMissing, "/missing.htm"},
      {"/sub", MapStatus::kDirectory, nullptr},
      {"/../outside.htm", MapStatus::kRefused, nullptr},
      {"/sub/..\\..\\outside.htm", MapStatus::kRefused, nullptr},
      {"/sub/..", MapStatus::kRefused, nullptr},
      {"relative.htm", MapStatus::kRefused, nullptr},
      {"", MapStatus::kRefused, nullptr},
      {"/out.htm", MapStatus::kOutsideRoot, nullptr},
      {"/up/outside.htm", MapStatus::kOutsideRoot, nullptr},
      {"/up/missing.htm", MapStatus::kOutsideRoot, nullptr},
      {"/dangling.htm", MapStatus::kOutsideRoot, nullptr},
  };
  for (const Case& c : cases) {
    MappedUrl mapped = mapper.Map(c.path);
    EXPECT_EQ(mapped.status, c.status) << c.path;
    if (c.file) {
      EXPECT_EQ(mapped.path, site_ + c.file) << c.path;
    }
  }
  // The length is given explicitly so the NUL stays inside the string. A path containing NUL is
  // refused, not cut short at the NUL.
  std::string with_nul("/index.htm\0.txt", 15);
  EXPECT_EQ(mapper.Map(with_nul).status, MapStatus::kRefused);
}

// A URL deeper than any site, or with a name longer than the file system
// takes, names nothing even where the directories exist: it is answered
// before the file system is asked, at any depth.
TEST_F(UrlMapperTest, PathsBeyondTheLimitsAreMissing) {
  std::string deepest;  // kMaxPathSteps directories below the root
  for (size_t i = 0; i < paths::kMaxPathSteps; ++i) deepest += "/a";
  dir_.Write("site" + deepest + "/page.htm", "x");
  // substr(2) drops one "/a", so a page exists both at kMaxPathSteps directories deep and one
  // level shallower.
  dir_.Write("site" + deepest.substr(2) + "/page.htm", "x");
  const std::string longest(paths::kMaxNameBytes, 'n');
  dir_.Write("site/" + longest, "x");
  UrlMapper mapper(dir_.Path() + "/site", "index.htm");

  const std::string within = deepest.substr(2) + "/page.htm";  // kMaxPathSteps steps
  std::string hostile;
  for (int i = 0; i < 15000; ++i) hostile += "/a";
  struct Case {
    std::string path;
    MapStatus status;
  } cases[] = {
      {within, MapStatus::kFile},
      {within.substr(0, within.size() - 9) + "/A/page.htm", MapStatus::kMissing},  // one step more
      {deepest + "/page.htm", MapStatus::kMissing},
      {hostile + "/index.htm", MapStatus::kMissing},
      {"/" + longest, MapStatus::kFile},
      {"/" + longest + "n", MapStatus::kMissing},
      {"/" + std::string(128, '\xE0'), MapStatus::kMissing},  // 128 letters, 256 bytes on disk
  };
  for (const Case& c : cases) EXPECT_EQ(mapper.Map(c.path).status, c.status) << c.path.size();
}

// The root must exist and be a directory. A missing path and a plain file both make the
// constructor throw.
TEST_F(UrlMapperTest, RootMustBeADirectory) {
  EXPECT_THROW(UrlMapper(dir_.Path() + "/nothing", "index.htm"), std::runtime_error);
  EXPECT_THROW(UrlMapper(dir_.Path() + "/outside.htm", "index.htm"), std::runtime_error);
}

}  // namespace
}  // namespace isapi
