// CAboutPage: the applet's own version texts, and the versions and station address the driver
// and the firmware report, read each time the page is shown.
#pragma once

#include <string>

#include "NetCfg/net_property_sheet.h"
#include "NetCfg/panel_adapter.h"

// The applet's build date and version as the page shows them.
inline constexpr const char* kAppletDate = "Oct 17 2003";
inline constexpr const char* kAppletVersion = "8.00.02";
// The notice and maker lines of the about page and of the about box.
inline constexpr const char* kNoticeLine = "Copyright (C) Tessavo. All rights reserved.";
inline constexpr const char* kMakerLine = "Velor wireless LAN by Tessavo";

class CAboutPage : public CNetPropertyPage {
  public:
    explicit CAboutPage(const netcfg::PanelAdapter& adapter);

    void SetAdapterKey(const std::string& key) { adapterKey_ = key; }
    BOOL ActivatePage() override;

  protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

  private:
    void ReadDriver();

    const netcfg::PanelAdapter& adapter_;
    std::string adapterKey_;
    std::string driverVersion_;
    std::string driverDate_;
    std::string firmwareVersion_;
    std::string stationAddress_;
};

// "major.minor.build" of a driver version (bits 16-23, 8-15, 0-7).
std::string DriverVersionText(std::uint32_t version);
// "a.bb.cc.dd" of a firmware version (bits 16-23, 8-15, 0-7, 24-31).
std::string FirmwareVersionText(std::uint32_t version);
