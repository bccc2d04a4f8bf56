#include "OndrixVoice.h"

#include "Biquad.h"
#include "SyncTables.h"
#include "Xorshift.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace
{
// Mixer: each waveform's weight within its oscillator's sum (saw and triangle
// of oscillator A count 1), and the level of the mix at the filter input.
constexpr double kOscAPulseWeight = 0.7257;
constexpr double kOscBSawWeight = 0.7704;
constexpr double kOscBTriWeight = 0.869;
constexpr double kOscBPulseWeight = 0.5726;
constexpr double kMixToFilter = 0.57899;
// Noise: the mixer's trim on the calibrated source, and the law's level at full knob.
constexpr double kNoiseTrim = 1.1515;
constexpr double kNoiseFullLevel = 0.1704;
constexpr double kNoiseLevelAtTenth = 0.10115794542598988; // -19.9 dB

// Depth of one unit of a modulation bus at each destination.
constexpr double kModFreqSemitones = 32.4;
constexpr double kModWidth = 0.5;
constexpr double kModCutoffOctaves = 6.8;
// Oscillator B modulating its own frequency blends it towards its fundamental
// by this many octaves per octave of depth, at most kMaxBlendOctaves.
constexpr double kSelfModBlendPerOctave = 6.5;
constexpr double kMaxBlendOctaves = 24.0;

// Cutoff law: the cutoff at 0 octaves, the knob's span, keyboard tracking
// (its zero 33 semitones below note 69) and the envelope's span with and
// without the "vxEnv" law.
constexpr double kCutoffBaseHz = 38.02;
constexpr double kCutoffKnobOctaves = 9.862;
constexpr double kKbdTrackingOffset = 33.0;
constexpr double kKbdTrackingScale = 1.3285;
constexpr double kEnvOctaves = 9.749;
constexpr double kVxEnvOctaves = 10.11;

// Amplifier: the gain of a full envelope at full velocity.
constexpr double kAmpGain = 0.9;

// Low-frequency delays of the stages on the oversampled paths, in base-rate
// samples: the oscillators' first decimation stage (31 taps at four times the
// rate), the three smoothing stages (45.75 at twice the rate), the interpolator
// up to four times the rate (15 at twice the rate), and the filter's decimators
// (31 taps at four times and at twice the rate). The base-rate path has none.
constexpr double kOscDecimationDelay = 7.75;
constexpr double kSmoothingDelay = 22.875;
constexpr double kInterpolatorDelay = 7.5;
constexpr double kFilterFirstDecimatorDelay = 7.75;
constexpr double kFilterLastDecimatorDelay = 15.5;

constexpr std::uint32_t nearestWhole (double samples) { return static_cast<std::uint32_t> (samples + 0.5); }

// LFO: the unipolar saw's peak, the triangle's scale, the free-running range.
constexpr double kLfoSawPeak = 1.4407;
constexpr double kLfoTriScale = 0.7243;
constexpr double kLfoLowestHz = 0.04783;
constexpr double kLfoSpan = 588.28; // highest over lowest free-running rate

// Envelopes: the attack aims at kAttackTarget and, rising from 0, crosses 1
// after ln (1.3 / 0.3) time constants; decays and releases take three time
// constants; the decay aims below the sustain level and the release below zero.
constexpr double kAttackTarget = 1.3;
constexpr double kAttackTimeConstants = 1.4663370687934272;
constexpr double kDecayTimeConstants = 3.0;
constexpr double kDecayUndershoot = 0.0238;
constexpr double kReleaseUndershoot = 0.0548;
constexpr double kEnvelopeFloor = 1e-5;

// Warm-up: Boltzmann's constant in eV/K, 0 degrees C in kelvin, the room the
// unit starts in, and the time constants of the thermal rise and cutoff drift.
constexpr double kBoltzmannEv = 8.61733e-05;
constexpr double kZeroCelsius = 273.15;
constexpr double kRoomCelsius = 25.0;
constexpr double kWarmupSeconds = 120.0;
constexpr double kCutoffDriftSeconds = 420.0;

// A change of filter revision cross-fades into the spare filter over this time.
constexpr double kCrossfadeSeconds = 0.025;
// The base-rate path's ceiling low-pass never rises above this.
constexpr double kCeiling1xMaxHz = 12000.0;

inline double roundToFloat (double x) noexcept { return static_cast<double> (static_cast<float> (x)); }

// Bus pick of a modulation destination.
inline double destination (int choice, double wheelBus, double directBus, double wheel) noexcept
{
    switch (choice)
    {
        case ond::destWheel: return wheelBus * wheel;
        case ond::destDirect: return directBus;
        case ond::destBoth: return directBus + wheelBus * wheel;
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
    attackCoef = onePole (attackSec / kAttackTimeConstants, sampleRate);
    decayCoef = onePole (decaySec / kDecayTimeConstants, sampleRate);
    releaseCoef = onePole (releaseSec / kDecayTimeConstants, sampleRate);
}

void OndrixVoice::Envelope::startRelease() noexcept
{
    if (stage == idle)
        return;
    stage = release;
    releaseTarget = -kReleaseUndershoot * level;
}

void OndrixVoice::Envelope::step() noexcept
{
    switch (stage)
    {
        case attack:
            level += (kAttackTarget - level) * attackCoef;
            if (level >= 1.0)
            {
                level = 1.0;
                stage = decay;
            }
            break;

        case decay:
            if (level > sustain)
            {
                level += (sustain - kDecayUndershoot * (1.0 - sustain) - level) * decayCoef;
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
            if (level < kEnvelopeFloor)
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
        ond::designLowpass (*this, fc, designRate, ond::kButterworthTwoQ);
        designedHz = fc;
    }
}

double OndrixVoice::CeilingLowpass::process (double x) noexcept
{
    const double y1 = ond::runBiquad (*this, state[0], state[1], x);
    return ond::runBiquad (*this, state[2], state[3], y1);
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
    const double x = std::clamp (knob, 0.0, 1.0);
    if (x == 0.0)
        return 0.0;
    if (x < 0.1)
        return (x / 0.1) * kNoiseLevelAtTenth * kNoiseFullLevel; // continuous with the table at 0.1
    int seg = 1;
    while (seg < 5 && kX[seg] < x)
        ++seg;
    const double t = (x - kX[seg - 1]) / (kX[seg] - kX[seg - 1]);
    const double db = kDb[seg - 1] + t * (kDb[seg] - kDb[seg - 1]);
    return std::pow (10.0, db / 20.0) * kNoiseFullLevel;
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
std::uint32_t OndrixVoice::amplifierDelay (int factor) const noexcept
{
    // The base-rate path takes the oscillators' direct output; the oversampled
    // paths reach their filter through the stages before it as well.
    constexpr std::uint32_t kTwiceRateStages = nearestWhole (kOscDecimationDelay + kSmoothingDelay);
    constexpr std::uint32_t kFourTimesRateStages = nearestWhole (kOscDecimationDelay + kSmoothingDelay + kInterpolatorDelay);
    return alignmentDelay (factor) + (factor == 1 ? 0u : (factor == 2 ? kTwiceRateStages : kFourTimesRateStages));
}

void OndrixVoice::prepare (double hostRate, SynthPatch* patchRecord, std::uint32_t instanceSeed)
{
    const double sr = hostRate;
    patch = patchRecord;

    ceilingSmoothCoef = 1.0 - std::exp (-1.0 / (0.015 * sr));
    sampleRate = sr;
    dcCoef = std::pow (0.9993, 48000.0 / sr);

    oscA.prepare (sr);
    oscB.prepare (sr);
    oscA.setMode (OndrixOscillator::fourSubSteps);
    oscB.setMode (OndrixOscillator::fourSubSteps);
    oscA.decimate = 0;
    lfo.prepare (sr);
    lfo.setMode (OndrixOscillator::baseRate);

    // The voice starts in the revision its patch asks for: nothing has sounded
    // yet, so there is no filter to fade from.
    takeRevision (patch->rq, patch->eco);

    // The paths' delays to the output: twice the rate has the oscillators'
    // decimation, the smoothing and the filter's last decimator; four times the
    // rate adds its interpolator and the filter's first decimator. Each alignment
    // delay is a whole number of base-rate samples, so that the amplifier gain
    // and the cutoff, which change once per base-rate sample, can be delayed with
    // the sound (amplifierDelay).
    constexpr double kTwiceRatePathDelay = kOscDecimationDelay + kSmoothingDelay + kFilterLastDecimatorDelay;
    constexpr double kFourTimesRateExtraDelay = kInterpolatorDelay + kFilterFirstDecimatorDelay;
    const bool fourTimesPossible = OndrixFilter::factorFor (true, false, sr) == 4;
    align1x.length = static_cast<std::uint32_t> (std::lround (kTwiceRatePathDelay + (fourTimesPossible ? kFourTimesRateExtraDelay : 0.0)));
    align2x.length = fourTimesPossible ? 2u * static_cast<std::uint32_t> (std::lround (kFourTimesRateExtraDelay)) : 0u;

    crossfadeStep = 1.0 / (kCrossfadeSeconds * sr);
    ceilingRate = 2.0 * sr;
    peakDecay = std::exp (-1.0 / (0.001 * sr));
    // The paths to the filter are emptied by putAtRest below.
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
        oscA.setMode (OndrixOscillator::baseRate);
        oscB.setMode (OndrixOscillator::baseRate);
        oscA.decimate = 1;
    }
    else
    {
        oscA.setMode (OndrixOscillator::fourSubSteps);
        oscB.setMode (OndrixOscillator::fourSubSteps);
        oscA.decimate = 0;
    }
}

void OndrixVoice::takeRevision (std::uint8_t rq, std::uint8_t eco) noexcept
{
    preparedRq = rq;
    preparedEco = eco;
    crossfading = false;
    crossfadePos = 0.0;
    for (auto* filter : { &activeFilter, &spareFilter })
    {
        filter->rq = rq;
        filter->eco = eco;
        filter->factor = OndrixFilter::factorFor (rq != 0, eco != 0, sampleRate);
        filter->prepare (filter->factor * sampleRate);
    }
    applyOscillatorModes();
}

void OndrixVoice::followRevision (std::uint8_t rq, std::uint8_t eco) noexcept
{
    // Nothing of the filter in use is heard (silent, or cleared and not yet run):
    // the switches' revision takes over at once, and a fade cut off by the
    // silence ends there, so the next note sounds in its revision from its start.
    if (filtersAtRest || ! isSounding())
    {
        if (crossfading || rq != preparedRq || eco != preparedEco)
            takeRevision (rq, eco);
        return;
    }
    if (rq == preparedRq && eco == preparedEco)
        return;
    preparedRq = rq;
    preparedEco = eco;

    const double rate = sampleRate;
    const int factor = OndrixFilter::factorFor (rq != 0, eco != 0, rate);
    auto& active = activeFilter;
    auto& spare = spareFilter;

    if (crossfading)
    {
        // Back to the revision still sounding: the fade turns round where it is,
        // so the output does not step.
        if (rq == active.rq && eco == active.eco)
        {
            std::swap (active, spare);
            crossfadePos = 1.0 - crossfadePos;
            return;
        }
        // A third revision follows once this fade is over.
        preparedRq = spare.rq;
        preparedEco = spare.eco;
        return;
    }

    // Same factor and same feedback-cap curve ("rq" under "eco"): the flags change in place.
    if (factor == active.factor && OndrixFilter::sameCapCurve (active.rq, active.eco, rq, eco))
    {
        active.rq = rq;
        active.eco = eco;
        return;
    }

    // Any other change goes through the spare filter and a cross-fade, also when the
    // factor stays: storing the flags alone would keep the old feedback-cap curve
    // until the next activation.
    spare.rq = rq;
    spare.eco = eco;
    spare.factor = factor;
    spare.prepare (rate * factor);
    loadFilterTolerances (spare);

    // The spare starts from the sounding filter's state.
    spare.stageOut = active.stageOut;
    spare.out = active.out;
    spare.state = { active.stageOut[0], active.stageOut[1], active.stageOut[2], active.out };

    crossfadePos = 0.0;
    crossfadeStep = 1.0 / (kCrossfadeSeconds * rate);
    crossfading = true;

    if (factor != 1 && oscA.mode == OndrixOscillator::baseRate) // leaving the eco revision
    {
        oscA.setMode (OndrixOscillator::fourSubSteps);
        oscB.setMode (OndrixOscillator::fourSubSteps);
    }

    if (eco)
    {
        oscA.decimate = 1; // the factor-1 filter needs A's base-rate outputs
        if (ceiling1x.smoothedHz <= 0.0)
        {
            ceiling1x.smoothedHz = 0.0;
            ceiling1x.designedHz = 0.0;
            ceiling1x.glide (std::min (patch->cutoffCeilingHz, kCeiling1xMaxHz), ceilingSmoothCoef, rate);
        }
    }
    else if (active.factor == 1)
    {
        oscA.decimate = 1; // the fading eco filter still needs them
    }
}

void OndrixVoice::settleRevision() noexcept
{
    // A cross-fade cut short leaves the old filter in place: record what it was
    // set up for, so that the next segment sees the switches differ and takes
    // their revision (at once, as the voice is at rest).
    preparedRq = activeFilter.rq;
    preparedEco = activeFilter.eco;
    // A fade cut short may have left the oscillators oversampled under the eco filter.
    applyOscillatorModes();
}

void OndrixVoice::putAtRest() noexcept
{
    oscA.reset();
    oscB.reset();
    lfo.reset();
    crossfading = false;
    ampEnv.rest();
    filterEnv.rest();
    hasPitch = false;
    gate = false;
    pitchTarget = 0.0;
    pitchCurrent = 0.0;
    velocity = 1.0;
    driftA = driftB = 0.0;
    // Everything the silent clearing empties, the filters, the amplifier smoother
    // and the paths to the filter among them: the oscillators restart from phase
    // 0, and nothing of the sound before a reset may leak into the next note.
    clearAfterSilence();
}

void OndrixVoice::clearSignalPaths() noexcept
{
    for (auto* osc : { &oscA, &oscB })
    {
        for (auto& channel : osc->fir4to2)
            channel.clear();
        for (auto& channel : osc->fir2to1)
            channel.clear();
    }
    ceiling2x.state.fill (0.0);
    ceiling1x.state.fill (0.0);
    for (auto& ring : smoothing2x)
        ring.clear();
    noiseUp.clear();
    up4x.clear();
    align1x.clear();
    align2x.clear();
    controls.clear();
}

void OndrixVoice::clearAfterSilence() noexcept
{
    filtersAtRest = true;
    activeFilter.reset();
    // A fade cut off by the silence goes on at the next note: from silence too.
    spareFilter.reset();
    peak = 0.0;
    vcaLevel = 0.0;
    vcaTarget = 0.0;
    oscBSum = oscBModFirst = oscBModSecond = 0.0;
    dcX1 = dcY1 = 0.0;
    // The last milliseconds of the old note still wait in the paths to the
    // filter (1.3 ms in the alignment delays alone): the next note starts
    // from empty paths, as after activation. Oscillator phases, the LFO,
    // envelopes, ceiling frequencies and the generators run on.
    clearSignalPaths();
}

//==============================================================================
struct OndrixVoice::CallValues
{
    double thermalGain; // G
    double cutoffDrift; // D, octaves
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
    const double q = ((warmupRise + kRoomCelsius) + kZeroCelsius) * kBoltzmannEv
                     / ((warmupRise * (1.0 - std::exp (-seconds / kWarmupSeconds)) + kRoomCelsius + kZeroCelsius) * kBoltzmannEv);
    v.thermalGain = (1.0 + vintage * (q - 1.0)) * vcaGainTol;
    vcaDrive = std::max (0.01, std::min (2.0, 0.2 * (1.0 + vintage * (q - 1.0))));
    v.cutoffDrift = vintage * (cutoffWarmupOct * std::exp (-seconds / kCutoffDriftSeconds) + cutoffAgeOct);

    // Envelope times.
    const auto attackTime = [] (double k) { return 0.0007135 * std::pow (10.0, 4.419 * k); };
    const auto decayTime = [] (double k) { return std::max (0.0039, 0.0012007 * std::pow (10.0, 4.0018 * k)); };
    const auto releaseTime = [] (double k) { return std::max (0.011, 0.0014354 * std::pow (10.0, 4.4 * k)); };
    {
        const double a = std::clamp (p.ampAttack, 0.0, 1.0);
        const double d = std::clamp (p.ampDecay, 0.0, 1.0);
        const double r = std::clamp (p.ampRelease, 0.0, 1.0);
        ampEnv.setTimes (attackTime (a) * envTimeTol[0], decayTime (d) * envTimeTol[1], releaseTime (r) * envTimeTol[2],
            std::clamp (1.0635 * std::clamp (p.ampSustain, 0.0, 1.0) - 0.0636, 0.0, 1.0));
    }
    {
        const double a = std::clamp (p.filtAttack, 0.0, 1.0);
        const double d = std::clamp (p.filtDecay, 0.0, 1.0);
        const double r = std::clamp (p.filtRelease, 0.0, 1.0);
        filterEnv.setTimes (0.956 * attackTime (a) * envTimeTol[3], 1.224 * decayTime (d) * envTimeTol[4],
            1.115 * releaseTime (r) * envTimeTol[5],
            std::clamp (0.996 * std::clamp (p.filtSustain, 0.0, 1.0) - 0.0013, 0.0, 1.0));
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
        v.lfoHz = p.lfoFreq < 0.0 ? kLfoLowestHz : kLfoLowestHz * std::pow (kLfoSpan, std::min (p.lfoFreq, 1.0));
    }
    v.filEnvShape = std::pow (std::max (p.mmFilEnvAmt, 0.0), 0.9);
    v.lfoShape = std::max (p.mmLfoAmt, 0.0) * std::max (p.mmLfoAmt, 0.0);
    v.pressureFactor = 1.0 + pressure;

    // Oscillator B as modulator of A's frequency: its fundamental at unit amplitude.
    {
        int count = 0;
        double sum = 0.0;
        if (p.oscBSaw)
        {
            ++count;
            sum += OndrixOscillator::kSawFundamental;
        }
        if (p.oscBTri)
        {
            ++count;
            sum += OndrixOscillator::kTriFundamental;
        }
        if (p.oscBPulse)
        {
            ++count;
            sum += OndrixOscillator::kPulseFundamental;
        }
        v.oscBNorm = sum > 1e-9 ? count / sum : std::numbers::pi / 2.0;
    }
    v.oscBModBlendOctaves = p.mmOscBAmt > 0.0 ? kMaxBlendOctaves : 0.0;
    {
        // Oscillator B reaching its own frequency pushes its audio towards the fundamental.
        const bool wheelRoute = p.mmOscBRoute == ond::routeWheel;
        const int dest = p.mmToOscBFreq;
        const bool selfModulated = dest == ond::destBoth || (dest == ond::destWheel && wheelRoute)
                                   || (dest == ond::destDirect && ! wheelRoute);
        const double x = selfModulated
                             ? (wheelRoute ? wheel : 1.0) * p.mmOscBAmt * kModFreqSemitones / 12.0 * kSelfModBlendPerOctave
                             : 0.0;
        v.oscBBlendOctaves = std::clamp (x, 0.0, kMaxBlendOctaves);
    }

    v.weightA = p.mixOscA * mixLevelTol[0];
    v.weightB = p.mixOscB * mixLevelTol[1];
    v.noiseGain = noiseLevel (p.mixNoise) * kNoiseTrim * mixLevelTol[2];
    v.ceiling1xTarget = std::min (p.cutoffCeilingHz, kCeiling1xMaxHz);
    return v;
}

//==============================================================================
void OndrixVoice::processBlock (float* out, int n, const float* noise) noexcept
{
    const SynthPatch& p = *patch;
    const CallValues v = computeCallValues (n);
    filtersAtRest = false;

    // Mixer weights of each waveform; a waveform switched off contributes nothing.
    const double sawA = p.oscASaw ? 1.0 : 0.0, triA = p.oscATri ? 1.0 : 0.0, pulseA = p.oscAPulse ? kOscAPulseWeight : 0.0;
    const double sawB = p.oscBSaw ? kOscBSawWeight : 0.0, triB = p.oscBTri ? kOscBTriWeight : 0.0,
                 pulseB = p.oscBPulse ? kOscBPulseWeight : 0.0;
    const double semitonesA = [&] {
        const double s = p.sync ? p.oscAFreq : std::round (p.oscAFreq);
        return (s + 24.0) * (p.sync && p.syncWide ? 4.0 / 3.0 : 1.0) - 24.0;
    }();
    const bool vxEnv = p.vxEnv != 0;
    const double envAmount = vxEnv ? 2.0 * p.filtEnvAmt - 1.0 : p.filtEnvAmt;
    const double envScale = vxEnv ? kVxEnvOctaves : kEnvOctaves;
    const double cutoffKnob = std::clamp (p.cutoff, 0.0, 1.0);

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
        const auto lfoOut = lfo.process ({ .freqHz = v.lfoHz });
        const double lfoValue = (p.lfoSaw ? (lfoOut.audio[OndrixOscillator::kSaw] * 0.5 + 0.5) * kLfoSawPeak : 0.0)
                                + (p.lfoTri ? lfoOut.audio[OndrixOscillator::kTri] * kLfoTriScale : 0.0)
                                + (p.lfoPulse ? lfoOut.audio[OndrixOscillator::kPulse] * 0.5 + 0.5 : 0.0);
        const double filterEnvLevel = roundToFloat (filterEnv.level);
        // The buses sum their sources in a fixed order: filter envelope, oscillator B, LFO.
        // A's frequency hears B's fundamental instead of its full waveform, at twice the rate.
        struct Buses
        {
            double wheel = 0.0, direct = 0.0;
            void add (int route, double x) noexcept { (route == ond::routeWheel ? wheel : direct) += x; }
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
        const double mA = kModFreqSemitones * destination (p.mmToOscAFreq, first.wheel, first.direct, wheel);
        const double mA2 = kModFreqSemitones * destination (p.mmToOscAFreq, second.wheel, second.direct, wheel);
        const double wA = kModWidth * destination (p.mmToOscAPw, busW, busD, wheel);
        const double mB = kModFreqSemitones * destination (p.mmToOscBFreq, busW, busD, wheel);
        const double wB = kModWidth * destination (p.mmToOscBPw, busW, busD, wheel);
        const double mF = kModCutoffOctaves * destination (p.mmToFilter, busW, busD, wheel);

        // 5. Oscillator B.
        const double pitchB = (p.oscBKbd ? pitchCurrent : 0.0) + bend + p.masterTune + p.oscBFreq + v.fineB
                              - std::abs (driftB * v.driftDepth);
        const double freqB = 440.0 * std::exp2 (v.pitchScaleB * (pitchB + mB) / 12.0) * (p.oscBLo ? 0.0078125 : 1.0);
        oscB.sawOn = p.oscBSaw;
        oscB.triOn = p.oscBTri;
        oscB.pulseOn = p.oscBPulse;
        oscB.blendOctaves = v.oscBBlendOctaves;
        oscB.modBlendOctaves = v.oscBModBlendOctaves;
        const auto outB = oscB.process ({ .freqHz = freqB, .pulseWidth = p.oscBPW + v.pwOffsetB + wB });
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
        const double freqAEnd = mA2 != mA ? 440.0 * std::exp2 (v.pitchScaleA * (pitchA - mA + mA2) / 12.0)
                                          : OndrixOscillator::Inputs::kNoEnd;
        oscA.sawOn = p.oscASaw;
        oscA.triOn = p.oscATri;
        oscA.pulseOn = p.oscAPulse;
        const bool sync = p.sync != 0;
        const auto outA = oscA.process ({ .freqHz = freqA,
            .pulseWidth = p.oscAPW + v.pwOffsetA + wA,
            .syncIn = sync && oscB.wrapped != 0,
            .syncPos = oscB.wrapPos,
            .blendRefHz = sync ? freqB : 0.0,
            .freqHzEnd = freqAEnd });

        // 7. Cutoff law.
        const double octaves = mF + (pitchCurrent + kKbdTrackingOffset) * p.filtKbdAmount * kKbdTrackingScale / 12.0
                               + kCutoffKnobOctaves * cutoffKnob + v.cutoffDrift
                               + envAmount * v.pressureFactor * envScale * filterEnvLevel;
        const double cutoffHz = kCutoffBaseHz * std::exp2 (octaves);

        // 8. Mixer at the rates the filters in use need.
        const int activeFactor = activeFilter.factor;
        const int spareFactor = crossfading ? spareFilter.factor : activeFactor;
        const double noiseSample = noise[i];
        double in1x = 0.0;
        std::array<double, 2> in2x {};
        std::array<double, 2> in2xAligned {};
        std::array<double, 4> in4x {};

        ceiling2x.glide (p.cutoffCeilingHz, ceilingSmoothCoef, ceilingRate);
        if (activeFactor == 1 || spareFactor == 1)
        {
            const double mix = (noiseSample * v.noiseGain
                                   + v.weightB * (sawB * outB.direct[0] + triB * outB.direct[1] + pulseB * outB.direct[2])
                                   + v.weightA * (sawA * outA.direct[0] + triA * outA.direct[1] + pulseA * outA.direct[2]))
                               * kMixToFilter;
            ceiling1x.glide (v.ceiling1xTarget, ceilingSmoothCoef, sampleRate);
            in1x = align1x.process (ceiling1x.process (mix));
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
                    double early = 0.0, late = 0.0;
                    ring.process (x, early, late);
                    x = 0.5 * (early + late);
                }
            }
            double noise0 = 0.0, noise1 = 0.0;
            noiseUp.process (noiseSample, noise0, noise1);
            in2x[0] = ceiling2x.process ((noise0 * v.noiseGain + stage[0]) * kMixToFilter);
            in2x[1] = ceiling2x.process ((noise1 * v.noiseGain + stage[1]) * kMixToFilter);

            in2xAligned = { align2x.process (in2x[0]), align2x.process (in2x[1]) };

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
        const float gain = static_cast<float> ((p.aged ? vcaLevel : ampLevel) * velocity * kAmpGain * v.thermalGain);
        controls.push (cutoffHz, gain);

        // 10. Filter, cross-faded into the spare instance while the revision changes;
        // each instance gets the gain and cutoff that belong to the sound it hears.
        const auto inputsFor = [&] (int factor) -> const double* {
            return factor == 1 ? &in1x : (factor == 2 ? in2xAligned.data() : in4x.data());
        };
        const auto tickFilter = [&] (OndrixFilter& filter) {
            const auto& c = controls.before (amplifierDelay (filter.factor));
            return filter.tick (inputsFor (filter.factor), c.cutoffHz, p.resonance, vcaDrive, c.gain);
        };
        double y = tickFilter (activeFilter);
        if (crossfading)
        {
            const double y2 = tickFilter (spareFilter);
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
