// One adapter registered with the bridge.
#pragma once

#include <memory>
#include <string>

#include "platform/machine/device_namespace.h"
#include "platform/ndis/ndis.h"

namespace bridge {

struct Registration {
    NDIS_HANDLE context = nullptr;
    std::string instance;
    std::string description;
    W_QUERY_INFORMATION_HANDLER query = nullptr;
    std::shared_ptr<vm::IoRequest> pending;  // the query the driver answered with pending
    ULONG written = 0;                       // the handler's counts stay put while it pends
    ULONG needed = 0;
};

}  // namespace bridge
