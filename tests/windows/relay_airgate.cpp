// airgate.dll on Wine against the adapters an `airlab --serve` runs, through the lab's relay
// driver: lists the installed adapters as a program finds them and asks each driver for its
// address and network name. Prints "NAME|DESCRIPTION|ADDRESS|SSID" per adapter.
// Usage: relay_airgate AIRGATE.DLL
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using GetNames = char*(WINAPI*)(int*, int*);
using FreeNames = void(WINAPI*)(char*);
using Open = HANDLE(WINAPI*)(const char*, std::uint8_t*);
using Close = void(WINAPI*)(const char*, std::uint8_t, HANDLE);
using Ioctl = bool(WINAPI*)(HANDLE, DWORD, void*, DWORD, DWORD*);

// The pointer type is deduced from the variable passed in, so that variable's declaration alone
// decides the cast. Nothing checks it against the library: an alias above with the wrong arguments
// or calling convention would still bind and then fail at the call.
template <typename Function>
bool Bind(HMODULE library, const char* name, Function& function) {
    using AnyFunction = void (*)();
    function =
        reinterpret_cast<Function>(reinterpret_cast<AnyFunction>(GetProcAddress(library, name)));
    if (function == nullptr) std::printf("no export %s\n", name);
    return function != nullptr;
}

constexpr DWORD kCurrentAddress = 0x01010102;  // OID_802_3_CURRENT_ADDRESS
constexpr DWORD kSsid = 0x0D010102;            // OID_802_11_SSID

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    HMODULE library = LoadLibraryA(argv[1]);
    if (library == nullptr) {
        std::printf("cannot load %s: %lu\n", argv[1], GetLastError());
        return 1;
    }
    GetNames get_names;
    FreeNames free_names;
    Open open;
    Close close;
    Ioctl ioctl;
    // The chain stops at the first missing export, so one name is printed and the later pointers
    // stay unset; returning here keeps them from being called.
    if (!Bind(library, "MacGetNames", get_names) || !Bind(library, "MacFreeNames", free_names) ||
        !Bind(library, "MacOpen", open) || !Bind(library, "MacClose", close) ||
        !Bind(library, "MacIoctl", ioctl))
        return 1;
    int count = 0, size = 0;
    char* list = get_names(&count, &size);
    std::printf("adapters %d\n", count);
    // Only a null list counts as failure here; a list with no adapters still ends with status 0.
    int status = list != nullptr ? 0 : 1;
    // Per adapter: its device name, then its description.
    for (const char* at = list; at != nullptr && *at != 0;) {
        const std::string name = at;
        // Steps over the text and its terminator. With "A\0B\0\0", the name moves the pointer by 2
        // to "B", the description by 2 more to the last zero, which ends the loop. The printed
        // count plays no part.
        at += name.size() + 1;
        const std::string description = at;
        at += description.size() + 1;
        // Filled in by the open call and handed back to the close call with the same name and
        // handle, so it belongs to one adapter's turn.
        std::uint8_t flag = 0;
        HANDLE handle = open(name.c_str(), &flag);
        if (handle == INVALID_HANDLE_VALUE) {
            std::printf("%s|%s|cannot open: %lu\n", name.c_str(), description.c_str(),
                        GetLastError());
            // One adapter that cannot be opened fails the run, but the rest are still listed. A
            // refused query below only leaves "?" and does not change the status.
            status = 1;
            continue;
        }
        unsigned char address[6] = {};
        DWORD bytes = 0;
        std::string shown = "?";
        if (ioctl(handle, kCurrentAddress, address, sizeof address, &bytes) && bytes == 6) {
            char text[18];
            std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", address[0], address[1],
                          address[2], address[3], address[4], address[5]);
            shown = text;
        }
        // NDIS_802_11_SSID: a length, then 32 bytes.
        unsigned char ssid[36] = {};
        std::string network = "?";
        if (ioctl(handle, kSsid, ssid, sizeof ssid, &bytes) && bytes >= 4) {
            const DWORD length = ssid[0] | ssid[1] << 8 | ssid[2] << 16 | ssid[3] << 24;
            // The limit keeps the copy inside the buffer: 4 + 32 is its full 36 bytes. A longer
            // length leaves "?", while 0 gives an empty name.
            if (length <= 32) network.assign(reinterpret_cast<char*>(ssid + 4), length);
        }
        std::printf("%s|%s|%s|%s\n", name.c_str(), description.c_str(), shown.c_str(),
                    network.c_str());
        close(name.c_str(), flag, handle);
    }
    // Freed only after the walk, which reads the texts in place.
    if (list != nullptr) free_names(list);
    std::fflush(stdout);
    return status;
}
