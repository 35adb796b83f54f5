#include "core/datapath/transmit_header.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

constexpr UCHAR kRfc1042[6] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00};
constexpr UCHAR kBridgeTunnel[6] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0xF8};

}  // namespace

ULONG BuildTransmitHeader(const AdapterContext* adapter,
                          std::span<const UCHAR, kEthernetHeaderBytes> ethernet,
                          ULONG payload_bytes, std::span<UCHAR, kMaxTxHeaderBytes> out) {
    std::fill(out.begin(), out.end(), UCHAR{0});
    const UCHAR* destination = ethernet.data();
    const UCHAR* source = ethernet.data() + 6;
    const USHORT type = static_cast<USHORT>(ethernet[12] << 8 | ethernet[13]);
    const bool infrastructure = adapter->params.port_type == kPortInfrastructure;
    const UCHAR* bssid = adapter->connection.current_bssid;
    USHORT frame_control = infrastructure ? 0x0108 : 0x0008;
    if (adapter->params.WepReq != 0 && type != kEthernetTypeEapol) frame_control |= 0x4000;

    le::Write16(out, 12, 0x0008);
    le::Write16(out, 14, frame_control);
    std::memcpy(out.data() + 18, infrastructure ? bssid : destination, 6);
    std::memcpy(out.data() + 24, source, 6);
    std::memcpy(out.data() + 30, infrastructure ? destination : bssid, 6);
    ULONG header = kTxHeaderBytes;
    if (type > 1500) {
        const bool tunnel = type == 0x8137 || type == 0x80F3;
        std::memcpy(out.data() + header, tunnel ? kBridgeTunnel : kRfc1042, 6);
        out[header + 6] = ethernet[12];
        out[header + 7] = ethernet[13];
        header += kSnapBytes;
    }
    le::Write16(out, 44, static_cast<USHORT>(header - kTxHeaderBytes + payload_bytes));
    return header;
}

}  // namespace core
