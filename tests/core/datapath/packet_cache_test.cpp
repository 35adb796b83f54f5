// The per-packet size cache lives in the framework's two-pointer reserved area beside the queue
// link: sizes that fit are cached, larger ones are measured each time rather than cut short.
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

TEST(PacketCache, SizesThatFitAreCachedAndOthersMeasuredEachTime) {
    struct Case {
        ULONG buffers;
        ULONG length;
        bool cached;
    };
    const Case cases[] = {
        {1, 60, true},  {3, 500, true},  {1, 65535, true}, {1, 65536, false},
        {255, 0, true}, {256, 0, false}, {300, 0, false},  {2, 40000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.buffers << " x " << c.length);
        auto p = std::make_unique<Packet>(c.buffers, c.length);
        PNDIS_PACKET tail = nullptr;
        ULONG queued = 0;
        core::AppendPacket(&tail, &queued, &p->packet);  // a link in the area, as when queued
        const auto measure = [&] {
            UINT physical = 0, count = 0, total = 0;
            NdisQueryPacket(&p->packet, &physical, &count, nullptr, &total);
            return core::PacketSizes{total, count, physical};
        };
        const core::PacketSizes before = measure();
        const core::PacketSizes first = core::CachedPacketSizes(&p->packet);
        EXPECT_EQ(first.total_length, before.total_length);
        EXPECT_EQ(first.buffer_count, before.buffer_count);
        EXPECT_EQ(first.page_count, before.page_count);
        // The packet changes behind the cache: a cached answer stays, an uncached one follows.
        ++p->buffers[0].ByteCount;
        p->packet.Private.ValidCounts = FALSE;
        const core::PacketSizes want = c.cached ? before : measure();
        const core::PacketSizes second = core::CachedPacketSizes(&p->packet);
        EXPECT_EQ(second.total_length, want.total_length);
        EXPECT_EQ(second.buffer_count, want.buffer_count);
        EXPECT_EQ(second.page_count, want.page_count);
        EXPECT_EQ(core::TakePacket(&tail, &queued), &p->packet);
        EXPECT_EQ(queued, 0u);
    }
}

}  // namespace
