/*
 * Edits the wireless settings of a profile and moves them between the dialog's controls, the
 * registry and the driver. The members sit in the middle: a handler typically reads the controls
 * into them, adjusts them, writes them back and marks the page as modified, and applying then
 * saves them and sends them to the driver. The settings in use have their own registry key, and
 * each named profile has another, so a save runs once for each. One flag silences the change
 * messages that the page's own writes raise, and another holds handlers back until the first
 * activation has filled the lists. The encryption page is loaded and saved in step with this one.
 */
#include "NetCfg/config_page.h"

#include "NetCfg/adapter_channel.h"
#include "NetCfg/page_templates.h"
#include "NetCfg/profile_store.h"
#include "NetCfg/registry_helpers.h"
#include "NetCfg/wep_page.h"
#include "platform/airtext/resource_ids.h"
#include "platform/mfc/ddx.h"
#include "platform/mfc/desktop.h"

using namespace airtext;
using namespace netcfg;

namespace {

// Indexed by the rate box's choice; the registry and the driver get the value. Choice 5 stands for
// 15, and the order must match the strings added in OnInitDialog.
constexpr DWORD kRates[] = {1, 2, 3, 4, 8, 15};
// Indexed by the type box's choice: choices 0, 1 and 2 are stored as 0, 1 and 3.
constexpr DWORD kNetworkTypes[] = {0, 1, 3};
constexpr int kCaretEnd = 99;
constexpr UINT kRejoinWaitMs = 3000;

}  // namespace

CConfigPage::CConfigPage(const PanelAdapter& adapter)
    : CNetPropertyPage(ConfigPageTemplate()), adapter_(adapter) {
    // Kept because ActivatePage removes this entry from the type box and may have to put it back.
    thirdTypeText_ = AfxLoadString(IDS_NETWORK_TYPE_FIRST + 2);
    captionSuffix_ = AfxLoadString(IDS_SHEET_CAPTION);
}

std::string CConfigPage::ProfilePath() const {
    return ProfileKeyPath(profileName_);
}

std::string CConfigPage::CaptionText() const {
    return profileName_ + " - " + captionSuffix_;
}

// Bit 0 stands for channel 1, so a mask of 0x0401 allows channels 1 and 11. The range test comes
// first because channel 0 would give an invalid shift.
bool CConfigPage::ChannelAllowed(unsigned channel) const {
    return channel >= 1 && channel <= 14 && (channelMask_ & (1u << (channel - 1))) != 0;
}

// Asks the driver which channels are allowed and derives the lowest and highest from the answer.
// When no adapter opens, the mask from before stays in use.
void CConfigPage::ReadChannelMask() {
    AdapterChannel channel(adapter_.filter);
    if (channel.IsOpen()) {
        std::uint8_t mask[2] = {};
        channel.Request(OID_AIR_GET_CHANNEL_MASK, mask, sizeof mask);
        channelMask_ = static_cast<unsigned>(mask[0] | (mask[1] << 8)) & 0x7FFF;
        // An empty mask becomes channel 1 alone, so the two scans below have a channel to find.
        if (channelMask_ == 0) channelMask_ = 1;
    }
    // A mask of 0x07FE has bits 1 to 10 set, which gives 2 as the lowest channel and 11 as the
    // highest.
    lowest_ = 14;
    for (unsigned n = 1; n <= 14; ++n) {
        if (channelMask_ & (1u << (n - 1))) {
            lowest_ = n;
            break;
        }
    }
    highest_ = 1;
    for (unsigned n = 14; n >= 1; --n) {
        if (channelMask_ & (1u << (n - 1))) {
            highest_ = n;
            break;
        }
    }
    if (!ChannelAllowed(channel_)) channel_ = lowest_;
}

