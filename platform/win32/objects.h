// What a handle of the Win32 stand-in stands for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/machine/device_namespace.h"
#include "platform/win32/system.h"

namespace win32 {

struct System::Object {
    enum class Kind { File, Event, Mutex, Process, Thread } kind;
    explicit Object(Kind k) : kind(k) {}
    // Its name (a device's path, an object's name) for the faults that mention it.
    std::string label;

    // File: an open device.
    std::unique_ptr<vm::DeviceFile> file;
    DWORD access = 0;  // as asked for at the open
    bool overlapped = false;
    struct Pending {
        std::shared_ptr<vm::IoRequest> request;
        OVERLAPPED* overlapped;
    };
    std::vector<Pending> pending;

    // Event.
    std::shared_ptr<EventObject> event;

    // Mutex: the one thread of the process owns it `owned` times.
    DWORD owned = 0;

    // Process.
    DWORD process_id = 0;
    bool ended = false;
    DWORD exit_code = STILL_ACTIVE;
};

// The system's 8-bit text (code page 1252, the Western one) as the registry's and named
// objects' UTF-16, and back; a character the code page lacks becomes '?'.
char16_t AnsiToWide(unsigned char c);
char WideToAnsi(char16_t c);
std::u16string Widen(std::string_view text);
std::string Narrow(std::u16string_view text);

}  // namespace win32
