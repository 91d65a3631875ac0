// Window placement storage: a component on a form that keeps the form's
// position, size and state in the current user's registry from one run to
// the next. Once the form is loaded it takes over the form's show, close
// query and destroy events: it restores the placement just before the
// form's own show handler and saves it after the form agreed to close.
#pragma once

#include <QRect>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/form.h"
#include "platform/registry/registry.h"

namespace securitytool {

enum TPlacementOption : unsigned { fpState = 1, fpPosition = 2, fpActiveControl = 4 };
using TPlacementOptions = unsigned;

enum TPlacementRegRoot { prCurrentUser, prLocalMachine, prClassesRoot };

// The window placement record as the stored texts describe it: flags, show
// command, minimised and maximised positions, and the normal rectangle
// (left, top, right, bottom, right and bottom exclusive).
struct TWindowPlacement {
  int32_t Flags = 0;
  int32_t ShowCmd = 0;
  QPoint MinPosition{-1, -1};
  QPoint MaxPosition{-1, -1};
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Show commands and flags of the record.
inline constexpr int32_t SW_HIDE = 0;
inline constexpr int32_t SW_SHOWNORMAL = 1;
inline constexpr int32_t SW_SHOWMINIMIZED = 2;
inline constexpr int32_t SW_SHOWMAXIMIZED = 3;
inline constexpr int32_t WPF_RESTORETOMAXIMIZED = 2;

// A stored placement must leave at least this much of the window's top
// strip (where its title bar is) on some screen, or the window goes back to
// its designed position.
inline constexpr int kMinVisibleTitleWidth = 48;
inline constexpr int kMinVisibleTitleHeight = 24;

class TFormPlacement {
 public:
  explicit TFormPlacement(gui::TForm& form);
  virtual ~TFormPlacement();
  TFormPlacement(const TFormPlacement&) = delete;
  TFormPlacement& operator=(const TFormPlacement&) = delete;

  std::string IniFileName;
  // Empty: the form's class name.
  std::string IniSection;
  bool UseRegistry = true;  // only the registry is supported
  TPlacementRegRoot RegistryRoot = prCurrentUser;
  TPlacementOptions Options = fpState | fpPosition;
  int32_t Version = 0;
  bool Active = true;
  std::function<void()> OnSavePlacement;
  std::function<void()> OnRestorePlacement;

  // Called once the form is built: takes over its events.
  void Loaded();
  void SavePlacement();
  void RestorePlacement();

  bool Restored() const { return restored_; }
  bool Saved() const { return saved_; }

  // The form's placement now, and setting it (size clamped and the window
  // kept on a screen, as a restore does).
  TWindowPlacement GetPlacement() const;
  void SetPlacement(const TWindowPlacement& placement);

 protected:
  // What a derived storage keeps besides the placement.
  virtual void SaveStored(registry::TRegIniFile&) {}
  virtual void RestoreStored(const registry::TRegIniFile&) {}

 private:
  std::string Section() const;
  registry::RootKey Root() const;
  void ReadPlacement(const registry::TRegIniFile& store, bool position, bool state);
  void FormShow();
  void FormCloseQuery(bool& can_close);
  void FormDestroy();

  gui::TForm& form_;
  bool restored_ = false;
  bool saved_ = false;
  bool destroying_ = false;
  bool loaded_ = false;
  std::function<void()> save_show_;
  std::function<void(bool&)> save_close_query_;
  std::function<void()> save_destroy_;
};

// The placement storage with stored properties and values; the program's
// form keeps neither, so they read and write nothing.
class TFormStorage : public TFormPlacement {
 public:
  using TFormPlacement::TFormPlacement;
  std::vector<std::string> StoredProps;
};

// The words of a stored position text split at blanks and commas, each a
// decimal 32-bit integer; a missing or invalid word takes its default.
std::vector<int32_t> ParsePositionWords(const std::string& text, const std::vector<int32_t>& defaults);

}  // namespace securitytool
