/*
 * Turns page or script text into tokens with a table-driven state machine, one machine per
 * tokenizer mode, built once and shared. StateBuilder fills each state's row of the dispatch table
 * so that every byte picks exactly one transition. That transition may consume the byte into
 * buffer_, skip it, only look at it, or report an error; its action then turns the buffered text
 * into the token's type, text or value. In the HTML modes the machine starts outside the script
 * and returns the page text as ttHtml tokens between script parts; in tmNormal it starts inside
 * the script. NextToken drives the machine one token per call, with ScanHtmlRun and RepeatStep
 * taking long runs in bulk, while ReadCurrent and IsNextToken give the parser one token of
 * lookahead.
 */
#include "pagescript/pgtokenizer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <bitset>
#include <charconv>
#include <vector>


namespace pgs {
namespace {

using CharSet = std::bitset<256>;

// Error reports the transition's message. Consume advances past the byte and appends it to
// buffer_. Seek advances without buffering. Check advances nothing, so the next state looks at the
// same byte again.
enum class Kind : uint8_t { Error, Check, Seek, Consume };

// One step of a state. start marks where the token begins, but only the first start step of a
// token counts. final ends NextToken after this step. A nonzero action runs RunAction on what is
// buffered.
struct Transition {
  Kind kind = Kind::Error;
  uint8_t next = 0;
  bool start = false;
  bool final = false;
  uint8_t action = 0;
  const char* message = nullptr;
};

// States 0 to 4 read the page text around the script; state 5 is the script's resting state
// between tokens.
constexpr int kStateCount = 32;

// The machine for one mode: its transitions and, per state and character,
// the transition that the state's test order picks.
struct ModeMachine {
  std::vector<Transition> transitions;
  // Each entry is an index into transitions stored in a byte, so one mode's machine may hold at
  // most 256 transitions.
  std::array<std::array<uint8_t, 256>, kStateCount> dispatch{};
};

// Uses the view's length, so a set can hold NUL when the view is given an explicit size, as ws and
// nul are.
CharSet Chars(std::string_view s) {
  CharSet set;
  for (unsigned char c : s) set.set(c);
  return set;
}

CharSet Range(char from, char to) {
  CharSet set;
  for (int c = static_cast<unsigned char>(from); c <= static_cast<unsigned char>(to); ++c) set.set(c);
  return set;
}

// Builds one state's transitions in test order into the dispatch table.
class StateBuilder {
 public:
  StateBuilder(ModeMachine& m, int state) : m_(m), state_(state) { covered_.reset(); }

  // Earlier calls win: only bytes that no earlier call for this state covered are pointed at the
  // new transition. For example, in state 5 the "]" step claims "]" before the "(),;[]}" step, so
  // "]" goes to state 19 and the later set only gets the rest.
  StateBuilder& On(Kind kind, const CharSet& set, int next, const char* opts = "", int action = 0) {
    Transition t = Make(kind, next, opts, action, nullptr);
    uint8_t index = Add(t);
    CharSet fresh = set & ~covered_;
    for (int c = 0; c < 256; ++c)
      if (fresh.test(c)) m_.dispatch[state_][c] = index;
    covered_ |= set;
    return *this;
  }

  void Else(Kind kind, int next, const char* opts = "", int action = 0) {
    Finish(Make(kind, next, opts, action, nullptr));
  }
  void ElseError(const char* message) { Finish(Make(Kind::Error, 0, "", 0, message)); }

 private:
  // opts is read letter by letter: "s" sets start and "f" sets final; other letters are ignored.
  static Transition Make(Kind kind, int next, std::string_view opts, int action, const char* message) {
    Transition t;
    t.kind = kind;
    t.next = static_cast<uint8_t>(next);
    t.start = opts.find('s') != std::string_view::npos;
    t.final = opts.find('f') != std::string_view::npos;
    t.action = static_cast<uint8_t>(action);
    t.message = message;
    return t;
  }
  uint8_t Add(const Transition& t) {
    m_.transitions.push_back(t);
    return static_cast<uint8_t>(m_.transitions.size() - 1);
  }
  void Finish(const Transition& t) {
    uint8_t index = Add(t);
    for (int c = 0; c < 256; ++c)
      if (!covered_.test(c)) m_.dispatch[state_][c] = index;
    covered_.set();
  }

