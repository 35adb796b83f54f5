#include "tools/airtext_rc/ico_file.h"

#include <stdexcept>

namespace airtext_rc {

namespace {

void Put16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

}  // namespace

std::vector<std::uint8_t> IcoFile(const IconResource& icon) {
    const int w = icon.width;
    const int h = icon.height;
    if (w <= 0 || h <= 0 || w > 256 || h > 256 ||
        icon.argb.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {
        throw std::invalid_argument("icon " + std::to_string(icon.id) + " has no valid image");
    }
    // Mask rows are padded to whole 32-bit words.
    const std::uint32_t maskStride = static_cast<std::uint32_t>((w + 31) / 32 * 4);
    const std::uint32_t imageSize =
        40 + static_cast<std::uint32_t>(w * h * 4) + maskStride * static_cast<std::uint32_t>(h);

    std::vector<std::uint8_t> out;
    Put16(out, 0);  // reserved
    Put16(out, 1);  // an icon, not a cursor
    Put16(out, 1);  // one image
    // A byte each: 256 is written as 0.
    out.push_back(static_cast<std::uint8_t>(w & 0xFF));
    out.push_back(static_cast<std::uint8_t>(h & 0xFF));
    out.push_back(0);  // no palette
    out.push_back(0);
    Put16(out, 1);   // planes
    Put16(out, 32);  // bits per pixel
    Put32(out, imageSize);
    Put32(out, 22);  // the image follows the directory

    // The image: a bitmap header of twice the height (colour rows, then mask rows), bottom up.
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(w));
    Put32(out, static_cast<std::uint32_t>(h * 2));
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);  // uncompressed
    Put32(out, imageSize - 40);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            Put32(out, icon.argb[static_cast<std::size_t>(y * w + x)]);  // B, G, R, A in memory
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(maskStride, 0);
        for (int x = 0; x < w; ++x) {
            // Transparent pixels are set in the mask, so they keep the screen behind them.
            if ((icon.argb[static_cast<std::size_t>(y * w + x)] >> 24) == 0) {
                row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace airtext_rc
