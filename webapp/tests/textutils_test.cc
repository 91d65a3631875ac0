/*
 * Checks the text helpers. SumToWords spells an amount in Russian words with three plural forms
 * for the main unit and three for the fractional unit, and TriadToWords does the same for one
 * three-digit group. The other helpers checked are cp1251 upper-casing, word extraction,
 * case-insensitive search, environment lookup and path expansion, and MIME type lookup by
 * extension. The environment tests set their own variables and unset them at the end. MimeTypeTest
 * builds a registry hive and a mime.types list in a fresh temporary directory, points
 * ORVANTA_REGISTRY at it and deletes it afterwards.
 */
#include "webapp/textutils.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/registry/hive.h"
#include "platform/rtl/exceptions.h"

namespace webapp {
namespace {

namespace fs = std::filesystem;

std::string Roubles(double amount) {
  // The forms are passed in the order one, few, many for roubles and then kopecks. The cases show
  // the choice: 1 рубль, 2 рубля, 5 рублей, 22 копейки, 13 копеек.
  return SumToWords(amount, "рубль", "рубля", "рублей", "копейка", "копейки", "копеек");
}

std::string Dollars(double amount) {
  // The same spelling with dollar and cent forms, showing that the unit words come only from the
  // arguments.
  return SumToWords(amount, "доллар", "доллара", "долларов", "цент", "цента", "центов");
}

// The whole part is spelled with a capital first letter, and the fraction is always two digits.
// Scale words take their own plural and gender: 21000 gives "Двадцать одна тысяча" and 2000 "Две
// тысячи". An empty group is left out, as 1001000 shows.
TEST(TextUtilsTest, SumToWordsInRoubles) {
  struct Case {
    double amount;
    const char* words;
  } cases[] = {
      {1234.56, "Одна тысяча двести тридцать четыре рубля 56 копеек"},
      {1001000, "Один миллион одна тысяча рублей 00 копеек"},
      {1, "Один рубль 00 копеек"},
      {2, "Два рубля 00 копеек"},
      {5, "Пять рублей 00 копеек"},
      {12, "Двенадцать рублей 00 копеек"},
      {14, "Четырнадцать рублей 00 копеек"},
      {111, "Сто одиннадцать рублей 00 копеек"},
      {343, "Триста сорок три рубля 00 копеек"},
      {413.13, "Четыреста тринадцать рублей 13 копеек"},
      {22.22, "Двадцать два рубля 22 копейки"},
      {2000, "Две тысячи рублей 00 копеек"},
      {5000, "Пять тысяч рублей 00 копеек"},
      {11000, "Одиннадцать тысяч рублей 00 копеек"},
      {21000, "Двадцать одна тысяча рублей 00 копеек"},
      {3000000, "Три миллиона рублей 00 копеек"},
      {15000000, "Пятнадцать миллионов рублей 00 копеек"},
      {1000000000, "Один миллиард рублей 00 копеек"},
      {2000001, "Два миллиона один рубль 00 копеек"},
      {999999999999.99,
       "Девятьсот девяносто девять миллиардов девятьсот девяносто девять миллионов девятьсот девяносто девять "
       "тысяч девятьсот девяносто девять рублей 99 копеек"},
      // Half a kopeck rounds away from zero; 2.675 and 1.015 are stored a
      // little below the half.
      {0.125, "Ноль рублей 13 копеек"},
      {2.5, "Два рубля 50 копеек"},
      {1234.565, "Одна тысяча двести тридцать четыре рубля 57 копеек"},
      {2.675, "Два рубля 67 копеек"},
      {1.015, "Один рубль 01 копейка"},
      {0.005, "Ноль рублей 01 копейка"},
      {0.004, "Ноль рублей 00 копеек"},
      {-0.004, "Ноль рублей 00 копеек"},
      {-0.0, "Ноль рублей 00 копеек"},
      {1e-300, "Ноль рублей 00 копеек"},
      {999999999999.995, "Девятьсот девяносто девять миллиардов девятьсот девяносто девять миллионов девятьсот "
                         "девяносто девять тысяч девятьсот девяносто девять рублей 99 копеек"},
  };
  // The amount is streamed on failure to name the row.
  for (const Case& c : cases) EXPECT_EQ(Roubles(c.amount), c.words) << c.amount;
}

TEST(TextUtilsTest, SumToWordsInDollars) {
  struct Case {
    double amount;
    const char* words;
  } cases[] = {
      {11, "Одиннадцать долларов 00 центов"},
      {21.01, "Двадцать один доллар 01 цент"},
      {0, "Ноль долларов 00 центов"},
      {2000000, "Два миллиона долларов 00 центов"},
      {3.04, "Три доллара 04 цента"},
  };
  for (const Case& c : cases) EXPECT_EQ(Dollars(c.amount), c.words) << c.amount;
}

// Refused with rtl::EConvertError are one trillion and more, negatives that do not round to zero
// kopecks (-0.004 above gives zero, -0.01 throws), infinities and NaN. 999999999999.996 is refused
// while 999999999999.995 above still gives 99 kopecks.
TEST(TextUtilsTest, SumToWordsRefusesWhatDoesNotFit) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double amount : {1e12, 999999999999.996, 1e300, -0.01, -1.0, -1e12, inf, -inf, std::nan("")})
    EXPECT_THROW(Roubles(amount), rtl::EConvertError) << amount;
}

