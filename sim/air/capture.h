// Writes every frame on the air to a pcap file: link type 127 (802.11 with a radiotap header
// giving flags, rate, channel, antenna signal and noise), as Wireshark and tshark read it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "sim/air/medium.h"

namespace sim::air {

class PcapWriter : public AirTap {
  public:
    // Creates (truncates) `path`; nothing and a reason in `error` when it cannot be written.
    static std::unique_ptr<PcapWriter> Open(const std::string& path, std::string* error);
    ~PcapWriter() override;
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;

    void OnAir(const AirFrame& frame) override;
    void Flush();
    std::size_t FramesWritten() const { return frames_; }

    static constexpr std::uint32_t kLinkTypeRadiotap = 127;

  private:
    explicit PcapWriter(std::FILE* file) : file_(file) {}
    void Write(const std::uint8_t* data, std::size_t size);

    std::FILE* file_;
    std::size_t frames_ = 0;
};

// Channel centre frequency in MHz (2412 + 5 (n - 1), 2484 for channel 14).
std::uint16_t ChannelMhz(std::uint8_t channel);

}  // namespace sim::air