// The boxes are attached and filled before the base call, because that call moves the members into
// the controls and a choice can only be selected once its entry exists. The channel mask is read
// before it too, so the channel shown is an allowed one.
BOOL CConfigPage::OnInitDialog() {
    profileBox_.SubclassDlgItem(IDC_PROFILE, this);
    ssidBox_.SubclassDlgItem(IDC_SSID, this);
    rateBox_.SubclassDlgItem(IDC_RATE, this);
    powerBox_.SubclassDlgItem(IDC_POWER_SAVE, this);
    typeBox_.SubclassDlgItem(IDC_NETWORK_TYPE, this);
    for (unsigned i = 0; i < 3; ++i) powerBox_.AddString(AfxLoadString(IDS_POWER_SAVE_FIRST + i));
    for (unsigned i = 0; i < 6; ++i) rateBox_.AddString(AfxLoadString(IDS_RATE_FIRST + i));
    for (unsigned i = 0; i < 3; ++i) typeBox_.AddString(AfxLoadString(IDS_NETWORK_TYPE_FIRST + i));
    ReadChannelMask();
    if (CWnd* apply = GetDlgItem(IDC_APPLY)) apply->ShowWindow(SW_HIDE);
    writing_ = true;
    const BOOL result = CNetPropertyPage::OnInitDialog();
    writing_ = false;
    return result;
}

// Runs in both directions: the station name is only ever shown, while the channel limits and the
// sheet's title are handled only after a read that passed validation.
void CConfigPage::DoDataExchange(CDataExchange* pDX) {
    CNetPropertyPage::DoDataExchange(pDX);
    DDX_CBString(pDX, IDC_PROFILE, profileName_);
    DDV_MaxChars(pDX, profileName_, 127);
    DDX_CBString(pDX, IDC_SSID, ssid_);
    DDV_MaxChars(pDX, ssid_, 32);
    DDX_Text(pDX, IDC_CHANNEL, channel_);
    DDX_CBIndex(pDX, IDC_RATE, rateChoice_);
    DDX_CBIndex(pDX, IDC_POWER_SAVE, powerChoice_);
    DDX_CBIndex(pDX, IDC_NETWORK_TYPE, typeChoice_);
    if (!pDX->m_bSaveAndValidate) {
        SetDlgItemText(IDC_STATION_NAME, stationName_);
        return;
    }
    if (pDX->Failed()) return;
    // This only pulls the channel inside the outer limits; gaps between allowed channels are dealt
    // with in OnChannelChange.
    if (channel_ < lowest_) channel_ = lowest_;
    if (channel_ > highest_) channel_ = highest_;
    if (CPropertySheet* sheet = GetSheet(); sheet && !profileName_.empty())
        sheet->SetTitle(CaptionText());
}

bool CConfigPage::RefuseEmptyName() {
    // A profile needs a name: an empty one would put its settings into the store's root. Refused
    // where the name is used (apply, leaving the page), not while the person edits.
    if (!profileName_.empty()) return false;
    AfxMessageBox(AfxLoadString(IDS_PROFILE_NAME_EMPTY), MB_OK | MB_ICONWARNING);
    if (m_hWnd != nullptr) GotoDlgCtrl(&profileBox_);
    return true;
}

// Members to controls, with change handlers silenced meanwhile. The flag ends up false whatever it
// was before, so a caller that needs it set for longer must set it again afterwards.
void CConfigPage::WriteControls() {
    if (m_hWnd == nullptr) return;
    writing_ = true;
    UpdateData(FALSE);
    writing_ = false;
}

// Without a window there is nothing to read, and that counts as success, so Apply can also work
// from the members alone.
bool CConfigPage::ReadControls() {
    if (m_hWnd == nullptr) return true;
    return UpdateData(TRUE) != FALSE;
}

