#include "PresetManager.h"

#include "FileInput.h"
#include "ParameterTable.h"
#include "XmlInput.h"

#include <BinaryData.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
const juce::Identifier kParamType { "PARAM" };
const juce::Identifier kIdProperty { "id" };
const juce::Identifier kValueProperty { "value" };
constexpr const char* kEnvelopeLawAttribute = "vxEnvLaw";
constexpr const char* kPresetNameAttribute = "presetName";
constexpr const char* kPresetBankAttribute = "presetBank";
constexpr const char* kPresetModifiedAttribute = "presetModified";
constexpr const char* kPresetExtension = ".xml";
// Left in the preset folder while the factory presets are being unpacked, and
// after an unpacking that could not write them all: the record of which presets
// are still to be written (see recordText). What an unpacking wrote, or gave up
// on for good, is never written again by a later one, so the presets the user
// deletes meanwhile stay deleted.
constexpr const char* kUnfinishedSeedingFileName = ".factory-seeding";

bool isInstanceProperty (const juce::Identifier& name)
{
    return std::any_of (PresetManager::kInstanceProperties.begin(), PresetManager::kInstanceProperties.end(),
        [&name] (const char* p) { return name.toString() == p; });
}

bool isGlobalId (const juce::String& id)
{
    return params::isGlobal (id.toStdString());
}

bool hasPresetExtension (std::string_view fileName)
{
    // Compared ignoring case, as on a file system that ignores it.
    return filein::hasExtension (fileName, kPresetExtension);
}

// The entry called fileName directly inside folder, or an empty File when the
// name would not stay inside it. Joined as bytes, not with getChildFile, which
// reads "." and ".." as steps and a leading "~" as a home folder.
juce::File entryIn (const juce::File& folder, const juce::String& fileName)
{
    return filein::childOf (folder, fileName.toStdString());
}

// The presets directly in folder: entries with the ".xml" extension that lead
// (also through symbolic links) to a regular file. A link that leads nowhere, a
// named pipe or a device is no preset.
std::vector<filein::Entry> presetEntriesIn (const juce::File& folder)
{
    std::vector<filein::Entry> presets;
    if (folder == juce::File())
        return presets;
    for (auto& entry : filein::entriesOf (folder))
        if (entry.kind == filein::Kind::regularFile && hasPresetExtension (entry.name))
            presets.push_back (std::move (entry));
    return presets;
}

// The existing preset file called stem + ".xml" (extension in any letter case)
// directly in folder, or an empty File. The stem is compared with the name as
// listings show it, so a name that is not UTF-8 is found by its shown form.
juce::File existingPresetIn (const juce::File& folder, const juce::String& stem)
{
    const auto exact = entryIn (folder, stem + kPresetExtension);
    if (exact == juce::File())
        return {};
    if (filein::kindOf (exact) == filein::Kind::regularFile)
        return exact;
    for (const auto& entry : presetEntriesIn (folder))
        if (filein::fileNameWithoutExtension (entry.name) == stem)
            return entry.file;
    return {};
}

// The preset `name` in folder. A name as the listing gives it is the file's own
// name, found as it stands first, so what is listed always loads whatever
// characters its file name holds; otherwise the legal file name of `name`.
juce::File presetFileIn (const juce::File& folder, const juce::String& name)
{
    if (const auto listed = existingPresetIn (folder, name); listed != juce::File())
        return listed;
    const auto stem = juce::File::createLegalFileName (name);
    if (const auto existing = existingPresetIn (folder, stem); existing != juce::File())
        return existing;
    return entryIn (folder, stem + kPresetExtension);
}

std::vector<PresetManager::ListedPreset> listedPresetsIn (const juce::File& folder)
{
    struct Listed
    {
        PresetManager::ListedPreset preset;
        std::string bytes;
    };
    std::vector<Listed> listed;
    for (auto& entry : presetEntriesIn (folder))
        listed.push_back ({ { filein::fileNameWithoutExtension (entry.name), entry.file }, std::move (entry.name) });
    // Ignoring case; names shown alike keep one order, by their bytes.
    std::sort (listed.begin(), listed.end(), [] (const Listed& a, const Listed& b) {
        const int order = a.preset.name.compareIgnoreCase (b.preset.name);
        return order != 0 ? order < 0 : a.bytes < b.bytes;
    });
    std::vector<PresetManager::ListedPreset> presets;
    presets.reserve (listed.size());
    for (auto& l : listed)
        presets.push_back (std::move (l.preset));
    return presets;
}

juce::StringArray presetNamesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& preset : listedPresetsIn (folder))
        names.add (preset.name);
    return names;
}

// The envelope law a preset was saved under: its "vxEnvLaw" attribute read as an
// integer, else its own "vxEnv" value, else off.
bool envelopeLawOf (const juce::XmlElement& root)
{
    if (root.hasAttribute (kEnvelopeLawAttribute))
    {
        // strtol reads like atoi (blanks, sign, digits; anything else is 0)
        // without atoi's undefined overflow.
        const auto text = root.getStringAttribute (kEnvelopeLawAttribute);
        return std::strtol (text.toRawUTF8(), nullptr, 10) != 0;
    }

    for (const auto* child : root.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (kParamType.toString()) && child->getStringAttribute ("id") == "vxEnv")
            return child->getDoubleAttribute ("value", 0.0) > 0.5;

    return false;
}

juce::ValueTree firstParamChild (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.hasType (kParamType) && child.getProperty (kIdProperty).toString() == id)
            return child;
    return {};
}

