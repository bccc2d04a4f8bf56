#include "OndrixVoice.h"

#include "SyncTables.h"
#include "Xorshift.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr double kPi = 3.14159265358979323846;

inline double clamp01 (double x) noexcept { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }
inline double roundToFloat (double x) noexcept { return static_cast<double> (static_cast<float> (x)); }

// Bus pick of a modulation destination: 0 Wheel, 1 Off, 2 Direct, 3 Both.
inline double destination (int choice, double wheelBus, double directBus, double wheel) noexcept
{
    switch (choice)
    {
        case 0: return wheelBus * wheel;
        case 2: return directBus;
        case 3: return directBus + wheelBus * wheel;
        default: return 0.0;
    }
}

// One-pole coefficient for a time constant in seconds at a rate.
inline double onePole (double tau, double rate) noexcept
{
    return tau < 1e-6 ? 1.0 : 1.0 - std::exp (-1.0 / (tau * rate));
}
} // namespace

//==============================================================================
void OndrixVoice::Envelope::setTimes (double attackSec, double decaySec, double releaseSec, double sustainLevel) noexcept
{
    sustain = sustainLevel;
    // A rise from 0 towards 1.3 crosses 1 after the attack time.
    attackCoef = onePole (attackSec / 1.4663370687934272, sampleRate);
    decayCoef = onePole (decaySec / 3.0, sampleRate);
    releaseCoef = onePole (releaseSec / 3.0, sampleRate);
}

void OndrixVoice::Envelope::startRelease() noexcept
{
    if (stage == idle)
        return;
    stage = release;
    releaseTarget = -0.0548 * level;
}

void OndrixVoice::Envelope::step() noexcept
{
    switch (stage)
    {
        case attack:
            level += (1.3 - level) * attackCoef;
            if (level >= 1.0)
            {
                level = 1.0;
                stage = decay;
            }
            break;

        case decay:
            if (level > sustain)
            {
                level += (sustain - 0.0238 * (1.0 - sustain) - level) * decayCoef;
                if (level < sustain)
                    level = sustain;
            }
            else
            {
                level += (sustain - level) * decayCoef; // the sustain knob was raised
            }
            break;

        case release:
            level += (releaseTarget - level) * releaseCoef;
            if (level < 1e-5)
            {
                level = 0.0;
                stage = idle;
            }
            break;

        default:
            break;
    }
}

void OndrixVoice::Envelope::rest() noexcept
{
    stage = idle;
    level = 0.0;
    releaseTarget = 0.0;
}

//==============================================================================
void OndrixVoice::CeilingLowpass::glide (double targetHz, double smoothCoef, double designRate) noexcept
{
    if (smoothedHz <= 0.0)
        smoothedHz = targetHz;
    else
        smoothedHz += (targetHz - smoothedHz) * smoothCoef;

    if (std::abs (smoothedHz - designedHz) > 0.001 * designedHz)
    {
        const double fc = smoothedHz < 1000.0 ? 1000.0 : std::min (smoothedHz, 0.45 * designRate);
        // Held at a limit, the design would come out identical every sample.
        if (fc == designedHz)
            return;
        const double w = 2.0 * kPi * fc / designRate;
        const double cosw = std::cos (w);
        const double alpha = std::sin (w) / std::sqrt (2.0);
        b0 = (1.0 - cosw) / 2.0 / (1.0 + alpha);
        b1 = (1.0 - cosw) / (1.0 + alpha);
        b2 = b0;
        a1 = -2.0 * cosw / (1.0 + alpha);
        a2 = (1.0 - alpha) / (1.0 + alpha);
        designedHz = fc;
    }
}

double OndrixVoice::CeilingLowpass::process (double x) noexcept
{
    const double y1 = b0 * x + state[0];
    state[0] = b1 * x - a1 * y1 + state[1];
    state[1] = b2 * x - a2 * y1;
    const double y2 = b0 * y1 + state[2];
    state[2] = b1 * y1 - a1 * y2 + state[3];
    state[3] = b2 * y1 - a2 * y2;
    return y2;
}

void OndrixVoice::CeilingLowpass::clear() noexcept
{
    state.fill (0.0);
    smoothedHz = 0.0;
    designedHz = 0.0;
}

