#include "MidiLearn.h"

#include <cstdio>

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

// The header says the file is rewritten on every change, so hand-written
// comments are expected to be lost.
constexpr const char* kHeaderLines[] {
    "# Tarnwell MIDI learn map -- edit this file freely.",
    "#",
    "# One mapping per line: a MIDI continuous-controller number (0-127)",
    "# and the parameter it drives. Matching is omni -- any MIDI channel.",
    "# Blank lines and lines starting with # are ignored. Parameter names",
    "# must match the plugin's own ids exactly; an unknown name is skipped",
    "# with a message rather than silently dropping the whole file.",
    "#",
    "# Rewritten by the plugin whenever a mapping changes, so comments you",
    "# add below will not survive a MIDI-learn.",
    "#",
};

constexpr const char* kNoMappingLines[] {
    "# There are no mappings yet. Right-click any knob or switch in the",
    "# plugin and choose \"MIDI Learn...\", or just add rows below by hand.",
    "#",
};

void printDiagnostic (const juce::String& line)
{
    std::fputs ((line + "\n").toRawUTF8(), stderr);
    std::fflush (stderr);
}

// UTF-8 without byte-order mark, CR LF line ends, written beside the target and
// moved over it so a reader never sees half a file. One attempt only: the
// caller retries on its next tick instead of stalling the message thread.
bool replaceFileWithText (const juce::File& target, const juce::String& text)
{
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk() || ! out.writeText (text, false, false, "\r\n"))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.getFile().replaceFileIn (target);
}
} // namespace

MidiLearn::MidiLearn (juce::AudioProcessorValueTreeState& parameterStore, bk::ParameterRelay& parameterRelay)
    : apvts (parameterStore), relay (parameterRelay)
{
    for (auto& entry : ccMap)
        entry.store (-1, relaxed);
    startTimer (kTimerIntervalMs);
}

MidiLearn::~MidiLearn()
{
    stopTimer();
    writeIfDirty();
}

bool MidiLearn::handleController (int controller, int value) noexcept
{
    if (controller < 0 || controller >= kNumControllers)
        return false;

    auto& entry = ccMap[static_cast<std::size_t> (controller)];
    int index = -1;

    // The exchange takes the armed index whole, so an arm made by the menu at the
    // same moment is either learned here or stays armed, never lost.
    if (armedParam.load (relaxed) >= 0)
        index = armedParam.exchange (-1, relaxed);

    if (index >= 0)
    {
        for (auto& other : ccMap)
            if (other.load (relaxed) == index)
                other.store (-1, relaxed);
        entry.store (index, relaxed);
        dirty.store (true, std::memory_order_release);
        learnCompleted.store (true, std::memory_order_release);
    }
    else
    {
        index = entry.load (relaxed);
        if (index < 0)
            return false;
    }

    relay.push (index, static_cast<float> (juce::jlimit (0, 127, value)) / 127.0f);
    return true;
}

void MidiLearn::arm (const juce::String& paramId)
{
    armedParam.store (parameterIndex (paramId), relaxed);
    notify();
}

void MidiLearn::forgetParameter (const juce::String& paramId)
{
    const int index = parameterIndex (paramId);
    if (index < 0)
        return;

    for (auto& entry : ccMap)
        if (entry.load (relaxed) == index)
            entry.store (-1, relaxed);
    dirty.store (true, std::memory_order_release);
    notify();
}

void MidiLearn::clearAll()
{
    for (auto& entry : ccMap)
        entry.store (-1, relaxed);
    armedParam.store (-1, relaxed);
    dirty.store (true, std::memory_order_release);
    notify();
}

void MidiLearn::notify()
{
    if (! onChange)
        return;

    // The call may still be queued when the processor is destroyed.
    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<MidiLearn> (this)]
    {
        if (auto* self = weakThis.get())
            if (self->onChange)
                self->onChange();
    });
}

void MidiLearn::tick()
{
    if (learnCompleted.exchange (false, std::memory_order_acquire))
        notify();
    writeIfDirty();
}