// The first key loaded becomes the current one. Loading another key later, such as a profile's,
// takes over its values but leaves the current key alone, so the next save still goes to the
// settings in use. Only a load of the current key itself switches the Apply and Reload buttons
// off.
void CConfigPage::LoadSettings(const std::string& key) {
    const std::optional<std::string> previous = currentKey_;
    currentKey_ = key;
    // The number of profile slots is read on the first load only.
    if (!previous) {
        DWORD maxProfiles = 0;
        capacity_ = ReadNumber(HKEY_LOCAL_MACHINE, kProfilesRoot, "MaxProfiles", maxProfiles)
                        ? netcfg::ProfileCapacity(maxProfiles)
                        : netcfg::ProfileCapacity(std::nullopt);
    }
    std::string text;
    // An empty name names no profile: the page keeps its own.
    if (ReadText(HKEY_LOCAL_MACHINE, key, "ProfileName", text) && !text.empty())
        profileName_ = text.substr(0, 127);
    if (ReadText(HKEY_LOCAL_MACHINE, key, "SSID", text)) ssid_ = text.substr(0, 127);
    DWORD value = channel_;
    ReadNumber(HKEY_LOCAL_MACHINE, key, "DSChannel", value);
    // With limits of 1 and 11, a stored 13 becomes 11 and a stored 0 becomes 1.
    channel_ = value < lowest_ ? lowest_ : value > highest_ ? highest_ : value;
    value = kRates[rateChoice_];
    ReadNumber(HKEY_LOCAL_MACHINE, key, "TxRate", value);
    // A rate that isn't in the table falls back to choice 5: a stored 4 gives choice 3, a stored 5
    // gives choice 5.
    rateChoice_ = 5;
    for (int i = 0; i < 6; ++i) {
        if (kRates[i] == value) {
            rateChoice_ = i;
            break;
        }
    }
    value = static_cast<DWORD>(powerChoice_ + 1);
    ReadNumber(HKEY_LOCAL_MACHINE, key, "PSMode", value);
    // Read as signed, so a stored negative number counts as below 1.
    const auto mode = static_cast<std::int32_t>(value);
    // Stored modes run from 1 to 3 and choices from 0 to 2, so 3 gives choice 2, and 0xFFFFFFFF
    // reads as -1 and gives choice 0.
    powerChoice_ = (mode < 1 ? 1 : mode > 3 ? 3 : mode) - 1;
    value = kNetworkTypes[typeChoice_];
    ReadNumber(HKEY_LOCAL_MACHINE, key, "NetworkType", value);
    // A stored 2 and a stored 3 both give choice 2, which SaveSettings writes back as 3.
    typeChoice_ = value >= 2 ? 2 : static_cast<int>(value);
    stationName_ = ComputerName().substr(0, 127);

    if (previous && !EqualNoCase(*previous, key)) {
        currentKey_ = previous;
        WriteControls();
    } else if (m_hWnd != nullptr) {
        if (CWnd* reload = GetDlgItem(IDC_RELOAD)) reload->EnableWindow(FALSE);
        if (CWnd* apply = GetDlgItem(IDC_APPLY)) apply->EnableWindow(FALSE);
        ReportChanges(false);
        WriteControls();
    }
}

// With false, saves under the current key, sends changed settings to the driver and clears the
// modified flag. With true, saves under the profile's own key and moves its name to the top of the
// list, leaving the flag and the driver alone. Callers that want both make both calls.
void CConfigPage::SaveSettings(bool toProfile) {
    // Nothing is written into the store's root, which an empty name would name.
    if (toProfile && profileName_.empty()) return;
    const std::optional<std::string> remembered = currentKey_;
    if (toProfile) {
        if (m_hWnd != nullptr) {
            // The saved name goes to the top. Earlier copies are removed first, and the last entry
            // is dropped only if the box is still full: with room for three, saving D into A, B, C
            // gives D, A, B, while saving B gives B, A, C.
            for (int at; (at = profileBox_.FindStringExact(-1, profileName_)) != CB_ERR;)
                profileBox_.DeleteString(static_cast<UINT>(at));
            if (profileBox_.GetCount() >= static_cast<int>(capacity_))
                profileBox_.DeleteString(static_cast<UINT>(profileBox_.GetCount() - 1));
            profileBox_.InsertString(0, profileName_);
            profileBox_.SetCurSel(0);
            profileBox_.SetEditSel(kCaretEnd, kCaretEnd);
            // The slots below are written from this copy, so it must be refreshed after the box
            // has changed.
            CopyProfileBox();
        }
        for (unsigned i = 0; i < capacity_ && i < profiles_.size(); ++i) {
            if (!profiles_[i].empty())
                WriteText(HKEY_LOCAL_MACHINE, kProfilesRoot, ProfileSlotName(i), profiles_[i]);
        }
        // Points the writes below at the profile for a moment; the key remembered above is put
        // back at the end, so a return in between would leave the page on the wrong key.
        currentKey_ = ProfilePath();
    }
    // Before any load there is no current key, and a save with false then writes nothing to the
    // registry.
    if (currentKey_) {
        const std::string& key = *currentKey_;
        WriteText(HKEY_LOCAL_MACHINE, key, "ProfileName", profileName_);
        WriteText(HKEY_LOCAL_MACHINE, key, "SSID", ssid_);
        WriteNumber(HKEY_LOCAL_MACHINE, key, "DSChannel", channel_);
        WriteNumber(HKEY_LOCAL_MACHINE, key, "TxRate", kRates[rateChoice_]);
        WriteNumber(HKEY_LOCAL_MACHINE, key, "PSMode", static_cast<DWORD>(powerChoice_ + 1));
        WriteNumber(HKEY_LOCAL_MACHINE, key, "NetworkType", kNetworkTypes[typeChoice_]);
        WriteText(HKEY_LOCAL_MACHINE, key, "StationName", stationName_);
    }
    // This must come before the flag is cleared below, or no change would reach the driver.
    if (!toProfile && modified_) PushToDriver();
    if (toProfile) {
        currentKey_ = remembered;
    } else {
        if (m_hWnd != nullptr) {
            if (CWnd* reload = GetDlgItem(IDC_RELOAD)) reload->EnableWindow(FALSE);
            if (CWnd* apply = GetDlgItem(IDC_APPLY)) apply->EnableWindow(FALSE);
            ReportChanges(false);
        }
        modified_ = false;
    }
}

