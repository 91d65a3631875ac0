// Gardolin's start and end: the application object, the users data module
// (which opens the database), the users window, the message loop.
#pragma once

namespace securitytool {

inline constexpr char kApplicationTitle[] = "Orvanta: Безопасность";

// Runs the program in an existing QApplication; returns the exit status:
// 0 after the window closed, 1 when the database could not be opened (the
// box said why and no window was made).
int GardolinMain();

}  // namespace securitytool
