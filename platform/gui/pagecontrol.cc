#include "platform/gui/pagecontrol.h"

#include <QTabBar>

#include "platform/gui/qtext.h"

namespace gui {

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) {
  // Flat: no frame around the pages.
  setDocumentMode(true);
}

QWidget* TPageControl::AddPage(std::string_view caption) {
  auto* page = new QWidget;
  addTab(page, ToQ(caption));
  return page;
}

void TPageControl::SetTabVisible(int index, bool visible) {
  // Only the tab goes: QTabWidget::setTabVisible would hide the page too.
  tabBar()->setTabVisible(index, visible);
  bool any = false;
  for (int i = 0; i < count(); ++i) any = any || tabBar()->isTabVisible(i);
  tabBar()->setVisible(any);
}

bool TPageControl::TabVisible(int index) const { return tabBar()->isTabVisible(index); }

}  // namespace gui
