// The applet's property sheet layer: pages with the applet's virtual operations in place of the
// platform's page notifications, and the sheet that holds them in order.
#pragma once

#include "platform/mfc/property_sheet.h"

// The help command a page sends its sheet.
constexpr UINT ID_HELP = 0xE146;

class CNetPropertyPage : public CPropertyPage {
  public:
    // `withHelp` shows the sheet's Help button for this page.
    explicit CNetPropertyPage(UINT templateId, bool withHelp = false);

    // Apply: false keeps the sheet on the page. The base calls the page's OK action.
    virtual BOOL ApplyPage();
    // Cancel: the base calls the page's cancel action.
    virtual void ResetPage();
    // The first activation leaves the controls as the dialog filled them; later ones move the
    // settings into the controls.
    virtual BOOL ActivatePage();
    // Moves the controls into the settings; false keeps the page.
    virtual BOOL DeactivatePage();
    // True when the sheet may be cancelled.
    virtual BOOL QueryCancelPage();
    // The sheet never runs as a wizard; these keep the platform's behaviour.
    virtual LRESULT WizardBackPage();
    virtual LRESULT WizardNextPage();
    virtual BOOL WizardFinishPage();

    BOOL OnSetActive() final { return ActivatePage(); }
    BOOL OnKillActive() final { return DeactivatePage(); }
    BOOL OnApply() final { return ApplyPage(); }
    void OnReset() final { ResetPage(); }
    BOOL OnQueryCancel() final { return QueryCancelPage(); }
    LRESULT OnWizardBack() final { return WizardBackPage(); }
    LRESULT OnWizardNext() final { return WizardNextPage(); }
    BOOL OnWizardFinish() final { return WizardFinishPage(); }

    // The page tells the sheet whether it holds unapplied changes.
    void ReportChanges(bool changed) { SetModified(changed ? TRUE : FALSE); }

  protected:
    void OnHelpButton();
    LRESULT OnHelpRequest(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};

class CNetPropertySheet : public CPropertySheet {
  public:
    explicit CNetPropertySheet(std::string caption = {}, CWnd* parent = nullptr,
                               UINT selectPage = 0);

    void AddPage(CNetPropertyPage* page);
    // Where help requests go: the template of the page asking; nothing happens while unset.
    void SetHelpHandler(void (*handler)(CNetPropertySheet& sheet, UINT pageTemplate)) {
        helpHandler_ = handler;
    }
    BOOL PreTranslateMessage(MSG* msg) override;

  protected:
    // The sheet centres itself on the screen.
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  private:
    void (*helpHandler_)(CNetPropertySheet& sheet, UINT pageTemplate) = nullptr;
};
