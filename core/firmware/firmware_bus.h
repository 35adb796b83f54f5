// The firmware steps that depend on the bus: each bus layer fills this table and points the
// adapter's firmware fields at it before the firmware is loaded.
#pragma once

#include "core/adapter_context.h"
#include "core/firmware/firmware_block.h"

namespace core {

struct FirmwareBusSteps {
    // The plain reset before the identity record is read a second time.
    NDIS_STATUS (*ResetChipPlain)(AdapterContext* adapter);
    // Finds which host control values make the chip's RAM work; out: the memory-variant flag.
    NDIS_STATUS (*ProbeMemoryVariant)(AdapterContext* adapter, UCHAR* memory_variant);
    BOOLEAN (*IsPciBus)(AdapterContext* adapter);
    // Writes a primary image into the chip's RAM and runs it.
    NDIS_STATUS(*DownloadImage)
    (AdapterContext* adapter, NDIS_STATUS code, UCHAR memory_variant,
     const FirmwareBlock* segments);
};

// A bus that offers none of the steps: no plain reset, no memory probe, not PCI, no primary
// download. It is what the core assumes when the bus layer names no table.
extern const FirmwareBusSteps kNoFirmwareBusSteps;

// Step markers of the firmware sequences, each given as (StepMarker, SubStep).
namespace step {
constexpr ULONG kOutstanding = 0xFFFF;
constexpr ULONG kPrimaryDownload = 0x104;
constexpr ULONG kRunning = 3;
constexpr ULONG kStationAuxOpen = 0x36;
constexpr ULONG kStationDone = 0x136;
constexpr ULONG kProductionDone = 0x118;
constexpr ULONG kSubInitialise = 0x10000;
constexpr ULONG kSubBeforeDownload = 0x10122;
constexpr ULONG kSubAuxClose = 0x10022;
constexpr ULONG kSubIdentityRead = 0x3FD04;
constexpr ULONG kSubAuxOpen = 0x50000;
}  // namespace step

// Sets StepMarker and SubStep (both held as wide as the context holds them).
inline void SetStep(AdapterContext* adapter, ULONG marker, ULONG sub) {
    adapter->StepMarker = static_cast<decltype(adapter->StepMarker)>(marker);
    adapter->SubStep = static_cast<decltype(adapter->SubStep)>(sub);
}
inline bool AtStep(const AdapterContext* adapter, ULONG marker, ULONG sub) {
    return adapter->StepMarker == static_cast<decltype(adapter->StepMarker)>(marker) &&
           adapter->SubStep == static_cast<decltype(adapter->SubStep)>(sub);
}

}  // namespace core
