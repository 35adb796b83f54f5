/*
 * Draws a window tree into a PNG picture with cairo, in the look of classic desktop controls.
 * RenderToPng makes the surface, paints the frame and caption, then the tabs, then calls
 * DrawChildren, which descends through nested dialogs and hands each visible control to
 * DrawControl. Rectangles are shifted from parent to picture coordinates on the way down, and a
 * disabled parent greys what lies inside it. Everything is painted through one Painter, whose
 * cairo context carries font, line width and clip from one call to the next, so code that changes
 * these must put them back. Later painting covers earlier painting, so the order of calls matters.
 */
#include "platform/mfc/render/render.h"

#include <cairo.h>

#include <algorithm>

#include "platform/mfc/desktop.h"
#include "platform/mfc/render/text_metrics.h"
#include "platform/mfc/resources.h"

namespace mfc::render {

namespace {

// Channels run from 0 to 1, as cairo expects, hence the division of byte values by 255.
struct Colour {
    double r, g, b;
};
constexpr Colour kFace{0xD4 / 255.0, 0xD0 / 255.0, 0xC8 / 255.0};
constexpr Colour kShadow{0x80 / 255.0, 0x80 / 255.0, 0x80 / 255.0};
constexpr Colour kDarkShadow{0x40 / 255.0, 0x40 / 255.0, 0x40 / 255.0};
constexpr Colour kLight{1, 1, 1};
constexpr Colour kText{0, 0, 0};
constexpr Colour kGreyText{0x80 / 255.0, 0x80 / 255.0, 0x80 / 255.0};
constexpr Colour kCaption{0x0A / 255.0, 0x24 / 255.0, 0x6A / 255.0};
constexpr Colour kCaptionEnd{0xA6 / 255.0, 0xCA / 255.0, 0xF0 / 255.0};
constexpr Colour kHighlight{0x0A / 255.0, 0x24 / 255.0, 0x6A / 255.0};

// Holds the drawing context without owning it: RenderToPng creates and destroys it. The font and
// the line width of 1 set in the constructor are what the other methods rely on.
class Painter {
  public:
    explicit Painter(cairo_t* cr) : cr_(cr) {
        cairo_select_font_face(cr_, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, kFontPixels);
        cairo_set_line_width(cr_, 1);
    }

