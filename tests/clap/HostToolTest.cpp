// The clap-host command end to end: a MIDI file in, a WAV file out, rendered
// through the built module.

#include "ClapTestHost.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <string>

#ifndef TARNWELL_CLAP_HOST_PATH
#error "TARNWELL_CLAP_HOST_PATH must name the clap-host command"
#endif

namespace
{
using namespace ctest;

TEST (HostTool, RendersAMidiFileToWav)
{
    const auto dir = juce::File::createTempFile ("clap-host-test");
    ASSERT_TRUE (dir.createDirectory());
    const auto midiFile = dir.getChildFile ("note.mid");
    const auto wavFile = dir.getChildFile ("out.wav");

    // One note from 0.5 s to 1 s at 120 BPM, 480 ticks a beat.
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::noteOn (1, 57, static_cast<juce::uint8> (100)), 480.0);
        track.addEvent (juce::MidiMessage::noteOff (1, 57), 960.0);
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        midi.addTrack (track);
        juce::FileOutputStream out (midiFile);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (midi.writeTo (out));
    }

    // Bounded by coreutils' timeout, so that a host that never ends fails the test.
    const std::string command = std::string ("timeout 120 \"") + TARNWELL_CLAP_HOST_PATH + "\" render \"" + kModulePath + "\" \""
                                + wavFile.getFullPathName().toStdString() + "\" --midi \""
                                + midiFile.getFullPathName().toStdString() + "\" --tail 0.5 --set Eco=On > /dev/null";
    ASSERT_EQ (std::system (command.c_str()), 0) << command;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (wavFile), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->lengthInSamples, 72000); // the last event at 1 s, then the 0.5 s tail

    juce::AudioBuffer<float> audio (2, static_cast<int> (reader->lengthInSamples));
    ASSERT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));
    std::vector<float> left (audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples());
    // The note sounds from its time in the file, after the voice's filter-path
    // latency (61 samples at 48 kHz, the same for every revision), the effects
    // chain's 31 frames and a few samples of the preset's attack.
    const int first = firstNonZero (left);
    EXPECT_GE (first, 24000);
    EXPECT_LE (first, 24000 + 61 + 31 + 16);
    EXPECT_GT (rms (left, 30000, 48000), 0.01);

    dir.deleteRecursively();
}
} // namespace
