// Writing and moving the user's files where a folder on the way has a name that
// is not UTF-8: Linux paths are bytes, and the temporary file beside a target
// lies in the target's own folder, whatever bytes its path holds.

#include "FileInput.h"
#include "PresetTestSupport.h"
#include "SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// A fresh folder of this test's own under the temporary folder.
fs::path freshFolder()
{
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("tarnwell-safefile-" + juce::String (::getpid()), "", false);
    return fs::path (base.getFullPathName().toStdString());
}

std::string contentsOf (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), {});
}

// Every entry directly in a folder, as raw names, sorted.
std::vector<std::string> namesIn (const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator (folder))
        names.push_back (entry.path().filename().string());
    std::sort (names.begin(), names.end());
    return names;
}

// The folder's path as a File (its bytes copied, never decoded), and an entry in it.
juce::File fileOf (const fs::path& path)
{
    return filein::childOf (juce::File (path.parent_path().string()), path.filename().string());
}

// HOME pointed elsewhere for one test, put back however the test ends.
class ScopedHome
{
public:
    explicit ScopedHome (const fs::path& home) : previous (std::getenv ("HOME")) { ::setenv ("HOME", home.c_str(), 1); }
    ~ScopedHome() { ::setenv ("HOME", previous.c_str(), 1); }
    ScopedHome (const ScopedHome&) = delete;
    ScopedHome& operator= (const ScopedHome&) = delete;

private:
    std::string previous;
};

class SafeFileBytes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = freshFolder();
        // "Bank" and a Latin-1 e acute: one byte that is no UTF-8.
        folder = root / "Bank\xe9";
        ASSERT_TRUE (fs::create_directories (folder));
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all (root, ignored);
    }

    fs::path root, folder;
};

TEST_F (SafeFileBytes, WritesAndMovesInAFolderWhoseNameIsNotUtf8)
{
    const auto target = filein::childOf (fileOf (folder), "p.xml");
    ASSERT_EQ (filein::pathBytes (target), (folder / "p.xml").string());

    const std::string first = "first", second = "second one";
    const auto written = safefile::writeNew (target, first.data(), first.size(), safefile::Durability::onDisk);
    EXPECT_EQ (written.error, 0) << std::strerror (written.error);
    EXPECT_EQ (contentsOf (folder / "p.xml"), first);

    // A new file never replaces one that is there.
    EXPECT_EQ (safefile::writeNew (target, second.data(), second.size(), safefile::Durability::cached).error, EEXIST);
    EXPECT_EQ (contentsOf (folder / "p.xml"), first);

    const auto replaced = safefile::writeReplacing (target, second.data(), second.size());
    EXPECT_EQ (replaced.error, 0) << std::strerror (replaced.error);
    EXPECT_EQ (contentsOf (folder / "p.xml"), second);

    const auto moved = safefile::moveWithoutReplacing (target, filein::childOf (fileOf (folder), "q.xml"));
    EXPECT_EQ (moved.error, 0) << std::strerror (moved.error);
    EXPECT_EQ (namesIn (folder), std::vector<std::string> { "q.xml" }) << "no temporary file is left behind";
    EXPECT_EQ (contentsOf (folder / "q.xml"), second);
}

// The move itself refuses a target that is there, whether or not the caller
// looked first (another instance may put a file there meanwhile): a file keeps
// its bytes, a folder and a link that leads nowhere stay, and so does the source.
TEST_F (SafeFileBytes, AMoveNeverReplacesWhatIsAtItsTarget)
{
    std::ofstream (folder / "taken.xml", std::ios::binary) << "the user's";
    ASSERT_TRUE (fs::create_directory (folder / "folder.xml"));
    fs::create_symlink ("nowhere", folder / "dangling.xml");
    std::ofstream (folder / "new.xml", std::ios::binary) << "new";

    for (const char* name : { "taken.xml", "folder.xml", "dangling.xml" })
    {
        SCOPED_TRACE (name);
        const auto moved = safefile::moveWithoutReplacing (
            filein::childOf (fileOf (folder), "new.xml"), filein::childOf (fileOf (folder), name));
        EXPECT_EQ (moved.error, EEXIST) << std::strerror (moved.error);
        EXPECT_EQ (contentsOf (folder / "new.xml"), "new");
    }
    EXPECT_EQ (contentsOf (folder / "taken.xml"), "the user's");
    EXPECT_TRUE (fs::is_directory (folder / "folder.xml"));
    EXPECT_EQ (fs::read_symlink (folder / "dangling.xml"), "nowhere");
    EXPECT_EQ (namesIn (folder), (std::vector<std::string> { "dangling.xml", "folder.xml", "new.xml", "taken.xml" }));
}

// A failed write into such a folder says why and leaves nothing behind either.
TEST_F (SafeFileBytes, AFailedWriteLeavesNoTemporaryFile)
{
    // A folder in the target's place: the move fails after the temporary file was written.
    ASSERT_TRUE (fs::create_directory (folder / "taken.xml"));
    const auto target = filein::childOf (fileOf (folder), "taken.xml");
    const std::string bytes = "bytes";
    EXPECT_NE (safefile::writeReplacing (target, bytes.data(), bytes.size()).error, 0);
    EXPECT_EQ (safefile::writeNew (target, bytes.data(), bytes.size(), safefile::Durability::cached).error, EEXIST);
    EXPECT_EQ (namesIn (folder), std::vector<std::string> { "taken.xml" });
}

// The whole way a user's save takes: a home folder whose name holds a Latin-1
// byte, the preset folder in it, a new preset and then its replacement.
TEST_F (SafeFileBytes, APresetIsSavedUnderAHomeWhoseNameIsNotUtf8)
{
    const auto home = root / "home\xe9";
    const auto expected = home / ".config/Audio/Presets/Brannick/Tarnwell/Saved.xml";
    // The user's preset folder, there already.
    ASSERT_TRUE (fs::create_directories (expected.parent_path()));
    const ScopedHome scopedHome (home);

    const auto file = PresetManager::presetFile ("Saved");
    EXPECT_EQ (filein::pathBytes (file), expected.string());

    juce::XmlElement document ("PARAMETERS");
    document.createNewChildElement ("PARAM")->setAttribute ("id", "cutoff");
    const auto written = PresetManager::writeNewPresetFile (document, file, safefile::Durability::onDisk);
    EXPECT_EQ (written.error, 0) << std::strerror (written.error);
    EXPECT_NE (contentsOf (expected).find ("<PARAM id=\"cutoff\"/>"), std::string::npos);

    document.getChildElement (0)->setAttribute ("value", "0.25");
    const auto replaced = PresetManager::writePresetFile (document, file);
    EXPECT_EQ (replaced.error, 0) << std::strerror (replaced.error);
    EXPECT_NE (contentsOf (expected).find ("value=\"0.25\""), std::string::npos);
    EXPECT_EQ (namesIn (expected.parent_path()), std::vector<std::string> { "Saved.xml" });
}
} // namespace
