// Draws a window (a dialog, or a property sheet with its tabs and shown page) in a classic
// desktop look and writes it to a PNG file: controls with their texts, the focus, the disabled
// state, and the window's caption bar.
#pragma once

#include <string>

#include "platform/mfc/window.h"

namespace mfc::render {

// Height of the caption bar drawn above the window's client area, in pixels.
constexpr int kCaptionHeight = 18;

bool RenderToPng(const Window& window, const std::string& path);

}  // namespace mfc::render
