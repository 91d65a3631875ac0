/*
 * Builds a fixed, icon-only QToolBar whose buttons are the widgets Qt creates for each added
 * action, made flat through auto-raise and all given one size.
 */
#include "platform/gui/toolbar.h"

#include <QAction>
#include <QToolButton>

#include "platform/gui/actions.h"

namespace gui {

TToolBar::TToolBar(QWidget* parent, int button_width, int button_height, int image_size)
    : QToolBar(parent), button_(button_width, button_height) {
  setMovable(false);
  setFloatable(false);
  setIconSize(QSize(image_size, image_size));
  setToolButtonStyle(Qt::ToolButtonIconOnly);
}

QWidget* TToolBar::AddButton(TAction& action) {
  addAction(action.Qt());
  QWidget* button = widgetForAction(action.Qt());
  if (auto* tool = qobject_cast<QToolButton*>(button)) tool->setAutoRaise(true);
  // widgetForAction can return null, so a button is sized only when one exists.
  if (button) button->setFixedSize(button_);
  return button;
}

void TToolBar::AddSeparator(bool visible) {
  QAction* separator = addSeparator();
  separator->setVisible(visible);
}

}  // namespace gui