// Sends the settings as a chain of requests that stops at the first failure, so the reconnect at
// the end is reached only when each setting was accepted. Without an open adapter it returns
// silently, and the settings remain in the registry.
void CConfigPage::PushToDriver() {
    AdapterChannel channel(adapter_.filter);
    if (!channel.IsOpen()) return;
    CWaitCursor wait;
    const DWORD networkType = kNetworkTypes[typeChoice_];
    int failed = 0;
    std::uint8_t mode = static_cast<std::uint8_t>(networkType);
    std::uint8_t rate[2] = {static_cast<std::uint8_t>(kRates[rateChoice_]), 0};
    // The item says one data byte although it has room for four; the request always sends the
    // whole 16-byte record.
    MibItem<4> channelItem(kMibCurrentChannel, 1);
    channelItem.data()[0] = static_cast<std::uint8_t>(channel_);
    MibItem<4> powerItem(kMibPowerManagement, 1);
    powerItem.data()[0] = static_cast<std::uint8_t>(powerChoice_ + 1);
    MibItem<32> ssidItem(kMibDesiredSsid, static_cast<DWORD>(ssid_.size()));
    std::copy(ssid_.begin(), ssid_.begin() + std::min<std::size_t>(ssid_.size(), 32),
              ssidItem.data());
    std::uint8_t reconnect[4] = {static_cast<std::uint8_t>(networkType), 0, 0, 0};
    // Each step has its own number, 31 to 36, from which the error text is chosen. The channel is
    // left out for type choice 1, the same choice that disables the channel controls.
    if (!channel.Request(OID_AIR_SET_NETWORK_MODE, &mode, 1)) {
        failed = 31;
    } else if (!channel.Request(OID_AIR_SET_RATE_MASK, rate, sizeof rate)) {
        failed = 32;
    } else if (typeChoice_ != 1 && !channel.Request(OID_AIR_SET_MIB, channelItem)) {
        failed = 33;
    } else if (!channel.Request(OID_AIR_SET_MIB, powerItem)) {
        failed = 34;
    } else if (!channel.Request(OID_AIR_SET_MIB, ssidItem)) {
        failed = 35;
    } else if (!channel.Request(OID_AIR_RECONNECT, reconnect, sizeof reconnect)) {
        failed = 36;
    }
    if (failed == 0) {
        // The page is blocked here for three seconds under the wait cursor.
        Sleep(kRejoinWaitMs);
    } else if (!errorShown_) {
        // The message appears once in the page's lifetime; later failures stay silent.
        errorShown_ = true;
        AfxMessageBox(DriverErrorText(failed), MB_OK);
    }
}

