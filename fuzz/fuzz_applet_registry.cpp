// The registry values the applets read were written by other programs, other versions and
// people: any of them may hold any type and any bytes. Each input is a platform class and a list
// of values under the adapter's key, the profile store's root and one stored profile; the
// configuration sheet then opens on a running adapter (every page loading what it reads: the
// profile list, SSID, channel, rate, power and network type, the WEP mode, keys, pass phrase and
// scrambled material, the bus resources) and a person presses OK, so the pages write back what
// they read. Nothing may crash, and the system must end with no open key, no heap block and no
// framework fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "NetCfg/profile_store.h"
#include "fuzz/panel_bench.h"
#include "fuzz/reached.h"

namespace {

// The value names the applets read, and a few profile-list slots.
constexpr const char* kNames[] = {
    "ProfileName",
    "SSID",
    "DSChannel",
    "TxRate",
    "PSMode",
    "NetworkType",
    "WepReq",
    "DefaultKeyId",
    "EsarHpsSap",
    "ProfileID",
    "DefaultKeys",
    "AdhocDemoMode",
    "SilentInstall",
    "EnableRadio",
    "IoBaseAddress",
    "InterruptNumber",
    "MaxProfiles",
    "0",
    "1",
    "9",
    "31",
    "DriverDesc",
};
constexpr win32::Platform kPlatforms[] = {win32::Platform::Win2000, win32::Platform::Nt4,
                                          win32::Platform::Win9x, win32::Platform::Win2000};

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t Byte() { return size == 0 ? std::uint8_t{0} : (--size, *data++); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    fuzzbench::PanelBench bench(kPlatforms[in.Byte() & 3], nullptr);
    vm::Machine& machine = bench.machine;

    // Values: place (adapter key, store root, the profile "Office"), name, type, length, bytes.
    const std::string places[] = {std::string("HKLM\\") + fuzzbench::PanelBench::kAdapterKey,
                                  std::string("HKLM\\") + netcfg::kProfilesRoot,
                                  std::string("HKLM\\") + netcfg::ProfileKeyPath("Office")};
    for (int values = 0; values < 24 && in.size > 0; ++values) {
        const std::uint8_t where = in.Byte();
        vm::RegKey* key = machine.registry().Create(places[where % 3]);
        vm::RegValue value;
        value.type = static_cast<vm::RegType>(in.Byte() & 7);
        const std::size_t length = (where & 0x80) != 0 ? 4u * in.Byte() : in.Byte();
        for (std::size_t b = 0; b < length; ++b) value.data.push_back(in.Byte());
        key->SetValue(kNames[(where >> 2) % std::size(kNames)], std::move(value));
    }

    {
        CConfigProperites sheet(bench.adapter, 0);
        sheet.AddPages("");
        if (sheet.Create()) {
            ++fuzzbench::Reached();
            mfc::Person person(sheet);
            person.PressOk();
        }
    }
    bench.Check();
    return 0;
}
