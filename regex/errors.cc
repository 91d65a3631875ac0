// The error table and the raising of ERegex. The texts are the ones logs
// and callers have always seen, spelling included.
#include <string>

#include "regex/regex.h"

namespace regex {

std::string TRegex::ErrorText(int code) const {
  // Codes below 1000 come from compiling and get a position appended by RaiseError; higher codes
  // come from matching or dumping. Any code not listed here gives Unknown error, and codes 103 and
  // 104 share one text.
  switch (code) {
    case 0: return "No errors";
    case 100: return "TRegex(comp): Null Argument";
    case 101: return "TRegex(comp): Regexp Too Big";
    case 102: return "TRegex(comp): ParseReg Too Many ()";
    case 103: return "TRegex(comp): ParseReg Unmatched ()";
    case 104: return "TRegex(comp): ParseReg Unmatched ()";
    case 105: return "TRegex(comp): ParseReg Junk On End";
    case 106: return "TRegex(comp): *+ Operand Could Be Empty";
    case 107: return "TRegex(comp): Nested *?+";
    case 108: return "TRegex(comp): Bad Hex Digit";
    case 109: return "TRegex(comp): Invalid [] Range";
    case 110: return "TRegex(comp): Parse Atom Trailing \\";
    case 111: return "TRegex(comp): No Hex Code After \\x";
    case 112: return "TRegex(comp): Hex Code After \\x Is Too Big";
    case 113: return "TRegex(comp): Unmatched []";
    case 114: return "TRegex(comp): Internal Urp";
    case 115: return "TRegex(comp): ?+*{ Follows Nothing";
    case 116: return "TRegex(comp): Trailing \\";
    case 119: return "TRegex(comp): RarseAtom Internal Disaster";
    case 122: return "TRegex(comp): BRACES Argument Too Big";
    case 124: return "TRegex(comp): BRACE Min Param Greater then Max";
    case 125: return "TRegex(comp): Unclosed (?#Comment)";
    case 126:
      // The longest text is split over two adjacent string literals, which the language joins into
      // one.
      return "TRegex(comp): If you want take part in beta-testing BRACES '{min,max}' and non-greedy ops "
             "'*?', '+?', '?\?' for complex cases - remove '.' from {.$DEFINE ComplexBraces}";
    case 127: return "TRegex(comp): Urecognized Modifier";
    case 128: return "TRegex(comp): LinePairedSeparator must countain two different chars or no chars at all";
    case 1000: return "TRegex(exec): RegRepeat Called Inappropriately";
    case 1001: return "TRegex(exec): MatchPrim Memory Corruption";
    case 1002: return "TRegex(exec): MatchPrim Corrupted Pointers";
    case 1003: return "TRegex(exec): Not Assigned Expression Property";
    case 1004: return "TRegex(exec): Corrupted Program";
    case 1005: return "TRegex(exec): No Inpit String Specified";
    case 1006: return "TRegex(exec): Offset Must Be Greater Then 0";
    case 1007: return "TRegex(exec): ExecNext Without Exec[Pos]";
    case 1008: return "TRegex(exec): GetInputString Without InputString";
    case 1011: return "TRegex(dump): Corrupted Opcode";
    case 1014: return "TRegex(exec): Loop Stack Exceeded";
    case 1015: return "TRegex(exec): Loop Without LoopEntry !";
    case 1016: return "TRegex(exec): Match Step Limit Exceeded";
    case 1017: return "TRegex(exec): Backtrack Stack Exceeded";
    default: return "Unknown error";
  }
}

void TRegex::RaiseError(int code) {
  // last_error_ is set before the throw, so it still holds the code after the exception has left.
  last_error_ = code;
  std::string message = ErrorText(code);
  // Only compile errors get the position: code 105 with compile_pos_ at 7 reads ParseReg Junk On
  // End (pos 7).
  if (code < 1000) message += " (pos " + std::to_string(compile_pos_) + ")";
  // The exception carries the code and compile_pos_ whatever the code's range.
  throw ERegex(std::move(message), code, compile_pos_);
}

// RaiseError is virtual; should an override return, the error still ends
// the operation.
void TRegex::Fail(int code) {
  RaiseError(code);
  // Reached only if an overridden RaiseError returns; this throw raises the same code but its
  // message lacks the position suffix that RaiseError adds to compile errors.
  throw ERegex(ErrorText(code), code, compile_pos_);
}

}  // namespace regex
