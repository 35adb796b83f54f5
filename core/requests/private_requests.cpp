// The seam of the private request codes: the query handler asks QueryPrivate first and the set
// handler ends in SetPrivate. No private code is answered here; each is an invalid OID.
#include "core/requests/requests.h"

namespace core {

BOOLEAN QueryPrivate(AdapterContext*, NDIS_OID, QueryAnswer&) {
    return FALSE;
}

NDIS_STATUS SetPrivate(AdapterContext*, NDIS_OID, ULONG& size) {
    size = 0;
    return NDIS_STATUS_INVALID_OID;
}

}  // namespace core
