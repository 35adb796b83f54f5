// The connection, event and link-status fields of the AdapterContext.
#pragma once

#include "platform/ndis/ndis.h"

namespace core {

struct ConnectionFields {
    UCHAR reserved;
};

}  // namespace core
