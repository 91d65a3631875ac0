#include "calcscript/cstokenizer.h"

#include <array>
#include <bitset>
#include <vector>

#include "platform/rtl/floatconv.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"

namespace cs {
namespace {

// The states in the order the machine lists them.
enum State : uint8_t {
  sStart,
  sBraceOpen,
  sBraceComment,
  sSwitchStart,
  sSwitchName,
  sSlash,
  sLineComment,
  sCharCode,
  sCharDecimal,
  sCharHexStart,
  sCharHex,
  sName,
  sInteger,
  sPoint,
  sFraction,
  sExponent,
  sExponentSign,
  sExponentDigits,
  sHexStart,
  sHexDigits,
  sStringBody,
  sStringQuote,
  sColon,
  sGreater,
  sLess,
  sDot,
  kStateCount
};

enum Action : uint8_t {
  aNone,
  aReset,
  aWord,
  aHex,
  aInteger,
  aFloat,
  aDecimalChar,
  aHexChar,
  aString,
  aSwitch,
  aRange,
};

// The token a declined switch makes while an unknown switch is being
// skipped; it never leaves the scanner.
constexpr TTokenType kDeclinedSwitch = static_cast<TTokenType>(255);

// Check: the character is looked at only; Seek: passed; Consume: passed and
// kept in the token buffer.
enum class Kind : uint8_t { Error, Check, Seek, Consume };

struct Transition {
  Kind kind = Kind::Error;
  uint8_t next = sStart;
  bool start = false;  // the token begins here unless it already has
  bool final = false;  // the token is complete after this character
  bool mark = false;   // a brace comment opens here
  bool loops = false;  // passes the character and stays, with nothing else to do
  uint8_t action = aNone;
  const char* message = nullptr;
};

// Per state and character, the index of the transition the state's test
// order picks.
struct Machine {
  std::vector<Transition> transitions;
  std::array<std::array<uint8_t, 256>, kStateCount> dispatch{};
};

using CharSet = std::bitset<256>;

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

// Adds one state's transitions in test order; the first transition whose
// set holds a character wins it.
class StateBuilder {
 public:
  StateBuilder(Machine& m, State state) : m_(m), state_(state) {}

  StateBuilder& On(Kind kind, const CharSet& set, State next, const char* flags = "", Action action = aNone) {
    Transition t = Make(kind, next, flags, action, nullptr);
    t.loops = next == state_ && kind != Kind::Check && !t.start && !t.final && !t.mark && action == aNone;
    const uint8_t index = Add(t);
    for (int c = 0; c < 256; ++c)
      if (set.test(c) && !covered_.test(c)) m_.dispatch[state_][c] = index;
    covered_ |= set;
    return *this;
  }
  void Else(Kind kind, State next, const char* flags = "", Action action = aNone) {
    Transition t = Make(kind, next, flags, action, nullptr);
    t.loops = next == state_ && kind != Kind::Check && !t.start && !t.final && !t.mark && action == aNone;
    Finish(t);
  }
  void ElseError(const char* message) { Finish(Make(Kind::Error, sStart, "", aNone, message)); }

 private:
  // flags: "s" start, "f" final, "m" comment mark.
  static Transition Make(Kind kind, State next, std::string_view flags, Action action, const char* message) {
    Transition t;
    t.kind = kind;
    t.next = next;
    t.start = flags.find('s') != std::string_view::npos;
    t.final = flags.find('f') != std::string_view::npos;
    t.mark = flags.find('m') != std::string_view::npos;
    t.action = action;
    t.message = message;
    return t;
  }
  uint8_t Add(const Transition& t) {
    m_.transitions.push_back(t);
    return static_cast<uint8_t>(m_.transitions.size() - 1);
  }
  void Finish(const Transition& t) {
    const uint8_t index = Add(t);
    for (int c = 0; c < 256; ++c)
      if (!covered_.test(c)) m_.dispatch[state_][c] = index;
  }

