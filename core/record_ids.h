// The chip's record ids: configuration records (0xFCxx) a host writes or reads back, and
// information records (0xFDxx, 0xFFFx) that describe the chip and its link. The one list of their
// names, for the drivers and for the adapter model alike: only the vocabulary is shared, each
// side keeps its own handling of the records. It depends on nothing, so the model includes it
// without seeing any driver code.
#pragma once

#include <cstdint>

namespace core {

enum RecordId : std::uint16_t {
    kRecordPortType = 0xFC00,
    kRecordStationAddress = 0xFC01,
    kRecordDesiredSsid = 0xFC02,
    kRecordOwnChannel = 0xFC03,  // the channel an ad hoc network is started or joined on
    kRecordOwnSsid = 0xFC04,
    kRecordAtimWindow = 0xFC05,
    kRecordApDensity = 0xFC06,
    kRecordMaxDataLength = 0xFC07,
    kRecordPowerManagement = 0xFC09,
    kRecordStationName = 0xFC0E,
    kRecordDefaultKeyId = 0xFC23,  // the transmit key
    kRecordDefaultKey0 = 0xFC24,   // the four default keys are 0xFC24 + slot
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
    kRecordPrimaryRange = 0xFD03,  // the running primary image: role, id, variant, bottom, top
    kRecordProductionLocation = 0xFD04,  // where the production data area lies
    kRecordSerialNumber = 0xFD0A,
    kRecordIdentity = 0xFD0B,
    kRecordChannelMask = 0xFD10,  // bit n: channel n + 1
    kRecordRegulatoryDomain = 0xFD11,
    kRecordStationIdentity =
        0xFD20,  // the station image: component, variant, major, minor (the firmware version)
    kRecordStationRange =
        0xFD21,  // the station image: role, id, variant, bottom, top (the firmware level)
    kRecordCurrentBssid = 0xFD42,
    kRecordCommsQuality = 0xFD43,   // quality, signal, noise
    kRecordCurrentTxRate = 0xFD44,  // the rate mask in use
    kRecordPrivacyCapable = 0xFD4F,
    kRecordRssi = 0xFD51,
    kRecordAuthenticationUsed = 0xFD8A,
    kRecordPhyType = 0xFDC0,
    kRecordCurrentChannel = 0xFDC1,
    kRecordSleepCapability = 0xFDC7,
    kRecordPatchLevel = 0xFFFE,  // with 0xFD20, the firmware version
    kRecordFirmwareName = 0xFFFF,
};

}  // namespace core
