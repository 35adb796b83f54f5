// Registry values are written by applets and by hand: any keyword may hold any type and any bytes.
// The input is a list of values, each picking one of the keywords the drivers read, a registry type
// and its raw data; the parameter reader must clamp, convert and copy them without leaving its
// buffers, and free everything again. airpci's bus keywords are read as it reads them at start,
// when the framework reports no resources.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PCIDriver/bus_context.h"
#include "PCIDriver/bus_resources.h"
#include "core/parameters/adapter_keywords.h"
#include "fuzz/reached.h"
#include "platform/ndis/host.h"
#include "platform/ndis/host_adapter.h"

namespace {

// Every keyword the drivers read: the adapter table as it stands, the network address the
// framework reads for them, and airpci's bus keywords.
const std::vector<std::string>& Keywords() {
    static const std::vector<std::string> keywords = [] {
        std::vector<std::string> names;
        for (const core::ParameterDescriptor* row = core::kAdapterKeywords;
             row->keyword.Length != 0; ++row) {
            std::string name;
            for (USHORT i = 0; i < row->keyword.Length / 2; ++i)
                name.push_back(static_cast<char>(row->keyword.Buffer[i]));
            names.push_back(name);
        }
        for (const char* name :
             {"NetworkAddress", "BusType", "SlotNumber", "InterruptNumber", "IoBaseAddress",
              "PCCARDAttributeMemorySize", "PCCARDAttributeMemoryAddress"})
            names.emplace_back(name);
        return names;
    }();
    return keywords;
}
constexpr vm::RegType kTypes[] = {vm::RegType::String, vm::RegType::Dword, vm::RegType::MultiString,
                                  vm::RegType::Binary, vm::RegType::ExpandString};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    ndis::AdapterConfig config;
    config.registry_key = "HKLM\\Fuzz\\Parameters";
    config.ansi_configuration_strings = size > 0 && (data[0] & 1);
    // No resources reported: airpci falls back to its bus keywords.
    config.resources_queryable = false;
    ndis::Adapter* adapter = host.CreateAdapter(config);
    vm::RegKey* key = machine.registry().Create(config.registry_key);

    // Each value: keyword index, type index, 16-bit length, then that many bytes.
    std::size_t at = size > 0 ? 1 : 0;
    while (at + 4 <= size) {
        const std::string& keyword = Keywords()[data[at] % Keywords().size()];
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
        ++fuzzbench::Reached();
        // What other parts rely on: bounded lengths inside their buffers.
        if (params.SSID.Length > params.SSID.MaximumLength) std::abort();
        if (params.scrambled_key_text_length > 220) std::abort();
        if (params.transmit_key_index > 3) std::abort();
    }
    core::FreeAdapterParameters(params);

    auto context = std::make_unique<core::AdapterContext>();
    std::memset(context.get(), 0, sizeof(core::AdapterContext));
    context->adapter_handle = adapter->handle();
    airpci::BusContext* bus =
        airpci::DiscoverBusResources(adapter->handle(), context.get(), 2432, 3, 4);
    if (bus != nullptr) {
        // The fallback keeps the port range airpci's registers need.
        if (bus->register_length < 64) std::abort();
        airpci::FreeBusContext(bus);
    }
    if (host.OutstandingAllocations() != 0 || host.FaultCount() != 0) std::abort();
    return 0;
}