void MidiLearn::writeIfDirty()
{
    if (dirty.exchange (false, std::memory_order_acq_rel) && ! save())
        dirty.store (true, std::memory_order_release);
}

//==============================================================================
int MidiLearn::parameterIndex (const juce::String& paramId) const
{
    if (paramId.isEmpty())
        return -1;

    const auto& parameters = apvts.processor.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters.getUnchecked (i)))
            if (ranged->paramID == paramId)
                return i;
    return -1;
}

juce::String MidiLearn::parameterId (int index) const
{
    const auto& parameters = apvts.processor.getParameters();
    if (index < 0 || index >= parameters.size())
        return {};
    if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters.getUnchecked (index)))
        return ranged->paramID;
    return {};
}

//==============================================================================
void MidiLearn::load (const juce::File& csvFile)
{
    file = csvFile;
    for (auto& entry : ccMap)
        entry.store (-1, relaxed);

    if (file.existsAsFile())
    {
        // Splits at LF, CR LF and CR; every line counts for the line numbers.
        const auto lines = juce::StringArray::fromLines (file.loadFileAsString());
        for (int i = 0; i < lines.size(); ++i)
            parseRow (lines[i], i + 1);
        notify();
    }
    else
    {
        save();
    }
}

void MidiLearn::parseRow (const juce::String& rawLine, int lineNumber)
{
    const auto line = rawLine.trim();
    if (line.isEmpty() || line[0] == '#')
        return;

    const auto controllerField = line.upToFirstOccurrenceOf (",", false, false).trim();
    const auto parameterField = line.fromFirstOccurrenceOf (",", false, false).trim();

    if (controllerField.equalsIgnoreCase ("cc"))
        return;

    const auto where = juce::String ("[MidiLearn] ") + kFileName + " line " + juce::String (lineNumber) + ": ";

    // An empty controller field would otherwise read as controller 0.
    if (parameterField.isEmpty() || controllerField.isEmpty()
        || ! controllerField.containsOnly ("0123456789"))
    {
        printDiagnostic (where + "expected \"cc,parameter\", got \"" + line + "\"");
        return;
    }

    // Judged on the digits themselves, so a field too long for an int can
    // neither wrap into range nor turn negative.
    auto digits = controllerField.trimCharactersAtStart ("0");
    if (digits.isEmpty())
        digits = "0";
    if (digits.length() > 3 || digits.getIntValue() >= kNumControllers)
    {
        printDiagnostic (where + "CC " + digits + " is outside 0-127");
        return;
    }

    const int index = parameterIndex (parameterField);
    if (index < 0)
    {
        printDiagnostic (where + "no parameter called \"" + parameterField + "\"");
        return;
    }

    ccMap[static_cast<std::size_t> (digits.getIntValue())].store (index, relaxed);
}

juce::String MidiLearn::buildText() const
{
    // One snapshot, so the "no mappings" note and the rows always agree.
    std::array<int, kNumControllers> map {};
    bool anyBound = false;
    for (std::size_t c = 0; c < map.size(); ++c)
    {
        map[c] = ccMap[c].load (relaxed);
        anyBound = anyBound || map[c] >= 0;
    }

    juce::String text;
    for (auto* line : kHeaderLines)
        text << line << "\n";
    if (! anyBound)
        for (auto* line : kNoMappingLines)
            text << line << "\n";

    text << "cc,parameter\n";
    for (std::size_t c = 0; c < map.size(); ++c)
    {
        const auto id = parameterId (map[c]);
        if (id.isNotEmpty())
            text << static_cast<int> (c) << "," << id << "\n";
    }
    return text;
}

bool MidiLearn::save()
{
    if (file == juce::File())
        return true;

    const auto text = buildText();
    file.getParentDirectory().createDirectory();

    const bool written = replaceFileWithText (file, text);
    if (! written && ! writeFailing)
        printDiagnostic ("[MidiLearn] could not write " + file.getFullPathName());
    writeFailing = ! written;
    return written;
}
