// The chip operations the driver core uses to reach the chip. airpci implements them on the chip's
// registers, airusb as messages on its bulk pipes; the core calls them only through these.
#pragma once

#include <span>

#include "platform/ndis/ndis.h"

namespace core {

struct AdapterContext;

// Proceed code: a chained start-up or reset step acts only when handed this status.
constexpr NDIS_STATUS kProceed = NDIS_STATUS_RESET_START;  // 0x40010004

// Command block: in code, param0, param1, param2; out status, response 0, 1, 2.
struct CommandBlock {
    USHORT word[4];
};

// Chip operations take a trailing wait flag: synchronous, or (airusb) asynchronous returning
// pending.
struct ChipOperations {
    NDIS_STATUS(*IssueCommand)
    (AdapterContext* adapter, CommandBlock& block, ULONG timeout_ms, UCHAR wait);
    // buffer.size() is the buffer size; out_size becomes 2 x length + 2 once the record's header
    // was read, 6 when the buffer is smaller than 6 bytes, else 0.
    NDIS_STATUS(*ReadConfigRecord)
    (AdapterContext* adapter, USHORT record_id, std::span<UCHAR> buffer, USHORT* out_size,
     UCHAR wait);
    // record: length word, RecordId, data; its size is 2 x length + 2 bytes, at most record.size().
    NDIS_STATUS(*WriteConfigRecord)
    (AdapterContext* adapter, std::span<const UCHAR> record, UCHAR wait);
    BOOLEAN(*ReadFrameBuffer)
    (AdapterContext* adapter, USHORT fid, USHORT offset, std::span<UCHAR> destination, USHORT count,
     UCHAR wait);
    BOOLEAN(*WriteFrameBuffer)
    (AdapterContext* adapter, USHORT fid, USHORT offset, std::span<const UCHAR> source, UCHAR wait);
    // Chip address bit 31 selects the second address space.
    NDIS_STATUS(*ReadAuxMemory)
    (AdapterContext* adapter, std::span<USHORT> destination, ULONG address, UCHAR wait);
    NDIS_STATUS(*WriteAuxMemory)
    (AdapterContext* adapter, std::span<const USHORT> source, ULONG address, UCHAR wait);
    NDIS_STATUS (*SetAuxPort)(AdapterContext* adapter, BOOLEAN enable, UCHAR wait);
    NDIS_STATUS (*StartMacPort)(AdapterContext* adapter, NDIS_STATUS proceed, UCHAR wait);
    NDIS_STATUS (*StopMacPort)(AdapterContext* adapter, NDIS_STATUS proceed, UCHAR wait);
    NDIS_STATUS (*ReopenBus)(AdapterContext* adapter, NDIS_STATUS proceed, UCHAR wait);
    BOOLEAN (*IsChipUnavailable)(AdapterContext* adapter);
    // Gives a receive buffer that the receive path kept (a held reassembly) back to the bus's pool.
    void (*ReturnReceiveBuffer)(AdapterContext* adapter, UCHAR* frame);
    // The register snapshot for diagnostics (27 words); null where the bus has no registers.
    NDIS_STATUS (*SnapshotRegisters)(AdapterContext* adapter, std::span<USHORT, 27> words);
};

}  // namespace core
