// The tray's small dialogs: the network dialogs (a name and a 26-digit key), the profile name
// dialogs and the remove icon dialog. The network and profile dialogs collect text only.
#pragma once

#include <string>

#include "NetCfg/wep_page.h"
#include "platform/mfc/dialog.h"

// A network name and a hexadecimal key of 13 bytes.
class CNetworkKeyDlg : public CDialog {
  public:
    static constexpr int kNameChars = 32;
    static constexpr int kKeyDigits = 26;

    explicit CNetworkKeyDlg(UINT templateId) : CDialog(templateId) {}

    std::string m_networkName;
    std::string m_key;

  protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;

  private:
    CKeyEdit keyEdit_;
};

class CAdhocNetworkDlg : public CNetworkKeyDlg {
  public:
    CAdhocNetworkDlg();
};

class COtherNetworkDlg : public CNetworkKeyDlg {
  public:
    COtherNetworkDlg();
};

// A profile name.
class CProfileNameDlg : public CDialog {
  public:
    static constexpr int kNameChars = 32;

    explicit CProfileNameDlg(UINT templateId) : CDialog(templateId) {}

    std::string m_profileName;

  protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
};

class CAddProfileDlg : public CProfileNameDlg {
  public:
    CAddProfileDlg();
};

class CRenameProfileDlg : public CProfileNameDlg {
  public:
    CRenameProfileDlg();
};

class CDeleteProfileDlg : public CProfileNameDlg {
  public:
    CDeleteProfileDlg();
};

// Whether to take the tray program out of the programs that start with the system.
class CRemoveIconDlg : public CDialog {
  public:
    CRemoveIconDlg();

    int m_removeStartup = BST_UNCHECKED;

  protected:
    void DoDataExchange(CDataExchange* pDX) override;
};
