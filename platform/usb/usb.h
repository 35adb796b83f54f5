// The USB driver stack stand-in, client side: descriptors, USB request blocks (URBs), the
// internal control code that submits them, and the configuration-request helpers, under the
// stack's own names. A client sends a URB in the next stack location of an I/O request packet
// (major function 0x0F, code 0x220003) to the lower device object; the stack completes the
// packet on virtual time.
#pragma once

#ifdef _WIN32
// The Windows face: the real DDK headers.
#include "platform/kernel/windows_ddk.h"
#else

#include "platform/kernel/wdm.h"

using USBD_STATUS = LONG;
using USBD_PIPE_HANDLE = PVOID;
using USBD_CONFIGURATION_HANDLE = PVOID;
using USBD_INTERFACE_HANDLE = PVOID;

constexpr ULONG IOCTL_INTERNAL_USB_SUBMIT_URB = 0x220003;

constexpr USBD_STATUS USBD_STATUS_SUCCESS = 0;
constexpr USBD_STATUS USBD_STATUS_STALL_PID = Nt(0xC0000004);
constexpr USBD_STATUS USBD_STATUS_DEV_NOT_RESPONDING = Nt(0xC0000005);
constexpr USBD_STATUS USBD_STATUS_BUFFER_OVERRUN = Nt(0xC000000C);
constexpr USBD_STATUS USBD_STATUS_BABBLE_DETECTED = Nt(0xC0000012);
constexpr USBD_STATUS USBD_STATUS_ERROR_SHORT_TRANSFER = Nt(0x80000900);
constexpr USBD_STATUS USBD_STATUS_INVALID_URB_FUNCTION = Nt(0x80000200);
constexpr USBD_STATUS USBD_STATUS_INVALID_PARAMETER = Nt(0x80000300);
constexpr USBD_STATUS USBD_STATUS_DEVICE_GONE = Nt(0xC0007000);
constexpr USBD_STATUS USBD_STATUS_CANCELED = Nt(0xC0010000);
constexpr bool USBD_SUCCESS(USBD_STATUS status) {
    return status >= 0;
}

// ---- Descriptors (byte layouts; read them through the little-endian helpers)
// ----------------------

constexpr UCHAR USB_DEVICE_DESCRIPTOR_TYPE = 1;
constexpr UCHAR USB_CONFIGURATION_DESCRIPTOR_TYPE = 2;
constexpr UCHAR USB_INTERFACE_DESCRIPTOR_TYPE = 4;
constexpr UCHAR USB_ENDPOINT_DESCRIPTOR_TYPE = 5;
constexpr UCHAR USB_DEVICE_DESCRIPTOR_LENGTH = 18;
constexpr UCHAR USB_CONFIGURATION_DESCRIPTOR_LENGTH = 9;
constexpr UCHAR USB_INTERFACE_DESCRIPTOR_LENGTH = 9;
constexpr UCHAR USB_ENDPOINT_DESCRIPTOR_LENGTH = 7;
constexpr UCHAR USB_ENDPOINT_DIRECTION_MASK = 0x80;

// The interface descriptor as the configuration helpers hand it out.
struct USB_INTERFACE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bInterfaceNumber;
    UCHAR bAlternateSetting;
    UCHAR bNumEndpoints;
    UCHAR bInterfaceClass;
    UCHAR bInterfaceSubClass;
    UCHAR bInterfaceProtocol;
    UCHAR iInterface;
};
using PUSB_INTERFACE_DESCRIPTOR = USB_INTERFACE_DESCRIPTOR*;

// The 9-byte header of a configuration descriptor; the interfaces and endpoints follow it.
struct USB_CONFIGURATION_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT wTotalLength;
    UCHAR bNumInterfaces;
    UCHAR bConfigurationValue;
    UCHAR iConfiguration;
    UCHAR bmAttributes;
    UCHAR MaxPower;
};
using PUSB_CONFIGURATION_DESCRIPTOR = USB_CONFIGURATION_DESCRIPTOR*;

// ---- URBs
// -----------------------------------------------------------------------------------------

constexpr USHORT URB_FUNCTION_SELECT_CONFIGURATION = 0x0000;
constexpr USHORT URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER = 0x0009;
constexpr USHORT URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE = 0x000B;

constexpr ULONG USBD_TRANSFER_DIRECTION_IN = 0x01;
constexpr ULONG USBD_SHORT_TRANSFER_OK = 0x02;
constexpr ULONG USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE = 4096;

enum USBD_PIPE_TYPE : ULONG {
    UsbdPipeTypeControl = 0,
    UsbdPipeTypeIsochronous = 1,
    UsbdPipeTypeBulk = 2,
    UsbdPipeTypeInterrupt = 3,
};

