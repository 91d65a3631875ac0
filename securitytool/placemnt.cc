/*
 * Saves and restores a form's placement in a registry ini store under the form's section. Loaded
 * swaps the form's show, close-query and destroy handlers for its own and calls the saved ones:
 * after restoring on show, and before saving on close. The destructor puts them back. Position
 * texts are written both with and without a resolution suffix and read back preferring the
 * suffixed one. SetPlacement clamps the size and returns an off-screen window to its designed
 * position. restored_ and saved_ keep an unshown form from saving, and keep a destroy that follows
 * a save from saving again.
 */
#include "securitytool/placemnt.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>

#include "platform/gui/application.h"
#include "platform/rtl/format.h"
#include "platform/rtl/strings.h"

namespace securitytool {
namespace {

QScreen* Primary() { return QGuiApplication::primaryScreen(); }

int CurrentPixelsPerInch() {
  QScreen* s = Primary();
  // 96 when there is no primary screen.
  return s ? qRound(s->logicalDotsPerInch()) : 96;
}

// "(1280x1024)": the primary screen's resolution, appended to value names.
std::string ResolutionSuffix() {
  QScreen* s = Primary();
  // With no primary screen, the suffix is "(0x0)".
  QSize size = s ? s->geometry().size() : QSize(0, 0);
  return rtl::Format("(%dx%d)", {size.width(), size.height()});
}

std::string Rect4(int32_t a, int32_t b, int32_t c, int32_t d) {
  return rtl::Format("%d,%d,%d,%d", {a, b, c, d});
}

// Whether enough of the window's top strip lies on one screen to take hold
// of it. Computed in 64 bits: stored numbers may be anywhere in 32.
bool TitleOnScreen(int64_t left, int64_t top, int64_t width) {
  for (QScreen* s : QGuiApplication::screens()) {
    QRect g = s->availableGeometry();
    // The overlap of the window's span with the screen's, negative when they are apart. With left
    // 1900, width 400 and a screen from 0 to 1920, this is 1920-1900=20, below 48, so that screen
    // does not count.
    int64_t x = std::min<int64_t>(left + width, int64_t{g.x()} + g.width()) - std::max<int64_t>(left, g.x());
    int64_t y = std::min<int64_t>(top + kMinVisibleTitleHeight, int64_t{g.y()} + g.height()) -
                std::max<int64_t>(top, g.y());
    if (x >= kMinVisibleTitleWidth && y >= kMinVisibleTitleHeight) return true;
  }
  return false;
}

}  // namespace

// Runs of blanks and commas act as one separator, and words beyond the defaults' count are
// ignored. "10, 20,x,40" with defaults {0,0,0,0} gives {10,20,0,40}.
std::vector<int32_t> ParsePositionWords(const std::string& text, const std::vector<int32_t>& defaults) {
  std::vector<int32_t> words = defaults;
  size_t n = 0, i = 0;
  while (i < text.size() && n < words.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != ',') ++i;
    // Reached only when separators ran to the end of the text.
    if (start == i) break;
    int32_t value;
    // A word that is not a decimal number within 32 bits keeps the default.
    if (rtl::TryStrToInt(std::string_view(text).substr(start, i - start), value)) words[n] = value;
    // An invalid word still uses its slot, so the later words keep their positions.
    ++n;
  }
  return words;
}

TFormPlacement::TFormPlacement(gui::TForm& form) : form_(form) {}

TFormPlacement::~TFormPlacement() {
  // Handlers were taken over only if Loaded ran.
  if (!loaded_) return;
  form_.OnShow = std::move(save_show_);
  form_.OnCloseQuery = std::move(save_close_query_);
  form_.OnDestroy = std::move(save_destroy_);
}

void TFormPlacement::Loaded() {
  // A second call would save the handlers this object installed itself.
  if (loaded_) return;
  loaded_ = true;
  save_show_ = std::move(form_.OnShow);
  save_close_query_ = std::move(form_.OnCloseQuery);
  save_destroy_ = std::move(form_.OnDestroy);
  form_.OnShow = [this] { FormShow(); };
  form_.OnCloseQuery = [this](bool& can_close) { FormCloseQuery(can_close); };
  form_.OnDestroy = [this] { FormDestroy(); };
}

