/*
 * Carries user-mode queries to the adapters that drivers have registered. The free functions at
 * the end are the driver's entry points; apart from the loader version, they find the installed
 * bridge through Current and pass the call on. A driver has to load the bridge before Register
 * accepts an adapter. Query parks a request in the registration's pending slot and calls the
 * adapter's handler; the handler's return value or a later Complete then finishes it. A
 * registration holds one pending request at a time, and Deregister or the destructor ends a
 * leftover one as not connected.
 */
#include "platform/bridge/bridge.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/bridge/registration.h"
#include "platform/kernel/le_bytes.h"
#include "platform/ndis/device_status.h"

namespace bridge {

std::shared_ptr<vm::KernelDevice> MakeBridgeDevice(Win9xBridge* bridge);

namespace {

Win9xBridge* g_bridge = nullptr;

// Compares without regard to case; texts of different length are unequal. The casts matter because
// toupper is undefined for negative char values.
bool SameText(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}

}  // namespace

// Bridges stack up: the new one remembers the one it replaces and becomes current. They have to be
// destroyed in reverse order, or g_bridge would be set back to the wrong one.
Win9xBridge::Win9xBridge(vm::Machine& machine) : machine_(machine), previous_(g_bridge) {
    g_bridge = this;
    device_ = MakeBridgeDevice(this);
    machine_.devices().Add(kBridgeDeviceName, device_);
}

Win9xBridge::~Win9xBridge() {
    // The device name goes first, so no new handle can be opened by name while the pending
    // requests are being finished.
    machine_.devices().Remove(kBridgeDeviceName);
    for (auto& r : registrations_) {
        if (r->pending != nullptr) r->pending->Complete(vm::kIoDeviceNotConnected, 0);
    }
    g_bridge = previous_;
}

Win9xBridge* Win9xBridge::Current() {
    return g_bridge;
}

bool Win9xBridge::Load(const char* file_name) {
    if (file_name == nullptr || !SameText(file_name, kBridgeFileName)) return false;
    loaded_ = true;
    return true;
}

PVOID Win9xBridge::Register(NDIS_HANDLE context, const char* instance, const char* description,
                            W_QUERY_INFORMATION_HANDLER query) {
    // A null handler is refused here, so Query can call it without a check. A null description is
    // accepted and stored as an empty text.
    if (!loaded_ || refuse_ || instance == nullptr || query == nullptr) return nullptr;
    auto registration = std::make_shared<Registration>();
    registration->context = context;
    registration->instance = instance;
    registration->description = description == nullptr ? "" : description;
    registration->query = query;
    registrations_.push_back(registration);
    // The handle is the address of the shared Registration. It stays usable for the driver only
    // while registrations_ holds the entry, that is until Deregister.
    return registration.get();
}

void Win9xBridge::Deregister(PVOID handle) {
    // The handle is only compared with known addresses, never dereferenced, so an unknown or
    // already removed one is simply ignored.
    const auto it = std::find_if(registrations_.begin(), registrations_.end(),
                                 [handle](const auto& r) { return r.get() == handle; });
    if (it == registrations_.end()) return;
    if ((*it)->pending != nullptr) {
        (*it)->pending->Complete(vm::kIoDeviceNotConnected, 0);
        (*it)->pending = nullptr;
    }
    registrations_.erase(it);
}

// Returns 1 only if this registration has a request waiting. With 0 the completion is not the
// bridge's, and the driver passes it to the framework.
ULONG Win9xBridge::Complete(PVOID handle, NDIS_STATUS status) {
    ++offered_;
    for (auto& r : registrations_) {
        if (r.get() != handle || r->pending == nullptr) continue;
        ++taken_;
        // The slot is emptied before the request completes, so a query sent in response is not
        // turned away as busy.
        auto request = std::move(r->pending);
        r->pending = nullptr;
        request->Complete(ndis::DeviceRequestError(status), r->written);
        return 1;
    }
    return 0;
}

std::vector<Win9xBridge::RegisteredAdapter> Win9xBridge::Adapters() const {
    std::vector<RegisteredAdapter> adapters;
    for (const auto& r : registrations_)
        adapters.push_back({r->context, r->instance, r->description});
    return adapters;
}

std::shared_ptr<Registration> Win9xBridge::FindInstance(const std::string& instance) const {
    for (const auto& r : registrations_) {
        if (SameText(r->instance, instance)) return r;
    }
    return nullptr;
}

// Writes instance and description, each with a closing zero, and one more zero after the last
// pair. Instance "A1" with description "Card" takes 3 + 5 = 8 bytes and needs a capacity of 9;
// with 8 the list is cut to the lone final zero. The result is empty only for capacity 0.
std::vector<std::uint8_t> Win9xBridge::Listing(std::size_t capacity, bool& fits) const {
    std::vector<std::uint8_t> out;
    fits = capacity > 0;
    if (!fits) return out;
    for (const auto& r : registrations_) {
        const std::size_t entry = r->instance.size() + 1 + r->description.size() + 1;
        // Room is kept for the closing empty string; an entry that does not fit ends the list.
        if (out.size() + entry + 1 > capacity) {
            fits = false;
            break;
        }
        out.insert(out.end(), r->instance.begin(), r->instance.end());
        out.push_back(0);
        out.insert(out.end(), r->description.begin(), r->description.end());
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

void Win9xBridge::Query(const std::shared_ptr<Registration>& registration,
                        const std::shared_ptr<vm::IoRequest>& request) {
    // A second query is rejected, not queued, since pending, written and needed exist once per
    // registration.
    if (registration->pending != nullptr) {
        request->Complete(vm::kIoBusy, 0);
        return;
    }
    // Reads four bytes; BridgeFile::Control has already checked that the input is that long.
    const NDIS_OID oid = le::Get32(request->input(), 0);
    const ULONG length = static_cast<ULONG>(request->output().size());
    // The counts live in the registration, not on the stack, because a handler that returns
    // pending may fill them in after this call has ended.
    registration->written = registration->needed = 0;
    registration->pending = request;  // a completion offered during the call belongs to it
    // NDIS calls a miniport's query handler at dispatch level, so the bridge does the same and
    // restores the old level before it completes anything.
    const vm::Irql old = machine_.cpu().Raise(vm::kDispatchLevel);
    const NDIS_STATUS status = registration->query(
        registration->context, oid, length == 0 ? nullptr : request->output().data(), length,
        &registration->written, &registration->needed);
    machine_.cpu().Lower(old);
    // The request now belongs to Complete, which may even have finished it during the handler
    // call; it must not be touched here.
    if (status == NDIS_STATUS_PENDING) return;
    registration->pending = nullptr;
    request->Complete(ndis::DeviceRequestError(status), registration->written);
}

}  // namespace bridge

// ---- driver services ----

ULONG VxdLoaderGetVersion() {
    return bridge::kLoaderVersion;
}

BOOLEAN VxdLoaderLoadDevice(const char* FileName) {
    bridge::Win9xBridge* b = bridge::Win9xBridge::Current();
    return b != nullptr && b->Load(FileName) ? TRUE : FALSE;
}

ULONG AirgateGetVersion() {
    bridge::Win9xBridge* b = bridge::Win9xBridge::Current();
    // Without an installed bridge the answer is the same 0 as for one that is not loaded.
    return b == nullptr ? 0 : b->version();
}

PVOID AirgateRegister(NDIS_HANDLE MiniportAdapterContext, const char* InstanceName,
                      const char* Description, W_QUERY_INFORMATION_HANDLER QueryHandler) {
    bridge::Win9xBridge* b = bridge::Win9xBridge::Current();
    return b == nullptr
               ? nullptr
               : b->Register(MiniportAdapterContext, InstanceName, Description, QueryHandler);
}

VOID AirgateDeregister(PVOID Registration) {
    if (bridge::Win9xBridge* b = bridge::Win9xBridge::Current()) b->Deregister(Registration);
}

ULONG AirgateCompleteRequest(PVOID Registration, NDIS_STATUS Status) {
    bridge::Win9xBridge* b = bridge::Win9xBridge::Current();
    return b == nullptr ? 0 : b->Complete(Registration, Status);
}
