// Requests as applications send them, through airgate's channel to the adapter's device, on both
// drivers: only the private codes reach the sets, and chip access gets the same answer on both.
#include <gtest/gtest.h>

#include "MacIoctl/airgate.h"
#include "core/private/private_oids.h"
#include "core/requests/oids.h"
#include "platform/win32/system.h"
#include "sim/adapter/chip/mac.h"
#include "tests/fixtures/either_driver.h"
#include "tests/fixtures/request_bytes.h"

namespace reqtest {
namespace {

using namespace core;

class ApplicationRoad : public EitherDriverTest {
  protected:
    void SetUp() override {
        device_name = "airdev1";
        EitherDriverTest::SetUp();
        StartAdapter();
        handle = MacOpen(device_name.c_str(), &flag);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        if (handle != INVALID_HANDLE_VALUE) MacClose(device_name.c_str(), flag, handle);
        EitherDriverTest::TearDown();
    }
    // One request; false when the driver refused it. `buffer` holds the answer afterwards.
    bool Ask(NDIS_OID code, Bytes& buffer, DWORD* bytes = nullptr) {
        DWORD returned = 0;
        const bool ok = MacIoctl(handle, code, buffer.empty() ? nullptr : buffer.data(),
                                 static_cast<DWORD>(buffer.size()), &returned);
        if (bytes != nullptr) *bytes = returned;
        return ok;
    }

