// A test double of the chip operations: answers record reads from a table, records every write
// and command with the StepMarker and sub-step it was issued under, fails chosen operations, and
// in asynchronous mode returns pending and completes an operation only when the test says so
// (as airusb's transport does).
#pragma once

#include <map>
#include <span>
#include <vector>

#include "core/adapter_context.h"

namespace conntest {

enum class OpKind { kCommand, kWrite, kRead, kStartMac, kStopMac };

struct ChipOp {
    OpKind kind;
    USHORT id;                  // command code or record id
    std::vector<USHORT> words;  // record data words written; command parameters
    ULONG timeout_ms = 0;
    USHORT marker = 0;   // StepMarker when issued
    ULONG sub_step = 0;  // connection.sub_step when issued
    bool operator==(const ChipOp&) const = default;
};

class FakeChip {
  public:
    FakeChip();
    ~FakeChip();

    // Station records a running chip answers (firmware level 8, privacy capable, address, ...).
    void LoadStationRecords();

    std::map<USHORT, std::vector<USHORT>> records;  // record id -> data words
    std::map<ULONG, NDIS_STATUS> failures;  // sub-step value -> status the operation returns
    NDIS_STATUS start_mac_result = NDIS_STATUS_SUCCESS;
    bool async = false;
    std::vector<ChipOp> ops;

    // Completes the outstanding operation (asynchronous mode) and returns its status.
    NDIS_STATUS Complete();
    bool Outstanding() const { return outstanding_; }

    // Record ids written, in order.
    std::vector<USHORT> Written() const;
    const ChipOp* LastWrite(USHORT id) const;

    static const core::ChipOperations kOps;
    static FakeChip* current;

    // Operation bodies; public for the table.
    NDIS_STATUS Issue(core::AdapterContext* a, ChipOp op, NDIS_STATUS status);
    NDIS_STATUS DoRead(USHORT id, std::span<UCHAR> buffer, USHORT* out_size);

    bool outstanding_ = false;
    NDIS_STATUS outstanding_status_ = 0;
    // Read to deliver at completion.
    USHORT read_id_ = 0;
    std::span<UCHAR> read_buffer_;
    USHORT* read_size_ = nullptr;
    bool deliver_read_ = false;
};

}  // namespace conntest