std::string TFormPlacement::Section() const { return IniSection.empty() ? form_.ClassName() : IniSection; }

registry::RootKey TFormPlacement::Root() const {
  switch (RegistryRoot) {
    case prLocalMachine: return registry::HKEY_LOCAL_MACHINE;
    case prClassesRoot: return registry::HKEY_CLASSES_ROOT;
    case prCurrentUser: break;
  }
  return registry::HKEY_CURRENT_USER;
}

void TFormPlacement::FormShow() {
  // A failed restore is reported and the form still shows.
  if (Active) gui::Application().Guard([this] { RestorePlacement(); });
  if (save_show_) save_show_();
}

void TFormPlacement::FormCloseQuery(bool& can_close) {
  // The form's own handler runs first and may refuse; the save happens only if closing is still
  // allowed.
  if (save_close_query_) save_close_query_(can_close);
  if (can_close && Active) gui::Application().Guard([this] { SavePlacement(); });
}

void TFormPlacement::FormDestroy() {
  // A form already saved on close is not saved again when it is destroyed.
  if (Active && !saved_) {
    destroying_ = true;
    gui::Application().Guard([this] { SavePlacement(); });
    destroying_ = false;
  }
  if (save_destroy_) save_destroy_();
}

TWindowPlacement TFormPlacement::GetPlacement() const {
  TWindowPlacement p;
  QRect normal = form_.normalGeometry();
  // Falls back to the current geometry when there is no valid normal geometry.
  if (!normal.isValid()) normal = form_.geometry();
  p.Left = normal.x();
  p.Top = normal.y();
  p.Right = normal.x() + normal.width();
  p.Bottom = normal.y() + normal.height();
  Qt::WindowStates state = form_.windowState();
  if (state & Qt::WindowMinimized) {
    p.ShowCmd = SW_SHOWMINIMIZED;
    // Records that the minimised window was maximised before.
    if (state & Qt::WindowMaximized) p.Flags = WPF_RESTORETOMAXIMIZED;
  } else if (state & Qt::WindowMaximized) {
    p.ShowCmd = SW_SHOWMAXIMIZED;
  } else {
    p.ShowCmd = SW_SHOWNORMAL;
  }
  return p;
}

void TFormPlacement::SetPlacement(const TWindowPlacement& p) {
  // Qt clamps nothing: a size beyond the screen breaks painting, a window
  // off every screen cannot be reached. The size goes between the form's
  // least useful size and the screen; a window whose top strip is not on a
  // screen goes back to its designed position.
  QSize least = form_.minimumSizeHint().expandedTo(form_.minimumSize()).expandedTo(QSize(1, 1));
  QScreen* screen = Primary();
  QSize most = screen ? screen->availableGeometry().size() : least;
  // Keeps the upper bound no smaller than the lower one, as std::clamp requires.
  most = most.expandedTo(least);
  // Subtracting in 64 bits cannot overflow, even for Left -2147483648 and Right 2147483647.
  int64_t width = std::clamp<int64_t>(int64_t{p.Right} - p.Left, least.width(), most.width());
  int64_t height = std::clamp<int64_t>(int64_t{p.Bottom} - p.Top, least.height(), most.height());
  QPoint at(p.Left, p.Top);
  if (!TitleOnScreen(p.Left, p.Top, width)) at = form_.DesignedBounds().topLeft();
  form_.setGeometry(QRect(at, QSize(static_cast<int>(width), static_cast<int>(height))));
}

