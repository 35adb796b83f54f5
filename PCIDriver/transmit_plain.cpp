// Writes one frame into a free chip frame buffer through buffer path 0, checks through path 1 that
// the verification trailer landed, and has the chip transmit it with reclaim.
#include <algorithm>

#include "PCIDriver/chip_access.h"
#include "PCIDriver/registers.h"
#include "PCIDriver/transmit.h"
#include "core/datapath/send_queue.h"
#include "core/datapath/transmit_header.h"

namespace airpci {

using namespace core;

namespace {

constexpr ULONG kPathPolls = 5000;
constexpr ULONG kChunkWords = 64;
constexpr ULONG kTransmitTimeoutMs = 200;

bool WaitPath(BusContext* bus, USHORT offset_reg) {
    return PollRegister(bus, offset_reg, kPathPolls, [](USHORT v) { return (v & kBusy) == 0; });
}

// Turns a byte stream into words on path 0: an odd byte waits for the next one (low half first).
// Words are composed from bytes, so buffers at odd addresses need no copy.
class WordWriter {
  public:
    explicit WordWriter(const BusContext* bus) : bus_(bus) {}
    void Write(const UCHAR* bytes, ULONG count) {
        for (ULONG i = 0; i < count; ++i) {
            if (!pending_) {
                low_ = bytes[i];
                pending_ = true;
                continue;
            }
            Put(static_cast<USHORT>(low_ | bytes[i] << 8));
            pending_ = false;
        }
        written_ += count;
    }
    // A byte still pending goes out with a high byte of 0.
    void Finish() {
        if (pending_) Put(low_);
        pending_ = false;
        Flush();
    }
    ULONG written() const { return written_; }

  private:
    void Put(USHORT word) {
        words_[used_++] = word;
        if (used_ == kChunkWords) Flush();
    }
    void Flush() {
        if (used_ != 0) WriteRegisterBlock(bus_, kRegData0, std::span<const USHORT>(words_, used_));
        used_ = 0;
    }
    const BusContext* bus_;
    USHORT words_[kChunkWords] = {};
    ULONG used_ = 0;
    ULONG written_ = 0;
    UCHAR low_ = 0;
    bool pending_ = false;
};

// Writes the packet's bytes after the Ethernet header; returns the bytes written.
ULONG WritePayload(WordWriter& writer, PNDIS_PACKET packet) {
    UINT physical = 0, count = 0, total = 0;
    PNDIS_BUFFER buffer = nullptr;
    NdisQueryPacket(packet, &physical, &count, &buffer, &total);
    ULONG skip = kEthernetHeaderBytes;
    ULONG written = 0;
    for (PNDIS_BUFFER next = buffer; next != nullptr;) {
        buffer = next;
        NdisGetNextBuffer(buffer, &next);  // a statement where the framework has a macro
        PVOID va = nullptr;
        UINT length = 0;
        NdisQueryBuffer(buffer, &va, &length);
        ULONG from = std::min<ULONG>(skip, length);
        skip -= from;
        if (from < length) {
            writer.Write(static_cast<const UCHAR*>(va) + from, length - from);
            written += length - from;
        }
    }
    return written;
}

}  // namespace

NDIS_STATUS Fail(BusContext* bus, TxNode* node) {
    ReturnTxBuffer(bus, node);
    return NDIS_STATUS_FAILURE;
}

NDIS_STATUS TransmitPlain(AdapterContext* adapter, PNDIS_PACKET packet) {
    if (adapter->access_gate & kGateDataPath) return NDIS_STATUS_FAILURE;
    BusContext* bus = BusOf(adapter);
    TxNode* node = TakeTxBuffer(bus);
    if (node == nullptr) return NDIS_STATUS_SUCCESS;
    const PacketSizes sizes = CachedPacketSizes(packet);
    if (sizes.total_length == 0) {
        ReturnTxBuffer(bus, node);
        return NDIS_STATUS_SUCCESS;
    }
    // A frame shorter than its Ethernet header has nothing to send.
    UCHAR ethernet[kEthernetHeaderBytes];
    if (CopyFromPacket(packet, 0, ethernet) != kEthernetHeaderBytes) return Fail(bus, node);
    const ULONG payload = sizes.total_length - kEthernetHeaderBytes;
    UCHAR header[kMaxTxHeaderBytes];
    const ULONG header_bytes = BuildTransmitHeader(adapter, ethernet, payload, header);
    return SendFrame(adapter, node, std::span<const UCHAR>(header, header_bytes), packet, payload);
}

NDIS_STATUS SendFrame(AdapterContext* adapter, TxNode* node, std::span<const UCHAR> head,
                      PNDIS_PACKET packet, ULONG payload) {
    BusContext* bus = BusOf(adapter);
    const ULONG total = static_cast<ULONG>(head.size()) + (packet != nullptr ? payload : 0);
    if (total + 8 > bus->frame_buffer_size) return Fail(bus, node);
    const USHORT fid = node->fid;

    for (int attempt = 0;; ++attempt) {
        if (attempt == 2) {
            ++adapter->datapath.transmit_failures;
            return Fail(bus, node);
        }
        WriteRegister(bus, kRegSelect0, fid);
        WriteRegister(bus, kRegOffset0, 0);
        if (!WaitPath(bus, kRegOffset0)) return Fail(bus, node);
        WordWriter writer(bus);
        writer.Write(head.data(), static_cast<ULONG>(head.size()));
        // Path 1 reads the word at the even offset at or below: where the trailer lands.
        WriteRegister(bus, kRegSelect1, fid);
        WriteRegister(bus, kRegOffset1, static_cast<USHORT>(total + 1));
        if (packet != nullptr) WritePayload(writer, packet);
        writer.Finish();
        if (writer.written() != total) {
            NdisWriteErrorLogEntry(adapter->adapter_handle, NDIS_ERROR_CODE_DRIVER_FAILURE, 0);
            return Fail(bus, node);
        }
        USHORT& sequence = bus->transmit_sequence[0];
        // 0 is skipped: a zero trailer could match what the buffer held before.
        sequence = static_cast<USHORT>(sequence + 1);
        if (sequence == 0) sequence = 1;
        const USHORT trailer[4] = {sequence, 0, 0, 0};
        WriteRegisterBlock(bus, kRegData0, trailer);
        if (!WaitPath(bus, kRegOffset1)) return Fail(bus, node);
        if (ReadRegister(bus, kRegData1) == sequence) break;
        ++bus->path_mismatches;
    }

    ReturnSpareNode(bus, node);
    USHORT status_word = 0;
    if (IssueCommandParam(adapter, kCmdTransmitReclaim, fid, kTransmitTimeoutMs, &status_word) ==
            NDIS_STATUS_SUCCESS &&
        (status_word & kStatusResultMask) == 0) {
        return NDIS_STATUS_SUCCESS;
    }
    // The chip did not take the buffer: it goes back to the free list under its FID.
    if (TxNode* back = TakeSpareNode(bus)) {
        back->fid = fid;
        ReturnTxBuffer(bus, back);
    }
    ++adapter->datapath.transmit_failures;
    return NDIS_STATUS_FAILURE;
}

}  // namespace airpci
