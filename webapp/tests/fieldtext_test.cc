/*
 * Table-driven checks of FieldHtmlText, where each case pairs an input with the exact text
 * expected and covers kept tags, stray angle brackets, CR LF, quotes, space runs, leading blanks,
 * the user marker and whole-HTML input. Further tests check that appending keeps what is already
 * in the output, and that a 200000-byte run of brackets comes back whole.
 */
#include "webapp/fieldtext.h"

#include <gtest/gtest.h>

#include <string>

namespace webapp {
namespace {

// One row of the table: name labels a failing expectation, value is the input, and expected is the
// full output.
struct Case {
  const char* name;
  std::string value;
  std::string expected;
};

// Worked example from "space runs": two spaces become two &nbsp;, three become &nbsp;&nbsp; and a
// plain space, and four become four &nbsp;. So an odd-length run keeps its last space plain. In
// "<<b>>" the tag runs from the first < to the first >, which leaves the final > escaped.
const Case kCases[] = {
    {"empty", "", ""},
    {"plain", "Иванов Иван", "Иванов Иван"},
    {"tag kept", "a <b>bold</b> word", "a <b>bold</b> word"},
    {"quotes inside a tag kept", "<a href=\"p.htm\">go</a>", "<a href=\"p.htm\">go</a>"},
    {"line break inside a tag kept", "<a\r\nhref=x>go</a>", "<a\r\nhref=x>go</a>"},
    {"> before any <", "2 > 1 <i>x</i>", "2 &gt; 1 <i>x</i>"},
    {"> after the last tag", "<i>x</i> 3 > 2", "<i>x</i> 3 &gt; 2"},
    {"> alone", "a > b", "a &gt; b"},
    {"lone < at the end", "x <b>y</b> and a<b", "x <b>y</b> and a&lt;b"},
    {"lone < alone", "a < b < c", "a &lt; b &lt; c"},
    {"tag from the first open <", "<<b>>", "<<b>&gt;"},
    {"CR LF", "first\r\nsecond\r\n\r\nthird", "first<BR>second<BR><BR>third"},
    {"lone CR and LF stay", "a\rb\nc\n\rd", "a\rb\nc\n\rd"},
    {"double quotes", "say \"hi\"", "say &quot;hi&quot;"},
    {"space runs", "a  b   c    d", "a&nbsp;&nbsp;b&nbsp;&nbsp; c&nbsp;&nbsp;&nbsp;&nbsp;d"},
    {"space runs beside a tag", "a <b>  x</b> ", "a <b>&nbsp;&nbsp;x</b> "},
    {"entities stay", "&amp; &lt;b&gt; &nbsp;", "&amp; &lt;b&gt; &nbsp;"},
    {"leading blanks and controls dropped", " \t\r\n\x01 lead  ", "lead&nbsp;&nbsp;"},
    {"ESC in the value stays in place", "a\x1b<b>c</b>\x1b", "a\x1b<b>c</b>\x1b"},
    {"Russian text with quotes and tags", "Полис \"Каско\" <b>важно</b>: 2 > 1",
     "Полис &quot;Каско&quot; <b>важно</b>: 2 &gt; 1"},
    {"user marker removed", "id=<%=user.ui%>;", "id=;"},
    {"user marker in any case", "<%=USER.Ui%><b>x</b>", "<b>x</b>"},
    {"user marker ending a tag", "<a <%=user.ui%>", "<a "},
    {"user marker removed once, not rescanned", "<%=user<%=user.ui%>.ui%>", "<%=user.ui%&gt;"},
    {"html kept", "  <HtMl><p class=\"x\">a  b\r\n> <</p></html>", "<HtMl><p class=\"x\">a  b\r\n> <</p></html>"},
    {"html keeps no user marker", "<html><%=User.UI%>x<%=user.ui%></html>", "<html>x</html>"},
    {"html prefix needs five characters", "<htm", "&lt;htm"},
};

TEST(FieldHtmlTextTest, Cases) {
  // The case name is streamed into the failure message so a broken row can be identified;
  // EXPECT_EQ does not abort, so every row is checked.
  for (const Case& c : kCases) EXPECT_EQ(FieldHtmlText(c.value), c.expected) << c.name;
}

TEST(FieldHtmlTextTest, AppendsAfterWhatIsThere) {
  // The "[" already in out must survive, which shows the escaped text is added after it rather
  // than replacing it.
  std::string out = "[";
  AppendFieldHtmlText("a\"b", out);
  EXPECT_EQ(out, "[a&quot;b");
}

// Many unclosed "<" and many ">" in one text: one pass, each byte once.
TEST(FieldHtmlTextTest, LongTextsOfBracketsAreEscapedWhole) {
  const std::string opens(200000, '<');
  const std::string closes(200000, '>');
  std::string expected_opens, expected_closes;
  for (int i = 0; i < 200000; ++i) {
    expected_opens += "&lt;";
    expected_closes += "&gt;";
  }
  EXPECT_EQ(FieldHtmlText(opens), expected_opens);
  EXPECT_EQ(FieldHtmlText(closes), expected_closes);
  // With one > at the end, every < falls inside one tag that starts at the first <, so all 200000
  // come back unescaped.
  EXPECT_EQ(FieldHtmlText(opens + ">"), opens + ">");
}

}  // namespace
}  // namespace webapp
