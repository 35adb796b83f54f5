// What the drivers need beside the framework's request codes (ntddndis.h): the private code
// prefix, the layout sizes of the 802.11 structures and the packet filter bits refused.
#pragma once

#include "platform/ndis/ndis.h"

namespace core {

// Private request codes all start with this byte.
constexpr NDIS_OID kPrivateOidMask = 0xFF000000;
constexpr bool IsPrivateOid(NDIS_OID oid) {
    return (oid & kPrivateOidMask) == kPrivateOidMask;
}

// 802.11 structure sizes.
constexpr ULONG kSsidBytes = 32;
constexpr ULONG kSsidAnswerBytes = 4 + kSsidBytes;
constexpr ULONG kWlanBssidBytes = 104;
constexpr ULONG kConfigurationBytes = 32;
constexpr ULONG kStatisticsBytes = 104;
constexpr ULONG kNetworkTypesBytes = 8;
constexpr ULONG kRatesBytes = 8;
constexpr ULONG kWepRequestHeader = 12;
constexpr ULONG kKeyRequestHeader = 32;

// Packet filter bits the driver refuses: source routing, SMT, group, all-functional, functional
// and MAC frames, which mean nothing on this medium.
constexpr ULONG kRefusedPacketFilterBits = 0xF050;

}  // namespace core