//==============================================================================
double OndrixVoice::glideRate (double knob, double rate) noexcept
{
    if (knob <= 0.0001)
        return 1e9; // at the target within one sample
    const double x = knob > 1.0 ? 10.0 : 10.0 * knob;
    const int i = std::clamp (static_cast<int> (x), 0, 9);
    const double f = x - i;
    const double secondsPerOctave = std::exp ((1.0 - f) * std::log (kGlideSecPerOct[static_cast<std::size_t> (i)])
                                              + f * std::log (kGlideSecPerOct[static_cast<std::size_t> (i + 1)]));
    return 12.0 / (secondsPerOctave * rate);
}

double OndrixVoice::noiseLevel (double knob) noexcept
{
    static constexpr double kX[] { 0.1, 0.25, 0.5, 0.75, 0.9, 1.0 };
    static constexpr double kDb[] { -19.9, -12.0, -6.0, -2.5, -0.9, 0.0 };
    const double x = clamp01 (knob);
    if (x == 0.0)
        return 0.0;
    if (x < 0.1)
        return (x / 0.1) * 0.10115794542598988 * 0.1704; // continuous with -19.9 dB at 0.1
    int seg = 1;
    while (seg < 5 && kX[seg] < x)
        ++seg;
    const double t = (x - kX[seg - 1]) / (kX[seg] - kX[seg - 1]);
    const double db = kDb[seg - 1] + t * (kDb[seg] - kDb[seg - 1]);
    return std::pow (10.0, db / 20.0) * 0.1704;
}

//==============================================================================
void OndrixVoice::drawThermal (std::uint32_t instanceSeed) noexcept
{
    toleranceSeed = instanceSeed == 0 ? 1u : instanceSeed;
    ond::Xorshift32 rng { toleranceSeed };

    warmupRate = sampleRate;
    warmupSeconds = 0.0;

    const double d1 = rng.draw(), d2 = rng.draw(), d3 = rng.draw();
    const double d4 = rng.draw(), d5 = rng.draw(), d6 = rng.draw();
    warmupRise = ((d1 + d2) * 0.5 * 0.15 + 1.0) * 13.5;
    cutoffWarmupOct = -0.03 * (1.0 - (d3 + d4) * 0.5);
    cutoffAgeOct = -0.581 * ((d5 + d6) * 0.5 * 0.1 + 0.5);
}

void OndrixVoice::applyTolerances() noexcept
{
    const std::uint32_t mixed = toleranceSeed ^ 0x70c7a9ceu;
    ond::Xorshift32 rng { mixed == 0 ? 1u : mixed };

    for (std::size_t stage = 0; stage < 4; ++stage)
    {
        const double t1 = rng.triangular();
        const double t2 = rng.triangular();
        filterTolerances[stage] = (1.0 + 0.025 * t1) * (1.0 + 0.02 * t2);
        filterTolerances[4 + stage] = 1.0 + 0.05 * rng.triangular();
        filterTolerances[8 + stage] = 0.008 * rng.triangular();
    }
    filterTolerances[12] = 1.0 + 0.02 * rng.triangular();
    filterTolerances[13] = 1.0 + 0.03 * rng.triangular();

    // Each envelope's stages share a common factor, so a unit is fast or slow as a whole.
    for (std::size_t env = 0; env < 2; ++env)
    {
        const double common = 1.0 + 0.1 * rng.triangular();
        for (std::size_t k = 0; k < 3; ++k)
            envTimeTol[env * 3 + k] = common * (1.0 + 0.03 * rng.triangular());
    }

    pwOffset[0] = 0.015 * rng.triangular();
    pwOffset[1] = 0.015 * rng.triangular();
    pitchScaleCents[0] = 0.35 * rng.triangular();
    pitchScaleCents[1] = 0.35 * rng.triangular();
    for (auto& level : mixLevelTol)
        level = std::pow (10.0, 0.1 * rng.triangular() / 20.0);
    vcaGainTol = std::pow (10.0, 0.3 * rng.triangular() / 20.0);

    loadFilterTolerances (activeFilter);
    loadFilterTolerances (spareFilter);
}

