// The framework host's state for one adapter and one loaded driver. Tests read an adapter's
// received frames and state through the accessors; the framework services use the rest.
#pragma once

#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/ndis/host.h"
#include "platform/registry/registry.h"

namespace ndis {

struct FrameworkHost::DriverRecord {
    std::string name;
    std::u16string registry_path;
    DRIVER_OBJECT object{};
    UNICODE_STRING registry_path_string{};
    NDIS_MINIPORT_CHARACTERISTICS characteristics{};
    bool wrapper_open = false;
    bool registered = false;
};

// One NdisOpenConfiguration: values handed out stay valid until NdisCloseConfiguration.
struct ConfigSession {
    Adapter* adapter = nullptr;
    vm::RegKey* key = nullptr;
    std::deque<NDIS_CONFIGURATION_PARAMETER> parameters;
    std::deque<std::u16string> strings;
    std::deque<std::vector<std::uint8_t>> storage;
};

struct MappedRange {
    std::unique_ptr<std::uint8_t[]>
        shadow;  // address space handed to the driver, never dereferenced
    std::uint64_t physical = 0;
    UINT length = 0;
};

struct PendingSend {
    std::unique_ptr<NDIS_PACKET> packet;
    std::vector<std::unique_ptr<NDIS_BUFFER>> buffers;
    std::vector<std::vector<std::uint8_t>> data;
    SendTicket ticket;
};

class Adapter {
  public:
    const std::string& name() const { return config.name; }
    NDIS_HANDLE context() const { return miniport_context; }
    bool initialized() const { return running; }
    const std::vector<ReceivedFrame>& received() const { return frames; }
    std::uint64_t interrupts_delivered() const { return interrupt_deliveries; }
    bool reset_in_progress() const { return resetting; }
    NDIS_HANDLE handle() { return this; }

    // ---- framework state ----
    AdapterConfig config;
    FrameworkHost::DriverRecord* driver = nullptr;
    FrameworkHost* host = nullptr;
    NDIS_HANDLE miniport_context = nullptr;
    bool attributes_set = false;
    bool bus_master = false;
    ULONG attribute_flags = 0;
    NDIS_INTERFACE_TYPE adapter_type = NdisInterfaceInternal;
    UINT hang_check_seconds = 2;
    bool running = false;
    bool halted = false;
    bool resetting = false;
    std::uint64_t hang_event = 0;

    std::vector<std::unique_ptr<ConfigSession>> config_sessions;
    std::vector<std::uint8_t> network_address;
    std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR>
        pci_assigned;  // storage for NdisMPciAssignResources
    std::vector<std::unique_ptr<MappedRange>> mappings;
    struct PortRange {
        UINT base;
        UINT count;
    };
    std::vector<PortRange> port_ranges;
    NDIS_MINIPORT_INTERRUPT* interrupt = nullptr;
    bool interrupt_scheduled = false;  // service routine due
    bool deferred_queued = false;      // deferred handler due
    bool storm_reported = false;
    std::uint64_t interrupt_deliveries = 0;
    std::vector<NDIS_MINIPORT_TIMER*> timers;
    ADAPTER_SHUTDOWN_HANDLER shutdown_handler = nullptr;
    PVOID shutdown_context = nullptr;

    std::list<PendingSend> sends;
    bool query_pending = false;
    bool set_pending = false;
    // A query or set handler still on the stack, and the context it runs in: a deserialized
    // miniport may complete the request on another processor before its handler has returned
    // pending (the framework counts it outstanding from the call).
    bool request_in_handler = false;
    int request_handler_context = -1;
    bool request_done_early = false;
    std::vector<std::uint8_t> request_buffer;  // stays put while a request pends
    ULONG request_done = 0;
    ULONG request_needed = 0;
    NDIS_STATUS request_status = NDIS_STATUS_PENDING;
    NDIS_STATUS reset_status = NDIS_STATUS_PENDING;
    bool reset_pending = false;

    // Serialization: how deep the host is in the miniport's handlers, and what waits for them.
    int handlers_running = 0;
    // Initialize, Halt or a PnP event under way: the framework starts no other of them for the
    // adapter meanwhile, deserialized or not.
    const char* lifecycle = nullptr;
    struct HeldCall {
        std::function<void()> call;
        NDIS_MINIPORT_TIMER* timer = nullptr;
    };
    std::deque<HeldCall> held;

    std::vector<ReceivedFrame> frames;
    bool indicating = false;

    // The adapter's device while it runs, and the user-mode requests for it.
    std::shared_ptr<vm::KernelDevice> device;
    std::deque<std::shared_ptr<vm::IoRequest>> device_waiting;
    std::shared_ptr<vm::IoRequest> device_request;  // handed to the query handler, not completed
    // The buffer the query handler was given for it, when the caller's was not 8-byte aligned:
    // the same alignment as the caller's (the framework maps the caller's buffer).
    std::vector<std::uint8_t> device_mapped;
    std::uint8_t* device_buffer = nullptr;
    bool device_kick_queued = false;
    std::u16string adapter_name;  // what NdisMQueryAdapterInstanceName hands out
};

}  // namespace ndis
