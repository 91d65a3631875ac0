// The pattern compiler: parses a pattern under the given modifiers and emits
// the byte program, then works out the search shortcuts (first-character
// set, start character, anchoring, required literal).
#pragma once

#include <cstdint>
#include <string_view>

#include "regex/program.h"

namespace regex {

struct CompileError {
  int code;
  int position;  // pattern characters consumed when the error was found
};

struct CompileOptions {
  int modifiers = 0;
  std::string_view space_chars;
  std::string_view word_chars;
  bool line_mode = false;          // line separators or a pair exist: ^ and $ may mean lines
  const uint8_t* swap = nullptr;   // 256 case-swapped characters
};

// Raises CompileError.
Program CompileProgram(std::string_view pattern, const CompileOptions& options);

// Fills the search shortcuts of a compiled program; top_flags are the
// parse flags of the whole pattern.
void AnalyseProgram(Program& program, int top_flags, const uint8_t* swap);

// Parse flags of a piece.
enum PieceFlag { kHasWidth = 1, kSimple = 2, kStarStart = 4 };

}  // namespace regex
