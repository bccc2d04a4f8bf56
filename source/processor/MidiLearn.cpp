#include "MidiLearn.h"

#include "FileInput.h"
#include "ParameterTable.h"

#include <cstdint>
#include <cstdio>
#include <string>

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

// Far above any real map (128 rows of about 20 bytes): a larger file is not
// one the plug-in wrote, and is left alone.
constexpr std::size_t kMaxFileBytes = 1u << 20;
constexpr const char* kReplacementCharacter = "\xef\xbf\xbd";

// Bytes as UTF-8 text: every byte that is not part of a valid sequence, and
// every NUL, becomes U+FFFD, so one bad byte costs its own row and no more.
std::string sanitiseUtf8 (const unsigned char* p, std::size_t n)
{
    std::string out;
    out.reserve (n);
    std::size_t i = 0;
    while (i < n)
    {
        const unsigned char b = p[i];
        std::size_t length = b < 0x80 ? 1 : (b & 0xe0) == 0xc0 ? 2
                                        : (b & 0xf0) == 0xe0   ? 3
                                        : (b & 0xf8) == 0xf0   ? 4
                                                               : 0;
        bool valid = length > 0 && n - i >= length && b != 0;
        std::uint32_t c = length == 1 ? b : length == 2 ? (b & 0x1fu)
                                        : length == 3   ? (b & 0x0fu)
                                                        : (b & 0x07u);
        for (std::size_t k = 1; valid && k < length; ++k)
        {
            valid = (p[i + k] & 0xc0) == 0x80;
            c = (c << 6) | (p[i + k] & 0x3fu);
        }
        static constexpr std::uint32_t kSmallest[] { 0, 0, 0x80, 0x800, 0x10000 };
        valid = valid && c >= kSmallest[length] && ! (c >= 0xd800 && c <= 0xdfff) && c <= 0x10ffff;
        if (valid)
        {
            out.append (reinterpret_cast<const char*> (p + i), length);
            i += length;
        }
        else
        {
            out += kReplacementCharacter;
            ++i;
        }
    }
    return out;
}

// UTF-16 code units (bigEndian or not) as UTF-8; NUL and lone surrogates become U+FFFD.
std::string utf16ToUtf8 (const unsigned char* p, std::size_t n, bool bigEndian)
{
    const auto unit = [p, bigEndian] (std::size_t i) {
        return bigEndian ? static_cast<std::uint32_t> ((p[i] << 8) | p[i + 1]) : static_cast<std::uint32_t> (p[i] | (p[i + 1] << 8));
    };
    std::string out;
    for (std::size_t i = 0; i + 1 < n; i += 2)
    {
        std::uint32_t c = unit (i);
        if (c >= 0xd800 && c <= 0xdbff && i + 3 < n && unit (i + 2) >= 0xdc00 && unit (i + 2) <= 0xdfff)
        {
            c = 0x10000 + ((c - 0xd800) << 10) + (unit (i + 2) - 0xdc00);
            i += 2;
        }
        else if (c == 0 || (c >= 0xd800 && c <= 0xdfff))
        {
            c = 0xfffd;
        }
        const auto utf8 = juce::String::charToString (static_cast<juce::juce_wchar> (c));
        out += utf8.toRawUTF8();
    }
    return out;
}

// UTF-16 without a byte-order mark: text of mostly ASCII characters has a zero
// in nearly every other byte, and almost none in the rest.
int utf16Order (const unsigned char* p, std::size_t n)
{
    if (n < 2)
        return 0;
    std::size_t evenZeros = 0, oddZeros = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2)
    {
        evenZeros += p[i] == 0 ? 1 : 0;
        oddZeros += p[i + 1] == 0 ? 1 : 0;
    }
    const std::size_t pairs = n / 2;
    if (oddZeros * 10 >= pairs * 9 && evenZeros * 10 < pairs)
        return 1; // little-endian
    if (evenZeros * 10 >= pairs * 9 && oddZeros * 10 < pairs)
        return 2; // big-endian
    return 0;
}

