// Static configuration: identity and capability reads, then the configuration records written
// from the parameters.
#include <span>

#include "core/chip_codes.h"
#include "core/connection/connection.h"
#include "core/connection/step_sequence.h"
#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

using steps::kRead;
using steps::kWrite;
using steps::ReadWord;
using steps::ReadWordCount;
using steps::Step;
using steps::SubStep;

// The handlers below reach the connection fields through this reference, so what they store
// outlives a pending return between steps.
ConnectionFields& C(AdapterContext* a) {
    return a->connection;
}

// For reads the configuration cannot go on without: any failure code is replaced, through the
// reference, by NDIS_STATUS_DEVICE_FAILED, and false tells the handler to give up. Success passes
// through unchanged.
bool FailedReadIsDeviceFailure(NDIS_STATUS& status) {
    if (status == NDIS_STATUS_SUCCESS) return true;
    status = NDIS_STATUS_DEVICE_FAILED;
    return false;
}

bool IdentityWord(AdapterContext* a, NDIS_STATUS& status) {
    if (!FailedReadIsDeviceFailure(status)) return false;
    // Data words follow the four header bytes of the record, so word 4 lies at record byte 12.
    C(a).identity_words[0] = ReadWord(a, 4);
    return true;
}

bool DownloadBuffer(AdapterContext* a, NDIS_STATUS& status) {
    if (!FailedReadIsDeviceFailure(status)) return false;
    // Slot 0 belongs to IdentityWord, so data words 0, 1 and 2 go to slots 1, 2 and 3.
    for (ULONG n = 0; n < 3; ++n) C(a).identity_words[1 + n] = ReadWord(a, n);
    return true;
}

// A failure here also returns false, but with the chip operation's own status. The level has no
// fallback because Level10 and Level12 decide from it which of the last writes take place.
bool FirmwareLevel(AdapterContext* a, NDIS_STATUS& status) {
    if (status != NDIS_STATUS_SUCCESS) return false;
    C(a).firmware_level = ReadWord(a, 4);
    return true;
}

bool FirmwareVersion(AdapterContext* a, NDIS_STATUS& status) {
    if (status == NDIS_STATUS_SUCCESS && ReadWordCount(a) == 4) {
        // The low bytes of words 2, 3 and 1 become bits 16-23, 8-15 and 0-7: words 1 = 5, 2 = 1
        // and 3 = 2 give 0x00010205. The assignment leaves the top byte zero for
        // FirmwareVersionHigh.
        C(a).firmware_version = (static_cast<ULONG>(ReadWord(a, 2) & 0xFF) << 16) |
                                (static_cast<ULONG>(ReadWord(a, 3) & 0xFF) << 8) |
                                (ReadWord(a, 1) & 0xFFu);
    }
    return true;
}

bool FirmwareVersionHigh(AdapterContext* a, NDIS_STATUS& status) {
    if (status == NDIS_STATUS_SUCCESS && ReadWordCount(a) == 2) {
        // Has to follow FirmwareVersion, whose plain assignment would wipe these bits. With word 1
        // = 3, 0x00010205 becomes 0x03010205.
        C(a).firmware_version |= static_cast<ULONG>(ReadWord(a, 1)) << 24;
    }
    return true;
}

// The name is the 8-bit text after the first zero data word, up to "." or a zero byte.
bool FirmwareName(AdapterContext* a, NDIS_STATUS& status) {
    // A failed or empty read returns before the field is cleared, so the name stored earlier
    // stays.
    const ULONG words = ReadWordCount(a);
    if (status != NDIS_STATUS_SUCCESS || words < 1) return true;
    ConnectionFields& c = C(a);
    // Clears 33 bytes while the loop copies at most 32, so the name ends in a zero even at full
    // length.
    NdisZeroMemory(c.firmware_name, sizeof c.firmware_name);
    ULONG zero = 0;
    while (zero < words && ReadWord(a, zero) != 0) ++zero;
    if (zero + 1 >= words) return true;  // none, or it is the last word
    const std::span<const UCHAR> bytes(c.record);
    // With six data words and the first zero in word 1, the text runs from byte 8 up to, but not
    // including, byte 16: at most eight characters.
    const ULONG start = 4 + 2 * (zero + 1);
    const ULONG end = 4 + 2 * words;
    ULONG n = 0;
    for (ULONG at = start; at < end && n < kFirmwareNameBytes; ++at) {
        const UCHAR ch = bytes[at];
        if (ch == 0 || ch == '.') break;
        c.firmware_name[n++] = ch;
    }
    return true;
}

// The serial number is optional: unless exactly six data words (12 bytes) arrive, the field is
// zeroed and the handler still returns true.
bool SerialNumber(AdapterContext* a, NDIS_STATUS& status) {
    ConnectionFields& c = C(a);
    if (status == NDIS_STATUS_SUCCESS && ReadWordCount(a) == 6) {
        NdisMoveMemory(c.serial_number, &c.record[4], 12);
    } else {
        NdisZeroMemory(c.serial_number, 12);
    }
    return true;
}

