// A program on the lab machine talks to the running driver through airgate, as the applets do:
// the lab installs its adapters as Windows holds them, so the program finds them by description.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "MacIoctl/airgate.h"
#include "core/private/private_oids.h"
#include "lab/lab_options.h"
#include "lab/lab_session.h"
#include "sim/adapter/chip/chip.h"
#include "sim/adapter/chip/mac.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class LabProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        lab::Options options;
        options.seconds = 3;
        std::string error;
        ASSERT_TRUE(session.Load(options, error)) << error;
        session.Run();
    }

    // One request on the open channel; the answer's bytes, or nothing when the request failed.
    std::optional<Bytes> Ask(HANDLE handle, std::uint32_t code, Bytes buffer) {
        DWORD bytes = 0;
        if (!MacIoctl(handle, code, buffer.data(), static_cast<DWORD>(buffer.size()), &bytes))
            return std::nullopt;
        buffer.resize(bytes);
        return buffer;
    }

    // The timeline goes nowhere; the file outlives the session, which writes to it to the end.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out{std::tmpfile(), std::fclose};
    lab::Session session{out.get()};
};

TEST_F(LabProgram, FindsThePcCardReadsWhatTheDriverKnowsAndSetsARate) {
    lab::LabAdapter* card = session.FindAdapter("airpci#1");
    ASSERT_NE(card, nullptr);
    char name[260] = "PC Card";
    ASSERT_TRUE(MacFindFirstMatch(name, sizeof name));
    EXPECT_EQ(std::string(name), card->installed().device_name);

    std::uint8_t flag = 0;
    HANDLE handle = MacOpen(name, &flag);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Ask(handle, core::OID_AIR_LINK_STATE, Bytes(2)), (Bytes{1, 0}));
    const sim::air::MacAddress bssid = card->card().chip().mac().Bssid();
    EXPECT_EQ(Ask(handle, core::OID_AIR_CURRENT_BSSID, Bytes(6)),
              Bytes(bssid.begin(), bssid.end()));
    EXPECT_EQ(Ask(handle, core::OID_AIR_CURRENT_BSSID, Bytes(6)),
              (Bytes{0x02, 0, 0, 0, 0x01, 0x06}));
    const std::string running = card->card().chip().RunningStation().name;
    const std::string expected = running.substr(0, running.find('.'));
    const auto firmware = Ask(handle, core::OID_AIR_FIRMWARE_NAME, Bytes(33));
    ASSERT_TRUE(firmware);
    EXPECT_EQ(std::string(firmware->begin(), firmware->end()), expected + std::string(1, '\0'));

    // 2 Mbit/s, in units of 500 kbit/s: the chip transmits at that rate alone.
    ASSERT_TRUE(Ask(handle, core::OID_AIR_RATE, Bytes{4, 0}));
    session.machine().RunFor(vm::kSecond);
    EXPECT_EQ(card->card().chip().mac().CurrentRateMask(), 2);
    EXPECT_EQ(Ask(handle, core::OID_AIR_CURRENT_RATE, Bytes(2)), (Bytes{4, 0}));
    MacClose(name, flag, handle);

    // The PCI adapter is the one its description names.
    char pci[260] = "PCI";
    ASSERT_TRUE(MacFindFirstMatch(pci, sizeof pci));
    EXPECT_EQ(std::string(pci), session.FindAdapter("airpci#2")->installed().device_name);
}

// A refused MIB get says why in the item itself: the result word reaches the program although
// the request fails and reports no bytes, in an aligned buffer and in one airgate copies.
TEST_F(LabProgram, ARefusedMibItemBringsItsResultWordBack) {
    char name[260] = "PC Card";
    ASSERT_TRUE(MacFindFirstMatch(name, sizeof name));
    std::uint8_t flag = 0;
    HANDLE handle = MacOpen(name, &flag);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    for (std::size_t offset : {0u, 1u}) {
        SCOPED_TRACE(offset);
        alignas(4) std::uint8_t storage[20];
        std::memset(storage, 0xEE, sizeof storage);
        std::uint8_t* item = storage + offset;
        const std::uint8_t unknown_item[4] = {0x77, 0x77, 0, 0};
        std::memcpy(item, unknown_item, 4);
        DWORD bytes = 99;
        EXPECT_FALSE(MacIoctl(handle, core::OID_AIR_MIB, item, 16, &bytes));
        EXPECT_EQ(bytes, 0u);
        EXPECT_EQ(Bytes(item, item + 12), (Bytes{0x77, 0x77, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    }
    MacClose(name, flag, handle);
}

}  // namespace
