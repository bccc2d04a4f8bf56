/*
 * Runs a four-mode saturation over two SaturationBanks banks. setParams records each setting: the
 * first one after prepare is applied at once, and later ones are requested from the banks. Each
 * processEffect advances the banks by a per-block budget and passes the resulting events to
 * handle, which sets the incoming bank's linear level and either carries over or clears its stage
 * history when a fade starts. Outside a fade, a block goes through the active stage in one stereo
 * call and is then scaled by that bank's level. During a fade, each sample blends both banks by
 * the fade position.
 */
#include "AnalogEffect.h"

#include <algorithm>
#include <cmath>

double AnalogEffect::levelFor (int mode, double drive) noexcept
{
    const auto m = static_cast<std::size_t> (std::clamp (mode, 0, modeCount - 1));
    const double d4 = 4.0 * SaturationBanks::stageDrive (drive);
    // The index is capped at 3 so that k + 1 stays inside the five-entry table. For example, a
    // stage drive of 0.6 gives d4 = 2.4, j = 2 and f = 0.4, which blends entries 2 and 3. A stage
    // drive of 1.0 gives j = 3 and f = 1, which takes entry 4 alone.
    const int j = std::min (static_cast<int> (d4), 3);
    const double f = d4 - j;
    const auto k = static_cast<std::size_t> (j);
    const double corr = kDriveCorrDb[m][k] * (1.0 - f) + kDriveCorrDb[m][k + 1] * f;
    // The summed correction and trim are in dB and are converted to a linear gain.
    return std::pow (10.0, (corr + kLevelTrimDb[m]) / 20.0);
}

void AnalogEffect::prepare (double sr, int maxBlock)
{
    prepareBase (sr, maxBlock);
    banks.prepare (sr);
    reset();
    // The defaults, so the effect plays something defined before any setter runs;
    // the hand-off's first call still takes its settings without a crossfade.
    paramsValid = false;
    lastDrive = -1e9;
    setParams (sweet, 0.5);
    // Clearing the flag again means the caller's first setParams also goes through setNow without
    // a crossfade, even when it repeats these defaults.
    paramsValid = false;
}

void AnalogEffect::reset()
{
    banks.clearState();
}

void AnalogEffect::setParams (int mode, double drive) noexcept
{
    const int m = std::clamp (mode, 0, modeCount - 1);
    if (paramsValid && m == lastMode && drive == lastDrive)
        return;
    lastMode = m;
    lastDrive = drive;

    const SaturationBanks::Setting s { m, SaturationBanks::stageDrive (drive), kVisibleToZarn[static_cast<std::size_t> (m)] };
    if (! paramsValid)
    {
        banks.setNow (s);
        // Only the active bank's level is set here; the other bank gets its level in handle once a
        // fade towards it starts.
        bankLevel[static_cast<std::size_t> (banks.active())] = levelFor (m, drive);
        paramsValid = true;
    }
    else
    {
        banks.request (s);
    }
}

void AnalogEffect::handle (int events) noexcept
{
    // Only the start of a fade needs work here; other events change nothing this effect keeps.
    if ((events & SaturationBanks::fadeStarted) == 0)
        return;
    const int in = banks.incoming();
    const auto& next = banks.setting (in);
    bankLevel[static_cast<std::size_t> (in)] = levelFor (next.type, next.drive);
    // A new drive on the same machine continues the outgoing stage's history; a
    // new machine starts from a quiet stage.
    if (next.machine == banks.setting (banks.active()).machine)
        banks.stage (in).continueFrom (banks.stage (banks.active()));
    else
        banks.stage (in).clearState();
}

void AnalogEffect::processEffect (float* left, float* right, int n)
{
    if (n <= 0)
        return;
    // Handling the events before any audio runs ensures that a fade starting in this block already
    // has its incoming level and stage state.
    handle (banks.advance (banks.budgetFor (n)));

    if (! banks.isFading())
    {
        const int act = banks.active();
        const double level = bankLevel[static_cast<std::size_t> (act)];
        banks.stage (act).processStereo (left, right, n);
        for (float* x : { left, right })
            for (int i = 0; i < n; ++i)
                x[i] = static_cast<float> (x[i] * level);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const int act = banks.active();
        ZarnStage& cur = banks.stage (act);
        const double levelCur = bankLevel[static_cast<std::size_t> (act)];
        // stepFade can end the fade part-way through the block, so both the fade state and the
        // active bank are read again for every sample.
        if (! banks.isFading())
        {
            left[i] = static_cast<float> (cur.process (left[i], 0) * levelCur);
            right[i] = static_cast<float> (cur.process (right[i], 1) * levelCur);
            continue;
        }

        const int in = banks.incoming();
        ZarnStage& next = banks.stage (in);
        const double levelNext = bankLevel[static_cast<std::size_t> (in)];
        const double pos = banks.fadePosition();
        float* const sides[2] = { left + i, right + i };
        for (int ch = 0; ch < 2; ++ch)
        {
            const float x = *sides[ch];
            const float b = static_cast<float> (cur.process (x, ch) * levelCur);
            const float a = static_cast<float> (next.process (x, ch) * levelNext);
            *sides[ch] = static_cast<float> (b + (a - b) * pos);
        }
        // The fade moves one step per stereo frame, after both channels have used the same
        // position.
        banks.stepFade();
    }
}
