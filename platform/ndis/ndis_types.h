// Base types, status values and error codes of the network driver framework stand-in, under the
// framework's own names. Declarations are our own, written from what the drivers need.
#pragma once

#include <cstddef>
#include <cstdint>

using UCHAR = std::uint8_t;
using USHORT = std::uint16_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using ULONG_PTR = std::uintptr_t;
using BOOLEAN = std::uint8_t;
using WCHAR = char16_t;
using CHAR = char;
using VOID = void;
using PVOID = void*;
using PCHAR = CHAR*;
using PUCHAR = UCHAR*;
using PUSHORT = USHORT*;
using PULONG = ULONG*;
using PUINT = UINT*;
using PWSTR = WCHAR*;
using KIRQL = UCHAR;
using PKIRQL = KIRQL*;
using KSPIN_LOCK = ULONG_PTR;
using PKSPIN_LOCK = KSPIN_LOCK*;

using NDIS_STATUS = ULONG;
using PNDIS_STATUS = NDIS_STATUS*;
using NDIS_HANDLE = void*;
using PNDIS_HANDLE = NDIS_HANDLE*;
using NDIS_OID = ULONG;

#ifndef TRUE
// The guard tests TRUE alone, so a header that has already defined TRUE is taken to have defined
// FALSE as well.
#define TRUE 1
#define FALSE 0
#endif

// Calling conventions as the real headers spell them; one convention is all there is here.
#define NTAPI
#define NDISAPI

