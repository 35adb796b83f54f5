// The chip's vocabulary as every driver file uses it: configuration and information record ids,
// information record types, the codes of a link status record, the driver's own link state
// codes, event bits and command codes. Both buses use the same values: airpci writes events and
// commands to its registers, airusb carries them in messages.
#pragma once

#include "platform/ndis/ndis.h"

namespace core {

// Configuration records (0xFCxx) the driver writes or reads back, and information records
// (0xFDxx, 0xFFFx) that describe the chip and its link.
enum RecordId : USHORT {
    kRecordPortType = 0xFC00,
    kRecordStationAddress = 0xFC01,
    kRecordDesiredSsid = 0xFC02,
    kRecordChannel = 0xFC03,
    kRecordOwnSsid = 0xFC04,
    kRecordAtimWindow = 0xFC05,
    kRecordApDensity = 0xFC06,
    kRecordMaxDataLength = 0xFC07,
    kRecordPowerManagement = 0xFC09,
    kRecordStationName = 0xFC0E,
    kRecordDefaultKeyId = 0xFC23,
    kRecordDefaultKey0 = 0xFC24,  // the four default keys are 0xFC24 + slot
    kRecordWepFlags = 0xFC28,
    kRecordAuthType = 0xFC2A,
    kRecordBeaconPeriod = 0xFC33,
    kRecordSignalOffset = 0xFC46,
    kRecordWpaElement = 0xFC48,
    kRecordFragThreshold = 0xFC82,
    kRecordRtsThreshold = 0xFC83,
    kRecordTxRate = 0xFC84,
    kRecordPromiscuous = 0xFC85,
    kRecordPreamble = 0xFCB0,
    kRecordBasicRates = 0xFCB3,
    kRecordSupportedRates = 0xFCB4,
    kRecordKeyPresence = 0xFCB6,
    kRecordDwellTime = 0xFCBA,
    kRecordPassManagement = 0xFCBB,
    kRecord11dMode = 0xFCBC,
    kRecordSleepControl = 0xFCBF,
    kRecordHostScan = 0xFCE5,

    kRecordDownloadBuffer = 0xFD01,
    kRecordPrimaryInterface = 0xFD03,
    kRecordProductionLocation = 0xFD04,
    kRecordSerialNumber = 0xFD0A,
    kRecordIdentity = 0xFD0B,
    kRecordChannelMask = 0xFD10,
    kRecordRegulatoryDomain = 0xFD11,
    kRecordFirmwareVersion = 0xFD20,
    kRecordFirmwareLevel = 0xFD21,
    kRecordCurrentBssid = 0xFD42,
    kRecordPrivacyCapable = 0xFD4F,
    kRecordPhyType = 0xFDC0,
    kRecordCurrentChannel = 0xFDC1,
    kRecordSleepCapability = 0xFDC7,
    kRecordFirmwareVersionHigh = 0xFFFE,
    kRecordFirmwareName = 0xFFFF,
};

// Types of the information records the chip hands over through the information event.
enum InformationType : USHORT {
    kInfoTallies = 0xF100,
    kInfoScanResults = 0xF101,
    kInfoScanResultsAtim = 0xF103,
    kInfoLinkStatus = 0xF200,
};

// The status word of a link status record.
enum LinkStatusCode : USHORT {
    kLinkStatusConnected = 1,
    kLinkStatusDisconnected = 2,
    kLinkStatusApChanged = 3,
    kLinkStatusApOutOfRange = 4,
    kLinkStatusApInRange = 5,
    kLinkStatusAssociationFailed = 6,
};

// The driver's link state, readable by applications.
enum LinkStateCode : USHORT {
    kLinkNotStarted = 0,
    kLinkAssociated = 1,
    kLinkAdhocRunning = 3,
    kLinkOutOfRange = 4,
    kLinkStartedNotAssociated = 5,
    kLinkBringUpFailed = 7,
    kLinkRadioOff = 8,
    kLinkCountermeasures = 9,
};

// Event bits of the event status, interrupt enable and event acknowledge registers.
enum EventBit : USHORT {
    kEventReceive = 0x0001,
    kEventAllocation = 0x0008,  // also a transmit buffer handed back after transmission
    kEventCommand = 0x0010,
    kEventInformation = 0x0080,
    kEventWake = 0x1000,
};
constexpr USHORT kEventFatalMask = 0x0F40;
constexpr USHORT kEventAll = 0xFFFF;
// Receive, allocation, information and wake raise the interrupt; commands are polled.
constexpr USHORT kInterruptMask = 0x1089;

// Command codes written to the command register or carried in a command message.
enum CommandCode : USHORT {
    kCmdInitialize = 0x0000,
    kCmdEnablePort = 0x0001,
    kCmdDisablePort = 0x0002,
    kCmdAllocate = 0x000A,
    kCmdInquire = 0x0011,
    kCmdTransmitReclaim = 0x010B,
    kCmdReadRecord = 0x0021,
    kCmdWriteRecord = 0x0121,
    kCmdDownloadDisable = 0x0022,
    kCmdDownloadEnable = 0x0122,
    kCmdDownloadFlash = 0x0222,  // parameters: flash address low, high, byte length
    kCmdProgramFlash = 0x0322,
    kCmdMonitorOn = 0x0B38,
    kCmdMonitorOff = 0x0F38,
};
// Low byte of the status word a monitor command answers with.
constexpr USHORT kMonitorAnswer = 0x38;

}  // namespace core
