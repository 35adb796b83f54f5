// Wrapper, registration and adapter attributes.
#include <algorithm>
#include <cstring>

#include "platform/ndis/service_support.h"

using namespace ndis;

// The three system-specific arguments are accepted for the signature's sake and ignored; the
// handle from OpenWrapper is all that ties later calls to their driver record.
VOID NdisMInitializeWrapper(PNDIS_HANDLE NdisWrapperHandle, PVOID, PVOID, PVOID) {
    *NdisWrapperHandle = Host().OpenWrapper();
}

VOID NdisTerminateWrapper(NDIS_HANDLE NdisWrapperHandle, PVOID) {
    FrameworkHost::DriverRecord* driver = Host().FindDriverByWrapper(NdisWrapperHandle);
    // The driver record outlives its wrapper, so finding it is not enough: wrapper_open is what
    // catches a second termination.
    if (driver == nullptr || !driver->wrapper_open) {
        Host().Fault(nullptr, "NdisTerminateWrapper with a handle that is not open",
                     vm::FaultKind::kHandle);
        return;
    }
    driver->wrapper_open = false;
    // Cleared together with wrapper_open, so a terminated driver no longer counts as registered,
    // while its record and name remain for the log.
    driver->registered = false;
    Host().AddRecord(RecordKind::WrapperTerminated, nullptr, 0, {}, {}, driver->name);
}

// Works in a fixed order: handle, version, requested refusal, then length and handlers. The driver
// record is changed only after all of them pass, so a refused registration leaves its
// characteristics as they were.
NDIS_STATUS NdisMRegisterMiniport(NDIS_HANDLE NdisWrapperHandle,
                                  PNDIS_MINIPORT_CHARACTERISTICS MiniportCharacteristics,
                                  UINT CharacteristicsLength) {
    FrameworkHost& host = Host();
    FrameworkHost::DriverRecord* driver = host.FindDriverByWrapper(NdisWrapperHandle);
    if (driver == nullptr || !driver->wrapper_open) {
        host.Fault(nullptr, "NdisMRegisterMiniport with a wrapper handle that is not open",
                   vm::FaultKind::kHandle);
        return NDIS_STATUS_FAILURE;
    }
    const NDIS_MINIPORT_CHARACTERISTICS& ch = *MiniportCharacteristics;
    // Both numbers must match exactly; 5.2, for instance, sets none of the three flags and ends as
    // NDIS_STATUS_BAD_VERSION.
    const bool v4 = ch.MajorNdisVersion == 4 && ch.MinorNdisVersion == 0;
    const bool v50 = ch.MajorNdisVersion == 5 && ch.MinorNdisVersion == 0;
    const bool v51 = ch.MajorNdisVersion == 5 && ch.MinorNdisVersion == 1;
    // A version this framework does not know is refused before any refusal a test asked for.
    NDIS_STATUS status = (!v4 && !v50 && !v51) || (v51 && host.RefusesNdis51())
                             ? NDIS_STATUS_BAD_VERSION
                             : host.TakeRegistrationRefusal();
    if (status == NDIS_STATUS_SUCCESS) {
        const UINT needed = v4    ? kNdis40CharacteristicsLength
                            : v50 ? kNdis50CharacteristicsLength
                                  : kNdis51CharacteristicsLength;
        // The length test stands first so that short-circuiting keeps the handler tests from
        // reading a record that is too short. A missing ISRHandler is no reason to refuse, because
        // DeliverInterrupt can do without one.
        if (CharacteristicsLength < needed || ch.InitializeHandler == nullptr ||
            ch.HaltHandler == nullptr || ch.QueryInformationHandler == nullptr ||
            ch.SetInformationHandler == nullptr || ch.ResetHandler == nullptr ||
            (ch.SendHandler == nullptr && ch.SendPacketsHandler == nullptr)) {
            status = NDIS_STATUS_BAD_CHARACTERISTICS;
        }
    }
    // Both kinds of refusal, by version or test and by characteristics, meet here, so each is
    // recorded and put on the timeline.
    if (status != NDIS_STATUS_SUCCESS) {
        host.AddRecord(RecordKind::RegistrationRefused, nullptr, status, {}, {}, driver->name);
        host.machine().timeline().Add(
            driver->name, vm::Printf("miniport registration refused: %s", NdisStatusName(status)));
        return status;
    }
    // Clearing first leaves the fields beyond a short record null: a driver passing just the 4.0
    // length gets no cancel-send, PnP or shutdown handler. The minimum below drops whatever a
    // longer record holds beyond this structure.
    driver->characteristics = NDIS_MINIPORT_CHARACTERISTICS{};
    std::memcpy(&driver->characteristics, &ch,
                std::min<std::size_t>(CharacteristicsLength, sizeof ch));
    driver->registered = true;
    host.AddRecord(RecordKind::DriverRegistered, nullptr, status,
                   {ch.MajorNdisVersion, ch.MinorNdisVersion}, {}, driver->name);
    host.machine().timeline().Add(
        driver->name,
        vm::Printf("miniport registered, NDIS %u.%u", ch.MajorNdisVersion, ch.MinorNdisVersion));
    return status;
}

