/*
 * Runs the utilities library's script functions through a page engine and compares what each page
 * writes with the expected text. Most tests wrap an expression as "<%=...%>", strip the trailing
 * line end and compare the rest. Failing pages are checked through the engine's messages. Expected
 * numbers use a comma as the decimal separator, and date names come out in Russian. The
 * FormatPieces tests call the formatter directly and hold it to what rtl::Format writes for the
 * same piece. Further tests check texts cut from the front, the engine's string size limit and
 * replayable random seeds.
 */
#include "pagescript/pgutilslib.h"

#include <gtest/gtest.h>

#include <thread>

#include "pagescript/pgscript.h"
#include "pagescript/tests/engine_fixture.h"
#include "pagescript/tests/page_runner.h"
#include "platform/rtl/format.h"

namespace pgs {
namespace {

// An expression to run as a page and the output it must produce.
struct Case {
  const char* expression;
  const char* expected;
};

class UtilsLibTest : public ::testing::Test {
 protected:
  // Each expression is streamed with its failure, so a wrong case can be found in the list.
  void ExpectOut(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(Out(c.expression), c.expected) << c.expression;
  }

  // The library is attached to the engine before any test runs a page, so its functions and
  // constants can be bound.
  UtilsLibTest() { lib.SetScript(&engine); }

  // The page's output without the line end the page adds.
  std::string Out(const std::string& expression) {
    // The output is cleared first, so each call sees only its own page's text.
    engine.output.clear();
    // A failed run returns "FAILED: " plus the messages, so tests can search the result for
    // "FAILED" or for a fault's text.
    if (!engine.Execute("<%=" + expression + "%>")) return "FAILED: " + engine.Messages();
    std::string out = engine.output;
    // For example, "3\r\n" becomes "3". Output without the ending is left as it is.
    if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) out.resize(out.size() - 2);
    return out;
  }
  // The text of the run's failure, "" when it succeeded.
  std::string Fails(const std::string& page) {
    // An empty result means the page ran, so callers search the returned text for the expected
    // failure.
    engine.output.clear();
    return engine.Execute(page) ? "" : engine.Messages();
  }

