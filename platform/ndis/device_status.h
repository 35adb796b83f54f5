// How a miniport's status reaches user mode as the Win32 error of a device request.
#pragma once

#include "platform/machine/device_namespace.h"
#include "platform/ndis/ndis_types.h"

namespace ndis {

inline std::uint32_t DeviceRequestError(NDIS_STATUS status) {
    switch (status) {
        case NDIS_STATUS_SUCCESS:
            return vm::kIoSuccess;
        case NDIS_STATUS_INVALID_OID:
        case NDIS_STATUS_NOT_SUPPORTED:
            return vm::kIoNotSupported;
        case NDIS_STATUS_BUFFER_TOO_SHORT:
        case NDIS_STATUS_INVALID_LENGTH:
            return vm::kIoInsufficientBuffer;
        default:
            return vm::kIoGenFailure;
    }
}

}  // namespace ndis
