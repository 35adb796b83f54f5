// Metafile text from a file is untrusted: selection, parsing, plugging and the alignment fill must
// stay inside their buffers whatever it holds. The first input bytes choose the platform, the
// component, the interface range and the production data; the rest is the metafile.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/firmware/metafile.h"
#include "core/firmware/plugging.h"
#include "fuzz/reached.h"
#include "platform/ndis/host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vm::Machine machine;
    static ndis::FrameworkHost host{machine};
    constexpr std::size_t kHead = 8 + 64;
    if (size < kHead) return 0;
    const USHORT platform = static_cast<USHORT>(data[0] | data[1] << 8);
    const USHORT component = (data[2] & 1) ? core::kStationComponent : core::kPrimaryComponent;
    const core::InterfaceRange range{{1, 3, 0, data[3], data[4]}};
    // Production data: a short run of items from the input, then whatever the input says at the
    // end.
    USHORT area[core::kProductionDataWords];
    for (std::size_t i = 0; i < core::kProductionDataWords; ++i) {
        const std::size_t at = 8 + (2 * i) % 64;
        area[i] = static_cast<USHORT>(data[at] | data[at + 1] << 8);
    }
    area[1] = 1;
    const std::span<const UCHAR> text(data + kHead, size - kHead);
    ULONG start = 0, length = 0;
    std::span<const UCHAR> image = text;
    if (core::SelectImage(text, platform, component, range, &start, &length) ==
        NDIS_STATUS_SUCCESS) {
        image = text.subspan(start, length);
        ++fuzzbench::Reached();
    }
    core::ParsedImage parsed{};
    if (core::ParseImage(nullptr, image, parsed)) {
        const UCHAR name[] = "C:\\firmware\\metafile.hex";
        core::ApplyPlugs(parsed.segments, *parsed.plugs, area,
                         std::span<const UCHAR>(name, sizeof name - 1));
        core::FillAlignment(parsed.segments);
        core::FreeSegments(parsed.segments);
        core::FreeBlock(parsed.plugs);
        core::FreeBlock(parsed.info);
    }
    // Nothing left allocated and no framework rule broken (a block freed with the wrong size).
    if (host.OutstandingAllocations() != 0 || host.FaultCount() != 0) __builtin_trap();
    return 0;
}
