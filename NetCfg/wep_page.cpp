#include "NetCfg/wep_page.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "NetCfg/adapter_channel.h"
#include "NetCfg/config_page.h"
#include "NetCfg/page_templates.h"
#include "NetCfg/profile_store.h"
#include "NetCfg/registry_helpers.h"
#include "core/keytext/key_text.h"
#include "core/keytext/pass_phrase_keys.h"
#include "platform/airtext/resource_ids.h"
#include "platform/mfc/ddx.h"
#include "platform/mfc/desktop.h"

using namespace airtext;
using namespace netcfg;

namespace {

constexpr DWORD kModes[] = {0, 2, 6};
constexpr unsigned kLengths[] = {0, 5, 13};
constexpr int kCaretEnd = 99;
constexpr UINT kRejoinWaitMs = 3000;
constexpr std::size_t kMostPassPhrase = 127;
constexpr std::size_t kKeyTextPlain = core::kKeyTextPlainBytes;

// Takes any stored number, not just those in kModes: 6 gives 13, 0 gives 0 and the rest give 5.
unsigned LengthOfStoredMode(DWORD mode) {
    return mode == 6 ? 13 : mode != 0 ? 5 : 0;
}

// A resource text with its one "%d" filled in.
std::string WithNumber(unsigned id, unsigned number) {
    std::string text = AfxLoadString(id);
    const std::size_t at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(number));
    return text;
}

// The driver push's digit conversion.
std::uint8_t DigitValue(char ch) {
    if (ch == '\0') return 0;
    if (ch >= '0' && ch <= '9') return static_cast<std::uint8_t>(ch - '0');
    if (ch < 'G') return static_cast<std::uint8_t>(ch - 55);
    return static_cast<std::uint8_t>(ch - 87);
}

}  // namespace

LRESULT CKeyEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CHAR && hexOnly_) {
        const auto ch = static_cast<unsigned char>(wParam);
        // Characters below 0x20 pass, or Backspace and the Ctrl shortcuts would stop working.
        // Pasted text doesn't come through here character by character, so ExchangeKey checks the
        // digits again.
        if (ch >= 0x20 && !std::isxdigit(ch)) {
            MessageBeep(MB_OK);
            return 0;
        }
    }
    return CEdit::WindowProc(message, wParam, lParam);
}

CWepPage::CWepPage(const PanelAdapter& adapter)
    : CProfilePage(WepPageTemplate()), adapter_(adapter) {
    ReadIdentity();
}

void CWepPage::ReadIdentity() {
    AdapterChannel channel(adapter_.filter);
    if (!channel.IsOpen()) return;
    KeyMaterial::Identity identity = {};
    std::uint8_t address[6] = {};
    std::uint8_t serial[12] = {};
    if (channel.Request(OID_802_3_PERMANENT_ADDRESS, address, sizeof address))
        std::memcpy(identity.data(), address, sizeof address);
    if (channel.Request(OID_AIR_GET_SERIAL_NUMBER, serial, sizeof serial))
        std::memcpy(identity.data() + 6, serial, sizeof serial);
    material_.SetIdentity(identity);
}

BOOL CWepPage::OnInitDialog() {
    defaultKeyBox_.SubclassDlgItem(IDC_DEFAULT_KEY, this);
    modeBox_.SubclassDlgItem(IDC_WEP_MODE, this);
    for (int k = 0; k < 4; ++k) keyEdits_[k].SubclassDlgItem(IDC_KEY1 + k, this);
    phraseEdit_.SubclassDlgItem(IDC_PASS_PHRASE, this);
    phraseEdit_.LimitText(static_cast<int>(kMostPassPhrase));
    for (unsigned i = 0; i < 3; ++i) modeBox_.AddString(AfxLoadString(IDS_WEP_MODE_FIRST + i));
    const BOOL result = CProfilePage::OnInitDialog();
    Mask();
    UpdateControlStates();
    return result;
}