// Word 0 tells whether word 1 holds a domain. A failed read, an empty record or a zero in word 0
// gives 0x10 instead.
bool RegulatoryDomain(AdapterContext* a, NDIS_STATUS& status) {
    C(a).regulatory_domain =
        status == NDIS_STATUS_SUCCESS && ReadWordCount(a) >= 1 && ReadWord(a, 0) != 0
            ? static_cast<UCHAR>(ReadWord(a, 1) & 0xFF)
            : 0x10;
    return true;
}

bool ChannelMask(AdapterContext* a, NDIS_STATUS& status) {
    // The fallback 0x7FF has bits 0 to 10 set, that is, eleven channels.
    C(a).channel_mask =
        status == NDIS_STATUS_SUCCESS && ReadWordCount(a) == 1 ? ReadWord(a, 0) : 0x7FF;
    return true;
}

bool PhyType(AdapterContext* a, NDIS_STATUS& status) {
    C(a).phy_type = status == NDIS_STATUS_SUCCESS && ReadWordCount(a) == 1
                        ? static_cast<UCHAR>(ReadWord(a, 0) & 0xFF)
                        : 2;
    return true;
}

// Here the status alone decides between the chip's value and the fallback of 100; the word count
// is not looked at.
bool SignalOffset(AdapterContext* a, NDIS_STATUS& status) {
    C(a).signal_offset = status == NDIS_STATUS_SUCCESS ? ReadWord(a, 0) : 100;
    return true;
}

// An address of all zeros means that no override is configured; one nonzero byte is enough to make
// it count.
bool OverrideSet(const AdapterContext* a) {
    for (UCHAR b : a->params.network_address) {
        if (b != 0) return true;
    }
    return false;
}

bool PermanentAddress(AdapterContext* a, NDIS_STATUS& status) {
    ConnectionFields& c = C(a);
    if (status == NDIS_STATUS_SUCCESS && ReadWordCount(a) == 3)
        NdisMoveMemory(c.permanent_address, &c.record[4], 6);
    // Runs even when the read failed, so the current address starts from whatever
    // permanent_address holds. The override step comes later in kSteps and replaces it; in the
    // opposite order this copy would undo the override.
    NdisMoveMemory(c.current_address, c.permanent_address, 6);
    return true;
}

bool OverrideApplies(const AdapterContext* a) {
    return OverrideSet(a);
}
void BuildOverride(AdapterContext* a) {
    const std::span<UCHAR> r(a->connection.record);
    // The length word counts the words after itself: one type word and three address words make 4.
    le::Write16(r, 0, 4);
    le::Write16(r, 2, kRecordStationAddress);
    NdisMoveMemory(&r[4], a->params.network_address, 6);
}
bool OverrideWritten(AdapterContext* a, NDIS_STATUS& status) {
    if (status != NDIS_STATUS_SUCCESS) return false;
    // The current address changes after the chip has accepted the override; on a failed write it
    // stays the permanent one.
    NdisMoveMemory(C(a).current_address, a->params.network_address, 6);
    return true;
}

bool PrivacyCapable(AdapterContext* a, NDIS_STATUS& status) {
    C(a).privacy_capable = status == NDIS_STATUS_SUCCESS && ReadWordCount(a) == 1
                               ? static_cast<UCHAR>(ReadWord(a, 0) & 0xFF)
                               : 0;
    return true;
}

// Without WepReq the result is 1 whatever AuthentAlg says. With it, 65535 becomes 3 and other
// values pass unchanged, so 2 stays 2.
USHORT AuthType(const AdapterContext* a) {
    if (a->params.WepReq == 0) return 1;
    return a->params.AuthentAlg == 65535 ? 3 : a->params.AuthentAlg;
}
// Mode 0 skips the step, leaving the chip's own preamble setting untouched.
bool PreambleSet(const AdapterContext* a) {
    return a->params.PreambleMode != 0;
}
USHORT Preamble(const AdapterContext* a) {
    return a->params.PreambleMode;
}
USHORT Density(const AdapterContext* a) {
    return a->params.APDensity;
}
USHORT MaxDataLength(const AdapterContext*) {
    return 1528;
}
USHORT PowerSave(const AdapterContext* a) {
    // PSMode 0 and 1 both write 0; 2 and above write 1.
    return a->params.PSMode > 1 ? 1 : 0;
}
USHORT Rts(const AdapterContext* a) {
    return static_cast<USHORT>(a->params.RTSThresh);
}
USHORT Frag(const AdapterContext* a) {
    return static_cast<USHORT>(a->params.FragThresh);
}
USHORT Rate(const AdapterContext* a) {
    return static_cast<USHORT>(a->params.TxRate);
}
USHORT Supported(const AdapterContext* a) {
    return a->params.SupportedRates;
}
void StationName(AdapterContext* a) {
    steps::BuildText(a, kRecordStationName, static_cast<const UCHAR*>(a->params.StationName.Buffer),
                     steps::TextLength(a->params.StationName));
}
void DesiredSsid(AdapterContext* a) {
    steps::BuildSsid(a, kRecordDesiredSsid, true);
}
USHORT One(const AdapterContext*) {
    return 1;
}
// Relies on FirmwareLevel having run earlier in the same table; level 11 skips the 802.11d write
// but still gets the dwell time through Level10.
bool Level12(const AdapterContext* a) {
    return a->connection.firmware_level >= 12;
}
USHORT Mode11d(const AdapterContext* a) {
    // Network type 0 forces the mode to 0, whatever the Mode11d parameter holds.
    return a->params.NetworkType == 0 ? 0 : a->params.Mode11d;
}
bool Level10(const AdapterContext* a) {
    return a->connection.firmware_level >= 10;
}

