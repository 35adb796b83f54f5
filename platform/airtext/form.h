// A small layout helper for dialog templates: controls are placed row by row on a grid, labels
// beside their fields (wide layouts) or above them (portrait layouts), so every template is
// aligned the same way.
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/resources.h"

namespace airtext {

ControlTemplate MakeControl(ControlKind kind, int id, std::string text, int x, int y, int cx,
                            int cy, std::uint32_t style = 0);

class Form {
  public:
    // `labelWidth` 0 puts each label above its field.
    Form(int id, std::string caption, int width, int labelWidth);

    static constexpr int kMargin = 7;
    static constexpr int kRowHeight = 12;
    static constexpr int kGap = 4;

    int Width() const { return width_; }
    int InnerWidth() const { return width_ - 2 * kMargin; }
    bool Stacked() const { return labelWidth_ == 0; }
    int Y() const { return y_; }
    void Skip(int units) { y_ += units; }

    // A label and its field; `fieldWidth` 0 fills the row. Returns the field.
    ControlTemplate& Field(int labelId, std::string label, ControlKind kind, int id,
                           int fieldWidth = 0, std::uint32_t style = 0);
    // A label and a value shown as text.
    ControlTemplate& Value(int labelId, std::string label, int id, std::string text = {},
                           int lines = 1);
    // A check box or radio button on a row of its own, indented by `indent`.
    ControlTemplate& Choice(ControlKind kind, int id, std::string text, std::uint32_t style = 0,
                            int indent = 0);
    // Text across the whole row.
    ControlTemplate& Text(int id, std::string text, int lines = 1, std::uint32_t style = 0);
    // Push buttons, right-aligned on one row.
    void Buttons(const std::vector<std::pair<int, std::string>>& buttons, int buttonWidth = 50);
    // A control placed by hand, at the current row.
    ControlTemplate& Place(ControlKind kind, int id, std::string text, int x, int cx, int cy,
                           std::uint32_t style = 0);

    DialogTemplate Finish(int minimumHeight = 0);
    DialogTemplate& Template() { return dialog_; }

  private:
    ControlTemplate& Add(ControlTemplate control);

    DialogTemplate dialog_;
    int width_;
    int labelWidth_;
    int y_ = kMargin;
};

}  // namespace airtext
