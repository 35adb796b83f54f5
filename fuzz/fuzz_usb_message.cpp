// Everything on the bulk IN pipe comes from a device that may be broken or hostile. Each input is
// one IN message (cut at the transfer buffer's size) dispatched on an open bus of a running
// transport; the first byte chooses the request state it meets: none, an asynchronous request
// outstanding, a synchronous caller's expectation, or a request still being written (so that a
// response is parked and matched afterwards).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "USBDriver/airusb.h"
#include "platform/ndis/host.h"
#include "platform/ndis/host_adapter.h"
#include "platform/usb/usb_stack.h"
#include "sim/adapter/usb_adapter.h"

namespace {

std::uint64_t g_sink = 0;

// Stays inside whatever each path is given.
void Receive(airusb::UsbAdapter*, UCHAR* message, ULONG length, BOOLEAN*) {
    for (ULONG i = 0; i < length; ++i) g_sink += message[i];
}
void Information(airusb::UsbAdapter*, std::span<const UCHAR> record) {
    for (UCHAR b : record) g_sink += b;
}
void Resume(airusb::UsbAdapter*, USHORT type, BOOLEAN success, std::span<const UCHAR> data) {
    g_sink += type + success;
    for (UCHAR b : data) g_sink += b;
}

struct Bench {
    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    usb::UsbStack stack{machine};
    sim::adapter::UsbAdapter model{machine, {}};
    usb::UsbPort port{stack, &model.device()};
    airusb::UsbAdapter adapter{};
    std::vector<UCHAR> message = std::vector<UCHAR>(airusb::kUsbBufferSize);

    Bench() {
        ndis::AdapterConfig config;
        config.name = "airusb#1";
        ndis::Adapter* a = host.CreateAdapter(config);
        std::memset(static_cast<void*>(&adapter), 0, sizeof adapter);
        adapter.core.chip = &airusb::kUsbChipOperations;
        adapter.request_countdown = -1;
        adapter.paths = {Receive, Information, Resume, nullptr};
        NdisMInitializeTimer(&adapter.send_timer, a->handle(), airusb::SendTimerFunction, &adapter);
        airusb::UsbCreateBus(&adapter, port.DeviceObject(), airusb::kUsbBufferSize, 3, 4,
                             &adapter.usb_bus);
        airusb::UsbOpen(adapter.usb_bus);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Bench* bench = new Bench();
    if (size == 0 || bench->adapter.usb_bus == nullptr) return 0;
    airusb::UsbBusContext* bus = bench->adapter.usb_bus;
    const std::uint8_t state = data[0] & 3;
    const std::size_t length = std::min<std::size_t>(size - 1, bench->message.size());
    std::memcpy(bench->message.data(), data + 1, length);
    if (state != 0) {
        UCHAR* payload = airusb::UsbReserveRequest(bus, 3, 6, state == 2 ? TRUE : FALSE);
        if (payload != nullptr) {
            bus->request_outstanding = 1;
            bus->request_writing = state == 3 ? 1 : 0;
        }
    }
    airusb::UsbDispatchMessage(bus, bench->message.data(), static_cast<ULONG>(length));
    if (bus->request_writing) {
        // The write completes: a parked response is matched now.
        bus->request_writing = 0;
        const ULONG parked = bus->parked_length;
        bus->parked_length = 0;
        if (parked != 0) airusb::UsbMatchResponse(bus, bus->response_copy, parked);
    }
    bus->expected_response = 0;
    airusb::UsbAbortRequest(bus);
    // Let the send timer run so that queued timers never pile up.
    bench->machine.RunFor(vm::kMillisecond);
    return 0;
}
