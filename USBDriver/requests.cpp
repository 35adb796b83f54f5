// Queries, sets and TransferData of airusb: the core answers them, except the requests only an
// NDIS 5.1 framework asks, the driver version and the supported list that names them.
#include "core/requests/requests.h"

#include <cstring>
#include <iterator>

#include "USBDriver/airusb.h"
#include "core/datapath/receive.h"
#include "core/requests/oids.h"
#include "core/requests/supported_oids.h"
#include "platform/kernel/le_bytes.h"

namespace airusb {

using namespace core;

namespace {

constexpr ULONG kMediaTransmitAndReceive = 3;
constexpr ULONG kPowerCapabilitiesBytes = 16;

// The codes only this driver answers, each group after the core's code it follows.
constexpr NDIS_OID kAfterPhysicalMedium[] = {OID_GEN_SUPPORTED_GUIDS, OID_GEN_MEDIA_CAPABILITIES,
                                             OID_GEN_MACHINE_NAME};
constexpr NDIS_OID kAfterQueryPower[] = {OID_PNP_CAPABILITIES};
constexpr ULONG kUsbOnlyOids =
    static_cast<ULONG>(std::size(kAfterPhysicalMedium) + std::size(kAfterQueryPower));
constexpr ULONG kUsbSupportedOids = kSupportedOidCount + kUsbOnlyOids;
// Both neighbours come before the 802.11 codes (checked below), so the short list grows too.
constexpr ULONG kUsbSupportedOidsWithout80211 = kSupportedOidsWithout80211 + kUsbOnlyOids;

struct SupportedList {
    NDIS_OID codes[kUsbSupportedOids] = {};
    ULONG filled = 0;  // how many the core's list and the additions gave
};

// Built by the compiler: the list lies in the image as constant data, so no code fills it, and a
// code more than the count makes is a write past the array that stops the build.
constexpr SupportedList MakeSupportedList() {
    SupportedList list;
    const auto put = [&list](NDIS_OID code) { list.codes[list.filled++] = code; };
    for (NDIS_OID code : kSupportedOids) {
        put(code);
        if (code == OID_GEN_PHYSICAL_MEDIUM) {
            for (NDIS_OID added : kAfterPhysicalMedium) put(added);
        } else if (code == OID_PNP_QUERY_POWER) {
            for (NDIS_OID added : kAfterQueryPower) put(added);
        }
    }
    return list;
}
constexpr SupportedList kSupportedList = MakeSupportedList();
static_assert(kSupportedList.filled == kUsbSupportedOids,
              "each addition follows a code of the core's list");
static_assert(CountBefore80211(kSupportedList.codes, kUsbSupportedOids) ==
                      kUsbSupportedOidsWithout80211 &&
                  Only80211After(kSupportedList.codes, kUsbSupportedOids,
                                 kUsbSupportedOidsWithout80211),
              "the additions come before the 802.11 codes");

// Writes `bytes` bytes of `answer` when the buffer holds them.
NDIS_STATUS Answer(PVOID buffer, ULONG length, const void* answer, ULONG bytes, PULONG written,
                   PULONG needed) {
    *needed = bytes;
    *written = 0;
    // The needed size is set by now, so the caller learns what to retry with; nothing is copied in
    // part.
    if (length < bytes) return NDIS_STATUS_BUFFER_TOO_SHORT;
    if (bytes != 0) std::memcpy(buffer, answer, bytes);
    *written = bytes;
    return NDIS_STATUS_SUCCESS;
}

bool Removed(const UsbAdapter* adapter) {
    return BusOf(adapter) == nullptr;
}

}  // namespace

NDIS_STATUS NTAPI QueryInformationHandler(NDIS_HANDLE context, NDIS_OID Oid,
                                          PVOID InformationBuffer, ULONG InformationBufferLength,
                                          PULONG BytesWritten, PULONG BytesNeeded) {
    auto* adapter = static_cast<UsbAdapter*>(context);
    if (Removed(adapter)) {
        *BytesWritten = 0;
        *BytesNeeded = 0;
        return NDIS_STATUS_ADAPTER_REMOVED;
    }
    const ULONG length = InformationBufferLength;
    UCHAR value[kPowerCapabilitiesBytes] = {};
    switch (Oid) {
        case OID_GEN_DRIVER_VERSION:
            le::Write16(value, 0,
                        static_cast<USHORT>(g_driver.version_major << 8 | g_driver.version_minor));
            return Answer(InformationBuffer, length, value, 2, BytesWritten, BytesNeeded);
        case OID_GEN_SUPPORTED_LIST: {
            const ULONG count = adapter->core.connection.firmware_level < 7
                                    ? kUsbSupportedOidsWithout80211
                                    : kUsbSupportedOids;
            return Answer(InformationBuffer, length, kSupportedList.codes, 4 * count, BytesWritten,
                          BytesNeeded);
        }
        case OID_GEN_SUPPORTED_GUIDS:
            return Answer(InformationBuffer, length, value, 0, BytesWritten, BytesNeeded);
        case OID_GEN_MEDIA_CAPABILITIES:
            le::Write32(value, 0, kMediaTransmitAndReceive);
            return Answer(InformationBuffer, length, value, 4, BytesWritten, BytesNeeded);
        case OID_GEN_MACHINE_NAME:
            *BytesWritten = *BytesNeeded = 0;
            return NDIS_STATUS_NOT_SUPPORTED;
        case OID_PNP_CAPABILITIES:
            // No wake-up capability of any kind.
            return Answer(InformationBuffer, length, value, kPowerCapabilitiesBytes, BytesWritten,
                          BytesNeeded);
        default:
            return core::QueryInformationHandler(&adapter->core, Oid, InformationBuffer, length,
                                                 BytesWritten, BytesNeeded);
    }
}

NDIS_STATUS NTAPI SetInformationHandler(NDIS_HANDLE context, NDIS_OID Oid, PVOID InformationBuffer,
                                        ULONG InformationBufferLength, PULONG BytesRead,
                                        PULONG BytesNeeded) {
    auto* adapter = static_cast<UsbAdapter*>(context);
    if (Removed(adapter)) {
        *BytesRead = 0;
        *BytesNeeded = 0;
        return NDIS_STATUS_ADAPTER_REMOVED;
    }
    return core::SetInformationHandler(&adapter->core, Oid, InformationBuffer,
                                       InformationBufferLength, BytesRead, BytesNeeded);
}

NDIS_STATUS NTAPI TransferDataHandler(PNDIS_PACKET Packet, PUINT BytesTransferred,
                                      NDIS_HANDLE context, NDIS_HANDLE, UINT ByteOffset,
                                      UINT BytesToTransfer) {
    return TransferIndicated(&static_cast<UsbAdapter*>(context)->core, Packet, ByteOffset,
                             BytesToTransfer, BytesTransferred);
}

}  // namespace airusb
