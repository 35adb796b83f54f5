/*
 * Edits the text of a field in place, keeping its selection, length limit and modified flag in
 * step. TypeIntoField deals with backspace and refused characters itself and passes the rest to
 * ReplaceSelection. Both return whether the text changed, and telling the parent is left to the
 * caller.
 */
#include "platform/mfc/edit_field.h"

#include <algorithm>
#include <cctype>

#include "platform/mfc/desktop.h"

namespace mfc {

void ClampSelection(Window& field) {
    field.selStart = std::min(field.selStart, field.text.size());
    field.selEnd = std::min(field.selEnd, field.text.size());
    if (field.selStart > field.selEnd) std::swap(field.selStart, field.selEnd);
}

void SetTextLimit(Window& field, int chars) {
    field.limit = chars <= 0 ? kDefaultTextLimit : static_cast<std::size_t>(chars);
}

bool ReplaceSelection(Window& field, std::string_view text) {
    ClampSelection(field);
    const std::size_t kept = field.text.size() - (field.selEnd - field.selStart);
    // With a limit of 10, 8 characters and 3 of them selected, 5 are kept and 5 more fit. Text
    // already over the limit leaves no room; a plain subtraction would wrap round.
    const std::size_t room = field.limit > kept ? field.limit - kept : 0;
    if (text.size() > room) {
        Desktop::Current().Beep(0);
        text = text.substr(0, room);
    }
    // Empty text over a selection still counts as a change, because it deletes the selection.
    if (text.empty() && field.selStart == field.selEnd) return false;
    field.text.replace(field.selStart, field.selEnd - field.selStart, text);
    field.selStart = field.selEnd = field.selStart + text.size();
    field.modified = true;
    return true;
}

bool TypeIntoField(Window& field, char ch) {
    ClampSelection(field);
    if (ch == static_cast<char>(VK_BACK)) {
        if (field.selStart == field.selEnd) {
            if (field.selStart == 0) return false;
            // Without a selection, backspace selects the character before the caret and the erase
            // below removes it.
            --field.selStart;
        }
        field.text.erase(field.selStart, field.selEnd - field.selStart);
        field.selEnd = field.selStart;
        field.modified = true;
        return true;
    }
    if (static_cast<unsigned char>(ch) < 0x20) return false;
    if ((field.style & kStyleReadOnly) ||
        ((field.style & kStyleNumber) && !std::isdigit(static_cast<unsigned char>(ch)))) {
        Desktop::Current().Beep(0);
        return false;
    }
    return ReplaceSelection(field, std::string_view(&ch, 1));
}

}  // namespace mfc
