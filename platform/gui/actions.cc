/*
 * Provides named UI commands that work on top of Qt actions, plus the machinery that keeps their
 * enabled state current. A TActionList owns its TActions and installs an application-wide event
 * filter. That filter schedules one batched update pass after user input and reserves the list's
 * shortcut keys within the form. Each TAction wraps a QAction for its text, hint and icon. It also
 * keeps its own window-wide QShortcut, and both the QAction and the shortcut lead to Trigger,
 * which runs the action and then schedules another update.
 */
#include "platform/gui/actions.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

#include "platform/gui/application.h"
#include "platform/gui/qtext.h"

namespace gui {

QPixmap TImageList::Image(int index) const {
  // An index out of range, including -1, gives a null pixmap.
  if (index < 0 || index >= Count()) return QPixmap();
  return images_[static_cast<size_t>(index)];
}

TAction::TAction(TActionList& list, std::string_view name)
    : list_(list), name_(name), action_(std::make_unique<QAction>()) {
  // Menu and toolbar activations go through the same Trigger as the shortcut does.
  QObject::connect(action_.get(), &QAction::triggered, [this] { Trigger(); });
}

TAction::~TAction() { delete key_; }

std::string TAction::Caption() const { return FromQ(action_->text()); }

void TAction::SetCaption(std::string_view caption) { action_->setText(ToQ(caption)); }

std::string TAction::Hint() const { return FromQ(action_->toolTip()); }

void TAction::SetHint(std::string_view hint) {
  action_->setToolTip(ToQ(hint));
  // The hint is shown both as a tooltip and on the status bar.
  action_->setStatusTip(ToQ(hint));
}

void TAction::SetImageIndex(int index) {
  image_index_ = index;
  list_.RefreshIcon(*this);
}

void TAction::SetShortCut(const QKeySequence& key) {
  shortcut_ = key;
  delete key_;
  if (key.isEmpty() || !list_.form_) return;
  // A shortcut of its own rather than the QAction's: a QAction's shortcut is
  // dead while the action is disabled, and the key would then reach the
  // focused editor; here the key always belongs to the action.
  key_ = new QShortcut(key, list_.form_);
  key_->setContext(Qt::WindowShortcut);
  QObject::connect(key_, &QShortcut::activated, [this] { Trigger(); });
}

void TAction::Update() {
  if (OnUpdate) OnUpdate(*this);
}

bool TAction::Execute() {
  Update();
  // OnUpdate runs first, so the handler sees the current state. The result tells whether OnExecute
  // actually ran.
  if (!Enabled() || !OnExecute) return false;
  OnExecute(*this);
  return true;
}

void TAction::Trigger() {
  // The action runs through the application's Guard. An update is scheduled afterwards, since
  // executing may change what other actions allow.
  Application().Guard([this] { Execute(); });
  list_.ScheduleUpdate();
}

// Watches the application's events: a handled user event schedules the
// update handlers, and a key that is one of the list's shortcuts is kept
// from the focused widget's own shortcut handling.
class TActionList::Watcher : public QObject {
 public:
  explicit Watcher(TActionList& list) : list_(list) {}

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ShortcutOverride: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Ignoring the override while consuming the event keeps the focused widget from claiming
        // the key, so the list's shortcut fires. This applies only to widgets in the list's own
        // window.
        if (InForm(target) && list_.IsShortCut(QKeySequence(key->keyCombination()))) {
          event->ignore();
          return true;
        }
        break;
      }
      case QEvent::KeyRelease:
      case QEvent::MouseButtonRelease:
      case QEvent::FocusIn:
      case QEvent::WindowActivate:
        list_.ScheduleUpdate();
        break;
      default:
        break;
    }
    // Every other event reaches its target as usual.
    return false;
  }

 private:
  bool InForm(QObject* target) const {
    auto* widget = qobject_cast<QWidget*>(target);
    return widget && list_.form_ && widget->window() == list_.form_;
  }

  TActionList& list_;
};

TActionList::TActionList(QWidget* form) : form_(form), watcher_(std::make_unique<Watcher>(*this)) {
  // The filter sees events of the whole application; InForm limits shortcut handling to this form.
  qApp->installEventFilter(watcher_.get());
}

TActionList::~TActionList() {
  // The filter is removed before the actions are destroyed, so no event reaches a half-destroyed
  // list.
  qApp->removeEventFilter(watcher_.get());
  actions_.clear();
}

void TActionList::SetImages(const TImageList* images) {
  images_ = images;
  for (auto& a : actions_) RefreshIcon(*a);
}

void TActionList::SetDisabledImages(const TImageList* images) {
  disabled_images_ = images;
  for (auto& a : actions_) RefreshIcon(*a);
}

void TActionList::RefreshIcon(TAction& action) {
  QIcon icon;
  if (images_) icon.addPixmap(images_->Image(action.image_index_), QIcon::Normal);
  if (disabled_images_) icon.addPixmap(disabled_images_->Image(action.image_index_), QIcon::Disabled);
  // A negative image index clears the icon even when image lists are set.
  action.action_->setIcon(action.image_index_ < 0 ? QIcon() : icon);
}

TAction& TActionList::Add(std::string_view name) {
  // Actions are held by unique_ptr, so returned references stay valid as more are added.
  actions_.push_back(std::make_unique<TAction>(*this, name));
  return *actions_.back();
}

TAction* TActionList::Find(std::string_view name) const {
  for (auto& a : actions_) {
    // Names are not required to be unique; the first match wins.
    if (a->Name() == name) return a.get();
  }
  return nullptr;
}

void TActionList::UpdateActions() {
  // The flag is cleared first, so a handler that schedules again gets a fresh pass.
  update_pending_ = false;
  for (auto& a : actions_) Application().Guard([&] { a->Update(); });
}

void TActionList::ScheduleUpdate() {
  // Many events in one loop turn yield a single pass.
  if (update_pending_) return;
  update_pending_ = true;
  // The timer is bound to the watcher, so the callback is dropped if the list is destroyed first.
  QTimer::singleShot(0, watcher_.get(), [this] {
    if (update_pending_) UpdateActions();
  });
}

bool TActionList::IsShortCut(const QKeySequence& key) const {
  for (auto& a : actions_) {
    if (!a->shortcut_.isEmpty() && a->shortcut_ == key) return true;
  }
  return false;
}

}  // namespace gui
