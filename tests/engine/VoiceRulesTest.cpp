// Rules of the voice read from what it plays: the DC blocker's corner at every
// rate, how long a released voice plays on, the pulse-width offsets only with
// vintage behaviour, where a revision fade starts, the oscillators' first
// decimation stage when the eco revision is left, and a reset that leaves the
// engine as a fresh one.

#include "EngineTestSupport.h"
#include "SignalMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using rig::kRate;
using rig::kSeed;
using rig::samples;

// Half the power, in dB.
constexpr double kHalfPowerDb = -3.0102999566398120;

std::vector<float> tail (const std::vector<float>& x, double fromSeconds, double rate)
{
    return { x.begin() + samples (fromSeconds, rate), x.end() };
}

//==============================================================================
// DC blocker

// Level of oscillator B's triangle alone on the given key, in its low range
// (seven octaves down) or not, read from the voice's output once it has settled.
double triangleLevel (double rate, int key, bool low)
{
    auto v = rig::neutralVoice (rate);
    auto& p = v.patch();
    p.eco = 1;
    p.rq = 0;
    v.prepare (rate);
    p.oscBTri = 1;
    p.mixOscB = 0.3;
    p.oscBKbd = 1;
    p.oscBLo = low ? 1 : 0;
    v.noteOn (key);
    const double hz = 440.0 * std::exp2 ((key - 69) / 12.0) / (low ? 128.0 : 1.0);
    const auto x = v.render (samples (low ? 3.0 : 0.5, rate));
    return measure::toneAmplitude (tail (x, low ? 1.0 : 0.1, rate), hz, rate);
}

// The frequency where the voice's output has fallen 3.01 dB (half the power)
// below its level far above the low end: the triangle in its low range a whole
// tone at a time from a few hertz up, against the same triangle at 440 Hz, the
// crossing interpolated in octaves between the two keys around it.
double lowCornerHz (double rate)
{
    const double reference = triangleLevel (rate, 69, false);
    double belowHz = 0.0, belowDb = 0.0;
    for (int key = 64; key <= 108; key += 2)
    {
        const double hz = 440.0 * std::exp2 ((key - 69) / 12.0) / 128.0;
        const double db = measure::toDb (triangleLevel (rate, key, true) / reference);
        if (db >= kHalfPowerDb)
        {
            if (belowHz <= 0.0)
                return std::nan (""); // already above the corner on the first key
            const double share = (kHalfPowerDb - belowDb) / (db - belowDb);
            return belowHz * std::exp2 (share * std::log2 (hz / belowHz));
        }
        belowHz = hz;
        belowDb = db;
    }
    return std::nan ("");
}

// The blocker takes out an offset without touching the audible band, and does
// so alike at every rate: its -3 dB corner lies between 2 and 10 Hz (20 Hz passes
// within 1 dB; an offset is gone within a tenth of a second) and is the same at
// 44.1, 48 and 96 kHz to 2 %. Measured: 5.35 Hz at each; with the 48 kHz pole
// at every rate, 4.9 Hz at 44.1 kHz and 10.7 Hz at 96 kHz.
TEST (VoiceDcBlocker, CornerStaysAtItsFrequencyAtEveryRate)
{
    const double at48 = lowCornerHz (48000.0);
    ASSERT_FALSE (std::isnan (at48));
    EXPECT_GT (at48, 2.0);
    EXPECT_LT (at48, 10.0);
    for (const double rate : { 44100.0, 96000.0 })
        EXPECT_NEAR (lowCornerHz (rate), at48, 0.02 * at48) << rate << " Hz";
}

//==============================================================================
// Silence after a release

struct TailCase
{
    double rate;
    bool eco;
    bool aged; // the amplifier's smoother lets the sound out after the envelope is idle
};

void PrintTo (const TailCase& c, std::ostream* os)
{
    *os << (c.eco ? "eco" : "rq") << " at " << c.rate << " Hz" << (c.aged ? ", aged" : "");
}

class VoiceTail : public ::testing::TestWithParam<TailCase>
{
};

