// The host receive buffer pool and the transmit buffer node lists, each under its own spin lock.
#include <cstddef>

#include "PCIDriver/chip_access.h"

namespace airpci {

using namespace core;

namespace {

// Returns null when the list is empty. Entry and count change under one lock, so they agree for
// anyone else who holds it.
ListEntry* Take(BufferList& list) {
    NdisAcquireSpinLock(&list.lock);
    ListEntry* entry = RemoveHead(&list.head);
    if (entry != nullptr) --list.count;
    NdisReleaseSpinLock(&list.lock);
    return entry;
}

// Entries go in at the tail and leave at the head, so the one unused longest is taken first.
// Giving the same entry twice would damage the links.
void Give(BufferList& list, ListEntry* entry) {
    NdisAcquireSpinLock(&list.lock);
    InsertTail(&list.head, entry);
    ++list.count;
    NdisReleaseSpinLock(&list.lock);
}

}  // namespace

TxNode* TakeTxBuffer(BusContext* bus) {
    ListEntry* e = Take(bus->free_transmit);
    return e == nullptr ? nullptr : ContainingRecord<TxNode>(e, offsetof(TxNode, link));
}
void ReturnTxBuffer(BusContext* bus, TxNode* node) {
    Give(bus->free_transmit, &node->link);
}

TxNode* TakeSpareNode(BusContext* bus) {
    ListEntry* e = Take(bus->spare_nodes);
    return e == nullptr ? nullptr : ContainingRecord<TxNode>(e, offsetof(TxNode, link));
}
void ReturnSpareNode(BusContext* bus, TxNode* node) {
    Give(bus->spare_nodes, &node->link);
}

// The answer can be out of date once the lock is released, so callers of TakeTxBuffer must still
// check for null.
BOOLEAN HasFreeTxBuffer(BusContext* bus) {
    NdisAcquireSpinLock(&bus->free_transmit.lock);
    const bool any = !IsListEmpty(&bus->free_transmit.head);
    NdisReleaseSpinLock(&bus->free_transmit.lock);
    return any ? TRUE : FALSE;
}

UCHAR* TakeRxBuffer(BusContext* bus) {
    ListEntry* e = Take(bus->receive_pool);
    return e == nullptr ? nullptr : ContainingRecord<RxBuffer>(e, offsetof(RxBuffer, link))->frame;
}

// Steps back from the frame area to its record, so the pointer must be exactly the one
// TakeRxBuffer returned; null is ignored.
void ReturnRxBuffer(BusContext* bus, UCHAR* frame_area) {
    if (frame_area == nullptr) return;
    auto* buffer = reinterpret_cast<RxBuffer*>(frame_area - offsetof(RxBuffer, frame));
    Give(bus->receive_pool, &buffer->link);
}

// Frees only what is on the lists now; buffers still handed out must be returned first.
void FreeBusPools(BusContext* bus) {
    while (ListEntry* e = Take(bus->receive_pool)) {
        NdisFreeMemory(ContainingRecord<RxBuffer>(e, offsetof(RxBuffer, link)), sizeof(RxBuffer),
                       0);
    }
    while (ListEntry* e = Take(bus->free_transmit)) {
        NdisFreeMemory(ContainingRecord<TxNode>(e, offsetof(TxNode, link)), sizeof(TxNode), 0);
    }
    while (ListEntry* e = Take(bus->spare_nodes)) {
        NdisFreeMemory(ContainingRecord<TxNode>(e, offsetof(TxNode, link)), sizeof(TxNode), 0);
    }
}

}  // namespace airpci
