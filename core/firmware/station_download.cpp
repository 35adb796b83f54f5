// The resumable sequences of the firmware load: reading the production data and writing the
// station image. Each keeps its position in StepMarker and SubStep (and the station download its
// segment cursor), so an operation that pends is resumed by calling again with its status.
#include <algorithm>

#include "core/bus_operations.h"
#include "core/chip_codes.h"
#include "core/firmware/firmware_bus.h"
#include "core/firmware/firmware_steps.h"
#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

// Caps the record both when it is read directly and when it is copied from an answer. The
// destination may be smaller still, so the code takes the lesser of the two sizes.
constexpr ULONG kRecordLimit = 504;
constexpr ULONG kCommandTimeout = 1000;

NDIS_STATUS Command(AdapterContext* adapter, USHORT code, ULONG address, UCHAR wait) {
    CommandBlock block{{code, static_cast<USHORT>(address), static_cast<USHORT>(address >> 16), 0}};
    return Chip(adapter).IssueCommand(adapter, block, kCommandTimeout, wait);
}

NDIS_STATUS WriteSegment(AdapterContext* adapter, const FirmwareBlock* segment, UCHAR wait) {
    return Chip(adapter).WriteAuxMemory(
        adapter, std::span<const USHORT>(segment->words, segment->length / 2u), segment->address,
        wait);
}

// The area as bytes, for the record read that lands in it (character access to word storage).
std::span<UCHAR> AsBytes(std::span<USHORT> words) {
    return std::span<UCHAR>(reinterpret_cast<UCHAR*>(words.data()), words.size_bytes());
}

// The record arrived as little-endian bytes; hold it as words like the rest of the area, and clear
// the words after it, so that nothing left from earlier contents passes for its location word or
// for production items.
void HoldRecord(std::span<USHORT> words, ULONG bytes) {
    // The conversion works in place: word i is read from bytes 2i and 2i + 1 and stored over those
    // same two bytes, so no unread byte is overwritten. Only whole words are kept: with 5 bytes,
    // words 0 and 1 are converted and word 2 onwards is cleared.
    const std::span<UCHAR> raw = AsBytes(words);
    ULONG i = 0;
    for (; 2 * i + 1 < bytes && i < words.size(); ++i) {
        const USHORT w = le::Get16(raw, 2 * i);
        words[i] = w;
    }
    for (; i < words.size(); ++i) words[i] = 0;
}

// These steps live only inside one call. What survives a pending operation is the marker pair in
// the adapter, from which the next call derives its step again.
enum ProductionStep { kReadRecord, kRecordRead, kAuxOpened, kAreaRead, kProductionFinished };

// Once the done marker is set, a further call matches no resume point and simply gets back the
// status it passed in.
NDIS_STATUS StopProduction(AdapterContext* adapter, NDIS_STATUS status) {
    SetStep(adapter, step::kProductionDone, 0);
    return status;
}

enum StationStep {
    kStationStart,
    kBeforeDownload,
    kDownloadEnabled,
    kAuxEnabled,
    kWriteSegment,
    kSegmentWritten,
    kCloseAux,
    kAuxClosed,
    kImageStarted,
    kFinalInitialise,
    kStationFinished,
};

// Ends the download early. The cursor is dropped along with the marker, so the adapter keeps no
// pointer into a segment list the caller may release.
NDIS_STATUS StopStation(AdapterContext* adapter, NDIS_STATUS status) {
    SetStep(adapter, step::kStationDone, 0);
    adapter->firmware.station_cursor = nullptr;
    return status;
}

// Two markers are each used for two operations, and the cursor tells them apart. With no cursor,
// kRunning means the download enable command and kStationAuxOpen the opening of the aux port; with
// a cursor, both mean that a segment write has ended. The cursor must therefore be null until the
// port is open.
StationStep StationResumePoint(const AdapterContext* adapter) {
    const bool writing = adapter->firmware.station_cursor != nullptr;
    if (AtStep(adapter, step::kOutstanding, step::kSubBeforeDownload)) return kBeforeDownload;
    if (AtStep(adapter, step::kRunning, 0)) return writing ? kSegmentWritten : kDownloadEnabled;
    if (AtStep(adapter, step::kStationAuxOpen, 0)) return writing ? kSegmentWritten : kAuxEnabled;
    if (AtStep(adapter, step::kOutstanding, step::kSubAuxClose)) return kAuxClosed;
    if (AtStep(adapter, step::kOutstanding, step::kSubInitialise)) return kImageStarted;
    return kStationFinished;
}

}  // namespace

