// CLinkPage: the sheet's first page. While it is shown it asks the driver once a second for the
// link (state, access point, quality and signal, channel, rate, traffic) and offers two actions:
// reconnect, and the radio switch, which is remembered in the adapter's key. It stores nothing
// in profiles.
#pragma once

#include <cstdint>
#include <string>

#include "NetCfg/adapter_channel.h"
#include "NetCfg/net_property_sheet.h"
#include "NetCfg/panel_adapter.h"
#include "platform/mfc/controls.h"

class CLinkPage : public CNetPropertyPage {
  public:
    static constexpr UINT_PTR kPollTimer = 1;
    static constexpr UINT kPollMs = 1000;

    explicit CLinkPage(const netcfg::PanelAdapter& adapter);

    void SetAdapterKey(const std::string& key) { adapterKey_ = key; }
    const std::string& AdapterKey() const { return adapterKey_; }
    bool Polling() const { return timerRunning_; }

    BOOL ActivatePage() override;
    BOOL DeactivatePage() override;

  protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnTimer(UINT_PTR id);
    void OnReconnect();
    void OnRadioSwitch();
    // Nothing is stored: the controls are read and written back.
    void OnOK() override;

  private:
    // Asks the driver for the link; returns 0, or the number of the step that failed.
    int Query(netcfg::AdapterChannel& channel);
    void Refresh();
    void SetRadioButtonText();
    void EnableButtons(bool enable);
    void ShowActionFailure();
    // A level's label and percentage, and its bar.
    void ShowLevel(std::uint8_t value, std::string& text, int& bar) const;

    const netcfg::PanelAdapter& adapter_;
    std::string adapterKey_;
    std::string stateText_;
    unsigned channel_ = 0;
    unsigned sentFrames_ = 0;
    unsigned receivedFrames_ = 0;
    unsigned rate_ = 0;
    std::string qualityText_;
    std::string signalText_;
    int qualityBar_ = 0;
    int signalBar_ = 0;
    std::uint32_t previousSent_ = 0;
    std::uint32_t previousReceived_ = 0;
    bool timerRunning_ = false;
    int busyCountdown_ = 0;
    bool errorShown_ = false;
    int radioState_ = -1;
    int radioButtonState_ = -2;
    CProgressCtrl qualityBarControl_;
    CProgressCtrl signalBarControl_;

    DECLARE_MESSAGE_MAP()
};

// The label string of a quality or signal value 0..15.
UINT LevelLabel(unsigned value);
// The state text's string for link condition `condition`.
UINT LinkStateString(std::uint32_t condition);
// The rate shown for a rate mask: 4 as 5, 8 as 11, any other mask as it is.
unsigned RateShown(std::uint32_t mask);
