// TRegex's interface: properties, compilation on demand, and the search
// loop with its shortcuts (required literal, anchoring, start character,
// first-character set) in front of the matcher.
#include "regex/regex.h"

#include <cstring>
#include <string_view>

#include "platform/rtl/text.h"
#include "regex/compiler.h"

namespace regex {
namespace {

// The r, s and g modifiers are on by default, and i, m and x are off. By ModifierBit this is 2 | 4
// | 8 = 14, which DefaultsAndModifierIndexes reads back through Modifier(2..4).
constexpr int kDefaultModifiers = kModR | kModS | kModG;
constexpr char kDefaultSpaces[] = " \t\n\r\f";
constexpr char kDefaultWordChars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
constexpr char kDefaultLineBreaks[] = "\r\n";
// CR then LF is the default paired separator: two different characters, as SetLinePairedSeparator
// requires.
constexpr char kDefaultPair[] = "\r\n";

// A copy up to the first NUL, as the text properties have always been held.
std::string_view UpToNul(std::string_view text) {
  // Everything from the first NUL on is dropped, so "ab\0c" is treated as "ab" and a text without
  // a NUL is kept whole.
  const size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

}  // namespace

// For each byte value, swap_ holds its code-page upper case or, when that changes nothing, its
// lower case. So 'a' gives 'A', 'Q' gives 'q', and '1' stays '1'. The word table is built from the
// default word characters.
TRegex::TRegex()
    : modifiers_(kDefaultModifiers),
      space_chars_(kDefaultSpaces),
      line_break_chars_(kDefaultLineBreaks),
      paired_separator_(kDefaultPair) {
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const char up = rtl::AnsiUpperChar(ch);
    swap_[c] = static_cast<uint8_t>(up != ch ? up : rtl::AnsiLowerChar(ch));
  }
  SetWordCharacters(kDefaultWordChars);
  // A bound of -1 marks a group that took no part. Group() rejects such a group because its start
  // is below 0.
  for (int g = 0; g <= kMaxGroups; ++g) starts_[g] = ends_[g] = -1;
}

void TRegex::Discard() {
  // An empty program with compiled_ false makes the next PrepareProgram compile again.
  program_ = Program();
  compiled_ = false;
}

void TRegex::SetExpression(std::string_view text) {
  text = UpToNul(text);
  // The comparison is made after the cut at NUL, so setting "ab\0x" over a compiled "ab" keeps the
  // program.
  if (text == expression_ && compiled_) return;
  expression_.assign(text);
  Discard();
}

bool TRegex::Modifier(int index) const {
  // Index n maps to bit n-1, so 4 gives 8 = kModG. Any index outside 1..6 reads as false instead
  // of raising.
  return index >= 1 && index <= 6 && (modifiers_ & (1 << (index - 1)));
}

void TRegex::SetModifier(int index, bool on) {
  // Fail never returns, so an index out of range never reaches the shift.
  if (index < 1 || index > 6) Fail(kErrModifierIndex);
  const int bit = 1 << (index - 1);
  modifiers_ = on ? (modifiers_ | bit) : (modifiers_ & ~bit);
}

// A '-' turns every later letter off, so "i-g" sets bit 1 and clears bit 8. The letters are
// applied to a copy, so an unknown letter raises 127 and leaves modifiers_ untouched. No Discard
// is needed here, because PrepareProgram compares the modifiers the program was compiled with.
void TRegex::SetModifiers(std::string_view letters) {
  static constexpr std::string_view kLetters = "irsgmx";
  bool on = true;
  int mods = modifiers_;
  for (char c : letters) {
    if (c == '-') {
      on = false;
      continue;
    }
    // Only ASCII capitals are folded, which lets "I" stand for "i".
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const size_t index = kLetters.find(lower);
    if (index == std::string_view::npos) Fail(kErrBadModifier);
    const int bit = 1 << index;
    mods = on ? (mods | bit) : (mods & ~bit);
  }
  modifiers_ = mods;
}

void TRegex::SetWordCharacters(std::string_view chars) {
  word_chars_ = chars;
  for (auto& w : word_) w = false;
  // The whole 256-entry table is rebuilt, so a character dropped from the list stops being a word
  // character.
  for (char c : chars) word_[static_cast<uint8_t>(c)] = true;
}

void TRegex::SetLinePairedSeparator(std::string_view pair) {
  // An empty pair turns pairing off. Otherwise it must be exactly two different bytes, so "\r",
  // "aa" and "abc" all raise 128. The getter test shows the old value is kept.
  if (!pair.empty() && (pair.size() != 2 || pair[0] == pair[1])) Fail(kErrBadPairedSeparator);
  // Setting the same pair again keeps the compiled program.
  if (pair == paired_separator_) return;
  paired_separator_ = pair;
  Discard();
}

void TRegex::Compile() {
  if (expression_.empty()) Fail(kErrNoExpression);
  CompileOptions options;
  options.modifiers = modifiers_;
  options.space_chars = space_chars_;
  options.word_chars = word_chars_;
  // Line mode is on when either line breaks or a paired separator are set.
  options.line_mode = !line_break_chars_.empty() || !paired_separator_.empty();
  options.swap = swap_;
  try {
    program_ = CompileProgram(expression_, options);
    compiled_ = true;
  } catch (const CompileError& e) {
    // The program is dropped first, so a failed pattern is compiled again at every later search.
    Discard();
    compile_pos_ = e.position;
    // compile_pos_ holds the error position only while Fail builds its exception. It is reset to 0
    // as the error passes through, so errors raised outside compilation report position 0.
    try {
      Fail(e.code);
    } catch (...) {
      compile_pos_ = 0;
      throw;
    }
  }
}

void TRegex::PrepareProgram() {
  // A program compiled under other modifiers is stale. For example, turning i on after an Exec
  // forces a recompile.
  if (compiled_ && program_.modifiers != modifiers_) Discard();
  if (!compiled_) Compile();
  if (program_.code.empty() || program_.code[0] != kSignature) Fail(kErrCorruptedProgram);
}

const std::string& TRegex::InputString() {
  if (!has_input_) Fail(kErrNoInputString);
  return input_;
}

void TRegex::SetInputString(std::string_view text) {
  // The groups are cleared before the subject is replaced, so no bounds from the old subject
  // survive.
  for (int g = 0; g <= kMaxGroups; ++g) starts_[g] = ends_[g] = -1;
  input_.assign(UpToNul(text));
  has_input_ = true;
}

bool TRegex::Exec(std::string_view text) {
  SetInputString(text);
  // Offset 1 is the first character of the subject.
  return ExecPos(1);
}

bool TRegex::ExecPos(int64_t offset) {
  // Compilation errors come before the input and offset checks.
  PrepareProgram();
  if (!has_input_) Fail(kErrNoInput);
  if (offset <= 0) Fail(kErrBadOffset);
  for (int g = 0; g <= kMaxGroups; ++g) starts_[g] = ends_[g] = -1;
  const size_t len = input_.size();
  // With a subject of length 3, offset 4 gives from = 3, an empty tail, while offset 5 returns
  // false. At from = len, only an anchored pattern gets a Run.
  if (static_cast<uint64_t>(offset) > len + 1) return false;
  const size_t from = static_cast<size_t>(offset - 1);
  const char* s = input_.data();

  // If the required literal is missing from the tail, no Run can succeed, so the search ends
  // without touching the matcher.
  const std::string& required = program_.required;
  if (!required.empty() && std::string_view(s + from, len - from).find(required) == std::string_view::npos)
    return false;

  MatchTables tables;
  tables.swap = swap_;
  tables.word = word_;
  for (char c : line_break_chars_) tables.line_sep[static_cast<uint8_t>(c)] = true;
  if (paired_separator_.size() == 2) {
    tables.pair_first = static_cast<uint8_t>(paired_separator_[0]);
    tables.pair_second = static_cast<uint8_t>(paired_separator_[1]);
  }
  // The default budget grows with the subject: a 1000-character subject gets 10,000,000 + 100 ×
  // 1000 = 10,100,000 steps. Begin shares this budget and the stack cap over all Runs of this
  // call.
  const uint64_t budget = step_limit_ != 0 ? step_limit_ : kDefaultStepBase + kDefaultStepsPerChar * len;
  matcher_.Begin(program_, tables, s, len, budget, backtrack_limit_);

  // Groups beyond the pattern's count keep the -1 set above.
  auto found = [&](size_t p) {
    starts_[0] = static_cast<int64_t>(p);
    ends_[0] = static_cast<int64_t>(matcher_.MatchEnd());
    for (int g = 1; g <= program_.groups; ++g) {
      starts_[g] = matcher_.Start(g);
      ends_[g] = matcher_.End(g);
    }
    return true;
  };
  try {
    // An anchored pattern gets exactly one attempt, at from.
    if (program_.anchored) return matcher_.Run(from) && found(from);
    if (program_.start_char >= 0) {
      const char ch = static_cast<char>(program_.start_char);
      for (size_t p = from; p < len;) {
        // memchr jumps between occurrences of the start character. The ++p resumes the scan after
        // a failed start.
        const void* hit = std::memchr(s + p, ch, len - p);
        if (hit == nullptr) break;
        p = static_cast<size_t>(static_cast<const char*>(hit) - s);
        if (matcher_.Run(p)) return found(p);
        ++p;
      }
      return false;
    }
    const bool* first = program_.first;
    // Only positions whose byte is in the first set are tried, and never position len. This is why
    // an empty match at the end is never found.
    for (size_t p = from; p < len; ++p) {
      if (first[static_cast<uint8_t>(s[p])] && matcher_.Run(p)) return found(p);
    }
    return false;
  } catch (const MatchFailure& failure) {
    Fail(failure.code);
  }
}

bool TRegex::Group(int index, int64_t& start, int64_t& end) const {
  if (index < 0 || index > kMaxGroups || !has_input_) return false;
  start = starts_[index];
  end = ends_[index];
  // Bounds are valid only when 0 <= start <= end <= the subject length.
  return start >= 0 && end >= start && static_cast<uint64_t>(end) <= input_.size();
}

std::string TRegex::MatchText(int index) const {
  int64_t start = 0, end = 0;
  if (!Group(index, start, end)) return {};
  return input_.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

int64_t TRegex::MatchPos(int index) const {
  int64_t start = 0, end = 0;
  // The 0-based start becomes 1-based: a group at index 1 reports 2.
  return Group(index, start, end) ? start + 1 : -1;
}

int64_t TRegex::MatchLen(int index) const {
  int64_t start = 0, end = 0;
  return Group(index, start, end) ? end - start : -1;
}

}  // namespace regex
