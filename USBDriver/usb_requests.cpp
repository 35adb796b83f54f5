// The request / response protocol of airusb: reserving and writing the one request message,
// matching its response (or parking it while its write is still in flight), waiting for it,
// abandoning it, and the dispatch of everything that arrives on the bulk IN pipe.
#include <cstring>

#include "USBDriver/airusb.h"
#include "platform/kernel/le_bytes.h"

namespace airusb {

namespace {

constexpr UINT kResponseWaitMs = 5000;
constexpr USHORT kTypeReply = 0x8000;
constexpr USHORT kReceivedFrameIgnored = 0x1000;

KIRQL Lock(UsbBusContext* bus) {
    return KfAcquireSpinLock(&bus->lock);
}
void Unlock(UsbBusContext* bus, KIRQL old) {
    KfReleaseSpinLock(&bus->lock, old);
}

void Resume(UsbBusContext* bus, USHORT type, BOOLEAN success, std::span<const UCHAR> data) {
    UsbAdapter* adapter = bus->adapter;
    if (adapter->paths.resume != nullptr) adapter->paths.resume(adapter, type, success, data);
}

// Whether a record read's answer names the record the read asked for.
bool RecordAsked(const UsbBusContext* bus, std::span<const UCHAR> message) {
    std::uint16_t record = 0;
    return le::Read16(message, 4, record) && record == bus->awaited_record;
}

}  // namespace

UCHAR* UsbReserveRequest(UsbBusContext* bus, USHORT response_low, ULONG length,
                         BOOLEAN synchronous) {
    const KIRQL old = Lock(bus);
    UCHAR* payload = nullptr;
    if (bus->open && !bus->pipe_failed && !bus->request_outstanding && !bus->request_queued &&
        bus->expected_response == 0 && bus->free_writes != nullptr && length <= bus->buffer_size) {
        UsbBuffer* buffer = bus->free_writes;
        bus->free_writes = buffer->link;
        payload = UsbPayloadOf(buffer);
        bus->request_buffer = payload;
        bus->request_length = length;
        bus->request_queued = 1;
        bus->expected_response = synchronous ? response_low : 0;
        bus->awaited_response = response_low;  // a read's record is taken when it is written
        // The previous request's answer must never pass for this one's.
        bus->completed_response = nullptr;
        bus->completed_length = 0;
    }
    Unlock(bus, old);
    return payload;
}

BOOLEAN UsbKickRequest(UsbBusContext* bus) {
    KIRQL old = Lock(bus);
    if (bus->in_receive_indication || bus->write_in_flight) {
        // A write that ends starts the pump again; an indication on the other processor has to
        // be told to.
        if (bus->in_receive_indication) bus->kick_refused = 1;
        Unlock(bus, old);
        return FALSE;
    }
    if (!bus->request_outstanding && bus->request_queued) {
        bus->request_outstanding = 1;
        bus->request_writing = 1;
        UCHAR* payload = bus->request_buffer;
        const ULONG length = bus->request_length;
        if (bus->awaited_response == (MsgReadRecordResponse & 0xFF))
            le::Read16(std::span<const UCHAR>(payload, length), 4, bus->awaited_record);
        Unlock(bus, old);
        if (UsbSubmitWrite(bus, payload, length)) return FALSE;  // frames wait for the next pass
        old = Lock(bus);
        bus->request_outstanding = 0;
        Unlock(bus, old);
        return TRUE;
    }
    Unlock(bus, old);
    return TRUE;
}

const UCHAR* UsbWaitResponse(UsbBusContext* bus, ULONG* length) {
    *length = 0;
    KIRQL old = Lock(bus);
    if (!bus->open) {
        bus->expected_response = 0;
        Unlock(bus, old);
        return nullptr;
    }
    NdisResetEvent(bus->response_event);
    if (!bus->request_queued && !bus->request_outstanding) {
        // Matched already, before the wait began.
        bus->expected_response = 0;
        const UCHAR* response = bus->completed_response;
        *length = response == nullptr ? 0 : bus->completed_length;
        Unlock(bus, old);
        return response;
    }
    Unlock(bus, old);
    const BOOLEAN signalled = NdisWaitEvent(bus->response_event, kResponseWaitMs);
    old = Lock(bus);
    bus->expected_response = 0;
    const UCHAR* response = nullptr;
    if (signalled && !bus->pipe_failed && bus->open) response = bus->completed_response;
    *length = response == nullptr ? 0 : bus->completed_length;
    if (response == nullptr && bus->request_queued && !bus->request_writing) {
        // Woken without an answer before its message went out (the pipe failed under it): the
        // request is withdrawn, or it would hold its buffer and block every later request.
        UsbBuffer* buffer = UsbBufferOf(bus->request_buffer);
        buffer->link = bus->free_writes;
        bus->free_writes = buffer;
        bus->request_queued = 0;
    }
    Unlock(bus, old);
    return response;
}

VOID UsbMatchResponse(UsbBusContext* bus, const UCHAR* response, ULONG length) {
    const std::span<const UCHAR> message(response, length);
    const USHORT type = le::Get16(message, 0);
    if (type < MsgCommandResponse || type > MsgReadMemoryResponse) return;
    const auto low = static_cast<USHORT>(type & 0xFF);
    KIRQL old = Lock(bus);
    if (!bus->request_outstanding || bus->awaited_response != low) {
        // Not the answer of the request under way: a late or repeated answer when none is
        // awaited, or one of another kind. The request waits on for its own.
        Unlock(bus, old);
        return;
    }
    // Another record than the one asked for answers the read, which fails on it.
    const bool asked = RecordAsked(bus, message);
    bus->awaited_response = 0;
    if (bus->expected_response == low) {
        // The response is in place before the request reads as finished.
        bus->completed_response = response;
        bus->completed_length = length;
        bus->request_outstanding = 0;
        Unlock(bus, old);
        NdisSetEvent(bus->response_event);
        return;
    }
    bus->request_outstanding = 0;
    Unlock(bus, old);
    // Nobody waits: an asynchronous request's answer goes to the sequence that sent it.
    BOOLEAN success = FALSE;
    std::span<const UCHAR> data;
    std::uint16_t word = 0;
    const bool has_word = le::Read16(message, 2, word);
    if (type == MsgReadRecordResponse) {
        success = has_word && word != 0 && asked;
        data = message.subspan(2);
    } else if (type == MsgReadMemoryResponse) {
        success = has_word && word != 0;
        data = length > 4 ? message.subspan(4) : std::span<const UCHAR>();
    } else {
        success = has_word && (word & kStatusFailureBits) == 0;
        data = message.subspan(length >= 2 ? 2 : length);
    }
    Resume(bus, type, success, data);
}

BOOLEAN UsbAbortRequest(UsbBusContext* bus) {
    const KIRQL old = Lock(bus);
    if (bus->request_queued && !bus->request_writing) {
        UsbBuffer* buffer = UsbBufferOf(bus->request_buffer);
        buffer->link = bus->free_writes;
        bus->free_writes = buffer;
        bus->request_queued = 0;
    }
    bus->request_outstanding = 0;
    bus->awaited_response = 0;
    bus->completed_response = nullptr;
    bus->parked_length = 0;
    const BOOLEAN result = !((bus->write_stop_requested && bus->write_in_flight) ||
                             (bus->read_stop_requested && bus->read_in_flight));
    const bool waiter = bus->expected_response != 0;
    Unlock(bus, old);
    if (waiter) {
        NdisSetEvent(bus->response_event);
    } else {
        Resume(bus, kAbortType, FALSE, {});
    }
    return result;
}

core::ReceiveBufferFate UsbDispatchMessage(UsbBusContext* bus, UCHAR* message, ULONG length) {
    constexpr core::ReceiveBufferFate kReuse = core::ReceiveBufferFate::kReturnNow;
    if (length <= 2 || length > bus->buffer_size) return kReuse;
    const std::span<const UCHAR> bytes(message, length);
    const USHORT type = le::Get16(bytes, 0);
    UsbAdapter* adapter = bus->adapter;
    if ((type & kTypeReply) == 0) {
        if ((type & kReceivedFrameIgnored) != 0) return kReuse;
        KIRQL old = Lock(bus);
        bus->in_receive_indication = 1;
        Unlock(bus, old);
        const core::ReceiveBufferFate fate = adapter->paths.receive != nullptr
                                                 ? adapter->paths.receive(adapter, message, length)
                                                 : kReuse;
        old = Lock(bus);
        bus->in_receive_indication = 0;
        const bool refused = bus->kick_refused != 0;
        bus->kick_refused = 0;
        Unlock(bus, old);
        // A send stopped by the indication is not left waiting for the next one.
        if (refused) NdisMSetTimer(&adapter->send_timer, 0);
        return fate;
    }
    if (type == MsgInfoFrame) {
        if (adapter->paths.information != nullptr)
            adapter->paths.information(adapter, bytes.subspan(2));
        return kReuse;
    }
    KIRQL old = Lock(bus);
    if (bus->parked_length != 0) {
        Unlock(bus, old);
        return kReuse;  // one response is held already; a second one is dropped
    }
    Unlock(bus, old);
    std::memcpy(bus->response_copy, message, length);
    old = Lock(bus);
    bus->parked_length = length;
    if (bus->request_writing) {
        // Its write has not completed: matched when it does.
        Unlock(bus, old);
        return kReuse;
    }
    bus->parked_length = 0;
    Unlock(bus, old);
    UsbMatchResponse(bus, bus->response_copy, length);
    NdisMSetTimer(&adapter->send_timer, 0);
    return kReuse;
}

}  // namespace airusb