// The file of a preset by bank (empty: none) and name; an empty File when the
// bank names no folder.
juce::File presetFileInBank (const juce::String& bank, const juce::String& name)
{
    const auto folder = PresetManager::getBankFolder (bank);
    return folder == juce::File() ? juce::File() : presetFileIn (folder, name);
}

void writeMarker (const juce::File& marker)
{
    // Only ever a new file: a link, a named pipe, a device or a folder that
    // holds anything in the marker's place stays, and a marker another start
    // wrote at the same moment is as good as this one. An empty folder there
    // (never followed through a link) gives way.
    ::rmdir (filein::pathBytes (marker).c_str());
    const auto text = juce::String (PresetManager::kMarkerText).replace ("\n", "\r\n");
    safefile::writeNew (marker, text.toRawUTF8(), text.getNumBytesAsUTF8(), safefile::Durability::cached);
}

// How unpacking one factory preset ended.
enum class FactoryPresetResult
{
    written,   // written whole
    present,   // something is at its path already: left as it is
    refused,   // never to be written: its name leads outside the folder, its entry is a symbolic link or
               // damaged, or one of its folders is a symbolic link or something other than a folder
    notWritten // the disk did not take it (full, or a folder that refuses files): nothing of it is left
};

struct FactoryPresetOutcome
{
    FactoryPresetResult result = FactoryPresetResult::written;
    juce::String why; // refused or not written: what stood in the way, for the report
};

// Where an entry of the factory archive goes; "\\" counts as "/", as the
// framework's extraction has it.
juce::File factoryTarget (const juce::ZipFile::ZipEntry& entry, const juce::File& root)
{
    return root.getChildFile (entry.filename.replaceCharacter ('\\', '/'));
}

// Makes a folder whose parent exists. A folder that another start made at the
// same moment is as good as one made here; a link there is not. Returns 0 or
// the system's error.
int makeFolder (const juce::File& folder)
{
    const auto path = filein::pathBytes (folder);
    if (::mkdir (path.c_str(), 0777) == 0)
        return 0;
    const int error = errno;
    struct stat info
    {};
    return error == EEXIST && ::lstat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode) ? 0 : error;
}

// Unpacks the archive's entry into root: the preset is inflated into memory and
// written whole through a temporary file moved into place, or not at all. As
// the framework's extraction does it, "\\" counts as "/", nothing is written
// outside root or through a folder that is a symbolic link, a file already
// there is left alone, and the file gets the entry's time.
FactoryPresetOutcome unpackFactoryPreset (juce::ZipFile& archive, int index, const juce::File& root)
{
    const auto* entry = archive.getEntry (index);
    const auto target = factoryTarget (*entry, root);
    if (! target.isAChildOf (root))
        return { FactoryPresetResult::refused, "its name leads outside the preset folder" };
    if (entry->isSymbolicLink)
        return { FactoryPresetResult::refused, "its entry is a symbolic link" };
    if (filein::anythingAt (target))
        return { FactoryPresetResult::present, {} };
    // Its folders from the top down, so that the report names the first one in the way.
    std::vector<juce::File> folders;
    for (auto folder = target.getParentDirectory(); folder != root && folder.isAChildOf (root);
         folder = folder.getParentDirectory())
        folders.insert (folders.begin(), folder);
    for (const auto& folder : folders)
    {
        if (folder.isSymbolicLink())
            return { FactoryPresetResult::refused, folder.getFullPathName() + " is a symbolic link" };
        // A user's file where a bank goes stays, and so does the reason.
        if (filein::anythingAt (folder) && filein::kindOf (folder) != filein::Kind::folder)
            return { FactoryPresetResult::refused, folder.getFullPathName() + " is not a folder" };
    }

    const auto damaged = FactoryPresetOutcome { FactoryPresetResult::refused, "its entry in the archive is damaged" };
    std::unique_ptr<juce::InputStream> in (archive.createStreamForEntry (index));
    if (in == nullptr)
        return damaged;
    juce::MemoryBlock bytes;
    in->readIntoMemoryBlock (bytes);
    if (static_cast<juce::int64> (bytes.getSize()) != entry->uncompressedSize)
        return damaged;

    for (const auto& folder : folders)
        if (const int error = makeFolder (folder); error != 0)
            return { FactoryPresetResult::notWritten, folder.getFullPathName() + " could not be made (" + juce::String (std::strerror (error)) + ")" };
    const auto written = safefile::writeNew (target, bytes.getData(), bytes.getSize(), safefile::Durability::cached);
    if (written.error == EEXIST)
        return { FactoryPresetResult::present, {} };
    if (! written)
        return { FactoryPresetResult::notWritten, std::strerror (written.error) };
    target.setLastModificationTime (entry->fileTime);
    target.setLastAccessTime (entry->fileTime);
    return { FactoryPresetResult::written, {} };
}

//==============================================================================
// The unpacking's record in the note: "unfinished <digest> <bitmap>\n". The
// digest, 64-bit FNV-1a over the archive's preset entry names in archive order
// (each ended by a zero byte), ties the record to one archive. The bitmap has
// one bit per preset entry in archive order, set while the entry has still to
// be written, four entries to a hex digit, the first in its highest bit. For
// 156 presets that is 68 bytes: small enough to fit where the disk has room for
// little else.
constexpr std::string_view kRecordPrefix = "unfinished ";
constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::size_t kDigestHexDigits = 16;
constexpr std::size_t kBitmapStart = kRecordPrefix.size() + kDigestHexDigits + 1;
constexpr std::size_t kEntriesPerHexDigit = 4;
constexpr unsigned kFirstEntryBit = 8;
// Far above any record of ours: a larger note is not read.
constexpr std::size_t kMaxRecordBytes = 4096;

