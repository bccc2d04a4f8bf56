#pragma once

#include "IEffect.h"
#include "SaturationBanks.h"

#include <array>

// "Distortion": six types, "Hard Clip" (an anti-aliased hard clipper with
// loudness compensation) and five machines of the saturation model, then a bit
// crusher, a sample-and-hold decimator and a tone control. Runs inside the
// chain's twice-the-rate section. A change of type crossfades between two banks
// over 25 ms; drive and type changes are built in bounded steps per block (see
// SaturationBanks), so automating the drive never stalls a block.
class DistortionEffect : public IEffect
{
public:
    enum Type : int
    {
        hardClip = 0,
        vintage,
        distortion,
        wavefolder,
        overdrive,
        loFi,
        typeCount
    };

    // Output trim of each type, in dB.
    static constexpr std::array<double, typeCount> kLevelTrimDb { -4.64, -3.9, -4.59, -4.38, -4.66, -5.89 };
    // Added to the LoFi trim at drive 0, 0.25, 0.5, 0.75 and 1.
    static constexpr std::array<double, 5> kLoFiCorrDb { 4.84, 1.2, -0.05, -0.3, -0.73 };

    // Rate factor of the section the effect runs in; the chain sets 2 before prepare.
    double oversampling = 1.0;

    void prepare (double sampleRate, int maxBlock) override;
    // Clears the audio state; a running crossfade continues.
    void reset() override;
    const char* name() const override { return "Distortion"; }
    void processEffect (float* left, float* right, int n) override;

    // type 0..5; drive, tone, rate and crush 0..1. The first call after prepare
    // takes effect at once, without a crossfade.
    void setParams (int type, double drive, double tone, double rate, double crush) noexcept;

    // While the chain rests: `frames` frames' share of the work towards the last
    // settings, without a crossfade (SaturationBanks::settleQuietly).
    void settleQuietly (int frames) noexcept
    {
        banks.settleQuietly (frames, [this] (int events) { handle (events); });
    }

    // For tests: the banks settle towards the last settings over a few blocks.
    bool isSettling() const noexcept { return banks.isSettling(); }
    const SaturationBanks& bankState() const noexcept { return banks; }

private:
    double processSample (double x, int ch) noexcept;
    // Crush, sample-and-hold and tone after the bank's output.
    double finish (double out, std::size_t channel) noexcept;
    // The same for both channels at once, for a bank's output over a block, with
    // no sample-and-hold.
    void finishStereo (float* left, float* right, int n, double gain) noexcept;
    double bankOutput (int bank, double x, int ch) noexcept;
    void applyBank (int bank) noexcept;
    void handle (int events) noexcept;

    SaturationBanks banks;
    // Per bank: total output gain (loudness compensation x trim) and clipper drive.
    std::array<double, 2> bankGain { 1.0, 1.0 };
    std::array<double, 2> bankHardDrive { 1.0, 1.0 };
    std::array<std::array<double, 2>, 2> clipPrev {};

    double toneCoeff = 0.0;
    double crushStep = 1.0;
    float toneMix = 0.0f;
    std::array<float, 2> toneState {}, holdValue {};
    int holdLength = 1;
    std::array<int, 2> holdCount {};

    bool paramsValid = false;
    int lastType = 0;
    double lastDrive = 0.0, lastTone = 0.0, lastRate = 0.0, lastCrush = 0.0;
};
