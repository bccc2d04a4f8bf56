/*
 * Drives the single voice from key events, either directly with lowest-note priority and legato or
 * through an arpeggiator that retriggers it on a sample-counted clock. Key events only edit
 * `heldNotes` and flags; the work happens in `renderSegment`, which first follows the filter and
 * arpeggiator switches and then renders. In arpeggiator mode, `arpDirty` defers rebuilding the
 * sequence and `arpStartPending` defers the first step to the next render, so both happen at a
 * segment boundary. Every rendered segment then passes through the output low-pass.
 */
#include "OndrixSynth.h"

#include "SyncTables.h"

#include <algorithm>
#include <array>
#include <cmath>

OndrixSynth::OndrixSynth()
{
    heldNotes.reserve (kMaxHeldNotes);
    arpSequence.reserve (kMaxArpLength);
}

void OndrixSynth::prepare (double hostRate, int maxBlockSize)
{
    sampleRate = hostRate;
    voice.prepare (hostRate, &patch, toleranceSeed);
    noise.prepare (hostRate);
    outputLowpass.design (hostRate);
    // Sized to at least one float so that `data()` is never null; each segment's noise must fit
    // here, so n must not exceed maxBlockSize.
    noiseScratch.assign (static_cast<std::size_t> (std::max (maxBlockSize, 1)), 0.0f);
    heldNotes.clear();
}

void OndrixSynth::reset() noexcept
{
    voice.putAtRest();
    voice.settleRevision();
    noise.clearFilters();
    outputLowpass.clear();
    heldNotes.clear();
    lastVelocity = 1.0;
    arpSequence.clear();
    arpIndex = -1;
    restartArpClock (0.0);
    arpDirty = true;
    arpWasOn = false;
    arpStartPending = false;
    // Cleared so that the next silent render runs `clearAfterSilence` once more.
    silentResetDone = false;
}

void OndrixSynth::renderSegment (float* out, int n) noexcept
{
    float* const scratch = noiseScratch.data();
    updateFilterMode();
    updateArpMode();
    // `updateArpMode` has already run, so an arpeggiator switched off this segment has released
    // the voice before it renders directly.
    if (patch.arpOn)
    {
        renderArpeggiated (out, n, scratch);
    }
    else
    {
        updateVoiceInputs();
        renderVoice (out, n, scratch);
    }
    outputLowpass.process (out, n);
}

void OndrixSynth::renderVoice (float* out, int n, float* scratch) noexcept
{
    if (n <= 0)
        return;

    if (! isPrepared() || ! voice.isSounding())
    {
        std::fill (out, out + n, 0.0f);
        // The first silent render clears what could otherwise ring into the next note;
        // the generators, envelopes and warm-up clock stand still.
        if (isPrepared() && ! silentResetDone)
        {
            voice.clearAfterSilence();
            silentResetDone = true;
        }
        return;
    }

    // Re-armed by any sounding segment, so each silence after sound gets exactly one clear.
    silentResetDone = false;
    noise.fill (scratch, n);
    voice.processBlock (out, n, scratch);
}

void OndrixSynth::startNote (int note) noexcept
{
    // Pitch is in semitones relative to note 69; for example, note 60 gives -9.
    voice.pitchTarget = note - 69.0;
    // Jumps straight to the target when auto glide is set, when no pitch was ever set, or when
    // glide is effectively zero; otherwise `pitchCurrent` is left to move towards the target.
    if (patch.glideAuto || ! voice.hasPitch || patch.glide <= 0.0001)
        voice.pitchCurrent = voice.pitchTarget;
    voice.hasPitch = true;
    voice.gate = true;
    // `lastVelocity` is the velocity of the most recent key press. Arpeggiated steps therefore
    // reuse it.
    voice.velocity = std::clamp (lastVelocity, 0.0, 1.0);
    voice.ampEnv.start();
    voice.filterEnv.start();
}

void OndrixSynth::legatoTo (int note) noexcept
{
    // Only the target moves; gate and envelopes keep running, which is what makes the change
    // legato.
    voice.pitchTarget = note - 69.0;
    if (! voice.hasPitch)
    {
        voice.pitchCurrent = voice.pitchTarget;
        voice.hasPitch = true;
    }
}

void OndrixSynth::releaseVoice() noexcept
{
    voice.gate = false;
    voice.ampEnv.startRelease();
    voice.filterEnv.startRelease();
}

