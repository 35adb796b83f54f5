// The service control manager: services installed on the system with a state.
#include <algorithm>
#include <cctype>

#include "platform/win32/system.h"

namespace win32 {

namespace {
// Service names are matched without regard to case by folding them to upper case before each
// access to the map.
std::string UpperName(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}
}  // namespace

// Installing a name again, in whatever case, replaces its state and adds no second entry.
void System::InstallService(const std::string& name, DWORD state) {
    services_[UpperName(name)] = state;
}

void System::RemoveService(const std::string& name) {
    services_.erase(UpperName(name));
}

// Zero means "not installed". It can serve as that mark because the Win32 service states start at
// 1, with SERVICE_STOPPED.
DWORD System::ServiceState(const std::string& name) const {
    auto it = services_.find(UpperName(name));
    return it == services_.end() ? 0 : it->second;
}

}  // namespace win32

using win32::System;

namespace {
// Manager and service handles share one table and one number sequence. An empty name marks a
// manager handle, and the functions below tell the two apart by that alone. The ledger text is
// composed before the name is moved into the table.
SC_HANDLE AddServiceHandle(System& system, std::string name) {
    const std::uintptr_t value = system.next_service_handle_;
    system.next_service_handle_ += 4;
    system.ledger.Open(win32::Ledger::Kind::Service, value,
                       name.empty() ? "of the service manager" : "of service \"" + name + "\"",
                       system.Running());
    system.service_handles_[value] = std::move(name);
    return reinterpret_cast<SC_HANDLE>(value);
}
// Null means an unknown handle; a pointer to an empty string means the manager. Callers need to
// check for both.
const std::string* ServiceHandle(System& system, SC_HANDLE handle) {
    auto it = system.service_handles_.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == system.service_handles_.end() ? nullptr : &it->second;
}
std::string UpperServiceName(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}
}  // namespace

SC_HANDLE OpenSCManagerA(LPCSTR, LPCSTR, DWORD) {
    System& system = System::Current();
    // These platforms have no service control manager, so programs see the call fail as
    // unimplemented.
    if (system.platform() == win32::Platform::Win9x ||
        system.platform() == win32::Platform::Win32s) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return nullptr;
    }
    return AddServiceHandle(system, {});
}

SC_HANDLE OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD) {
    System& system = System::Current();
    const std::string* manager = ServiceHandle(system, hSCManager);
    // A service handle is in the table too, but its name is not empty, so it is refused as a
    // manager.
    if (manager == nullptr || !manager->empty()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const std::string name = UpperServiceName(lpServiceName != nullptr ? lpServiceName : "");
    if (name.empty() || system.ServiceState(name) == 0) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    return AddServiceHandle(system, name);
}

BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
    System& system = System::Current();
    const std::string* name = ServiceHandle(system, hService);
    // The opposite test to OpenServiceA: here the manager's handle is the wrong kind.
    if (name == nullptr || name->empty() || lpServiceStatus == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpServiceStatus = {};
    lpServiceStatus->dwServiceType = SERVICE_WIN32_SHARE_PROCESS;
    // Read afresh on each query, so a state changed through InstallService shows up on handles
    // that are already open.
    lpServiceStatus->dwCurrentState = system.ServiceState(*name);
    return TRUE;
}

// Closes either kind. Only the one entry goes, so service handles outlive the manager handle they
// were opened through.
BOOL CloseServiceHandle(SC_HANDLE hSCObject) {
    System& system = System::Current();
    if (system.service_handles_.erase(reinterpret_cast<std::uintptr_t>(hSCObject)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    system.ledger.Close(win32::Ledger::Kind::Service, reinterpret_cast<std::uintptr_t>(hSCObject));
    return TRUE;
}
