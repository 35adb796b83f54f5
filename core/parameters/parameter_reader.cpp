#include "core/parameters/parameter_reader.h"

#include <span>

#include "platform/kernel/le_bytes.h"

namespace core {
namespace {

// The empty default of a string row without one: one UTF-16 zero character (2 bytes).
WCHAR g_empty_text[1] = {};
constexpr NDIS_STRING kEmptyString{sizeof(WCHAR), sizeof(WCHAR), g_empty_text};

// Capacity is a 16-bit byte count; a wide copy keeps whole characters.
constexpr ULONG kNarrowCapacityLimit = 0xFFFF;
constexpr ULONG kWideCapacityLimit = 0xFFFE;

bool EndsTable(const ParameterDescriptor& row) {
    return row.keyword.Length == 0;
}
bool IsIntegerRow(const ParameterDescriptor& row) {
    return row.type == kParameterDecimal || row.type == kParameterHex;
}
bool IsStringRow(const ParameterDescriptor& row) {
    return row.type == kParameterString || row.type == kParameterMultiString;
}

// Bytes the row's field takes in the record; 0 for an unusable type or width.
ULONG FieldBytes(const ParameterDescriptor& row) {
    if (IsStringRow(row)) return sizeof(CountedString);
    if (!IsIntegerRow(row)) return 0;
    switch (row.width) {
        case kWidth32:
        case kWidth32Explicit:
            return 4;
        case kWidth8:
            return 1;
        case kWidth16:
            return 2;
        default:
            return 0;
    }
}

bool FieldFits(const ParameterDescriptor& row, ULONG destination_size) {
    const ULONG bytes = FieldBytes(row);
    return bytes != 0 && row.field <= destination_size && destination_size - row.field >= bytes;
}

// Record fields are host structures: copy the typed value in rather than casting into the record.
void StoreInteger(UCHAR* destination, const ParameterDescriptor& row, ULONG value) {
    switch (FieldBytes(row)) {
        case 1: {
            const UCHAR v = static_cast<UCHAR>(value);
            NdisMoveMemory(destination + row.field, &v, sizeof v);
            break;
        }
        case 2: {
            const USHORT v = static_cast<USHORT>(value);
            NdisMoveMemory(destination + row.field, &v, sizeof v);
            break;
        }
        default:
            NdisMoveMemory(destination + row.field, &value, sizeof value);
            break;
    }
}

CountedString LoadCountedString(const UCHAR* destination, ULONG field) {
    CountedString s;
    NdisMoveMemory(&s, destination + field, sizeof s);
    return s;
}

void StoreCountedString(UCHAR* destination, ULONG field, const CountedString& s) {
    NdisMoveMemory(destination + field, &s, sizeof s);
}

void FreeRows(const ParameterDescriptor* table, ULONG rows, UCHAR* destination,
              ULONG destination_size) {
    for (ULONG n = 0; n < rows && !EndsTable(table[n]); ++n) {
        const ParameterDescriptor& row = table[n];
        if (!IsStringRow(row) || !FieldFits(row, destination_size)) continue;
        const CountedString s = LoadCountedString(destination, row.field);
        if (s.Buffer != nullptr) NdisFreeMemory(s.Buffer, s.MaximumLength, 0);
        StoreCountedString(destination, row.field, CountedString{0, 0, nullptr});
    }
}

ULONG Clamp(const ParameterDescriptor& row, ULONG value) {
    if (row.minimum == 0 && row.maximum == 0) return value;
    if (value < row.minimum) return row.minimum;
    if (value > row.maximum) return row.maximum;
    return value;
}

// Converts `source` into `out` (an allocated, zeroed buffer of `capacity` bytes) and returns the
// length to record: characters for an 8-bit row, bytes for a wide one. The source is UTF-16
// unless its second byte is non-zero, which only 8-bit text (as the Win9x framework hands out)
// has; a source shorter than two bytes gives its first character only.
USHORT ConvertString(const NDIS_STRING& source, bool wide, std::span<UCHAR> out) {
    const ULONG source_bytes = source.Buffer != nullptr ? source.Length : 0;
    const std::span<const UCHAR> in(reinterpret_cast<const UCHAR*>(source.Buffer), source_bytes);
    const ULONG unit = wide ? 2 : 1;
    ULONG written = 0;
    auto put = [&](USHORT c) {
        if (out.size() - written < unit) return false;
        if (wide) {
            le::Write16(out, written, c);
        } else {
            le::Write8(out, written, static_cast<UCHAR>(c));
        }
        written += unit;
        return true;
    };

    if (in.size() < 2) {
        put(in.empty() ? USHORT{0} : USHORT{in[0]});
    } else if (in[1] != 0) {
        for (ULONG n = 0; n < in.size() && put(in[n]); ++n) {
        }
    } else {
        for (ULONG n = 0; n + 1 < in.size() && put(le::Get16(in, n)); n += 2) {
        }
    }
    // Bytes written are characters for an 8-bit row and bytes for a wide one, as recorded. The
    // buffer was zeroed, so the terminator is already there whenever there is room for it.
    return static_cast<USHORT>(written);
}

struct Reader {
    NDIS_HANDLE adapter;
    NDIS_HANDLE configuration;
    const ParameterDescriptor* table;
    UCHAR* destination;
    ULONG destination_size;

