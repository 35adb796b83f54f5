// Production data written into chip memory, and flash programmed through the download buffer.
#include "core/chip_codes.h"
#include "core/connection/step_sequence.h"
#include "core/firmware/firmware_fields.h"
#include "core/reconfigure/reconfigure.h"

namespace core {

namespace {

using steps::kAuxPort;
using steps::kAuxWrite;
using steps::kCommand;
using steps::kRead;
using steps::Step;
using steps::SubStep;

constexpr ULONG kProductionNear = 0x390000;  // location 1
constexpr ULONG kProductionFar = 0x7F0000;   // location 2

// Copies the request's bytes into the staging words (little-endian); an odd last byte goes out in
// a word of its own, its high byte 0xFF as erased flash reads.
void Stage(AdapterContext* a, const UCHAR* data, ULONG length) {
    ReconfigureFields& r = a->reconfigure;
    r.transfer_count = (length + 1) / 2;
    for (ULONG n = 0; n < r.transfer_count; ++n) {
        const ULONG at = 2 * n;
        const USHORT high = at + 1 < length ? data[at + 1] : 0xFF;
        r.transfer_words[n] = static_cast<USHORT>(data[at] | high << 8);
    }
}

// ---- production data ----
bool LocationRead(AdapterContext* a, NDIS_STATUS& status) {
    if (status != NDIS_STATUS_SUCCESS) return false;
    switch (steps::ReadWord(a, 2)) {
        case 1:
            a->reconfigure.transfer_address = kProductionNear;
            return true;
        case 2:
            a->reconfigure.transfer_address = kProductionFar;
            return true;
        default:
            return false;  // no production area this driver knows: nothing written
    }
}
constexpr Step kWriteProduction[] = {
    {SubStep(kRead, kRecordProductionLocation), nullptr, nullptr, nullptr, 0, LocationRead},
    {SubStep(kAuxPort, 1), nullptr, nullptr, nullptr, 0, nullptr},
    {SubStep(kAuxWrite, 0), nullptr, nullptr, nullptr, 0, nullptr},
    {SubStep(kAuxPort, 0), nullptr, nullptr, nullptr, 0, nullptr},
};

// ---- flash ----
void FlashWindow(AdapterContext* a) {
    const ReconfigureFields& r = a->reconfigure;
    a->connection.command.word[1] = static_cast<USHORT>(r.flash_address);
    a->connection.command.word[2] = static_cast<USHORT>(r.flash_address >> 16);
    a->connection.command.word[3] = static_cast<USHORT>(r.flash_bytes);
}
void ProgramStarting(AdapterContext* a) {
    a->StepMarker = kMarkWriteFlashDone;
}
constexpr Step kWriteFlash[] = {
    {SubStep(kCommand, kCmdDownloadFlash), nullptr, FlashWindow, nullptr, 1000, nullptr},
    {SubStep(kAuxWrite, 0), nullptr, nullptr, nullptr, 0, nullptr},
    {SubStep(kCommand, kCmdProgramFlash), nullptr, ProgramStarting, nullptr, 20000, nullptr},
};

// The download buffer the chip announced (record 0xFD01), within what the staging area holds.
ULONG FlashLimit(const AdapterContext* a) {
    const ULONG announced = a->connection.identity_words[3];
    return announced < kTransferBytes ? announced : kTransferBytes;
}

}  // namespace

NDIS_STATUS WriteProductionData(AdapterContext* adapter, NDIS_STATUS status, const UCHAR* data,
                                ULONG length) {
    if (status == NDIS_STATUS_PENDING) return status;
    if (status == kProceed) {
        // The area is made of 16-bit items: half a word would leave a byte of it unwritten.
        if (length > kProductionDataBytes || length % 2 != 0 || (length > 0 && data == nullptr)) {
            adapter->StepMarker = kMarkProductionWriteDone;
            return NDIS_STATUS_INVALID_DATA;
        }
        adapter->StepMarker = kMarkProductionWrite;
        Stage(adapter, data, length);
    }
    status = steps::Run(adapter, kWriteProduction, status);
    if (status != NDIS_STATUS_PENDING) adapter->StepMarker = kMarkProductionWriteDone;
    return status;
}

NDIS_STATUS WriteFlash(AdapterContext* adapter, NDIS_STATUS status, const UCHAR* data,
                       ULONG address, ULONG length) {
    if (status == NDIS_STATUS_PENDING) return status;
    if (status == kProceed) {
        // More than the download buffer holds would overwrite chip memory behind it.
        if (length == 0 || length > FlashLimit(adapter) || data == nullptr) {
            adapter->StepMarker = kMarkWriteFlashDone;
            return NDIS_STATUS_INVALID_DATA;
        }
        adapter->StepMarker = kMarkWriteFlash;
        ReconfigureFields& r = adapter->reconfigure;
        r.flash_address = address;
        r.flash_bytes = length;
        const ConnectionFields& c = adapter->connection;
        r.transfer_address = static_cast<ULONG>(c.identity_words[1]) << 7 | c.identity_words[2];
        Stage(adapter, data, length);
    }
    status = steps::Run(adapter, kWriteFlash, status);
    if (status != NDIS_STATUS_PENDING) adapter->StepMarker = kMarkWriteFlashDone;
    return status;
}

}  // namespace core
