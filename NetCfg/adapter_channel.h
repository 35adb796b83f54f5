// The pages' road to the driver: find the first adapter whose description holds the sheet's
// filter, open it through airgate, send private requests, close it again.
#pragma once

#include <cstdint>
#include <string>

#include "MacIoctl/airgate.h"
#include "platform/ndis/ntddndis.h"

namespace netcfg {

// The private requests the applet sends (the framework's own codes come from ntddndis.h) and the
// MIB items it reads and sets.
constexpr DWORD OID_AIR_CURRENT_BSSID = 0xFF010195;
constexpr DWORD OID_AIR_LINK_STATE = 0xFF010199;
constexpr DWORD OID_AIR_FIRMWARE_VERSION = 0xFF020196;
constexpr DWORD OID_AIR_RECONNECT = 0xFF020198;
constexpr DWORD OID_AIR_LINK_QUALITY = 0xFF02019E;
constexpr DWORD OID_AIR_SIGNAL_LEVEL = 0xFF02019F;
constexpr DWORD OID_AIR_GET_BUILD_DATE = 0xFF030000;
constexpr DWORD OID_AIR_GET_MIB = 0xFF030007;
constexpr DWORD OID_AIR_GET_NETWORK_MODE = 0xFF030009;
constexpr DWORD OID_AIR_GET_RATE_MASK = 0xFF03000F;
constexpr DWORD OID_AIR_GET_TALLIES = 0xFF030018;
constexpr DWORD OID_AIR_GET_RADIO = 0xFF030020;
constexpr DWORD OID_AIR_SET_RADIO = 0xFF030021;
// The private mirror of the 802.11 list-scan set.
constexpr DWORD OID_AIR_BSSID_LIST_SCAN = 0xFF03011A;
constexpr DWORD OID_AIR_SET_MIB = 0xFF030008;
constexpr DWORD OID_AIR_SET_NETWORK_MODE = 0xFF03000A;
constexpr DWORD OID_AIR_SET_ENCRYPTION = 0xFF03000E;
constexpr DWORD OID_AIR_SET_RATE_MASK = 0xFF030010;
constexpr DWORD OID_AIR_GET_CHANNEL_MASK = 0xFF030011;
constexpr DWORD OID_AIR_GET_SERIAL_NUMBER = 0xFF030022;

constexpr DWORD kMibPrivacyInvoked = 0x01050101;
constexpr DWORD kMibDefaultKeyId = 0x01050102;
constexpr DWORD kMibKeySelector = 0x01030101;
constexpr DWORD kMibKeyValue = 0x01030102;
constexpr DWORD kMibCurrentChannel = 0x04050101;
constexpr DWORD kMibPowerManagement = 0x01010108;
constexpr DWORD kMibDesiredSsid = 0x01010109;

// A MIB item: identifier, result (the driver's), data length, then `DataBytes` of data.
template <std::size_t DataBytes>
struct MibItem {
    std::uint8_t bytes[12 + DataBytes] = {};
    MibItem(DWORD item, DWORD length) {
        Put(0, item);
        Put(8, length);
    }
    std::uint8_t* data() { return bytes + 12; }
    const std::uint8_t* data() const { return bytes + 12; }

  private:
    void Put(std::size_t at, DWORD value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
};

class AdapterChannel {
  public:
    // Opens the first adapter whose description contains `filter` (any adapter when empty).
    explicit AdapterChannel(const std::string& filter);
    ~AdapterChannel();
    AdapterChannel(const AdapterChannel&) = delete;
    AdapterChannel& operator=(const AdapterChannel&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool Request(DWORD code, void* buffer, DWORD length);
    template <std::size_t N>
    bool Request(DWORD code, MibItem<N>& item) {
        return Request(code, item.bytes, sizeof item.bytes);
    }

  private:
    char name_[260] = {};
    std::uint8_t flag_ = 0;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace netcfg
