/*
 * Small text helpers for pages: the n-th word of a text, case-insensitive search, %NAME% expansion
 * in paths, a file's MIME type, and money amounts in Russian words. The MIME type comes from the
 * registry's extension key, else from a list in the /etc/mime.types format, else the default.
 * SumToWords first turns the amount into a fixed 15-character text, then reads it in three-digit
 * groups at offsets 0, 3, 6 and 9. TriadToWords spells each group, and FormFor picks the scale
 * word from the group's last two digits. The process's FormatSettings decimal separator is the
 * only shared state, read by the layout and by DecimalAnswerToFloat.
 */
#include "webapp/textutils.h"

#include <cmath>
#include <fstream>

#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/floatconv.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"

namespace webapp {
namespace {

// The words of the amounts. In the words for 3, 4, 13, 14, 30, 40, 300 and
// 400 the letter that looks like the Cyrillic er is the Latin p (0x70): the
// texts are kept byte for byte as pages have always shown them.
constexpr const char* kHundreds[] = {
    "сто ", "двести ", "триста ",
    "четыреста ", "пятьсот ", "шестьсот ",
    "семьсот ", "восемьсот ", "девятьсот ",
};
constexpr const char* kTeens[] = {
    "десять ", "одиннадцать ", "двенадцать ",
    "тринадцать ", "четырнадцать ", "пятнадцать ",
    "шестнадцать ", "семнадцать ", "восемнадцать ",
    "девятнадцать ",
};
constexpr const char* kTens[] = {
    "двадцать ", "тридцать ", "сорок ",
    "пятьдесят ", "шестьдесят ", "семьдесят ",
    "восемьдесят ", "девяносто ",
};
constexpr const char* kUnitsFrom3[] = {
    "три ", "четыре ", "пять ",
    "шесть ", "семь ", "восемь ",
    "девять ",
};
constexpr const char* kOneTwoMasculine[] = {"один ", "два "};
constexpr const char* kOneTwoFeminine[] = {"одна ", "две "};
constexpr char kZeroWords[] = "ноль ";

// Twelve integer digits, the decimal separator and two decimals.
constexpr size_t kLayoutSize = 15;

// Only these five bytes separate words; form feed, vertical tab and the like count as part of a
// word.
bool IsWordDelimiter(char c) { return c == 0 || c == 9 || c == 10 || c == 13 || c == 32; }

bool HasControlCharacter(std::string_view text) {
  // The cast keeps the cp1251 bytes 128..255, which are negative as a plain char, from counting as
  // control characters.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
  return false;
}

// The type /etc/mime.types (or a file of its format) lists for extension.
std::string MimeTypeFromList(std::string_view mime_types, std::string_view extension) {
  // A file that cannot be opened yields no lines, so the result is "".
  std::ifstream in(paths::ToOs(mime_types));
  std::string line;
  while (std::getline(in, line)) {
    std::string_view rest(line);
    // Text from "#" onward is dropped. The first word of a line is the type and each further word
    // an extension; the first matching line wins. Example: "text/html html htm" with extension
    // "HTM" gives "text/html".
    rest = rest.substr(0, rest.find('#'));
    std::string_view type;
    while (!rest.empty()) {
      const size_t start = rest.find_first_not_of(" \t\r");
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      // find_first_of gives npos on a line's last word; min clamps it to the remaining length.
      const size_t end = std::min(rest.find_first_of(" \t\r"), rest.size());
      const std::string_view word = rest.substr(0, end);
      rest.remove_prefix(end);
      // A line holding a type but no extensions never matches.
      if (type.empty()) {
        type = word;
      } else if (rtl::AnsiSameText(word, extension)) {
        return std::string(type);
      }
    }
  }
  return std::string();
}

// The form after a number whose last two digits are tens and units: one,
// two to four, or the rest (and eleven to nineteen).
std::string_view FormFor(char tens, char units, std::string_view one, std::string_view two_to_four,
                         std::string_view rest) {
  // Tens '1' means 11..19, which take the rest form. Otherwise the units decide: 21 gives one, 23
  // two_to_four, 25 and 20 rest.
  if (tens == '1') return rest;
  if (units == '1') return one;
  if (units >= '2' && units <= '4') return two_to_four;
  return rest;
}

[[noreturn]] void AmountOutOfRange() {
  throw rtl::EConvertError("The amount cannot be written in words: it must lie between 0 and 999999999999.99");
}

// Step 1 of the words: the amount in the fixed format (14 significant
// digits, 2 decimals, the process's decimal separator), padded with "0" to
// 15 characters: twelve integer digits, the separator, two decimals. Amounts
// that do not fit after rounding (negative ones, 10^12 or more, NaN and the
// infinities) are refused; one that rounds to zero is zero.
std::string FifteenCharacterLayout(double amount) {
  if (!std::isfinite(amount)) AmountOutOfRange();
  const char separator = rtl::FormatSettings.DecimalSeparator;
  std::string s = rtl::FloatToStrF(amount, rtl::ffFixed, 14, 2);
  // A minus sign passes only when no nonzero digit follows, as for -0.004, which formats as
  // "-0.00" with "." as separator. The sign is then dropped, so the amount is written as zero.
  if (!s.empty() && s.front() == '-') {
    if (s.find_first_of("123456789") != std::string::npos) AmountOutOfRange();
    s.erase(0, 1);
  }
  // Without a separator, one and "00" are appended so that the checks below always see two
  // decimals.
  if (s.find(separator) == std::string::npos) s += std::string(1, separator) + "00";
  // Exponent forms, more than twelve integer digits and the like do not fit.
  if (s.size() < 4 || s.size() > kLayoutSize) AmountOutOfRange();
  // The separator must stand third from the end, with only digits before it and two digits after
  // it.
  const size_t point = s.size() - 3;
  constexpr std::string_view kDigits = "0123456789";
  if (s[point] != separator || s.find_first_not_of(kDigits) != point ||
      s.find_first_not_of(kDigits, point + 1) != std::string::npos)
    AmountOutOfRange();
  // With "." as separator, "1234.56" becomes "000000001234.56": the groups are "000", "000", "001"
  // and "234", and the decimals sit at 13..14.
  s.insert(0, kLayoutSize - s.size(), '0');
  return s;
}

}  // namespace

std::string ExtractWord(std::string_view text, uint8_t n) {
  const std::string trimmed = rtl::Trim(text);
  std::string_view word;
  size_t i = 0;
  // Each pass skips delimiters, then takes one run of other bytes, so after n passes word holds
  // the n-th word. n = 0 runs no pass and gives "". With "a\tbc d", n = 2 gives "bc" and n = 4
  // gives "".
  for (unsigned pass = 0; pass < n; ++pass) {
    while (i < trimmed.size() && IsWordDelimiter(trimmed[i])) ++i;
    if (i >= trimmed.size()) return std::string();
    const size_t start = i;
    while (i < trimmed.size() && !IsWordDelimiter(trimmed[i])) ++i;
    word = std::string_view(trimmed).substr(start, i - start);
  }
  return std::string(word);
}

int64_t PosNoCase(std::string_view part, std::string_view text) {
  // Both texts are uppercased first, so the position is that of the match in the uppercased text.
  return rtl::Pos(rtl::AnsiUpperCase(part), rtl::AnsiUpperCase(text));
}

std::string GetEnvVar(std::string_view name) { return paths::GetEnv(name).value_or(std::string()); }

std::string ExpandEnvPath(std::string_view path) {
  std::string expanded;
  size_t i = 0;
  while (i < path.size()) {
    const size_t open = path.find('%', i);
    if (open == std::string_view::npos) {
      expanded += path.substr(i);
      break;
    }
    // Text between variables is copied unchanged; "a%b" becomes "ab", as the lone "%" is dropped.
    expanded += path.substr(i, open - i);
    const size_t close = path.find('%', open + 1);
    if (close == std::string_view::npos) {  // a lone "%" is dropped
      expanded += path.substr(open + 1);
      break;
    }
    // Scanning resumes after the closing "%", so a value holding "%" is not expanded again.
    expanded += GetEnvVar(path.substr(open + 1, close - open - 1));
    i = close + 1;
  }
  // FullPath is applied only to a nonempty result.
  if (expanded.empty()) return expanded;
  return paths::FullPath(expanded);
}

std::string MimeTypeOfFile(std::string_view file_name, std::string_view mime_types) {
  const size_t dot = file_name.rfind('.');
  const size_t separator = file_name.find_last_of("\\/:");
  // The dot must come after the last separator and must not end the name: "dir.d/file" and "file."
  // give the default.
  if (dot == std::string_view::npos || (separator != std::string_view::npos && dot < separator) ||
      dot + 1 == file_name.size())
    return kDefaultMimeType;
  // The extension keeps its dot for the registry key name; the list lookup gets it without the
  // dot.
  const std::string_view extension = file_name.substr(dot);

  std::string type;
  registry::TRegistry classes(registry::HKEY_CLASSES_ROOT);
  if (classes.OpenKeyReadOnly(extension)) type = classes.ReadString("Content Type");
  if (type.empty()) type = MimeTypeFromList(mime_types, extension.substr(1));
  // The type becomes a response header.
  if (type.empty() || HasControlCharacter(type)) return kDefaultMimeType;
  return type;
}

char UpCaseCyr(char c) {
  const auto code = static_cast<unsigned char>(c);
  // Subtracting 32 maps 224..255 onto 192..223 just as it maps a..z onto A..Z; 'b' (98) becomes
  // 'B' (66).
  if (code >= 224 || (code >= 'a' && code <= 'z')) return static_cast<char>(code - 32);
  return c;
}

std::string TriadToWords(std::string_view triad, Gender gender) {
  // Only exactly three ASCII digits are accepted, before any array is indexed.
  if (triad.size() != 3 || triad.find_first_not_of("0123456789") != std::string_view::npos)
    throw rtl::EConvertError("'" + std::string(triad) + "' is not three digits");
  const int hundreds = triad[0] - '0';
  const int tens = triad[1] - '0';
  const int units = triad[2] - '0';
  std::string words;
  if (hundreds > 0) words += kHundreds[hundreds - 1];
  // Tens 1 is 10..19: the teen word, indexed by the units, ends the triad. "215" gives the word
  // for two hundred, then kTeens[5].
  if (tens == 1) return words + kTeens[units];
  if (tens >= 2) words += kTens[tens - 2];
  // Units 1 and 2 have masculine and feminine words; units 0 adds nothing, so "000" gives "".
  if (units == 1 || units == 2)
    words += (gender == Gender::Feminine ? kOneTwoFeminine : kOneTwoMasculine)[units - 1];
  else if (units >= 3)
    words += kUnitsFrom3[units - 3];
  return words;
}

std::string SumToWords(double amount, std::string_view unit1, std::string_view unit2, std::string_view unit5,
                       std::string_view sub1, std::string_view sub2, std::string_view sub5) {
  const std::string s = FifteenCharacterLayout(amount);
  std::string words;
  struct Scale {
    size_t at;
    Gender gender;
    const char* one;
    const char* two_to_four;
    const char* rest;
  };
  // Each entry gives a group's offset in the layout. The thousands group is spelled feminine, the
  // others masculine.
  static constexpr Scale kScales[] = {
      {0, Gender::Masculine, "миллиард ", "миллиарда ", "миллиардов "},
      {3, Gender::Masculine, "миллион ", "миллиона ", "миллионов "},
      {6, Gender::Feminine, "тысяча ", "тысячи ", "тысяч "},
  };
  for (const Scale& scale : kScales) {
    const std::string_view group = std::string_view(s).substr(scale.at, 3);
    // An all-zero group adds neither its words nor its scale word.
    if (group == "000") continue;
    words += TriadToWords(group, scale.gender);
    // The form follows the group's tens and units: "001" takes one, "003" two_to_four, "011" rest.
    words += FormFor(group[1], group[2], scale.one, scale.two_to_four, scale.rest);
  }
  // The last group has no scale word; for 1000.00 it adds nothing.
  words += TriadToWords(std::string_view(s).substr(9, 3), Gender::Masculine);
  // Only when every group is zero does the zero word stand alone. Just the first byte is
  // capitalized.
  if (words.empty()) words = kZeroWords;
  words[0] = UpCaseCyr(words[0]);

  std::string result = words;
  // The unit form follows the last two integer digits even when they are zero, so 1000 takes
  // unit5. The two decimals are written as digits, such as "05".
  result += FormFor(s[10], s[11], unit1, unit2, unit5);
  result += ' ';
  result += s.substr(13, 2);
  result += ' ';
  result += FormFor(s[13], s[14], sub1, sub2, sub5);
  return result;
}

double DecimalAnswerToFloat(std::string text) {
  // Only the first occurrence of each character is replaced. With "." as separator, "1.5" becomes
  // "1,5" and then "1.5" again.
  auto replace_first = [&text](char from, char to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text[at] = to;
  };
  replace_first('.', ',');
  replace_first(',', rtl::FormatSettings.DecimalSeparator);
  return rtl::StrToFloat(text);
}

}  // namespace webapp
