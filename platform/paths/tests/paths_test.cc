/*
 * Checks the path unit on the real file system: drive and separator mapping, full paths,
 * WithinLimits, FindFile's exact and case-blind look-ups across the cp1251 and UTF-8 forms of
 * names, the listings and missing paths it keeps, TLookupScope, JoinInside and GetEnv. Tests that
 * rely on kept listings first wait over a second, since a listing is kept only once its
 * directory's stamps lie more than kListingSettleNs in the past.
 */
#include "platform/paths/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace paths {
namespace {

namespace fs = std::filesystem;

// UTF-8 bytes of a u8 literal, as the host sees names.
std::string U8(std::u8string_view s) { return std::string(s.begin(), s.end()); }

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "paths-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }
  // Creates a file from a UTF-8 relative name, with its directories.
  void Touch(const std::string& utf8_name) const {
    // The name's bytes reach the host as they are, so the file carries the UTF-8 name that ToOs
    // makes of the cp1251 one.
    fs::path file = fs::path(path_) / fs::path(utf8_name);
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
  }

 private:
  std::string path_;
};

TEST(HostPathTest, MapsSeparatorsAndDrives) {
  setenv("ORVANTA_DRIVE_C", "/srv/c", 1);
  setenv("ORVANTA_DRIVE_D", "/srv/d/", 1);
  unsetenv("ORVANTA_DRIVE_E");
  // D's directory ends in a separator and C's does not, so both joins in HostPath are met; "d:"
  // resolves to "/" and gives "/srv/d/". E is unset, so its drive is "/". A path without a drive
  // only has its separators turned, with no steps resolved.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"(c:\nblogger.txt)", "/srv/c/nblogger.txt"},
      {R"(C:\web\Head.htm)", "/srv/c/web/Head.htm"},
      {R"(d:\x)", "/srv/d/x"},
      {"d:", "/srv/d/"},
      {"c:rel/x", "/srv/c/rel/x"},
      {R"(e:\tmp\x)", "/tmp/x"},
      {R"(c:\..\..\etc\passwd)", "/srv/c/etc/passwd"},
      {R"(c:\web\.\inc\..\head.htm)", "/srv/c/web/head.htm"},
      {R"(c:\web\)", "/srv/c/web/"},
      {R"(e:\)", "/"},
      {R"(sub\dir/file)", "sub/dir/file"},
      {"/already/host", "/already/host"},
      {R"(\rooted)", "/rooted"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HostPath(c.in), c.out) << c.in;
  unsetenv("ORVANTA_DRIVE_C");
  unsetenv("ORVANTA_DRIVE_D");
}

TEST(HostPathTest, RefusesNetworkPathsAndNul) {
  for (std::string bad : {std::string(R"(\\srv\share\x)"), std::string("//srv/x"), std::string(R"(\/srv)"),
                          std::string("a\0b", 3)})
    EXPECT_THROW(HostPath(bad), EPathError) << bad;
}

TEST(FullPathTest, ResolvesAgainstCurrentDirectoryLexically) {
  TempDir dir;
  setenv("ORVANTA_DRIVE_C", "/srv/c", 1);
  const std::string old = fs::current_path().string();
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // Read back from the process rather than taken from dir.path(), as getcwd may give another
  // spelling of the same directory, and put in cp1251 as CurrentDirectory does.
  const std::string cwd = *FromOs(fs::current_path().string());
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"a.htm", cwd + "/a.htm"},
      {R"(sub\..\b.htm)", cwd + "/b.htm"},
      {"./x/./y/", cwd + "/x/y/"},
      {"/a/b/../../../c", "/c"},
      {R"(c:\..\x)", "/srv/c/x"},
      {"/a//b/", "/a/b/"},
      {"/", "/"},
      {"/..", "/"},
  };
  // "/a/b/../../../c" shows ".." at the root staying there, and "/a//b/" an empty step dropped
  // with the trailing separator kept.
  for (const Case& c : cases) EXPECT_EQ(FullPath(c.in), c.out) << c.in;
  EXPECT_EQ(CurrentDirectory(), cwd);
  // Against a given directory, relative names only.
  EXPECT_EQ(FullPathIn("/base/dir", R"(sub\..\b.htm)"), "/base/dir/b.htm");
  EXPECT_EQ(FullPathIn("/base/dir/", "../x"), "/base/x");
  EXPECT_EQ(FullPathIn("/base/dir", R"(c:\x)"), "/srv/c/x");
  unsetenv("ORVANTA_DRIVE_C");
  ASSERT_EQ(chdir(old.c_str()), 0);
}