    void Fill(const Rect& r, Colour c) {
        cairo_set_source_rgb(cr_, c.r, c.g, c.b);
        cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
        cairo_fill(cr_);
    }
    void Line(double x0, double y0, double x1, double y1, Colour c) {
        cairo_set_source_rgb(cr_, c.r, c.g, c.b);
        // The half pixel puts a one-pixel stroke on the middle of a pixel row or column; on a
        // whole coordinate it would be smeared over two.
        cairo_move_to(cr_, x0 + 0.5, y0 + 0.5);
        cairo_line_to(cr_, x1 + 0.5, y1 + 0.5);
        cairo_stroke(cr_);
    }
    // The classic two-tone 3-D edge: raised for buttons, sunken for fields.
    void Edge(const Rect& r, bool raised) {
        const Colour outerTopLeft = raised ? kLight : kShadow;
        const Colour outerBottomRight = raised ? kDarkShadow : kLight;
        const Colour innerTopLeft = raised ? kFace : kDarkShadow;
        const Colour innerBottomRight = raised ? kShadow : kFace;
        // The right and bottom of a rectangle lie just outside it, so the last column of one
        // spanning 0 to 75 is 74.
        const int l = r.left, t = r.top, ri = r.right - 1, b = r.bottom - 1;
        Line(l, t, ri, t, outerTopLeft);
        Line(l, t, l, b, outerTopLeft);
        Line(l, b, ri, b, outerBottomRight);
        Line(ri, t, ri, b, outerBottomRight);
        // The second ring lies one pixel further in, so an edge takes two pixels on each side; the
        // controls inset their contents accordingly.
        Line(l + 1, t + 1, ri - 1, t + 1, innerTopLeft);
        Line(l + 1, t + 1, l + 1, b - 1, innerTopLeft);
        Line(l + 1, b - 1, ri - 1, b - 1, innerBottomRight);
        Line(ri - 1, t + 1, ri - 1, b - 1, innerBottomRight);
    }
    // Text with its baseline placed so the line is centred in `height` from `top`.
    void Text(const std::string& raw, double x, double top, double height, bool enabled,
              Colour c = kText) {
        // DrawnText treats ampersands as markup, so callers with literal text must double them
        // first.
        const std::string text = DrawnText(raw);
        if (text.empty()) return;
        cairo_font_extents_t font;
        cairo_font_extents(cr_, &font);
        // With top 0, height 20, ascent 10 and descent 3, the baseline is (20 - 13) / 2 + 10 =
        // 13.5.
        const double baseline = top + (height - (font.ascent + font.descent)) / 2 + font.ascent;
        if (!enabled) {
            // Disabled text is etched: grey with a white shadow.
            cairo_set_source_rgb(cr_, kLight.r, kLight.g, kLight.b);
            // The white copy goes down first, one pixel right and below, so that the grey one
            // covers it. The caller's colour is replaced for disabled text.
            cairo_move_to(cr_, x + 1, baseline + 1);
            cairo_show_text(cr_, text.c_str());
            c = kGreyText;
        }
        cairo_set_source_rgb(cr_, c.r, c.g, c.b);
        cairo_move_to(cr_, x, baseline);
        cairo_show_text(cr_, text.c_str());
    }
    // Saves the context's state, so each call needs a matching Unclip. Calls may nest, and an
    // inner clip can only narrow the outer one. Unclip also brings back the colour and line width
    // in force before.
    void Clip(const Rect& r) {
        cairo_save(cr_);
        cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
        cairo_clip(cr_);
    }
    void Unclip() { cairo_restore(cr_); }
    void FocusRect(const Rect& r) {
        cairo_save(cr_);
        // A single dash length serves for both strokes and gaps, giving alternate dots. The save
        // and restore around it keep later lines solid.
        const double dash[] = {1.0};
        cairo_set_dash(cr_, dash, 1, 0);
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_rectangle(cr_, r.left + 0.5, r.top + 0.5, r.Width() - 1, r.Height() - 1);
        cairo_stroke(cr_);
        cairo_restore(cr_);
    }
    // Draws nothing when there is no resource module or it lacks the icon.
    void Icon(int id, double x, double y) {
        const ResourceModule* module = AfxGetResourceHandle();
        const IconResource* icon = module ? module->FindIcon(id) : nullptr;
        if (!icon) return;
        for (int row = 0; row < icon->height; ++row) {
            for (int col = 0; col < icon->width; ++col) {
                const std::uint32_t argb =
                    icon->argb[static_cast<std::size_t>(row * icon->width + col)];
                // Alpha is in the top byte and the colours are not multiplied by it: 0x80FF0000
                // becomes full red at about half opacity. Fully transparent pixels are skipped.
                const double alpha = (argb >> 24) / 255.0;
                if (alpha == 0) continue;
                cairo_set_source_rgba(cr_, ((argb >> 16) & 0xFF) / 255.0,
                                      ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0, alpha);
                cairo_rectangle(cr_, x + col, y + row, 1, 1);
                cairo_fill(cr_);
            }
        }
    }
    void Arrow(double cx, double cy, bool down, bool enabled) {
        const Colour c = enabled ? kText : kGreyText;
        cairo_set_source_rgb(cr_, c.r, c.g, c.b);
        // The sign flips the triangle about its centre: pointing down, the base is at cy - 1.5 and
        // the tip at cy + 2; pointing up, the base is at cy + 1.5 and the tip at cy - 2.
        const double d = down ? 1 : -1;
        cairo_move_to(cr_, cx - 3.5, cy - 1.5 * d);
        cairo_line_to(cr_, cx + 3.5, cy - 1.5 * d);
        cairo_line_to(cr_, cx, cy + 2 * d);
        cairo_close_path(cr_);
        cairo_fill(cr_);
    }
    cairo_t* cr() { return cr_; }

