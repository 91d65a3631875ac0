#include "platform/gui/form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QShowEvent>

#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/qtext.h"

namespace gui {

TForm::TForm() {
  if (!Application().MainForm) Application().MainForm = this;
}

TForm::~TForm() {
  DoDestroy();
  if (Application().MainForm == this) Application().MainForm = nullptr;
}

std::string TForm::Caption() const { return FromQ(windowTitle()); }

void TForm::SetCaption(std::string_view caption) { setWindowTitle(ToQ(caption)); }

void TForm::SetDesignedBounds(int left, int top, int width, int height) {
  designed_ = QRect(left, top, width, height);
  setGeometry(designed_);
}

void TForm::Show() {
  show();
  raise();
  activateWindow();
}

bool TForm::Close() { return close(); }

void TForm::DoDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (OnDestroy) Application().Guard(OnDestroy);
}

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A spontaneous show is the window system restoring an iconified window,
  // not the program showing the form.
  if (!event->spontaneous() && OnShow) Application().Guard(OnShow);
}

void TForm::closeEvent(QCloseEvent* event) {
  bool can_close = true;
  if (OnCloseQuery && !Application().Guard([&] { OnCloseQuery(can_close); })) can_close = false;
  if (!can_close) {
    event->ignore();
    return;
  }
  event->accept();
  if (OnClosed) OnClosed();
}

void TForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::ActivationChange || isActiveWindow() || !OnDeactivate) return;
  // Only another window of the program counts as leaving the form: not
  // another program, and not one of the form's own message boxes.
  QWidget* now = QApplication::activeWindow();
  if (!now || MessageDlgShowing() || QApplication::activeModalWidget()) return;
  Application().Guard(OnDeactivate);
}

}  // namespace gui
