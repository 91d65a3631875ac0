// PCRE2 and Python runners for the match table.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "regex/regex.h"
#include "regex/tests/oracle.h"

namespace regex::testing {
namespace {

// Rewrites one escape letter outside sets: from "\from" (or a bare "$"
// when from is '$') into replacement.
std::string Rewrite(const std::string& pattern, char from, const std::string& replacement) {
  std::string out;
  bool in_set = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // An escape pair is copied whole, so an escaped "[", "]" or "$" neither changes the set state
    // nor gets rewritten; a lone trailing backslash falls through as a plain character.
    if (c == '\\' && i + 1 < pattern.size()) {
      if (!in_set && pattern[i + 1] == from) out += replacement;
      else out += pattern.substr(i, 2);
      ++i;
      continue;
    }
    if (!in_set && c == '[') {
      in_set = true;
      out += c;
      // An optional "^" and then a leading "]" are copied as members, so in "[]a]+" the set ends
      // at the second "]", not the first.
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
      continue;
    }
    if (in_set && c == ']') in_set = false;
    // A bare "$" is rewritten only when from is '$' and outside a set, so PatternForPython turns
    // "abc$" into "abc\Z" but leaves "[$]" alone.
    if (!in_set && from == '$' && c == '$') out += replacement;
    else out += c;
  }
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    // High nibble first, so byte 0x41 becomes "41".
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string Letters(int mods) {
  std::string out;
  if (mods & kModI) out += 'i';
  if (mods & kModS) out += 's';
  if (mods & kModM) out += 'm';
  if (mods & kModX) out += 'x';
  // "-" keeps a field in the space-separated query line when no modifier applies.
  return out.empty() ? "-" : out;
}

}  // namespace

std::string PatternForPython(const std::string& pattern) { return Rewrite(pattern, '$', "\\Z"); }
std::string PatternForPcre2(const std::string& pattern) { return Rewrite(pattern, 'Z', "\\z"); }

std::string Pcre2Spans(const std::string& pattern, int mods, const std::string& subject, int64_t offset) {
  // "$" matches only at the very end, as the table expects for "abc$" against "abc\n".
  uint32_t options = PCRE2_DOLLAR_ENDONLY;
  if (mods & kModS) options |= PCRE2_DOTALL;
  if (mods & kModI) options |= PCRE2_CASELESS;
  if (mods & kModM) options |= PCRE2_MULTILINE;
  if (mods & kModX) options |= PCRE2_EXTENDED;
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  // CR, LF and CR LF all count as line breaks under m, as they do for the table's multi-line rows.
  pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                   &error, &error_offset, context);
  pcre2_compile_context_free(context);
  // A pattern PCRE2 refuses yields "E", which the random comparison skips.
  if (code == nullptr) return "E";
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                             static_cast<PCRE2_SIZE>(offset - 1), 0, data, nullptr);
  std::string out;
  if (rc == PCRE2_ERROR_NOMATCH) {
    out = "-";
  } else if (rc < 0) {
    out = "E";
  } else {
    uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    for (uint32_t g = 0; g <= groups; ++g) {
      if (g > 0) out += ' ';
      // rc is one more than the highest group set, so groups at or past it and unset slots both
      // read "-1 0".
      if (g >= static_cast<uint32_t>(rc) || ov[2 * g] == PCRE2_UNSET) out += "-1 0";
      else out += std::to_string(ov[2 * g]) + " " + std::to_string(ov[2 * g + 1] - ov[2 * g]);
    }
  }
  pcre2_match_data_free(data);
  pcre2_code_free(code);
  return out;
}

std::vector<std::string> PythonSpans(const std::vector<PythonQuery>& queries) {
  char input_path[] = "/tmp/regex-oracle-XXXXXX";
  const int fd = mkstemp(input_path);
  if (fd < 0) return {};
  // Only the unique name is kept; the file is reopened below by the stream.
  close(fd);
  {
    std::ofstream input(input_path, std::ios::binary);
    for (const auto& q : queries)
      input << Hex(q.pattern) << ' ' << Hex(q.subject) << ' ' << Letters(q.mods) << ' ' << (q.offset - 1) << ' '
            << (q.as_text ? "text" : "bytes") << '\n';
  }
  const std::string command = std::string("python3 tests/python_oracle.py < ") + input_path;
  std::vector<std::string> results;
  if (FILE* out = popen(command.c_str(), "r")) {
    std::string line;
    // Each newline ends one result; trailing text without a newline is dropped.
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) {
      if (c == '\n') {
        results.push_back(line);
        line.clear();
      } else {
        line += static_cast<char>(c);
      }
    }
    pclose(out);
  }
  std::remove(input_path);
  // A count mismatch returns empty, which the table test reports as python3 not answering.
  if (results.size() != queries.size()) results.clear();
  return results;
}

}  // namespace regex::testing
