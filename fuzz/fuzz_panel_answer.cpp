// The applets read what the driver answers their private requests: the permanent address, the
// serial number, the channel mask, link and radio state, records and MIB items. A faulty driver
// may answer any status and any bytes. Each input is a platform class and, request by request,
// the answer: a status (success, failure, too short, invalid data, or the test driver's own),
// how many bytes it says it wrote (never past the buffer, as the framework holds drivers to) and
// the bytes. A person then opens the configuration sheet, visits every page, lets the status
// page poll for a few seconds and presses OK. Nothing may crash, and the system must end with no
// open key, no heap block and no framework fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/panel_bench.h"
#include "fuzz/reached.h"

namespace {

struct Script {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    unsigned answered = 0;
    std::uint8_t Byte() { return size == 0 ? std::uint8_t{0} : (--size, *data++); }
};
Script g_script;

constexpr NDIS_STATUS kStatuses[] = {NDIS_STATUS_SUCCESS, NDIS_STATUS_FAILURE,
                                     NDIS_STATUS_BUFFER_TOO_SHORT, NDIS_STATUS_INVALID_DATA};

NDIS_STATUS Answer(NDIS_OID, PVOID buffer, ULONG length, PULONG written, PULONG needed) {
    // Past the script's end the test driver answers as it would.
    if (g_script.size == 0) return NDIS_STATUS_INVALID_OID;
    ++g_script.answered;
    const std::uint8_t how = g_script.Byte();
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    const std::size_t fill = std::min<std::size_t>(g_script.Byte(), buffer ? length : 0);
    for (std::size_t i = 0; i < fill; ++i) bytes[i] = g_script.Byte();
    const ULONG count = g_script.Byte() | static_cast<ULONG>(g_script.Byte()) << 8;
    *written = std::min(count, length);
    *needed = count;
    return (how & 4) != 0 ? NDIS_STATUS_INVALID_OID : kStatuses[how & 3];
}

constexpr win32::Platform kPlatforms[] = {win32::Platform::Win2000, win32::Platform::Nt4,
                                          win32::Platform::Win9x, win32::Platform::Win2000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    fuzzbench::PanelBench bench(kPlatforms[data[0] & 3], &Answer);
    g_script = Script{data + 1, size - 1, 0};
    {
        CConfigProperites sheet(bench.adapter, 0);
        sheet.AddPages("");
        if (sheet.Create()) {
            mfc::Person person(sheet);
            for (int page = 0; page < 6; ++page) {
                person.SwitchToPage(page);
                bench.machine.RunFor(vm::kSecond);
            }
            person.PressOk();
        }
    }
    if (g_script.answered > 0) ++fuzzbench::Reached();
    g_script = Script{};
    bench.Check();
    return 0;
}
