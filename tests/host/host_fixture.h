/*
 * Gives each test a new machine with a framework host and a simulated device on it, and a single
 * call that loads the test driver and brings one adapter up.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/ndis/host.h"
#include "platform/ndis/host_adapter.h"
#include "tests/host/test_device.h"
#include "tests/host/test_miniport.h"

class HostTest : public ::testing::Test {
  protected:
    static constexpr std::uint64_t kPort = 0x300;
    static constexpr std::uint32_t kVector = 10;

    // The knobs are global and outlive a test, so they are reset before each one.
    void SetUp() override { testmini::knobs() = {}; }

    ndis::AdapterConfig Config() {
        ndis::AdapterConfig config;
        config.name = "test#1";
        config.driver = "testmini";
        config.registry_key = "HKLM\\System\\Services\\testmini1\\Parameters";
        config.resources.interface_type = vm::kIsa;
        config.resources.list = {
            {vm::ResourceDescriptor::kPort, kPort, 64, 0, 0, false},
            {vm::ResourceDescriptor::kInterrupt, 0, 0, kVector, kVector, false}};
        return config;
    }

    // Loads the driver and starts one adapter; returns it running.
    ndis::Adapter* Start() {
        EXPECT_EQ(host.LoadDriver("testmini", testmini::DriverEntry), NDIS_STATUS_SUCCESS);
        ndis::Adapter* adapter = host.CreateAdapter(Config());
        EXPECT_EQ(host.Initialize(adapter), NDIS_STATUS_SUCCESS);
        return adapter;
    }

    // Order matters: the host and the device are built on the machine, and members are destroyed
    // in reverse, so the machine goes last.
    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    testdev::Device device{machine.bus(), kPort, kVector};
};
