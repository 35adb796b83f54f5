/*
 * Turns frames seen on the air into a little-endian pcap stream. Open writes the 24-byte file
 * header before it hands out the writer, so the records that OnAir appends come after it. A record
 * is a 16-byte pcap header, a 16-byte radiotap header and the frame's octets, built whole in
 * memory and passed on in one buffered write.
 */
#include "sim/air/capture.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace sim::air {
namespace {

// Shifting the value puts the low octet first whatever the host's byte order: 0x0080 becomes 80
// 00.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int n = 0; n < 2; ++n) out.push_back(static_cast<std::uint8_t>(v >> (8 * n)));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int n = 0; n < 4; ++n) out.push_back(static_cast<std::uint8_t>(v >> (8 * n)));
}

// Radiotap fields present: flags (1), rate (2), channel (3), antenna signal dBm (5), antenna
// noise dBm (6). Laid out in that order they need no padding: 8 + 1 + 1 + 4 + 1 + 1 = 16 bytes.
constexpr std::uint32_t kPresent = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 5) | (1u << 6);
constexpr std::uint16_t kRadiotapSize = 16;
constexpr std::uint16_t kChannel2GHz = 0x0080;
constexpr std::uint16_t kChannelCck = 0x0020;

}  // namespace

std::uint16_t ChannelMhz(std::uint8_t channel) {
    // Channel 14 lies off the 5 MHz grid, where the formula would give 2477. Channel 6 gives 2412
    // + 25 = 2437.
    if (channel == 14) return 2484;
    if (channel < 1 || channel > 13) return 0;
    return static_cast<std::uint16_t>(2412 + 5 * (channel - 1));
}

std::unique_ptr<PcapWriter> PcapWriter::Open(const std::string& path, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (error) *error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<PcapWriter> writer(new PcapWriter(file));
    std::vector<std::uint8_t> header;
    Put32(header, 0xA1B2C3D4);  // microsecond timestamps, written little-endian
    Put16(header, 2);
    Put16(header, 4);
    Put32(header, 0);      // time zone
    Put32(header, 0);      // accuracy
    Put32(header, 65535);  // snap length
    Put32(header, kLinkTypeRadiotap);
    writer->Write(header.data(), header.size());
    return writer;
}

PcapWriter::~PcapWriter() {
    if (file_) std::fclose(file_);
}

void PcapWriter::Write(const std::uint8_t* data, std::size_t size) {
    if (file_) std::fwrite(data, 1, size, file_);
}

// Pushes out what stdio still buffers, so that a reader sees the records while the file is open.
void PcapWriter::Flush() {
    if (file_) std::fflush(file_);
}

void PcapWriter::OnAir(const AirFrame& frame) {
    if (!frame.bytes) return;
    const std::vector<std::uint8_t>& body = *frame.bytes;
    std::vector<std::uint8_t> record;
    // The record splits the time into seconds and the microseconds left over: 1,500,000,000 ns
    // becomes 1 and 500000.
    const vm::Nanoseconds us = frame.start / vm::kMicrosecond;
    Put32(record, static_cast<std::uint32_t>(us / 1'000'000));
    Put32(record, static_cast<std::uint32_t>(us % 1'000'000));
    const auto length = static_cast<std::uint32_t>(kRadiotapSize + body.size());
    // Captured and original length are equal because frames go in uncut. Both count the radiotap
    // header, so a frame of 100 octets gives 116.
    Put32(record, length);
    Put32(record, length);

    record.push_back(0);  // radiotap version
    record.push_back(0);
    Put16(record, kRadiotapSize);
    Put32(record, kPresent);
    record.push_back(0);  // flags: no FCS at the end
    record.push_back(frame.rate);
    Put16(record, ChannelMhz(frame.channel));
    Put16(record, kChannel2GHz | kChannelCck);
    // Radiotap reads this octet as signed, so -40 dBm is stored as 0xD8.
    record.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(frame.signal_dbm)));
    record.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(frame.noise_dbm)));
    record.insert(record.end(), body.begin(), body.end());
    Write(record.data(), record.size());
    ++frames_;
}

}  // namespace sim::air
