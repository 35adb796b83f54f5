// Text at the rendering font (Liberation Sans at 11 pixels, the size of the classic 8-point
// dialog font): its width, and how it wraps in a box. Mnemonic ampersands are not drawn.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mfc::render {

constexpr double kFontPixels = 11.0;
constexpr int kLineHeight = 13;

// The text as drawn: "&&" becomes "&", a single '&' marks the next letter and is dropped.
std::string DrawnText(std::string_view text);
double TextWidth(std::string_view drawnText);
// Lines of `drawnText` wrapped at word boundaries to `width` pixels; explicit line breaks kept.
// A word wider than the box stays whole on its line.
std::vector<std::string> WrapText(std::string_view drawnText, double width);
// The font family the system resolved for the rendering font.
std::string ResolvedFontFamily();

}  // namespace mfc::render
