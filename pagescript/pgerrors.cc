/*
 * Implements the message list. Each Add call wraps its text in a message of the matching kind and
 * appends it. The stop, run-time error and exception kinds then throw an empty EScriptError, so
 * callers only unwind while the text stays in the list. Source texts and names are kept under
 * indexes that positions carry, and PositionedText and GetSourceLine look them up to show where a
 * message points.
 */
#include "pagescript/pgerrors.h"

#include <algorithm>

#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"

namespace pgs {

std::string IntText(int64_t value) { return rtl::IntToStr(value); }

std::string UpperName(std::string_view name) { return rtl::UpperCase(name); }

std::string TScriptMsg::PositionedText() const {
  std::string out = AsText();
  out += " [line: ";
  out += IntText(position_.Line);
  out += ", column: ";
  out += IntText(position_.Col);
  const std::string& name = owner_.Source(position_.NameIndex);
  // The page text itself goes unnamed, so only messages from other sources show a file part.
  if (name != kMainModuleName) {
    out += ", file: ";
    out += name;
  }
  out += "]";
  return out;
}

std::string TScriptMsg::AsInfo() const { return PositionedText(); }

int32_t TMsgs::AddSource(std::string text) {
  sources_.push_back(std::move(text));
  // The new entry's index, counted from 0, is what a TScriptPos keeps in NameIndex and TextIndex.
  return static_cast<int32_t>(sources_.size() - 1);
}

const std::string& TMsgs::Source(int32_t index) const {
  // A static empty string, so the returned reference stays valid for any index.
  static const std::string kNone;
  if (index < 0 || static_cast<size_t>(index) >= sources_.size()) return kNone;
  return sources_[static_cast<size_t>(index)];
}

void TMsgs::Append(std::unique_ptr<TMsg> msg) {
  // Only error kinds set the flag; infos and warnings leave HasErrors false.
  if (msg->IsError()) has_errors_ = true;
  msgs_.push_back(std::move(msg));
}

void TMsgs::AddInfo(std::string text) { Append(std::make_unique<TInfoMsg>(*this, std::move(text))); }

void TMsgs::AddException(std::string text) {
  Append(std::make_unique<TExceptMsg>(*this, std::move(text)));
  throw EScriptError("");
}

void TMsgs::AddWarning(const TScriptPos& pos, std::string text) {
  Append(std::make_unique<TWarningMsg>(*this, pos, std::move(text)));
}

void TMsgs::AddError(const TScriptPos& pos, std::string text) {
  Append(std::make_unique<TErrorMsg>(*this, pos, std::move(text)));
}

void TMsgs::AddStop(const TScriptPos& pos, std::string text) {
  Append(std::make_unique<TStopMsg>(*this, pos, std::move(text)));
  throw EScriptError("");
}

void TMsgs::AddRuntimeError(const TScriptPos& pos, std::string text) {
  Append(std::make_unique<TRuntimeMsg>(*this, pos, std::move(text)));
  throw EScriptError("");
}

void TMsgs::Clear() {
  ClearMessages();
  // Unlike ClearMessages, this also drops the sources, so indexes kept by earlier positions name
  // nothing afterwards.
  sources_.clear();
}

void TMsgs::ClearMessages() {
  msgs_.clear();
  has_errors_ = false;
}

std::string TMsgs::GetSourceLine(const TScriptPos& pos) const {
  const std::string& text = Source(pos.TextIndex);
  const int64_t len = static_cast<int64_t>(text.size());
  if (len == 0) return "";
  // 1-based index into text, clamped so that positions in the scanner's
  // appended line end still name the last line.
  int64_t p = pos.Pos == -1 ? 1 : pos.Pos;
  if (p < 1) return "";
  p = std::min(p, len);
  int64_t start = 1;
  // Scans back from p to the nearest CR; only CR counts as a line break here. Example: in
  // "ab\rcd", Pos 4 finds the CR at 3, so start is 4; the forward scan finds no CR, so the line is
  // "cd". Pos 3, on the CR itself, gives the same line.
  for (int64_t i = p; i >= 1; --i) {
    if (text[static_cast<size_t>(i - 1)] == '\r') {
      start = i + 1;
      break;
    }
  }
  // A Pos on a CR belongs to the line after it.
  int64_t end = len;
  for (int64_t k = std::max(p, start); k <= len; ++k) {
    if (text[static_cast<size_t>(k - 1)] == '\r') {
      end = k - 1;
      break;
    }
  }
  // end falls below start when the line is empty; for example, in "a\r\rb" Pos 2 gives start 3 and
  // end 2.
  if (end < start) return "";
  return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(end - start + 1));
}

}  // namespace pgs