TEST(FindFileTest, ExactThenCaseInsensitiveFirstInByteOrder) {
  TempDir dir;
  dir.Touch("Web/Head.htm");
  dir.Touch("Web/HEAD.htm");  // two variants of one name
  dir.Touch("Web/page.htm");
  const std::string root = dir.path();
  EXPECT_EQ(FindFile(root + "/Web/page.htm"), root + "/Web/page.htm");
  EXPECT_EQ(FindFile(root + "/Web/Head.htm"), root + "/Web/Head.htm");
  // "HEAD.htm" sorts before "Head.htm".
  EXPECT_EQ(FindFile(root + "/WEB/HEAD.HTM"), root + "/Web/HEAD.htm");
  // Backslashes become slashes in HostPath; the walk then matches web to Web from the root's
  // listing and Page.HTM to page.htm from Web's.
  EXPECT_EQ(FindFile(root + R"(\web\Page.HTM)"), root + "/Web/page.htm");
  EXPECT_EQ(FindFile(root + "/Web/missing.htm"), std::nullopt);
  // No entry of the root matches Nothing in any case, so the walk ends at its first step.
  EXPECT_EQ(FindFile(root + "/Nothing/page.htm"), std::nullopt);
  EXPECT_EQ(FindFile(R"(\\srv\share\page.htm)"), std::nullopt);
}

TEST(WithinLimitsTest, StepsAndNameLengths) {
  const auto repeat = [](std::string_view step, size_t times) {
    std::string path;
    for (size_t i = 0; i < times; ++i) path.append("/").append(step);
    return path;
  };
  // A drive "c:" counts as one step, so 63 more reach the limit, and after "c:\" the 64 letters
  // form one name. A name is converted and measured only when three times its size exceeds
  // kMaxNameBytes: one of 85 bytes or fewer never calls ToOs.
  struct Case {
    std::string path;
    bool within;
  } cases[] = {
      {"", true},
      {repeat("a", kMaxPathSteps), true},
      {repeat("a", kMaxPathSteps) + "//./", false},  // "." is a step too
      {repeat("a", kMaxPathSteps) + "/", true},
      {repeat("a", kMaxPathSteps + 1), false},
      {"c:" + repeat("a", kMaxPathSteps - 1), true},
      {R"(c:\)" + std::string(kMaxPathSteps, 'a'), true},
      {repeat("a", 15000), false},
      {"/" + std::string(kMaxNameBytes, 'n'), true},
      {"/" + std::string(kMaxNameBytes + 1, 'n'), false},
      {"/" + std::string(127, '\xE0'), true},   // 254 bytes on the host
      {"/" + std::string(128, '\xE0'), false},  // 256
  };
  for (const Case& c : cases) EXPECT_EQ(WithinLimits(c.path), c.within) << c.path.size();
}

// A path of more steps than the limit is not found even where it exists,
// and a hostile one is answered without walking it.
TEST(FindFileTest, PathsBeyondTheLimitsAreNotFound) {
  TempDir dir;
  std::string deep;
  for (size_t i = 0; i < kMaxPathSteps; ++i) deep += "/a";
  dir.Touch(deep.substr(1) + "/page.htm");
  // The tree exists, but the temporary directory's own steps plus 64 and page.htm pass
  // kMaxPathSteps, so WithinLimits refuses it before any look.
  EXPECT_EQ(FindFile(dir.path() + deep + "/page.htm"), std::nullopt);
  std::string hostile = dir.path();
  for (int i = 0; i < 15000; ++i) hostile += "/A";
  EXPECT_EQ(FindFile(hostile + "/page.htm"), std::nullopt);
  EXPECT_EQ(FindFile(dir.path() + "/" + std::string(kMaxNameBytes + 1, 'n')), std::nullopt);
}

TEST(FindFileTest, Cp1251NameFindsItsUtf8File) {
  TempDir dir;
  dir.Touch(U8(u8"Отчёты/Полис.htm"));
  const std::string root = *FromOs(dir.path());
  EXPECT_EQ(FindFile(root + "/Отчёты/Полис.htm"), root + "/Отчёты/Полис.htm");
  // Neither name exists as written, so the match comes from comparing the cp1251 forms of the
  // entries with AnsiSameText, and the result spells them as the directory does.
  EXPECT_EQ(FindFile(root + "/ОТЧЁТЫ/полис.HTM"), root + "/Отчёты/Полис.htm");
}

TEST(FindFileTest, HostNameWithoutCp1251FormCountsAsMissing) {
  TempDir dir;
  const std::string foreign = U8(u8"日本.htm");
  dir.Touch(foreign);
  EXPECT_EQ(FromOs(foreign), std::nullopt);
  // An entry without a cp1251 form is skipped in FindInDirectory's loop, so no cp1251 name,
  // "?.htm" included, can reach it.
  EXPECT_EQ(FindFile(*FromOs(dir.path()) + "/?.htm"), std::nullopt);
}

