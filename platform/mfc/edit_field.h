// The text field shared by edit controls and editable combo boxes: a character typed at the
// caret, with the length limit and the number-only style.
#pragma once

#include "platform/mfc/window.h"

namespace mfc {

// Applies a typed character (backspace included) to `field`. Returns whether the text changed;
// a refused character beeps.
bool TypeIntoField(Window& field, char ch);
// Replaces the selection with `text`, cut to what the limit leaves room for.
bool ReplaceSelection(Window& field, std::string_view text);
void ClampSelection(Window& field);
// Sets the field's length limit; 0 or less gives the default limit.
void SetTextLimit(Window& field, int chars);

}  // namespace mfc
