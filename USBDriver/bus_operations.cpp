// Everything airusb provides to the driver core, in one table: the chip operations as messages on
// the bulk pipes, the transmit pump's hooks, and the hand-overs that defer request completions
// and receive indications to the completion timer (nothing may be reported from inside a USB
// completion).
#include "USBDriver/airusb.h"
#include "USBDriver/mac_port.h"
#include "USBDriver/receive.h"
#include "USBDriver/transmit.h"
#include "USBDriver/usb_chip_operations.h"

namespace airusb {

namespace {

// Frames go while the transport lets them: a queued request is written first.
bool PumpReady(core::AdapterContext* core) {
    UsbBusContext* bus = BusOf(core);
    return bus != nullptr && !bus->pipe_failed && UsbKickRequest(bus);
}

NDIS_STATUS PumpPlain(core::AdapterContext* core, PNDIS_PACKET packet) {
    return TransmitPlain(UsbAdapterOf(core), packet);
}
NDIS_STATUS PumpWep(core::AdapterContext* core, PNDIS_PACKET packet) {
    return TransmitWep(UsbAdapterOf(core), packet);
}
NDIS_STATUS PumpWpa(core::AdapterContext* core, PNDIS_PACKET packet) {
    return TransmitWpa(UsbAdapterOf(core), packet);
}

void PumpFinish(core::AdapterContext* core, PNDIS_PACKET packet, NDIS_STATUS status) {
    FinishPacket(UsbAdapterOf(core), packet, status);
}

}  // namespace

const core::BusOperations kBusOperations = {
    .chip = {IssueCommand, ReadConfigRecord, WriteConfigRecord,
             nullptr,  // no frame buffer reads: frames travel whole in messages
             nullptr,  // nor writes
             ReadAuxMemory, WriteAuxMemory, SetAuxPort, StartMacPort, StopMacPort, ReopenBus,
             IsChipUnavailable, ReturnReceiveBuffer, nullptr},  // no register snapshot
    // The adapter runs its own primary firmware: no download steps on this bus.
    .firmware = nullptr,
    .pump = {PumpReady, PumpPlain, PumpWep, PumpWpa, PumpFinish},
    .complete_later = CompleteRequestLater,
    .defer_indication = DeferIndication,
    .answers_later = true,
    .ndis51 = true,
};

}  // namespace airusb