juce::String decodeText (const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const unsigned char*> (block.getData());
    std::size_t n = block.getSize();
    std::string utf8;
    if (n >= 2 && p[0] == 0xff && p[1] == 0xfe)
        utf8 = utf16ToUtf8 (p + 2, n - 2, false);
    else if (n >= 2 && p[0] == 0xfe && p[1] == 0xff)
        utf8 = utf16ToUtf8 (p + 2, n - 2, true);
    else if (const int order = utf16Order (p, n); order != 0)
        utf8 = utf16ToUtf8 (p, n, order == 2);
    else
    {
        if (n >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf)
        {
            p += 3;
            n -= 3;
        }
        utf8 = sanitiseUtf8 (p, n);
    }
    return juce::String::fromUTF8 (utf8.data(), static_cast<int> (utf8.size()));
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

// True when the store's parameters are the table's, one for one in host order
// (always so in the plug-in): positions and IDs are then the table's.
bool storeFollowsTable (juce::AudioProcessorValueTreeState& store)
{
    const auto& parameters = store.processor.getParameters();
    if (parameters.size() != params::kNumParameters)
        return false;
    for (int i = 0; i < params::kNumParameters; ++i)
    {
        const auto id = params::kParameters[static_cast<std::size_t> (i)].id;
        const juce::AudioProcessorParameter* byId = store.getParameter (juce::String::fromUTF8 (id.data(), static_cast<int> (id.size())));
        if (byId == nullptr || byId != parameters.getUnchecked (i))
            return false;
    }
    return true;
}
} // namespace

MidiLearn::MidiLearn (juce::AudioProcessorValueTreeState& parameterStore, bk::ParameterRelay& parameterRelay)
    : apvts (parameterStore), relay (parameterRelay), followsTable (storeFollowsTable (parameterStore))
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
    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<MidiLearn> (this)] {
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
    if (followsTable)
        return params::indexOf (paramId.toRawUTF8());

    const auto* parameter = apvts.getParameter (paramId);
    return parameter == nullptr ? -1 : parameter->getParameterIndex();
}

juce::String MidiLearn::parameterId (int index) const
{
    if (index < 0 || index >= apvts.processor.getParameters().size())
        return {};
    if (followsTable)
    {
        const auto id = params::kParameters[static_cast<std::size_t> (index)].id;
        return juce::String::fromUTF8 (id.data(), static_cast<int> (id.size()));
    }

    // Another store: each of its parameters has a child in its state tree.
    const auto* wanted = apvts.processor.getParameters().getUnchecked (index);
    for (const auto& child : apvts.state)
    {
        const auto id = child.getProperty ("id").toString();
        const juce::AudioProcessorParameter* parameter = apvts.getParameter (id);
        if (parameter != nullptr && parameter == wanted)
            return id;
    }
    return {};
}

//==============================================================================
MidiLearn::FileContents MidiLearn::readFile (const juce::File& csvFile)
{
    FileContents contents;
    // Opened without blocking and read only when it is a regular file: a named
    // pipe in the file's place must not hold up the instance. A folder there is
    // no file to lose; writing will report it.
    const auto read = filein::read (csvFile, kMaxFileBytes);
    if (read.status == filein::Status::missing || read.status == filein::Status::folder)
        return contents;

    contents.status = FileStatus::unreadable;
    if (! read)
        return contents;

    contents.status = FileStatus::read;
    contents.text = decodeText (read.bytes);
    return contents;
}

void MidiLearn::load (const juce::File& csvFile)
{
    file = csvFile;
    for (auto& entry : ccMap)
        entry.store (-1, relaxed);
    baseline.fill (-1);

    const auto contents = readFile (file);
    if (contents.status == FileStatus::read)
    {
        const auto map = parseText (contents.text, true);
        for (std::size_t c = 0; c < map.size(); ++c)
            ccMap[c].store (map[c], relaxed);
        baseline = map;
        notify();
    }
    else if (contents.status == FileStatus::unreadable)
    {
        reportUnreadable();
    }
    else
    {
        save();
    }
}