void TFormPlacement::SavePlacement() {
  // A form that was never shown has nothing to keep.
  if (!restored_ && Active) return;
  registry::TRegIniFile store(IniFileName, registry::TRegIniFile::Access::ReadWrite, Root());
  std::string section = Section();
  store.WriteInteger(section, "FormVersion", Version);
  if (Options & (fpState | fpPosition)) {
    TWindowPlacement p = GetPlacement();
    // A main form minimised together with the application is stored as minimised.
    if (gui::Application().MainForm == &form_ && gui::Application().Minimized()) p.ShowCmd = SW_SHOWMINIMIZED;
    std::string suffix = ResolutionSuffix();
    std::string minmax = Rect4(p.MinPosition.x(), p.MinPosition.y(), p.MaxPosition.x(), p.MaxPosition.y());
    std::string normal = Rect4(p.Left, p.Top, p.Right, p.Bottom);
    store.WriteInteger(section, "Flags", p.Flags);
    store.WriteInteger(section, "ShowCmd", p.ShowCmd);
    store.WriteInteger(section, "PixelsPerInch", CurrentPixelsPerInch());
    // The plain key is the fallback that ReadPlacement uses when no text exists for the current
    // resolution.
    store.WriteString(section, "MinMaxPos" + suffix, minmax);
    store.WriteString(section, "MinMaxPos", minmax);
    store.WriteString(section, "NormPos" + suffix, normal);
    store.WriteString(section, "NormPos", normal);
    // True only when saving during destroy.
    store.WriteBool(section, "Visible", destroying_);
  }
  SaveStored(store);
  if (OnSavePlacement) OnSavePlacement();
  saved_ = true;
}

void TFormPlacement::RestorePlacement() {
  // A new show lets the next destroy save again.
  saved_ = false;
  registry::TRegIniFile store(IniFileName, registry::TRegIniFile::Access::Read, Root());
  // An older or missing FormVersion skips the stored values; restored_ is still set below, so the
  // next close writes a new placement.
  if (store.ReadInteger(Section(), "FormVersion", 0) >= Version) {
    ReadPlacement(store, Options & fpPosition, Options & fpState);
    // Set before RestoreStored and the handler run, so both see Restored() as true.
    restored_ = true;
    RestoreStored(store);
    if (OnRestorePlacement) OnRestorePlacement();
  }
  restored_ = true;
}

void TFormPlacement::ReadPlacement(const registry::TRegIniFile& store, bool position, bool state) {
  std::string section = Section();
  std::string suffix = ResolutionSuffix();
  // Starts from the current placement, so values that are not stored keep the form's own.
  TWindowPlacement p = GetPlacement();
  if (position) {
    bool found = false;
    p.Flags = store.ReadInteger(section, "Flags", p.Flags);
    std::string text = store.ReadString(section, "MinMaxPos" + suffix, "");
    if (text.empty()) text = store.ReadString(section, "MinMaxPos", "");
    if (!text.empty()) {
      std::vector<int32_t> w = ParsePositionWords(text, {0, 0, 0, 0});
      p.MinPosition = QPoint(w[0], w[1]);
      p.MaxPosition = QPoint(w[2], w[3]);
      found = true;
    }
    text = store.ReadString(section, "NormPos" + suffix, "");
    if (text.empty()) text = store.ReadString(section, "NormPos", "");
    if (!text.empty()) {
      // Missing words keep the current rectangle.
      std::vector<int32_t> w = ParsePositionWords(text, {p.Left, p.Top, p.Right, p.Bottom});
      p.Left = w[0];
      p.Top = w[1];
      p.Right = w[2];
      p.Bottom = w[3];
      found = true;
    }
    // A placement saved at another pixel density does not fit this screen.
    int ppi = store.ReadInteger(section, "PixelsPerInch", CurrentPixelsPerInch());
    // Also rejects an empty or inverted rectangle.
    if (found && ppi == CurrentPixelsPerInch() && p.Right > p.Left) SetPlacement(p);
  }
  if (state) {
    Qt::WindowState show = Qt::WindowNoState;
    // Any other stored value, including the SW_HIDE default for a missing key, leaves no window
    // state.
    switch (store.ReadInteger(section, "ShowCmd", SW_HIDE)) {
      case 1: case 5: case 9: show = Qt::WindowNoState; break;
      case 2: case 6: case 7: show = Qt::WindowMinimized; break;
      case 3: show = Qt::WindowMaximized; break;
      default: break;
    }
    if (show == Qt::WindowMinimized && gui::Application().MainForm == &form_) {
      // The whole program starts minimised, once the form is up.
      form_.setWindowState(Qt::WindowNoState);
      // Deferred through the event loop so the minimise comes after the form is shown. The form is
      // the timer's context, so the call is dropped if the form is gone.
      QTimer::singleShot(0, &form_, [form = &form_] { form->showMinimized(); });
    } else {
      form_.setWindowState(show);
    }
  }
}

}  // namespace securitytool