// Holds the 64-bit value whole, with no members for its halves; code reaches the low and high 32
// bits through the helpers below.
struct LARGE_INTEGER {
    LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;
using PHYSICAL_ADDRESS = LARGE_INTEGER;
using NDIS_PHYSICAL_ADDRESS = PHYSICAL_ADDRESS;
inline ULONG NdisGetPhysicalAddressLow(PHYSICAL_ADDRESS a) {
    return static_cast<ULONG>(a.QuadPart);
}
inline ULONG NdisGetPhysicalAddressHigh(PHYSICAL_ADDRESS a) {
    // Going unsigned first makes the shift bring in zeros instead of copies of the sign bit:
    // 0x123456789 gives 1.
    return static_cast<ULONG>(static_cast<ULONGLONG>(a.QuadPart) >> 32);
}
inline void NdisSetPhysicalAddressLow(PHYSICAL_ADDRESS& a, ULONG v) {
    // The mask keeps the upper half, and v, being unsigned, widens with zeros. With a at
    // 0x100000000 and v at 0xFFFFF000 the result is 0x1FFFFF000. The old value is read, so a must
    // be initialised even when both halves are about to be set.
    a.QuadPart = static_cast<LONGLONG>((static_cast<ULONGLONG>(a.QuadPart) & ~0xFFFFFFFFull) | v);
}
inline void NdisSetPhysicalAddressHigh(PHYSICAL_ADDRESS& a, ULONG v) {
    // v is widened before the shift because shifting a 32-bit value by 32 is undefined. The lower
    // half is kept, so the two setters can run in either order.
    a.QuadPart = static_cast<LONGLONG>((static_cast<ULONGLONG>(a.QuadPart) & 0xFFFFFFFFull) |
                                       (static_cast<ULONGLONG>(v) << 32));
}

// Counted UTF-16 string; Length and MaximumLength are in bytes.
struct UNICODE_STRING {
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
};
using NDIS_STRING = UNICODE_STRING;

// Stand-in for the system's driver object handed to DriverEntry.
struct DRIVER_OBJECT {
    const char* Name;
};
using PNDIS_STRING = NDIS_STRING*;

struct ANSI_STRING {
    USHORT Length;
    USHORT MaximumLength;
    CHAR* Buffer;
};

// x has to be a string literal, since it is joined to u"" at compile time. For "ab" the array
// takes 6 bytes, so Length is 4 without the terminator and MaximumLength is 6 with it. The cast
// just satisfies the type of Buffer, which points at the literal itself and must not be written
// through.
#define NDIS_STRING_CONST(x)                                                   \
    NDIS_STRING {                                                              \
        sizeof(u"" x) - sizeof(WCHAR), sizeof(u"" x), const_cast<PWSTR>(u"" x) \
    }

// Status values.
constexpr NDIS_STATUS NDIS_STATUS_SUCCESS = 0x00000000;
// The top two bits of a status give its severity: a leading 0x0 is success, 0x4 informational, 0x8
// warning, 0xC error. NDIS_STATUS is unsigned, so a test for a negative value never fires. Pending
// has success severity although the operation has yet to finish, so compare with the names.
constexpr NDIS_STATUS NDIS_STATUS_PENDING = 0x00000103;
constexpr NDIS_STATUS NDIS_STATUS_NOT_RECOGNIZED = 0x00010001;
constexpr NDIS_STATUS NDIS_STATUS_NOT_COPIED = 0x00010002;
constexpr NDIS_STATUS NDIS_STATUS_NOT_ACCEPTED = 0x00010003;
constexpr NDIS_STATUS NDIS_STATUS_ONLINE = 0x40010003;
constexpr NDIS_STATUS NDIS_STATUS_RESET_START = 0x40010004;
constexpr NDIS_STATUS NDIS_STATUS_RESET_END = 0x40010005;
constexpr NDIS_STATUS NDIS_STATUS_MEDIA_CONNECT = 0x4001000B;
constexpr NDIS_STATUS NDIS_STATUS_MEDIA_DISCONNECT = 0x4001000C;
constexpr NDIS_STATUS NDIS_STATUS_MEDIA_SPECIFIC_INDICATION = 0x40010012;
constexpr NDIS_STATUS NDIS_STATUS_BUFFER_OVERFLOW = 0x80000005;
constexpr NDIS_STATUS NDIS_STATUS_FAILURE = 0xC0000001;
constexpr NDIS_STATUS NDIS_STATUS_RESOURCES = 0xC000009A;
constexpr NDIS_STATUS NDIS_STATUS_NOT_SUPPORTED = 0xC00000BB;
constexpr NDIS_STATUS NDIS_STATUS_CLOSING = 0xC0010002;
constexpr NDIS_STATUS NDIS_STATUS_BAD_VERSION = 0xC0010004;
constexpr NDIS_STATUS NDIS_STATUS_BAD_CHARACTERISTICS = 0xC0010005;
constexpr NDIS_STATUS NDIS_STATUS_ADAPTER_NOT_FOUND = 0xC0010006;
constexpr NDIS_STATUS NDIS_STATUS_OPEN_FAILED = 0xC0010007;
constexpr NDIS_STATUS NDIS_STATUS_DEVICE_FAILED = 0xC0010008;
constexpr NDIS_STATUS NDIS_STATUS_MULTICAST_FULL = 0xC0010009;
constexpr NDIS_STATUS NDIS_STATUS_REQUEST_ABORTED = 0xC001000C;
constexpr NDIS_STATUS NDIS_STATUS_RESET_IN_PROGRESS = 0xC001000D;
constexpr NDIS_STATUS NDIS_STATUS_INVALID_PACKET = 0xC001000F;
constexpr NDIS_STATUS NDIS_STATUS_ADAPTER_NOT_READY = 0xC0010011;
constexpr NDIS_STATUS NDIS_STATUS_INVALID_LENGTH = 0xC0010014;
constexpr NDIS_STATUS NDIS_STATUS_INVALID_DATA = 0xC0010015;
constexpr NDIS_STATUS NDIS_STATUS_BUFFER_TOO_SHORT = 0xC0010016;
constexpr NDIS_STATUS NDIS_STATUS_INVALID_OID = 0xC0010017;
constexpr NDIS_STATUS NDIS_STATUS_ADAPTER_REMOVED = 0xC0010018;
constexpr NDIS_STATUS NDIS_STATUS_UNSUPPORTED_MEDIA = 0xC0010019;
constexpr NDIS_STATUS NDIS_STATUS_FILE_NOT_FOUND = 0xC001001B;
constexpr NDIS_STATUS NDIS_STATUS_ERROR_READING_FILE = 0xC001001C;
constexpr NDIS_STATUS NDIS_STATUS_ALREADY_MAPPED = 0xC001001D;
constexpr NDIS_STATUS NDIS_STATUS_RESOURCE_CONFLICT = 0xC001001E;

// Error log codes.
using NDIS_ERROR_CODE = ULONG;
// The low 16 bits run from 0x1388 to 0x1396 in list order while the leading digit carries the
// severity, so whole values do not sort in list order: 0x8000138F is below 0xC000138E.
constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_RESOURCE_CONFLICT = 0xC0001388;
constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_OUT_OF_RESOURCES = 0xC0001389;
constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_HARDWARE_FAILURE = 0xC000138A;
constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_ADAPTER_NOT_FOUND = 0xC000138B;
constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_INTERRUPT_CONNECT = 0xC000138C;
constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_DRIVER_FAILURE = 0xC000138D;
constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_BAD_VERSION = 0xC000138E;
constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_TIMEOUT = 0x8000138F;
constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_NETWORK_ADDRESS = 0xC0001390;
constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_UNSUPPORTED_CONFIGURATION = 0xC0001391;
constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_INVALID_VALUE_FROM_ADAPTER = 0xC0001392;
constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_MISSING_CONFIGURATION_PARAMETER = 0xC0001393;
constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_BAD_IO_BASE_ADDRESS = 0xC0001394;
constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_RECEIVE_SPACE_SMALL = 0x40001395;
constexpr NDIS_ERROR_CODE NDIS_ERROR_CODE_ADAPTER_DISABLED = 0x80001396;

// Names for the timeline and test messages: "NDIS_STATUS_MEDIA_CONNECT", or the value in hex.
const char* NdisStatusName(NDIS_STATUS status);
// NDIS_STATUS and NDIS_ERROR_CODE are both ULONG, so overloads could not tell them apart, and
// passing a value to the wrong one of these two functions still compiles.
const char* NdisErrorCodeName(NDIS_ERROR_CODE code);
