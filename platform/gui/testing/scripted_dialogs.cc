/*
 * Stands in for MessageDlg in tests. ScriptedDialogs installs a handler that records each box and
 * answers from its queue, and puts the earlier handler back when destroyed. PressInModalLater
 * polls the event loop for a real modal widget and clicks a key into it. FailOnUnexpectedBoxes
 * installs a handler with no queue at all.
 */
#include "platform/gui/testing/scripted_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

#include "platform/rtl/text.h"

namespace gui::testing {
namespace {

// How long PressInModalLater waits for the box.
constexpr int kModalWaitMs = 5000;
constexpr int kModalPollMs = 10;

}  // namespace

ScriptedDialogs::ScriptedDialogs() {
  // The handler captures this, so the object must stay alive while the handler is installed; the
  // destructor restores previous_.
  previous_ = SetMessageDlgHandler([this](const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
    asked_.push_back({text, type, buttons});
    ++depth_;
    MaxDepth = std::max(MaxDepth, depth_);
    // Leave runs on every return path, so depth_ reaches 2 only while a box is asked from inside
    // another box's handling; MaxDepth keeps the highest value seen.
    struct Leave {
      int& d;
      ~Leave() { --d; }
    } leave{depth_};
    if (answers_.empty()) {
      ADD_FAILURE() << "unexpected box: " << rtl::Cp1251ToUtf8(text);
      return mrCancel;
    }
    TModalResult r = answers_.front();
    answers_.pop_front();
    return r;
  });
}

ScriptedDialogs::~ScriptedDialogs() { SetMessageDlgHandler(std::move(previous_)); }

std::vector<std::string> ScriptedDialogs::AskedTexts() const {
  std::vector<std::string> texts;
  for (const AskedBox& b : asked_) texts.push_back(rtl::Cp1251ToUtf8(b.Text));
  return texts;
}

void PressInModalLater(int key, std::string* text, std::vector<std::string>* buttons) {
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  // The lambda holds its own shared_ptr, which keeps it alive between timer shots; clearing *poll
  // at the end lets it go.
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [clock, poll, key, text, buttons] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box) {
      if (clock->elapsed() > kModalWaitMs) {
        ADD_FAILURE() << "no modal box opened";
        *poll = nullptr;
        return;
      }
      QTimer::singleShot(kModalPollMs, *poll);
      return;
    }
    if (auto* message = qobject_cast<QMessageBox*>(box)) {
      if (text) *text = message->text().toStdString();
      if (buttons) {
        buttons->clear();
        for (const QAbstractButton* b : message->buttons()) buttons->push_back(b->text().toStdString());
      }
    }
    QTest::keyClick(box, static_cast<Qt::Key>(key));
    *poll = nullptr;  // breaks the cycle
  };
  // With a zero delay, the first check runs when the event loop next turns, which is inside the
  // modal box's own loop once the caller opens the box.
  QTimer::singleShot(0, *poll);
}

void FailOnUnexpectedBoxes() {
  SetMessageDlgHandler([](const std::string& text, TMsgDlgType, TMsgDlgButtons) {
    ADD_FAILURE() << "unexpected box: " << rtl::Cp1251ToUtf8(text);
    return mrCancel;
  });
}

}  // namespace gui::testing
