#pragma once

#include <cstdint>

namespace ond
{
// The modulation routes ("mm...Route").
enum ModRoute : std::int32_t
{
    routeWheel = 0,
    routeDirect = 1
};

// The modulation destinations ("mmTo..."); "Off" sits at 1.
enum ModDestination : std::int32_t
{
    destWheel = 0,
    destOff = 1,
    destDirect = 2,
    destBoth = 3
};

// The arpeggiator's directions ("arpDirection").
enum ArpDirection : std::int32_t
{
    arpUp = 0,
    arpUpDown = 1,
    arpDown = 2
};
} // namespace ond

// Every synthesizer parameter's raw value, handed from the processor to the
// voice once per block. Switches are 1 when the raw value exceeds 0.5; choices
// are their index unless noted. Nothing here is normalised, clamped or smoothed:
// readers clamp where they need to.
struct SynthPatch
{
    double oscAFreq = 0.0; // semitones, -24..24
    std::uint8_t oscASaw = 1;
    std::uint8_t oscAPulse = 0;
    std::uint8_t oscATri = 0;
    double oscAPW = 0.5;
    std::uint8_t sync = 0;     // "Sync Wide" or "Sync"
    std::uint8_t syncWide = 0; // "Sync Wide"
    double oscBFreq = 0.0;
    double oscBFine = 0.0; // semitones, -1..1
    std::uint8_t oscBTri = 0;
    std::uint8_t oscBSaw = 1;
    std::uint8_t oscBPulse = 0;
    double oscBPW = 0.5;
    std::uint8_t oscBLo = 0;
    std::uint8_t oscBKbd = 1;
    double mixOscA = 0.7;
    double mixOscB = 0.5;
    double mixNoise = 0.0;
    double cutoff = 0.55;   // knob 0..1
    double resonance = 0.1; // knob 0..1
    double filtEnvAmt = 0.45;
    double filtKbdAmount = 0.75;
    double filtAttack = 0.1;
    double filtDecay = 0.5;
    double filtSustain = 0.3;
    double filtRelease = 0.35;
    double ampAttack = 0.05;
    double ampDecay = 0.5;
    double ampSustain = 0.8;
    double ampRelease = 0.35;
    double volume = 0.7;
    double glide = 0.0;
    std::uint8_t glideAuto = 0;
    std::int32_t arpClockDiv = 6; // index into ondsync::kDivisionBeats
    double masterTune = 0.0;      // semitones, -2..2
    std::uint8_t arpOn = 0;
    std::int32_t arpDirection = ond::arpUp;
    std::int32_t arpOctaves = 1; // number of octaves, 1..3
    double lfoFreq = 0.3;
    std::uint8_t lfoBpmSync = 0;
    double hostBpm = 0.0; // 0 until the host reports a tempo above 1 BPM
    std::uint8_t lfoTri = 1;
    std::uint8_t lfoSaw = 0;
    std::uint8_t lfoPulse = 0;
    double mmFilEnvAmt = 0.0;
    std::int32_t mmFilEnvRoute = ond::routeWheel;
    double mmOscBAmt = 0.0;
    std::int32_t mmOscBRoute = ond::routeWheel;
    double mmLfoAmt = 0.0;
    std::int32_t mmLfoRoute = ond::routeWheel;
    std::int32_t mmToOscAFreq = ond::destOff;
    std::int32_t mmToOscAPw = ond::destOff;
    std::int32_t mmToOscBFreq = ond::destOff;
    std::int32_t mmToOscBPw = ond::destOff;
    std::int32_t mmToFilter = ond::destOff;
    double vintageAmount = 1.0;
    double cutoffCeilingHz = 20000.0;
    std::uint8_t aged = 1;
    std::uint8_t vxEnv = 0;
    std::uint8_t rq = 1;
    std::uint8_t eco = 0;
};

namespace ond
{
// The cutoff ceiling that "vintageAmount" sets: 20 kHz at 0, falling to 11.5 kHz at 0.2 and above.
inline double cutoffCeilingFor (double vintageAmount) noexcept
{
    if (! (vintageAmount > 0.0))
        return 20000.0;
    const double t = vintageAmount / 0.2;
    return 20000.0 - 8500.0 * (t < 1.0 ? t : 1.0);
}
} // namespace ond
