// LoadAdapterFirmware: decides whether the chip needs firmware and loads the primary image, then
// the station image, each chosen from a metafile (a file the parameters name, or the built-in one)
// and plugged with the adapter's production data.
#include "core/bus_operations.h"
#include "core/chip_codes.h"
#include "core/firmware/builtin_metafile.h"
#include "core/firmware/firmware_bus.h"
#include "core/firmware/firmware_steps.h"
#include "core/firmware/metafile.h"
#include "core/firmware/plugging.h"
#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

constexpr ULONG kRecordBytes = 504;
constexpr UCHAR kWait = 1;

const FirmwareBusSteps& Bus(const AdapterContext* adapter) {
    return adapter->bus_ops->firmware != nullptr ? *adapter->bus_ops->firmware
                                                 : kNoFirmwareBusSteps;
}

NDIS_STATUS ReadRecord(AdapterContext* adapter, USHORT id, UCHAR (&record)[kRecordBytes]) {
    USHORT size = 0;
    return Chip(adapter).ReadConfigRecord(adapter, id, std::span<UCHAR>(record, kRecordBytes),
                                          &size, kWait);
}

NDIS_STATUS Initialise(AdapterContext* adapter) {
    CommandBlock block{{kCmdInitialize, 0, 0, 0}};
    return Chip(adapter).IssueCommand(adapter, block, 1000, kWait);
}

// The metafile: the named file when it opens, else the built-in one.
std::span<const UCHAR> OpenMetafile(const CountedString& name, FirmwareFile& file) {
    // The span looks straight into the mapping, so it and each image cut from it are valid only
    // until CloseFirmwareFile. With the built-in metafile `file` stays empty and closing it does
    // nothing.
    if (OpenFirmwareFile(name, file) == NDIS_STATUS_SUCCESS) return {file.text, file.length};
    return BuiltinMetafile();
}

// On success `image` becomes a view into the metafile, not a copy; on failure it keeps its
// previous value.
NDIS_STATUS Select(std::span<const UCHAR> metafile, USHORT platform, USHORT component,
                   const InterfaceRange& range, std::span<const UCHAR>& image) {
    ULONG start = 0;
    ULONG length = 0;
    const NDIS_STATUS status = SelectImage(metafile, platform, component, range, &start, &length);
    if (status == NDIS_STATUS_SUCCESS) image = metafile.subspan(start, length);
    return status;
}

// Takes the pointer by reference and clears it, so that freeing the same list again, as the
// failure paths may do, has no effect.
void FreeList(FirmwareBlock*& list) {
    FreeSegments(list);
    list = nullptr;
}

std::span<USHORT> Production(AdapterContext* adapter) {
    return adapter->firmware.production_data;
}

// A sequence run synchronously must not pend; if it does, the chip operations broke their promise.
NDIS_STATUS Synchronous(NDIS_STATUS status) {
    return status == NDIS_STATUS_PENDING ? NDIS_STATUS_FAILURE : status;
}

// Steps 3.3 to 3.10: a bare chip gets a primary image with bootstrap production data, then the
// same image again with the adapter's own data.
NDIS_STATUS LoadOnBareChip(AdapterContext* adapter, std::span<const UCHAR> name) {
    // Each step runs only while `status` is still success, so the first failure falls through to
    // the common cleanup at the end.
    FirmwareFields& fw = adapter->firmware;
    FirmwareFile file{};
    const auto metafile = OpenMetafile(adapter->params.PrimFileName, file);
    const InterfaceRange any{};
    std::span<const UCHAR> image;
    NDIS_STATUS status =
        Select(metafile, adapter->params.PlatformID, kPrimaryComponent, any, image);
    if (status == NDIS_STATUS_SUCCESS)
        status = Bus(adapter).ProbeMemoryVariant(adapter, &fw.memory_variant);
    if (status == NDIS_STATUS_SUCCESS) {
        // The bootstrap data depends on the memory variant, so the probe has to come first. It
        // fills the same array that ReadProductionData is later given as its destination.
        BuildBootstrapData(Production(adapter), fw.memory_variant, Bus(adapter).IsPciBus(adapter));
        FreeList(fw.primary_segments);
        status = LoadImage(adapter, image, name, Production(adapter), &fw.primary_start,
                           &fw.primary_segments);
    }
    if (status == NDIS_STATUS_SUCCESS) {
        status =
            Bus(adapter).DownloadImage(adapter, kProceed, fw.memory_variant, fw.primary_segments);
        // Freed whether or not the download worked: these segments were plugged with bootstrap
        // values and must not be kept for reloading.
        FreeList(fw.primary_segments);
    }
    if (status == NDIS_STATUS_SUCCESS)
        status = Synchronous(ReadProductionData(adapter, kProceed, Production(adapter), kWait));
    if (status == NDIS_STATUS_SUCCESS) {
        // Parses the image text again, because plugging changed the first set of segments. The
        // file therefore has to stay open until this point.
        status = LoadImage(adapter, image, name, Production(adapter), &fw.primary_start,
                           &fw.primary_segments);
    }
    if (status == NDIS_STATUS_SUCCESS) {
        status =
            Bus(adapter).DownloadImage(adapter, kProceed, fw.memory_variant, fw.primary_segments);
    }
    CloseFirmwareFile(file);
    // LoadFirmware is cleared but bare_start is left set, which lets a later LoadAdapterFirmware
    // load again even if the identity record can then be read.
    if (status != NDIS_STATUS_SUCCESS) {
        adapter->params.LoadFirmware = 0;
        FreeList(fw.primary_segments);
    }
    return status;
}