void OndrixVoice::loadFilterTolerances (OndrixFilter& filter) const noexcept
{
    for (std::size_t i = 0; i < 4; ++i)
    {
        filter.stageScale[i] = filterTolerances[i];
        const double bias = filterTolerances[8 + i] + 0.02;
        filter.bias[i] = bias;
        filter.biasOut[i] = bias / std::sqrt (std::sqrt (bias * bias * bias * bias + 1.0));
        filter.gainIn[i] = 1.0 / (0.47781 * filterTolerances[4 + i]);
        filter.gainOut[i] = 1.0 / filter.gainIn[i];
    }
    filter.resScale = filterTolerances[12];
    filter.cutoffScale = filterTolerances[13];
}

//==============================================================================
void OndrixVoice::prepare (double hostRate, SynthPatch* patchRecord, std::uint32_t instanceSeed)
{
    const double sr = hostRate;
    patch = patchRecord;

    ceilingSmoothCoef = 1.0 - std::exp (-1.0 / (0.015 * sr));
    sampleRate = sr;
    dcCoef = std::pow (0.9993, 48000.0 / sr);

    oscA.prepare (sr);
    oscB.prepare (sr);
    oscA.setMode (4);
    oscB.setMode (4);
    oscA.decimate = 0;
    lfo.prepare (sr);
    lfo.setMode (1);

    // Both filters keep the revision flags they hold; the spare follows the active's "rq".
    activeFilter.factor = OndrixFilter::factorFor (activeFilter.rq != 0, activeFilter.eco != 0, sr);
    activeFilter.prepare (activeFilter.factor * sr);
    spareFilter.rq = activeFilter.rq;
    preparedRq = activeFilter.rq;
    spareFilter.factor = OndrixFilter::factorFor (spareFilter.rq != 0, spareFilter.eco != 0, sr);
    spareFilter.prepare (spareFilter.factor * sr);
    crossfading = false;
    crossfadePos = 0.0;
    preparedEco = activeFilter.eco;
    applyOscillatorModes();

    crossfadeStep = 1.0 / (0.025 * sr);
    ceilingRate = 2.0 * sr;
    peakDecay = std::exp (-1.0 / (0.001 * sr));
    for (auto& ring : smoothing2x)
        ring.clear();
    noiseUp.clear();
    up4x.clear();
    ceiling2x.clear(); // the first sounding sample designs them at their targets
    ceiling1x.clear();
    for (auto* env : { &ampEnv, &filterEnv })
    {
        env->sampleRate = sr;
        env->rest();
    }
    vcaSlowCoef = 1.0 - std::exp (-1.0 / (0.01 * sr));
    vcaFastCoef = 1.0 - std::exp (-1.0 / (sr / 1100.0));
    vcaJump = 0.48979591836734687;

    drawThermal (instanceSeed);
    applyTolerances();
    putAtRest();
}

void OndrixVoice::applyOscillatorModes() noexcept
{
    // The eco filter runs at the base rate and needs no oversampled oscillators;
    // the others read the twice-rate outputs and no decimated ones from A.
    if (activeFilter.factor == 1)
    {
        oscA.setMode (1);
        oscB.setMode (1);
        oscA.decimate = 1;
    }
    else
    {
        oscA.setMode (4);
        oscB.setMode (4);
        oscA.decimate = 0;
    }
}

void OndrixVoice::putAtRest() noexcept
{
    oscA.reset();
    oscB.reset();
    lfo.reset();
    activeFilter.reset();
    spareFilter.reset();
    crossfading = false;
    ampEnv.rest();
    filterEnv.rest();
    hasPitch = false;
    gate = false;
    pitchTarget = 0.0;
    pitchCurrent = 0.0;
    velocity = 1.0;
    driftA = driftB = 0.0;
    dcX1 = dcY1 = 0.0;
    peak = 0.0;
    oscBSum = oscBModFirst = oscBModSecond = 0.0;
    ceiling2x.state.fill (0.0);
    ceiling1x.state.fill (0.0);
    // The oscillators restart from phase 0: the interpolation rings and their
    // first decimation stage would otherwise play the old note's last samples
    // into the next one.
    for (auto* osc : { &oscA, &oscB })
        for (auto& channel : osc->fir4to2)
            channel.clear();
    for (auto& ring : smoothing2x)
        ring.clear();
    noiseUp.clear();
    up4x.clear();
    // Nothing of the sound before a reset may leak into the next note: the
    // amplifier smoother starts from silence too.
    vcaLevel = 0.0;
    vcaTarget = 0.0;
}

