// Checks a window's layout at the rendering font: no shown control overlaps a sibling or
// leaves its parent, and no control's text is clipped.
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/window.h"

namespace mfc::render {

struct LayoutProblem {
    int id = 0;
    int otherId = 0;
    std::string what;
};

std::vector<LayoutProblem> CheckLayout(const Window& window);
// Whether `text` fits control `control` as it would be drawn there (items of a list-type combo
// box count as its text).
bool TextFits(const Window& control, const std::string& text);

}  // namespace mfc::render
