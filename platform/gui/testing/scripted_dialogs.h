// Test helpers for programs on the gui layer: a scripted MessageDlg that
// gives queued answers and records every box asked, and a way to answer a
// real modal box once it opens.
#pragma once

#include <QMessageBox>

#include <deque>
#include <string>
#include <vector>

#include "platform/gui/dialogs.h"

namespace gui::testing {

struct AskedBox {
  std::string Text;  // cp1251
  TMsgDlgType Type;
  TMsgDlgButtons Buttons;
};

// Replaces MessageDlg for its lifetime. A box asked with no answer queued
// fails the running test and is answered mrCancel.
class ScriptedDialogs {
 public:
  ScriptedDialogs();
  ~ScriptedDialogs();
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  void Answer(TModalResult result) { answers_.push_back(result); }
  const std::vector<AskedBox>& Asked() const { return asked_; }
  // Texts asked, in UTF-8 for readable test failures.
  std::vector<std::string> AskedTexts() const;
  int Pending() const { return static_cast<int>(answers_.size()); }
  void Clear() { asked_.clear(); answers_.clear(); }

 private:
  std::deque<TModalResult> answers_;
  std::vector<AskedBox> asked_;
  TMessageDlgHandler previous_;
  // A box asked while another is being answered is recorded as nested.
  int depth_ = 0;

 public:
  int MaxDepth = 0;
};

// Waits (running the event loop) for a modal box to open, then presses key
// in it; what the box said is put into *text (UTF-8) when given, the texts
// of its buttons into *buttons (UTF-8, in the order of QMessageBox::buttons).
// Returns at once; the answer happens from the event loop the box runs.
void PressInModalLater(int key, std::string* text = nullptr, std::vector<std::string>* buttons = nullptr);

// Installed by the test main: any MessageDlg with no scripted dialog in
// place fails the test at once instead of waiting for a click.
void FailOnUnexpectedBoxes();

}  // namespace gui::testing
