// Information requests from protocols and applications, as sequences: a set can be followed by
// the query that reads it back, a request left pending meets the next, and the link comes and
// goes in between. Byte 0 picks the driver (bit 0: airusb, whose requests complete through the
// USB path and its completion timer; else airpci); the rest are host steps (fuzz/host_steps.h)
// over the codes the drivers serve. A fault shows as a sanitizer report, a framework rule broken,
// an access the chip refuses, an answer longer than its buffer or a request that never ends.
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

// Every code the supported list names, then those the set handler serves that it does not.
std::vector<NDIS_OID> Codes() {
    std::vector<NDIS_OID> codes(std::begin(core::kSupportedOids), std::end(core::kSupportedOids));
    for (NDIS_OID code : std::initializer_list<NDIS_OID>{
             OID_PNP_SET_POWER, OID_802_11_ADD_KEY, OID_802_11_REMOVE_KEY, OID_802_11_TEST,
             core::OID_AIR_SET_RADIO, core::OID_AIR_GET_RADIO, core::OID_AIR_SET_POWER_MODE,
             OID_802_11_BSSID_LIST_SCAN})
        codes.push_back(code);
    return codes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const std::vector<NDIS_OID> codes = Codes();
    fuzzbench::Reader in({data, size});
    const bool usb = in.Byte() & 1;
    fuzzbench::DriverBench bench(usb);
    if (!bench.running()) fuzzbench::Finding("the adapter did not start");
    fuzzbench::HostSteps steps(bench, codes);
    steps.Run(in);
    // Reached: a request answered, on airusb one that pended and was resumed by its answer.
    if (usb ? steps.resumed != 0 : steps.succeeded != 0) ++fuzzbench::Reached();
    return 0;
}
