/*
 * Runs the synthesizer inside the plug-in framework. Parameter values are read each block from raw
 * atomics cached in host order, copied into the voice's patch and handed to the effects and the
 * vintage stage, while MIDI is dispatched sample-accurately between rendered segments.
 * prepareToPlay must succeed before processBlock renders; until then every block is cleared. Audio
 * renders mono into renderBuffer, is copied to every output channel, passes the vintage stage and
 * effects chain in stereo, then takes a smoothed output gain. State is saved and restored as XML,
 * with the shown preset carried beside the parameter tree.
 */
#include "PluginProcessor.h"
#include "FilmStrip.h"
#include "PluginEditor.h"

#include "ParameterLayout.h"
#include "XmlInput.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace
{
// Host-order index of a parameter ID, resolved at compile time from the table:
// a misspelt ID does not compile.
consteval int P (std::string_view id)
{
    const int index = params::indexOf (id);
    if (index < 0)
        throw "unknown parameter ID";
    return index;
}

// Applied on top of the smoothed volume in both gain paths of processSection.
constexpr float kGainTrim = 1.4028f;
} // namespace

//==============================================================================
OndrixAudioProcessor::OndrixAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout()),
      presetManager (apvts),
      relay (getParameters()),
      midiLearn (apvts, relay),
      panelImages (PanelImages::shared())
{
    // Filled in kParameters order, so an index from P() finds its value here; raw() reads these
    // pointers with relaxed loads on the audio thread.
    for (const auto& info : params::kParameters)
        rawValueCache.push_back (apvts.getRawParameterValue (juce::String (info.id.data(), info.id.size())));

    // Set before any preset loads; a non-zero ONDRIX_SEED makes renders repeatable across
    // instances.
    synth.toleranceSeed = seedFromEnvironment();

    // Factory presets are seeded before the starting preset is searched for, and the MIDI-learn
    // map is read from the same preset directory afterwards.
    presetManager.seedFactoryPresets();
    loadStartingPreset();
    midiLearn.load (PresetManager::getPresetDirectory().getChildFile (MidiLearn::kFileName));
}

void OndrixAudioProcessor::loadStartingPreset()
{
    const juce::String startingPreset ("11 BRASS");

    // Loose presets are searched first, with the empty bank name; the first case-insensitive match
    // wins and later ones are never seen.
    for (const auto& name : presetManager.getAllPresetNames())
        if (name.equalsIgnoreCase (startingPreset))
        {
            presetManager.loadPresetFromBank ({}, name);
            return;
        }

    // Then the banks, in the order getAllBankNames gives; with no match anywhere the parameters
    // keep their layout defaults.
    for (const auto& bank : presetManager.getAllBankNames())
        for (const auto& name : presetManager.getPatchNamesInBank (bank))
            if (name.equalsIgnoreCase (startingPreset))
            {
                presetManager.loadPresetFromBank (bank, name);
                return;
            }
}

OndrixAudioProcessor::~OndrixAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout OndrixAudioProcessor::createParameterLayout()
{
    return params::createLayout();
}

juce::AudioProcessorEditor* OndrixAudioProcessor::createEditor()
{
    return new OndrixAudioProcessorEditor (*this);
}

bool OndrixAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // A layout with no output bus is refused before the main set is read; only mono or stereo main
    // outputs pass, matching the two paths in processSection.
    if (layouts.outputBuses.isEmpty())
        return false;
    const auto main = layouts.getMainOutputChannelSet();
    return main == juce::AudioChannelSet::mono() || main == juce::AudioChannelSet::stereo();
}

//==============================================================================
std::uint32_t OndrixAudioProcessor::parseSeed (const char* text) noexcept
{
    if (text == nullptr)
        return 0;
    // Null and text that does not start with a digit both give 0; where unsigned long has 64 bits
    // the mask keeps the low 32, so "4294967297" gives 1.
    return static_cast<std::uint32_t> (std::strtoul (text, nullptr, 10) & 0xffffffffUL);
}

