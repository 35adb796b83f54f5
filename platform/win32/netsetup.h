// The system's network setup library "NETCFG.DLL", as a component installer: it keeps the
// installed network components, installs and removes them, and reviews the bindings when asked.
// Tests install it (with a chosen set of exports) and script its results.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/win32/system.h"

namespace netsetup {

inline constexpr const char* kFileName = "NETCFG.DLL";
// The out value's meaning: 0 asks the caller to review the bindings.
inline constexpr DWORD kReviewBindings = 0;
inline constexpr DWORD kNothingToReview = 1;

struct Call {
    std::string function;
    const void* parent = nullptr;
    std::vector<std::string> texts;  // the wide texts, narrowed for reading
    DWORD flags = 0;
};

struct State {
    std::set<std::string> installed;  // component identifiers
    std::vector<Call> calls;
    // A status the next install or remove returns instead of doing its work (0: none); its out
    // value still asks for a review.
    DWORD nextFailure = 0;
};
State& Library();

// The three functions, with the setup library's arguments.
extern "C" DWORD NetSetupComponentInstall(const void* parent, const WCHAR* component,
                                          const WCHAR* infId, const WCHAR* first,
                                          const WCHAR* second, DWORD flags, DWORD* outcome);
extern "C" DWORD NetSetupComponentRemove(const void* parent, const WCHAR* component, DWORD flags,
                                         DWORD* outcome);
extern "C" DWORD NetSetupReviewBindings(const void* parent, DWORD flags);

// Installs the library on `system` with the named exports (all three when empty), and forgets
// what an earlier one held.
void Install(win32::System& system, const std::vector<std::string>& exports = {});

}  // namespace netsetup
