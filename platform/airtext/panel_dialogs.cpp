// The control panel's page templates, each in its wide and its portrait form, and its about
// box.
#include "platform/airtext/form.h"
#include "platform/airtext/resource_tables.h"

namespace airtext {

namespace {

// Builds the dialog templates of the panel's property pages and its about box as plain data: each
// builder fills a Form from top to bottom and returns the finished template. The pages that come
// in two shapes share one builder, where a flag picks the sheet width and sets the label width to
// 0, which stacks labels above their fields. Both shapes carry the same control ids, so only the
// dialog id and the layout tell them apart. The order of calls matters, because controls take the
// form's current row and two helpers work from the control added last. PanelDialogs gathers the
// results.
constexpr int kWide = 250;
constexpr int kPortrait = 160;
constexpr int kNarrow = 144;
constexpr int kLabelWidth = 64;

// A control right of the one just placed, on the same row.
void Beside(Form& form, ControlKind kind, int id, int cx) {
    // Position and height come from the last control in the template, so this must directly follow
    // the call that placed the neighbour. The new control starts at last.x + last.cx, touching it
    // without a gap.
    const ControlTemplate last = form.Template().controls.back();
    form.Template().controls.push_back(
        MakeControl(kind, id, "", last.x + last.cx, last.y, cx, last.cy));
}

// The page's hidden apply button sits under the visible reload button.
void HiddenApply(Form& form) {
    // Copies the last control whole, so the kind, position and size are those of the reload
    // button. This holds only while reload is the last entry given to Buttons and nothing is added
    // in between.
    ControlTemplate apply = form.Template().controls.back();
    apply.id = IDC_APPLY;
    apply.text = "&Apply";
    // Replaces the copied style rather than adding to it.
    apply.style = kStyleHidden;
    form.Template().controls.push_back(apply);
}

DialogTemplate ConfigPage(int id, bool portrait) {
    Form form(id, portrait ? "Network" : "Configuration", portrait ? kPortrait : kWide,
              portrait ? 0 : kLabelWidth);
    form.Field(IDC_STATIC, "&Profile:", ControlKind::ComboBox, IDC_PROFILE);
    form.Field(IDC_STATIC, "&Network name:", ControlKind::ComboBox, IDC_SSID);
    form.Field(IDC_STATIC, "Network &type:", ControlKind::DropList, IDC_NETWORK_TYPE);
    // Kept to 28 units instead of filling the row, which leaves room for the spin control at its
    // right edge.
    form.Field(IDC_CHANNEL_LABEL, "&Channel:", ControlKind::Edit, IDC_CHANNEL, 28, kStyleNumber);
    Beside(form, ControlKind::Spin, IDC_CHANNEL_SPIN, 10);
    form.Field(IDC_STATIC, "Transmit &rate:", ControlKind::DropList, IDC_RATE);
    form.Field(IDC_STATIC, "Po&wer saving:", ControlKind::DropList, IDC_POWER_SAVE);
    form.Field(IDC_STATIC, "Station name:", ControlKind::Edit, IDC_STATION_NAME, 0, kStyleReadOnly);
    // Carries the network name typed last, for the site survey's join.
    form.Template().controls.push_back(MakeControl(ControlKind::Edit, IDC_SSID_ECHO, "",
                                                   Form::kMargin, form.Y(), 40, 12, kStyleHidden));
    // The hidden echo field was added straight to the template and did not advance the row, so it
    // takes no space and the buttons may overlap it.
    form.Skip(4);
    form.Buttons({{IDC_DEFAULTS, "&Defaults"}, {IDC_RELOAD, "&Reload"}});
    HiddenApply(form);
    return form.Finish();
}

DialogTemplate WepPage(int id, bool narrow) {
    Form form(id, narrow ? "Keys" : "Encryption", narrow ? kNarrow : kWide,
              narrow ? 0 : kLabelWidth);
    form.Field(IDC_STATIC, "&Encryption:", ControlKind::DropList, IDC_WEP_MODE);
    form.Field(IDC_DEFAULT_KEY_LABEL, "&Default key:", ControlKind::DropList, IDC_DEFAULT_KEY, 60)
        .items = {"Key 1", "Key 2", "Key 3", "Key 4"};
    // The group style opens a set of radio buttons: this one and "Keys typed in" are one choice,
    // and the text or hex pair below opens its own, so picking a format does not clear the key
    // source.
    form.Choice(ControlKind::RadioButton, IDC_USE_PASS_PHRASE, "Keys from a &pass phrase",
                kStyleGroup);
    form.Field(IDC_PASS_PHRASE_LABEL, "P&ass phrase:", ControlKind::Edit, IDC_PASS_PHRASE);
    form.Choice(ControlKind::RadioButton, IDC_USE_KEYS, "&Keys typed in");
    if (narrow) {
        form.Choice(ControlKind::RadioButton, IDC_KEYS_AS_TEXT, "&Characters", kStyleGroup, 12);
        form.Choice(ControlKind::RadioButton, IDC_KEYS_AS_HEX, "&Hex digits", 0, 12);
    } else {
        // Splits the row after the 12-unit indent in two. On the wide page the inner width is 236,
        // so half is 112: the first button covers 19 to 127, the second 131 to 243, which is the
        // right margin.
        const int half = (form.InnerWidth() - 12) / 2;
        form.Place(ControlKind::RadioButton, IDC_KEYS_AS_TEXT, "&Characters", Form::kMargin + 12,
                   half - Form::kGap, 10, kStyleGroup);
        form.Place(ControlKind::RadioButton, IDC_KEYS_AS_HEX, "&Hex digits",
                   Form::kMargin + 12 + half, half, 10);
        // Place leaves the row where it is, which lets both buttons share it; the form has to be
        // moved past them by hand.
        form.Skip(10 + Form::kGap);
    }
    // The label ids are listed one by one, but the edit ids are computed as IDC_KEY1 + k, so the
    // four key ids must stay consecutive.
    const int keyLabels[] = {IDC_KEY1_LABEL, IDC_KEY2_LABEL, IDC_KEY3_LABEL, IDC_KEY4_LABEL};
    for (int k = 0; k < 4; ++k) {
        form.Field(keyLabels[k], "Key &" + std::to_string(k + 1) + ":", ControlKind::Edit,
                   IDC_KEY1 + k);
    }
    form.Skip(4);
    form.Buttons({{IDC_RELOAD, "&Reload"}});
    HiddenApply(form);
    return form.Finish();
}

DialogTemplate LinkPage(int id, bool portrait) {
    Form form(id, portrait ? "Link" : "Link Status", portrait ? kPortrait : kWide,
              portrait ? 0 : kLabelWidth);
    form.Value(IDC_STATIC, "State:", IDC_STATE, "", portrait ? 5 : 4);
    form.Value(IDC_STATIC, "Channel:", IDC_CHANNEL);
    form.Value(IDC_STATIC, "Rate (Mbit/s):", IDC_RATE);
    // The bars start past the label column on the wide page, at 7 + 64 + 4 = 75 with a width of
    // 168, and at the margin on the portrait page, 146 wide.
    const int barX = portrait ? Form::kMargin : Form::kMargin + kLabelWidth + Form::kGap;
    const int barWidth = form.Width() - Form::kMargin - barX;
    form.Value(IDC_STATIC, "Link quality:", IDC_QUALITY_TEXT);
    form.Place(ControlKind::Progress, IDC_QUALITY_BAR, "", barX, barWidth, 8);
    form.Skip(8 + Form::kGap);
    form.Value(IDC_STATIC, "Signal level:", IDC_SIGNAL_TEXT);
    form.Place(ControlKind::Progress, IDC_SIGNAL_BAR, "", barX, barWidth, 8);
    form.Skip(8 + Form::kGap);
    form.Value(IDC_STATIC, "Frames sent:", IDC_SENT);
    form.Value(IDC_STATIC, "Frames received:", IDC_RECEIVED);
    form.Skip(4);
    form.Buttons({{IDC_RECONNECT, "Re&connect"}, {IDC_RADIO_SWITCH, "Radio &Off"}}, 56);
    return form.Finish();
}

DialogTemplate TestPage(int id, bool portrait) {
    Form form(id, portrait ? "Scan" : "Site Survey", portrait ? kPortrait : kWide,
              portrait ? 0 : kLabelWidth);
    form.Text(IDC_STATIC, "Networks in range:");
    // The list height appears here and in the Skip below; both must change together or the buttons
    // overlap the list or drift from it.
    form.Place(ControlKind::ListView, IDC_SURVEY_LIST, "", Form::kMargin, form.InnerWidth(),
               portrait ? 150 : 110);
    form.Skip((portrait ? 150 : 110) + Form::kGap);
    // Join uses the id that the configuration and encryption pages give their hidden apply button;
    // here it is visible.
    form.Buttons({{IDC_SCAN, "&Scan"}, {IDC_APPLY, "&Join"}});
    return form.Finish();
}

DialogTemplate AboutPage(int id, bool narrow) {
    Form form(id, "About", narrow ? kNarrow : kWide, narrow ? 0 : kLabelWidth);
    ControlTemplate& icon = form.Place(ControlKind::Icon, IDC_PICTURE, "", Form::kMargin, 21, 20);
    icon.icon = IDI_APPLICATION_ICON;
    form.Place(ControlKind::Static, IDC_PRODUCT, "Tessavo", Form::kMargin + 28,
               form.InnerWidth() - 28, 8);
    // The two text lines stand beside the icon. This skip and the next add up to 24 units, which
    // clears the icon's height of 20 before the notice starts.
    form.Skip(10);
    form.Place(ControlKind::Static, IDC_MAKER, "Velor wireless LAN by Tessavo", Form::kMargin + 28,
               form.InnerWidth() - 28, 8);
    form.Skip(14);
    form.Text(IDC_NOTICE, "Copyright (C) Tessavo. All rights reserved.", narrow ? 2 : 1);
    form.Skip(4);
    form.Value(IDC_STATIC, "Applet version:", IDC_APPLET_VERSION, "8.00.02");
    form.Value(IDC_STATIC, "Applet date:", IDC_APPLET_DATE, "Oct 17 2003");
    // The driver, firmware and address values have no text in the template, unlike the applet's
    // own version and date.
    form.Value(IDC_STATIC, "Driver version:", IDC_DRIVER_VERSION);
    form.Value(IDC_STATIC, "Driver date:", IDC_DRIVER_DATE);
    form.Value(IDC_STATIC, "Firmware:", IDC_FIRMWARE_VERSION);
    form.Value(IDC_STATIC, "Station address:", IDC_STATION_ADDRESS);
    return form.Finish();
}

// One form for every screen: narrow enough for a narrow portrait sheet, which it is part of.
DialogTemplate PcmciaPage() {
    // Labels stay beside the fields even at this width: 72 for the label and 40 for the field fit
    // the inner width of 130.
    Form form(IDD_PCMCIA, "Card", kNarrow, 72);
    form.Text(IDC_STATIC,
              "The PC Card uses these resources when Windows starts next. The proposed values "
              "are free on this computer.",
              5);
    form.Skip(4);
    form.Field(IDC_STATIC, "&I/O base address:", ControlKind::ComboBox, IDC_IO_BASE, 40);
    form.Field(IDC_STATIC, "I&nterrupt:", ControlKind::ComboBox, IDC_INTERRUPT, 40);
    return form.Finish();
}

DialogTemplate AboutBox() {
    Form form(IDD_ABOUT_BOX, "About", 200, 0);
    ControlTemplate& icon = form.Place(ControlKind::Icon, IDC_STATIC, "", Form::kMargin, 21, 20);
    icon.icon = IDI_APPLICATION_ICON;
    const int textX = Form::kMargin + 28;
    const int textWidth = form.InnerWidth() - 28;
    // The four text lines are empty in the template and keep clear of the icon, starting at 35
    // while it ends at 28.
    form.Place(ControlKind::Static, IDC_ABOUT_BOX_TITLE, "", textX, textWidth, 8);
    form.Skip(10);
    form.Place(ControlKind::Static, IDC_ABOUT_BOX_VERSION, "", textX, textWidth, 8);
    form.Skip(12);
    form.Place(ControlKind::Static, IDC_ABOUT_BOX_NOTICE, "", textX, textWidth, 8);
    form.Skip(10);
    form.Place(ControlKind::Static, IDC_ABOUT_BOX_MAKER, "", textX, textWidth, 8);
    form.Skip(14);
    // Id 1 is the Windows IDOK command.
    form.Buttons({{1, "OK"}});
    return form.Finish();
}

}  // namespace

// Each id must be paired with the matching flag, since the builders do not check it: a portrait id
// passed with false would get the wide layout.
std::vector<DialogTemplate> PanelDialogs() {
    return {ConfigPage(IDD_CONFIG, false),
            ConfigPage(IDD_CONFIG_PORTRAIT, true),
            WepPage(IDD_WEP, false),
            WepPage(IDD_WEP_NARROW, true),
            AboutPage(IDD_ABOUT, false),
            AboutPage(IDD_ABOUT_NARROW, true),
            LinkPage(IDD_LINK, false),
            LinkPage(IDD_LINK_PORTRAIT, true),
            TestPage(IDD_TEST, false),
            TestPage(IDD_TEST_PORTRAIT, true),
            PcmciaPage(),
            AboutBox()};
}

}  // namespace airtext
