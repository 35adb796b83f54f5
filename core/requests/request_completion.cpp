// Completion of a request that pended: to the framework as a query when a query started it (a set
// sent as a query included), else as a set.
#include "core/bus_operations.h"
#include "core/private/bridge_registration.h"
#include "core/requests/request_state.h"
#include "core/requests/requests.h"

namespace core {

void CompleteRequest(AdapterContext* adapter) {
    // The handler that started the request is still on the stack: it returns the status.
    if (CompletesInHandler(adapter)) return;
    if (adapter->bus_ops->complete_later != nullptr) {
        adapter->bus_ops->complete_later(adapter);
        return;
    }
    ReportRequestComplete(adapter, adapter->pending_status);
}

void ReportRequestComplete(AdapterContext* adapter, NDIS_STATUS status) {
    const bool query = adapter->query_pending != 0;
    adapter->query_pending = 0;
    adapter->set_pending = 0;
    // A request the Win9x bridge carried completes there, not at the framework.
    if (BridgeTookCompletion(adapter, status)) return;
    if (query) {
        NdisMQueryInformationComplete(adapter->adapter_handle, status);
    } else {
        NdisMSetInformationComplete(adapter->adapter_handle, status);
    }
}

}  // namespace core