  // The library outlives the engine's tree, which names its functions.
  TpgUtilsLib lib;
  testing::TestEngine engine;
};

// Round ties to even: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Results past 32 bits wrap:
// 4294967297 is 2^32 + 1, so it rounds to 1.
TEST_F(UtilsLibTest, Mathematics) {
  ExpectOut({{"Abs(-3)", "3"}, {"Abs(-3) / 2", "1,5"}, {"Round(2.5)", "2"}, {"Round(3.5)", "4"},
             {"Round(-2.5)", "-2"}, {"Trunc(-2.7)", "-2"}, {"Trunc(2147483648.0)", "-2147483648"},
             {"Round(4294967297.0)", "1"}, {"Int(-2.7)", "-2"}, {"Frac(2.25)", "0,25"}, {"Exp(0.0)", "1"},
             {"Ln(1.0)", "0"}, {"Power(2.0, 10.0)", "1024"}, {"LogN(10.0, 1000.0)", "3"}, {"Sqr(1.5)", "2,25"},
             {"Sqrt(2.25)", "1,5"}, {"Sin(0.0)", "0"}, {"Cos(0.0)", "1"}, {"Tan(0.0)", "0"},
             {"Pi", "3,14159265358979"}});
}

TEST_F(UtilsLibTest, FloatFaultsAreRaised) {
  const std::pair<const char*, const char*> cases[] = {
      {"Ln(0.0)", "Floating point division by zero"},
      {"Ln(-1.0)", "Invalid floating point operation"},
      {"Sqrt(-1.0)", "Invalid floating point operation"},
      {"Exp(1000.0)", "Floating point overflow"},
      {"Sqr(1e200)", "Floating point overflow"},
      {"Power(0.0, -1.0)", "Floating point division by zero"},
      {"Power(-8.0, 0.5)", "Invalid floating point operation"},
      {"LogN(1.0, 5.0)", "Floating point division by zero"},
      {"Round(1e30)", "Invalid floating point operation"},
      {"Trunc(-1e19)", "Invalid floating point operation"},
  };
  // Out is run a second time only to show the full output when the expected fault text is missing.
  for (const auto& [expression, text] : cases)
    EXPECT_NE(Out(expression).find(text), std::string::npos) << expression << ": " << Out(expression);
  // Math parameters are FLOAT only: an integer does not bind.
  EXPECT_NE(Out("Sqrt(4)").find("FAILED"), std::string::npos);
}

TEST_F(UtilsLibTest, DatesAndTimes) {
  // IncMonth clamps the day to the target month's length. January 31 plus one month gives February
  // 28, and March 31, 2000 minus one gives February 29 of that leap year.
  ExpectOut({{"FormatDateTime('dd.mm.yyyy', EncodeDate(2000, 2, 29))", "29.02.2000"},
             {"FormatDateTime('d mmmm yyyy, dddd', EncodeDate(2024, 3, 8))", "8 Март 2024, пятница"},
             {"FormatDateTime('hh:nn:ss.zzz', EncodeTime(13, 5, 7, 9))", "13:05:07.009"},
             {"FormatDateTime('dd.mm.yyyy', IncMonth(EncodeDate(2001, 1, 31), 1))", "28.02.2001"},
             {"FormatDateTime('dd.mm.yyyy', IncMonth(EncodeDate(2000, 3, 31), -1))", "29.02.2000"},
             {"FormatDateTime('dd.mm.yyyy', IncMonth(EncodeDate(2000, 12, 31), 2))", "28.02.2001"},
             {"IsLeapYear(1900)", "False"}, {"IsLeapYear(2000)", "True"},
             {"Now > EncodeDate(2020, 1, 1)", "True"}, {"Time < 1.0", "True"}});
  // February 29 does not exist in 2001, so the encode fails the page.
  EXPECT_NE(Out("EncodeDate(2001, 2, 29)").find("FAILED"), std::string::npos);
}

TEST_F(UtilsLibTest, CopyDeleteInsert) {
  // Copy counts from 1 and treats a start below 1 as 1, so (-5, 3) gives "abc". A start past the
  // end or a negative count gives "". Pos gives 0 for an empty needle and for a needle longer than
  // the text.
  ExpectOut({{"Copy('abcdef', 3, 2)", "cd"}, {"Copy('abcdef', 0, 2)", "ab"}, {"Copy('abcdef', -5, 3)", "abc"},
             {"Copy('abcdef', 7, 2)", ""}, {"Copy('abcdef', 3, 2147483647)", "cdef"}, {"Copy('abcdef', 2, -1)", ""},
             {"Pos('b', 'abc')", "2"}, {"Pos('', 'abc')", "0"}, {"Pos('x', 'abc')", "0"},
             {"Pos('c', 'abcabc')", "3"}, {"Pos('ca', 'abcabc')", "3"}, {"Pos('abcd', 'abc')", "0"},
             // A character in a long text, and one first found past 64 bytes.
             {"Pos('y', StringReplace('x', 'x', 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxy'))",
              "75"},
             {"Copy(IntToStr(-2147483647 - 1), 1, 20)", "-2147483648"}, {"Copy(IntToStr(7), 2, 1)", ""}});
  // Delete leaves the text as it is when the index is below 1 or past the end. Insert puts the
  // text at the front for an index of 0 or less and at the end for one past the length. SetLength
  // pads with spaces.
  const Case var_cases[] = {
      {"s := 'abcdef'; Delete(s, 2, 3)", "aef"},       {"s := 'abcdef'; Delete(s, 0, 3)", "abcdef"},
      {"s := 'abcdef'; Delete(s, -1, 3)", "abcdef"},   {"s := 'abcdef'; Delete(s, 7, 3)", "abcdef"},
      {"s := 'abcdef'; Delete(s, 5, 2147483647)", "abcd"}, {"s := 'abc'; Insert('XY', s, 2)", "aXYbc"},
      {"s := 'abc'; Insert('XY', s, 0)", "XYabc"},     {"s := 'abc'; Insert('XY', s, -7)", "XYabc"},
      {"s := 'abc'; Insert('XY', s, 9)", "abcXY"},     {"s := 'abc'; SetLength(s, 5)", "abc  "},
      {"s := 'abc'; SetLength(s, 1)", "a"},            {"s := 'abc'; SetLength(s, -1)", ""},
  };
  for (const Case& c : var_cases) {
    engine.output.clear();
    // Brackets around s make padding spaces visible, as in "[abc  ]".
    ASSERT_TRUE(engine.Execute(std::string("<%") + c.expression + "; send('[' + s + ']')%>")) << engine.Messages();
    EXPECT_EQ(engine.output, std::string("[") + c.expected + "]\r\n") << c.expression;
  }
}

// A text cut from the front keeps the cut bytes as a dead front in its
// buffer; every reader and writer must see just the rest. Each page runs
// once on a text cut to its rest and once on the rest written plainly, in
// straight code and in a loop (the compiled steps), short (in the string
// itself) and long (on the heap).
TEST(UtilsLib, TextsCutFromTheFrontReadAsTheirRest) {
  // A plain TPageScript is used here, run through RunScript rather than the fixture's Out.
  TpgUtilsLib lib;
  TPageScript engine;
  lib.SetScript(&engine);
  const char* const uses[] = {
      "Send(Length(s), Pos(',', s), Pos('ghi', s), Copy(s, 2, 5), Copy(s, 5, 2147483647))",
      "Send(s = r, s <> r, s < 'b', s > 'abc', CompareStr(s, r), UpperCase(s))",
      "Send(s + '!', '!' + s, s + s)",
      "t := s; Delete(t, 1, 2); Send(s, '|', t)",
      "t := s + ''; t := t + 'x'; Send(s, '|', t)",
      "s := s + 'x'; Send(s, Length(s))",
      "Insert('XY', s, 3); Send(s)",
      "Delete(s, 3, 2); Send(s)",
      "Delete(s, 1, 3); Send(s, Length(s), Pos(' ', s))",
      "Delete(s, 1, 2147483647); Send('[', s, ']', Length(s))",
      "SetLength(s, 4); Send(s)",
      "a[1] := s; Delete(s, 1, 1); Send(a[1], '|', s)",
      "Send(StringReplace(s, 'def', 'D'), StrToInt(Copy(s, 1, 0)), LowerCase(s))",
      "while Pos(' ', s) > 0 do begin p := Pos(' ', s); w := Copy(s, 1, p - 1); Delete(s, 1, p); Send(w, '/') end; "
      "Send(s)",
      "while Pos(',', s) > 0 do s := Copy(s, Pos(',', s) + 1, 2147483647); Send(s)",
  };
  for (const std::string rest : {"abc def,ghi jk", "abc def,ghi jk lmnopqrstuvwxyz 0123456789 ABCDEFG,HIJKLMN"}) {
    for (const char* use : uses) {
      for (const bool loop : {false, true}) {
        const std::string wrap_open = loop ? "for i := 1 to 2 do begin " : "", wrap_close = loop ? " end" : "";
        // The front cut off is shorter than the rest, so it stays dead. The
        // plain start is as long, so that positions match.
        const std::string cut = "s := 'cut off-' + '" + rest + "'; Delete(s, 1, 8); ";
        std::string plain = "s := '" + rest + "'; ";
        plain.resize(cut.size(), ' ');
        // r holds the rest for the comparisons, and a is a two-item string array used by the case
        // that stores s in a[1].
        const std::string head = "r := '" + rest + "'; SetArray(a, STRING, 2); " + wrap_open;
        const auto run = [&](const std::string& start) {
          const testing::PageResult r = testing::RunScript(engine, head + start + use + wrap_close);
          // The ok flag, the output and the messages all form the result, so the cut run must also
          // match any failure text.
          return std::to_string(r.ok) + " " + r.out + " " + r.msgs;
        };
        const std::string expected = run(plain);
        // The plain run must itself succeed: std::to_string(true) gives "1".
        EXPECT_EQ(expected.substr(0, 2), "1 ") << use << ": " << expected;
        EXPECT_EQ(run(cut), expected) << use << (loop ? " (in a loop)" : "") << " on " << rest;
      }
    }
  }
}

TEST_F(UtilsLibTest, NumbersAndTexts) {
  // StrToInt allows leading but not trailing spaces and gives 0 on bad input or overflow, while
  // StrToIntDef gives its default instead. IntToHex widens to the full eight digits for -1.
  // CompareText uppercases ASCII first, so 'a' (65 once uppercased) against '_' (95) gives -30.
  ExpectOut({{"StrToInt('12')", "12"}, {"StrToInt(' 12')", "12"}, {"StrToInt('12 ')", "0"},
             {"StrToInt('$1F')", "31"}, {"StrToInt('2147483648')", "0"}, {"StrToInt('-2147483648')", "-2147483648"},
             {"StrToInt('12x')", "0"}, {"StrToIntDef('12x', -1)", "-1"}, {"IntToStr(-5)", "-5"},
             {"IntToHex(255, 4)", "00FF"}, {"IntToHex(-1, 2)", "FFFFFFFF"}, {"IntToHex(26, 0)", "1A"},
             {"FloatToStr(3.5)", "3,5"}, {"FloatToStr(1/3)", "0,333333333333333"},
             {"FloatToStrf(1234.5678, 0, 6, 2)", "1234,57"}, {"FloatToStrf(1234.5678, 1, 4, 2)", "1,235E+03"},
             {"FloatToStrf(1234.5678, 2, 15, 2)", "1234,57"}, {"FloatToStrf(1234.5678, 3, 15, 1)", "1\xA0" "234,6"},
             {"FloatToStrf(1234.5, 4, 15, 2)", "1\xA0" "234,50 р."}, {"UpperCase('abcАб')", "ABCАб"},
             {"LowerCase('ABCАб')", "abcАб"}, {"AnsiUpperCase('abcабё')", "ABCАБЁ"},
             {"AnsiLowerCase('ABCАБЁ')", "abcабё"}, {"CompareStr('a', 'b')", "-1"},
             {"CompareStr('b', 'a')", "1"}, {"CompareStr('abc', 'ab')", "1"}, {"CompareStr('a', 'я')", "-158"},
             {"CompareText('a', 'A')", "0"}, {"CompareText('a', '_')", "-30"}, {"CompareText('B', 'a')", "1"},
             {"AnsiCompareStr('a', 'A')", "-1"}, {"AnsiCompareText('абв', 'АБВ')", "0"},
             {"AnsiCompareText('а', 'Б')", "-1"}, {"AnsiCompareText('я', 'Ё')", "1"}});
  // Format 5 is outside the accepted float formats, and the message names the bad value.
  EXPECT_NE(Out("FloatToStrf(1.0, 5, 4, 2)").find("Invalid arg. (5)"), std::string::npos);
}

// Plain "%d", "%s" and "%.<decimals>f" pieces take a short way: it writes
// what the general formatter writes for the same piece and value.
TEST(FormatPiecesTest, PlainPiecesMatchTheGeneralFormatter) {
  const std::string long_text(300, 'q');
  // Each piece is paired with a Value and an rtl::FormatArg holding the same content, so both
  // formatters see equal input.
  const struct {
    std::string piece;
    Value value;
    rtl::FormatArg arg;
  } cases[] = {
      {"%d", Value(int32_t{0}), rtl::FormatArg(0)},
      {"%d", Value(INT32_MIN), rtl::FormatArg(INT32_MIN)},
      {"%d", Value(INT32_MAX), rtl::FormatArg(INT32_MAX)},
      {"no. %D items", Value(int32_t{-42}), rtl::FormatArg(-42)},
      {"a%d", Value(int32_t{7}), rtl::FormatArg(7)},
      {"%s", Value(std::string()), rtl::FormatArg(std::string_view())},
      {"[%S]", Value(std::string("\xE0\xE1")), rtl::FormatArg(std::string_view("\xE0\xE1"))},
      {"%s tail", Value(long_text), rtl::FormatArg(std::string_view(long_text).substr(0, 255))},
      {"%.2f", Value(33333.333333333336), rtl::FormatArg(33333.333333333336)},
      {"x=%.0F;", Value(-2.5), rtl::FormatArg(-2.5)},
      {"%.12f", Value(1e17 / 3), rtl::FormatArg(1e17 / 3)},
      {"%.99f", Value(0.125), rtl::FormatArg(0.125)},
      {"%.2f", Value(1e300), rtl::FormatArg(1e300)},
      {"%.3f", Value(-0.0005), rtl::FormatArg(-0.0005)},
      {"%.123f", Value(1.5), rtl::FormatArg(1.5)},
      {"%.f", Value(1.5), rtl::FormatArg(1.5)},
      {"%5.2f", Value(1.5), rtl::FormatArg(1.5)},
  };
  for (const auto& c : cases) {
    const Value* values[] = {&c.value};
    EXPECT_EQ(FormatPieces(c.piece, values, 1), rtl::Format(c.piece, {c.arg})) << c.piece;
  }
  const Value i(int32_t{200000}), s(std::string("licy"));
  const Value* values[] = {&i, &s};
  EXPECT_EQ(FormatPieces("n=%d:%s.", values, 2), "n=200000:licy.");
  // A text for %d and an integer for %f must both raise, as the general formatter does.
  EXPECT_ANY_THROW(FormatPieces("%d", values + 1, 1));  // a text for %d: the general formatter's error
  EXPECT_ANY_THROW(FormatPieces("%.2f", values, 1));    // an integer for %f too
}

// A format's pieces are found once and kept for the next calls: formats
// taking turns, more of them than are kept, format alike every time.
TEST(FormatPiecesTest, KeptFormatsFormatAlike) {
  const Value i(int32_t{7}), f(0.5), s(std::string("ab"));
  const Value* values[] = {&i, &s, &f};
  for (int round = 0; round < 3; ++round)
    for (int n = 0; n < 7; ++n) {
      // Each n gives a distinct format. For example, n = 2 gives "--%d|%s|%.1f2", which must write
      // "--7|ab|0,52" in every round.
      const std::string format = std::string(static_cast<size_t>(n), '-') + "%d|%s|%.1f" + std::to_string(n);
      EXPECT_EQ(FormatPieces(format, values, 3), std::string(static_cast<size_t>(n), '-') + "7|ab|0,5" +
                                                      std::to_string(n));
    }
  // A format without specifiers comes back unchanged, and with no values "%d" writes nothing.
  EXPECT_EQ(FormatPieces("plain", values, 3), "plain");
  EXPECT_EQ(FormatPieces("%d", values, 0), "");
}

// Texts longer than what is built on the stack, plain pieces crossing that
// length and general pieces after plain ones keep every byte in order.
TEST(FormatPiecesTest, LongTextsKeepEveryPiece) {
  const Value text(std::string(250, 'q')), number(int32_t{-12345}), half(2.5);
  const Value* values[] = {&text, &number, &text, &half, &number};
  // %7.2f pads "2,50" to a width of 7, giving three leading spaces.
  const std::string expected =
      "<" + std::string(250, 'q') + ">-12345|" + std::string(250, 'q') + "|   2,50|-12345.";
  EXPECT_EQ(FormatPieces("<%s>%d|%s|%7.2f|%d.", values, 5), expected);
  const Value* plain[] = {&text, &text, &text};
  EXPECT_EQ(FormatPieces("%s%s%s", plain, 3), std::string(750, 'q'));
  const Value* general_first[] = {&half, &text};
  EXPECT_EQ(FormatPieces("%.1f %s", general_first, 2), "2,5 " + std::string(250, 'q'));
  // Every short length of the text around a specifier and of the value.
  for (size_t n = 0; n <= 20; ++n) {
    std::string part;
    for (size_t i = 0; i < n; ++i) part += static_cast<char>('a' + i);
    const Value v(part);
    const Value* one[] = {&v};
    EXPECT_EQ(FormatPieces(part + "%s" + part, one, 1), part + part + part) << n;
  }
}

TEST_F(UtilsLibTest, Format) {
  // A specifier with no value left writes nothing, as in "1 and ", and extra values are ignored.
  // In the last case, "1" is followed by a 300-wide field of 297 spaces and "2,5", then "|", so
  // Copy from 298 gives " 2,5|".
  ExpectOut({{"Format('%d items, %s', 3, 'ok')", "3 items, ok"}, {"Format('plain')", ""},
             {"Format('%d and %d', 1)", "1 and "}, {"Format('x=%5.2f;', 3.14159)", "x= 3,14;"},
             {"Format('[%-4d]', 7)", "[7   ]"}, {"Format('plain', 1)", "plain"}, {"Format('%d%%', 5)", "5"},
             {"Format('%s', 'a', 'b')", "a"}, {"Format('%s-%s', 'a', 'b', 'c')", "a-b"},
             {"Format('%d: %s = %.2f, %5.1f', 7, 'premium', 1 / 3, 2.25)", "7: premium = 0,33,   2,3"},
             {"Copy(Format('%d%300.1f|', 1, 2.5), 298, 10)", " 2,5|"}});
  // A number for %s makes the page fail.
  EXPECT_NE(Out("Format('%s', 1)").find("FAILED"), std::string::npos);
  EXPECT_NE(Out("Format('%d%% %d', 1, 2)").find("FAILED"), std::string::npos);
}

TEST_F(UtilsLibTest, StringReplaceAndHostVariables) {
  // Without a flag only the first case-sensitive match is replaced, rfReplaceAll replaces every
  // one, and rfAllIgnoreCase replaces every match in any case. An empty search text leaves the
  // text as it is.
  ExpectOut({{"StringReplace('aAa', 'a', 'b')", "bAa"}, {"StringReplace('aAa', 'a', 'b', rfReplaceAll)", "bAb"},
             {"StringReplace('aAa', 'a', 'b', rfIgnoreCase)", "bAa"},
             {"StringReplace('aAa', 'a', 'b', rfAllIgnoreCase)", "bbb"},
             {"StringReplace('ЯяЯ', 'я', 'ю', 0)", "ююю"}, {"StringReplace('abc', '', 'x', 1)", "abc"}});
  // A flag value outside the accepted ones fails, and the message names it.
  EXPECT_NE(Out("StringReplace('aAa', 'a', 'b', 7)").find("Invalid arg. (7)"), std::string::npos);
  // The constants stay for every later page of the engine.
  for (int page = 0; page < 3; ++page) EXPECT_EQ(Out("rfReplaceAll"), "1");
}

TEST_F(UtilsLibTest, OneWay) {
  // Two texts that differ only past their first 255 bytes give equal results, while a difference
  // at byte 255 changes it.
  ExpectOut({{"OneWay('')", "0000000000000000"}, {"OneWay('abc')", "102026361636005E"}});
  const std::string long_a(255, 'q');
  EXPECT_EQ(OneWay(long_a + "x"), OneWay(long_a + "y"));
  EXPECT_NE(OneWay(long_a.substr(1) + "x"), OneWay(long_a.substr(1) + "y"));
}

TEST_F(UtilsLibTest, SizesBeyondTheLimitFail) {
  // Each page below goes past 1000 bytes. For example, doubling a 10-byte text seven times gives
  // 1280 bytes.
  engine.MaxStringSize = 1000;
  const char* pages[] = {
      "<%s := 'a'; SetLength(s, 2000000000)%>",
      "<%s := 'a'; SetLength(s, 1001)%>",
      "<%=IntToHex(1, 2147483647)%>",
      "<%s := 'aaaaaaaaaa'; i := 0; while i < 7 do begin Insert(s, s, 1); i := i + 1 end%>",
      "<%=StringReplace(Format('%500s', 'x'), ' ', 'abc', 1)%>",
      "<%=Format('%999999999d', 1)%>",
  };
  for (const char* page : pages) EXPECT_NE(Fails(page).find("String too long."), std::string::npos) << page;
  // Within the limit the same calls work.
  EXPECT_EQ(Out("StringReplace(Format('%500s', 'x'), ' ', 'ab', 1)").size(), 999u);
}

// The same seed must give the same numbers on each run.
TEST_F(UtilsLibTest, RandomReplaysASeed) {
  engine.output.clear();
  ASSERT_TRUE(engine.Execute("<%RandSeed(42); send(Random(1000), ' ', Random(1000), ' ', Random(1000))%>"));
  EXPECT_EQ(engine.output, "317 877 205\r\n");
  engine.output.clear();
  ASSERT_TRUE(engine.Execute("<%RandSeed(0); send(Random(100), ' ', Random(100), ' ', Random(100))%>"));
  EXPECT_EQ(engine.output, "0 3 86\r\n");
  engine.output.clear();
  // With a deviation of 0, RandG returns its mean, so it writes exactly 10.
  ASSERT_TRUE(engine.Execute("<%Randomize; r := Random; g := RandG(10.0, 0.0); send(r >= 0, r < 1, g)%>"));
  EXPECT_EQ(engine.output, "TrueTrue10\r\n");
}

}  // namespace
}  // namespace pgs