  ModeMachine& m_;
  int state_;
  CharSet covered_;
};

constexpr Kind C = Kind::Consume, S = Kind::Seek, K = Kind::Check;

ModeMachine BuildMachine(TTokenizerMode mode) {
  // NUL counts as blank, so the tail's NUL ends a name or number just as a space does.
  const CharSet ws = Chars(std::string_view("\0\t\n\r ", 5));
  const CharSet letter = Range('A', 'Z') | Range('a', 'z') | Chars("_");
  const CharSet digit = Range('0', '9');
  const CharSet hex = digit | Range('A', 'F') | Range('a', 'f');
  const CharSet namechar = letter | digit;
  const CharSet delim = ws | Chars("%()*+,-/:;<=>[]}");
  // What may follow a lone ":", ">" or "<" for it to stand alone as an operator; any other byte is
  // reported as a missing "=" or ">".
  const CharSet opfollow = ws | Chars("#$%'()*+,-/:;<=>[]_}") | digit | Range('A', 'Z') | Range('a', 'z');
  // Any byte but CR and quote, so a string cannot run past a line end. Since every text is
  // followed by a CR, an unterminated string at the very end still gets the end-of-line error.
  const CharSet strchar = ~Chars("\r'");
  const CharSet nul = Chars(std::string_view("\0", 1));
  const CharSet quote = Chars("'");
  // The mode-dependent sets.
  const CharSet pct = mode == tmHtmlASP ? Chars("%") : CharSet();
  // In modes without them these sets are empty, so steps built from them match no byte. In
  // tmNormal, for instance, "%" in the script falls to "Invalid character".
  const CharSet bang = mode == tmHtmlComment ? Chars("!") : CharSet();
  const CharSet dash2 = mode == tmHtmlComment ? Chars("-") : CharSet();

  ModeMachine m;
  // A StateBuilder remembers the bytes its state already covers, so all of one state's steps are
  // chained on a single builder (kept in a variable where the chain is split), never on a second
  // state() call.
  auto state = [&m](int s) { return StateBuilder(m, s); };

  // Page text: every byte but "<" and NUL is kept, and NUL ends the page as a final ttHtml token.
  // A "<" is buffered. From state 1 it either opens the script ("<%" in tmHtmlASP, or "<!--"
  // through states 3 and 4 in tmHtmlComment), emitting the page text so far, or falls back to page
  // text.
  state(0).On(C, ~(nul | Chars("<")), 0, "s").On(C, Chars("<"), 1).On(C, nul, 0, "f", 2);
  auto s1 = state(1);
  s1.On(C, pct, 2, "f", 2).On(C, bang, 3);
  s1.Else(C, 0);
  // Just inside the script, "=" makes a ttOutput token positioned at the "="; any other byte is
  // read again as script in state 5.
  state(2).On(C, Chars("="), 5, "sf", 3).Else(K, 5);
  state(3).On(C, Chars("-"), 4).Else(K, 0);
  state(4).On(C, Chars("-"), 2, "f", 2).Else(K, 0);
  auto s5 = state(5);
  s5.On(S, ws, 5)
      .On(C, letter, 17, "s")
      .On(C, digit, 20, "s")
      .On(S, quote, 27, "s")
      .On(S, Chars("#"), 13, "s")
      .On(C, Chars(":"), 29, "s")
      .On(C, Chars("*+-="), 5, "sf", 4)
      .On(C, Chars("]"), 19, "sf", 4)
      .On(C, Chars("(),;[]}"), 5, "sf", 4)
      .On(C, Chars("/"), 10, "s")
      .On(C, Chars("<"), 31, "s")
      .On(C, Chars(">"), 30, "s")
      .On(S, Chars("{"), 7)
      .On(C, Chars("$"), 25, "s")
      .On(C, pct, 6, "s")
      // The empty member token after ")" starts at its ".", so a message
      // about it points there rather than nowhere.
      .On(S, Chars("."), 18, "sf", 5);
  s5.ElseError("Invalid character");
  state(6).On(C, Chars(">"), 0).ElseError("> expected");
  // In a "{" comment, "{$" yields a "$" token (ttSwitch) followed by a name read from state 9;
  // otherwise everything up to "}" is skipped.
  state(7).On(S, Chars("}"), 5, "", 1).On(C, Chars("$"), 9, "sf", 4).Else(S, 8);
  state(8).On(S, Chars("}"), 5, "", 1).Else(S, 8);
  state(9).On(C, letter, 17, "s").ElseError("Name of compiler switch expected");
  // A second "/" starts a line comment that runs up to a CR or NUL. In tmHtmlComment, "/--" must
  // be followed by ">" in state 6 and leaves the script. Otherwise the "/" is the division
  // operator.
  state(10).On(S, Chars("/"), 11).On(C, dash2, 12).Else(K, 5, "f", 4);
  state(11).On(S, nul | Chars("\r"), 5, "", 1).Else(S, 11);
  state(12).On(C, Chars("-"), 6).ElseError("Invalid character");
  // A "#" character code takes decimal digits in state 14, or "$" and hex digits in states 15 and
  // 16. A following quote or "#" continues the same string token; a delimiter ends it.
  state(13).On(C, digit, 14).On(C, Chars("$"), 15).ElseError("Number expected");
  state(14).On(C, digit, 14).On(K, quote, 5, "", 9).On(K, Chars("#"), 5, "", 9).On(K, delim, 5, "f", 9)
      .ElseError("Invalid character");
  state(15).On(C, hex, 16).ElseError("Hexadecimal digit expected");
  state(16).On(C, hex, 16).On(K, quote, 5, "", 10).On(K, Chars("#"), 5, "", 10).On(K, delim, 5, "f", 10)
      .ElseError("Hexadecimal digit expected");
  // A name. A "." after it ends the name, and the text after the "." is read as member tokens in
  // state 18.
  state(17).On(C, namechar, 17).On(S, Chars("."), 18, "f", 4).On(K, delim, 5, "f", 4)
      .ElseError("Invalid character");
  // An empty member ("a." at a delimiter, "a..b") starts where it ends.
  state(18).On(C, namechar, 18, "s").On(S, Chars("."), 18, "sf", 5).On(K, delim, 5, "sf", 5)
      .ElseError("Invalid character");
  state(19).On(S, Chars("."), 18).Else(K, 5);
  // Digits stay an integer until "." or an exponent makes them a float. For example, "1.5E-3"
  // passes through states 20, 21, 22, 23 and 24, then ends at the delimiter with action 8.
  state(20).On(C, digit, 20).On(C, Chars("."), 21).On(C, Chars("Ee"), 22).On(K, delim, 5, "f", 7)
      .ElseError("Number, point or exponent expected");
  state(21).On(C, digit, 21).On(C, Chars("Ee"), 22).On(K, delim, 5, "f", 8)
      .ElseError("Number or exponent expected");
  state(22).On(C, Chars("+-"), 23).On(C, digit, 24).ElseError("Number or minus expected");
  state(23).On(C, digit, 24).ElseError("Number expected");
  state(24).On(C, digit, 24).On(K, delim, 5, "f", 8).ElseError("Number expected");
  state(25).On(C, hex, 26).ElseError("Hexadecimal digit expected");
  state(26).On(C, hex, 26).On(K, delim, 5, "f", 6).ElseError("Hexadecimal digit expected");
  // A string body. A quote moves to state 28, where a second quote puts one quote into the text
  // and continues, so 'it''s' reads as it's.
  state(27).On(C, strchar, 27).On(S, quote, 28).ElseError("End of string constant not found (end of line)");
  state(28).On(C, quote, 27).On(K, Chars("#"), 5, "", 11).On(K, delim, 5, "f", 11)
      .ElseError("Invalid character");
  // ":" or ">" followed by "=" makes a two-byte operator, and "<" also pairs with ">". Followed by
  // an opfollow byte, the operator stands alone and that byte is read again in state 5.
  state(29).On(C, Chars("="), 5, "f", 4).On(K, opfollow, 5, "f", 4).ElseError("\"=\" expected.");
  state(30).On(C, Chars("="), 5, "f", 4).On(K, opfollow, 5, "f", 4).ElseError("\"=\" expected.");
  state(31).On(C, Chars("="), 5, "f", 4).On(C, Chars(">"), 5, "f", 4).On(K, opfollow, 5, "f", 4)
      .ElseError("\">\" or \"=\" expected");
  return m;
}

// Built on first use, then only read, by every scanner of every thread.
const ModeMachine& Machine(TTokenizerMode mode) {
  // The array's order must match the enumerators' values, since Machine indexes it by mode.
  static const std::array<ModeMachine, 3> machines = {BuildMachine(tmNormal), BuildMachine(tmHtmlASP),
                                                      BuildMachine(tmHtmlComment)};
  return machines[mode];
}

struct Keyword {
  std::string_view text;
  TTokenType type;
};

// Texts are upper case because lookups compare an upper-cased copy; the one-byte entries also fill
// KeywordIndex::single.
constexpr Keyword kKeywords[] = {
    {"SCRIPT", ttScript}, {"CONST", ttConst},   {"BEGIN", ttBegin},       {"END", ttEnd},
    {"$", ttSwitch},      {"IF", ttIf},         {"THEN", ttThen},         {"ELSE", ttElse},
    {"WHILE", ttWhile},   {"REPEAT", ttRepeat}, {"UNTIL", ttUntil},       {"FOR", ttFor},
    {"TO", ttTo},         {"DOWNTO", ttDownto}, {"DO", ttDo},             {"TRUE", ttTrue},
    {"FALSE", ttFalse},   {"AND", ttAnd},       {"OR", ttOr},             {"XOR", ttXor},
    {"DIV", ttDiv},       {"MOD", ttMod},       {"NOT", ttNot},           {"+", ttPlus},
    {"-", ttMinus},       {"*", ttStar},        {"/", ttSlash},           {"=", ttEqual},
    {"<>", ttNotEqual},   {">", ttGreater},     {">=", ttGreaterEqual},   {"<", ttLess},
    {"<=", ttLessEqual},  {";", ttSemicolon},   {",", ttComma},           {":", ttColon},
    {":=", ttAssign},     {"(", ttOpenParen},   {")", ttCloseParen},      {"[", ttOpenBracket},
    {"]", ttCloseBracket}, {"}", ttCloseBrace}, {"VAR", ttVar},           {"FUNC", ttFunc},
    {"OPEN", ttOpen},     {"INTEGER", ttIntegerType}, {"FLOAT", ttFloatType}, {"STRING", ttStringType},
    {"BOOLEAN", ttBooleanType}, {"ADD", ttAdd}, {"MULT", ttMult},         {"ARRAY", ttArray},
    {"VOID", ttVoid},     {"ALL", ttAll},
};

// Keywords are at most 7 bytes; compare in an upper-cased stack copy.
constexpr size_t kLongestKeyword = 7;

// Assumes a hex digit: any byte that is not a decimal digit or "A" to "F" is read as "a" to "f".
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

// "$" and hex digits; false past 32 bits.
bool ParseHex(std::string_view buffer, uint32_t& value) {
  // "$FFFFFFFF" fits, "$100000000" fails at its ninth digit, and "$" alone gives false.
  uint64_t v = 0;
  for (char c : buffer.substr(1)) {
    v = v * 16 + static_cast<uint64_t>(HexDigit(c));
    if (v > 0xFFFFFFFFu) return false;
  }
  value = static_cast<uint32_t>(v);
  return buffer.size() > 1;
}

// Checking after every digit keeps v at or below limit before the next multiply, so nothing
// overflows. With limit INT32_MAX, "2147483648" fails at its last digit; an empty buffer gives
// false.
bool ParseDecimal(std::string_view buffer, int64_t limit, int64_t& value) {
  int64_t v = 0;
  for (char c : buffer) {
    v = v * 10 + (c - '0');
    if (v > limit) return false;
  }
  value = v;
  return !buffer.empty();
}

// A float literal read with "." as the separator; false when it does not
// fit a double (underflow reads as zero).
bool ParseFloat(std::string_view buffer, double& value) {
  auto res = std::from_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general);
  if (res.ec == std::errc() && res.ptr == buffer.data() + buffer.size()) return true;
  // Only a range error is looked at further. "1E-400" reads as 0, and so does a literal without
  // exponent whose first nonzero digit comes after the point (a float token without exponent
  // always has a point). "1E400", or an integer part too large, stays false.
  if (res.ec != std::errc::result_out_of_range) return false;
  size_t e = buffer.find_first_of("Ee");
  bool negative_exponent = e != std::string_view::npos && e + 1 < buffer.size() && buffer[e + 1] == '-';
  bool tiny_mantissa = buffer.find_first_of("123456789") > buffer.find('.');
  if (negative_exponent || (e == std::string_view::npos && tiny_mantissa)) {
    value = 0.0;
    return true;
  }
  return false;
}

// The keywords grouped by their first character, built once, with a mask of
// the lengths each group has (most names are no keyword, and the mask tells
// so without comparing) and the type of every one-character text (the
// operators and separators).
struct KeywordIndex {
  std::array<std::vector<Keyword>, 256> by_first;
  std::array<uint8_t, 256> lengths{};
  std::array<TTokenType, 256> single;
  KeywordIndex() {
    single.fill(ttName);
    for (const Keyword& k : kKeywords) {
      const auto first = static_cast<unsigned char>(k.text[0]);
      by_first[first].push_back(k);
      // Bit n is set when the group has a keyword of n characters; with at most 7 characters the
      // bit fits the byte.
      lengths[first] = static_cast<uint8_t>(lengths[first] | (1u << k.text.size()));
      if (k.text.size() == 1) single[first] = k.type;
    }
  }
};

char UpAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A name in upper case, written into the token's own text (no temporary).
void AssignUpper(std::string& to, std::string_view name) {
  to.assign(name);
  for (char& c : to) c = UpAscii(c);
}

}  // namespace

