// The page scanner: a table-driven character machine that cuts a page (HTML
// with embedded script) or a host-function declaration into tokens. One
// machine per mode is built once and only read; a scanner adds its text,
// position and one token of lookahead.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "pagescript/pgerrors.h"

namespace pgs {

enum TTokenizerMode : uint8_t { tmNormal = 0, tmHtmlASP = 1, tmHtmlComment = 2 };

// Token types in the order the language defines them.
enum TTokenType : uint8_t {
  ttNone = 0,
  ttHtml = 1,
  ttSeparator = 2,  // never scanned: an HTML token the parser used as separator
  ttOutput = 3,     // "<%=" or "<!--="
  ttString = 4,
  ttInteger = 5,
  ttFloat = 6,
  ttName = 7,
  ttMember = 8,
  ttScript = 9,
  ttConst,
  ttBegin,
  ttEnd,
  ttSwitch,  // "{$"
  ttIf,
  ttThen,
  ttElse,
  ttWhile,
  ttRepeat,
  ttUntil,
  ttFor,
  ttTo,
  ttDownto,
  ttDo,
  ttTrue,
  ttFalse,
  ttAnd,
  ttOr,
  ttXor,
  ttDiv,
  ttMod,
  ttNot,
  ttPlus,
  ttMinus,
  ttStar,
  ttSlash,
  ttEqual,
  ttNotEqual,
  ttGreater,
  ttGreaterEqual,
  ttLess,
  ttLessEqual,
  ttSemicolon,
  ttComma,
  ttColon,
  ttAssign,
  ttOpenParen,
  ttCloseParen,
  ttOpenBracket,
  ttCloseBracket,
  ttCloseBrace,
  ttVar,
  ttFunc,
  ttOpen,
  ttIntegerType,
  ttFloatType,
  ttStringType,
  ttBooleanType,
  ttAdd,
  ttMult,
  ttArray,
  ttVoid,
  ttAll,  // 62
};

struct TToken {
  TTokenType Type = ttNone;
  TScriptPos Pos;
  std::string Text;
  double Float = 0;
  int32_t Int = 0;
};

// Texts longer than this are refused: positions are 32-bit.
inline constexpr size_t kMaxSourceSize = (size_t{1} << 31) - 4;

class TTokenizer {
 public:
  // Registers text and name in msgs' source list; a text over kMaxSourceSize
  // stops at once.
  TTokenizer(std::string_view text, std::string_view source_name, TMsgs& msgs, TTokenizerMode mode);
  TTokenizer(const TTokenizer&) = delete;
  TTokenizer& operator=(const TTokenizer&) = delete;

  // Runs the machine to the next complete token; false at the end of text.
  // Scanner errors stop (TMsgs::AddStop raises EScriptError).
  bool NextToken(TToken& token);

  // The token type of a keyword or operator text (any letter case), else
  // ttName.
  static TTokenType LookupKeyword(std::string_view text);

  // Parser access, all on the current token. The parser asks these several
  // times per token: the answer for a token already read stays inline.
  bool HasToken() { return has_current_ || ReadCurrent(); }
  bool IsToken(TTokenType type) {
    if (!HasToken()) return false;
    last_pos_ = current_.Pos;
    return current_.Type == type;
  }
  bool TakeToken(TTokenType type) {
    if (!IsToken(type)) return false;
    has_current_ = false;
    return true;
  }
  bool IsNextToken(TTokenType type);
  TToken& CurrentToken() { return current_; }
  void DropToken() { has_current_ = false; }
  void ReadToken();

  // Where the parser last looked: the position of the last tested token.
  const TScriptPos& LastPos() const { return last_pos_; }
  // (-1, -1, -1) with this scanner's source indexes.
  const TScriptPos& BasePos() const { return base_pos_; }
  // Where scanning has got to: after the current and lookahead tokens.
  TScriptPos CurrentPos() const;
  TMsgs& Msgs() { return msgs_; }
  TTokenizerMode Mode() const { return mode_; }

 private:
  bool ReadCurrent();
  void Advance(unsigned char c);
  void RepeatStep(const std::array<uint8_t, 256>& dispatch, uint8_t step, bool consume);
  void ScanHtmlRun();
  void RunAction(int action, TToken& token);
  [[noreturn]] void ConversionFailed(const char* format_head, const std::string& buffer);

  TMsgs& msgs_;
  TTokenizerMode mode_;
  // The text as registered in the message list; the scanner reads it
  // followed by CR LF NUL.
  const std::string* text_;
  char At(int32_t pos) const;
  int state_;
  TScriptPos base_pos_;
  int32_t pos_ = 1, line_ = 1, col_ = 1;
  TScriptPos last_pos_;
  std::string buffer_;
  TToken current_, next_;
  bool has_current_ = false, has_next_ = false;
};

}  // namespace pgs
