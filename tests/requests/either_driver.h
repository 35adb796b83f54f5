// One adapter under either driver, asked through the framework host as a protocol asks: a PC Card
// under airpci, or a USB adapter under airusb. The request tables run on both; on airusb a
// request that reaches the chip pends and the host waits for its completion from the timer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PCIDriver/airpci.h"
#include "USBDriver/airusb.h"
#include "lab/card_setup.h"
#include "platform/ndis/host.h"
#include "platform/ndis/host_adapter.h"
#include "platform/usb/usb_stack.h"
#include "sim/adapter/adapter.h"
#include "sim/adapter/usb_adapter.h"

namespace reqtest {

enum class Driver { kAirpci, kAirusb };

inline std::string DriverName(const ::testing::TestParamInfo<Driver>& info) {
    return info.param == Driver::kAirpci ? "airpci" : "airusb";
}

class EitherDriverTest : public ::testing::TestWithParam<Driver> {
  protected:
    static constexpr const char* kName = "adapter#1";

    bool Usb() const { return GetParam() == Driver::kAirusb; }

    void SetUp() override {
        // The key is made before the PC Card branch writes BusType under it.
        machine.registry().Create(lab::ParametersKey(kName));
        if (Usb()) {
            usb_model = std::make_unique<sim::adapter::UsbAdapter>(machine, usb_options);
            port = std::make_unique<usb::UsbPort>(stack, &usb_model->device());
            ASSERT_EQ(host.LoadDriver("airusb", airusb::DriverEntry), NDIS_STATUS_SUCCESS);
        } else {
            sim::adapter::AdapterOptions o;
            o.bus = sim::adapter::BusType::kPcCard;
            // Only the chip options carry over to the PC Card; the rest of usb_options matters to
            // airusb alone.
            o.chip = usb_options.chip;
            card = std::make_unique<sim::adapter::Adapter>(machine, o);
            SetNumber("BusType", lab::BusTypeParameter(o.bus));
            ASSERT_EQ(host.LoadDriver("airpci", airpci::DriverEntry), NDIS_STATUS_SUCCESS);
        }
    }
    void TearDown() override {
        // A test that never started its adapter, or whose adapter no longer runs, has nothing to
        // halt.
        if (adapter != nullptr && adapter->running) host.Halt(adapter);
        // GoogleTest evaluates the streamed message only on failure, so front() is not called on
        // an empty list.
        EXPECT_TRUE(stack.Faults().empty()) << stack.Faults().front();
        EXPECT_EQ(chip().anomalies().Total(), 0u) << chip().anomalies().Describe();
    }

    // Starts the adapter; tests that change the chip's options do so before.
    void StartAdapter() {
        ndis::AdapterConfig config;
        config.name = kName;
        config.registry_key = lab::ParametersKey(kName);
        config.device_name = device_name;
        if (Usb()) {
            config.driver = "airusb";
            config.physical_device = port->DeviceObject();
        } else {
            config.driver = "airpci";
            config.resources = card->Resources();
        }
        adapter = host.CreateAdapter(config);
        ASSERT_EQ(host.Initialize(adapter), NDIS_STATUS_SUCCESS);
        ASSERT_TRUE(adapter->running);
    }

    void SetNumber(const std::string& keyword, std::uint32_t value) {
        lab::WriteParameter(machine.registry(), kName, keyword, value);
    }
    void SetString(const std::string& keyword, const std::string& value) {
        lab::WriteParameter(machine.registry(), kName, keyword, value);
    }

    ndis::RequestResult Query(NDIS_OID oid, ULONG length) {
        return host.Query(adapter, oid, length);
    }
    ndis::RequestResult Set(NDIS_OID oid, std::vector<std::uint8_t> data) {
        return host.Set(adapter, oid, std::move(data));
    }
    // Just one of the two models is built per test, and the other pointer stays null, so this is
    // usable only once SetUp has made the model.
    sim::adapter::Chip& chip() { return Usb() ? usb_model->chip() : card->chip(); }
    // Reads the chip model directly, past the driver, so a test can compare what a set left in the
    // chip with what the driver answers.
    std::vector<std::uint16_t> ChipRecord(std::uint16_t id) {
        std::vector<std::uint16_t> data;
        chip().ReadRecord(id, &data);
        return data;
    }
    core::AdapterContext* ctx() { return static_cast<core::AdapterContext*>(adapter->context()); }

    // The adapter's device for applications, when a test gives it a name before the start.
    std::string device_name;
    // Options of the adapter model, before SetUp builds it.
    sim::adapter::UsbAdapterOptions usb_options;
    // Declared ahead of the host, the stack and the models that are built on it: members are
    // destroyed in reverse order, so the machine outlives them.
    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    usb::UsbStack stack{machine};
    std::unique_ptr<sim::adapter::Adapter> card;
    std::unique_ptr<sim::adapter::UsbAdapter> usb_model;
    // Declared after the stack and the USB model it is built from, so it is destroyed before both.
    std::unique_ptr<usb::UsbPort> port;
    ndis::Adapter* adapter = nullptr;
};

#define VELOR_ON_BOTH_DRIVERS(suite)                                                               \
    INSTANTIATE_TEST_SUITE_P(                                                                      \
        Drivers, suite, ::testing::Values(::reqtest::Driver::kAirpci, ::reqtest::Driver::kAirusb), \
        ::reqtest::DriverName)

}  // namespace reqtest
