// Memory with leak accounting and injectable allocation failure.
#include <cstring>

#include "platform/ndis/service_support.h"

using namespace ndis;

// Passes allocations and frees to the host along with length and call site, and offers the block
// operations drivers use. A failed allocation leaves a null pointer and returns
// NDIS_STATUS_RESOURCES.
NDIS_STATUS NdisAllocateMemory(PVOID* VirtualAddress, UINT Length, UINT, NDIS_PHYSICAL_ADDRESS,
                               vm::SourceSite Site) {
    *VirtualAddress = Host().Allocate(Length, Site);
    return *VirtualAddress != nullptr ? NDIS_STATUS_SUCCESS : NDIS_STATUS_RESOURCES;
}

NDIS_STATUS NdisAllocateMemoryWithTag(PVOID* VirtualAddress, UINT Length, ULONG,
                                      vm::SourceSite Site) {
    return NdisAllocateMemory(VirtualAddress, Length, 0, HighestAcceptableMax, Site);
}

VOID NdisFreeMemory(PVOID VirtualAddress, UINT Length, UINT) {
    Host().Free(VirtualAddress, Length);
}

VOID NdisZeroMemory(PVOID Destination, ULONG Length) {
    // The check keeps memset from getting a null pointer when the length is 0.
    if (Length != 0) std::memset(Destination, 0, Length);
}

VOID NdisMoveMemory(PVOID Destination, const void* Source, ULONG Length) {
    // memmove allows the two ranges to overlap.
    if (Length != 0) std::memmove(Destination, Source, Length);
}

ULONG NdisEqualMemory(const void* Source1, const void* Source2, ULONG Length) {
    // Equal gives 1, unlike memcmp's 0; zero length counts as equal.
    return Length == 0 || std::memcmp(Source1, Source2, Length) == 0 ? 1 : 0;
}
