// The table-driven reader of an adapter's stored parameters. A descriptor table names each
// keyword, its type, where in a destination record the value goes, its default and its range; the
// reader fills the record from the adapter's configuration key, clamping integers and converting
// strings. The adapter keywords and the bus-resource keywords are both read through it.
#pragma once

#include "core/parameters/adapter_parameters.h"  // CountedString
#include "platform/ndis/ndis.h"

namespace core {

// Parameter types, as the framework numbers them.
constexpr UCHAR kParameterDecimal = 0;
constexpr UCHAR kParameterHex = 1;
constexpr UCHAR kParameterString = 2;
constexpr UCHAR kParameterMultiString = 3;

// Integer field widths: 0 or 4 = 32 bits, 1 = 8 bits, 2 = 16 bits.
constexpr UCHAR kWidth32 = 0;
constexpr UCHAR kWidth8 = 1;
constexpr UCHAR kWidth16 = 2;
constexpr UCHAR kWidth32Explicit = 4;

// Error-log tag "PARM" and the places that log, as the event viewer shows them.
constexpr ULONG kParameterLogTag = 0x4D524150;
constexpr ULONG kParameterLogOpenFailed = 416;
constexpr ULONG kParameterLogMissing = 474;
constexpr ULONG kParameterLogNoMemory = 668;

// One row of a descriptor table. A row whose keyword Length is 0 ends the table.
struct ParameterDescriptor {
    NDIS_STRING keyword;
    UCHAR required;       // 1 = the value must exist
    UCHAR type;           // kParameterDecimal .. kParameterMultiString
    UCHAR wide;           // strings: 1 = keep UTF-16, 0 = keep 8-bit characters
    UCHAR width;          // integers: kWidth32 / kWidth8 / kWidth16 / kWidth32Explicit
    ULONG field;          // byte offset of the destination field in the record
    ULONG default_value;  // integers
    const NDIS_STRING* default_string;  // strings; null = empty
    ULONG minimum;                      // unsigned; minimum = maximum = 0: no range check
    ULONG maximum;
};

// Reads every row into `destination` (`destination_size` bytes; string fields are CountedString
// and must start empty). Status 0 or NDIS_STATUS_FAILURE; on failure the error log says why (except
// for an unusable descriptor) and every string this call allocated has been freed again.
NDIS_STATUS ReadParameterTable(NDIS_HANDLE adapter_handle, NDIS_HANDLE configuration_context,
                               const ParameterDescriptor* table, UCHAR* destination,
                               ULONG destination_size);

// Frees the buffers of the table's string fields and leaves them empty; safe to repeat.
void FreeParameterStrings(const ParameterDescriptor* table, UCHAR* destination,
                          ULONG destination_size);

}  // namespace core