TTokenType TTokenizer::LookupKeyword(std::string_view text) {
  if (text.empty() || text.size() > kLongestKeyword) return ttName;
  static const KeywordIndex index;
  // No keyword of one character is a letter: no case to fold.
  if (text.size() == 1) return index.single[static_cast<unsigned char>(text[0])];
  // For example, "Counter" has 7 characters but the only "C" keyword, CONST, has 5, so it is a
  // name without any comparison. "end" passes the mask and is compared as "END".
  if (!((index.lengths[static_cast<unsigned char>(UpAscii(text[0]))] >> text.size()) & 1)) return ttName;
  char upper[kLongestKeyword];
  for (size_t i = 0; i < text.size(); ++i) upper[i] = UpAscii(text[i]);
  const std::string_view key(upper, text.size());
  for (const Keyword& k : index.by_first[static_cast<unsigned char>(upper[0])])
    if (k.text == key) return k.type;
  return ttName;
}

// The HTML modes start in state 0, reading page text; tmNormal starts in state 5. Text longer than
// kMaxSourceSize is registered empty with a stop message, and text_ reads the copy msgs holds, not
// the caller's view.
TTokenizer::TTokenizer(std::string_view text, std::string_view source_name, TMsgs& msgs, TTokenizerMode mode)
    : msgs_(msgs), mode_(mode), state_(mode == tmNormal ? 5 : 0) {
  bool too_long = text.size() > kMaxSourceSize;
  base_pos_.TextIndex = msgs.AddSource(std::string(too_long ? std::string_view() : text));
  base_pos_.NameIndex = msgs.AddSource(std::string(source_name));
  last_pos_ = base_pos_;
  if (too_long)
    msgs.AddStop(base_pos_, "Script text too long (more than " + IntText(kMaxSourceSize) + " bytes)");
  text_ = &msgs.Source(base_pos_.TextIndex);
}

