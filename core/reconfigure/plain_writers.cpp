// Single settings of the running MAC, each one record or one command.
#include <span>

#include "core/bus_operations.h"
#include "core/chip_codes.h"
#include "core/connection/step_sequence.h"
#include "core/reconfigure/reconfigure.h"
#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

using steps::kCommand;
using steps::kRead;
using steps::kWrite;
using steps::SubStep;

// Takes the record id from bytes 2 and 3 of the record buffer, so the whole record, header
// included, must be built before this call. The sub-step is set first, so that it names this write
// while it is under way.
NDIS_STATUS WriteRecord(AdapterContext* adapter) {
    const USHORT id = le::Get16(std::span<const UCHAR>(adapter->connection.record), 2);
    adapter->connection.sub_step = SubStep(kWrite, id);
    return steps::WriteBuiltRecord(adapter);
}

NDIS_STATUS WriteOneWord(AdapterContext* adapter, USHORT record_id, USHORT value) {
    steps::BuildOneWord(adapter, record_id, value);
    return WriteRecord(adapter);
}

// Counted in 16-bit words: the id word and 19 data words, without the length word itself.
constexpr ULONG kScanRecordLength = 20;  // all channels, rate, then an empty SSID
constexpr USHORT kScanAllChannels = 0xFFFF;
constexpr USHORT kScanRate = 2;

}  // namespace

USHORT PowerSavingWord(const AdapterContext* adapter) {
    const USHORT mode = adapter->params.PSMode;
    // Mode 3 saves power unless the machine runs on mains (a source not reported counts as not).
    const bool save = mode == 2 || (mode == 3 && adapter->reconfigure.power_source != kPowerMains);
    return save ? 1 : 0;
}

NDIS_STATUS WritePowerManagement(AdapterContext* adapter) {
    return WriteOneWord(adapter, kRecordPowerManagement, PowerSavingWord(adapter));
}

// The parameter is stored before the write and isn't put back if the write fails; the two setters
// below do the same.
NDIS_STATUS WriteRtsThreshold(AdapterContext* adapter, USHORT value) {
    adapter->params.RTSThresh = value;
    return WriteOneWord(adapter, kRecordRtsThreshold, value);
}

NDIS_STATUS WriteFragThreshold(AdapterContext* adapter, USHORT value) {
    adapter->params.FragThresh = value;
    return WriteOneWord(adapter, kRecordFragThreshold, value);
}

NDIS_STATUS WriteAuthType(AdapterContext* adapter, USHORT value) {
    adapter->params.AuthentAlg = value;
    return WriteOneWord(adapter, kRecordAuthType, value);
}

NDIS_STATUS WriteStationAddress(AdapterContext* adapter, const UCHAR (&address)[6]) {
    const std::span<UCHAR> r(adapter->connection.record);
    // The length counts the words after it: the id and three address words make 4. The address
    // then fills bytes 4 to 9.
    le::Write16(r, 0, 4);
    le::Write16(r, 2, kRecordStationAddress);
    NdisMoveMemory(&r[4], address, sizeof address);
    return WriteRecord(adapter);
}

NDIS_STATUS WriteStationName(AdapterContext* adapter, ULONG length, const UCHAR* text) {
    CountedString& name = adapter->params.StationName;
    // The counted string's length and capacity are 16-bit.
    if (length >= 0xFFFF || (length > 0 && text == nullptr)) return NDIS_STATUS_INVALID_DATA;
    // One byte beyond the text is kept for a terminating zero, so a 5-byte name needs a capacity
    // of 6. The limit above keeps length + 1 within 0xFFFF; one more would be stored as a capacity
    // of 0.
    if (name.Buffer == nullptr || name.MaximumLength < length + 1) {
        PVOID grown = nullptr;
        // The new buffer is obtained before the old one is freed, so a failed allocation leaves
        // the previous name intact.
        if (NdisAllocateMemory(&grown, length + 1, 0, HighestAcceptableMax) != NDIS_STATUS_SUCCESS)
            return NDIS_STATUS_RESOURCES;
        if (name.Buffer != nullptr) NdisFreeMemory(name.Buffer, name.MaximumLength, 0);
        name.Buffer = grown;
        name.MaximumLength = static_cast<USHORT>(length + 1);
    }
    // Clearing the full capacity removes the tail of a longer earlier name and supplies the
    // terminating zero.
    NdisZeroMemory(name.Buffer, name.MaximumLength);
    if (length > 0) NdisMoveMemory(name.Buffer, text, length);
    name.Length = static_cast<USHORT>(length);
    steps::BuildText(adapter, kRecordStationName, static_cast<const UCHAR*>(name.Buffer), length);
    return WriteRecord(adapter);
}

NDIS_STATUS ReadCurrentChannel(AdapterContext* adapter, UCHAR* channel) {
    ConnectionFields& c = adapter->connection;
    c.sub_step = SubStep(kRead, kRecordCurrentChannel);
    c.record_size = 0;
    NdisZeroMemory(c.record, 4);
    const NDIS_STATUS status = Chip(adapter).ReadConfigRecord(
        adapter, kRecordCurrentChannel, std::span<UCHAR>(c.record), &c.record_size, c.wait);
    if (status == NDIS_STATUS_SUCCESS && channel != nullptr) *channel = CurrentChannelRead(adapter);
    return status;
}

UCHAR CurrentChannelRead(const AdapterContext* adapter) {
    return static_cast<UCHAR>(steps::ReadWord(adapter, 0));
}

// Channel n is bit n - 1 of the mask: channel 1 is bit 0, channel 11 is bit 10. The range test
// comes first because channel 0 would make the shift count wrap round. Only the parameter is
// changed; nothing is sent to the chip here.
NDIS_STATUS SetChannel(AdapterContext* adapter, ULONG channel) {
    if (channel < 1 || channel > 14 ||
        ((adapter->connection.channel_mask >> (channel - 1)) & 1) == 0)
        return NDIS_STATUS_INVALID_DATA;
    adapter->params.DSChannel = channel;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS StartScan(AdapterContext* adapter) {
    // Set before the write starts and left set on success or pending; only a write that fails at
    // once clears it again below.
    adapter->scan_pending = 1;
    const std::span<UCHAR> r(adapter->connection.record);
    // 42 bytes: the length word plus the 20 words it counts. Whatever isn't filled in below stays
    // zero, which makes the SSID empty.
    NdisZeroMemory(&r[0], 2 * kScanRecordLength + 2);
    le::Write16(r, 0, kScanRecordLength);
    le::Write16(r, 2, kRecordHostScan);
    le::Write16(r, 4, kScanAllChannels);
    le::Write16(r, 6, kScanRate);
    const NDIS_STATUS status = WriteRecord(adapter);
    if (status != NDIS_STATUS_SUCCESS && status != NDIS_STATUS_PENDING) adapter->scan_pending = 0;
    return status;
}

NDIS_STATUS RequestTallies(AdapterContext* adapter) {
    ConnectionFields& c = adapter->connection;
    c.command = CommandBlock{{kCmdInquire, kInfoTallies, 0, 0}};
    c.sub_step = SubStep(kCommand, kCmdInquire);
    return Chip(adapter).IssueCommand(adapter, c.command, 100, c.wait);
}

}  // namespace core
