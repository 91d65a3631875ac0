// The page engine's messages and script exceptions: the message list that
// collects every compile and run-time problem together with the source texts
// their positions refer to, the message kinds and how each is shown, the
// position record, and the exceptions that carry control flow and failures
// through a running script.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace pgs {

// A place in a script. Pos counts bytes from 1; -1 means "no position yet".
struct TScriptPos {
  int32_t Pos = -1;
  int32_t Line = -1;
  int32_t Col = -1;
  int32_t NameIndex = -1;  // source list index of the source's name
  int32_t TextIndex = -1;  // source list index of the source's text
};

// The name under which the page text itself is registered.
inline constexpr const char kMainModuleName[] = "*MainModule*";

class TMsgs;

class TMsg {
 public:
  TMsg(TMsgs& owner, std::string text) : owner_(owner), text_(std::move(text)) {}
  virtual ~TMsg() = default;
  // The text as shown to the user.
  virtual std::string AsInfo() const { return text_; }
  // The plain text, never decorated.
  const std::string& AsText() const { return text_; }
  // Whether this kind makes the list count as failed.
  virtual bool IsError() const { return false; }

 protected:
  TMsgs& owner_;

 private:
  std::string text_;
};

class TInfoMsg : public TMsg {
 public:
  using TMsg::TMsg;
};

class TExceptMsg : public TMsg {
 public:
  using TMsg::TMsg;
  bool IsError() const override { return true; }
};

// A message tied to a place in a script.
class TScriptMsg : public TMsg {
 public:
  TScriptMsg(TMsgs& owner, const TScriptPos& pos, std::string text)
      : TMsg(owner, std::move(text)), position_(pos) {}
  std::string AsInfo() const override;
  const TScriptPos& Position() const { return position_; }

 protected:
  // "text [line: L, column: C]" or with ", file: NAME" for other sources.
  std::string PositionedText() const;

 private:
  TScriptPos position_;
};

class TWarningMsg : public TScriptMsg {
 public:
  using TScriptMsg::TScriptMsg;
  std::string AsInfo() const override { return "Warning: " + PositionedText(); }
};

class TErrorMsg : public TScriptMsg {
 public:
  using TScriptMsg::TScriptMsg;
  std::string AsInfo() const override { return "Error: " + PositionedText(); }
  bool IsError() const override { return true; }
};

class TStopMsg : public TScriptMsg {
 public:
  using TScriptMsg::TScriptMsg;
  std::string AsInfo() const override { return "Error: " + PositionedText(); }
  bool IsError() const override { return true; }
};

class TRuntimeMsg : public TScriptMsg {
 public:
  using TScriptMsg::TScriptMsg;
  std::string AsInfo() const override { return "RUNTIME ERROR: " + PositionedText(); }
  bool IsError() const override { return true; }
};

// The message list of one engine, with the source texts and names that
// positions refer to. Used by one thread at a time.
class TMsgs {
 public:
  TMsgs() = default;
  TMsgs(const TMsgs&) = delete;
  TMsgs& operator=(const TMsgs&) = delete;

  // The stored text stays in place until Clear.
  int32_t AddSource(std::string text);
  // The source list entry at index, or "" for an index that names nothing
  // (one kept from before Clear, for instance).
  const std::string& Source(int32_t index) const;

  void AddInfo(std::string text);
  [[noreturn]] void AddException(std::string text);
  void AddWarning(const TScriptPos& pos, std::string text);
  void AddError(const TScriptPos& pos, std::string text);
  [[noreturn]] void AddStop(const TScriptPos& pos, std::string text);
  [[noreturn]] void AddRuntimeError(const TScriptPos& pos, std::string text);

  void Clear();
  // Drops the messages and keeps the source texts, which a compiled tree's
  // positions still name.
  void ClearMessages();
  int Count() const { return static_cast<int>(msgs_.size()); }
  const TMsg& Msgs(int index) const { return *msgs_.at(static_cast<size_t>(index)); }
  bool HasErrors() const { return has_errors_; }

  // The line of the source text at pos.TextIndex that holds pos.Pos; a Pos
  // of -1 means the first line, a Pos past the text the last one.
  std::string GetSourceLine(const TScriptPos& pos) const;

 private:
  void Append(std::unique_ptr<TMsg> msg);

  // A deque keeps every registered text where it is: scanners read them in
  // place.
  std::deque<std::string> sources_;
  std::vector<std::unique_ptr<TMsg>> msgs_;
  bool has_errors_ = false;
};

using Exception = rtl::Exception;

// Raised after a stop, a run-time error or an exception message was recorded:
// the text is in the list, the exception only unwinds.
RTL_DECLARE_EXCEPTION(EScriptError, Exception);
// A run-time failure with its text; the call node records it at its place.
RTL_DECLARE_EXCEPTION(ERTE, Exception);
// Raised by the forward function with the target page file.
RTL_DECLARE_EXCEPTION(EForwardException, Exception);
// Raised when a stop of the engine was requested.
RTL_DECLARE_EXCEPTION(EStop, Exception);
// Control flow of the exit, break and continue functions.
RTL_DECLARE_EXCEPTION(EExit, Exception);
RTL_DECLARE_EXCEPTION(EBreak, Exception);
RTL_DECLARE_EXCEPTION(EContinue, Exception);

// A forward with the place of the call that asked for it; it leaves the
// engine and reaches the page producer.
class EForward : public rtl::Exception {
 public:
  EForward(std::string file, const TScriptPos& pos) : rtl::Exception(std::move(file)), pos_(pos) {}
  const char* ClassName() const noexcept override { return "EForward"; }
  const std::string& FileName() const noexcept { return Message(); }
  const TScriptPos& Position() const noexcept { return pos_; }

 private:
  TScriptPos pos_;
};

// Decimal text of an integer (no locale, no printf).
std::string IntText(int64_t value);

// Names of functions, variables and members compare upper-cased, ASCII
// letters only.
std::string UpperName(std::string_view name);

}  // namespace pgs
