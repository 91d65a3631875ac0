// A tool bar of action buttons: fixed-size flat buttons showing the
// action's picture (the disabled picture while it is disabled) and its hint.
#pragma once

#include <QToolBar>

namespace gui {

class TAction;

class TToolBar : public QToolBar {
 public:
  TToolBar(QWidget* parent, int button_width, int button_height, int image_size);

  // The button; hidden while the action is invisible.
  QWidget* AddButton(TAction& action);
  void AddSeparator(bool visible = true);

 private:
  QSize button_;
};

}  // namespace gui
