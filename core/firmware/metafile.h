// Firmware metafiles: S-record text holding one or more images. Parsing a record, choosing the
// image that fits the adapter, turning it into a segment list with its plug and info blocks, and
// the firmware file the parameters may name instead of the built-in metafile.
#pragma once

#include <span>

#include "core/firmware/firmware_block.h"
#include "core/parameters/adapter_parameters.h"

namespace core {

struct SRecord {
    UCHAR type;           // the digit after the S
    USHORT data_count;    // data bytes (count - 5)
    ULONG address;        // big-endian on the text
    UCHAR data[255 - 4];  // data bytes, then the checksum byte
};

// Parses the record at or after the start of `text` (every character before the next S is skipped).
// Returns the number of characters up to the end of the record, or 0 when it does not parse.
ULONG ParseRecord(std::span<const UCHAR> text, SRecord& record);

// Special address ranges of S3 records.
constexpr ULONG kPlugRecords = 0xFF000000;
constexpr ULONG kCrcRecords = 0xFF100000;
constexpr ULONG kInfoRecords = 0xFF200000;

constexpr USHORT kPrimaryComponent = 0x15;
constexpr USHORT kStationComponent = 0x1F;

// Interface range of a running primary image: role, interface id, variant, bottom, top.
struct InterfaceRange {
    USHORT word[5];
};

BOOLEAN AcceptImage(std::span<const UCHAR> image, BOOLEAN multi_image, USHORT platform_id,
                    USHORT component, const InterfaceRange& range);
// Finds the first image of the metafile that fits; out: its text as offset and length in the
// metafile.
NDIS_STATUS SelectImage(std::span<const UCHAR> metafile, USHORT platform_id, USHORT component,
                        const InterfaceRange& range, ULONG* image_start, ULONG* image_length);

struct ParsedImage {
    ULONG start_address;  // the S7 address
    FirmwareBlock* segments;
    FirmwareBlock* plugs;  // 12-byte plug records
    FirmwareBlock* info;   // info record data
    ULONG crc_address;     // last CRC record
    ULONG crc_flag;
};

// Data segments one image may take: 512 full blocks hold 512 KB, all the memory the chip's aux
// window reaches on PCI. An image needing more is no firmware for this chip; its next segment is
// refused like a failed allocation, so a hostile file cannot take more than about 540 KB.
constexpr ULONG kImageSegmentLimit = 512;

// Parses one image; failure (nothing kept) when its start record was not seen or a first block
// could not be allocated. Out-of-resources entries go to the error log of `log_handle`.
BOOLEAN ParseImage(NDIS_HANDLE log_handle, std::span<const UCHAR> image, ParsedImage& out);
// Copies the first bytes of a contiguous next segment behind each segment's data, so that every
// 16-byte line the chip sees is complete; segment lengths stay as they are.
void FillAlignment(FirmwareBlock* segments);

struct FirmwareFile {
    NDIS_HANDLE handle;
    const UCHAR* text;
    UINT length;
};

// `name` is a UTF-16 parameter string. On failure the file record is cleared.
NDIS_STATUS OpenFirmwareFile(const CountedString& name, FirmwareFile& file);
void CloseFirmwareFile(FirmwareFile& file);

}  // namespace core