// Type choice 1 has no channel to set, so the field, its label and the spin button go grey
// together. The spin range is the outer limits only, so it can still land on a channel that isn't
// allowed.
void CConfigPage::UpdateChannelControls() {
    if (m_hWnd == nullptr) return;
    const BOOL enable = typeChoice_ != 1;
    for (int id : {IDC_CHANNEL, IDC_CHANNEL_LABEL, IDC_CHANNEL_SPIN}) {
        if (CWnd* control = GetDlgItem(id)) control->EnableWindow(enable);
    }
    if (enable) {
        if (auto* spin = static_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_CHANNEL_SPIN)))
            spin->SetRange32(static_cast<int>(lowest_), static_cast<int>(highest_));
    }
}

void CConfigPage::MarkModified() {
    if (m_hWnd != nullptr) {
        if (CWnd* apply = GetDlgItem(IDC_APPLY)) apply->EnableWindow(TRUE);
        if (CWnd* reload = GetDlgItem(IDC_RELOAD)) reload->EnableWindow(TRUE);
    }
    ReportChanges(true);
    modified_ = true;
}

// Rebuilds the copy of the box's entries in the box's own order, which is also the order of the
// profile slots.
void CConfigPage::CopyProfileBox() {
    profiles_.clear();
    for (int i = 0; i < profileBox_.GetCount(); ++i) profiles_.push_back(profileBox_.GetLBText(i));
}

// Both pages take the same key, so the encryption settings shown belong to the profile shown here.
void CConfigPage::LoadProfileOnBothPages(const std::string& name) {
    LoadSettings(ProfileKeyPath(name));
    if (wepPage_) wepPage_->LoadSettings(ProfileKeyPath(name));
}

// Does its refusing up front: bad input, an empty name or a missing pass phrase returns before
// anything is written. An unmodified page saves nothing but still refreshes its controls and
// succeeds.
bool CConfigPage::Apply() {
    if (!ReadControls() || RefuseEmptyName()) return false;
    // The encryption part is saved with this one: it must be whole first.
    if (modified_ && wepPage_ && wepPage_->RefuseMissingPassPhrase()) return false;
    // The flag is tested once for all four saves, because the first of them clears it.
    if (modified_) {
        SaveSettings(false);
        SaveSettings(true);
        if (wepPage_) {
            wepPage_->SaveSettings(false);
            wepPage_->SaveSettings(true);
        }
    }
    UpdateChannelControls();
    WriteControls();
    return true;
}

BOOL CConfigPage::ApplyPage() {
    return Apply() ? TRUE : FALSE;
}

void CConfigPage::SetDefaults() {
    channel_ = 11;
    rateChoice_ = 5;
    powerChoice_ = 0;
    typeChoice_ = 1;
    ssid_ = "ANY";
    profileName_ = "Default";
    // Set by hand so that the first save below also sends the defaults to the driver.
    modified_ = true;
    SaveSettings(false);
    SaveSettings(true);
    // WepReq is cleared in the store before the encryption page is told to read its mode again.
    if (currentKey_) WriteNumber(HKEY_LOCAL_MACHINE, *currentKey_, "WepReq", 0);
    if (wepPage_) {
        wepPage_->ReReadMode();
        wepPage_->SaveSettings(false);
        wepPage_->SaveSettings(true);
    }
    UpdateChannelControls();
    WriteControls();
}

void CConfigPage::Reload() {
    if (currentKey_) {
        // A copy is needed: LoadSettings takes its key by reference and assigns currentKey_ while
        // it runs.
        const std::string key = *currentKey_;
        LoadSettings(key);
        if (wepPage_) wepPage_->LoadSettings(key);
    }
    UpdateChannelControls();
    WriteControls();
    // Loading the current key has just switched the buttons off; this turns them on again, so the
    // reloaded values can be applied.
    MarkModified();
}

