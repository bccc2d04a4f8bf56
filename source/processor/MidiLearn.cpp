#include "MidiLearn.h"

#include "FileInput.h"
#include "ParameterTable.h"
#include "SafeFile.h"
#include "Utf8Text.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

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
        // Every NUL becomes U+FFFD too, so one bad byte costs its own row and no more.
        utf8 = utf8text::sanitised (std::string_view (reinterpret_cast<const char*> (p), n), utf8text::Nul::replace);
    }
    return juce::String::fromUTF8 (utf8.data(), static_cast<int> (utf8.size()));
}

// Every instance, in any process, edits the file only while it holds this lock.
// The file itself cannot carry it: each write moves a new file over it.
juce::File lockFileFor (const juce::File& csvFile)
{
    return csvFile.getSiblingFile ("." + csvFile.getFileName() + ".lock");
}

// An exclusive advisory lock (flock) on the lock file, made when missing, held
// until destroyed; the system drops it when a process dies, so no lock is left
// behind. It runs on the host's main thread, so it waits at most maxWait (none:
// one attempt); a lock held longer is tried again later.
class FileLock
{
public:
    static constexpr auto kRetryPause = std::chrono::milliseconds (2);

    FileLock (const juce::File& lockFile, std::chrono::milliseconds maxWait)
    {
        // No link followed (the lock is never made outside the folder); nothing
        // that is not a regular file makes the open wait.
        descriptor = ::open (filein::pathBytes (lockFile).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (descriptor < 0)
            return;
        const auto deadline = std::chrono::steady_clock::now() + maxWait;
        while (::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
        {
            // A pause that would end past the deadline is not taken.
            const bool busy = errno == EWOULDBLOCK || errno == EINTR;
            if (! busy || std::chrono::steady_clock::now() + kRetryPause > deadline)
            {
                ::close (descriptor);
                descriptor = -1;
                return;
            }
            std::this_thread::sleep_for (kRetryPause);
        }
    }

    ~FileLock()
    {
        if (descriptor >= 0)
            ::close (descriptor); // releases the lock
    }

    bool isHeld() const noexcept { return descriptor >= 0; }
    int handle() const noexcept { return descriptor; }

private:
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (FileLock)
};

// The stamps of the actions the file's bindings came from live in the lock
// file (the bindings file is the user's, its format fixed), as lines of
// printable ASCII that name the bytes of the bindings file they describe:
//   <kStampsHeader>
//   file <digest of the bindings file, hexadecimal>
//   cleared <stamp>
//   cc <controller> <stamp>        for each controller ever learned
//   param <parameter ID> <stamp>   for each parameter learned or forgotten
//   end
// A stamp is "<logical time> <boot-clock time> <boot> <machine>", the times
// in decimal microseconds, boot and machine in hexadecimal; "0 0 0 0" is
// never. An earlier build wrote kEarlierStampsHeader and a stamp as the
// system clock's microseconds alone.
constexpr std::string_view kStampsHeader = "Tarnwell MIDI learn stamps 2";
constexpr std::string_view kEarlierStampsHeader = "Tarnwell MIDI learn stamps 1";
// Far above the stamps of every controller and parameter.
constexpr std::size_t kMaxStampBytes = 1u << 16;
// A decimal field of more digits than this is no time of ours (every one fits
// 64 bits); a hexadecimal one of more is no digest.
constexpr std::size_t kMaxDecimalDigits = 18;
constexpr std::size_t kMaxHexDigits = 16;
// An earlier build's stamps are the system clock's time when they were
// written, so one of them is ahead of the clock at most by the microseconds
// that keep stamps apart, or by a setting of the clock too small to matter.
// One further ahead was written while the clock ran ahead and was set back
// since: trusted, it would outrank every action made now until the clock
// caught up with it, so such a record counts as none, as it always did.
constexpr std::int64_t kMaxEarlierStampLeadMicroseconds = 10000;

// Lower-case hexadecimal without leading zeros.
std::string hexOf (std::uint64_t value)
{
    std::array<char, kMaxHexDigits> digits {};
    const auto end = std::to_chars (digits.data(), digits.data() + digits.size(), value, 16).ptr;
    return { digits.data(), end };
}

// The fields of a record line, split at single spaces.
std::vector<std::string_view> fieldsOf (std::string_view line)
{
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;)
    {
        const auto space = line.find (' ', start);
        fields.push_back (line.substr (start, space == std::string_view::npos ? std::string_view::npos : space - start));
        if (space == std::string_view::npos)
            return fields;
        start = space + 1;
    }
}

std::optional<std::int64_t> decimalOf (std::string_view field)
{
    if (field.empty() || field.size() > kMaxDecimalDigits)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : field)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<std::uint64_t> hexadecimalOf (std::string_view field)
{
    if (field.empty() || field.size() > kMaxHexDigits)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : field)
    {
        const auto digit = std::string_view ("0123456789abcdef").find (c);
        if (digit == std::string_view::npos)
            return std::nullopt;
        value = (value << 4) | digit;
    }
    return value;
}

