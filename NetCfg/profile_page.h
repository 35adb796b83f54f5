// CProfilePage: the edit tracking the two pages that edit a profile (configuration and encryption)
// share. An edit enables the page's Apply and Reload buttons and tells the sheet; a save or a load
// clears them; moving the settings into the controls is never taken for an edit.
#pragma once

#include <string>

#include "NetCfg/net_property_sheet.h"

class CProfilePage : public CNetPropertyPage {
  public:
    using CNetPropertyPage::CNetPropertyPage;

    // Loads the page's part of the profile from `key` (below HKEY_LOCAL_MACHINE).
    virtual void LoadSettings(const std::string& key) = 0;
    // Saves the page's part to the key it was loaded from, or to the profile.
    virtual void SaveSettings(bool toProfile) = 0;
    // Saves to the key it was loaded from, then to the profile.
    void Save() {
        SaveSettings(false);
        SaveSettings(true);
    }
    // The page's apply: false when a field was refused.
    virtual bool Apply() = 0;
    bool IsModified() const { return modified_; }

    BOOL ApplyPage() override { return Apply() ? TRUE : FALSE; }
    // Activation moves the settings into the controls: their echoes are no edits.
    BOOL ActivatePage() override;

  protected:
    // Hides the page's own Apply button (the sheet has one) and fills the controls.
    BOOL OnInitDialog() override;
    void OnOK() override { Apply(); }

    void MarkModified();
    // Apply and Reload off, and the sheet told that the page holds nothing unapplied.
    void ShowUnmodified();
    // Saved: nothing unapplied.
    void MarkSaved();
    void EnableEditButtons(bool enable);
    // Moves the settings into the controls without taking the controls' echoes as edits.
    void WriteControls();
    // Moves the controls into the settings; false when a field was refused.
    bool ReadControls();

    bool modified_ = false;
    // Set while the page writes its controls: their change notifications are its own.
    bool writing_ = false;

  private:
    void OnApplyButton() { Apply(); }

    DECLARE_MESSAGE_MAP()
};
