// Registry contents, as any installer or user could leave them, fed to adapter enumeration on each
// platform class: keys under the three adapter places with values of any name, type and bytes, and
// caller marker and match lists. Every list must stay within what the library allocated.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "MacIoctl/airgate.h"
#include "fuzz/reached.h"
#include "fuzz/win32_faults.h"
#include "platform/bridge/bridge.h"
#include "platform/win32/system.h"

namespace {

constexpr const char* kPlaces[] = {
    "HKLM\\System\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}\\",
    "HKLM\\System\\CurrentControlSet\\Services\\Class\\Net\\",
    "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\",
    "HKLM\\System\\CurrentControlSet\\Services\\",
};
constexpr const char* kNames[] = {"AIRGATE",     "MacIoctl", "DriverDesc", "NetCfgInstanceId",
                                  "ServiceName", "Title",    "Custom",     ""};
constexpr win32::Platform kPlatforms[] = {win32::Platform::Win2000, win32::Platform::Nt4,
                                          win32::Platform::Win9x, win32::Platform::Win32s};

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t Byte() { return size == 0 ? std::uint8_t{0} : (--size, *data++); }
    std::string Text(std::size_t length) {
        std::string out;
        while (length-- > 0 && size > 0) out.push_back(static_cast<char>(Byte()));
        return out;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    fuzzbench::Win32Faults faults;
    vm::Machine machine;
    win32::System system(machine, kPlatforms[in.Byte() & 3]);
    bridge::Win9xBridge bridge(machine);
    const int entries = in.Byte() & 15;
    for (int i = 0; i < entries && in.size > 0; ++i) {
        const std::uint8_t where = in.Byte();
        // Subkeys: mostly short numbers, sometimes any text (long ones included).
        std::string subkey =
            (where & 0x80) != 0 ? in.Text(in.Byte() & 31) : std::to_string(where & 7);
        if (subkey.find('\\') != std::string::npos) continue;
        std::string path = std::string(kPlaces[where >> 5 & 3]) + subkey;
        if ((where >> 5 & 3) == 3) path += "\\Parameters";
        vm::RegKey* key = machine.registry().Create(path);
        const std::uint8_t how = in.Byte();
        const std::string name = (how & 8) != 0 ? in.Text(in.Byte() & 15) : kNames[how & 7];
        vm::RegValue value;
        value.type = static_cast<vm::RegType>(in.Byte() & 7);
        std::size_t length = in.Byte();
        if ((how & 0x10) != 0) length *= 4;  // past the 256 bytes the library reads
        for (std::size_t b = 0; b < length; ++b) value.data.push_back(in.Byte());
        key->SetValue(name, std::move(value));
    }
    // Caller lists, terminated as the caller promises.
    std::string markers = in.Text(in.Byte() & 63);
    markers.append(2, '\0');
    const std::string matches = in.Text(in.Byte() & 63);

    // One list at a time: each call reports its own size.
    for (int which = 0; which < 3; ++which) {
        int count = 0;
        int list_size = 0;
        char* list = which == 0   ? MacGetNames(&count, &list_size)
                     : which == 1 ? MacGetNamesEx(&count, &list_size, true)
                                  : MacGetNamesUsingKeys(&count, &list_size, true, markers.c_str(),
                                                         matches.c_str());
        // Walk exactly the bytes handed out.
        std::size_t strings = 0;
        for (int at = 0; list != nullptr && at < list_size; ++strings)
            at +=
                static_cast<int>(strnlen(list + at, static_cast<std::size_t>(list_size - at))) + 1;
        if (count > 0) ++fuzzbench::Reached();
        if (list != nullptr && (list_size <= 0 || list[list_size - 1] != '\0')) __builtin_trap();
        MacFreeNames(list);
    }
    char name[40] = {};
    char description[300] = {};
    char key[300] = {};
    MacFindFirstMatch(name, sizeof name);
    MacFindFirstMatchEx(name, sizeof name, description, sizeof description, key, sizeof key, true);
    if (system.HeapBlocks() != 0 || system.OpenKeys() != 0) __builtin_trap();
    return 0;
}