TScriptPos TTokenizer::CurrentPos() const {
  TScriptPos p = base_pos_;
  p.Pos = pos_;
  p.Line = line_;
  p.Col = col_;
  return p;
}

// The line end and NUL that end every text, read past the registered text.
constexpr char kTail[] = {'\r', '\n', '\0'};

// pos is 1-based. The three positions after the text read CR, LF and NUL, so every text ends with
// a line end and a NUL whether it has them or not.
inline char TTokenizer::At(int32_t pos) const {
  const size_t i = static_cast<size_t>(pos - 1);
  return i < text_->size() ? (*text_)[i] : kTail[i - text_->size()];
}

// Only CR starts a line, and LF counts for nothing. So CRLF and a lone CR each count as one line,
// while a lone LF starts no line and adds no column.
inline void TTokenizer::Advance(unsigned char c) {
  ++pos_;
  if (c == '\r') {
    ++line_;
    col_ = 1;
  } else if (c != '\n') {
    ++col_;
  }
}

// State 0 consumes every byte but "<" and NUL into the HTML text and stays:
// take the whole run at once, then work out the line and column it ends on.
void TTokenizer::ScanHtmlRun() {
  // Runs only after state 0's start step has set the token's position. It stops before "<" or NUL
  // and never reads the tail; the machine handles those.
  if (static_cast<size_t>(pos_ - 1) >= text_->size()) return;
  const char* start = text_->data() + (pos_ - 1);
  const char* end = text_->data() + text_->size();
  const char* stop = static_cast<const char*>(std::memchr(start, '<', static_cast<size_t>(end - start)));
  if (stop == nullptr) stop = end;
  if (const void* nul = std::memchr(start, '\0', static_cast<size_t>(stop - start)))
    stop = static_cast<const char*>(nul);
  // Lines advance on CR only; a column counts every byte but LF.
  const char* line_start = start;
  for (const char* p = start; (p = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(stop - p))));
       ++p) {
    ++line_;
    col_ = 1;
    line_start = p + 1;
  }
  // For example, from column 5, "ab\r\ncd" counts one line, then column 1 plus the three bytes
  // after the CR minus its LF, giving 3, just as Advance would.
  col_ += static_cast<int32_t>((stop - line_start) - std::count(line_start, stop, '\n'));
  buffer_.append(start, static_cast<size_t>(stop - start));
  pos_ += static_cast<int32_t>(stop - start);
}

