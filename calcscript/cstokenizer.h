// The calculation scanner: a table-driven character machine that cuts a
// calculation script (or an included file) into tokens for the compiler. The
// machine is built once and only read; a scanner adds its text, scan
// position, current token and one token of look-ahead. Malformed input stops
// the compilation with a syntax error at the offending character.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "calcscript/cserrors.h"

namespace cs {

// Token codes; the numbers are the language's own.
enum TTokenType : uint8_t {
  ttNone = 0,
  ttString = 1,
  ttInteger = 2,
  ttFloat = 3,
  ttName = 4,
  ttSwitch = 5,
  ttVar = 6,
  ttConst = 7,
  ttType = 8,
  ttRecord = 9,
  ttArray = 10,
  ttDot = 11,
  ttDotDot = 12,
  ttOf = 13,
  ttTry = 14,
  ttExcept = 15,
  ttRaise = 16,
  ttFinally = 17,
  ttOn = 18,
  ttRead = 19,
  ttWrite = 20,
  ttProperty = 21,
  ttProcedure = 22,
  ttFunction = 23,
  ttConstructor = 24,
  ttDestructor = 25,
  ttClass = 26,
  ttNil = 27,
  ttIs = 28,
  ttAs = 29,
  ttVirtual = 30,
  ttOverride = 31,
  ttReintroduce = 32,
  ttInherited = 33,
  ttAbstract = 34,
  ttExternal = 35,
  ttForward = 36,
  ttIn = 37,
  ttBegin = 38,
  ttEnd = 39,
  ttBreak = 40,
  ttContinue = 41,
  ttExit = 42,
  ttIf = 43,
  ttThen = 44,
  ttElse = 45,
  ttWhile = 46,
  ttRepeat = 47,
  ttUntil = 48,
  ttFor = 49,
  ttTo = 50,
  ttDownto = 51,
  ttDo = 52,
  ttCase = 53,
  ttTrue = 54,
  ttFalse = 55,
  ttAnd = 56,
  ttOr = 57,
  ttXor = 58,
  ttDiv = 59,
  ttMod = 60,
  ttNot = 61,
  ttPlus = 62,
  ttMinus = 63,
  ttStar = 64,
  ttSlash = 65,
  ttEqual = 66,
  ttNotEqual = 67,
  ttGreater = 68,
  ttGreaterEqual = 69,
  ttLess = 70,
  ttLessEqual = 71,
  ttSemicolon = 72,
  ttComma = 73,
  ttColon = 74,
  ttAssign = 75,
  ttOpenParen = 76,
  ttCloseParen = 77,
  ttOpenBracket = 78,
  ttCloseBracket = 79,
  ttCloseBrace = 80,
  ttDefault = 81,
  ttPrivate = 82,
  ttProtected = 83,
  ttPublic = 84,
  ttPublished = 85,
  ttRegister = 86,
  ttPascal = 87,
  ttCdecl = 88,
  ttStdcall = 89,
  ttFastcall = 90,
};

struct TToken {
  TTokenType Type = ttNone;
  TScriptPos Pos;     // of the first character; NullPos until it is known
  std::string Text;   // a name as written, a string's characters, a switch upper-cased
  double Float = 0;
  int32_t Int = 0;
};

// Texts longer than this are refused: positions are 32-bit.
inline constexpr size_t kMaxSourceSize = (size_t{1} << 31) - 4;

class TTokenizer;

// Given the upper-cased name of a compiler switch; true accepts it (the
// scanner returns a switch token), false declines: the scanner records the
// switch as unknown and skips it up to its closing brace.
using TSwitchHandler = std::function<bool(TTokenizer& scanner, const std::string& name)>;

class TTokenizer {
 public:
  // The scanner reads its own copy of the text followed by kPadding bytes
  // (CR LF NUL); a caller that hands its text over, with that much spare
  // capacity, saves the copy, and the scanner hands it on to msgs when it
  // is done.
  static constexpr size_t kPadding = 3;

  // Registers the text under source_name in msgs; a text over kMaxSourceSize
  // stops with "Source text too long".
  TTokenizer(std::string_view text, std::string_view source_name, TMsgs& msgs);
  TTokenizer(std::string&& text, std::string_view source_name, TMsgs& msgs);
  TTokenizer(const char* text, std::string_view source_name, TMsgs& msgs)
      : TTokenizer(std::string_view(text), source_name, msgs) {}
  TTokenizer(const TTokenizer&) = delete;
  TTokenizer& operator=(const TTokenizer&) = delete;
  ~TTokenizer();

  // Runs the machine to the next token; false once the text has ended.
  // Scanner errors stop (TMsgs::RecordCompileStop raises EScriptError).
  bool ReadToken(TToken& token);

  // The code of a scanned word in any letter case: a keyword or symbol, else
  // ttName.
  static TTokenType WordTokenType(std::string_view word);

  // Compiler access, all on the current token.
  // Inline: the compiler asks these several times per token.
  bool HasToken() { return has_current_ || FetchToken(); }
  bool IsToken(TTokenType type) {
    if (!HasToken()) return false;
    error_pos_ = current_.Pos;
    return current_.Type == type;
  }
  bool TakeToken(TTokenType type) {
    if (!IsToken(type)) return false;
    has_current_ = false;
    return true;
  }
  bool IsNextToken(TTokenType type);
  TToken* CurrentToken() { return has_current_ ? &current_ : nullptr; }
  void DropToken() { has_current_ = false; }

  void SetSwitchHandler(TSwitchHandler handler) { switch_handler_ = std::move(handler); }
  // The position of the token last tested by IsToken, or of the switch the
  // handler is deciding on; the compiler reports its errors there.
  const TScriptPos& ErrorPos() const { return error_pos_; }
  // NullPos with this scanner's source file.
  const TScriptPos& ResetPos() const { return reset_pos_; }
  TMsgs& Msgs() { return msgs_; }

 private:
  // Makes the next token current; false at the end of the text.
  bool FetchToken();
  // Registers the text (held: handed to msgs at the end); stops when it is
  // too long.
  void Register(std::string_view text, std::string_view source_name, bool held);
  void SkipDeclinedSwitch();
  bool RunAction(int action, TToken& token);
  TScriptPos ScanPos() const { return TScriptPos{pos_, line_, col_, reset_pos_.SourceFile}; }
  [[noreturn]] void Stop(std::string text);

  TMsgs& msgs_;
  // The registered text followed by CR LF NUL.
  std::string text_;
  TScriptPos reset_pos_, error_pos_, comment_pos_;
  int32_t pos_ = 1, line_ = 1, col_ = 1;
  uint8_t state_ = 0;
  // Above 0 while a declined switch is skipped: the closing braces still due.
  int skip_depth_ = 0;
  std::string buffer_;
  TToken current_, next_;
  bool has_current_ = false, has_next_ = false;
  // The text was handed over: msgs gets it back at the end.
  bool held_ = false;
  TSwitchHandler switch_handler_;
};

}  // namespace cs
