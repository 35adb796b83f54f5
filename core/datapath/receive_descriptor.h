// What a bus and the receive path share of a received frame: the chip's receive descriptor (the
// 60 bytes in front of every frame body, as airpci reads them from the receive frame buffer and
// airusb receives them in a message) and what becomes of the buffer that holds it. Multi-byte
// fields are little-endian; read them through le_bytes at these offsets.
#pragma once

#include "platform/ndis/ndis.h"

namespace core::rx {

constexpr ULONG kStatus = 0;  // 16 bits, the bits below
constexpr ULONG kSignal = 7;
constexpr ULONG kFrameType = 14;   // the frame control's type/subtype byte
constexpr ULONG kFrameFlags = 15;  // the frame control's flags byte, the bits below
constexpr ULONG kAddress1 = 18;
constexpr ULONG kAddress2 = 24;  // the transmitter
constexpr ULONG kAddress3 = 30;
constexpr ULONG kSequenceControl = 36;  // low 4 bits: the fragment number
constexpr ULONG kAddress4 = 38;
constexpr ULONG kDataLength = 44;  // bytes of body after the descriptor
constexpr ULONG kEthernetDestination = 46;
constexpr ULONG kEthernetSource = 52;
constexpr ULONG kEthernetLength = 58;
constexpr ULONG kBody = 60;

constexpr USHORT kStatusBad = 0x0001;
constexpr USHORT kStatusRfc1042 = 0x2000;
constexpr USHORT kStatusTunnel = 0x4000;

constexpr UCHAR kToDs = 0x01;
constexpr UCHAR kFromDs = 0x02;
constexpr UCHAR kMoreFragments = 0x04;
constexpr UCHAR kProtected = 0x40;

}  // namespace core::rx

namespace core {

constexpr ULONG kReceiveHeaderBytes = rx::kBody;
// The longest frame body either bus hands on: a chip frame buffer less the receive header. An
// empty body is dropped as well.
constexpr ULONG kMaxReceiveBody = 2312;

// Whether a bus hands a frame whose descriptor claims `body` bytes to the receive path at all.
constexpr bool ReceiveBodyTaken(ULONG body) {
    return body != 0 && body <= kMaxReceiveBody;
}

// What becomes of a receive buffer once the receive path (or a deferral) has had it.
enum class ReceiveBufferFate : UCHAR {
    kReturnNow,  // back to the bus's pool now: nothing refers to it any more
    // Kept: a held first fragment (given back through ChipOperations::ReturnReceiveBuffer), or a
    // frame whose indication waits for a timer (given back by the bus once indicated).
    kKept,
};

}  // namespace core