std::uint64_t digestOfPresetNames (juce::ZipFile& archive, const std::vector<int>& presets)
{
    std::string names;
    for (const auto index : presets)
        names.append (archive.getEntry (index)->filename.toRawUTF8()).push_back ('\0');
    return filein::digestOf (names.data(), names.size());
}

// The bitmap digit that holds entry `first` and the three after it.
unsigned bitmapDigit (const std::vector<bool>& toDo, std::size_t first)
{
    unsigned digit = 0;
    for (std::size_t i = first; i < std::min (first + kEntriesPerHexDigit, toDo.size()); ++i)
        digit |= toDo[i] ? kFirstEntryBit >> (i - first) : 0;
    return digit;
}

std::string recordText (std::uint64_t digest, const std::vector<bool>& toDo)
{
    std::string text (kRecordPrefix);
    for (auto digit = kDigestHexDigits; digit-- > 0;)
        text += kHexDigits[(digest >> (digit * 4)) & 0xf];
    text += ' ';
    for (std::size_t first = 0; first < toDo.size(); first += kEntriesPerHexDigit)
        text += kHexDigits[bitmapDigit (toDo, first)];
    return text + '\n';
}

// The entries the note's text says are still to be written, or nothing when it
// is no record of this archive's unpacking (the empty note of earlier builds,
// another archive's record, a damaged one).
std::optional<std::vector<bool>> readRecord (const std::string& text, std::uint64_t digest, std::size_t count)
{
    if (text.size() < kBitmapStart)
        return std::nullopt;
    std::vector<bool> toDo (count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto at = kBitmapStart + i / kEntriesPerHexDigit;
        const auto digit = at < text.size() ? kHexDigits.find (text[at]) : std::string_view::npos;
        if (digit == std::string_view::npos)
            return std::nullopt;
        toDo[i] = (digit & (kFirstEntryBit >> (i % kEntriesPerHexDigit))) != 0;
    }
    // Whatever else differs (the digest, the length, a bit past the last entry)
    // makes it no record of this archive.
    if (recordText (digest, toDo) != text)
        return std::nullopt;
    return toDo;
}

// What is at a path (links not followed) where a note of ours cannot be, for
// the report.
juce::String whatIsInPlace (const juce::File& file, const struct stat& info)
{
    if (S_ISLNK (info.st_mode))
        return filein::kindOf (file) == filein::Kind::none ? "a link that leads nowhere is in its place"
                                                           : "a symbolic link is in its place";
    if (S_ISDIR (info.st_mode))
        return "a folder is in its place";
    if (S_ISREG (info.st_mode)) // one of ours has no other name
        return "a file with other names (hard links) is in its place";
    return "something that is not a file is in its place";
}

// The unpacking note, held open while the presets are unpacked: each preset's
// bit is cleared in place as soon as the preset is settled, so a start cut
// short at any point (the host killed, the disk full) has recorded every
// preset it wrote. One byte over one already there needs no room of its own on
// most file systems, and nothing needs to be written at the end. Only a regular
// file with no other name is written into: a symbolic link is never followed,
// and a file with hard links elsewhere may be a file of the user's outside the
// folder. A note another start removes meanwhile (it finished) keeps taking
// the updates, unseen and harmless.
class UnpackingNote
{
public:
    enum class State
    {
        open,
        missing, // nothing at the path
        unusable // something else at the path, or it cannot be opened (why says which)
    };

    UnpackingNote() = default;
    ~UnpackingNote() { close(); }
    UnpackingNote (const UnpackingNote&) = delete;
    UnpackingNote& operator= (const UnpackingNote&) = delete;

