// Registration of adapters with the Win9x request bridge, which carries applications' requests to
// the query handler on that family, and the offer of each request completion to it.
#pragma once

#include "core/adapter_context.h"

namespace core {

// Loads the bridge, checks its version and registers the adapter under its instance name with
// its description and query handler. An adapter the bridge refuses runs without it.
void RegisterWithBridge(AdapterContext* adapter, W_QUERY_INFORMATION_HANDLER query_handler);
// Forgets the adapter's registration and deregisters it (at halt).
void DeregisterFromBridge(AdapterContext* adapter);
// Offers a request's completion to the bridge; true when it was the bridge's request, which the
// framework must then not see.
bool BridgeTookCompletion(AdapterContext* adapter, NDIS_STATUS status);

}  // namespace core