  Machine& m_;
  State state_;
  CharSet covered_;
};

constexpr Kind C = Kind::Consume, S = Kind::Seek, K = Kind::Check;

Machine BuildMachine() {
  const CharSet blank = Chars(std::string_view("\0\t\n\r ", 5));
  const CharSet letter = Range('A', 'Z') | Range('a', 'z') | Chars("_");
  const CharSet digit = Range('0', '9');
  const CharSet hex = digit | Range('A', 'F') | Range('a', 'f');
  const CharSet name_end = blank | Chars("%()*+,-./:;<=>[]}");
  const CharSet operator_end = blank | Chars("#$%'()*+,-./:;<=>[]_}") | digit | Range('A', 'Z') | Range('a', 'z');
  const CharSet quote = Chars("'");
  const CharSet string_char = ~(Chars("\r\n") | quote);
  const CharSet line_end = Chars(std::string_view("\0\n", 2));
  const char* const kInvalid = "Invalid character";
  const char* const kNumber = "Number expected";
  const char* const kHexDigit = "Hexadecimal digit expected";

  Machine m;
  auto state = [&m](State s) { return StateBuilder(m, s); };
  state(sStart)
      .On(S, blank, sStart)
      .On(C, letter, sName, "s")
      .On(C, digit, sInteger, "s")
      .On(S, quote, sStringBody, "s")
      .On(S, Chars("#"), sCharCode, "s")
      .On(C, Chars(":"), sColon, "s")
      .On(C, Chars("*+-=(),;[]}"), sStart, "sf", aWord)
      .On(C, Chars("/"), sSlash, "s")
      .On(C, Chars("<"), sLess, "s")
      .On(C, Chars(">"), sGreater, "s")
      .On(C, Chars("."), sDot, "s")
      .On(S, Chars("{"), sBraceOpen, "m")
      .On(C, Chars("$"), sHexStart, "s")
      .ElseError(kInvalid);
  state(sBraceOpen).On(S, Chars("}"), sStart, "", aReset).On(S, Chars("$"), sSwitchStart).Else(S, sBraceComment);
  state(sBraceComment).On(S, Chars("}"), sStart, "", aReset).Else(S, sBraceComment);
  state(sSwitchStart).On(C, letter, sSwitchName, "s").ElseError("Name of compiler switch expected");
  state(sSwitchName).On(C, letter | digit, sSwitchName).On(K, name_end, sStart, "f", aSwitch).ElseError(kInvalid);
  state(sSlash).On(S, Chars("/"), sLineComment).Else(K, sStart, "f", aWord);
  state(sLineComment).On(S, line_end, sStart, "", aReset).Else(S, sLineComment);
  state(sCharCode).On(C, digit, sCharDecimal).On(C, Chars("$"), sCharHexStart).ElseError(kNumber);
  state(sCharDecimal)
      .On(C, digit, sCharDecimal)
      .On(K, quote | Chars("#"), sStart, "", aDecimalChar)
      .On(K, name_end, sStart, "f", aDecimalChar)
      .ElseError(kInvalid);
  state(sCharHexStart).On(C, hex, sCharHex).ElseError(kHexDigit);
  state(sCharHex)
      .On(C, hex, sCharHex)
      .On(K, quote | Chars("#"), sStart, "", aHexChar)
      .On(K, name_end, sStart, "f", aHexChar)
      .ElseError(kHexDigit);
  state(sName).On(C, letter | digit, sName).On(K, name_end, sStart, "f", aWord).ElseError(kInvalid);
  state(sInteger)
      .On(C, digit, sInteger)
      .On(C, Chars("."), sPoint)
      .On(C, Chars("Ee"), sExponent)
      .On(K, name_end, sStart, "f", aInteger)
      .ElseError("Number, point or exponent expected");
  state(sPoint).On(K, Chars("."), sDot, "f", aInteger).On(C, digit, sFraction).ElseError(kNumber);
  state(sFraction)
      .On(C, digit, sFraction)
      .On(C, Chars("Ee"), sExponent)
      .On(K, name_end, sStart, "f", aFloat)
      .ElseError("Number or exponent expected");
  state(sExponent).On(C, Chars("+-"), sExponentSign).On(C, digit, sExponentDigits).ElseError("Number or minus expected");
  state(sExponentSign).On(C, digit, sExponentDigits).ElseError(kNumber);
  state(sExponentDigits).On(C, digit, sExponentDigits).On(K, name_end, sStart, "f", aFloat).ElseError(kNumber);
  state(sHexStart).On(C, hex, sHexDigits).ElseError(kHexDigit);
  state(sHexDigits).On(C, hex, sHexDigits).On(K, name_end, sStart, "f", aHex).ElseError(kHexDigit);
  state(sStringBody)
      .On(C, string_char, sStringBody)
      .On(S, quote, sStringQuote)
      .ElseError("End of string constant not found (end of line)");
  state(sStringQuote)
      .On(C, quote, sStringBody)
      .On(K, Chars("#"), sStart, "", aString)
      .On(K, name_end, sStart, "f", aString)
      .ElseError(kInvalid);
  state(sColon).On(C, Chars("="), sStart, "f", aWord).On(K, operator_end, sStart, "f", aWord).ElseError("\"=\" expected.");
  state(sGreater).On(C, Chars("="), sStart, "f", aWord).On(K, operator_end, sStart, "f", aWord).ElseError("\"=\" expected.");
  state(sLess)
      .On(C, Chars("="), sStart, "f", aWord)
      .On(C, Chars(">"), sStart, "f", aWord)
      .On(K, operator_end, sStart, "f", aWord)
      .ElseError("\">\" or \"=\" expected");
  state(sDot).On(C, Chars("."), sStart, "f", aRange).On(K, letter, sStart, "f", aWord).ElseError("\".\" expected");
  return m;
}

// Built on first use, then only read, by every scanner of every thread.
const Machine& TheMachine() {
  static const Machine machine = BuildMachine();
  return machine;
}

struct Word {
  std::string_view text;
  TTokenType type;
};

constexpr Word kWords[] = {
    {"VAR", ttVar},
    {"CONST", ttConst},
    {"TYPE", ttType},
    {"RECORD", ttRecord},
    {"ARRAY", ttArray},
    {".", ttDot},
    {"OF", ttOf},
    {"TRY", ttTry},
    {"EXCEPT", ttExcept},
    {"RAISE", ttRaise},
    {"FINALLY", ttFinally},
    {"ON", ttOn},
    {"READ", ttRead},
    {"WRITE", ttWrite},
    {"PROPERTY", ttProperty},
    {"PROCEDURE", ttProcedure},
    {"FUNCTION", ttFunction},
    {"CONSTRUCTOR", ttConstructor},
    {"DESTRUCTOR", ttDestructor},
    {"CLASS", ttClass},
    {"NIL", ttNil},
    {"IS", ttIs},
    {"AS", ttAs},
    {"VIRTUAL", ttVirtual},
    {"OVERRIDE", ttOverride},
    {"REINTRODUCE", ttReintroduce},
    {"INHERITED", ttInherited},
    {"ABSTRACT", ttAbstract},
    {"EXTERNAL", ttExternal},
    {"FORWARD", ttForward},
    {"IN", ttIn},
    {"BEGIN", ttBegin},
    {"END", ttEnd},
    {"BREAK", ttBreak},
    {"CONTINUE", ttContinue},
    {"EXIT", ttExit},
    {"IF", ttIf},
    {"THEN", ttThen},
    {"ELSE", ttElse},
    {"WHILE", ttWhile},
    {"REPEAT", ttRepeat},
    {"UNTIL", ttUntil},
    {"FOR", ttFor},
    {"TO", ttTo},
    {"DOWNTO", ttDownto},
    {"DO", ttDo},
    {"CASE", ttCase},
    {"TRUE", ttTrue},
    {"FALSE", ttFalse},
    {"AND", ttAnd},
    {"OR", ttOr},
    {"XOR", ttXor},
    {"DIV", ttDiv},
    {"MOD", ttMod},
    {"NOT", ttNot},
    {"<>", ttNotEqual},
    {">", ttGreater},
    {">=", ttGreaterEqual},
    {"<", ttLess},
    {"<=", ttLessEqual},
    {":", ttColon},
    {":=", ttAssign},
    {"DEFAULT", ttDefault},
    {"PRIVATE", ttPrivate},
    {"PROTECTED", ttProtected},
    {"PUBLIC", ttPublic},
    {"PUBLISHED", ttPublished},
    {"REGISTER", ttRegister},
    {"PASCAL", ttPascal},
    {"CDECL", ttCdecl},
    {"STDCALL", ttStdcall},
    {"FASTCALL", ttFastcall},
};

// The longest keyword, "CONSTRUCTOR" and "REINTRODUCE".
constexpr size_t kLongestWord = 11;

// The characters that are a token on their own, and the words grouped by
// their first character; built once.
struct WordIndex {
  std::array<TTokenType, 256> single{};
  std::array<std::vector<Word>, 256> by_first;
  WordIndex() {
    const Word singles[] = {{"(", ttOpenParen}, {")", ttCloseParen}, {"*", ttStar},         {"+", ttPlus},
                            {",", ttComma},     {"-", ttMinus},      {"/", ttSlash},        {";", ttSemicolon},
                            {"=", ttEqual},     {"[", ttOpenBracket}, {"]", ttCloseBracket}, {"}", ttCloseBrace}};
    for (const Word& w : singles) single[static_cast<unsigned char>(w.text[0])] = w.type;
    for (const Word& w : kWords) by_first[static_cast<unsigned char>(w.text[0])].push_back(w);
  }
};

// A scanner message with its offending character: control characters as
// #nn, so that none reaches the log raw.
std::string CharacterMessage(const char* message, unsigned char c) {
  std::string out = message;
  out += " (\"";
  if (c < 32 || c == 127) {
    out += '#';
    out += rtl::IntToStr(static_cast<int32_t>(c));
  } else {
    out += static_cast<char>(c);
  }
  out += "\")";
  return out;
}

// Every name of a script passes here: kept inline.
char UpAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

TTokenType TTokenizer::WordTokenType(std::string_view word) {
  static const WordIndex index;
  if (word.empty()) return ttName;
  const char first = UpAscii(word[0]);
  if (TTokenType single = index.single[static_cast<unsigned char>(first)]; single != ttNone) return single;
  if (word.size() > kLongestWord) return ttName;
  char upper[kLongestWord];
  for (size_t i = 0; i < word.size(); ++i) upper[i] = UpAscii(word[i]);
  const std::string_view key(upper, word.size());
  for (const Word& w : index.by_first[static_cast<unsigned char>(first)])
    if (w.text == key) return w.type;
  return ttName;
}

TTokenizer::TTokenizer(std::string_view text, std::string_view source_name, TMsgs& msgs) : msgs_(msgs) {
  Register(text, source_name, false);
  text_.reserve(text.size() + kPadding);
  text_.append(text);
  text_.append("\r\n\0", kPadding);
}

TTokenizer::TTokenizer(std::string&& text, std::string_view source_name, TMsgs& msgs) : msgs_(msgs) {
  Register(text, source_name, true);
  text_ = std::move(text);
  text_.append("\r\n\0", kPadding);
  held_ = true;
  msgs_.HoldSourceText(reset_pos_.SourceFile, text_);
}

TTokenizer::~TTokenizer() {
  if (!held_) return;
  text_.resize(text_.size() - kPadding);
  msgs_.AdoptSourceCode(reset_pos_.SourceFile, std::move(text_));
}

void TTokenizer::Register(std::string_view text, std::string_view source_name, bool held) {
  const bool too_long = text.size() > kMaxSourceSize;
  const std::string_view registered = too_long ? std::string_view() : text;
  reset_pos_.SourceFile = held ? msgs_.RegisterHeldSourceFile(source_name, registered)
                               : msgs_.RegisterSourceFile(source_name, registered);
  error_pos_ = reset_pos_;
  comment_pos_ = reset_pos_;
  if (too_long) msgs_.RecordCompileStop(reset_pos_, "Source text too long");
}

void TTokenizer::Stop(std::string text) { msgs_.RecordCompileStop(ScanPos(), std::move(text)); }

// Runs the action; false when the token goes on from Start regardless of the
// transition (a declined switch).
bool TTokenizer::RunAction(int action, TToken& token) {
  switch (action) {
    case aReset:
      token.Pos = reset_pos_;
      break;
    case aWord:
      token.Type = WordTokenType(buffer_);
      if (token.Type == ttName) token.Text = buffer_;
      break;
    case aHex:
      if (!rtl::TryStrToInt(buffer_, token.Int)) Stop("Invalid hexadezimal constant \"" + buffer_ + "\"");
      token.Type = ttInteger;
      break;
    case aInteger:
      // The Point state keeps the dot of a "1.." in the buffer.
      if (!buffer_.empty() && buffer_.back() == '.') buffer_.pop_back();
      if (!rtl::TryStrToInt(buffer_, token.Int)) Stop("Invalid integer constant \"" + buffer_ + "\"");
      token.Type = ttInteger;
      break;
    case aFloat:
      if (!rtl::TryStrToFloat(buffer_, token.Float, rtl::DotSettings))
        Stop("Invalid floating point constant \"" + buffer_ + "\"");
      token.Type = ttFloat;
      break;
    case aDecimalChar:
    case aHexChar: {
      int32_t code;
      if (!rtl::TryStrToInt(buffer_, code) || code < 0 || code > 255)
        Stop("Invalid char constant \"" + buffer_ + "\"");
      token.Text.push_back(static_cast<char>(code));
      token.Type = ttString;
      break;
    }
    case aString:
      token.Text.append(buffer_);
      token.Type = ttString;
      break;
    case aSwitch: {
      if (!switch_handler_) break;
      const std::string name = rtl::UpperCase(buffer_);
      error_pos_ = token.Pos;
      if (switch_handler_(*this, name)) {
        token.Type = ttSwitch;
        token.Text = name;
        break;
      }
      msgs_.RecordCompileError(error_pos_, "Compilerswitch \"" + name + "\" unknown");
      buffer_.clear();
      if (skip_depth_ > 0) {
        token.Type = kDeclinedSwitch;
        break;
      }
      // The skip reads on from Start at the character that ended the name.
      state_ = sStart;
      SkipDeclinedSwitch();
      // The token after the switch starts afresh: keeping the switch's place
      // would put every later message about it, a second unknown switch
      // too, at the first one.
      state_ = sStart;
      token.Pos = reset_pos_;
      return false;
    }
    case aRange:
      token.Type = ttDotDot;
      break;
    default:
      break;
  }
  buffer_.clear();
  return true;
}

// Skips raw tokens up to the "}" that closes a declined switch, one more
// for every declined switch nested in it; the end of the text ends it too.
void TTokenizer::SkipDeclinedSwitch() {
  // A scanner error inside the skipped part leaves by exception.
  struct EndSkip {
    int& depth;
    ~EndSkip() { depth = 0; }
  } end_skip{skip_depth_};
  skip_depth_ = 1;
  TToken skipped;
  while (skip_depth_ > 0 && ReadToken(skipped)) {
    if (skipped.Type == kDeclinedSwitch)
      ++skip_depth_;
    else if (skipped.Type == ttCloseBrace)
      --skip_depth_;
  }
}

bool TTokenizer::ReadToken(TToken& token) {
  token.Type = ttNone;
  token.Pos = NullPos;
  token.Text.clear();
  token.Float = 0;
  token.Int = 0;
  buffer_.clear();
  // A ".." that ends an integer ("1..5") is read from its second dot.
  if (state_ == sDot) token.Pos = TScriptPos{pos_ - 1, line_, col_ - 1, reset_pos_.SourceFile};
  const Machine& m = TheMachine();
  const char* const text = text_.data();
  const int32_t size = static_cast<int32_t>(text_.size());
  // The scan position and state live in locals while the loop runs (the
  // buffer's byte stores would otherwise reload them), and go back to the
  // members before anything that reads them.
  int32_t pos = pos_, line = line_, col = col_;
  uint8_t state = state_;
  auto store = [&] {
    pos_ = pos;
    line_ = line;
    col_ = col;
    state_ = state;
  };
  while (pos <= size) {
    unsigned char c = static_cast<unsigned char>(text[pos - 1]);
    const uint8_t index = m.dispatch[state][c];
    const Transition& t = m.transitions[index];
    if (t.loops) {
      // A run of characters that keep the state (name letters, digits,
      // string or comment bodies): pass them all at once. text[size] is the
      // string's own terminator, so reading one past the end is safe.
      const int32_t from = pos;
      do {
        if (c == '\n') {
          ++line;
          col = 1;
        } else {
          ++col;
        }
        c = static_cast<unsigned char>(text[pos++]);
      } while (pos <= size && m.dispatch[state][c] == index);
      if (t.kind == Kind::Consume) buffer_.append(text + from - 1, static_cast<size_t>(pos - from));
      continue;
    }
    if (t.kind == Kind::Error) {
      store();
      Stop(CharacterMessage(t.message, c));
    }
    if (t.start && token.Pos.Pos == -1) token.Pos = TScriptPos{pos, line, col, reset_pos_.SourceFile};
    if (t.kind == Kind::Consume) buffer_.push_back(static_cast<char>(c));
    if (t.kind != Kind::Check) {
      if (t.mark) comment_pos_ = TScriptPos{pos, line, col, reset_pos_.SourceFile};
      ++pos;
      if (c == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
    if (t.action != aNone) {
      store();
      const bool goes_on = RunAction(t.action, token);
      state = state_;
      pos = pos_;
      line = line_;
      col = col_;
      if (!goes_on) continue;
    }
    state = t.next;
    if (t.final) {
      store();
      return true;
    }
  }
  store();
  // Only a brace comment can reach the end of the text unfinished; what
  // follows its brace stays dropped, as scripts have always had it.
  if (state_ == sBraceOpen || state_ == sBraceComment) {
    msgs_.RecordCompileWarning(comment_pos_, "Comment not closed");
    state_ = sStart;
  }
  return false;
}

bool TTokenizer::FetchToken() {
  if (has_next_) {
    std::swap(current_, next_);
    has_next_ = false;
    has_current_ = true;
  } else {
    has_current_ = ReadToken(current_);
  }
  return has_current_;
}

bool TTokenizer::IsNextToken(TTokenType type) {
  if (!has_next_) has_next_ = ReadToken(next_);
  return has_next_ && next_.Type == type;
}

}  // namespace cs
