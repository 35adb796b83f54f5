// The framework host's side of the device namespace: each running adapter has a device that
// answers the global-statistics query I/O control by calling the miniport's query handler, one
// request at a time, as the framework does.
#include <cstring>

#include "platform/kernel/le_bytes.h"
#include "platform/ndis/device_status.h"
#include "platform/ndis/host.h"
#include "platform/ndis/host_adapter.h"
#include "platform/ndis/ntddndis.h"

namespace ndis {

namespace {

// Carries user-mode I/O requests on an adapter's named device to the miniport's query handler and
// carries the answer back. A request goes from the open file through the device to DeviceRequest,
// which checks and queues it; StartDeviceRequests claims the front one and calls the handler, and
// FinishDeviceRequest completes it, at once or after a pended query. The byte counts and pending
// flags live on the adapter and are shared with its other queries and sets, so nothing starts
// while one of those is outstanding. WithdrawDevice ends whatever is left.
class AdapterDevice : public vm::KernelDevice, public std::enable_shared_from_this<AdapterDevice> {
  public:
    AdapterDevice(FrameworkHost* host, Adapter* adapter) : host_(host), adapter_(adapter) {}
    // An open file shares ownership of the device and can outlive its withdrawal. Clearing the
    // pointer makes later requests fail as not connected instead of reaching the adapter.
    void Detach() { adapter_ = nullptr; }
    void Control(const std::shared_ptr<vm::IoRequest>& request) {
        if (adapter_ == nullptr) {
            request->Complete(vm::kIoDeviceNotConnected, 0);
            return;
        }
        host_->DeviceRequest(adapter_, request);
    }
    std::unique_ptr<vm::DeviceFile> Open() override;

  private:
    FrameworkHost* host_;
    Adapter* adapter_;
};

class AdapterFile : public vm::DeviceFile {
  public:
    explicit AdapterFile(std::shared_ptr<AdapterDevice> device) : device_(std::move(device)) {}
    void Control(const std::shared_ptr<vm::IoRequest>& request) override {
        device_->Control(request);
    }

