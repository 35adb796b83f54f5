// Private requests come from any application, through airgate's MacIoctl to the framework's
// statistics I/O control on the adapter's device: memory and record transfers against their
// limits, chip commands, MIB items and the configuration pairs, as sequences so that a set is
// read back and one request's state meets the next. Byte 0 picks the driver (bit 0: airusb, else
// airpci); the rest are host steps (fuzz/host_steps.h) over the private codes, the
// applications' steps with their buffers at any alignment.
#include <cstddef>
#include <cstdint>
#include <string>

#include "MacIoctl/airgate.h"
#include "core/private/private_oids.h"
#include "fuzz/host_steps.h"
#include "fuzz/win32_faults.h"
#include "platform/win32/system.h"

namespace {

constexpr NDIS_OID kCodes[] = {
    core::OID_AIR_CONFIG_RECORD,
    core::OID_AIR_PRODUCTION_DATA,
    core::OID_AIR_CHIP_COMMAND,
    core::OID_AIR_AUX_PORT_ON,
    core::OID_AIR_AUX_PORT_OFF,
    core::OID_AIR_AUX_MEMORY,
    core::OID_AIR_BLOCK_ACCESS,
    core::OID_AIR_UNBLOCK_ACCESS,
    core::OID_AIR_INTERFACE_VERSION,
    core::OID_AIR_AUX_MEMORY_WRITE,
    core::OID_AIR_FLASH_WRITE,
    core::OID_AIR_NETWORK_MODE,
    core::OID_AIR_CURRENT_BSSID,
    core::OID_AIR_LINK_STATE,
    core::OID_AIR_CHANNEL_FREQUENCIES,
    core::OID_AIR_CURRENT_RATE,
    core::OID_AIR_RATE,
    core::OID_AIR_STATUS_ZERO,
    core::OID_AIR_STATUS_EMPTY,
    core::OID_AIR_TALLIES,
    core::OID_AIR_REGISTERS,
    core::OID_AIR_MIB,
    core::OID_AIR_FIRMWARE_VERSION,
    core::OID_AIR_FIRMWARE_NAME,
    core::OID_AIR_RECONNECT,
    core::OID_AIR_ENCRYPTION,
    core::OID_AIR_RATE_MASK,
    core::OID_AIR_LINK_QUALITY,
    core::OID_AIR_SIGNAL_LEVEL,
    core::OID_AIR_GET_BUILD_DATE,
    core::OID_AIR_GET_RECORD,
    core::OID_AIR_SET_RECORD,
    core::OID_AIR_GET_PRODUCTION_DATA,
    core::OID_AIR_SET_PRODUCTION_DATA,
    core::OID_AIR_GET_MEMORY,
    core::OID_AIR_SET_MEMORY,
    core::OID_AIR_GET_MIB,
    core::OID_AIR_SET_MIB,
    core::OID_AIR_GET_NETWORK_MODE,
    core::OID_AIR_SET_NETWORK_MODE,
    core::OID_AIR_GET_ENCRYPTION,
    core::OID_AIR_SET_ENCRYPTION,
    core::OID_AIR_GET_RATE_MASK,
    core::OID_AIR_SET_RATE_MASK,
    core::OID_AIR_GET_CHANNEL_MASK,
    core::OID_AIR_GET_TALLIES,
    core::OID_AIR_GET_RADIO,
    core::OID_AIR_SET_RADIO,
    core::OID_AIR_GET_SERIAL_NUMBER,
    core::OID_AIR_GET_ENCRYPTED_RX,
    core::OID_AIR_GET_MONITOR_FLAGS,
    core::OID_AIR_SET_MONITOR_FLAGS,
    core::OID_AIR_GET_CHANNEL,
    core::OID_AIR_SET_CHANNEL,
    core::OID_AIR_GET_POWER_MODE,
    core::OID_AIR_SET_POWER_MODE,
    core::OID_AIR_GET_FLAG_ONE,
    core::OID_AIR_GET_FLAG_ZERO,
    core::OID_AIR_GET_FREQUENCY,
    core::OID_AIR_SET_FREQUENCY,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzzbench::Reader in({data, size});
    fuzzbench::Win32Faults faults;
    fuzzbench::DriverBench bench(in.Byte() & 1);
    if (!bench.running()) fuzzbench::Finding("the adapter did not start");
    win32::System system(bench.machine, win32::Platform::Win2000);
    std::uint8_t flag = 0;
    const std::string& name = bench.adapter->config.device_name;
    HANDLE handle = MacOpen(name.c_str(), &flag);
    if (handle == INVALID_HANDLE_VALUE) fuzzbench::Finding("the adapter's device does not open");
    fuzzbench::HostSteps steps(bench, kCodes);
    steps.library = [&](NDIS_OID code, std::uint8_t* buffer, std::uint32_t length) {
        DWORD bytes = 0;
        const bool ok = MacIoctl(handle, code, buffer, length, &bytes);
        if (ok && bytes > length) fuzzbench::Finding("an answer longer than its buffer");
        return ok;
    };
    steps.Run(in);
    MacClose(name.c_str(), flag, handle);
    if (steps.succeeded != 0) ++fuzzbench::Reached();
    return 0;
}
