// Information requests scripted by scenarios: what the parser accepts and refuses, the buffers the
// values become, and the switch-network story on the timeline.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lab/lab_options.h"
#include "lab/lab_session.h"
#include "lab/scenario/information_requests.h"
#include "lab/scenario/scenario.h"
#include "tests/fixtures/run_lab.h"

namespace {

// Finds each step after the one before it.
void ExpectInOrder(const std::string& timeline, const std::vector<std::string>& steps) {
    // Where the next search starts; it only moves forward.
    std::size_t at = 0;
    for (const std::string& step : steps) {
        const std::size_t found = timeline.find(step, at);
        // The ASSERT leaves only this helper, so the caller's later checks still run.
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << step << "\n"
                                            << timeline;
        // Moving past the whole match means a step listed twice must be on the timeline twice.
        at = found + step.size();
    }
}

// The text ends inside an open [[event]] table that still lacks its action. Each test completes
// that event by appending keys to it.
constexpr const char* kWorld = R"(
[[access_point]]
name = "ap"
ssid = "velor-lab"
bssid = "02:00:00:00:01:06"
[[adapter]]
name = "card"
[[event]]
at_ms = 100
radio = "card"
)";

TEST(ScenarioRequests, EventsNameTheirOidAndCarryAValueThatFitsIt) {
    // The appended keys finish kWorld's event, so this is events[0] of the loaded scenario.
    const auto r = lab::LoadScenarioText(std::string(kWorld) +
                                         "action = \"set\"\noid = \"OID_802_11_ADD_WEP\"\n"
                                         "value = \"0102030405\"\nkey_index = 2\n");
    ASSERT_TRUE(r) << r.error;
    const lab::EventEntry& e = r.scenario->events[0];
    EXPECT_EQ(e.action, lab::EventAction::kSet);
    EXPECT_EQ(e.oid, 0x0D010113u);
    std::vector<std::uint8_t> buffer;
    std::string error;
    ASSERT_TRUE(lab::EncodeSetValue(e.oid, e.value, e.key_index, buffer, error));
    // Four little-endian 32-bit fields would not fit here: there are three, the whole size 12 + 5
    // = 17, the key index 2 and the key length 5, and then the five key bytes.
    EXPECT_EQ(buffer,
              (std::vector<std::uint8_t>{17, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 1, 2, 3, 4, 5}));
    ASSERT_TRUE(lab::EncodeSetValue(0x0D010102, std::string("velor"), 0, buffer, error));
    // A 4-byte length and a fixed field of 32 characters, so the buffer has 36 bytes however short
    // the name is.
    ASSERT_EQ(buffer.size(), 36u);
    // The explicit 9 is needed because the literal holds zero bytes, and a string made without a
    // count would stop at the first of them.
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 9), std::string("\5\0\0\0velor", 9));
    // A number becomes four bytes, the lowest first.
    ASSERT_TRUE(lab::EncodeSetValue(0xFF030021, 1u, 0, buffer, error));
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{1, 0, 0, 0}));

    // Each text finishes kWorld's event with one thing wrong, some of them just past a limit: 33
    // characters where 32 fit, or a key of 3 bytes where 5 or 13 are asked for.
    const struct {
        std::string event;
        const char* reason;
    } refused[] = {
        {"action = \"set\"\noid = \"OID_NOTHING\"\n", "'OID_NOTHING' is not an OID"},
        {"action = \"set\"\noid = \"OID_802_11_SSID\"\nvalue = \"" + std::string(33, 'x') + "\"\n",
         "at most 32 characters"},
        {"action = \"set\"\noid = \"OID_802_11_ADD_WEP\"\nvalue = \"010203\"\n", "5 or 13 bytes"},
        {"action = \"set\"\noid = \"OID_802_11_TEST\"\nvalue = \"0g\"\n", "hexadecimal"},
        {"action = \"set\"\noid = \"OID_GEN_LINK_SPEED\"\nvalue = -1\n", "fit 32 bits"},
        {"action = \"query\"\noid = \"OID_GEN_LINK_SPEED\"\nvalue = 1\n",
         "'value' belongs to set events only"},
        {"action = \"set\"\noid = \"OID_GEN_LINK_SPEED\"\nlength = 4\n",
         "'length' belongs to query events only"},
        {"action = \"set\"\noid = \"OID_802_11_SSID\"\nkey_index = 1\n",
         "'key_index' belongs to OID_802_11_ADD_WEP"},
        {"action = \"query\"\n", "needs 'oid'"},
        {"action = \"ping\"\noid = \"OID_GEN_LINK_SPEED\"\nhost = \"h\"\nip = \"10.0.0.2\"\n",
         "'oid' belongs to query and set events only"},
        {"action = \"query\"\noid = \"OID_GEN_LINK_SPEED\"\nother = \"ap\"\n",
         "'other' does not belong"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.event);
        const auto bad = lab::LoadScenarioText(std::string(kWorld) + c.event);
        EXPECT_FALSE(bad);
        // Only a part of the message is compared, so its wording around the reason may change
        // without breaking the test.
        EXPECT_NE(bad.error.find(c.reason), std::string::npos) << bad.error;
    }
    // The first event is good and completes kWorld's own table; the second makes the same query on
    // "ap", so the radio is all that is left to refuse.
    const auto not_adapter = lab::LoadScenarioText(
        std::string(kWorld) +
        "action = \"query\"\noid = \"OID_GEN_LINK_SPEED\"\n[[event]]\nat_ms = 1\nradio = \"ap\"\n"
        "action = \"query\"\noid = \"OID_GEN_LINK_SPEED\"\n");
    EXPECT_NE(not_adapter.error.find("only an adapter takes information requests"),
              std::string::npos)
        << not_adapter.error;
}

