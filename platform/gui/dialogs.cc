/*
 * Shows message boxes behind a replaceable handler. MessageDlg sends the text to the handler when
 * one is set, and otherwise to ShowMessageBox. Both paths count the open box in showing, which
 * MessageDlgShowing reads. ShowMessageBox builds a box with Russian buttons in a fixed order and
 * maps the click back to a TModalResult.
 */
#include "platform/gui/dialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include "platform/gui/application.h"
#include "platform/gui/qtext.h"

namespace gui {
namespace {

// Empty until SetMessageDlgHandler sets one, so the real box is used.
TMessageDlgHandler& Handler() {
  static TMessageDlgHandler handler;
  return handler;
}

// Counts nested open boxes; raised and lowered only by ShowingScope.
int showing = 0;

// Escape on a box without Cancel would pick No, which for a save question
// throws edits away; here it only closes the box, as no answer.
class TMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;
  bool escaped = false;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      escaped = true;
      // Calls QDialog::reject directly, bypassing QMessageBox's choice of an escape button;
      // clickedButton stays null.
      QDialog::reject();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
};

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    case mtCustom: break;
  }
  return QMessageBox::NoIcon;
}

struct ShowingScope {
  ShowingScope() { ++showing; }
  ~ShowingScope() { --showing; }
};

}  // namespace

TModalResult ShowMessageBox(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  // Parented to the active window and titled with the application's title.
  TMessageBox box(IconOf(type), ToQ(Application().Title), ToQ(text), QMessageBox::NoButton,
                  QApplication::activeWindow());
  // The windows are Russian, so are the buttons, whatever translations
  // Qt finds installed.
  struct Choice {
    TMsgDlgBtn button;
    QMessageBox::StandardButton standard;
    TModalResult result;
    const char* text;
  };
  static constexpr Choice kChoices[] = {
      {mbYes, QMessageBox::Yes, mrYes, "Да"},
      {mbNo, QMessageBox::No, mrNo, "Нет"},
      {mbOK, QMessageBox::Ok, mrOk, "OK"},
      {mbCancel, QMessageBox::Cancel, mrCancel, "Отмена"},
  };
  // With no known button bit set, for example 0 or 16, the box gets OK alone.
  if (!(buttons & (mbYes | mbNo | mbOK | mbCancel))) buttons = mbOK;
  bool first = true;
  for (const Choice& c : kChoices) {
    if (!(buttons & c.button)) continue;
    QPushButton* b = box.addButton(c.standard);
    b->setText(ToQ(c.text));
    // The first button in kChoices order becomes the default: Yes for mbYesNoCancel, OK for mbOK.
    if (first) box.setDefaultButton(b);
    first = false;
  }
  ShowingScope scope;
  box.exec();
  // Escape or the window's close button leaves no clicked button, which gives mrCancel.
  if (box.escaped || !box.clickedButton()) return mrCancel;
  QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
  for (const Choice& c : kChoices) {
    if (c.standard == clicked) return c.result;
  }
  return mrCancel;
}

TModalResult MessageDlg(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons) {
  // The handler takes a const std::string&, so the view is copied once.
  std::string owned(text);
  if (Handler()) {
    // Counts a scripted handler too, so MessageDlgShowing is true while it runs.
    ShowingScope scope;
    return Handler()(owned, type, buttons);
  }
  return ShowMessageBox(owned, type, buttons);
}

TMessageDlgHandler SetMessageDlgHandler(TMessageDlgHandler handler) {
  // Moves the old handler out before the new one is stored, so it is returned intact.
  TMessageDlgHandler old = std::move(Handler());
  Handler() = std::move(handler);
  return old;
}

bool MessageDlgShowing() { return showing > 0; }

}  // namespace gui
