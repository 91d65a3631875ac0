// Actions and their list: a named command with caption and hint, a picture
// from the list's images, a Ctrl shortcut, and an update handler that sets
// its enabled state. The list runs every update handler after each user
// event, once the event has been handled, and when asked. Shortcuts belong
// to the form and win over the focused editor's own keys (Ctrl+Z runs the
// action, not the editor's undo).
#pragma once

#include <QAction>
#include <QKeySequence>
#include <QPixmap>
#include <QPointer>
#include <QShortcut>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace gui {

// Pictures of one size, by index.
class TImageList {
 public:
  TImageList(int width, int height) : width_(width), height_(height) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const { return static_cast<int>(images_.size()); }
  void Add(const QPixmap& image) { images_.push_back(image); }
  // An empty pixmap for an index out of range.
  QPixmap Image(int index) const;

 private:
  int width_, height_;
  std::vector<QPixmap> images_;
};

class TActionList;

class TAction {
 public:
  TAction(TActionList& list, std::string_view name);
  TAction(const TAction&) = delete;
  TAction& operator=(const TAction&) = delete;
  ~TAction();

  const std::string& Name() const { return name_; }
  std::string Caption() const;
  void SetCaption(std::string_view caption);
  std::string Hint() const;
  void SetHint(std::string_view hint);
  int ImageIndex() const { return image_index_; }
  void SetImageIndex(int index);
  QKeySequence ShortCut() const { return shortcut_; }
  void SetShortCut(const QKeySequence& key);
  bool Enabled() const { return action_->isEnabled(); }
  void SetEnabled(bool on) { action_->setEnabled(on); }
  bool Visible() const { return action_->isVisible(); }
  void SetVisible(bool on) { action_->setVisible(on); }

  std::function<void(TAction&)> OnExecute;
  std::function<void(TAction&)> OnUpdate;

  // Runs the update handler.
  void Update();
  // Updates, then runs the execute handler when enabled; exceptions go to
  // the caller. Returns whether the handler ran.
  bool Execute();

  // For tool buttons and menus.
  QAction* Qt() const { return action_.get(); }

 private:
  friend class TActionList;
  // A click or shortcut: Execute, with exceptions shown in the error box.
  void Trigger();

  TActionList& list_;
  std::string name_;
  int image_index_ = -1;
  QKeySequence shortcut_;
  std::unique_ptr<QAction> action_;
  QPointer<QShortcut> key_;  // a child of the form, which may go first
};

class TActionList {
 public:
  // Shortcuts work while form (or a window inside it) is active.
  explicit TActionList(QWidget* form);
  TActionList(const TActionList&) = delete;
  TActionList& operator=(const TActionList&) = delete;
  ~TActionList();

  void SetImages(const TImageList* images);
  const TImageList* Images() const { return images_; }
  void SetDisabledImages(const TImageList* images);

  TAction& Add(std::string_view name);
  TAction* Find(std::string_view name) const;
  const std::vector<std::unique_ptr<TAction>>& Actions() const { return actions_; }

  // Runs every action's update handler now.
  void UpdateActions();
  // Runs them once the current event has been handled.
  void ScheduleUpdate();

  QWidget* Form() const { return form_; }
  // Whether key is one of the list's shortcuts.
  bool IsShortCut(const QKeySequence& key) const;

 private:
  friend class TAction;
  class Watcher;
  void RefreshIcon(TAction& action);

  QWidget* form_;
  const TImageList* images_ = nullptr;
  const TImageList* disabled_images_ = nullptr;
  std::vector<std::unique_ptr<TAction>> actions_;
  std::unique_ptr<Watcher> watcher_;
  bool update_pending_ = false;
};

}  // namespace gui
