// Page templates chosen by the shape of the screen: portrait when the screen is taller than
// wide, narrow portrait when it is also under 300 pixels wide.
#pragma once

#include "platform/mfc/winuser.h"

enum class PortraitForm {
    None,            // one template for every screen
    Portrait,        // the variant on any portrait screen
    NarrowPortrait,  // the variant only on a narrow portrait screen
};

UINT ChoosePageTemplate(UINT normal, UINT variant, PortraitForm form);
bool ScreenIsPortrait();
bool ScreenIsNarrowPortrait();

// The pages' templates.
UINT ConfigPageTemplate();
UINT WepPageTemplate();
UINT AboutPageTemplate();
UINT LinkPageTemplate();
UINT TestPageTemplate();
UINT PcmciaPageTemplate();
