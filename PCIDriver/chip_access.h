// The chip operations of airpci, on the chip's registers. All are synchronous busy waits with
// fixed poll counts; none sleeps, so all may run at dispatch level. The wait flag of the shared
// operation table is ignored here: every operation completes before it returns.
#pragma once

#include <span>

#include "PCIDriver/bus_context.h"
#include "core/chip_operations.h"

namespace airpci {

using core::AdapterContext;
using core::CommandBlock;

NDIS_STATUS IssueCommand(AdapterContext* adapter, CommandBlock& block, ULONG timeout_ms);
// Both fill the parameters they do not take with 0; `status_word` receives the status register.
NDIS_STATUS IssueCommandSimple(AdapterContext* adapter, USHORT code, ULONG timeout_ms,
                               USHORT* status_word);
NDIS_STATUS IssueCommandParam(AdapterContext* adapter, USHORT code, USHORT param0, ULONG timeout_ms,
                              USHORT* status_word);
NDIS_STATUS ReadConfigRecord(AdapterContext* adapter, USHORT record_id, std::span<UCHAR> buffer,
                             USHORT* out_size);
NDIS_STATUS WriteConfigRecord(AdapterContext* adapter, std::span<const UCHAR> record);
// Reads `count` bytes into destination; never writes past destination.size().
BOOLEAN ReadFrameBuffer(AdapterContext* adapter, USHORT fid, USHORT offset,
                        std::span<UCHAR> destination, USHORT count);
BOOLEAN WriteFrameBuffer(AdapterContext* adapter, USHORT fid, USHORT offset,
                         std::span<const UCHAR> source);
NDIS_STATUS ReadAuxMemory(AdapterContext* adapter, std::span<USHORT> destination, ULONG address);
NDIS_STATUS WriteAuxMemory(AdapterContext* adapter, std::span<const USHORT> source, ULONG address);
NDIS_STATUS SetAuxPort(AdapterContext* adapter, BOOLEAN enable);
BOOLEAN CheckAuxAccess(AdapterContext* adapter);

constexpr ULONG kSnapshotWords = 27;
NDIS_STATUS SnapshotRegisters(AdapterContext* adapter, USHORT (&snapshot)[kSnapshotWords]);

void WakeChip(AdapterContext* adapter, BOOLEAN wait);
void ResetChip(AdapterContext* adapter, UCHAR host_control);
void ResetChipPlain(AdapterContext* adapter);
NDIS_STATUS RefreshPowerState(AdapterContext* adapter);
void ArmSleepTimer(AdapterContext* adapter, UINT milliseconds);
// Clears the sleep-capable bit and cancels the sleep timer; TRUE when it was still queued.
BOOLEAN StopSleepTimer(AdapterContext* adapter);
VOID NTAPI SleepTimerCallback(PVOID, PVOID context, PVOID, PVOID);

NDIS_STATUS StopMacPort(AdapterContext* adapter, NDIS_STATUS proceed);
NDIS_STATUS StartMacPort(AdapterContext* adapter, NDIS_STATUS proceed);
NDIS_STATUS ReopenBus(AdapterContext* adapter, NDIS_STATUS proceed);
BOOLEAN IsChipUnavailable(AdapterContext* adapter);

// Pools: each list under its own spin lock; take from the head, return to the tail.
TxNode* TakeTxBuffer(BusContext* bus);
void ReturnTxBuffer(BusContext* bus, TxNode* node);
TxNode* TakeSpareNode(BusContext* bus);
void ReturnSpareNode(BusContext* bus, TxNode* node);
BOOLEAN HasFreeTxBuffer(BusContext* bus);
// The frame area of a host receive buffer, or null when the pool is empty.
UCHAR* TakeRxBuffer(BusContext* bus);
// Returns a buffer by the address of its frame area.
void ReturnRxBuffer(BusContext* bus, UCHAR* frame_area);
void FreeBusPools(BusContext* bus);

}  // namespace airpci
