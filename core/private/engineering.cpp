// Engineering access for the applets' diagnostics: chip records, production data, chip commands,
// chip memory through the aux port, and flash. The layouts inside the buffer come from an
// application, so every count in them is checked against the buffer before it is used.
#include "core/bus_operations.h"
#include "core/chip_codes.h"
#include "core/connection/connection_fields.h"
#include "core/firmware/firmware_fields.h"
#include "core/firmware/firmware_steps.h"
#include "core/private/private_oids.h"
#include "core/private/private_requests.h"
#include "core/reconfigure/reconfigure.h"
#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

constexpr ULONG kRecordRequestMinimum = 6;  // length, id and one data word
constexpr ULONG kCommandBlockBytes = 8;
// Ids below are the chip's frame buffers, not records: an application reaches records only.
constexpr USHORT kFirstRecordId = 0xFC00;

// A memory transfer block's header: address and byte count, checked against the buffer.
struct TransferBlock {
    ULONG address;
    ULONG count;
};
// Too short (with the size needed) unless the header and its m bytes fit the buffer and the limit.
NDIS_STATUS ReadTransferBlock(std::span<const UCHAR> buffer, TransferBlock& block, ULONG& size) {
    if (buffer.size() < kTransferHeaderBytes) {
        size = kTransferHeaderBytes;
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    block.address = le::Get32(buffer, 0);
    block.count = le::Get16(buffer, 4);
    size = kTransferHeaderBytes + block.count;
    if (size > buffer.size() || size > kTransferBlockLimit) return NDIS_STATUS_BUFFER_TOO_SHORT;
    return NDIS_STATUS_SUCCESS;
}

// Chip memory is moved in words from even addresses: an odd one never reaches the chip.
bool OddAddress(const TransferBlock& block) {
    return (block.address & 1) != 0;
}

}  // namespace

std::span<UCHAR> RequestBytes(AdapterContext* adapter) {
    const PendingRequest& r = adapter->request;
    if (r.buffer == nullptr) return {};
    return {r.buffer, r.length};
}

void QueryConfigRecord(AdapterContext* adapter, QueryAnswer& answer) {
    const std::span<UCHAR> buffer = RequestBytes(adapter);
    if (buffer.size() < kRecordRequestMinimum) return answer.TooShort(kRecordRequestMinimum);
    const USHORT record_id = le::Get16(buffer, 2);
    if (record_id < kFirstRecordId) {
        answer.status = NDIS_STATUS_INVALID_DATA;
        answer.size = 0;
        return;
    }
    USHORT size = 0;
    const NDIS_STATUS status =
        Chip(adapter).ReadConfigRecord(adapter, record_id, buffer, &size, WaitFlag(adapter));
    if (status == NDIS_STATUS_SUCCESS) {
        answer.size = size;
        answer.written = true;  // the record was read straight into the buffer
        return;
    }
    // A record longer than the buffer: the caller learns the size it needs.
    if (size > buffer.size()) return answer.TooShort(size);
    answer.status = status;
    answer.size = 0;
}

void AnswerConfigRecord(AdapterContext* adapter, NDIS_STATUS status, std::span<const UCHAR> record,
                        QueryAnswer& answer) {
    const std::span<UCHAR> buffer = RequestBytes(adapter);
    answer.size = 0;
    answer.status = NDIS_STATUS_FAILURE;
    std::uint16_t words = 0, id = 0;
    // The record asked for, whole in the response: its length word, its id and its data.
    if (status != NDIS_STATUS_SUCCESS || buffer.size() < kRecordRequestMinimum ||
        !le::Read16(record, 0, words) || !le::Read16(record, 2, id) || words == 0 ||
        id != le::Get16(buffer, 2))
        return;
    const ULONG bytes = 2u * words + 2u;
    if (bytes > record.size()) return;
    if (bytes > buffer.size()) return answer.TooShort(bytes);
    NdisMoveMemory(buffer.data(), record.data(), bytes);
    answer.status = NDIS_STATUS_SUCCESS;
    answer.size = bytes;
    answer.written = true;
}