void OndrixSynth::setPitchBend (int value) noexcept
{
    // 0.0001220703125 is 1/8192. For example, 16383 gives (8191/8192)·2 ≈ +1.9998 semitones, and 0
    // gives exactly -2.
    pitchBend = (value - 8192) * 0.0001220703125 * 2.0;
}

void OndrixSynth::updateVoiceInputs() noexcept
{
    voice.bend = pitchBend;
    voice.wheel = std::clamp (modWheel, 0.0, 1.0);
    voice.pressure = std::clamp (aftertouch, 0.0, 1.0);
}

//==============================================================================
int OndrixSynth::lowestHeldNote() const noexcept
{
    // Callers must hold at least one key; on an empty list `min_element` returns `end()`.
    return *std::min_element (heldNotes.begin(), heldNotes.end());
}

void OndrixSynth::noteOn (int note, double velocity) noexcept
{
    if (note < 0 || note >= kMaxHeldNotes)
        return;

    const bool wasEmpty = heldNotes.empty();
    // Removing before the push keeps each key once and moves a repeated press to the back of the
    // press order.
    heldNotes.erase (std::remove (heldNotes.begin(), heldNotes.end(), note), heldNotes.end());
    heldNotes.push_back (note);
    lastVelocity = velocity;

    if (patch.arpOn)
    {
        arpDirty = true;
        // Only the first key of a phrase restarts the arpeggio; further keys join the running
        // sequence at its next rebuild.
        if (wasEmpty)
            arpStartPending = true;
        return;
    }

    // Keys can still be held while the voice is released (the arpeggiator was
    // switched off under them): a press then starts a note rather than gliding silently.
    if (wasEmpty || ! voice.gate)
    {
        startNote (lowestHeldNote());
        return;
    }

    legatoTo (lowestHeldNote());
    // Only reached when the gate is already open, so no envelope is restarted.
    voice.gate = true;
}

void OndrixSynth::noteOff (int note) noexcept
{
    heldNotes.erase (std::remove (heldNotes.begin(), heldNotes.end(), note), heldNotes.end());

    if (patch.arpOn)
    {
        arpDirty = true;
        if (heldNotes.empty())
        {
            releaseVoice();
            arpIndex = -1;
        }
        return;
    }

    if (heldNotes.empty())
        releaseVoice();
    else
        legatoTo (lowestHeldNote());
}

void OndrixSynth::allNotesOff() noexcept
{
    heldNotes.clear();
    releaseVoice();
    arpIndex = -1;
    arpDirty = true;
}

//==============================================================================
void OndrixSynth::rebuildArpSequence() noexcept
{
    arpDirty = false;
    // The note now sounding is remembered so that a rebuild continues from its position instead of
    // restarting the phrase.
    const bool hadNote = arpIndex >= 0 && arpIndex < static_cast<int> (arpSequence.size());
    const int soundingNote = hadNote ? arpSequence[static_cast<std::size_t> (arpIndex)] : 0;

    arpSequence.clear();
    if (heldNotes.empty())
    {
        arpIndex = -1;
        return;
    }

    // Sorted and unique without a temporary list: held keys are 0..127.
    std::array<bool, kMaxHeldNotes> held {};
    for (const int note : heldNotes)
        held[static_cast<std::size_t> (note)] = true;

    // Each octave repeats the sorted keys 12 semitones higher. For example, held {64, 60} with 2
    // octaves gives 60, 64, 72, 76.
    const int octaves = std::clamp (patch.arpOctaves, 1, 3);
    for (int k = 0; k < octaves; ++k)
        for (int note = 0; note < kMaxHeldNotes; ++note)
            if (held[static_cast<std::size_t> (note)])
                arpSequence.push_back (note + 12 * k);

    const int runLength = static_cast<int> (arpSequence.size());
    // Continuing that example, up-down appends 72, 64 to give 60 64 72 76 72 64. A run of one or
    // two notes stays a plain upward run.
    if (patch.arpDirection == ond::arpUpDown && runLength >= 3)
    {
        for (int i = runLength - 2; i >= 1; --i) // turn around without repeating either end
            arpSequence.push_back (arpSequence[static_cast<std::size_t> (i)]);
    }
    else if (patch.arpDirection == ond::arpDown)
    {
        std::reverse (arpSequence.begin(), arpSequence.end());
    }

    arpIndex = -1;
    if (hadNote)
    {
        // Finds the first match, so in up-down order a note played on the way down resumes from
        // its position on the way up.
        const auto found = std::find (arpSequence.begin(), arpSequence.end(), soundingNote);
        if (found != arpSequence.end())
            arpIndex = static_cast<int> (found - arpSequence.begin());
    }
}