TEST(ScenarioRequests, SwitchNetworkMovesTheAdapterByItsSetsAndListsTheNetworksAfterAScan) {
    const std::string timeline =
        RunLab(-1, std::string(VELOR_SOURCE_DIR) + "/lab/scenarios/switch-network.toml");
    // Order is the point here. NDIS_STATUS_MEDIA_CONNECT is listed twice, and the second must come
    // after the disconnect and the association with velor-wep, so the first connection cannot
    // stand in for it.
    ExpectInOrder(timeline, {
                                "airpci#1     NDIS_STATUS_MEDIA_CONNECT",
                                "airpci#1     query OID_802_11_SSID: NDIS_STATUS_SUCCESS",
                                "airpci#1       \"velor-lab\"",
                                "airpci#1     set OID_802_11_ADD_WEP \"0102030405\": "
                                "NDIS_STATUS_SUCCESS",
                                "airpci#1     set OID_802_11_WEP_STATUS 0: NDIS_STATUS_SUCCESS",
                                "airpci#1     NDIS_STATUS_MEDIA_DISCONNECT",
                                "airpci#1     set OID_802_11_SSID \"velor-wep\": "
                                "NDIS_STATUS_SUCCESS",
                                "ap velor-wep 02:56:4c:00:00:01 associated",
                                "airpci#1     NDIS_STATUS_MEDIA_CONNECT",
                                "airpci#1     query OID_802_11_BSSID: NDIS_STATUS_SUCCESS",
                                "airpci#1       02:00:00:00:01:0b",
                                "airpci#1     ping 10.78.0.1: echo reply 3",
                                "airpci#1     set OID_802_11_BSSID_LIST_SCAN: NDIS_STATUS_SUCCESS",
                                "airpci#1     query OID_802_11_BSSID_LIST: NDIS_STATUS_SUCCESS",
                                "airpci#1       2 networks",
                            });
    // Each network is looked for on its own over the whole timeline, so the order in which the
    // scan lists them does not matter.
    EXPECT_NE(timeline.find("\"velor-lab\" 02:00:00:00:01:06 channel 6 open"), std::string::npos)
        << timeline;
    EXPECT_NE(timeline.find("\"velor-wep\" 02:00:00:00:01:0b channel 11 privacy"),
              std::string::npos)
        << timeline;
    // Holds for the whole run: one ping without an answer anywhere fails the test, even if the
    // expected echo reply was found.
    EXPECT_EQ(timeline.find("no reply"), std::string::npos) << timeline;
}

}  // namespace