struct USBD_PIPE_INFORMATION {
    USHORT MaximumPacketSize;
    UCHAR EndpointAddress;
    UCHAR Interval;
    USBD_PIPE_TYPE PipeType;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG MaximumTransferSize;
    ULONG PipeFlags;
};

// Variable length: NumberOfPipes entries of Pipes follow from the first.
struct USBD_INTERFACE_INFORMATION {
    USHORT Length;
    UCHAR InterfaceNumber;
    UCHAR AlternateSetting;
    UCHAR Class;
    UCHAR SubClass;
    UCHAR Protocol;
    UCHAR Reserved;
    USBD_INTERFACE_HANDLE InterfaceHandle;
    ULONG NumberOfPipes;
    USBD_PIPE_INFORMATION Pipes[1];
};
using PUSBD_INTERFACE_INFORMATION = USBD_INTERFACE_INFORMATION*;

struct USBD_INTERFACE_LIST_ENTRY {
    PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor;
    PUSBD_INTERFACE_INFORMATION Interface;
};
using PUSBD_INTERFACE_LIST_ENTRY = USBD_INTERFACE_LIST_ENTRY*;

struct _URB_HEADER {
    USHORT Length;
    USHORT Function;
    USBD_STATUS Status;
    PVOID UsbdDeviceHandle;
    ULONG UsbdFlags;
};

struct _URB_SELECT_CONFIGURATION {
    _URB_HEADER Hdr;
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USBD_INTERFACE_INFORMATION Interface;  // the first of the interfaces, each of its own length
};

struct _URB_CONTROL_DESCRIPTOR_REQUEST {
    _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved0;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PVOID TransferBufferMDL;
    PVOID UrbLink;
    UCHAR Index;
    UCHAR DescriptorType;
    USHORT LanguageId;
};

struct _URB_BULK_OR_INTERRUPT_TRANSFER {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PVOID TransferBufferMDL;
    PVOID UrbLink;
};

union URB {
    _URB_HEADER UrbHeader;
    _URB_SELECT_CONFIGURATION UrbSelectConfiguration;
    _URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
    _URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
};
using PURB = URB*;

inline VOID UsbBuildGetDescriptorRequest(PURB Urb, USHORT Length, UCHAR DescriptorType, UCHAR Index,
                                         USHORT LanguageId, PVOID TransferBuffer,
                                         PVOID TransferBufferMDL, ULONG TransferBufferLength,
                                         PURB Link) {
    Urb->UrbHeader.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    Urb->UrbHeader.Length = Length;
    Urb->UrbControlDescriptorRequest.TransferBufferLength = TransferBufferLength;
    Urb->UrbControlDescriptorRequest.TransferBufferMDL = TransferBufferMDL;
    Urb->UrbControlDescriptorRequest.TransferBuffer = TransferBuffer;
    Urb->UrbControlDescriptorRequest.DescriptorType = DescriptorType;
    Urb->UrbControlDescriptorRequest.Index = Index;
    Urb->UrbControlDescriptorRequest.LanguageId = LanguageId;
    Urb->UrbControlDescriptorRequest.UrbLink = Link;
}

inline VOID UsbBuildInterruptOrBulkTransferRequest(PURB Urb, USHORT Length,
                                                   USBD_PIPE_HANDLE PipeHandle,
                                                   PVOID TransferBuffer, PVOID TransferBufferMDL,
                                                   ULONG TransferBufferLength, ULONG TransferFlags,
                                                   PURB Link) {
    Urb->UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    Urb->UrbHeader.Length = Length;
    Urb->UrbBulkOrInterruptTransfer.PipeHandle = PipeHandle;
    Urb->UrbBulkOrInterruptTransfer.TransferBufferLength = TransferBufferLength;
    Urb->UrbBulkOrInterruptTransfer.TransferBufferMDL = TransferBufferMDL;
    Urb->UrbBulkOrInterruptTransfer.TransferBuffer = TransferBuffer;
    Urb->UrbBulkOrInterruptTransfer.TransferFlags = TransferFlags;
    Urb->UrbBulkOrInterruptTransfer.UrbLink = Link;
}

// ---- Configuration-request helpers
// ------------------------------------------------------------------

// Finds the first interface descriptor at or after `StartPosition` that matches the keys; -1
// matches anything. Null when none does.
PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor, PVOID StartPosition,
    LONG InterfaceNumber, LONG AlternateSetting, LONG InterfaceClass, LONG InterfaceSubClass,
    LONG InterfaceProtocol);
// Builds a select-configuration URB for the interfaces of a zero-terminated list; each entry's
// Interface is pointed into the URB. Free it with ExFreePool. Null when allocation fails.
PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                       PUSBD_INTERFACE_LIST_ENTRY InterfaceList);

#endif  // _WIN32
