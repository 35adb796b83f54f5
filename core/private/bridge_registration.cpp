// The driver side of the Win9x bridge: a driver-wide table of (framework adapter, registration)
// pairs. Initialize and Halt, which fill and empty it, run one at a time; completions only read it.
#include "core/private/bridge_registration.h"

#include "platform/bridge/vxd.h"

namespace core {

namespace {

constexpr ULONG kBridgeSlots = 32;
constexpr ULONG kBridgeVersion = 0x300;
constexpr char kBridgeFile[] = "AIRGATE.vxd";
// A framework name "\DEVICE\0001": the instance is the four characters after the prefix.
constexpr ULONG kDevicePrefixLength = 8;
constexpr ULONG kInstanceLength = 4;
constexpr ULONG kNameBytes = 64;
constexpr ULONG kDescriptionBytes = 128;

struct BridgeSlot {
    NDIS_HANDLE adapter;
    PVOID registration;
};
BridgeSlot g_bridge_slots[kBridgeSlots];

BridgeSlot* SlotOf(NDIS_HANDLE adapter) {
    for (BridgeSlot& slot : g_bridge_slots) {
        if (slot.registration != nullptr && slot.adapter == adapter) return &slot;
    }
    return nullptr;
}

// The instance name as 8-bit text, at most kNameBytes - 1 characters.
void InstanceName(AdapterContext* adapter, char (&out)[kNameBytes]) {
    out[0] = 0;
    NDIS_STRING name{};
    if (NdisMQueryAdapterInstanceName(&name, adapter->adapter_handle) != NDIS_STATUS_SUCCESS ||
        name.Buffer == nullptr)
        return;
    ULONG first = 0;
    ULONG count = static_cast<ULONG>(name.Length / sizeof(WCHAR));
    if (count > 0 && name.Buffer[0] == L'\\') {
        first = count > kDevicePrefixLength ? kDevicePrefixLength : count;
        count = count - first < kInstanceLength ? count - first : kInstanceLength;
    }
    if (count > kNameBytes - 1) count = kNameBytes - 1;
    for (ULONG n = 0; n < count; ++n) out[n] = static_cast<char>(name.Buffer[first + n]);
    out[count] = 0;
}

void Description(const AdapterContext* adapter, char (&out)[kDescriptionBytes]) {
    const CountedString& text = adapter->params.VendorDesc;
    ULONG count = text.Buffer != nullptr ? text.Length : 0;
    if (count > kDescriptionBytes - 1) count = kDescriptionBytes - 1;
    const auto* bytes = static_cast<const char*>(text.Buffer);
    ULONG n = 0;
    for (; n < count && bytes[n] != 0; ++n) out[n] = bytes[n];
    out[n] = 0;
}

}  // namespace

void RegisterWithBridge(AdapterContext* adapter, W_QUERY_INFORMATION_HANDLER query_handler) {
    VxdLoaderGetVersion();
    if (!VxdLoaderLoadDevice(kBridgeFile) || AirgateGetVersion() != kBridgeVersion) return;
    BridgeSlot* free_slot = nullptr;
    for (BridgeSlot& slot : g_bridge_slots) {
        if (free_slot == nullptr && slot.registration == nullptr) free_slot = &slot;
    }
    if (free_slot == nullptr) return;  // more adapters than the table holds run without it
    char name[kNameBytes];
    char description[kDescriptionBytes];
    InstanceName(adapter, name);
    Description(adapter, description);
    PVOID registration = AirgateRegister(adapter, name, description, query_handler);
    if (registration == nullptr) return;
    free_slot->adapter = adapter->adapter_handle;
    free_slot->registration = registration;
    adapter->bridge_registration = registration;
}

void DeregisterFromBridge(AdapterContext* adapter) {
    BridgeSlot* slot = SlotOf(adapter->adapter_handle);
    adapter->bridge_registration = nullptr;
    if (slot == nullptr) return;
    PVOID registration = slot->registration;
    slot->registration = nullptr;
    slot->adapter = nullptr;
    AirgateDeregister(registration);
}

bool BridgeTookCompletion(AdapterContext* adapter, NDIS_STATUS status) {
    if (adapter->bridge_registration == nullptr) return false;
    const BridgeSlot* slot = SlotOf(adapter->adapter_handle);
    return slot != nullptr && AirgateCompleteRequest(slot->registration, status) != 0;
}

}  // namespace core
