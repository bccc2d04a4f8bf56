#pragma once

// Shared set-up for the preset tests: a home folder of the test program's own,
// the preset and legacy folders derived from it independently of the code under
// test, and small helpers to write preset files and zip archives.

#include "BinaryData.h"
#include "ParameterLayout.h"
#include "PresetManager.h"
#include "MinimalProcessor.h"
#include "ProcessorRig.h" // the JUCE environment and the private HOME of the test program

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ptest
{

// The embedded factory archive's preset entries, name -> bytes, folder entries left out.
inline std::map<std::string, std::string> factoryArchiveEntries()
{
    juce::MemoryInputStream stream (BinaryData::FactoryPresets_zip,
        static_cast<std::size_t> (BinaryData::FactoryPresets_zipSize), false);
    juce::ZipFile zip (stream);
    std::map<std::string, std::string> entries;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto name = zip.getEntry (i)->filename;
        if (name.endsWithChar ('/'))
            continue;
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        juce::MemoryBlock block;
        in->readIntoMemoryBlock (block);
        entries[name.toStdString()] = block.toString().toStdString();
    }
    return entries;
}

inline juce::File home() { return juce::File (juce::String (std::getenv ("HOME"))); }
inline juce::File presetRoot() { return home().getChildFile (".config/Audio/Presets/Brannick/Tarnwell"); }
inline juce::File legacyRoot() { return home().getChildFile (".config/Application Support/OndrixClone/Presets"); }

inline std::string readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block.toString().toStdString();
}

inline void writeBytes (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size())) << file.getFullPathName();
}

// The names of the entries directly in a folder (files and folders), sorted
// with letter case counting.
inline std::vector<std::string> entriesOf (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    std::vector<std::string> out;
    for (const auto& name : names)
        out.push_back (name.toStdString());
    return out;
}

// A named pipe at the path (its folder created first).
inline void makePipe (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0644), 0) << file.getFullPathName();
}

// The path holds a named pipe (not followed through links).
inline bool isPipe (const juce::File& file)
{
    struct stat info
    {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
}

// Runs an operation that must never wait on the given named pipes, and says
// whether it returned on its own. Opening a pipe to read waits until something
// opens it to write, so a faulty operation would hang the test program: past a
// generous patience, a watchdog opens each pipe to write and closes it again
// (which lets a waiting reader go on to an empty read) until the operation
// returns. Nothing is timed when the operation does not wait.
inline bool returnsWithoutWaiting (const std::vector<juce::File>& pipes, const std::function<void()>& operation)
{
    constexpr auto kPatience = std::chrono::seconds (10);
    constexpr auto kRetry = std::chrono::milliseconds (10);
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool released = false;

    std::thread watchdog ([&] {
        std::unique_lock lock (mutex);
        if (finished.wait_for (lock, kPatience, [&done] { return done; }))
            return;
        while (! done)
        {
            for (const auto& pipe : pipes)
            {
                // Succeeds only while a reader has the pipe open (or waits to).
                const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                {
                    ::close (fd);
                    released = true;
                }
            }
            finished.wait_for (lock, kRetry, [&done] { return done; });
        }
    });

    operation();
    {
        const std::scoped_lock lock (mutex);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
    return ! released;
}

// The value of a parameter's "PARAM" child in a state tree (as the importers
// build one); nothing when the child or its value attribute is missing.
inline std::optional<double> treeValue (const juce::ValueTree& tree, const char* id)
{
    for (const auto& child : tree)
        if (child.getProperty ("id").toString() == id)
            return child.hasProperty ("value") ? std::optional<double> (child.getProperty ("value")) : std::nullopt;
    return std::nullopt;
}

// A preset document: root tag, root attributes, then "PARAM" children with id
// and value (a value of nullptr leaves the attribute out).
struct Param
{
    const char* id;
    const char* value;
};

using Attributes = std::vector<std::pair<const char*, const char*>>;

inline std::string presetText (const std::vector<Param>& params, const Attributes& rootAttributes = {},
    const char* rootTag = "PARAMETERS")
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<";
    text += rootTag;
    for (const auto& [name, value] : rootAttributes)
        text += std::string (" ") + name + "=\"" + value + "\"";
    text += ">\r\n";
    for (const auto& p : params)
    {
        text += std::string ("  <PARAM id=\"") + p.id + "\"";
        if (p.value != nullptr)
            text += std::string (" value=\"") + p.value + "\"";
        text += "/>\r\n";
    }
    return text + "</" + rootTag + ">\r\n";
}

// A preset file at a path relative to the preset folder ("Bank/Name.xml"),
// told apart from the others by its cutoff.
inline void addPreset (const char* relativePath, const char* cutoff = "0.5")
{
    writeBytes (presetRoot().getChildFile (relativePath), presetText ({ { "cutoff", cutoff } }));
}

// A zip archive in memory holding the given entries (name, contents); a name
// ending in "/" is written as a folder entry.
inline juce::MemoryBlock zipOf (const std::vector<std::pair<const char*, std::string>>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, contents] : entries)
        builder.addEntry (new juce::MemoryInputStream (contents.data(), contents.size(), true), 9, name,
            juce::Time (2024, 0, 1, 0, 0));
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    builder.writeToStream (out, nullptr);
    out.flush();
    return block;
}

// A bare processor holding the real parameter layout, with a preset manager on
// its store: what the manager needs, without the voice or factory seeding.
class StoreProcessor final : public testing_support::MinimalProcessor
{
public:
    StoreProcessor() : manager (apvts) {}

    // Sets a parameter by its raw value, as a host would.
    void set (const char* id, float rawValue)
    {
        auto* parameter = apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (rawValue));
    }

    float raw (const char* id) { return apvts.getRawParameterValue (id)->load(); }

    // The value a parameter's "PARAM" child holds in the state tree (the tree
    // itself, not a flushed copy).
    juce::var treeValue (const char* id)
    {
        for (const auto& child : apvts.state)
            if (child.getProperty ("id").toString() == id)
                return child.getProperty ("value");
        return {};
    }

    juce::AudioProcessorValueTreeState apvts { *this, nullptr, "PARAMETERS", params::createLayout() };
    PresetManager manager;
};

// Empties the preset folder and the legacy folder before and after each test.
class CleanFolders : public ::testing::Test
{
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }

    static void clean()
    {
        presetRoot().deleteRecursively();
        legacyRoot().deleteRecursively();
        // What a test may write beside the preset folder (an escape it tries).
        presetRoot().getParentDirectory().deleteRecursively();
    }
};

// Clean folders and a fresh store for each test, counting the preset manager's
// state-change calls.
class StoreInCleanFolders : public CleanFolders
{
protected:
    void SetUp() override
    {
        CleanFolders::SetUp();
        store = std::make_unique<StoreProcessor>();
        store->manager.onPresetStateChanged = [this] { ++stateChanges; };
    }

    void TearDown() override
    {
        store.reset();
        CleanFolders::TearDown();
    }

    // A file at a path relative to the preset folder ("Bank/Name.xml").
    static juce::File write (const char* relativePath, const std::string& text)
    {
        const auto file = presetRoot().getChildFile (relativePath);
        writeBytes (file, text);
        return file;
    }

    PresetManager& manager() { return store->manager; }

    std::unique_ptr<StoreProcessor> store;
    int stateChanges = 0;
};
} // namespace ptest