// Fills the lists on the first activation only; the type box, the controls and a waiting apply
// request are handled each time.
BOOL CConfigPage::ActivatePage() {
    writing_ = true;
    const BOOL result = CNetPropertyPage::ActivatePage();
    writing_ = false;
    if (!initialised_) {
        // Empty or unreadable slots are skipped, so gaps in the store don't show up in the box.
        for (unsigned i = 0; i < capacity_; ++i) {
            std::string name;
            if (ReadText(HKEY_LOCAL_MACHINE, kProfilesRoot, ProfileSlotName(i), name) &&
                !name.empty())
                profileBox_.AddString(name);
        }
        // Guarantees an entry for the selection below when the store has no profiles.
        if (profileBox_.GetCount() == 0) profileBox_.AddString(profileName_);
        CopyProfileBox();
        profileBox_.SetCurSel(0);
        profileBox_.SetEditSel(kCaretEnd, kCaretEnd);
        if (ssidBox_.GetCount() == 0) ssidBox_.AddString(ssid_);
        ssidBox_.SetCurSel(0);
        if (wepPage_) wepPage_->LoadSettings(ProfilePath());
        profileBox_.SetFocus();
        if (CWnd* apply = GetDlgItem(IDC_APPLY)) apply->EnableWindow(FALSE);
        if (CWnd* reload = GetDlgItem(IDC_RELOAD)) reload->EnableWindow(FALSE);
        // Set last, because the handlers that test it must ignore messages raised while the lists
        // are being filled.
        initialised_ = true;
    }
    DWORD demo = 0;
    if (currentKey_) ReadNumber(HKEY_LOCAL_MACHINE, *currentKey_, "AdhocDemoMode", demo);
    // The third type is offered only when AdhocDemoMode is nonzero or that type is already chosen.
    // It is the last entry, so removing it doesn't shift choices 0 and 1.
    if (demo == 0 && typeChoice_ < 2) {
        if (typeBox_.GetCount() >= 3) typeBox_.DeleteString(2);
    } else if (typeBox_.GetCount() <= 2) {
        typeBox_.AddString(thirdTypeText_);
    }
    UpdateChannelControls();
    WriteControls();
    if (applyRequest_) {
        // Cleared before the work, so one request leads to one apply.
        applyRequest_ = false;
        typeBox_.SetCurSel(typeChoice_);
        OnSsidEchoChange();
        OnChannelChange();
        Apply();
    }
    return result;
}

// Leaving is refused while the input is invalid or the name is empty. Otherwise the encryption
// page is loaded from the profile named here, so it follows a name that was just typed.
BOOL CConfigPage::DeactivatePage() {
    if (!ReadControls() || RefuseEmptyName()) return FALSE;
    CopyProfileBox();
    if (wepPage_) wepPage_->LoadSettings(ProfilePath());
    WriteControls();
    return CNetPropertyPage::DeactivatePage();
}

void CConfigPage::OnDefaults() {
    SetDefaults();
}
void CConfigPage::OnReload() {
    Reload();
}
void CConfigPage::OnApplyButton() {
    Apply();
}

void CConfigPage::OnChannelChange() {
    if (writing_ || !initialised_ || typeChoice_ == 1) return;
    // The old channel must be saved before the controls are read, since the read overwrites the
    // member and the direction of the change depends on both.
    const unsigned old = channel_;
    if (!ReadControls()) return;
    unsigned channel = channel_;
    // A channel that isn't allowed moves on in the direction of the change. With 1, 6 and 11
    // allowed, going from 6 to 7 ends at 11 and going from 6 to 5 ends at 1.
    if (!ChannelAllowed(channel)) {
        if (channel > old) {
            while (!ChannelAllowed(channel) && channel < highest_) ++channel;
        } else {
            while (!ChannelAllowed(channel) && channel > lowest_) --channel;
        }
    }
    channel_ = ChannelAllowed(channel) ? channel : old;
    WriteControls();
    MarkModified();
}

void CConfigPage::OnNetworkTypeChange() {
    if (!ReadControls()) return;
    UpdateChannelControls();
    WriteControls();
    MarkModified();
}

void CConfigPage::OnProfileSelect() {
    // With fewer than two entries there is no other profile to switch to.
    if (!initialised_ || profileBox_.GetCount() < 2) return;
    if (!ReadControls()) return;
    const int selected = profileBox_.GetCurSel();
    if (selected < 0) return;
    // The name comes from the list entry, because the box's edit text still holds the old one when
    // the selection message arrives.
    profileName_ = profileBox_.GetLBText(selected);
    CopyProfileBox();
    LoadProfileOnBothPages(profileName_);
    UpdateChannelControls();
    WriteControls();
    // The profile's values are only on screen so far; marking the page lets Apply save them and
    // send them to the driver.
    MarkModified();
}