// Moves one key between its box and keys_. False means that the exchange failed and the user has
// been told why.
bool CWepPage::ExchangeKey(CDataExchange* pDX, int k, bool modeChange, unsigned expected) {
    CKeyEdit& edit = keyEdits_[static_cast<std::size_t>(k)];
    std::string& key = keys_[static_cast<std::size_t>(k)];
    pDX->PrepareEditCtrl(IDC_KEY1 + k);
    if (!pDX->m_bSaveAndValidate) {
        edit.LimitText(static_cast<int>(expected));
        // A stored key is shown as as many 'F' characters as a key would have, so neither its text
        // nor an odd length shows.
        if (!typedKey_[static_cast<std::size_t>(k)]) {
            mfc::SetTextIfChanged(edit, key.empty() ? std::string() : std::string(expected, 'F'));
        } else {
            mfc::SetTextIfChanged(edit, key);
        }
        return true;
    }
    // The box holds filler, which would pass as a valid hexadecimal key, so keys_ keeps its value.
    if (!typedKey_[static_cast<std::size_t>(k)]) return true;
    key = edit.GetWindowText();
    // A length that is wrong only because the user switched mode or entry form empties the key
    // instead of raising a warning. After a switch from text to hexadecimal a key of 5 characters
    // no longer fits the expected 10 and is dropped.
    if (modeChange || (key.size() != expected && (entryChanged_ || entry_ == 0))) key.clear();
    // An empty key is allowed, so not all four have to be filled in.
    if (key.empty()) return true;
    if (format_ == 1) {
        const bool allHex = std::all_of(key.begin(), key.end(), [](char ch) {
            return std::isxdigit(static_cast<unsigned char>(ch)) != 0;
        });
        if (!allHex) {
            AfxMessageBox(AfxLoadString(IDS_KEY_NOT_HEX) + "\n" + AfxLoadString(IDS_KEY_HEX_HINT),
                          MB_OK | MB_ICONWARNING);
            pDX->Fail();
            return false;
        }
    }
    // The length must match exactly: 5 or 13 characters as text, 10 or 26 as hexadecimal digits.
    if (key.size() != expected) {
        AfxMessageBox(WithNumber(IDS_KEY_TOO_SHORT, static_cast<unsigned>(key.size())) + "\n" +
                          WithNumber(IDS_KEY_EXPECTED_LENGTH, expected),
                      MB_OK | MB_ICONWARNING);
        pDX->Fail();
        return false;
    }
    return true;
}

void CWepPage::DoDataExchange(CDataExchange* pDX) {
    CProfilePage::DoDataExchange(pDX);
    const bool reading = pDX->m_bSaveAndValidate != FALSE;
    DDX_CBIndex(pDX, IDC_DEFAULT_KEY, defaultKey_);
    DDX_Radio(pDX, IDC_USE_PASS_PHRASE, entry_);
    DDX_CBIndex(pDX, IDC_WEP_MODE, modeChoice_);
    DDX_Radio(pDX, IDC_KEYS_AS_TEXT, format_);
    if (typedPhrase_) {
        DDX_Text(pDX, IDC_PASS_PHRASE, passPhrase_);
        DDV_MaxChars(pDX, passPhrase_, static_cast<int>(kMostPassPhrase));
    } else if (!reading) {
        mfc::SetTextIfChanged(phraseEdit_, std::string(passPhrase_.size(), 'F'));
    }
    if (pDX->Failed()) return;
    bool modeChange = false;
    if (reading) {
        const unsigned length = kLengths[std::clamp(modeChoice_, 0, 2)];
        modeChange = length != keyLength_;
        keyLength_ = length;
        if (length == 0) {
            entry_ = format_ = -1;
            modeChange = true;
        } else if (entry_ == -1) {
            entry_ = format_ = 1;
            modeChange = true;
        }
        if (modeChange) {
            defaultKey_ = 0;
            keys_ = {};
        }
    }
    const unsigned expected = format_ == 1 ? 2 * keyLength_ : keyLength_;
    for (int k = 0; k < 4; ++k) {
        if (!ExchangeKey(pDX, k, modeChange, expected)) return;
    }
    entryChanged_ = false;
}

