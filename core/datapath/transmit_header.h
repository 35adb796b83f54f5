// The chip's transmit layout: the 60-byte descriptor and 802.11 header, and the SNAP header an
// Ethernet frame gains when its type/length field holds a type.
#pragma once

#include <span>

#include "core/adapter_context.h"

namespace core {

constexpr ULONG kTxHeaderBytes = 60;
constexpr ULONG kSnapBytes = 8;
constexpr ULONG kEthernetHeaderBytes = 14;
constexpr USHORT kEthernetTypeEapol = 0x888E;
constexpr ULONG kMaxTxHeaderBytes = kTxHeaderBytes + kSnapBytes;

// Writes the header for an Ethernet frame (`ethernet` = its 14-byte header) with `payload_bytes`
// after the Ethernet header; returns the header length (60, or 68 with SNAP header).
ULONG BuildTransmitHeader(const AdapterContext* adapter,
                          std::span<const UCHAR, kEthernetHeaderBytes> ethernet,
                          ULONG payload_bytes, std::span<UCHAR, kMaxTxHeaderBytes> out);

}  // namespace core
