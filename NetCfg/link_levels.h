// The driver's link quality and signal levels (0 to 15) as both applets show them: in five bands
// (the panel's level labels, the tray's icons and tooltips) and as a percentage.
#pragma once

namespace netcfg {

// The top of the driver's scale.
inline constexpr int kTopLevel = 15;

enum class LevelBand { None, Poor, Fair, Good, Excellent };

// A level below the scale (an unknown one) is in the lowest band.
constexpr LevelBand BandOf(int level) {
    if (level >= 12) return LevelBand::Excellent;
    if (level >= 9) return LevelBand::Good;
    if (level >= 5) return LevelBand::Fair;
    if (level >= 1) return LevelBand::Poor;
    return LevelBand::None;
}

// The level as a whole percentage of the top of the scale, rounded down.
constexpr int LevelPercent(int level) {
    return level * 100 / kTopLevel;
}

}  // namespace netcfg
