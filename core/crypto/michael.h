// The Michael message integrity code of IEEE 802.11i (TKIP).
#pragma once

#include "platform/ndis/ndis.h"

namespace core {

constexpr ULONG kMichaelBytes = 8;

// MIC over destination, source, priority, three zero bytes and the data; the key is two
// little-endian 32-bit words.
void Michael(const UCHAR* mic_key, const UCHAR* destination, const UCHAR* source, UCHAR priority,
             const UCHAR* data, ULONG length, UCHAR (&mic)[kMichaelBytes]);

// Michael over a message as it stands (no header), as the published vectors give it.
void MichaelRaw(const UCHAR* mic_key, const UCHAR* data, ULONG length, UCHAR (&mic)[kMichaelBytes]);

}  // namespace core
