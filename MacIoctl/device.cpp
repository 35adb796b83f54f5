// Device open and request transport: the framework's global-statistics query on the NT family, the
// bridge driver (told first which adapter to address) on the Win9x family.
#include <cstdio>
#include <cstring>
#include <string>

#include "MacIoctl/airgate.h"
#include "MacIoctl/bridge_codes.h"

namespace {

// MacIoctl stages unaligned requests up to this size on the stack; longer ones take a heap block.
constexpr DWORD kLocalBufferSize = 64;

// The explicit length lets the caller cut the name before a "$": "AB$0001" with length 2 gives
// \\.\AB.
std::string DevicePath(const char* name, std::size_t length) {
    return "\\\\.\\" + std::string(name, length);
}

}  // namespace

HANDLE WINAPI MacOpen(const char* device_name, std::uint8_t* flag) {
    if (flag != nullptr) *flag = 0;
    const int platform = ClassifyPlatform();
    if (platform == kPlatformUnsupported || device_name == nullptr) return INVALID_HANDLE_VALUE;

    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), &descriptor, TRUE};

    const char* dollar = platform == kPlatformWin9x ? std::strchr(device_name, '$') : nullptr;
    const std::size_t name_length = dollar != nullptr
                                        ? static_cast<std::size_t>(dollar - device_name)
                                        : std::strlen(device_name);
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (platform == kPlatformWin9x) flags |= FILE_FLAG_OVERLAPPED;
    const std::string path = DevicePath(device_name, name_length);
    HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_READ, 0, &attributes, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    if (platform != kPlatformWin9x) return handle;

    // The bridge addresses the adapter named after the "$" (an empty name without one).
    const char* instance = dollar != nullptr ? dollar + 1 : device_name + name_length;
    DWORD selected = 0;
    DWORD returned = 0;
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    BOOL ok = DeviceIoControl(handle, kBridgeSelectAdapter, const_cast<char*>(instance),
                              static_cast<DWORD>(std::strlen(instance) + 1), &selected,
                              sizeof selected, &returned, &overlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING)
        ok = GetOverlappedResult(handle, &overlapped, &returned, TRUE);
    if (overlapped.hEvent != nullptr) CloseHandle(overlapped.hEvent);
    if (!ok || returned < sizeof selected || selected == 0) {
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

void WINAPI MacClose(const char*, std::uint8_t, HANDLE handle) {
    const int platform = ClassifyPlatform();
    if (platform == kPlatformUnsupported || handle == INVALID_HANDLE_VALUE) return;
    if (platform == kPlatformWin9x) {
        DWORD returned = 0;
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (!DeviceIoControl(handle, kBridgeReleaseAdapter, nullptr, 0, nullptr, 0, &returned,
                             &overlapped) &&
            GetLastError() == ERROR_IO_PENDING)
            GetOverlappedResult(handle, &overlapped, &returned, TRUE);
        if (overlapped.hEvent != nullptr) CloseHandle(overlapped.hEvent);
    }
    CloseHandle(handle);
}

bool WINAPI MacIoctl(HANDLE handle, DWORD code, void* buffer, DWORD length, DWORD* bytes) {
    DWORD local_count = 0;
    DWORD* count = bytes != nullptr ? bytes : &local_count;
    *count = 0;

    alignas(4) std::uint8_t local[kLocalBufferSize] = {};
    std::uint8_t* target = static_cast<std::uint8_t*>(buffer);
    DWORD target_length = length;
    void* heap_block = nullptr;
    bool copied = false;
    if (buffer == nullptr || length == 0) {
        // Nothing of the caller's is sent or written: a 4-byte request in a local buffer.
        target = local;
        target_length = 4;
    } else if (reinterpret_cast<std::uintptr_t>(buffer) % 4 != 0) {
        if (length <= kLocalBufferSize) {
            target = local;
        } else {
            heap_block = HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(length) + 4);
            if (heap_block == nullptr) return false;
            const auto address = reinterpret_cast<std::uintptr_t>(heap_block);
            target = static_cast<std::uint8_t*>(heap_block) + ((4 - address % 4) % 4);
        }
        std::memcpy(target, buffer, length);
        copied = true;
    }

    const bool win9x = ClassifyPlatform() == kPlatformWin9x;
    OVERLAPPED overlapped{};
    OVERLAPPED* use_overlapped = nullptr;
    if (win9x) {
        char name[32];
        std::snprintf(name, sizeof name, "MacIoctlEvent%X",
                      static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&code)));
        overlapped.hEvent = CreateEventA(nullptr, FALSE, FALSE, name);
        use_overlapped = &overlapped;
    }

    bool success = false;
    if (handle != INVALID_HANDLE_VALUE) {
        DWORD returned = 0;
        BOOL ok = DeviceIoControl(handle, kQueryGlobalStats, &code, sizeof code, target,
                                  target_length, &returned, use_overlapped);
        if (!ok && use_overlapped != nullptr && GetLastError() == ERROR_IO_PENDING)
            ok = GetOverlappedResult(handle, use_overlapped, &returned, TRUE);
        success = ok != FALSE;
        // The count tells the size the driver wrote, never more than the caller's length (the
        // local 4 bytes that stand in for an empty buffer are not the caller's).
        *count = returned < length ? returned : length;
        // The driver writes the caller's buffer in place, past the count and on failure too (a
        // refused request's status word travels that way): a copy hands back all of it.
        if (copied) std::memcpy(buffer, target, length);
    }
    if (overlapped.hEvent != nullptr) CloseHandle(overlapped.hEvent);
    if (heap_block != nullptr) HeapFree(GetProcessHeap(), 0, heap_block);
    return success;
}
