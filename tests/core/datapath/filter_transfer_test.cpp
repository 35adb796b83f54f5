// The packet filter's decisions and transfer-data from the last indication.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/datapath/receive.h"
#include "core/datapath/receive_descriptor.h"

namespace {

struct FilterCase {
    ULONG filter;
    UCHAR first_byte;  // destination: this byte, then the rest of the adapter's or a list address
    bool in_list;
    bool accepted;
};

TEST(PacketFilter, DecidesByDestinationClassAndFilterBits) {
    auto adapter = std::make_unique<core::AdapterContext>();
    const UCHAR own[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(adapter->connection.current_address, own, 6);
    const UCHAR group[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    std::memcpy(adapter->datapath.multicast[0], group, 6);
    adapter->datapath.multicast_count = 1;
    const FilterCase cases[] = {
        {0x01, 0x02, false, true},   // directed to us
        {0x01, 0x04, false, false},  // directed to another station
        {0x0B, 0x04, false, false},  // another station, every filter bit short of promiscuous
        {0x08, 0x02, false, false},  // directed, filter without directed
        {0x01, 0xFF, false, false},  // broadcast with directed only: rejected
        {0x08, 0xFF, false, true},  {0x02, 0x01, true, true},  // multicast in the list
        {0x02, 0x01, false, false},                            // multicast not in the list
        {0x04, 0x01, false, true},                             // all multicast
        {0x04, 0xFF, false, false},  // all multicast does not take broadcast
        {0x20, 0x03, false, true},   // promiscuous
    };
    for (const FilterCase& c : cases) {
        adapter->datapath.packet_filter = c.filter;
        UCHAR destination[6];
        std::memcpy(destination, c.first_byte == 0x02 ? own : group, 6);
        if (c.first_byte == 0xFF) std::memset(destination, 0xFF, 6);
        if (c.first_byte == 0x01 && !c.in_list) destination[5] = 0x77;
        if (c.first_byte == 0x03) destination[0] = 0x03;
        if (c.first_byte == 0x04) {
            std::memcpy(destination, own, 6);
            destination[5] = 0x56;  // differs from our address in its last byte only
        }
        EXPECT_EQ(core::AcceptByPacketFilter(adapter.get(), destination) != FALSE, c.accepted)
            << "filter " << c.filter << " first byte " << int(c.first_byte) << " in list "
            << c.in_list;
    }
    // A disconnected medium passes nothing, not even in promiscuous mode.
    adapter->media_disconnected = 1;
    adapter->datapath.packet_filter = 0x20;
    EXPECT_FALSE(core::AcceptByPacketFilter(adapter.get(), own));
}

// A protected frame sets the connection's encryption-seen flag, the one the queries answer from,
// even when the filter then drops it.
TEST(ReceivePath, AProtectedFrameSetsTheConnectionsEncryptionSeenFlag) {
    for (const int flags : {0x00, 0x40}) {
        auto adapter = std::make_unique<core::AdapterContext>();
        adapter->media_disconnected = 1;  // nothing is indicated
        std::vector<UCHAR> frame(core::kReceiveHeaderBytes + 20, 0);
        frame[core::rx::kFrameType] = 0x08;  // data
        frame[core::rx::kFrameFlags] = static_cast<UCHAR>(flags);
        frame[core::rx::kDataLength] = 20;
        core::ProcessReceivedFrame(adapter.get(), frame.data(), static_cast<ULONG>(frame.size()));
        EXPECT_EQ(adapter->connection.encryption_seen, flags != 0 ? 1 : 0);
        EXPECT_EQ(adapter->datapath.receive_discards, 1u);
    }
}

// With unencrypted frames excluded, the one plain data frame the driver takes is EAPOL before
// there is a pairwise key: it goes on to the packet filter (which a disconnected medium makes
// count it as a discard), every other one is refused before it, uncounted. Not excluded, every
// plain frame goes on.
TEST(ReceivePath, ExcludedUnencryptedFramesLetOnlyEapolThroughBeforeThePairwiseKey) {
    struct Case {
        const char* what;
        std::vector<UCHAR> body;
        bool pairwise_key;
        bool reaches_filter;
        UCHAR exclude = 1;
    };
    const std::vector<UCHAR> eapol{0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x88, 0x8E, 0x01, 0x03};
    std::vector<UCHAR> ip = eapol;
    ip[6] = 0x08;
    ip[7] = 0x00;
    std::vector<UCHAR> other_low = eapol;
    other_low[7] = 0x8F;
    std::vector<UCHAR> other_high = eapol;
    other_high[6] = 0x89;
    const Case cases[] = {
        {"EAPOL, no pairwise key", eapol, false, true},
        {"EAPOL, pairwise key installed", eapol, true, false},
        {"IPv4", ip, false, false},
        {"type 0x888F", other_low, false, false},
        {"type 0x898E", other_high, false, false},
        {"EAPOL cut to 7 bytes", {eapol.begin(), eapol.begin() + 7}, false, false},
        {"EAPOL, 8 bytes", {eapol.begin(), eapol.begin() + 8}, false, true},
        {"IPv4, unencrypted frames not excluded", ip, true, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto adapter = std::make_unique<core::AdapterContext>();
        adapter->media_disconnected = 1;
        adapter->params.DecryptInDriver = 1;
        adapter->params.exclude_unencrypted = k.exclude;
        if (k.pairwise_key) adapter->crypto.key_slots[core::kPairwiseSlot].key.KeyLength = 5;
        std::vector<UCHAR> frame(core::kReceiveHeaderBytes, 0);
        frame[core::rx::kFrameType] = 0x08;  // data
        frame[core::rx::kDataLength] = static_cast<UCHAR>(k.body.size());
        frame.insert(frame.end(), k.body.begin(), k.body.end());
        EXPECT_EQ(core::ProcessReceivedFrame(adapter.get(), frame.data(),
                                             static_cast<ULONG>(frame.size())),
                  core::ReceiveBufferFate::kReturnNow);
        EXPECT_EQ(adapter->datapath.receive_discards, k.reaches_filter ? 1u : 0u);
    }
}

class TransferData : public ::testing::Test {
  protected:
    void SetUp() override {
        adapter = std::make_unique<core::AdapterContext>();
        payload.resize(1500);
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<UCHAR>(i * 7);
        adapter->datapath.indicated_payload = payload.data();
        adapter->datapath.indicated_length = 1500;
        buffers[0] = {&buffers[1], first, 0, sizeof first};
        buffers[1] = {nullptr, second, 0, sizeof second};
        packet.Private.Head = &buffers[0];
        packet.Private.Tail = &buffers[1];
        packet.Private.Count = 2;
        packet.Private.TotalLength = sizeof first + sizeof second;
    }
    std::unique_ptr<core::AdapterContext> adapter;
    std::vector<UCHAR> payload;
    UCHAR first[30] = {};
    UCHAR second[200] = {};
    NDIS_BUFFER buffers[2] = {};
    NDIS_PACKET packet = {};
};

TEST_F(TransferData, CopiesAcrossThePacketsBuffersFromTheOffset) {
    UINT done = 0;
    EXPECT_EQ(core::TransferIndicated(adapter.get(), &packet, 10, 100, &done), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(done, 100u);
    EXPECT_EQ(std::memcmp(first, &payload[10], 30), 0);
    EXPECT_EQ(std::memcmp(second, &payload[40], 70), 0);
    EXPECT_EQ(second[70], 0);
}

TEST_F(TransferData, RefusesARangeBeyondThePayloadAndAcceptsAnEmptyTransfer) {
    UINT done = 99;
    EXPECT_EQ(core::TransferIndicated(adapter.get(), &packet, 1500, 10, &done),
              NDIS_STATUS_FAILURE);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(core::TransferIndicated(adapter.get(), &packet, 1495, 10, &done),
              NDIS_STATUS_FAILURE);
    EXPECT_EQ(core::TransferIndicated(adapter.get(), &packet, 0xFFFFFFF0u, 0x20, &done),
              NDIS_STATUS_FAILURE);
    // Offset and count whose sum wraps to a small number.
    EXPECT_EQ(core::TransferIndicated(adapter.get(), &packet, 10, 0xFFFFFFFFu, &done),
              NDIS_STATUS_FAILURE);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(first[0], 0);  // nothing was copied
    EXPECT_EQ(core::TransferIndicated(adapter.get(), &packet, 1500, 0, &done), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(done, 0u);
    // Once the indication has returned its buffer is gone: nothing is left to transfer.
    adapter->datapath.indicated_payload = nullptr;
    EXPECT_EQ(core::TransferIndicated(adapter.get(), &packet, 0, 10, &done), NDIS_STATUS_FAILURE);
}

}  // namespace
