#pragma once

#include "IEffect.h"
#include "SaturationBanks.h"

#include <array>

// "Analog": a saturation colour. Each of four modes plays one machine of the
// saturation model at the drive given, with a table-driven output level that
// keeps the loudness steady across drive. Runs inside the chain's twice-the-rate
// section; a change of mode crossfades between two banks over 25 ms, and drive
// and mode changes are built in bounded steps per block (see SaturationBanks).
class AnalogEffect : public IEffect
{
public:
    enum Mode : int
    {
        sweet = 0,
        breakup,
        warm,
        thick,
        modeCount
    };

    static constexpr std::array<int, modeCount> kVisibleToZarn { zarn::sweeten, zarn::edge, zarn::warm, zarn::thicken };
    static constexpr std::array<double, modeCount> kLevelTrimDb { -0.8, -1.74, -1.54, -3.26 };
    // Level correction at drive 0, 0.25, 0.5, 0.75 and 1.
    static constexpr std::array<std::array<double, 5>, modeCount> kDriveCorrDb { {
        { 0.0, 0.0, 0.0, 0.0, 0.0 },
        { 1.73, 0.16, -0.01, -3.26, -4.7 },
        { 0.0, 0.0, 0.0, 0.0, 0.0 },
        { 1.59, 0.84, -0.02, -0.86, -1.53 },
    } };

    void prepare (double sampleRate, int maxBlock) override;
    // Clears the stages' audio state; a running crossfade continues.
    void reset() override;
    void flushIdleState() override { reset(); }
    const char* name() const override { return "Analog"; }
    void processEffect (float* left, float* right, int n) override;

    // mode 0..3, drive 0..1. The first call after prepare takes effect at once,
    // without a crossfade.
    void setParams (int mode, double drive) noexcept;

    // While the chain rests: `frames` frames' share of the work towards the last
    // settings, without a crossfade (SaturationBanks::settleQuietly).
    void settleQuietly (int frames) noexcept
    {
        banks.settleQuietly (frames, [this] (int events) { handle (events); });
    }

    bool isSettling() const noexcept { return banks.isSettling(); }
    const SaturationBanks& bankState() const noexcept { return banks; }

    // Output level of a mode at a drive, linear.
    static double levelFor (int mode, double drive) noexcept;

private:
    void handle (int events) noexcept;

    SaturationBanks banks;
    std::array<double, 2> bankLevel { 1.0, 1.0 };
    bool paramsValid = false;
    int lastMode = 0;
    double lastDrive = -1e9;
};