// A letter of cp1251 Cyrillic: А..я, Ё or ё.
bool IsCyrillicLetter(char c) {
  const auto code = static_cast<unsigned char>(c);
  // The cast to unsigned char matters because char may be signed, and then these high bytes would
  // compare as negative and never reach 0xC0.
  return code >= 0xC0 || code == 0xA8 || code == 0xB8;
}

// TriadToWords takes exactly three digit characters and a gender and returns the words, each
// followed by a space, or "" for "000". The feminine gender gives the feminine forms, as "102"
// becomes "сто две".
TEST(TextUtilsTest, EveryAmountWordIsCyrillic) {
  // The words with an "р", as cp1251 bytes, so that a look-alike Latin
  // letter in this file cannot hide one in the table.
  const struct {
    const char* triad;
    Gender gender;
    const char* words;
  } cases[] = {
      {"003", Gender::Masculine, "\xF2\xF0\xE8 "},
      {"004", Gender::Masculine, "\xF7\xE5\xF2\xFB\xF0\xE5 "},
      {"013", Gender::Masculine, "\xF2\xF0\xE8\xED\xE0\xE4\xF6\xE0\xF2\xFC "},
      {"014", Gender::Masculine, "\xF7\xE5\xF2\xFB\xF0\xED\xE0\xE4\xF6\xE0\xF2\xFC "},
      {"030", Gender::Masculine, "\xF2\xF0\xE8\xE4\xF6\xE0\xF2\xFC "},
      {"040", Gender::Masculine, "\xF1\xEE\xF0\xEE\xEA "},
      {"300", Gender::Masculine, "\xF2\xF0\xE8\xF1\xF2\xE0 "},
      {"400", Gender::Masculine, "\xF7\xE5\xF2\xFB\xF0\xE5\xF1\xF2\xE0 "},
      {"000", Gender::Masculine, ""},
      {"012", Gender::Feminine, "двенадцать "},
      {"102", Gender::Feminine, "сто две "},
      {"251", Gender::Masculine, "двести пятьдесят один "},
  };
  for (const auto& c : cases) EXPECT_EQ(TriadToWords(c.triad, c.gender), c.words) << c.triad;
  // Two characters or a non-digit raise EConvertError instead of being padded or skipped.
  EXPECT_THROW(TriadToWords("12", Gender::Masculine), rtl::EConvertError);
  EXPECT_THROW(TriadToWords("1a2", Gender::Masculine), rtl::EConvertError);

  // Every word of every triad in both genders, and of the scales.
  for (int n = 0; n < 1000; ++n) {
    // The triad is built from n's hundreds, tens and units digits, so n = 57 gives "057".
    const std::string triad = {static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                               static_cast<char>('0' + n % 10)};
    for (Gender gender : {Gender::Masculine, Gender::Feminine}) {
      const std::string words = TriadToWords(triad, gender);
      for (char c : words) EXPECT_TRUE(c == ' ' || IsCyrillicLetter(c)) << triad << ": " << words;
    }
  }
  // 123456789012.34 uses the milliard, million and thousand scales at once. Only the text before "
  // 34 " is checked, because the kopecks are digits.
  const std::string scales = Roubles(123456789012.34);
  for (char c : scales.substr(0, scales.find(" 34 "))) EXPECT_TRUE(c == ' ' || IsCyrillicLetter(c)) << scales;
}