// A released voice plays on after its amplifier envelope has gone idle while its
// output can still be heard, and stops rendering soon after it cannot: it falls
// silent only once its output has stayed below -90 dBFS for a millisecond, and
// within 10 ms of the output falling below -90 dBFS for good. Measured: 8.5 ms
// after it with the "aged" smoother's slow tail, 5.2 ms after the plain
// release's steep one; with a 10 ms decay of the voice's peak hold the two were
// 11.7 and 90 ms, and a voice that stops with its envelope cut the smoother's
// tail off above -20 dBFS.
TEST_P (VoiceTail, SilenceFollowsTheOutputFallingBelowMinus90Db)
{
    const auto c = GetParam();
    auto v = rig::oscAVoice (rig::Wave::triangle, 0.5, c.rate);
    auto& p = v.patch();
    p.eco = c.eco ? 1 : 0;
    p.rq = 1;
    v.prepare (c.rate);
    p.aged = c.aged ? 1 : 0;
    v.noteOn (84);
    v.render (samples (0.2, c.rate));
    v.noteOff();

    std::vector<float> out;
    int idleAt = -1, silentAt = -1;
    while (silentAt < 0 && static_cast<int> (out.size()) < samples (1.5, c.rate))
    {
        if (! v.voice().isSounding())
            silentAt = static_cast<int> (out.size());
        out.push_back (v.render (1)[0]);
        if (idleAt < 0 && v.voice().ampEnv.stage == OndrixVoice::Envelope::idle)
            idleAt = static_cast<int> (out.size());
    }
    ASSERT_GT (idleAt, 0);
    ASSERT_GT (silentAt, 0) << "still rendering after 1.5 s";
    if (c.aged)
    {
        ASSERT_GT (silentAt, idleAt + samples (0.02, c.rate)); // the smoother's tail lasts
    }

    constexpr double kInaudible = 3.1622776601683795e-5; // -90 dBFS
    const int lastMs = samples (0.001, c.rate);
    const std::vector<float> beforeSilence (out.begin() + silentAt - lastMs, out.begin() + silentAt);
    EXPECT_LT (measure::peak (beforeSilence), kInaudible) << "cut at frame " << silentAt;
    int quietFrom = 0;
    for (int i = 0; i < silentAt; ++i)
        if (std::abs (out[static_cast<std::size_t> (i)]) >= kInaudible)
            quietFrom = i + 1;
    EXPECT_LE (silentAt - quietFrom, samples (0.01, c.rate)) << "quiet from frame " << quietFrom;
}

INSTANTIATE_TEST_SUITE_P (Voice, VoiceTail,
    ::testing::Values (TailCase { 48000.0, false, true }, TailCase { 48000.0, true, true }, TailCase { 96000.0, true, true },
        TailCase { 48000.0, false, false }, TailCase { 96000.0, true, false }),
    [] (const auto& paramInfo) {
        return std::string (paramInfo.param.eco ? "Eco" : "Rq") + std::to_string (static_cast<int> (paramInfo.param.rate))
               + (paramInfo.param.aged ? "Aged" : "");
    });

//==============================================================================
// Pulse-width offsets

// Offset of a pulse's width from one half, read from its second-to-first
// harmonic ratio |cos (pi w)|.
double widthOffset (const std::vector<float>& x, double f0, double rate)
{
    const auto windowed = measure::blackmanHarris (x);
    const double ratio = measure::goertzelAmplitude (windowed, 2.0 * f0, rate) / measure::goertzelAmplitude (windowed, f0, rate);
    return std::asin (ratio) / measure::kPi;
}

// Each oscillator's drawn pulse-width offset plays only with vintage behaviour
// on: at vintage 0 a square is a square. A unit whose offsets are about 0.01.
constexpr std::uint32_t kOffsetSeed = 9;
TEST (VoicePulseWidth, DrawnOffsetPlaysOnlyWithVintage)
{
    for (const bool oscA : { true, false })
        for (const double vintage : { 0.0, 0.5 })
        {
            SCOPED_TRACE (testing::Message() << (oscA ? "A" : "B") << ", vintage " << vintage);
            auto v = rig::neutralVoice (kRate, kOffsetSeed);
            auto& p = v.patch();
            p.vintageAmount = vintage;
            (oscA ? p.oscAPulse : p.oscBPulse) = 1;
            (oscA ? p.mixOscA : p.mixOscB) = 0.1;
            p.oscAPW = p.oscBPW = 0.5;
            const double drawn = v.voice().pwOffset[oscA ? 0 : 1];
            ASSERT_GT (std::abs (drawn), 0.005);
            v.noteOn (57);
            const double f0 = rig::pitchHz (-12.0, v.voice().pitchScaleCents[oscA ? 0 : 1]);
            const double offset = widthOffset (tail (v.render (samples (0.5)), 0.1, kRate), f0, kRate);
            EXPECT_NEAR (offset, vintage > 0.0 ? std::abs (drawn) : 0.0, 0.0005);
        }
}

//==============================================================================
// Revision fades

// A fade into the spare filter starts with the sounding filter alone: the first
// sample after the switch is exactly the one without a switch, the next one
// already differs.
TEST (VoiceRevisionFade, FirstSampleIsTheSoundingFilterAlone)
{
    for (const bool toEco : { false, true })
    {
        SCOPED_TRACE (toEco ? "rq to eco" : "rq to standard");
        rig::Voice kept (kRate, kSeed), switched (kRate, kSeed);
        for (auto* v : { &kept, &switched })
        {
            auto& p = v->patch();
            rig::neutral (p);
            p.oscASaw = 1;
            p.mixOscA = 0.8;
            p.cutoff = 0.7;
            v->noteOn (57);
            v->render (4000);
        }
        auto& p = switched.patch();
        (toEco ? p.eco : p.rq) = toEco ? 1 : 0;
        switched.synth->updateFilterMode();
        ASSERT_TRUE (switched.voice().crossfading);
        const auto a = kept.render (2), b = switched.render (2);
        EXPECT_EQ (a[0], b[0]);
        EXPECT_NE (a[1], b[1]);
    }
}