// Step 4.3: a running primary image is replaced by the metafile's, plugged with the adapter's data.
NDIS_STATUS ReloadPrimary(AdapterContext* adapter, std::span<const UCHAR> name) {
    FirmwareFields& fw = adapter->firmware;
    FirmwareFile file{};
    // The production data is read while the old primary image is still in place, before the probe
    // and the download touch the chip's RAM.
    NDIS_STATUS status =
        Synchronous(ReadProductionData(adapter, kProceed, Production(adapter), kWait));
    std::span<const UCHAR> image;
    if (status == NDIS_STATUS_SUCCESS) {
        const auto metafile = OpenMetafile(adapter->params.PrimFileName, file);
        status = Select(metafile, adapter->params.PlatformID, kPrimaryComponent, InterfaceRange{},
                        image);
    }
    // Selection and parsing precede the probe and the download, so an unsuitable metafile is found
    // before either runs.
    if (status == NDIS_STATUS_SUCCESS) {
        FreeList(fw.primary_segments);
        status = LoadImage(adapter, image, name, Production(adapter), &fw.primary_start,
                           &fw.primary_segments);
    }
    if (status == NDIS_STATUS_SUCCESS)
        status = Bus(adapter).ProbeMemoryVariant(adapter, &fw.memory_variant);
    if (status == NDIS_STATUS_SUCCESS) {
        status =
            Bus(adapter).DownloadImage(adapter, kProceed, fw.memory_variant, fw.primary_segments);
    }
    CloseFirmwareFile(file);
    // On success the segment list is kept in the adapter, where FreeFirmwareSegments later
    // releases it.
    if (status == NDIS_STATUS_SUCCESS) return status;
    // The primary image that ran before may still run: go on with it when it answers.
    FreeList(fw.primary_segments);
    // The result of this command replaces the earlier error, so a failed reload still counts as
    // success if the chip answers, and the station image is tried next.
    return Initialise(adapter);
}

// Step 5: the station image; a failure leaves the adapter on its primary image and is not an error.
void LoadStation(AdapterContext* adapter) {
    FirmwareFields& fw = adapter->firmware;
    UCHAR name[kFileNameLimit];
    const ULONG name_length = NarrowFileName(adapter->params.SecFileName, name);
    FirmwareFile file{};
    const auto metafile = OpenMetafile(adapter->params.SecFileName, file);
    UCHAR record[kRecordBytes] = {};
    NDIS_STATUS status = ReadRecord(adapter, kRecordPrimaryRange, record);
    InterfaceRange range{};
    for (ULONG i = 0; i < 5; ++i) range.word[i] = le::Get16(record, 4 + 2 * i);
    std::span<const UCHAR> image;
    if (status == NDIS_STATUS_SUCCESS) {
        status = Select(metafile, adapter->params.PlatformID, kStationComponent, range, image);
    }
    if (status == NDIS_STATUS_SUCCESS) {
        FreeList(fw.station_segments);
        status = LoadImage(adapter, image, std::span<const UCHAR>(name, name_length),
                           Production(adapter), &fw.station_start, &fw.station_segments);
    }
    if (status == NDIS_STATUS_SUCCESS) {
        status = Synchronous(
            DownloadStationImage(adapter, kProceed, fw.station_start, fw.station_segments, kWait));
    }
    CloseFirmwareFile(file);
    if (status != NDIS_STATUS_SUCCESS) {
        adapter->params.LoadFirmware = 0;
        FreeList(fw.station_segments);
        FreeList(fw.primary_segments);
    }
}

}  // namespace

