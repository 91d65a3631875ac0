// The tool-bar pictures of the users window, 20 by 20 pixels, drawn in
// code: 0 back, 1 save, 2 new, 3 edit, 4 delete, 5 refresh, 6 (unused),
// 7 security; each in a normal and a disabled (grey) version.
#pragma once

#include "platform/gui/actions.h"

namespace securitytool {

inline constexpr int kToolImageSize = 20;

void DrawToolImages(gui::TImageList& normal, gui::TImageList& disabled);

}  // namespace securitytool
