/*
 * Keeps two ZarnStage banks, one heard and one idle, and moves them towards the last requested
 * Setting. advance() spends a budget of curve evaluations building the idle bank's curve a piece
 * at a time, then starts a crossfade whose length depends on whether the type changed. stepFade()
 * or endFade() then swaps the active bank. setNow() skips all of this and rebuilds the active bank
 * whole. held records what each bank plays, target the last request, and buildBank the bank under
 * construction (-1 when none).
 */
#include "SaturationBanks.h"

#include <algorithm>
#include <cmath>

double SaturationBanks::stageDrive (double drive) noexcept
{
    // Values above 1 clamp to 1 and negatives to 0, e.g. 1.4 gives 1 and -0.2 gives 0.
    return drive >= 0.0 ? std::min (drive, 1.0) : 0.0; // not a number: 0
}

void SaturationBanks::prepare (double sampleRate) noexcept
{
    rate = sampleRate;
    for (auto& s : stages)
    {
        s.cancelRebuild();
        s.sampleRate = sampleRate;
        s.clearState();
    }
    // At a stage rate of 96000, typeFadeStep is 1/2400 and driveFadeStep 1/480, so a type change
    // fades over 2400 frames and a drive change over 480.
    typeFadeStep = 1.0 / (kFadeSec * sampleRate);
    driveFadeStep = 1.0 / (kDriveFadeSec * sampleRate);
    fadeStep = typeFadeStep;
    fading = false;
    fadePos = 0.0;
    activeBank = 0;
    buildBank = -1;
}

int SaturationBanks::budgetFor (int frames) const noexcept
{
    // The ceiling gives any positive frame count at least one evaluation; e.g. 128 frames at 96000
    // give 128 * 1.5e6 / 96000 = 2000.
    return static_cast<int> (std::ceil (frames * kBuildEvaluationsPerSecond / rate));
}

void SaturationBanks::clearState() noexcept
{
    for (auto& s : stages)
        s.clearState();
}

bool SaturationBanks::stageReadyFor (int bank, const Setting& s) const noexcept
{
    if (s.machine < 0)
        return true;
    const ZarnStage& st = stages[static_cast<std::size_t> (bank)];
    const ZarnStage::Curve& c = st.curve();
    // A bank is ready when its front curve already has the machine, the clamped drive and the
    // stage's rate; a setting with no machine needs no stage.
    return c.machine == s.machine && c.drive == stageDrive (s.drive) && c.sampleRate == st.sampleRate;
}

void SaturationBanks::beginBuild (int bank, const Setting& s) noexcept
{
    ZarnStage& st = stages[static_cast<std::size_t> (bank)];
    st.machine = s.machine;
    st.drive = stageDrive (s.drive);
    st.startRebuild();
    buildBank = bank;
    buildSetting = s;
}

void SaturationBanks::startFade (int bank) noexcept
{
    // A fade between two drives of the same type uses the shorter drive fade.
    const bool sameType = held[static_cast<std::size_t> (bank)].type == held[static_cast<std::size_t> (activeBank)].type;
    fadeStep = sameType ? driveFadeStep : typeFadeStep;
    fading = true;
    fadePos = 0.0;
}

void SaturationBanks::setNow (const Setting& s) noexcept
{
    for (auto& st : stages)
        st.cancelRebuild();
    buildBank = -1;
    fading = false;
    fadePos = 0.0;
    target = s;
    // The heard bank is rebuilt in place, so its curve changes at once.
    held[static_cast<std::size_t> (activeBank)] = s;
    if (! stageReadyFor (activeBank, s))
    {
        ZarnStage& st = stages[static_cast<std::size_t> (activeBank)];
        st.machine = s.machine;
        st.drive = stageDrive (s.drive);
        st.rebuild();
    }
}

// Loops at most once more after beginBuild: the new build then takes the budget in the first
// branch. A ready idle bank fades in without spending any budget.
int SaturationBanks::advance (int budget) noexcept
{
    for (;;)
    {
        if (buildBank >= 0)
        {
            if (budget <= 0)
                return noEvent;
            ZarnStage& st = stages[static_cast<std::size_t> (buildBank)];
            budget -= st.continueRebuild (budget);
            if (st.rebuilding())
                return noEvent;
            // buildSetting, not target, is recorded, since the request may have changed during the
            // build; the next call after the fade moves on to it.
            held[static_cast<std::size_t> (buildBank)] = buildSetting;
            startFade (buildBank);
            buildBank = -1;
            return fadeStarted;
        }

        if (fading || held[static_cast<std::size_t> (activeBank)] == target)
            return noEvent;

        const int other = 1 - activeBank;
        if (stageReadyFor (other, target))
        {
            held[static_cast<std::size_t> (other)] = target;
            startFade (other);
            return fadeStarted;
        }
        beginBuild (other, target);
    }
}

void SaturationBanks::endFade() noexcept
{
    if (! fading)
        return;
    activeBank = 1 - activeBank;
    fading = false;
    fadePos = 0.0;
}

void SaturationBanks::stepFade() noexcept
{
    // With fadeStep 1/480, fadePos reaches 1 after about 480 calls and the banks swap.
    fadePos += fadeStep;
    if (fadePos >= 1.0)
    {
        activeBank = 1 - activeBank;
        fading = false;
        fadePos = 0.0;
    }
}
