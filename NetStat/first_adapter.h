// The tray program's road to the driver: the first adapter airgate finds (no description filter),
// opened for the life of one object, and the requests the tray sends it.
#pragma once

#include <cstdint>
#include <string>

#include "MacIoctl/airgate.h"
#include "platform/ndis/ntddndis.h"

namespace netstat {

// The private requests the tray sends; the framework's own codes come from ntddndis.h.
constexpr DWORD OID_AIR_LINK_STATE = 0xFF010199;
constexpr DWORD OID_AIR_LINK_QUALITY = 0xFF02019E;
constexpr DWORD OID_AIR_GET_NETWORK_MODE = 0xFF030009;
constexpr DWORD OID_AIR_GET_RADIO = 0xFF030020;
constexpr DWORD OID_AIR_SET_RADIO = 0xFF030021;
constexpr DWORD OID_AIR_GET_ENCRYPTED_RX = 0xFF030023;

class FirstAdapter {
  public:
    // Finds the first adapter; `open` also opens it.
    explicit FirstAdapter(bool open = true);
    ~FirstAdapter();
    FirstAdapter(const FirstAdapter&) = delete;
    FirstAdapter& operator=(const FirstAdapter&) = delete;

    bool Found() const { return found_; }
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    // The adapter's device name and its registry key below HKEY_LOCAL_MACHINE.
    std::string DeviceName() const { return name_; }
    std::string Key() const { return key_; }

    // Sends `code` with `buffer`; false when the adapter is not open or the driver refused.
    bool Request(DWORD code, void* buffer, DWORD length);
    // A 32-bit request whose buffer starts as `preset`; the preset stays when the request fails.
    DWORD Number(DWORD code, DWORD preset, bool* answered = nullptr);

  private:
    char name_[260] = {};
    char description_[260] = {};
    char key_[260] = {};
    bool found_ = false;
    std::uint8_t flag_ = 0;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace netstat