// Declares everything typed so far as stored and covers it with filler. The flags are reset even
// without a window; the next keystroke in a box then counts as the first one again.
void CWepPage::Mask() {
    typedPhrase_ = false;
    typedKey_ = {};
    if (m_hWnd == nullptr) return;
    writing_ = true;
    phraseEdit_.SetPasswordChar('*');
    mfc::SetTextIfChanged(phraseEdit_, std::string(passPhrase_.size(), 'F'));
    const unsigned expected = format_ == 1 ? 2 * keyLength_ : keyLength_;
    for (std::size_t k = 0; k < 4; ++k) {
        keyEdits_[k].SetPasswordChar('*');
        mfc::SetTextIfChanged(keyEdits_[k],
                              keys_[k].empty() ? std::string() : std::string(expected, 'F'));
    }
    writing_ = false;
}

void CWepPage::UpdateControlStates() {
    if (m_hWnd == nullptr) return;
    const bool on = keyLength_ != 0;
    const bool typed = on && entry_ == 1;
    const bool phrase = on && entry_ == 0;
    auto enable = [this](int id, bool state) {
        if (CWnd* control = GetDlgItem(id)) control->EnableWindow(state ? TRUE : FALSE);
    };
    enable(IDC_USE_KEYS, on);
    // Each text label's resource id is followed directly by that of its hexadecimal twin, which
    // the `+ 1` below relies on.
    const unsigned textLabel = keyLength_ == 13  ? IDS_KEYS_TEXT_13
                               : keyLength_ == 5 ? IDS_KEYS_TEXT_5
                                                 : IDS_KEYS_TEXT_OFF;
    SetDlgItemText(IDC_KEYS_AS_TEXT, AfxLoadString(textLabel));
    SetDlgItemText(IDC_KEYS_AS_HEX, AfxLoadString(textLabel + 1));
    for (int id : {IDC_KEYS_AS_TEXT, IDC_KEYS_AS_HEX, IDC_KEY1, IDC_KEY2, IDC_KEY3, IDC_KEY4,
                   IDC_KEY1_LABEL, IDC_KEY2_LABEL, IDC_KEY3_LABEL, IDC_KEY4_LABEL})
        enable(id, typed);
    // Keys made from a phrase are hexadecimal. Mask also resets typedPhrase_, so this method must
    // not run between the keystrokes of a phrase: each one would count as the first and the text
    // would be cleared again and again.
    if (entry_ == 0) {
        format_ = 1;
        Mask();
    }
    for (CKeyEdit& edit : keyEdits_) edit.SetHexOnly(format_ == 1);
    enable(IDC_DEFAULT_KEY, on);
    enable(IDC_DEFAULT_KEY_LABEL, on);
    enable(IDC_USE_PASS_PHRASE, on);
    enable(IDC_PASS_PHRASE, phrase);
    enable(IDC_PASS_PHRASE_LABEL, phrase);
}

// Reads the mode from currentKey_, which the caller must have set. If the value can't be read, the
// present choice stays. A stored 6 gives choice 2 and length 13.
void CWepPage::ReReadMode() {
    if (!currentKey_) return;
    DWORD mode = kModes[std::clamp(modeChoice_, 0, 2)];
    ReadNumber(HKEY_LOCAL_MACHINE, *currentKey_, "WepReq", mode);
    storedMode_ = mode;
    const DWORD* found = std::find(std::begin(kModes), std::end(kModes), mode);
    modeChoice_ = found == std::end(kModes) ? 0 : static_cast<int>(found - std::begin(kModes));
    keyLength_ = LengthOfStoredMode(mode);
    if (keyLength_ == 0) {
        passPhrase_.clear();
        keys_ = {};
        defaultKey_ = 0;
    }
}

