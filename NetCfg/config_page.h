// CConfigPage: the profile name and the network part of a profile (network name, type, channel,
// transmit rate, power saving). It loads them from the adapter's key, switches profiles, and on
// apply writes the adapter's key, pushes the settings to the running driver and saves the
// profile, taking the encryption page along each time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "NetCfg/panel_adapter.h"
#include "NetCfg/profile_page.h"

class CWepPage;

class CConfigPage : public CProfilePage {
  public:
    explicit CConfigPage(const netcfg::PanelAdapter& adapter);

    void SetEncryptionPage(CWepPage* page) { wepPage_ = page; }
    void LoadSettings(const std::string& key) override;
    void SaveSettings(bool toProfile) override;
    void SetDefaults();
    void Reload();
    bool Apply() override;
    // The site survey hands over a network to join, and asks for an apply at the next
    // activation.
    void TakeNetwork(const std::string& ssid, int typeChoice, unsigned channel) {
        ssid_ = ssid;
        typeChoice_ = typeChoice;
        channel_ = channel;
    }
    void RequestApply() { applyRequest_ = true; }

    const std::string& ProfileName() const { return profileName_; }
    std::string ProfilePath() const;
    std::string CaptionText() const;
    unsigned Channel() const { return channel_; }
    unsigned LowestChannel() const { return lowest_; }
    unsigned HighestChannel() const { return highest_; }
    unsigned ProfileCapacity() const { return capacity_; }

    BOOL ActivatePage() override;
    BOOL DeactivatePage() override;

  protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

  private:
    void ReadChannelMask();
    bool ChannelAllowed(unsigned channel) const;
    void UpdateChannelControls();
    void PushToDriver();
    // Shows the refusal, with the profile field selected, when the profile has no name.
    bool RefuseEmptyName();
    void CopyProfileBox();
    void LoadProfileOnBothPages(const std::string& name);

    void OnDefaults();
    void OnReload();
    void OnChannelChange();
    void OnNetworkTypeChange();
    void OnProfileSelect();
    void OnProfileKillFocus();
    void OnSsidSelect();
    void OnSsidKillFocus();
    void OnSsidEchoChange();
    void OnEdited();
    void OnStationNameChange();

    const netcfg::PanelAdapter& adapter_;
    CWepPage* wepPage_ = nullptr;
    std::optional<std::string> currentKey_;
    std::string profileName_ = "Default";
    std::string ssid_ = "ANY";
    unsigned channel_ = 11;
    int rateChoice_ = 5;
    int powerChoice_ = 0;
    int typeChoice_ = 1;
    std::string stationName_ = "VELOR-STATION";
    unsigned channelMask_ = 0x7FF;
    unsigned lowest_ = 1;
    unsigned highest_ = 14;
    std::vector<std::string> profiles_;
    unsigned capacity_ = 10;
    bool initialised_ = false;
    bool errorShown_ = false;
    bool applyRequest_ = false;
    std::string thirdTypeText_;
    std::string captionSuffix_;
    CComboBox profileBox_;
    CComboBox ssidBox_;
    CComboBox rateBox_;
    CComboBox powerBox_;
    CComboBox typeBox_;

    DECLARE_MESSAGE_MAP()
};