// Only what the plug-in writes: printable ASCII in lines ended by a line feed.
bool holdsOnlyRecordBytes (std::string_view bytes)
{
    return std::all_of (bytes.begin(), bytes.end(), [] (char c) { return c == '\n' || (c >= ' ' && c <= '~'); });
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

MidiLearn::MidiLearn (juce::AudioProcessorValueTreeState& parameterStore, bk::ParameterRelay& parameterRelay, LearnClock& stampClock)
    : apvts (parameterStore),
      relay (parameterRelay),
      clock (stampClock),
      followsTable (storeFollowsTable (parameterStore)),
      pending (parameterStore.processor.getParameters().size()),
      synced (parameterStore.processor.getParameters().size())
{
    for (auto& entry : ccMap)
        entry.store (-1, relaxed);

    // Only a running message loop watches the descriptor; without one the timer
    // delivers the notification of a learn.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        learnSignal = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (learnSignal >= 0)
            juce::LinuxEventLoop::registerFdCallback (learnSignal, [weakThis = juce::WeakReference<MidiLearn> (this)] (int) {
                if (auto* self = weakThis.get())
                    self->learnSignalled();
            });
    }
    startTimer (kTimerIntervalMs);
}

MidiLearn::~MidiLearn()
{
    stopTimer();
    writeIfDirty (kFinalLockWait);
    if (learnSignal >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (learnSignal);
        ::close (learnSignal);
    }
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
        // Stamped before the map changes: a forget or clear that the menu makes
        // once the binding shows is later than the learn.
        const auto learnedAt = clock.nextStamp();
        for (auto& other : ccMap)
            if (other.load (relaxed) == index)
                other.store (-1, relaxed);
        entry.store (index, relaxed);

        // Queued before dirty is raised: a write that takes dirty finds the learn.
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        learnFifo.prepareToWrite (1, start1, size1, start2, size2);
        if (size1 > 0)
        {
            learnQueue[static_cast<std::size_t> (start1)] = { index * kNumControllers + controller, learnedAt };
            learnFifo.finishedWrite (1);
        }
        else
        {
            droppedLearns.fetch_add (1, std::memory_order_release);
        }
        dirty.store (true, std::memory_order_release);
        learnCompleted.store (true, std::memory_order_release);
        if (learnSignal >= 0)
            ::eventfd_write (learnSignal, 1);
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
    takeLearns (false);
    armedParam.store (parameterIndex (paramId), relaxed);
    notify();
}

void MidiLearn::forgetParameter (const juce::String& paramId)
{
    const int index = parameterIndex (paramId);
    if (index < 0)
        return;

    // A learn the audio thread completed before comes first.
    takeLearns (false);
    for (auto& entry : ccMap)
        if (entry.load (relaxed) == index)
            entry.store (-1, relaxed);
    pending.forget (index, clock.nextStamp());
    dirty.store (true, std::memory_order_release);
    notify();
}