void MidiLearn::reportUnreadable()
{
    if (unreadableReported)
        return;
    unreadableReported = true;
    printDiagnostic ("[MidiLearn] could not read " + file.getFullPathName() + "; it is left as it is");
}

MidiLearn::Map MidiLearn::parseText (const juce::String& text, bool report) const
{
    Map map;
    map.fill (-1);
    // Splits at LF, CR LF and CR; every line counts for the line numbers.
    const auto lines = juce::StringArray::fromLines (text);
    for (int i = 0; i < lines.size(); ++i)
        parseRow (lines[i], i + 1, map, report);
    return map;
}

void MidiLearn::parseRow (const juce::String& rawLine, int lineNumber, Map& map, bool report) const
{
    const auto line = rawLine.trim();
    if (line.isEmpty() || line[0] == '#')
        return;

    const auto controllerField = line.upToFirstOccurrenceOf (",", false, false).trim();
    const auto parameterField = line.fromFirstOccurrenceOf (",", false, false).trim();

    if (controllerField.equalsIgnoreCase ("cc"))
        return;

    const auto where = juce::String ("[MidiLearn] ") + kFileName + " line " + juce::String (lineNumber) + ": ";
    const auto diagnostic = [report] (const juce::String& text) {
        if (report)
            printDiagnostic (text);
    };

    // An empty controller field would otherwise read as controller 0.
    if (parameterField.isEmpty() || controllerField.isEmpty()
        || ! controllerField.containsOnly ("0123456789"))
    {
        diagnostic (where + "expected \"cc,parameter\", got \"" + line + "\"");
        return;
    }

    // Judged on the digits themselves, so a field too long for an int can
    // neither wrap into range nor turn negative.
    auto digits = controllerField.trimCharactersAtStart ("0");
    if (digits.isEmpty())
        digits = "0";
    if (digits.length() > 3 || digits.getIntValue() >= kNumControllers)
    {
        diagnostic (where + "CC " + digits + " is outside 0-127");
        return;
    }

    const int index = parameterIndex (parameterField);
    if (index < 0)
    {
        diagnostic (where + "no parameter called \"" + parameterField + "\"");
        return;
    }

    map[static_cast<std::size_t> (digits.getIntValue())] = index;
}

juce::String MidiLearn::buildText (const Map& map) const
{
    bool anyBound = false;
    for (const int index : map)
        anyBound = anyBound || index >= 0;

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

    // One snapshot, so the "no mappings" note and the rows always agree.
    Map ours;
    for (std::size_t c = 0; c < ours.size(); ++c)
        ours[c] = ccMap[c].load (relaxed);

    // The file is shared: what another instance wrote since this one last read
    // or wrote it survives, except where this instance changed a controller.
    // A file that exists but cannot be read is never overwritten.
    Map merged = ours;
    const auto contents = readFile (file);
    if (contents.status == FileStatus::unreadable)
    {
        reportUnreadable();
        return false;
    }
    if (contents.status == FileStatus::read)
    {
        const auto theirs = parseText (contents.text, false);
        for (std::size_t c = 0; c < merged.size(); ++c)
            if (ours[c] == baseline[c])
                merged[c] = theirs[c];
    }

    file.getParentDirectory().createDirectory();
    const bool written = replaceFileWithText (file, buildText (merged));
    if (! written && ! writeFailing)
        printDiagnostic ("[MidiLearn] could not write " + file.getFullPathName());
    writeFailing = ! written;
    if (! written)
        return false;

    // Take over the other instances' bindings, unless a learn on the audio
    // thread changed the entry meanwhile (that raises dirty for the next write).
    for (std::size_t c = 0; c < merged.size(); ++c)
    {
        int expected = ours[c];
        ccMap[c].compare_exchange_strong (expected, merged[c], relaxed);
    }
    baseline = merged;
    unreadableReported = false;
    return true;
}