// UpCaseCyr maps cp1251 а..я to А..Я by subtracting 0x20 (0xE0 to 0xC0, 0xFF to 0xDF) and Latin
// a..z to A..Z. The byte 0xB8 stays as it is, and capitals, digits and a byte such as 0x9A pass
// through unchanged.
TEST(TextUtilsTest, UpCaseCyr) {
  struct Case {
    char in, out;
  } cases[] = {{'\xE0', '\xC0'}, {'\xFF', '\xDF'}, {'a', 'A'}, {'z', 'Z'}, {'\xB8', '\xB8'},
               {'\xC0', '\xC0'}, {'1', '1'},       {'A', 'A'}, {'\x9A', '\x9A'}};
  for (const Case& c : cases) EXPECT_EQ(UpCaseCyr(c.in), c.out) << int(static_cast<unsigned char>(c.in));
}

// ExtractWord returns the n-th word counted from 1. Words are split by runs of spaces, tabs, CR,
// LF and NUL bytes, which the three-byte "a\0b" string shows. n = 0, or n past the last word,
// gives "".
TEST(TextUtilsTest, ExtractWord) {
  struct Case {
    std::string text;
    int n;
    const char* word;
  } cases[] = {
      {"  alpha  beta  ", 2, "beta"},
      {"  alpha  beta  ", 1, "alpha"},
      {"  alpha  beta  ", 3, ""},
      {"  alpha  beta  ", 0, ""},
      {"a\tb\r\nc", 3, "c"},
      {std::string("a\0b", 3), 2, "b"},
      {"моя речь", 1, "моя"},
      {"моя речь", 2, "речь"},
      {"яблоко", 1, "яблоко"},
      {"   ", 1, ""},
      {"", 1, ""},
      {"x", 255, ""},
  };
  // n is cast to uint8_t, so 255 is the largest index a row can ask for.
  for (const Case& c : cases) EXPECT_EQ(ExtractWord(c.text, static_cast<uint8_t>(c.n)), c.word) << c.text;
}

// PosNoCase(needle, text) returns the 1-based position of the first case-insensitive match,
// Cyrillic included, and 0 for no match or an empty needle. "привет" and a space take seven
// places, so "мир" starts at 8.
TEST(TextUtilsTest, PosNoCase) {
  EXPECT_EQ(PosNoCase("<%include", "abc<%INCLUDE head.htm %>"), 4);
  EXPECT_EQ(PosNoCase("привет", "ПРИВЕТ мир"), 1);
  EXPECT_EQ(PosNoCase("МИР", "привет мир"), 8);
  EXPECT_EQ(PosNoCase("", "x"), 0);
  EXPECT_EQ(PosNoCase("zz", "abc"), 0);
}

// The whole 1000-character value comes back, and an unset variable gives "". The variable is
// removed afterwards so that later tests do not see it.
TEST(TextUtilsTest, GetEnvVarGivesLongValuesWhole) {
  const std::string long_value(1000, 'x');
  setenv("TEXTUTILS_LONG", long_value.c_str(), 1);
  EXPECT_EQ(GetEnvVar("TEXTUTILS_LONG"), long_value);
  EXPECT_EQ(GetEnvVar("TEXTUTILS_UNSET"), "");
  unsetenv("TEXTUTILS_LONG");
}