void CWepPage::GenerateKeys() {
    if (entry_ != 0) passPhrase_.clear();
    if (keyLength_ == 0) {
        entry_ = -1;
        defaultKey_ = 0;
        passPhrase_.clear();
        keys_ = {};
        return;
    }
    if (passPhrase_.empty()) {
        for (std::string& key : keys_) {
            if (key.size() != 2 * keyLength_) key.clear();
        }
        return;
    }
    // Only the stored part of a pass phrase makes keys, so the keys pushed now are the ones the
    // driver and this page derive from the stored material later.
    const auto* phrase = reinterpret_cast<const std::uint8_t*>(passPhrase_.data());
    const auto length =
        static_cast<std::uint32_t>(std::min<std::size_t>(passPhrase_.size(), kKeyTextPlain));
    if (keyLength_ == 5) {
        std::uint8_t derived[4][5];
        core::DeriveKeysLcg(phrase, length, derived);
        for (std::size_t k = 0; k < 4; ++k) keys_[k] = BytesToUpperHex(derived[k], 5);
    } else {
        std::uint8_t derived[13];
        core::DeriveKeyMd5(phrase, length, derived);
        keys_.fill(BytesToUpperHex(derived, 13));
        defaultKey_ = 0;
    }
}

void CWepPage::ReadMaterial(const std::string& key) {
    DWORD keyId = static_cast<DWORD>(defaultKey_ + 1);
    const bool haveKeyId = ReadNumber(HKEY_LOCAL_MACHINE, key, "DefaultKeyId", keyId);
    const KeyMaterial::Stored stored =
        material_.Read(key, keys_[0] + keys_[1] + keys_[2] + keys_[3], keyLength_);
    entry_ = stored.phrase ? 0 : 1;
    format_ = 1;
    if (stored.phrase) {
        passPhrase_ = stored.text.substr(0, kMostPassPhrase);
    } else {
        keys_ = SplitKeyText(stored.text, keyLength_);
    }
    if (haveKeyId) defaultKey_ = keyId == 0 ? 0 : static_cast<int>((keyId - 1) % 4);
    if (stored.phrase) GenerateKeys();
}

void CWepPage::LoadSettings(const std::string& key) {
    Mask();
    if (!currentKey_) {
        // Without a stored name the profile is the one the configuration page saves to, so the
        // two parts of a profile stay together (and never land in the store's root).
        std::string name;
        ReadText(HKEY_LOCAL_MACHINE, key, "ProfileName", name);
        profilePath_ = !name.empty() ? ProfileKeyPath(name)
                       : configPage_ ? configPage_->ProfilePath()
                                     : std::string();
    }
    if (currentKey_ && EqualNoCase(profilePath_, key)) return;
    const std::optional<std::string> previous = currentKey_;
    currentKey_ = key;
    ReReadMode();
    if (keyLength_ == 0) {
        entry_ = format_ = -1;
        defaultKey_ = 0;
        passPhrase_.clear();
        keys_ = {};
    } else {
        ReadMaterial(key);
    }
    if (previous && !EqualNoCase(*previous, key)) {
        WriteControls();
        UpdateControlStates();
        modified_ = true;
        currentKey_ = previous;
        profilePath_ = key;
    } else {
        MarkSaved();
        if (m_hWnd != nullptr) {
            WriteControls();
            UpdateControlStates();
        }
    }
}

// Tells the form by the length, not by format_, since a stored key keeps its form when the user
// switches format. Text keys have 5 or 13 characters, both odd, and hexadecimal ones 10 or 26:
// "ABCDE" becomes "4142434445". Empty keys stay empty.
std::array<std::string, 4> CWepPage::WorkingKeys() const {
    std::array<std::string, 4> work;
    for (std::size_t k = 0; k < 4; ++k) {
        const std::string& key = keys_[k];
        work[k] =
            key.size() % 2 == 1
                ? BytesToUpperHex(reinterpret_cast<const std::uint8_t*>(key.data()), key.size())
                : key;
    }
    return work;
}

void CWepPage::WriteEncryptionSettings(const std::string& key,
                                       const std::array<std::string, 4>& keys) {
    const DWORD mode = kModes[std::clamp(modeChoice_, 0, 2)];
    WriteNumber(HKEY_LOCAL_MACHINE, key, "WepReq", mode);
    const bool phraseMode = entry_ == 0 && keyLength_ != 0;
    std::vector<std::uint8_t> plain;
    if (phraseMode) {
        plain.assign(passPhrase_.begin(), passPhrase_.end());
    } else if (keyLength_ != 0) {
        plain = HexPairsToBytes(BuildKeyText(keys, keyLength_));
    }
    material_.Write(key, profilePath_, phraseMode, plain);
    WriteNumber(HKEY_LOCAL_MACHINE, key, "DefaultKeyId", static_cast<DWORD>(defaultKey_ + 1));
}

