/*
 * Holds the one application object, its end request and the error box that exceptions from event
 * handlers end in. Guard catches every exception, standard or not, and turns it into a message
 * box.
 */
#include "platform/gui/application.h"

#include <QApplication>

#include "platform/gui/dialogs.h"
#include "platform/gui/form.h"
#include "platform/rtl/exceptions.h"

namespace gui {

TApplication& Application() {
  // Built on the first call and shared by the whole process.
  static TApplication application;
  return application;
}

void TApplication::Terminate() {
  terminated_ = true;
  QCoreApplication::quit();
}

void TApplication::Run() {
  // Returns without showing anything when Terminate already ran or no form has become the main
  // form.
  if (terminated_ || !MainForm) return;
  MainForm->Show();
  // The main form's close ends the loop, whatever other windows are open.
  MainForm->OnClosed = [] { QCoreApplication::quit(); };
  // Checked again because a show handler run by Show may have called Terminate; Run then returns
  // before the loop starts.
  if (terminated_) return;
  QApplication::exec();
}

bool TApplication::Minimized() const { return MainForm && MainForm->isMinimized(); }

void TApplication::ShowException(const std::exception& e) {
  MessageDlg(e.what(), mtError, mbOK);
}

bool TApplication::Guard(const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    // An exception of any other type gets a fixed message instead.
    ShowException(rtl::Exception("Unknown error"));
  }
  return false;
}

void TApplication::Reset() {
  terminated_ = false;
  MainForm = nullptr;
}

}  // namespace gui
