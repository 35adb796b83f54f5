// airtray on a machine with a running adapter behind airgate: the test miniport answers the
// tray's requests from a script (tests/fixtures/panel_bench.h), "AIRPANEL.CPL" is a stand-in whose
// Configure records each call, and the tray runs modally with the test as its person.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "NetCfg/adapter_channel.h"
#include "NetCfg/tray_control.h"
#include "NetStat/tray_program.h"
#include "NetStat/tray_window.h"
#include "platform/airhint/airhint.h"
#include "tests/fixtures/panel_bench.h"

struct PanelCall {
    int count;
    std::string keyword;
};
inline std::vector<PanelCall>& PanelCalls() {
    static std::vector<PanelCall> calls;
    return calls;
}
// Runs inside Configure, as the open sheet would.
inline std::function<void()>& WhilePanelOpen() {
    static std::function<void()> hook;
    return hook;
}
extern "C" inline BOOL RecordingConfigure(int count, const char* const* arguments,
                                          const char** result) {
    PanelCalls().push_back({count, count == 3 ? arguments[2] : ""});
    if (count >= 2) {
        EXPECT_STREQ(arguments[1], "");
    }
    EXPECT_STREQ(arguments[0], "");
    if (WhilePanelOpen()) WhilePanelOpen()();
    if (result != nullptr) *result = "STATUS_SUCCESSFUL";
    return TRUE;
}

class TrayBench : public PanelBench {
  protected:
    void SetUp() override {
        PanelBench::SetUp();
        AfxSetResourceHandle(nullptr);  // the tray loads the library itself
        PanelCalls().clear();
        WhilePanelOpen() = nullptr;
        system.InstallLibrary("AIRPANEL.CPL",
                              {{"Configure", reinterpret_cast<FARPROC>(&RecordingConfigure)}});
        system.InstallLibrary(
            airhint::kFileName,
            {{"CSHInitialize", reinterpret_cast<FARPROC>(&airhint::CSHInitialize)}});
        Answer(applet_codes::OID_AIR_GET_NETWORK_MODE, 1);
        Answer(applet_codes::OID_AIR_LINK_STATE, 1);
        Answer(applet_codes::OID_AIR_LINK_QUALITY, 12);
        Answer(applet_codes::OID_AIR_GET_RADIO, 1);
        Answer(applet_codes::OID_AIR_GET_ENCRYPTED_RX, 1);
    }
    void TearDown() override {
        airhint::Unload();
        PanelBench::TearDown();
    }

    // The driver's answer to `oid` as a little-endian number of `bytes` bytes.
    void Answer(DWORD oid, DWORD value, int bytes = 4) {
        std::vector<std::uint8_t> answer;
        for (int i = 0; i < bytes; ++i)
            answer.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        Driver().answers[oid] = answer;
    }
    int Sent(DWORD oid) const {
        int n = 0;
        for (const SentRequest& r : Driver().sent) n += r.oid == oid ? 1 : 0;
        return n;
    }

    // Runs the tray program with `commandLine`; `person` runs while its window is up.
    DWORD RunTray(const std::string& commandLine, std::function<void(CTrayWindow&)> person) {
        desktop.ExpectModal([person](CWnd& window) { person(static_cast<CTrayWindow&>(window)); });
        return netstat::TrayMain(commandLine);
    }

    const mfc::NotificationArea::Icon* TrayIcon() const {
        auto& icons = desktop.Tray().Icons();
        return icons.empty() ? nullptr : &icons.front();
    }
    // The icon resource the tray shows, 0 without an icon.
    int IconShown() const {
        const auto* icon = TrayIcon();
        const IconResource* resource =
            icon != nullptr ? desktop.Tray().Resource(icon->icon) : nullptr;
        return resource != nullptr ? resource->id : 0;
    }
    std::string Tip() const {
        const auto* icon = TrayIcon();
        return icon != nullptr ? icon->tip : "<no icon>";
    }
    void Click(mfc::NotificationArea::Button button = mfc::NotificationArea::Button::Left) {
        ASSERT_NE(TrayIcon(), nullptr);
        desktop.Tray().Click(*TrayIcon(), button);
    }
    std::vector<std::string> PanelKeywords() const {
        std::vector<std::string> keywords;
        for (const PanelCall& call : PanelCalls()) keywords.push_back(call.keyword);
        return keywords;
    }
    std::string StartupEntry() { return Text(netcfg::kRunKey, netcfg::kTrayValue); }
};