void OndrixSynth::arpStep() noexcept
{
    if (arpSequence.empty())
    {
        arpIndex = -1;
        return;
    }
    // Starting from -1, the first step plays entry 0.
    arpIndex = (arpIndex + 1) % static_cast<int> (arpSequence.size());
    startNote (arpSequence[static_cast<std::size_t> (arpIndex)]);
}

void OndrixSynth::updateArpMode() noexcept
{
    const bool on = patch.arpOn != 0;
    if (on != arpWasOn)
    {
        arpWasOn = on;
        if (! on)
        {
            releaseVoice();
            arpIndex = -1;
        }
        else
        {
            // The clock restarts at phase 0, so the first step's length is measured from the start
            // of arpeggiation.
            restartArpClock (0.0);
            arpDirty = true;
            if (! heldNotes.empty())
                arpStartPending = true;
        }
    }
    if (patch.arpDirection != lastArpDirection || patch.arpOctaves != lastArpOctaves)
    {
        lastArpDirection = patch.arpDirection;
        lastArpOctaves = patch.arpOctaves;
        arpDirty = true;
    }
}

void OndrixSynth::renderArpeggiated (float* out, int n, float* scratch) noexcept
{
    // A new phrase starts on the segment's first sample: the key's own sample.
    if (arpStartPending)
    {
        arpStartPending = false;
        if (! heldNotes.empty())
        {
            arpIndex = -1;
            if (arpDirty)
                rebuildArpSequence();
            arpStep();
            restartArpClock (0.0);
        }
    }

    updateVoiceInputs();

    if (heldNotes.empty())
    {
        renderVoice (out, n, scratch); // the clock stands still
        return;
    }

    // At most one step per sample, whatever the tempo. A new rate carries the phase over.
    const double increment = std::min (ondsync::stepsPerSecond (patch.arpClockDiv, patch.hostBpm) / sampleRate, 1.0);
    if (increment != arpIncrement)
    {
        arpIncrement = increment;
        restartArpClock (arpPhase);
    }
    // A step whose exact length is a whole number of samples must not slip by one
    // through rounding: the phase counts as complete within 1e-9.
    constexpr double kComplete = 1.0 - 1e-9;
    const auto phaseAfter = [&] (std::int64_t samples) { return arpStepStartPhase + static_cast<double> (samples) * increment; };
    const auto samplesToComplete = [&] {
        // The estimate is then corrected in both directions against the exact products. For
        // example, with an increment of 1/3, 3 × (1/3) may round to just under 1 yet still reaches
        // kComplete, so the step lasts 3 samples and not 4.
        auto k = std::max<std::int64_t> (1, static_cast<std::int64_t> (std::ceil ((kComplete - arpStepStartPhase) / increment)));
        while (k > 1 && phaseAfter (k - 1) >= kComplete)
            --k;
        while (phaseAfter (k) < kComplete)
            ++k;
        return k;
    };
    std::int64_t stepLength = samplesToComplete();

    for (int p = 0; p < n;)
    {
        if (arpDirty)
            rebuildArpSequence();
        if (arpSequence.empty())
        {
            renderVoice (out + p, n - p, scratch + p);
            return;
        }

        // Kept at least 1 so that every pass renders and the loop always advances.
        const auto left = std::max<std::int64_t> (1, stepLength - arpStepSamples);
        // The segment is cut at the step boundary, so the next note starts on its exact sample.
        const int m = static_cast<int> (std::min<std::int64_t> (left, n - p));
        renderVoice (out + p, m, scratch + p);

        arpStepSamples += m;
        arpPhase = phaseAfter (arpStepSamples);
        if (arpStepSamples >= stepLength)
        {
            // The leftover fraction keeps the average step length exact.
            restartArpClock (std::max (0.0, arpPhase - 1.0));
            stepLength = samplesToComplete();
            if (arpDirty)
                rebuildArpSequence();
            arpStep();
        }
        p += m;
    }
}

//==============================================================================
void OndrixSynth::updateFilterMode() noexcept
{
    voice.followRevision (patch.rq, patch.eco);
}

void OndrixSynth::restartArpClock (double phase) noexcept
{
    // Keeps only the fractional part: 1.3 becomes 0.3 and -0.2 becomes 0.8.
    arpPhase = phase - std::floor (phase);
    arpStepStartPhase = arpPhase;
    arpStepSamples = 0;
}
