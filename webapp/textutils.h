// Small text routines of the page producer and the page functions, over
// cp1251 text: words of a text, case-insensitive search, environment
// variables in paths, the MIME type of a file, and money amounts written out
// in Russian words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace webapp {

inline constexpr char kDefaultMimeType[] = "application/octet-stream";
inline constexpr char kSystemMimeTypes[] = "/etc/mime.types";

// The n-th word of the trimmed text; words are separated by the bytes 0, 9,
// 10, 13 and 32. n = 0 or a text with fewer words gives "".
std::string ExtractWord(std::string_view text, uint8_t n);

// 1-based position of part in text ignoring the code page's case; 0 when absent.
int64_t PosNoCase(std::string_view part, std::string_view text);

// The environment variable's value, "" when unset.
std::string GetEnvVar(std::string_view name);

// Every %NAME% replaced by GetEnvVar(NAME) in one left-to-right pass
// (replaced text is not scanned again; a "%" without partner and "%%" are
// removed), then made a full host path (platform/paths FullPath). An empty
// result stays empty.
std::string ExpandEnvPath(std::string_view path);

// The content type for a file name by its extension (the text from the last
// "." after the last "\", "/" or ":"): HKEY_CLASSES_ROOT\.ext "Content Type",
// else the type mime_types lists for the extension (ignoring case), else
// kDefaultMimeType. No extension, or a type holding control characters, gives
// kDefaultMimeType.
std::string MimeTypeOfFile(std::string_view file_name, std::string_view mime_types = kSystemMimeTypes);

// A decimal number as answers hold it, with "." or "," before the fraction:
// the first "." becomes ",", the first "," the process's decimal separator,
// and the text is read with the process's number settings; anything else
// raises EConvertError.
double DecimalAnswerToFloat(std::string text);

// а..я (224..255) to А..Я and a..z to A..Z; every other byte stays (ё too).
char UpCaseCyr(char c);

enum class Gender { Masculine, Feminine };

// Three digit characters (hundreds, tens, units) in words, each word followed
// by one blank; "000" gives "". Anything but three digits raises EConvertError.
std::string TriadToWords(std::string_view triad, Gender gender);

// The amount in words with its unit, the two sub-unit digits and the sub-unit:
// "Одна тысяча двести тридцать четыре рубля 56 копеек". unit1/sub1 follow 1,
// unit2/sub2 follow 2 to 4, unit5/sub5 the rest. After rounding to two
// decimals the amount must lie in 0 .. 999 999 999 999.99, else (and for NaN
// and infinities) EConvertError.
std::string SumToWords(double amount, std::string_view unit1, std::string_view unit2, std::string_view unit5,
                       std::string_view sub1, std::string_view sub2, std::string_view sub5);

}  // namespace webapp
