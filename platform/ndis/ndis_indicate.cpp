// The error log, status and receive indications, and the completions of pended work.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "platform/ndis/service_support.h"

using namespace ndis;

namespace {

// Takes the calls a miniport makes upward and turns them into records, timeline entries and
// adapter state on the host. Received data comes in through NdisMEthIndicateReceive, which
// rebuilds the frame and may call back into the driver for its bytes. Send, query, set and reset
// completions must match work still counted as pending, or they are reported as faults; the
// exception is a query or set completed from another context while its handler is still running.
// Query, set and reset completions clear their pending flag before calling KickDeviceRequests.
std::string FormatValues(const std::vector<ULONG>& values) {
    std::string out;
    // Values below 10 print in decimal and the rest in hex, each with a leading space: 3 and 16
    // give " 3 0x10".
    for (ULONG v : values) out += v < 10 ? vm::Printf(" %u", v) : vm::Printf(" 0x%X", v);
    return out;
}

}  // namespace

VOID NdisWriteErrorLogEntry(NDIS_HANDLE NdisAdapterHandle, NDIS_ERROR_CODE ErrorCode,
                            ULONG NumberOfErrorValues, ...) {
    Adapter* adapter = Host().FindAdapter(NdisAdapterHandle);
    std::vector<ULONG> values;
    va_list args;
    va_start(args, NumberOfErrorValues);
    // The count is the sole guide to how many arguments exist, so the caller must pass exactly
    // that many, each of ULONG size.
    for (ULONG i = 0; i < NumberOfErrorValues; ++i) values.push_back(va_arg(args, ULONG));
    va_end(args);
    // The values are formatted here first because the next call moves the vector away.
    Host().Timeline(adapter, std::string(NdisErrorCodeName(ErrorCode)) + FormatValues(values));
    Host().AddRecord(RecordKind::ErrorLog, adapter, ErrorCode, std::move(values));
}

VOID NdisMIndicateStatus(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS GeneralStatus,
                         PVOID StatusBuffer, UINT StatusBufferSize) {
    vm::Explorer::Point("status indication");
    Adapter* adapter = AdapterOf(MiniportAdapterHandle, "NdisMIndicateStatus");
    // Neither this fault nor the next is followed by a return, so a faulty status indication still
    // reaches the timeline and the records.
    if (adapter != nullptr && StatusBuffer == nullptr && StatusBufferSize != 0)
        Host().Fault(adapter, "status indicated with a size but no buffer",
                     vm::FaultKind::kIndication);
    // Protocols are bound to a running adapter only: from a halted one there is nobody to tell.
    if (adapter != nullptr && adapter->halted)
        Host().Fault(adapter, std::string(NdisStatusName(GeneralStatus)) + " indicated after Halt",
                     vm::FaultKind::kIndication);
    // The record gets its own copy of the bytes, so it does not depend on the miniport's buffer
    // after the call. A null buffer leaves the copy empty, whatever the size says.
    std::vector<std::uint8_t> data;
    if (StatusBuffer != nullptr && StatusBufferSize != 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(StatusBuffer);
        data.assign(bytes, bytes + StatusBufferSize);
    }
    Host().Timeline(adapter, NdisStatusName(GeneralStatus));
    Host().AddRecord(RecordKind::StatusIndication, adapter, GeneralStatus, {}, std::move(data));
}

VOID NdisMIndicateStatusComplete(NDIS_HANDLE MiniportAdapterHandle) {
    Host().AddRecord(RecordKind::StatusComplete,
                     AdapterOf(MiniportAdapterHandle, "NdisMIndicateStatusComplete"), 0);
}

