// The string built-ins through scripts, run plainly and optimised, with the
// texts of their failures and the run's string limit.
#include "calcscript/csstringlib.h"

#include <gtest/gtest.h>

#include "calcscript/tests/cs_support.h"
#include "platform/rtl/exceptions.h"

namespace cs {
namespace {

using fixture::RunCases;
using fixture::RunScript;

// The expected outputs show StrToInt accepting a '$' hex prefix and a leading space, IntToHex
// padding to the digit count but writing -1 as eight digits, and float text using a comma as the
// decimal separator. Chr(321) prints A, which is the low byte (321 - 256 = 65), and Ord takes the
// first character of its argument.
TEST(CsStringScripts, ConversionsAndCharacters) {
  // Delete and Insert clamp their positions. Delete from 0 leaves the string unchanged, and a
  // count of 2147483647 still cuts to the end. Insert at 10 appends and at 0 prepends. SetCharAt
  // uses only the first character of 'zz'.
  RunCases({
      {"Print(IntToStr(-42) + '!'); Print(StrToInt('$1F') + 1); Print(StrToInt(' 12'))", "-42!3212"},
      {"Print(StrToIntDef('12a', 7)); Print(StrToIntDef('-3', 7))", "7-3"},
      {"Print(IntToHex(255, 4)); Print(' '); Print(IntToHex(-1, 2)); Print(' '); Print(IntToHex(0, 0))", "00FF FFFFFFFF 0"},
      {"Print(FloatToStr(3.5)); Print(' '); Print(StrToFloat('1,25') * 2)", "3,5 2,5"},
      {"Print(StrToFloatDef('abc', 1.5)); Print(' '); Print(StrToFloatDef('2,5', 1.5))", "1,5 2,5"},
      {"Print(Chr(321)); Print(Ord('AB')); Print(Ord(Chr(200)))", "A65200"},
      {"Print(CharAt('abc', 3))", "c"},
      {"var s: String = 'abc'; SetCharAt(s, 2, 'zz'); Print(s)", "azc"},
      {"var s: String = 'abc'; Delete(s, 2, 100); Print(s); s := 'abc'; Delete(s, 0, 1); Print(s)", "aabc"},
      {"var s: String = 'abcdef'; Delete(s, 2, 2147483647); Print(s)", "a"},
      {"var s: String = 'abc'; Insert('x', s, 10); Print(s); s := 'abc'; Insert('x', s, 0); Print(s)", "abcxxabc"},
      {"var s: String = 'abc'; Insert('', s, 2); Insert('12', s, 2); Print(s)", "a12bc"},
  });
}

// LowerCase and UpperCase leave the non-ASCII bytes unchanged, while the Ansi variants change
// them. Pos gives 0 both for a miss and for an empty needle. Trim also strips tab, CR and LF.
// LastDelimiter gives 4, the 1-based position of the last listed character.
TEST(CsStringScripts, CaseSearchTrimAndCompare) {
  RunCases({
      {"Print(LowerCase('AbC\xc0')); Print(UpperCase('abc\xe0'))", "abc\xc0" "ABC\xe0"},
      {"Print(AnsiLowerCase('AB\xc0\xdf')); Print(AnsiUpperCase('ab\xe0\xff'))", "ab\xe0\xff" "AB\xc0\xdf"},
      {"Print(Pos('c', 'abcabc')); Print(Pos('x', 'abc')); Print(Pos('', 'abc'))", "300"},
      {"Print(Length('')); Print(Length('abc')); var s: String = 'hello'; Print(Length(s))", "035"},
      {"Print('[' + TrimLeft('  a ') + '|' + TrimRight(' a  ') + '|' + Trim(#9' a '#13#10) + ']')", "[a | a|a]"},
      {"Print('[' + Trim('  '#9#9' ') + ']')", "[]"},
      {"Print(CompareText('abc', 'ABC')); Print(CompareStr('a', 'b') < 0); Print(CompareStr('b', 'a') > 0)", "0TrueTrue"},
      {"Print(AnsiCompareText('\xe0\xe1', '\xc0\xc1')); Print(AnsiCompareStr('\xe0', '\xe0'))", "00"},
      {"Print(IsDelimiter('.', 'a.b', 2)); Print(IsDelimiter('.', 'a.b', 5)); Print(LastDelimiter('/\\', 'a/b\\c'))", "TrueFalse4"},
      {"Print(QuotedStr('it''s')); Print(Length(QuotedStr('it''s')))", "'it''s'7"},
      {"const C = Length('abcd') * 2; Print(C)", "8"},
      {"const C = UpperCase('x') + IntToStr(5); Print(C)", "X5"},
  });
}

// Each failure expects no output. Here the column is where the failing statement starts: 23 for
// the Print after "var s: String = 'x1'; ". '1.5' fails because the separator is a comma, and a
// failing constant is reported as a syntax error at its call.
TEST(CsStringScripts, Failures) {
  RunCases({
      {"var s: String = 'x1'; Print(StrToInt(s))", "", "Runtime Error: 'x1' is not a valid integer value [line: 1, column: 23]\n"},
      {"var s: String = '1.5'; Print(StrToFloat(s))", "", "Runtime Error: '1.5' is not a valid floating point value [line: 1, column: 24]\n"},
      {"var s: String; Print(Ord(s))", "", "Runtime Error: Range check error [line: 1, column: 16]\n"},
      {"Print(CharAt('abc', 0))", "", "Runtime Error: Range check error [line: 1, column: 1]\n"},
      {"Print(CharAt('abc', 4))", "", "Runtime Error: Range check error [line: 1, column: 1]\n"},
      {"var s: String = 'abc'; SetCharAt(s, 4, 'x')", "", "Runtime Error: Range check error [line: 1, column: 24]\n"},
      {"var s: String = 'abc'; SetCharAt(s, 1, ''); Print(s)", "", "Runtime Error: Range check error [line: 1, column: 24]\n"},
      {"const C = StrToInt('zz');", "", "Syntax Error: 'zz' is not a valid integer value [line: 1, column: 11]\n"},
  });
}

TEST(CsStringScripts, StringsObeyTheRunLimit) {
  TCalcScript engine;
  // This limit of 1000 characters holds for every case below, in both run modes.
  engine.Config().MaxStringSize = 1000;
  // A literal of 600 single quotes.
  const std::string quotes = "'" + std::string(1200, '\'') + "'";
  // An empty messages text means the run must finish without errors. Insert would reach 600 + 600
  // = 1200 characters and fails at column 50, where Insert starts. The last literal holds 600
  // quote characters, but QuotedStr doubles each and adds two (1202), and the error lands on the
  // second ':=' at column 1227.
  const struct {
    std::string source;
    const char* messages;
  } cases[] = {
      {"Print(Length(IntToHex(1, 1000)))", ""},
      {"Print(IntToHex(1, 1001))", "Runtime Error: Out of memory [line: 1, column: 1]\n"},
      {"Print(IntToHex(1, 2147483647))", "Runtime Error: Out of memory [line: 1, column: 1]\n"},
      {"var s, t: String; s := IntToHex(0, 600); t := s; Insert(s, t, 1)",
       "Runtime Error: Out of memory [line: 1, column: 50]\n"},
      {"var s: String; s := IntToHex(0, 600); s := QuotedStr(s)", ""},
      {"var s: String; s := " + quotes + "; s := QuotedStr(s)",
       "Runtime Error: Out of memory [line: 1, column: 1227]\n"},
  };
  for (const auto& c : cases) {
    for (const bool optimize : {false, true}) {
      // The trace is cut to 60 characters because the quote case is over 1200 long.
      SCOPED_TRACE(c.source.substr(0, 60));
      EXPECT_EQ(RunScript(engine, c.source, optimize).Messages(), c.messages);
    }
  }
}

}  // namespace
}  // namespace cs
