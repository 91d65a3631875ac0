// Pages of which one shows at a time; each page's tab can be hidden, and
// with every tab hidden the tab row is gone and the page fills the control.
#pragma once

#include <QTabWidget>

#include <string_view>

namespace gui {

class TPageControl : public QTabWidget {
 public:
  explicit TPageControl(QWidget* parent = nullptr);

  // A new page (owned by the control) with its caption.
  QWidget* AddPage(std::string_view caption);
  void SetTabVisible(int index, bool visible);
  bool TabVisible(int index) const;
  void SetActivePage(QWidget* page) { setCurrentWidget(page); }
  QWidget* ActivePage() const { return currentWidget(); }
};

}  // namespace gui