std::uint32_t OndrixAudioProcessor::seedFromEnvironment()
{
    if (const auto seed = parseSeed (std::getenv ("ONDRIX_SEED")); seed != 0)
        return seed;

    // Fallback: the hi-res millisecond counter, multiplied by a constant and mixed by XOR with one
    // random_device draw.
    const auto millis = static_cast<std::int64_t> (juce::Time::getMillisecondCounterHiRes());
    std::random_device device;
    const std::uint32_t seed = (static_cast<std::uint32_t> (millis) * 0x9E3779B9u) ^ static_cast<std::uint32_t> (device());
    // 0 is reserved for "no usable seed", so a zero mix becomes 1.
    return seed == 0 ? 1u : seed;
}

//==============================================================================
void OndrixAudioProcessor::updatePatchFromParameters() noexcept
{
    auto& p = synth.patch;
    // Raw values as the parameters hold them: switches count as on above 0.5, and choice indices
    // truncate, so 1.0 is index 1.
    const auto value = [this] (int index) { return static_cast<double> (raw (index)); };
    const auto on = [this] (int index) -> std::uint8_t { return raw (index) > 0.5f ? 1 : 0; };
    const auto choice = [this] (int index) { return static_cast<std::int32_t> (raw (index)); };

    p.oscAFreq = value (P ("oscAFreq"));
    p.oscASaw = on (P ("oscASaw"));
    p.oscAPulse = on (P ("oscAPulse"));
    p.oscATri = on (P ("oscATri"));
    p.oscAPW = value (P ("oscAPW"));
    const int syncMode = choice (P ("syncMode"));
    // syncMode 0 gives sync with syncWide, 1 gives sync alone, 2 or more gives neither.
    p.sync = syncMode < 2 ? 1 : 0;
    p.syncWide = syncMode == 0 ? 1 : 0;
    p.oscBFreq = value (P ("oscBFreq"));
    p.oscBFine = value (P ("oscBFine"));
    p.oscBTri = on (P ("oscBTri"));
    p.oscBSaw = on (P ("oscBSaw"));
    p.oscBPulse = on (P ("oscBPulse"));
    p.oscBPW = value (P ("oscBPW"));
    p.oscBLo = on (P ("oscBLo"));
    p.oscBKbd = on (P ("oscBKbd"));
    p.mixOscA = value (P ("mixOscA"));
    p.mixOscB = value (P ("mixOscB"));
    p.mixNoise = value (P ("mixNoise"));
    p.cutoff = value (P ("cutoff"));
    p.resonance = value (P ("resonance"));
    p.filtEnvAmt = value (P ("filtEnvAmt"));
    p.filtKbdAmount = value (P ("filtKbdAmount"));
    p.filtAttack = value (P ("filtAttack"));
    p.filtDecay = value (P ("filtDecay"));
    p.filtSustain = value (P ("filtSustain"));
    p.filtRelease = value (P ("filtRelease"));
    p.ampAttack = value (P ("ampAttack"));
    p.ampDecay = value (P ("ampDecay"));
    p.ampSustain = value (P ("ampSustain"));
    p.ampRelease = value (P ("ampRelease"));
    p.volume = value (P ("volume"));
    p.lfoBpmSync = on (P ("lfoBpmSync"));
    p.glide = value (P ("glide"));
    p.glideAuto = on (P ("glideAuto"));
    p.masterTune = value (P ("masterTune"));
    p.vintageAmount = value (P ("vintageAmount"));
    p.lfoFreq = value (P ("lfoFreq"));
    p.lfoTri = on (P ("lfoTri"));
    p.lfoSaw = on (P ("lfoSaw"));
    p.lfoPulse = on (P ("lfoPulse"));
    p.mmFilEnvAmt = value (P ("mmFilEnvAmt"));
    p.mmFilEnvRoute = choice (P ("mmFilEnvRoute"));
    p.mmOscBAmt = value (P ("mmOscBAmt"));
    p.mmOscBRoute = choice (P ("mmOscBRoute"));
    p.mmLfoAmt = value (P ("mmLfoAmt"));
    p.mmLfoRoute = choice (P ("mmLfoRoute"));
    p.mmToOscAFreq = choice (P ("mmToOscAFreq"));
    p.mmToOscAPw = choice (P ("mmToOscAPw"));
    p.mmToOscBFreq = choice (P ("mmToOscBFreq"));
    p.mmToOscBPw = choice (P ("mmToOscBPw"));
    p.mmToFilter = choice (P ("mmToFilter"));
    // These two go to the synth itself, not the patch; dispatch sends MIDI mod wheel and
    // aftertouch to the relay, and they reach the synth only as these parameter values.
    synth.modWheel = value (P ("modWheel"));
    synth.aftertouch = value (P ("aftertouch"));
    p.arpOn = on (P ("arpOn"));
    p.arpDirection = choice (P ("arpDirection"));
    // Reversed: choice 0 becomes 3 and choice 2 becomes 1.
    p.arpOctaves = 3 - choice (P ("arpOctaves"));
    p.arpClockDiv = choice (P ("arpClockDiv"));
    // Derived from the same vintageAmount value rather than read from a parameter of its own.
    p.cutoffCeilingHz = ond::cutoffCeilingFor (value (P ("vintageAmount")));
    p.aged = on (P ("aged"));
    p.vxEnv = on (P ("vxEnv"));
    p.rq = on (P ("rq"));
    p.eco = on (P ("eco"));
}

