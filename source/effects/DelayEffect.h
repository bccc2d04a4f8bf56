#pragma once

#include "IEffect.h"

#include <vector>

// "Delay": a stereo echo of up to 4 s from two cross-fed lines, with free or
// tempo-synced time, regeneration, a slow sine modulation of the read positions
// and a spread control that morphs from two offset mono echoes into a ping-pong
// with a shortened right-hand tap.
class DelayEffect : public IEffect
{
public:
    static constexpr double kMaxDelaySec = 4.0;
    // Lines are a little longer than the longest time, for modulation and reads.
    static constexpr double kLineSec = 4.17;
    static constexpr int kLineSpare = 8;
    static constexpr double kDefaultBpm = 120.0;
    static constexpr double kMaxModulationSec = 0.006;
    static constexpr float kMaxRegen = 0.95f;

    // Delay time chosen by the time knob (0..1): free, 188 .. 1501 ms; synced, the
    // knob split into seven zones from "1 BAR" down to "1/64" of the tempo, halved
    // while above 4 s. Division -1 in free mode.
    struct KnobTime
    {
        double ms = 0.0;
        int division = -1;
    };
    static KnobTime timeForKnob (bool synced, double knob, double bpm) noexcept;

    void prepare (double sampleRate, int maxBlock) override;
    void reset() override;
    const char* name() const override { return "Delay"; }
    void processEffect (float* left, float* right, int n) override;
    // True while either line holds a sample above the chain's silence level:
    // one was written within the line's length, so no scan is needed.
    bool holdsPendingAudio() const override;

    // Synced mode and division (-1 in free mode); a change of mode, or of the
    // division while synced, ducks the wet part briefly.
    void setTimeMode (bool synced, int division) noexcept;
    void setDelayMs (double ms) noexcept;
    void setRegen (double r) noexcept;
    void setMix (double m) noexcept;
    void setModDepth (double amount) noexcept;
    void setSpread (double s) noexcept;
    void setHostBpm (double bpm) noexcept { hostBpm = bpm; }

    double getHostBpm() const noexcept { return hostBpm; }
    double getDelaySamples() const noexcept { return delaySamples; }

private:
    struct Glide
    {
        float current = 0.0f;
        float target = 0.0f;
    };

    struct Rotation
    {
        double sine, cosine, stepSine, stepCosine;
    };

    template <bool partlyWritten>
    void processLines (float* left, float* right, int n, Rotation& lfo) noexcept;
    template <bool partlyWritten>
    float readLine (const std::vector<float>& line, double delay) const noexcept;

    std::vector<float> lineA, lineB;
    int writeIndex = 0;
    // Samples written since the lines were last cleared, up to their length. A
    // clear costs nothing: what was written before it reads as silence until it
    // is overwritten, so no megabytes are zeroed on the audio thread.
    int written = 0;
    // Samples written since the last one above the silence level, up to the length.
    int sinceLoud = 0;
    Glide offset, feed;
    double delaySamples = 4800.0;
    double lfoPhase = 0.0;
    double hostBpm = kDefaultBpm;
    float regen = 0.0f;
    float mix = 0.0f;
    float feedbackA = 0.0f, feedbackB = 0.0f;
    float smoothCoeff = 1.0f;
    float modCoeff = 1.0f;
    Glide modDepth, cross;
    Glide ratio { 1.0f, 1.0f };
    bool lastSynced = false;
    int lastDivision = -1;
    bool modeSeen = false;
};
