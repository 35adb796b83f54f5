// Choice of the network to associate with and of the WPA ciphers to offer it, from the BSS list.
#include <span>

#include "core/connection/connection.h"
#include "core/connection/step_sequence.h"
#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

// Offsets in a BSS-list entry.
constexpr ULONG kSsidLength = 12;
constexpr ULONG kSsid = 16;
constexpr ULONG kIeLength = 112;
constexpr ULONG kIeBase = 116;
// Elements start 12 bytes after kIeBase, past the timestamp (8), beacon interval (2) and
// capabilities (2).
constexpr ULONG kVariableIes = 128;

bool SsidMatches(const AdapterContext* a, std::span<const UCHAR> entry) {
    const ULONG length = steps::TextLength(a->params.SSID);
    // The comparison is exact, including case. An empty configured SSID matches only entries whose
    // SSID length is 0.
    if (le::Get32(entry, kSsidLength) != length || length > 32) return false;
    const auto* ssid = static_cast<const UCHAR*>(a->params.SSID.Buffer);
    for (ULONG n = 0; n < length; ++n) {
        if (entry[kSsid + n] != ssid[n]) return false;
    }
    return true;
}

// Offset of the WPA element in the entry, or 0. Elements are walked only inside the entry.
ULONG FindWpaElement(std::span<const UCHAR> entry) {
    ULONG end = kIeBase + le::Get32(entry, kIeLength);
    // The second test catches a sum that wraps: a length of 0xFFFFFFFF gives 115, which is below
    // kIeBase.
    if (end > kBssEntrySize || end < kIeBase) end = kBssEntrySize;
    ULONG at = kVariableIes;
    while (at + 2 <= end) {
        const ULONG length = entry[at + 1];
        if (at + 2 + length > end) break;
        // A vendor element with OUI 00-50-F2 and type 1 is WPA; length >= 4 keeps these reads
        // inside the element.
        if (entry[at] == 0xDD && length >= 4 && entry[at + 2] == 0x00 && entry[at + 3] == 0x50 &&
            entry[at + 4] == 0xF2 && entry[at + 5] == 0x01) {
            return at;
        }
        at += length + 2;
    }
    // 0 can mean "none" because the walk starts at kVariableIes.
    return 0;
}

}  // namespace

NDIS_STATUS SelectWpaCiphers(AdapterContext* adapter) {
    ConnectionFields& c = adapter->connection;
    const UCHAR* list = adapter->bss_list;
    ULONG count = list != nullptr ? adapter->bss_count : 0;
    if (count > adapter->bss_capacity) count = adapter->bss_capacity;

    LONG first_match = -1, last_with_wpa = -1, element_entry = -1;
    ULONG element_at = 0;
    for (ULONG n = 0; n < count; ++n) {
        const std::span<const UCHAR> entry(list + n * kBssEntrySize, kBssEntrySize);
        if (!SsidMatches(adapter, entry)) continue;
        if (first_match < 0) first_match = static_cast<LONG>(n);
        const ULONG at = FindWpaElement(entry);
        if (at == 0) continue;
        last_with_wpa = static_cast<LONG>(n);
        if (element_entry < 0) {
            element_entry = static_cast<LONG>(n);
            element_at = at;
        }
    }
    const LONG selected = last_with_wpa >= 0 ? last_with_wpa : first_match;
    if (selected >= 0) {
        NdisMoveMemory(c.selected_bss, list + static_cast<ULONG>(selected) * kBssEntrySize,
                       kSelectedBssBytes);
    } else {
        NdisZeroMemory(c.selected_bss, 4);  // length field 0: nothing selected
    }

    UCHAR wanted = 0, start = 0;
    switch (adapter->encryption_status) {
        case 0:
            wanted = 1;
            start = 1;
            break;
        case 4:
        case 5:
            wanted = 2;
            start = 2;
            break;
        case 6:
        case 7:
            wanted = 3;
            start = 2;
            break;
        default:
            break;
    }
    UCHAR group = start, pairwise = start;
    if (element_entry < 0) {
        c.wpa_element_missing = 1;
        group = pairwise = 2;
    } else {
        const std::span<const UCHAR> entry(list + static_cast<ULONG>(element_entry) * kBssEntrySize,
                                           kBssEntrySize);
        const std::span<const UCHAR> element =
            entry.subspan(element_at, 2u + entry[element_at + 1]);
        const UCHAR length = element[1];
        if (length >= 10) {
            const UCHAR g = element[11];
            group = g > wanted && !(g == 5 && wanted >= 1) ? wanted : g;
        }
        if (length >= 16) {
            const USHORT suites = le::Get16(element, 12);
            bool chosen = false;
            for (ULONG k = 0; k < suites; ++k) {
                const ULONG at = 17 + 4 * k;
                if (at >= 2u + length)
                    break;  // the count claims more suites than the element holds
                const UCHAR type = element[at];
                const bool qualifies = type == 5 ? wanted >= 1 : type <= wanted;
                if (!qualifies) continue;
                if (!chosen) {
                    pairwise = type;
                    chosen = true;
                } else if (type == 5 ? pairwise < 2
                                     : (pairwise == 5 ? type > 1 : type > pairwise)) {
                    pairwise = type;
                }
            }
        }
        if (pairwise == 5 || pairwise == 1) pairwise = 2;
        c.wpa_element_missing = 0;
    }
    if (adapter->params.port_type == kPortAdhoc) pairwise = 0;
    adapter->wpa_template[11] = group;
    adapter->wpa_template[17] = pairwise;
    adapter->wpa_template[23] = adapter->authentication_mode < 4 ? 1 : 2;
    return NDIS_STATUS_SUCCESS;
}

}  // namespace core
