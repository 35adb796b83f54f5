/*
 * Lays out a dialog from top to bottom with a cursor, y_, that starts at the margin. Field, Value,
 * Choice, Text and Buttons place controls at the cursor and move it past the row and a gap; Place
 * leaves it alone, so its caller must Skip. Finish turns the cursor's last position into the
 * dialog's height.
 */
#include "platform/airtext/form.h"

#include <algorithm>

namespace airtext {

ControlTemplate MakeControl(ControlKind kind, int id, std::string text, int x, int y, int cx,
                            int cy, std::uint32_t style) {
    ControlTemplate control;
    control.kind = kind;
    control.id = id;
    control.text = std::move(text);
    control.x = x;
    control.y = y;
    control.cx = cx;
    control.cy = cy;
    control.style = style;
    return control;
}

Form::Form(int id, std::string caption, int width, int labelWidth)
    : width_(width), labelWidth_(labelWidth) {
    dialog_.id = id;
    dialog_.caption = std::move(caption);
    dialog_.cx = width;
}

// The reference points into the controls vector, so use it before the next control is added, which
// may move the elements.
ControlTemplate& Form::Add(ControlTemplate control) {
    dialog_.controls.push_back(std::move(control));
    return dialog_.controls.back();
}

ControlTemplate& Form::Field(int labelId, std::string label, ControlKind kind, int id,
                             int fieldWidth, std::uint32_t style) {
    int fieldX = kMargin;
    if (Stacked()) {
        Add(MakeControl(ControlKind::Static, labelId, std::move(label), kMargin, y_, InnerWidth(),
                        8));
        y_ += 10;
    } else {
        // Two units down centres the 8-unit label on the 12-unit field.
        Add(MakeControl(ControlKind::Static, labelId, std::move(label), kMargin, y_ + 2,
                        labelWidth_, 8));
        fieldX = kMargin + labelWidth_ + kGap;
    }
    const int room = width_ - kMargin - fieldX;
    // Zero takes all the room and a larger width is cut to it. At width 250 with labels of 64, the
    // field starts at 75 and has 250 - 7 - 75 = 168 units.
    const int cx = fieldWidth > 0 ? std::min(fieldWidth, room) : room;
    ControlTemplate& field = Add(MakeControl(kind, id, "", fieldX, y_, cx, kRowHeight, style));
    y_ += kRowHeight + kGap;
    return field;
}

ControlTemplate& Form::Value(int labelId, std::string label, int id, std::string text, int lines) {
    const int height = 8 * lines;
    int valueX = kMargin;
    if (Stacked()) {
        Add(MakeControl(ControlKind::Static, labelId, std::move(label), kMargin, y_, InnerWidth(),
                        8));
        y_ += 9;
    } else {
        // No offset here, unlike Field: label and value are both text with 8-unit lines, so their
        // tops match.
        Add(MakeControl(ControlKind::Static, labelId, std::move(label), kMargin, y_, labelWidth_,
                        8));
        valueX = kMargin + labelWidth_ + kGap;
    }
    ControlTemplate& value =
        Add(MakeControl(ControlKind::Static, id, std::move(text), valueX, y_,
                        width_ - kMargin - valueX, height, lines > 1 ? kStyleMultiLine : 0u));
    y_ += height + kGap;
    return value;
}

ControlTemplate& Form::Choice(ControlKind kind, int id, std::string text, std::uint32_t style,
                              int indent) {
    ControlTemplate& choice = Add(MakeControl(kind, id, std::move(text), kMargin + indent, y_,
                                              InnerWidth() - indent, 10, style));
    y_ += 10 + kGap;
    return choice;
}

ControlTemplate& Form::Text(int id, std::string text, int lines, std::uint32_t style) {
    ControlTemplate& label =
        Add(MakeControl(ControlKind::Static, id, std::move(text), kMargin, y_, InnerWidth(),
                        8 * lines, style | (lines > 1 ? kStyleMultiLine : 0u)));
    y_ += 8 * lines + kGap;
    return label;
}

void Form::Buttons(const std::vector<std::pair<int, std::string>>& buttons, int buttonWidth) {
    int x = width_ - kMargin;
    // Right to left, so the first button given is the leftmost.
    std::vector<ControlTemplate> row;
    // With width 250 and two buttons of 50, the last lands at x 193 and the first at 139.
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
        x -= buttonWidth;
        row.push_back(MakeControl(ControlKind::PushButton, it->first, it->second, x, y_,
                                  buttonWidth, 14, it->first == 1 ? kStyleDefault : 0u));
        x -= kGap;
    }
    // Added in the order given, so the last button given is the template's last control;
    // HiddenApply in panel_dialogs.cpp relies on that.
    for (auto it = row.rbegin(); it != row.rend(); ++it) Add(*it);
    y_ += 14 + kGap;
}

ControlTemplate& Form::Place(ControlKind kind, int id, std::string text, int x, int cx, int cy,
                             std::uint32_t style) {
    return Add(MakeControl(kind, id, std::move(text), x, y_, cx, cy, style));
}

DialogTemplate Form::Finish(int minimumHeight) {
    // The last row already left a gap below it, which is taken off so that only the margin
    // remains.
    dialog_.cy = std::max(y_ + kMargin - kGap, minimumHeight);
    return dialog_;
}

}  // namespace airtext
