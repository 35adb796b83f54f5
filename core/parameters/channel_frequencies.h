// Centre frequencies of the 14 DS channels, in kHz.
#pragma once

#include "platform/ndis/ndis.h"

namespace core {

constexpr ULONG kChannelCount = 14;

// The centre frequency of channel 1..14, or 0 for any other number.
ULONG ChannelFrequencyKhz(ULONG channel);

// The first channel whose centre frequency is exactly `khz`, or 0 when none is.
ULONG ChannelForFrequencyKhz(ULONG khz);

}  // namespace core
