// airusb: the network driver for the USB form of the adapter. Its adapter state is the shared
// core's AdapterContext followed by the fields only the USB driver has.
#pragma once

#include <span>
#include <type_traits>

#include "USBDriver/usb_bus.h"
#include "core/adapter_context.h"

namespace airusb {

// Where the transport hands what arrives on the bulk IN pipe. The control and data paths fill
// them in; a path left empty drops what it would be given.
struct UsbPaths {
    // A received frame (descriptor and body); clear *recycle to keep the buffer, and give it
    // back with UsbReturnReadBuffer when done with it.
    void (*receive)(UsbAdapter* adapter, UCHAR* message, ULONG length, BOOLEAN* recycle);
    // An information record: length word, info type, data.
    void (*information)(UsbAdapter* adapter, std::span<const UCHAR> record);
    // An answer to an asynchronous request, or its abandonment (type 0xFFFF, failure, no data).
    void (*resume)(UsbAdapter* adapter, USHORT type, BOOLEAN success, std::span<const UCHAR> data);
    // The send timer's work: write the queued request, then frames.
    void (*pump)(UsbAdapter* adapter);
};

struct UsbAdapter {
    core::AdapterContext core;  // first: the core's functions are handed &core
    UsbBusContext* usb_bus;
    LONG request_countdown;  // ms left before the outstanding request is aborted; -1 idle
    UCHAR stop_pending;
    UCHAR request_done;
    NDIS_STATUS final_status;
    ULONG power_profile;
    NDIS_MINIPORT_TIMER send_timer;
    NDIS_MINIPORT_TIMER completion_timer;
    UsbPaths paths;
};
static_assert(std::is_standard_layout_v<UsbAdapter>, "the core context must sit at offset 0");

inline UsbAdapter* UsbAdapterOf(core::AdapterContext* adapter) {
    return reinterpret_cast<UsbAdapter*>(adapter);
}

// Runs the transmit pump (or, before any pump is given, writes the queued request).
VOID SendTimerFunction(PVOID SystemSpecific1, PVOID FunctionContext, PVOID SystemSpecific2,
                       PVOID SystemSpecific3);

// The chip operations the core uses, carried as USB messages.
extern const core::ChipOperations kUsbChipOperations;

}  // namespace airusb
