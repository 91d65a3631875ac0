/*
 * Compiles pages and compares each dumped tree, or the joined error messages, with an expected
 * string. The parameterized tables cover statements, expressions, constants and compiler switches,
 * each case on a fresh engine in `tmHtmlASP` mode unless a mode is given. The expected trees show
 * what the parser does at compile time: it folds constant expressions and replaces declared
 * constants by their values, and it reports errors of that folding as runtime errors. The single
 * tests cover precedence, message order, the other tokenizer modes, and whole runs that write
 * output.
 */
#include "pagescript/pgparser.h"

#include <gtest/gtest.h>

#include "pagescript/tests/engine_fixture.h"

namespace pgs {
namespace {

using testing::TestEngine;

// The tree when the page compiles, else "ERR " and the messages.
std::string CompileText(std::string_view text, TTokenizerMode mode = tmHtmlASP) {
  // A new engine for every call keeps variables, constants and messages of one case out of the
  // next.
  TestEngine e;
  e.Mode = mode;
  // `Compile` reports success with its result, so a failed compile yields only the messages,
  // several joined by " | ".
  if (e.Compile(text)) return e.Dump();
  return "ERR " + e.Messages();
}

// One table row: the page text and the exact string `CompileText` must return for it.
struct ParseCase {
  std::string text;
  std::string result;
};

// Every table below is instantiated on this fixture, so each row becomes its own test.
class ParserTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParserTable, TreeOrMessages) {
  // Streaming the text makes a failure name the page that produced it.
  EXPECT_EQ(CompileText(GetParam().text), GetParam().result) << GetParam().text;
}

// In `tmHtmlASP` mode each page opens with SEND('') and ends with SEND(#13#10), around the
// script's own nodes. Error columns are 1-based and point at the token found in place of the
// expected one; in "<% while a dx b := 1 %>" column 12 is where "dx" starts. A constant
// declaration used as a branch leaves an empty SCRIPT() there.
const ParseCase kStatements[] = {
    {"<% x := 1 %>", "SCRIPT(SEND(''),SET(X,1),SEND(#13#10))"},
    {"<p>x</p>", "SCRIPT(SEND('<p>x</p>'#13#10))"},
    {"<% if a then %>yes<% else %>no", "SCRIPT(SEND(''),IF(A,SEND('yes'),SEND('no'#13#10)))"},
    {"<% if a then b := 1 else b := 2 %>", "SCRIPT(SEND(''),IF(A,SET(B,1),SET(B,2)),SEND(#13#10))"},
    {"<% if a then const c = 1 else b := 2 %>", "SCRIPT(SEND(''),IF(A,SCRIPT(),SET(B,2)),SEND(#13#10))"},
    {"<% if a then ; %>", "SCRIPT(SEND(''),IF(A,SCRIPT()),SEND(#13#10))"},
    {"<% while a do b := 1 %>", "SCRIPT(SEND(''),WHILE(A,SET(B,1)),SEND(#13#10))"},
    {"<% while a dx b := 1 %>",
     "ERR Error: DO expected. [line: 1, column: 12]"},
    {"<% while a %>", "ERR Error: DO expected. [line: 1, column: 12]"},
    {"<% repeat a := 1; b := 2 until a > 0 %>", "SCRIPT(SEND(''),REPEAT(>(A,0),SET(A,1),SET(B,2)),SEND(#13#10))"},
    {"<% repeat a := 1 b := 2 until a %>", "ERR Error: \";\" expected. [line: 1, column: 18]"},
    {"<% for i := 10 downto 1 do send(i) %>", "SCRIPT(SEND(''),FOR(I,10,1,-1,SEND(I)),SEND(#13#10))"},
    {"<% for i := 1 to n do ; %>", "SCRIPT(SEND(''),FOR(I,1,N,1,SCRIPT()),SEND(#13#10))"},
    {"<% for i = 1 to n do ; %>", "ERR Error: \":=\" expected. [line: 1, column: 10]"},
    {"<% for i := 1 on n do ; %>", "ERR Error: TO expected. [line: 1, column: 15]"},
    {"<% begin a := 1; b := 2 end %>", "SCRIPT(SEND(''),BEGIN(SET(A,1),SET(B,2)),SEND(#13#10))"},
    {"<% begin a := 1 %>", "ERR Error: \";\" expected. [line: 1, column: 17]"},
    {"<% begin %>x<% end %>", "SCRIPT(SEND(''),BEGIN(SEND('x')),SEND(#13#10))"},
    {"<%= 1 + x %>", "SCRIPT(SEND(''),SEND(+(1,X)),SEND(#13#10))"},
    {"<% a b %>", "ERR Error: Invalid Instruction. [line: 1, column: 4] | Error: \";\" expected. [line: 1, column: 6]"},
    {"<% foo(1 %>", "ERR Error: \")\" expected. [line: 1, column: 10]"},
    {"<% bar(1); x := 2 %>", "ERR Error: Function BAR not found [line: 1, column: 4]"},
    {"<% 1 := 2 %>", "ERR Error: Name expected [line: 1, column: 4]"},
    {"<% x := %>", "ERR Error: Expression expected. [line: 1, column: 9]"},
    {"<% x := (1 %>", "ERR Error: \")\" expected. [line: 1, column: 12]"},
    {"<% if a %>", "ERR Error: THEN expected. [line: 1, column: 9]"},
    {"<% x := 1; y := 2 z := 3 %>", "ERR Error: \";\" expected. [line: 1, column: 19]"},
    {"<% ; ; %>", "SCRIPT(SEND(''),SCRIPT(),SCRIPT(),SEND(#13#10))"},
    {"<% end %>", "ERR Error: \";\" expected. [line: 1, column: 4]"},
};
// Registers each row of `kStatements` as a case of `ParserTable`.
INSTANTIATE_TEST_SUITE_P(Statements, ParserTable, ::testing::ValuesIn(kStatements));

// Constant operands are folded at compile time: 1 + 2 * 3 becomes 7, and 7 div 2 + 7 mod 2 becomes
// 3 + 1 = 4. A unary minus on a variable is dumped as ~, and a unary plus leaves no node. A bare
// unknown name becomes a call (FOO()). Once assigned, foo reads as a variable while foo(3) is
// still a call. A member call x.foo(1) becomes FOO(X,1) and foo.id(...) passes 'ID' first. Folding
// errors such as division by zero appear as runtime errors at their column.
const ParseCase kExpressions[] = {
    {"<% x := 1 + 2 * 3 %>", "SCRIPT(SEND(''),SET(X,7),SEND(#13#10))"},
    {"<% x := a - b - c %>", "SCRIPT(SEND(''),SET(X,-(-(A,B),C)),SEND(#13#10))"},
    {"<% x := (a > 0) and (b > 0) %>", "SCRIPT(SEND(''),SET(X,AND(>(A,0),>(B,0))),SEND(#13#10))"},
    {"<% x := a or b and c %>", "SCRIPT(SEND(''),SET(X,OR(A,AND(B,C))),SEND(#13#10))"},
    {"<% x := -a * +b %>", "SCRIPT(SEND(''),SET(X,*(~(A),B)),SEND(#13#10))"},
    {"<% x := not not a %>", "SCRIPT(SEND(''),SET(X,NOT(NOT(A))),SEND(#13#10))"},
    {"<% x := -(2) %>", "SCRIPT(SEND(''),SET(X,-2),SEND(#13#10))"},
    {"<% x := 7 div 2 + 7 mod 2 %>", "SCRIPT(SEND(''),SET(X,4),SEND(#13#10))"},
    {"<% x := 'a' + 'b' %>", "SCRIPT(SEND(''),SET(X,'ab'),SEND(#13#10))"},
    {"<% x := 1.5 / 2 %>", "SCRIPT(SEND(''),SET(X,0.75),SEND(#13#10))"},
    {"<% x := true; y := STRING + INTEGER + FLOAT + BOOLEAN %>",
     "SCRIPT(SEND(''),SET(X,TRUE),SET(Y,30),SEND(#13#10))"},
    {"<% x := 1 div 0 %>", "ERR RUNTIME ERROR: Division by zero [line: 1, column: 11]"},
    {"<% x := 'a' + 1 %>",
     "ERR RUNTIME ERROR: Bad arguments for function \"+\": Arguments: (STRING, INTEGER) Parameter patterns: "
     "(INTEGER/FLOAT, INTEGER/FLOAT) (STRING, STRING) [line: 1, column: 13]"},
    {"<% x := a[1, b + 1] %>", "SCRIPT(SEND(''),SET(X,A[1,+(B,1)]),SEND(#13#10))"},
    {"<% a[2] := 5 %>", "SCRIPT(SEND(''),SET(A[2],5),SEND(#13#10))"},
    {"<% x := a[] %>", "ERR Error: Array index expected [line: 1, column: 11]"},
    {"<% x := a[1 %>", "ERR Error: Closing bracket \"]\" expected [line: 1, column: 13]"},
    {"<% x := foo %>", "SCRIPT(SEND(''),SET(X,FOO()),SEND(#13#10))"},
    {"<% x := y(1) %>", "ERR Error: Function Y not found [line: 1, column: 10]"},
    {"<% y := 1; foo := 2; x := foo; z := foo(3) %>",
     "SCRIPT(SEND(''),SET(Y,1),SET(FOO,2),SET(X,FOO),SET(Z,FOO(3)),SEND(#13#10))"},
    {"<% x.foo(1) %>", "SCRIPT(SEND(''),FOO(X,1),SEND(#13#10))"},
    {"<% foo.id := 'a' %>", "SCRIPT(SEND(''),FOO('ID','a'),SEND(#13#10))"},
    {"<% foo.id(1, 2) %>", "SCRIPT(SEND(''),FOO('ID',1,2),SEND(#13#10))"},
    {"<% x.foo(1).foo(2) %>", "SCRIPT(SEND(''),FOO(FOO(X,1),2),SEND(#13#10))"},
    {"<% x.foo.foo := 3 %>", "SCRIPT(SEND(''),FOO(FOO(X),3),SEND(#13#10))"},
    {"<% x.bar %>", "ERR Error: Function BAR is not defined [line: 1, column: 6]"},
    {"<% y := x.foo(1).foo %>", "SCRIPT(SEND(''),SET(Y,FOO(FOO(X,1))),SEND(#13#10))"},
    // A member after a plain call is not read; the message names its place.
    {"<% y := foo(1).foo %>", "ERR Error: \";\" expected. [line: 1, column: 15]"},
    {"<% y := (foo(1)).foo %>", "ERR Error: \";\" expected. [line: 1, column: 17]"},
    {"<% x := a. %>", "ERR Error: Function  is not defined [line: 1, column: 11]"},
    {"<% x := a..foo %>", "ERR Error: Function  is not defined [line: 1, column: 11]"},
    {"<% send(foo(1).foo) %>", "ERR Error: \")\" expected. [line: 1, column: 15] | Error: \";\" expected. [line: 1, column: 15]"},
};
// Registers each row of `kExpressions` as a case of `ParserTable`.
INSTANTIATE_TEST_SUITE_P(Expressions, ParserTable, ::testing::ValuesIn(kExpressions));

// A constant's expression is evaluated while compiling, so its failures (an undefined variable, an
// error raised by boom) come back as runtime errors. Control statements such as break, exit and
// forward are refused as constant expressions. In the last row the folded condition 1 > 2 leaves
// IF(FALSE,...) with both branches kept.
const ParseCase kConstants[] = {
    {"<% const N = 2 * 3; x := N %>", "SCRIPT(SEND(''),SET(X,6),SEND(#13#10))"},
    {"<% const N = 'a'; N := 1 %>", "SCRIPT(SEND(''),SET('a',1),SEND(#13#10))"},
    {"<% const N 2 %>", "ERR Error: \"=\" expected. [line: 1, column: 12]"},
    {"<% const N = %>", "ERR Error: Expression expected. [line: 1, column: 14]"},
    {"<% const N = y %>", "ERR RUNTIME ERROR: Variable Y is not defined. [line: 1, column: 14]"},
    {"<% const N = break %>", "ERR Error: Constant expression expected. [line: 1, column: 14]"},
    {"<% const N = exit %>", "ERR Error: Constant expression expected. [line: 1, column: 14]"},
    {"<% const N = forward('x') %>", "ERR Error: Constant expression expected. [line: 1, column: 14]"},
    {"<% const N = boom %>", "ERR RUNTIME ERROR: boom [line: 1, column: 14]"},
    {"<% if 1 > 2 then send('a') else send('b') %>", "SCRIPT(SEND(''),IF(FALSE,SEND('a'),SEND('b')),SEND(#13#10))"},
};
// Registers each row of `kConstants` as a case of `ParserTable`.
INSTANTIATE_TEST_SUITE_P(Constants, ParserTable, ::testing::ValuesIn(kConstants));

// Compiler switches are written {$NAME ...}, while a brace without $ is a plain comment the parser
// skips. The include name is refused with the same message for ".." with either slash and for an
// embedded NUL. That NUL row builds its string with an explicit length of 17, since the const
// char* constructor would stop at the NUL byte.
const ParseCase kSwitches[] = {
    {"<% {$X 'a'} %>", "ERR Error: Unknown compiler switch: \"X\" [line: 1, column: 6]"},
    {"<% {$I a} %>", "ERR Error: String expected. [line: 1, column: 8]"},
    {"<% {$I 'a' %>", "ERR Error: \"}\" expected [line: 1, column: 12]"},
    {"<% {$ 'a'} %>", "ERR Error: Name of compiler switch expected (\" \", 32) [line: 1, column: 6]"},
    {"<% {$L 'p'} %>", "ERR Error: Couldn't find plugin file \"p\" [line: 1, column: 11]"},
    {"<% {$UNLOAD 'p'} %>", "ERR Error: Couldn't find plugin file \"p\" [line: 1, column: 16]"},
    {"<% {$I '..\\x'} %>", "ERR Error: You can't use \"..\\\" in a filename! [line: 1, column: 8]"},
    {"<% {$I '../x'} %>", "ERR Error: You can't use \"..\\\" in a filename! [line: 1, column: 8]"},
    {"<% {$I 'a/..'} %>", "ERR Error: You can't use \"..\\\" in a filename! [line: 1, column: 8]"},
    {std::string("<% {$I 'a\0b'} %>", 17), "ERR Error: You can't use \"..\\\" in a filename! [line: 1, column: 8]"},
    {"<% { plain comment } x := 1 %>", "SCRIPT(SEND(''),SET(X,1),SEND(#13#10))"},
};
// Registers each row of `kSwitches` as a case of `ParserTable`.
INSTANTIATE_TEST_SUITE_P(Switches, ParserTable, ::testing::ValuesIn(kSwitches));

TEST(Parser, AndBindsTighterThanComparison) {
  // "a > 0 and b > 0" reads as (a > (0 and b)) > 0, which compares a
  // boolean with an integer.
  TestEngine e;
  // The page compiles, because the odd grouping is still a valid tree; only the run finds the type
  // clash.
  ASSERT_TRUE(e.Compile("<% a := 1; b := true; x := a > 0 and b > 0 %>")) << e.Messages();
  EXPECT_EQ(e.Dump(), "SCRIPT(SEND(''),SET(A,1),SET(B,TRUE),SET(X,>(>(A,AND(0,B)),0)),SEND(#13#10))");
  // The compare receives the boolean result of AND and the integer 0, and no pattern of ">"
  // matches that pair.
  EXPECT_FALSE(e.Run());
  EXPECT_EQ(e.Messages(),
            "RUNTIME ERROR: Bad arguments for function \">\": Arguments: (FUNC BOOLEAN, INTEGER) Parameter patterns: "
            "(INTEGER/FLOAT, INTEGER/FLOAT) (STRING, STRING) (BOOLEAN, BOOLEAN) [line: 1, column: 40]");
}

// Each Compile starts a new message list.
TEST(Parser, ErrorsGoOnAndAllAppearInSourceOrder) {
  TestEngine e;
  // For this page the messages expected are exactly the two from the first statement.
  EXPECT_FALSE(e.Compile("<% a b; c d; foo(1 %>"));
  EXPECT_EQ(e.Messages(), "Error: Invalid Instruction. [line: 1, column: 4] | Error: \";\" expected. [line: 1, column: 6]");
  // Here three messages from three separate statements appear, in source order and joined by " |
  // ".
  EXPECT_FALSE(e.Compile("<% bar(1); baz(2); foo(3 %>"));
  EXPECT_EQ(e.Messages(),
            "Error: Function BAR not found [line: 1, column: 4] | Error: Function BAZ not found [line: 1, column: 12] | "
            "Error: \")\" expected. [line: 1, column: 26]");
}

TEST(Parser, NormalModeDeclarationsAndCommentMode) {
  // `tmNormal` has no markup, so there is no leading SEND('') and no trailing SEND(#13#10).
  EXPECT_EQ(CompileText("x := 1; send(x)", tmNormal), "SCRIPT(SET(X,1),SEND(X))");
  // In `tmHtmlComment` mode code sits between <!-- and /-->, and <!--= sends the value of an
  // expression.
  EXPECT_EQ(CompileText("a<!--x := 1/-->b<!--=x/-->", tmHtmlComment),
            "SCRIPT(SEND('a'),SET(X,1),SEND('b'),SEND(X),SEND(#13#10))");
}

// `Execute` compiles and runs the page and leaves what it sent in `e.output`, ending with the
// page's trailing line break.
TEST(Parser, RunsFoldedAndLoopedPages) {
  TestEngine e;
  ASSERT_TRUE(e.Execute("<% for i := 10 downto 1 do send(i, ' ') %>")) << e.Messages();
  EXPECT_EQ(e.output, "10 9 8 7 6 5 4 3 2 1 \r\n");
  // A to loop whose start is past its end runs its body zero times, so only "\r\n" is written.
  ASSERT_TRUE(e.Execute("<% for i := 1 to 0 do send(i) %>")) << e.Messages();
  EXPECT_EQ(e.output, "\r\n");
  // continue skips send for i = 2, giving "13".
  ASSERT_TRUE(e.Execute("<% for i := 1 to 3 do begin if i = 2 then continue; send(i) end %>")) << e.Messages();
  EXPECT_EQ(e.output, "13\r\n");
  // while brings i to 3, and repeat then runs until i >= 5, so the page writes 5.
  ASSERT_TRUE(e.Execute("<% i := 0; while i < 3 do i := i + 1; repeat i := i + 1 until i >= 5 %><%= i %>"))
      << e.Messages();
  EXPECT_EQ(e.output, "5\r\n");
  // a has no value when the run reaches it, so the run fails.
  EXPECT_FALSE(e.Execute("<% if a then %>yes<% else %>no"));
  ASSERT_TRUE(e.Execute("<% a := false; if a then %>yes<% else %>no")) << e.Messages();
  EXPECT_EQ(e.output, "no\r\n");
  // exit stops the run before the trailing line break, so the output ends at "True", the form in
  // which send writes a boolean.
  ASSERT_TRUE(e.Execute("<% send(1, 'x', true); exit; send('never') %>")) << e.Messages();
  EXPECT_EQ(e.output, "1xTrue");
}

}  // namespace
}  // namespace pgs
