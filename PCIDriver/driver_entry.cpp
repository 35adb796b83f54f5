/*
 * Registers the driver with NDIS as a version 4.0 miniport: DriverEntry fills the handler table,
 * and from then on NDIS calls the driver through those handlers. The wrapper handle is kept in the
 * global g_driver.
 */
#include "PCIDriver/airpci.h"

namespace airpci {

DriverRecord g_driver;

NDIS_STATUS DriverEntry(DRIVER_OBJECT* DriverObject, UNICODE_STRING* RegistryPath) {
    NdisInitializeWrapper(&g_driver.wrapper, DriverObject, RegistryPath, nullptr);
    g_driver.adapter_count = 0;
    g_driver.version_major = 4;
    g_driver.version_minor = 0;

    NDIS_MINIPORT_CHARACTERISTICS ch;
    // Handlers not assigned below must be null, which tells NDIS that the driver does not provide
    // them.
    NdisZeroMemory(&ch, sizeof ch);
    ch.MajorNdisVersion = 4;
    ch.MinorNdisVersion = 0;
    ch.CheckForHangHandler = CheckForHangHandler;
    ch.DisableInterruptHandler = DisableInterruptHandler;
    ch.EnableInterruptHandler = EnableInterruptHandler;
    ch.HaltHandler = HaltHandler;
    ch.HandleInterruptHandler = HandleInterruptHandler;
    ch.InitializeHandler = InitializeHandler;
    ch.ISRHandler = ISRHandler;
    ch.QueryInformationHandler = QueryInformationHandler;
    ch.ResetHandler = ResetHandler;
    ch.SendHandler = SendHandler;
    ch.SetInformationHandler = SetInformationHandler;
    ch.TransferDataHandler = TransferDataHandler;
    if (NdisMRegisterMiniport(g_driver.wrapper, &ch, kNdis40CharacteristicsLength) !=
        NDIS_STATUS_SUCCESS) {
        // Logged first, because the entry is written through the wrapper handle that the next call
        // gives up.
        NdisWriteErrorLogEntry(g_driver.wrapper, NDIS_ERROR_CODE_DRIVER_FAILURE, 2, 7u, 0x1700u);
        NdisTerminateWrapper(g_driver.wrapper, nullptr);
        return NDIS_STATUS_FAILURE;
    }
    return NDIS_STATUS_SUCCESS;
}

}  // namespace airpci
