#include "USBDriver/receive.h"

#include <span>

#include "core/datapath/receive.h"
#include "core/datapath/receive_decrypt.h"
#include "core/datapath/receive_descriptor.h"
#include "platform/kernel/le_bytes.h"

namespace airusb {

using namespace core;

namespace {

ReceiveRecord* TakeDeferred(UsbAdapter* adapter) {
    NdisAcquireSpinLock(&adapter->core.queue_lock);
    ListEntry* entry = RemoveHead(&adapter->deferred_receives);
    NdisReleaseSpinLock(&adapter->core.queue_lock);
    return entry == nullptr ? nullptr
                            : ContainingRecord<ReceiveRecord>(entry, offsetof(ReceiveRecord, link));
}

void PutBack(UsbAdapter* adapter, ReceiveRecord* record) {
    UCHAR* buffer = record->read_buffer;
    record->read_buffer = record->frame = nullptr;
    NdisAcquireSpinLock(&adapter->core.queue_lock);
    InsertTail(&adapter->free_receive_records, &record->link);
    NdisReleaseSpinLock(&adapter->core.queue_lock);
    if (BusOf(adapter) != nullptr) UsbReturnReadBuffer(BusOf(adapter), buffer);
}

}  // namespace

void InitializeReceiveRecords(UsbAdapter* adapter) {
    InitializeList(&adapter->deferred_receives);
    InitializeList(&adapter->free_receive_records);
    const USHORT count = adapter->core.params.NumAllocRxBufs < kMaxReadBuffers
                             ? adapter->core.params.NumAllocRxBufs
                             : kMaxReadBuffers;
    for (ReceiveRecord& record : std::span<ReceiveRecord>(adapter->receive_records).first(count))
        InsertTail(&adapter->free_receive_records, &record.link);
}

ReceiveBufferFate ReceiveMessage(UsbAdapter* adapter, UCHAR* message, ULONG length) {
    // The read buffer holds more body than a chip frame buffer: take the bodies airpci takes.
    if (length >= kReceiveHeaderBytes &&
        !ReceiveBodyTaken(le::Get16(std::span<const UCHAR>(message, length), rx::kDataLength)))
        return ReceiveBufferFate::kReturnNow;
    return ProcessReceivedFrame(&adapter->core, message, length);
}

ReceiveBufferFate DeferIndication(AdapterContext* core, UCHAR* buffer, UCHAR* frame, ULONG length) {
    UsbAdapter* adapter = UsbAdapterOf(core);
    NdisAcquireSpinLock(&core->queue_lock);
    ListEntry* entry = RemoveHead(&adapter->free_receive_records);
    if (entry != nullptr) {
        auto* record = ContainingRecord<ReceiveRecord>(entry, offsetof(ReceiveRecord, link));
        record->read_buffer = buffer;
        record->frame = frame;
        record->length = static_cast<USHORT>(length);
        InsertTail(&adapter->deferred_receives, &record->link);
    }
    NdisReleaseSpinLock(&core->queue_lock);
    if (entry == nullptr) {
        ++core->datapath.receive_discards;  // every record is taken: the frame is dropped
        return ReceiveBufferFate::kReturnNow;
    }
    NdisMSetTimer(&adapter->completion_timer, 0);
    return ReceiveBufferFate::kKept;
}

void IndicateDeferredReceives(UsbAdapter* adapter) {
    bool indicated = false;
    while (ReceiveRecord* record = TakeDeferred(adapter)) {
        indicated = true;
        UCHAR* buffer = record->read_buffer;
        const auto payload_at = static_cast<ULONG>(record->frame - buffer) + kEthernetHeaderBytesRx;
        const ULONG payload_length = record->length - kEthernetHeaderBytesRx;
        IndicateReceive(&adapter->core, std::span<UCHAR>(buffer, payload_at + payload_length),
                        record->frame, payload_at, payload_length, FALSE);
        PutBack(adapter, record);
    }
    // One completion for the whole batch.
    if (indicated)
        EthFilterDprIndicateReceiveComplete(NdisMiniportEthFilter(adapter->core.adapter_handle));
}

void DropDeferredReceives(UsbAdapter* adapter) {
    while (ReceiveRecord* record = TakeDeferred(adapter)) PutBack(adapter, record);
}

}  // namespace airusb