NDIS_STATUS ReadProductionData(AdapterContext* adapter, NDIS_STATUS code,
                               std::span<USHORT> destination, UCHAR wait) {
    ProductionStep at = kReadRecord;
    NDIS_STATUS status = code;
    if (code != kProceed) {
        if (code == NDIS_STATUS_PENDING) return code;
        if (AtStep(adapter, step::kOutstanding, step::kSubIdentityRead))
            at = kRecordRead;
        else if (AtStep(adapter, step::kOutstanding, step::kSubAuxOpen))
            at = kAuxOpened;
        else if (AtStep(adapter, step::kRunning, 0))
            at = kAreaRead;
        else
            return code;  // finished (0x118): the status of the last operation is the result
    }
    for (;;) {
        switch (at) {
            case kReadRecord: {
                SetStep(adapter, step::kOutstanding, step::kSubIdentityRead);
                const std::span<UCHAR> bytes = AsBytes(destination);
                adapter->firmware.production_record_bytes = 0;
                status = Chip(adapter).ReadConfigRecord(
                    adapter, kRecordProductionLocation,
                    bytes.first(bytes.size() < kRecordLimit ? bytes.size() : kRecordLimit),
                    &adapter->firmware.production_record_bytes, wait);
                if (status == NDIS_STATUS_PENDING) return status;
                at = kRecordRead;
                break;
            }
            case kRecordRead: {
                SetStep(adapter, step::kRunning, 0);
                if (status != NDIS_STATUS_SUCCESS) return StopProduction(adapter, status);
                ULONG held = destination.size_bytes() < kRecordLimit
                                 ? static_cast<ULONG>(destination.size_bytes())
                                 : kRecordLimit;
                if (adapter->firmware.production_record_bytes < held)
                    held = adapter->firmware.production_record_bytes;
                HoldRecord(destination, held);
                // Data word 2 (word 4 of the record) says where the area lives.
                const USHORT location = destination.size() > 4 ? destination[4] : 0;
                if (location != 1 && location != 2)
                    return StopProduction(adapter, NDIS_STATUS_SUCCESS);
                SetStep(adapter, step::kOutstanding, step::kSubAuxOpen);
                status = Chip(adapter).SetAuxPort(adapter, TRUE, wait);
                if (status == NDIS_STATUS_PENDING) return status;
                at = kAuxOpened;
                break;
            }
            case kAuxOpened: {
                if (status != NDIS_STATUS_SUCCESS) return StopProduction(adapter, status);
                // Still the record: the aux read has not replaced it.
                const ULONG address =
                    destination.size() > 4 && destination[4] == 2 ? 0x7F0000 : 0x390000;
                SetStep(adapter, step::kRunning, 0);
                status = Chip(adapter).ReadAuxMemory(adapter, destination, address, wait);
                if (status == NDIS_STATUS_PENDING) return status;
                at = kAreaRead;
                break;
            }
            case kAreaRead:
                if (status != NDIS_STATUS_SUCCESS) return StopProduction(adapter, status);
                SetStep(adapter, step::kProductionDone, 0);
                return Chip(adapter).SetAuxPort(adapter, FALSE, wait);
            case kProductionFinished:
                return status;
        }
    }
}

// Takes the data of a completed read into the destination first and then lets ReadProductionData
// go on from the marker. A status other than success goes straight through, and the answer is not
// looked at.
NDIS_STATUS ResumeProductionData(AdapterContext* adapter, NDIS_STATUS status,
                                 std::span<const UCHAR> answer, std::span<USHORT> destination) {
    if (status != NDIS_STATUS_SUCCESS)
        return ReadProductionData(adapter, status, destination, FALSE);
    if (AtStep(adapter, step::kOutstanding, step::kSubIdentityRead)) {
        // The location record, whole and within the read's limit, as the synchronous read takes it.
        const std::span<UCHAR> bytes = AsBytes(destination);
        const ULONG room =
            bytes.size() < kRecordLimit ? static_cast<ULONG>(bytes.size()) : kRecordLimit;
        std::uint16_t words = 0;
        // The first word counts the words after itself, so the record takes 2 * words + 2 bytes.
        // With room for 504 bytes, a count of 251 gives 504 and fits, while 252 gives 506 and is
        // refused. A count of 0 would leave no word for the record code.
        const bool whole = le::Read16(answer, 0, words) && words != 0 &&
                           le::Get16(answer, 2) == kRecordProductionLocation &&
                           2u * words + 2u <= answer.size() && 2u * words + 2u <= room;
        // The failure is fed through the sequence rather than returned here, so that the marker
        // also ends up as done.
        if (!whole) return ReadProductionData(adapter, NDIS_STATUS_FAILURE, destination, FALSE);
        const ULONG record_bytes = 2u * words + 2u;
        // Copied as raw bytes, since the next step turns them into words through HoldRecord.
        std::copy_n(answer.begin(), record_bytes, bytes.begin());
        adapter->firmware.production_record_bytes = static_cast<USHORT>(record_bytes);
    } else if (AtStep(adapter, step::kRunning, 0)) {
        // The area's words: all of them, or the read failed.
        if (answer.size() < destination.size_bytes())
            return ReadProductionData(adapter, NDIS_STATUS_FAILURE, destination, FALSE);
        // The area is converted here because no later step does it. Bytes beyond the destination
        // are ignored.
        ULONG at = 0;
        for (USHORT& word : destination) {
            word = le::Get16(answer, at);
            at += 2;
        }
    }
    // When the aux port has just been opened, neither branch above applies and the destination
    // still holds the record, whose location word selects the address to read.
    return ReadProductionData(adapter, NDIS_STATUS_SUCCESS, destination, FALSE);
}

