#include "core/connection/media_status.h"

namespace core {

void IndicateMediaStatus(AdapterContext* adapter, NDIS_STATUS status) {
    NdisMIndicateStatus(adapter->adapter_handle, status, nullptr, 0);
    NdisMIndicateStatusComplete(adapter->adapter_handle);
}

}  // namespace core