// Takes over a typed name once focus leaves the box. A name already in the list loads that
// profile, while a new one keeps the settings on screen, which are stored under it at the next
// apply. Nothing is marked here because typing already did that through OnEdited.
void CConfigPage::OnProfileKillFocus() {
    if (!initialised_ || writing_) return;
    if (EqualNoCase(profileBox_.GetWindowText(), profileName_)) return;
    if (!ReadControls()) return;
    const int existing = profileBox_.FindStringExact(-1, profileName_);
    if (existing != CB_ERR) {
        profileBox_.SetCurSel(existing);
        profileBox_.SetEditSel(-1, 0);
        // Takes the list's spelling, since the search ignores letter case.
        profileName_ = profileBox_.GetLBText(existing);
        LoadProfileOnBothPages(profileName_);
    }
    CopyProfileBox();
    UpdateChannelControls();
    WriteControls();
}

void CConfigPage::OnSsidSelect() {
    if (!initialised_ || ssidBox_.GetCount() < 2) return;
    if (!ReadControls()) return;
    const int selected = ssidBox_.GetCurSel();
    if (selected < 0) return;
    // As with profiles, the list entry is used because the edit text isn't up to date yet.
    ssid_ = ssidBox_.GetLBText(selected);
    UpdateChannelControls();
    WriteControls();
    MarkModified();
}

void CConfigPage::OnSsidKillFocus() {
    if (!initialised_ || writing_) return;
    if (!ReadControls()) return;
    UpdateChannelControls();
    // Entry 0 holds the SSID in use, so it is replaced rather than added to and the list doesn't
    // grow with each edit.
    if (ssidBox_.GetCount() > 0) ssidBox_.DeleteString(0);
    ssidBox_.InsertString(0, ssid_);
    ssidBox_.SetCurSel(0);
    ssidBox_.SetEditSel(kCaretEnd, kCaretEnd);
    WriteControls();
}

void CConfigPage::OnSsidEchoChange() {
    // Needed because the call below writes the controls, which could raise this same message
    // again.
    if (writing_) return;
    OnSsidKillFocus();
    MarkModified();
}

// Only marks the page; the text itself is read when focus leaves the box or the page is applied.
void CConfigPage::OnEdited() {
    if (!writing_) MarkModified();
}

void CConfigPage::OnStationNameChange() {
    if (!writing_) MarkModified();
}

// The profile and SSID boxes each have three entries: typing only marks the page, while picking an
// entry or leaving the box takes the text over.
BEGIN_MESSAGE_MAP(CConfigPage, CNetPropertyPage)
ON_BN_CLICKED(IDC_DEFAULTS, &CConfigPage::OnDefaults)
ON_BN_CLICKED(IDC_RELOAD, &CConfigPage::OnReload)
ON_BN_CLICKED(IDC_APPLY, &CConfigPage::OnApplyButton)
ON_EN_CHANGE(IDC_CHANNEL, &CConfigPage::OnChannelChange)
ON_CBN_SELCHANGE(IDC_NETWORK_TYPE, &CConfigPage::OnNetworkTypeChange)
ON_CBN_SELCHANGE(IDC_PROFILE, &CConfigPage::OnProfileSelect)
ON_CBN_KILLFOCUS(IDC_PROFILE, &CConfigPage::OnProfileKillFocus)
ON_CBN_EDITCHANGE(IDC_PROFILE, &CConfigPage::OnEdited)
ON_CBN_EDITCHANGE(IDC_SSID, &CConfigPage::OnEdited)
ON_CBN_SELCHANGE(IDC_SSID, &CConfigPage::OnSsidSelect)
ON_CBN_KILLFOCUS(IDC_SSID, &CConfigPage::OnSsidKillFocus)
ON_EN_CHANGE(IDC_SSID_ECHO, &CConfigPage::OnSsidEchoChange)
ON_EN_CHANGE(IDC_STATION_NAME, &CConfigPage::OnStationNameChange)
ON_CBN_SELCHANGE(IDC_RATE, &CConfigPage::OnEdited)
ON_CBN_SELCHANGE(IDC_POWER_SAVE, &CConfigPage::OnEdited)
END_MESSAGE_MAP()