//==============================================================================
// Leaving the eco revision

// The newest twice-rate values oscillator A has handed to the mixer's
// smoothing stages, in time order.
std::vector<double> newestTwiceRateMix (const OndrixVoice& voice, int count)
{
    const auto& ring = voice.smoothing2x[0];
    std::vector<double> values;
    for (int age = count - 1; age >= 0; --age)
        values.push_back (ring.ring[static_cast<std::size_t> ((ring.pos + age) & 31)]);
    return values;
}

// A note plays oversampled, then under the eco filter, then leaves it again: the
// oscillators' first decimation stage starts empty, so what they hand the
// oversampled path builds up from silence instead of replaying the waveform
// they ran before eco was switched on.
TEST (VoiceLeavingEco, FirstDecimationStageStartsEmpty)
{
    auto v = rig::oscAVoice (rig::Wave::saw, 1.0);
    auto& p = v.patch();
    v.noteOn (84);
    v.render (samples (0.1));
    const auto before = newestTwiceRateMix (v.voice(), 32);
    double loudest = 0.0;
    for (const double x : before)
        loudest = std::max (loudest, std::abs (x));
    ASSERT_GT (loudest, 0.3);

    p.eco = 1;
    v.synth->updateFilterMode();
    v.render (samples (0.1));
    ASSERT_FALSE (v.voice().crossfading);
    ASSERT_EQ (v.voice().oscA.mode, OndrixOscillator::baseRate);

    p.eco = 0;
    v.synth->updateFilterMode();
    v.render (2);
    double largest = 0.0;
    for (const double x : newestTwiceRateMix (v.voice(), 4))
        largest = std::max (largest, std::abs (x));
    EXPECT_LT (largest, 0.01); // measured 0.0002; the waveform from before eco gives 0.31
}

//==============================================================================
// Reset

struct ResetCase
{
    const char* revision;
    std::uint8_t rq, eco;
    double vintage;
};

void PrintTo (const ResetCase& c, std::ostream* os) { *os << c.revision << ", vintage " << c.vintage; }

class VoiceReset : public ::testing::TestWithParam<ResetCase>
{
};

// Renders through the engine's own segment path: revision, arpeggiator, voice
// and output low-pass.
std::vector<float> playSegments (OndrixSynth& synth, int n)
{
    constexpr int kSegment = 256;
    std::vector<float> out (static_cast<std::size_t> (n));
    for (int pos = 0; pos < n; pos += kSegment)
        synth.renderSegment (out.data() + pos, std::min (kSegment, n - pos));
    return out;
}

// A reset in the middle of a note leaves the engine as a fresh one: the next
// note is a fresh engine's note, bit for bit, once the generators that run on by
// design (noise, pitch drift, the filters' dither, the warm-up clock) are handed
// over. With vintage behaviour, so the drift and warm-up take part.
TEST_P (VoiceReset, ThenPlayEqualsAFreshEngine)
{
    const auto c = GetParam();
    rig::Voice used (kRate, kSeed), fresh (kRate, kSeed);
    for (auto* v : { &used, &fresh })
    {
        auto& p = v->patch();
        p.rq = c.rq;
        p.eco = c.eco;
        p.vintageAmount = c.vintage;
        p.cutoffCeilingHz = ond::cutoffCeilingFor (c.vintage);
        rig::busyMemory (p);
        p.mixOscA = 0.8;
        p.mixNoise = 0.3;
        p.cutoff = 0.45;
        p.filtEnvAmt = 0.4;
        p.sync = 1;
        p.glide = 0.3;
        v->prepare (kRate);
    }
    used.synth->noteOn (50, 1.0);
    playSegments (*used.synth, samples (0.3));
    used.synth->noteOn (57, 0.7);
    playSegments (*used.synth, samples (0.2));
    used.synth->reset();

    auto& from = *used.synth;
    auto& to = *fresh.synth;
    rig::handOverGenerators (from, to);

    for (auto* s : { &from, &to })
        s->noteOn (62, 0.8);
    const auto a = playSegments (from, samples (0.3));
    const auto b = playSegments (to, samples (0.3));
    ASSERT_GT (measure::rms (b), 0.01);
    EXPECT_EQ (a, b);
}

INSTANTIATE_TEST_SUITE_P (Voice, VoiceReset,
    ::testing::Values (ResetCase { "Rq", 1, 0, 0.0 }, ResetCase { "Standard", 0, 0, 0.0 }, ResetCase { "Eco", 0, 1, 0.0 },
        ResetCase { "Rq", 1, 0, 1.0 }, ResetCase { "Standard", 0, 0, 1.0 }, ResetCase { "Eco", 0, 1, 1.0 }),
    [] (const auto& paramInfo) {
        return std::string (paramInfo.param.revision) + (paramInfo.param.vintage > 0.0 ? "Vintage" : "");
    });
} // namespace
