// Information records come from the chip: any length word, type, count or field may be wrong. The
// handlers must stay inside the record whatever it says. The first input byte sets the driver's
// state (scan pending, port type, media flag, software decryption, monitor mode); the rest is the
// record, in a buffer of exactly its size. The same bytes also serve as a BSS-list entry for the
// WPA cipher choice, which walks the elements the access point sent.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/bus_operations.h"
#include "core/connection/connection.h"
#include "core/connection/link_status.h"
#include "fuzz/reached.h"
#include "platform/ndis/host.h"
#include "platform/ndis/host_adapter.h"

namespace {

// A chip that refuses every operation: the handlers may ask it for records (the IBSS's BSSID) and
// must cope with a refusal.
NDIS_STATUS Refuse(core::AdapterContext*, NDIS_STATUS, UCHAR) {
    return NDIS_STATUS_FAILURE;
}

constexpr core::ChipOperations kRefusingChip{
    [](core::AdapterContext*, core::CommandBlock&, ULONG, UCHAR) -> NDIS_STATUS {
        return NDIS_STATUS_FAILURE;
    },
    [](core::AdapterContext*, USHORT, std::span<UCHAR>, USHORT*, UCHAR) -> NDIS_STATUS {
        return NDIS_STATUS_FAILURE;
    },
    [](core::AdapterContext*, std::span<const UCHAR>, UCHAR) -> NDIS_STATUS {
        return NDIS_STATUS_FAILURE;
    },
    [](core::AdapterContext*, USHORT, USHORT, std::span<UCHAR>, USHORT, UCHAR) -> BOOLEAN {
        return FALSE;
    },
    [](core::AdapterContext*, USHORT, USHORT, std::span<const UCHAR>, UCHAR) -> BOOLEAN {
        return FALSE;
    },
    [](core::AdapterContext*, std::span<USHORT>, ULONG, UCHAR) -> NDIS_STATUS {
        return NDIS_STATUS_FAILURE;
    },
    [](core::AdapterContext*, std::span<const USHORT>, ULONG, UCHAR) -> NDIS_STATUS {
        return NDIS_STATUS_FAILURE;
    },
    [](core::AdapterContext*, BOOLEAN, UCHAR) -> NDIS_STATUS { return NDIS_STATUS_FAILURE; },
    Refuse,
    Refuse,
    Refuse,
    [](core::AdapterContext*) -> BOOLEAN { return TRUE; },
    [](core::AdapterContext*, UCHAR*) {},
    nullptr,
};
constexpr core::BusOperations kRefusingBus{.chip = kRefusingChip};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // A fresh framework per input: reports made with no adapter go to its timeline, which only
    // grows.
    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    auto adapter = std::make_unique<core::AdapterContext>();
    std::memset(adapter.get(), 0, sizeof(core::AdapterContext));
    core::AdapterContext* a = adapter.get();
    a->bus_ops = &kRefusingBus;
    // Status indications go to a framework adapter of its own, as on a running driver.
    a->adapter_handle = host.CreateAdapter(ndis::AdapterConfig{})->handle();
    const std::uint8_t state = data[0];
    a->scan_pending = state & 1;
    a->params.port_type = (state >> 1) & 3;
    a->media_disconnected = (state >> 3) & 1;
    a->params.DecryptInDriver = (state >> 4) & 1;
    a->monitor_mode = (state >> 5) & 1;
    a->link_state = (state >> 6) & 1;
    a->link_loss_countdown = a->connect_countdown = -1;

    std::vector<UCHAR> record(data + 1, data + size);
    // The record reached its handler when the handler changed something in the adapter.
    auto before = std::make_unique<core::AdapterContext>();
    std::memcpy(before.get(), a, sizeof(core::AdapterContext));
    core::RouteInformationRecord(a, record);
    bool changed = std::memcmp(before.get(), a, sizeof(core::AdapterContext)) != 0;

    // The bytes as a BSS-list entry whose SSID is the configured one.
    std::vector<UCHAR> entry(core::kBssEntrySize, 0);
    std::memcpy(entry.data(), data + 1, std::min(size - 1, entry.size()));
    UCHAR ssid[4] = {'n', 'e', 't', 0};
    a->params.SSID = core::CountedString{3, 4, ssid};
    entry[12] = 3;
    entry[13] = entry[14] = entry[15] = 0;
    std::memcpy(&entry[16], ssid, 3);
    a->bss_list = entry.data();
    a->bss_count = a->bss_capacity = 1;
    a->encryption_status = state & 7;
    std::memcpy(before.get(), a, sizeof(core::AdapterContext));
    core::SelectWpaCiphers(a);
    changed = changed || std::memcmp(before.get(), a, sizeof(core::AdapterContext)) != 0;
    if (host.FaultCount() != 0) {
        for (const ndis::Record& r : host.RecordsOf(ndis::RecordKind::Fault))
            std::fprintf(stderr, "host fault: %s\n", r.text.c_str());
        std::abort();
    }
    if (changed) ++fuzzbench::Reached();
    return 0;
}
