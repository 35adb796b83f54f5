// Shared by the framework service files: find the host and the adapter behind a handle.
#pragma once

#include "platform/machine/explorer.h"
#include "platform/ndis/host.h"
#include "platform/ndis/host_adapter.h"

namespace ndis {

inline FrameworkHost& Host() {
    return FrameworkHost::Current();
}

// The adapter behind a miniport adapter handle or wrapper configuration context; a handle the
// framework never gave out is recorded as a fault.
inline Adapter* AdapterOf(NDIS_HANDLE handle, const char* service) {
    Adapter* adapter = Host().FindAdapter(handle);
    if (adapter == nullptr)
        Host().Fault(nullptr, std::string(service) + " with an unknown adapter handle",
                     vm::FaultKind::kHandle);
    return adapter;
}

}  // namespace ndis
