#pragma once

// A prepared voice engine for tests: set the patch, press and release notes,
// render into a vector. Large (the synth holds its filters and rings by value),
// so it lives on the heap.

#include "OndrixSynth.h"

#include <memory>
#include <vector>

namespace rig
{
struct Voice
{
    explicit Voice (double rate = 48000.0, std::uint32_t seed = 12345, int maxBlock = 512)
        : synth (std::make_unique<OndrixSynth>()), blockSize (maxBlock)
    {
        synth->toleranceSeed = seed;
        prepare (rate);
    }

    // Re-activates for a rate; the patch's revision flags pick the filter factor.
    void prepare (double rate) { synth->prepare (rate, blockSize); }

    SynthPatch& patch() { return synth->patch; }
    OndrixVoice& voice() { return synth->voice; }

    void noteOn (int note, double velocity = 1.0)
    {
        synth->lastVelocity = velocity;
        synth->startNote (note);
    }

    void noteOff() { synth->releaseVoice(); }

    // Renders n samples in blocks of at most blockSize (or the given split).
    std::vector<float> render (int n, int split = 0)
    {
        std::vector<float> out (static_cast<std::size_t> (n));
        const int step = split > 0 ? split : blockSize;
        for (int pos = 0; pos < n;)
        {
            const int len = std::min (step, n - pos);
            if (static_cast<int> (synth->noiseScratch.size()) < len)
                synth->noiseScratch.resize (static_cast<std::size_t> (len));
            synth->updateVoiceInputs();
            synth->renderVoice (out.data() + pos, len, synth->noiseScratch.data());
            pos += len;
        }
        return out;
    }

    std::unique_ptr<OndrixSynth> synth;
    int blockSize;
};
} // namespace rig
