// The block every parsed image is held in: segment records of the segment list, the plug block and
// the info block all share this shape. Data bytes live in 16-bit words (byte 2i is the low half of
// word i), so a segment goes to the chip's aux port as it is, without casting byte memory.
#pragma once

#include "platform/ndis/ndis.h"

namespace core {

constexpr USHORT kBlockDataLimit = 1024;
// 1024 data bytes and room for the alignment fill (at most 15 bytes) after them.
constexpr ULONG kBlockBytes = kBlockDataLimit + 16;

struct FirmwareBlock {
    FirmwareBlock* next;
    ULONG address;  // segments: chip address of the first data byte
    USHORT length;  // data bytes held
    USHORT words[kBlockBytes / 2];
};

inline UCHAR BlockByte(const FirmwareBlock& block, ULONG index) {
    if (index >= kBlockBytes) return 0;
    return static_cast<UCHAR>(block.words[index / 2] >> (8 * (index & 1)));
}

inline void SetBlockByte(FirmwareBlock& block, ULONG index, UCHAR value) {
    if (index >= kBlockBytes) return;
    USHORT& word = block.words[index / 2];
    word = (index & 1) ? static_cast<USHORT>((word & 0x00FF) | (value << 8))
                       : static_cast<USHORT>((word & 0xFF00) | value);
}

// The error-log entry of a block that cannot be had.
void LogNoBlock(NDIS_HANDLE log_handle);
// A zeroed block, or null (logged as out of resources) when it cannot be allocated.
FirmwareBlock* AllocateBlock(NDIS_HANDLE log_handle);
void FreeBlock(FirmwareBlock* block);
// Frees a whole list.
void FreeSegments(FirmwareBlock* list);

}  // namespace core