void OndrixVoice::clearAfterSilence() noexcept
{
    activeFilter.reset();
    peak = 0.0;
    vcaLevel = 0.0;
    vcaTarget = 0.0;
    oscBSum = oscBModFirst = oscBModSecond = 0.0;
    dcX1 = dcY1 = 0.0;
}

//==============================================================================
struct OndrixVoice::CallValues
{
    double thermalGain;   // G
    double cutoffDrift;   // D, octaves
    double glidePerSample;
    double pwOffsetA, pwOffsetB;
    double fineB;
    double driftCoef, driftDepth;
    double pitchScaleA, pitchScaleB;
    double lfoHz;
    double filEnvShape, lfoShape;
    double pressureFactor;
    double oscBNorm;         // brings oscillator B's fundamental to unit amplitude
    double oscBBlendOctaves; // blend controls of oscillator B
    double oscBModBlendOctaves;
    double weightA, weightB, noiseGain;
    double ceiling1xTarget;
};

OndrixVoice::CallValues OndrixVoice::computeCallValues (int n) noexcept
{
    const SynthPatch& p = *patch;
    CallValues v {};
    const double vintage = p.vintageAmount;

    // Warm-up: the thermal voltage of the warm unit over that of the unit now.
    warmupSeconds += n / warmupRate;
    const double seconds = warmupSeconds;
    const double q = ((warmupRise + 25.0) + 273.15) * 8.61733e-05
                   / ((warmupRise * (1.0 - std::exp (-seconds / 120.0)) + 25.0 + 273.15) * 8.61733e-05);
    v.thermalGain = (1.0 + vintage * (q - 1.0)) * vcaGainTol;
    vcaDrive = std::max (0.01, std::min (2.0, 0.2 * (1.0 + vintage * (q - 1.0))));
    v.cutoffDrift = vintage * (cutoffWarmupOct * std::exp (-seconds / 420.0) + cutoffAgeOct);

    // Envelope times.
    const auto attackTime = [] (double k) { return 0.0007135 * std::pow (10.0, 4.419 * k); };
    const auto decayTime = [] (double k) { return std::max (0.0039, 0.0012007 * std::pow (10.0, 4.0018 * k)); };
    const auto releaseTime = [] (double k) { return std::max (0.011, 0.0014354 * std::pow (10.0, 4.4 * k)); };
    {
        const double a = clamp01 (p.ampAttack), d = clamp01 (p.ampDecay), r = clamp01 (p.ampRelease);
        ampEnv.setTimes (attackTime (a) * envTimeTol[0], decayTime (d) * envTimeTol[1], releaseTime (r) * envTimeTol[2],
                         clamp01 (1.0635 * clamp01 (p.ampSustain) - 0.0636));
    }
    {
        const double a = clamp01 (p.filtAttack), d = clamp01 (p.filtDecay), r = clamp01 (p.filtRelease);
        filterEnv.setTimes (0.956 * attackTime (a) * envTimeTol[3], 1.224 * decayTime (d) * envTimeTol[4],
                            1.115 * releaseTime (r) * envTimeTol[5],
                            clamp01 (0.996 * clamp01 (p.filtSustain) - 0.0013));
    }

    v.glidePerSample = glideRate (p.glide, sampleRate);
    v.pwOffsetA = vintage > 0.0 ? pwOffset[0] : 0.0;
    v.pwOffsetB = vintage > 0.0 ? pwOffset[1] : 0.0;
    v.fineB = std::clamp (p.oscBFine, -1.0, 1.0);

    // Pitch drift: a 0.4 Hz one-pole over uniform noise, scaled to about 2 V cents RMS.
    v.driftCoef = 1.0 - std::exp (-2.5132741228718345 / sampleRate);
    v.driftDepth = 2.0 * vintage > 0.0 ? (2.0 * vintage * 0.01) / (std::sqrt (0.5 * v.driftCoef) * 0.5773502692) : 0.0;
    v.pitchScaleA = 1.0 + pitchScaleCents[0] / 1200.0;
    v.pitchScaleB = 1.0 + pitchScaleCents[1] / 1200.0;

    // LFO rate.
    if (p.lfoBpmSync)
    {
        const double beatsPerSecond = p.hostBpm > 1.0 ? p.hostBpm / 60.0 : ondsync::kDefaultBeatsPerSecond;
        v.lfoHz = beatsPerSecond / tzsync::kDivisionBeats[static_cast<std::size_t> (tzsync::divisionIndexFor (p.lfoFreq))];
    }
    else
    {
        v.lfoHz = p.lfoFreq < 0.0 ? 0.04783 : 0.04783 * std::pow (588.28, std::min (p.lfoFreq, 1.0));
    }
    v.filEnvShape = std::pow (std::max (p.mmFilEnvAmt, 0.0), 0.9);
    v.lfoShape = std::max (p.mmLfoAmt, 0.0) * std::max (p.mmLfoAmt, 0.0);
    v.pressureFactor = 1.0 + pressure;

    // Oscillator B as modulator of A's frequency: its fundamental at unit amplitude.
    {
        int count = 0;
        double sum = 0.0;
        if (p.oscBSaw) { ++count; sum += 2.0 / kPi; }
        if (p.oscBTri) { ++count; sum += 8.0 / (kPi * kPi); }
        if (p.oscBPulse) { ++count; sum += 4.0 / kPi; }
        v.oscBNorm = sum > 1e-9 ? count / sum : kPi / 2.0;
    }
    v.oscBModBlendOctaves = p.mmOscBAmt > 0.0 ? 24.0 : 0.0;
    {
        // Oscillator B reaching its own frequency pushes its audio towards the fundamental.
        const bool wheelRoute = p.mmOscBRoute == 0;
        const int dest = p.mmToOscBFreq;
        const bool selfModulated = dest == 3 || (dest == 0 && wheelRoute) || (dest == 2 && ! wheelRoute);
        const double x = selfModulated ? (wheelRoute ? wheel : 1.0) * p.mmOscBAmt * 32.4 / 12.0 * 6.5 : 0.0;
        v.oscBBlendOctaves = std::clamp (x, 0.0, 24.0);
    }

    v.weightA = p.mixOscA * mixLevelTol[0];
    v.weightB = p.mixOscB * mixLevelTol[1];
    v.noiseGain = noiseLevel (p.mixNoise) * 1.1515 * mixLevelTol[2];
    v.ceiling1xTarget = std::min (p.cutoffCeilingHz, 12000.0);
    return v;
}