void TTokenizer::ConversionFailed(const char* format_head, const std::string& buffer) {
  msgs_.AddStop(CurrentPos(), std::string(format_head) + " \"" + buffer + "\"");
}

void TTokenizer::RunAction(int action, TToken& token) {
  switch (action) {
    // Ends a comment. For "//" the position set by the first "/" start step is replaced by
    // base_pos_, and NextToken clears the buffered "/" after the action.
    case 1:
      token.Pos = base_pos_;
      break;
    // The "%>" or "/-->" that closed the previous script part begins the buffer, and the "<%" or
    // "<!--" that opens the next part, or the page's closing NUL, ends it. All of these are cut
    // off, so "%>Hi<%" gives Hi.
    case 2: {
      std::string_view b = buffer_;
      auto starts = [&b](std::string_view s) { return b.substr(0, s.size()) == s; };
      auto ends = [&b](std::string_view s) { return b.size() >= s.size() && b.substr(b.size() - s.size()) == s; };
      if (starts("%>")) {
        b.remove_prefix(2);
        if (ends("<%")) b.remove_suffix(2);
      } else if (starts("/-->")) {
        b.remove_prefix(4);
        if (ends("<!--")) b.remove_suffix(4);
      } else if (ends("<%")) {
        b.remove_suffix(2);
      } else if (ends("<!--")) {
        b.remove_suffix(4);
      }
      if (!b.empty() && b.back() == '\0') b.remove_suffix(1);
      token.Type = ttHtml;
      token.Text.assign(b);
      break;
    }
    case 3:
      token.Type = ttOutput;
      break;
    // Keywords and operators carry only their type; a name keeps its text upper-cased, so names
    // ignore case.
    case 4:
      token.Type = LookupKeyword(buffer_);
      if (token.Type == ttName) AssignUpper(token.Text, buffer_);
      break;
    case 5:
      token.Type = ttMember;
      AssignUpper(token.Text, buffer_);
      break;
    case 6: {
      uint32_t v;
      if (!ParseHex(buffer_, v)) ConversionFailed("Invalid hexadezimal constant", buffer_);
      token.Type = ttInteger;
      token.Int = static_cast<int32_t>(v);
      break;
    }
    case 7: {
      int64_t v;
      if (!ParseDecimal(buffer_, INT32_MAX, v)) ConversionFailed("Invalid integer constant", buffer_);
      token.Type = ttInteger;
      token.Int = static_cast<int32_t>(v);
      break;
    }
    case 8: {
      double v;
      if (!ParseFloat(buffer_, v)) ConversionFailed("Invalid floating point constant", buffer_);
      token.Type = ttFloat;
      token.Float = v;
      break;
    }
    // Character codes append one byte to Text, and quoted pieces append their text. These steps
    // are final only at a delimiter, so a quoted piece, a "#" code and another quoted piece form
    // one ttString token.
    case 9: {
      int64_t v;
      if (!ParseDecimal(buffer_, 255, v)) ConversionFailed("Invalid char constant", buffer_);
      token.Type = ttString;
      token.Text.push_back(static_cast<char>(v));
      break;
    }
    case 10: {
      uint32_t v;
      if (!ParseHex(buffer_, v) || v > 255) ConversionFailed("Invalid char constant", buffer_);
      token.Type = ttString;
      token.Text.push_back(static_cast<char>(v));
      break;
    }
    case 11:
      token.Type = ttString;
      token.Text.append(buffer_);
      break;
    default:
      break;
  }
}

