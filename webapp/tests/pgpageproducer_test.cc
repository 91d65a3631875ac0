#include "webapp/pgpageproducer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/rtl/text.h"
#include "webapp/pagescript_binding.h"
#include "webapp/tests/page_fakes.h"

namespace webapp {
namespace {

namespace fs = std::filesystem;
using testing::FakeEngine;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::FakeSession;

class PageProducerTest : public ::testing::Test {
 protected:
  PageProducerTest() : response_(request_) {
    char pattern[] = "/tmp/pageproducer-XXXXXX";
    base_ = ::mkdtemp(pattern);
    root_ = base_ + "/site";
    fs::create_directories(root_ + "/sub");
    producer_.Script = &engine_;
    producer_.IsapiLib = &session_;
    producer_.SetRoots({root_});
    producer_.SetCurrent(&request_, &response_);
    session_.script_path = root_ + "/";
    // The log writer's drive C: is the test's own directory.
    ::setenv("ORVANTA_DRIVE_C", base_.c_str(), 1);
  }
  ~PageProducerTest() override {
    ::unsetenv("ORVANTA_DRIVE_C");
    fs::remove_all(base_);
  }

  void Write(const std::string& relative, const std::string& text) {
    std::ofstream(base_ + "/" + relative, std::ios::binary) << text;
  }
  std::string Site(const std::string& name) { return root_ + "/" + name; }
  std::string Upper(const std::string& name) { return rtl::AnsiUpperCase(Site(name)); }
  std::string Page(const std::string& name) { return producer_.ContentFromFile(Site(name)); }
  std::string Log() const {
    std::ifstream file(base_ + "/nblogger.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  std::string base_, root_;
  FakeEngine engine_;
  FakeSession session_;
  FakeRequest request_;
  FakeResponse response_;
  TpgPageProducer producer_;
};

TEST_F(PageProducerTest, ExpandsIncludesDepthFirstRelativeToTheIncludingFile) {
  Write("site/a.htm", "top\n<%INCLUDE sub/b.htm %>|<%include sub/b.htm%>\rend");
  Write("site/sub/b.htm", "b1\r\n<%include\tc.htm\t%>");
  Write("site/sub/c.htm", "c");
  EXPECT_EQ(Page("a.htm"), "top\r\nb1\r\nc\r\n\r\n|b1\r\nc\r\n\r\n\r\nend\r\n");
  EXPECT_EQ(engine_.include_path, root_ + "/");
  EXPECT_EQ(session_.opened, 1);
  EXPECT_EQ(session_.closed, 1);
  EXPECT_EQ(session_.page_length, 0);
  EXPECT_EQ(response_.StatusCode(), 200);
}

TEST_F(PageProducerTest, ErrorPagesOfIncludeExpansion) {
  Write("site/a.htm", "<%include b.htm%>");
  Write("site/b.htm", "<%include a.htm%>");
  Write("site/self.htm", "<%include self.htm%>");
  Write("site/x.html", "<%include x.htm%>");
  Write("site/x.htm", "inner");
  Write("site/open.htm", "text <%include b.htm");
  Write("site/empty.htm", "<%include   %>");
  Write("site/<b>.htm", "<%include \"q\"&.htm%>");
  Write("site/bad.htm", "<%include ../outside.htm%>");
  Write("outside.htm", "MARKER");
  Write("site/abs.htm", "<%include " + base_ + "/outside.htm%>");
  Write("site/env.htm", "<%include %PAGE_TEST_DIR%/lib/outer.htm%>");
  fs::create_directories(base_ + "/lib");
  Write("lib/outer.htm", "<%include inner.htm%>");
  Write("lib/inner.htm", "INNER");
  ::setenv("PAGE_TEST_DIR", base_.c_str(), 1);

  const std::string pre = "<html><body><p>PGS-Error: ", post = "</p></body></html>";
  struct Case {
    std::string page, expected;
    int status;
  } cases[] = {
      {"a.htm", pre + "Recursive include. <BR>/A.HTM<BR>/B.HTM" + post, 500},
      {"self.htm", pre + "Recursive include. <BR>/SELF.HTM" + post, 500},
      // A whole-entry compare: X.HTM below X.HTML is no recursion.
      {"x.html", "inner\r\n\r\n", 200},
      {"open.htm", pre + "Include directive without &quot;%&gt;&quot; in /OPEN.HTM" + post, 500},
      {"empty.htm", pre + "Include directive without a file name in /EMPTY.HTM" + post, 500},
      {"<b>.htm", pre + "File &quot;/&quot;Q&quot;&amp;.HTM&quot; not found" + post, 404},
      // A relative name stays in the site (a file outside it shows as the
      // page named it); a path the author wrote, and the relative includes
      // of the file it leads to, go where they say.
      {"bad.htm", pre + "File &quot;../OUTSIDE.HTM&quot; not found" + post, 404},
      {"abs.htm", "MARKER\r\n\r\n", 200},
      {"env.htm", "INNER\r\n\r\n\r\n", 200},
      {"missing.htm", pre + "File &quot;/MISSING.HTM&quot; not found" + post, 404},
  };
  for (const Case& c : cases) {
    response_.SetStatusCode(200);
    EXPECT_EQ(Page(c.page), c.expected) << c.page;
    EXPECT_EQ(response_.StatusCode(), c.status) << c.page;
  }
  // Where the files lie goes to the log only.
  const std::string log = Log();
  EXPECT_NE(log.find("failed with HTTP status 404: File \"" + Upper("MISSING.HTM") + "\" not found"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("failed with HTTP status 500: Recursive include. <BR>" + Upper("a.htm") + "<BR>" + Upper("b.htm")),
            std::string::npos)
      << log;
}

TEST_F(PageProducerTest, SymbolicLinkOutOfTheRootReadsAsMissing) {
  Write("outside.htm", "MARKER");
  fs::create_symlink(base_ + "/outside.htm", Site("link.htm"));
  Write("site/a.htm", "<%include link.htm%>");
  EXPECT_EQ(Page("a.htm").find("MARKER"), std::string::npos);
  EXPECT_EQ(Page("link.htm").find("MARKER"), std::string::npos);
  EXPECT_EQ(response_.StatusCode(), 404);
}

// A page's includes look at each directory on their way once per load; the
// next load looks again, so a directory replaced by a link out of the site
// meanwhile is refused.
TEST_F(PageProducerTest, ADirectoryReplacedByALinkIsSeenOnTheNextLoad) {
  Write("site/a.htm", "<%include sub/i.htm%><%include sub/j.htm%>");
  Write("site/sub/i.htm", "i");
  Write("site/sub/j.htm", "j");
  EXPECT_EQ(producer_.LoadScriptFile("", Site("a.htm"), ""), "i\r\nj\r\n\r\n");
  fs::create_directories(base_ + "/elsewhere");
  Write("elsewhere/i.htm", "MARKER");
  Write("elsewhere/j.htm", "MARKER");
  fs::remove_all(Site("sub"));
  fs::create_directory_symlink(base_ + "/elsewhere", Site("sub"));
  EXPECT_THROW(producer_.LoadScriptFile("", Site("a.htm"), ""), EPageFileError);
  EXPECT_EQ(Page("a.htm").find("MARKER"), std::string::npos);
}

TEST_F(PageProducerTest, NamesFoundWithoutRegardToCase) {
  Write("site/a.htm", "<%include SUB/B.HTM%>");
  Write("site/sub/b.htm", "b");
  EXPECT_EQ(Page("A.HTM"), "b\r\n\r\n");
}

TEST_F(PageProducerTest, DepthAndSizeAreBounded) {
  // Each file includes the next; one more than the limit.
  for (int i = 0; i <= kMaxIncludeDepth; ++i)
    Write("site/d" + std::to_string(i) + ".htm", "<%include d" + std::to_string(i + 1) + ".htm%>");
  Write("site/d" + std::to_string(kMaxIncludeDepth + 1) + ".htm", "leaf");
  EXPECT_NE(Page("d0.htm").find("Include nesting deeper than 32 files. <BR>"), std::string::npos);

  // Doubling at every level would reach 2^12 copies of the leaf.
  for (int i = 0; i < 12; ++i)
    Write("site/e" + std::to_string(i) + ".htm",
          "<%include e" + std::to_string(i + 1) + ".htm%><%include e" + std::to_string(i + 1) + ".htm%>");
  Write("site/e12.htm", std::string(100000, 'x'));
  EXPECT_NE(Page("e0.htm").find("Page text larger than 16777216 bytes with its includes: "), std::string::npos);
  EXPECT_EQ(response_.StatusCode(), 500);
  // With a small leaf the count of includes ends it long before the text
  // limit would; as many as the count allows are expanded.
  Write("site/e12.htm", "x");
  EXPECT_NE(Page("e0.htm").find("More than 4096 includes in one page. <BR>"), std::string::npos);
  EXPECT_EQ(response_.StatusCode(), 500);
  Write("site/e11.htm", "x");  // 4094 includes
  const std::string page = Page("e0.htm");
  EXPECT_EQ(std::count(page.begin(), page.end(), 'x'), 2048) << page.substr(0, 200);
}

TEST_F(PageProducerTest, LoadScriptFileKeepsTheChainAndLines) {
  Write("site/p.htm", "one\r\ntwo\nthree");
  Write("site/empty.htm", "");
  EXPECT_EQ(producer_.LoadScriptFile("", Site("p.htm"), ""), "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(producer_.LoadScriptFile("", Site("empty.htm"), ""), "");
  // Every line break, whatever its kind, becomes CR LF.
  const struct {
    const char* file;
    const char* lines;
  } breaks[] = {
      {"\n", "\r\n"},          {"\r", "\r\n"},          {"\r\n\r\n", "\r\n\r\n"},
      {"a\rb\n\nc", "a\r\nb\r\n\r\nc\r\n"}, {"a\r\r\nb\n\r", "a\r\n\r\nb\r\n\r\n"}, {"x", "x\r\n"},
  };
  for (const auto& b : breaks) {
    Write("site/breaks.htm", b.file);
    EXPECT_EQ(producer_.LoadScriptFile("", Site("breaks.htm"), ""), b.lines) << b.file;
  }
  // A chain given by the caller counts: the file itself is on it.
  try {
    producer_.LoadScriptFile("", Site("p.htm"), "<BR>" + Upper("p.htm"));
    FAIL();
  } catch (const EPageFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Recursive include. <BR>" + Upper("p.htm"));
  }
}

// Files read once are kept while they stay unchanged; any change to them,
// in place, by a replacement or to their size, is read on the next load.
TEST_F(PageProducerTest, KeptPageFilesFollowTheirChanges) {
  Write("site/k.htm", "one<%include sub/i.htm%>");
  Write("site/sub/i.htm", "inc");
  // Files are kept only once their stamps are over a second old.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(producer_.LoadScriptFile("", Site("k.htm"), ""), "oneinc\r\n\r\n");
  EXPECT_EQ(producer_.LoadScriptFile("", Site("k.htm"), ""), "oneinc\r\n\r\n");
  Write("site/sub/i.htm", "INC");  // same size, in place
  EXPECT_EQ(producer_.LoadScriptFile("", Site("k.htm"), ""), "oneINC\r\n\r\n");
  Write("site/other.htm", "two<%include sub/i.htm%>");
  fs::rename(Site("other.htm"), Site("k.htm"));
  EXPECT_EQ(producer_.LoadScriptFile("", Site("k.htm"), ""), "twoINC\r\n\r\n");
  Write("site/k.htm", "three");
  EXPECT_EQ(producer_.LoadScriptFile("", Site("k.htm"), ""), "three\r\n");
  fs::remove(Site("k.htm"));
  EXPECT_THROW(producer_.LoadScriptFile("", Site("k.htm"), ""), EPageFileError);
}

// Look-ups are kept between loads too, missing files and directories
// included: a file or directory that comes, goes or is renamed on the way
// is seen at the very next load, in any letter case.
TEST_F(PageProducerTest, KeptLookUpsFollowFilesAndDirectoriesThatComeAndGo) {
  const auto load = [this](const std::string& page) {
    try {
      return producer_.LoadScriptFile("", Site(page), "");
    } catch (const EPageFileError&) {
      return std::string("missing");
    }
  };
  Write("site/p.htm", "<%include sub/new.htm%>");
  EXPECT_EQ(load("p.htm"), "missing");
  EXPECT_EQ(load("p.htm"), "missing");
  Write("site/sub/new.htm", "new");
  EXPECT_EQ(load("p.htm"), "new\r\n\r\n");
  fs::rename(Site("sub"), Site("gone"));
  EXPECT_EQ(load("p.htm"), "missing");
  fs::rename(Site("gone"), Site("sub"));
  EXPECT_EQ(load("p.htm"), "new\r\n\r\n");

  // A directory that is missing, then comes in another letter case.
  Write("site/d.htm", "<%include dir/x.htm%>");
  EXPECT_EQ(load("d.htm"), "missing");
  EXPECT_EQ(load("d.htm"), "missing");
  fs::create_directories(Site("DIR"));
  Write("site/DIR/x.htm", "x");
  EXPECT_EQ(load("d.htm"), "x\r\n\r\n");

  // The directory is there in another letter case, the file comes later.
  fs::create_directories(Site("other"));
  Write("site/o.htm", "<%include OTHER/y.htm%>");
  EXPECT_EQ(load("o.htm"), "missing");
  EXPECT_EQ(load("o.htm"), "missing");
  Write("site/other/y.htm", "y");
  EXPECT_EQ(load("o.htm"), "y\r\n\r\n");

  // The page itself goes and comes back.
  fs::remove(Site("p.htm"));
  EXPECT_EQ(load("p.htm"), "missing");
  Write("site/p.htm", "back");
  EXPECT_EQ(load("p.htm"), "back\r\n");
}

TEST_F(PageProducerTest, ScriptErrorsMakeAnEscapedMessagePage) {
  Write("site/err.htm", "@error:bad <token>@");
  EXPECT_EQ(Page("err.htm"),
            "<html><body><p>bad &lt;token&gt;<br>line &lt;1&gt;</p><p>second &amp; last</p></body></html>");
  EXPECT_EQ(response_.StatusCode(), 500);
  EXPECT_EQ(session_.closed, 1);
}

TEST_F(PageProducerTest, ForwardShowsTheTargetOnlyAndLoopsEnd) {
  Write("site/from.htm", "dropped @forward:sub/to.htm@");
  Write("site/sub/to.htm", "target page");
  EXPECT_EQ(Page("from.htm"), "target page\r\n");

  Write("site/loop.htm", "@forward:loop.htm@");
  EXPECT_NE(Page("loop.htm").find("Forward nesting deeper than 8 pages: "), std::string::npos);
  EXPECT_EQ(response_.StatusCode(), 500);

  Write("outside.htm", "MARKER");
  Write("site/out.htm", "@forward:../outside.htm@");
  EXPECT_EQ(Page("out.htm").find("MARKER"), std::string::npos);
  EXPECT_EQ(session_.opened, session_.closed);
}

TEST_F(PageProducerTest, ReleasedArraysAreLoggedAndHostVariablesCleared) {
  Write("site/p.htm", "page");
  engine_.release = {1, 1};
  EXPECT_EQ(Page("p.htm"), "page\r\n");
  EXPECT_EQ(engine_.host_clears, 1);
  std::ifstream log(base_ + "/nblogger.txt", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("-found 1 arrays\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("-1 arrays has been destroyed\r\n"), std::string::npos) << text;
}

// A page that fails leaves one log line with its file, the status and why;
// after a forward, the file is the target's.
TEST_F(PageProducerTest, FailedPagesAreLoggedWithTheirNameAndStatus) {
  Write("site/bad.htm", "@error:No such variable@");
  Write("site/from.htm", "@forward:sub/bad.htm@");
  Write("site/sub/bad.htm", "@error:In the target@");
  Write("site/inc.htm", "<%include none.htm%>");
  for (const char* page : {"bad.htm", "from.htm", "inc.htm", "missing.htm"}) Page(page);
  std::ifstream log(base_ + "/nblogger.txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  const std::string failed = "\" failed with HTTP status ";
  for (const std::string& line : {
           "-Page \"" + Site("bad.htm") + failed + "500: No such variable; second & last\r\n",
           "-Page \"" + Site("sub/bad.htm") + failed + "500: In the target; second & last\r\n",
           "-Page \"" + Site("inc.htm") + failed + "404: File \"" + Upper("NONE.HTM") + "\" not found\r\n",
           "-Page \"" + Site("missing.htm") + failed + "404: File \"" + Upper("MISSING.HTM") + "\" not found\r\n",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("from.htm"), std::string::npos) << text;
}

// On the real engine a page served again is not parsed again, and serves
// exactly what a fresh parse would: the same page, the same error page, the
// same log lines about its arrays.
TEST_F(PageProducerTest, PagesServedAgainReuseTheirTreeWithTheSameResult) {
  pgs::TPageScript script;
  TPageScriptEngine engine(script);
  producer_.Script = &engine;
  Write("site/count.htm", "<% if Type(n) = 33 then n := 0; n := n + 1; SetArray(a, INTEGER, 2); Send(n) %>");
  Write("site/fail.htm", "<% Send('a'); SetActiveOutput(5) %>");
  const std::string good = Page("count.htm");
  EXPECT_EQ(good, "1\r\n\r\n");
  const std::string bad = Page("fail.htm");
  EXPECT_NE(bad.find("Invalid Output index: 5"), std::string::npos) << bad;
  const uint64_t parses = script.ParseCount();
  for (const char* name : {"fail.htm", "fail.htm", "count.htm", "count.htm", "fail.htm"})
    EXPECT_EQ(Page(name), std::string(name) == "fail.htm" ? bad : good) << name;
  EXPECT_EQ(script.ParseCount() - parses, 2u);
  std::ifstream log(base_ + "/nblogger.txt", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  size_t found = 0;
  for (size_t at = text.find("-found 1 arrays\r\n"); at != std::string::npos; at = text.find("-found 1 arrays\r\n", at + 1))
    ++found;
  EXPECT_EQ(found, 3u) << text;
}

TEST_F(PageProducerTest, UndefinedPropertiesAndWrongPath) {
  Write("site/p.htm", "page");
  producer_.Script = nullptr;
  EXPECT_EQ(Page("p.htm"), "<html><body><p>PGS-Error: Property pgPageProducer.PGS is undefined!</p></body></html>");
  producer_.Script = &engine_;
  producer_.IsapiLib = nullptr;
  EXPECT_EQ(Page("p.htm"),
            "<html><body><p>PGS-Error: Property pgPageProducer.IsapiLib is undefined!</p></body></html>");
  producer_.IsapiLib = &session_;

  producer_.IsapiScriptRequest = false;
  producer_.FileName = Site("none.htm");
  EXPECT_EQ(producer_.Content(), kWrongScriptPathPage);
  producer_.FileName = Site("p.htm");
  EXPECT_EQ(producer_.Content(), "page\r\n");
  producer_.IsapiScriptRequest = true;
  request_.path_translated = Site("p.htm");
  EXPECT_EQ(producer_.Content(), "page\r\n");
}

}  // namespace
}  // namespace webapp
