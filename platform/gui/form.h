// A top-level window with the events the program's forms handle: show,
// close query, deactivate (leaving it for another window of the program)
// and destroy. Handlers are plain functions so that a component on the form
// can take one over and call the one it replaced. Exceptions from a handler
// end in the application's error box.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

namespace gui {

class TForm : public QWidget {
 public:
  // The first form created becomes the application's main form.
  TForm();
  ~TForm() override;

  // The form's class name, as stored settings are keyed by it.
  virtual std::string ClassName() const { return "TForm"; }

  std::string Caption() const;
  void SetCaption(std::string_view caption);

  // The position and size the form was designed with; placed there until
  // something moves it.
  void SetDesignedBounds(int left, int top, int width, int height);
  QRect DesignedBounds() const { return designed_; }

  void Show();
  // Asks to close: runs OnCloseQuery, closes when allowed.
  bool Close();

  std::function<void()> OnShow;
  std::function<void(bool& can_close)> OnCloseQuery;
  std::function<void()> OnDeactivate;
  std::function<void()> OnDestroy;
  // After the form has closed (the application ends its loop here).
  std::function<void()> OnClosed;

 protected:
  // A derived form calls this first in its destructor, while its members
  // that handlers reach still exist.
  void DoDestroy();

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QRect designed_;
  bool destroyed_ = false;
};

}  // namespace gui
