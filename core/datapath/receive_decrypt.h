// Software decryption of received data frames: key choice, WEP and TKIP with the Michael check,
// and reassembly of fragments into the receive buffer of the first one.
#pragma once

#include <span>

#include "core/adapter_context.h"

namespace core {

enum class Decrypted {
    kDeliver,  // the plaintext is ready (see Plaintext)
    kDropped,  // the frame is gone; its buffer goes back to the pool
    kHeld,     // the frame starts a reassembly; the receive path keeps its buffer
};

struct Plaintext {
    UCHAR* frame;  // buffer whose body start holds the payload: the frame, or the held reassembly
    ULONG size;    // bytes of that buffer
    ULONG payload_length;
};

// Decrypts a protected data frame: its receive header and exactly the body the header announces.
// When the plaintext is a reassembled frame, its buffer is the caller's to give back.
Decrypted DecryptReceived(AdapterContext* adapter, std::span<UCHAR> frame, Plaintext* out);

// Abandons a reassembly in progress, giving its buffer back to the pool.
void DropReassembly(AdapterContext* adapter);

// Gives a buffer the receive path kept back to the bus's pool.
void ReturnHeldBuffer(AdapterContext* adapter, UCHAR* frame);

}  // namespace core
