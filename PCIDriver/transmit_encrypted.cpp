// The builders for frames encrypted in the driver: the frame is assembled and encrypted in the
// bus's scratch area (under the crypto lock) and written in one run.
#include "PCIDriver/chip_access.h"
#include "PCIDriver/transmit.h"
#include "core/datapath/send_queue.h"
#include "core/datapath/transmit_build.h"

namespace airpci {

using namespace core;

namespace {

constexpr ULONG kMaxFrameLength = 9564;

using Build = BuildResult (*)(AdapterContext*, PNDIS_PACKET,
                              std::span<const UCHAR, kEthernetHeaderBytes>, ULONG, std::span<UCHAR>,
                              ULONG*);

NDIS_STATUS Transmit(AdapterContext* adapter, PNDIS_PACKET packet, Build build) {
    if (adapter->access_gate & kGateDataPath) return NDIS_STATUS_FAILURE;
    BusContext* bus = BusOf(adapter);
    TxNode* node = TakeTxBuffer(bus);
    if (node == nullptr) return NDIS_STATUS_SUCCESS;
    const ULONG total = CachedPacketSizes(packet).total_length;
    if (total == 0 || total > kMaxFrameLength) {
        ReturnTxBuffer(bus, node);
        return NDIS_STATUS_SUCCESS;
    }
    UCHAR ethernet[kEthernetHeaderBytes];
    if (CopyFromPacket(packet, 0, ethernet) != kEthernetHeaderBytes) return Fail(bus, node);
    ULONG length = 0;
    const std::span<const UCHAR, kEthernetHeaderBytes> header(ethernet);
    switch (build(adapter, packet, header, total - kEthernetHeaderBytes,
                  std::span<UCHAR>(bus->scratch), &length)) {
        case BuildResult::kBuilt:
            return SendFrame(adapter, node, std::span<const UCHAR>(bus->scratch, length), nullptr,
                             0);
        default:
            return Fail(bus, node);
    }
}

}  // namespace

NDIS_STATUS TransmitWep(AdapterContext* adapter, PNDIS_PACKET packet) {
    return Transmit(adapter, packet, BuildWepFrame);
}

NDIS_STATUS TransmitWpa(AdapterContext* adapter, PNDIS_PACKET packet) {
    return Transmit(adapter, packet, BuildWpaFrame);
}

}  // namespace airpci
