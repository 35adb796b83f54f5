// A running airpci adapter on a simulated PC Card, asked through the framework host as a protocol
// asks: queries and sets with their buffers, and the raw bytes of the answers.
#pragma once

#include <cstdint>
#include <vector>

#include "core/requests/oids.h"
#include "tests/airpci/airpci_bench.h"
#include "tests/requests/request_bytes.h"

namespace reqtest {

class RequestTest : public bench::AirpciTest {
  protected:
    // Starts a PC Card whose station firmware has `level` and whose chip allows the channels of
    // `channel_mask`.
    void StartAdapter(std::uint16_t level = 8, std::uint16_t channel_mask = 0x7FF) {
        sim::adapter::AdapterOptions o = CardOn(BusType::kPcCard);
        o.chip.station.level = level;
        o.chip.channel_mask = channel_mask;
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
