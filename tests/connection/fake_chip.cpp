/*
 * Stands in for the chip beneath the connection code: file-local callbacks, gathered in a table of
 * chip operations, turn each call into a log entry and a status. The callbacks reach the test's
 * object through a static pointer, and their operations pass through Issue, which logs them and
 * decides the result. In asynchronous mode that result is held back until Complete hands it out,
 * and a read's data is filled in at that point too.
 */
#include "tests/connection/fake_chip.h"

#include <gtest/gtest.h>

#include "core/connection/connection.h"

namespace conntest {

// The callbacks receive only the adapter context, so this pointer is how they find the double. It
// must be set before an operation runs, and only one FakeChip can be live at a time.
FakeChip* FakeChip::current = nullptr;

FakeChip::FakeChip() {
    current = this;
}
FakeChip::~FakeChip() {
    current = nullptr;
}

// Words go out low byte first, so 0x6000, 0x001D, 0x0100 reads back as the bytes 00 60 1D 00 00
// 01.
void FakeChip::LoadStationRecords() {
    records[0xFD03] = {0, 0, 0, 0, 0x1234};
    records[0xFD01] = {0x0040, 0x0100, 0x0800};
    records[0xFD21] = {0, 0, 0, 0, 8};
    records[0xFD20] = {0x1F, 0x08, 0x01, 0x04};
    records[0xFFFE] = {0, 0x02};
    records[0xFD0A] = {0x4C56, 0x3030, 0x3030, 0x3030, 0x3030, 0x3130};  // "VL0000000001"
    records[0xFD11] = {1, 0x30};
    records[0xFD10] = {0x3FFF};
    records[0xFDC0] = {4};
    records[0xFC46] = {90};
    records[0xFC01] = {0x6000, 0x001D, 0x0100};  // 00:60:1D:00:00:01
    records[0xFD4F] = {1};
}

std::vector<USHORT> FakeChip::Written() const {
    std::vector<USHORT> ids;
    for (const ChipOp& op : ops) {
        if (op.kind == OpKind::kWrite) ids.push_back(op.id);
    }
    return ids;
}

// The result points into ops, so logging another operation or clearing the log can invalidate it.
const ChipOp* FakeChip::LastWrite(USHORT id) const {
    const ChipOp* found = nullptr;
    for (const ChipOp& op : ops) {
        if (op.kind == OpKind::kWrite && op.id == id) found = &op;
    }
    return found;
}

NDIS_STATUS FakeChip::DoRead(USHORT id, std::span<UCHAR> buffer, USHORT* out_size) {
    *out_size = 0;
    auto it = records.find(id);
    if (it == records.end()) return NDIS_STATUS_FAILURE;
    const std::vector<USHORT>& words = it->second;
    // Two header words precede the data, and the length word counts the id but not itself: one
    // data word gives length 2 and size 6. A buffer too small fails with a size of 0 rather than
    // receiving a truncated record.
    const std::size_t size = 4 + 2 * words.size();
    if (size > buffer.size()) return NDIS_STATUS_FAILURE;
    const auto length = static_cast<USHORT>(words.size() + 1);
    buffer[0] = static_cast<UCHAR>(length);
    buffer[1] = static_cast<UCHAR>(length >> 8);
    buffer[2] = static_cast<UCHAR>(id);
    buffer[3] = static_cast<UCHAR>(id >> 8);
    for (std::size_t n = 0; n < words.size(); ++n) {
        buffer[4 + 2 * n] = static_cast<UCHAR>(words[n]);
        buffer[5 + 2 * n] = static_cast<UCHAR>(words[n] >> 8);
    }
    *out_size = static_cast<USHORT>(size);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS FakeChip::Issue(core::AdapterContext* a, ChipOp op, NDIS_STATUS status) {
    op.marker = static_cast<USHORT>(a->StepMarker);
    op.sub_step = a->connection.sub_step;
    // The failures key is the id plus a tag for the kind, so 0x2FC01 fails a write of record
    // 0xFC01. Starting and stopping the MAC both use id 0 and so share 0x30000.
    const ULONG key = op.kind == OpKind::kCommand ? 0x10000u | op.id
                      : op.kind == OpKind::kWrite ? 0x20000u | op.id
                                                  : 0x30000u | op.id;
    if (auto f = failures.find(key); f != failures.end()) status = f->second;
    // Logged whatever the status, so failed operations appear in ops too.
    ops.push_back(op);
    if (!async) return status;
    outstanding_ = true;
    outstanding_status_ = status;
    return NDIS_STATUS_PENDING;
}

NDIS_STATUS FakeChip::Complete() {
    EXPECT_TRUE(outstanding_);
    outstanding_ = false;
    if (deliver_read_) {
        deliver_read_ = false;
        const NDIS_STATUS read = DoRead(read_id_, read_buffer_, read_size_);
        // A failure already chosen by Issue wins over the read's own result.
        if (outstanding_status_ == NDIS_STATUS_SUCCESS) outstanding_status_ = read;
    }
    return outstanding_status_;
}

namespace {

FakeChip& F() {
    return *FakeChip::current;
}

NDIS_STATUS Command(core::AdapterContext* a, core::CommandBlock& block, ULONG timeout_ms, UCHAR) {
    ChipOp op{
        OpKind::kCommand, block.word[0], {block.word[1], block.word[2], block.word[3]}, timeout_ms};
    return F().Issue(a, op, NDIS_STATUS_SUCCESS);
}

NDIS_STATUS Read(core::AdapterContext* a, USHORT id, std::span<UCHAR> buffer, USHORT* out_size,
                 UCHAR) {
    FakeChip& f = F();
    if (f.async) {
        // The caller's buffer and size pointer must stay valid until Complete, which writes
        // through them.
        f.read_id_ = id;
        f.read_buffer_ = buffer;
        f.read_size_ = out_size;
        f.deliver_read_ = true;
        return f.Issue(a, ChipOp{OpKind::kRead, id, {}}, NDIS_STATUS_SUCCESS);
    }
    const NDIS_STATUS s = f.DoRead(id, buffer, out_size);
    return f.Issue(a, ChipOp{OpKind::kRead, id, {}}, s);
}

NDIS_STATUS Write(core::AdapterContext* a, std::span<const UCHAR> record, UCHAR) {
    EXPECT_GE(record.size(), 4u);
    const USHORT length = static_cast<USHORT>(record[0] | record[1] << 8);
    const USHORT id = static_cast<USHORT>(record[2] | record[3] << 8);
    EXPECT_EQ(record.size(), 2u * length + 2u) << std::hex << id;
    ChipOp op{OpKind::kWrite, id, {}};
    for (std::size_t at = 4; at + 1 < record.size(); at += 2) {
        op.words.push_back(static_cast<USHORT>(record[at] | record[at + 1] << 8));
    }
    return F().Issue(a, op, NDIS_STATUS_SUCCESS);
}

// Called again with the completion status after a pending operation: kProceed issues it, while a
// final status skips to the done marker and is returned unchanged.
NDIS_STATUS MacPort(core::AdapterContext* a, NDIS_STATUS proceed, OpKind kind, USHORT done) {
    FakeChip& f = F();
    if (proceed == NDIS_STATUS_PENDING) return proceed;
    if (proceed == core::kProceed) {
        // Set before Issue, which copies the marker into the log entry.
        a->StepMarker = kind == OpKind::kStartMac ? core::kMarkStartMac : core::kMarkStopMac;
        const NDIS_STATUS s =
            f.Issue(a, ChipOp{kind, 0, {}}, kind == OpKind::kStartMac ? f.start_mac_result : 0);
        if (s == NDIS_STATUS_PENDING) return s;
        proceed = s;
    }
    a->StepMarker = done;
    return proceed;
}

NDIS_STATUS StartMac(core::AdapterContext* a, NDIS_STATUS proceed, UCHAR) {
    return MacPort(a, proceed, OpKind::kStartMac, core::kMarkStartMacDone);
}
NDIS_STATUS StopMac(core::AdapterContext* a, NDIS_STATUS proceed, UCHAR) {
    return MacPort(a, proceed, OpKind::kStopMac, core::kMarkStopMacDone);
}

}  // namespace

// Entries are matched by position; the null ones have no implementation here and must not be
// called.
const core::ChipOperations FakeChip::kOps = {
    Command, Read,     Write,   nullptr, nullptr, nullptr, nullptr,
    nullptr, StartMac, StopMac, nullptr, nullptr, nullptr,
};

}  // namespace conntest
