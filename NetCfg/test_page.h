// CTestPage: the site survey. On request it makes the driver scan, lists the networks in range,
// and joins a chosen one by handing its name, type and channel to the configuration page, which
// applies them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "NetCfg/net_property_sheet.h"
#include "NetCfg/panel_adapter.h"
#include "platform/mfc/controls.h"

class CConfigPage;

class CTestPage : public CNetPropertyPage {
  public:
    static constexpr int kColumns = 6;
    using Row = std::array<std::string, kColumns>;
    static constexpr UINT kScanWaitMs = 3000;

    explicit CTestPage(const netcfg::PanelAdapter& adapter);

    void SetAdapterKey(const std::string& key) { adapterKey_ = key; }
    void SetConfigurationPage(CConfigPage* page) { configPage_ = page; }
    const std::string& SelectedSsid() const { return selectedSsid_; }
    // Sorts the list by column `column`: the signal column by its label's weight, any other by
    // its texts.
    void SortByColumn(int column);

  protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnScan();
    void OnJoin();
    void OnRowClick(NMHDR* header, LRESULT* result);
    void OnColumnClick(NMHDR* header, LRESULT* result);

  private:
    void Scan();
    void AddRow(const Row& row);
    void ShowRows();
    int SortWeight(const std::string& label) const;
    std::string SignalLabel(std::int32_t signal) const;

    const netcfg::PanelAdapter& adapter_;
    std::string adapterKey_;
    CConfigPage* configPage_ = nullptr;
    std::string selectedSsid_;
    std::array<std::string, 4> labels_;
    std::vector<Row> rows_;
    CListCtrl list_;

    DECLARE_MESSAGE_MAP()
};

// The channel of a frequency in kHz: 1 to 14, or 15 when it is none of them.
unsigned ChannelOfFrequency(std::uint32_t kHz);
