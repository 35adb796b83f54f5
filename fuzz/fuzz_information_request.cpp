// Information requests from a protocol or an application. Each input is one request: byte 0 picks
// query or set (bit 0) and whether bytes 1..4 are a raw code (bit 1) or pick one of the codes the
// driver knows; the rest is the information buffer, exactly that long, handed to a running airpci
// adapter through the framework host. A fault shows as a sanitizer report, a framework rule
// broken, or an answer that claims more bytes than the buffer holds.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "core/private/private_oids.h"
#include "core/requests/oids.h"
#include "core/requests/requests.h"
#include "fuzz/received_frame_bench.h"

namespace {

// Codes the set handler serves that the supported list does not name, and a few private codes.
constexpr NDIS_OID kSetOnly[] = {
    OID_PNP_SET_POWER,
    OID_802_11_ADD_KEY,
    OID_802_11_REMOVE_KEY,
    OID_802_11_TEST,
    core::OID_AIR_SET_RADIO,
    core::OID_AIR_GET_RADIO,
    core::OID_AIR_SET_POWER_MODE,
    OID_802_11_BSSID_LIST_SCAN,
};
constexpr std::size_t kHeader = 5;
constexpr std::size_t kMaxInformationBuffer = 4096;

NDIS_OID PickOid(const std::uint8_t* data) {
    const std::uint32_t pick =
        data[1] | data[2] << 8 | data[3] << 16 | static_cast<std::uint32_t>(data[4]) << 24;
    if (data[0] & 2) return pick;
    const std::size_t known = std::size(core::kSupportedOids) + std::size(kSetOnly);
    const std::size_t index = pick % known;
    return index < std::size(core::kSupportedOids)
               ? core::kSupportedOids[index]
               : kSetOnly[index - std::size(core::kSupportedOids)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader || size > kHeader + kMaxInformationBuffer) return 0;
    fuzzbench::Bench& bench = fuzzbench::BenchForInput();
    if (bench.context == nullptr) return 0;
    ndis::Adapter* adapter = bench.card->framework_adapter();
    if (!adapter->running) return 0;
    const std::size_t length = size - kHeader;
    // The buffer is exactly the input's length, so the sanitizer sees any access beyond it.
    std::vector<std::uint8_t> buffer(data + kHeader, data + size);
    const NDIS_OID oid = PickOid(data);
    const ndis::RequestResult r = (data[0] & 1) ? bench.host.Set(adapter, oid, std::move(buffer))
                                                : bench.host.Query(adapter, oid, std::move(buffer));
    // No answer claims more than the buffer held, and on this bus nothing is left pending.
    if (r.bytes_done > length) std::abort();
    if (r.status == NDIS_STATUS_PENDING) std::abort();
    if (bench.context->query_pending || bench.context->set_pending) std::abort();
    if (bench.host.FaultCount() != 0) std::abort();
    bench.ClearRecords();
    return 0;
}
