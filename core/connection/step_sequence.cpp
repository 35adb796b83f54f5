#include "core/connection/step_sequence.h"

#include <span>

#include "core/bus_operations.h"
#include "platform/kernel/le_bytes.h"

namespace core::steps {

namespace {

NDIS_STATUS Start(AdapterContext* adapter, const Step& step) {
    ConnectionFields& c = adapter->connection;
    c.sub_step = step.sub_step;
    const auto operand = static_cast<USHORT>(step.sub_step & 0xFFFF);
    switch (step.sub_step >> 16) {
        case kCommand:
            c.command = CommandBlock{{operand, 0, 0, 0}};
            if (step.build != nullptr) step.build(adapter);
            return Chip(adapter).IssueCommand(adapter, c.command, step.timeout_ms, c.wait);
        case kWrite:
            if (step.build != nullptr) {
                step.build(adapter);
            } else {
                BuildOneWord(adapter, operand, step.value != nullptr ? step.value(adapter) : 0);
            }
            return WriteBuiltRecord(adapter);
        case kRead:
            c.record_size = 0;
            NdisZeroMemory(c.record, 4);
            return Chip(adapter).ReadConfigRecord(adapter, operand, std::span<UCHAR>(c.record),
                                                  &c.record_size, c.wait);
        case kAuxPort:
            return Chip(adapter).SetAuxPort(adapter, operand != 0 ? TRUE : FALSE, c.wait);
        case kAuxWrite: {
            const ReconfigureFields& r = adapter->reconfigure;
            const std::span<const USHORT> words(r.transfer_words);
            if (r.transfer_count > words.size()) return NDIS_STATUS_FAILURE;
            return Chip(adapter).WriteAuxMemory(adapter, words.first(r.transfer_count),
                                                r.transfer_address, c.wait);
        }
        default:
            return NDIS_STATUS_FAILURE;
    }
}

// A read answered in a later completion brings whatever the response held: only the record asked
// for counts as read (the synchronous reads check the same).
bool HoldsRecord(const AdapterContext* adapter, USHORT record_id) {
    const std::span<const UCHAR> r(adapter->connection.record);
    return le::Get16(r, 0) != 0 && le::Get16(r, 2) == record_id;
}

}  // namespace

// Sub-step values must be unique within a table, since a re-entry takes the first entry that
// matches.
NDIS_STATUS Run(AdapterContext* adapter, const Step* steps, ULONG count, NDIS_STATUS status) {
    if (status == NDIS_STATUS_PENDING) return status;
    ULONG i = 0;
    bool resumed = false;
    if (status != kProceed) {
        while (i < count && steps[i].sub_step != adapter->connection.sub_step) ++i;
        if (i == count) return status;  // nothing of ours was outstanding
        resumed = true;
    }
    for (; i < count; ++i) {
        const Step& step = steps[i];
        // A resumed step is neither tested by applies nor started again; only its result is
        // judged.
        if (!resumed) {
            if (step.applies != nullptr && !step.applies(adapter)) continue;
            status = Start(adapter, step);
            if (status == NDIS_STATUS_PENDING) return status;
        }
        resumed = false;
        if (status == NDIS_STATUS_SUCCESS && (step.sub_step >> 16) == kRead &&
            !HoldsRecord(adapter, static_cast<USHORT>(step.sub_step & 0xFFFF)))
            status = NDIS_STATUS_FAILURE;
        // finish may change the status through the reference. If it accepts a failure the sequence
        // goes on, and the failure is not what Run returns at the end.
        const bool go_on =
            step.finish != nullptr ? step.finish(adapter, status) : status == NDIS_STATUS_SUCCESS;
        if (!go_on) return status;
    }
    return NDIS_STATUS_SUCCESS;
}

void BuildOneWord(AdapterContext* adapter, USHORT record_id, USHORT value) {
    std::span<UCHAR> r(adapter->connection.record);
    le::Write16(r, 0, 2);
    le::Write16(r, 2, record_id);
    le::Write16(r, 4, value);
}

void BuildText(AdapterContext* adapter, USHORT record_id, const UCHAR* text, ULONG count) {
    std::span<UCHAR> r(adapter->connection.record);
    if (count > 32) count = 32;
    // 18 words are the id, the count and 16 words of text, whatever the count is; WriteBuiltRecord
    // then sends 2 * 18 + 2 = 38 bytes.
    le::Write16(r, 0, 18);
    le::Write16(r, 2, record_id);
    le::Write16(r, 4, static_cast<USHORT>(count));
    NdisZeroMemory(&r[6], 32);
    if (text != nullptr && count > 0) NdisMoveMemory(&r[6], text, count);
}

void BuildSsid(AdapterContext* adapter, USHORT record_id, bool any_rule) {
    const CountedString& ssid = adapter->params.SSID;
    const auto* text = static_cast<const UCHAR*>(ssid.Buffer);
    ULONG length = TextLength(ssid);
    // The length test comes first, so no character is read from a missing or shorter buffer. OR
    // with 0x20 folds upper case to lower.
    if (any_rule && length == 3 && (text[0] | 0x20) == 'a' && (text[1] | 0x20) == 'n' &&
        (text[2] | 0x20) == 'y') {
        length = 0;
    }
    BuildText(adapter, record_id, text, length);
}

ULONG ReadWordCount(const AdapterContext* adapter) {
    const ConnectionFields& c = adapter->connection;
    const USHORT length = le::Get16(std::span<const UCHAR>(c.record), 0);
    if (length < 1) return 0;
    // The length includes the id word. With length 5 and 12 bytes read, 4 words count; with only 8
    // bytes read, (8 - 4) / 2 = 2.
    ULONG words = length - 1u;
    // Never more than the read delivered or the buffer holds.
    const ULONG delivered = c.record_size >= 4 ? (c.record_size - 4u) / 2u : 0;
    const ULONG room = (kRecordBufferBytes - 4) / 2;
    if (words > delivered) words = delivered;
    if (words > room) words = room;
    return words;
}

USHORT ReadWord(const AdapterContext* adapter, ULONG index) {
    // An index past the end reads as 0, so callers cannot tell it from a stored 0.
    if (index >= ReadWordCount(adapter)) return 0;
    return le::Get16(std::span<const UCHAR>(adapter->connection.record), 4 + 2 * index);
}

NDIS_STATUS WriteBuiltRecord(AdapterContext* adapter) {
    const std::span<const UCHAR> r(adapter->connection.record);
    const ULONG size = 2u * le::Get16(r, 0) + 2u;
    if (size > r.size()) return NDIS_STATUS_FAILURE;
    return Chip(adapter).WriteConfigRecord(adapter, r.first(size), adapter->connection.wait);
}

ULONG TextLength(const CountedString& s) {
    if (s.Buffer == nullptr) return 0;
    const auto* text = static_cast<const UCHAR*>(s.Buffer);
    // The smaller of the two lengths, with a MaximumLength of 0 meaning no limit. The text needs
    // no terminator.
    ULONG length = s.Length < s.MaximumLength || s.MaximumLength == 0 ? s.Length : s.MaximumLength;
    for (ULONG n = 0; n < length; ++n) {
        if (text[n] == 0) return n;
    }
    return length;
}

}  // namespace core::steps
