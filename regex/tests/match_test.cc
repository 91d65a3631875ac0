// The match table: pattern, modifiers, subject and offset against the
// expected spans ("start len" of the match and of each group, "-1 0" for a
// group that took no part), "-" for no match or "E<code>" for an error.
// Rows marked for an oracle also run against PCRE2 and/or Python's re.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "regex/regex.h"
#include "regex/tests/oracle.h"

namespace regex {
namespace {

enum Oracle { kNone = 0, kPcre = 1, kPy = 2, kPyText = 4, kShared = kPcre | kPy };

struct MatchCase {
  const char* pattern;
  const char* modifiers;
  std::string subject;
  int64_t offset;
  const char* expected;
  int oracles;
  const char* oracle_pattern;  // the oracles' spelling when it differs
};

const MatchCase kCases[] = {
    // The settings reader's patterns.
    {"user_name=[^,]*", "", "user_name=SYSDBA,password=masterkey,lc_ctype=win1251", 1, "0 16", kShared, nullptr},
    {"password=[^,]*", "", "user_name=SYSDBA,password=masterkey,lc_ctype=win1251", 1, "17 18", kShared, nullptr},
    {"password=[^,]*", "", "user_name=SYSDBA,password=", 1, "17 9", kShared, nullptr},
    {"user_name=[^,]*", "", "USER_NAME=SYSDBA", 1, "-", kShared, nullptr},
    // Literals, sets and classes.
    {"abc", "", "xxabcabc", 1, "2 3", kShared, nullptr},
    {"abc", "", "xxabcabc", 4, "5 3", kShared, nullptr},
    {"[]a]+", "", "x]a]b", 1, "1 3", kShared, nullptr},
    {"[a-]+", "", "x-a-b", 1, "1 3", kShared, nullptr},
    {"[a-c-e]+", "", "x-ceb-d", 1, "1 5", kShared, nullptr},
    {"[^a-c]+", "", "abcdef", 1, "3 3", kShared, nullptr},
    {"[\\x41-\\x43]+", "", "@ABCD", 1, "1 3", kShared, nullptr},
    {"[\\d.]+", "", "v 12.50", 1, "2 5", kShared, nullptr},
    {"\\d+\\.\\d+", "", "v 12.50", 1, "2 5", kShared, nullptr},
    {"\\D+", "", "12ab3", 1, "2 2", kShared, nullptr},
    {"\\w+@\\w+\\.\\w+", "", "mail to ivan@host.ru now", 1, "8 12", kShared, nullptr},
    {"\\W+", "", "ab, cd", 1, "2 2", kShared, nullptr},
    {"\\s+", "", "a \t\r\n\fb", 1, "1 5", kShared, nullptr},
    {"\\S+", "", "  ab ", 1, "2 2", kShared, nullptr},
    {"\\bis\\b", "", "this is", 1, "5 2", kShared, nullptr},
    {"\\Bis", "", "this is", 1, "2 2", kShared, nullptr},
    {"a\\tb\\nc\\rd\\fe\\x41", "", "a\tb\nc\rd\fe\x41", 1, "0 10", kShared, nullptr},
    {"a\\x{42}c", "", "aBc", 1, "0 3", kPcre, nullptr},
    {"\\e\\a", "", "\x1b\x07", 1, "0 2", kPcre, nullptr},
    {"a.c", "", "a\nc", 1, "0 3", kShared, nullptr},
    {"a.c", "-s", "a\nc a\rc abc", 1, "8 3", kPcre, nullptr},
    {"a.*c", "-s", "ab\rc abc", 1, "5 3", kPcre, nullptr},
    {"a.{1,3}c", "-s", "ab\nc abbc", 1, "5 4", kPcre, nullptr},
    // Anchors.
    {"^abc", "", "abc", 1, "0 3", kShared, nullptr},
    {"^abc", "", "xabc", 1, "-", kShared, nullptr},
    {"^abc", "", "abcabc", 2, "-", kShared, nullptr},
    {"abc$", "", "abcabc", 1, "3 3", kShared, nullptr},
    {"abc$", "", "abc\n", 1, "-", kShared, nullptr},
    {"\\Aab", "", "ab", 1, "0 2", kShared, nullptr},
    {"ab\\Z", "", "abab", 1, "2 2", kShared, nullptr},
    {"^$", "", "", 1, "0 0", kShared, nullptr},
    // Multi-line: CR, LF and the CR LF pair are line breaks.
    {"^b", "m", "a\rb", 1, "2 1", kPcre, nullptr},
    {"^b", "m", "a\r\nb", 1, "3 1", kPcre, nullptr},
    {"^\\n", "m", "a\r\nb", 1, "-", kPcre, nullptr},
    {"a$", "m", "a\r\nb", 1, "0 1", kPcre, nullptr},
    {"\\r$", "m", "a\r\nb", 1, "-", kNone, nullptr},  // no line end inside the pair
    {"b$", "m", "ab\rc", 1, "1 1", kPcre, nullptr},
    {"^b", "", "a\nb", 1, "-", kShared, nullptr},
    // Quantifiers.
    {"a{2,3}", "", "caaaab", 1, "1 3", kShared, nullptr},
    {"a{2}", "", "caaaab", 1, "1 2", kShared, nullptr},
    {"a{2,}", "", "caaaab", 1, "1 4", kShared, nullptr},
    {"a{2,3}?", "", "caaaab", 1, "1 2", kShared, nullptr},
    {"ab{2}c", "", "abbc", 1, "0 4", kShared, nullptr},
    {"abc+", "", "abccc", 1, "0 5", kShared, nullptr},
    {"a+?", "", "aaa", 1, "0 1", kShared, nullptr},
    {"a*?b", "", "aaab", 1, "0 4", kShared, nullptr},
    {"a??b", "", "ab", 1, "0 2", kShared, nullptr},
    {"x*y", "", "xxxy", 1, "0 4", kShared, nullptr},
    {"x{,3}", "", "ax{,3}", 1, "1 5", kPcre, nullptr},
    {"(ab){2,3}", "", "ababababx", 1, "0 6 4 2", kShared, nullptr},
    {"(ab){2,3}?", "", "abababab", 1, "0 4 2 2", kShared, nullptr},
    {"(ab|cd){2,4}x", "", "abcdabx", 1, "0 7 4 2", kShared, nullptr},
    {"(ab)*c", "", "xababc", 1, "1 5 3 2", kShared, nullptr},
    {"(ab)*?c", "", "ababc", 1, "0 5 2 2", kShared, nullptr},
    {"(ab)+?", "", "ababc", 1, "0 2 0 2", kShared, nullptr},
    {"(ab)??c", "", "abc", 1, "0 3 0 2", kShared, nullptr},
    {"(a{2})*", "", "aaaaa", 1, "0 4 2 2", kShared, nullptr},
    {"(a|b)*c", "", "ababc", 1, "0 5 3 1", kShared, nullptr},
    {"(a|ab)(c|bcd)(d*)", "", "abcd", 1, "0 4 0 1 1 3 4 0", kShared, nullptr},
    {"(a|aa)*c", "", "aaac", 1, "0 4 2 1", kShared, nullptr},
    {"((a)|b)+", "", "ab", 1, "0 2 1 1 0 1", kShared, nullptr},
    {"(a)|(b)", "", "b", 1, "0 1 -1 0 0 1", kShared, nullptr},
    {"(a)?b", "", "b", 1, "0 1 -1 0", kShared, nullptr},
    {"(a*)b", "", "b", 1, "0 1 0 0", kShared, nullptr},
    {"(a+)+b", "", "aaab", 1, "0 4 0 3", kShared, nullptr},
    {"((ab){2}c){2}", "", "ababcababc", 1, "0 10 5 5 7 2", kShared, nullptr},
    {"(a?){3}b", "", "aab", 1, "0 3 2 0", kPcre, nullptr},
    // A loop whose body can match empty lets what follows it begin a match.
    {"((b*){2}){2}[ab]", "", "aaacc", 1, "0 1 0 0 0 0", kPcre, nullptr},
    {"(a?){2}c", "", "bc", 1, "1 1 1 0", kPcre, nullptr},
    // Below the minimum an empty pass does not stand for the passes still
    // missing: the next one, at the same position, may go another way.
    {"(\\d|[^a][a-c])|(c|\\b|c){2}", "im", "c1 ", 1, "0 1 -1 0 0 1", kShared, nullptr},
    {"(c|\\b){2}", "", "c1 ", 1, "0 1 0 1", kShared, nullptr},
    {"(c|\\b|c){3}", "", "c1 ", 1, "0 1 0 1", kShared, nullptr},
    {"(\\b|c){2}$", "", "c", 1, "0 1 0 1", kShared, nullptr},
    {"(c|\\b){2,}", "", "c1 ", 1, "0 1 0 1", kShared, nullptr},
    {"(c|\\b){2,3}", "", "c1 ", 1, "0 1 0 1", kShared, nullptr},
    {"(c|\\b){2,3}?", "", "c1 ", 1, "0 1 0 1", kShared, nullptr},
    {"(\\b|c){2,}?$", "", "cc", 1, "0 2 1 1", kShared, nullptr},
    {"(a?\?){2}b", "", "ab", 1, "0 2 0 1", kShared, nullptr},
    {"(a?){3}a{3}", "", "aaa", 1, "0 3 0 0", kShared, nullptr},
    {"((\\b|c)x?){3}$", "", "cxc", 1, "0 3 2 1 2 1", kShared, nullptr},
    {"((c|\\b){2}){2}", "", "c1 ", 1, "0 1 0 1 0 1", kShared, nullptr},
    {"(x(c|\\b){2})+", "", "xc1xc ", 1, "3 2 3 2 5 0", kShared, nullptr},
    {"(c) (\\b|\\1){2}$", "", "c c", 1, "0 3 0 1 2 1", kShared, nullptr},
    {"(c) (\\b|\\1){2,}?$", "", "c c", 1, "0 3 0 1 2 1", kShared, nullptr},
    // A loop's counter, overwritten by a later loop at the same depth, is
    // back when the search returns into the first loop.
    {"(a){1,2}?(.){2}$", "", "aabc", 1, "0 4 1 1 3 1", kShared, nullptr},
    {"((ab){1,2}?)(ab){1,2}c", "", "abababc", 1, "0 7 0 2 0 2 4 2", kShared, nullptr},
    {"(a{1,3}?){2}(b){2}x", "", "aaaabbx", 1, "0 7 1 3 5 1", kShared, nullptr},
    // A literal quantified after a repeat: the next-literal shortcut.
    {"[a-z]+ing\\b", "", "the thing singing", 1, "4 5", kShared, nullptr},
    {"\\d\\d\\.\\d\\d\\.\\d{4}", "", "on 01.02.2003 and", 1, "3 10", kShared, nullptr},
    // Back references.
    {"(\\w+)\\s+\\1", "", "hello world world", 1, "6 11 6 5", kShared, nullptr},
    {"(a)\\1*b", "", "aaab", 1, "0 4 0 1", kShared, nullptr},
    {"(a)\\1{2}", "", "aaaa", 1, "0 3 0 1", kShared, nullptr},
    {"(ab)\\1*?c", "", "ababc", 1, "0 5 0 2", kShared, nullptr},
    {"(a)\\1", "i", "aA", 1, "0 2 0 1", kShared, nullptr},
    {"(a)\\10", "", "aa0", 1, "0 3 0 1", kPcre, "(a)\\1(?:0)"},
    {"\\1(a)", "", "aa", 1, "-", kNone, nullptr},
    {"()(\\1){2,}", "", "x", 1, "0 0 0 0 0 0", kShared, nullptr},
    // A group's start from this iteration and its end from an earlier one
    // is no text at all.
    {"(x?(a|b\\2))+", "", "axba", 1, "0 1 0 1 0 1", kNone, nullptr},
    // Case-insensitive matching, Latin and cp1251.
    {"(?i)abc", "", "xABC", 1, "1 3", kShared, nullptr},
    {"abc", "i", "xAbC", 1, "1 3", kShared, nullptr},
    {"[a-c]+", "i", "xCBA", 1, "1 3", kShared, nullptr},
    {"[^a]+", "i", "AaB", 1, "2 1", kShared, nullptr},
    {"привет", "i", "ПРИВЕТ", 1, "0 6", kPyText, nullptr},
    {"ёлка", "i", "ЁЛКА", 1, "0 4", kPyText, nullptr},
    {"[а-я]+", "i", "xЖЁ", 1, "1 2", kPyText, "[а-яё]+"},
    {"[А-Я][а-я]+", "", "иван Иванов", 1, "5 6", kPyText, "[А-ЯЁ][а-яё]+"},
    // r: а-я holds ё, А-Я holds Ё, а-Я both alphabets.
    {"[а-я]+", "", "ёж", 1, "0 2", kNone, nullptr},
    {"[а-я]+", "-r", "ёж", 1, "1 1", kNone, nullptr},
    {"[А-Я]+", "", "xЁЖ", 1, "1 2", kNone, nullptr},
    {"[а-Я]+", "", "ЁжАя", 1, "0 4", kNone, nullptr},
    {"[а-Я]+", "-r", "ЁжАя", 1, "E109", kNone, nullptr},
    // Modifier groups end with their group.
    {"(a(?i)b)c", "", "aBc", 1, "0 3 0 2", kPcre, nullptr},
    {"(a(?i)b)c", "", "aBC", 1, "-", kPcre, nullptr},
    {"a(?i)b|c", "", "C", 1, "0 1", kPcre, nullptr},
    {"(?i)a(?-i)b", "", "Ab aB", 1, "0 2", kPcre, nullptr},
    {"a b # c", "x", "ab", 1, "0 2", kShared, nullptr},
    {"(?x) a b", "", "ab", 1, "0 2", kShared, nullptr},
    // g off: every quantifier is lazy.
    {"a+", "-g", "aaa", 1, "0 1", kNone, nullptr},
    {"(ab)+", "-g", "abab", 1, "0 2 0 2", kNone, nullptr},
    {"a{2,}b?", "-g", "aaab", 1, "0 2", kNone, nullptr},
    // Fourteen groups.
    {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)", "", "abcdefghijklmn", 1,
     "0 14 0 1 1 1 2 1 3 1 4 1 5 1 6 1 7 1 8 1 9 1 10 1 11 1 12 1 13 1", kShared, nullptr},
    // Empty matches only where a candidate character stands (kept as it
    // always behaved).
    {"$", "", "abc", 1, "-", kNone, nullptr},
    {"x*", "", "abc", 1, "-", kNone, nullptr},
    {"x*", "", "abx", 1, "2 1", kNone, nullptr},
    {"a?", "", "b", 1, "-", kNone, nullptr},
    // A NUL in a pattern matches no subject character; the subject ends at
    // its first NUL.
    {"a\\x00b", "", "a", 1, "-", kNone, nullptr},
    {"[\\x00a]", "", "a", 1, "0 1", kNone, nullptr},
    {"b", "", std::string("a\0b", 3), 1, "-", kNone, nullptr},
    // Unknown escapes stand for themselves; \s has no VT.
    {"\\q\\-", "", "q-", 1, "0 2", kNone, nullptr},
    {"\\s", "", "\v ", 1, "1 1", kNone, nullptr},
    // Offsets.
    {"a", "", "aXa", 2, "2 1", kShared, nullptr},
    {"a", "", "aa", 3, "-", kShared, nullptr},
    {"a", "", "aa", 4, "-", kNone, nullptr},
    {"a", "", "aa", 0, "E1006", kNone, nullptr},
    {"a", "", "aa", -5, "E1006", kNone, nullptr},
    // Run-time errors.
    {"(a*)*", "", "a", 1, "E106", kNone, nullptr},
    {"((((((((((((a){1}){1}){1}){1}){1}){1}){1}){1}){1}){1}){1})", "", "a", 1, "E1014", kNone, nullptr},
    {"(((((((((((a){1}){1}){1}){1}){1}){1}){1}){1}){1}){1})", "", "a", 1, "0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1",
     kNone, nullptr},
};

std::string Spans(const TRegex& re) {
  std::string out;
  for (int g = 0; g <= re.GroupCount(); ++g) {
    if (g > 0) out += ' ';
    const int64_t pos = re.MatchPos(g);
    out += pos < 0 ? "-1 0" : std::to_string(pos - 1) + " " + std::to_string(re.MatchLen(g));
  }
  return out;
}

std::string RunOurs(const MatchCase& c) {
  TRegex re;
  try {
    re.SetExpression(c.pattern);
    re.SetModifiers(c.modifiers);
    re.SetInputString(c.subject);
    return re.ExecPos(c.offset) ? Spans(re) : "-";
  } catch (const ERegex& e) {
    return "E" + std::to_string(e.ErrorNumber());
  }
}

int ModifierBitsOf(const char* letters) {
  TRegex re;
  re.SetModifiers(letters);
  return re.ModifierBits();
}

std::string Describe(const MatchCase& c) {
  return std::string("pattern ") + c.pattern + " modifiers '" + c.modifiers + "' offset " + std::to_string(c.offset);
}

TEST(RegexMatch, Table) {
  for (const auto& c : kCases) EXPECT_EQ(RunOurs(c), c.expected) << Describe(c);
}

TEST(RegexMatch, TableAgainstPcre2) {
  for (const auto& c : kCases) {
    if (!(c.oracles & kPcre)) continue;
    const std::string pattern = testing::PatternForPcre2(c.oracle_pattern ? c.oracle_pattern : c.pattern);
    EXPECT_EQ(testing::Pcre2Spans(pattern, ModifierBitsOf(c.modifiers), c.subject, c.offset), c.expected)
        << Describe(c);
  }
}

TEST(RegexMatch, TableAgainstPython) {
  std::vector<testing::PythonQuery> queries;
  std::vector<const MatchCase*> rows;
  for (const auto& c : kCases) {
    if (!(c.oracles & (kPy | kPyText))) continue;
    const std::string pattern = testing::PatternForPython(c.oracle_pattern ? c.oracle_pattern : c.pattern);
    queries.push_back({pattern, ModifierBitsOf(c.modifiers), c.subject, c.offset, (c.oracles & kPyText) != 0});
    rows.push_back(&c);
  }
  const auto results = testing::PythonSpans(queries);
  ASSERT_EQ(results.size(), rows.size()) << "python3 did not answer";
  for (size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(results[k], rows[k]->expected) << Describe(*rows[k]);
}

// Random patterns of the shared syntax over short subjects. Only non-empty
// matches are compared: an empty one depends on the first-character rule,
// which the references do not share; patterns we refuse are skipped. The
// operand of a repeat never matches empty, where loop iterations are ours
// alone, and a subject never ends with a line break, after which our "^"
// matches under m.
class RandomPattern {
 public:
  explicit RandomPattern(uint32_t seed) : rnd_(seed) {}

  std::string Pattern(bool solid = false, int depth = 0) {
    static const char* const kAtoms[] = {"a", "b", "c", ".", "[ab]", "[^a]", "\\d", "\\w",
                                         "\\s", "x", "[a-c]", "\\b", "^", "$", "\\B"};
    static const char* const kRepeats[] = {"+", "{2}", "{1,3}", "+?", "{1,2}?", "*", "?", "{0,2}", "*?", "??"};
    constexpr size_t kSolidAtoms = 11, kSolidRepeats = 5;
    const int pick = Below(100);
    if (depth > 3 || pick < 30) return kAtoms[Below(solid ? kSolidAtoms : std::size(kAtoms))];
    if (pick < 50) return Pattern(solid, depth + 1) + Pattern(solid, depth + 1);
    if (pick < 65) return "(" + Pattern(solid, depth + 1) + ")";
    if (pick < 80) return Pattern(solid, depth + 1) + "|" + Pattern(solid, depth + 1);
    return "(" + Pattern(true, depth + 1) + ")" + kRepeats[Below(solid ? kSolidRepeats : std::size(kRepeats))];
  }

  std::string Subject() {
    std::string subject(Below(13), ' ');
    for (char& c : subject) c = "abc 1x\n"[Below(7)];
    if (!subject.empty() && subject.back() == '\n') subject.back() = 'x';
    return subject;
  }

  int Below(size_t n) { return static_cast<int>(rnd_() % n); }

 private:
  std::mt19937 rnd_;
};

TEST(RegexMatch, RandomPatternsAgreeWithPcre2) {
  static const char* const kModifiers[] = {"", "i", "m", "im"};
  RandomPattern random(777);
  int compared = 0;
  for (int round = 0; round < 150000; ++round) {
    const std::string pattern = random.Pattern();
    const std::string subject = random.Subject();
    const char* modifiers = kModifiers[random.Below(std::size(kModifiers))];
    const int64_t offset = 1 + random.Below(subject.size() + 1);
    TRegex re;
    re.SetMatchStepLimit(100'000);  // nested repeats may backtrack a long way; those are skipped
    std::string ours;
    try {
      re.SetExpression(pattern);
      re.SetModifiers(modifiers);
      re.SetInputString(subject);
      ours = re.ExecPos(offset) ? Spans(re) : "-";
    } catch (const ERegex&) {
      continue;
    }
    const std::string theirs =
        testing::Pcre2Spans(testing::PatternForPcre2(pattern), re.ModifierBits(), subject, offset);
    if (theirs == "E" || (theirs != "-" && theirs.substr(theirs.find(' ')).starts_with(" 0"))) continue;
    ++compared;
    EXPECT_EQ(ours, theirs) << "pattern " << pattern << " modifiers '" << modifiers << "' offset " << offset
                            << " subject '" << subject << "'";
  }
  EXPECT_GT(compared, 300);
}

// The documented examples of the interface.
TEST(RegexMatch, Interface) {
  TRegex re;
  re.SetExpression("user_name=[^,]*");
  ASSERT_TRUE(re.Exec("user_name=SYSDBA,password=masterkey"));
  EXPECT_EQ(re.MatchText(0), "user_name=SYSDBA");
  EXPECT_EQ(re.MatchPos(0), 1);
  EXPECT_EQ(re.MatchLen(0), 16);
  EXPECT_EQ(re.MatchText(1), "");
  EXPECT_EQ(re.MatchText(15), "");
  EXPECT_EQ(re.MatchText(-1), "");
  EXPECT_EQ(re.MatchPos(15), -1);
  EXPECT_EQ(re.InputString(), "user_name=SYSDBA,password=masterkey");
  // A new subject clears the groups.
  re.SetInputString("other");
  EXPECT_EQ(re.MatchText(0), "");
  // No subject at all.
  TRegex fresh;
  fresh.SetExpression("a");
  try {
    fresh.ExecPos(1);
    ADD_FAILURE();
  } catch (const ERegex& e) {
    EXPECT_EQ(e.ErrorNumber(), 1005);
  }
}

// Group texts inside a pattern that uses them.
TEST(RegexMatch, GroupTexts) {
  TRegex re;
  re.SetExpression("(\\d+)-(\\d+)?-(x)?");
  ASSERT_TRUE(re.Exec("tel 12--"));
  EXPECT_EQ(re.MatchText(0), "12--");
  EXPECT_EQ(re.MatchText(1), "12");
  EXPECT_EQ(re.MatchText(2), "");
  EXPECT_EQ(re.MatchPos(2), -1);
  EXPECT_EQ(re.MatchText(3), "");
}

// Character properties are read at compile time (sets) and search time
// (word boundaries, line breaks).
TEST(RegexMatch, CharacterProperties) {
  TRegex re;
  re.SetWordCharacters("abc");
  re.SetExpression("\\b\\w+\\b");
  ASSERT_TRUE(re.Exec("xx abc yy"));
  EXPECT_EQ(re.MatchText(0), "abc");

  TRegex lines;
  lines.SetModifier(5, true);
  lines.SetLineBreakChars("|");
  lines.SetLinePairedSeparator("");
  lines.SetExpression("^b");
  ASSERT_TRUE(lines.Exec("a|b"));
  EXPECT_EQ(lines.MatchPos(0), 3);
  EXPECT_FALSE(lines.Exec("a\nb"));
}

}  // namespace
}  // namespace regex
