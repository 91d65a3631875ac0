// Reference engines for the match table: PCRE2 (linked, interpreter only)
// and Python's re (one python3 process per batch). Results are written as
// the table writes them: "start len" for the match and each group ("-1 0"
// for a group that took no part), "-" for no match, "E" for an error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace regex::testing {

// Python spells our "$" (end of input) as \Z; PCRE2 spells our \Z as \z.
std::string PatternForPython(const std::string& pattern);
std::string PatternForPcre2(const std::string& pattern);

// mods: the modifier bits (i, s, m, x are passed on; r and g have no
// counterpart). offset is 1-based as in ExecPos.
std::string Pcre2Spans(const std::string& pattern, int mods, const std::string& subject, int64_t offset);

struct PythonQuery {
  std::string pattern;
  int mods;
  std::string subject;
  int64_t offset;
  bool as_text;  // decode pattern and subject from cp1251 and match str
};

// One result per query, in order; empty when python3 cannot be run.
std::vector<std::string> PythonSpans(const std::vector<PythonQuery>& queries);

}  // namespace regex::testing
