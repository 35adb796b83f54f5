// A running airpci adapter on a simulated PC Card, asked through the framework host as a protocol
// asks: queries and sets with their buffers, and the raw bytes of the answers.
#pragma once

#include <cstdint>
#include <vector>

#include "core/requests/oids.h"
#include "tests/airpci/airpci_bench.h"

namespace reqtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes U32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}
inline std::uint32_t Get32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
inline Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class RequestTest : public bench::AirpciTest {
  protected:
    // Starts a PC Card whose station firmware has `level`.
    void StartAdapter(std::uint16_t level = 8) {
        sim::adapter::AdapterOptions o = CardOn(BusType::kPcCard);
        o.chip.station.level = level;
        cards.push_back(std::make_unique<sim::adapter::Adapter>(machine, o));
        card = cards.back().get();
        adapter = Start(*card);
        ASSERT_TRUE(adapter->running);
    }
    void TearDown() override {
        if (adapter != nullptr && adapter->running) host.Halt(adapter);
        bench::AirpciTest::TearDown();
    }
    ndis::RequestResult Query(NDIS_OID oid, ULONG length) {
        return host.Query(adapter, oid, length);
    }
    ndis::RequestResult QueryWith(NDIS_OID oid, Bytes data) {
        return host.Query(adapter, oid, std::move(data));
    }
    ndis::RequestResult Set(NDIS_OID oid, Bytes data) {
        return host.Set(adapter, oid, std::move(data));
    }
    core::AdapterContext* ctx() { return Context(adapter); }

    sim::adapter::Adapter* card = nullptr;
    ndis::Adapter* adapter = nullptr;
};

}  // namespace reqtest
