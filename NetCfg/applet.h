// airpanel's entry points: the control panel's CPlApplet and the setup entry Configure, the
// application object they share (resources, help, the selected adapter) and adapter selection.
#pragma once

#include <string>

#include "NetCfg/panel_adapter.h"
#include "platform/mfc/winuser.h"
#include "platform/win32/cpl.h"

class CConfigProperites;
class ResourceModule;

namespace netcfg {

inline constexpr const char* kPopupMessageName = "AIRPANEL.CPL POPUP";
inline constexpr const char* kHelpFile = "AIRPANEL.hlp";

class Application {
  public:
    // The library's object, created when the library loads.
    static Application& Instance();

    // Library load: registers the popup message and loads the resource library.
    void Load();
    // Library unload: releases the libraries.
    void Unload();
    bool Loaded() const { return loaded_; }

    UINT PopupMessage() const { return popupMessage_; }
    // Replaces the help file and loads the context-help library.
    void SetHelpFile();
    const std::string& HelpFile() const { return helpFile_; }
    bool HasContextHelp() const { return hintLibrary_ != nullptr; }

    // Selects the first registered adapter whose description contains `filter` (and whose
    // instance is `instance`, when given); shows the reason and returns false when none is.
    bool SelectAdapter(const std::string& filter, const std::string& instance);
    const PanelAdapter& Adapter() const { return adapter_; }
    const std::string& InstanceName() const { return instance_; }
    bool SilentInstall() const { return silentInstall_; }

    // Creates, runs and destroys the sheet; the sheet's result, or IDOK when another sheet is
    // open.
    std::intptr_t RunSheet(const std::string& keyword);

    bool installing = false;

  private:
    bool loaded_ = false;
    UINT popupMessage_ = 0;
    HMODULE textLibrary_ = nullptr;
    const ResourceModule* previousResources_ = nullptr;
    HMODULE hintLibrary_ = nullptr;
    std::string helpFile_;
    PanelAdapter adapter_;
    std::string instance_ = "Net\\0001";
    bool silentInstall_ = false;
};

}  // namespace netcfg

// The control panel's entry.
extern "C" LONG APIENTRY CPlApplet(HWND window, UINT message, LPARAM lParam1, LPARAM lParam2);
// The setup entry: up to three arguments (description filter, adapter instance, keyword).
extern "C" BOOL Configure(int count, const char* const* arguments, const char** result);
