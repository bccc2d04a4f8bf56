#include "DelayEffect.h"

#include "SyncTables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr float kSilence = 1.0e-7f;
constexpr double kSmoothSec = 0.02;
constexpr double kModSmoothSec = 0.25;
constexpr double kLfoHz = 0.6;
// The feedback paths' one-pole coefficient: the single-precision number just below 0.2.
constexpr float kFeedbackLowpass = 0.19999998807907104f;
// Spread at which the two offset mono echoes become a ping-pong.
constexpr double kSpreadSplit = 0.25;
} // namespace

DelayEffect::KnobTime DelayEffect::timeForKnob (bool synced, double knob, double bpm) noexcept
{
    constexpr double kFreeShortestMs = 188.0;
    constexpr double kFreeSpanMs = 1313.0;
    constexpr int kZones = 7;
    constexpr int kFirstDivision = 2;                         // "1 BAR"
    const double t = knob > 0.0 ? std::min (knob, 1.0) : 0.0; // not a number reads as 0
    if (! synced)
        return { kFreeShortestMs + kFreeSpanMs * t, -1 };

    const int zone = std::min (static_cast<int> (kZones * t), kZones - 1);
    const int division = zone + kFirstDivision;
    double ms = 60000.0 * tzsync::kDivisionBeats[static_cast<std::size_t> (division)] / bpm;
    while (ms > 1000.0 * kMaxDelaySec)
        ms *= 0.5;
    return { ms, division };
}

void DelayEffect::prepare (double sr, int maxBlock)
{
    prepareBase (sr, maxBlock);
    const auto length = static_cast<std::size_t> (std::ceil (kLineSec * sr)) + kLineSpare;
    lineA.assign (length, 0.0f);
    lineB.assign (length, 0.0f);
    smoothCoeff = 1.0f - std::exp (-1.0f / static_cast<float> (kSmoothSec * sr));
    modCoeff = 1.0f - std::exp (-1.0f / static_cast<float> (kModSmoothSec * sr));
    reset();
}

void DelayEffect::reset()
{
    // Only the bookkeeping: the old contents read as silence from here on.
    writeIndex = 0;
    written = 0;
    sinceLoud = static_cast<int> (lineA.size());
    lfoPhase = 0.0;
    feedbackA = feedbackB = 0.0f;
    modDepth.current = modDepth.target;
    cross.current = cross.target;
    ratio.current = ratio.target;
}

bool DelayEffect::holdsPendingAudio() const
{
    return sinceLoud < static_cast<int> (lineA.size());
}

void DelayEffect::setTimeMode (bool synced, int division) noexcept
{
    if (modeSeen && (synced != lastSynced || (synced && division != lastDivision)))
        armDuck();
    lastSynced = synced;
    lastDivision = division;
    modeSeen = true;
}

void DelayEffect::setDelayMs (double ms) noexcept
{
    const double d = ms * 0.001 * sampleRate;
    // Written so that a value that is not a number ends at one sample.
    delaySamples = d >= 1.0 ? std::min (d, kMaxDelaySec * sampleRate) : 1.0;
}

void DelayEffect::setRegen (double r) noexcept
{
    regen = static_cast<float> (std::clamp (r, 0.0, static_cast<double> (kMaxRegen)));
}

void DelayEffect::setMix (double m) noexcept
{
    mix = static_cast<float> (std::clamp (m, 0.0, 1.0));
}

void DelayEffect::setModDepth (double amount) noexcept
{
    modDepth.target = static_cast<float> (std::clamp (amount, 0.0, 1.0) * kMaxModulationSec * sampleRate);
}

void DelayEffect::setSpread (double s) noexcept
{
    if (s <= kSpreadSplit)
    {
        // Two offset mono echoes: 0.12 s is 0.03 at the split.
        offset.target = static_cast<float> (0.12 * s);
        feed.target = static_cast<float> (4.0 * s);
        cross.target = static_cast<float> (4.0 * s);
        ratio.target = 1.0f;
        return;
    }
    offset.target = 0.0f;
    feed.target = 0.0f;
    const double t = std::min (s, 1.0);
    const double a = t <= 0.5 ? 2.0 * t : t <= 0.75 ? 4.0 * (t - 0.5) + 1.0
                                                    : 4.0 * (t - 0.75) + 2.0;
    cross.target = static_cast<float> (std::min (a, 1.0));
    ratio.target = static_cast<float> (a <= 1.0 ? 1.0 : a <= 2.0 ? 1.0 - (a - 1.0) / 3.0
                                                                 : 2.0 / 3.0 - (a - 2.0) / 6.0);
}

