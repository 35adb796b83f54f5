// The Windows face of the kernel, framework and USB headers: MinGW-w64's DDK headers, with what
// they lack or get wrong for a C++ miniport mended here and nowhere else.
#pragma once

// Declare the miniport side of the framework. MinGW's header refuses to compile without a 5.x
// version; the 5.1 declarations are a superset, and an NDIS 4.0 miniport still registers with
// its 4.0 characteristics and version.
#ifndef NDIS_MINIPORT_DRIVER
#define NDIS_MINIPORT_DRIVER 1
#endif
#ifndef NDIS51_MINIPORT
#define NDIS51_MINIPORT 1
#endif

// wdm.h defines these two itself; without this the intrinsics header defines them first and C++
// refuses the second definition.
#define __INTRINSIC_DEFINED_InterlockedBitTestAndSet
#define __INTRINSIC_DEFINED_InterlockedBitTestAndReset

#include <ntddk.h>

// The user-mode ntddndis.h and the DDK's ndis.h both define the request type enumeration; the
// user-mode one is kept under other names.
#define _NDIS_REQUEST_TYPE _NDIS_REQUEST_TYPE_USER
#define NDIS_REQUEST_TYPE NDIS_REQUEST_TYPE_USER
#define PNDIS_REQUEST_TYPE PNDIS_REQUEST_TYPE_USER
#define NdisRequestQueryInformation NdisRequestQueryInformation_USER
#define NdisRequestSetInformation NdisRequestSetInformation_USER
#define NdisRequestQueryStatistics NdisRequestQueryStatistics_USER
#define NdisRequestOpen NdisRequestOpen_USER
#define NdisRequestClose NdisRequestClose_USER
#define NdisRequestSend NdisRequestSend_USER
#define NdisRequestTransferData NdisRequestTransferData_USER
#define NdisRequestReset NdisRequestReset_USER
#define NdisRequestGeneric1 NdisRequestGeneric1_USER
#define NdisRequestGeneric2 NdisRequestGeneric2_USER
#define NdisRequestGeneric3 NdisRequestGeneric3_USER
#define NdisRequestGeneric4 NdisRequestGeneric4_USER
#include <ntddndis.h>
#undef _NDIS_REQUEST_TYPE
#undef NDIS_REQUEST_TYPE
#undef PNDIS_REQUEST_TYPE
#undef NdisRequestQueryInformation
#undef NdisRequestSetInformation
#undef NdisRequestQueryStatistics
#undef NdisRequestOpen
#undef NdisRequestClose
#undef NdisRequestSend
#undef NdisRequestTransferData
#undef NdisRequestReset
#undef NdisRequestGeneric1
#undef NdisRequestGeneric2
#undef NdisRequestGeneric3
#undef NdisRequestGeneric4

// MinGW's declaration of this WAN service lacks a comma between its two parameters.
#define NdisMWanIndicateReceiveComplete(...) \
    NdisMWanIndicateReceiveComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_HANDLE NdisLinkContext)
#include <ndis.h>
#undef NdisMWanIndicateReceiveComplete

// ---- what MinGW's headers lack ------------------------------------------------------------------

#define NDIS_STRING_CONST(x) \
    { sizeof(L"" x) - sizeof(WCHAR), sizeof(L"" x), const_cast<PWSTR>(L"" x) }

// The highest address a miniport accepts for its memory, as the DDK's samples name it.
inline const NDIS_PHYSICAL_ADDRESS HighestAcceptableMax = {{0xFFFFFFFFul, -1}};

extern "C" {
// Exported by NDIS.SYS; MinGW declares only the filter type.
NDISAPI VOID NTAPI EthFilterDprIndicateReceive(PETH_FILTER Filter, NDIS_HANDLE MacReceiveContext,
                                               PCHAR Address, PVOID HeaderBuffer,
                                               UINT HeaderBufferSize, PVOID LookaheadBuffer,
                                               UINT LookaheadBufferSize, UINT PacketSize);
NDISAPI VOID NTAPI EthFilterDprIndicateReceiveComplete(PETH_FILTER Filter);
}

// The Ethernet filter the framework keeps for a miniport, where its receive indications go.
inline PETH_FILTER NdisMiniportEthFilter(NDIS_HANDLE MiniportAdapterHandle) {
    return static_cast<PNDIS_MINIPORT_BLOCK>(MiniportAdapterHandle)->EthDB;
}