NDIS_STATUS DownloadStationImage(AdapterContext* adapter, NDIS_STATUS code, ULONG start_address,
                                 const FirmwareBlock* segments, UCHAR wait) {
    StationStep at = kStationStart;
    NDIS_STATUS status = code;
    if (code != kProceed) {
        if (code == NDIS_STATUS_PENDING) return code;
        at = StationResumePoint(adapter);
    }
    FirmwareFields& fw = adapter->firmware;
    for (;;) {
        switch (at) {
            case kStationStart:
                adapter->access_gate = 7;
                SetStep(adapter, step::kOutstanding, step::kSubInitialise);
                fw.station_cursor = nullptr;
                at = segments == nullptr ? kFinalInitialise : kBeforeDownload;
                if (segments == nullptr) break;
                SetStep(adapter, step::kOutstanding, step::kSubBeforeDownload);
                status = Command(adapter, kCmdInitialize, 0, wait);
                if (status == NDIS_STATUS_PENDING) return status;
                break;
            case kBeforeDownload:  // the initialise command's result does not matter
                SetStep(adapter, step::kRunning, 0);
                fw.station_cursor = nullptr;
                status = Command(adapter, kCmdDownloadEnable, start_address, wait);
                if (status == NDIS_STATUS_PENDING) return status;
                at = kDownloadEnabled;
                break;
            case kDownloadEnabled:
                if (status != NDIS_STATUS_SUCCESS) return StopStation(adapter, status);
                SetStep(adapter, step::kStationAuxOpen, 0);
                status = Chip(adapter).SetAuxPort(adapter, TRUE, wait);
                if (status == NDIS_STATUS_PENDING) return status;
                at = kAuxEnabled;
                break;
            case kAuxEnabled:
                if (status != NDIS_STATUS_SUCCESS) return StopStation(adapter, status);
                fw.station_cursor = segments;
                at = kWriteSegment;
                break;
            case kWriteSegment:
                if (fw.station_cursor->next == nullptr) SetStep(adapter, step::kRunning, 0);
                status = WriteSegment(adapter, fw.station_cursor, wait);
                if (status == NDIS_STATUS_PENDING) return status;
                at = kSegmentWritten;
                break;
            case kSegmentWritten:
                if (status != NDIS_STATUS_SUCCESS) return StopStation(adapter, status);
                if (fw.station_cursor != nullptr && fw.station_cursor->next != nullptr) {
                    fw.station_cursor = fw.station_cursor->next;
                    at = kWriteSegment;
                } else {
                    at = kCloseAux;
                }
                break;
            case kCloseAux:
                SetStep(adapter, step::kOutstanding, step::kSubAuxClose);
                status = Chip(adapter).SetAuxPort(adapter, FALSE, wait);
                if (status == NDIS_STATUS_PENDING) return status;
                at = kAuxClosed;
                break;
            case kAuxClosed:
                if (status != NDIS_STATUS_SUCCESS) return StopStation(adapter, status);
                SetStep(adapter, step::kOutstanding, step::kSubInitialise);
                status = Command(adapter, kCmdDownloadDisable, 0, wait);
                if (status == NDIS_STATUS_PENDING) return status;
                at = kImageStarted;
                break;
            case kImageStarted:
                if (status != NDIS_STATUS_SUCCESS) return StopStation(adapter, status);
                at = kFinalInitialise;
                break;
            case kFinalInitialise:
                SetStep(adapter, step::kStationDone, 0);
                fw.station_cursor = nullptr;
                return Command(adapter, kCmdInitialize, 0, wait);
            case kStationFinished:
                return status;
        }
    }
}

}  // namespace core