void OndrixAudioProcessor::pushFxSwitches() noexcept
{
    const auto on = [this] (int index) { return raw (index) > 0.5f; };
    effects.distortion.setEnabled (on (P ("distOn")));
    effects.delay.setEnabled (on (P ("dlyOn")));
    effects.resq.setEnabled (on (P ("resqOn")));
    effects.reverb.setEnabled (on (P ("revOn")));
    // One switch for both process stages.
    effects.transients.setEnabled (on (P ("procOn")));
    effects.width.setEnabled (on (P ("procOn")));
    effects.analog.setEnabled (on (P ("analogOn")));
    effects.ensemble.setEnabled (on (P ("ensemble")));
    effects.setFxOn (on (P ("fxOn")));
}

void OndrixAudioProcessor::pushFxAndSiliconParams() noexcept
{
    // Every value is handed over every block; the effects skip work when nothing changed.
    pushFxSwitches();
    const auto on = [this] (int index) { return raw (index) > 0.5f; };
    const auto choice = [this] (int index) { return static_cast<int> (raw (index)); };
    // Percent knobs: 50 becomes 0.5.
    const auto unit = [this] (int index) { return static_cast<double> (raw (index)) / 100.0; };

    // Held within 0..1 whatever the parameter holds.
    vintage.target = juce::jlimit (0.0f, 1.0f, raw (P ("vintageAmount")));

    effects.distortion.setParams (choice (P ("distType")), unit (P ("distAmt")), unit (P ("distTone")),
        unit (P ("distRate")), unit (P ("distCrush")));

    // The delay shares the LFO's sync switch.
    auto& delay = effects.delay;
    // timeForKnob reads the sync switch, the knob and the tempo last taken from the host; a
    // division of 0 or more selects synced time, a negative one free time, and the ms value is
    // passed either way.
    const auto time = DelayEffect::timeForKnob (on (P ("lfoBpmSync")), unit (P ("dlyTime")), delay.getHostBpm());
    delay.setTimeMode (time.division >= 0, time.division);
    delay.setDelayMs (time.ms);
    delay.setRegen (unit (P ("dlyRegen")));
    delay.setMix (unit (P ("dlyMix")));
    delay.setModDepth (unit (P ("dlyMod")));
    delay.setSpread (unit (P ("dlySpread")));

    effects.resq.setParams (unit (P ("resqBassF")), unit (P ("resqBassA")), unit (P ("resqMidF")),
        unit (P ("resqMidA")), unit (P ("resqHighF")), unit (P ("resqHighA")));

    // Focus is bipolar around the knob's centre; the pre-delay passes in ms.
    effects.reverb.setParams (static_cast<double> (raw (P ("revPre"))), unit (P ("revDecay")),
        (static_cast<double> (raw (P ("revFocus"))) - 50.0) / 50.0, unit (P ("revMix")));

    // Clamped to 0..100 first, then doubled: 50 gives 1.0 and 100 gives 2.0.
    effects.width.setWidth (2.0f * juce::jlimit (0.0f, 1.0f, raw (P ("procWidth")) / 100.0f));
    // Scaled to ±1 over ±12 and clamped, then times 6: 6 gives 3, and 24 is held at 6.
    effects.transients.setAmount (6.0f * juce::jlimit (-1.0f, 1.0f, raw (P ("procTrans")) / 12.0f));

    effects.analog.setParams (choice (P ("analogMode")), unit (P ("analogDrive")));

    // A knob of 50 gives 0.5 Hz; below 10 stays at 0.1 Hz and above 120 at 1.2 Hz.
    effects.ensemble.setRateHz (juce::jlimit (0.1, 1.2, unit (P ("ensRate"))));
    // Divided by 1000 and passed as milliseconds: 1500 gives 1.5, and the result is held within
    // 0..2.3.
    effects.ensemble.setDepthMs (juce::jlimit (0.0, 2.3, static_cast<double> (raw (P ("ensDepth"))) / 1000.0));
}

