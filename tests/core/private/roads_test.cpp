// The two roads applications take to the driver: the framework's statistics I/O control on the
// adapter's device (NT family) and the Win9x bridge the driver registers with. The same private
// requests get the same answers on both; completions are offered to the bridge first.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/private/private_oids.h"
#include "core/requests/requests.h"
#include "lab/card_setup.h"
#include "platform/bridge/bridge.h"
#include "platform/ndis/ntddndis.h"
#include "tests/fixtures/request_fixture.h"

namespace reqtest {
namespace {

using namespace core;

constexpr char kDevice[] = "airpci1";

struct Answer {
    std::uint32_t error = 0xFFFF;
    Bytes bytes;
    bool operator==(const Answer&) const = default;
};

// An application's request: the code as input, its buffer (with what a set sends) as output.
Answer Send(vm::Machine& machine, vm::DeviceFile& file, std::uint32_t code, const Bytes& buffer) {
    auto request = std::make_shared<vm::IoRequest>(IOCTL_NDIS_QUERY_GLOBAL_STATS, U32(code),
                                                   static_cast<std::uint32_t>(buffer.size()));
    request->output() = buffer;
    file.Control(request);
    machine.RunUntil([&] { return request->completed(); }, vm::kSecond);
    EXPECT_TRUE(request->completed());
    Answer answer;
    answer.error = request->error();
    answer.bytes.assign(request->output().begin(), request->output().begin() + request->bytes());
    return answer;
}

class RoadsTest : public RequestTest {
  protected:
    // A PC Card on a Win9x machine with the bridge installed, whose adapter also has its device.
    void StartWithRoads(bool win9x = true, const std::string& adapter_name = "") {
        SetNumber("RunningWin9X", win9x ? 1 : 0);
        cards.push_back(std::make_unique<sim::adapter::Adapter>(machine, CardOn(BusType::kPcCard)));
        card = cards.back().get();
        ndis::AdapterConfig config;
        config.name = kName;
        config.driver = "airpci";
        config.registry_key = KeyOf(kName);
        config.resources = card->Resources();
        config.device_name = kDevice;
        config.adapter_name = adapter_name;
        SetParameter(kName, "BusType", lab::BusTypeParameter(BusType::kPcCard));
        adapter = host.CreateAdapter(config);
        ASSERT_EQ(host.Initialize(adapter), NDIS_STATUS_SUCCESS);
    }
    std::unique_ptr<vm::DeviceFile> Open(const std::string& name) {
        auto found = machine.devices().Find(name);
        return found == nullptr ? nullptr : found->Open();
    }

