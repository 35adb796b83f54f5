/*
 * Fills in the adapter state that needs no chip access. PrepareCrypto sets up the crypto workspace
 * and derives the four IV bytes, and PrepareConnection turns parameters into modes, prepares the
 * countermeasure timer and allocates the BSS list. Both read adapter->params, which must be filled
 * first, and PrepareCrypto needs crypto_workspace to be allocated already.
 */
#include "core/connection/adapter_start.h"

#include "core/connection/link_status.h"
#include "core/crypto/key_schedule_cache.h"
#include "core/crypto/mic_failure.h"

namespace core {

namespace {

constexpr UCHAR kWpaTemplate[24] = {0xDD, 0x16, 0x00, 0x50, 0xF2, 0x01, 0x01, 0x00,
                                    0x00, 0x50, 0xF2, 0x02, 0x01, 0x00, 0x00, 0x50,
                                    0xF2, 0x02, 0x01, 0x00, 0x00, 0x50, 0xF2, 0x01};

}  // namespace

void PrepareCrypto(AdapterContext* adapter, NDIS_HANDLE configuration) {
    InitCryptoWorkspace(adapter->crypto_workspace, kCryptoWorkspaceSize);
    // Any per-adapter varying value seeds the IV.
    adapter->iv_seed = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(configuration) |
                                          reinterpret_cast<ULONG_PTR>(adapter));
    // A seed of 0x81A2B3C4 gives A2, B3, C4; its top byte is unused. The key index goes into the
    // top two bits of the last byte, so index 2 gives 0x80.
    adapter->iv[0] = static_cast<UCHAR>(adapter->iv_seed >> 16);
    adapter->iv[1] = static_cast<UCHAR>(adapter->iv_seed >> 8);
    adapter->iv[2] = static_cast<UCHAR>(adapter->iv_seed);
    adapter->iv[3] = static_cast<UCHAR>(adapter->params.transmit_key_index << 6);
    ResetCryptoState(adapter);
}

NDIS_STATUS PrepareConnection(AdapterContext* adapter) {
    switch (adapter->params.AuthentAlg) {
        case 1:
            adapter->authentication_mode = 0;
            break;
        case 2:
            adapter->authentication_mode = 1;
            break;
        default:
            adapter->authentication_mode = 2;
            break;
    }
    adapter->wpa_enabled = adapter->wpa_psk = 0;
    // The 802.11 status values run opposite to the parameter: 0 means WEP enabled, 1 disabled.
    adapter->encryption_status = adapter->params.WepReq == 0 ? 1 : 0;
    NdisMInitializeTimer(&adapter->countermeasure_timer, adapter->adapter_handle,
                         CountermeasureTimerCallback, adapter);
    NdisMoveMemory(adapter->wpa_template, kWpaTemplate, sizeof kWpaTemplate);

    const NDIS_STATUS status =
        NdisAllocateMemory(reinterpret_cast<PVOID*>(&adapter->bss_list),
                           kBssInitialCapacity * kBssEntrySize, 0, HighestAcceptableMax);
    if (status != NDIS_STATUS_SUCCESS) {
        adapter->bss_list = nullptr;
        NdisWriteErrorLogEntry(adapter->adapter_handle, NDIS_ERROR_CODE_OUT_OF_RESOURCES, 2, 4u,
                               0x300u);
        return status;
    }
    // The 16 * 376 = 6016 bytes are not zeroed by the allocation, so the count must start at 0.
    adapter->bss_count = 0;
    adapter->bss_capacity = kBssInitialCapacity;
    InitializeLinkStatus(adapter);
    return NDIS_STATUS_SUCCESS;
}

}  // namespace core