//==============================================================================
void OndrixAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A rate of 0 or a block of no samples would divide by zero or size nothing:
    // stay silent until the host activates with usable values.
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0 || maximumExpectedSamplesPerBlock < 1)
    {
        std::fprintf (stderr, "[OndrixAudioProcessor] refusing to prepare for %g Hz, %d samples\n",
            sampleRate, maximumExpectedSamplesPerBlock);
        // Marks the processor unprepared, so processBlock clears every block until a later prepare
        // succeeds; buffers from an earlier prepare stay as they were.
        preparedBlockSize = 0;
        return;
    }

    // The patch first, so that the voice starts in the revision it asks for.
    updatePatchFromParameters();
    synth.prepare (sampleRate, maximumExpectedSamplesPerBlock);

    // One channel of exactly the prepared size, reallocated only when that shape changes;
    // processSection never renders more than this many samples into it.
    if (renderBuffer.getNumChannels() != 1 || renderBuffer.getNumSamples() != maximumExpectedSamplesPerBlock)
        renderBuffer.setSize (1, maximumExpectedSamplesPerBlock);
    // One zeroed gain slot per sample of the largest section.
    gainScratch.assign (static_cast<std::size_t> (maximumExpectedSamplesPerBlock), 0.0f);
    // The switches first, so that effects already on start on instead of fading in.
    pushFxSwitches();
    effects.prepare (sampleRate, maximumExpectedSamplesPerBlock);

    vintage.prepare (sampleRate);

    // A 20 ms ramp; the current value is set straight to the volume so the first block does not
    // fade in from an old level.
    outputGain.reset (sampleRate, 0.02);
    outputGain.setCurrentAndTargetValue (raw (P ("volume")));

    // Set only after every stage is prepared, so isPrepared() turns true with everything in place.
    preparedBlockSize = maximumExpectedSamplesPerBlock;
    pushFxAndSiliconParams();
}

void OndrixAudioProcessor::reset()
{
    // Clears the synth, effects and vintage stage; the output gain's ramp and the prepared size
    // stay as they are.
    synth.reset();
    effects.reset();
    vintage.reset();
}

