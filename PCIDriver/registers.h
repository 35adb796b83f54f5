// The chip's host interface registers (port offsets; memory-mapped adapters double them) and
// register access that picks port or memory access by bus type. Event bits and command codes are
// the core's (core/chip_codes.h).
#pragma once

#include <span>

#include "PCIDriver/bus_context.h"
#include "core/chip_codes.h"

namespace airpci {

enum Register : USHORT {
    kRegCommand = 0x00,
    kRegParam0 = 0x02,
    kRegParam1 = 0x04,
    kRegParam2 = 0x06,
    kRegStatus = 0x08,
    kRegResp0 = 0x0A,
    kRegResp1 = 0x0C,
    kRegResp2 = 0x0E,
    kRegInfoFid = 0x10,
    kRegControl = 0x14,
    kRegSleepRequest = 0x16,
    kRegSelect0 = 0x18,
    kRegSelect1 = 0x1A,
    kRegOffset0 = 0x1C,
    kRegOffset1 = 0x1E,
    kRegRxFid = 0x20,
    kRegAllocFid = 0x22,
    kRegTxCompleteFid = 0x24,
    kRegConfigOption = 0x26,
    kRegSwSupport0 = 0x28,
    kRegSwSupport1 = 0x2A,
    kRegSwSupport2 = 0x2C,
    kRegHostControl = 0x2E,
    kRegEventStatus = 0x30,
    kRegInterruptEnable = 0x32,
    kRegEventAck = 0x34,
    kRegData0 = 0x36,
    kRegData1 = 0x38,
    kRegAuxPage = 0x3A,
    kRegAuxOffset = 0x3C,
    kRegAuxData = 0x3E,
};

constexpr USHORT kBusy = 0x8000;
constexpr USHORT kStatusResultMask = 0x7F00;

constexpr ULONG kPciBusType = 5;
constexpr ULONG kPcCardBusType = 8;
constexpr ULONG kIsaBusType = 1;
// PC Card configuration registers in attribute memory.
constexpr ULONG kAttrConfigOption = 0x3E0;
constexpr ULONG kAttrConfigStatus = 0x3E2;

USHORT ReadRegister(const BusContext* bus, USHORT reg);
void WriteRegister(const BusContext* bus, USHORT reg, USHORT value);
// Block transfers: string port operations in port mode, single accesses in memory mode.
void ReadRegisterBlock(const BusContext* bus, USHORT reg, std::span<USHORT> words);
void WriteRegisterBlock(const BusContext* bus, USHORT reg, std::span<const USHORT> words);
// Byte write into PC Card attribute memory; false when no window is mapped.
bool WriteAttributeByte(const BusContext* bus, ULONG offset, UCHAR value);

// Busy-wait helper: polls `done` up to `polls` times, 10 us apart; true when it held.
template <typename Condition>
bool PollEvery10us(ULONG polls, Condition done) {
    for (ULONG i = 0; i < polls; ++i) {
        if (done()) return true;
        NdisStallExecution(10);
    }
    return done();
}

// A register that reads all ones means the card has gone. Every path to it closes, so that the
// operations after this one fail at once instead of each waiting out its time-out, and the hang
// flag is set so that the framework's reset finds out whether the card is still there.
constexpr USHORT kCardGone = 0xFFFF;
void MarkCardLost(BusContext* bus);

// Polls `reg` up to `polls` times, 10 us apart, until `done(value)` holds; false on a time-out or
// when the card turns out to be gone.
template <typename Condition>
bool PollRegister(BusContext* bus, USHORT reg, ULONG polls, Condition done) {
    for (ULONG i = 0;; ++i) {
        const USHORT value = ReadRegister(bus, reg);
        if (value == kCardGone) {
            MarkCardLost(bus);
            return false;
        }
        if (done(value)) return true;
        if (i >= polls) return false;
        NdisStallExecution(10);
    }
}

}  // namespace airpci
