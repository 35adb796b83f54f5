/*
 * Runs the tray program with a START or STOP keyword and keeps its start-up entry in step, without
 * waiting for the program or checking whether it could be started.
 */
#include "NetCfg/tray_control.h"

#include <string>

#include "NetCfg/registry_helpers.h"

namespace netcfg {

namespace {

constexpr WORD kHidden = 0;  // SW_HIDE

void StartTray(const char* keyword) {
    // With no program name given, CreateProcessA takes it from the first word of this text, which
    // must be a writable buffer.
    std::string command = std::string(kTrayValue) + " " + keyword;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // Without this flag wShowWindow is ignored.
    startup.dwFlags = 1;  // STARTF_USESHOWWINDOW
    startup.wShowWindow = kHidden;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process)) {
        // Closing the handles doesn't end the process; it only gives up this program's hold on it.
        if (process.hProcess != nullptr) CloseHandle(process.hProcess);
        if (process.hThread != nullptr) CloseHandle(process.hThread);
    }
}

}  // namespace

void StartTrayProgram() {
    StartTray("START");
    WriteText(HKEY_LOCAL_MACHINE, kRunKey, kTrayValue, std::string(kTrayValue) + " START");
}

void StopTrayProgram() {
    StartTray("STOP");
    if (HKEY key = CreateKeyPath(HKEY_LOCAL_MACHINE, kRunKey)) {
        RegDeleteValueA(key, kTrayValue);
        RegCloseKey(key);
    }
}

}  // namespace netcfg
