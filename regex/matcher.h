// The backtracking matcher: runs a compiled program at one subject position.
// Choice points and undo records live on an explicit heap stack, so neither
// patterns nor subjects can deepen the native stack; a step budget and a
// stack cap bound every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "regex/program.h"

namespace regex {

// Raised inside the matcher with an error code; TRegex turns it into ERegex.
struct MatchFailure {
  int code;
};

// What a search needs besides the program; owned by TRegex.
struct MatchTables {
  const uint8_t* swap = nullptr;  // 256 case-swapped characters
  const bool* word = nullptr;     // 256 flags: word character
  bool line_sep[256] = {};
  int pair_first = -1;            // the paired line separator, or -1
  int pair_second = -1;
};

class Matcher {
 public:
  // Starts a search: the budget and the stack cap hold for all its Runs.
  void Begin(const Program& program, const MatchTables& tables, const char* subject, size_t length,
             uint64_t step_budget, size_t stack_bytes);
  // Matches at pos; on success the group bounds are set and MatchEnd() is the
  // end of the whole match. Groups are cleared first.
  bool Run(size_t pos);
  size_t MatchEnd() const { return match_end_; }
  int64_t Start(int group) const { return start_[group]; }
  int64_t End(int group) const { return end_[group]; }

 private:
  struct Frame {
    uint32_t node;
    uint16_t kind;
    uint16_t slot;
    int64_t a;
    int64_t b;
  };

  uint32_t Next(uint32_t node) const;
  bool Backtrack(uint32_t& node, size_t& pos);
  void Push(uint16_t kind, uint32_t node, uint16_t slot, int64_t a, int64_t b);
  void Undo(uint16_t kind, uint16_t slot, int64_t a, int64_t b = 0);
  void Step(uint64_t n = 1);

  bool MatchesOne(const uint8_t* node, size_t pos) const;
  size_t CountRepeats(const uint8_t* node, size_t pos, size_t min, size_t max, size_t& unit);
  bool BackrefText(int group, size_t& from, size_t& length) const;
  int NextLiteralChar(uint32_t node) const;
  bool PassRepeatsAlike() const;
  bool MandatoryPassMayMatch(uint32_t node, int64_t count, size_t pos);
  bool KnownToFail(uint32_t node, int64_t count, size_t pos) const;
  void RememberFailed(uint32_t node, int64_t count, size_t pos);
  bool EnterRepeat(uint32_t node, size_t& pos);
  bool ResumeRepeat(const Frame& frame, size_t& pos);
  bool AtLineStart(size_t pos) const;
  bool AtLineEnd(size_t pos) const;
  bool AtPairStart(size_t pos) const;

  const uint8_t* code_ = nullptr;
  size_t code_size_ = 0;
  const MatchTables* tables_ = nullptr;
  const uint8_t* s_ = nullptr;
  size_t len_ = 0;
  int groups_ = 0;
  bool backrefs_ = false;

  uint64_t steps_ = 0;
  uint64_t budget_ = 0;
  size_t max_frames_ = 0;
  std::vector<Frame> stack_;
  size_t choices_ = 0;  // choice points on the stack; without one, undo is useless
  uint64_t choice_events_ = 0;  // choice points pushed or taken up, never undone

  int64_t start_[kMaxGroups + 1] = {};
  int64_t end_[kMaxGroups + 1] = {};
  int depth_ = 0;
  int64_t counter_[kMaxLoopDepth + 1] = {};
  int64_t iter_start_[kMaxLoopDepth + 1] = {};
  uint64_t pass_events_[kMaxLoopDepth + 1] = {};  // choice_events_ when the last pass began

  // Outermost loop states (loop node, passes done, position) below the
  // minimum from which every way on has failed: an open-addressed set,
  // kept from the first empty pass below a minimum in a Run.
  struct FailedState {
    uint64_t key;  // loop node and passes done
    uint64_t pos;  // kFreeSlot: an empty slot
  };
  bool remember_failed_ = false;
  std::vector<FailedState> failed_;
  size_t failed_count_ = 0;
  size_t match_end_ = 0;
};

}  // namespace regex
