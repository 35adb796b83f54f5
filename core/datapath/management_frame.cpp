#include "core/datapath/management_frame.h"

#include <algorithm>
#include <cstring>

#include "core/connection/connection.h"
#include "core/connection/step_sequence.h"
#include "core/datapath/receive_descriptor.h"
#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

constexpr ULONG kMaxBssEntries = 256;
constexpr ULONG kBssGrowth = 8;
constexpr ULONG kElementsAt = 116;
constexpr ULONG kElementRoom = kBssEntrySize - kElementsAt;  // 260
constexpr ULONG kFixedFields = 12;                           // timestamp, interval, capability
constexpr ULONG kResponseElementsAt = 104;
constexpr ULONG kResponseElementRoom = kAssociationInfoBytes - kResponseElementsAt;  // 64

ULONG ChannelFrequency(UCHAR channel) {
    if (channel == 0) return 0;
    if (channel >= 14) return 2484000;
    return 2412000 + 5000 * (channel - 1u);
}

bool GrowBssList(AdapterContext* adapter, ULONG extra) {
    const ULONG capacity = adapter->bss_capacity + extra;
    if (capacity > kMaxBssEntries) return false;
    PVOID list = nullptr;
    if (NdisAllocateMemory(&list, capacity * kBssEntrySize, 0, HighestAcceptableMax) !=
        NDIS_STATUS_SUCCESS) {
        NdisWriteErrorLogEntry(adapter->adapter_handle, NDIS_ERROR_CODE_OUT_OF_RESOURCES, 0);
        return false;
    }
    NdisZeroMemory(list, capacity * kBssEntrySize);
    if (adapter->bss_list != nullptr) {
        NdisMoveMemory(list, adapter->bss_list, adapter->bss_count * kBssEntrySize);
        NdisFreeMemory(adapter->bss_list, adapter->bss_capacity * kBssEntrySize, 0);
    }
    adapter->bss_list = static_cast<UCHAR*>(list);
    adapter->bss_capacity = capacity;
    return true;
}

// Bodies longer than the entry's element room are cut to it, so the element length never leaves
// the entry; SSID and rates longer than their fields are cut likewise.
void UpdateBssEntry(AdapterContext* adapter, std::span<const UCHAR> frame, ULONG body_length) {
    const UCHAR* bssid = frame.data() + rx::kAddress3;
    ULONG index = 0;
    while (index < adapter->bss_count &&
           std::memcmp(adapter->bss_list + index * kBssEntrySize + 4, bssid, 6) != 0) {
        ++index;
    }
    if (index == adapter->bss_count) {
        if (adapter->bss_list == nullptr) return;
        if (adapter->bss_count == adapter->bss_capacity && !GrowBssList(adapter, kBssGrowth))
            return;
        ++adapter->bss_count;
    }
    const std::span<UCHAR> e(adapter->bss_list + index * kBssEntrySize, kBssEntrySize);
    std::fill(e.begin(), e.end(), UCHAR{0});
    const std::span<const UCHAR> body = frame.subspan(kReceiveHeaderBytes, body_length);
    const ULONG kept = std::min(body_length, kElementRoom);
    le::Write32(e, 0, (kElementsAt + kept + 6) & ~3u);
    std::memcpy(e.data() + 4, bssid, 6);
    UCHAR signal = frame[rx::kSignal];
    le::Write32(e, 52,
                static_cast<ULONG>(static_cast<LONG>(signal) - adapter->connection.signal_offset));
    le::Write32(e, 56, 1);
    le::Write32(e, 60, 32);
    le::Write32(e, 76, 16);
    if (body_length >= kFixedFields) {
        const USHORT interval = le::Get16(body, 8);
        const USHORT capability = le::Get16(body, 10);
        le::Write32(e, 48, (capability >> 4) & 1);
        le::Write32(e, 64, interval);
        le::Write32(e, 92, (capability & 3) == 1 ? 1 : 0);
        // Elements: SSID first, the rates after it, the DS parameter set right after the rates.
        // An empty element may end the body, so its data is addressed from body.data(): indexing
        // one past the end is not allowed even to copy nothing.
        ULONG at = kFixedFields;
        int position = 0;
        bool after_rates = false;
        while (at + 2 <= body_length) {
            const UCHAR id = body[at];
            const ULONG length = body[at + 1];
            if (at + 2 + length > body_length) break;
            if (position == 0 && id == 0) {
                const ULONG n = std::min<ULONG>(length, 32);
                le::Write32(e, 12, n);
                std::memcpy(e.data() + 16, body.data() + at + 2, n);
            } else if (position == 1) {
                std::memcpy(e.data() + 96, body.data() + at + 2, std::min<ULONG>(length, 16));
                after_rates = true;
            } else if (position == 2 && after_rates && id == 3 && length >= 1) {
                le::Write32(e, 72, ChannelFrequency(std::min<UCHAR>(body[at + 2], 14)));
            }
            ++position;
            at += 2 + length;
        }
    }
    le::Write32(e, 112, kept);
    std::memcpy(e.data() + kElementsAt, body.data(), kept);
}

