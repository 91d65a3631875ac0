/*
 * Tests the tokenizer in three modes: HTML with `<% %>` code, plain script, and HTML comments
 * holding code between `<!--` and `/-->`. `Scan` turns an input into a one-line dump of its
 * tokens, and each `Case` pairs a mode and an input with the dump it must give, run through the
 * parameterized `ScannerTable`. Two more tests drive the calls a parser uses directly: the
 * lookahead, dropping and taking of tokens, and the way the text and its name are recorded in the
 * message list.
 */
#include "pagescript/pgtokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pgs {
namespace {

// Renders every token as "type:value@line:col", then "STOP <shown text>"
// when the scan stopped.
std::string Scan(std::string_view text, TTokenizerMode mode) {
  // `msgs` is declared outside the `try` because the stop line is read from its last message after
  // the scanner has thrown and been destroyed.
  TMsgs msgs;
  std::string out;
  try {
    TTokenizer scanner(text, kMainModuleName, msgs, mode);
    TToken t;
    while (scanner.NextToken(t)) {
      if (!out.empty()) out += " ";
      // The type is shown as its number, and only tokens that carry a value add one; a float goes
      // through `std::to_string`, so `1e3` shows as `1000.000000`.
      out += IntText(t.Type);
      switch (t.Type) {
        case ttInteger: out += ":" + IntText(t.Int); break;
        case ttFloat: out += ":" + std::to_string(t.Float); break;
        case ttHtml: case ttString: case ttName: case ttMember: out += ":'" + t.Text + "'"; break;
        default: break;
      }
      // An HTML token made ahead of the first code block can carry no place of its own, which
      // shows as `@-1:-1`; the tables expect it, as in `<%=a%>`.
      out += "@" + IntText(t.Pos.Line) + ":" + IntText(t.Pos.Col);
    }
  } catch (const EScriptError&) {
    // Tokens read before the error stay in the dump, so `<%x%y%>` gives the empty HTML token and
    // `X` before the `STOP` part.
    out += (out.empty() ? "" : " ") + std::string("STOP ") + msgs.Msgs(msgs.Count() - 1).AsInfo();
  }
  return out;
}

struct Case {
  TTokenizerMode mode;
  std::string text;
  std::string tokens;
};

class ScannerTable : public ::testing::TestWithParam<Case> {};

TEST_P(ScannerTable, Tokens) {
  const Case& c = GetParam();
  // The input is added to a failure because many tables share one test name and differ only by
  // index.
  EXPECT_EQ(Scan(c.text, c.mode), c.tokens) << "input: " << c.text;
}

// Type numbers: 1 HTML, 3 "<%=", 4 string, 5 integer, 6 float, 7 name,
// 8 member, 11 BEGIN, 13 "{$", 36 "=", 42 ";", 45 ":=", 46 "(", 47 ")".
const Case kAspCases[] = {
    {tmHtmlASP, "<p>a</p>", "1:'<p>a</p>\r\n'@1:3"},
    {tmHtmlASP, "<%x:=1%>rest", "1:''@-1:-1 7:'X'@1:3 45@1:4 5:1@1:6 1:'rest\r\n'@1:7"},
    {tmHtmlASP, "<%=a%>", "1:''@-1:-1 3@1:3 7:'A'@1:4 1:'\r\n'@1:5"},
    {tmHtmlASP, "a<%  %>b", "1:'a'@1:1 1:'b\r\n'@1:6"},
    {tmHtmlASP, "<!--x-->", "1:'<!--x-->\r\n'@1:3"},
    {tmHtmlASP, "<<%x%>", "1:'<<%x%>\r\n'@1:3"},
    {tmHtmlASP, "\xC0\xFF<%'\xE9\x80'%>\x81", "1:'\xC0\xFF'@1:1 4:'\xE9\x80'@1:5 1:'\x81\r\n'@1:9"},
    {tmHtmlASP, "a\r\nb<%\r\n  x%>", "1:'a\r\nb'@1:1 7:'X'@3:3 1:'\r\n'@3:4"},
    {tmHtmlASP, "a\nb<%\n  x%>", "1:'a\nb'@1:1 7:'X'@1:7 1:'\r\n'@1:8"},
    {tmHtmlASP, "<%x%y%>", "1:''@-1:-1 7:'X'@1:3 STOP Error: > expected (\"y\", 121) [line: 1, column: 5]"},
    {tmHtmlASP, "<% a.b.c %>", "1:''@-1:-1 7:'A'@1:4 8:'B'@1:6 8:'C'@1:8 1:'\r\n'@1:10"},
    {tmHtmlASP, "<% f(1).g %>", "1:''@-1:-1 7:'F'@1:4 46@1:5 5:1@1:6 47@1:7 8:''@1:8 8:'G'@1:9 1:'\r\n'@1:11"},
    {tmHtmlASP, "<% a[1].b %>", "1:''@-1:-1 7:'A'@1:4 48@1:5 5:1@1:6 49@1:7 8:'B'@1:9 1:'\r\n'@1:11"},
};
INSTANTIATE_TEST_SUITE_P(Asp, ScannerTable, ::testing::ValuesIn(kAspCases));

// Integers must fit 32 bits: `$FFFFFFFF` wraps to -1, while `2147483648` and `$100000000` are
// refused. `1e-999` becomes 0 but `1e999` is an error. A brace directly after a name is an invalid
// character, and after a blank it opens a comment that may run to the end of input. Keywords match
// in any case, and names come back in upper case.
const Case kNormalCases[] = {
    {tmNormal, "'it''s'", "4:'it's'@1:1"},
    {tmNormal, "#65#66'c'", "4:'ABc'@1:1"},
    {tmNormal, "'ab'#13#10'cd'", "4:'ab\r\ncd'@1:1"},
    {tmNormal, "#$41", "4:'A'@1:1"},
    {tmNormal, "#256", "STOP Error: Invalid char constant \"256\" [line: 1, column: 5]"},
    {tmNormal, "#$100", "STOP Error: Invalid char constant \"$100\" [line: 1, column: 6]"},
    {tmNormal, "#x", "STOP Error: Number expected (\"x\", 120) [line: 1, column: 2]"},
    {tmNormal, "$FF", "5:255@1:1"},
    {tmNormal, "$FFFFFFFF", "5:-1@1:1"},
    {tmNormal, "$100000000", "STOP Error: Invalid hexadezimal constant \"$100000000\" [line: 1, column: 11]"},
    {tmNormal, "$g", "STOP Error: Hexadecimal digit expected (\"g\", 103) [line: 1, column: 2]"},
    {tmNormal, "2147483647", "5:2147483647@1:1"},
    {tmNormal, "2147483648", "STOP Error: Invalid integer constant \"2147483648\" [line: 1, column: 11]"},
    {tmNormal, "1e3 1.5 2.", "6:1000.000000@1:1 6:1.500000@1:5 6:2.000000@1:9"},
    {tmNormal, "1E-2 3e+1", "6:0.010000@1:1 6:30.000000@1:6"},
    {tmNormal, "1e-999", "6:0.000000@1:1"},
    {tmNormal, "1e999", "STOP Error: Invalid floating point constant \"1e999\" [line: 1, column: 6]"},
    {tmNormal, "1.5.2", "STOP Error: Number or exponent expected (\".\", 46) [line: 1, column: 4]"},
    {tmNormal, "1x", "STOP Error: Number, point or exponent expected (\"x\", 120) [line: 1, column: 2]"},
    {tmNormal, "1e", "STOP Error: Number or minus expected (\"\r\", 13) [line: 1, column: 3]"},
    {tmNormal, "a{comment}", "STOP Error: Invalid character (\"{\", 123) [line: 1, column: 2]"},
    {tmNormal, "a {comment}", "7:'A'@1:1"},
    {tmNormal, "a {unterminated", "7:'A'@1:1"},
    {tmNormal, "'abc", "STOP Error: End of string constant not found (end of line) (\"\r\", 13) [line: 1, column: 5]"},
    {tmNormal, "begin Begin BEGIN beGin", "11@1:1 11@1:7 11@1:13 11@1:19"},
    {tmNormal, "sql(string,ADD open):ALL;", "7:'SQL'@1:1 46@1:4 56@1:5 43@1:11 58@1:12 53@1:16 47@1:20 44@1:21 62@1:22 42@1:25"},
    {tmNormal, "x // note\r\ny", "7:'X'@1:1 7:'Y'@2:1"},
    {tmNormal, "{$I 'a'}", "13@1:2 7:'I'@1:3 4:'a'@1:5 50@1:8"},
    {tmNormal, "{$1}", "13@1:2 STOP Error: Name of compiler switch expected (\"1\", 49) [line: 1, column: 3]"},
    {tmNormal, "a<=b<>c>=d:=e", "7:'A'@1:1 41@1:2 7:'B'@1:4 37@1:5 7:'C'@1:7 39@1:8 7:'D'@1:10 45@1:11 7:'E'@1:13"},
    {tmNormal, "a:b", "7:'A'@1:1 44@1:2 7:'B'@1:3"},
    {tmNormal, "a:.", "7:'A'@1:1 STOP Error: \"=\" expected. (\".\", 46) [line: 1, column: 3]"},
    {tmNormal, "a<.", "7:'A'@1:1 STOP Error: \">\" or \"=\" expected (\".\", 46) [line: 1, column: 3]"},
    {tmNormal, "x % y", "7:'X'@1:1 STOP Error: Invalid character (\"%\", 37) [line: 1, column: 3]"},
    {tmNormal, "a/-b", "7:'A'@1:1 35@1:2 33@1:3 7:'B'@1:4"},
    {tmNormal, "a?", "STOP Error: Invalid character (\"?\", 63) [line: 1, column: 2]"},
    {tmNormal, std::string("a\0b", 3), "7:'A'@1:1 7:'B'@1:3"},
    {tmNormal, "\xC0", "STOP Error: Invalid character (\"\xC0\", 192) [line: 1, column: 1]"},
};
INSTANTIATE_TEST_SUITE_P(Normal, ScannerTable, ::testing::ValuesIn(kNormalCases));

// In this mode `<%` is plain HTML, and a `/` inside the comment is division unless `-->` follows
// it. A `/-` followed by anything else stops the scan at that character.
const Case kCommentCases[] = {
    {tmHtmlComment, "a<!--x:=1/-->b", "1:'a'@1:1 7:'X'@1:6 45@1:7 5:1@1:9 1:'b\r\n'@1:10"},
    {tmHtmlComment, "<!--=x/-->", "1:''@-1:-1 3@1:5 7:'X'@1:6 1:'\r\n'@1:7"},
    {tmHtmlComment, "<%x%>", "1:'<%x%>\r\n'@1:3"},
    {tmHtmlComment, "<!-x", "1:'<!-x\r\n'@1:4"},
    {tmHtmlComment, "<!--a/b/-->", "1:''@-1:-1 7:'A'@1:5 35@1:6 7:'B'@1:7 1:'\r\n'@1:8"},
    {tmHtmlComment, "<!--a/-b", "1:''@-1:-1 7:'A'@1:5 STOP Error: Invalid character (\"b\", 98) [line: 1, column: 8]"},
};
INSTANTIATE_TEST_SUITE_P(Comment, ScannerTable, ::testing::ValuesIn(kCommentCases));

// Traced: `IsToken` sees `A` and `IsNextToken` peeks at `:=` without moving `LastPos` off 1.
// `DropToken` discards `A`, `TakeToken` consumes `:=` and moves `LastPos` to 3, and `B` becomes
// current. `ReadToken` consumes `B` and leaves nothing.
TEST(Scanner, ParserAccessKeepsLookaheadAndLastTestedPosition) {
  TMsgs msgs;
  TTokenizer s("a := b", kMainModuleName, msgs, tmNormal);
  EXPECT_TRUE(s.IsToken(ttName));
  EXPECT_TRUE(s.IsNextToken(ttAssign));
  EXPECT_EQ(s.LastPos().Col, 1);
  s.DropToken();
  EXPECT_TRUE(s.TakeToken(ttAssign));
  EXPECT_EQ(s.LastPos().Col, 3);
  EXPECT_FALSE(s.IsToken(ttAssign));
  EXPECT_EQ(s.CurrentToken().Text, "B");
  s.ReadToken();
  EXPECT_FALSE(s.HasToken());
}

// The scanner records its text and source name in `msgs`, and a position refers to them by index;
// before any token is read, the base position's `Pos` is -1.
TEST(Scanner, LeavesTheCallersTextAndRegistersSources) {
  TMsgs msgs;
  std::string text = "x";
  TTokenizer s(text, "inc.pgs", msgs, tmNormal);
  EXPECT_EQ(msgs.Source(s.BasePos().TextIndex), "x");
  EXPECT_EQ(msgs.Source(s.BasePos().NameIndex), "inc.pgs");
  EXPECT_EQ(s.BasePos().Pos, -1);
}

}  // namespace
}  // namespace pgs
