#pragma once

#include <array>

// Tempo divisions shared by the LFO, the delay's tempo sync, the arpeggiator
// clock and the editor's readout.
namespace tzsync
{
// Length of one LFO or delay cycle, in beats.
inline constexpr std::array<double, 9> kDivisionBeats { 16.0, 8.0, 4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625 };

inline constexpr std::array<const char*, 9> kDivisionLabels {
    "4 BARS", "2 BARS", "1 BAR", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64"
};

// Division picked by a knob value in sync mode: min(8, floor(9 v)), v clamped to 0..1.
inline int divisionIndexFor (double knob) noexcept
{
    const double v = knob > 0.0 ? (knob < 1.0 ? knob : 1.0) : 0.0; // NaN reads as 0
    const int index = static_cast<int> (9.0 * v);
    return index > 8 ? 8 : index;
}
} // namespace tzsync

namespace ondsync
{
// Length of one arpeggiator step in beats, indexed by the "arpClockDiv" choice.
inline constexpr std::array<double, 19> kDivisionBeats {
    4.0, 3.0, 2.0, 1.5, 4.0 / 3.0, 1.0, 0.75, 2.0 / 3.0, 0.5,
    0.375, 1.0 / 3.0, 0.25, 0.1875, 1.0 / 6.0, 0.125, 0.09375, 1.0 / 12.0, 0.0625,
    1.0 / 24.0
};

// Beats per second assumed until the host has reported a tempo above 1 BPM.
inline constexpr double kDefaultBeatsPerSecond = 2.0;

// Arpeggiator steps per second for a clock choice and the host tempo (0: none reported yet).
inline double stepsPerSecond (int clockDiv, double hostBpm) noexcept
{
    const int index = clockDiv < 0 ? 0 : (clockDiv > 18 ? 18 : clockDiv);
    const double beatsPerSecond = hostBpm > 1.0 ? hostBpm / 60.0 : kDefaultBeatsPerSecond;
    return beatsPerSecond / kDivisionBeats[static_cast<std::size_t> (index)];
}
} // namespace ondsync