NDIS_STATUS SetConfigRecord(AdapterContext* adapter, ULONG& size) {
    const std::span<UCHAR> buffer = RequestBytes(adapter);
    size = 2;
    if (buffer.size() < size) return NDIS_STATUS_BUFFER_TOO_SHORT;
    const USHORT length = le::Get16(buffer, 0);
    size = 2u * length + 2u;
    if (buffer.size() < size) return NDIS_STATUS_BUFFER_TOO_SHORT;
    // A record holds at least its id, and no more than a host record buffer.
    if (length == 0 || size > kRecordBufferBytes || le::Get16(buffer, 2) < kFirstRecordId)
        return NDIS_STATUS_INVALID_DATA;
    return Chip(adapter).WriteConfigRecord(adapter, buffer.first(size), WaitFlag(adapter));
}

namespace {

// The whole area is read into aligned words; the caller gets as much as its buffer holds.
std::span<USHORT> ProductionArea(AdapterContext* adapter) {
    return std::span<USHORT>(adapter->reconfigure.transfer_words).first(kProductionDataWords);
}

void AnswerProductionArea(AdapterContext* adapter, NDIS_STATUS status, QueryAnswer& answer) {
    const std::span<UCHAR> buffer = RequestBytes(adapter);
    const ULONG n = buffer.size() < kProductionDataBytes ? static_cast<ULONG>(buffer.size())
                                                         : kProductionDataBytes;
    answer.size = n;
    answer.status = status;
    if (status != NDIS_STATUS_SUCCESS) return;
    const std::span<const USHORT> area = ProductionArea(adapter);
    for (ULONG at = 0; at < n; ++at) {
        const USHORT word = area[at / 2];
        buffer[at] = static_cast<UCHAR>(at % 2 == 0 ? word : word >> 8);
    }
    answer.written = true;
}

}  // namespace

void QueryProductionData(AdapterContext* adapter, QueryAnswer& answer) {
    AnswerProductionArea(
        adapter, ReadProductionData(adapter, kProceed, ProductionArea(adapter), WaitFlag(adapter)),
        answer);
}

void AnswerProductionData(AdapterContext* adapter, NDIS_STATUS status,
                          std::span<const UCHAR> response, QueryAnswer& answer) {
    AnswerProductionArea(
        adapter, ResumeProductionData(adapter, status, response, ProductionArea(adapter)), answer);
}

NDIS_STATUS SetProductionData(AdapterContext* adapter, ULONG& size) {
    const std::span<UCHAR> buffer = RequestBytes(adapter);
    size = buffer.size() < kProductionDataBytes ? static_cast<ULONG>(buffer.size())
                                                : kProductionDataBytes;
    return WriteProductionData(adapter, kProceed, buffer.data(), size);
}

namespace {

NDIS_STATUS RunCommand(AdapterContext* adapter, std::span<UCHAR> block) {
    CommandBlock& command = adapter->connection.command;
    ULONG at = 0;
    for (USHORT& word : command.word) {
        word = le::Get16(block, at);
        at += 2;
    }
    const NDIS_STATUS status =
        Chip(adapter).IssueCommand(adapter, command, 1000, WaitFlag(adapter));
    if (status == NDIS_STATUS_PENDING) return status;  // the response brings the words
    // The block returns the status and responses, also when the command failed.
    at = 0;
    for (const USHORT word : command.word) {
        le::Write16(block, at, word);
        at += 2;
    }
    return status;
}

}  // namespace

void QueryChipCommand(AdapterContext* adapter, QueryAnswer& answer) {
    const std::span<UCHAR> buffer = RequestBytes(adapter);
    if (buffer.size() < kCommandBlockBytes) return answer.TooShort(kCommandBlockBytes);
    answer.status = RunCommand(adapter, buffer.first(kCommandBlockBytes));
    answer.size = kCommandBlockBytes;
    answer.written = true;
}

void AnswerChipCommand(AdapterContext* adapter, NDIS_STATUS status, std::span<const UCHAR> response,
                       QueryAnswer& answer) {
    const std::span<UCHAR> buffer = RequestBytes(adapter);
    answer.size = kCommandBlockBytes;
    answer.status = status;
    // The block returns the status and responses, also when the command failed.
    if (buffer.size() < kCommandBlockBytes || response.size() < kCommandBlockBytes) {
        answer.status = NDIS_STATUS_FAILURE;
        return;
    }
    NdisMoveMemory(buffer.data(), response.data(), kCommandBlockBytes);
    answer.written = true;
}

NDIS_STATUS SetChipCommand(AdapterContext* adapter, ULONG& size) {
    const std::span<UCHAR> buffer = RequestBytes(adapter);
    size = kCommandBlockBytes;
    if (buffer.size() != kCommandBlockBytes) return NDIS_STATUS_BUFFER_TOO_SHORT;
    return RunCommand(adapter, buffer);
}

