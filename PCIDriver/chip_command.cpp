// Commands and configuration records.
#include "PCIDriver/chip_access.h"
#include "PCIDriver/registers.h"
#include "platform/kernel/le_bytes.h"

namespace airpci {

using namespace core;

NDIS_STATUS IssueCommand(AdapterContext* adapter, CommandBlock& block, ULONG timeout_ms) {
    if (adapter->access_gate & kGateCommands) return NDIS_STATUS_FAILURE;
    BusContext* bus = BusOf(adapter);
    if (!(adapter->chip_state & kChipAwake)) WakeChip(adapter, TRUE);
    const ULONG polls = (timeout_ms < 10 ? 10 : timeout_ms) * 100;
    if (!PollRegister(bus, kRegCommand, polls, [](USHORT v) { return (v & kBusy) == 0; })) {
        return NDIS_STATUS_FAILURE;
    }
    // A command whose wait ended early (a time-out, an all-ones read) left its completion
    // unacknowledged, and the chip takes no new command before it is.
    WriteRegister(bus, kRegEventAck, kEventCommand);
    WriteRegister(bus, kRegParam0, block.word[1]);
    WriteRegister(bus, kRegParam1, block.word[2]);
    WriteRegister(bus, kRegParam2, block.word[3]);
    WriteRegister(bus, kRegCommand, block.word[0]);
    if (!PollRegister(bus, kRegEventStatus, polls,
                      [](USHORT v) { return (v & kEventCommand) != 0; })) {
        return NDIS_STATUS_FAILURE;
    }
    block.word[0] = ReadRegister(bus, kRegStatus);
    block.word[1] = ReadRegister(bus, kRegResp0);
    block.word[2] = ReadRegister(bus, kRegResp1);
    block.word[3] = ReadRegister(bus, kRegResp2);
    WriteRegister(bus, kRegEventAck, kEventCommand);
    if (block.word[0] & kStatusResultMask) return NDIS_STATUS_FAILURE;
    bus->chip_lost = 0;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS IssueCommandSimple(AdapterContext* adapter, USHORT code, ULONG timeout_ms,
                               USHORT* status_word) {
    return IssueCommandParam(adapter, code, 0, timeout_ms, status_word);
}

NDIS_STATUS IssueCommandParam(AdapterContext* adapter, USHORT code, USHORT param0, ULONG timeout_ms,
                              USHORT* status_word) {
    CommandBlock block{{code, param0, 0, 0}};
    const NDIS_STATUS status = IssueCommand(adapter, block, timeout_ms);
    if (status_word != nullptr) *status_word = block.word[0];
    return status;
}

NDIS_STATUS ReadConfigRecord(AdapterContext* adapter, USHORT record_id, std::span<UCHAR> buffer,
                             USHORT* out_size) {
    if (adapter->access_gate & kGateRecordReads) return NDIS_STATUS_FAILURE;
    *out_size = 0;
    if (buffer.size() < 6) {
        *out_size = 6;
        return NDIS_STATUS_FAILURE;
    }
    if (IssueCommandParam(adapter, kCmdReadRecord, record_id, 200, nullptr) !=
        NDIS_STATUS_SUCCESS) {
        return NDIS_STATUS_FAILURE;
    }
    UCHAR header[4];
    if (!ReadFrameBuffer(adapter, record_id, 0, header, 4)) return NDIS_STATUS_FAILURE;
    const USHORT length = le::Get16(header, 0);
    const USHORT id = le::Get16(header, 2);
    const USHORT size = static_cast<USHORT>(2u * length + 2u);
    if (id != record_id || length == 0) {
        *out_size = size;
        return NDIS_STATUS_FAILURE;
    }
    const ULONG capacity = buffer.size() > 0xFFFF ? 0xFFFF : static_cast<ULONG>(buffer.size());
    if (2u * length + 2u > capacity) {
        *out_size = size;  // the caller learns the size it needs
        return NDIS_STATUS_FAILURE;
    }
    buffer[0] = header[0];
    buffer[1] = header[1];
    buffer[2] = header[2];
    buffer[3] = header[3];
    const BOOLEAN read = ReadFrameBuffer(adapter, record_id, 4, buffer.subspan(4),
                                         static_cast<USHORT>(2u * length - 2u));
    *out_size = size;
    return read ? NDIS_STATUS_SUCCESS : NDIS_STATUS_FAILURE;
}

NDIS_STATUS WriteConfigRecord(AdapterContext* adapter, std::span<const UCHAR> record) {
    if (adapter->access_gate & kGateRecordWrites) return NDIS_STATUS_FAILURE;
    USHORT length = 0;
    USHORT record_id = 0;
    if (!le::Read16(record, 0, length) || !le::Read16(record, 2, record_id))
        return NDIS_STATUS_FAILURE;
    // Computed in 32 bits, so a length of 0xFFFF gives 131072 and does not wrap to 0 ahead of the
    // size check.
    const ULONG size = 2u * length + 2u;
    if (size > record.size()) return NDIS_STATUS_FAILURE;  // the record claims more than it holds
    // The buffer write comes before IssueCommand, whose own wake-up would be too late for it.
    if (!(adapter->chip_state & kChipAwake)) WakeChip(adapter, TRUE);
    if (!WriteFrameBuffer(adapter, record_id, 0, record.first(size))) return NDIS_STATUS_FAILURE;
    return IssueCommandParam(adapter, kCmdWriteRecord, record_id, 200, nullptr);
}

}  // namespace airpci
