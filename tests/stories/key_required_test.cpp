// With protection required and the ciphers in the driver, a frame whose key is gone is not sent:
// it fails and is counted, and nothing of it reaches the air. Both drivers, WEP and TKIP, on the
// air of a WEP network whose access point bridges to a wired host.
#include <algorithm>

#include "core/requests/oids.h"
#include "lab/scenario/air_world.h"
#include "lab/scenario/scenario.h"
#include "platform/kernel/le_bytes.h"
#include "sim/air/ip_host.h"
#include "sim/crypto/wep.h"
#include "tests/fixtures/air_bench.h"
#include "tests/fixtures/either_driver.h"

namespace {

using sim::air::Bytes;
using sim::air::EthernetFrame;
using sim::air::MacAddress;

constexpr MacAddress kBssid{0x02, 0x00, 0x00, 0x00, 0x01, 0x0b};
const std::string kKey = "0102030405";

Bytes Pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13);
    return b;
}

// An NDIS_802_11_KEY request (header of 32 bytes, then the material).
Bytes KeyRequest(ULONG index, const Bytes& material, const MacAddress& bssid) {
    Bytes r(32 + material.size(), 0);
    le::Write32(r, 0, static_cast<ULONG>(r.size()));
    le::Write32(r, 4, index);
    le::Write32(r, 8, static_cast<ULONG>(material.size()));
    std::copy(bssid.begin(), bssid.end(), r.begin() + 12);
    std::copy(material.begin(), material.end(), r.begin() + 32);
    return r;
}

Bytes RemoveKeyRequest(ULONG index, const MacAddress& bssid) {
    Bytes r(14, 0);
    le::Write32(r, 0, 14);
    le::Write32(r, 4, index);
    std::copy(bssid.begin(), bssid.end(), r.begin() + 8);
    return r;
}

Bytes U32(ULONG v) {
    Bytes b(4);
    le::Write32(b, 0, v);
    return b;
}

class KeyRequired : public reqtest::EitherDriverTest {
  protected:
    // Joins the 40-bit WEP network with the driver doing the ciphers; a sniffer on its channel.
    void Join(const std::string& keys = kKey + kKey + kKey + kKey, std::uint32_t key_id = 1,
              const std::string& ap_keys = "\"" + kKey + "\"") {
        lab::ScenarioResult r = lab::LoadScenarioText(airbench::WepAp(ap_keys));
        ASSERT_TRUE(r.scenario.has_value()) << r.error;
        world = lab::BuildAir(machine, *r.scenario);
        sim::RadioListener& listener = Usb() ? usb_model->listener() : card->listener();
        radio = world->medium().Attach(kName, listener, 1);
        if (Usb()) {
            usb_model->AttachRadio(radio.get());
        } else {
            card->AttachRadio(radio.get());
        }
        SetString("SSID", "velor-wep");
        SetNumber("WepReq", 1);
        SetNumber("DefaultKeyId", key_id);  // counted from 1
        SetString("DefaultKeys", keys);
        StartAdapter();
        machine.RunFor(3 * vm::kSecond);
        ASSERT_EQ(ctx()->link_state, 1);
        ASSERT_NE(ctx()->params.EncryptInDriver, 0u);
        std::copy_n(ctx()->connection.current_address, 6, own.begin());
        ctx()->datapath.packet_filter = 0x0B;
        sniffer_port = world->medium().Attach("sniffer", sniffer, 11);
    }
    void TearDown() override {
        reqtest::EitherDriverTest::TearDown();
        EXPECT_EQ(host.FaultCount(), 0u);
    }
    ndis::SendTicket* Echo(std::uint16_t sequence) {
        const sim::air::IpIdentity self{own, airbench::kOwnIp};
        ndis::SendTicket* t =
            host.Send(adapter, {sim::air::BuildEthernet(sim::air::EchoRequest(
                                   self, airbench::kHostMac, airbench::kHostIp, 0x31, sequence,
                                   Pattern(48, static_cast<std::uint8_t>(sequence))))});
        machine.RunFor(vm::kSecond / 5);
        return t;
    }
    // Sends an EAPOL frame to the access point; the protected bit of what left, or -1.
    int Eapol() {
        sniffer.frames.clear();
        host.Send(adapter,
                  {sim::air::BuildEthernet(EthernetFrame{kBssid, own, 0x888E, Pattern(40, 2)})});
        machine.RunFor(vm::kSecond / 20);
        const std::vector<Bytes> sent = SentByCard();
        if (sent.size() != 1) return -1;
        if (sent[0][1] & 0x40) {
            EXPECT_EQ(sent[0][24 + 3], 0x20);  // pairwise key id, extended IV
        }
        return sent[0][1] & 0x40;
    }
    // Data frames the card put on the air since the sniffer was last cleared.
    std::vector<Bytes> SentByCard() const {
        std::vector<Bytes> out;
        for (const Bytes& f : sniffer.frames) {
            if (f.size() >= 24 && (f[0] & 0x0C) == 0x08 &&
                std::equal(own.begin(), own.end(), f.begin() + 10))
                out.push_back(f);
        }
        return out;
    }
    void Set(NDIS_OID oid, const Bytes& data) {
        ASSERT_EQ(host.Set(adapter, oid, data).status, NDIS_STATUS_SUCCESS) << std::hex << oid;
    }
    // The frame sent now fails, is counted, and nothing of it reaches the air.
    void ExpectRefused(std::uint16_t sequence) {
        sniffer.frames.clear();
        const ULONG discarded = ctx()->datapath.sends_discarded;
        ndis::SendTicket* t = Echo(sequence);
        ASSERT_TRUE(t->completed);
        EXPECT_EQ(t->status, NDIS_STATUS_FAILURE);
        EXPECT_EQ(ctx()->datapath.sends_discarded, discarded + 1);
        EXPECT_TRUE(SentByCard().empty());
    }