NDIS_STATUS ResumeChipCommand(AdapterContext* adapter, NDIS_STATUS status) {
    const ConnectionFields& c = adapter->connection;
    const std::span<UCHAR> buffer = RequestBytes(adapter);
    // The block returns the status and responses, also when the command failed.
    if (buffer.size() < kCommandBlockBytes || c.record_size < kCommandBlockBytes)
        return NDIS_STATUS_FAILURE;
    NdisMoveMemory(buffer.data(), c.record, kCommandBlockBytes);
    return status;
}

void QueryAuxMemory(AdapterContext* adapter, QueryAnswer& answer) {
    const std::span<UCHAR> buffer = RequestBytes(adapter);
    TransferBlock block{};
    ULONG size = 0;
    const NDIS_STATUS checked = ReadTransferBlock(buffer, block, size);
    if (checked != NDIS_STATUS_SUCCESS) return answer.TooShort(size);
    answer.size = size;
    if (OddAddress(block)) {
        answer.status = NDIS_STATUS_INVALID_DATA;
        return;
    }
    if (block.count == 0) {
        answer.written = true;  // nothing to read: the header is the whole answer
        return;
    }
    // An odd count reads the word that holds its last byte; only the bytes asked for are copied.
    ReconfigureFields& r = adapter->reconfigure;
    const std::span<USHORT> words =
        std::span<USHORT>(r.transfer_words).first((block.count + 1) / 2);
    const NDIS_STATUS status =
        Chip(adapter).ReadAuxMemory(adapter, words, block.address, WaitFlag(adapter));
    if (status != NDIS_STATUS_SUCCESS) {
        answer.status = status;
        return;
    }
    for (ULONG at = 0; at < block.count; ++at) {
        const USHORT word = words[at / 2];
        buffer[kTransferHeaderBytes + at] = static_cast<UCHAR>(at % 2 == 0 ? word : word >> 8);
    }
    answer.written = true;
}

void AnswerAuxMemory(AdapterContext* adapter, NDIS_STATUS status, std::span<const UCHAR> bytes,
                     QueryAnswer& answer) {
    const std::span<UCHAR> buffer = RequestBytes(adapter);
    TransferBlock block{};
    ULONG size = 0;
    if (ReadTransferBlock(buffer, block, size) != NDIS_STATUS_SUCCESS) return answer.TooShort(size);
    answer.size = size;
    answer.status = status;
    if (status != NDIS_STATUS_SUCCESS) return;
    // The words read hold the bytes asked for; a response with fewer fails the read.
    if (bytes.size() < 2 * ((block.count + 1) / 2)) {
        answer.status = NDIS_STATUS_FAILURE;
        return;
    }
    NdisMoveMemory(buffer.data() + kTransferHeaderBytes, bytes.data(), block.count);
    answer.written = true;
}

NDIS_STATUS SetAuxMemory(AdapterContext* adapter, ULONG& size) {
    const std::span<UCHAR> buffer = RequestBytes(adapter);
    TransferBlock block{};
    const NDIS_STATUS checked = ReadTransferBlock(buffer, block, size);
    if (checked != NDIS_STATUS_SUCCESS) return checked;
    // Chip memory takes whole words: half a word would either be lost or overwrite its neighbour.
    if (block.count % 2 != 0 || OddAddress(block)) return NDIS_STATUS_INVALID_DATA;
    if (block.count == 0) return NDIS_STATUS_SUCCESS;  // nothing to write
    const std::span<USHORT> words =
        std::span<USHORT>(adapter->reconfigure.transfer_words).first(block.count / 2);
    ULONG at = kTransferHeaderBytes;
    for (USHORT& word : words) {
        word = le::Get16(buffer, at);
        at += 2;
    }
    return Chip(adapter).WriteAuxMemory(adapter, words, block.address, WaitFlag(adapter));
}

NDIS_STATUS SetFlash(AdapterContext* adapter, ULONG& size) {
    const std::span<UCHAR> buffer = RequestBytes(adapter);
    TransferBlock block{};
    const NDIS_STATUS checked = ReadTransferBlock(buffer, block, size);
    if (checked != NDIS_STATUS_SUCCESS) return checked;
    adapter->connection.wait = WaitFlag(adapter);
    return WriteFlash(adapter, kProceed, buffer.data() + kTransferHeaderBytes, block.address,
                      block.count);
}

}  // namespace core
