// A broken or hostile USB device. The input is the device's behaviour over time and what the
// host asks of it meanwhile: byte 0 bit 0 has the adapter boot its primary image (the driver then
// downloads the station image while it starts; else it boots the station image from flash);
// then the length of the device's script (two bytes) and the script (fuzz/hostile_usb_device.h:
// answers changed, cut, padded, late, twice or never, stalls and errors on each pipe, the device
// leaving at any transfer); the rest are host steps (fuzz/host_steps.h) over every request code.
// A driver that does not start is no fault here (the device may refuse it); one that breaks a
// framework rule, touches memory it does not own or leaves a request for ever is.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "core/private/private_oids.h"
#include "core/requests/oids.h"
#include "core/requests/requests.h"
#include "core/requests/supported_oids.h"
#include "fuzz/host_steps.h"

namespace {

std::vector<NDIS_OID> Codes() {
    std::vector<NDIS_OID> codes(std::begin(core::kSupportedOids), std::end(core::kSupportedOids));
    for (NDIS_OID code : std::initializer_list<NDIS_OID>{
             OID_802_11_ADD_KEY, OID_802_11_REMOVE_KEY, core::OID_AIR_CONFIG_RECORD,
             core::OID_AIR_CHIP_COMMAND, core::OID_AIR_AUX_MEMORY, core::OID_AIR_AUX_MEMORY_WRITE,
             core::OID_AIR_GET_RECORD, core::OID_AIR_SET_RECORD, core::OID_AIR_GET_MEMORY,
             core::OID_AIR_SET_MEMORY, core::OID_AIR_GET_MIB, core::OID_AIR_SET_MIB,
             core::OID_AIR_TALLIES, core::OID_AIR_FLASH_WRITE})
        codes.push_back(code);
    return codes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    static const std::vector<NDIS_OID> codes = Codes();
    const bool download = data[0] & 1;
    const std::size_t script_length = std::min<std::size_t>(data[1] | data[2] << 8, size - 3);
    fuzzbench::DriverBench bench(true, download ? "primary" : "station", {data + 3, script_length});
    fuzzbench::Reader in({data + 3 + script_length, size - 3 - script_length});
    bench.check_chip = false;
    bench.NoticeRemoval();
    bench.Check();
    if (!bench.running()) return 0;
    fuzzbench::HostSteps steps(bench, codes);
    steps.Run(in);
    // Reached: a request the device's answer resumed.
    if (steps.resumed != 0) ++fuzzbench::Reached();
    return 0;
}