void MidiLearn::clearAll()
{
    takeLearns (false);
    for (auto& entry : ccMap)
        entry.store (-1, relaxed);
    armedParam.store (-1, relaxed);
    pending.clear (clock.nextStamp());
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

void MidiLearn::learnSignalled()
{
    eventfd_t count = 0;
    ::eventfd_read (learnSignal, &count); // empties the descriptor; it never blocks
    if (learnCompleted.exchange (false, std::memory_order_acquire) && onChange)
        onChange();
}

MidiLearn::Map MidiLearn::liveMap() const
{
    Map map;
    for (std::size_t c = 0; c < map.size(); ++c)
        map[c] = ccMap[c].load (relaxed);
    return map;
}

void MidiLearn::tick()
{
    if (learnCompleted.exchange (false, std::memory_order_acquire))
        notify();
    writeIfDirty (std::chrono::milliseconds (0));

    // Another instance wrote: its bindings become this one's. A missing file
    // is left missing until this instance has a change to write.
    if (dirty.load (std::memory_order_acquire) || file == juce::File())
        return;
    if (const auto version = filein::versionOf (file); version.has_value() && version != syncedVersion)
    {
        const Map before = liveMap();
        if (save() && liveMap() != before)
            notify();
    }
}

void MidiLearn::takeLearns (bool applyToMap)
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    learnFifo.prepareToRead (learnFifo.getNumReady(), start1, size1, start2, size2);
    for (const auto& [start, size] : { std::pair { start1, size1 }, std::pair { start2, size2 } })
        for (int i = start; i < start + size; ++i)
        {
            const auto [packed, at] = learnQueue[static_cast<std::size_t> (i)];
            const int controller = packed % kNumControllers;
            const int index = packed / kNumControllers;
            pending.learn (controller, index, at);
            if (! applyToMap)
                continue;
            for (auto& other : ccMap)
                if (other.load (relaxed) == index)
                    other.store (-1, relaxed);
            ccMap[static_cast<std::size_t> (controller)].store (index, relaxed);
        }
    learnFifo.finishedRead (size1 + size2);

    // A learn the queue had no room for is in the live map only. The map the
    // message thread expects is the file's as last synced with this instance's
    // edit applied; a binding of the live map that differs from it can only
    // come from a learn (forgets and clears only unbind), so it is taken into
    // the edit as one. A learn still on its way is taken twice, which changes
    // nothing.
    if (droppedLearns.exchange (0, std::memory_order_acquire) == 0)
        return;
    const Map expected = pending.applyTo (synced).bindings();
    const Stamp now = clock.nextStamp();
    for (std::size_t c = 0; c < expected.size(); ++c)
        if (const int index = ccMap[c].load (relaxed); index >= 0 && index != expected[c])
            pending.learn (static_cast<int> (c), index, now);
}

void MidiLearn::writeIfDirty (std::chrono::milliseconds maxLockWait)
{
    if (dirty.exchange (false, std::memory_order_acq_rel) && ! save (maxLockWait))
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
    contents.digest = filein::digestOf (read.bytes.getData(), read.bytes.getSize());
    return contents;
}

