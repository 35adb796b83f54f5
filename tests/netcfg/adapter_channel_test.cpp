// The applets' shared road to the driver on its own: the request forms' packing and the radio
// switch, which tells the driver and stores the state where the next start reads it.
#include "NetCfg/adapter_channel.h"

#include <gtest/gtest.h>

#include "NetCfg/radio_switch.h"
#include "tests/fixtures/panel_bench.h"

namespace {

using netcfg::AdapterChannel;

class AdapterChannelTest : public PanelBench {
  protected:
    void SetUp() override {
        PanelBench::SetUp();
        InstallAdapter();
        Driver().sent.clear();
    }
};

TEST_F(AdapterChannelTest, TheRequestFormsPackTheirNumbersLittleEndian) {
    AdapterChannel channel("PC Card");
    ASSERT_TRUE(channel.IsOpen());
    EXPECT_EQ(channel.Key(), kAdapterKey);
    EXPECT_FALSE(channel.DeviceName().empty());

    ASSERT_TRUE(channel.Send(applet_codes::OID_AIR_RECONNECT, 0x04030201));
    Driver().answers[applet_codes::OID_AIR_GET_CHANNEL_MASK] = {0x34, 0x12, 0xFF};
    EXPECT_EQ(channel.Number16(applet_codes::OID_AIR_GET_CHANNEL_MASK), 0x1234u);
    ASSERT_EQ(Driver().sent.size(), 2u);
    EXPECT_EQ(Driver().sent[0].bytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(Driver().sent[1].bytes.size(), 2u);  // a 16-bit answer gets a 16-bit buffer

    // Refused: no number, and nothing sent counts as sent.
    Driver().failing = {applet_codes::OID_AIR_GET_CHANNEL_MASK, applet_codes::OID_AIR_RECONNECT};
    EXPECT_EQ(channel.Number16(applet_codes::OID_AIR_GET_CHANNEL_MASK), 0u);
    EXPECT_FALSE(channel.Send(applet_codes::OID_AIR_RECONNECT, 0));
}

TEST_F(AdapterChannelTest, TheRadioSwitchTellsTheDriverAndStoresTheState) {
    struct Case {
        const char* what;
        bool open, on, refused;
        bool result;
        std::vector<std::uint8_t> sent;  // empty: nothing sent
        DWORD stored;                    // 0xDEADBEEF: nothing stored
    } cases[] = {
        {"off", true, false, false, true, {0, 0, 0, 0}, 0},
        {"on", true, true, false, true, {1, 0, 0, 0}, 1},
        // The person's choice is stored even when the driver refuses it.
        {"refused", true, true, true, false, {1, 0, 0, 0}, 1},
        {"not open", false, false, false, false, {}, 0xDEADBEEF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (HKEY key = netcfg::CreateKeyPath(HKEY_LOCAL_MACHINE, kAdapterKey)) {
            RegDeleteValueA(key, "EnableRadio");
            RegCloseKey(key);
        }
        Driver().sent.clear();
        Driver().failing.clear();
        if (c.refused) Driver().failing = {applet_codes::OID_AIR_SET_RADIO};
        AdapterChannel channel("PC Card", c.open);
        EXPECT_EQ(netcfg::SwitchRadio(channel, c.on), c.result);
        if (c.sent.empty()) {
            EXPECT_TRUE(Driver().sent.empty());
        } else {
            ASSERT_EQ(Driver().sent.size(), 1u);
            EXPECT_EQ(Driver().sent[0].oid, applet_codes::OID_AIR_SET_RADIO);
            EXPECT_EQ(Driver().sent[0].bytes, c.sent);
        }
        EXPECT_EQ(Number(kAdapterKey, "EnableRadio"), c.stored);
    }
}

TEST_F(AdapterChannelTest, TheStoredRadioStateAndTheDriversOwn) {
    const AdapterChannel channel("PC Card", false);
    // Nothing stored: the caller's state stands.
    EXPECT_TRUE(netcfg::StoredRadio(channel, true));
    EXPECT_FALSE(netcfg::StoredRadio(channel, false));
    // The driver's own state is stored as it gave it.
    netcfg::StoreRadio(channel, 7);
    EXPECT_EQ(Number(kAdapterKey, "EnableRadio"), 7u);
    EXPECT_TRUE(netcfg::StoredRadio(channel, false));
    netcfg::StoreRadio(channel, 0);
    EXPECT_FALSE(netcfg::StoredRadio(channel, true));
}

}  // namespace
