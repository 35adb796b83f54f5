// The tray program's road to the driver: the first adapter airgate finds (no description filter),
// opened for the life of one object, and the requests the tray sends it.
#pragma once

#include <cstdint>
#include <string>

#include "MacIoctl/airgate.h"
#include "core/private/private_oids.h"
#include "platform/ndis/ntddndis.h"

namespace netstat {

// The private request codes, one list shared with the drivers; the framework's own codes come
// from ntddndis.h.
using enum core::PrivateOid;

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