VOID NdisMEthIndicateReceive(NDIS_HANDLE MiniportAdapterHandle, NDIS_HANDLE MiniportReceiveContext,
                             PVOID HeaderBuffer, UINT HeaderBufferSize, PVOID LookaheadBuffer,
                             UINT LookaheadBufferSize, UINT PacketSize) {
    Adapter* adapter = AdapterOf(MiniportAdapterHandle, "NdisMEthIndicateReceive");
    if (adapter == nullptr) return;
    if (adapter->halted) {
        Host().Fault(adapter, "receive indicated after Halt", vm::FaultKind::kIndication);
        return;
    }
    // The flag is set just around TransferDataHandler below, so this catches a driver that
    // indicates another frame from within that handler.
    if (adapter->indicating) {
        Host().Fault(adapter, "receive indicated from inside a receive indication",
                     vm::FaultKind::kIndication);
        return;
    }
    ReceivedFrame frame;
    frame.time = Host().machine().Now();
    const auto* header = static_cast<const std::uint8_t*>(HeaderBuffer);
    const auto* lookahead = static_cast<const std::uint8_t*>(LookaheadBuffer);
    frame.bytes.assign(header, header + HeaderBufferSize);
    // PacketSize counts the bytes after the header and caps what is taken from the lookahead: a
    // 64-byte lookahead for a 50-byte packet yields 50 bytes, and the surplus is ignored.
    const UINT in_lookahead = std::min(LookaheadBufferSize, PacketSize);
    if (PacketSize <= LookaheadBufferSize) {
        frame.bytes.insert(frame.bytes.end(), lookahead, lookahead + in_lookahead);
    } else {
        // The lookahead does not hold the whole frame: the protocol asks for all of it.
        adapter->indicating = true;
        std::vector<std::uint8_t> data(PacketSize);
        // Buffer, packet and data are all locals of this branch. The driver may use them during
        // the handler call and no longer, which is why a pending transfer cannot be accepted
        // below.
        NDIS_BUFFER buffer{nullptr, data.data(), 0, PacketSize};
        NDIS_PACKET packet{};
        NdisChainBufferAtBack(&packet, &buffer);
        UINT transferred = 0;
        // The transfer starts at offset 0 and asks for PacketSize bytes, so the part already in
        // the lookahead is fetched again and the lookahead itself goes unused. The receive context
        // goes back to the miniport as it came.
        const NDIS_STATUS status = adapter->driver->characteristics.TransferDataHandler(
            &packet, &transferred, adapter->miniport_context, MiniportReceiveContext, 0,
            PacketSize);
        // Cleared before the status is looked at, so that each of the early returns below leaves
        // the adapter able to indicate again.
        adapter->indicating = false;
        if (status == NDIS_STATUS_PENDING) {
            Host().Fault(
                adapter,
                "TransferData pended (this framework host expects it to complete at once)");
            return;
        }
        // A failed transfer leaves a record with its status and byte count, but no frame and no
        // ReceiveIndication record.
        if (status != NDIS_STATUS_SUCCESS) {
            Host().AddRecord(RecordKind::TransferDataComplete, adapter, status, {transferred});
            return;
        }
        // Without the clamp, the insert below would read past the end of data, which holds
        // PacketSize bytes.
        if (transferred > PacketSize) {
            Host().Fault(adapter, "TransferData reported more bytes than asked for");
            transferred = PacketSize;
        }
        frame.bytes.insert(frame.bytes.end(), data.begin(), data.begin() + transferred);
        frame.transferred = true;
    }
    // The record keeps the indicated size even when the transfer was short: with a 14-byte header,
    // a PacketSize of 1500 and 1000 bytes transferred, it says 14 and 1500 while the frame holds
    // 1014 bytes.
    Host().AddRecord(RecordKind::ReceiveIndication, adapter, 0, {HeaderBufferSize, PacketSize});
    adapter->frames.push_back(std::move(frame));
}

VOID NdisMEthIndicateReceiveComplete(NDIS_HANDLE MiniportAdapterHandle) {
    Host().AddRecord(RecordKind::ReceiveComplete,
                     AdapterOf(MiniportAdapterHandle, "NdisMEthIndicateReceiveComplete"), 0);
}

