// Recursive-descent parser emitting the node program directly (reg → branch
// → piece → atom). Nodes are linked by relative offsets, so inserting a
// quantifier node in front of an atom moves the atom without fixing it up.
// Recursion depth is bounded by the group limit.
#include "regex/compiler.h"

#include <string>

#include "regex/regex.h"

namespace regex {
namespace {

// Next returns this value for a zero offset, so it also marks the end of every chain.
constexpr uint32_t kNone = 0;  // offset 0 is the signature, never a node
// Eight digits keep a count below 10^8, so the int64 accumulation in ReadBraceNumber stays exact
// until its limit check.
constexpr int kMaxBraceDigits = 8;
// ReadBraceNumber refuses any count equal to or above this value.
constexpr int32_t kMaxBraceValue = 2147483647;

// Used only by AddRange under the r modifier, which widens ranges between these bytes.
const uint8_t kCyrA = 0xC0, kCyrYa = 0xDF, kCyrSmallA = 0xE0, kCyrSmallYa = 0xFF;
const uint8_t kCyrYo = 0xA8, kCyrSmallYo = 0xB8;

// A parsed quantifier; max holds kBraceInfinity for an open upper bound, as for "*", "+" and
// "{2,}".
struct Quantifier {
  char kind = 0;  // '*', '+', '?' or '{'
  int32_t min = 0;
  int32_t max = 0;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Maps a letter of "(?imsx-imsx)", in either case, to its modifier bit; 0 marks a letter that is
// not a modifier.
int ModifierLetterBit(char c) {
  switch (c) {
    case 'i': case 'I': return kModI;
    case 'r': case 'R': return kModR;
    case 's': case 'S': return kModS;
    case 'g': case 'G': return kModG;
    case 'm': case 'M': return kModM;
    case 'x': case 'X': return kModX;
    default: return 0;
  }
}

// Holds the parse position, the current modifiers and the growing code for one pattern; each
// Compiler serves a single Run.
class Compiler {
 public:
  Compiler(std::string_view pattern, const CompileOptions& options)
      : pat_(pattern), opt_(options), mods_(options.modifiers) {}

  Program Run() {
    // The signature occupies offset 0, so no node ever starts there and an offset of 0 can mean
    // "no link".
    code_.push_back(kSignature);
    int flags = 0;
    ParseReg(false, flags);
    Program program;
    program.code = std::move(code_);
    program.groups = groups_;
    program.modifiers = opt_.modifiers;
    program.backrefs = backrefs_;
    // flags are the top-level flags of the whole pattern; AnalyseProgram needs kStarStart from
    // them before it looks for a required literal.
    AnalyseProgram(program, flags, opt_.swap);
    return program;
  }

 private:
  // The error carries the position reached, so an error inside an escape or braces points past the
  // characters already read.
  [[noreturn]] void Fail(int code) const { throw CompileError{code, static_cast<int>(pos_)}; }

  bool AtEnd() const { return pos_ >= pat_.size(); }