// Leaves attribute_flags and hang_check_seconds as they are, since this form has no arguments for
// them.
VOID NdisMSetAttributes(NDIS_HANDLE MiniportAdapterHandle, NDIS_HANDLE MiniportAdapterContext,
                        BOOLEAN BusMaster, NDIS_INTERFACE_TYPE AdapterType) {
    Adapter* adapter = AdapterOf(MiniportAdapterHandle, "NdisMSetAttributes");
    if (adapter == nullptr) return;
    // A non-null context also opens the way for interrupts, as DeliverInterrupt and RunDeferred
    // return early without one.
    adapter->miniport_context = MiniportAdapterContext;
    adapter->bus_master = BusMaster != 0;
    adapter->adapter_type = AdapterType;
    adapter->attributes_set = true;
}

VOID NdisMSetAttributesEx(NDIS_HANDLE MiniportAdapterHandle, NDIS_HANDLE MiniportAdapterContext,
                          UINT CheckForHangTimeInSeconds, ULONG AttributeFlags,
                          NDIS_INTERFACE_TYPE AdapterType) {
    Adapter* adapter = AdapterOf(MiniportAdapterHandle, "NdisMSetAttributesEx");
    if (adapter == nullptr) return;
    adapter->miniport_context = MiniportAdapterContext;
    adapter->attribute_flags = AttributeFlags;
    // With flags 0x28 the mask 0x08 leaves a nonzero value, so the adapter is a bus master; with
    // 0x20 alone it is not.
    adapter->bus_master = (AttributeFlags & NDIS_ATTRIBUTE_BUS_MASTER) != 0;
    adapter->adapter_type = AdapterType;
    // Zero means no preference and keeps the interval the adapter already has.
    if (CheckForHangTimeInSeconds != 0) adapter->hang_check_seconds = CheckForHangTimeInSeconds;
    adapter->attributes_set = true;
}

// With a bad adapter handle the requested outputs are still written, as null, so the caller never
// reads an unset pointer.
VOID NdisMGetDeviceProperty(NDIS_HANDLE MiniportAdapterHandle, PDEVICE_OBJECT* PhysicalDeviceObject,
                            PDEVICE_OBJECT* FunctionalDeviceObject,
                            PDEVICE_OBJECT* NextDeviceObject, PVOID, PVOID) {
    Adapter* adapter = AdapterOf(MiniportAdapterHandle, "NdisMGetDeviceProperty");
    PDEVICE_OBJECT physical = adapter == nullptr ? nullptr : adapter->config.physical_device;
    if (PhysicalDeviceObject != nullptr) *PhysicalDeviceObject = physical;
    // There is no functional device object to give here, so callers must be ready for null. The
    // next device below is the physical one itself.
    if (FunctionalDeviceObject != nullptr) *FunctionalDeviceObject = nullptr;
    if (NextDeviceObject != nullptr) *NextDeviceObject = physical;
}
