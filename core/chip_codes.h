// The chip's vocabulary as every driver file uses it: the record ids (core/record_ids.h),
// information record types, the codes of a link status record, the driver's own link state
// codes, event bits and command codes. Both buses use the same values: airpci writes events and
// commands to its registers, airusb carries them in messages.
#pragma once

#include "core/record_ids.h"
#include "platform/ndis/ndis.h"

namespace core {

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