void CWepPage::PushToDriver(const std::array<std::string, 4>& keys) {
    AdapterChannel channel(adapter_.filter);
    if (!channel.IsOpen()) return;
    CWaitCursor wait;
    const DWORD mode = kModes[std::clamp(modeChoice_, 0, 2)];
    int status = 0;
    std::uint8_t encryption = static_cast<std::uint8_t>(mode);
    if (!channel.Request(OID_AIR_SET_ENCRYPTION, &encryption, 1)) {
        status = 20;
    } else {
        MibItem<4> keyId(kMibDefaultKeyId, 1);
        keyId.data()[0] = static_cast<std::uint8_t>(defaultKey_ + 1);
        if (!channel.Request(OID_AIR_SET_MIB, keyId)) status = 21;
        for (std::size_t k = 0; keyLength_ != 0 && k < 4; ++k) {
            MibItem<4> selector(kMibKeySelector, 1);
            selector.data()[0] = static_cast<std::uint8_t>(k + 1);
            channel.Request(OID_AIR_SET_MIB, selector);
            MibItem<16> value(kMibKeyValue, keyLength_);
            const std::string& hex = keys[k];
            for (std::size_t i = 0; i < keyLength_; ++i) {
                const char high = 2 * i < hex.size() ? hex[2 * i] : '\0';
                const char low = 2 * i + 1 < hex.size() ? hex[2 * i + 1] : '\0';
                value.data()[i] =
                    static_cast<std::uint8_t>((DigitValue(high) << 4) | (DigitValue(low) & 0x0F));
            }
            channel.Request(OID_AIR_SET_MIB, value);
        }
        MibItem<4> privacy(kMibPrivacyInvoked, 1);
        privacy.data()[0] = static_cast<std::uint8_t>(mode);
        if (!channel.Request(OID_AIR_SET_MIB, privacy)) status = 22;
        if (!channel.Send(OID_AIR_RECONNECT, mode)) status = 23;
        Sleep(kRejoinWaitMs);
    }
    if (status != 0 && !errorShown_) {
        errorShown_ = true;
        AfxMessageBox(DriverErrorText(status), MB_OK);
    }
}

void CWepPage::SaveSettings(bool toProfile) {
    if (modeChoice_ == 0) {
        keys_ = {};
        passPhrase_.clear();
        defaultKey_ = 0;
    }
    const std::array<std::string, 4> work = WorkingKeys();
    std::optional<std::string> target;
    if (!toProfile) {
        target = currentKey_;
    } else if (!profilePath_.empty()) {
        target = profilePath_;
    } else {
        std::string first;
        if (ReadText(HKEY_LOCAL_MACHINE, kProfilesRoot, ProfileSlotName(0), first) &&
            !first.empty())
            target = ProfileKeyPath(first);
    }
    if (target && (!toProfile || IsProfileKeyPath(*target))) WriteEncryptionSettings(*target, work);
    if (!toProfile) {
        if (modified_) PushToDriver(work);
        MarkSaved();
    }
    Mask();
}

bool CWepPage::PassPhraseMissing() const {
    return keyLength_ != 0 && entry_ == 0 && passPhrase_.empty();
}

bool CWepPage::RefuseMissingPassPhrase() {
    if (!PassPhraseMissing()) return false;
    AfxMessageBox(AfxLoadString(IDS_PASS_PHRASE_EMPTY), MB_OK | MB_ICONWARNING);
    CPropertySheet* sheet = GetSheet();
    if (m_hWnd != nullptr && sheet != nullptr && sheet->GetActivePage() == this)
        GotoDlgCtrl(&phraseEdit_);
    return true;
}

bool CWepPage::Apply() {
    if (!ReadControls()) return false;
    // No keys come from an empty pass phrase: pushing the keys on the page would report success
    // for keys the driver does not derive from what is stored.
    if (RefuseMissingPassPhrase()) return false;
    if (modified_) {
        if (configPage_) {
            configPage_->Save();
        }
        Save();
    }
    if (m_hWnd != nullptr) modeBox_.SetFocus();
    UpdateControlStates();
    WriteControls();
    return true;
}

