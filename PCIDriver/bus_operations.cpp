// Everything airpci provides to the driver core, in one table: the chip operations on the chip's
// registers, the firmware steps, the transmit pump's hooks. Every chip operation completes
// before it returns, so the wait flag is not needed here.
#include "PCIDriver/airpci.h"
#include "PCIDriver/chip_access.h"
#include "PCIDriver/firmware_download.h"
#include "PCIDriver/registers.h"
#include "PCIDriver/transmit.h"
#include "core/datapath/send_queue.h"

namespace airpci {

namespace {

NDIS_STATUS Command(AdapterContext* a, CommandBlock& block, ULONG timeout, UCHAR) {
    return IssueCommand(a, block, timeout);
}
NDIS_STATUS ReadRecord(AdapterContext* a, USHORT id, std::span<UCHAR> buffer, USHORT* size, UCHAR) {
    return ReadConfigRecord(a, id, buffer, size);
}
NDIS_STATUS WriteRecord(AdapterContext* a, std::span<const UCHAR> record, UCHAR) {
    return WriteConfigRecord(a, record);
}
BOOLEAN ReadFrame(AdapterContext* a, USHORT fid, USHORT offset, std::span<UCHAR> d, USHORT count,
                  UCHAR) {
    return ReadFrameBuffer(a, fid, offset, d, count);
}
BOOLEAN WriteFrame(AdapterContext* a, USHORT fid, USHORT offset, std::span<const UCHAR> s, UCHAR) {
    return WriteFrameBuffer(a, fid, offset, s);
}
NDIS_STATUS ReadAux(AdapterContext* a, std::span<USHORT> d, ULONG address, UCHAR) {
    return ReadAuxMemory(a, d, address);
}
NDIS_STATUS WriteAux(AdapterContext* a, std::span<const USHORT> s, ULONG address, UCHAR) {
    return WriteAuxMemory(a, s, address);
}
NDIS_STATUS AuxPort(AdapterContext* a, BOOLEAN enable, UCHAR) {
    return SetAuxPort(a, enable);
}
NDIS_STATUS StartMac(AdapterContext* a, NDIS_STATUS proceed, UCHAR) {
    return StartMacPort(a, proceed);
}
NDIS_STATUS StopMac(AdapterContext* a, NDIS_STATUS proceed, UCHAR) {
    return StopMacPort(a, proceed);
}
NDIS_STATUS Reopen(AdapterContext* a, NDIS_STATUS proceed, UCHAR) {
    return ReopenBus(a, proceed);
}

void ReturnReceive(AdapterContext* a, UCHAR* frame) {
    ReturnRxBuffer(BusOf(a), frame);
}
NDIS_STATUS Snapshot(AdapterContext* a, std::span<USHORT, 27> words) {
    USHORT snapshot[kSnapshotWords] = {};
    const NDIS_STATUS status = SnapshotRegisters(a, snapshot);
    for (ULONG n = 0; n < kSnapshotWords; ++n) words[n] = snapshot[n];
    return status;
}

NDIS_STATUS PlainReset(AdapterContext* adapter) {
    ResetChipPlain(adapter);
    return NDIS_STATUS_SUCCESS;
}
BOOLEAN OnPci(AdapterContext* adapter) {
    return BusOf(adapter)->bus_type == kPciBusType ? TRUE : FALSE;
}

constexpr core::FirmwareBusSteps kFirmwareSteps = {PlainReset, ProbeMemoryVariant, OnPci,
                                                   DownloadImage};

bool PumpReady(AdapterContext* adapter) {
    return HasFreeTxBuffer(BusOf(adapter)) && adapter->datapath.send_count != 0 &&
           ReadyToTransmit(adapter);
}
}  // namespace

const core::BusOperations kBusOperations = {
    .chip = {Command, ReadRecord, WriteRecord, ReadFrame, WriteFrame, ReadAux, WriteAux, AuxPort,
             StartMac, StopMac, Reopen, IsChipUnavailable, ReturnReceive, Snapshot},
    .firmware = &kFirmwareSteps,
    .pump = {PumpReady, TransmitPlain, TransmitWep, TransmitWpa, core::CompletePacket},
    // Requests and receives complete in the call that carries them; the chip answers at once.
    .host_sleep = true,
};

}  // namespace airpci
