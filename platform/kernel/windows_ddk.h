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
// For C++ the header nests each version's characteristics in the next one's (Ndis30Chars inside
// Ndis40Chars ...); the miniport fills them by their flat names, as C does, so the header's own
// record is kept under another name and the flat record of the same layout is declared below.
#define _NDIS_MINIPORT_CHARACTERISTICS _NDIS_MINIPORT_CHARACTERISTICS_NESTED
#define NDIS_MINIPORT_CHARACTERISTICS NDIS_MINIPORT_CHARACTERISTICS_NESTED
#define PNDIS_MINIPORT_CHARACTERISTICS PNDIS_MINIPORT_CHARACTERISTICS_NESTED
#include <ndis.h>
#undef NdisMWanIndicateReceiveComplete
#undef _NDIS_MINIPORT_CHARACTERISTICS
#undef NDIS_MINIPORT_CHARACTERISTICS
#undef PNDIS_MINIPORT_CHARACTERISTICS

// ---- what MinGW's headers lack ------------------------------------------------------------------

#define NDIS_STRING_CONST(x) \
    { sizeof(L"" x) - sizeof(WCHAR), sizeof(L"" x), const_cast<PWSTR>(L"" x) }

// The highest address a miniport accepts for its memory, as the DDK's samples name it.
inline const NDIS_PHYSICAL_ADDRESS HighestAcceptableMax = {{0xFFFFFFFFul, -1}};

// MinGW reads mapped registers by plain dereference, which with a word pointer that is not
// volatile may be merged or dropped; the DDK reads them through the register functions.
#undef NdisReadRegisterUchar
#undef NdisReadRegisterUshort
#undef NdisReadRegisterUlong
#define NdisReadRegisterUchar(Register, Data) (*(Data) = READ_REGISTER_UCHAR(Register))
#define NdisReadRegisterUshort(Register, Data) (*(Data) = READ_REGISTER_USHORT(Register))
#define NdisReadRegisterUlong(Register, Data) (*(Data) = READ_REGISTER_ULONG(Register))

extern "C" {
// Exported by NDIS.SYS, undeclared by MinGW.
NDISAPI NDIS_STATUS NTAPI NdisMPciAssignResources(NDIS_HANDLE MiniportAdapterHandle,
                                                  ULONG SlotNumber,
                                                  PNDIS_RESOURCE_LIST* AssignedResources);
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

// ---- the miniport characteristics, flat ---------------------------------------------------------

struct NDIS_MINIPORT_CHARACTERISTICS {
    NDIS30_MINIPORT_CHARACTERISTICS_S
    W_RETURN_PACKET_HANDLER ReturnPacketHandler;
    W_SEND_PACKETS_HANDLER SendPacketsHandler;
    W_ALLOCATE_COMPLETE_HANDLER AllocateCompleteHandler;
    W_CO_CREATE_VC_HANDLER CoCreateVcHandler;
    W_CO_DELETE_VC_HANDLER CoDeleteVcHandler;
    W_CO_ACTIVATE_VC_HANDLER CoActivateVcHandler;
    W_CO_DEACTIVATE_VC_HANDLER CoDeactivateVcHandler;
    W_CO_SEND_PACKETS_HANDLER CoSendPacketsHandler;
    W_CO_REQUEST_HANDLER CoRequestHandler;
    W_CANCEL_SEND_PACKETS_HANDLER CancelSendPacketsHandler;
    W_PNP_EVENT_NOTIFY_HANDLER PnPEventNotifyHandler;
    W_MINIPORT_SHUTDOWN_HANDLER AdapterShutdownHandler;
    PVOID Reserved1;
    PVOID Reserved2;
    PVOID Reserved3;
    PVOID Reserved4;
};
using PNDIS_MINIPORT_CHARACTERISTICS = NDIS_MINIPORT_CHARACTERISTICS*;
static_assert(sizeof(NDIS_MINIPORT_CHARACTERISTICS) ==
              sizeof(NDIS_MINIPORT_CHARACTERISTICS_NESTED));
static_assert(offsetof(NDIS_MINIPORT_CHARACTERISTICS, TransferDataHandler) ==
              offsetof(NDIS30_MINIPORT_CHARACTERISTICS, TransferDataHandler));
static_assert(offsetof(NDIS_MINIPORT_CHARACTERISTICS, CoCreateVcHandler) ==
              sizeof(NDIS40_MINIPORT_CHARACTERISTICS));
static_assert(offsetof(NDIS_MINIPORT_CHARACTERISTICS, CancelSendPacketsHandler) ==
              sizeof(NDIS50_MINIPORT_CHARACTERISTICS));

// The length a miniport registers for each version: the framework reads no further.
constexpr UINT kNdis40CharacteristicsLength = sizeof(NDIS40_MINIPORT_CHARACTERISTICS);
constexpr UINT kNdis50CharacteristicsLength = sizeof(NDIS50_MINIPORT_CHARACTERISTICS);
constexpr UINT kNdis51CharacteristicsLength = sizeof(NDIS51_MINIPORT_CHARACTERISTICS);

inline NDIS_STATUS NdisMRegisterMiniport(NDIS_HANDLE NdisWrapperHandle,
                                         PNDIS_MINIPORT_CHARACTERISTICS MiniportCharacteristics,
                                         UINT CharacteristicsLength) {
    return NdisMRegisterMiniport(
        NdisWrapperHandle,
        reinterpret_cast<PNDIS_MINIPORT_CHARACTERISTICS_NESTED>(MiniportCharacteristics),
        CharacteristicsLength);
}

// ---- the USB driver stack -----------------------------------------------------------------------

#include <usb.h>
#include <usbioctl.h>
// MinGW's usbdlib.h declares USBD.SYS's exports without C linkage.
extern "C" {
#include <usbdlib.h>
}
