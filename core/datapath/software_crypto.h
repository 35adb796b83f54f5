// The seam to software frame encryption. While it is not in the build the sequence table's
// pointer is null: frames go out as built (the chip encrypts them when it has been configured to)
// and received frames are taken as the chip delivered them.
#pragma once

#include <span>

#include "platform/ndis/ndis.h"

namespace core {

struct AdapterContext;

struct SoftwareCrypto {
    // Encrypts an assembled frame in place; `length` grows by the security header and trailer.
    BOOLEAN (*EncryptFrame)(AdapterContext* adapter, std::span<UCHAR> frame, ULONG* length);
    // Decrypts a received frame in place; FALSE drops it.
    BOOLEAN (*DecryptFrame)(AdapterContext* adapter, std::span<UCHAR> frame, ULONG* length);
};

}  // namespace core
