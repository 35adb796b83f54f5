// The Windows face of the Win9x bridge services. The virtual-device calls exist only in ring 0 on
// the Win9x family, where a driver reaches them through the system's dynamic link interrupt; this
// build does not make those calls yet, so the loader reports no bridge and every adapter runs
// without it (applications on the Win9x family then find no adapter).
#include "platform/bridge/vxd.h"

ULONG VxdLoaderGetVersion() {
    return 0;
}

BOOLEAN VxdLoaderLoadDevice(const char*) {
    return FALSE;
}

ULONG AirgateGetVersion() {
    return 0;
}

PVOID AirgateRegister(NDIS_HANDLE, const char*, const char*, W_QUERY_INFORMATION_HANDLER) {
    return nullptr;
}

VOID AirgateDeregister(PVOID) {}

ULONG AirgateCompleteRequest(PVOID, NDIS_STATUS) {
    return 0;
}
