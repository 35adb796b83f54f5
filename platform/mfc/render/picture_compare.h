// Compares two PNG pictures pixel by pixel, so that a committed picture that no longer shows
// what the renderer draws is found, whatever the PNG encoder's choices.
#pragma once

#include <string>

namespace mfc::render {

// "" when both files hold pictures of the same size with the same pixels; otherwise why not (a
// file that is not a readable PNG, another size, or how many pixels differ and the first one).
std::string PictureDifference(const std::string& path, const std::string& reference);

}  // namespace mfc::render