void MidiLearn::load (const juce::File& csvFile)
{
    file = csvFile;
    for (auto& entry : ccMap)
        entry.store (-1, relaxed);
    takeLearns (false);
    pending.reset();

    // Taken before the file is read: a write in between is read again.
    syncedVersion = filein::versionOf (file);
    const auto contents = readFile (file);
    if (contents.status == FileStatus::read)
    {
        // Read without the lock: stamps being rewritten meanwhile are cut
        // short or describe other bytes, and count as none. The next write has both.
        const auto map = parseText (contents.text, true);
        const int lockDescriptor = ::open (filein::pathBytes (lockFileFor (file)).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        synced = historyOf (map, contents.digest, readStamps (lockDescriptor));
        if (lockDescriptor >= 0)
            ::close (lockDescriptor);
        clock.observe (synced.latest());
        for (std::size_t c = 0; c < map.size(); ++c)
            ccMap[c].store (map[c], relaxed);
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
    reportFailure (Failure::read, "[MidiLearn] could not read " + file.getFullPathName() + "; it is left as it is");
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

    // UTF-8 without byte-order mark, CR LF line ends.
    constexpr const char* kLineEnd = "\r\n";
    juce::String text;
    for (auto* line : kHeaderLines)
        text << line << kLineEnd;
    if (! anyBound)
        for (auto* line : kNoMappingLines)
            text << line << kLineEnd;

    text << "cc,parameter" << kLineEnd;
    for (std::size_t c = 0; c < map.size(); ++c)
    {
        const auto id = parameterId (map[c]);
        if (id.isNotEmpty())
            text << static_cast<int> (c) << "," << id << kLineEnd;
    }
    return text;
}

void MidiLearn::reportFailure (Failure kind, const juce::String& line)
{
    auto& reported = failureReported[static_cast<std::size_t> (kind)];
    if (! reported)
        printDiagnostic (line);
    reported = true;
}

bool MidiLearn::save (std::chrono::milliseconds maxLockWait)
{
    if (file == juce::File())
        return true;

    takeLearns (false);
    // The map as it is now: a learn the audio thread makes during the write
    // changes an entry, which then keeps that learn below.
    const Map live = liveMap();

    file.getParentDirectory().createDirectory();
    const auto lockFile = lockFileFor (file);
    const FileLock lock (lockFile, maxLockWait);
    if (! lock.isHeld())
    {
        reportFailure (Failure::lock, "[MidiLearn] could not lock " + lockFile.getFullPathName());
        return false;
    }

    // What the file holds now, whoever wrote it last. A file that exists but
    // cannot be read is never overwritten.
    // Nobody writes while the lock is held: this version goes with what is read.
    syncedVersion = filein::versionOf (file);
    const auto contents = readFile (file);
    if (contents.status == FileStatus::unreadable)
    {
        reportUnreadable();
        return false;
    }
    Map onDisk;
    onDisk.fill (-1);
    if (contents.status == FileStatus::read)
        onDisk = parseText (contents.text, false);

    const History merged = pending.applyTo (historyOf (onDisk, contents.digest, readStamps (lock.handle())));
    // Every later action of this process comes after what the file says.
    clock.observe (merged.latest());
    const Map result = merged.bindings();
    if (! pending.isEmpty() || contents.status == FileStatus::missing)
    {
        // Written beside the file and moved over it, so a reader never sees half
        // a file; the bytes are on the disk before the old file is replaced.
        const auto text = buildText (result);
        const char* utf8 = text.toRawUTF8();
        const auto size = std::strlen (utf8);
        if (! safefile::writeReplacing (file, utf8, size))
        {
            reportFailure (Failure::write, "[MidiLearn] could not write " + file.getFullPathName());
            return false;
        }
        syncedVersion = filein::versionOf (file);
        // The digest tells the bytes the stamps were written for from a file changed since.
        writeStamps (merged, filein::digestOf (utf8, size), lock.handle());
    }
    failureReported.fill (false);
    pending.reset();
    synced = merged;

    // The file's bindings become this instance's, except where a learn changed
    // an entry meanwhile; such a learn is queued, and taken again on top of them
    // for the next write.
    for (std::size_t c = 0; c < result.size(); ++c)
    {
        int expected = live[c];
        ccMap[c].compare_exchange_strong (expected, result[c], relaxed);
    }
    takeLearns (true);
    return true;
}

//==============================================================================
std::string MidiLearn::readStamps (int lockDescriptor)
{
    struct stat info {};
    if (lockDescriptor < 0 || ::fstat (lockDescriptor, &info) != 0 || ! S_ISREG (info.st_mode)
        || static_cast<std::size_t> (info.st_size) > kMaxStampBytes)
        return {};
    std::string bytes (static_cast<std::size_t> (info.st_size), '\0');
    if (::pread (lockDescriptor, bytes.data(), bytes.size(), 0) != static_cast<ssize_t> (bytes.size()))
        return {};
    return bytes;
}

MidiLearn::History MidiLearn::historyOf (const Map& onDisk, std::uint64_t digest, const std::string& record) const
{
    History history (static_cast<int> (synced.paramAt.size()));
    history.learned = onDisk;

    // All or nothing: stamps for other bytes, cut short, or holding anything
    // the plug-in does not write, are none. Checked as bytes: nothing of a
    // record becomes text before it is known to be ASCII.
    if (! holdsOnlyRecordBytes (record))
        return history;
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < record.size();)
    {
        const auto end = record.find ('\n', start);
        if (end == std::string::npos)
            return history; // cut short
        lines.emplace_back (record.data() + start, end - start);
        start = end + 1;
    }
    if (lines.size() < 4 || (lines[0] != kStampsHeader && lines[0] != kEarlierStampsHeader) || lines[1] != "file " + hexOf (digest))
        return history;

    // An earlier build's stamp is its system-clock time alone.
    const bool earlier = lines[0] == kEarlierStampsHeader;
    const auto limit = clock.systemMicroseconds() + kMaxEarlierStampLeadMicroseconds;
    const std::size_t stampFields = earlier ? 1 : 4;
    const auto stampOf = [earlier, limit] (const std::vector<std::string_view>& fields, std::size_t first) -> std::optional<Stamp> {
        const auto time = decimalOf (fields[first]);
        if (earlier)
            return time.has_value() && *time <= limit ? std::optional<Stamp> (Stamp { *time, 0, 0, 0 }) : std::nullopt;
        const auto sinceBoot = decimalOf (fields[first + 1]);
        const auto boot = hexadecimalOf (fields[first + 2]);
        const auto machine = hexadecimalOf (fields[first + 3]);
        if (! time || ! sinceBoot || ! boot || ! machine || *time > LearnClock::kLatestTime)
            return std::nullopt;
        const Stamp stamp { *time, *boot, *sinceBoot, *machine };
        // Never is all zero; a real stamp has a logical time.
        if (stamp.isNever() && stamp != Stamp {})
            return std::nullopt;
        return stamp;
    };

    History stamped = history;
    for (std::size_t i = 2; i < lines.size(); ++i)
    {
        if (lines[i] == "end")
            return stamped;
        const auto fields = fieldsOf (lines[i]);
        const bool cleared = fields[0] == "cleared" && fields.size() == 1 + stampFields;
        const bool keyed = (fields[0] == "cc" || fields[0] == "param") && fields.size() == 2 + stampFields;
        if (! cleared && ! keyed)
            return history;
        const auto stamp = stampOf (fields, cleared ? 1 : 2);
        if (! stamp.has_value())
            return history;
        if (cleared)
        {
            stamped.clearedAt = *stamp;
        }
        else if (fields[0] == "cc")
        {
            const auto controller = decimalOf (fields[1]);
            if (! controller.has_value() || *controller >= kNumControllers)
                return history;
            stamped.learnedAt[static_cast<std::size_t> (*controller)] = *stamp;
        }
        else
        {
            // A parameter this build does not have is passed over.
            const int index = parameterIndex (juce::String (std::string (fields[1])));
            if (index >= 0 && static_cast<std::size_t> (index) < stamped.paramAt.size())
                stamped.paramAt[static_cast<std::size_t> (index)] = *stamp;
        }
    }
    return history; // no "end"
}

void MidiLearn::writeStamps (const History& history, std::uint64_t digest, int lockDescriptor) const
{
    struct stat info {};
    if (::fstat (lockDescriptor, &info) != 0 || ! S_ISREG (info.st_mode))
        return;
    const auto stampText = [] (const Stamp& at) {
        return std::to_string (at.time) + " " + std::to_string (at.sinceBoot) + " " + hexOf (at.boot) + " " + hexOf (at.machine);
    };
    std::string text;
    text.append (kStampsHeader).append ("\n");
    text += "file " + hexOf (digest) + "\n";
    text += "cleared " + stampText (history.clearedAt) + "\n";
    for (std::size_t c = 0; c < history.learnedAt.size(); ++c)
        if (! history.learnedAt[c].isNever())
            text += "cc " + std::to_string (c) + " " + stampText (history.learnedAt[c]) + "\n";
    for (std::size_t p = 0; p < history.paramAt.size(); ++p)
        if (const auto id = parameterId (static_cast<int> (p)); ! history.paramAt[p].isNever() && id.isNotEmpty())
            text += "param " + id.toStdString() + " " + stampText (history.paramAt[p]) + "\n";
    text += "end\n";
    // Cut short by a failure, the stamps lack "end" and count as none: the
    // file's rows then merely yield to every action merged later.
    if (::ftruncate (lockDescriptor, 0) != 0 || ::pwrite (lockDescriptor, text.data(), text.size(), 0) != static_cast<ssize_t> (text.size()))
        printDiagnostic ("[MidiLearn] could not keep the stamps of the bindings");
}

//==============================================================================
MidiLearn::History::History (int numParameters)
    : paramAt (static_cast<std::size_t> (std::max (0, numParameters)))
{
    learned.fill (-1);
}

// Each entry keeps the later action: a learn the audio thread stamped may
// reach the message thread after an action the menu made later.
void MidiLearn::History::learn (int controller, int index, Stamp at)
{
    if (at >= learnedAt[static_cast<std::size_t> (controller)])
    {
        learned[static_cast<std::size_t> (controller)] = index;
        learnedAt[static_cast<std::size_t> (controller)] = at;
    }
    forget (index, at);
}

void MidiLearn::History::forget (int index, Stamp at)
{
    if (index >= 0 && static_cast<std::size_t> (index) < paramAt.size())
        paramAt[static_cast<std::size_t> (index)] = std::max (paramAt[static_cast<std::size_t> (index)], at);
}

void MidiLearn::History::clear (Stamp at) { clearedAt = std::max (clearedAt, at); }

void MidiLearn::History::mergeFrom (const History& other)
{
    for (std::size_t c = 0; c < learned.size(); ++c)
        if (! other.learnedAt[c].isNever() && other.learnedAt[c] >= learnedAt[c])
        {
            learned[c] = other.learned[c];
            learnedAt[c] = other.learnedAt[c];
        }
    for (std::size_t p = 0; p < paramAt.size() && p < other.paramAt.size(); ++p)
        paramAt[p] = std::max (paramAt[p], other.paramAt[p]);
    clearedAt = std::max (clearedAt, other.clearedAt);
}

MidiLearn::Map MidiLearn::History::bindings() const
{
    Map map;
    for (std::size_t c = 0; c < map.size(); ++c)
    {
        const int index = learned[c];
        const bool known = index >= 0 && static_cast<std::size_t> (index) < paramAt.size();
        // Undone by a later clear, or a later learn or forget of its parameter.
        map[c] = known && learnedAt[c] >= clearedAt && learnedAt[c] >= paramAt[static_cast<std::size_t> (index)] ? index : -1;
    }
    return map;
}

template <typename Visit>
void MidiLearn::History::forEachStamp (Visit&& visit) const
{
    for (const auto& at : learnedAt)
        if (! at.isNever())
            visit (at);
    for (const auto& at : paramAt)
        if (! at.isNever())
            visit (at);
    if (! clearedAt.isNever())
        visit (clearedAt);
}

MidiLearn::Stamp MidiLearn::History::latest() const
{
    Stamp latestStamp;
    forEachStamp ([&latestStamp] (const Stamp& at) { latestStamp = std::max (latestStamp, at); });
    return latestStamp;
}

//==============================================================================
MidiLearn::PendingEdit::PendingEdit (int parameters)
    : numParameters (parameters),
      edits (parameters)
{
}

void MidiLearn::PendingEdit::learn (int controller, int index, Stamp at)
{
    edits.learn (controller, index, at);
    empty = false;
}

void MidiLearn::PendingEdit::forget (int index, Stamp at)
{
    edits.forget (index, at);
    empty = false;
}

void MidiLearn::PendingEdit::clear (Stamp at)
{
    edits.clear (at);
    empty = false;
}

void MidiLearn::PendingEdit::reset()
{
    edits = History (numParameters);
    empty = true;
}

MidiLearn::History MidiLearn::PendingEdit::applyTo (const History& fileHistory) const
{
    std::vector<Stamp> ours;
    edits.forEachStamp ([&ours] (const Stamp& at) { ours.push_back (at); });
    History merged = fileHistory;
    if (ours.empty())
        return merged;

    // Every stamp of this boot, the file's and the edit's, by boot-clock time
    // (the order they were made in), and the latest logical time of the
    // machine's earlier boots.
    struct Placing
    {
        Stamp at;
        bool ours = false;
        std::int64_t time = 0;
    };
    const Stamp current = ours.front(); // one clock made them all
    std::vector<Placing> thisBoot;
    std::int64_t earlierBoots = 0;
    fileHistory.forEachStamp ([&] (const Stamp& at) {
        if (at.sameBootAs (current))
            thisBoot.push_back ({ at, false, at.time });
        else if (at.earlierBootOf (current))
            earlierBoots = std::max (earlierBoots, at.time);
    });
    for (const auto& at : ours)
        thisBoot.push_back ({ at, true, at.time });
    const auto bySinceBoot = [] (const Placing& a, const Placing& b) { return a.at.sinceBoot < b.at.sinceBoot; };
    std::sort (thisBoot.begin(), thisBoot.end(), bySinceBoot);

    // An action of the edit ranks below the file's stamps of this boot made
    // after it, whatever the system clock said when it was made, unless it
    // must outrank more: what its process had seen then, and every earlier
    // boot.
    const auto justAfter = [] (std::int64_t time) { return time > 0 ? std::min (time + 1, LearnClock::kLatestTime) : time; };
    std::int64_t earliestLater = LearnClock::kLatestTime;
    for (auto placing = thisBoot.rbegin(); placing != thisBoot.rend(); ++placing)
    {
        if (! placing->ours)
            earliestLater = std::min (earliestLater, placing->time);
        else
            placing->time = std::max ({ std::min (placing->time, earliestLater), justAfter (placing->at.seen), justAfter (earlierBoots) });
    }
    // Then no stamp of this boot ranks below one made before it (the file's
    // are raised where an action placed before them must rank higher); equal
    // logical times go by the boot clock.
    for (std::size_t i = 1; i < thisBoot.size(); ++i)
        thisBoot[i].time = std::max (thisBoot[i].time, thisBoot[i - 1].time);

    const auto placedOf = [&thisBoot, &bySinceBoot] (Stamp& at) {
        if (at.isNever())
            return;
        const auto [first, last] = std::equal_range (thisBoot.begin(), thisBoot.end(), Placing { at }, bySinceBoot);
        for (auto placing = first; placing != last; ++placing)
            if (placing->at == at)
            {
                at.time = placing->time;
                return;
            }
    };
    History edit = edits;
    for (auto* history : { &merged, &edit })
    {
        for (auto& at : history->learnedAt)
            placedOf (at);
        for (auto& at : history->paramAt)
            placedOf (at);
        placedOf (history->clearedAt);
    }
    merged.mergeFrom (edit);
    return merged;
}
