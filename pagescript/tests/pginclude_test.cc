// Include switches over files in a temporary directory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "pagescript/pgcontext.h"
#include "pagescript/tests/engine_fixture.h"
#include "pagescript/tests/page_runner.h"

namespace pgs {
namespace {

using testing::TestEngine;
namespace fs = std::filesystem;

class IncludeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pgs-include-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    engine_.IncludePath = dir_ + "/";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // The tree when the page compiles, else "ERR " and the messages.
  std::string Compile(std::string_view page) {
    if (engine_.Compile(page)) return engine_.Dump();
    return "ERR " + engine_.Messages();
  }

  std::string dir_;
  TestEngine engine_;
};

TEST_F(IncludeTest, AddsThePgsExtensionUnlessItIsExactlyThere) {
  Write("part.pgs", "x := 1");
  Write("part.txt.pgs", "x := 2");
  Write("up.PGS.pgs", "x := 3");
  Write("done.pgs", "x := 4");
  engine_.Mode = tmNormal;
  EXPECT_EQ(Compile("{$I 'part'}"), "SCRIPT(SCRIPT(SET(X,1)))");
  EXPECT_EQ(Compile("{$I 'part.txt'}"), "SCRIPT(SCRIPT(SET(X,2)))");
  EXPECT_EQ(Compile("{$INCLUDE 'up.PGS'}"), "SCRIPT(SCRIPT(SET(X,3)))");
  EXPECT_EQ(Compile("{$i 'done.pgs'}; y := 5"), "SCRIPT(SCRIPT(SET(X,4)),SCRIPT(),SET(Y,5))");
  // Include files are scanned in the page's mode: here the text is HTML.
  engine_.Mode = tmHtmlASP;
  EXPECT_EQ(Compile("<% {$I 'part'} %>"), "SCRIPT(SEND(''),SCRIPT(SEND('x := 1'#13#10#13#10)),SEND(#13#10))");
}

TEST_F(IncludeTest, MissingFileIsAnErrorAndParsingGoesOn) {
  EXPECT_EQ(Compile("<% {$I 'nope'} x := 1; bar(2) %>"),
            "ERR Error: Include file \"" + Path("nope.pgs") + "\" not found! [line: 1, column: 14] | "
            "Error: Function BAR not found [line: 1, column: 24]");
}

TEST_F(IncludeTest, NestedIncludesRunAndReportTheirOwnFile) {
  Write("a.pgs", "send('a'); {$I 'b'}");
  Write("b.pgs", "send('b');\n{$I 'c'}");
  Write("c.pgs", "send(c)");
  engine_.Mode = tmNormal;
  EXPECT_EQ(Compile("{$I 'a'}"), "SCRIPT(SCRIPT(SEND('a'),SCRIPT(SEND('b'),SCRIPT(SEND(C)))))");
  engine_.Mode = tmHtmlASP;
  Write("c.pgs", "<p>\n<% send(c) %>");
  Write("a.pgs", "<% send('a'); {$I 'b'} %>");
  Write("b.pgs", "<% send('b');\n{$I 'c'} %>");
  ASSERT_TRUE(engine_.Compile("x<% {$I 'a'} %>y")) << engine_.Messages();
  EXPECT_FALSE(engine_.Run());
  EXPECT_EQ(engine_.output, "xab<p>\r\n");
  // LF-only files still count lines: they are read as CR LF lines.
  EXPECT_EQ(engine_.Messages(), "RUNTIME ERROR: Variable C is not defined. [line: 2, column: 9, file: " +
                                    Path("c.pgs") + "]");
}

TEST_F(IncludeTest, SelfInclusionStops) {
  Write("self.pgs", "<% {$I 'self'} %>");
  EXPECT_EQ(Compile("<% {$I 'self'} %>"),
            "ERR Error: Recursive include of \"" + Path("self.pgs") + "\" [line: 1, column: 14, file: " +
                Path("self.pgs") + "]");
  Write("ping.pgs", "<% {$I 'pong'} %>");
  Write("pong.pgs", "<% x := 1;\r\n {$I 'ping'} %>");
  EXPECT_EQ(Compile("<% {$I 'ping'} %>"),
            "ERR Error: Recursive include of \"" + Path("ping.pgs") + "\" [line: 2, column: 12, file: " +
                Path("pong.pgs") + "]");
}

// A chain of includes deeper than the nesting limit stops with the
// message at a place in the file that crossed it.
TEST_F(IncludeTest, ChainDeeperThanTheNestingLimitStopsAtAPlace) {
  for (int i = 0; i < 300; ++i)
    Write("n" + std::to_string(i) + ".pgs", "<%{$I 'n" + std::to_string(i + 1) + "'}%>");
  Write("n300.pgs", "x");
  const std::string result = Compile("<%{$I 'n0'}%>");
  EXPECT_NE(result.find("Nesting too deep (more than 256 levels) [line: 1, column: "), std::string::npos) << result;
  EXPECT_EQ(result.find("line: -1"), std::string::npos) << result;
}

TEST_F(IncludeTest, TheSameFileTwiceInARowIsNoRecursion) {
  Write("leaf.pgs", "<% n := n + 1 %>");
  ASSERT_TRUE(engine_.Compile("<% n := 0 %><% {$I 'leaf'} %><% {$I 'leaf'} %><%= n %>")) << engine_.Messages();
  ASSERT_TRUE(engine_.Run()) << engine_.Messages();
  EXPECT_EQ(engine_.output, "\r\n\r\n\r\n\r\n2\r\n");
}

TEST_F(IncludeTest, FanOutIsBounded) {
  // Each level includes the next one twice: 2^12 includes without a budget.
  for (int i = 0; i < 12; ++i)
    Write("f" + std::to_string(i) + ".pgs",
          "<% {$I 'f" + std::to_string(i + 1) + "'} %><% {$I 'f" + std::to_string(i + 1) + "'} %>");
  Write("f12.pgs", "x");
  const std::string result = Compile("<% {$I 'f0'} %>");
  EXPECT_NE(result.find("Error: Too many includes (more than 256)"), std::string::npos) << result;
  engine_.MaxIncludes = 10000;
  EXPECT_TRUE(engine_.Compile("<% {$I 'f0'} %>")) << engine_.Messages();
}

// An include that begins with its script part sends the empty text before
// it on every pass of a loop: the loop's kernels pass over it, and the run
// shows what the same run node by node (a step budget) shows.
TEST_F(IncludeTest, AnIncludeInALoopRunsAsItsNodesWould) {
  Write("row.pgs", "<% net := i * 12;\r\nif i > 3 then net := net + bonus;\r\ntotal := total + net");
  const struct {
    const char* page;
    const char* out;
    const char* msgs;
  } cases[] = {
      {"<% total := 0; bonus := 5; for i := 1 to 5 do begin {$I 'row'} end; Send(total) %>", "190\r\n", ""},
      {"<% total := 0; i := 0; bonus := 1; while i < 4 do begin inc(i); {$I 'row'} end; Send(total) %>", "121\r\n", ""},
      // The fourth pass meets an undefined variable in the include's file.
      {"<% total := 0; for i := 1 to 5 do {$I 'row'} %>", "",
       "RUNTIME ERROR: Bad arguments for function \"+\": Arguments: (VAR INTEGER, VAR VOID)"},
  };
  for (const auto& c : cases) {
    TPageScript fast, nodes;
    fast.SetIncludePath(dir_);
    nodes.SetIncludePath(dir_);
    nodes.MaxSteps = uint64_t{1} << 40;
    const testing::PageResult a = testing::RunScript(fast, c.page, tmHtmlASP);
    const testing::PageResult b = testing::RunScript(nodes, c.page, tmHtmlASP);
    EXPECT_EQ(a.out, c.out) << c.page;
    EXPECT_EQ(a.msgs.rfind(c.msgs, 0), 0u) << a.msgs;
    EXPECT_EQ(a.out, b.out) << c.page;
    EXPECT_EQ(a.msgs, b.msgs) << c.page;
  }
}

TEST_F(IncludeTest, WindowsSeparatorsAndLetterCaseAsOnWindows) {
  fs::create_directory(Path("Pages"));
  Write("Pages/Head.pgs", "x := 1");
  engine_.Mode = tmNormal;
  engine_.IncludePath = dir_ + "\\pages\\";
  EXPECT_EQ(Compile("{$I 'HEAD'}"), "SCRIPT(SCRIPT(SET(X,1)))");
  // Two spellings of one file are one file to the recursion guard.
  Write("Pages/Loop.pgs", "{$I 'LOOP'}");
  EXPECT_EQ(Compile("{$I 'loop'}"), "ERR Error: Recursive include of \"" + dir_ + "\\pages\\LOOP.pgs\" [line: 1, column: 11, file: " +
                                        dir_ + "\\pages\\loop.pgs]");
}

TEST_F(IncludeTest, NamesThatLeaveTheDirectoryAreRefused) {
  fs::create_directory(Path("sub"));
  Write("sub/in.pgs", "x := 1");
  engine_.Mode = tmNormal;
  EXPECT_EQ(Compile("{$I 'sub\\in'}"), "SCRIPT(SCRIPT(SET(X,1)))");
  EXPECT_EQ(Compile("{$I 'sub/in'}"), "SCRIPT(SCRIPT(SET(X,1)))");
  for (const char* name : {"..\\x", "../x", "sub/../sub/in", "sub\\..\\..\\x", "..", "sub/.."}) {
    EXPECT_EQ(Compile(std::string("{$I '") + name + "'}"),
              "ERR Error: You can't use \"..\\\" in a filename! [line: 1, column: 5]")
        << name;
  }
}

// Every line of an included file ends in CR LF, whether it ended in CR,
// LF, CR LF or nothing.
TEST(JoinLinesCrLfTest, EndsEveryLineInCrLf) {
  const struct {
    std::string_view text, joined;
  } cases[] = {
      {"", ""},
      {"a", "a\r\n"},
      {"a\n", "a\r\n"},
      {"a\r\nb", "a\r\nb\r\n"},
      {"a\rb\r", "a\r\nb\r\n"},
      {"a\n\rb", "a\r\n\r\nb\r\n"},
      {"\r\r\n\n", "\r\n\r\n\r\n"},
      {"one\rtwo\nthree\r\nfour", "one\r\ntwo\r\nthree\r\nfour\r\n"},
      {"x\r\r\ry\n\nz", "x\r\n\r\n\r\ny\r\n\r\nz\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JoinLinesCrLf(c.text), c.joined) << ::testing::PrintToString(std::string(c.text));
}

}  // namespace
}  // namespace pgs
