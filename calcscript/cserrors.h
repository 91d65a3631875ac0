// The calculation engine's messages and script exceptions: the message list
// that collects compile and run-time problems of one program together with
// the source texts their positions refer to, the message kinds and how each
// is shown, the position record, and the exceptions that carry stops, flow
// control and script-raised exceptions through a running script.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace cs {

// A place in a script. SourceFile is the index of the source in the owning
// message list, -1 for positions outside any text.
struct TScriptPos {
  int32_t Pos = -1;  // byte offset from 1
  int32_t Line = -1;
  int32_t Col = -1;
  int32_t SourceFile = -1;

  // Null when Line and Col are both -1; Pos is not compared.
  bool IsNull() const { return Line == -1 && Col == -1; }
};

// The position of everything that has no place in a script.
inline constexpr TScriptPos NullPos{};

// A position as a compiled node keeps it: the byte offset and the source,
// half of a TScriptPos. Line and column follow from the source text, which
// the message list holds (TMsgs::ScriptPos), and are worked out only for a
// message. Made from any TScriptPos a scanner produced.
struct TNodePos {
  TNodePos() = default;
  TNodePos(const TScriptPos& pos) : Offset(pos.Pos), SourceFile(pos.SourceFile) {}  // NOLINT

  int32_t Offset = -1;
  int32_t SourceFile = -1;
};

// The name under which the main script text is registered.
inline constexpr const char kMainModuleName[] = "*MainModule*";

struct TSourceFile {
  std::string Name;  // kMainModuleName or a lower-cased absolute file name
  std::string SourceCode;
};

class TMsgs;

class TcsMsg {
 public:
  TcsMsg(TMsgs& msgs, std::string text) : msgs_(msgs), text_(std::move(text)) {}
  virtual ~TcsMsg() = default;
  // The text as shown to the user.
  virtual std::string AsInfo() const { return text_; }
  // The plain text, never decorated.
  const std::string& AsText() const { return text_; }
  TMsgs& Msgs() const { return msgs_; }

 private:
  TMsgs& msgs_;
  std::string text_;
};

class TInfoMsg : public TcsMsg {
 public:
  using TcsMsg::TcsMsg;
  std::string AsInfo() const override { return "Info: " + TcsMsg::AsInfo(); }
};

class TErrorMsg : public TcsMsg {
 public:
  using TcsMsg::TcsMsg;
  std::string AsInfo() const override { return "Error: " + TcsMsg::AsInfo(); }
};

// A message tied to a place in a script.
class TScriptMsg : public TcsMsg {
 public:
  TScriptMsg(TMsgs& msgs, const TScriptPos& pos, std::string text) : TcsMsg(msgs, std::move(text)), pos_(pos) {}
  // The plain text, followed unless the position is null by
  // " [line: L, column: C]", with ", file: NAME" for a source other than the
  // main script.
  std::string AsInfo() const override;
  const TScriptPos& Pos() const { return pos_; }

 private:
  TScriptPos pos_;
};

class TWarningMsg : public TScriptMsg {
 public:
  using TScriptMsg::TScriptMsg;
  std::string AsInfo() const override { return "Warning: " + TScriptMsg::AsInfo(); }
};

class TSyntaxErrorMsg : public TScriptMsg {
 public:
  using TScriptMsg::TScriptMsg;
  std::string AsInfo() const override { return "Syntax Error: " + TScriptMsg::AsInfo(); }
};

class TRuntimeErrorMsg : public TScriptMsg {
 public:
  using TScriptMsg::TScriptMsg;
  std::string AsInfo() const override { return "Runtime Error: " + TScriptMsg::AsInfo(); }
};

// The message list of one program with the source texts its positions name.
// Used by one thread at a time. The stop adders record, then raise
// EScriptError.
class TMsgs {
 public:
  TMsgs() = default;
  TMsgs(const TMsgs&) = delete;
  TMsgs& operator=(const TMsgs&) = delete;