BOOL CWepPage::ActivatePage() {
    const bool first = m_bFirstSetActive;
    const BOOL result = CProfilePage::ActivatePage();
    UpdateControlStates();
    if (first) {
        typedPhrase_ = false;
        typedKey_ = {};
        EnableEditButtons(false);
    }
    WriteControls();
    return result;
}

BOOL CWepPage::DeactivatePage() {
    // FALSE keeps the user on this page until the invalid value is corrected.
    if (!ReadControls()) return FALSE;
    WriteControls();
    return TRUE;
}

void CWepPage::OnDefaultKeyChange() {
    // Takes the choice straight from the box; a full read would also check keys that are still
    // half typed.
    defaultKey_ = defaultKeyBox_.GetCurSel();
    MarkModified();
}

void CWepPage::OnModeChange() {
    // The read takes over the new mode and drops keys of the old length; the labels and enabled
    // boxes set next depend on it.
    if (!ReadControls()) return;
    UpdateControlStates();
    WriteControls();
    MarkModified();
}

void CWepPage::OnEntryClicked(UINT) {
    // Set before the read, so that keys which don't fit the new form are dropped instead of
    // raising a warning. Both pairs of radio buttons come here.
    entryChanged_ = true;
    if (!ReadControls()) return;
    UpdateControlStates();
    if (entry_ == 0) {
        GotoDlgCtrl(&phraseEdit_);
        // Phrase and keys exclude each other, so choosing one form discards the input of the
        // other.
        keys_ = {};
    } else if (entry_ == 1) {
        GotoDlgCtrl(&keyEdits_[0]);
        passPhrase_.clear();
    }
    WriteControls();
    MarkModified();
}

void CWepPage::OnPassPhraseChange() {
    if (writing_ || !phraseEdit_.GetModify()) return;
    const bool first = !typedPhrase_;
    typedPhrase_ = true;
    if (!ReadControls()) return;
    material_.Renew();
    if (first && passPhrase_.size() > 1) passPhrase_.clear();
    GenerateKeys();
    WriteControls();
    if (first) phraseEdit_.SetSel(kCaretEnd, kCaretEnd);
    MarkModified();
}

void CWepPage::OnKeyChange(UINT id) {
    const std::size_t k = id - IDC_KEY1;
    CKeyEdit& edit = keyEdits_[k];
    if (writing_ || !edit.GetModify()) return;
    const bool first = !typedKey_[k];
    typedKey_[k] = true;
    keys_[k] = edit.GetWindowText();
    material_.Renew();
    if (first && keys_[k].size() > 1) keys_[k].clear();
    WriteControls();
    if (first) edit.SetSel(kCaretEnd, kCaretEnd);
    MarkModified();
}

void CWepPage::OnReload() {
    material_.Renew();
    if (currentKey_) {
        const std::string key = *currentKey_;
        LoadSettings(key);
        if (configPage_) configPage_->LoadSettings(key);
    }
    Mask();
    UpdateControlStates();
}

BEGIN_MESSAGE_MAP(CWepPage, CProfilePage)
ON_CBN_SELCHANGE(IDC_DEFAULT_KEY, &CWepPage::OnDefaultKeyChange)
ON_CBN_SELCHANGE(IDC_WEP_MODE, &CWepPage::OnModeChange)
ON_CONTROL_RANGE(BN_CLICKED, IDC_USE_PASS_PHRASE, IDC_USE_KEYS, &CWepPage::OnEntryClicked)
ON_CONTROL_RANGE(BN_CLICKED, IDC_KEYS_AS_TEXT, IDC_KEYS_AS_HEX, &CWepPage::OnEntryClicked)
ON_EN_CHANGE(IDC_PASS_PHRASE, &CWepPage::OnPassPhraseChange)
ON_CONTROL_RANGE(EN_CHANGE, IDC_KEY1, IDC_KEY4, &CWepPage::OnKeyChange)
ON_BN_CLICKED(IDC_RELOAD, &CWepPage::OnReload)
END_MESSAGE_MAP()