  // Under x, blanks and #-comments between syntax elements are skipped.
  void SkipIgnored() {
    // The #-comment runs up to the newline, which the next round then skips as a blank.
    if (!(mods_ & kModX)) return;
    while (pos_ < pat_.size()) {
      const char c = pat_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++pos_;
      } else if (c == '#') {
        while (pos_ < pat_.size() && pat_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  // The next syntactic character, -1 at the end.
  int Peek() {
    SkipIgnored();
    return AtEnd() ? -1 : static_cast<unsigned char>(pat_[pos_]);
  }

  // ---- emission ----

  uint32_t Emit(uint8_t op, size_t operand_size = 0) {
    const size_t at = code_.size();
    // Each node is a header (op byte first, a relative next offset read from byte 1 and left 0
    // until linked) plus its operand; growth past kMaxProgramSize fails before resizing.
    if (at + kHeaderSize + operand_size > kMaxProgramSize) Fail(kErrTooBig);
    code_.resize(at + kHeaderSize + operand_size, 0);
    code_[at] = op;
    return static_cast<uint32_t>(at);
  }

  void EmitBytes(const void* data, size_t n) {
    if (code_.size() + n > kMaxProgramSize) Fail(kErrTooBig);
    const auto* p = static_cast<const uint8_t*>(data);
    code_.insert(code_.end(), p, p + n);
  }

  void EmitI32(int32_t v) {
    uint8_t b[4];
    WriteI32(b, v);
    EmitBytes(b, 4);
  }

  // Puts a node with operand_size zero bytes of operand in front of at.
  void Insert(uint8_t op, uint32_t at, size_t operand_size = 0) {
    if (code_.size() + kHeaderSize + operand_size > kMaxProgramSize) Fail(kErrTooBig);
    // No link needs adjusting: at is the start of the last atom emitted, its internal links are
    // relative and move with it, and the caller links its chain to at only after ParsePiece
    // returns, when the new node sits there.
    code_.insert(code_.begin() + at, kHeaderSize + operand_size, 0);
    code_[at] = op;
  }

  uint32_t Next(uint32_t node) const {
    const int32_t off = ReadI32(&code_[node + 1]);
    // The offset is signed, so kBack and loop links can point backwards.
    return off == 0 ? kNone : static_cast<uint32_t>(static_cast<int64_t>(node) + off);
  }

  // Links the last node of p's chain to target.
  void Tail(uint32_t p, uint32_t target) {
    uint32_t scan = p;
    // Walks the whole chain on each call, so callers keep the latest node (see ParseReg) to keep
    // linking linear.
    for (uint32_t n = Next(scan); n != kNone; n = Next(scan)) scan = n;
    // Example: a chain ending at offset 40 linked to a node at 25 stores -15.
    WriteI32(&code_[scan + 1], static_cast<int32_t>(static_cast<int64_t>(target) - scan));
  }

  // Links the end of a branch's alternative to target.
  void OperandTail(uint32_t p, uint32_t target) {
    // Only a branch has an alternative, which starts right after its header; other nodes are
    // skipped, so a loop over a chain can call this on every node.
    if (p != kNone && code_[p] == kBranch) Tail(p + kHeaderSize, target);
  }

  uint32_t EmitLiteral(std::string_view text) {
    // The operand is a 4-byte length then the bytes as written; under i only the op differs.
    const uint32_t node = Emit((mods_ & kModI) ? kLiteralCi : kLiteral);
    EmitI32(static_cast<int32_t>(text.size()));
    EmitBytes(text.data(), text.size());
    return node;
  }

  // Sets of at most three members use the compact nodes.
  uint32_t EmitSet(CharSet set, bool negate) {
    const int count = set.Count();
    // Compact form: 4 operand bytes, a count then up to three members in ascending order, negation
    // kept in the op; "[^xy]" gives kNoneOf3 with count 2. Larger sets become a bitmap, inverted
    // here for negation.
    if (count <= 3) {
      const uint32_t node = Emit(negate ? kNoneOf3 : kAnyOf3, 4);
      code_[node + kHeaderSize] = static_cast<uint8_t>(count);
      int k = 0;
      for (int c = 0; c < 256; ++c)
        if (set.Has(static_cast<uint8_t>(c))) code_[node + kHeaderSize + 1 + k++] = static_cast<uint8_t>(c);
      return node;
    }
    if (negate) set.Invert();
    const uint32_t node = Emit(kAnyOfSet);
    EmitBytes(set.bits.data(), set.bits.size());
    return node;
  }

  static CharSet SetOf(std::string_view chars) {
    CharSet set;
    for (char c : chars) set.Add(static_cast<uint8_t>(c));
    return set;
  }

  // ---- grammar ----

  uint32_t ParseReg(bool paren, int& flags) {
    // Starts assuming width; any branch without width clears it, while kStarStart from any branch
    // sets it.
    flags = kHasWidth;
    const int saved_mods = mods_;
    uint32_t ret = kNone;
    int group = 0;
    if (paren) {
      // Groups are numbered from 1 in order of their "(" and each uses its own kOpen and kClose
      // op, so their count is capped.
      if (groups_ >= kMaxGroups) Fail(kErrTooManyGroups);
      group = ++groups_;
      ret = Emit(static_cast<uint8_t>(kOpen + group - 1));
    }
    uint32_t last = ret;  // linking to the last node keeps long alternations linear
    for (bool first = true;; first = false) {
      // Peek has already stopped on the "|", past any ignored blanks.
      if (!first) ++pos_;  // the "|"
      int branch_flags = 0;
      const uint32_t br = ParseBranch(branch_flags);
      if (ret == kNone) ret = br; else Tail(last, br);
      last = br;
      if (!(branch_flags & kHasWidth)) flags &= ~kHasWidth;
      flags |= branch_flags & kStarStart;
      if (Peek() != '|') break;
    }
    // The last branch's next link reaches this node and each alternative's own chain is tied to it
    // below, so all alternatives resume at the group's close or the end.
    const uint32_t ender = Emit(paren ? static_cast<uint8_t>(kClose + group - 1) : uint8_t{kEnd});
    Tail(ret, ender);
    // For a group ret is the kOpen node, which is not a branch and is skipped; its next link
    // already leads to the first branch.
    for (uint32_t br = ret; br != kNone; br = Next(br)) OperandTail(br, ender);
    if (paren) {
      if (Peek() != ')') Fail(kErrUnclosedGroup);
      ++pos_;
      mods_ = saved_mods;  // a modifier change ends with its group
    } else if (!AtEnd()) {
      // Branches stop only at the end, "|" or ")", so a leftover ")" here has no matching "(".
      Fail(Peek() == ')' ? kErrUnopenedGroup : kErrJunkOnEnd);
    }
    return ret;
  }

  uint32_t ParseBranch(int& flags) {
    flags = 0;
    // The branch node comes first, so its alternative begins at ret + kHeaderSize with the first
    // piece.
    const uint32_t ret = Emit(kBranch);
    uint32_t chain = kNone;
    for (int c = Peek(); c != -1 && c != '|' && c != ')'; c = Peek()) {
      int piece_flags = 0;
      const uint32_t latest = ParsePiece(piece_flags);
      flags |= piece_flags & kHasWidth;
      // Only the first piece decides kStarStart, whether the branch starts with a quantified
      // piece; width comes from any piece.
      if (chain == kNone) flags |= piece_flags & kStarStart; else Tail(chain, latest);
      chain = latest;
    }
    // An empty alternative, as in "a|" or "()", still needs a node right after the branch header
    // to be its operand.
    if (chain == kNone) Emit(kNothing);
    return ret;
  }

  // Whether a brace quantifier starts at i: "{" digits, then "}" or ","
  // with optional digits and "}".
  bool BraceFormAt(size_t i) const {
    // Examples: "{3}", "{3,}" and "{3,5}" are quantifiers; "{,5}", "{x}" and an unclosed "{3" are
    // not, and their "{" is then a literal.
    if (i >= pat_.size() || pat_[i] != '{') return false;
    size_t j = i + 1;
    const size_t digits_from = j;
    while (j < pat_.size() && IsDigit(pat_[j])) ++j;
    if (j == digits_from || j >= pat_.size()) return false;
    if (pat_[j] == '}') return true;
    if (pat_[j] != ',') return false;
    ++j;
    while (j < pat_.size() && IsDigit(pat_[j])) ++j;
    return j < pat_.size() && pat_[j] == '}';
  }

  bool QuantifierAhead() {
    const int c = Peek();
    return c == '*' || c == '+' || c == '?' || (c == '{' && BraceFormAt(pos_));
  }

  int32_t ReadBraceNumber() {
    int digits = 0;
    int64_t value = 0;
    while (!AtEnd() && IsDigit(pat_[pos_])) {
      // Digits are counted before accumulating, so a ninth digit fails without growing the value.
      if (++digits > kMaxBraceDigits) Fail(kErrBraceTooBig);
      value = value * 10 + (pat_[pos_] - '0');
      ++pos_;
    }
    if (value >= kMaxBraceValue) Fail(kErrBraceTooBig);
    return static_cast<int32_t>(value);
  }

  // Reads a quantifier when one follows; false leaves the position alone.
  bool ReadQuantifier(Quantifier& q) {
    const int c = Peek();
    if (c == '*' || c == '+' || c == '?') {
      ++pos_;
      q.kind = static_cast<char>(c);
      q.min = c == '+' ? 1 : 0;
      q.max = c == '?' ? 1 : kBraceInfinity;
      return true;
    }
    if (c != '{' || !BraceFormAt(pos_)) return false;
    ++pos_;
    q.kind = '{';
    q.min = ReadBraceNumber();
    q.max = q.min;
    // BraceFormAt has checked the shape, so pat_[pos_] is "," or "}" here. Example "{2,}": min 2,
    // max kBraceInfinity; "{5,3}" fails below.
    if (pat_[pos_] == ',') {
      ++pos_;
      q.max = IsDigit(pat_[pos_]) ? ReadBraceNumber() : kBraceInfinity;
    }
    ++pos_;  // "}"
    if (q.max < q.min) Fail(kErrBraceMinAboveMax);
    return true;
  }

  uint32_t ParsePiece(int& flags) {
    int atom_flags = 0;
    uint32_t ret = ParseAtom(atom_flags);
    Quantifier q;
    if (!ReadQuantifier(q)) {
      flags = atom_flags;
      return ret;
    }
    // A "*" or "+" over something that can match empty, such as "(a?)*" or "\b+", is refused; "?"
    // and braces are allowed.
    if (!(atom_flags & kHasWidth) && (q.kind == '*' || q.kind == '+')) Fail(kErrEmptyOperand);
    bool lazy = false;
    if (Peek() == '?') {
      ++pos_;
      lazy = true;
    }
    // Without the g modifier every quantifier is lazy, with or without a trailing "?".
    if (!(mods_ & kModG)) lazy = true;
    // A simple atom matches exactly one character, so it can sit inline in a compact kStar, kPlus
    // or kBraces node; other atoms need branches or a loop.
    const bool simple = atom_flags & kSimple;

    if (q.kind == '?') {
      // An optional piece neither guarantees width nor counts as a star start.
      flags = 0;
      if (!lazy) GreedyOptional(ret);
      else if (simple) InsertBraces(kBracesLazy, ret, 0, 1);
      else MakeLoop(kLoopLazy, ret, 0, 1);
    } else {
      // Example: "x{0,3}" gives only kStarStart, while "x{2,3}" keeps the atom's width because its
      // minimum is above zero.
      flags = kStarStart | ((q.min > 0) ? (atom_flags & kHasWidth) : int{0});
      if (simple) {
        if (q.kind == '*') Insert(lazy ? kStarLazy : kStar, ret);
        else if (q.kind == '+') Insert(lazy ? kPlusLazy : kPlus, ret);
        else InsertBraces(lazy ? kBracesLazy : kBraces, ret, q.min, q.max);
      } else if (q.kind == '*' && !lazy) {
        GreedyStar(ret);
      } else if (q.kind == '+' && !lazy) {
        GreedyPlus(ret);
      } else {
        MakeLoop(lazy ? kLoopLazy : kLoop, ret, q.min, q.max);
      }
    }
    // Checked after a lazy "?" is consumed, so "a**" and "a+{2}" still fail here.
    if (QuantifierAhead()) Fail(kErrNestedQuantifier);
    return ret;
  }

  void InsertBraces(uint8_t op, uint32_t at, int32_t min, int32_t max) {
    // Operand holds min then max; AnalyseProgram reads the atom at kHeaderSize + 8 and treats a
    // zero min as skippable.
    Insert(op, at, 8);
    WriteI32(&code_[at + kHeaderSize], min);
    WriteI32(&code_[at + kHeaderSize + 4], max);
  }

  // x* as (x then back to the branch) | nothing.
  void GreedyStar(uint32_t ret) {
    // After the insert ret is a branch with x at ret + kHeaderSize; x ends in kBack, kBack leads
    // back to ret, and the second branch's alternative is kNothing, where the piece continues.
    Insert(kBranch, ret);
    OperandTail(ret, Emit(kBack));
    OperandTail(ret, ret);
    Tail(ret, Emit(kBranch));
    Tail(ret, Emit(kNothing));
  }

  // x+ as x, then (back to x) | nothing.
  void GreedyPlus(uint32_t ret) {
    // next is a branch after x whose alternative is kBack, emitted right after it and pointing
    // back to x; next's second alternative is kNothing, where matching continues.
    const uint32_t next = Emit(kBranch);
    Tail(ret, next);
    Tail(Emit(kBack), ret);
    Tail(next, Emit(kBranch));
    Tail(ret, Emit(kNothing));
  }

  // x? as x | nothing.
  void GreedyOptional(uint32_t ret) {
    // Both alternatives, x and the second branch's kNothing, end at the same kNothing node.
    Insert(kBranch, ret);
    Tail(ret, Emit(kBranch));
    const uint32_t nothing = Emit(kNothing);
    Tail(ret, nothing);
    OperandTail(ret, nothing);
  }

  // A loop entry in front of the body and the loop node after it; the entry
  // leads straight to the loop node, which runs the body itself.
  void MakeLoop(uint8_t op, uint32_t ret, int32_t min, int32_t max) {
    Insert(kLoopEntry, ret);
    const uint32_t body = ret + kHeaderSize;
    // Operand: min, max, and the distance back from the loop node to the body, which analysis uses
    // to find the body.
    const uint32_t loop = Emit(op, 12);
    WriteI32(&code_[loop + kHeaderSize], min);
    WriteI32(&code_[loop + kHeaderSize + 4], max);
    WriteI32(&code_[loop + kHeaderSize + 8], static_cast<int32_t>(loop - body));
    // The entry's next is the loop node and the body's end also returns to it.
    Tail(ret, loop);
    Tail(body, loop);
  }

  uint32_t ParseAtom(int& flags) {
    flags = 0;
    const int c = Peek();
    switch (c) {
      case '^':
        ++pos_;
        // "^" and "$" are line anchors only when both the m modifier and options.line_mode are
        // set; otherwise they anchor the whole input.
        return Emit(LineMode() ? kBol : kBoi);
      case '$':
        ++pos_;
        return Emit(LineMode() ? kEol : kEoi);
      case '.':
        ++pos_;
        flags = kHasWidth | kSimple;
        return Emit((mods_ & kModS) ? kAny : kAnyButEol);
      case '[':
        ++pos_;
        flags = kHasWidth | kSimple;
        return ParseSet();
      case '(': {
        ++pos_;
        // Only a "?" directly after "(" opens a special group; no blanks are skipped here even
        // under x.
        if (!AtEnd() && pat_[pos_] == '?') return ParseSpecialGroup();
        int sub = 0;
        const uint32_t ret = ParseReg(true, sub);
        // A group passes width and star start up but is never simple, so a quantified group always
        // uses branches or a loop.
        flags = sub & (kHasWidth | kStarStart);
        return ret;
      }
      case -1:
      case '|':
      case ')':
        // Fail never returns, so no case falls into the next.
        Fail(kErrInternalDisaster);  // the branch loop stops before these
      case '?':
      case '+':
      case '*':
        ++pos_;
        Fail(kErrQuantifierFollowsNothing);
      // A "{" not in brace form, such as "{x", starts a literal run.
      case '{':
        if (BraceFormAt(pos_)) {
          ++pos_;
          Fail(kErrQuantifierFollowsNothing);
        }
        return ParseLiteralRun(flags);
      case '\\':
        return ParseEscape(flags);
      default:
        return ParseLiteralRun(flags);
    }
  }

  bool LineMode() const { return (mods_ & kModM) && opt_.line_mode; }

  // "(?#...)" comments and "(?imsx-imsx)" modifier changes; both leave an
  // empty node.
  uint32_t ParseSpecialGroup() {
    ++pos_;  // "?"
    if (!AtEnd() && pat_[pos_] == '#') {
      // The comment ends at the first ")", so it cannot contain one.
      const size_t close = pat_.find(')', pos_);
      if (close == std::string_view::npos) {
        pos_ = pat_.size();
        Fail(kErrUnclosedComment);
      }
      pos_ = close + 1;
      return Emit(kComment);
    }
    // Letters before a "-" switch modifiers on and letters after it off: "(?i-x)" sets i and
    // clears x. The change lasts until the enclosing group closes, or to the end at top level.
    bool on = true;
    int mods = mods_;
    for (;;) {
      if (AtEnd()) Fail(kErrUnclosedGroup);
      const char c = pat_[pos_++];
      if (c == ')') break;
      if (c == '-') {
        on = false;
        continue;
      }
      const int bit = ModifierLetterBit(c);
      if (bit == 0) Fail(kErrBadModifier);
      mods = on ? (mods | bit) : (mods & ~bit);
    }
    mods_ = mods;
    // kComment is an empty node and flags stay 0, so the construct adds no width.
    return Emit(kComment);
  }

  // The character an escape other than a class stands for; pos_ is past
  // the escaped letter.
  uint8_t EscapedChar(char e) {
    switch (e) {
      case 't': return '\t';
      case 'n': return '\n';
      case 'r': return '\r';
      case 'f': return '\f';
      case 'a': return 7;
      case 'e': return 27;
      case 'x': return ParseHex();
      // Any other character stands for itself, so "\." or "\\" is a literal.
      default: return static_cast<uint8_t>(e);
    }
  }

  // "\x" then two hex digits, or hex digits in braces.
  uint8_t ParseHex() {
    if (AtEnd()) Fail(kErrNoHexCode);
    // Braces take any number of hex digits up to "}", leading zeros included ("\x{0041}"), but a
    // value over 255 fails at the digit that exceeds it.
    if (pat_[pos_] == '{') {
      ++pos_;
      int value = 0;
      int digits = 0;
      while (!AtEnd() && pat_[pos_] != '}') {
        const int h = HexValue(pat_[pos_]);
        if (h < 0) Fail(kErrBadHexDigit);
        ++pos_;
        value = value * 16 + h;
        ++digits;
        if (value > 255) Fail(kErrHexTooBig);  // stop before the value can grow further
      }
      // A missing "}" reports a bad hex digit; "\x{}" reports no hex code.
      if (AtEnd()) Fail(kErrBadHexDigit);
      if (digits == 0) Fail(kErrNoHexCode);
      ++pos_;
      return static_cast<uint8_t>(value);
    }
    int value = 0;
    // Without braces exactly two digits are read: "\x4" fails, "\x41z" reads 0x41 and leaves "z".
    for (int k = 0; k < 2; ++k) {
      const int h = AtEnd() ? -1 : HexValue(pat_[pos_]);
      if (h < 0) Fail(kErrBadHexDigit);
      ++pos_;
      value = value * 16 + h;
    }
    return static_cast<uint8_t>(value);
  }

  uint32_t ParseEscape(int& flags) {
    ++pos_;  // "\"
    if (AtEnd()) Fail(kErrTrailingBackslash);
    const char e = pat_[pos_++];
    flags = kHasWidth | kSimple;
    switch (e) {
      case 'd': return Emit(kDigit);
      case 'D': return Emit(kNotDigit);
      // The members of \s and \w come from options.space_chars and options.word_chars.
      case 's': return EmitSet(SetOf(opt_.space_chars), false);
      case 'S': return EmitSet(SetOf(opt_.space_chars), true);
      case 'w': return EmitSet(SetOf(opt_.word_chars), false);
      case 'W': return EmitSet(SetOf(opt_.word_chars), true);
      // Assertions have no width and are not simple, so ParsePiece refuses "\b+".
      case 'b': flags = 0; return Emit(kBound);
      case 'B': flags = 0; return Emit(kNotBound);
      case 'A': flags = 0; return Emit(kBoi);
      case 'Z': flags = 0; return Emit(kEoi);
      default: break;
    }
    // One digit is read: "\12" is a reference to group 1 then a literal "2"; "\0" falls through to
    // a literal "0".
    if (e >= '1' && e <= '9') {
      backrefs_ = true;
      const uint32_t node = Emit((mods_ & kModI) ? kBackrefCi : kBackref, 1);
      code_[node + kHeaderSize] = static_cast<uint8_t>(e - '0');
      return node;
    }
    const char ch = static_cast<char>(EscapedChar(e));
    return EmitLiteral(std::string_view(&ch, 1));
  }

  bool IsMetaAt(size_t i) const {
    // "]", "}" and "-" are not special outside a set, so they join literal runs.
    switch (pat_[i]) {
      case '^': case '$': case '.': case '[': case '(': case ')': case '|':
      case '?': case '+': case '*': case '\\':
        return true;
      case '{':
        return BraceFormAt(i);  // otherwise a literal "{"
      default:
        return false;
    }
  }

  // The longest run of ordinary characters; a quantifier after the run
  // takes its last character, which is then left for a node of its own.
  uint32_t ParseLiteralRun(int& flags) {
    // Example "abc*": the run stops at "ab" because "*" follows "c", which becomes its own
    // one-character piece. The first character is always taken.
    std::string run;
    for (;;) {
      SkipIgnored();
      if (AtEnd() || IsMetaAt(pos_)) break;
      if (!run.empty()) {
        // Looks one character ahead for a quantifier; the position is restored either way.
        const size_t here = pos_;
        ++pos_;
        const bool quantified = QuantifierAhead();
        pos_ = here;
        if (quantified) break;
      }
      run += pat_[pos_++];
    }
    if (run.empty()) Fail(kErrInternalDisaster);
    // Only a one-character run is simple, and the lookahead above ensures any quantifier follows
    // such a run.
    flags = kHasWidth | (run.size() == 1 ? kSimple : 0);
    return EmitLiteral(run);
  }

  // One set member: a character, or (class_set non-empty) a class escape.
  bool ReadSetChar(uint8_t& ch, CharSet& class_set) {
    // A false return means class_set holds the members of \d, \s or \w and ch is left unset.
    if (AtEnd()) Fail(kErrUnmatchedSet);
    const char c = pat_[pos_++];
    if (c != '\\') {
      ch = static_cast<uint8_t>(c);
      return true;
    }
    if (AtEnd()) Fail(kErrSetTrailingBackslash);
    const char e = pat_[pos_++];
    switch (e) {
      case 'd': class_set = SetOf("0123456789"); return false;
      case 's': class_set = SetOf(opt_.space_chars); return false;
      case 'w': class_set = SetOf(opt_.word_chars); return false;
      default: ch = EscapedChar(e); return true;
    }
  }

  void AddRange(CharSet& set, uint8_t lo, uint8_t hi) {
    const bool r = mods_ & kModR;
    // Under r this range would otherwise be reversed and fail; it is read as both whole alphabets
    // instead.
    if (r && lo == kCyrSmallA && hi == kCyrYa) {  // а-Я: both alphabets
      AddRange(set, kCyrA, kCyrYa);
      AddRange(set, kCyrSmallA, kCyrSmallYa);
      return;
    }
    if (hi < lo) Fail(kErrBadRange);
    for (int c = lo; c <= hi; ++c) set.Add(static_cast<uint8_t>(c));
    // Under r, full lowercase and uppercase ranges also gain kCyrSmallYo and kCyrYo, which lie
    // outside those byte runs.
    if (r && lo == kCyrSmallA && hi == kCyrSmallYa) set.Add(kCyrSmallYo);
    if (r && lo == kCyrA && hi == kCyrYa) set.Add(kCyrYo);
  }

  uint32_t ParseSet() {
    CharSet set;
    bool negate = false;
    // A leading "^" negates; negation is applied after case folding, in EmitSet.
    if (!AtEnd() && pat_[pos_] == '^') {
      negate = true;
      ++pos_;
    }
    // A "]" right after "[" or "[^" is a member, so "[]a]" holds "]" and "a".
    if (!AtEnd() && pat_[pos_] == ']') {
      set.Add(']');
      ++pos_;
    }
    for (;;) {
      if (AtEnd()) Fail(kErrUnmatchedSet);
      if (pat_[pos_] == ']') {
        ++pos_;
        break;
      }
      uint8_t lo = 0;
      CharSet cls;
      if (!ReadSetChar(lo, cls)) {
        for (int c = 0; c < 256; ++c)
          if (cls.Has(static_cast<uint8_t>(c))) set.Add(static_cast<uint8_t>(c));
        continue;
      }
      // A "-" makes a range only when another character follows it that is not "]": "[a-]" holds
      // "a" and "-".
      const bool range = pos_ + 1 < pat_.size() && pat_[pos_] == '-' && pat_[pos_ + 1] != ']';
      if (!range) {
        set.Add(lo);
        continue;
      }
      ++pos_;  // "-"
      uint8_t hi = 0;
      if (!ReadSetChar(hi, cls)) {  // "a-\d": the minus and the class are members
        set.Add(lo);
        set.Add('-');
        for (int c = 0; c < 256; ++c)
          if (cls.Has(static_cast<uint8_t>(c))) set.Add(static_cast<uint8_t>(c));
        continue;
      }
      AddRange(set, lo, hi);
    }
    // Under i each member's partner from options.swap is added, so "[a-c]" also holds the partners
    // of a, b and c.
    if (mods_ & kModI) {
      CharSet swapped = set;
      for (int c = 0; c < 256; ++c)
        if (set.Has(static_cast<uint8_t>(c))) swapped.Add(opt_.swap[c]);
      set = swapped;
    }
    return EmitSet(set, negate);
  }

  // pat_ and opt_ are borrowed and must outlive the Compiler; mods_ is the live modifier set that
  // "(?...)" changes and each group close restores, while opt_.modifiers is what the program
  // records.
  std::string_view pat_;
  const CompileOptions& opt_;
  int mods_;
  size_t pos_ = 0;
  int groups_ = 0;
  bool backrefs_ = false;
  std::vector<uint8_t> code_;
};

}  // namespace

// Compiles in one pass; a malformed pattern throws CompileError with its code and position instead
// of returning a program.
Program CompileProgram(std::string_view pattern, const CompileOptions& options) {
  return Compiler(pattern, options).Run();
}

}  // namespace regex