template <bool partlyWritten>
__attribute__ ((always_inline)) inline float DelayEffect::readLine (const std::vector<float>& line, double delay) const noexcept
{
    const int length = static_cast<int> (line.size());
    const int w = writeIndex;
    // The delay never exceeds the line's length, so one wrap suffices.
    double position = static_cast<double> (w) - delay;
    if (position < 0.0)
        position += static_cast<double> (length);
    int i = static_cast<int> (position);
    // A position a hair below zero rounds up to the length when wrapped: that
    // is the line's first point.
    if (i >= length)
    {
        i -= length;
        position -= static_cast<double> (length);
    }
    const double frac = position - static_cast<double> (i);
    const int next = i + 1 >= length ? 0 : i + 1;
    double a = line[static_cast<std::size_t> (i)];
    double b = line[static_cast<std::size_t> (next)];
    if constexpr (partlyWritten)
    {
        // A point written before the last clear reads as silence. Ages count
        // writes back from the newest (1); the point at the write index is the
        // oldest (the line's length).
        int ageA = w - i;
        if (ageA <= 0)
            ageA += length;
        const int ageB = ageA == 1 ? length : ageA - 1;
        if (ageA > written)
            a = 0.0;
        if (ageB > written)
            b = 0.0;
    }
    return static_cast<float> (a + (b - a) * frac);
}

void DelayEffect::processEffect (float* left, float* right, int n)
{
    if (lineA.empty())
        return;
    const int length = static_cast<int> (lineA.size());
    // The 0.6 Hz sine by rotation, started exactly from the phase every block.
    const double phaseStep = kLfoHz / sampleRate;
    Rotation lfo { std::sin (kTwoPi * lfoPhase), std::cos (kTwoPi * lfoPhase),
        std::sin (kTwoPi * phaseStep), std::cos (kTwoPi * phaseStep) };
    if (written >= length)
    {
        processLines<false> (left, right, n, lfo);
    }
    else
    {
        // Until the lines have been written through once after a clear; the
        // remainder of a block that completes them goes the plain way.
        const int partly = std::min (n, length - written);
        processLines<true> (left, right, partly, lfo);
        if (partly < n)
            processLines<false> (left + partly, right + partly, n - partly, lfo);
    }
    sinceLoud = std::min (sinceLoud, length);
}

template <bool partlyWritten>
void DelayEffect::processLines (float* left, float* right, int n, Rotation& rotation) noexcept
{
    const int length = static_cast<int> (lineA.size());
    const double maxRead = static_cast<double> (length - 4);
    const double D = delaySamples;
    const double phaseStep = kLfoHz / sampleRate;
    double sine = rotation.sine;
    double cosine = rotation.cosine;
    const double stepSin = rotation.stepSine;
    const double stepCos = rotation.stepCosine;
    // The running state in locals: the output stores could otherwise alias it.
    float* const toLineA = lineA.data();
    float* const toLineB = lineB.data();
    Glide depth = modDepth, glideCross = cross, glideRatio = ratio, glideOffset = offset, glideFeed = feed;
    float fbA = feedbackA, fbB = feedbackB;
    const float regenLevel = regen, mixLevel = mix, smooth = smoothCoeff, modSmooth = modCoeff;
    int quietFor = sinceLoud;
    double phase = lfoPhase;

    for (int i = 0; i < n; ++i)
    {
        depth.current += (depth.target - depth.current) * modSmooth;
        for (Glide* g : { &glideCross, &glideRatio, &glideOffset, &glideFeed })
            g->current += (g->target - g->current) * smooth;
        const double X = glideOffset.current;
        const double Y = glideFeed.current;
        const double Z = glideRatio.current;

        const double lfo = sine * static_cast<double> (depth.current);
        const double nextSine = sine * stepCos + cosine * stepSin;
        cosine = cosine * stepCos - sine * stepSin;
        sine = nextSine;

        const double dA = std::min (std::max (1.0, (1.0 - X) * D + lfo), maxRead);
        const double a = readLine<partlyWritten> (lineA, dA);
        const float af = static_cast<float> (a);
        const double dBUnlimited = std::max (1.0, (1.0 + X) * D - lfo);
        const float b = readLine<partlyWritten> (lineB, std::min (dBUnlimited, maxRead));
        const float c = readLine<partlyWritten> (lineB, std::clamp (Z * dBUnlimited, 1.0, maxRead));

        fbA += (af - fbA) * kFeedbackLowpass;
        fbB += (b - fbB) * kFeedbackLowpass;

        const float L = left[i];
        const float R = right[i];
        const float mono = (L + R) * 0.5f;
        const auto w = static_cast<std::size_t> (writeIndex);
        const float toA = fbB * regenLevel + mono;
        const float toB = mono * static_cast<float> (Y) + fbA * regenLevel;
        toLineA[w] = toA;
        toLineB[w] = toB;
        quietFor = std::fabs (toA) > kSilence || std::fabs (toB) > kSilence ? 0 : quietFor + 1;
        if constexpr (partlyWritten)
            ++written;

        // Full separation puts tap A on the left and the shortened tap C on the right.
        const float k = 1.0f - glideCross.current;
        left[i] = L + (k * c + af) * mixLevel;
        right[i] = R + (k * af + c) * mixLevel;

        if (++writeIndex >= length)
            writeIndex = 0;
        phase += phaseStep;
        if (phase >= 1.0)
            phase -= 1.0;
    }
    rotation.sine = sine;
    rotation.cosine = cosine;
    modDepth = depth;
    cross = glideCross;
    ratio = glideRatio;
    offset = glideOffset;
    feed = glideFeed;
    feedbackA = fbA;
    feedbackB = fbB;
    sinceLoud = quietFor;
    lfoPhase = phase;
}
