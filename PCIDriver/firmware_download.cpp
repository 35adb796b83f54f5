#include "PCIDriver/firmware_download.h"

#include "PCIDriver/chip_access.h"
#include "PCIDriver/registers.h"

namespace airpci {

using namespace core;

namespace {

constexpr ULONG kPrimaryRam = 0x7E0000;
constexpr ULONG kProbeAddress = 0x7E0038;
constexpr USHORT kProbeWords[] = {0xE100, 0xFFA1};
constexpr USHORT kPattern[8] = {0x1122, 0x3344, 0x5566, 0x7788, 0x5555, 0x55AA, 0xAAAA, 0x5555};

// Host control values by memory-variant flag: 1 works without bit 0x10, 0 with it.
UCHAR HoldValue(UCHAR flag) {
    return flag == 1 ? 0x0F : 0x1F;
}
UCHAR RunValue(UCHAR flag) {
    return flag == 1 ? 0x07 : 0x17;
}

void AcknowledgeNothing(AdapterContext* adapter) {
    WriteRegister(BusOf(adapter), kRegEventAck, 0);
}

}  // namespace

// A SUCCESS status only means the test ran to a verdict; an aux port that stays shut also ends in
// SUCCESS with memory_works FALSE. FAILURE means the pattern could not be transferred.
NDIS_STATUS TestMemoryVariant(AdapterContext* adapter, UCHAR variant, BOOLEAN* memory_works) {
    *memory_works = FALSE;
    // Variant 1 sets bit 0x10 in both values it uses: 0xDE against 0xCE here, and 0x1F against
    // 0x0F for the hold below.
    const UCHAR first = variant == 1 ? 0xDE : 0xCE;
    ResetChip(adapter, first);
    AcknowledgeNothing(adapter);
    ResetChip(adapter, first);
    if (!CheckAuxAccess(adapter)) {
        AcknowledgeNothing(adapter);
        if (!CheckAuxAccess(adapter)) return NDIS_STATUS_SUCCESS;
    }
    const UCHAR hold = variant == 1 ? 0x1F : 0x0F;
    ResetChip(adapter, hold);
    USHORT probe[2] = {0, 0};
    // A wrong probe is no verdict, it only causes one more reset; the pattern test below decides.
    if (ReadAuxMemory(adapter, probe, kProbeAddress) != NDIS_STATUS_SUCCESS ||
        probe[0] != kProbeWords[0] || probe[1] != kProbeWords[1]) {
        AcknowledgeNothing(adapter);
        ResetChip(adapter, hold);
    }
    USHORT back[8] = {};
    if (WriteAuxMemory(adapter, kPattern, kPrimaryRam) != NDIS_STATUS_SUCCESS ||
        ReadAuxMemory(adapter, back, kPrimaryRam) != NDIS_STATUS_SUCCESS) {
        return NDIS_STATUS_FAILURE;
    }
    bool equal = true;
    for (ULONG i = 0; i < 8; ++i) equal = equal && back[i] == kPattern[i];
    *memory_works = equal ? TRUE : FALSE;
    return NDIS_STATUS_SUCCESS;
}

// The flag is the inverse of the tested variant: when variant 0 works with hold value 0x0F the
// flag is 1, and HoldValue(1) is again 0x0F. Changing one side alone would download with the
// setting that was not tested.
NDIS_STATUS ProbeMemoryVariant(AdapterContext* adapter, UCHAR* memory_variant) {
    BOOLEAN works = FALSE;
    if (TestMemoryVariant(adapter, 0, &works) == NDIS_STATUS_SUCCESS && works) {
        *memory_variant = 1;
        return NDIS_STATUS_SUCCESS;
    }
    if (TestMemoryVariant(adapter, 1, &works) == NDIS_STATUS_SUCCESS && works) {
        *memory_variant = 0;
        return NDIS_STATUS_SUCCESS;
    }
    return NDIS_STATUS_FAILURE;
}

NDIS_STATUS DownloadImage(AdapterContext* adapter, NDIS_STATUS code, UCHAR memory_variant,
                          const FirmwareBlock* segments) {
    // An earlier failure skips the download and is reported as success, unlike StopMacPort, which
    // hands the status back.
    if (code != kProceed) return NDIS_STATUS_SUCCESS;
    SetStep(adapter, step::kPrimaryDownload, 0);
    // Only the aux port is open while the chip is held; a download that fails gives the gate back
    // as it found it, so the fallback's initialise command and a retry's record reads can run.
    const USHORT gate = adapter->access_gate;
    adapter->access_gate = 0x0F;
    CheckAuxAccess(adapter);
    ResetChip(adapter, HoldValue(memory_variant));
    NDIS_STATUS status = CheckAuxAccess(adapter) ? NDIS_STATUS_SUCCESS : NDIS_STATUS_FAILURE;
    if (status == NDIS_STATUS_SUCCESS) ResetChip(adapter, HoldValue(memory_variant));
    // Segment lengths are in bytes and the port takes words, so a length of 64 writes 32 words.
    // The first failed write ends the walk.
    for (const FirmwareBlock* s = segments; s != nullptr && status == NDIS_STATUS_SUCCESS;
         s = s->next) {
        status =
            WriteAuxMemory(adapter, std::span<const USHORT>(s->words, s->length / 2u), s->address);
    }
    if (status != NDIS_STATUS_SUCCESS) {
        adapter->access_gate = gate;
        return status;
    }
    ResetChip(adapter, RunValue(memory_variant));
    // The gate has to open for commands before the initialise command is issued.
    adapter->access_gate = kGateDataPath;
    USHORT status_word = 0;
    return IssueCommandSimple(adapter, kCmdInitialize, 1000, &status_word);
}

}  // namespace airpci
