// The pages' road to the driver: find the first adapter whose description holds the sheet's
// filter, open it through airgate, send private requests, close it again.
#pragma once

#include <cstdint>
#include <string>

#include "MacIoctl/airgate.h"
#include "core/private/private_oids.h"
#include "platform/ndis/ntddndis.h"

namespace netcfg {

// The private request codes, one list shared with the drivers (the framework's own codes come
// from ntddndis.h), and the MIB items the applet reads and sets.
using enum core::PrivateOid;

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
