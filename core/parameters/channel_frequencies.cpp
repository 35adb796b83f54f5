/*
 * Converts between channel numbers and centre frequencies through one table, with channel n at
 * index n - 1.
 */
#include "core/parameters/channel_frequencies.h"

namespace core {
namespace {

// Steps are 5000 kHz up to channel 13, but 12000 to channel 14.
constexpr ULONG kFrequencyKhz[kChannelCount] = {2412000, 2417000, 2422000, 2427000, 2432000,
                                                2437000, 2442000, 2447000, 2452000, 2457000,
                                                2462000, 2467000, 2472000, 2484000};

}  // namespace

ULONG ChannelFrequencyKhz(ULONG channel) {
    return channel >= 1 && channel <= kChannelCount ? kFrequencyKhz[channel - 1] : 0;
}

ULONG ChannelForFrequencyKhz(ULONG khz) {
    for (ULONG n = 0; n < kChannelCount; ++n) {
        if (kFrequencyKhz[n] == khz) return n + 1;
    }
    return 0;
}

}  // namespace core
