/*
 * Picks the pages' dialog templates, for most of them by the shape of the screen. The screen is
 * measured at every call, so the answer can change when the display is rotated.
 */
#include "NetCfg/page_templates.h"

#include "platform/mfc/desktop.h"

bool ScreenIsPortrait() {
    // A square screen does not count as portrait.
    return GetSystemMetrics(SM_CYSCREEN) > GetSystemMetrics(SM_CXSCREEN);
}

bool ScreenIsNarrowPortrait() {
    return ScreenIsPortrait() && GetSystemMetrics(SM_CXSCREEN) < 300;
}

// On a 240 by 320 screen both portrait forms give the variant; on 480 by 640 only Portrait does,
// since 480 is not under 300.
UINT ChoosePageTemplate(UINT normal, UINT variant, PortraitForm form) {
    switch (form) {
        case PortraitForm::Portrait:
            return ScreenIsPortrait() ? variant : normal;
        case PortraitForm::NarrowPortrait:
            return ScreenIsNarrowPortrait() ? variant : normal;
        case PortraitForm::None:
            break;
    }
    return normal;
}

UINT ConfigPageTemplate() {
    return ChoosePageTemplate(264, 268, PortraitForm::Portrait);
}
UINT WepPageTemplate() {
    return ChoosePageTemplate(265, 269, PortraitForm::NarrowPortrait);
}
UINT AboutPageTemplate() {
    return ChoosePageTemplate(266, 270, PortraitForm::NarrowPortrait);
}
UINT LinkPageTemplate() {
    return ChoosePageTemplate(267, 271, PortraitForm::Portrait);
}
UINT TestPageTemplate() {
    return ChoosePageTemplate(280, 281, PortraitForm::Portrait);
}
UINT PcmciaPageTemplate() {
    return 273;
}