  private:
    std::shared_ptr<AdapterDevice> device_;
};

// Needs the device to be owned by a shared_ptr already, as PublishDevice arranges; the file then
// keeps it alive.
std::unique_ptr<vm::DeviceFile> AdapterDevice::Open() {
    if (adapter_ == nullptr) return nullptr;
    return std::make_unique<AdapterFile>(shared_from_this());
}

}  // namespace

void FrameworkHost::PublishDevice(Adapter* adapter) {
    if (adapter->config.device_name.empty()) return;
    auto device = std::make_shared<AdapterDevice>(this, adapter);
    // When the name is taken, adapter->device stays null, so WithdrawDevice returns early and
    // cannot remove the other holder's name.
    if (!machine_.devices().Add(adapter->config.device_name, device)) {
        Timeline(adapter, "device name " + adapter->config.device_name + " is taken");
        return;
    }
    adapter->device = device;
}

void FrameworkHost::WithdrawDevice(Adapter* adapter) {
    if (adapter->device == nullptr) return;
    machine_.devices().Remove(adapter->config.device_name);
    static_cast<AdapterDevice*>(adapter->device.get())->Detach();
    adapter->device = nullptr;
    // Requests still waiting or under way end here; a late completion finds none.
    if (adapter->device_request != nullptr) {
        adapter->device_request->Complete(vm::kIoDeviceNotConnected, 0);
        adapter->device_request = nullptr;
    }
    for (auto& waiting : adapter->device_waiting) waiting->Complete(vm::kIoDeviceNotConnected, 0);
    adapter->device_waiting.clear();
}

void FrameworkHost::DeviceRequest(Adapter* adapter, std::shared_ptr<vm::IoRequest> request) {
    if (request->code() != IOCTL_NDIS_QUERY_GLOBAL_STATS) {
        request->Complete(vm::kIoInvalidFunction, 0);
        return;
    }
    // The OID is read from the first four input bytes, so a 3-byte input is turned away here,
    // before it is queued.
    if (request->input().size() < 4) {
        request->Complete(vm::kIoInvalidParameter, 0);
        return;
    }
    adapter->device_waiting.push_back(std::move(request));
    StartDeviceRequests(adapter);
}

void FrameworkHost::KickDeviceRequests(Adapter* adapter) {
    if (adapter->device_waiting.empty() || adapter->device_kick_queued) return;
    adapter->device_kick_queued = true;
    // Started from an event, never inside the miniport's own completion call.
    machine_.scheduler().After(0, vm::EventKind::Dispatch, [this, adapter] {
        // Cleared before the start, so a kick raised during it can queue a fresh event; until
        // then, repeated kicks share this one.
        adapter->device_kick_queued = false;
        StartDeviceRequests(adapter);
    });
}

void FrameworkHost::StartDeviceRequests(Adapter* adapter) {
    // The held call enters this function again from the top, since the adapter may have stopped or
    // another request begun meanwhile.
    if (Busy(adapter)) {
        Hold(adapter, [this, adapter] { StartDeviceRequests(adapter); });
        return;
    }
    while (!adapter->device_waiting.empty()) {
        if (!adapter->running) {
            WithdrawDevice(adapter);
            return;
        }
        if (adapter->query_pending || adapter->set_pending || adapter->resetting ||
            adapter->device_request != nullptr)
            return;
        // Claimed before the handler runs: query_pending is set only after it returns pending, so
        // until then device_request alone keeps a nested call from starting a second request.
        adapter->device_request = std::move(adapter->device_waiting.front());
        adapter->device_waiting.pop_front();
        vm::IoRequest& request = *adapter->device_request;
        const NDIS_OID oid = le::Get32(request.input(), 0);
        const ULONG length = static_cast<ULONG>(request.output().size());
        adapter->request_done = adapter->request_needed = 0;
        adapter->device_buffer = length == 0 ? nullptr : request.output().data();
        // With alignment 4 and length 10, the copy takes 14 bytes and the handler gets the address
        // 4 bytes in. The caller's bytes are copied too, because a query may carry input in its
        // buffer.
        if (length != 0 && request.output_alignment() != 0) {
            // The buffer ends where the allocation ends, so the sanitizers see a write past it.
            adapter->device_mapped.assign(request.output_alignment() + length, 0);
            adapter->device_buffer = adapter->device_mapped.data() + request.output_alignment();
            std::memcpy(adapter->device_buffer, request.output().data(), length);
        }
        NDIS_STATUS status = NDIS_STATUS_FAILURE;
        CallMiniport(adapter, vm::kDispatchLevel, [&] {
            status = adapter->driver->characteristics.QueryInformationHandler(
                adapter->miniport_context, oid, adapter->device_buffer, length,
                &adapter->request_done, &adapter->request_needed);
        });
        // The request, buffer and counts all belong to the adapter, so they remain valid after
        // this return for the later completion.
        if (status == NDIS_STATUS_PENDING) {
            adapter->query_pending = true;
            return;
        }
        FinishDeviceRequest(adapter, status);
    }
}

void FrameworkHost::FinishDeviceRequest(Adapter* adapter, NDIS_STATUS status) {
    // Taking the request out first frees the slot for the next one and makes a completion after
    // WithdrawDevice a no-op.
    auto request = std::move(adapter->device_request);
    adapter->device_request = nullptr;
    if (request == nullptr) return;
    // Only a realigned copy differs from the caller's pointer. The whole output length is copied
    // back, whatever count the handler reported.
    if (adapter->device_buffer != nullptr && adapter->device_buffer != request->output().data())
        std::memcpy(request->output().data(), adapter->device_buffer, request->output().size());
    adapter->device_buffer = nullptr;
    // A full buffer is fine: 16 bytes reported for 16 passes, 17 is a fault.
    if (adapter->request_done > request->output().size())
        Fault(adapter, "query handler reported more bytes written than the buffer holds");
    request->Complete(DeviceRequestError(status), adapter->request_done);
    KickDeviceRequests(adapter);
}

}  // namespace ndis
