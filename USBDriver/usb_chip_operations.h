// The chip operations of airusb, each one request message on the bulk pipes and its response.
// With the wait flag 1 the caller waits for the response; otherwise the operation returns pending
// and the response goes on to the waiting step sequence when it comes.
#pragma once

#include <span>

#include "core/adapter_context.h"

namespace airusb {

NDIS_STATUS IssueCommand(core::AdapterContext* adapter, core::CommandBlock& block, ULONG timeout_ms,
                         UCHAR wait);
NDIS_STATUS ReadConfigRecord(core::AdapterContext* adapter, USHORT record_id,
                             std::span<UCHAR> buffer, USHORT* out_size, UCHAR wait);
NDIS_STATUS WriteConfigRecord(core::AdapterContext* adapter, std::span<const UCHAR> record,
                              UCHAR wait);
NDIS_STATUS ReadAuxMemory(core::AdapterContext* adapter, std::span<USHORT> destination,
                          ULONG address, UCHAR wait);
NDIS_STATUS WriteAuxMemory(core::AdapterContext* adapter, std::span<const USHORT> source,
                           ULONG address, UCHAR wait);
NDIS_STATUS SetAuxPort(core::AdapterContext* adapter, BOOLEAN enable, UCHAR wait);
BOOLEAN IsChipUnavailable(core::AdapterContext* adapter);
void ReturnReceiveBuffer(core::AdapterContext* adapter, UCHAR* frame);

}  // namespace airusb