  void AddInfo(std::string text);
  void AddError(std::string text);
  [[noreturn]] void RecordErrorStop(std::string text);
  void RecordCompileWarning(const TScriptPos& pos, std::string text);
  void RecordCompileError(const TScriptPos& pos, std::string text);
  void RecordCompileError(std::string text);
  [[noreturn]] void RecordCompileStop(const TScriptPos& pos, std::string text);
  void RecordRunError(const TScriptPos& pos, std::string text);
  void RecordRunError(std::string text);
  [[noreturn]] void RecordRunStop(const TScriptPos& pos, std::string text);
  // The same at a node's position.
  void RecordCompileWarning(TNodePos pos, std::string text) { RecordCompileWarning(ScriptPos(pos), std::move(text)); }
  void RecordCompileError(TNodePos pos, std::string text) { RecordCompileError(ScriptPos(pos), std::move(text)); }
  [[noreturn]] void RecordCompileStop(TNodePos pos, std::string text) { RecordCompileStop(ScriptPos(pos), std::move(text)); }
  void RecordRunError(TNodePos pos, std::string text) { RecordRunError(ScriptPos(pos), std::move(text)); }
  [[noreturn]] void RecordRunStop(TNodePos pos, std::string text) { RecordRunStop(ScriptPos(pos), std::move(text)); }

  // Frees the messages and resets the flags; the source files stay.
  void Clear();
  int Count() const { return static_cast<int>(messages_.size()); }
  const TcsMsg& Msgs(int index) const { return *messages_.at(static_cast<size_t>(index)); }
  bool HasErrors() const { return has_errors_; }
  bool HasCompilerErrors() const { return has_compiler_errors_; }
  bool HasExecutionErrors() const { return has_execution_errors_; }

  // The index of the source to use for a text: the first one registered
  // under this name when its text is the same, else a new entry. A name is
  // made absolute and lower-cased unless it is kMainModuleName.
  int32_t RegisterSourceFile(std::string_view file_name, std::string_view source_code);
  // As RegisterSourceFile, for a text that its scanner holds while reading
  // it and then hands over with AdoptSourceCode, so that the text is kept
  // once, not twice, meanwhile; until then a new entry's text is empty.
  int32_t RegisterHeldSourceFile(std::string_view file_name, std::string_view source_code);
  void AdoptSourceCode(int32_t index, std::string source_code) noexcept;
  // The text a scanner holds for the entry at index (as
  // RegisterHeldSourceFile), followed by the scanner's padding, until it
  // hands it over: node positions in it are worked out from there.
  void HoldSourceText(int32_t index, std::string_view text);
  // The whole position of a node's: line and column counted in its source
  // text as the scanner counted them. A position without an offset is
  // null, as the one it was made from.
  TScriptPos ScriptPos(TNodePos pos) const;
  // The index of the first source registered under the name, or -1.
  int32_t GetSourceFile(std::string_view file_name) const;
  // The source at index, or nullptr for an index that names none. Entries
  // stay in place for the list's life: scanners read their text there.
  const TSourceFile* SourceFile(int32_t index) const;
  int32_t SourceFileCount() const { return static_cast<int32_t>(source_files_.size()); }

 private:
  void Append(std::unique_ptr<TcsMsg> msg) { messages_.push_back(std::move(msg)); }
  int32_t FindNormalised(std::string_view name) const;
  int32_t Register(std::string_view file_name, std::string_view source_code, bool copy);

  std::deque<TSourceFile> source_files_;
  // By source index: the texts scanners hold, and where each line starts
  // (0-based), counted when a position in the text is first asked for.
  std::vector<std::string_view> held_texts_;
  mutable std::vector<std::vector<int32_t>> line_starts_;
  std::vector<std::unique_ptr<TcsMsg>> messages_;
  bool has_errors_ = false;
  bool has_compiler_errors_ = false;
  bool has_execution_errors_ = false;
};

using Exception = rtl::Exception;

// A stop whose cause is already in the message list; its text is empty.
RTL_DECLARE_EXCEPTION(EScriptError, Exception);
// The exit, break and continue statements; catchers that must let flow
// control through test for the common parent.
RTL_DECLARE_EXCEPTION(EFlowControl, Exception);
RTL_DECLARE_EXCEPTION(EExit, EFlowControl);
RTL_DECLARE_EXCEPTION(EBreak, EFlowControl);
RTL_DECLARE_EXCEPTION(EContinue, EFlowControl);

inline constexpr const char kUserExceptionText[] = "User defined exception!";

// A script object raised by the raise statement, in flight.
class EScriptException : public Exception {
 public:
  EScriptException(std::string message, const TScriptPos& pos, int32_t value)
      : Exception(std::move(message)), value_(value), pos_(pos) {}
  const char* ClassName() const noexcept override { return "EScriptException"; }
  // The object id of the raised script object.
  int32_t Value() const noexcept { return value_; }
  const TScriptPos& Pos() const noexcept { return pos_; }

 private:
  int32_t value_;
  TScriptPos pos_;
};

}  // namespace cs
