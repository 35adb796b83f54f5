// Values the chip and the host agree on: command codes, event bits, result codes, record
// identifiers and information frame types. Everything a host needs to talk to the chip is here;
// the values the host side does not fix are the chip's own (see docs/adapter-model.md).
#pragma once

#include <cstdint>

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

// Record identifiers the chip answers.
namespace rid {
constexpr std::uint16_t kPortType = 0xFC00;
constexpr std::uint16_t kStationAddress = 0xFC01;
constexpr std::uint16_t kDesiredSsid = 0xFC02;
constexpr std::uint16_t kOwnChannel = 0xFC03;
constexpr std::uint16_t kOwnSsid = 0xFC04;
constexpr std::uint16_t kAtimWindow = 0xFC05;
constexpr std::uint16_t kApDensity = 0xFC06;
constexpr std::uint16_t kMaxDataLength = 0xFC07;
constexpr std::uint16_t kPowerManagement = 0xFC09;
constexpr std::uint16_t kStationName = 0xFC0E;
constexpr std::uint16_t kTxKeyId = 0xFC23;
constexpr std::uint16_t kKey0 = 0xFC24;  // ..0xFC27
constexpr std::uint16_t kWepFlags = 0xFC28;
constexpr std::uint16_t kAuthType = 0xFC2A;
constexpr std::uint16_t kBeaconPeriod = 0xFC33;
constexpr std::uint16_t kSignalOffset = 0xFC46;
constexpr std::uint16_t kWpaElement = 0xFC48;
constexpr std::uint16_t kFragThreshold = 0xFC82;
constexpr std::uint16_t kRtsThreshold = 0xFC83;
constexpr std::uint16_t kTxRate = 0xFC84;
constexpr std::uint16_t kPromiscuous = 0xFC85;
constexpr std::uint16_t kPreamble = 0xFCB0;
constexpr std::uint16_t kBasicRates = 0xFCB3;
constexpr std::uint16_t kSupportedRates = 0xFCB4;
constexpr std::uint16_t kKeyPresence = 0xFCB6;
constexpr std::uint16_t kDwellTime = 0xFCBA;
constexpr std::uint16_t kPassManagement = 0xFCBB;
constexpr std::uint16_t kDot11dMode = 0xFCBC;
constexpr std::uint16_t kSleepControl = 0xFCBF;
constexpr std::uint16_t kHostScan = 0xFCE5;
constexpr std::uint16_t kDownloadBuffer = 0xFD01;
constexpr std::uint16_t kPrimaryRange = 0xFD03;
constexpr std::uint16_t kProductionInfo = 0xFD04;
constexpr std::uint16_t kSerialNumber = 0xFD0A;
constexpr std::uint16_t kIdentity = 0xFD0B;
constexpr std::uint16_t kChannelList = 0xFD10;
constexpr std::uint16_t kRegDomains = 0xFD11;
constexpr std::uint16_t kStationIdentity = 0xFD20;
constexpr std::uint16_t kStationRange = 0xFD21;
constexpr std::uint16_t kCurrentBssid = 0xFD42;
constexpr std::uint16_t kCommsQuality = 0xFD43;
constexpr std::uint16_t kCurrentTxRate = 0xFD44;
constexpr std::uint16_t kPrivacyOption = 0xFD4F;
constexpr std::uint16_t kRssi = 0xFD51;
constexpr std::uint16_t kCurrentAuth = 0xFD8A;
constexpr std::uint16_t kPhyType = 0xFDC0;
constexpr std::uint16_t kCurrentChannel = 0xFDC1;
constexpr std::uint16_t kPowerCapability = 0xFDC7;
constexpr std::uint16_t kPatchLevel = 0xFFFE;
constexpr std::uint16_t kFirmwareName = 0xFFFF;
}  // namespace rid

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
