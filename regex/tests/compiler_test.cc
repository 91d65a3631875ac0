// The compiler: program dumps of characteristic patterns, every error code
// with its position and message, modifier groups and the properties that
// guard their values.
#include <gtest/gtest.h>

#include <string>

#include "regex/regex.h"

namespace regex {
namespace {

// Each case pairs a pattern and modifier letters for SetModifiers with the expected Dump. Each
// node line is "offset: NAME -> next offset", followed by summary lines for the start character,
// the required literal, anchoring and the first set.
struct DumpCase {
  const char* pattern;
  const char* modifiers;
  const char* dump;
};

// The offsets follow program.h: the first node sits at 1, and each header is 5 bytes. In "a{2,3}",
// BRACES at 6 takes 5 + 4 + 4 = 13 bytes, so its operand node is at 19. LITERAL "a" then takes 5 +
// 4 + 1 = 10 bytes, putting END at 29.
const DumpCase kDumps[] = {
    // One literal, then a star over a none-of node holding the comma.
    {"user_name=[^,]*", "",
     "1: BRANCH -> 39\n6: LITERAL -> 25 \"user_name=\"\n25: STAR -> 39\n30: NONEOF [,]\n39: END\n"
     "start u\nfirst [u]\n"},
    {"a{2,3}", "", "1: BRANCH -> 29\n6: BRACES -> 29 {2,3}\n19: LITERAL \"a\"\n29: END\nfirst [a]\n"},
    {"(ab){2,3}", "",
     "1: BRANCH -> 54\n6: LOOPENTRY -> 37\n11: OPEN1 -> 16\n16: BRANCH -> 32\n21: LITERAL -> 32 \"ab\"\n"
     "32: CLOSE1 -> 37\n37: LOOP -> 54 {2,3} body 11\n54: END\nfirst [a]\n"},
    // No digits before the comma: not a quantifier.
    {"x{,3}", "", "1: BRANCH -> 20\n6: LITERAL -> 20 \"x{,3}\"\n20: END\nstart x\nfirst [x]\n"},
    {"[]a]", "", "1: BRANCH -> 15\n6: ANYOF -> 15 []a]\n15: END\nfirst []a]\n"},
    {"[a-]", "", "1: BRANCH -> 15\n6: ANYOF -> 15 [-a]\n15: END\nfirst [-a]\n"},
    {"(?i)abc", "", "1: BRANCH -> 23\n6: COMMENT -> 11\n11: LITERAL_CI -> 23 \"abc\"\n23: END\nfirst [Aa]\n"},
    // The change ends with its group.
    {"(a(?i)b)c", "",
     "1: BRANCH -> 56\n6: OPEN1 -> 11\n11: BRANCH -> 41\n16: LITERAL -> 26 \"a\"\n26: COMMENT -> 31\n"
     "31: LITERAL_CI -> 41 \"b\"\n41: CLOSE1 -> 46\n46: LITERAL -> 56 \"c\"\n56: END\nfirst [a]\n"},
    // A literal run leaves its last character to the quantifier.
    {"ab+", "", "1: BRANCH -> 31\n6: LITERAL -> 16 \"a\"\n16: PLUS -> 31\n21: LITERAL \"b\"\n31: END\nstart a\nfirst [a]\n"},
    // Greedy star on a group: branches and a jump back; the literal after
    // it is required.
    {"(ab)*c", "",
     "1: BRANCH -> 62\n6: BRANCH -> 42\n11: OPEN1 -> 16\n16: BRANCH -> 32\n21: LITERAL -> 32 \"ab\"\n"
     "32: CLOSE1 -> 37\n37: BACK -> 6\n42: BRANCH -> 47\n47: NOTHING -> 52\n52: LITERAL -> 62 \"c\"\n"
     "62: END\nrequired \"c\"\nfirst [ac]\n"},
    {"(a|b)+", "",
     "1: BRANCH -> 66\n6: OPEN1 -> 11\n11: BRANCH -> 26\n16: LITERAL -> 41 \"a\"\n26: BRANCH -> 41\n"
     "31: LITERAL -> 41 \"b\"\n41: CLOSE1 -> 46\n46: BRANCH -> 56\n51: BACK -> 6\n56: BRANCH -> 61\n"
     "61: NOTHING -> 66\n66: END\nfirst [ab]\n"},
    {"a?", "",
     "1: BRANCH -> 31\n6: BRANCH -> 21\n11: LITERAL -> 26 \"a\"\n21: BRANCH -> 26\n26: NOTHING -> 31\n"
     "31: END\nfirst [a]\n"},
    {"a??", "", "1: BRANCH -> 29\n6: BRACES_LAZY -> 29 {0,1}\n19: LITERAL \"a\"\n29: END\nfirst [a]\n"},
    {"(ab)*?", "",
     "1: BRANCH -> 54\n6: LOOPENTRY -> 37\n11: OPEN1 -> 16\n16: BRANCH -> 32\n21: LITERAL -> 32 \"ab\"\n"
     "32: CLOSE1 -> 37\n37: LOOP_LAZY -> 54 {0,2147483646} body 11\n54: END\nfirst [a]\n"},
    // g off: every quantifier lazy.
    {"a*(b)", "-g",
     "1: BRANCH -> 46\n6: STAR_LAZY -> 21\n11: LITERAL \"a\"\n21: OPEN1 -> 26\n26: BRANCH -> 41\n"
     "31: LITERAL -> 41 \"b\"\n41: CLOSE1 -> 46\n46: END\nfirst [ab]\n"},
    {"^a$", "", "1: BRANCH -> 26\n6: BOI -> 11\n11: LITERAL -> 21 \"a\"\n21: EOI -> 26\n26: END\nanchored\nfirst [a]\n"},
    {"^a$", "m", "1: BRANCH -> 26\n6: BOL -> 11\n11: LITERAL -> 21 \"a\"\n21: EOL -> 26\n26: END\nfirst [a]\n"},
    {"a.b", "-s",
     "1: BRANCH -> 31\n6: LITERAL -> 16 \"a\"\n16: ANYBUTEOL -> 21\n21: LITERAL -> 31 \"b\"\n31: END\nstart a\nfirst [a]\n"},
    // NUL is a member like any other: it neither cuts a literal nor hides
    // the rest of a set.
    {"a\\x00b", "",
     "1: BRANCH -> 36\n6: LITERAL -> 16 \"a\"\n16: LITERAL -> 26 \"\\x00\"\n26: LITERAL -> 36 \"b\"\n36: END\n"
     "start a\nfirst [a]\n"},
    {"[\\x00a]", "", "1: BRANCH -> 15\n6: ANYOF -> 15 [\\x00a]\n15: END\nfirst [\\x00a]\n"},
    {"\\d\\D\\s", "",
     "1: BRANCH -> 53\n6: DIGIT -> 11\n11: NOTDIGIT -> 16\n16: SET -> 53 [\\x09\\x0A\\x0C\\x0D ]\n53: END\n"
     "first [0-9]\n"},
    {"\\bx\\B", "", "1: BRANCH -> 26\n6: BOUND -> 11\n11: LITERAL -> 21 \"x\"\n21: NOTBOUND -> 26\n26: END\nfirst [x]\n"},
    {"(a)\\1", "i",
     "1: BRANCH -> 37\n6: OPEN1 -> 11\n11: BRANCH -> 26\n16: LITERAL_CI -> 26 \"a\"\n26: CLOSE1 -> 31\n"
     "31: BACKREF_CI -> 37 \\1\n37: END\nfirst [Aa]\n"},
    // Under i each set member adds its swapped case.
    {"[a-c]", "i", "1: BRANCH -> 43\n6: SET -> 43 [A-Ca-c]\n43: END\nfirst [A-Ca-c]\n"},
    // x: blanks and comments between elements are skipped.
    {"a b # note\n c", "x", "1: BRANCH -> 18\n6: LITERAL -> 18 \"abc\"\n18: END\nstart a\nfirst [a]\n"},
    // The later of two equally long literals is the required one.
    {"x*ab.cd", "",
     "1: BRANCH -> 48\n6: STAR -> 21\n11: LITERAL \"x\"\n21: LITERAL -> 32 \"ab\"\n32: ANY -> 37\n"
     "37: LITERAL -> 48 \"cd\"\n48: END\nrequired \"cd\"\nfirst [ax]\n"},
};

TEST(RegexCompiler, ProgramDumps) {
  for (const auto& c : kDumps) {
    TRegex re;
    // The letters apply on top of the defaults (r, s, g on), so "-g" only turns g off and "m" only
    // adds m.
    re.SetExpression(c.pattern);
    re.SetModifiers(c.modifiers);
    EXPECT_EQ(re.Dump(), c.dump) << "pattern " << c.pattern;
  }
}

// position is the offset the compiler reports, from 0. A ')' at the start reports 0, and an
// unclosed group reports the pattern's length.
struct ErrorCase {
  const char* pattern;
  int code;
  int position;
};

// Fifteen groups fail just after the fifteenth '('. In "(a)...(o)" each group takes 3 characters,
// so that '(' is at 42 and the position is 43.
const ErrorCase kErrors[] = {
    {"a**", 107, 2},
    {"a*?+", 107, 3},
    {"a{2}{3}", 107, 4},
    {"(a*)*", 106, 5},
    {"(|a)+", 106, 5},
    {"a{3,2}", 124, 6},
    {"(ab", 103, 3},
    {"((a)", 103, 4},
    {"a)", 104, 1},
    {")", 104, 0},
    {"(((((((((((((((", 102, 15},
    {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)(o)", 102, 43},
    {"[a", 113, 2},
    {"[]", 113, 2},
    {"[a\\", 110, 3},
    {"[z-a]", 109, 4},
    {"a\\", 116, 2},
    {"*a", 115, 1},
    {"+", 115, 1},
    {"a|?", 115, 3},
    {"{2}", 115, 1},
    {"\\x", 111, 2},
    {"\\x{}", 111, 3},
    {"\\xZ1", 108, 2},
    {"\\x4", 108, 3},
    {"\\x{4g}", 108, 4},
    {"[\\x{12", 108, 6},
    {"\\x{100}", 112, 6},
    {"\\x{FFFFFFFFFFFFFFFFFFFFFFFF}", 112, 6},
    {"a{123456789}", 122, 10},
    {"a{1,123456789}", 122, 12},
    {"(?#abc", 125, 6},
    {"(?q)", 127, 3},
    {"(?i-z)", 127, 5},
    {"(?i", 103, 3},
};

TEST(RegexCompiler, ErrorCodesAndPositions) {
  for (const auto& c : kErrors) {
    TRegex re;
    re.SetExpression(c.pattern);
    try {
      re.Compile();
      ADD_FAILURE() << "no error for " << c.pattern;
    } catch (const ERegex& e) {
      EXPECT_EQ(e.ErrorNumber(), c.code) << c.pattern;
      EXPECT_EQ(e.ErrorPosition(), c.position) << c.pattern;
      // The message is the code's table text followed by " (pos N)", and LastError keeps the same
      // code.
      EXPECT_EQ(e.Message(), re.ErrorText(c.code) + " (pos " + std::to_string(c.position) + ")") << c.pattern;
      EXPECT_EQ(re.LastError(), c.code);
    }
  }
}

// Fourteen groups, kMaxGroups, is the most that compiles. The fifteenth raises 102, as the error
// table shows.
TEST(RegexCompiler, FourteenGroupsCompile) {
  TRegex re;
  re.SetExpression("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)");
  re.Compile();
  EXPECT_EQ(re.GroupCount(), 14);
}

// Codes outside the table, such as 1 and 117, map to "Unknown error".
TEST(RegexCompiler, ErrorTableTexts) {
  const std::pair<int, const char*> table[] = {
      {0, "No errors"},
      {100, "TRegex(comp): Null Argument"},
      {101, "TRegex(comp): Regexp Too Big"},
      {102, "TRegex(comp): ParseReg Too Many ()"},
      {103, "TRegex(comp): ParseReg Unmatched ()"},
      {104, "TRegex(comp): ParseReg Unmatched ()"},
      {105, "TRegex(comp): ParseReg Junk On End"},
      {106, "TRegex(comp): *+ Operand Could Be Empty"},
      {107, "TRegex(comp): Nested *?+"},
      {108, "TRegex(comp): Bad Hex Digit"},
      {109, "TRegex(comp): Invalid [] Range"},
      {110, "TRegex(comp): Parse Atom Trailing \\"},
      {111, "TRegex(comp): No Hex Code After \\x"},
      {112, "TRegex(comp): Hex Code After \\x Is Too Big"},
      {113, "TRegex(comp): Unmatched []"},
      {114, "TRegex(comp): Internal Urp"},
      {115, "TRegex(comp): ?+*{ Follows Nothing"},
      {116, "TRegex(comp): Trailing \\"},
      {119, "TRegex(comp): RarseAtom Internal Disaster"},
      {122, "TRegex(comp): BRACES Argument Too Big"},
      {124, "TRegex(comp): BRACE Min Param Greater then Max"},
      {125, "TRegex(comp): Unclosed (?#Comment)"},
      {126,
       "TRegex(comp): If you want take part in beta-testing BRACES '{min,max}' and non-greedy ops '*?', '+?', "
       "'?\?' for complex cases - remove '.' from {.$DEFINE ComplexBraces}"},
      {127, "TRegex(comp): Urecognized Modifier"},
      {128, "TRegex(comp): LinePairedSeparator must countain two different chars or no chars at all"},
      {1000, "TRegex(exec): RegRepeat Called Inappropriately"},
      {1001, "TRegex(exec): MatchPrim Memory Corruption"},
      {1002, "TRegex(exec): MatchPrim Corrupted Pointers"},
      {1003, "TRegex(exec): Not Assigned Expression Property"},
      {1004, "TRegex(exec): Corrupted Program"},
      {1005, "TRegex(exec): No Inpit String Specified"},
      {1006, "TRegex(exec): Offset Must Be Greater Then 0"},
      {1007, "TRegex(exec): ExecNext Without Exec[Pos]"},
      {1008, "TRegex(exec): GetInputString Without InputString"},
      {1011, "TRegex(dump): Corrupted Opcode"},
      {1013, "Unknown error"},
      {1014, "TRegex(exec): Loop Stack Exceeded"},
      {1015, "TRegex(exec): Loop Without LoopEntry !"},
      {1016, "TRegex(exec): Match Step Limit Exceeded"},
      {1017, "TRegex(exec): Backtrack Stack Exceeded"},
      {1, "Unknown error"},
      {117, "Unknown error"},
  };
  TRegex re;
  for (const auto& [code, text] : table) EXPECT_EQ(re.ErrorText(code), text) << code;
}

// Errors outside compilation carry position 0 and no " (pos N)".
TEST(RegexCompiler, PropertyErrors) {
  TRegex re;
  // This returns the raised error number, or 0 when nothing is raised. Each error must report
  // position 0, and the "(pos" check is made only for codes 1000 and up.
  auto code_of = [](auto&& action) {
    try {
      action();
    } catch (const ERegex& e) {
      EXPECT_EQ(e.ErrorPosition(), 0);
      if (e.ErrorNumber() >= 1000) {
        EXPECT_EQ(e.Message().find("(pos"), std::string::npos);
      }
      return e.ErrorNumber();
    }
    return 0;
  };
  EXPECT_EQ(code_of([&] { re.SetModifier(0, true); }), 1013);
  EXPECT_EQ(code_of([&] { re.SetModifier(7, true); }), 1013);
  // An empty expression raises 1003 before the compiler runs.
  EXPECT_EQ(code_of([&] { re.Compile(); }), 1003);
  EXPECT_EQ(code_of([&] { re.SetLinePairedSeparator("\r"); }), 128);
  EXPECT_EQ(code_of([&] { re.SetLinePairedSeparator("aa"); }), 128);
  EXPECT_EQ(code_of([&] { re.SetLinePairedSeparator("abc"); }), 128);
  EXPECT_EQ(code_of([&] { re.SetModifiers("iq"); }), 127);
  EXPECT_EQ(code_of([&] { (void)re.InputString(); }), 1008);
  // The failed setters left the default pair in place. An empty pair and the reversed "\n\r" are
  // both accepted.
  EXPECT_EQ(re.LinePairedSeparator(), "\r\n");
  re.SetLinePairedSeparator("");
  EXPECT_EQ(re.LinePairedSeparator(), "");
  re.SetLinePairedSeparator("\n\r");
  EXPECT_EQ(re.LinePairedSeparator(), "\n\r");
}

TEST(RegexCompiler, DefaultsAndModifierIndexes) {
  TRegex re;
  // The values are in index order i, r, s, g, m, x.
  const bool expected[] = {false, true, true, true, false, false};  // i r s g m x
  for (int index = 1; index <= 6; ++index) EXPECT_EQ(re.Modifier(index), expected[index - 1]) << index;
  re.SetModifier(1, true);
  re.SetModifier(4, false);
  // Turning index 1 (i) on and index 4 (g) off leaves bits 1 | 2 | 4.
  EXPECT_EQ(re.ModifierBits(), kModI | kModR | kModS);
  EXPECT_EQ(re.SpaceCharacters(), " \t\n\r\f");
  EXPECT_EQ(re.WordCharacters(), "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_");
  EXPECT_EQ(re.LineBreakChars(), "\r\n");
  EXPECT_EQ(re.SwapCase('a'), 'A');
  EXPECT_EQ(re.SwapCase('Q'), 'q');
  EXPECT_EQ(re.SwapCase('\xE6'), '\xC6');  // ж -> Ж
  EXPECT_EQ(re.SwapCase('\xA8'), '\xB8');  // Ё -> ё
  // A digit has no other case, so SwapCase returns it unchanged.
  EXPECT_EQ(re.SwapCase('1'), '1');
}

// A failed compilation keeps the pattern and leaves the object usable.
TEST(RegexCompiler, UsableAfterError) {
  TRegex re;
  re.SetExpression("(a");
  // Each Exec tries the broken pattern again and raises again, because the failed compile left
  // nothing compiled.
  EXPECT_THROW(re.Exec("a"), ERegex);
  EXPECT_EQ(re.Expression(), "(a");
  EXPECT_THROW(re.Exec("a"), ERegex);
  re.SetExpression("(a)");
  EXPECT_TRUE(re.Exec("xa"));
  EXPECT_EQ(re.MatchPos(1), 2);
}

// A modifier change after compiling recompiles on the next search.
TEST(RegexCompiler, ModifierChangeRecompiles) {
  TRegex re;
  re.SetExpression("abc");
  EXPECT_FALSE(re.Exec("ABC"));
  // Only the modifier changes, yet the next Exec sees a program compiled without i and recompiles.
  re.SetModifier(1, true);
  EXPECT_TRUE(re.Exec("ABC"));
}

// Long alternations and long sequences compile in linear time.
TEST(RegexCompiler, LongPatterns) {
  std::string alternatives;
  // 200,000 alternatives make a 600,000-character pattern. Only the final "x" branch can match the
  // subject.
  for (int k = 0; k < 200'000; ++k) alternatives += "ab|";
  TRegex re;
  re.SetExpression("(" + alternatives + "x)y");
  EXPECT_TRUE(re.Exec("--xy"));
  // "x" starts at 0-based offset 2, which is position 3.
  EXPECT_EQ(re.MatchPos(0), 3);
  re.SetExpression(alternatives + "x");
  EXPECT_TRUE(re.Exec("--x"));
}

TEST(RegexCompiler, ProgramSizeLimit) {
  std::string pattern;
  // Each set node is 5 header bytes plus a 32-byte bit set. 300,000 of them make about 11.1 MB,
  // under the 16 MiB cap.
  for (int k = 0; k < 300'000; ++k) pattern += "[abcd]";  // a 37-byte node each
  pattern += "|";
  TRegex re;
  re.SetExpression(pattern);
  re.Compile();  // 11 MB: fine
  // With 500,000 nodes, about 18.5 MB, the program passes the cap, so Compile must raise 101.
  for (int k = 0; k < 200'000; ++k) pattern += "[abcd]";
  re.SetExpression(pattern);
  try {
    re.Compile();
    ADD_FAILURE() << "no error";
  } catch (const ERegex& e) {
    EXPECT_EQ(e.ErrorNumber(), 101);
  }
}

}  // namespace
}  // namespace regex