// Listings read for the case-insensitive search, and the paths they show
// missing, are kept while their directory is unchanged: a file added or
// renamed later is seen at once.
TEST(FindFileTest, KeptListingsFollowChangesOfTheDirectory) {
  TempDir dir;
  dir.Touch("Web/page.htm");
  const std::string root = *FromOs(dir.path());
  const std::string web = dir.path() + "/Web";
  // A listing is kept only once the directory's stamps are over a second old.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // The exact path fails, so Web's listing is read; its stamps are settled, so it is kept.
  EXPECT_EQ(FindFile(root + "/Web/PAGE.HTM"), root + "/Web/page.htm");
  // Not in the kept listing at the walk's start, so the path is remembered missing; the repeat is
  // answered by StillMissing from one look at Web's stamps.
  EXPECT_EQ(FindFile(root + "/Web/NEW.HTM"), std::nullopt);
  EXPECT_EQ(FindFile(root + "/Web/NEW.HTM"), std::nullopt);
  EXPECT_EQ(FindFile(root + "/Web/SUB/X.HTM"), std::nullopt);
  EXPECT_EQ(FindFile(root + "/Web/SUB/X.HTM"), std::nullopt);
  // A new file changes Web's stamps, so the remembered path is dropped and the listing read again;
  // now fresh, it is used without being kept.
  dir.Touch("Web/new.htm");
  EXPECT_EQ(FindFile(root + "/Web/NEW.HTM"), root + "/Web/new.htm");
  dir.Touch("Web/sub/x.htm");
  EXPECT_EQ(FindFile(root + "/Web/SUB/X.HTM"), root + "/Web/sub/x.htm");
  fs::rename(web + "/new.htm", web + "/renamed.htm");
  EXPECT_EQ(FindFile(root + "/Web/NEW.HTM"), std::nullopt);
  EXPECT_EQ(FindFile(root + "/Web/RENAMED.HTM"), root + "/Web/renamed.htm");
}

// Within a look-up scope a directory's first look stands (nested scopes
// included); once the outermost one ends, the next look-up looks again.
TEST(LookupScopeTest, ADirectoryIsLookedAtOncePerScope) {
  TempDir dir;
  dir.Touch("Web/page.htm");
  const std::string root = *FromOs(dir.path());
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // Outside any scope: the path is remembered missing against Web's stamps.
  EXPECT_EQ(FindFile(root + "/Web/SUB/X.HTM"), std::nullopt);
  {
    TLookupScope scope;
    EXPECT_EQ(FindFile(root + "/Web/SUB/X.HTM"), std::nullopt);
    dir.Touch("Web/sub/x.htm");
    // Still missing: StillMissing takes Web's status from the scope's first look, whose stamps
    // predate the new directory, and answers before any look at the file.
    EXPECT_EQ(FindFile(root + "/Web/SUB/X.HTM"), std::nullopt);
    // Nested: its end brings the count back to one, and only the outer scope's end clears the
    // looks.
    TLookupScope inner;
  }
  {
    TLookupScope next;
    // A new scope looks at Web again, sees new stamps, drops the remembered path and walks to
    // sub/x.htm.
    EXPECT_EQ(FindFile(root + "/Web/SUB/X.HTM"), root + "/Web/sub/x.htm");
  }

  const std::string link = dir.path() + "/link";
  fs::create_directory_symlink(dir.path() + "/Web", link);
  struct stat info;
  {
    TLookupScope scope;
    ASSERT_TRUE(DirectoryStatus(link, true, info));
  }
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  {
    TLookupScope scope;
    ASSERT_TRUE(DirectoryStatus(link, false, info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    fs::remove(link);
    fs::create_directory(link);
    // Same path and follow flag within the scope: the first answer, the link, stands though a
    // directory has replaced it.
    ASSERT_TRUE(DirectoryStatus(link, false, info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
  }
  ASSERT_TRUE(DirectoryStatus(link, false, info));
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  fs::remove(link);
  EXPECT_FALSE(DirectoryStatus(link, false, info));
}

TEST(JoinInsideTest, StaysInsideTheDirectory) {
  EXPECT_EQ(JoinInside("/srv/site", "a.htm"), "/srv/site/a.htm");
  EXPECT_EQ(JoinInside("/srv/site/", R"(sub\b.htm)"), "/srv/site/sub/b.htm");
  EXPECT_EQ(JoinInside("/srv/site", "..."), "/srv/site/...");
  for (std::string bad : {std::string(R"(..\x)"), std::string("../x"), std::string("a/../../b"),
                          std::string(R"(a\..)"), std::string(R"(c:\x)"), std::string("c:x"),
                          std::string(R"(\\srv\x)"), std::string("/etc/passwd"), std::string(R"(\x)"),
                          std::string("a\0b", 3), std::string()})
    EXPECT_EQ(JoinInside("/srv/site", bad), std::nullopt) << bad;
}

TEST(EnvironmentTest, ValuesConvertAtTheBoundary) {
  setenv("PATHS_TEST_VALUE", U8(u8"Привет").c_str(), 1);
  setenv("PATHS_TEST_FOREIGN", U8(u8"日本").c_str(), 1);
  EXPECT_EQ(GetEnv("PATHS_TEST_VALUE"), "Привет");
  EXPECT_EQ(GetEnv("PATHS_TEST_FOREIGN"), std::nullopt);
  EXPECT_EQ(GetEnv("PATHS_TEST_UNSET_NAME"), std::nullopt);
  // An "=" would split name from value in the environment, so such a name is refused before
  // getenv.
  EXPECT_EQ(GetEnv("A=B"), std::nullopt);
  EXPECT_EQ(ToOs("Привет"), U8(u8"Привет"));
}

}  // namespace
}  // namespace paths
