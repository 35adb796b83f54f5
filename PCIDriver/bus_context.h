// BusContext: the bus layer state of airpci, one per adapter, freed at halt.
#pragma once

#include "core/adapter_context.h"
#include "core/intrusive_list.h"
#include "platform/ndis/ndis.h"

namespace airpci {

// A host receive buffer: two list links, then the frame area (frame buffer size + 4 bytes) whose
// address is what the receive path hands around.
constexpr ULONG kRxFrameAreaSize = core::kFrameBufferSize + 4;
struct RxBuffer {
    core::ListEntry link;
    UCHAR frame[kRxFrameAreaSize];
};

// A transmit buffer node: two list links and the FID of a chip frame buffer.
struct TxNode {
    core::ListEntry link;
    USHORT fid;
};

struct BufferList {
    core::ListEntry head;
    ULONG count;
    NDIS_SPIN_LOCK lock;
};

// Bytes of the scratch area: one frame buffer, rounded up to whole words.
constexpr ULONG kScratchSize = core::kFrameBufferSize + 4;

struct BusContext {
    core::AdapterContext* adapter;
    NDIS_HANDLE adapter_handle;
    UCHAR bus_type;  // 1 ISA, 5 PCI (memory-mapped registers), 8 PC Card
    ULONG interrupt_vector;
    ULONG interrupt_level;
    ULONG interrupt_mode;  // 0 level sensitive, 1 latched
    ULONG slot_number;
    PHYSICAL_ADDRESS register_base;
    ULONG register_length;
    PVOID register_access;  // mapped memory, or the registered port base
    UCHAR registers_claimed;
    NDIS_MINIPORT_INTERRUPT interrupt;
    UCHAR interrupt_registered;
    PHYSICAL_ADDRESS attribute_memory_address;
    ULONG attribute_memory_size;
    PVOID attribute_memory;  // mapping, or null
    UCHAR chip_lost;
    USHORT frame_buffer_size;
    USHORT receive_buffer_count;
    USHORT transmit_buffer_count;
    BufferList receive_pool;
    BufferList free_transmit;
    BufferList spare_nodes;
    ULONG receive_shortfall;
    ULONG path_mismatches;
    USHORT transmit_sequence[4];
    USHORT interrupt_mask;
    // Where a frame encrypted in the driver is assembled and encrypted; one per adapter so two
    // adapters never share it.
    UCHAR scratch[kScratchSize];
};

inline BusContext* BusOf(core::AdapterContext* adapter) {
    return static_cast<BusContext*>(adapter->bus);
}

}  // namespace airpci
