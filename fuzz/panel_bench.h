// The bench the applet fuzz targets open the configuration sheet on: a machine whose framework
// runs the test miniport for an adapter installed as Windows holds it, the Win32 system of a
// chosen platform class with the resource library, and the desktop a person works the pages on.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "NetCfg/config_sheet.h"
#include "NetCfg/panel_adapter.h"
#include "fuzz/win32_faults.h"
#include "platform/airtext/airtext.h"
#include "platform/bridge/bridge.h"
#include "platform/mfc/desktop.h"
#include "platform/mfc/person.h"
#include "platform/ndis/host.h"
#include "platform/ndis/host_adapter.h"
#include "platform/win32/installed_adapters.h"
#include "platform/win32/system.h"
#include "tests/fixtures/test_device.h"
#include "tests/fixtures/test_miniport.h"

namespace fuzzbench {

[[noreturn]] inline void PanelFinding(const char* what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

struct PanelBench {
    static constexpr const char* kAdapterKey =
        "System\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}\\0001";
    static constexpr const char* kDescription = "Tessavo Wireless LAN PC Card";

    // First, so that it is the last to go: what the system finds at its end counts too.
    Win32Faults faults;
    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    testdev::Device device{machine.bus(), 0x300, 10};
    win32::System system;
    // On Win9x the library reaches the driver through the bridge.
    bridge::Win9xBridge bridge{machine};
    mfc::Desktop desktop{machine.scheduler()};
    netcfg::PanelAdapter adapter;

    // `query` answers the driver's requests before the test miniport's own codes (null: none).
    PanelBench(win32::Platform platform,
               NDIS_STATUS (*query)(NDIS_OID, PVOID, ULONG, PULONG, PULONG))
        : system(machine, platform) {
        testmini::knobs() = {};
        testmini::knobs().extra_query = query;
        testmini::knobs().use_bridge = platform == win32::Platform::Win9x;
        if (host.LoadDriver("testmini", testmini::DriverEntry) != NDIS_STATUS_SUCCESS)
            PanelFinding("the test driver did not load");
        system.InstallLibrary(
            airtext::kFileName,
            {{airtext::kResourcesExport, reinterpret_cast<FARPROC>(&airtext::AirTextResources)}});
        AfxSetResourceHandle(&airtext::Module());
        win32::InstalledAdapter card;
        card.instance = "0001";
        card.description = kDescription;
        card.guid = "{6B7A1C00-0000-4000-8000-000000000001}";
        const win32::InstalledKeys keys =
            win32::InstallAdapter(machine.registry(), system.platform(), card);
        ndis::AdapterConfig config;
        config.name = "test#1";
        config.driver = "testmini";
        config.registry_key = keys.parameters_key;
        config.device_name = keys.device_name;
        config.adapter_name = keys.adapter_name;
        config.resources.interface_type = vm::kIsa;
        config.resources.list = {{vm::ResourceDescriptor::kPort, 0x300, 64, 0, 0, false},
                                 {vm::ResourceDescriptor::kInterrupt, 0, 0, 10, 10, false}};
        if (host.Initialize(host.CreateAdapter(config)) != NDIS_STATUS_SUCCESS)
            PanelFinding("the test adapter did not start");
        adapter.adapterKey = kAdapterKey;
        adapter.description = std::string("[0001] ") + kDescription;
    }

    // What every input ends with: no framework fault, no key or heap block left.
    void Check() {
        AfxSetResourceHandle(nullptr);
        testmini::knobs() = {};
        if (host.FaultCount() != 0) {
            for (const ndis::Record& r : host.RecordsOf(ndis::RecordKind::Fault))
                std::fprintf(stderr, "host fault: %s\n", r.text.c_str());
            PanelFinding("a framework rule was broken");
        }
        if (system.OpenKeys() != 0) PanelFinding("a registry key was left open");
        if (system.HeapBlocks() != 0) PanelFinding("a heap block was left behind");
    }
};

}  // namespace fuzzbench
