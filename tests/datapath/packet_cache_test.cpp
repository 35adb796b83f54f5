// The per-packet size cache lives in the framework's two-pointer reserved area: sizes too large
// for it are measured each time rather than cut short, and the queue link beside it survives.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/datapath/send_queue.h"

namespace {

struct Packet {
    NDIS_PACKET packet{};
    std::vector<UCHAR> data;
    std::vector<NDIS_BUFFER> buffers;
    // `count` buffers of `length` bytes each, over one block of memory.
    Packet(ULONG count, ULONG length) : data(std::size_t{count} * length + 1), buffers(count) {
        for (ULONG i = 0; i < count; ++i) {
            buffers[i] = NDIS_BUFFER{nullptr, data.data(), i * length, length};
            NdisChainBufferAtBack(&packet, &buffers[i]);
        }
    }
};

TEST(PacketCache, SizesAreExactWhetherTheyFitTheCacheOrNot) {
    struct Case {
        ULONG buffers;
        ULONG length;
    };
    for (const Case c : {Case{1, 60}, Case{3, 500}, Case{300, 0}, Case{2, 40000}, Case{256, 1}}) {
        SCOPED_TRACE(testing::Message() << c.buffers << " x " << c.length);
        auto p = std::make_unique<Packet>(c.buffers, c.length);
        UINT physical = 0, count = 0, total = 0;
        NdisQueryPacket(&p->packet, &physical, &count, nullptr, &total);
        PNDIS_PACKET tail = nullptr;
        ULONG queued = 0;
        core::AppendPacket(&tail, &queued, &p->packet);  // a link in the area, as when queued
        for (int round = 0; round < 2; ++round) {  // measured, then from the cache where it fits
            const core::PacketSizes sizes = core::CachedPacketSizes(&p->packet);
            EXPECT_EQ(sizes.total_length, total);
            EXPECT_EQ(sizes.buffer_count, count);
            EXPECT_EQ(sizes.page_count, physical);
        }
        EXPECT_EQ(core::TakePacket(&tail, &queued), &p->packet);
        EXPECT_EQ(queued, 0u);
    }
}

}  // namespace
