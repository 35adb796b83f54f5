/*
 * Loads two PNG files through cairo and compares them pixel by pixel, giving the outcome as text
 * that is empty when they match. Load yields a null surface for an unreadable file, so
 * PictureDifference must test both before it asks for their size, format or data. The pixel loop
 * relies on width and height having been found equal.
 */
#include "platform/mfc/render/picture_compare.h"

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace mfc::render {

namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// On failure cairo returns a surface in an error state, not a null pointer, so the status decides.
// The flush is needed before the pixel memory is read directly.
Surface Load(const std::string& path) {
    Surface surface(cairo_image_surface_create_from_png(path.c_str()), &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) surface.reset();
    if (surface) cairo_surface_flush(surface.get());
    return surface;
}

std::string Size(cairo_surface_t* s) {
    return std::to_string(cairo_image_surface_get_width(s)) + "x" +
           std::to_string(cairo_image_surface_get_height(s));
}

}  // namespace

std::string PictureDifference(const std::string& path, const std::string& reference) {
    const Surface a = Load(path);
    if (!a) return path + " is not a readable PNG picture";
    const Surface b = Load(reference);
    if (!b) return reference + " is not a readable PNG picture";
    if (Size(a.get()) != Size(b.get()) ||
        cairo_image_surface_get_format(a.get()) != cairo_image_surface_get_format(b.get()))
        return path + " is " + Size(a.get()) + ", " + reference + " " + Size(b.get());
    const int width = cairo_image_surface_get_width(a.get());
    const int height = cairo_image_surface_get_height(a.get());
    const bool alpha = cairo_image_surface_get_format(a.get()) == CAIRO_FORMAT_ARGB32;
    long differing = 0;
    int firstX = -1, firstY = -1;
    for (int y = 0; y < height; ++y) {
        // Rows are found by each picture's own stride, since a row may be longer in memory than
        // its pixels.
        const unsigned char* rowA =
            cairo_image_surface_get_data(a.get()) + y * cairo_image_surface_get_stride(a.get());
        const unsigned char* rowB =
            cairo_image_surface_get_data(b.get()) + y * cairo_image_surface_get_stride(b.get());
        for (int x = 0; x < width; ++x) {
            std::uint32_t pa = 0, pb = 0;
            std::memcpy(&pa, rowA + 4 * x, 4);
            std::memcpy(&pb, rowB + 4 * x, 4);
            // Without alpha the top byte is undefined.
            if (!alpha) {
                pa &= 0x00FFFFFF;
                pb &= 0x00FFFFFF;
            }
            if (pa == pb) continue;
            // The old count is tested, so only the first difference, in row order, sets the
            // position.
            if (differing++ == 0) {
                firstX = x;
                firstY = y;
            }
        }
    }
    if (differing == 0) return "";
    return path + " and " + reference + " differ in " + std::to_string(differing) +
           " pixels, the first at " + std::to_string(firstX) + "," + std::to_string(firstY);
}

}  // namespace mfc::render
