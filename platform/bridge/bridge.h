// The Win9x request bridge stand-in. On the Win9x family a driver asks the virtual-device loader
// to load the bridge and registers each adapter with it; the bridge then carries user-mode
// requests straight to the adapter's query handler, and the driver offers each request completion
// to the bridge before the framework. User mode reaches the bridge as the device "\\.\AIRGATE":
// it selects an adapter by instance name, sends queries to it, and lists the registered adapters.
//
// A test or the lab installs the bridge on a machine by creating a Win9xBridge; with none, the
// loader cannot load it and drivers run without it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/bridge/vxd.h"
#include "platform/machine/device_namespace.h"
#include "platform/machine/machine.h"
#include "platform/ndis/ndis.h"

namespace bridge {

constexpr USHORT kLoaderDeviceId = 0x0027;
constexpr USHORT kBridgeDeviceId = 0x0B0B;
constexpr ULONG kLoaderVersion = 0x0400;
constexpr ULONG kBridgeVersion = 0x0300;
constexpr char kBridgeFileName[] = "AIRGATE.vxd";
constexpr char kBridgeDeviceName[] = "AIRGATE";

// User-mode I/O controls of the bridge device.
constexpr std::uint32_t kIoctlSelectAdapter = 0x0B0B000C;   // in: instance name; out: u32 found
constexpr std::uint32_t kIoctlReleaseAdapter = 0x0B0B0010;  // no data
constexpr std::uint32_t kIoctlListAdapters = 0x0B0B0014;    // out: (instance, description) pairs
// Queries use the framework's global-statistics code (input: the 4-byte request code).

struct Registration;

class Win9xBridge {
  public:
    explicit Win9xBridge(vm::Machine& machine);
    ~Win9xBridge();
    Win9xBridge(const Win9xBridge&) = delete;
    Win9xBridge& operator=(const Win9xBridge&) = delete;

    // The bridge installed on the current machine, or null.
    static Win9xBridge* Current();

    // ---- knobs for tests ----
    void SetVersion(ULONG version) { version_ = version; }
    void RefuseRegistrations(bool refuse) { refuse_ = refuse; }

    // ---- what drivers did ----
    bool loaded() const { return loaded_; }
    struct RegisteredAdapter {
        NDIS_HANDLE context;
        std::string instance;
        std::string description;
    };
    std::vector<RegisteredAdapter> Adapters() const;
    std::uint64_t completions_offered() const { return offered_; }
    std::uint64_t completions_taken() const { return taken_; }

    // ---- used by the driver services and the device ----
    bool Load(const char* file_name);
    ULONG version() const { return loaded_ ? version_ : 0; }
    PVOID Register(NDIS_HANDLE context, const char* instance, const char* description,
                   W_QUERY_INFORMATION_HANDLER query);
    void Deregister(PVOID registration);
    ULONG Complete(PVOID registration, NDIS_STATUS status);
    std::shared_ptr<Registration> FindInstance(const std::string& instance) const;
    std::vector<std::uint8_t> Listing(std::size_t capacity, bool& fits) const;
    // Sends a query to a registration's query handler; completes the request now or on the
    // driver's completion.
    void Query(const std::shared_ptr<Registration>& registration,
               const std::shared_ptr<vm::IoRequest>& request);

  private:
    vm::Machine& machine_;
    Win9xBridge* previous_ = nullptr;
    std::shared_ptr<vm::KernelDevice> device_;
    std::vector<std::shared_ptr<Registration>> registrations_;
    ULONG version_ = kBridgeVersion;
    bool refuse_ = false;
    bool loaded_ = false;
    std::uint64_t offered_ = 0;
    std::uint64_t taken_ = 0;
};

}  // namespace bridge
