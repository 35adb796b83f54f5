// The framework's device I/O controls that user-mode programs send to an adapter's device.
#pragma once

#include <cstdint>

// Global-statistics query: input = the 4-byte request code, output = the caller's buffer; the
// framework hands both to the miniport's query handler and returns the bytes it wrote.
constexpr std::uint32_t IOCTL_NDIS_QUERY_GLOBAL_STATS = 0x00170002;
