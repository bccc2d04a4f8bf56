#pragma once

#include "ZarnStage.h"

#include <array>

// The two banks of a saturation effect, one ZarnStage each (serving both
// channels), with the 25 ms crossfade between them and the work that brings
// them to the effect's last settings.
//
// Settings are requested; advance() then moves towards the last request with a
// bounded number of curve evaluations per call, so that automation never puts a
// whole table build into one audio block. Every change, of type or of drive, is
// prepared in the idle bank and then crossfaded to, so no change ever steps the
// sound; while a crossfade runs nothing else starts, and whatever was asked
// meanwhile follows when it ends. So the banks always end at the last request,
// a running crossfade is never restarted or rebuilt under its feet, and a bank
// never changes its curve while it is heard.
class SaturationBanks
{
public:
    // What a bank plays: the effect's type index and its raw drive, and the machine
    // the type runs (below 0: no stage, as for the distortion's hard clipper).
    struct Setting
    {
        int type = 0;
        double drive = 0.0;
        int machine = -1;

        bool operator== (const Setting&) const = default;
    };

    // What advance() did.
    enum Event : int
    {
        noEvent = 0,
        fadeStarted = 1 // the other bank is ready and the crossfade begins
    };

    // Crossfade to a new type, and to a new drive of the same type: short enough
    // to follow automation closely, long enough not to click.
    static constexpr double kFadeSec = 0.025;
    static constexpr double kDriveFadeSec = 0.005;

    // Curve evaluations a table build may take per second of audio at the stages'
    // rate: 2000 per 64-frame host block at 48 kHz (the effects run at twice the
    // host rate), so a whole build (8704) is spread over five such blocks, a few
    // milliseconds, and never sits in one.
    static constexpr double kBuildEvaluationsPerSecond = 1.5e6;

    // Stage rate and crossfade step; stops any crossfade or build. Builds nothing:
    // the next setting that needs a stage builds it.
    void prepare (double sampleRate) noexcept;
    void clearState() noexcept;

    // The active bank takes the setting at once (a whole build when its stage needs
    // one), without a crossfade; any crossfade or build in progress is dropped.
    void setNow (const Setting& s) noexcept;
    void request (const Setting& s) noexcept { target = s; }
    int advance (int budget) noexcept;
    // The build work allowed in `frames` frames at the stages' rate.
    int budgetFor (int frames) const noexcept;
    // Moves the crossfade by one frame; at its end the other bank becomes active.
    void stepFade() noexcept;
    // Ends a running crossfade at once: for when nothing is heard.
    void endFade() noexcept;

    // While nothing is heard (the chain rests, its state flushed): moves towards
    // the last request with the work of `frames` frames, as in play, and a bank
    // that is ready takes over at once instead of crossfading. `handle` gets what
    // advance() did before the banks change over, as it does in play.
    template <typename Handle>
    void settleQuietly (int frames, Handle&& handle) noexcept
    {
        if (frames <= 0 || ! isSettling())
            return;
        handle (advance (budgetFor (frames)));
        endFade();
    }

    bool isFading() const noexcept { return fading; }
    // True while the banks do not yet play the last request.
    bool isSettling() const noexcept { return fading || buildBank >= 0 || ! (held[static_cast<std::size_t> (activeBank)] == target); }
    double fadePosition() const noexcept { return fadePos; }
    int active() const noexcept { return activeBank; }
    int incoming() const noexcept { return 1 - activeBank; }
    const Setting& setting (int bank) const noexcept { return held[static_cast<std::size_t> (bank)]; }
    ZarnStage& stage (int bank) noexcept { return stages[static_cast<std::size_t> (bank)]; }

    // The stages take drive within 0..1.
    static double stageDrive (double drive) noexcept;

private:
    bool stageReadyFor (int bank, const Setting& s) const noexcept;
    void beginBuild (int bank, const Setting& s) noexcept;
    void startFade (int bank) noexcept;

    std::array<ZarnStage, 2> stages;
    double rate = 48000.0;
    std::array<Setting, 2> held {};
    Setting target {};
    int activeBank = 0;
    bool fading = false;
    double fadePos = 0.0;
    double fadeStep = 1.0;
    double typeFadeStep = 1.0;
    double driveFadeStep = 1.0;
    int buildBank = -1;
    Setting buildSetting {};
};
