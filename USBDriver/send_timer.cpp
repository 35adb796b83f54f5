// The send timer: a zero-delay timer that moves every write of requests and frames out of the
// completion handlers and the chip operations.
#include "USBDriver/airusb.h"

namespace airusb {

VOID NTAPI SendTimerFunction(PVOID, PVOID context, PVOID, PVOID) {
    auto* adapter = static_cast<UsbAdapter*>(context);
    EnterTimerCallback(adapter);
    if (adapter->paths.pump != nullptr) {
        adapter->paths.pump(adapter);
    } else if (BusOf(adapter) != nullptr) {
        UsbKickRequest(BusOf(adapter));
    }
    LeaveTimerCallback(adapter);
}

}  // namespace airusb
