/*
 * Allocates, frees and logs the failure of the fixed-size blocks that hold parsed images.
 * Allocation and release both use sizeof(FirmwareBlock), so blocks have to be paired with these
 * functions.
 */
#include "core/firmware/firmware_block.h"

namespace core {

void LogNoBlock(NDIS_HANDLE log_handle) {
    NdisWriteErrorLogEntry(log_handle, NDIS_ERROR_CODE_OUT_OF_RESOURCES, 2, 0x300u, 1u);
}

FirmwareBlock* AllocateBlock(NDIS_HANDLE log_handle) {
    PVOID memory = nullptr;
    if (NdisAllocateMemory(&memory, sizeof(FirmwareBlock), 0, HighestAcceptableMax) !=
        NDIS_STATUS_SUCCESS) {
        LogNoBlock(log_handle);
        return nullptr;
    }
    // Zeroed, so that the fill never copies stale bytes from behind a short segment.
    NdisZeroMemory(memory, sizeof(FirmwareBlock));
    return static_cast<FirmwareBlock*>(memory);
}

void FreeBlock(FirmwareBlock* block) {
    if (block != nullptr) NdisFreeMemory(block, sizeof(FirmwareBlock), 0);
}

void FreeSegments(FirmwareBlock* list) {
    while (list != nullptr) {
        // The link is read before the block is freed, since afterwards it is gone.
        FirmwareBlock* next = list->next;
        FreeBlock(list);
        list = next;
    }
}

}  // namespace core
