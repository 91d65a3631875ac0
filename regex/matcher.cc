// The node interpreter. Run() walks the chain of nodes; a node that offers a
// choice pushes a frame to resume from, and every change to a group bound,
// the loop depth or a loop counter pushes an undo record while a choice
// point is open. Failing pops the stack: undo records restore the state,
// the first choice frame found resumes. Frames are small so that one
// choice per character of a long subject fits the default cap.
#include "regex/matcher.h"

#include <algorithm>
#include <cstring>

#include "regex/regex.h"

namespace regex {
namespace {

enum FrameKind : uint16_t {
  // undo records
  kUndoStart,
  kUndoEnd,
  kUndoLoop,   // slot = depth; a = counter, b = iteration start
  kUndoDepth,  // a = depth
  // a marker: taken up, every way on from that loop state has failed
  kFailMark,   // node = the loop; a = passes done, b = position
  // choice points
  kChoiceAlt,          // node = the next alternative; a = position
  kChoiceRepeatGreedy, // node = the repeat; a = start, b = current end
  kChoiceRepeatLazy,
  kChoiceLoopExit,     // node = the loop; a = position
  kChoiceLoopIterate,
};

bool IsChoice(uint16_t kind) { return kind >= kChoiceAlt; }

// A stack grown beyond this by one search is released before the next.
constexpr size_t kKeptFrames = 64 * 1024;

// The set of failed loop states: kept between searches up to the first
// size, never grown beyond the second (further states are not remembered).
constexpr size_t kKeptFailed = 4 * 1024;
constexpr size_t kMaxFailed = size_t{1} << 20;
constexpr uint64_t kFreeSlot = ~uint64_t{0};

uint64_t FailedKey(uint32_t node, int64_t count) { return uint64_t{node} << 32 | static_cast<uint32_t>(count); }

size_t FailedSlot(uint64_t key, uint64_t pos, size_t mask) {
  uint64_t h = (key ^ (pos * 0x9e3779b97f4a7c15ull)) * 0xff51afd7ed558ccdull;
  return static_cast<size_t>(h ^ (h >> 32)) & mask;
}

}  // namespace

void Matcher::Begin(const Program& program, const MatchTables& tables, const char* subject,
                    size_t length, uint64_t step_budget, size_t stack_bytes) {
  code_ = program.code.data();
  code_size_ = program.code.size();
  groups_ = program.groups;
  backrefs_ = program.backrefs;
  tables_ = &tables;
  s_ = reinterpret_cast<const uint8_t*>(subject);
  len_ = length;
  steps_ = 0;
  budget_ = step_budget;
  max_frames_ = std::max<size_t>(stack_bytes / sizeof(Frame), 1);
  if (stack_.capacity() > kKeptFrames) std::vector<Frame>().swap(stack_);
  if (failed_.size() > kKeptFailed) {
    std::vector<FailedState>().swap(failed_);
    failed_count_ = 0;
  }
}

void Matcher::Step(uint64_t n) {
  steps_ += n;
  if (steps_ > budget_) throw MatchFailure{kErrStepLimit};
}

uint32_t Matcher::Next(uint32_t node) const {
  const int32_t off = ReadI32(code_ + node + 1);
  const int64_t next = static_cast<int64_t>(node) + off;
  if (off == 0 || next <= 0 || static_cast<size_t>(next) >= code_size_) throw MatchFailure{kErrBadPointer};
  return static_cast<uint32_t>(next);
}

void Matcher::Push(uint16_t kind, uint32_t node, uint16_t slot, int64_t a, int64_t b) {
  if (stack_.size() >= max_frames_) throw MatchFailure{kErrBacktrackStack};
  if (stack_.size() == stack_.capacity())
    stack_.reserve(std::min(max_frames_, std::max<size_t>(256, stack_.capacity() * 2)));
  stack_.push_back(Frame{node, kind, slot, a, b});
  if (IsChoice(kind)) {
    ++choices_;
    ++choice_events_;
  }
}

void Matcher::Undo(uint16_t kind, uint16_t slot, int64_t a, int64_t b) {
  if (choices_ != 0) Push(kind, 0, slot, a, b);
}

bool Matcher::AtPairStart(size_t pos) const {
  return tables_->pair_first >= 0 && pos + 1 < len_ && s_[pos] == tables_->pair_first &&
         s_[pos + 1] == tables_->pair_second;
}

bool Matcher::AtLineStart(size_t pos) const {
  if (pos == 0) return true;
  if (pos >= 2 && AtPairStart(pos - 2)) return true;
  return tables_->line_sep[s_[pos - 1]] && !AtPairStart(pos - 1);
}

bool Matcher::AtLineEnd(size_t pos) const {
  if (pos == len_) return true;
  if (AtPairStart(pos)) return true;
  return tables_->line_sep[s_[pos]] && !(pos > 0 && AtPairStart(pos - 1));
}

// A group's text for a back reference: it must have a start and an end
// that is not before the start.
bool Matcher::BackrefText(int group, size_t& from, size_t& length) const {
  if (group < 1 || group > kMaxGroups) return false;
  const int64_t st = start_[group], en = end_[group];
  if (st < 0 || en < st) return false;
  from = static_cast<size_t>(st);
  length = static_cast<size_t>(en - st);
  return true;
}

// Whether the one-character node matches at pos (a back reference: its
// whole text).
bool Matcher::MatchesOne(const uint8_t* node, size_t pos) const {
  const uint8_t* operand = node + kHeaderSize;
  if (node[0] == kBackref || node[0] == kBackrefCi) {
    size_t from = 0, n = 0;
    if (!BackrefText(operand[0], from, n) || len_ - pos < n) return false;
    if (node[0] == kBackref) return std::memcmp(s_ + from, s_ + pos, n) == 0;
    for (size_t k = 0; k < n; ++k) {
      const uint8_t g = s_[from + k], c = s_[pos + k];
      if (c != g && c != tables_->swap[g]) return false;
    }
    return true;
  }
  if (pos >= len_) return false;
  const uint8_t c = s_[pos];
  switch (node[0]) {
    case kAny: return true;
    case kAnyButEol: return !tables_->line_sep[c] && !AtPairStart(pos);
    case kLiteral: return c == operand[4];
    case kLiteralCi: return c == operand[4] || c == tables_->swap[operand[4]];
    case kDigit: return c >= '0' && c <= '9';
    case kNotDigit: return c < '0' || c > '9';
    case kAnyOf3:
    case kNoneOf3: {
      bool member = false;
      for (int k = 0; k < operand[0]; ++k) member |= operand[1 + k] == c;
      return member == (node[0] == kAnyOf3);
    }
    case kAnyOfSet: return operand[c >> 3] & (1u << (c & 7));
    default: throw MatchFailure{kErrRepeatOperand};
  }
}

// Consecutive matches of a one-character node from pos, at most max; unit
// is the characters per match (a back reference's text length). An empty
// back reference text would match forever: it counts min; an unset group
// counts 0.
size_t Matcher::CountRepeats(const uint8_t* node, size_t pos, size_t min, size_t max, size_t& unit) {
  unit = 1;
  const uint8_t* operand = node + kHeaderSize;
  const size_t avail = len_ - pos;
  size_t n = 0;
  switch (node[0]) {
    case kAny:
      n = std::min(max, avail);
      break;
    case kLiteral: {
      const uint8_t ch = operand[4];
      const size_t limit = std::min(max, avail);
      while (n < limit && s_[pos + n] == ch) ++n;
      break;
    }
    case kAnyOfSet: {
      const size_t limit = std::min(max, avail);
      while (n < limit) {
        const uint8_t c = s_[pos + n];
        if (!(operand[c >> 3] & (1u << (c & 7)))) break;
        ++n;
      }
      break;
    }
    case kBackref:
    case kBackrefCi: {
      size_t from = 0;
      if (!BackrefText(operand[0], from, unit)) {
        unit = 0;
        return 0;
      }
      if (unit == 0) return min;
      while (n < max && MatchesOne(node, pos + n * unit)) ++n;
      Step(n * unit);
      return n;
    }
    default: {
      const size_t limit = std::min(max, avail);
      while (n < limit && MatchesOne(node, pos + n)) ++n;
      break;
    }
  }
  Step(n);
  return n;
}

// The first character of a case-sensitive literal that follows, or -1.
int Matcher::NextLiteralChar(uint32_t node) const {
  const uint32_t next = Next(node);
  const uint8_t* p = code_ + next;
  if (p[0] != kLiteral || ReadI32(p + kHeaderSize) <= 0) return -1;
  return p[kHeaderSize + 4];
}

namespace {

struct RepeatShape {
  size_t min, max;
  bool greedy;
  const uint8_t* operand;
};

RepeatShape ShapeOf(const uint8_t* node) {
  const uint8_t* operand = node + kHeaderSize;
  switch (node[0]) {
    case kStar: return {0, kBraceInfinity, true, operand};
    case kStarLazy: return {0, kBraceInfinity, false, operand};
    case kPlus: return {1, kBraceInfinity, true, operand};
    case kPlusLazy: return {1, kBraceInfinity, false, operand};
    default:
      return {static_cast<size_t>(ReadI32(operand)), static_cast<size_t>(ReadI32(operand + 4)),
              node[0] == kBraces, operand + 8};
  }
}

}  // namespace

// Enters a repeat of a one-character node at pos; on success pos is where
// the rest of the pattern continues, and a choice frame remembers the other
// counts still to try.
bool Matcher::EnterRepeat(uint32_t node, size_t& pos) {
  const RepeatShape shape = ShapeOf(code_ + node);
  const int next_char = NextLiteralChar(node);
  auto fits = [&](size_t at) { return next_char < 0 || (at < len_ && s_[at] == next_char); };
  size_t unit = 1;
  if (shape.greedy) {
    size_t i = CountRepeats(shape.operand, pos, shape.min, shape.max, unit);
    if (i < shape.min) return false;
    while (!fits(pos + i * unit)) {
      if (i == shape.min) return false;
      --i;
    }
    if (i > shape.min) Push(kChoiceRepeatGreedy, node, 0, static_cast<int64_t>(pos), static_cast<int64_t>(pos + i * unit));
    pos += i * unit;
    return true;
  }
  size_t i = CountRepeats(shape.operand, pos, shape.min, shape.min, unit);
  if (i < shape.min) return false;
  size_t at = pos + i * unit;
  if (unit != 0) {
    while (!fits(at)) {
      if (i >= shape.max || !MatchesOne(shape.operand, at)) return false;
      ++i;
      at += unit;
      Step(unit);
    }
    if (i < shape.max) Push(kChoiceRepeatLazy, node, 0, static_cast<int64_t>(pos), static_cast<int64_t>(at));
  } else if (!fits(at)) {
    return false;
  }
  pos = at;
  return true;
}

bool Matcher::ResumeRepeat(const Frame& frame, size_t& pos) {
  const uint32_t node = frame.node;
  const RepeatShape shape = ShapeOf(code_ + node);
  const int next_char = NextLiteralChar(node);
  auto fits = [&](size_t at) { return next_char < 0 || (at < len_ && s_[at] == next_char); };
  const size_t base = static_cast<size_t>(frame.a);
  size_t at = static_cast<size_t>(frame.b);
  size_t unit = 1;
  if (shape.operand[0] == kBackref || shape.operand[0] == kBackrefCi) {
    size_t from = 0;
    if (!BackrefText(shape.operand[kHeaderSize], from, unit) || unit == 0) return false;
  }
  size_t i = (at - base) / unit;
  if (shape.greedy) {
    do {
      if (i == shape.min) return false;
      --i;
      at -= unit;
    } while (!fits(at));
    if (i > shape.min) Push(kChoiceRepeatGreedy, node, 0, frame.a, static_cast<int64_t>(at));
  } else {
    do {
      if (i >= shape.max || !MatchesOne(shape.operand, at)) return false;
      ++i;
      at += unit;
      Step(unit);
    } while (!fits(at));
    if (i < shape.max) Push(kChoiceRepeatLazy, node, 0, frame.a, static_cast<int64_t>(at));
  }
  pos = at;
  return true;
}

// Whether the pass that just came out empty would come out alike if run
// again: it took no choice, so the same nodes at the same position take the
// same single way, and no back reference reads what it captured.
bool Matcher::PassRepeatsAlike() const { return !backrefs_ && pass_events_[depth_] == choice_events_; }

// Below the minimum, after an empty pass, one state of an outermost loop
// can be reached along many ways (an empty pass here, a consuming one
// there). Without back references all that follows such a state depends on
// the loop, the passes done and the position alone, so a state whose every
// way on has failed fails at once when reached again.
bool Matcher::MandatoryPassMayMatch(uint32_t node, int64_t count, size_t pos) {
  if (backrefs_ || depth_ != 1) return true;
  if (KnownToFail(node, count, pos)) return false;
  if (choices_ != 0) Push(kFailMark, node, 0, count, static_cast<int64_t>(pos));
  return true;
}

bool Matcher::KnownToFail(uint32_t node, int64_t count, size_t pos) const {
  if (failed_count_ == 0) return false;
  const uint64_t key = FailedKey(node, count);
  const size_t mask = failed_.size() - 1;
  for (size_t i = FailedSlot(key, pos, mask);; i = (i + 1) & mask) {
    const FailedState& s = failed_[i];
    if (s.pos == kFreeSlot) return false;
    if (s.key == key && s.pos == pos) return true;
  }
}

void Matcher::RememberFailed(uint32_t node, int64_t count, size_t pos) {
  if ((failed_count_ + 1) * 2 > failed_.size()) {
    if (failed_.size() >= kMaxFailed) return;
    std::vector<FailedState> grown(std::max<size_t>(256, failed_.size() * 2), FailedState{0, kFreeSlot});
    const size_t mask = grown.size() - 1;
    for (const FailedState& s : failed_) {
      if (s.pos == kFreeSlot) continue;
      size_t i = FailedSlot(s.key, s.pos, mask);
      while (grown[i].pos != kFreeSlot) i = (i + 1) & mask;
      grown[i] = s;
    }
    failed_.swap(grown);
  }
  const uint64_t key = FailedKey(node, count);
  const size_t mask = failed_.size() - 1;
  size_t i = FailedSlot(key, pos, mask);
  for (; failed_[i].pos != kFreeSlot; i = (i + 1) & mask)
    if (failed_[i].key == key && failed_[i].pos == pos) return;
  failed_[i] = FailedState{key, pos};
  ++failed_count_;
}

bool Matcher::Backtrack(uint32_t& node, size_t& pos) {
  while (!stack_.empty()) {
    const Frame f = stack_.back();
    stack_.pop_back();
    switch (f.kind) {
      case kUndoStart: start_[f.slot] = f.a; continue;
      case kUndoEnd: end_[f.slot] = f.a; continue;
      case kUndoLoop: counter_[f.slot] = f.a; iter_start_[f.slot] = f.b; continue;
      case kUndoDepth: depth_ = static_cast<int>(f.a); continue;
      case kFailMark: RememberFailed(f.node, f.a, static_cast<size_t>(f.b)); continue;
      default: break;
    }
    --choices_;
    ++choice_events_;
    Step();
    switch (f.kind) {
      case kChoiceAlt: {
        pos = static_cast<size_t>(f.a);
        const uint32_t next = Next(f.node);
        if (code_[next] == kBranch) Push(kChoiceAlt, next, 0, f.a, 0);
        node = f.node + kHeaderSize;
        return true;
      }
      case kChoiceRepeatGreedy:
      case kChoiceRepeatLazy:
        if (!ResumeRepeat(f, pos)) continue;
        node = Next(f.node);
        return true;
      case kChoiceLoopExit:
        pos = static_cast<size_t>(f.a);
        Undo(kUndoDepth, 0, depth_);
        --depth_;
        node = Next(f.node);
        return true;
      case kChoiceLoopIterate: {
        pos = static_cast<size_t>(f.a);
        Undo(kUndoLoop, static_cast<uint16_t>(depth_), counter_[depth_], iter_start_[depth_]);
        ++counter_[depth_];
        iter_start_[depth_] = f.a;
        node = f.node - static_cast<uint32_t>(ReadI32(code_ + f.node + kHeaderSize + 8));
        return true;
      }
    }
  }
  return false;
}

bool Matcher::Run(size_t start_pos) {
  for (int g = 0; g <= groups_; ++g) start_[g] = end_[g] = -1;
  stack_.clear();
  choices_ = 0;
  depth_ = 0;
  remember_failed_ = false;
  if (failed_count_ != 0) {
    std::fill(failed_.begin(), failed_.end(), FailedState{0, kFreeSlot});
    failed_count_ = 0;
  }
  size_t pos = start_pos;
  uint32_t node = kFirstNode;
  for (;;) {
    Step();
    const uint8_t* p = code_ + node;
    const uint8_t* operand = p + kHeaderSize;
    switch (p[0]) {
      case kEnd:
        match_end_ = pos;
        return true;
      case kBoi:
        if (pos != 0) goto fail;
        break;
      case kEoi:
        if (pos != len_) goto fail;
        break;
      case kAny:
        if (pos >= len_) goto fail;
        ++pos;
        break;
      case kAnyButEol:
        if (pos >= len_ || tables_->line_sep[s_[pos]] || AtPairStart(pos)) goto fail;
        ++pos;
        break;
      case kBranch: {
        const uint32_t next = Next(node);
        if (code_[next] == kBranch) Push(kChoiceAlt, next, 0, static_cast<int64_t>(pos), 0);
        node += kHeaderSize;
        continue;
      }
      case kBack:
      case kNothing:
      case kComment:
        break;
      case kLiteral: {
        const auto n = static_cast<size_t>(ReadI32(operand));
        if (len_ - pos < n || std::memcmp(s_ + pos, operand + 4, n) != 0) goto fail;
        pos += n;
        break;
      }
      case kLiteralCi: {
        const auto n = static_cast<size_t>(ReadI32(operand));
        if (len_ - pos < n) goto fail;
        const uint8_t* lit = operand + 4;
        for (size_t k = 0; k < n; ++k) {
          const uint8_t c = s_[pos + k];
          if (c != lit[k] && c != tables_->swap[lit[k]]) goto fail;
        }
        pos += n;
        break;
      }
      case kDigit:
      case kNotDigit:
      case kAnyOf3:
      case kNoneOf3:
      case kAnyOfSet:
        if (!MatchesOne(p, pos)) goto fail;
        ++pos;
        break;
      case kBackref:
      case kBackrefCi: {
        size_t from = 0, n = 0;
        if (!BackrefText(operand[0], from, n) || !MatchesOne(p, pos)) goto fail;
        pos += n;
        break;
      }
      case kBol:
        if (!AtLineStart(pos)) goto fail;
        break;
      case kEol:
        if (!AtLineEnd(pos)) goto fail;
        break;
      case kBound:
      case kNotBound: {
        const bool before = pos > 0 && tables_->word[s_[pos - 1]];
        const bool after = pos < len_ && tables_->word[s_[pos]];
        if ((before != after) != (p[0] == kBound)) goto fail;
        break;
      }
      case kStar:
      case kStarLazy:
      case kPlus:
      case kPlusLazy:
      case kBraces:
      case kBracesLazy:
        if (!EnterRepeat(node, pos)) goto fail;
        break;
      case kLoopEntry:
        if (depth_ >= kMaxLoopDepth) throw MatchFailure{kErrLoopStack};
        Undo(kUndoDepth, 0, depth_);
        ++depth_;
        Undo(kUndoLoop, static_cast<uint16_t>(depth_), counter_[depth_], iter_start_[depth_]);
        counter_[depth_] = 0;
        iter_start_[depth_] = -1;
        break;
      case kLoop:
      case kLoopLazy: {
        if (depth_ == 0) throw MatchFailure{kErrLoopWithoutEntry};
        const int64_t count = counter_[depth_];
        const int64_t min = ReadI32(operand), max = ReadI32(operand + 4);
        const uint32_t body = node - static_cast<uint32_t>(ReadI32(operand + 8));
        // A pass that consumed nothing would repeat forever from the
        // minimum on: it ends the loop. Below the minimum the next pass may
        // go another way, unless the passes still missing would repeat
        // this one alike: then they count as done.
        const bool empty_pass = count > 0 && iter_start_[depth_] == static_cast<int64_t>(pos);
        const bool done = empty_pass && (count >= min || PassRepeatsAlike());
        if (empty_pass && !done) remember_failed_ = true;
        if (!done && (count < min || (p[0] == kLoop && count < max))) {
          if (count >= min) Push(kChoiceLoopExit, node, 0, static_cast<int64_t>(pos), 0);
          else if (remember_failed_ && !MandatoryPassMayMatch(node, count, pos)) goto fail;
          Undo(kUndoLoop, static_cast<uint16_t>(depth_), count, iter_start_[depth_]);
          counter_[depth_] = count + 1;
          iter_start_[depth_] = static_cast<int64_t>(pos);
          pass_events_[depth_] = choice_events_;
          node = body;
          continue;
        }
        if (!done && p[0] == kLoopLazy && count < max)
          Push(kChoiceLoopIterate, node, 0, static_cast<int64_t>(pos), 0);
        Undo(kUndoDepth, 0, depth_);
        --depth_;
        break;
      }
      default:
        if (IsOpen(p[0])) {
          const int g = p[0] - kOpen + 1;
          Undo(kUndoStart, static_cast<uint16_t>(g), start_[g]);
          start_[g] = static_cast<int64_t>(pos);
        } else if (IsClose(p[0])) {
          const int g = p[0] - kClose + 1;
          Undo(kUndoEnd, static_cast<uint16_t>(g), end_[g]);
          end_[g] = static_cast<int64_t>(pos);
        } else {
          throw MatchFailure{kErrBadOpcode};
        }
        break;
    }
    node = Next(node);
    continue;
  fail:
    if (!Backtrack(node, pos)) return false;
  }
}

}  // namespace regex
