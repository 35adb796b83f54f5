/*
 * Keeps an in-memory record of network components and of the calls made on them. The setup
 * functions share the one State behind Library(): each appends its call, and install and remove
 * then either return a scripted failure or work on the installed set. Install clears that state
 * before it hands the function pointers to the system, so a scripted nextFailure has to be set
 * after Install.
 */
#include "platform/win32/netsetup.h"

namespace netsetup {

namespace {

constexpr DWORD kNotInstalled = 0x80070002;  // the component was not found

std::string Narrow(const WCHAR* text) {
    // A null text becomes an empty string. Each unit is cut to its low byte, so only 8-bit
    // identifiers keep their value.
    std::string narrow;
    for (; text != nullptr && *text != 0; ++text) narrow.push_back(static_cast<char>(*text));
    return narrow;
}

}  // namespace

State& Library() {
    static State state;
    return state;
}

DWORD NetSetupComponentInstall(const void* parent, const WCHAR* component, const WCHAR* infId,
                               const WCHAR* first, const WCHAR* second, DWORD flags,
                               DWORD* outcome) {
    State& state = Library();
    // Recorded before the failure check, so a call that fails still shows up in calls.
    state.calls.push_back({"NetSetupComponentInstall",
                           parent,
                           {Narrow(component), Narrow(infId), Narrow(first), Narrow(second)},
                           flags});
    if (state.nextFailure != 0) {
        // The out value says "review" even so: a caller has to look at the status first.
        if (outcome != nullptr) *outcome = kReviewBindings;
        // Cleared before returning, so one scripted status fails exactly one install or remove.
        const DWORD failure = state.nextFailure;
        state.nextFailure = 0;
        return failure;
    }
    const bool added = state.installed.insert(Narrow(component)).second;
    // A component that was already installed leaves the out value untouched, and the caller's
    // initial value then stands.
    if (outcome != nullptr && added) *outcome = kReviewBindings;
    return 0;
}

DWORD NetSetupComponentRemove(const void* parent, const WCHAR* component, DWORD flags,
                              DWORD* outcome) {
    State& state = Library();
    state.calls.push_back({"NetSetupComponentRemove", parent, {Narrow(component)}, flags});
    if (state.nextFailure != 0) {
        // The out value says "review" even so: a caller has to look at the status first.
        if (outcome != nullptr) *outcome = kReviewBindings;
        const DWORD failure = state.nextFailure;
        state.nextFailure = 0;
        return failure;
    }
    // Nothing was erased, so the out value is left alone here too.
    if (state.installed.erase(Narrow(component)) == 0) return kNotInstalled;
    if (outcome != nullptr) *outcome = kReviewBindings;
    return 0;
}

DWORD NetSetupReviewBindings(const void* parent, DWORD flags) {
    Library().calls.push_back({"NetSetupReviewBindings", parent, {}, flags});
    return 0;
}

void Install(win32::System& system, const std::vector<std::string>& exports) {
    Library() = {};
    const std::vector<win32::Export> all = {
        {"NetSetupComponentInstall", reinterpret_cast<FARPROC>(&NetSetupComponentInstall)},
        {"NetSetupComponentRemove", reinterpret_cast<FARPROC>(&NetSetupComponentRemove)},
        {"NetSetupReviewBindings", reinterpret_cast<FARPROC>(&NetSetupReviewBindings)},
    };
    std::vector<win32::Export> chosen;
    for (const win32::Export& e : all) {
        // An empty list makes every export wanted from the start; a name that matches none of the
        // three is ignored.
        bool wanted = exports.empty();
        for (const std::string& name : exports) wanted = wanted || name == e.name;
        if (wanted) chosen.push_back(e);
    }
    system.InstallLibrary(kFileName, std::move(chosen));
}

}  // namespace netsetup
