// Fuzz target for MIDI input: any bytes become MIDI messages at sample offsets
// in blocks of varying size through processBlock. Every sample stays finite
// and bounded, and the instrument still plays a note afterwards.
//
// Input layout, repeated: one byte of offset step, one byte of block-size
// choice (every 16th message), then 1 to 3 message bytes (the count from the
// status byte; a data byte first is a running-status-free fragment).

#include "FuzzSupport.h"
#include "PluginProcessor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
constexpr int kMaxBlock = 512;
constexpr float kBound = 64.0f; // far above any level the instrument makes

void check (const juce::AudioBuffer<float>& buffer, int n)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < n; ++i)
        {
            const float x = buffer.getSample (ch, i);
            if (! std::isfinite (x) || std::abs (x) > kBound)
                fuzzsupport::fail ("MidiInputFuzz", "a sample out of bounds", juce::String (x));
        }
}

int lengthOf (std::uint8_t status)
{
    if (status < 0x80)
        return 1;
    switch (status & 0xf0)
    {
        case 0xc0:
        case 0xd0: return 2;
        case 0xf0: return status == 0xf2 ? 3 : (status == 0xf1 || status == 0xf3 ? 2 : 1);
        default: return 3;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::initialise();
    static auto* processor = [] { // never torn down (see FuzzSupport.h)
        auto* p = new OndrixAudioProcessor();
        p->prepareToPlay (48000.0, kMaxBlock);
        return p;
    }();
    auto& p = *processor;
    p.reset();

    juce::AudioBuffer<float> buffer (2, kMaxBlock);
    juce::MidiBuffer midi;
    int block = 64;
    int position = 0;
    std::size_t i = 0;
    int messages = 0;
    while (i + 1 < size)
    {
        position += data[i++] % 32;
        if (messages++ % 16 == 0)
            block = 1 + data[i++] % kMaxBlock;
        if (i >= size)
            break;
        const int length = lengthOf (data[i]);
        if (i + static_cast<std::size_t> (length) > size)
            break;
        if (position >= block)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
            check (buffer, block);
            midi.clear();
            position = 0;
        }
        midi.addEvent (data + i, length, position);
        i += static_cast<std::size_t> (length);
    }
    buffer.clear();
    p.processBlock (buffer, midi);
    check (buffer, buffer.getNumSamples());

    // Still an instrument: a fresh note after all notes off sounds.
    midi.clear();
    midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), 1);
    float peak = 0.0f;
    for (int b = 0; b < 16; ++b)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
        midi.clear();
        check (buffer, kMaxBlock);
        peak = std::max (peak, buffer.getMagnitude (0, 0, kMaxBlock));
    }
    if (! (peak > 1.0e-4f))
        fuzzsupport::fail ("MidiInputFuzz", "silent after the input", juce::String (peak));
    midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    buffer.clear();
    p.processBlock (buffer, midi);
    return 0;
}