// ExpandEnvPath replaces each %NAME% with its value in one left-to-right pass, so a value holding
// %...% (TEXTUTILS_SELF) is copied as it is, not expanded again. Unknown names and lone or doubled
// '%' vanish, and backslashes become '/'. A relative result is made absolute from the current
// directory, "." and ".." are resolved, and the empty path stays empty.
TEST(TextUtilsTest, ExpandEnvPathInOnePass) {
  setenv("TEXTUTILS_SITE", "/srv/site", 1);
  setenv("TEXTUTILS_SELF", "%TEXTUTILS_SELF%x", 1);
  setenv("TEXTUTILS_EMPTY", "", 1);
  // Taken before the cases because the relative row resolves against the current directory.
  const std::string cwd = fs::current_path().string();
  struct Case {
    const char* path;
    std::string expanded;
  } cases[] = {
      {R"(%TEXTUTILS_SITE%\inc\head.htm)", "/srv/site/inc/head.htm"},
      {"/a/%TEXTUTILS_UNDEFINED%b", "/a/b"},
      {"/a%b", "/ab"},
      {"/a%%b", "/ab"},
      {"/x/%TEXTUTILS_SELF%", "/x/%TEXTUTILS_SELF%x"},
      {"/x/%TEXTUTILS_SELF%/%TEXTUTILS_SITE%", "/x/%TEXTUTILS_SELF%x/srv/site"},
      {"rel%TEXTUTILS_EMPTY%.htm", cwd + "/rel.htm"},
      {"%TEXTUTILS_SITE%/../other/./a.htm", "/srv/other/a.htm"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandEnvPath(c.path), c.expanded) << c.path;
  unsetenv("TEXTUTILS_SITE");
  unsetenv("TEXTUTILS_SELF");
  unsetenv("TEXTUTILS_EMPTY");
}

class MimeTypeTest : public ::testing::Test {
 protected:
  // Each test gets its own directory, where mkdtemp replaces the XXXXXX, holding an HKCR.reg hive
  // in REGEDIT4 form. In that hive the root key has a Content Type, .pdf has one, .png has only a
  // default value, and .bad and .num hold values of other kinds.
  MimeTypeTest() {
    std::string pattern = (fs::temp_directory_path() / "mime-test-XXXXXX").string();
    // mkdtemp rewrites the pattern in place, so it needs the string's writable buffer.
    dir_ = mkdtemp(pattern.data());
    setenv("ORVANTA_REGISTRY", dir_.c_str(), 1);
    // Binary mode writes the \r\n line ends exactly as given.
    std::ofstream(dir_ + "/HKCR.reg", std::ios::binary)
        << "REGEDIT4\r\n\r\n"
           "[HKEY_CLASSES_ROOT]\r\n"
           "\"Content Type\"=\"text/root\"\r\n\r\n"
           "[HKEY_CLASSES_ROOT\\.pdf]\r\n"
           "\"Content Type\"=\"application/pdf\"\r\n\r\n"
           "[HKEY_CLASSES_ROOT\\.png]\r\n"
           "@=\"pngfile\"\r\n\r\n"
           "[HKEY_CLASSES_ROOT\\.bad]\r\n"
           "\"Content Type\"=hex(1):74,65,78,74,0d,0a,58,3a,20,79,00\r\n\r\n"
           "[HKEY_CLASSES_ROOT\\.num]\r\n"
           "\"Content Type\"=dword:00000001\r\n";
    mime_types_ = dir_ + "/mime.types";
    // Each list line is a type followed by its extensions separated by whitespace, and '#' starts
    // a comment. The last line is a type with no extensions.
    std::ofstream(mime_types_) << "# types by extension\n"
                                  "application/gzip\t\t\tgz\n"
                                  "image/png\t\t\t\tpng\n"
                                  "text/x-test tst TST2 # trailing comment\n"
                                  "application/x-empty\n";
  }
  ~MimeTypeTest() override {
    // The variable is unset before the directory goes, so no later test reads a hive that no
    // longer exists.
    unsetenv("ORVANTA_REGISTRY");
    fs::remove_all(dir_);
  }

  std::string dir_;
  std::string mime_types_;
};

// MimeTypeOfFile takes the text after the last '.' of the file's name part and looks it up
// case-insensitively. The registry's Content Type is tried first, then the list file, and
// otherwise the result is application/octet-stream. A dot in a directory name ("site.d/",
// "web.d\") or a drive prefix does not count, "a.tar.gz" uses gz, and "name." has no usable
// extension.
TEST_F(MimeTypeTest, RegistryThenListThenDefault) {
  struct Case {
    const char* file;
    const char* type;
  } cases[] = {
      {"report.pdf", "application/pdf"},
      {R"(C:\Docs\REPORT.PDF)", "application/pdf"},
      {"photo.png", "image/png"},
      {"PHOTO.PNG", "image/png"},
      {"a.tar.gz", "application/gzip"},
      {"x.tst2", "text/x-test"},
      {"README", "application/octet-stream"},
      {"site.d/README", "application/octet-stream"},
      {R"(c:\web.d\file)", "application/octet-stream"},
      {"c:file", "application/octet-stream"},
      {"name.", "application/octet-stream"},
      {"x.unknown", "application/octet-stream"},
      {"x.bad", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(MimeTypeOfFile(c.file, mime_types_), c.type) << c.file;
  // A list file that does not exist is no error; the lookup simply ends in the default.
  EXPECT_EQ(MimeTypeOfFile("x.gz", dir_ + "/no-such-list"), "application/octet-stream");
  // A Content Type stored as a dword raises registry::ERegistryException instead of falling
  // through to the list.
  EXPECT_THROW(MimeTypeOfFile("x.num", mime_types_), registry::ERegistryException);
}

}  // namespace
}  // namespace webapp
