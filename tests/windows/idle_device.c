/* An installed adapter whose driver is up but has no link, for the applets' story on Wine: the
 * device the story's adapter names for user mode, which programs open and close; of the
 * framework's global-statistics queries it answers the network mode (infrastructure) and refuses
 * every other, as a driver does a request it does not know, so the link state stays at the
 * applets' preset (not connected). A test driver, loaded by Wine's device host; never shipped. tests/wine_story/idle_device.*
 * is the same device on the Linux face. */
#include <ntddk.h>

static const wchar_t kDevice[] = L"\\Device\\{6f1b2c3d-0000-4e57-9a11-56454c4f5231}";
static const wchar_t kLink[] = L"\\DosDevices\\{6f1b2c3d-0000-4e57-9a11-56454c4f5231}";
#define QUERY_GLOBAL_STATS 0x00170002u
#define OID_NETWORK_MODE 0xFF030009u
static PDEVICE_OBJECT device;

static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG bytes) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = bytes;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

static NTSTATUS NTAPI OpenClose(PDEVICE_OBJECT object, PIRP irp) {
    (void)object;
    return Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS NTAPI Control(PDEVICE_OBJECT object, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG in_length = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG out_length = stack->Parameters.DeviceIoControl.OutputBufferLength;
    const unsigned char* in = (const unsigned char*)irp->AssociatedIrp.SystemBuffer;
    unsigned char* out = NULL;
    ULONG oid = 0;
    (void)object;
    if (stack->Parameters.DeviceIoControl.IoControlCode != QUERY_GLOBAL_STATS || in == NULL ||
        in_length < 4)
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    oid = (ULONG)in[0] | (ULONG)in[1] << 8 | (ULONG)in[2] << 16 | (ULONG)in[3] << 24;
    if (oid != OID_NETWORK_MODE) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    if (irp->MdlAddress != NULL)
        out = MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority);
    if (out == NULL || out_length < 1) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
    out[0] = 1; /* infrastructure */
    return Complete(irp, STATUS_SUCCESS, 1);
}

static void NTAPI Unload(PDRIVER_OBJECT driver) {
    UNICODE_STRING link;
    (void)driver;
    RtlInitUnicodeString(&link, kLink);
    IoDeleteSymbolicLink(&link);
    IoDeleteDevice(device);
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING path) {
    UNICODE_STRING name, link;
    NTSTATUS status;
    (void)path;
    RtlInitUnicodeString(&name, kDevice);
    RtlInitUnicodeString(&link, kLink);
    status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_NETWORK, 0, FALSE, &device);
    if (!NT_SUCCESS(status)) return status;
    status = IoCreateSymbolicLink(&link, &name);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(device);
        return status;
    }
    driver->MajorFunction[IRP_MJ_CREATE] = OpenClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = OpenClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = Control;
    driver->DriverUnload = Unload;
    return STATUS_SUCCESS;
}