//==============================================================================
void OndrixAudioProcessor::takeHostTempo() noexcept
{
    // With no play head, no position or no usable tempo, the synth and delay keep the last tempo
    // they were given.
    auto* host = getPlayHead();
    if (host == nullptr)
        return;
    // A position without a tempo is no tempo; a tempo that is not finite is ignored.
    const auto position = host->getPosition();
    if (! position.hasValue())
        return;
    const auto bpm = position->getBpm();
    // A tempo of 1 BPM or less is refused along with NaN and infinity.
    if (! bpm.hasValue() || ! std::isfinite (*bpm) || *bpm <= 1.0)
        return;
    synth.patch.hostBpm = *bpm;
    effects.delay.setHostBpm (*bpm);
}

void OndrixAudioProcessor::dispatch (const juce::MidiMessage& message) noexcept
{
    const auto* data = message.getRawData();
    if (message.getRawDataSize() < 1)
        return;
    // The channel nibble is dropped, so messages on every channel are handled alike.
    const int status = data[0] & 0xf0;
    // Missing data bytes read as 0, so a note-on cut short after its key counts as velocity 0.
    const int d1 = message.getRawDataSize() > 1 ? data[1] : 0;
    const int d2 = message.getRawDataSize() > 2 ? data[2] : 0;

    switch (status)
    {
        case 0x90:
            // A note-on with velocity 0 is taken as a note-off, as MIDI allows.
            if (d2 > 0)
            {
                // Velocity scaled to about 0..1: 127 gives 1.0, 64 about 0.504.
                synth.noteOn (d1, static_cast<double> (static_cast<float> (d2) * 0.007874016f));
                break;
            }
            synth.noteOff (d1);
            break;
        case 0x80:
            synth.noteOff (d1);
            break;
        case 0xb0:
            // Controllers 120 and 123 release every note before MIDI learn is consulted, so learn
            // never sees them.
            if (d1 == 120 || d1 == 123)
                synth.allNotesOff();
            else if (! midiLearn.handleController (d1, d2) && d1 == 1)
                pushToRelay (P ("modWheel"), static_cast<float> (d2) / 127.0f);
            break;
        case 0xe0:
            // 14-bit bend from the two data bytes, low byte first: 0x00 then 0x40 gives 8192.
            synth.setPitchBend (d2 * 128 + d1);
            break;
        case 0xa0:
            // Polyphonic pressure uses its pressure byte and ignores the key, so every key's
            // pressure lands on the one aftertouch parameter.
            pushToRelay (P ("aftertouch"), static_cast<float> (d2) / 127.0f);
            break;
        case 0xd0:
            // Channel pressure carries its value in the first data byte.
            pushToRelay (P ("aftertouch"), static_cast<float> (d1) / 127.0f);
            break;
        default:
            break;
    }
}

void OndrixAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    // Before a successful prepare the render buffer and gain scratch are unsized, so the block is
    // silenced instead.
    if (! isPrepared())
    {
        buffer.clear();
        return;
    }

    updatePatchFromParameters();
    // The block's parameter values hold from its first sample: the arpeggiator's
    // switch applies before the notes at frame 0, so that a note played with it
    // is heard (switched off, the voice is released before the note starts).
    synth.updateArpMode();
    // The target only; the ramp advances sample by sample in processSection.
    outputGain.setTargetValue (static_cast<float> (synth.patch.volume));
    takeHostTempo();
    // With injection on, notes from the on-screen keyboard state are added into midi here, so this
    // must come before the iterator below is taken.
    keyboardState.processNextMidiBuffer (midi, 0, n, true);

    // A host that passes more samples than it announced is served in pieces of the
    // prepared size rather than overrunning the render buffer.
    auto nextEvent = midi.cbegin();
    // With 512 prepared and 1200 given, sections of 512, 512 and 176 share one event iterator, so
    // each event is dispatched once, in the section that contains it.
    for (int offset = 0; offset < n; offset += preparedBlockSize)
        processSection (buffer, offset, std::min (preparedBlockSize, n - offset), nextEvent, midi.cend(), n);
}

