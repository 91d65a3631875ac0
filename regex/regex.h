// TRegex: a compiled regular expression over single-byte (cp1251) text with
// modifiers and up to 14 capture groups, and ERegex, the error it raises.
//
// Use: set Expression (and modifiers), then Exec(subject) or ExecPos(offset)
// over InputString; read the match through MatchText/MatchPos/MatchLen.
// A TRegex serves one thread at a time; the unit keeps no global state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"
#include "regex/matcher.h"
#include "regex/program.h"

namespace regex {

class ERegex : public rtl::Exception {
 public:
  ERegex(std::string message, int number, int position)
      : rtl::Exception(std::move(message)), number_(number), position_(position) {}
  const char* ClassName() const noexcept override { return "ERegex"; }
  int ErrorNumber() const noexcept { return number_; }
  int ErrorPosition() const noexcept { return position_; }

 private:
  int number_;
  int position_;
};

// Error codes raised by name in the code (the whole table is in ErrorText).
enum ErrorCode {
  kErrNone = 0,
  kErrTooBig = 101,
  kErrTooManyGroups = 102,
  kErrUnclosedGroup = 103,
  kErrUnopenedGroup = 104,
  kErrJunkOnEnd = 105,
  kErrEmptyOperand = 106,
  kErrNestedQuantifier = 107,
  kErrBadHexDigit = 108,
  kErrBadRange = 109,
  kErrSetTrailingBackslash = 110,
  kErrNoHexCode = 111,
  kErrHexTooBig = 112,
  kErrUnmatchedSet = 113,
  kErrQuantifierFollowsNothing = 115,
  kErrTrailingBackslash = 116,
  kErrInternalDisaster = 119,
  kErrBraceTooBig = 122,
  kErrBraceMinAboveMax = 124,
  kErrUnclosedComment = 125,
  kErrBadModifier = 127,
  kErrBadPairedSeparator = 128,
  kErrRepeatOperand = 1000,
  kErrBadOpcode = 1001,
  kErrBadPointer = 1002,
  kErrNoExpression = 1003,
  kErrCorruptedProgram = 1004,
  kErrNoInput = 1005,
  kErrBadOffset = 1006,
  kErrNoInputString = 1008,
  kErrDumpOpcode = 1011,
  kErrModifierIndex = 1013,
  kErrLoopStack = 1014,
  kErrLoopWithoutEntry = 1015,
  kErrStepLimit = 1016,
  kErrBacktrackStack = 1017,
};

// Modifier bits; SetModifier takes their index 1..6 in this order.
enum ModifierBit { kModI = 1, kModR = 2, kModS = 4, kModG = 8, kModM = 16, kModX = 32 };

// The step budget of one ExecPos unless set per object: node visits plus
// characters counted by repeats.
inline constexpr uint64_t kDefaultStepBase = 10'000'000;
inline constexpr uint64_t kDefaultStepsPerChar = 100;
// Default cap on the backtrack stack, in bytes.
inline constexpr size_t kDefaultBacktrackLimit = size_t{64} * 1024 * 1024;

class TRegex {
 public:
  TRegex();
  virtual ~TRegex() = default;
  TRegex(const TRegex&) = delete;
  TRegex& operator=(const TRegex&) = delete;

  const std::string& Expression() const { return expression_; }
  void SetExpression(std::string_view text);

  // Index 1..6 for i, r, s, g, m, x; the getter gives false outside them,
  // the setter raises 1013.
  bool Modifier(int index) const;
  void SetModifier(int index, bool on);
  // Letters as in a (?...) group, e.g. "i-g"; any other letter raises 127.
  void SetModifiers(std::string_view letters);
  int ModifierBits() const { return modifiers_; }

  const std::string& SpaceCharacters() const { return space_chars_; }
  void SetSpaceCharacters(std::string_view chars) { space_chars_ = chars; }
  const std::string& WordCharacters() const { return word_chars_; }
  void SetWordCharacters(std::string_view chars);
  const std::string& LineBreakChars() const { return line_break_chars_; }
  void SetLineBreakChars(std::string_view chars) { line_break_chars_ = chars; }
  const std::string& LinePairedSeparator() const { return paired_separator_; }
  void SetLinePairedSeparator(std::string_view pair);

  // The case-inverted character: its code-page upper case or, when that
  // leaves it unchanged, its lower case.
  char SwapCase(char c) const { return static_cast<char>(swap_[static_cast<uint8_t>(c)]); }

  void Compile();
  // The number of capture groups of the compiled pattern.
  int GroupCount() const { return program_.groups; }

  // Raises 1008 before a subject is set.
  const std::string& InputString();
  // The subject, up to its first NUL; clears the groups.
  void SetInputString(std::string_view text);
  bool Exec(std::string_view text);
  // Searches from character offset (1-based) of InputString on; an offset
  // past the end + 1 gives false, one below 1 raises 1006. A match begins
  // only at the offset of an anchored pattern or at a subject character
  // that can start it, so a pattern that can match only the empty text,
  // like "$" or "x*" on a subject without x, finds nothing.
  bool ExecPos(int64_t offset = 1);

  // Group index 0..14 of the last successful search: its text, its 1-based
  // position and its length; "" and -1 when it took no part.
  std::string MatchText(int index) const;
  int64_t MatchPos(int index) const;
  int64_t MatchLen(int index) const;

  // The step budget per ExecPos; 0 restores the default (base plus a number
  // per subject character).
  void SetMatchStepLimit(uint64_t steps) { step_limit_ = steps; }
  void SetBacktrackStackLimit(size_t bytes) { backtrack_limit_ = bytes; }

  // The compiled program as text, one node a line; compiles first if needed.
  std::string Dump();

  int LastError() const { return last_error_; }
  // Records code and raises ERegex with ErrorText(code), " (pos N)" added
  // below 1000.
  virtual void RaiseError(int code);
  virtual std::string ErrorText(int code) const;

 private:
  [[noreturn]] void Fail(int code);
  void Discard();
  void PrepareProgram();
  bool Group(int index, int64_t& start, int64_t& end) const;

  std::string expression_;
  int modifiers_;
  std::string space_chars_;
  std::string word_chars_;
  std::string line_break_chars_;
  std::string paired_separator_;
  uint8_t swap_[256];
  bool word_[256] = {};

  Program program_;
  bool compiled_ = false;
  int compile_pos_ = 0;
  int last_error_ = 0;

  std::string input_;
  bool has_input_ = false;
  int64_t starts_[kMaxGroups + 1];
  int64_t ends_[kMaxGroups + 1];

  uint64_t step_limit_ = 0;
  size_t backtrack_limit_ = kDefaultBacktrackLimit;
  Matcher matcher_;
};

}  // namespace regex
