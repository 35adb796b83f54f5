#include "core/connection/adapter_lifetime.h"

#include "core/parameters/adapter_keywords.h"

namespace core {

NDIS_STATUS SelectEthernetMedium(PNDIS_MEDIUM media, UINT count, PUINT selected) {
    UINT medium = 0;
    while (medium < count && media[medium] != NdisMedium802_3) ++medium;
    if (medium == count) return NDIS_STATUS_UNSUPPORTED_MEDIA;
    *selected = medium;
    return NDIS_STATUS_SUCCESS;
}

void LogOutOfResources(NDIS_HANDLE adapter_handle) {
    NdisWriteErrorLogEntry(adapter_handle, NDIS_ERROR_CODE_OUT_OF_RESOURCES, 2, 6u, 0x300u);
}

void LogMissingConfiguration(NDIS_HANDLE adapter_handle, ULONG what) {
    NdisWriteErrorLogEntry(adapter_handle, NDIS_ERROR_CODE_MISSING_CONFIGURATION_PARAMETER, 1,
                           what);
}

void FreeCoreState(AdapterContext* adapter) {
    if (adapter->bss_list != nullptr)
        NdisFreeMemory(adapter->bss_list, adapter->bss_capacity * kBssEntrySize, 0);
    FreeAdapterParameters(adapter->params);
    if (adapter->crypto_workspace != nullptr)
        NdisFreeMemory(adapter->crypto_workspace, kCryptoWorkspaceSize, 0);
    // Every road out frees the locks, a failed start too (one never allocated is still zero).
    NdisFreeSpinLock(&adapter->crypto_lock);
    NdisFreeSpinLock(&adapter->pump_lock);
    NdisFreeSpinLock(&adapter->queue_lock);
    NdisFreeSpinLock(&adapter->adapter_lock);
}

}  // namespace core