// Every write so far succeeded: the marker is final before the optional last write.
void DwellTimeMarked(AdapterContext* a) {
    // This builder belongs to a step that Level10 may skip. ConfigureStatic sets the same marker
    // at any finished return, so the early value shows while this write is outstanding.
    a->StepMarker = kMarkConfigureStaticDone;
    steps::BuildOneWord(a, kRecordDwellTime, a->params.PDwellTime);
}

constexpr Step kSteps[] = {
    {SubStep(kRead, kRecordPrimaryRange), nullptr, nullptr, nullptr, 0, IdentityWord},
    {SubStep(kRead, kRecordDownloadBuffer), nullptr, nullptr, nullptr, 0, DownloadBuffer},
    {SubStep(kRead, kRecordStationRange), nullptr, nullptr, nullptr, 0, FirmwareLevel},
    {SubStep(kRead, kRecordStationIdentity), nullptr, nullptr, nullptr, 0, FirmwareVersion},
    {SubStep(kRead, kRecordPatchLevel), nullptr, nullptr, nullptr, 0, FirmwareVersionHigh},
    {SubStep(kRead, kRecordFirmwareName), nullptr, nullptr, nullptr, 0, FirmwareName},
    {SubStep(kRead, kRecordSerialNumber), nullptr, nullptr, nullptr, 0, SerialNumber},
    {SubStep(kRead, kRecordRegulatoryDomain), nullptr, nullptr, nullptr, 0, RegulatoryDomain},
    {SubStep(kRead, kRecordChannelMask), nullptr, nullptr, nullptr, 0, ChannelMask},
    {SubStep(kRead, kRecordPhyType), nullptr, nullptr, nullptr, 0, PhyType},
    {SubStep(kRead, kRecordSignalOffset), nullptr, nullptr, nullptr, 0, SignalOffset},
    {SubStep(kRead, kRecordStationAddress), nullptr, nullptr, nullptr, 0, PermanentAddress},
    {SubStep(kWrite, kRecordStationAddress), OverrideApplies, BuildOverride, nullptr, 0,
     OverrideWritten},
    {SubStep(kRead, kRecordPrivacyCapable), nullptr, nullptr, nullptr, 0, PrivacyCapable},
    {SubStep(kWrite, kRecordAuthType), nullptr, nullptr, AuthType, 0, nullptr},
    {SubStep(kWrite, kRecordPreamble), PreambleSet, nullptr, Preamble, 0, nullptr},
    {SubStep(kWrite, kRecordApDensity), nullptr, nullptr, Density, 0, nullptr},
    {SubStep(kWrite, kRecordMaxDataLength), nullptr, nullptr, MaxDataLength, 0, nullptr},
    {SubStep(kWrite, kRecordPowerManagement), nullptr, nullptr, PowerSave, 0, nullptr},
    {SubStep(kWrite, kRecordRtsThreshold), nullptr, nullptr, Rts, 0, nullptr},
    {SubStep(kWrite, kRecordFragThreshold), nullptr, nullptr, Frag, 0, nullptr},
    {SubStep(kWrite, kRecordTxRate), nullptr, nullptr, Rate, 0, nullptr},
    {SubStep(kWrite, kRecordSupportedRates), nullptr, nullptr, Supported, 0, nullptr},
    {SubStep(kWrite, kRecordStationName), nullptr, StationName, nullptr, 0, nullptr},
    {SubStep(kWrite, kRecordDesiredSsid), nullptr, DesiredSsid, nullptr, 0, nullptr},
    {SubStep(kWrite, kRecordPassManagement), nullptr, nullptr, One, 0, nullptr},
    {SubStep(kWrite, kRecord11dMode), Level12, nullptr, Mode11d, 0, nullptr},
    {SubStep(kWrite, kRecordDwellTime), Level10, DwellTimeMarked, nullptr, 0, nullptr},
};

}  // namespace

NDIS_STATUS ConfigureStatic(AdapterContext* adapter, NDIS_STATUS status) {
    // Nothing has completed yet, so neither the marker nor the sequence may move.
    if (status == NDIS_STATUS_PENDING) return status;
    // Only a fresh start sets the running marker; a re-entry brings the result of the outstanding
    // operation and goes straight to Run.
    if (status == kProceed) adapter->StepMarker = kMarkConfigureStatic;
    status = steps::Run(adapter, kSteps, status);
    // Failures get the finished marker too, so a caller has to tell success from the returned
    // status.
    if (status != NDIS_STATUS_PENDING) adapter->StepMarker = kMarkConfigureStaticDone;
    return status;
}

}  // namespace core