// Each call resets token and reads until a final step. It returns false when the text and its tail
// run out first, for example after trailing blanks in the script.
bool TTokenizer::NextToken(TToken& token) {
  token.Type = ttNone;
  token.Pos = TScriptPos{-1, -1, -1, -1, -1};
  token.Text.clear();
  token.Float = 0;
  token.Int = 0;
  buffer_.clear();
  const ModeMachine& m = Machine(mode_);
  // size counts the tail, so the last name, number or page text still meets the tail's blanks or
  // NUL and is finished.
  const int32_t size = static_cast<int32_t>(text_->size() + sizeof kTail);
  while (pos_ <= size) {
    if (state_ == 0 && token.Pos.Pos != -1) ScanHtmlRun();
    unsigned char c = static_cast<unsigned char>(At(pos_));
    const Transition& t = m.transitions[m.dispatch[state_][c]];
    // The message quotes the offending byte and gives its numeric code.
    if (t.kind == Kind::Error) {
      std::string text = t.message;
      text += " (\"";
      text.push_back(static_cast<char>(c));
      text += "\", ";
      text += IntText(c);
      text += ")";
      msgs_.AddStop(CurrentPos(), std::move(text));
    }
    // Only the first start step of a token sets its position; later ones, as in a string of
    // several pieces, leave it unchanged.
    if (t.start && token.Pos.Pos == -1) token.Pos = CurrentPos();
    if (t.kind == Kind::Consume) buffer_.push_back(static_cast<char>(c));
    // A Check step does not advance, so the next state reads the same byte: a delimiter that ends
    // a name is read again in state 5 as its own token.
    if (t.kind != Kind::Check) Advance(c);
    if (t.action != 0) {
      RunAction(t.action, token);
      // The buffer holds only what the next action will take, so each action starts from an empty
      // buffer.
      buffer_.clear();
    }
    // Only a plain step that stays in its own state is repeated in bulk; final, action and Check
    // steps must go through the machine each time.
    if (t.next == state_ && !t.final && t.action == 0 && t.kind != Kind::Check)
      RepeatStep(m.dispatch[state_], m.dispatch[state_][c], t.kind == Kind::Consume);
    state_ = t.next;
    if (t.final) return true;
  }
  return false;
}

