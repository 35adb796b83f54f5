// The applets' one road to the driver: the first adapter whose description holds a filter (any
// adapter for an empty one), opened through airgate for the life of one object, the private
// requests sent to it and their little-endian packing.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "MacIoctl/airgate.h"
#include "core/private/private_oids.h"
#include "platform/kernel/le_bytes.h"
#include "platform/ndis/ntddndis.h"

namespace netcfg {

// The private request codes, under the applets' own names; the framework's codes come from
// ntddndis.h.
using enum core::PrivateOid;

// The MIB items the applets read and set.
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
    std::uint8_t bytes[core::kMibHeaderBytes + DataBytes] = {};
    MibItem(DWORD item, DWORD length) {
        le::Write32(bytes, 0, item);
        le::Write32(bytes, 8, length);
    }
    std::uint8_t* data() { return bytes + core::kMibHeaderBytes; }
    const std::uint8_t* data() const { return bytes + core::kMibHeaderBytes; }
};

class AdapterChannel {
  public:
    // Finds the first adapter whose description contains `filter` (any adapter when empty);
    // `open` also opens it.
    explicit AdapterChannel(const std::string& filter, bool open = true);
    ~AdapterChannel();
    AdapterChannel(const AdapterChannel&) = delete;
    AdapterChannel& operator=(const AdapterChannel&) = delete;

    bool Found() const { return found_; }
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    // The adapter's device name and its registry key below HKEY_LOCAL_MACHINE.
    std::string DeviceName() const { return name_; }
    std::string Key() const { return key_; }

    // Sends `code` with `buffer`; false when the adapter is not open or the driver refused.
    bool Request(DWORD code, void* buffer, DWORD length);
    template <std::size_t N>
    bool Request(DWORD code, MibItem<N>& item) {
        return Request(code, item.bytes, sizeof item.bytes);
    }
    // A 32-bit request whose buffer starts as `preset`; the preset stays when the request fails.
    DWORD Number(DWORD code, DWORD preset, bool* answered = nullptr);
    // A 16-bit answer, 0 when the request fails.
    std::uint16_t Number16(DWORD code);
    // A request whose buffer is the 32-bit `value`.
    bool Send(DWORD code, DWORD value);

  private:
    char name_[260] = {};
    char description_[260] = {};
    char key_[260] = {};
    bool found_ = false;
    std::uint8_t flag_ = 0;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace netcfg
