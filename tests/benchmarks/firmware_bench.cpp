// Selecting, parsing and plugging the built-in images, as a start of a bare adapter does them.
#include <benchmark/benchmark.h>

#include "core/firmware/builtin_metafile.h"
#include "core/firmware/metafile.h"
#include "core/firmware/plugging.h"
#include "platform/ndis/host.h"

namespace {

struct Bench {
    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    USHORT area[core::kProductionDataWords] = {3, 1,      0x0102, 0x0304, 2,      0x0400, 3,
                                               4, 0x0101, 0x6000, 0x001D, 0x0100, 0};
};

// Returns a view into the built-in metafile, with nothing copied. Start and length begin at 0, so
// the span is empty if SelectImage leaves them alone.
std::span<const UCHAR> Select(USHORT platform, USHORT component,
                              const core::InterfaceRange& range) {
    ULONG start = 0, length = 0;
    const auto metafile = core::BuiltinMetafile();
    core::SelectImage(metafile, platform, component, range, &start, &length);
    return metafile.subspan(start, length);
}

const core::InterfaceRange kPrimaryRange{{0, 3, 4, 4, 5}};

void SelectStation(benchmark::State& state) {
    // The last station image that fits 0x800B: every image before it is scanned and refused.
    for (auto _ : state)
        benchmark::DoNotOptimize(Select(0x800B, core::kStationComponent, kPrimaryRange));
}
BENCHMARK(SelectStation);

void ParseImage(benchmark::State& state, USHORT component) {
    Bench b;
    // Chosen once before the loop, so only parsing and freeing are timed. kPrimaryRange goes with
    // the station image alone; another component gets a value-initialised range.
    const auto image =
        Select(0x800A, component,
               component == core::kStationComponent ? kPrimaryRange : core::InterfaceRange{});
    for (auto _ : state) {
        // Each pass parses into an empty result and frees its segments, plugs and info, so memory
        // does not grow with the iteration count. The frees are part of the timing.
        core::ParsedImage p{};
        core::ParseImage(nullptr, image, p);
        core::FreeSegments(p.segments);
        core::FreeBlock(p.plugs);
        core::FreeBlock(p.info);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK_CAPTURE(ParseImage, primary, core::kPrimaryComponent);
BENCHMARK_CAPTURE(ParseImage, station, core::kStationComponent);

void PlugAndFill(benchmark::State& state) {
    Bench b;
    core::ParsedImage p{};
    // Parsed once: the loop plugs the same segments again and again, so from the second pass on it
    // works on data that is already plugged.
    core::ParseImage(nullptr, Select(0x800A, core::kStationComponent, kPrimaryRange), p);
    const UCHAR name[] = "C:\\firmware\\metafile.hex";
    for (auto _ : state) {
        // The - 1 leaves out the closing NUL: 24 characters go in, not 25.
        core::ApplyPlugs(p.segments, *p.plugs, b.area,
                         std::span<const UCHAR>(name, sizeof name - 1));
        core::FillAlignment(p.segments);
        benchmark::ClobberMemory();
    }
    core::FreeSegments(p.segments);
    core::FreeBlock(p.plugs);
    core::FreeBlock(p.info);
}
BENCHMARK(PlugAndFill);

}  // namespace