    NDIS_STATUS Fail(ULONG rows_done) {
        NdisCloseConfiguration(configuration);
        FreeRows(table, rows_done, destination, destination_size);
        return NDIS_STATUS_FAILURE;
    }

    // A value of the wrong kind (a number for a string row, binary data for any row) counts as
    // unreadable rather than being read through the wrong member of the value record.
    static bool Usable(const ParameterDescriptor& row, const NDIS_CONFIGURATION_PARAMETER* value) {
        if (value == nullptr) return false;
        const ULONG t = value->ParameterType;
        if (IsIntegerRow(row)) return t == NdisParameterInteger || t == NdisParameterHexInteger;
        return t == NdisParameterString || t == NdisParameterMultiString;
    }

    NDIS_STATUS ReadString(const ParameterDescriptor& row, const NDIS_STRING& source) {
        const bool wide = row.wide != 0;
        ULONG capacity = (static_cast<ULONG>(source.Length) + 1) * (wide ? 2 : 1);
        const ULONG limit = wide ? kWideCapacityLimit : kNarrowCapacityLimit;
        if (capacity > limit) capacity = limit;
        PVOID buffer = nullptr;
        const NDIS_STATUS status = NdisAllocateMemory(&buffer, capacity, 0, HighestAcceptableMax);
        if (status != NDIS_STATUS_SUCCESS || buffer == nullptr) {
            NdisWriteErrorLogEntry(adapter, NDIS_ERROR_CODE_OUT_OF_RESOURCES, 4,
                                   status != NDIS_STATUS_SUCCESS ? status : NDIS_STATUS_RESOURCES,
                                   capacity, kParameterLogTag, kParameterLogNoMemory);
            return NDIS_STATUS_FAILURE;
        }
        NdisZeroMemory(buffer, capacity);
        const USHORT length =
            ConvertString(source, wide, std::span<UCHAR>(static_cast<UCHAR*>(buffer), capacity));
        StoreCountedString(destination, row.field,
                           CountedString{length, static_cast<USHORT>(capacity), buffer});
        return NDIS_STATUS_SUCCESS;
    }
};

}  // namespace

NDIS_STATUS ReadParameterTable(NDIS_HANDLE adapter_handle, NDIS_HANDLE configuration_context,
                               const ParameterDescriptor* table, UCHAR* destination,
                               ULONG destination_size) {
    if (table == nullptr) return NDIS_STATUS_FAILURE;
    ULONG rows = 0;
    while (!EndsTable(table[rows])) ++rows;

    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    NDIS_HANDLE configuration = nullptr;
    NdisOpenConfiguration(&status, &configuration, configuration_context);
    if (status != NDIS_STATUS_SUCCESS) {
        NdisWriteErrorLogEntry(adapter_handle, NDIS_ERROR_CODE_UNSUPPORTED_CONFIGURATION, 3, status,
                               kParameterLogTag, kParameterLogOpenFailed);
        return NDIS_STATUS_FAILURE;
    }
    Reader reader{adapter_handle, configuration, table, destination, destination_size};

    for (ULONG n = 0; n < rows; ++n) {
        const ParameterDescriptor& row = table[n];
        if (destination == nullptr || !FieldFits(row, destination_size)) return reader.Fail(n);

        NDIS_STRING keyword = row.keyword;
        PNDIS_CONFIGURATION_PARAMETER value = nullptr;
        NdisReadConfiguration(&status, &value, configuration, &keyword,
                              static_cast<NDIS_PARAMETER_TYPE>(row.type));
        bool found = status == NDIS_STATUS_SUCCESS;
        if (found && !Reader::Usable(row, value)) {
            found = false;
            status = NDIS_STATUS_FAILURE;
        }
        if (!found && row.required != 0) {
            NdisWriteErrorLogEntry(adapter_handle, NDIS_ERROR_CODE_MISSING_CONFIGURATION_PARAMETER,
                                   4, n, status, kParameterLogTag, kParameterLogMissing);
            return reader.Fail(n);
        }

        if (IsIntegerRow(row)) {
            const ULONG raw = found ? value->ParameterData.IntegerData : row.default_value;
            StoreInteger(destination, row, Clamp(row, raw));
            continue;
        }
        const NDIS_STRING* source = found ? &value->ParameterData.StringData : row.default_string;
        if (source == nullptr) source = &kEmptyString;
        if (reader.ReadString(row, *source) != NDIS_STATUS_SUCCESS) return reader.Fail(n);
    }
    NdisCloseConfiguration(configuration);
    return NDIS_STATUS_SUCCESS;
}

void FreeParameterStrings(const ParameterDescriptor* table, UCHAR* destination,
                          ULONG destination_size) {
    if (table == nullptr || destination == nullptr) return;
    FreeRows(table, ~0u, destination, destination_size);
}

}  // namespace core
