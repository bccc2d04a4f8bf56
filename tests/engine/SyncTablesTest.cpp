/*
 * Checks the tempo-sync tables and two lookups built on them: LFO division labels against their
 * beat lengths, the arpeggiator's straight, dotted and triplet beat values, knob-to-division
 * mapping, arpeggiator step rate from tempo, and the cutoff ceiling from the vintage amount. Each
 * test reads only shared constant tables and free functions, so they run in any order.
 */
#include "SyncTables.h"
#include "SynthPatch.h"

#include <gtest/gtest.h>

#include <cstring>

TEST (SyncTables, LfoDivisionsMatchTheirLabels)
{
    // Each label names the cycle length in beats: bars are 4 beats, 1/N is 4/N beats.
    const struct
    {
        const char* label;
        double beats;
    } expected[] {
        { "4 BARS", 16.0 },
        { "2 BARS", 8.0 },
        { "1 BAR", 4.0 },
        { "1/2", 2.0 },
        { "1/4", 1.0 },
        { "1/8", 0.5 },
        { "1/16", 0.25 },
        { "1/32", 0.125 },
        { "1/64", 0.0625 },
    };
    // Sizes must match first, or the loop would read past the shorter table.
    ASSERT_EQ (std::size (expected), tzsync::kDivisionBeats.size());
    for (std::size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_STREQ (expected[i].label, tzsync::kDivisionLabels[i]);
        EXPECT_EQ (expected[i].beats, tzsync::kDivisionBeats[i]);
    }
}

TEST (SyncTables, ArpeggiatorDivisionsAreDottedStraightAndTriplet)
{
    // A dotted value is 1.5 times its straight note, a triplet 2/3 of it.
    const double beats[] { 4, 3, 2, 1.5, 4.0 / 3.0, 1, 0.75, 2.0 / 3.0, 0.5, 0.375, 1.0 / 3.0,
        0.25, 0.1875, 1.0 / 6.0, 0.125, 0.09375, 1.0 / 12.0, 0.0625, 1.0 / 24.0 };
    ASSERT_EQ (std::size (beats), ondsync::kDivisionBeats.size());
    for (std::size_t i = 0; i < std::size (beats); ++i)
        EXPECT_EQ (beats[i], ondsync::kDivisionBeats[i]) << "index " << i;
    // Exact comparisons pin entries 4 and 18 to the doubles nearest 4/3 and 1/24, so a shorter
    // typed decimal fails.
    EXPECT_EQ (1.3333333333333333, ondsync::kDivisionBeats[4]);
    EXPECT_EQ (0.041666666666666664, ondsync::kDivisionBeats[18]);
}

TEST (SyncTables, LfoKnobPicksDivision)
{
    const struct
    {
        double knob;
        int index;
    } cases[] {
        { -0.5, 0 },
        { 0.0, 0 },
        { 0.11, 0 },
        { 0.112, 1 },
        { 0.5, 4 },
        { 0.999, 8 },
        { 1.0, 8 },
        { 3.0, 8 },
    };
    // The cases straddle the first step, between 0.11 and 0.112; knobs below 0 or above 1 land on
    // the first and last of the nine divisions.
    for (const auto& c : cases)
        EXPECT_EQ (c.index, tzsync::divisionIndexFor (c.knob)) << "knob " << c.knob;
}

TEST (SyncTables, ArpeggiatorStepRate)
{
    // "1/16" at 120 BPM: 8 steps per second; with no tempo yet, 2 beats per second stand in.
    EXPECT_DOUBLE_EQ (8.0, ondsync::stepsPerSecond (11, 120.0));
    EXPECT_DOUBLE_EQ (8.0, ondsync::stepsPerSecond (11, 0.0));
    // A tempo of 1 BPM is treated like no tempo: 2 beats per second over a 0.25-beat step gives 8.
    EXPECT_DOUBLE_EQ (8.0, ondsync::stepsPerSecond (11, 1.0));
    EXPECT_DOUBLE_EQ (6.0, ondsync::stepsPerSecond (11, 90.0));
    // Out-of-range choices clamp to the table.
    EXPECT_DOUBLE_EQ (48.0, ondsync::stepsPerSecond (40, 0.0));
    EXPECT_DOUBLE_EQ (0.5, ondsync::stepsPerSecond (-3, 0.0));
}

TEST (SynthPatch, CutoffCeilingFollowsVintageAmount)
{
    const struct
    {
        double amount;
        double hz;
    } cases[] {
        { -1.0, 20000.0 },
        { 0.0, 20000.0 },
        { 0.1, 15750.0 },
        { 0.2, 11500.0 },
        { 1.0, 11500.0 },
    };
    // 0.1 gives 15750, halfway between 20000 and 11500, so the ceiling falls in a straight line
    // over 0..0.2 and holds outside it.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (c.hz, ond::cutoffCeilingFor (c.amount)) << "amount " << c.amount;
}