// The refused reset makes LoadAdapterFirmware skip its second identity read, and the failing probe
// ends a primary load before any download.
const FirmwareBusSteps kNoFirmwareBusSteps = {
    [](AdapterContext*) -> NDIS_STATUS { return NDIS_STATUS_NOT_SUPPORTED; },
    [](AdapterContext*, UCHAR*) -> NDIS_STATUS { return NDIS_STATUS_FAILURE; },
    [](AdapterContext*) -> BOOLEAN { return FALSE; },
    [](AdapterContext*, NDIS_STATUS code, UCHAR, const FirmwareBlock*) -> NDIS_STATUS {
        // Only a fresh start is answered with "not supported"; a status passed in from an earlier
        // operation is handed back unchanged.
        return code == kProceed ? NDIS_STATUS_NOT_SUPPORTED : code;
    },
};

NDIS_STATUS LoadImage(AdapterContext* adapter, std::span<const UCHAR> image,
                      std::span<const UCHAR> file_name, std::span<const USHORT> production_data,
                      ULONG* start_address, FirmwareBlock** segments) {
    // On success the segment list passes to the caller, while the plug and info blocks are freed
    // here. `*segments` is overwritten without being freed, so callers release the old list first.
    // On failure neither output is written.
    ParsedImage parsed;
    if (!ParseImage(adapter->adapter_handle, image, parsed)) return NDIS_STATUS_FAILURE;
    // Plugging has to precede the fill: the fill copies bytes from the start of the following
    // segment, and those copies would otherwise miss the plugged values.
    ApplyPlugs(parsed.segments, *parsed.plugs, production_data, file_name);
    FillAlignment(parsed.segments);
    FreeBlock(parsed.plugs);
    FreeBlock(parsed.info);
    *start_address = parsed.start_address;
    *segments = parsed.segments;
    return NDIS_STATUS_SUCCESS;
}

// A readable identity record means firmware is running, and the primary image is replaced only on
// request; an unreadable one means a bare chip that needs everything loaded. Only primary failures
// are returned.
NDIS_STATUS LoadAdapterFirmware(AdapterContext* adapter) {
    FirmwareFields& fw = adapter->firmware;
    UCHAR name[kFileNameLimit];
    const ULONG name_length = NarrowFileName(adapter->params.PrimFileName, name);
    const std::span<const UCHAR> file_name(name, name_length);

    UCHAR record[kRecordBytes] = {};
    NDIS_STATUS status = ReadRecord(adapter, kRecordIdentity, record);
    if (status != NDIS_STATUS_SUCCESS &&
        Bus(adapter).ResetChipPlain(adapter) == NDIS_STATUS_SUCCESS) {
        // Gives the chip 100 ms after the reset. NdisMSleep needs PASSIVE_LEVEL, so this function
        // does too.
        NdisMSleep(100000);
        status = ReadRecord(adapter, kRecordIdentity, record);
    }
    if (status != NDIS_STATUS_SUCCESS) {
        adapter->params.LoadFirmware = 1;
        fw.bare_start = 1;
        // Without an identity record nothing but the parameter can name the platform, and no image
        // can be chosen for platform 0.
        if (adapter->params.PlatformID == 0) return NDIS_STATUS_FAILURE;
        status = LoadOnBareChip(adapter, file_name);
        if (status != NDIS_STATUS_SUCCESS) return status;
    } else {
        // bare_start overrides a cleared LoadFirmware, so that a half-loaded primary image from a
        // failed attempt isn't taken for a finished one.
        if (adapter->params.LoadFirmware == 0 && fw.bare_start == 0) return NDIS_STATUS_SUCCESS;
        adapter->params.LoadFirmware = 1;
        // The running chip's own identity replaces the configured platform before any image is
        // selected.
        adapter->params.PlatformID = le::Get16(record, 4);
        status = ReloadPrimary(adapter, file_name);
        if (status != NDIS_STATUS_SUCCESS) return status;
    }
    if (adapter->params.LoadFirmware) LoadStation(adapter);
    return NDIS_STATUS_SUCCESS;
}

void FreeFirmwareSegments(AdapterContext* adapter) {
    FreeList(adapter->firmware.station_segments);
    FreeList(adapter->firmware.primary_segments);
}

}  // namespace core
