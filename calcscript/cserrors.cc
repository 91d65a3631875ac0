/*
 * Keeps a program's messages and the source texts their positions refer to. Each adder appends one
 * message object and sets the flags for its kind. The stop adders then throw an empty
 * EScriptError, because the cause is already in the list. Sources are registered under a
 * normalised name. A position's line and column are worked out from the held or registered text
 * only when a message asks for them, and each source's line starts are cached.
 */
#include "calcscript/cserrors.h"

#include <algorithm>

#include "platform/paths/paths.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"

namespace cs {

std::string TScriptMsg::AsInfo() const {
  // Built by concatenation: the text may hold "%" and must show unchanged.
  std::string out = AsText();
  // A null position adds nothing, so the text comes back exactly as AsText gives it.
  if (pos_.IsNull()) return out;
  out += " [line: ";
  out += rtl::IntToStr(pos_.Line);
  out += ", column: ";
  out += rtl::IntToStr(pos_.Col);
  // SourceFile gives nullptr for an index of -1 or one past the list, and the file part is then
  // left out, as it is for the main script.
  const TSourceFile* file = Msgs().SourceFile(pos_.SourceFile);
  if (file != nullptr && file->Name != kMainModuleName) {
    out += ", file: ";
    out += file->Name;
  }
  out += "]";
  return out;
}

void TMsgs::AddInfo(std::string text) { Append(std::make_unique<TInfoMsg>(*this, std::move(text))); }

void TMsgs::AddError(std::string text) {
  has_errors_ = true;
  Append(std::make_unique<TErrorMsg>(*this, std::move(text)));
}

void TMsgs::RecordErrorStop(std::string text) {
  AddError(std::move(text));
  throw EScriptError("");
}

void TMsgs::RecordCompileWarning(const TScriptPos& pos, std::string text) {
  Append(std::make_unique<TWarningMsg>(*this, pos, std::move(text)));
}

void TMsgs::RecordCompileError(const TScriptPos& pos, std::string text) {
  has_compiler_errors_ = true;
  Append(std::make_unique<TSyntaxErrorMsg>(*this, pos, std::move(text)));
}

// Unlike the positioned overload, this one goes through AddError, so it also sets has_errors_ and
// records a plain TErrorMsg.
void TMsgs::RecordCompileError(std::string text) {
  has_compiler_errors_ = true;
  AddError(std::move(text));
}

void TMsgs::RecordCompileStop(const TScriptPos& pos, std::string text) {
  RecordCompileError(pos, std::move(text));
  throw EScriptError("");
}

void TMsgs::RecordRunError(const TScriptPos& pos, std::string text) {
  has_execution_errors_ = true;
  Append(std::make_unique<TRuntimeErrorMsg>(*this, pos, std::move(text)));
}

void TMsgs::RecordRunError(std::string text) {
  has_execution_errors_ = true;
  AddError(std::move(text));
}

void TMsgs::RecordRunStop(const TScriptPos& pos, std::string text) {
  RecordRunError(pos, std::move(text));
  throw EScriptError("");
}

// held_texts_ and line_starts_ stay as well.
void TMsgs::Clear() {
  messages_.clear();
  has_errors_ = has_compiler_errors_ = has_execution_errors_ = false;
}

namespace {

std::string NormalisedName(std::string_view file_name) {
  // The main module's name is not a path, so it is kept as it is.
  if (file_name == kMainModuleName) return std::string(file_name);
  return rtl::AnsiLowerCase(paths::FullPath(file_name));
}

}  // namespace

int32_t TMsgs::FindNormalised(std::string_view name) const {
  for (size_t i = 0; i < source_files_.size(); ++i)
    if (source_files_[i].Name == name) return static_cast<int32_t>(i);
  return -1;
}

int32_t TMsgs::GetSourceFile(std::string_view file_name) const { return FindNormalised(NormalisedName(file_name)); }

int32_t TMsgs::RegisterSourceFile(std::string_view file_name, std::string_view source_code) {
  return Register(file_name, source_code, true);
}

int32_t TMsgs::RegisterHeldSourceFile(std::string_view file_name, std::string_view source_code) {
  return Register(file_name, source_code, false);
}

// FindNormalised returns the first entry with the name, so only that entry's stored text is
// compared. A held entry not yet adopted stores an empty text, and any other text gets a new entry
// under the same name.
int32_t TMsgs::Register(std::string_view file_name, std::string_view source_code, bool copy) {
  std::string name = NormalisedName(file_name);
  const int32_t found = FindNormalised(name);
  if (found >= 0 && source_files_[static_cast<size_t>(found)].SourceCode == source_code) return found;
  source_files_.push_back(TSourceFile{std::move(name), copy ? std::string(source_code) : std::string()});
  return static_cast<int32_t>(source_files_.size() - 1);
}

void TMsgs::AdoptSourceCode(int32_t index, std::string source_code) noexcept {
  if (index >= 0 && static_cast<size_t>(index) < source_files_.size()) {
    source_files_[static_cast<size_t>(index)].SourceCode = std::move(source_code);
  }
  // An empty view has no data, which ScriptPos reads as no held text, so from then on positions
  // are counted in the adopted text.
  if (index >= 0 && static_cast<size_t>(index) < held_texts_.size()) held_texts_[static_cast<size_t>(index)] = {};
}

void TMsgs::HoldSourceText(int32_t index, std::string_view text) {
  if (index < 0) return;
  // Indexes in between get views with no data, which ScriptPos reads as not held.
  if (held_texts_.size() <= static_cast<size_t>(index)) held_texts_.resize(static_cast<size_t>(index) + 1);
  held_texts_[static_cast<size_t>(index)] = text;
}

TScriptPos TMsgs::ScriptPos(TNodePos pos) const {
  // An offset below 1, or a source that is not registered, gives a null position that still
  // carries the source index.
  if (pos.Offset < 1 || pos.SourceFile < 0 || static_cast<size_t>(pos.SourceFile) >= source_files_.size()) {
    return TScriptPos{-1, -1, -1, pos.SourceFile};
  }
  const auto file = static_cast<size_t>(pos.SourceFile);
  if (line_starts_.size() <= file) line_starts_.resize(file + 1);
  std::vector<int32_t>& starts = line_starts_[file];
  if (starts.empty()) {
    // A held text comes with the scanner's padding; an adopted one lost it,
    // but a position can lie in it (the end of the text), so it is counted
    // as the scanner read it.
    const std::string_view held = file < held_texts_.size() ? held_texts_[file] : std::string_view();
    std::string_view text = held.data() != nullptr ? held : std::string_view(source_files_[file].SourceCode);
    starts.push_back(0);
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') starts.push_back(static_cast<int32_t>(i + 1));
    // The extra start lies two past the end, so indexes size and size+1 still fall in the last
    // line.
    if (held.data() == nullptr) starts.push_back(static_cast<int32_t>(text.size() + 2));
  }
  // The line whose start is the last one at or before the offset.
  const int32_t index = pos.Offset - 1;
  const auto line = std::upper_bound(starts.begin(), starts.end(), index) - starts.begin();
  return TScriptPos{pos.Offset, static_cast<int32_t>(line), index - starts[static_cast<size_t>(line - 1)] + 1,
                    pos.SourceFile};
}

const TSourceFile* TMsgs::SourceFile(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= source_files_.size()) return nullptr;
  return &source_files_[static_cast<size_t>(index)];
}

}  // namespace cs
