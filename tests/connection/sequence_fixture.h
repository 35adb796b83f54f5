// An airpci adapter started on the bench, whose chip operations are then replaced by the fake
// chip, so that a test runs one connection sequence at a time and sees every operation it makes.
#pragma once

#include <cstring>
#include <functional>
#include <string>

#include "core/bus_operations.h"
#include "core/connection/connection.h"
#include "tests/airpci/airpci_bench.h"
#include "tests/fixtures/fake_chip.h"

namespace conntest {

using testchip::ChipOp;
using testchip::FakeChip;
using testchip::OpKind;

// Two characters as the little-endian word a record carries them in.
constexpr USHORT Chars(char low, char high) {
    return static_cast<USHORT>(static_cast<UCHAR>(low) | static_cast<UCHAR>(high) << 8);
}

class SequenceTest : public bench::AirpciTest {
  protected:
    void SetUp() override { bench::AirpciTest::SetUp(); }
    void TearDown() override {
        if (ctx != nullptr) ctx->bus_ops = saved_ops;
        if (adapter != nullptr) host.Halt(adapter);
        bench::AirpciTest::TearDown();
    }

    // Starts the adapter (parameters set before take effect) and hands its chip to the fake. The
    // card has the fake's identity, so what the start derived from it matches the fake's records.
    core::AdapterContext* Begin() {
        sim::adapter::AdapterOptions o;
        o.chip.mac = {0x00, 0x60, 0x1D, 0x00, 0x00, 0x01};
        cards.push_back(std::make_unique<sim::adapter::Adapter>(machine, o));
        adapter = Start(*cards.back());
        ctx = Context(adapter);
        saved_ops = ctx->bus_ops;
        fake_ops = *saved_ops;
        fake_ops.chip = FakeChip::kBusOps.chip;
        ctx->bus_ops = &fake_ops;
        chip.guard_records = true;
        chip.LoadStationRecords();
        host.ClearRecords();
        return ctx;
    }

    // Runs a step function to its end; in asynchronous mode completes each operation and re-enters
    // with its status, checking on the way that a re-entry with pending changes nothing.
    NDIS_STATUS Drive(const std::function<NDIS_STATUS(NDIS_STATUS)>& step) {
        NDIS_STATUS s = step(core::kProceed);
        while (s == NDIS_STATUS_PENDING) {
            const ULONG marker = ctx->StepMarker;
            const ULONG sub_step = ctx->connection.sub_step;
            const std::size_t ops = chip.ops.size();
            EXPECT_EQ(step(NDIS_STATUS_PENDING), NDIS_STATUS_PENDING);
            EXPECT_EQ(ctx->StepMarker, marker);
            EXPECT_EQ(ctx->connection.sub_step, sub_step);
            EXPECT_EQ(chip.ops.size(), ops);
            if (!chip.Outstanding())
                return NDIS_STATUS_PENDING;  // pending without an operation: a fault
            s = step(chip.Complete());
        }
        EXPECT_FALSE(chip.Outstanding());
        return s;
    }

    NDIS_STATUS BringUp() {
        return Drive([&](NDIS_STATUS s) { return core::BringUpAdapter(ctx, s, TRUE); });
    }

    std::vector<std::vector<ULONG>> HardwareFailures() const {
        std::vector<std::vector<ULONG>> out;
        for (const auto& [code, values] : ErrorLog()) {
            if (code == NDIS_ERROR_CODE_HARDWARE_FAILURE) out.push_back(values);
        }
        return out;
    }
    std::vector<ULONG> MediaReports() const {
        std::vector<ULONG> out;
        for (const auto& r : host.RecordsOf(ndis::RecordKind::StatusIndication))
            out.push_back(r.status);
        return out;
    }

    FakeChip chip;
    ndis::Adapter* adapter = nullptr;
    core::AdapterContext* ctx = nullptr;
    // The adapter's own bus, with the fake in place of its chip operations.
    const core::BusOperations* saved_ops = nullptr;
    core::BusOperations fake_ops{};
};

// Both modes for every sequence test.
class ModeTest : public SequenceTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        SequenceTest::SetUp();
        chip.async = GetParam();
    }
};

}  // namespace conntest
