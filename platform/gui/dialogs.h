// Message boxes: MessageDlg asks the user and returns the button chosen.
// The box itself sits behind a replaceable handler, so tests answer with a
// scripted dialog instead of a real one.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace gui {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;

// mrCancel also stands for a box closed without a button (Escape, the
// window's close button), whatever buttons it had.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

using TMessageDlgHandler =
    std::function<TModalResult(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons)>;

// Shows text (cp1251) in a box titled with the application's title.
TModalResult MessageDlg(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons);

// Replaces the box; an empty handler brings the real one back. Returns the
// handler that was in place.
TMessageDlgHandler SetMessageDlgHandler(TMessageDlgHandler handler);

// True while a MessageDlg is open: the window it covers has not been left.
bool MessageDlgShowing();

// The real box, whatever handler is set.
TModalResult ShowMessageBox(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);

}  // namespace gui
