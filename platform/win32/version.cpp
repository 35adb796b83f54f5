// Last error, version and security descriptors.
#include <cstring>

#include "platform/win32/system.h"

using win32::Platform;
using win32::System;

namespace {

struct VersionFacts {
    DWORD major, minor, build, platform_id;
};

// Win2000 leaves the switch for the final return, which also serves any value outside the
// enumeration, so a result is always defined.
VersionFacts Facts(Platform platform) {
    switch (platform) {
        case Platform::Win32s:
            return {3, 10, 0, VER_PLATFORM_WIN32s};
        case Platform::Win9x:
            return {4, 10, 2222, VER_PLATFORM_WIN32_WINDOWS};
        case Platform::Nt4:
            return {4, 0, 1381, VER_PLATFORM_WIN32_NT};
        case Platform::Win2000:
            break;
    }
    return {5, 1, 2600, VER_PLATFORM_WIN32_NT};
}

}  // namespace

DWORD GetLastError() {
    return System::Current().last_error;
}

VOID SetLastError(DWORD dwErrCode) {
    System::Current().last_error = dwErrCode;
}

// On NT 4 the version is 4.0 and build 1381 is 0x565, giving 0x05650004. On Win9x, 4.10 gives
// 0x0A04 and the result is 0x80000A04, with the build left out. The 0x7FFF mask keeps a build
// number from reaching bit 31, which callers test to tell the families apart.
DWORD GetVersion() {
    const VersionFacts f = Facts(System::Current().platform());
    const DWORD low = f.major | (f.minor << 8);
    if (f.platform_id == VER_PLATFORM_WIN32_NT) return low | ((f.build & 0x7FFF) << 16);
    return low | 0x80000000u;
}

BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation) {
    // The caller must fill in the size beforehand, and it has to match exactly: a larger structure
    // is refused as well as a smaller one.
    if (lpVersionInformation == nullptr ||
        lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const VersionFacts f = Facts(System::Current().platform());
    lpVersionInformation->dwMajorVersion = f.major;
    lpVersionInformation->dwMinorVersion = f.minor;
    lpVersionInformation->dwBuildNumber = f.build;
    lpVersionInformation->dwPlatformId = f.platform_id;
    std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
    return TRUE;
}

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD dwRevision) {
    if (pSecurityDescriptor == nullptr || dwRevision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *pSecurityDescriptor = SECURITY_DESCRIPTOR{1, FALSE, nullptr};
    return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, BOOL bDaclPresent,
                               PVOID pDacl, BOOL) {
    // The revision test requires InitializeSecurityDescriptor to have run first, as that is what
    // sets Revision to 1.
    if (pSecurityDescriptor == nullptr || pSecurityDescriptor->Revision != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    pSecurityDescriptor->DaclPresent = bDaclPresent;
    // Only the pointer is kept, so the caller's list must live as long as the descriptor is used.
    // A null pDacl is accepted, and DaclPresent records separately whether a list was given.
    pSecurityDescriptor->Dacl = pDacl;
    return TRUE;
}
