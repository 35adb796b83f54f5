// A machine with the framework host, the test miniport and the Win32 system: adapters installed as
// Windows would hold them on the chosen platform class, some running, some not.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MacIoctl/airgate.h"
#include "platform/bridge/bridge.h"
#include "platform/win32/installed_adapters.h"
#include "tests/fixtures/framework_host_bench.h"

class AirgateBench : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        testmini::knobs().use_bridge = true;
        ASSERT_EQ(host.LoadDriver("testmini", testmini::DriverEntry), NDIS_STATUS_SUCCESS);
    }
    void TearDown() override { EXPECT_EQ(system.HeapBlocks(), 0u); }

    // Installs an adapter; a running one is started on the framework host, each on ports of its
    // own (only the first has the test device behind them, which the test miniport does not need).
    win32::InstalledKeys Install(const win32::InstalledAdapter& adapter, bool running) {
        const win32::InstalledKeys keys =
            win32::InstallAdapter(machine.registry(), system.platform(), adapter);
        if (running) {
            ndis::AdapterConfig config = Config();
            config.name = "test#" + adapter.instance;
            config.registry_key = keys.parameters_key;
            config.device_name = keys.device_name;
            config.adapter_name = keys.adapter_name;
            config.resources.list[0].start = kPort + 0x100 * running_count++;
            ndis::Adapter* started = host.CreateAdapter(config);
            EXPECT_EQ(host.Initialize(started), NDIS_STATUS_SUCCESS);
        }
        return keys;
    }
    static win32::InstalledAdapter Card(const std::string& instance, const std::string& text,
                                        const std::string& guid, const std::string& service) {
        win32::InstalledAdapter a;
        a.instance = instance;
        a.description = text;
        a.guid = guid;
        a.service = service;
        return a;
    }
    // The strings of a name list, up to and including its closing empty string.
    static std::vector<std::string> Strings(const char* list, int size) {
        std::vector<std::string> out;
        for (int at = 0; list != nullptr && at < size;) {
            out.emplace_back(list + at);
            at += static_cast<int>(out.back().size()) + 1;
        }
        return out;
    }

    int running_count = 0;
    win32::System system{machine, win32::Platform::Win2000};
    bridge::Win9xBridge bridge_driver{machine};
};