    std::unique_ptr<lab::AirWorld> world;
    std::unique_ptr<sim::RadioPort> radio;
    airbench::AirSniffer sniffer;
    std::unique_ptr<sim::RadioPort> sniffer_port;
    MacAddress own{};
};
VELOR_ON_BOTH_DRIVERS(KeyRequired);

TEST_P(KeyRequired, WithoutTheWepTransmitKeyNothingLeavesInClear) {
    // Only the transmit key's slot holds the network's key.
    Join("0a0b0c0d0e" + kKey + "0a0b0c0d0e" + "0a0b0c0d0e", 2, "\"0a0b0c0d0e\", \"" + kKey + "\"");
    ASSERT_EQ(ctx()->params.transmit_key_index & 3, 1u);
    sim::air::WiredHost* wired = world->FindWiredHost("host");
    Echo(1);
    ASSERT_EQ(wired->EchoReplies(), 1u);
    Set(OID_802_11_REMOVE_WEP, U32(ctx()->params.transmit_key_index & 3));
    ExpectRefused(2);
    ExpectRefused(3);
    EXPECT_EQ(wired->EchoReplies(), 1u);
}

// Packets an encrypting builder cannot make a frame of (empty, or larger than any frame) go
// nowhere and give their transmit buffer back: more of them than there are buffers still leave
// the next frame room to go.
TEST_P(KeyRequired, EncryptingBuildersKeepTheirBuffersForPacketsTheyDrop) {
    Join();
    Bytes huge(9565, 0x11);
    huge[12] = 0x08;
    huge[13] = 0x00;
    const ULONG buffers = ctx()->params.NumAllocTxBufs;
    for (ULONG n = 0; n < buffers + 2; ++n) {
        host.Send(adapter, {});
        host.Send(adapter, {huge});
        machine.RunFor(5 * vm::kMillisecond);
    }
    sniffer.frames.clear();
    Echo(1);
    EXPECT_EQ(world->FindWiredHost("host")->EchoReplies(), 1u);
}

TEST_P(KeyRequired, WithoutATkipKeyForTheFrameNothingLeavesInClear) {
    Join();
    const Bytes pairwise = Pattern(32, 0x50), group = Pattern(32, 0x90);
    Set(OID_802_11_WEP_STATUS, U32(4));  // TKIP
    // Before any key only EAPOL goes, and in plain form.
    ExpectRefused(8);
    EXPECT_EQ(Eapol(), 0x00);
    Set(OID_802_11_ADD_KEY, KeyRequest(0xC0000000, pairwise, kBssid));
    EXPECT_EQ(Eapol(), 0x40);  // under the pairwise key from now on
    Set(OID_802_11_ADD_KEY, KeyRequest(0x80000001, group, sim::air::kBroadcast));
    ASSERT_NE(ctx()->wpa_enabled, 0);

    // Under each key in turn the frame leaves protected, with the extended IV and its key id.
    const struct {
        const char* what;
        ULONG remove;  // REMOVE_KEY index before the send; 0xFFFFFFFF: none
        int key_id;    // -1: refused
    } steps[] = {
        {"pairwise", 0xFFFFFFFF, 0},
        {"group once the pairwise key is gone", 0x40000000, 1},
        {"none once the group key is gone", 1, -1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.remove != 0xFFFFFFFF)
            Set(OID_802_11_REMOVE_KEY, RemoveKeyRequest(step.remove, kBssid));
        if (step.key_id < 0) {
            ExpectRefused(9);
            continue;
        }
        sniffer.frames.clear();
        ndis::SendTicket* t = Echo(5);
        ASSERT_TRUE(t->completed);
        EXPECT_EQ(t->status, NDIS_STATUS_SUCCESS);
        const std::vector<Bytes> sent = SentByCard();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0][1] & 0x40, 0x40);
        EXPECT_EQ(sent[0][24 + 3], 0x20 | step.key_id << 6);
    }
}

}  // namespace
