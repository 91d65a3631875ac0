// rx-run PATTERN [MODIFIERS]: runs a regular expression over standard input
// and prints every match, one line each: the 0-based start and the length
// of the whole match, then of groups 1 to the last ("-1 0" for a group that
// took no part). Errors go to standard error with exit status 1.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "regex/regex.h"

namespace {

void PrintMatch(const regex::TRegex& re) {
  std::string line;
  for (int g = 0; g <= re.GroupCount(); ++g) {
    const int64_t pos = re.MatchPos(g);
    if (g > 0) line += ' ';
    if (pos < 0) line += "-1 0";
    else line += std::to_string(pos - 1) + " " + std::to_string(re.MatchLen(g));
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: rx-run PATTERN [MODIFIERS] < subject\n");
    return 2;
  }
  std::string subject((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  try {
    regex::TRegex re;
    re.SetExpression(argv[1]);
    if (argc == 3) re.SetModifiers(argv[2]);
    for (bool found = re.Exec(subject); found;) {
      PrintMatch(re);
      // Go on after the match; after an empty match one character further.
      const int64_t next = re.MatchPos(0) + (re.MatchLen(0) > 0 ? re.MatchLen(0) : 1);
      found = re.ExecPos(next);
    }
  } catch (const regex::ERegex& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
