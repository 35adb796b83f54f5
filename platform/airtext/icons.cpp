// The icons, drawn from a few shapes: signal bars for the link quality, a crossed aerial for
// the radio switched off, an open padlock for a link without protected traffic. A pressed icon
// is its normal form shifted by a pixel, as a pressed button looks.
#include "platform/airtext/resource_tables.h"

namespace airtext {

namespace {

constexpr std::uint32_t kClear = 0x00000000;
constexpr std::uint32_t kInk = 0xFF202020;
constexpr std::uint32_t kGreen = 0xFF20A040;
constexpr std::uint32_t kAmber = 0xFFE0A020;
constexpr std::uint32_t kRed = 0xFFD03030;
constexpr std::uint32_t kGrey = 0xFFB0B0B0;
constexpr std::uint32_t kBlue = 0xFF2050C0;

struct Canvas {
    int size;
    std::vector<std::uint32_t> pixels;
    explicit Canvas(int s) : size(s), pixels(static_cast<std::size_t>(s * s), kClear) {}
    void Fill(int x0, int y0, int x1, int y1, std::uint32_t colour) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                if (x >= 0 && y >= 0 && x < size && y < size) {
                    pixels[static_cast<std::size_t>(y * size + x)] = colour;
                }
            }
        }
    }
    IconResource Icon(int id, int shift) const {
        IconResource icon{id, size, size, std::vector<std::uint32_t>(pixels.size(), kClear)};
        for (int y = 0; y + shift < size; ++y) {
            for (int x = 0; x + shift < size; ++x) {
                icon.argb[static_cast<std::size_t>((y + shift) * size + x + shift)] =
                    pixels[static_cast<std::size_t>(y * size + x)];
            }
        }
        return icon;
    }
};

// Four bars rising left to right; the first `lit` in `colour`, the rest grey.
Canvas Bars(int lit, std::uint32_t colour) {
    Canvas canvas(16);
    for (int bar = 0; bar < 4; ++bar) {
        const int x = 1 + bar * 4;
        const int top = 12 - bar * 3;
        canvas.Fill(x, top, x + 3, 15, bar < lit ? colour : kGrey);
    }
    return canvas;
}

Canvas RadioOff() {
    Canvas canvas(16);
    canvas.Fill(7, 3, 9, 15, kInk);                                              // mast
    canvas.Fill(4, 2, 12, 4, kInk);                                              // aerial
    for (int i = 0; i < 14; ++i) canvas.Fill(1 + i, 1 + i, 3 + i, 2 + i, kRed);  // cross stroke
    return canvas;
}

Canvas Unprotected() {
    Canvas canvas = Bars(4, kGreen);
    canvas.Fill(9, 1, 15, 2, kAmber);  // shackle, open
    canvas.Fill(9, 1, 10, 5, kAmber);
    canvas.Fill(8, 5, 15, 10, kAmber);  // body
    return canvas;
}

Canvas Application() {
    Canvas canvas(32);
    canvas.Fill(4, 22, 28, 28, kInk);    // adapter
    canvas.Fill(6, 24, 10, 26, kGreen);  // its light
    canvas.Fill(22, 6, 24, 22, kInk);    // aerial
    for (int ring = 0; ring < 3; ++ring) {
        const int r = 4 + ring * 3;
        canvas.Fill(23 - r, 6 - ring, 23 - r + 2, 10 + ring, kBlue);
        canvas.Fill(23 + r - 1, 6 - ring, 23 + r + 1, 10 + ring, kBlue);
    }
    return canvas;
}

}  // namespace

std::vector<IconResource> Icons() {
    const Canvas strong = Bars(4, kGreen);
    const Canvas medium = Bars(3, kAmber);
    const Canvas weak = Bars(1, kRed);
    const Canvas off = RadioOff();
    const Canvas unprotected = Unprotected();
    return {Application().Icon(IDI_APPLICATION_ICON, 0),
            strong.Icon(IDI_TRAY_STRONG, 0),
            medium.Icon(IDI_TRAY_MEDIUM, 0),
            weak.Icon(IDI_TRAY_WEAK, 0),
            off.Icon(IDI_TRAY_RADIO_OFF, 0),
            strong.Icon(IDI_TRAY_STRONG_PRESSED, 1),
            medium.Icon(IDI_TRAY_MEDIUM_PRESSED, 1),
            weak.Icon(IDI_TRAY_WEAK_PRESSED, 1),
            off.Icon(IDI_TRAY_RADIO_OFF_PRESSED, 1),
            unprotected.Icon(IDI_TRAY_UNPROTECTED, 0),
            unprotected.Icon(IDI_TRAY_UNPROTECTED_PRESSED, 1)};
}

}  // namespace airtext
