/*
 * Paints two pictures with cairo, a popup menu and a strip of taskbar with its tooltip, and saves
 * each as a PNG; the checks beside them only build lists of messages. The menu's size is computed
 * before its image exists, so the measuring helpers and the drawing loop must step through the
 * items by the same heights and margins. Both drawings select the font first, paint back to front
 * and end in WritePng, which releases the cairo objects.
 */
#include "platform/mfc/render/shell_pictures.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/mfc/render/text_metrics.h"

namespace mfc::render {

namespace {

constexpr int kItemHeight = 18;
constexpr int kSeparatorHeight = 8;
constexpr int kCheckColumn = 20;
constexpr int kRightMargin = 24;
constexpr int kTipPadding = 4;
constexpr int kScale = 2;

struct Colour {
    double r, g, b;
};
constexpr Colour kFace{0xD4 / 255.0, 0xD0 / 255.0, 0xC8 / 255.0};
constexpr Colour kShadow{0x80 / 255.0, 0x80 / 255.0, 0x80 / 255.0};
constexpr Colour kLight{1, 1, 1};
constexpr Colour kText{0, 0, 0};
constexpr Colour kTipBack{1, 1, 0xE1 / 255.0};

void SetColour(cairo_t* cr, Colour c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

void Font(cairo_t* cr) {
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kFontPixels);
    cairo_set_line_width(cr, 1);
}

// Centres the font's ascent plus descent in `height`, since cairo places text by its baseline:
// with ascent 10, descent 2 and height 18 the baseline lies at top + 3 + 10. The extents come from
// the context's current font, so Font must have run.
void Text(cairo_t* cr, const std::string& drawn, double x, double top, double height, Colour c) {
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    const double baseline = top + (height - (font.ascent + font.descent)) / 2 + font.ascent;
    SetColour(cr, c);
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, drawn.c_str());
}

// One-pixel lines are drawn as filled rectangles too: on whole coordinates a fill covers exact
// pixels, where a stroke would straddle two rows and blur.
void Rectangle(cairo_t* cr, double x, double y, double w, double h, Colour c) {
    SetColour(cr, c);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// The access key: the letter after a single '&', lower case; 0 without one.
char AccessKey(const std::string& text) {
    // Stops one short of the end, so a trailing '&' marks nothing. Pairs are skipped whole: "Save
    // && E&xit" gives 'x'.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

int MenuWidth(const std::vector<MenuItemResource>& items) {
    double widest = 0;
    for (const auto& item : items) widest = std::max(widest, TextWidth(DrawnText(item.text)));
    // Adding 0.999 before the cast rounds a fractional width up so the last letter fits: 50.2
    // becomes 51, and the menu 20 + 51 + 24 = 95 wide.
    return kCheckColumn + static_cast<int>(widest + 0.999) + kRightMargin;
}

int MenuHeight(const std::vector<MenuItemResource>& items) {
    // Two pixels above the items and two below; three commands and a separator make 4 + 54 + 8 =
    // 66.
    int height = 4;
    for (const auto& item : items)
        height += (item.flags & MF_SEPARATOR) ? kSeparatorHeight : kItemHeight;
    return height;
}

// Takes over both objects, so callers must not touch them afterwards. The surface outlives the
// context because its creator holds a separate reference. A surface that could not be created
// reports its error here, since cairo ignores drawing on it without a word.
bool WritePng(cairo_surface_t* surface, cairo_t* cr, const std::string& path) {
    cairo_destroy(cr);
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

}  // namespace

std::vector<std::string> CheckMenu(const std::vector<MenuItemResource>& items, int screenHeight) {
    std::vector<std::string> problems;
    std::map<char, std::string> keys;
    for (const auto& item : items) {
        if (item.flags & MF_SEPARATOR) continue;
        const char key = AccessKey(item.text);
        if (key == 0) {
            problems.push_back("\"" + item.text + "\" has no access key");
            continue;
        }
        // emplace leaves an existing entry alone, so a later clash is reported against the first
        // item with that key: "&Open" then "Cl&ose" meet at 'o'.
        auto [it, fresh] = keys.emplace(key, item.text);
        if (!fresh)
            problems.push_back("\"" + item.text + "\" and \"" + it->second +
                               "\" share the access key '" + std::string(1, key) + "'");
    }
    if (MenuHeight(items) > screenHeight) problems.push_back("the menu is taller than the screen");
    return problems;
}

bool RenderMenuToPng(const std::vector<MenuItemResource>& items, const std::string& path) {
    const int width = MenuWidth(items);
    const int height = MenuHeight(items);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    Font(cr);
    Rectangle(cr, 0, 0, width, height, kFace);
    // Raised frame.
    Rectangle(cr, 0, 0, width, 1, kLight);
    Rectangle(cr, 0, 0, 1, height, kLight);
    Rectangle(cr, 0, height - 1, width, 1, kShadow);
    Rectangle(cr, width - 1, 0, 1, height, kShadow);
    int y = 2;
    for (const auto& item : items) {
        if (item.flags & MF_SEPARATOR) {
            Rectangle(cr, 2, y + 3, width - 4, 1, kShadow);
            Rectangle(cr, 2, y + 4, width - 4, 1, kLight);
            y += kSeparatorHeight;
            continue;
        }
        const bool grayed = (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
        if (item.flags & MF_CHECKED) {
            // A radio item's check is a dot.
            SetColour(cr, grayed ? kShadow : kText);
            cairo_arc(cr, kCheckColumn / 2.0, y + kItemHeight / 2.0, 3, 0, 6.2832);
            cairo_fill(cr);
        }
        const std::string drawn = DrawnText(item.text);
        if (grayed) {
            // The light copy, one pixel down and right, must come first; the shadow copy then lies
            // over it and leaves the etched edge.
            Text(cr, drawn, kCheckColumn + 1, y + 1, kItemHeight, kLight);
            Text(cr, drawn, kCheckColumn, y, kItemHeight, kShadow);
        } else {
            Text(cr, drawn, kCheckColumn, y, kItemHeight, kText);
            // The access key is underlined.
            const char key = AccessKey(item.text);
            const std::size_t at = item.text.find('&');
            if (key != 0 && at != std::string::npos) {
                const double before = TextWidth(DrawnText(item.text.substr(0, at)));
                const double letter = TextWidth(std::string(1, item.text[at + 1]));
                Rectangle(cr, kCheckColumn + before, y + kItemHeight - 4, letter, 1, kText);
            }
        }
        y += kItemHeight;
    }
    return WritePng(surface, cr, path);
}

std::vector<std::string> CheckTray(const NotificationArea& tray, int screenWidth) {
    std::vector<std::string> problems;
    for (const auto& icon : tray.Icons()) {
        if (icon.tip.size() > 63) problems.push_back("\"" + icon.tip + "\" is over 63 characters");
        if (icon.tip.find('\n') != std::string::npos)
            problems.push_back("\"" + icon.tip + "\" is on more than one line");
        if (TextWidth(icon.tip) + 2 * kTipPadding > screenWidth)
            problems.push_back("\"" + icon.tip + "\" is wider than the screen");
        if (tray.Resource(icon.icon) == nullptr) problems.push_back("an icon without a picture");
    }
    return problems;
}

bool RenderTrayToPng(const NotificationArea& tray, const std::string& path) {
    const std::string tip = tray.Icons().empty() ? std::string() : tray.Icons().front().tip;
    const int tipWidth = static_cast<int>(TextWidth(tip) + 0.999) + 2 * kTipPadding;
    // Three icons give 8 + 60 + 44 = 112; the clock text has to fit in what the icons leave.
    const int iconsWidth = 8 + 20 * static_cast<int>(tray.Icons().size()) + 44;
    const int width = std::max(tipWidth + 16, iconsWidth + 40);
    const int height = 64;
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width * kScale, height * kScale);
    cairo_t* cr = cairo_create(surface);
    // From here on coordinates are unscaled units: the 64-unit height fills 128 pixels and one
    // icon pixel becomes a 2 by 2 block.
    cairo_scale(cr, kScale, kScale);
    Font(cr);
    // The desktop, the taskbar along the bottom and its sunken notification corner.
    Rectangle(cr, 0, 0, width, height, {0x3A / 255.0, 0x6E / 255.0, 0xA5 / 255.0});
    Rectangle(cr, 0, height - 28, width, 28, kFace);
    Rectangle(cr, 0, height - 28, width, 1, kLight);
    const int cornerLeft = width - iconsWidth - 4;
    Rectangle(cr, cornerLeft, height - 24, iconsWidth, 1, kShadow);
    Rectangle(cr, cornerLeft, height - 24, 1, 20, kShadow);
    Rectangle(cr, cornerLeft, height - 5, iconsWidth, 1, kLight);
    Rectangle(cr, cornerLeft + iconsWidth, height - 24, 1, 20, kLight);
    int x = cornerLeft + 6;
    for (const auto& icon : tray.Icons()) {
        if (const IconResource* picture = tray.Resource(icon.icon)) {
            for (int row = 0; row < picture->height; ++row) {
                for (int col = 0; col < picture->width; ++col) {
                    // Row by row: in a 16-wide picture, row 2, column 3 is entry 35, so argb must
                    // hold width * height values.
                    const std::uint32_t argb =
                        picture->argb[static_cast<std::size_t>(row * picture->width + col)];
                    const double alpha = (argb >> 24) / 255.0;
                    if (alpha == 0) continue;
                    // cairo takes the colour not yet multiplied by alpha and blends it over the
                    // taskbar: 0x80FF0000 is full red at about half strength.
                    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0,
                                          ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                                          alpha);
                    cairo_rectangle(cr, x + col, height - 22 + row, 1, 1);
                    cairo_fill(cr);
                }
            }
        }
        // Advances even without a picture, leaving a gap, so the clock stays where iconsWidth
        // allowed for it.
        x += 20;
    }
    Text(cr, "12:00", x + 4, height - 24, 20, kText);
    if (!tip.empty()) {
        // Lines the tip up with the corner, but shifts it left when it would run off the right
        // edge. With one icon and a 120-wide tip the picture is 136 wide, the corner starts at 60
        // and the tip at min(60, 14) = 14.
        const int tipLeft = std::max(2, std::min(cornerLeft, width - tipWidth - 2));
        const int tipTop = height - 28 - 22;
        Rectangle(cr, tipLeft, tipTop, tipWidth, 18, kText);
        Rectangle(cr, tipLeft + 1, tipTop + 1, tipWidth - 2, 16, kTipBack);
        Text(cr, tip, tipLeft + kTipPadding, tipTop + 1, 16, kText);
    }
    return WritePng(surface, cr, path);
}

}  // namespace mfc::render
