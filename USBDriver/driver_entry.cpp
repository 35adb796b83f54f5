// DriverEntry: registration as an NDIS 5.1 miniport, or as 5.0 on a framework that refuses 5.1.
#include "USBDriver/airusb.h"

namespace airusb {

DriverRecord g_driver;

namespace {

NDIS_STATUS Register(UCHAR minor) {
    NDIS_MINIPORT_CHARACTERISTICS ch;
    NdisZeroMemory(&ch, sizeof ch);
    ch.MajorNdisVersion = 5;
    ch.MinorNdisVersion = minor;
    ch.CheckForHangHandler = CheckForHangHandler;
    ch.HaltHandler = HaltHandler;
    ch.InitializeHandler = InitializeHandler;
    ch.QueryInformationHandler = QueryInformationHandler;
    ch.ResetHandler = ResetHandler;
    ch.SendHandler = SendHandler;
    ch.SetInformationHandler = SetInformationHandler;
    ch.TransferDataHandler = TransferDataHandler;
    ch.SendPacketsHandler = SendPacketsHandler;
    UINT length = kNdis50CharacteristicsLength;
    if (minor == 1) {
        ch.PnPEventNotifyHandler = PnPEventNotifyHandler;
        ch.AdapterShutdownHandler = AdapterShutdownHandler;
        length = kNdis51CharacteristicsLength;
    }
    g_driver.version_major = 5;
    g_driver.version_minor = minor;
    return NdisMRegisterMiniport(g_driver.wrapper, &ch, length);
}

}  // namespace

NDIS_STATUS DriverEntry(DRIVER_OBJECT* DriverObject, UNICODE_STRING* RegistryPath) {
    NdisInitializeWrapper(&g_driver.wrapper, DriverObject, RegistryPath, nullptr);
    g_driver.adapter_count = 0;
    // The 5.0 attempt runs only if 5.1 was refused.
    if (Register(1) == NDIS_STATUS_SUCCESS || Register(0) == NDIS_STATUS_SUCCESS)
        return NDIS_STATUS_SUCCESS;
    // The log entry uses the wrapper handle, so it has to be written before the wrapper is
    // terminated.
    NdisWriteErrorLogEntry(g_driver.wrapper, NDIS_ERROR_CODE_DRIVER_FAILURE, 2, 7u, 0x1700u);
    NdisTerminateWrapper(g_driver.wrapper, nullptr);
    return NDIS_STATUS_FAILURE;
}

}  // namespace airusb
