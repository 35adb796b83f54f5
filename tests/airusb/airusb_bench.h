// A bench for airusb: a machine, the framework host, the USB stack with the adapter model on a
// root port, and the whole driver loaded through its DriverEntry.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "USBDriver/airusb.h"
#include "lab/card_setup.h"
#include "platform/ndis/host.h"
#include "platform/ndis/host_adapter.h"
#include "platform/usb/usb_stack.h"
#include "sim/adapter/usb_adapter.h"

namespace bench {

// Fixture that builds the simulated machine, loads the driver against it and checks at teardown
// that neither the USB stack nor the framework recorded a fault. Tests write their keywords first,
// then call Start, which creates the adapter on the model's port and initializes it.
class AirusbTest : public ::testing::Test {
  protected:
    static constexpr const char* kName = "airusb#1";

    void SetUp() override {
        machine.registry().Create(lab::ParametersKey(kName));
        if (load_driver) {
            ASSERT_EQ(host.LoadDriver("airusb", airusb::DriverEntry), NDIS_STATUS_SUCCESS);
        }
    }

    void TearDown() override {
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(stack.Faults().empty()) << stack.Faults().front();
        EXPECT_EQ(host.FaultCount(), 0u) << host.RecordsOf(ndis::RecordKind::Fault).front().text;
    }

    ndis::Adapter* Create() {
        ndis::AdapterConfig config;
        config.name = kName;
        config.driver = "airusb";
        config.registry_key = lab::ParametersKey(kName);
        config.physical_device = port.DeviceObject();
        return host.CreateAdapter(config);
    }
    ndis::Adapter* Start() {
        ndis::Adapter* a = Create();
        // A non-void function cannot use ASSERT, so after a failed initialization the test goes on
        // with the returned adapter.
        EXPECT_EQ(host.Initialize(a), NDIS_STATUS_SUCCESS);
        return a;
    }
    void SetNumber(const std::string& keyword, std::uint32_t value) {
        lab::WriteParameter(machine.registry(), kName, keyword, value);
    }
    void SetString(const std::string& keyword, const std::string& value) {
        lab::WriteParameter(machine.registry(), kName, keyword, value);
    }
    static airusb::UsbAdapter* Usb(ndis::Adapter* a) {
        // The cast is unchecked: the context must already hold the driver's own adapter object, so
        // call this after a successful Start.
        return static_cast<airusb::UsbAdapter*>(a->context());
    }
    std::vector<std::pair<ULONG, std::vector<ULONG>>> ErrorLog() const {
        std::vector<std::pair<ULONG, std::vector<ULONG>>> out;
        for (const auto& r : host.RecordsOf(ndis::RecordKind::ErrorLog))
            out.emplace_back(r.status, r.values);
        return out;
    }
    // Nothing of the driver is left: framework memory, pool blocks and request packets.
    bool NothingHeld() const {
        // Meaningful after Halt; a single outstanding request packet is enough to make it false.
        return host.OutstandingAllocations() == 0 && stack.OutstandingPool() == 0 &&
               stack.OutstandingIrps() == 0;
    }

    // SetUp reads this before the test body runs, so a derived fixture has to clear it in its
    // constructor or before calling SetUp.
    bool load_driver = true;
    // Declaration order matters: the machine is built first and destroyed last because the others
    // refer to it, and the port needs both stack and model.
    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    usb::UsbStack stack{machine};
    sim::adapter::UsbAdapter model{machine, {}};
    usb::UsbPort port{stack, &model.device()};
};

}  // namespace bench