// A miniport's filter handle is its adapter handle here: the framework host is the filter.
PETH_FILTER NdisMiniportEthFilter(NDIS_HANDLE MiniportAdapterHandle) {
    return static_cast<PETH_FILTER>(MiniportAdapterHandle);
}

// Joins the same receive path as a direct indication, so the checks for Halt and nesting apply
// here too. The unnamed argument is ignored.
VOID EthFilterDprIndicateReceive(PETH_FILTER Filter, NDIS_HANDLE MacReceiveContext, PVOID,
                                 PVOID HeaderBuffer, UINT HeaderBufferSize, PVOID LookaheadBuffer,
                                 UINT LookaheadBufferSize, UINT PacketSize) {
    NdisMEthIndicateReceive(Filter, MacReceiveContext, HeaderBuffer, HeaderBufferSize,
                            LookaheadBuffer, LookaheadBufferSize, PacketSize);
}

VOID EthFilterDprIndicateReceiveComplete(PETH_FILTER Filter) {
    NdisMEthIndicateReceiveComplete(Filter);
}

// Sets up no new mapping: the result is the address NdisQueryBuffer reports for the buffer, and
// the processor mode has no effect.
PVOID MmMapLockedPages(PNDIS_BUFFER Buffer, KPROCESSOR_MODE) {
    PVOID va = nullptr;
    NdisQueryBuffer(Buffer, &va, nullptr);
    return va;
}

VOID NdisGetCurrentSystemTime(PLARGE_INTEGER SystemTime) {
    // The virtual machine boots at 2026-01-01 00:00:00 UTC.
    constexpr LONGLONG kBoot = 134116992000000000LL;
    // System time counts units of 100 ns, hence the division of the machine's nanoseconds: one
    // second after boot adds 10,000,000. A remainder below 100 ns is dropped.
    SystemTime->QuadPart = kBoot + static_cast<LONGLONG>(Host().machine().Now() / 100);
}

// A late completion is recorded and nothing more. NdisMEthIndicateReceive has already given up the
// frame when the handler returned pending, so no frame is added here.
VOID NdisMTransferDataComplete(NDIS_HANDLE MiniportAdapterHandle, PNDIS_PACKET, NDIS_STATUS Status,
                               UINT BytesTransferred) {
    Host().AddRecord(RecordKind::TransferDataComplete,
                     AdapterOf(MiniportAdapterHandle, "NdisMTransferDataComplete"), Status,
                     {BytesTransferred});
}

VOID NdisMSendComplete(NDIS_HANDLE MiniportAdapterHandle, PNDIS_PACKET Packet, NDIS_STATUS Status) {
    Adapter* adapter = AdapterOf(MiniportAdapterHandle, "NdisMSendComplete");
    if (adapter == nullptr) return;
    auto it = std::find_if(adapter->sends.begin(), adapter->sends.end(),
                           [Packet](const PendingSend& s) { return s.packet.get() == Packet; });
    // A repeated completion ends up here as well, because the first one marked the ticket
    // completed.
    if (it == adapter->sends.end() || it->ticket.completed) {
        Host().Fault(adapter, "NdisMSendComplete for a packet the miniport does not own",
                     vm::FaultKind::kCompletion);
        return;
    }
    // The entry stays in sends with its result on the ticket; this function does not remove it or
    // release the packet.
    it->ticket.completed = true;
    it->ticket.status = Status;
    Host().AddRecord(RecordKind::SendComplete, adapter, Status,
                     {static_cast<ULONG>(it->ticket.id)});
}

namespace {

// A completion from another processor while the request's handler has not yet returned.
bool CompletedInHandler(Adapter* adapter, NDIS_STATUS status, RecordKind kind) {
    // Returns false when no handler is running, when an early completion was already taken, or
    // when the call comes from the handler's own context. The callers then report a fault, so a
    // handler that completes its own request before returning is caught.
    if (!adapter->request_in_handler || adapter->request_done_early ||
        vm::Explorer::CurrentContext() == adapter->request_handler_context)
        return false;
    // This flag makes a second early completion of the same request fail the test above.
    adapter->request_done_early = true;
    adapter->request_status = status;
    Host().AddRecord(kind, adapter, status);
    return true;
}

}  // namespace