void OndrixAudioProcessor::processSection (juce::AudioBuffer<float>& buffer, int offset, int n,
    juce::MidiBufferIterator& nextEvent, juce::MidiBufferIterator endEvent,
    int eventOffsetLimit) noexcept
{
    // Each section renders from the start of the render buffer, whatever its offset in the host
    // buffer.
    float* const voiceOut = renderBuffer.getWritePointer (0);

    for (int p = 0; p < n;)
    {
        // Every event up to this position applies before its first sample renders.
        while (nextEvent != endEvent && (*nextEvent).samplePosition <= offset + p)
        {
            const auto metadata = *nextEvent;
            // Events at or past the block's length are consumed but not played.
            if (metadata.samplePosition < eventOffsetLimit)
                dispatch (metadata.getMessage());
            ++nextEvent;
        }

        int end = n;
        if (nextEvent != endEvent)
            end = juce::jlimit (p + 1, n, (*nextEvent).samplePosition - offset);

        synth.renderSegment (voiceOut + p, end - p);
        p = end;
    }

    const int numChannels = buffer.getNumChannels();
    // The mono voice is copied into every output channel before the stereo stages run.
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::copy (buffer.getWritePointer (ch, offset), voiceOut, n);

    // Effect values are handed over once per section, after the voice renders and before the
    // effects run.
    pushFxAndSiliconParams();

    // With no channels nothing more is done, the gain ramp included.
    if (numChannels == 0)
        return;

    if (numChannels >= 2)
    {
        float* const left = buffer.getWritePointer (0, offset);
        float* const right = buffer.getWritePointer (1, offset);
        vintage.process (left, right, n);
        effects.processStereo (left, right, n);
    }
    else
    {
        // Mono: the stereo stages run on the channel and the render buffer's copy,
        // and the channel takes their average.
        float* const left = buffer.getWritePointer (0, offset);
        // The render buffer still holds the voice and stands in as the right channel.
        vintage.process (left, voiceOut, n);
        effects.processStereo (left, voiceOut, n);
        juce::FloatVectorOperations::add (left, voiceOut, n);
        juce::FloatVectorOperations::multiply (left, 0.5f, n);
    }

    // While the volume ramps, each sample takes its own gain from the smoother into gainScratch,
    // which was sized to the prepared block and so fits n.
    if (outputGain.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
            gainScratch[static_cast<std::size_t> (i)] = outputGain.getNextValue() * kGainTrim;
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch, offset), gainScratch.data(), n);
    }
    else
    {
        // Otherwise one gain for the whole section, with the same trim.
        const float gain = outputGain.getTargetValue() * kGainTrim;
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch, offset), gain, n);
    }
}

//==============================================================================
void OndrixAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Flushes the parameter values into the tree first, so the modified mark
    // written beside them is up to date.
    const auto state = apvts.copyState();
    // If no XML can be made, destData is left untouched.
    if (const auto xml = state.createXml())
    {
        // The shown preset's names are written into the XML beside the parameters, not into the
        // tree itself.
        presetManager.writeShownPreset (*xml);
        copyXmlToBinary (*xml, destData);
    }
}

void OndrixAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool OndrixAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    // An empty or negative size is refused before anything is read.
    if (sizeInBytes <= 0)
        return false;
    // Checked, bounded and reduced to one finite value per parameter.
    const auto read = xmlin::readStateBlock (data, static_cast<std::size_t> (sizeInBytes));
    // A block the reader refuses returns false with the parameters and preset line untouched.
    if (! read)
        return false;

    // The preset line's names travel beside the tree, never in it.
    const auto shown = PresetManager::takeShownPreset (*read.document);
    // The tree takes the store's own type whatever the case of the stored root.
    juce::ValueTree tree (apvts.state.getType());
    tree.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*read.document), nullptr);
    // The store's state is replaced before the preset line is shown, and the host is then told the
    // program changed.
    presetManager.replaceStoreState (tree);
    presetManager.showPreset (shown);
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
    return true;
}
