// Production data and plugging: the adapter's items are copied into an image's segments where its
// plug records say, before the image is written to the chip.
#pragma once

#include <span>

#include "core/firmware/firmware_block.h"
#include "core/firmware/firmware_fields.h"
#include "core/parameters/adapter_parameters.h"

namespace core {

constexpr ULONG kFileNameItem = 0xFFFFFFFF;
constexpr ULONG kFileNameLimit = 255;

// The item with `code` (length word, code word, data), or null. Never looks past the area.
const USHORT* FindProductionItem(std::span<const USHORT> area, ULONG code);

// The production data a bare chip is loaded with before its own can be read.
void BuildBootstrapData(std::span<USHORT> area, UCHAR memory_variant, BOOLEAN pci);

// Copies each plug's source into the segments; a plug without its item or without a segment is
// skipped, one running off the end of its segments is cut there.
void ApplyPlugs(FirmwareBlock* segments, const FirmwareBlock& plugs, std::span<const USHORT> area,
                std::span<const UCHAR> file_name);

// The UTF-16 parameter as 8-bit text of at most 255 characters; returns the length.
ULONG NarrowFileName(const CountedString& name, std::span<UCHAR> out);

}  // namespace core
