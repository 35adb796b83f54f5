// Registry values are written by applets and by hand: any keyword may hold any type and any bytes.
// The input is a list of values, each picking a keyword of the driver, a registry type and its raw
// data; the parameter reader must clamp, convert and copy them without leaving its buffers, and
// free everything again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/parameters/adapter_keywords.h"
#include "platform/ndis/host.h"
#include "platform/ndis/host_adapter.h"

namespace {

const char* const kKeywords[] = {
    "SSID",         "StationName",    "VendorDesc",       "DefaultKeys",    "ProfileID",
    "EsarHpsSap",   "PrimFileName",   "SecFileName",      "DSChannel",      "DSFreq",
    "NetworkType",  "FragThresh",     "RTSThresh",        "TxRate",         "WepReq",
    "DefaultKeyId", "WEPFactor",      "MonitorModeFlags", "NumAllocRxBufs", "PlatformID",
    "11dMode",      "NetworkAddress",
};
constexpr vm::RegType kTypes[] = {vm::RegType::String, vm::RegType::Dword, vm::RegType::MultiString,
                                  vm::RegType::Binary, vm::RegType::ExpandString};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    ndis::AdapterConfig config;
    config.registry_key = "HKLM\\Fuzz\\Parameters";
    config.ansi_configuration_strings = size > 0 && (data[0] & 1);
    ndis::Adapter* adapter = host.CreateAdapter(config);
    vm::RegKey* key = machine.registry().Create(config.registry_key);

    // Each value: keyword index, type index, 16-bit length, then that many bytes.
    std::size_t at = size > 0 ? 1 : 0;
    while (at + 4 <= size) {
        const char* keyword = kKeywords[data[at] % (sizeof kKeywords / sizeof kKeywords[0])];
        vm::RegValue value;
        value.type = kTypes[data[at + 1] % (sizeof kTypes / sizeof kTypes[0])];
        const std::size_t length =
            std::min<std::size_t>(data[at + 2] | (data[at + 3] << 8), size - at - 4);
        value.data.assign(data + at + 4, data + at + 4 + length);
        key->SetValue(keyword, std::move(value));
        at += 4 + length;
    }

    core::AdapterParameters params{};
    if (core::LoadAdapterParameters(adapter->handle(), adapter->handle(), params) ==
        NDIS_STATUS_SUCCESS) {
        // What other parts rely on: bounded lengths inside their buffers.
        if (params.SSID.Length > params.SSID.MaximumLength) std::abort();
        if (params.scrambled_key_text_length > 220) std::abort();
        if (params.transmit_key_index > 3) std::abort();
    }
    core::FreeAdapterParameters(params);
    if (host.OutstandingAllocations() != 0 || host.FaultCount() != 0) std::abort();
    return 0;
}