VOID NdisMQueryInformationComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status) {
    Adapter* adapter = AdapterOf(MiniportAdapterHandle, "NdisMQueryInformationComplete");
    if (adapter == nullptr) return;
    // The early case is tried when no query is pending yet; a query already marked pending takes
    // the normal path below.
    if (!adapter->query_pending && CompletedInHandler(adapter, Status, RecordKind::QueryComplete))
        return;
    if (!adapter->query_pending) {
        Host().Fault(adapter, "NdisMQueryInformationComplete with no query pending",
                     vm::FaultKind::kCompletion);
        return;
    }
    // The pending flag and the status are settled before the calls below, so anything they start
    // finds this query finished.
    adapter->query_pending = false;
    adapter->request_status = Status;
    Host().AddRecord(RecordKind::QueryComplete, adapter, Status);
    // A query may have been made on behalf of a device request, which is finished with the same
    // status before further ones are kicked. The set completion has no such step.
    if (adapter->device_request != nullptr) Host().FinishDeviceRequest(adapter, Status);
    Host().KickDeviceRequests(adapter);
}

VOID NdisMSetInformationComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status) {
    Adapter* adapter = AdapterOf(MiniportAdapterHandle, "NdisMSetInformationComplete");
    if (adapter == nullptr) return;
    if (!adapter->set_pending && CompletedInHandler(adapter, Status, RecordKind::SetComplete))
        return;
    if (!adapter->set_pending) {
        Host().Fault(adapter, "NdisMSetInformationComplete with no set pending",
                     vm::FaultKind::kCompletion);
        return;
    }
    // Follows the query path with its own flag; request_status is shared between the two kinds, so
    // it holds the result of whichever completed last.
    adapter->set_pending = false;
    adapter->request_status = Status;
    Host().AddRecord(RecordKind::SetComplete, adapter, Status);
    Host().KickDeviceRequests(adapter);
}

VOID NdisMResetComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status,
                        BOOLEAN AddressingReset) {
    Adapter* adapter = AdapterOf(MiniportAdapterHandle, "NdisMResetComplete");
    if (adapter == nullptr) return;
    if (!adapter->reset_pending) {
        Host().Fault(adapter, "NdisMResetComplete with no reset pending",
                     vm::FaultKind::kCompletion);
        return;
    }
    // Both flags must drop before the kick, or the requests it looks at would still find the
    // adapter in reset.
    adapter->reset_pending = false;
    adapter->resetting = false;
    adapter->reset_status = Status;
    Host().KickDeviceRequests(adapter);
    Host().Timeline(adapter, vm::Printf("reset complete: %s", NdisStatusName(Status)));
    // AddressingReset is kept in the record; nothing else in this function acts on it.
    Host().AddRecord(RecordKind::ResetComplete, adapter, Status, {AddressingReset});
}

VOID NdisMRegisterAdapterShutdownHandler(NDIS_HANDLE MiniportHandle, PVOID ShutdownContext,
                                         ADAPTER_SHUTDOWN_HANDLER ShutdownHandler) {
    Adapter* adapter = AdapterOf(MiniportHandle, "NdisMRegisterAdapterShutdownHandler");
    if (adapter == nullptr) return;
    // A later registration replaces the earlier handler and context without a fault.
    adapter->shutdown_handler = ShutdownHandler;
    adapter->shutdown_context = ShutdownContext;
}

VOID NdisMDeregisterAdapterShutdownHandler(NDIS_HANDLE MiniportHandle) {
    Adapter* adapter = AdapterOf(MiniportHandle, "NdisMDeregisterAdapterShutdownHandler");
    if (adapter == nullptr) return;
    adapter->shutdown_handler = nullptr;
    adapter->shutdown_context = nullptr;
}
