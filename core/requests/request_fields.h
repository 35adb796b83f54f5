// The pending-request record of the AdapterContext: the information request being answered, shared
// by queries and sets (a query of an OID only the set handler knows becomes that set).
#pragma once

#include "platform/ndis/ndis.h"

namespace core {

struct PendingRequest {
    UCHAR* buffer;  // the caller's information buffer
    ULONG length;
    PULONG bytes_done;  // written (query) or read (set)
    PULONG bytes_needed;
    NDIS_OID oid;
    UCHAR completed_early;  // completed while its handler was still running
    UCHAR handler_running;  // a handler is on the stack: a completion only marks it early
    UCHAR handed_over;      // the query handler is passing its request to the set handler
    // Answer size of a set that pends, for its completion.
    ULONG set_size;
    UCHAR stage;  // step of a multi-step set (power changes) that is running
    // What a multi-step set answers when its later steps go well (radio off: the initialise
    // command's status).
    NDIS_STATUS held_status;
    // The first byte, 16-bit word and 32-bit word of the buffer, where it is long enough.
    UCHAR in8;
    USHORT in16;
    ULONG in32;
};

}  // namespace core