//==============================================================================
void OndrixVoice::processBlock (float* out, int n, const float* noise) noexcept
{
    const SynthPatch& p = *patch;
    const CallValues v = computeCallValues (n);

    // Mixer weights of each waveform; a waveform switched off contributes nothing.
    const double sawA = p.oscASaw ? 1.0 : 0.0, triA = p.oscATri ? 1.0 : 0.0, pulseA = p.oscAPulse ? 0.7257 : 0.0;
    const double sawB = p.oscBSaw ? 0.7704 : 0.0, triB = p.oscBTri ? 0.869 : 0.0, pulseB = p.oscBPulse ? 0.5726 : 0.0;
    const double semitonesA = [&] {
        const double s = p.sync ? p.oscAFreq : std::round (p.oscAFreq);
        return (s + 24.0) * (p.sync && p.syncWide ? 4.0 / 3.0 : 1.0) - 24.0;
    }();
    const bool vxEnv = p.vxEnv != 0;
    const double envAmount = vxEnv ? 2.0 * p.filtEnvAmt - 1.0 : p.filtEnvAmt;
    const double envScale = vxEnv ? 10.11 : 9.749;
    const double cutoffKnob = clamp01 (p.cutoff);

    for (int i = 0; i < n; ++i)
    {
        // 1. Envelopes.
        filterEnv.step();
        ampEnv.step();

        // 2. Glide at a constant number of semitones per sample.
        {
            const double d = pitchTarget - pitchCurrent;
            if (std::abs (d) > v.glidePerSample)
                pitchCurrent += d > 0.0 ? v.glidePerSample : -v.glidePerSample;
            else
                pitchCurrent = pitchTarget;
        }

        // 3. Pitch drift.
        driftA += (ond::Xorshift32::step (driftState[0]) - driftA) * v.driftCoef;
        driftB += (ond::Xorshift32::step (driftState[1]) - driftB) * v.driftCoef;

        // 4. LFO and modulation buses.
        const auto lfoOut = lfo.process (v.lfoHz, 0.5, false, 0.0, 0.0, -1.0);
        const double lfoValue = (p.lfoSaw ? (lfoOut.audio[0] * 0.5 + 0.5) * 1.4407 : 0.0)
                              + (p.lfoTri ? lfoOut.audio[1] * 0.7243 : 0.0)
                              + (p.lfoPulse ? lfoOut.audio[2] * 0.5 + 0.5 : 0.0);
        const double filterEnvLevel = roundToFloat (filterEnv.level);
        // The buses sum their sources in a fixed order: filter envelope, oscillator B, LFO.
        // A's frequency hears B's fundamental instead of its full waveform, at twice the rate.
        struct Buses
        {
            double wheel = 0.0, direct = 0.0;
            void add (int route, double x) noexcept { (route == 0 ? wheel : direct) += x; }
        };
        const auto busesWith = [&] (double oscBTerm) {
            Buses b;
            b.add (p.mmFilEnvRoute, v.filEnvShape * filterEnvLevel);
            b.add (p.mmOscBRoute, oscBTerm);
            b.add (p.mmLfoRoute, lfoValue * v.lfoShape);
            return b;
        };
        const Buses buses = busesWith (p.mmOscBAmt * oscBSum);
        const Buses first = busesWith (p.mmOscBAmt * oscBModFirst * v.oscBNorm);
        const Buses second = busesWith (p.mmOscBAmt * oscBModSecond * v.oscBNorm);
        const double busW = buses.wheel, busD = buses.direct;
        const double mA = 32.4 * destination (p.mmToOscAFreq, first.wheel, first.direct, wheel);
        const double mA2 = 32.4 * destination (p.mmToOscAFreq, second.wheel, second.direct, wheel);
        const double wA = 0.5 * destination (p.mmToOscAPw, busW, busD, wheel);
        const double mB = 32.4 * destination (p.mmToOscBFreq, busW, busD, wheel);
        const double wB = 0.5 * destination (p.mmToOscBPw, busW, busD, wheel);
        const double mF = 6.8 * destination (p.mmToFilter, busW, busD, wheel);

        // 5. Oscillator B.
        const double pitchB = (p.oscBKbd ? pitchCurrent : 0.0) + bend + p.masterTune + p.oscBFreq + v.fineB
                            - std::abs (driftB * v.driftDepth);
        const double freqB = 440.0 * std::exp2 (v.pitchScaleB * (pitchB + mB) / 12.0) * (p.oscBLo ? 0.0078125 : 1.0);
        oscB.sawOn = p.oscBSaw;
        oscB.triOn = p.oscBTri;
        oscB.pulseOn = p.oscBPulse;
        oscB.blendOctaves = v.oscBBlendOctaves;
        oscB.modBlendOctaves = v.oscBModBlendOctaves;
        const auto outB = oscB.process (freqB, p.oscBPW + v.pwOffsetB + wB, false, 0.0, 0.0, -1.0);
        // Summed in double precision, waveform by waveform.
        const auto sumOfOn = [&] (float saw, float tri, float pulse) {
            return (p.oscBSaw ? static_cast<double> (saw) : 0.0) + (p.oscBTri ? static_cast<double> (tri) : 0.0)
                 + (p.oscBPulse ? static_cast<double> (pulse) : 0.0);
        };
        oscBSum = sumOfOn (outB.audio[0], outB.audio[1], outB.audio[2]);
        oscBModFirst = sumOfOn (outB.mod2x[0][0], outB.mod2x[1][0], outB.mod2x[2][0]);
        oscBModSecond = sumOfOn (outB.mod2x[0][1], outB.mod2x[1][1], outB.mod2x[2][1]);

        // 6. Oscillator A, synced to B's wrap of this same sample.
        const double pitchA = pitchCurrent + bend + p.masterTune + semitonesA - std::abs (driftA * v.driftDepth) + mA;
        const double freqA = 440.0 * std::exp2 (v.pitchScaleA * pitchA / 12.0);
        const double freqAEnd = mA2 != mA ? 440.0 * std::exp2 (v.pitchScaleA * (pitchA - mA + mA2) / 12.0) : -1.0;
        oscA.sawOn = p.oscASaw;
        oscA.triOn = p.oscATri;
        oscA.pulseOn = p.oscAPulse;
        const bool sync = p.sync != 0;
        const auto outA = oscA.process (freqA, p.oscAPW + v.pwOffsetA + wA, sync && oscB.wrapped != 0, oscB.wrapPos,
                                        sync ? freqB : 0.0, freqAEnd);

        // 7. Cutoff law.
        const double octaves = mF + (pitchCurrent + 33.0) * p.filtKbdAmount * 1.3285 / 12.0 + 9.862 * cutoffKnob + v.cutoffDrift
                             + envAmount * v.pressureFactor * envScale * filterEnvLevel;
        const double cutoffHz = 38.02 * std::exp2 (octaves);

        // 8. Mixer at the rates the filters in use need.
        const int activeFactor = activeFilter.factor;
        const int spareFactor = crossfading ? spareFilter.factor : activeFactor;
        const double noiseSample = noise[i];
        double in1x = 0.0;
        std::array<double, 2> in2x {};
        std::array<double, 4> in4x {};

        ceiling2x.glide (p.cutoffCeilingHz, ceilingSmoothCoef, ceilingRate);
        if (activeFactor == 1 || spareFactor == 1)
        {
            const double mix = (noiseSample * v.noiseGain
                                + v.weightB * (sawB * outB.direct[0] + triB * outB.direct[1] + pulseB * outB.direct[2])
                                + v.weightA * (sawA * outA.direct[0] + triA * outA.direct[1] + pulseA * outA.direct[2]))
                             * 0.57899;
            ceiling1x.glide (v.ceiling1xTarget, ceilingSmoothCoef, sampleRate);
            in1x = ceiling1x.process (mix);
        }
        if (activeFactor >= 2 || spareFactor >= 2)
        {
            std::array<double, 2> stage {};
            for (std::size_t j = 0; j < 2; ++j)
                stage[j] = v.weightA * (sawA * outA.audio2x[0][j] + triA * outA.audio2x[1][j] + pulseA * outA.audio2x[2][j])
                         + v.weightB * (sawB * outB.audio2x[0][j] + triB * outB.audio2x[1][j] + pulseB * outB.audio2x[2][j]);
            // Three light smoothing stages, each the mean of a half-band up-sampling step.
            for (auto& ring : smoothing2x)
            {
                for (auto& x : stage)
                {
                    double first = 0.0, second = 0.0;
                    ring.process (x, first, second);
                    x = 0.5 * (first + second);
                }
            }
            double noise0 = 0.0, noise1 = 0.0;
            noiseUp.process (noiseSample, noise0, noise1);
            in2x[0] = ceiling2x.process ((noise0 * v.noiseGain + stage[0]) * 0.57899);
            in2x[1] = ceiling2x.process ((noise1 * v.noiseGain + stage[1]) * 0.57899);

            if (activeFactor == 4 || spareFactor == 4)
            {
                up4x.process (in2x[0], in4x[0], in4x[1]);
                up4x.process (in2x[1], in4x[2], in4x[3]);
            }
        }

        // 9. Amplifier level, smoothed when "aged" is on.
        const double ampLevel = roundToFloat (ampEnv.level);
        vcaTarget = ampLevel;
        {
            const double d = ampLevel - vcaLevel;
            vcaLevel += d * (std::abs (d) > vcaJump ? vcaFastCoef : vcaSlowCoef);
        }
        const float gain = static_cast<float> ((p.aged ? vcaLevel : ampLevel) * velocity * 0.9 * v.thermalGain);

        // 10. Filter, cross-faded into the spare instance while the revision changes.
        const auto inputsFor = [&] (int factor) -> const double* {
            return factor == 1 ? &in1x : (factor == 2 ? in2x.data() : in4x.data());
        };
        double y = activeFilter.tick (inputsFor (activeFactor), cutoffHz, p.resonance, vcaDrive, gain);
        if (crossfading)
        {
            const double y2 = spareFilter.tick (inputsFor (spareFilter.factor), cutoffHz, p.resonance, vcaDrive, gain);
            y += (y2 - y) * crossfadePos;
            crossfadePos += crossfadeStep;
            if (crossfadePos >= 1.0)
            {
                std::swap (activeFilter, spareFilter);
                crossfading = false;
                applyOscillatorModes();
            }
        }

        // 11. DC blocker, 12. peak follower.
        const double out1 = y - dcX1 + dcCoef * dcY1;
        dcX1 = y;
        dcY1 = out1;
        peak = std::max (peak * peakDecay, std::abs (out1));
        if (peak < 1e-20)
            peak = 0.0;

        out[i] = static_cast<float> (out1);
    }
}