void FillAssociationRecord(AdapterContext* adapter, std::span<const UCHAR> frame,
                           ULONG body_length) {
    if (body_length < 6) return;
    const std::span<UCHAR> info(adapter->connection.association_info);
    const std::span<const UCHAR> body = frame.subspan(kReceiveHeaderBytes, body_length);
    std::memcpy(info.data() + 10, frame.data() + rx::kAddress3, 6);
    // An accepted association names the network the transmit path addresses in infrastructure mode.
    if (le::Get16(body, 2) == 0)
        std::memcpy(adapter->connection.current_bssid, frame.data() + rx::kAddress3, 6);
    le::Write16(info, 24, 7);
    std::memcpy(info.data() + 26, body.data(), 6);  // capability, status code, association id
    le::Write32(info, 36, kResponseElementsAt);
    ULONG elements = 0;
    if (body_length >= 8 && body[6] == 1) {
        // Rates that would run past the record are left out rather than written beyond it.
        const ULONG n = 2u + body[7];
        if (n <= kResponseElementRoom && 6 + n <= body_length) {
            std::memcpy(info.data() + kResponseElementsAt, &body[6], n);
            elements = n;
        }
    }
    le::Write32(info, 32, elements);
}

// True when the frame's SSID element (the first element of a beacon or probe response body) is
// the configured SSID.
bool CarriesConfiguredSsid(const AdapterContext* adapter, std::span<const UCHAR> body) {
    if (body.size() < kFixedFields + 2 || body[kFixedFields] != 0) return false;
    const ULONG length = body[kFixedFields + 1];
    if (kFixedFields + 2 + length > body.size()) return false;
    if (length != steps::TextLength(adapter->params.SSID)) return false;
    return std::memcmp(&body[kFixedFields + 2], adapter->params.SSID.Buffer, length) == 0;
}

// An association made without the network's WPA element offered the assumed one; once a beacon
// or probe response of that network brings its element, the element is chosen again and the
// reassociation offers it.
void HandOverWpaElement(AdapterContext* adapter, std::span<const UCHAR> frame, ULONG body_length) {
    if (adapter->authentication_mode < 3 || adapter->connection.wpa_element_missing == 0) return;
    if (!CarriesConfiguredSsid(adapter, frame.subspan(kReceiveHeaderBytes, body_length))) return;
    SelectWpaCiphers(adapter);
    if (adapter->connection.wpa_element_missing == 0) ReassociateWpa(adapter, kProceed, FALSE);
}

}  // namespace

void ProcessManagementFrame(AdapterContext* adapter, std::span<const UCHAR> frame) {
    const ULONG body_length = le::Get16(frame, rx::kDataLength);
    if (body_length >= 512 || frame.size() < kReceiveHeaderBytes + body_length) return;
    switch (frame[rx::kFrameType]) {
        case 0x10:
        case 0x30:
            FillAssociationRecord(adapter, frame, body_length);
            break;
        case 0x50:
        case 0x80:
            UpdateBssEntry(adapter, frame, body_length);
            HandOverWpaElement(adapter, frame, body_length);
            break;
        default:
            break;
    }
}

}  // namespace core