    bridge::Win9xBridge installed{machine};
};

TEST_F(RoadsTest, TheDriverRegistersWithTheBridgeUntilItHalts) {
    StartWithRoads();
    ASSERT_EQ(installed.Adapters().size(), 1u);
    EXPECT_EQ(installed.Adapters()[0].instance, "0000");
    EXPECT_EQ(installed.Adapters()[0].description, "IEEE 802.11b Tessavo PC Card");
    EXPECT_EQ(installed.Adapters()[0].context, ctx());
    host.Halt(adapter);
    EXPECT_TRUE(installed.Adapters().empty());
}

// The bridge lists an adapter by the four characters after "\DEVICE\" of its framework name,
// or by the whole of a name without that form, and by its description; both are cut to their
// fields.
TEST_F(RoadsTest, TheBridgeGetsTheInstanceAndDescriptionCutToTheirFields) {
    const std::string long_name(70, 'N');
    const std::string long_text(130, 'D');
    const struct {
        std::string adapter_name;
        std::string description;
        std::string instance;
        std::string listed_description;
    } cases[] = {
        {"\\DEVICE\\0007", "Velor", "0007", "Velor"},
        {"AIRPCI1", "Velor", "AIRPCI1", "Velor"},
        {"\\DEV", "Velor", "", "Velor"},
        {long_name, long_text, long_name.substr(0, 63), long_text.substr(0, 127)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.adapter_name);
        SetString("VendorDesc", c.description);
        StartWithRoads(true, c.adapter_name);
        ASSERT_EQ(installed.Adapters().size(), 1u);
        EXPECT_EQ(installed.Adapters()[0].instance, c.instance);
        EXPECT_EQ(installed.Adapters()[0].description, c.listed_description);
        host.Halt(adapter);
    }
}

TEST_F(RoadsTest, NoBridgeRegistrationOutsideWin9xOrWithAnotherBridgeVersion) {
    StartWithRoads(false);
    EXPECT_TRUE(installed.Adapters().empty());
    EXPECT_EQ(ctx()->bridge_registration, nullptr);
    host.Halt(adapter);
    installed.SetVersion(0x200);
    StartWithRoads(true);
    EXPECT_TRUE(installed.Adapters().empty());
    EXPECT_TRUE(adapter->running);
}

TEST_F(RoadsTest, BothRoadsGiveTheSameAnswers) {
    StartWithRoads();
    auto device = Open(kDevice);
    auto through_bridge = Open(bridge::kBridgeDeviceName);
    ASSERT_NE(device, nullptr);
    ASSERT_NE(through_bridge, nullptr);
    Bytes name{'0', '0', '0', '0', 0};
    auto select = std::make_shared<vm::IoRequest>(bridge::kIoctlSelectAdapter, name, 4);
    through_bridge->Control(select);
    ASSERT_EQ(Get32(select->output(), 0), 1u);

    struct Case {
        const char* name;
        std::uint32_t code;
        Bytes buffer;
        Answer expected;
    };
    const Case cases[] = {
        {"link state", OID_AIR_LINK_STATE, Bytes(2), {0, {5, 0}}},
        {"firmware name",
         OID_AIR_FIRMWARE_NAME,
         Bytes(16),
         {0, {'R', 'F', '0', '1', '0', '8', '0', '0', 0}}},
        {"build date cut short", OID_AIR_GET_BUILD_DATE, Bytes(10), {122, {}}},
        {"channel set through the set handler", OID_AIR_SET_CHANNEL, {3}, {0, {3}}},
        {"channel outside the mask", OID_AIR_SET_CHANNEL, {13}, {31, {}}},
        {"unknown code", 0xFF03007F, Bytes(4), {50, {}}},
        {"mib item",
         OID_AIR_GET_MIB,
         Cat(Cat(U32(0x0101010A), U32(0)), Cat(U32(0), Bytes(4))),
         {0, Cat(Cat(U32(0x0101010A), U32(0)), Cat(U32(1), Bytes{1}))}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Answer framework = Send(machine, *device, k.code, k.buffer);
        const Answer bridged = Send(machine, *through_bridge, k.code, k.buffer);
        EXPECT_EQ(framework, k.expected);
        EXPECT_EQ(bridged, k.expected);
    }
    EXPECT_EQ(ctx()->params.DSChannel, 3u);
}

TEST_F(RoadsTest, CompletionsGoToTheBridgeFirst) {
    StartWithRoads();
    core::AdapterContext* a = ctx();
    ASSERT_NE(a->bridge_registration, nullptr);
    // A pended query the bridge did not carry: offered, declined, completed to the framework.
    const auto before = host.RecordsOf(ndis::RecordKind::QueryComplete).size();
    adapter->query_pending = true;  // the framework waits for it
    a->query_pending = 1;
    a->request.handler_running = 0;
    a->pending_status = NDIS_STATUS_SUCCESS;
    core::CompleteRequest(a);
    EXPECT_EQ(installed.completions_offered(), 1u);
    EXPECT_EQ(installed.completions_taken(), 0u);
    EXPECT_EQ(host.RecordsOf(ndis::RecordKind::QueryComplete).size(), before + 1);
    EXPECT_EQ(a->query_pending, 0);
}

}  // namespace
}  // namespace reqtest
