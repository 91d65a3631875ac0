/*
 * Tests for TTokenizer. Scan feeds a source text through ReadToken and renders each token as its
 * kind or text, then @line:column. If an EScriptError stopped the scan, it appends "! " and the
 * stopping message, followed by every message that was recorded without a stop. KnownSwitch acts
 * as the switch handler: it accepts four switch names and declines the rest, which the scanner
 * records and skips. Further tests drive the look-ahead calls directly, check WordTokenType, and
 * check how each scanned text registers with TMsgs so that stored positions map back to line and
 * column.
 */
#include "calcscript/cstokenizer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdio>
#include <string>
#include <vector>

namespace cs {
namespace {

// Stands in for the compiler's handler: the include and adapter switches.
bool KnownSwitch(TTokenizer&, const std::string& name) {
  // The cases show the scanner hands over the switch name in upper case, so "{$include}" arrives
  // here as INCLUDE and "{$x1}" is reported as X1. Returning false declines the switch, which the
  // scanner then records as unknown and skips up to its closing brace.
  return name == "I" || name == "INCLUDE" || name == "A" || name == "ADAPTER";
}

// A type with no case here falls to default and prints as its numeric enum value, which is why
// keywords and symbols appear as bare numbers in the expected strings.
std::string Render(const TToken& t) {
  std::string out;
  switch (t.Type) {
    case ttName:
      out = "name " + t.Text;
      break;
    case ttString:
      out = "str \"" + t.Text + "\"";
      break;
    case ttSwitch:
      out = "switch " + t.Text;
      break;
    case ttInteger:
      out = "int " + std::to_string(t.Int);
      break;
    case ttFloat: {
      char text[32];
      // %.15g keeps up to 15 significant digits and drops trailing zeros, so 1.5e-3 prints as
      // 0.0015, 1e5 as 100000 and 1.7e308 as 1.7e+308.
      std::snprintf(text, sizeof text, "float %.15g", t.Float);
      out = text;
      break;
    }
    default:
      out = std::to_string(t.Type);
  }
  // The position is where the token starts, for example "name b@2:1" for a b that opens the second
  // line.
  return out + "@" + std::to_string(t.Pos.Line) + ":" + std::to_string(t.Pos.Col);
}

// The tokens of source, then "! " and the stop's message if it stopped, then
// every message recorded without a stop after " | ".
std::string Scan(std::string_view source, bool with_handler = true) {
  TMsgs msgs;
  // The scanner registers source with msgs under the main module name, and every message it
  // records, whether or not it stops, lands in msgs.
  TTokenizer scanner(source, kMainModuleName, msgs);
  if (with_handler) scanner.SetSwitchHandler(KnownSwitch);
  std::string out;
  // Pieces are joined by single spaces with none before the first, so a source with no tokens and
  // no messages yields "".
  auto add = [&out](const std::string& piece) { out += (out.empty() ? "" : " ") + piece; };
  TToken token;
  int shown = 0;
  try {
    while (scanner.ReadToken(token)) add(Render(token));
    // Once ReadToken has returned false, it must keep returning false, so reading past the end
    // yields nothing new.
    EXPECT_FALSE(scanner.ReadToken(token)) << "a read after the end";
  } catch (const EScriptError&) {
    // The stopping error is recorded as the last message before the throw, so it is printed after
    // "! " and excluded from the trailing list below.
    shown = 1;
    add("! " + msgs.Msgs(msgs.Count() - 1).AsInfo());
  }
  // Messages recorded earlier without a stop, such as declined switches or unclosed comments,
  // follow in recording order, each after "| ".
  for (int i = 0; i < msgs.Count() - shown; ++i) add("| " + msgs.Msgs(i).AsInfo());
  return out;
}

struct Case {
  std::string_view source;
  std::string tokens;
};

// Runs each case with the switch handler and shows the source when a case fails.
void Expect(const Case* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(Scan(cases[i].source), cases[i].tokens) << cases[i].source;
}

TEST(CsScanner, WordsAndSymbols) {
  // Keywords match regardless of case, so BEGIN, begin and Begin all give type 38 while beginEND
  // stays a name. An error's column points at the offending character, and a non-ASCII letter is
  // shown as itself rather than as a code.
  const Case cases[] = {
      {"beginEND BEGIN begin Begin", "name beginEND@1:1 38@1:10 38@1:16 38@1:22"},
      {"a:b a:=b", "name a@1:1 74@1:2 name b@1:3 name a@1:5 75@1:6 name b@1:8"},
      {"x<>y x<=y x>=y x<y x>y", "name x@1:1 67@1:2 name y@1:4 name x@1:6 71@1:7 name y@1:9 name x@1:11 69@1:12 "
                                 "name y@1:14 name x@1:16 70@1:17 name y@1:18 name x@1:20 68@1:21 name y@1:22"},
      {"(*x*)", "76@1:1 64@1:2 name x@1:3 64@1:4 77@1:5"},
      {"+-*/=,;[]}", "62@1:1 63@1:2 64@1:3 65@1:4 66@1:5 73@1:6 72@1:7 78@1:8 79@1:9 80@1:10"},
      {"a.b a..b", "name a@1:1 11@1:2 name b@1:3 name a@1:5 12@1:6 name b@1:8"},
      {"_x1 stdcall Register", "name _x1@1:1 89@1:5 86@1:13"},
      {":{", "! Syntax Error: \"=\" expected. (\"{\") [line: 1, column: 2]"},
      {"<{", "! Syntax Error: \">\" or \"=\" expected (\"{\") [line: 1, column: 2]"},
      {".5", "! Syntax Error: \".\" expected (\"5\") [line: 1, column: 2]"},
      {"a\x07", "! Syntax Error: Invalid character (\"#7\") [line: 1, column: 2]"},
      {"\x1b[2J", "! Syntax Error: Invalid character (\"#27\") [line: 1, column: 1]"},
      {"x \x7f", "name x@1:1 ! Syntax Error: Invalid character (\"#127\") [line: 1, column: 3]"},
      {"Привет", "! Syntax Error: Invalid character (\"П\") [line: 1, column: 1]"},
      {"a\"", "! Syntax Error: Invalid character (\"\"\") [line: 1, column: 2]"},
  };
  Expect(cases, std::size(cases));
}

TEST(CsScanner, Numbers) {
  // A dot followed by a second dot ends the number, so "1..10" reads as integer, range, integer.
  // Hex after $ is 32 bits wide, so $ffffffff becomes -1. A decimal above 2147483647 is rejected
  // with the column just past its digits, and an underflow such as 1e-999 becomes 0 rather than an
  // error.
  const Case cases[] = {
      {"1..10", "int 1@1:1 12@1:2 int 10@1:4"},
      {"x[1 ..2]", "name x@1:1 78@1:2 int 1@1:3 12@1:5 int 2@1:7 79@1:8"},
      {"1.5e-3 1e5 2E+2 0.25", "float 0.0015@1:1 float 100000@1:8 float 200@1:12 float 0.25@1:17"},
      {"2147483647 0007", "int 2147483647@1:1 int 7@1:12"},
      {"$1F $ffffffff $7FFFFFFF", "int 31@1:1 int -1@1:5 int 2147483647@1:15"},
      {"1e-999", "float 0@1:1"},
      {"1. ", "! Syntax Error: Number expected (\" \") [line: 1, column: 3]"},
      {"12abc", "! Syntax Error: Number, point or exponent expected (\"a\") [line: 1, column: 3]"},
      {"1.5x", "! Syntax Error: Number or exponent expected (\"x\") [line: 1, column: 4]"},
      {"1ex", "! Syntax Error: Number or minus expected (\"x\") [line: 1, column: 3]"},
      {"1e+", "! Syntax Error: Number expected (\"#13\") [line: 1, column: 4]"},
      {"$", "! Syntax Error: Hexadecimal digit expected (\"#13\") [line: 1, column: 2]"},
      {"$G", "! Syntax Error: Hexadecimal digit expected (\"G\") [line: 1, column: 2]"},
      {"2147483648", "! Syntax Error: Invalid integer constant \"2147483648\" [line: 1, column: 11]"},
      {"2147483648..3", "! Syntax Error: Invalid integer constant \"2147483648\" [line: 1, column: 12]"},
      {"$100000000", "! Syntax Error: Invalid hexadezimal constant \"$100000000\" [line: 1, column: 11]"},
      {"1e999", "! Syntax Error: Invalid floating point constant \"1e999\" [line: 1, column: 6]"},
      {"1.7e308 18e307", "float 1.7e+308@1:1 ! Syntax Error: Invalid floating point constant \"18e307\" "
                         "[line: 1, column: 15]"},
  };
  Expect(cases, std::size(cases));
}

TEST(CsScanner, Strings) {
  // Adjacent quoted parts and #code parts join into one string token, and '' inside quotes stands
  // for one quote. A code must fit in 0..255, in decimal or $hex. A line end inside quotes stops
  // the scan, and the end of the text is reported as "#13", like a line end.
  const Case cases[] = {
      {"'It''s'", "str \"It's\"@1:1"},
      {"'a'#9'b' #65#66", "str \"a\tb\"@1:1 str \"AB\"@1:10"},
      {"'ab'#13#10'cd';", "str \"ab\r\ncd\"@1:1 72@1:15"},
      {"#$41'x' #$ff", "str \"Ax\"@1:1 str \"\xff\"@1:9"},
      {"'' ''''", "str \"\"@1:1 str \"'\"@1:4"},
      {"'Привет {x} // \x01'", "str \"Привет {x} // \x01\"@1:1"},
      {std::string_view("'a\0b'", 5), "str \"" + std::string("a\0b", 3) + "\"@1:1"},
      {"#0", std::string("str \"\0\"@1:1", 11)},
      {"#256", "! Syntax Error: Invalid char constant \"256\" [line: 1, column: 5]"},
      {"#$100", "! Syntax Error: Invalid char constant \"$100\" [line: 1, column: 6]"},
      {"#99999999999", "! Syntax Error: Invalid char constant \"99999999999\" [line: 1, column: 13]"},
      {"#x", "! Syntax Error: Number expected (\"x\") [line: 1, column: 2]"},
      {"#$", "! Syntax Error: Hexadecimal digit expected (\"#13\") [line: 1, column: 3]"},
      {"#65x", "! Syntax Error: Invalid character (\"x\") [line: 1, column: 4]"},
      {"'ab'c", "! Syntax Error: Invalid character (\"c\") [line: 1, column: 5]"},
      {"'abc\r\n'", "! Syntax Error: End of string constant not found (end of line) (\"#13\") "
                    "[line: 1, column: 5]"},
      {"'abc\ndef'", "! Syntax Error: End of string constant not found (end of line) (\"#10\") "
                     "[line: 1, column: 5]"},
      {"'abc", "! Syntax Error: End of string constant not found (end of line) (\"#13\") [line: 1, column: 5]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.source), c.tokens) << c.source;
}

TEST(CsScanner, CommentsBlanksAndLines) {
  // LF ends a line and CR LF counts as one line end, but a lone CR is a blank column: in
  // "a\nb\rc\r\nd", c sits at 2:3. NUL and tab are blanks too. An unclosed brace comment drops the
  // rest of the text and warns at the brace, and a "{$" must be followed by a letter.
  const Case cases[] = {
      {"a // rest\nb", "name a@1:1 name b@2:1"},
      {"a // to the end", "name a@1:1"},
      {"{} a {x\ny} b", "name a@1:4 name b@2:4"},
      {"a\nb\rc\r\nd", "name a@1:1 name b@2:1 name c@2:3 name d@3:1"},
      {std::string_view("a\0b\tc", 5), "name a@1:1 name b@1:3 name c@1:5"},
      {"", ""},
      {"\n\n  \n", ""},
      // An unclosed brace still drops the rest, and now says so.
      {"a {unclosed\nb c", "name a@1:1 | Warning: Comment not closed [line: 1, column: 3]"},
      {"a\n  {", "name a@1:1 | Warning: Comment not closed [line: 2, column: 3]"},
      {"{$ x}", "! Syntax Error: Name of compiler switch expected (\" \") [line: 1, column: 3]"},
      {"{$1}", "! Syntax Error: Name of compiler switch expected (\"1\") [line: 1, column: 3]"},
      {"{$X'}", "! Syntax Error: Invalid character (\"'\") [line: 1, column: 4]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.source), c.tokens) << c.source;
}

TEST(CsScanner, CompilerSwitches) {
  const Case cases[] = {
      {"{$I 'f.cs'} a", "switch I@1:3 str \"f.cs\"@1:5 80@1:11 name a@1:13"},
      {"{$include}{$Adapter}", "switch INCLUDE@1:3 80@1:10 switch ADAPTER@1:13 80@1:20"},
      // Declined: recorded and skipped to its brace.
      {"{$X 1 'a'} a", "name a@1:12 | Syntax Error: Compilerswitch \"X\" unknown [line: 1, column: 3]"},
      {"{$x1} {$Y}", "| Syntax Error: Compilerswitch \"X1\" unknown [line: 1, column: 3] | Syntax Error: "
                     "Compilerswitch \"Y\" unknown [line: 1, column: 9]"},
      // A nested unknown switch adds one brace to skip; a known one does not.
      {"{$X {$Y a} b} c", "name c@1:15 | Syntax Error: Compilerswitch \"X\" unknown [line: 1, column: 3] | "
                          "Syntax Error: Compilerswitch \"Y\" unknown [line: 1, column: 7]"},
      {"{$X {$I a} b} c", "name b@1:12 80@1:13 name c@1:15 | Syntax Error: Compilerswitch \"X\" unknown "
                          "[line: 1, column: 3]"},
      // The skip ends with the text.
      {"{$X a b", "| Syntax Error: Compilerswitch \"X\" unknown [line: 1, column: 3]"},
      {"{$X {rest", "| Syntax Error: Compilerswitch \"X\" unknown [line: 1, column: 3] | Warning: Comment not "
                    "closed [line: 1, column: 5]"},
      // Scanner errors inside the skipped part still stop.
      {"{$X #} a", "! Syntax Error: Number expected (\"}\") [line: 1, column: 6] | Syntax Error: "
                   "Compilerswitch \"X\" unknown [line: 1, column: 3]"},
  };
  // Declined switches only record messages, so cases with nothing left after the skip produce just
  // the "| " list.
  for (const Case& c : cases) EXPECT_EQ(Scan(c.source), c.tokens) << c.source;
  // Without a handler a switch is an empty token.
  EXPECT_EQ(Scan("{$X} a", false), "0@1:3 80@1:4 name a@1:6");
}

// Every "{$X " opens one more skip level and the text ends inside the skip, so no token is read
// and the scanner records one message per level.
TEST(CsScanner, DeeplyNestedUnknownSwitchesSkipInOneLoop) {
  std::string source;
  for (int i = 0; i < 100000; ++i) source += "{$X ";
  source += "a";
  TMsgs msgs;
  TTokenizer scanner(source, kMainModuleName, msgs);
  scanner.SetSwitchHandler(KnownSwitch);
  TToken token;
  EXPECT_FALSE(scanner.ReadToken(token));
  EXPECT_EQ(msgs.Count(), 100000);
  // Piece i starts at column 4i+1 and its name at 4i+3, so the last piece, i = 99999, reports
  // column 399999.
  EXPECT_EQ(msgs.Msgs(99999).AsInfo(), "Syntax Error: Compilerswitch \"X\" unknown [line: 1, column: 399999]");
  // Accepted ones are plain tokens.
  std::string known;
  // The same msgs is reused, so this text registers as a further source file, while its messages,
  // if any, would count on top of the 100000 above.
  for (int i = 0; i < 100000; ++i) known += "{$A ";
  TTokenizer accepted(known, kMainModuleName, msgs);
  accepted.SetSwitchHandler(KnownSwitch);
  int count = 0;
  while (accepted.ReadToken(token)) ++count;
  // Each accepted "{$A " yields exactly one switch token, because no brace ever closes them, so
  // 100000 pieces give 100000 tokens.
  EXPECT_EQ(count, 100000);
}

TEST(CsScanner, TokenAccess) {
  TMsgs msgs;
  TTokenizer scanner("a {$X b} c := 5", kMainModuleName, msgs);
  scanner.SetSwitchHandler(KnownSwitch);
  // No token is read until a check asks for one; IsToken then reads "a" without consuming it, and
  // ErrorPos reports that token's column.
  EXPECT_EQ(scanner.CurrentToken(), nullptr);
  EXPECT_TRUE(scanner.IsToken(ttName));
  EXPECT_EQ(scanner.ErrorPos().Col, 1);
  // The look-ahead skips the unknown switch and leaves the current token.
  EXPECT_TRUE(scanner.IsNextToken(ttName));
  ASSERT_NE(scanner.CurrentToken(), nullptr);
  EXPECT_EQ(scanner.CurrentToken()->Text, "a");
  EXPECT_EQ(msgs.Count(), 1);
  // TakeToken consumes "a" only because its type matches, and the already-read look-ahead c
  // becomes current at column 10.
  EXPECT_TRUE(scanner.TakeToken(ttName));
  EXPECT_FALSE(scanner.IsToken(ttAssign));
  EXPECT_EQ(scanner.CurrentToken()->Text, "c");
  EXPECT_EQ(scanner.ErrorPos().Col, 10);
  // After the drop there is no current token, and IsNextToken(ttAssign) matches ":=", which
  // IsToken then confirms is current.
  scanner.DropToken();
  EXPECT_TRUE(scanner.IsNextToken(ttAssign));
  EXPECT_TRUE(scanner.IsToken(ttAssign));
  EXPECT_EQ(scanner.ErrorPos().Col, 12);
  EXPECT_TRUE(scanner.TakeToken(ttAssign));
  // Taking ":=" leaves the integer 5 as the current token.
  EXPECT_TRUE(scanner.HasToken());
  EXPECT_EQ(scanner.CurrentToken()->Int, 5);
  scanner.DropToken();
  // At the end of the text every check, even one for ttNone, answers false.
  EXPECT_FALSE(scanner.HasToken());
  EXPECT_FALSE(scanner.IsToken(ttInteger));
  EXPECT_FALSE(scanner.IsNextToken(ttNone));
  // ResetPos returns a null position in source file 0.
  EXPECT_EQ(scanner.ResetPos().SourceFile, 0);
  EXPECT_TRUE(scanner.ResetPos().IsNull());
}

// Whole words match keywords regardless of case, and longer words such as "reintroduced" stay
// names. Otherwise the first character decides, so "+x" gives ttPlus, yet "..", unlike ".", and
// the empty string both give ttName.
TEST(CsScanner, WordTokenTypeDecidesByFirstCharacter) {
  const struct {
    std::string_view word;
    TTokenType type;
  } cases[] = {
      {"var", ttVar},       {"Constructor", ttConstructor}, {"REINTRODUCE", ttReintroduce}, {"fastcall", ttFastcall},
      {"(", ttOpenParen},   {"}", ttCloseBrace},           {":=", ttAssign},               {"<>", ttNotEqual},
      {".", ttDot},         {"..", ttName},                {"reintroduced", ttName},       {"Integer", ttName},
      {"", ttName},         {"+x", ttPlus},                {"published", ttPublished},     {"xor", ttXor},
  };
  for (const auto& c : cases) EXPECT_EQ(TTokenizer::WordTokenType(c.word), c.type) << c.word;
}

TEST(CsScanner, IncludedTextRegistersAndNamesItsFile) {
  TMsgs msgs;
  TTokenizer main("a", kMainModuleName, msgs);
  // main registered first as file 0, so this text becomes file 1. Its messages name the file in
  // lower case, as /scripts/inc.cs.
  TTokenizer include("x\n 1x", "/Scripts/Inc.CS", msgs);
  TToken token;
  ASSERT_TRUE(include.ReadToken(token));
  EXPECT_EQ(token.Pos.SourceFile, 1);
  // " 1x" on the second line fails at the x, column 3, and the message carries the file.
  EXPECT_THROW(include.ReadToken(token), EScriptError);
  EXPECT_EQ(msgs.Msgs(0).AsInfo(),
            "Syntax Error: Number, point or exponent expected (\"x\") [line: 2, column: 3, file: /scripts/inc.cs]");
  EXPECT_EQ(msgs.SourceFile(1)->SourceCode, "x\n 1x");
}

// A text handed over to the scanner is kept once: the messages get it back
// when the scanner is done, and know it again under its name.
TEST(CsScanner, AHandedOverTextGoesToTheMessagesAtTheEnd) {
  // A text moved into the scanner stays registered under its name, and msgs keeps the text once
  // the scanner is gone.
  TMsgs msgs;
  std::string text = "a := 'x'";
  {
    TTokenizer scanner(std::move(text), kMainModuleName, msgs);
    TToken token;
    while (scanner.ReadToken(token)) {
    }
  }
  // The text survived the scanner's end intact.
  EXPECT_EQ(msgs.SourceFile(0)->SourceCode, "a := 'x'");
  // Registering the same name and text again returns the existing index 0 rather than adding a
  // file.
  EXPECT_EQ(msgs.RegisterSourceFile(kMainModuleName, "a := 'x'"), 0);
}

// A compiled node keeps a token's position as its offset and source only;
// the line and column worked out from the text are the scanner's, while the
// scanner holds the text and after it handed it over, for texts with CR LF,
// LF alone, a last line without an end, a ".." read from its second dot and
// an unclosed comment at the end.
TEST(CsScanner, NodePositionsGiveBackTheScannersLinesAndColumns) {
  const std::string_view texts[] = {
      "a := 1;\r\nb := 'x';\r\n\r\n  case c of 1..5: d;\r\nend",
      "x\n\n   y := 2.5\n{ open",
      "",
      "\r\n\r\n",
  };
  for (const std::string_view text : texts) {
    TMsgs msgs;
    // other takes index 0, so the scanned text becomes file 1 and a wrong index of 0 would show
    // up.
    TTokenizer other("z", kMainModuleName, msgs);
    std::vector<TScriptPos> seen;
    {
      // The text is handed over as a temporary string, so msgs takes it when the scanner is
      // destroyed at the end of this block.
      TTokenizer scanner(std::string(text), "/scripts/inc.cs", msgs);
      TToken token;
      while (scanner.ReadToken(token)) seen.push_back(token.Pos);
      // While the scanner lives, line and column are worked out again from the offset and source
      // index alone, and must equal what the scanner reported.
      for (const TScriptPos& pos : seen) {
        const TScriptPos back = msgs.ScriptPos(TNodePos(pos));
        EXPECT_EQ(back.Line, pos.Line) << text << " @" << pos.Pos;
        EXPECT_EQ(back.Col, pos.Col) << text << " @" << pos.Pos;
        EXPECT_EQ(back.SourceFile, 1);
      }
    }
    // After the hand-over, the same offsets must still give the same offset, line and column from
    // the text msgs now holds.
    for (const TScriptPos& pos : seen) {
      const TScriptPos back = msgs.ScriptPos(TNodePos(pos));
      EXPECT_EQ(back.Pos, pos.Pos);
      EXPECT_EQ(back.Line, pos.Line) << text << " @" << pos.Pos;
      EXPECT_EQ(back.Col, pos.Col) << text << " @" << pos.Pos;
    }
    // A position of -1 in its first three fields stays null through TNodePos and keeps its source
    // index of 1.
    const TScriptPos null = msgs.ScriptPos(TNodePos(TScriptPos{-1, -1, -1, 1}));
    EXPECT_TRUE(null.IsNull());
    EXPECT_EQ(null.SourceFile, 1);
  }
}

// The size is one byte past kMaxSourceSize, so the constructor must refuse on length alone, before
// any page is read.
TEST(CsScanner, RefusesATextBeyondThePositionRange) {
  // Address space only: the pages are never touched.
  const size_t size = kMaxSourceSize + 1;
  // The mapping is read-only and reserves no memory, so even a very large size costs only address
  // space.
  void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  TMsgs msgs;
  EXPECT_THROW(TTokenizer(std::string_view(static_cast<const char*>(pages), size), kMainModuleName, msgs),
               EScriptError);
  munmap(pages, size);
  ASSERT_EQ(msgs.Count(), 1);
  EXPECT_EQ(msgs.Msgs(0).AsInfo(), "Syntax Error: Source text too long");
  // The refused text is still registered, but with empty source code.
  EXPECT_EQ(msgs.SourceFile(0)->SourceCode, "");
}

}  // namespace
}  // namespace cs
