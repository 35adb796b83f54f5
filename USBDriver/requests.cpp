// Queries, sets and TransferData of airusb: the core answers them, except the requests only an
// NDIS 5.1 framework asks, the driver version and the supported list that names them.
#include "core/requests/requests.h"

#include <cstring>

#include "USBDriver/airusb.h"
#include "core/datapath/receive.h"
#include "core/requests/oids.h"
#include "platform/kernel/le_bytes.h"

namespace airusb {

using namespace core;

namespace {

constexpr ULONG kMediaTransmitAndReceive = 3;
constexpr ULONG kPowerCapabilitiesBytes = 16;
constexpr ULONG kUsbSupportedOids = 129;
constexpr ULONG kUsbSupportedOidsWithout80211 = 107;

// The core's list with the codes only this driver answers, each after the code it follows.
// Filled by DriverEntry: nothing runs a kernel image's static constructors.
ULONG g_supported_list[kUsbSupportedOids];

// Writes `bytes` bytes of `answer` when the buffer holds them.
NDIS_STATUS Answer(PVOID buffer, ULONG length, const void* answer, ULONG bytes, PULONG written,
                   PULONG needed) {
    *needed = bytes;
    *written = 0;
    if (length < bytes) return NDIS_STATUS_BUFFER_TOO_SHORT;
    if (bytes != 0) std::memcpy(buffer, answer, bytes);
    *written = bytes;
    return NDIS_STATUS_SUCCESS;
}

bool Removed(const UsbAdapter* adapter) {
    return BusOf(adapter) == nullptr;
}

}  // namespace

void PrepareSupportedList() {
    ULONG n = 0;
    for (ULONG code : kSupportedOids) {
        g_supported_list[n++] = code;
        if (code == OID_GEN_PHYSICAL_MEDIUM) {
            g_supported_list[n++] = OID_GEN_SUPPORTED_GUIDS;
            g_supported_list[n++] = OID_GEN_MEDIA_CAPABILITIES;
            g_supported_list[n++] = OID_GEN_MACHINE_NAME;
        } else if (code == OID_PNP_QUERY_POWER) {
            g_supported_list[n++] = OID_PNP_CAPABILITIES;
        }
    }
}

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
            return Answer(InformationBuffer, length, g_supported_list, 4 * count, BytesWritten,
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
