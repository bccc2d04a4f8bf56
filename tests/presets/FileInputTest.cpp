// The one reader of files from the user's disk, and names taken apart as bytes.

#include "FileInput.h"
#include "PresetTestSupport.h"
#include "RawNames.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using filein::Kind;
using filein::Overflow;
using filein::Status;

class FileInput : public ::testing::Test
{
protected:
    // Removed as bytes: the framework's recursive delete misses some of the
    // names tried here.
    void SetUp() override
    {
        folder = ptest::home().getChildFile ("file-input");
        std::filesystem::remove_all (folder.getFullPathName().toStdString());
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    void TearDown() override { std::filesystem::remove_all (folder.getFullPathName().toStdString()); }

    juce::File at (const char* name) const { return folder.getChildFile (name); }

    void link (const char* name, const char* target) const
    {
        ASSERT_EQ (::symlink (target, at (name).getFullPathName().toRawUTF8()), 0) << name;
    }

    juce::File folder;
};

std::string text (const juce::MemoryBlock& block) { return block.toString().toStdString(); }

//==============================================================================
// What is at the path decides what is read; nothing waits, whatever is there.
TEST_F (FileInput, ReadsOnlyRegularFiles)
{
    ptest::writeBytes (at ("file"), "contents");
    ASSERT_TRUE (at ("empty").create().wasOk());
    ASSERT_TRUE (at ("folder").createDirectory().wasOk());
    ptest::makePipe (at ("pipe"));
    link ("link", "file");
    link ("dangling", "missing");
    link ("loop a", "loop b");
    link ("loop b", "loop a");
    link ("link to pipe", "pipe");

    const struct
    {
        juce::File file;
        Status status;
        Kind kind;
        const char* bytes;
    } cases[] {
        { at ("file"), Status::read, Kind::regularFile, "contents" },
        { at ("empty"), Status::read, Kind::regularFile, "" },
        { at ("link"), Status::read, Kind::regularFile, "contents" },
        { at ("missing"), Status::missing, Kind::none, "" },
        { at ("dangling"), Status::missing, Kind::none, "" },
        { at ("loop a"), Status::failed, Kind::none, "" },
        { at ("folder"), Status::folder, Kind::folder, "" },
        { at ("pipe"), Status::notRegular, Kind::other, "" },
        { at ("link to pipe"), Status::notRegular, Kind::other, "" },
        { juce::File ("/dev/zero"), Status::notRegular, Kind::other, "" },
        { juce::File(), Status::missing, Kind::none, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        filein::Contents contents;
        EXPECT_TRUE (ptest::returnsWithoutWaiting ({ at ("pipe") }, [&contents, &c] { contents = filein::read (c.file, 64); }));
        EXPECT_EQ (contents.status, c.status);
        EXPECT_EQ (static_cast<bool> (contents), c.status == Status::read);
        EXPECT_EQ (text (contents.bytes), c.bytes);
        EXPECT_EQ (filein::kindOf (c.file), c.kind);
    }

    EXPECT_TRUE (filein::anythingAt (at ("dangling")));
    EXPECT_TRUE (filein::anythingAt (at ("pipe")));
    EXPECT_FALSE (filein::anythingAt (at ("missing")));
    EXPECT_TRUE (ptest::isPipe (at ("pipe")));
}

// Refused when larger than the limit (also without being read, by its size),
// or cut at the limit.
TEST_F (FileInput, TheLimitRefusesOrCuts)
{
    ptest::writeBytes (at ("ten"), "0123456789");
    const struct
    {
        std::size_t limit;
        Overflow overflow;
        Status status;
        const char* bytes;
    } cases[] {
        { 10, Overflow::refuse, Status::read, "0123456789" },
        { 9, Overflow::refuse, Status::tooLarge, "" },
        { 0, Overflow::refuse, Status::tooLarge, "" },
        { 10, Overflow::truncate, Status::read, "0123456789" },
        { 11, Overflow::truncate, Status::read, "0123456789" },
        { 4, Overflow::truncate, Status::read, "0123" },
        { 0, Overflow::truncate, Status::read, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.limit) + (c.overflow == Overflow::refuse ? " refuse" : " truncate"));
        const auto contents = filein::read (at ("ten"), c.limit, c.overflow);
        EXPECT_EQ (contents.status, c.status);
        EXPECT_EQ (text (contents.bytes), c.bytes);
    }

    // A large file arrives whole, and one byte more than the limit is refused.
    const std::string big (300000, 'x');
    ptest::writeBytes (at ("big"), big);
    EXPECT_EQ (text (filein::read (at ("big"), big.size()).bytes), big);
    EXPECT_EQ (filein::read (at ("big"), big.size() - 1).status, Status::tooLarge);

    // A file that holds more than its size says (files under /proc say 0
    // bytes) is refused once it passes the limit, or cut at it.
    const juce::File maps ("/proc/self/maps");
    constexpr std::size_t kSmallLimit = 16;
    const auto refused = filein::read (maps, kSmallLimit);
    EXPECT_EQ (refused.status, Status::tooLarge);
    EXPECT_EQ (refused.bytes.getSize(), 0u);
    const auto cut = filein::read (maps, kSmallLimit, Overflow::truncate);
    EXPECT_EQ (cut.status, Status::read);
    EXPECT_EQ (cut.bytes.getSize(), kSmallLimit);
}

//==============================================================================
// Names as bytes: every byte outside a well-formed UTF-8 sequence shows as
// U+FFFD, and the extension is found in the bytes.
struct NameCase
{
    std::string name;  // raw bytes
    std::string shown; // UTF-8
    std::string stem;  // UTF-8
    bool xmlExtension;
};

void PrintTo (const NameCase& c, std::ostream* os) { *os << c.shown; }

class ByteName : public FileInput, public ::testing::WithParamInterface<NameCase>
{
};

TEST_P (ByteName, IsShownAsUtf8AndSplitAtItsLastDot)
{
    const auto& c = GetParam();
    const auto path = folder.getFullPathName().toStdString() + "/" + c.name;
    ASSERT_NO_FATAL_FAILURE (testing_support::writeRaw (path, ""));

    const auto entries = filein::entriesOf (folder);
    ASSERT_EQ (entries.size(), 1u);
    const auto& entry = entries[0];
    EXPECT_EQ (entry.name, c.name);
    EXPECT_EQ (entry.shown.toStdString(), c.shown);
    EXPECT_EQ (entry.kind, Kind::regularFile);
    EXPECT_FALSE (entry.isLink);
    EXPECT_EQ (filein::pathBytes (entry.file), path);
    EXPECT_EQ (filein::fileName (entry.file).toStdString(), c.shown);
    EXPECT_EQ (filein::fileNameWithoutExtension (entry.file).toStdString(), c.stem);
    EXPECT_EQ (filein::hasExtension (entry.file, ".xml"), c.xmlExtension);
    EXPECT_EQ (filein::read (entry.file, 16).status, Status::read);
    EXPECT_EQ (filein::childOf (folder, c.name), entry.file);
}

INSTANTIATE_TEST_SUITE_P (Names, ByteName,
    ::testing::Values (NameCase { "plain.xml", "plain.xml", "plain", true },
        NameCase { "caf\xc3\xa9.XML", "caf\xc3\xa9.XML", "caf\xc3\xa9", true },
        NameCase { "caf\xe9 lead.h2p", "caf\xef\xbf\xbd lead.h2p", "caf\xef\xbf\xbd lead", false },
        NameCase { "bank\xff.xml", "bank\xef\xbf\xbd.xml", "bank\xef\xbf\xbd", true },
        // A sequence cut short by the dot, an overlong form, a surrogate, a lone continuation byte.
        NameCase { "a\xe2\x82.xml", "a\xef\xbf\xbd\xef\xbf\xbd.xml", "a\xef\xbf\xbd\xef\xbf\xbd", true },
        NameCase { "\xc0\x80.xml", "\xef\xbf\xbd\xef\xbf\xbd.xml", "\xef\xbf\xbd\xef\xbf\xbd", true },
        NameCase { "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", false },
        NameCase { "x\x80y.txt", "x\xef\xbf\xbdy.txt", "x\xef\xbf\xbdy", false },
        // One continuation byte: the framework's own path tidying reads it as a trailing "/".
        NameCase { "\x9e", "\xef\xbf\xbd", "\xef\xbf\xbd", false },
        // Hidden files split as the framework splits valid names.
        NameCase { ".hidden.xml", ".hidden.xml", ".hidden", true },
        NameCase { ".xml", ".xml", ".xml", true },
        NameCase { "xml", "xml", "xml", false }),
    [] (const auto& paramInfo) { return "case" + std::to_string (paramInfo.index); });

// A name that would leave the folder names no entry of it.
TEST_F (FileInput, ChildNamesStayInsideTheFolder)
{
    for (const auto& name : std::vector<std::string> { "", ".", "..", "a/b", "/", std::string ("a\0b", 3) })
        EXPECT_EQ (filein::childOf (folder, name), juce::File()) << name;
    EXPECT_EQ (filein::childOf (juce::File(), "a"), juce::File());
    EXPECT_EQ (filein::pathBytes (filein::childOf (folder, "~x")), folder.getFullPathName().toStdString() + "/~x");
    EXPECT_EQ (filein::pathBytes (filein::childOf (folder, "...")), folder.getFullPathName().toStdString() + "/...");
}
} // namespace
