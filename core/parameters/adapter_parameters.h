// The driver parameters of one adapter, as read from its configuration key at start. Field names
// are the registry keywords; widths are those of the keyword table.
#pragma once

#include "platform/ndis/ndis.h"

namespace core {

// How every string parameter is held: length (characters for 8-bit text, bytes for UTF-16 text),
// capacity in bytes, and a buffer the adapter owns until halt.
struct CountedString {
    USHORT Length;
    USHORT MaximumLength;
    void* Buffer;
};

// The port types the chip runs (the port type record); port_type holds one of them.
enum PortType : ULONG {
    kPortAdhoc = 0,
    kPortInfrastructure = 1,
    kPortAdhocWithoutBeacons = 3,
};

// NetworkType 0 and 1 run the port type of the same number; any other runs ad hoc without
// beacons (and NetworkType is then stored as 3 too).
constexpr ULONG PortTypeFor(ULONG network_type) {
    return network_type <= 1 ? network_type : kPortAdhocWithoutBeacons;
}

constexpr bool IsAdhocPortType(ULONG port_type) {
    return port_type == kPortAdhoc || port_type == kPortAdhocWithoutBeacons;
}

struct AdapterParameters {
    UCHAR RunningWin9X;
    USHORT APDensity;
    ULONG DSChannel;
    ULONG DSFreq;
    UCHAR NetworkType;
    ULONG RTSThresh;
    ULONG FragThresh;
    CountedString SSID;
    CountedString StationName;
    ULONG TxRate;
    CountedString VendorDesc;
    USHORT PSMode;
    UCHAR WepReq;
    UCHAR DefaultKeyId;  // kept 0-based
    CountedString DefaultKeys;
    CountedString ProfileID;
    CountedString EsarHpsSap;
    USHORT ATIMWindow;
    USHORT ListenInterval;
    USHORT AuthentAlg;
    UCHAR DecryptInDriver;
    UCHAR EncryptInDriver;
    USHORT WEPFactor;  // replaced by its flag-bit form after reading
    USHORT PreambleMode;
    UCHAR UseAuxPortPatch;
    ULONG EnableRadio;
    USHORT BeaconPeriod;
    USHORT BasicRates;
    USHORT SupportedRates;
    USHORT NumAllocRxBufs;
    USHORT NumAllocTxBufs;
    USHORT PDwellTime;
    USHORT Mode11d;  // keyword "11dMode"
    ULONG MonitorModeFlags;
    UCHAR LoadFirmware;
    CountedString PrimFileName;
    CountedString SecFileName;
    USHORT PlatformID;

    // Derived values.
    ULONG port_type;
    UCHAR transmit_key_index;
    UCHAR key_length;
    UCHAR exclude_unencrypted;
    USHORT iv_change_interval;
    UCHAR network_address[6];  // all zero: no override
    UCHAR profile_area[128];
    UCHAR profile_area_length;
    UCHAR scrambled_key_text[221];  // at most 220 characters and a terminating zero
    USHORT scrambled_key_text_length;
};

}  // namespace core
