// Values the chip and the host agree on: command codes, event bits, result codes, record
// identifiers and information frame types. Everything a host needs to talk to the chip is here;
// the values the host side does not fix are the chip's own (see docs/adapter-model.md).
#pragma once

#include <cstdint>

#include "core/record_ids.h"

namespace sim::adapter {

// Command codes. The low byte selects the operation, the high byte carries its modifiers.
namespace cmd {
constexpr std::uint16_t kInitialise = 0x0000;
constexpr std::uint16_t kEnablePort = 0x0001;  // bits 8..10: port number
constexpr std::uint16_t kDisablePort = 0x0002;
constexpr std::uint16_t kAllocate = 0x000A;
constexpr std::uint16_t kTransmit = 0x000B;  // 0x010B: with reclaim
constexpr std::uint16_t kInquire = 0x0011;
constexpr std::uint16_t kAccessRead = 0x0021;
constexpr std::uint16_t kAccessWrite = 0x0121;
constexpr std::uint16_t kDownload = 0x0022;  // modifiers: 0x0000 disable, 0x0100 volatile,
                                             // 0x0200 non-volatile, 0x0300 program
constexpr std::uint16_t kMonitor = 0x0038;   // 0x0B38 on, 0x0F38 off
}  // namespace cmd

// Event bits of the event status, interrupt enable and acknowledge registers.
namespace ev {
constexpr std::uint16_t kRx = 0x0001;
constexpr std::uint16_t kTx = 0x0002;
constexpr std::uint16_t kTxExc = 0x0004;
constexpr std::uint16_t kAlloc = 0x0008;
constexpr std::uint16_t kCmd = 0x0010;
constexpr std::uint16_t kInfo = 0x0080;
constexpr std::uint16_t kWake = 0x1000;
constexpr std::uint16_t kFatalMask = 0x0F40;
}  // namespace ev

// Result codes, placed in bits 8..14 of the status register.
namespace result {
constexpr std::uint16_t kOk = 0x00;
constexpr std::uint16_t kRefused = 0x01;     // value out of the range the chip accepts
constexpr std::uint16_t kUnknown = 0x02;     // unknown record or command
constexpr std::uint16_t kWrongState = 0x03;  // not possible in the chip's current state
constexpr std::uint16_t kNoSpace = 0x05;     // frame buffer memory exhausted
constexpr std::uint16_t kBadImage = 0x06;    // downloaded image failed the chip's checks
constexpr std::uint16_t kInjected = 0x7F;    // default code of an injected failure
}  // namespace result

// Record identifiers: the names the drivers use too (core/record_ids.h).
using enum core::RecordId;

// Information frame types.
namespace info {
constexpr std::uint16_t kTallies = 0xF100;
constexpr std::uint16_t kScanResults = 0xF101;
constexpr std::uint16_t kScanResultsAtim = 0xF103;
constexpr std::uint16_t kLinkStatus = 0xF200;
}  // namespace info

// Link status codes of the link status information frame.
enum class LinkStatus : std::uint16_t {
    kConnected = 1,
    kDisconnected = 2,
    kApChanged = 3,
    kOutOfRange = 4,
    kInRange = 5,
    kAssocFailed = 6,
};

// Component identifiers of the two firmware images.
constexpr std::uint16_t kPrimaryComponent = 0x15;
constexpr std::uint16_t kStationComponent = 0x1F;

// The receive and transmit frame buffer layout: a 60-byte descriptor, then the body.
constexpr std::uint32_t kDescriptorSize = 60;
constexpr std::uint32_t kMaxBody = 2312;
// Transmit control word of the descriptor: the host supplies the 802.11 header.
constexpr std::uint16_t kTxControlHostHeader = 0x0008;

}  // namespace sim::adapter
