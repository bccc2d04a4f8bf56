#include "SaturationBanks.h"

#include <algorithm>

double SaturationBanks::stageDrive (double drive) noexcept
{
    return drive >= 0.0 ? std::min (drive, 1.0) : 0.0; // not a number: 0
}

void SaturationBanks::prepare (double sampleRate) noexcept
{
    for (auto& s : stages)
    {
        s.cancelRebuild();
        s.sampleRate = sampleRate;
        s.clearState();
    }
    fadeStep = 1.0 / (kFadeSec * sampleRate);
    fading = false;
    fadePos = 0.0;
    activeBank = 0;
    buildBank = -1;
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

void SaturationBanks::startFade() noexcept
{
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
    held[static_cast<std::size_t> (activeBank)] = s;
    if (! stageReadyFor (activeBank, s))
    {
        ZarnStage& st = stages[static_cast<std::size_t> (activeBank)];
        st.machine = s.machine;
        st.drive = stageDrive (s.drive);
        st.rebuild();
    }
}

int SaturationBanks::advance (int budget) noexcept
{
    int events = noEvent;
    for (;;)
    {
        if (buildBank >= 0)
        {
            if (budget <= 0)
                break;
            ZarnStage& st = stages[static_cast<std::size_t> (buildBank)];
            budget -= st.continueRebuild (budget);
            if (st.rebuilding())
                break;
            held[static_cast<std::size_t> (buildBank)] = buildSetting;
            if (buildBank == activeBank)
            {
                events |= activeChanged;
            }
            else
            {
                startFade();
                events |= fadeStarted;
            }
            buildBank = -1;
            continue;
        }

        const Setting& now = held[static_cast<std::size_t> (activeBank)];
        if (fading || now == target)
            break;

        if (now.type == target.type)
        {
            // A new drive for the type in use: the active stage swaps curves when
            // the new one is complete.
            if (stageReadyFor (activeBank, target))
            {
                held[static_cast<std::size_t> (activeBank)] = target;
                events |= activeChanged;
                break;
            }
            beginBuild (activeBank, target);
            continue;
        }

        // A new type: prepared in the idle bank, then crossfaded to.
        const int other = 1 - activeBank;
        if (stageReadyFor (other, target))
        {
            held[static_cast<std::size_t> (other)] = target;
            startFade();
            events |= fadeStarted;
            break;
        }
        beginBuild (other, target);
    }
    return events;
}

void SaturationBanks::stepFade() noexcept
{
    fadePos += fadeStep;
    if (fadePos >= 1.0)
    {
        activeBank = 1 - activeBank;
        fading = false;
        fadePos = 0.0;
    }
}
