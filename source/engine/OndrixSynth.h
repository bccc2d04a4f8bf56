#pragma once

#include "NoiseSource.h"
#include "OndrixVoice.h"
#include "OutputLowpass.h"
#include "SynthPatch.h"

#include <cstdint>
#include <vector>

// The voice container: the patch record the processor fills each block, the voice,
// its noise source and the note state. Everything here runs on the audio thread
// except prepare(), which runs on activation while no block is being processed.
class OndrixSynth
{
public:
    OndrixSynth();
    OndrixSynth (const OndrixSynth&) = delete;
    OndrixSynth& operator= (const OndrixSynth&) = delete;

    // Activation: the one place the voice is prepared for a rate and block size.
    // Allocates; message thread only.
    void prepare (double hostRate, int maxBlockSize);

    // Silences every signal path without changing tuning, tolerances or parameters.
    void reset() noexcept;

    // One segment between events, as the block processing runs it: follows the
    // revision switches and the arpeggiator, renders the voice (arpeggiated or
    // not) into out and runs it through the output low-pass. n is at most the
    // prepared block size.
    void renderSegment (float* out, int n) noexcept;

    // Writes n samples to out and the segment's noise to scratch (at least n floats).
    // Renders silence until the voice has been prepared.
    void renderVoice (float* out, int n, float* scratch) noexcept;

    // Key events at their sample position, between rendered segments. Lowest-note
    // priority with legato; with the arpeggiator on they only maintain the held keys.
    void noteOn (int note, double velocity) noexcept;
    void noteOff (int note) noexcept;
    void allNotesOff() noexcept;

    // Arpeggiator: once per segment before rendering, then, while it is on, the
    // segment is rendered through renderArpeggiated, cut at every step boundary.
    void updateArpMode() noexcept;
    void renderArpeggiated (float* out, int n, float* scratch) noexcept;
    void rebuildArpSequence() noexcept;
    void arpStep() noexcept;

    // Note operations shared by the key handling and the arpeggiator.
    void startNote (int note) noexcept;
    void legatoTo (int note) noexcept;
    void releaseVoice() noexcept;

    // Pitch wheel 0..16383 around the centre 8192: plus or minus 2 semitones.
    void setPitchBend (int value) noexcept;
    // Hands bend, wheel and pressure to the voice before a segment is rendered.
    void updateVoiceInputs() noexcept;

    // Hands the "rq" and "eco" switches to the voice (OndrixVoice::followRevision).
    // Once per segment.
    void updateFilterMode() noexcept;

    bool isPrepared() const noexcept { return voice.patch != nullptr; }
    int lowestHeldNote() const noexcept;

    SynthPatch patch;
    OndrixVoice voice;
    ond::NoiseSource noise;
    ond::OutputLowpass outputLowpass;
    bool silentResetDone = false;

    double sampleRate = 48000.0;
    double modWheel = 0.0;   // raw "modWheel"
    double aftertouch = 0.0; // raw "aftertouch"
    double lastVelocity = 1.0;
    double pitchBend = 0.0; // semitones

    // Held keys in press order, each at most once; capacity for all 128 reserved
    // up front so key events never allocate.
    std::vector<int> heldNotes;
    std::vector<float> noiseScratch;

    // The arpeggio in playing order (notes may exceed 127 after transposition).
    std::vector<int> arpSequence;
    int arpIndex = -1;
    double arpPhase = 0.0;
    bool arpDirty = true;
    bool arpWasOn = false;
    bool arpStartPending = false;
    int lastArpDirection = 0;
    int lastArpOctaves = 1;

private:
    // The clock counts whole samples from the step's start phase, so that where a
    // step lands never depends on how the host cuts its blocks.
    void restartArpClock (double phase) noexcept;
    double arpStepStartPhase = 0.0;
    std::int64_t arpStepSamples = 0;
    double arpIncrement = 0.0;

public:
    static constexpr int kMaxHeldNotes = 128;
    // Up-Down over three octaves of all 128 keys: 384 up, 382 back down.
    static constexpr int kMaxArpLength = 3 * kMaxHeldNotes * 2 - 2;

    std::uint32_t toleranceSeed = 1; // the instance's seed; never 0
};