// A step that stays in its state (the letters of a name, blanks, the body of
// a string) repeats while the next byte of the text picks the same step: the
// run is taken here without going round the machine for every byte. The start
// flag has done its work on the first step.
void TTokenizer::RepeatStep(const std::array<uint8_t, 256>& dispatch, uint8_t step, bool consume) {
  // Reads text_ directly and stops at its end, so the tail always goes through the machine. The
  // run ends at the first byte whose row entry is a different transition, even one leading to the
  // same state.
  const char* text = text_->data();
  const int32_t size = static_cast<int32_t>(text_->size());
  const int32_t from = pos_;
  while (pos_ <= size) {
    const unsigned char c = static_cast<unsigned char>(text[pos_ - 1]);
    if (dispatch[c] != step) break;
    Advance(c);
  }
  if (consume) buffer_.append(text + (from - 1), static_cast<size_t>(pos_ - from));
}

// A token already peeked by IsNextToken is swapped in, not scanned again.
bool TTokenizer::ReadCurrent() {
  if (has_next_) {
    std::swap(current_, next_);
    has_next_ = false;
    has_current_ = true;
  } else {
    has_current_ = NextToken(current_);
  }
  return has_current_;
}

// Peeks at one token without consuming it. The token is scanned at most once and kept in next_
// until ReadCurrent takes it.
bool TTokenizer::IsNextToken(TTokenType type) {
  if (!HasToken()) return false;
  if (!has_next_) has_next_ = NextToken(next_);
  return has_next_ && next_.Type == type;
}

void TTokenizer::ReadToken() {
  has_current_ = false;
  HasToken();
}

}  // namespace pgs
