#include "PCIDriver/event_dispatch.h"

#include <span>

#include "PCIDriver/airpci.h"
#include "PCIDriver/chip_access.h"
#include "PCIDriver/registers.h"
#include "PCIDriver/transmit.h"
#include "core/connection/connection_fields.h"
#include "core/connection/link_status.h"
#include "core/datapath/receive.h"
#include "core/datapath/receive_descriptor.h"
#include "platform/kernel/le_bytes.h"

namespace airpci {

using namespace core;

namespace {

void Acknowledge(BusContext* bus, USHORT bits) {
    WriteRegister(bus, kRegEventAck, bits);
}

// The chip stopped answering on the buffer path: close every path to it until a reset.
void LoseChip(AdapterContext* adapter) {
    MarkCardLost(BusOf(adapter));
}

bool SleepCapable(AdapterContext* adapter) {
    NdisAcquireSpinLock(&adapter->adapter_lock);
    const bool capable = (adapter->chip_state & kChipSleepCapable) != 0;
    NdisReleaseSpinLock(&adapter->adapter_lock);
    return capable;
}

// kContinue reads the event status again, kStop leaves the loop with the result still TRUE, and
// kFail leaves it and makes DispatchEvents return FALSE.
enum class Next { kContinue, kStop, kFail };

Next ServeReceive(AdapterContext* adapter) {
    BusContext* bus = BusOf(adapter);
    UCHAR* frame = TakeRxBuffer(bus);
    if (frame == nullptr) {
        Acknowledge(bus, kEventReceive);  // the chip frees its buffer; the frame is lost
        ++bus->receive_shortfall;
        return Next::kStop;
    }
    const std::span<UCHAR> area(frame, kRxFrameAreaSize);
    const USHORT fid = ReadRegister(bus, kRegRxFid);
    if (!ReadFrameBuffer(adapter, fid, 0, area.first(kReceiveHeaderBytes), kReceiveHeaderBytes)) {
        Acknowledge(bus, kEventReceive);
        ReturnRxBuffer(bus, frame);
        LoseChip(adapter);
        return Next::kFail;
    }
    const USHORT status = le::Get16(area, rx::kStatus);
    const USHORT length = le::Get16(area, rx::kDataLength);
    if ((status & rx::kStatusBad) != 0 || !ReceiveBodyTaken(length)) {
        Acknowledge(bus, kEventReceive);
        ReturnRxBuffer(bus, frame);
        return Next::kContinue;
    }
    if (!ReadFrameBuffer(adapter, fid, kReceiveHeaderBytes, area.subspan(kReceiveHeaderBytes),
                         length)) {
        Acknowledge(bus, kEventReceive);
        ReturnRxBuffer(bus, frame);
        LoseChip(adapter);
        return Next::kFail;
    }
    Acknowledge(bus, kEventReceive);
    if (SleepCapable(adapter)) ArmSleepTimer(adapter, (area[rx::kAddress1] & 1) != 0 ? 5 : 95);
    const ULONG total = static_cast<ULONG>(length) + kReceiveHeaderBytes;
    if (ProcessReceivedFrame(adapter, frame, total) == ReceiveBufferFate::kReturnNow)
        ReturnRxBuffer(bus, frame);
    return Next::kContinue;
}

Next ServeAllocation(AdapterContext* adapter) {
    BusContext* bus = BusOf(adapter);
    TxNode* node = TakeSpareNode(bus);
    if (node == nullptr) {
        Acknowledge(bus, kEventAllocation);
        return Next::kStop;
    }
    // The FID is read before the acknowledgement, and the node joins the free transmit list only
    // once it carries that FID.
    node->fid = ReadRegister(bus, kRegAllocFid);
    ReturnTxBuffer(bus, node);
    Acknowledge(bus, kEventAllocation);
    return Next::kContinue;
}

Next ServeInformation(AdapterContext* adapter) {
    BusContext* bus = BusOf(adapter);
    UCHAR* buffer = TakeRxBuffer(bus);
    const USHORT fid = ReadRegister(bus, kRegInfoFid);
    if (buffer == nullptr) {
        Acknowledge(bus, kEventInformation);
        return Next::kStop;
    }
    const std::span<UCHAR> area(buffer, kRxFrameAreaSize);
    if (!ReadFrameBuffer(adapter, fid, 0, area.first(2), 2)) {
        Acknowledge(bus, kEventInformation);
        ReturnRxBuffer(bus, buffer);
        LoseChip(adapter);
        return Next::kFail;
    }
    // The first word counts the words after it: 5 gives 10 bytes, and a record of 12 with the
    // count itself. The product is kept in a ULONG, so 0xFFFF becomes 131070 and is refused below
    // before the cast to USHORT could cut it short.
    const ULONG bytes = 2u * le::Get16(area, 0);
    if (bytes > kFrameBufferSize) {
        Acknowledge(bus, kEventInformation);
        ReturnRxBuffer(bus, buffer);
        return Next::kFail;
    }
    if (!ReadFrameBuffer(adapter, fid, 2, area.subspan(2), static_cast<USHORT>(bytes))) {
        Acknowledge(bus, kEventInformation);
        ReturnRxBuffer(bus, buffer);
        LoseChip(adapter);
        return Next::kFail;
    }
    // The record is now in host memory, so the chip can have its buffer back before the handler
    // and the pump run.
    Acknowledge(bus, kEventInformation);
    HandleInformationRecord(adapter, area.first(bytes + 2));
    ReturnRxBuffer(bus, buffer);
    return Next::kContinue;
}

}  // namespace

void HandleInformationRecord(AdapterContext* adapter, std::span<const UCHAR> record) {
    RouteInformationRecord(adapter, record);
    RunTransmitPump(adapter, TRUE);
}

BOOLEAN DispatchEvents(AdapterContext* adapter) {
    BusContext* bus = BusOf(adapter);
    NdisAcquireSpinLock(&adapter->adapter_lock);
    // EnableInterruptHandler writes the interrupt mask only while this bit is set.
    adapter->chip_state = static_cast<UCHAR>(adapter->chip_state | kChipAwake);
    NdisReleaseSpinLock(&adapter->adapter_lock);
    BOOLEAN result = TRUE;
    bool transmit_work = false;
    for (;;) {
        const USHORT events = ReadRegister(bus, kRegEventStatus);
        if (events == 0) break;
        Next next = Next::kContinue;
        // The hang flag is what CheckForHangHandler returns, and NDIS answers a TRUE there with a
        // reset.
        if (events & kEventFatalMask) {
            Acknowledge(bus, kEventAll);
            adapter->hang_flag = 1;
            LoseChip(adapter);
            next = Next::kFail;
        } else if (events & kEventWake) {
            if (SleepCapable(adapter)) ArmSleepTimer(adapter, 5);
            Acknowledge(bus, kEventWake);
            transmit_work = true;
        } else if (events & kEventReceive) {
            next = ServeReceive(adapter);
        } else if (events & kEventAllocation) {
            next = ServeAllocation(adapter);
            if (next == Next::kContinue) transmit_work = true;
        } else if (events & kEventInformation) {
            next = ServeInformation(adapter);
        } else {
            break;  // only events nobody enabled: leave them
        }
        if (next == Next::kFail) result = FALSE;
        if (next != Next::kContinue) break;
        NdisStallExecution(10);
    }
    // This also runs when a later event stopped or failed the loop, so a transmit buffer gained
    // earlier is still used.
    if (transmit_work) RunTransmitPump(adapter, TRUE);
    return result;
}

}  // namespace airpci
