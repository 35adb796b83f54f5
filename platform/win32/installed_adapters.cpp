/*
 * Writes the registry values that an installed adapter leaves behind and returns the names by
 * which its driver is then found. InstallAdapter chooses one layout per platform; in each, the key
 * that receives the marker value is also the one returned as parameters_key, so further driver
 * parameters belong under that path.
 */
#include "platform/win32/installed_adapters.h"

namespace win32 {

InstalledKeys InstallAdapter(vm::Registry& registry, Platform platform,
                             const InstalledAdapter& adapter) {
    InstalledKeys keys;
    const auto text = [](const std::string& s) { return vm::RegValue::StringUtf8(s); };
    switch (platform) {
        case Platform::Win2000: {
            keys.parameters_key = std::string("HKLM\\") + kNetClassKey + "\\" + adapter.instance;
            vm::RegKey* key = registry.Create(keys.parameters_key);
            key->SetValue("DriverDesc", text(adapter.description));
            key->SetValue("NetCfgInstanceId", text(adapter.guid));
            key->SetValue(adapter.marker, text(adapter.marker_data));
            // The same GUID goes into NetCfgInstanceId and both returned names; changing one alone
            // would break the link between them.
            keys.device_name = adapter.guid;
            keys.adapter_name = "\\DEVICE\\" + adapter.guid;
            break;
        }
        case Platform::Nt4: {
            vm::RegKey* card = registry.Create(std::string("HKLM\\") + kNt4NetworkCardsKey + "\\" +
                                               adapter.instance);
            // ServiceName ties the numbered card to its service: with the defaults, card 0000
            // points to airpci1, whose Parameters key is filled below.
            card->SetValue("ServiceName", text(adapter.service));
            card->SetValue("Title", text(adapter.description));
            keys.parameters_key =
                "HKLM\\System\\CurrentControlSet\\Services\\" + adapter.service + "\\Parameters";
            registry.Create(keys.parameters_key)
                ->SetValue(adapter.marker, text(adapter.marker_data));
            keys.device_name = adapter.service;
            keys.adapter_name = "\\Device\\" + adapter.service;
            break;
        }
        case Platform::Win9x:
        case Platform::Win32s: {
            keys.parameters_key =
                std::string("HKLM\\") + kWin9xNetClassKey + "\\" + adapter.instance;
            vm::RegKey* key = registry.Create(keys.parameters_key);
            key->SetValue("DriverDesc", text(adapter.description));
            key->SetValue(adapter.marker, text(adapter.marker_data));
            key->SetValue("RunningWin9X", text("1"));
            // device_name stays empty here, and the adapter name comes from the class subkey,
            // giving \DEVICE\0000 by default.
            keys.adapter_name = "\\DEVICE\\" + adapter.instance;
            break;
        }
    }
    return keys;
}

}  // namespace win32
