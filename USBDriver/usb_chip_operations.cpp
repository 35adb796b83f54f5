// The chip operations of airusb: each is one request message and its response. With the wait
// flag 1 the caller waits for the response; otherwise the operation returns pending once the
// message is queued, and the response goes on to the waiting step sequence when it comes.
#include "USBDriver/usb_chip_operations.h"

#include <cstring>

#include "USBDriver/airusb.h"
#include "USBDriver/mac_port.h"
#include "platform/kernel/le_bytes.h"

namespace airusb {

namespace {

// Translates the core's chip operations into request messages for the adapter and decodes the
// answers. Each messaging operation checks its arguments, reserves the one request buffer, fills
// it with little-endian words and passes it to Send, which starts the send timer. A waiting caller
// then gets the response and parses it; any other caller gets NDIS_STATUS_PENDING, and the answer
// travels through UsbMatchResponse to the resume path instead. Argument checks come before the
// reservation because a reserved request blocks later ones until it is sent or withdrawn.
constexpr LONG kRequestCountdownMs = 100;
constexpr UCHAR kWait = 1;

// What sets one operation's message apart. The gate holds the access_gate bits that forbid it, and
// the length counts the whole message with its type word. response_low is the request type itself,
// since the answer differs only in the top bit: MsgReadRecord is 3, its answer 0x8003, and
// UsbMatchResponse compares the low byte 3.
struct Request {
    USHORT gate;
    USHORT response_low;
    ULONG length;
    LONG countdown_ms;
};

// Reserves the request and returns its payload, or null when the request is refused.
UCHAR* Reserve(core::AdapterContext* adapter, const Request& r, UCHAR wait) {
    UsbBusContext* bus = BusOf(adapter);
    // A closed gate refuses the request before the bus is touched. UsbReserveRequest may still
    // refuse it, for instance when the bus is closed, another request is under way or no write
    // buffer is free.
    if ((adapter->access_gate & r.gate) != 0 || bus == nullptr) return nullptr;
    return UsbReserveRequest(bus, r.response_low, r.length, wait == kWait ? TRUE : FALSE);
}

// Queues the filled message for the send scheduler; synchronous callers then wait for the
// response (null when none came).
const UCHAR* Send(core::AdapterContext* adapter, const Request& r, UCHAR wait, ULONG* length) {
    UsbAdapter* usb = UsbAdapterOf(adapter);
    usb->request_countdown = r.countdown_ms;
    NdisMSetTimer(&usb->send_timer, 0);
    *length = 0;
    if (wait != kWait) return nullptr;
    const UCHAR* response = UsbWaitResponse(BusOf(usb), length);
    usb->request_countdown = -1;
    return response;
}

bool StatusOk(std::span<const UCHAR> response, USHORT type) {
    // Only bits 8 to 14 of the status word mean failure: 0x0021 passes, 0x0100 does not. A message
    // too short to hold the word fails as well.
    std::uint16_t status = 0;
    return le::Get16(response, 0) == type && le::Read16(response, 2, status) &&
           (status & kStatusFailureBits) == 0;
}

}  // namespace

NDIS_STATUS IssueCommand(core::AdapterContext* adapter, core::CommandBlock& block, ULONG timeout_ms,
                         UCHAR wait) {
    // Ten bytes are the type word and the four command words at offsets 2, 4, 6 and 8. The
    // caller's timeout feeds only the countdown; the wait for the response has its own fixed limit
    // in UsbWaitResponse.
    const Request r{core::kGateCommands, MsgCommand, 10, static_cast<LONG>(timeout_ms)};
    UCHAR* payload = Reserve(adapter, r, wait);
    if (payload == nullptr) return NDIS_STATUS_FAILURE;
    const std::span<UCHAR> m(payload, r.length);
    le::Write16(m, 0, MsgCommand);
    for (int i = 0; i < 4; ++i) le::Write16(m, 2 + 2 * i, block.word[i]);
    ULONG length = 0;
    const UCHAR* response = Send(adapter, r, wait, &length);
    if (wait != kWait) return NDIS_STATUS_PENDING;
    const std::span<const UCHAR> answer(response, length);
    if (response == nullptr || length < 10 || le::Get16(answer, 0) != MsgCommandResponse)
        return NDIS_STATUS_FAILURE;
    // The response words replace the command words even when the status reports failure, so the
    // caller can inspect them. An unanswered or pending command leaves the block as it was.
    for (int i = 0; i < 4; ++i) block.word[i] = le::Get16(answer, 2 + 2 * i);
    return StatusOk(answer, MsgCommandResponse) ? NDIS_STATUS_SUCCESS : NDIS_STATUS_FAILURE;
}

NDIS_STATUS ReadConfigRecord(core::AdapterContext* adapter, USHORT record_id,
                             std::span<UCHAR> buffer, USHORT* out_size, UCHAR wait) {
    *out_size = 0;
    const Request r{core::kGateRecordReads, MsgReadRecord, 6, kRequestCountdownMs};
    UCHAR* payload = Reserve(adapter, r, wait);
    if (payload == nullptr) return NDIS_STATUS_FAILURE;
    const std::span<UCHAR> m(payload, r.length);
    le::Write16(m, 0, MsgReadRecord);
    le::Write16(m, 2, 2);
    le::Write16(m, 4, record_id);
    ULONG length = 0;
    const UCHAR* response = Send(adapter, r, wait, &length);
    if (wait != kWait) {
        *out_size = 2;
        return NDIS_STATUS_PENDING;
    }
    const std::span<const UCHAR> answer(response, length);
    std::uint16_t words = 0;
    if (response == nullptr || le::Get16(answer, 0) != MsgReadRecordResponse ||
        !le::Read16(answer, 2, words) || words == 0 || le::Get16(answer, 4) != record_id)
        return NDIS_STATUS_FAILURE;
    const ULONG record_bytes = 2u * words + 2u;
    if (record_bytes > buffer.size()) {
        *out_size = static_cast<USHORT>(record_bytes);  // the size the caller needs
        return NDIS_STATUS_FAILURE;
    }
    // A length word that claims more than the message carries fails the read.
    if (2 + record_bytes > length) return NDIS_STATUS_FAILURE;
    std::memcpy(buffer.data(), response + 2, record_bytes);
    *out_size = static_cast<USHORT>(record_bytes);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS WriteConfigRecord(core::AdapterContext* adapter, std::span<const UCHAR> record,
                              UCHAR wait) {
    std::uint16_t words = 0;
    if (!le::Read16(record, 0, words)) return NDIS_STATUS_FAILURE;
    // With a count of 3 the record is 8 bytes and the message 10. The upper limit of 2494 is the
    // 2496-byte buffer less the type word. Bytes of the span beyond the counted record are not
    // sent.
    const ULONG record_bytes = 2u * words + 2u;
    // A record that does not fit one message (or its own buffer) is refused unsent.
    if (words == 0 || record_bytes > record.size() || record_bytes > kMaxRecordWriteBytes)
        return NDIS_STATUS_FAILURE;
    const Request r{core::kGateRecordWrites, MsgWriteRecord, 2 + record_bytes, kRequestCountdownMs};
    UCHAR* payload = Reserve(adapter, r, wait);
    if (payload == nullptr) return NDIS_STATUS_FAILURE;
    le::Write16(std::span<UCHAR>(payload, r.length), 0, MsgWriteRecord);
    std::memcpy(payload + 2, record.data(), record_bytes);
    ULONG length = 0;
    const UCHAR* response = Send(adapter, r, wait, &length);
    if (wait != kWait) return NDIS_STATUS_PENDING;
    return response != nullptr && StatusOk({response, length}, MsgWriteRecordResponse)
               ? NDIS_STATUS_SUCCESS
               : NDIS_STATUS_FAILURE;
}

NDIS_STATUS ReadAuxMemory(core::AdapterContext* adapter, std::span<USHORT> destination,
                          ULONG address, UCHAR wait) {
    const ULONG n = 2 * static_cast<ULONG>(destination.size());
    if (n > kMaxMemoryReadBytes) return NDIS_STATUS_FAILURE;
    const Request r{core::kGateAuxReads, MsgReadMemory, 8, kRequestCountdownMs};
    UCHAR* payload = Reserve(adapter, r, wait);
    if (payload == nullptr) return NDIS_STATUS_FAILURE;
    const std::span<UCHAR> m(payload, r.length);
    le::Write16(m, 0, MsgReadMemory);
    le::Write16(m, 2, static_cast<USHORT>(n));
    le::Write32(m, 4, address);
    ULONG length = 0;
    const UCHAR* response = Send(adapter, r, wait, &length);
    if (wait != kWait) return NDIS_STATUS_PENDING;
    const std::span<const UCHAR> answer(response, length);
    // The answer must echo the exact byte count and really carry it: 16 words ask for 32 bytes and
    // need a message of at least 36. The destination is written only after these checks, so a
    // failed read leaves it unchanged.
    if (response == nullptr || le::Get16(answer, 0) != MsgReadMemoryResponse ||
        le::Get16(answer, 2) != n || length < 4 + n)
        return NDIS_STATUS_FAILURE;
    for (std::size_t i = 0; i < destination.size(); ++i)
        destination[i] = le::Get16(answer, 4 + 2 * i);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS WriteAuxMemory(core::AdapterContext* adapter, std::span<const USHORT> source,
                           ULONG address, UCHAR wait) {
    const ULONG n = 2 * static_cast<ULONG>(source.size());
    if (n > kMaxMemoryWriteBytes) return NDIS_STATUS_FAILURE;
    const Request r{core::kGateAuxWrites, MsgWriteMemory, 8 + n, kRequestCountdownMs};
    UCHAR* payload = Reserve(adapter, r, wait);
    if (payload == nullptr) return NDIS_STATUS_FAILURE;
    const std::span<UCHAR> m(payload, r.length);
    le::Write16(m, 0, MsgWriteMemory);
    // This length covers the address as well as the data, unlike the one in a read request: 16
    // words give 32 data bytes, a length of 36 and a message of 40 bytes.
    le::Write16(m, 2, static_cast<USHORT>(n + 4));
    le::Write32(m, 4, address);
    for (std::size_t i = 0; i < source.size(); ++i) le::Write16(m, 8 + 2 * i, source[i]);
    ULONG length = 0;
    const UCHAR* response = Send(adapter, r, wait, &length);
    if (wait != kWait) return NDIS_STATUS_PENDING;
    return response != nullptr && StatusOk({response, length}, MsgWriteMemoryResponse)
               ? NDIS_STATUS_SUCCESS
               : NDIS_STATUS_FAILURE;
}

// The adapter's own firmware moves memory words: there is no port to open.
NDIS_STATUS SetAuxPort(core::AdapterContext*, BOOLEAN, UCHAR) {
    return NDIS_STATUS_SUCCESS;
}

BOOLEAN IsChipUnavailable(core::AdapterContext* adapter) {
    const UsbBusContext* bus = BusOf(adapter);
    // A failed pipe is not a removed device: the hang check and a reset deal with it.
    return bus == nullptr || bus->device_gone ? TRUE : FALSE;
}

void ReturnReceiveBuffer(core::AdapterContext* adapter, UCHAR* frame) {
    // Gives back a read buffer that the receive path kept when it told UsbDispatchMessage not to
    // recycle it. Without a bus the call does nothing.
    if (UsbBusContext* bus = BusOf(adapter)) UsbReturnReadBuffer(bus, frame);
}

}  // namespace airusb
