/*
 * Walks a window tree and collects a list of layout problems without changing the windows.
 * CheckLayout starts with an empty list and passes it to CheckChildren, which appends to it and
 * calls itself for nested windows that are not controls. Text is judged by TextFits, which
 * measures it and adds the room each kind of control loses to its decorations. Overlaps are sought
 * only between controls of the same parent.
 */
#include "platform/mfc/render/layout_check.h"

#include "platform/mfc/render/text_metrics.h"

namespace mfc::render {

namespace {

// Room the control's frame and decorations take from its text, in pixels.
constexpr int kEditPadding = 6;
constexpr int kButtonPadding = 8;
constexpr int kCheckMarkRoom = 17;
constexpr int kComboButtonRoom = 18;

bool TakesPart(const Window& window) {
    return window.visible && window.windowClass == WindowClass::Control;
}

}  // namespace

// Measures the text as DrawnText gives it, not the raw string. A push button whose text is 60
// pixels wide needs 60 + 2 * 8 = 76 pixels.
bool TextFits(const Window& control, const std::string& text) {
    const std::string drawn = DrawnText(text);
    const double width = TextWidth(drawn);
    const int room = control.rect.Width();
    switch (control.kind) {
        case ControlKind::Static:
            if (control.style & kStyleMultiLine) {
                const auto lines = WrapText(drawn, room);
                // Wrapped lines are measured again, so one that is still too wide fails before the
                // height is considered.
                for (const auto& line : lines) {
                    if (TextWidth(line) > room) return false;
                }
                return static_cast<int>(lines.size()) * kLineHeight <= control.rect.Height();
            }
            return width <= room && kLineHeight <= control.rect.Height();
        case ControlKind::PushButton:
            return width + 2 * kButtonPadding <= room;
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            return width + kCheckMarkRoom <= room;
        case ControlKind::GroupBox:
            return width + 16 <= room;
        case ControlKind::Edit:
            return width + kEditPadding <= room;
        case ControlKind::ComboBox:
        case ControlKind::DropList:
            return width + kEditPadding + kComboButtonRoom <= room;
        default:
            return true;
    }
}

namespace {

void CheckChildren(const Window& parent, std::vector<LayoutProblem>& problems) {
    // Child rectangles are relative to the parent's corner, so the parent's area starts at 0,0
    // here.
    const Rect client{0, 0, parent.rect.Width(), parent.rect.Height()};
    std::vector<const Window*> shown;
    for (const auto& child : parent.children) {
        if (child->windowClass == WindowClass::Tab) {
            // The tabs sit in one row, as wide as their titles.
            double row = 4;
            // Titles 50 and 60 pixels wide need 4 + 62 + 72 = 138 pixels.
            for (const auto& title : child->items) row += TextWidth(DrawnText(title)) + 12;
            if (row > child->rect.Width()) {
                problems.push_back({child->id, 0, "has more tabs than fit in one row"});
            }
            continue;
        }
        if (child->windowClass != WindowClass::Control) {
            if (child->visible) CheckChildren(*child, problems);
            continue;
        }
        if (!TakesPart(*child)) continue;
        shown.push_back(child.get());
        if (!client.Contains(child->rect)) {
            problems.push_back({child->id, parent.id, "lies outside its window"});
        }
        if (!TextFits(*child, child->text)) {
            problems.push_back({child->id, 0, "clips its text \"" + child->text + "\""});
        }
        for (const auto& item : child->items) {
            if (!TextFits(*child, item)) {
                problems.push_back({child->id, 0, "clips its item \"" + item + "\""});
            }
        }
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Starting at i + 1 reports each pair once and spares a control from being compared with
        // itself.
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            const Window& a = *shown[i];
            const Window& b = *shown[j];
            // A group box frames the controls inside it.
            if (a.kind == ControlKind::GroupBox && a.rect.Contains(b.rect)) continue;
            // Only full containment is excused; a control that crosses the frame still counts as
            // an overlap.
            if (b.kind == ControlKind::GroupBox && b.rect.Contains(a.rect)) continue;
            if (a.rect.Intersects(b.rect)) problems.push_back({a.id, b.id, "overlaps"});
        }
    }
}

}  // namespace

std::vector<LayoutProblem> CheckLayout(const Window& window) {
    std::vector<LayoutProblem> problems;
    CheckChildren(window, problems);
    return problems;
}

}  // namespace mfc::render
