// CPcmciaPage: the I/O base address and interrupt of a PC Card adapter, stored in the adapter's
// key, with free values from the system's resource map proposed when none is stored.
#pragma once

#include <string>

#include "NetCfg/net_property_sheet.h"
#include "NetCfg/resource_census.h"
#include "platform/mfc/controls.h"

// A combo box whose field takes only hexadecimal digits.
class CHexComboBox : public CComboBox {
  public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CPcmciaPage : public CNetPropertyPage {
  public:
    CPcmciaPage();

    // Remembers the key, reads the resource map for the proposal and loads the stored values.
    void SetAdapterKey(const std::string& key);
    const netcfg::ResourceCensus& Census() const { return census_; }

  protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    // A choice or an edit in either box is a change for the sheet's Apply.
    void OnSelectionChange();

  private:
    std::string adapterKey_;
    netcfg::ResourceCensus census_;
    std::string baseText_;
    std::string interruptText_;
    std::string proposedBaseText_;
    std::string proposedInterruptText_;
    CHexComboBox baseBox_;
    CComboBox interruptBox_;

    DECLARE_MESSAGE_MAP()
};