  private:
    cairo_t* cr_;
};

Rect Offset(const Rect& r, int dx, int dy) {
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Here r is the control's rectangle in picture coordinates; w.rect is still relative to the parent
// and must not be used for drawing. A kind without a case leaves no mark.
void DrawControl(Painter& p, const Window& w, const Rect& r, bool enabled, bool focused) {
    switch (w.kind) {
        case ControlKind::Static: {
            p.Clip(r);
            // Both branches give lines already passed through DrawnText, so the widths measured
            // below match what is painted.
            std::vector<std::string> lines = (w.style & kStyleMultiLine)
                                                 ? WrapText(DrawnText(w.text), r.Width())
                                                 : std::vector<std::string>{DrawnText(w.text)};
            double y = r.top;
            for (const auto& line : lines) {
                double x = r.left;
                if (w.style & kStyleCentre) x += (r.Width() - TextWidth(line)) / 2;
                if (w.style & kStyleRight) x += r.Width() - TextWidth(line);
                // Already drawn text: doubled ampersands so DrawnText leaves it as it is.
                std::string escaped;
                for (char ch : line) escaped += ch == '&' ? std::string("&&") : std::string(1, ch);
                p.Text(escaped, x, y, kLineHeight, enabled);
                y += kLineHeight;
            }
            p.Unclip();
            break;
        }
        case ControlKind::Icon:
            p.Icon(w.icon, r.left, r.top);
            break;
        case ControlKind::GroupBox: {
            const double textWidth = TextWidth(DrawnText(w.text));
            // The frame starts half a text line down, so that its top edge runs through the middle
            // of the title.
            const int mid = r.top + kLineHeight / 2;
            p.Edge({r.left, mid, r.right, r.bottom}, false);
            // Wipes the frame behind the title, so it must come after the edge and before the
            // text. A title 40 pixels wide clears left + 6 to left + 50, two pixels beyond the
            // text at either end; mid + 2 covers both rows of the edge.
            p.Fill({r.left + 6, r.top, r.left + 10 + static_cast<int>(textWidth), mid + 2}, kFace);
            p.Text(w.text, r.left + 8, r.top, kLineHeight, enabled);
            break;
        }
        case ControlKind::PushButton: {
            p.Fill(r, kFace);
            if (w.style & kStyleDefault) {
                // The default button spends its outermost pixel on a black outline, and the raised
                // edge moves in by one to make room.
                p.Line(r.left, r.top, r.right - 1, r.top, kText);
                p.Line(r.left, r.bottom - 1, r.right - 1, r.bottom - 1, kText);
                p.Line(r.left, r.top, r.left, r.bottom - 1, kText);
                p.Line(r.right - 1, r.top, r.right - 1, r.bottom - 1, kText);
                p.Edge({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, true);
            } else {
                p.Edge(r, true);
            }
            const double width = TextWidth(DrawnText(w.text));
            p.Text(w.text, r.left + (r.Width() - width) / 2, r.top, r.Height(), enabled);
            if (focused) p.FocusRect({r.left + 4, r.top + 4, r.right - 4, r.bottom - 4});
            break;
        }
        case ControlKind::CheckBox:
        case ControlKind::RadioButton: {
            const int box = 13;
            // Centres the box in whole pixels: a height of 16 gives (16 - 13) / 2 = 1 pixel above
            // it.
            const int top = r.top + (r.Height() - box) / 2;
            if (w.kind == ControlKind::CheckBox) {
                p.Fill({r.left, top, r.left + box, top + box}, enabled ? kLight : kFace);
                p.Edge({r.left, top, r.left + box, top + box}, false);
                if (w.check == BST_CHECKED) {
                    cairo_set_source_rgb(p.cr(), 0, 0, 0);
                    // The tick is drawn with a thicker pen, which must go back to 1 afterwards, or
                    // later edges and lines would come out double width.
                    cairo_set_line_width(p.cr(), 2);
                    cairo_move_to(p.cr(), r.left + 3, top + 6);
                    cairo_line_to(p.cr(), r.left + 5.5, top + 9);
                    cairo_line_to(p.cr(), r.left + 10, top + 3.5);
                    cairo_stroke(p.cr());
                    cairo_set_line_width(p.cr(), 1);
                }
            } else {
                cairo_t* cr = p.cr();
                cairo_set_source_rgb(cr, kShadow.r, kShadow.g, kShadow.b);
                // A full disc of radius 6 is covered by one of radius 5, which leaves a ring one
                // pixel wide. The centre at 6.5 is the middle of the 13-pixel box.
                cairo_arc(cr, r.left + 6.5, top + 6.5, 6, 0, 6.2832);
                cairo_fill(cr);
                const Colour inside = enabled ? kLight : kFace;
                cairo_set_source_rgb(cr, inside.r, inside.g, inside.b);
                cairo_arc(cr, r.left + 6.5, top + 6.5, 5, 0, 6.2832);
                cairo_fill(cr);
                if (w.check == BST_CHECKED) {
                    cairo_set_source_rgb(cr, 0, 0, 0);
                    cairo_arc(cr, r.left + 6.5, top + 6.5, 2, 0, 6.2832);
                    cairo_fill(cr);
                }
            }
            p.Clip(r);
            // The label starts 13 + 4 = 17 pixels in, which is the room the layout check reserves
            // as kCheckMarkRoom; change the two together.
            p.Text(w.text, r.left + box + 4, r.top, r.Height(), enabled);
            p.Unclip();
            if (focused) {
                const int width = static_cast<int>(TextWidth(DrawnText(w.text)));
                // Runs from two pixels before the label to two pixels after it, leaving the box
                // itself outside.
                p.FocusRect({r.left + box + 2, r.top, r.left + box + 6 + width, r.bottom});
            }
            break;
        }
        case ControlKind::Edit:
        case ControlKind::ComboBox:
        case ControlKind::DropList: {
            const bool readOnly = (w.style & kStyleReadOnly) != 0;
            p.Fill(r, enabled && !readOnly ? kLight : kFace);
            p.Edge(r, false);
            std::string shown = w.text;
            // The mask replaces each char of the string, so the drawn length follows the stored
            // length while the text stays hidden.
            if (w.passwordChar) shown.assign(w.text.size(), w.passwordChar);
            std::string escaped;
            // A field's contents are literal, so ampersands are doubled to survive DrawnText:
            // "A&B" is passed as "A&&B".
            for (char ch : shown) escaped += ch == '&' ? std::string("&&") : std::string(1, ch);
            int textRight = r.right - 2;
            if (w.kind != ControlKind::Edit) {
                // The drop button is 16 pixels wide and sits inside the two-pixel sunken edge.
                const Rect button{r.right - 2 - 16, r.top + 2, r.right - 2, r.bottom - 2};
                p.Fill(button, kFace);
                p.Edge(button, true);
                p.Arrow((button.left + button.right) / 2.0, (button.top + button.bottom) / 2.0,
                        true, enabled);
                // The text area ends where the button begins, so long text is clipped there
                // instead of running under the arrow.
                textRight = button.left;
            }
            const Rect textArea{r.left + 3, r.top + 2, textRight, r.bottom - 2};
            // Only a focused drop list shows its text highlighted. The fill precedes the text,
            // which then switches to white, and the dotted rectangle comes last.
            if (focused && w.kind == ControlKind::DropList) p.Fill(textArea, kHighlight);
            p.Clip(textArea);
            p.Text(escaped, textArea.left, r.top, r.Height(), enabled,
                   focused && w.kind == ControlKind::DropList ? kLight : kText);
            p.Unclip();
            if (focused && w.kind == ControlKind::DropList) p.FocusRect(textArea);
            break;
        }
        case ControlKind::ListBox:
        case ControlKind::ListView: {
            p.Fill(r, kLight);
            p.Edge(r, false);
            const Rect inner{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
            // Rows are drawn without a check against the bottom of the control; this clip cuts off
            // those that run past it.
            p.Clip(inner);
            int y = inner.top;
            std::vector<int> columnX;
            if (w.kind == ControlKind::ListView) {
                int x = inner.left;
                for (const auto& column : w.columns) {
                    const Rect header{x, y, x + column.width, y + 17};
                    p.Fill(header, kFace);
                    p.Edge(header, true);
                    p.Text(column.heading, x + 5, y, 17, enabled);
                    // Remembers each column's left edge, so the cells below line up with their
                    // headings.
                    columnX.push_back(x);
                    x += column.width;
                }
                y += 17;
                for (std::size_t row = 0; row < w.rows.size(); ++row) {
                    // The index is compared as a signed number, so a selection of -1 matches no
                    // row.
                    const bool selected = static_cast<int>(row) == w.selectedRow;
                    if (selected) p.Fill({inner.left, y, inner.right, y + 15}, kHighlight);
                    // Stops at the shorter of the row and the column list: surplus cells are not
                    // drawn, and a short row leaves its last columns blank.
                    for (std::size_t col = 0; col < w.rows[row].size() && col < columnX.size();
                         ++col) {
                        std::string escaped;
                        for (char ch : w.rows[row][col]) {
                            escaped += ch == '&' ? std::string("&&") : std::string(1, ch);
                        }
                        // A cell's text stops at its column's edge, as in a list view.
                        p.Clip({columnX[col], y, columnX[col] + w.columns[col].width - 2, y + 15});
                        p.Text(escaped, columnX[col] + 5, y, 15, enabled,
                               selected ? kLight : kText);
                        p.Unclip();
                    }
                    y += 15;
                }
            } else {
                for (std::size_t i = 0; i < w.items.size(); ++i) {
                    const bool selected = static_cast<int>(i) == w.curSel;
                    if (selected) p.Fill({inner.left, y, inner.right, y + 13}, kHighlight);
                    p.Text(w.items[i], inner.left + 2, y, 13, enabled, selected ? kLight : kText);
                    y += 13;
                }
            }
            p.Unclip();
            break;
        }
        case ControlKind::Spin: {
            // Splits the control into two buttons. With top 0 and bottom 21 the middle is 10, so
            // the lower button gets the odd pixel.
            const int mid = (r.top + r.bottom) / 2;
            const Rect up{r.left, r.top, r.right, mid};
            const Rect down{r.left, mid, r.right, r.bottom};
            p.Fill(r, kFace);
            p.Edge(up, true);
            p.Edge(down, true);
            p.Arrow((r.left + r.right) / 2.0, (up.top + up.bottom) / 2.0, false, enabled);
            p.Arrow((r.left + r.right) / 2.0, (down.top + down.bottom) / 2.0, true, enabled);
            break;
        }
        case ControlKind::Progress: {
            p.Fill(r, kFace);
            p.Edge(r, false);
            const int span = w.high - w.low;
            // An empty range would divide by zero, so only the empty trough is drawn.
            if (span != 0) {
                // Clamping keeps a position outside the range from drawing beyond the trough. A
                // reversed range works too: low 100, high 0 and position 25 give -75 / -100 =
                // 0.75.
                const double fraction = std::clamp(
                    static_cast<double>(w.pos - w.low) / static_cast<double>(span), 0.0, 1.0);
                const int inner = r.Width() - 4;
                const int filled = static_cast<int>(inner * fraction);
                // The classic bar is a row of blocks.
                for (int x = 0; x + 6 <= filled; x += 8) {
                    p.Fill({r.left + 2 + x, r.top + 2, r.left + 2 + x + 6, r.bottom - 2},
                           kHighlight);
                }
            }
            break;
        }
    }
}

// Here dx and dy are the parent's corner in the picture. Focus is matched by pointer, and without
// a current desktop no control is drawn as focused.
void DrawChildren(Painter& p, const Window& parent, int dx, int dy, bool parentEnabled) {
    const Window* focus = Desktop::HasCurrent() ? Desktop::Current().Focus() : nullptr;
    for (const auto& child : parent.children) {
        // Skipping a hidden window also skips everything inside it.
        if (!child->visible) continue;
        const Rect r = Offset(child->rect, dx, dy);
        const bool enabled = parentEnabled && child->enabled;
        if (child->windowClass == WindowClass::Control) {
            DrawControl(p, *child, r, enabled, child.get() == focus);
        } else if (child->windowClass == WindowClass::Dialog) {
            // The dialog's shifted corner becomes the origin for its own children, and its enabled
            // state passes down with it. Tab windows match neither branch, because DrawTabs paints
            // them separately.
            DrawChildren(p, *child, r.left, r.top, enabled);
        }
    }
}

// The sheet's tabs: one per page, the shown page's tab raised to join the page.
void DrawTabs(Painter& p, const Window& tab, int dy) {
    const Rect frame = Offset(tab.rect, 0, dy);
    const int tabHeight = 20;
    // The page frame starts two pixels above the foot of the tab row. The shown tab reaches down
    // over those two rows, and its fill wipes the frame's top edge there, so tab and page look
    // joined; the other tabs stop just above the frame. This is why the frame is drawn first.
    const Rect body{frame.left, frame.top + tabHeight - 2, frame.right, frame.bottom};
    p.Edge(body, true);
    int x = frame.left + 2;
    for (std::size_t i = 0; i < tab.items.size(); ++i) {
        // Six pixels on either side of the title: one 40 pixels wide gets a tab of 52. The layout
        // check adds the same 12 for each tab.
        const int width = static_cast<int>(TextWidth(DrawnText(tab.items[i]))) + 12;
        const bool shown = static_cast<int>(i) == tab.curSel;
        // The shown tab grows by two pixels to the left, right and top, while x still advances by
        // the plain width, so the others keep their places.
        const Rect r{x - (shown ? 2 : 0), frame.top + (shown ? 0 : 2), x + width + (shown ? 2 : 0),
                     frame.top + tabHeight + (shown ? 0 : -2)};
        p.Fill(r, kFace);
        p.Line(r.left, r.bottom, r.left, r.top + 2, kLight);
        p.Line(r.left, r.top + 2, r.left + 2, r.top, kLight);
        p.Line(r.left + 2, r.top, r.right - 3, r.top, kLight);
        p.Line(r.right - 2, r.top + 1, r.right - 1, r.top + 2, kDarkShadow);
        p.Line(r.right - 1, r.top + 2, r.right - 1, r.bottom, kDarkShadow);
        p.Line(r.right - 2, r.top + 2, r.right - 2, r.bottom, kShadow);
        p.Text(tab.items[i], x + 6, r.top, r.Height(), true);
        x += width;
    }
}

}  // namespace

// The window's rectangle is taken as the area inside the frame, so the picture is larger: three
// pixels on each side plus the caption, making a 400-pixel-wide window 406 wide. Returns false
// when the picture could not be written.
bool RenderToPng(const Window& window, const std::string& path) {
    const int width = window.rect.Width() + 6;
    const int height = window.rect.Height() + kCaptionHeight + 6;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    Painter p(cr);
    p.Fill({0, 0, width, height}, kFace);
    p.Edge({0, 0, width, height}, true);
    // Caption bar: the classic gradient with the title in bold white.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(3, 0, width - 3, 0);
    cairo_pattern_add_color_stop_rgb(gradient, 0, kCaption.r, kCaption.g, kCaption.b);
    cairo_pattern_add_color_stop_rgb(gradient, 1, kCaptionEnd.r, kCaptionEnd.g, kCaptionEnd.b);
    cairo_set_source(cr, gradient);
    cairo_rectangle(cr, 3, 3, width - 6, kCaptionHeight);
    cairo_fill(cr);
    // The context keeps its own reference to the pattern, so this gives up only the one held here.
    cairo_pattern_destroy(gradient);
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    std::string title;
    // The title is shown literally, so its ampersands are doubled before Text sees them.
    for (char ch : window.text) title += ch == '&' ? std::string("&&") : std::string(1, ch);
    p.Text(title, 7, 3, kCaptionHeight, true, kLight);
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    // The window's contents start inside the left border and below the caption.
    const int dx = 3;
    const int dy = 3 + kCaptionHeight;
    for (const auto& child : window.children) {
        // Tabs go first, so that the page's controls are painted over the tab frame and not hidden
        // by it.
        if (child->windowClass == WindowClass::Tab) DrawTabs(p, *child, dy);
    }
    DrawChildren(p, window, dx, dy, true);
    cairo_destroy(cr);
    // The surface must outlive the context and be destroyed only after writing. A surface that
    // could not be created also ends here as false, since cairo reports its error from the write.
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

}  // namespace mfc::render