    State open (const juce::File& note, juce::String& why)
    {
        close();
        const auto path = filein::pathBytes (note);
        struct stat info
        {};
        // Looked at first, so that a device or a named pipe there is never opened.
        if (::lstat (path.c_str(), &info) != 0)
            return failure (note, errno, why);
        if (! S_ISREG (info.st_mode) || info.st_nlink != 1)
        {
            why = whatIsInPlace (note, info);
            return State::unusable;
        }
        fd = ::open (path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return failure (note, errno, why);
        // What was opened is what is written into, whatever the path holds by now.
        if (::fstat (fd, &info) != 0)
        {
            const int error = errno;
            close();
            return failure (note, error, why);
        }
        if (info.st_nlink == 0) // removed by a start that finished meanwhile
        {
            close();
            return State::missing;
        }
        if (! S_ISREG (info.st_mode) || info.st_nlink != 1)
        {
            close();
            why = whatIsInPlace (note, info);
            return State::unusable;
        }
        return State::open;
    }

    // The note's text, at most one byte past the largest record read; nothing
    // when it cannot be read, with the system's reason in error.
    std::optional<std::string> read (int& error) const
    {
        std::string text (kMaxRecordBytes + 1, '\0');
        std::size_t used = 0;
        while (used < text.size())
        {
            const auto n = ::pread (fd, text.data() + used, text.size() - used, static_cast<off_t> (used));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
            {
                error = errno;
                return std::nullopt;
            }
            if (n == 0)
                break;
            used += static_cast<std::size_t> (n);
        }
        text.resize (used);
        return text;
    }

    // Held while the note is read and rewritten: two starts sharing it each
    // read a digit, clear their bits in it and write it back, which must not
    // interleave or one would set again a bit the other cleared.
    class Hold
    {
    public:
        explicit Hold (int descriptor)
            : fd (descriptor)
        {
            while (::flock (fd, LOCK_EX) != 0 && errno == EINTR)
            {
            }
        }
        ~Hold() { ::flock (fd, LOCK_UN); }
        Hold (const Hold&) = delete;
        Hold& operator= (const Hold&) = delete;

    private:
        int fd;
    };
    Hold hold() const { return Hold (fd); }

    // Puts a whole record in place of the note's text.
    safefile::Outcome write (const std::string& text)
    {
        if (const auto written = writeAt (text.data(), text.size(), 0); ! written)
            return written;
        struct stat info
        {};
        if (::fstat (fd, &info) != 0)
            return { errno };
        // Only a note of another length (an earlier build's empty one) needs its end moved.
        if (info.st_size != static_cast<off_t> (text.size()) && ::ftruncate (fd, static_cast<off_t> (text.size())) != 0)
            return { errno };
        return {};
    }

    // Writes the bitmap digit that holds entry i. A bit another start sharing
    // the note cleared meanwhile stays clear: bits are only ever cleared while
    // presets are unpacked.
    safefile::Outcome settle (const std::vector<bool>& toDo, std::size_t i)
    {
        const auto held = hold();
        const auto offset = static_cast<off_t> (kBitmapStart + i / kEntriesPerHexDigit);
        auto digit = bitmapDigit (toDo, i - i % kEntriesPerHexDigit);
        char there = 0;
        const bool gotDigit = ::pread (fd, &there, 1, offset) == 1;
        if (const auto onDisk = kHexDigits.find (there); gotDigit && onDisk != std::string_view::npos)
        {
            digit &= static_cast<unsigned> (onDisk);
            if (kHexDigits[digit] == there)
                return {};
        }
        return writeAt (&kHexDigits[digit], 1, offset);
    }

private:
    static State failure (const juce::File& note, int error, juce::String& why)
    {
        if (error == ENOENT)
            return State::missing;
        struct stat info
        {};
        // A link put there between the look and the opening.
        why = error == ELOOP && ::lstat (filein::pathBytes (note).c_str(), &info) == 0 ? whatIsInPlace (note, info)
                                                                                       : juce::String (std::strerror (error));
        return State::unusable;
    }

    safefile::Outcome writeAt (const char* bytes, std::size_t size, off_t offset) const
    {
        for (std::size_t done = 0; done < size;)
        {
            const auto written = ::pwrite (fd, bytes + done, size - done, offset + static_cast<off_t> (done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return { errno };
            if (written == 0)
                return { EIO }; // nothing taken and no reason given: the write cannot go on
            done += static_cast<std::size_t> (written);
        }
        return {};
    }

    void close()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    int fd = -1;
};

// The presets that failed to unpack for one reason, for a single report line.
struct FailureCause
{
    juce::String why;
    bool retryable = false; // not written, where a later start may succeed
    juce::String firstEntry;
    int more = 0;
};
} // namespace

//==============================================================================
juce::String withNumberSuffix (const juce::String& base, int n)
{
    // File names keep at most this many characters; the number must survive.
    constexpr int kMaxFileNameChars = 128;
    const auto suffix = " (" + juce::String (n) + ")";
    return base.substring (0, kMaxFileNameChars - suffix.length()) + suffix;
}

juce::String uniqueNameAgainst (const juce::StringArray& taken, const juce::String& base)
{
    if (! taken.contains (base, false))
        return base;
    // At most taken.size() candidates can be taken, so this ends.
    for (int n = 2;; ++n)
    {
        const auto candidate = withNumberSuffix (base, n);
        if (! taken.contains (candidate, false))
            return candidate;
    }
}

void bakeParamIntoTree (juce::ValueTree& tree, const juce::String& id, float value)
{
    auto child = firstParamChild (tree, id);
    if (! child.isValid())
    {
        child = juce::ValueTree (kParamType);
        child.setProperty (kIdProperty, id, nullptr);
        tree.appendChild (child, nullptr);
    }
    child.setProperty (kValueProperty, static_cast<double> (value), nullptr);
}

void keepCurrentValuesWhereUnset (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& store)
{
    // One pass over the children: the first "PARAM" child of each parameter.
    std::array<juce::ValueTree, params::kNumParameters> firstChild;
    for (const auto& child : tree)
    {
        if (! child.hasType (kParamType))
            continue;
        const auto* id = child.getPropertyPointer (kIdProperty);
        const int index = id == nullptr ? -1 : params::indexOf (id->toString().toRawUTF8());
        if (index >= 0 && ! firstChild[static_cast<std::size_t> (index)].isValid())
            firstChild[static_cast<std::size_t> (index)] = child;
    }

    for (std::size_t i = 0; i < params::kParameters.size(); ++i)
    {
        const auto& child = firstChild[i];
        const bool usable = child.isValid()
                            && (! child.hasProperty (kValueProperty)
                                || std::isfinite (static_cast<double> (child.getProperty (kValueProperty))));
        if (usable)
            continue;
        const juce::String id (params::kParameters[i].id.data());
        if (const auto* raw = store.getRawParameterValue (id))
            bakeParamIntoTree (tree, id, raw->load());
    }
}

//==============================================================================
PresetManager::PresetManager (juce::AudioProcessorValueTreeState& parameterStore)
    : store (parameterStore)
{
    getPresetDirectory();
    store.state.addListener (this);
}

PresetManager::~PresetManager()
{
    store.state.removeListener (this);
}

//==============================================================================
juce::File PresetManager::getPresetDirectory()
{
    // Shared by every instance in the process: the legacy copy is tried once.
    static bool migrationChecked = false;

    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    const auto root = appData.getChildFile ("Audio").getChildFile ("Presets").getChildFile ("Brannick").getChildFile ("Tarnwell");

    if (! root.isDirectory())
        root.createDirectory();

    if (! root.isDirectory())
    {
        std::fprintf (stderr, "[PresetManager] could not create %s\n", root.getFullPathName().toRawUTF8());
        return root;
    }

    if (migrationChecked)
        return root;
    migrationChecked = true;

    const auto legacy = appData.getChildFile ("Application Support").getChildFile ("OndrixClone").getChildFile ("Presets");
    copyLegacyPresets (legacy, root);
    return root;
}

int PresetManager::copyLegacyPresets (const juce::File& legacyFolder, const juce::File& root)
{
    if (filein::kindOf (legacyFolder) != filein::Kind::folder
        || legacyFolder.getFullPathName().equalsIgnoreCase (root.getFullPathName())
        || filein::kindOf (root) != filein::Kind::folder
        || ! filein::entriesOf (root).empty())
        return 0;

    // Symbolic links are never followed: a link to a folder above would copy
    // without end, a link to a file would copy another file's contents in. Only
    // regular files are read (a named pipe would wait for a writer), and the
    // copies' names are valid UTF-8 whatever bytes the originals' hold.
    int copied = 0;
    struct Folder
    {
        juce::File folder;
        juce::String relative; // "" or "Bank/Sub/"
    };
    std::vector<Folder> folders { { legacyFolder, {} } };
    while (! folders.empty())
    {
        const auto [folder, relative] = folders.back();
        folders.pop_back();
        for (const auto& entry : filein::entriesOf (folder))
        {
            if (entry.isLink)
                continue;
            if (entry.kind == filein::Kind::folder)
            {
                folders.push_back ({ entry.file, relative + entry.shown + "/" });
                continue;
            }
            if (entry.kind != filein::Kind::regularFile)
                continue;
            const auto contents = filein::read (entry.file, static_cast<std::size_t> (kMaxImportFileBytes));
            if (! contents)
                continue;
            // Joined as text: getChildFile would read a leading "~" as a home folder.
            const juce::File destination (root.getFullPathName() + juce::File::getSeparatorString() + relative + entry.shown);
            destination.getParentDirectory().createDirectory();
            // Never over a file that is there; a failed copy leaves nothing behind.
            if (safefile::writeNew (destination, contents.bytes.getData(), contents.bytes.getSize(), safefile::Durability::cached))
                ++copied;
        }
    }

    if (copied > 0)
        std::fprintf (stderr, "[PresetManager] copied %d preset file(s) from %s\n", copied,
            legacyFolder.getFullPathName().toRawUTF8());
    return copied;
}

juce::File PresetManager::presetFile (const juce::String& name)
{
    return presetFileIn (getPresetDirectory(), name);
}

juce::File PresetManager::saveTarget (const juce::String& name) const
{
    std::vector<juce::File> shared;
    for (auto& preset : listPresets ({}))
        if (preset.name == name)
            shared.push_back (std::move (preset.file));
    if (shared.size() < 2)
        return presetFile (name);
    const bool current = currentBankName.isEmpty() && std::find (shared.begin(), shared.end(), currentPresetFile) != shared.end();
    return current ? currentPresetFile : juce::File();
}

juce::File PresetManager::getBankFolder (const juce::String& bank)
{
    const auto root = getPresetDirectory();
    if (bank.isEmpty())
        return root;
    // A bank as listed is its folder's own name (as the listing shows it, for a
    // name that is not UTF-8); a new one gets the legal name.
    if (const auto listed = entryIn (root, bank); listed != juce::File() && filein::kindOf (listed) == filein::Kind::folder)
        return listed;
    for (const auto& entry : filein::entriesOf (root))
        if (entry.kind == filein::Kind::folder && entry.shown == bank)
            return entry.file;
    return entryIn (root, juce::File::createLegalFileName (bank));
}

juce::String PresetManager::nameProblem (const juce::String& name)
{
    if (name.trim().isEmpty())
        return "Please enter a name.";

    const auto legal = juce::File::createLegalFileName (name);
    if (legal.isEmpty() || legal == "." || legal == "..")
        return "\"" + name + "\" cannot be used as a name: as a file name it would point at the preset folder "
                             "itself or outside it. Please choose another name.";

    return {};
}

juce::StringArray PresetManager::getAllPresetNames() const
{
    return presetNamesIn (getPresetDirectory());
}

juce::StringArray PresetManager::getAllBankNames() const
{
    juce::StringArray names;
    for (const auto& entry : filein::entriesOf (getPresetDirectory()))
        if (entry.kind == filein::Kind::folder)
            names.add (entry.shown);
    names.sort (true);
    return names;
}

juce::StringArray PresetManager::getPatchNamesInBank (const juce::String& bank) const
{
    return presetNamesIn (getBankFolder (bank));
}

std::vector<PresetManager::ListedPreset> PresetManager::listPresets (const juce::String& bank) const
{
    return listedPresetsIn (getBankFolder (bank));
}

juce::String PresetManager::uniquePresetName (const juce::String& base) const
{
    return uniqueNameAgainst (getAllPresetNames(), base);
}

juce::String PresetManager::uniqueBankName (const juce::String& base) const
{
    return uniqueNameAgainst (getAllBankNames(), base);
}

//==============================================================================
bool PresetManager::applyPresetFile (const juce::File& file)
{
    // Checked, bounded and reduced to one finite value per parameter; never read
    // with file access of its own (entities are refused).
    auto read = xmlin::readParameterFile (file);
    if (! read)
        return false;
    auto& xml = read.document;

    const bool fileLaw = envelopeLawOf (*xml);
    // The law describes the file, not the sound: it never enters the state tree;
    // nor does what a saved state says about the preset line.
    xml->removeAttribute (kEnvelopeLawAttribute);
    takeShownPreset (*xml);
    stripGlobalParams (*xml);

    // The tree keeps the store's own type whatever the case of the file's root.
    juce::ValueTree tree (store.state.getType());
    tree.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);

    // The instance's own root properties stay as they are, present or absent.
    for (const auto* name : kInstanceProperties)
    {
        const juce::Identifier property (name);
        if (store.state.hasProperty (property))
            tree.setProperty (property, store.state.getProperty (property), nullptr);
        else
            tree.removeProperty (property, nullptr);
    }

    const auto* vxEnv = store.getRawParameterValue ("vxEnv");
    const bool currentLaw = vxEnv != nullptr && vxEnv->load() > 0.5f;

    // The two envelope laws read the amount knob differently (VX ENV centres it):
    // convert the file's amount so the envelope moves the cutoff as it did.
    if (fileLaw != currentLaw)
    {
        if (auto* amount = store.getParameter ("filtEnvAmt"))
        {
            auto child = firstParamChild (tree, "filtEnvAmt");
            if (child.isValid())
            {
                const auto v = static_cast<float> (static_cast<double> (child.getProperty (kValueProperty)));
                const float n = juce::jlimit (0.0f, 1.0f, amount->convertTo0to1 (v));
                const float mapped = currentLaw ? n * 0.5f + 0.5f : juce::jlimit (0.0f, 1.0f, 2.0f * n - 1.0f);
                child.setProperty (kValueProperty, static_cast<double> (amount->convertFrom0to1 (mapped)), nullptr);
            }
        }
    }

    for (const auto* id : params::kGlobalIds)
        if (const auto* raw = store.getRawParameterValue (id))
            bakeParamIntoTree (tree, id, raw->load());

    replaceStoreState (tree);
    store.processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
    return true;
}

void PresetManager::replaceStoreState (juce::ValueTree tree)
{
    keepCurrentValuesWhereUnset (tree, store);

    // The store writes back what a parameter could not take exactly (no value,
    // off its grid, out of range); flushed here, that is part of the loaded
    // state, not a change of it.
    applyingPreset = true;
    store.replaceState (tree);
    store.copyState();
    // The store skips that write-back when the parameter already held the value
    // it took (the same out-of-range value loaded twice), and the tree would
    // keep a value that does not sound: written here.
    for (auto* parameter : store.processor.getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
        {
            auto child = store.state.getChildWithProperty (kIdProperty, ranged->getParameterID());
            const float sounding = ranged->convertFrom0to1 (ranged->getValue());
            if (child.isValid() && static_cast<float> (xmlin::toNumber (child.getProperty (kValueProperty))) != sounding)
                child.setProperty (kValueProperty, static_cast<double> (sounding), nullptr);
        }
    applyingPreset = false;
}

void PresetManager::setViewProperty (const juce::Identifier& name, const juce::var& value)
{
    const juce::ScopedValueSetter<bool> quiet (applyingPreset, true);
    store.state.setProperty (name, value, nullptr);
}

bool PresetManager::loadPresetFromBank (const juce::String& bank, const juce::String& name)
{
    return loadListedPreset (bank, { name, presetFileInBank (bank, name) });
}

bool PresetManager::loadListedPreset (const juce::String& bank, const ListedPreset& preset)
{
    const auto& [name, file] = preset;
    if (file == juce::File() || ! applyPresetFile (file))
        return false;

    currentPresetName = name;
    currentBankName = bank;
    currentPresetFile = file;
    isDirty = false;
    notifyStateChanged();
    return true;
}

bool PresetManager::canLoadPreset (const juce::String& bank, const juce::String& name) const
{
    return canLoadPresetFile (presetFileInBank (bank, name));
}

bool PresetManager::canLoadPresetFile (const juce::File& file) const
{
    const auto version = filein::versionOf (file);
    const auto path = filein::pathBytes (file);
    if (! version)
    {
        loadChecks.erase (path);
        return false;
    }
    if (const auto known = loadChecks.find (path); known != loadChecks.end() && known->second.version == *version)
        return known->second.loadable;

    // A change while it is read shows as another version next time.
    const bool loadable = static_cast<bool> (xmlin::readParameterFile (file));
    if (loadChecks.size() >= kMaxLoadChecks)
        loadChecks.clear();
    loadChecks[path] = { *version, loadable };
    return loadable;
}

void PresetManager::writeShownPreset (juce::XmlElement& state) const
{
    state.setAttribute (kPresetNameAttribute, currentPresetName);
    state.setAttribute (kPresetBankAttribute, currentBankName);
    state.setAttribute (kPresetModifiedAttribute, isDirty ? "1" : "0");
}

PresetManager::ShownPreset PresetManager::takeShownPreset (juce::XmlElement& document)
{
    ShownPreset shown;
    const auto name = document.getStringAttribute (kPresetNameAttribute);
    if (name.isNotEmpty())
    {
        shown.name = name;
        shown.bank = document.getStringAttribute (kPresetBankAttribute);
        shown.modified = document.getStringAttribute (kPresetModifiedAttribute) == "1";
    }
    for (const auto* attribute : { kPresetNameAttribute, kPresetBankAttribute, kPresetModifiedAttribute })
        document.removeAttribute (attribute);
    return shown;
}

void PresetManager::showPreset (const ShownPreset& shown)
{
    // Compared as listed, letter case included: another spelling is another
    // file, or none.
    const bool bankListed = shown.bank.isEmpty() || getAllBankNames().contains (shown.bank);
    const bool listed = bankListed
                        && (shown.bank.isEmpty() ? getAllPresetNames() : getPatchNamesInBank (shown.bank)).contains (shown.name);
    const auto named = listed ? shown : ShownPreset {};
    currentPresetName = named.name;
    currentBankName = named.bank;
    currentPresetFile = juce::File();
    isDirty = named.modified;
    notifyStateChanged();
}

void PresetManager::stripGlobalParams (juce::XmlElement& root)
{
    for (int i = root.getNumChildElements(); --i >= 0;)
    {
        auto* child = root.getChildElement (i);
        if (child->getTagName().equalsIgnoreCase (kParamType.toString()) && isGlobalId (child->getStringAttribute ("id")))
            root.removeChildElement (child, true);
    }
}

std::unique_ptr<juce::XmlElement> PresetManager::createPresetDocument() const
{
    auto document = store.copyState().createXml();
    if (document == nullptr)
        return nullptr;

    stripGlobalParams (*document);
    const auto* vxEnv = store.getRawParameterValue ("vxEnv");
    document->setAttribute (kEnvelopeLawAttribute, vxEnv != nullptr && vxEnv->load() > 0.5f ? "1" : "0");
    return document;
}

safefile::Outcome PresetManager::writePresetFile (const juce::XmlElement& document, const juce::File& file)
{
    // The default text form: declaration, two-space indent, line wrap 60, CR LF.
    const auto text = document.toString (juce::XmlElement::TextFormat());
    const char* utf8 = text.toRawUTF8();
    return safefile::writeReplacing (file, utf8, std::strlen (utf8));
}

//==============================================================================
void PresetManager::seedFactoryPresets()
{
    seedFactoryPresets (BinaryData::FactoryPresets_zip, static_cast<std::size_t> (BinaryData::FactoryPresets_zipSize));
}

void PresetManager::seedFactoryPresets (const void* zipData, std::size_t zipSize)
{
    const auto root = getPresetDirectory();
    // Only a regular file counts as the marker; its contents are never read.
    const auto marker = root.getChildFile (kMarkerFileName);
    if (filein::kindOf (marker) == filein::Kind::regularFile)
        return;

    const auto holdsPresets = [this] {
        if (! getAllPresetNames().isEmpty())
            return true;
        for (const auto& bank : getAllBankNames())
            if (! getPatchNamesInBank (bank).isEmpty())
                return true;
        return false;
    };
    // Listed before the note is looked for: a start writes its note before its
    // first preset, so presets seen here with no note after them are the
    // user's, or those of a start that finished, never those of a start still
    // unpacking.
    const bool heldPresets = holdsPresets();

    // An unpacking that could not write everything left this note behind: the
    // presets there are the factory's, not the user's, and the note says which
    // are still to be written.
    const auto note = root.getChildFile (kUnfinishedSeedingFileName);
    UnpackingNote record;
    juce::String noteProblem;
    auto noteState = record.open (note, noteProblem);

    // Presets deleted by the user stay deleted: a folder that holds any preset
    // only records that it has been seen.
    if (noteState == UnpackingNote::State::missing && heldPresets)
    {
        writeMarker (marker);
        return;
    }
    // A note that is there but cannot be used (a link, or it cannot be opened
    // now) may be the record of an unpacking cut short: going on without it
    // could write again what the user deleted, and marking the folder would
    // give up the rest. Both wait for a start that can use it.
    if (noteState == UnpackingNote::State::unusable && heldPresets)
    {
        std::fprintf (stderr, "[PresetManager] could not use the unpacking note %s: %s; unpacking goes on at a later start\n",
            note.getFullPathName().toRawUTF8(), noteProblem.toRawUTF8());
        return;
    }

    juce::MemoryInputStream stream (zipData, zipSize, false);
    juce::ZipFile archive (stream);
    if (archive.getNumEntries() == 0)
    {
        std::fprintf (stderr, "[PresetManager] factory preset zip is empty -- nothing seeded\n");
        return;
    }

    std::vector<int> presets;
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto name = archive.getEntry (i)->filename;
        if (! name.endsWithChar ('/') && name.endsWithIgnoreCase (kPresetExtension))
            presets.push_back (i);
    }
    const auto digest = digestOfPresetNames (archive, presets);

    // Every preset is to be written, unless the note records which still are.
    std::vector<bool> toDo (presets.size(), true);
    if (noteState == UnpackingNote::State::missing)
    {
        // The note goes first, so that an unpacking cut short is never taken for
        // the user's own presets; without it the presets are still unpacked.
        // One that another start made at the same moment serves as well.
        const auto text = recordText (digest, toDo);
        const auto created = safefile::writeNew (note, text.data(), text.size(), safefile::Durability::cached);
        if (created || created.error == EEXIST)
        {
            noteState = record.open (note, noteProblem);
            if (noteState == UnpackingNote::State::missing)
            {
                // Removed by another start that finished meanwhile.
                if (filein::kindOf (marker) == filein::Kind::regularFile)
                    return;
                noteProblem = std::strerror (ENOENT);
            }
        }
        else
            noteProblem = std::strerror (created.error);
    }
    const bool recordKept = noteState == UnpackingNote::State::open;
    if (! recordKept)
    {
        std::fprintf (stderr, "[PresetManager] could not write the unpacking note %s: %s; unpacking without it\n",
            note.getFullPathName().toRawUTF8(), noteProblem.toRawUTF8());
    }
    else
    {
        const auto held = record.hold();
        int readError = 0;
        const auto text = record.read (readError);
        // Read as no record, it would be taken for "every preset": a failed
        // read waits for the next start instead.
        if (! text.has_value())
        {
            std::fprintf (stderr, "[PresetManager] could not read the unpacking note %s: %s; unpacking goes on at a later start\n",
                note.getFullPathName().toRawUTF8(), std::strerror (readError));
            return;
        }
        if (auto recorded = readRecord (*text, digest, presets.size()))
        {
            toDo = std::move (*recorded);
        }
        // A note that is no record of this archive (an earlier build's empty
        // one) means what it always did: every missing preset is to be written.
        // It takes that record before any preset is written: a preset written
        // while the note cannot say so would be written again once the user
        // deleted it.
        else if (const auto rewritten = record.write (recordText (digest, toDo)); ! rewritten)
        {
            std::fprintf (stderr, "[PresetManager] could not update the unpacking note %s: %s; nothing unpacked, tried again at the next start\n",
                note.getFullPathName().toRawUTF8(), std::strerror (rewritten.error));
            return;
        }
    }

    int attempted = 0, failed = 0, written = 0;
    std::vector<FailureCause> causes;
    for (std::size_t i = 0; i < presets.size(); ++i)
    {
        if (! toDo[i])
            continue;
        ++attempted;
        auto outcome = unpackFactoryPreset (archive, presets[i], root);
        bool noteRefused = false;
        if (outcome.result != FactoryPresetResult::notWritten)
        {
            toDo[i] = false;
            // Recorded after the preset is in place, not before: a bit cleared
            // ahead would lose the preset for good to a kill or a refused
            // write. A preset whose record the note does not take (a full disk
            // that copies on write) is taken back, as unrecorded it would be
            // written again after the user deleted it, and the rest waits for
            // the next start. A preset found there or refused is settled alike
            // next time without a record.
            if (const auto settled = recordKept ? record.settle (toDo, i) : safefile::Outcome {};
                ! settled && outcome.result == FactoryPresetResult::written)
            {
                ::unlink (filein::pathBytes (factoryTarget (*archive.getEntry (presets[i]), root)).c_str());
                toDo[i] = true;
                noteRefused = true;
                outcome = { FactoryPresetResult::notWritten,
                    "the unpacking note " + note.getFullPathName() + " could not be updated (" + juce::String (std::strerror (settled.error)) + ")" };
            }
        }
        written += outcome.result == FactoryPresetResult::written ? 1 : 0;
        if (outcome.result == FactoryPresetResult::written || outcome.result == FactoryPresetResult::present)
            continue;
        ++failed;
        const bool retryable = outcome.result == FactoryPresetResult::notWritten;
        const auto cause = std::find_if (causes.begin(), causes.end(), [&outcome] (const FailureCause& c) { return c.why == outcome.why; });
        if (cause == causes.end())
            causes.push_back ({ outcome.why, retryable, archive.getEntry (presets[i])->filename });
        else
            ++cause->more;
        if (noteRefused)
            break;
    }

    // Without a note, a retry depends on the folder: one that holds presets is
    // only marked at the next start.
    std::optional<bool> triedAgain;
    for (const auto& cause : causes)
    {
        const auto more = cause.more > 0 ? " and " + juce::String (cause.more) + " more" : juce::String();
        juce::String retry;
        if (cause.retryable)
        {
            if (! triedAgain.has_value())
                triedAgain = recordKept || ! (written > 0 || holdsPresets());
            retry = *triedAgain ? "; tried again at the next start" : "; not tried again";
        }
        std::fprintf (stderr, "[PresetManager] could not unpack \"%s\"%s: %s%s\n", cause.firstEntry.toRawUTF8(),
            more.toRawUTF8(), cause.why.toRawUTF8(), retry.toRawUTF8());
    }
    if (failed > 0)
        std::fprintf (stderr, "[PresetManager] %d of %d factory presets failed to unpack\n", failed, attempted);

    // Presets still to be written: the note stays for the next start, no marker.
    if (std::find (toDo.begin(), toDo.end(), true) != toDo.end())
        return;
    // Every preset failed, and this start tried them all: nothing of the
    // archive was ever written. No marker and no note, so the next start tries
    // again from the beginning. Decided from what was tried, not from what the
    // folder holds: the user may have deleted every preset an earlier start wrote.
    if (attempted == static_cast<int> (presets.size()) && failed == attempted)
    {
        if (recordKept)
            note.deleteFile();
        return;
    }
    if (filein::kindOf (marker) != filein::Kind::regularFile)
        writeMarker (marker);
    if (recordKept && filein::kindOf (marker) == filein::Kind::regularFile)
        note.deleteFile();
}

//==============================================================================
void PresetManager::notifyStateChanged()
{
    if (onPresetStateChanged)
        onPresetStateChanged();
}

void PresetManager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The store writes back values it had to adjust while a preset is applied;
    // those are part of the preset, not a change of it. The window's scale is
    // no part of the sound.
    if (applyingPreset || isDirty || (tree == store.state && isInstanceProperty (property)))
        return;
    isDirty = true;
    notifyStateChanged();
}

void PresetManager::valueTreeRedirected (juce::ValueTree& tree)
{
    if (tree != store.state)
        return;
    isDirty = false;
    notifyStateChanged();
}
