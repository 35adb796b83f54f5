// ResumePendingSequence: where every answer to an asynchronous request goes on. One request is
// under way at a time, so at most one of these waits for it.
#include "USBDriver/airusb.h"
#include "core/connection/background_work.h"
#include "core/connection/connection.h"
#include "core/requests/requests.h"

namespace airusb {

using namespace core;

void ResumePendingSequence(UsbAdapter* adapter, USHORT type, BOOLEAN success,
                           std::span<const UCHAR> data) {
    const NDIS_STATUS status =
        success && type != kAbortType ? NDIS_STATUS_SUCCESS : NDIS_STATUS_FAILURE;
    AdapterContext* core = &adapter->core;
    if (core->set_pending) {
        ContinueSet(core, status, data);
    } else if (core->query_pending) {
        ContinueQuery(core, status, data);
    } else if (core->association_pending) {
        ReassociateWpa(core, status, FALSE);
    } else if (core->connection.background_pending) {
        FinishBackgroundWork(core, status, data);
    }
    // Otherwise nobody waits: a late answer is dropped.
}

}  // namespace airusb
