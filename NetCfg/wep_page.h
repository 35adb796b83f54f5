// CWepPage: the encryption part of a profile. The WEP mode, keys from a pass phrase or typed in
// (as characters or hexadecimal digits) and the default transmit key; stored key material is
// scrambled in the registry and never shown, and the keys are pushed to the running driver.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "NetCfg/key_material.h"
#include "NetCfg/panel_adapter.h"
#include "NetCfg/profile_page.h"

class CConfigPage;

// A key field: it can refuse every character that is not a hexadecimal digit.
class CKeyEdit : public CEdit {
  public:
    void SetHexOnly(bool hexOnly) { hexOnly_ = hexOnly; }
    bool HexOnly() const { return hexOnly_; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    bool hexOnly_ = false;
};

class CWepPage : public CProfilePage {
  public:
    explicit CWepPage(const netcfg::PanelAdapter& adapter);

    void SetConfigurationPage(CConfigPage* page) { configPage_ = page; }
    void LoadSettings(const std::string& key) override;
    void SaveSettings(bool toProfile) override;
    // Reads only "WepReq" from the current key.
    void ReReadMode();
    bool Apply() override;
    // WEP on with keys from a pass phrase, and no pass phrase.
    bool PassPhraseMissing() const;
    // Shows the refusal, with the pass phrase field selected, when the pass phrase is missing.
    bool RefuseMissingPassPhrase();

    int ModeChoice() const { return modeChoice_; }
    unsigned KeyLength() const { return keyLength_; }
    int EntryMethod() const { return entry_; }
    int KeyFormat() const { return format_; }
    const std::string& PassPhrase() const { return passPhrase_; }
    const std::array<std::string, 4>& Keys() const { return keys_; }
    int DefaultKey() const { return defaultKey_; }
    bool MaterialWritable() const { return material_.Writable(); }
    char Marker() const { return material_.Marker(); }
    const std::string& ProfilePath() const { return profilePath_; }

    BOOL ActivatePage() override;
    BOOL DeactivatePage() override;

  protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

  private:
    void ReadIdentity();
    void ReadMaterial(const std::string& key);
    void GenerateKeys();
    void Mask();
    void UpdateControlStates();
    std::array<std::string, 4> WorkingKeys() const;
    void WriteEncryptionSettings(const std::string& key, const std::array<std::string, 4>& keys);
    void PushToDriver(const std::array<std::string, 4>& keys);
    // Placeholder texts and the key check of the exchange.
    bool ExchangeKey(CDataExchange* pDX, int k, bool modeChange, unsigned expected);

    void OnDefaultKeyChange();
    void OnModeChange();
    void OnEntryClicked(UINT id);
    void OnPassPhraseChange();
    void OnKeyChange(UINT id);
    void OnReload();

    const netcfg::PanelAdapter& adapter_;
    CConfigPage* configPage_ = nullptr;
    std::optional<std::string> currentKey_;
    std::string profilePath_;
    int modeChoice_ = 0;
    DWORD storedMode_ = 0;
    unsigned keyLength_ = 0;
    int entry_ = -1;
    int format_ = -1;
    std::string passPhrase_;
    std::array<std::string, 4> keys_;
    int defaultKey_ = 0;
    netcfg::KeyMaterial material_;
    bool errorShown_ = false;
    bool typedPhrase_ = false;
    std::array<bool, 4> typedKey_ = {};
    bool entryChanged_ = true;
    CComboBox defaultKeyBox_;
    CComboBox modeBox_;
    std::array<CKeyEdit, 4> keyEdits_;
    CEdit phraseEdit_;

    DECLARE_MESSAGE_MAP()
};