    win32::System system{machine, win32::Platform::Win2000};
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::uint8_t flag = 0;
};
VELOR_ON_BOTH_DRIVERS(ApplicationRoad);

Bytes U16(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}
Bytes Transfer(std::uint32_t address, std::uint16_t count, Bytes data = {}) {
    return Cat(Cat(U32(address), U16(count)), data);
}

// Standard codes belong to the framework: sent by an application they are refused like an unknown
// code and change nothing, while the framework's own set of the same code still works and the
// private sets still reach the set handler.
TEST_P(ApplicationRoad, StandardSetsAreRefusedAndChangeNothing) {
    AdapterContext* a = ctx();
    Bytes unknown = U32(0);
    ASSERT_FALSE(Ask(0x00FF0000, unknown));
    const DWORD refused = GetLastError();
    const ULONG filter = a->datapath.packet_filter;
    const USHORT gate = a->access_gate;
    const ULONG link = a->link_state;
    const std::size_t indications = host.CountOf(ndis::RecordKind::StatusIndication);
    const auto mac = chip().mac().state();
    const struct {
        const char* name;
        NDIS_OID oid;
        Bytes data;
    } sets[] = {
        {"power off", OID_PNP_SET_POWER, U32(4)},
        {"power on", OID_PNP_SET_POWER, U32(1)},
        {"protocol options", OID_GEN_PROTOCOL_OPTIONS, U32(7)},
    };
    for (const auto& set : sets) {
        SCOPED_TRACE(set.name);
        Bytes buffer = set.data;
        DWORD bytes = 77;
        EXPECT_FALSE(Ask(set.oid, buffer, &bytes));
        EXPECT_EQ(GetLastError(), refused);
        EXPECT_EQ(bytes, 0u);
        EXPECT_EQ(buffer, set.data);
    }
    // A standard code the driver answers as a query only reads: a filter in the buffer is
    // replaced by the current one.
    Bytes promiscuous = U32(0x20);
    EXPECT_TRUE(Ask(OID_GEN_CURRENT_PACKET_FILTER, promiscuous));
    EXPECT_EQ(promiscuous, U32(filter));
    EXPECT_EQ(a->datapath.packet_filter, filter);
    EXPECT_EQ(a->access_gate, gate);
    EXPECT_EQ(a->link_state, link);
    EXPECT_EQ(chip().mac().state(), mac);
    EXPECT_EQ(host.CountOf(ndis::RecordKind::StatusIndication), indications);
    EXPECT_EQ(a->query_pending, 0);
    EXPECT_EQ(a->set_pending, 0);

    // The framework sets the filter itself; an application sets through the private codes.
    EXPECT_EQ(Set(OID_GEN_CURRENT_PACKET_FILTER, U32(0x0B)).status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(a->datapath.packet_filter, 0x0Bu);
    Bytes mode = {0};
    EXPECT_TRUE(Ask(OID_AIR_SET_NETWORK_MODE, mode));
    EXPECT_EQ(a->params.NetworkType, 0);
}

// What chip access an application asks for gets the same answer from both drivers: a record read
// into a buffer it exactly fits, memory transfers of no bytes, and refusals, before anything
// reaches the chip, of ids that are not records and of odd memory addresses.
TEST_P(ApplicationRoad, ChipAccessAnswersAlikeOnBothDrivers) {
    // The requests that reach the chip: record commands on airpci, messages on airusb.
    const auto sent = [&] {
        return Usb() ? usb_model->usb().OutMessages().size()
                     : chip().CommandsWritten(0x0021) + chip().CommandsWritten(0x0121);
    };
    const std::vector<std::uint16_t> identity = ChipRecord(0xFD20);
    ASSERT_EQ(identity.size(), 4u);  // 12 bytes with its length and id words
    Bytes record = {5, 0, 0x20, 0xFD};
    for (const std::uint16_t word : identity) record = Cat(record, U16(word));
    struct Case {
        const char* name;
        NDIS_OID oid;
        Bytes buffer;
        NDIS_STATUS status;
        ULONG bytes;  // written or read on success, needed otherwise
        bool reaches_chip;
        Bytes answer = {};  // the buffer afterwards, when it is not left as it was
    };
    const Case cases[] = {
        {"record that fits exactly", OID_AIR_CONFIG_RECORD,
         Bytes{0, 0, 0x20, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0}, NDIS_STATUS_SUCCESS, 12, true, record},
        {"record get that fits exactly", OID_AIR_GET_RECORD,
         Bytes{0, 0, 0x20, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0}, NDIS_STATUS_SUCCESS, 12, true, record},
        {"record a byte longer than the buffer", OID_AIR_CONFIG_RECORD,
         Bytes{0, 0, 0x20, 0xFD, 0, 0, 0, 0, 0, 0, 0}, NDIS_STATUS_BUFFER_TOO_SHORT, 12, true},
        {"lowest record, exactly its 6 bytes", OID_AIR_CONFIG_RECORD, Bytes{0, 0, 0x00, 0xFC, 0, 0},
         NDIS_STATUS_SUCCESS, 6, true, Bytes{2, 0, 0x00, 0xFC, 1, 0}},
        {"frame buffer id read", OID_AIR_CONFIG_RECORD, Bytes{0, 0, 0x00, 0x02, 0, 0},
         NDIS_STATUS_INVALID_DATA, 0, false},
        {"highest id that is no record", OID_AIR_GET_RECORD, Bytes{0, 0, 0xFF, 0xFB, 0, 0},
         NDIS_STATUS_INVALID_DATA, 0, false},
        {"frame buffer id write", OID_AIR_SET_RECORD, Bytes{2, 0, 0x00, 0x02, 1, 0},
         NDIS_STATUS_INVALID_DATA, 6, false},
        {"memory read at an odd address", OID_AIR_GET_MEMORY, Transfer(0x2001, 4, Bytes(4)),
         NDIS_STATUS_INVALID_DATA, 10, false},
        {"memory read of the second space at an odd address", OID_AIR_AUX_MEMORY,
         Transfer(0x80000101, 2, Bytes(2)), NDIS_STATUS_INVALID_DATA, 8, false},
        {"memory write at an odd address", OID_AIR_SET_MEMORY, Transfer(0x2001, 4, Bytes(4)),
         NDIS_STATUS_INVALID_DATA, 10, false},
        {"memory read of no bytes", OID_AIR_GET_MEMORY, Transfer(0x2000, 0), NDIS_STATUS_SUCCESS, 6,
         false},
        {"memory write of no bytes", OID_AIR_AUX_MEMORY_WRITE, Transfer(0x2000, 0),
         NDIS_STATUS_SUCCESS, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = sent();
        const ndis::RequestResult r = host.Query(adapter, c.oid, c.buffer);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.bytes_done, c.status == NDIS_STATUS_SUCCESS ? c.bytes : 0u);
        EXPECT_EQ(r.bytes_needed, c.bytes);
        EXPECT_EQ(sent() > before, c.reaches_chip);
        EXPECT_EQ(r.buffer, c.answer.empty() ? c.buffer : c.answer);
    }
    // The chip answers with another record exactly as long as the buffer: a failure, not a
    // size to ask again with.
    chip().faults().record_wrong_id[0xFD20] = 0xFD21;
    const ndis::RequestResult r =
        host.Query(adapter, OID_AIR_CONFIG_RECORD, Bytes{0, 0, 0x20, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(r.status, NDIS_STATUS_FAILURE);
    EXPECT_EQ(r.bytes_done, 0u);
    // With the record paths blocked a read fails before it reaches the chip.
    chip().faults().record_wrong_id.clear();
    ASSERT_EQ(host.Query(adapter, OID_AIR_BLOCK_ACCESS, Bytes{}).status, NDIS_STATUS_SUCCESS);
    const auto before = sent();
    EXPECT_EQ(
        host.Query(adapter, OID_AIR_CONFIG_RECORD, Bytes{0, 0, 0x20, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0})
            .status,
        NDIS_STATUS_FAILURE);
    EXPECT_EQ(sent(), before);
    ASSERT_EQ(host.Query(adapter, OID_AIR_UNBLOCK_ACCESS, Bytes{}).status, NDIS_STATUS_SUCCESS);
}

// A buffer that starts `offset` bytes past an 8-byte boundary, with guard bytes after it.
struct Placed {
    Placed(const Bytes& data, std::size_t offset) : storage(data.size() + 16, 0xEE) {
        bytes = storage.data();
        while (reinterpret_cast<std::uintptr_t>(bytes) % 8 != offset) ++bytes;
        std::copy(data.begin(), data.end(), bytes);
    }
    bool GuardIntact(std::size_t length) const {
        for (const std::uint8_t* at = bytes + length; at < storage.data() + storage.size(); ++at)
            if (*at != 0xEE) return false;
        return true;
    }
    Bytes storage;
    std::uint8_t* bytes;
};

// Requests an application could send to hurt the adapter: every private code with buffers of
// hostile lengths and contents, and blocks whose counts, lengths and addresses lie, each at
// several alignments. Whatever the answer, nothing outside the buffer is read or written (the
// sanitizers and the guard bytes), the framework sees no rule broken and the adapter model no
// access a chip would not expect.
TEST_P(ApplicationRoad, HostileRequestsStayInsideTheBufferAndHurtNothing) {
    // Through airgate, which copies a buffer that is not 4-byte aligned, and straight to the
    // device, as a program without airgate can: the driver then sees the buffer where it is.
    const auto send = [&](NDIS_OID code, const Bytes& data, std::size_t offset) {
        SCOPED_TRACE(testing::Message() << std::hex << code << std::dec << " " << data.size()
                                        << " bytes at +" << offset);
        Placed placed(data, offset);
        DWORD returned = 0;
        const bool ok = MacIoctl(handle, code, data.empty() ? nullptr : placed.bytes,
                                 static_cast<DWORD>(data.size()), &returned);
        // Without a buffer airgate lends the driver 4 bytes of its own.
        EXPECT_LE(returned, data.empty() ? 4u : data.size());
        EXPECT_TRUE(placed.GuardIntact(data.size()));
        Placed direct(data, offset);
        returned = 0;
        DWORD input = code;
        DeviceIoControl(handle, 0x00170002, &input, sizeof input,
                        data.empty() ? nullptr : direct.bytes, static_cast<DWORD>(data.size()),
                        &returned, nullptr);
        EXPECT_LE(returned, data.size());
        EXPECT_TRUE(direct.GuardIntact(data.size()));
        return ok;
    };
    std::vector<NDIS_OID> codes;
    for (const NDIS_OID base : {0xFF010180u, 0xFF020180u, 0xFF030000u}) {
        for (NDIS_OID n = 0; n < 0x30; ++n) codes.push_back(base + n);
    }
    for (const NDIS_OID extra : {0xFF020101u, 0xFF020102u, 0xFF030101u, 0xFF030211u,
                                 NDIS_OID{OID_PNP_SET_POWER}, NDIS_OID{OID_GEN_PROTOCOL_OPTIONS}})
        codes.push_back(extra);
    int answered = 0;
    for (const NDIS_OID oid : codes) {
        // Chip commands could reset or stop the chip; their own tests cover them.
        if (oid == OID_AIR_CHIP_COMMAND || oid == OID_AIR_SET_RADIO || oid == OID_AIR_RECONNECT)
            continue;
        for (const std::size_t length : {0u, 1u, 3u, 6u, 8u, 13u, 175u, 1025u, 4103u}) {
            for (const int fill : {0x00, 0xFF, 0x07}) {
                if (send(oid, Bytes(length, static_cast<std::uint8_t>(fill)), length % 4))
                    ++answered;
            }
        }
    }
    EXPECT_GT(answered, 150);  // the handlers were reached, not turned away

    // Blocks that lie, sent with the access paths and the aux port open, as an application that
    // means it would.
    Bytes none;
    ASSERT_TRUE(Ask(OID_AIR_UNBLOCK_ACCESS, none));
    ASSERT_TRUE(Ask(OID_AIR_AUX_PORT_ON, none));
    const auto padded = [](Bytes b, std::size_t size) {
        b.resize(size, 0);
        return b;
    };
    const Bytes lies[] = {
        // records: length words of 0, of all ones, past the buffer, ids at the edges
        padded({0xFF, 0xFF, 0x20, 0xFD}, 6),
        padded({0x00, 0x00, 0x00, 0xFC}, 6),
        padded({0x00, 0x00, 0xFF, 0xFF}, 6),
        padded({0xFB, 0x00, 0x83, 0xFC}, 504),
        padded({0xFC, 0x00, 0x83, 0xFC}, 504),
        // memory: counts past the buffer and the limit, the top of both spaces, odd counts
        Transfer(0x2000, 0xFFFF, Bytes(10)),
        Transfer(0x2000, 4090, Bytes(4090)),
        Transfer(0x2000, 2365, Bytes(2365)),
        Transfer(0x7FFFFE, 2, Bytes(2)),
        Transfer(0x8001FFFE, 2, Bytes(2)),
        Transfer(0xFFFFFFFE, 4, Bytes(4)),
        Transfer(0x2002, 3, Bytes(3)),
        // MIB items whose data lengths wrap or run past the buffer
        Cat(Cat(U32(0x01010109), U32(0)), U32(0xFFFFFFFF)),
        Cat(Cat(Cat(U32(0x01010109), U32(0)), U32(0xFFFFFFF4)), Bytes(4)),
        Cat(Cat(U32(0x01030102), U32(0)), U32(13)),
    };
    for (const Bytes& lie : lies) {
        for (const NDIS_OID oid : {OID_AIR_CONFIG_RECORD, OID_AIR_SET_RECORD, OID_AIR_AUX_MEMORY,
                                   OID_AIR_SET_MEMORY, OID_AIR_MIB, OID_AIR_SET_MIB}) {
            for (const std::size_t offset : {0u, 1u, 2u, 3u}) send(oid, lie, offset);
        }
    }
    ASSERT_TRUE(Ask(OID_AIR_AUX_PORT_OFF, none));
    EXPECT_EQ(host.FaultCount(), 0u);
}

}  // namespace
}  // namespace reqtest
