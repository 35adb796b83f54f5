// The Win9x virtual-device services a driver calls to reach the request bridge: the loader's and
// the bridge's own. Both faces declare them here; the stand-in (bridge.h) plays them on Linux.
#pragma once

#include "platform/ndis/ndis.h"

// ---- services a driver calls ----------------------------------------------------------------

// Virtual-device loader (device id 0x0027): service 0, its version.
ULONG VxdLoaderGetVersion();
// Loader service 1: loads a virtual device by file name; TRUE when it is loaded.
BOOLEAN VxdLoaderLoadDevice(const char* FileName);
// Bridge (device id 0x0B0B) service 0: its version, 0 when it is not loaded.
ULONG AirgateGetVersion();
// Bridge service 1: registers an adapter; the registration handle, or null when refused.
PVOID AirgateRegister(NDIS_HANDLE MiniportAdapterContext, const char* InstanceName,
                      const char* Description, W_QUERY_INFORMATION_HANDLER QueryHandler);
// Bridge service 2.
VOID AirgateDeregister(PVOID Registration);
// Bridge service 3: offers a request completion; non-zero when it was the bridge's request, which
// then completes here and must not go to the framework.
ULONG AirgateCompleteRequest(PVOID Registration, NDIS_STATUS Status);
