/*
 * Checks the 1-based string routines. Copy, Pos, PosEx, Delete and Insert clamp or ignore
 * out-of-range indexes and counts instead of raising, up to the 64-bit limits, while CharAt and
 * SetCharAt raise ERangeError. SetLength, StringOfChar and IntToHex raise EOutOfMemory when asked
 * for a size that is too large, kMaxScriptSize + 1 among them. The rest covers integer text in
 * both directions, with '$' marking hex, and the StringReplace flags.
 */
#include "platform/rtl/strings.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/rtl/exceptions.h"

namespace rtl {
namespace {

TEST(Strings, CopyClipsIndexAndCount) {
  struct Case {
    const char* s;
    int64_t index, count;
    const char* expected;
  } cases[] = {
      {"abcdef", 3, 2, "cd"},  {"abcdef", 0, 2, "ab"},   {"abcdef", -5, 3, "abc"}, {"abcdef", 5, 100, "ef"},
      {"abcdef", 7, 1, ""},    {"abcdef", 2, 0, ""},     {"abcdef", 2, -1, ""},    {"", 1, 1, ""},
      {"abc", INT64_MIN, INT64_MAX, "abc"}, {"abc", INT64_MAX, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " " + std::to_string(c.index) + " " + std::to_string(c.count));
    EXPECT_EQ(Copy(c.s, c.index, c.count), c.expected);
  }
}

TEST(Strings, PosFindsFirstOccurrenceAndEmptyIsAbsent) {
  // Positions are 1-based and 0 means absent; an empty needle also gives 0.
  EXPECT_EQ(Pos("b", "abc"), 2);
  EXPECT_EQ(Pos("c", "abcabc"), 3);
  EXPECT_EQ(Pos("", "abc"), 0);
  EXPECT_EQ(Pos("x", "abc"), 0);
  EXPECT_EQ(Pos("abcd", "abc"), 0);
  // Searching from offset 4 skips the first 'c' and finds the one at 6; offset 0 or past the end
  // gives 0.
  EXPECT_EQ(PosEx("c", "abcabc", 4), 6);
  EXPECT_EQ(PosEx("c", "abcabc", 0), 0);
  EXPECT_EQ(PosEx("c", "abcabc", 7), 0);
}

TEST(Strings, DeleteIgnoresOutOfRangeAndStopsAtEnd) {
  struct Case {
    const char* s;
    int64_t index, count;
    const char* expected;
  } cases[] = {
      {"abcdef", 2, 3, "aef"}, {"abc", 2, 100, "a"}, {"abc", 0, 1, "abc"}, {"abc", 4, 1, "abc"},
      {"abc", 1, 0, "abc"},    {"abc", 1, -2, "abc"}, {"abc", 3, INT64_MAX, "ab"}, {"", 1, 1, ""},
  };
  for (const auto& c : cases) {
    std::string s = c.s;
    Delete(s, c.index, c.count);
    EXPECT_EQ(s, c.expected) << c.s << " " << c.index << " " << c.count;
  }
}

TEST(Strings, InsertClampsPosition) {
  struct Case {
    const char* sub;
    const char* s;
    int64_t index;
    const char* expected;
  } cases[] = {
      {"x", "abc", 0, "xabc"},  {"x", "abc", -7, "xabc"}, {"XY", "abc", 2, "aXYbc"}, {"x", "abc", 4, "abcx"},
      {"x", "abc", 10, "abcx"}, {"", "abc", 2, "abc"},    {"x", "", 1, "x"},         {"x", "abc", INT64_MIN, "xabc"},
  };
  for (const auto& c : cases) {
    std::string s = c.s;
    Insert(c.sub, s, c.index);
    EXPECT_EQ(s, c.expected) << c.sub << " into " << c.s << " at " << c.index;
  }
}

TEST(Strings, ScriptChosenSizesAreLimited) {
  std::string s = "abc";
  SetLength(s, 5);
  // Growing pads with blanks.
  EXPECT_EQ(s, "abc  ");
  SetLength(s, 1);
  EXPECT_EQ(s, "a");
  SetLength(s, -1);
  // A negative length empties the string.
  EXPECT_EQ(s, "");
  EXPECT_THROW(SetLength(s, static_cast<int64_t>(kMaxScriptSize) + 1), EOutOfMemory);
  EXPECT_THROW(SetLength(s, INT64_MAX), EOutOfMemory);
  EXPECT_EQ(StringOfChar('z', 3), "zzz");
  EXPECT_EQ(StringOfChar('z', -3), "");
  EXPECT_THROW(StringOfChar('z', INT64_MAX), EOutOfMemory);
  // Padding hex to INT_MAX digits is refused like any other oversized string.
  EXPECT_THROW(IntToHex(1, INT_MAX), EOutOfMemory);
  try {
    StringOfChar(' ', INT64_MAX);
  } catch (const EOutOfMemory& e) {
    EXPECT_STREQ(e.what(), "Out of memory");
  }
}

TEST(Strings, DelimitersAndCheckedCharacterAccess) {
  // The 1-based position of the last byte from the set: '\' at 4.
  EXPECT_EQ(LastDelimiter("/\\", "a/b\\c"), 4);
  EXPECT_EQ(LastDelimiter(".", "abc"), 0);
  EXPECT_TRUE(IsDelimiter(".", "a.b", 2));
  // Out-of-range positions give false instead of raising.
  EXPECT_FALSE(IsDelimiter(".", "a.b", 5));
  EXPECT_FALSE(IsDelimiter(".", "a.b", 0));
  EXPECT_EQ(CharAt("abc", 2), 'b');
  std::string s = "abc";
  SetCharAt(s, 2, 'z');
  EXPECT_EQ(s, "azc");
  // Every bad index raises for both the reader and the writer, and s stays "azc".
  for (int64_t bad : {int64_t{0}, int64_t{4}, int64_t{-1}, INT64_MIN, INT64_MAX}) {
    EXPECT_THROW(CharAt("abc", bad), ERangeError) << bad;
    EXPECT_THROW(SetCharAt(s, bad, 'q'), ERangeError) << bad;
  }
  EXPECT_THROW(CharAt("", 1), ERangeError);
  try {
    CharAt("", 1);
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(), "Range check error");
  }
  EXPECT_EQ(s, "azc");
}

TEST(Strings, IntegerToText) {
  EXPECT_EQ(IntToStr(int32_t{0}), "0");
  EXPECT_EQ(IntToStr(int32_t{-42}), "-42");
  EXPECT_EQ(IntToStr(INT32_MIN), "-2147483648");
  EXPECT_EQ(IntToStr(INT32_MAX), "2147483647");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  struct Case {
    int64_t value;
    int digits;
    const char* expected;
  } hex[] = {
      {255, 4, "00FF"}, {-1, 2, "FFFFFFFF"}, {0, 0, "0"}, {0, 3, "000"}, {171, 1, "AB"},
      {INT32_MIN, 1, "80000000"}, {0x123456789A, 2, "123456789A"}, {5, -3, "5"},
  };
  for (const auto& c : hex) EXPECT_EQ(IntToHex(c.value, c.digits), c.expected) << c.value;
}

TEST(Strings, TextToInteger) {
  struct Case {
    const char* text;
    int32_t expected;
  } good[] = {
      {"0", 0},         {"123", 123},           {"  -17", -17},          {"+5", 5},
      {"$1F", 31},      {"$ff", 255},           {"$FFFFFFFF", -1},       {"$7FFFFFFF", INT32_MAX},
      {"-$10", -16},    {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"0000000000012", 12},
  };
  for (const auto& c : good) {
    EXPECT_EQ(StrToInt(c.text), c.expected) << c.text;
    int32_t v = 0;
    EXPECT_TRUE(TryStrToInt(c.text, v)) << c.text;
    EXPECT_EQ(v, c.expected);
  }
  // Tabs or spaces after the digits, "0x", a decimal point and decimals outside the 32-bit range
  // all fail, as does hex wider than 32 bits.
  const char* bad[] = {"", " ", "-", "+", "$", "12x", "x12", "1 2", "12 ", "\t12", "2147483648", "-2147483649",
                       "$100000000", "0x10", "1.5", "--1", "$-1", "99999999999999999999999"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    int32_t v = 77;
    EXPECT_FALSE(TryStrToInt(text, v));
    // A failed TryStrToInt leaves the output untouched.
    EXPECT_EQ(v, 77);
    EXPECT_EQ(StrToIntDef(text, -1), -1);
    try {
      StrToInt(text);
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid integer value");
      EXPECT_STREQ(e.ClassName(), "EConvertError");
    }
  }
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  // The 64-bit reader wraps 16 hex digits the same way: all F is -1.
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(StrToInt64("4294967296"), int64_t{1} << 32);
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
}

TEST(Strings, StringReplaceFlags) {
  struct Case {
    const char* s;
    const char* from;
    const char* to;
    unsigned flags;
    const char* expected;
  } cases[] = {
      {"aAa", "a", "b", 0, "bAa"},
      {"aAa", "a", "b", rfReplaceAll, "bAb"},
      {"aAa", "a", "b", rfIgnoreCase, "bAa"},
      {"aAa", "a", "b", rfReplaceAll | rfIgnoreCase, "bbb"},
      {"Жук жук", "ЖУК", "ёж", rfReplaceAll | rfIgnoreCase, "ёж ёж"},
      {"abc", "", "x", rfReplaceAll, "abc"},
      {"aaa", "a", "aa", rfReplaceAll, "aaaaaa"},
      {"abab", "ab", "", rfReplaceAll, ""},
      {"abc", "z", "y", rfReplaceAll, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " / " + c.from + " / " + c.to);
    EXPECT_EQ(StringReplace(c.s, c.from, c.to, c.flags), c.expected);
  }
}

}  // namespace
}  // namespace rtl
