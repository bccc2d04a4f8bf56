#include "MidiLearn.h"
#include "ParameterRelay.h"
#include "ParameterLayout.h"

#include "MinimalProcessor.h"
#include "PluginProcessor.h"
#include "SimulatedMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

// The Linux message loop's single step (what a host's event loop runs); the
// tests run queued message-thread calls with it instead of a dispatch loop.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using LearnTestProcessor = testing_support::MinimalProcessor;

// Written independently of the implementation: the file is a user-facing
// format, so its bytes are pinned here.
const std::string kHeader =
    "# Tarnwell MIDI learn map -- edit this file freely.\r\n"
    "#\r\n"
    "# One mapping per line: a MIDI continuous-controller number (0-127)\r\n"
    "# and the parameter it drives. Matching is omni -- any MIDI channel.\r\n"
    "# Blank lines and lines starting with # are ignored. Parameter names\r\n"
    "# must match the plugin's own ids exactly; an unknown name is skipped\r\n"
    "# with a message rather than silently dropping the whole file.\r\n"
    "#\r\n"
    "# Rewritten by the plugin whenever a mapping changes, so comments you\r\n"
    "# add below will not survive a MIDI-learn.\r\n"
    "#\r\n";

const std::string kTemplate = kHeader
                              + "# There are no mappings yet. Right-click any knob or switch in the\r\n"
                                "# plugin and choose \"MIDI Learn...\", or just add rows below by hand.\r\n"
                                "#\r\n"
                                "cc,parameter\r\n";

// Runs every call queued on the message thread so far (FIFO: the marker runs last).
void runQueuedMessages()
{
    bool reached = false;
    juce::MessageManager::callAsync ([&reached] { reached = true; });
    for (int i = 0; i < 10000 && ! reached; ++i)
        juce::dispatchNextMessageOnSystemQueue (true);
    ASSERT_TRUE (reached);
}

class MidiLearnTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { juceInit.reset(); }

    void SetUp() override
    {
        // Unique per process and test: suites run side by side under ctest -j.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tarnwell-midilearn-" + juce::String (::getpid()) + "-"
                                    + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        ASSERT_TRUE (folder.createDirectory().wasOk());
        csv = folder.getChildFile ("MIDI Learn.csv");
        lockFile = folder.getChildFile (".MIDI Learn.csv.lock");
    }

    void TearDown() override
    {
        learn.reset();
        folder.deleteRecursively();
    }

    // A fresh instance reading the given file text (written byte for byte).
    MidiLearn& loadFrom (const std::string& text)
    {
        csv.replaceWithData (text.data(), text.size());
        return start();
    }

    MidiLearn& start()
    {
        learn = std::make_unique<MidiLearn> (apvts, relay);
        learn->load (csv);
        return *learn;
    }

    std::string fileBytes() const
    {
        juce::MemoryBlock data;
        if (! csv.loadFileAsData (data))
            return "<unreadable>";
        return data.toString().toStdString();
    }

    // Controllers bound to a parameter, ascending.
    std::vector<int> controllersOf (const char* id) const
    {
        std::vector<int> found;
        for (int c = 0; c < MidiLearn::kNumControllers; ++c)
            if (learn->ccMap[static_cast<std::size_t> (c)].load() == params::indexOf (id))
                found.push_back (c);
        return found;
    }

    int boundCount() const
    {
        int n = 0;
        for (auto& entry : learn->ccMap)
            n += entry.load() >= 0 ? 1 : 0;
        return n;
    }

    float value (const char* id) { return apvts.getParameter (id)->getValue(); }

    // A folder in the file's place: no write can replace it.
    void blockTarget()
    {
        csv.deleteRecursively();
        ASSERT_TRUE (csv.createDirectory().wasOk());
        ASSERT_TRUE (csv.getChildFile ("keep").create().wasOk());
    }

    // Every entry of the file's folder, hidden ones included, by name.
    std::vector<std::string> entriesBeside() const
    {
        std::vector<std::string> names;
        for (const auto& entry : csv.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.push_back (entry.getFileName().toStdString());
        std::sort (names.begin(), names.end());
        return names;
    }

    // The bindings and the lock that instances take to change them.
    inline static const std::vector<std::string> kFileAndLock { ".MIDI Learn.csv.lock", "MIDI Learn.csv" };

    std::string writeFailureLine() const
    {
        return "[MidiLearn] could not write " + csv.getFullPathName().toStdString() + "\n";
    }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    LearnTestProcessor processor;
    juce::AudioProcessorValueTreeState apvts { processor, nullptr, "PARAMETERS", params::createLayout() };
    bk::ParameterRelay relay { processor.getParameters() };
    // The bindings file starts with no bindings and no stamps.
    void noBindingsYet()
    {
        csv.replaceWithText ("cc,parameter\r\n");
        lockFile.deleteFile();
    }

    juce::File folder, csv;
    // Where instances lock the file and keep its stamps.
    juce::File lockFile;
    std::unique_ptr<MidiLearn> learn;
};

//==============================================================================
struct RowCase
{
    const char* row;        // line 2 of the file, after the header row
    int controller;         // -1: nothing bound
    const char* parameter;  // what the controller is bound to
    const char* diagnostic; // expected stderr, empty for none
};

const RowCase kRows[] {
    { "7,cutoff", 7, "cutoff", "" },
    { "  7 ,\tcutoff  ", 7, "cutoff", "" },
    { "007,cutoff", 7, "cutoff", "" },
    { "000000000000000000000000007,cutoff", 7, "cutoff", "" },
    { "0,cutoff", 0, "cutoff", "" },
    { "127,modWheel", 127, "modWheel", "" },
    { "123,cutoff", 123, "cutoff", "" }, // loads, though processBlock never passes it on
    { "CC,cutoff", -1, nullptr, "" },
    { "cC", -1, nullptr, "" },
    { "cc,,,", -1, nullptr, "" },
    { "# 7,cutoff", -1, nullptr, "" },
    { "   ", -1, nullptr, "" },
    { "7", -1, nullptr, "[MidiLearn] MIDI Learn.csv line 2: expected \"cc,parameter\", got \"7\"\n" },
    { "7,  ", -1, nullptr, "[MidiLearn] MIDI Learn.csv line 2: expected \"cc,parameter\", got \"7,\"\n" },
    { "-1,cutoff", -1, nullptr, "[MidiLearn] MIDI Learn.csv line 2: expected \"cc,parameter\", got \"-1,cutoff\"\n" },
    { "+7,cutoff", -1, nullptr, "[MidiLearn] MIDI Learn.csv line 2: expected \"cc,parameter\", got \"+7,cutoff\"\n" },
    { "7 1,cutoff", -1, nullptr, "[MidiLearn] MIDI Learn.csv line 2: expected \"cc,parameter\", got \"7 1,cutoff\"\n" },
    { "0x7,cutoff", -1, nullptr, "[MidiLearn] MIDI Learn.csv line 2: expected \"cc,parameter\", got \"0x7,cutoff\"\n" },
    { ",cutoff", -1, nullptr, "[MidiLearn] MIDI Learn.csv line 2: expected \"cc,parameter\", got \",cutoff\"\n" },
    { "  , cutoff", -1, nullptr, "[MidiLearn] MIDI Learn.csv line 2: expected \"cc,parameter\", got \", cutoff\"\n" },
    { "7,Cutoff", -1, nullptr, "[MidiLearn] MIDI Learn.csv line 2: no parameter called \"Cutoff\"\n" },
    { "7,cutoff,resonance", -1, nullptr, "[MidiLearn] MIDI Learn.csv line 2: no parameter called \"cutoff,resonance\"\n" },
    { "7,Filter Cutoff", -1, nullptr, "[MidiLearn] MIDI Learn.csv line 2: no parameter called \"Filter Cutoff\"\n" },
    { "128,cutoff", -1, nullptr, "[MidiLearn] MIDI Learn.csv line 2: CC 128 is outside 0-127\n" },
    { "200,nothing", -1, nullptr, "[MidiLearn] MIDI Learn.csv line 2: CC 200 is outside 0-127\n" },
    { "0200,cutoff", -1, nullptr, "[MidiLearn] MIDI Learn.csv line 2: CC 200 is outside 0-127\n" },
    // 2^32 + 7: a 32-bit parse would wrap to controller 7.
    { "4294967303,cutoff", -1, nullptr, "[MidiLearn] MIDI Learn.csv line 2: CC 4294967303 is outside 0-127\n" },
    // 2^31 and 2^32 - 1: negative as signed 32-bit values.
    { "2147483648,cutoff", -1, nullptr, "[MidiLearn] MIDI Learn.csv line 2: CC 2147483648 is outside 0-127\n" },
    { "4294967295,cutoff", -1, nullptr, "[MidiLearn] MIDI Learn.csv line 2: CC 4294967295 is outside 0-127\n" },
    { "99999999999999999999999999,cutoff", -1, nullptr,
        "[MidiLearn] MIDI Learn.csv line 2: CC 99999999999999999999999999 is outside 0-127\n" },
};

TEST_F (MidiLearnTest, EachRowBindsOrIsReportedWithItsOwnLine)
{
    for (const auto& rowCase : kRows)
    {
        SCOPED_TRACE (rowCase.row);
        const std::string text = std::string ("cc,parameter\r\n") + rowCase.row + "\r\n";

        ::testing::internal::CaptureStderr();
        loadFrom (text);
        EXPECT_EQ (::testing::internal::GetCapturedStderr(), rowCase.diagnostic);

        if (rowCase.controller >= 0)
        {
            EXPECT_EQ (boundCount(), 1);
            EXPECT_EQ (learn->ccMap[static_cast<std::size_t> (rowCase.controller)].load(), params::indexOf (rowCase.parameter));
        }
        else
        {
            EXPECT_EQ (boundCount(), 0);
        }
        EXPECT_FALSE (learn->dirty.load());
        EXPECT_EQ (fileBytes(), text) << "an existing file is never rewritten at start-up";
        learn.reset();
    }
}

TEST_F (MidiLearnTest, LineNumbersCountEveryLineWhateverItsEnding)
{
    // Lines: 1 comment (after a byte-order mark, as some editors save it), 2 blank, 3 header, 4 bad name (CR end), 5 blank,
    // 6 no comma, 7 and 8 the same controller twice, 9 a good row after it all.
    ::testing::internal::CaptureStderr();
    loadFrom ("\xEF\xBB\xBF# mine\r\n\r\ncc,parameter\r7,nothing\n  \n12\r\n5,cutoff\n5,resonance\r74,filtEnvAmt");
    EXPECT_EQ (::testing::internal::GetCapturedStderr(),
        "[MidiLearn] MIDI Learn.csv line 4: no parameter called \"nothing\"\n"
        "[MidiLearn] MIDI Learn.csv line 6: expected \"cc,parameter\", got \"12\"\n");

    EXPECT_EQ (boundCount(), 2);
    EXPECT_EQ (controllersOf ("resonance"), std::vector<int> { 5 }) << "a later row overrides an earlier one";
    EXPECT_EQ (controllersOf ("filtEnvAmt"), std::vector<int> { 74 });
}

//==============================================================================
TEST_F (MidiLearnTest, MissingFileIsReplacedByTheTemplate)
{
    csv = folder.getChildFile ("not yet").getChildFile ("MIDI Learn.csv");

    ::testing::internal::CaptureStderr();
    start();
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ (fileBytes(), kTemplate);
    EXPECT_EQ (boundCount(), 0);
    EXPECT_FALSE (learn->dirty.load());
    EXPECT_EQ (entriesBeside(), kFileAndLock) << "no temporary file is left beside the target";
}

TEST_F (MidiLearnTest, CommentsOnlyFileLoadsNothingAndStaysAsItIs)
{
    const std::string text = "# my own notes\n\n#   7,cutoff\n";
    loadFrom (text);
    learn->tick();

    EXPECT_EQ (boundCount(), 0);
    EXPECT_EQ (fileBytes(), text);
}

TEST_F (MidiLearnTest, DestroyingRightAfterAChangeWritesTheWholeMap)
{
    loadFrom ("cc,parameter\n1,resonance\n");
    learn->arm ("cutoff");
    EXPECT_TRUE (learn->handleController (74, 10));
    learn->arm ("modWheel");
    EXPECT_TRUE (learn->handleController (2, 10));
    EXPECT_EQ (fileBytes(), "cc,parameter\n1,resonance\n") << "nothing is written before the tick or the destructor";

    learn.reset();

    EXPECT_EQ (fileBytes(), kHeader + "cc,parameter\r\n1,resonance\r\n2,modWheel\r\n74,cutoff\r\n");
}

TEST_F (MidiLearnTest, FileWrittenAfterClearAllIsTheTemplate)
{
    loadFrom ("cc,parameter\n1,resonance\n9,cutoff\n");
    learn->arm ("cutoff");
    learn->clearAll();

    EXPECT_EQ (boundCount(), 0);
    EXPECT_EQ (learn->armedParam.load(), -1);
    EXPECT_TRUE (learn->dirty.load());

    learn->tick();
    EXPECT_FALSE (learn->dirty.load());
    EXPECT_EQ (fileBytes(), kTemplate);
}

//==============================================================================
TEST_F (MidiLearnTest, LearningMovesTheControllerAndLeavesExactlyOne)
{
    loadFrom ("cc,parameter\n10,cutoff\n11,resonance\n12,resonance\n");
    ASSERT_EQ (controllersOf ("resonance"), (std::vector<int> { 11, 12 }));

    learn->arm ("resonance");
    EXPECT_EQ (learn->armedParam.load(), params::indexOf ("resonance"));
    EXPECT_FALSE (learn->dirty.load()) << "arming alone changes no binding";

    EXPECT_TRUE (learn->handleController (10, 64));

    EXPECT_EQ (controllersOf ("resonance"), std::vector<int> { 10 });
    EXPECT_TRUE (controllersOf ("cutoff").empty());
    EXPECT_EQ (boundCount(), 1);
    EXPECT_EQ (learn->armedParam.load(), -1);
    EXPECT_TRUE (learn->dirty.load());

    // The next message on that controller only drives the parameter.
    learn->dirty.store (false);
    EXPECT_TRUE (learn->handleController (10, 0));
    EXPECT_FALSE (learn->dirty.load());
}

TEST_F (MidiLearnTest, CompletingMessageAlsoSetsTheParameterThroughTheRelay)
{
    start();
    const float before = value ("filtEnvAmt");

    learn->arm ("filtEnvAmt");
    EXPECT_TRUE (learn->handleController (20, 64));
    EXPECT_EQ (value ("filtEnvAmt"), before) << "the audio thread never sets a parameter itself";

    relay.applyPending();
    EXPECT_NEAR (value ("filtEnvAmt"), 64.0f / 127.0f, 1.0e-6f);
    EXPECT_NEAR (apvts.getRawParameterValue ("filtEnvAmt")->load(), 64.0f / 127.0f, 1.0e-6f);

    // A switch: 127 is fully on, 0 off.
    learn->arm ("oscAPulse");
    EXPECT_TRUE (learn->handleController (21, 127));
    relay.applyPending();
    EXPECT_EQ (apvts.getRawParameterValue ("oscAPulse")->load(), 1.0f);
    EXPECT_TRUE (learn->handleController (21, 0));
    relay.applyPending();
    EXPECT_EQ (apvts.getRawParameterValue ("oscAPulse")->load(), 0.0f);
}

TEST_F (MidiLearnTest, ControllerOneBoundElsewhereIsConsumed)
{
    start();
    EXPECT_FALSE (learn->handleController (1, 100)) << "unbound: the mod-wheel default applies";

    learn->arm ("cutoff");
    EXPECT_TRUE (learn->handleController (1, 127));
    EXPECT_TRUE (learn->handleController (1, 0));
    relay.applyPending();
    EXPECT_EQ (value ("cutoff"), 0.0f);
    EXPECT_EQ (value ("modWheel"), 0.0f);

    learn->forgetParameter ("cutoff");
    EXPECT_FALSE (learn->handleController (1, 100));
}

TEST_F (MidiLearnTest, UnboundControllerPushesNothing)
{
    start();
    EXPECT_FALSE (learn->handleController (7, 127));
    EXPECT_FALSE (learn->handleController (-1, 127));
    EXPECT_FALSE (learn->handleController (128, 127));
    const float cutoffBefore = value ("cutoff");
    relay.applyPending();
    EXPECT_EQ (value ("cutoff"), cutoffBefore);
    EXPECT_EQ (value ("modWheel"), 0.0f);
}

TEST_F (MidiLearnTest, MenuActions)
{
    loadFrom ("cc,parameter\n3,cutoff\n4,cutoff\n5,resonance\n");

    learn->arm ("Cutoff");
    EXPECT_EQ (learn->armedParam.load(), -1) << "IDs are case-sensitive";
    learn->arm ("cutoff");
    learn->arm ({});
    EXPECT_EQ (learn->armedParam.load(), -1) << "an empty ID cancels learning";

    learn->forgetParameter ("nothing");
    learn->forgetParameter ({});
    EXPECT_FALSE (learn->dirty.load());
    EXPECT_EQ (boundCount(), 3);

    learn->forgetParameter ("cutoff");
    EXPECT_TRUE (controllersOf ("cutoff").empty());
    EXPECT_EQ (controllersOf ("resonance"), std::vector<int> { 5 });
    EXPECT_TRUE (learn->dirty.load());

    learn->dirty.store (false);
    learn->forgetParameter ("oscAFreq");
    EXPECT_TRUE (learn->dirty.load()) << "forgetting an unbound parameter still counts as a change";
}

//==============================================================================
TEST_F (MidiLearnTest, LearnNotifiesInTheNextMessageLoopPassOncePerLearn)
{
    start();
    int calls = 0;
    learn->onChange = [&calls] { ++calls; };

    learn->arm ("cutoff");
    runQueuedMessages();
    EXPECT_EQ (calls, 1);

    // No timer tick: the learn reaches the message thread by itself.
    learn->handleController (30, 1);
    juce::dispatchNextMessageOnSystemQueue (true);
    EXPECT_EQ (calls, 2) << "one pass of the message loop delivers the learn";

    learn->tick();
    runQueuedMessages();
    EXPECT_EQ (calls, 2) << "one notification per learn";

    // A controller that only drives its parameter notifies nothing.
    learn->handleController (30, 90);
    runQueuedMessages();
    EXPECT_EQ (calls, 2);
}

TEST_F (MidiLearnTest, QueuedNotificationChecksOnChangeWhenItRuns)
{
    start();
    int calls = 0;
    learn->onChange = [&calls] { ++calls; };
    learn->notify();
    learn->onChange = nullptr;
    learn->notify(); // nothing to post
    runQueuedMessages();
    EXPECT_EQ (calls, 0);
}

TEST_F (MidiLearnTest, NotificationQueuedAtDestructionNeverReachesTheObject)
{
    start();
    int calls = 0;
    learn->onChange = [&calls] { ++calls; };
    learn->notify();
    learn->clearAll();
    learn.reset();

    runQueuedMessages();
    EXPECT_EQ (calls, 0);
}

//==============================================================================
TEST_F (MidiLearnTest, FailedWriteStaysPendingAndIsReportedOncePerRun)
{
    loadFrom ("cc,parameter\n3,cutoff\n");
    blockTarget();
    learn->forgetParameter ("cutoff");

    ::testing::internal::CaptureStderr();
    learn->tick();
    learn->tick();
    learn->tick();
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), writeFailureLine());
    EXPECT_TRUE (learn->dirty.load()) << "the change is kept for the next attempt";

    csv.deleteRecursively();
    ::testing::internal::CaptureStderr();
    learn->tick();
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE (learn->dirty.load());
    EXPECT_EQ (fileBytes(), kTemplate);
    EXPECT_EQ (entriesBeside(), kFileAndLock) << "failed attempts leave no temporary files behind";

    // A new run of failures is reported again.
    blockTarget();
    learn->arm ("resonance");
    learn->handleController (9, 0);
    ::testing::internal::CaptureStderr();
    learn->tick();
    learn->tick();
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), writeFailureLine());
}

TEST_F (MidiLearnTest, DestructorRetriesAWriteThatFailedOnTheTimer)
{
    loadFrom ("cc,parameter\n");
    blockTarget();
    learn->arm ("cutoff");
    learn->handleController (16, 5);

    ::testing::internal::CaptureStderr();
    learn->tick();
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), writeFailureLine());

    csv.deleteRecursively();
    learn.reset();
    EXPECT_EQ (fileBytes(), kHeader + "cc,parameter\r\n16,cutoff\r\n");
}
//==============================================================================
// Files that once lost rows without a word.

std::string utf16 (const std::string& ascii, bool bigEndian, bool byteOrderMark)
{
    std::string out;
    if (byteOrderMark)
        out += bigEndian ? "\xfe\xff" : "\xff\xfe";
    for (const char c : ascii)
        out += bigEndian ? std::string { '\0', c } : std::string { c, '\0' };
    return out;
}

TEST_F (MidiLearnTest, EveryRowOfAnOddlyEncodedFileLoads)
{
    const std::string rows = "cc,parameter\r\n3,cutoff\r\n5,resonance\r\n";
    const struct
    {
        const char* name;
        std::string bytes;
        std::string diagnostic;
    } cases[] {
        { "a NUL byte on a line of its own", "cc,parameter\r\n3,cutoff\r\n" + std::string (1, '\0') + "\r\n5,resonance\r\n",
            "[MidiLearn] MIDI Learn.csv line 3: expected \"cc,parameter\", got \"\xef\xbf\xbd\"\n" },
        { "a NUL byte inside a row", "cc,parameter\r\n3,cutoff\r\n9,glide" + std::string (1, '\0') + "\r\n5,resonance\r\n",
            "[MidiLearn] MIDI Learn.csv line 3: no parameter called \"glide\xef\xbf\xbd\"\n" },
        { "UTF-16 little-endian without a byte-order mark", utf16 (rows, false, false), "" },
        { "UTF-16 big-endian without a byte-order mark", utf16 (rows, true, false), "" },
        { "UTF-16 with a byte-order mark", utf16 (rows, false, true), "" },
        { "invalid UTF-8 in a comment", "# caf\xe9\r\n" + rows, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ::testing::internal::CaptureStderr();
        loadFrom (c.bytes);
        EXPECT_EQ (::testing::internal::GetCapturedStderr(), c.diagnostic);
        EXPECT_EQ (controllersOf ("cutoff"), std::vector<int> { 3 });
        EXPECT_EQ (controllersOf ("resonance"), std::vector<int> { 5 });
        EXPECT_EQ (boundCount(), 2);

        // The next learn writes every row back.
        learn->arm ("glide");
        learn->handleController (9, 0);
        learn->tick();
        EXPECT_EQ (fileBytes(), kHeader + "cc,parameter\r\n3,cutoff\r\n5,resonance\r\n9,glide\r\n");
        learn.reset();
    }
}

// A file that exists but cannot be read is never overwritten; it is reported once.
TEST_F (MidiLearnTest, AnUnreadableFileIsNeverOverwritten)
{
    // Larger than any map the plug-in writes: not read.
    const std::string huge = "cc,parameter\r\n3,cutoff\r\n" + std::string (2u << 20, '#');
    ::testing::internal::CaptureStderr();
    loadFrom (huge);
    learn->arm ("glide");
    learn->handleController (9, 0);
    learn->tick();
    learn->tick();
    learn.reset();
    EXPECT_EQ (::testing::internal::GetCapturedStderr(),
        "[MidiLearn] could not read " + csv.getFullPathName().toStdString() + "; it is left as it is\n");
    EXPECT_EQ (fileBytes(), huge);

    if (::geteuid() != 0) // permissions do not hold for root
    {
        loadFrom ("cc,parameter\r\n3,cutoff\r\n");
        learn.reset();
        ASSERT_TRUE (csv.setReadOnly (true));
        ::chmod (csv.getFullPathName().toRawUTF8(), 0);
        ::testing::internal::CaptureStderr();
        start();
        learn->arm ("glide");
        learn->handleController (9, 0);
        learn->tick();
        learn.reset();
        EXPECT_NE (::testing::internal::GetCapturedStderr().find ("could not read"), std::string::npos);
        ::chmod (csv.getFullPathName().toRawUTF8(), 0644);
        EXPECT_EQ (fileBytes(), "cc,parameter\r\n3,cutoff\r\n");
    }
}

// Two instances share the file: what each learns survives the other's write,
// and a binding one of them removes stays removed.
TEST_F (MidiLearnTest, TwoInstancesKeepEachOthersBindings)
{
    csv.replaceWithText ("cc,parameter\r\n3,cutoff\r\n4,resonance\r\n");
    MidiLearn first (apvts, relay), second (apvts, relay);
    first.load (csv);
    second.load (csv);

    first.arm ("glide");
    first.handleController (9, 0);
    first.tick();

    second.arm ("lfoFreq");
    second.handleController (11, 0);
    second.forgetParameter ("resonance");
    second.tick();
    EXPECT_EQ (fileBytes(), kHeader + "cc,parameter\r\n3,cutoff\r\n9,glide\r\n11,lfoFreq\r\n");
    EXPECT_EQ (second.ccMap[9].load(), params::indexOf ("glide")) << "the second instance takes the first's binding over";

    // The first instance's next write keeps the second's learn and its removal.
    first.arm ("mixNoise");
    first.handleController (12, 0);
    first.tick();
    EXPECT_EQ (fileBytes(), kHeader + "cc,parameter\r\n3,cutoff\r\n9,glide\r\n11,lfoFreq\r\n12,mixNoise\r\n");
}

//==============================================================================
// Two instances that both read "3,cutoff" and "4,resonance": each one's learn,
// forget or clear reaches the file as that action, applied to what the file
// holds when the instance writes, whatever the other wrote before.
enum class Action
{
    learn,
    forget,
    clear
};

struct SharedFileCase
{
    Action first;  // instance A: learns CC 7 for "cutoff", forgets "resonance" or clears all
    Action second; // instance B: learns CC 9 for "resonance", forgets "cutoff" or clears all
    bool aWritesFirst;
    const char* rows; // the file's rows after both wrote
};

const char* actionName (Action action)
{
    return action == Action::learn ? "learn" : action == Action::forget ? "forget"
                                                                        : "clear";
}

void PrintTo (const SharedFileCase& c, std::ostream* os)
{
    *os << "A " << actionName (c.first) << ", B " << actionName (c.second) << (c.aWritesFirst ? ", A writes first" : ", B writes first");
}

const SharedFileCase kSharedFileCases[] {
    { Action::learn, Action::learn, true, "7,cutoff\r\n9,resonance\r\n" },
    { Action::learn, Action::forget, true, "4,resonance\r\n" },
    { Action::learn, Action::clear, true, "" },
    { Action::forget, Action::learn, true, "3,cutoff\r\n9,resonance\r\n" },
    { Action::forget, Action::forget, true, "" },
    { Action::forget, Action::clear, true, "" },
    { Action::clear, Action::learn, true, "9,resonance\r\n" },
    { Action::clear, Action::forget, true, "" },
    { Action::clear, Action::clear, true, "" },
    { Action::learn, Action::learn, false, "7,cutoff\r\n9,resonance\r\n" },
    { Action::learn, Action::forget, false, "4,resonance\r\n7,cutoff\r\n" },
    { Action::learn, Action::clear, false, "7,cutoff\r\n" },
    { Action::forget, Action::learn, false, "3,cutoff\r\n" },
    { Action::forget, Action::forget, false, "" },
    { Action::forget, Action::clear, false, "" },
    { Action::clear, Action::learn, false, "" },
    { Action::clear, Action::forget, false, "" },
    { Action::clear, Action::clear, false, "" },
};

// Two instances on one file: what each holds and what the file holds.
class TwoInstances : public MidiLearnTest
{
protected:
    static std::vector<int> mapOf (const MidiLearn& instance)
    {
        std::vector<int> map;
        for (const auto& entry : instance.ccMap)
            map.push_back (entry.load());
        return map;
    }

    std::string expectedFile (const std::string& rows) const
    {
        return rows.empty() ? kTemplate : kHeader + "cc,parameter\r\n" + rows;
    }

    // The map a fresh instance reads from the file as it is now.
    std::vector<int> mapOnDisk()
    {
        MidiLearn reader (apvts, relay);
        reader.load (csv);
        return mapOf (reader);
    }

    // The file holds the rows, and both instances hold what it says, with
    // nothing left to write.
    void expectBothHoldTheFile (const MidiLearn& a, const MidiLearn& b, const std::string& rows)
    {
        EXPECT_EQ (fileBytes(), expectedFile (rows));
        const auto onDisk = mapOnDisk();
        EXPECT_EQ (mapOf (a), onDisk) << "A";
        EXPECT_EQ (mapOf (b), onDisk) << "B";
        EXPECT_FALSE (a.dirty.load());
        EXPECT_FALSE (b.dirty.load());
    }
};

class SharedFile : public TwoInstances, public ::testing::WithParamInterface<SharedFileCase>
{
protected:
    static void act (MidiLearn& instance, Action action, int controller, const char* learnId, const char* forgetId)
    {
        switch (action)
        {
            case Action::learn:
                instance.arm (learnId);
                ASSERT_TRUE (instance.handleController (controller, 0));
                break;
            case Action::forget:
                instance.forgetParameter (forgetId);
                break;
            case Action::clear:
                instance.clearAll();
                break;
        }
    }
};

TEST_P (SharedFile, EachInstanceAppliesItsOwnActionToTheFile)
{
    const auto& c = GetParam();
    // The second writer acts after the first wrote, or before it (its change
    // then waits for its own write).
    for (const bool secondActsLate : { true, false })
    {
        SCOPED_TRACE (secondActsLate ? "the second acts after the first wrote" : "both act before either writes");
        csv.replaceWithText ("cc,parameter\r\n3,cutoff\r\n4,resonance\r\n");
        MidiLearn a (apvts, relay), b (apvts, relay);
        a.load (csv);
        b.load (csv);
        auto& firstWriter = c.aWritesFirst ? a : b;
        auto& secondWriter = c.aWritesFirst ? b : a;
        const std::function<void()> actA = [&] { act (a, c.first, 7, "cutoff", "resonance"); };
        const std::function<void()> actB = [&] { act (b, c.second, 9, "resonance", "cutoff"); };
        const auto& actFirst = c.aWritesFirst ? actA : actB;
        const auto& actSecond = c.aWritesFirst ? actB : actA;

        actFirst();
        if (! secondActsLate)
            actSecond();
        firstWriter.tick();
        EXPECT_EQ (mapOf (firstWriter), mapOnDisk()) << "the first writer's bindings are the file's";
        if (secondActsLate)
            actSecond();
        secondWriter.tick();

        EXPECT_EQ (fileBytes(), expectedFile (c.rows));
        EXPECT_EQ (mapOf (secondWriter), mapOnDisk()) << "the second writer's bindings are the file's";
        EXPECT_FALSE (secondWriter.dirty.load());
    }
}

INSTANTIATE_TEST_SUITE_P (MidiLearn, SharedFile, ::testing::ValuesIn (kSharedFileCases));

// Two instances that both read "3,cutoff": A learns CC 20 for the cutoff and B
// clears all, in either order, and their timers run in either order. The file
// and both instances end as the later action says, and a tick of the instance
// that wrote first takes the other's write over.
struct LastActionCase
{
    bool learnFirst;   // A's learn comes before B's clear
    bool aTicksFirst;  // A's timer runs first
    const char* rows;  // the file's rows afterwards
    int cutoffControl; // the controller bound to the cutoff in both, or -1
};

void PrintTo (const LastActionCase& c, std::ostream* os)
{
    *os << (c.learnFirst ? "learn, then clear" : "clear, then learn") << (c.aTicksFirst ? "; A ticks first" : "; B ticks first");
}

const LastActionCase kLastActionCases[] {
    { true, true, "", -1 },
    { true, false, "", -1 },
    { false, true, "20,cutoff\r\n", 20 },
    { false, false, "20,cutoff\r\n", 20 },
};

class LastAction : public TwoInstances, public ::testing::WithParamInterface<LastActionCase>
{
};

TEST_P (LastAction, WinsWhateverOrderTheTimersRunIn)
{
    const auto& c = GetParam();
    csv.replaceWithText ("cc,parameter\r\n3,cutoff\r\n");
    MidiLearn a (apvts, relay), b (apvts, relay);
    a.load (csv);
    b.load (csv);
    const auto learnCutoff = [&a] {
        a.arm ("cutoff");
        ASSERT_TRUE (a.handleController (20, 0));
    };
    if (c.learnFirst)
    {
        learnCutoff();
        b.clearAll();
    }
    else
    {
        b.clearAll();
        learnCutoff();
    }
    auto& firstTicker = c.aTicksFirst ? a : b;
    auto& secondTicker = c.aTicksFirst ? b : a;
    firstTicker.tick();
    secondTicker.tick();
    firstTicker.tick();

    EXPECT_EQ (fileBytes(), expectedFile (c.rows));
    std::vector<int> expected (MidiLearn::kNumControllers, -1);
    if (c.cutoffControl >= 0)
        expected[static_cast<std::size_t> (c.cutoffControl)] = params::indexOf ("cutoff");
    EXPECT_EQ (mapOf (a), expected) << "A";
    EXPECT_EQ (mapOf (b), expected) << "B";
    EXPECT_EQ (mapOnDisk(), expected);
}

INSTANTIATE_TEST_SUITE_P (MidiLearn, LastAction, ::testing::ValuesIn (kLastActionCases));

// Re-learning a controller that the file binds to another parameter: the
// learn, the later action, holds in the file and in the live map after the
// write.
TEST_F (MidiLearnTest, RelearningABoundControllerSurvivesTheWrite)
{
    loadFrom ("cc,parameter\r\n10,cutoff\r\n11,glide\r\n");
    learn->arm ("resonance");
    ASSERT_TRUE (learn->handleController (10, 0));
    learn->tick();

    EXPECT_EQ (fileBytes(), kHeader + "cc,parameter\r\n10,resonance\r\n11,glide\r\n");
    EXPECT_EQ (controllersOf ("resonance"), std::vector<int> { 10 });
    EXPECT_TRUE (controllersOf ("cutoff").empty());
    EXPECT_EQ (boundCount(), 2);
}

// Times the calling thread was put to sleep so far (voluntary context
// switches): a sleep or a wait for a lock counts, running does not.
long sleepsOfThisThread()
{
    rusage usage {};
    ::getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// Another process holding the shared lock: the timer's write makes one attempt
// (it runs on the host's main thread, which must not wait), then keeps its
// change for the next tick instead of writing beside the holder.
TEST_F (MidiLearnTest, WritesTakeTheSharedLockAndNeverWaitForIt)
{
    const std::string text = "cc,parameter\r\n3,cutoff\r\n";
    loadFrom (text);
    // The lock is a hidden file beside the bindings, made by whoever locks first.
    const int holder = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE (holder, 0);
    ASSERT_EQ (::flock (holder, LOCK_EX | LOCK_NB), 0);

    learn->arm ("glide");
    learn->handleController (9, 0);
    ::testing::internal::CaptureStderr();
    const long sleepsBefore = sleepsOfThisThread();
    learn->tick();
    learn->tick();
    const long sleeps = sleepsOfThisThread() - sleepsBefore;
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), "[MidiLearn] could not lock " + lockFile.getFullPathName().toStdString() + "\n");
    // A few for the odd disk access; waiting out the holder in pauses took about a hundred a tick.
    constexpr long kIncidentalSleeps = 5;
    EXPECT_LT (sleeps, kIncidentalSleeps) << "the ticks waited for the lock";
    EXPECT_EQ (fileBytes(), text) << "nothing is written while another instance holds the lock";
    EXPECT_TRUE (learn->dirty.load());

    ::close (holder);
    learn->tick();
    EXPECT_EQ (fileBytes(), kHeader + "cc,parameter\r\n3,cutoff\r\n9,glide\r\n");
    EXPECT_FALSE (learn->dirty.load());
}

// A lock that could not be had and a write that failed are different troubles:
// each is reported once in a run of failures, whichever came first.
TEST_F (MidiLearnTest, LockAndWriteFailuresAreEachReportedOncePerRun)
{
    loadFrom ("cc,parameter\r\n3,cutoff\r\n");
    const auto lockLine = "[MidiLearn] could not lock " + lockFile.getFullPathName().toStdString() + "\n";
    const auto holdLock = [this] {
        const int fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_EQ (::flock (fd, LOCK_EX | LOCK_NB), 0);
        return fd;
    };
    learn->forgetParameter ("cutoff");

    int holder = holdLock();
    ::testing::internal::CaptureStderr();
    learn->tick();
    learn->tick();
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), lockLine);

    ::close (holder);
    blockTarget();
    ::testing::internal::CaptureStderr();
    learn->tick();
    learn->tick();
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), writeFailureLine()) << "a failed write after a lock failure";

    holder = holdLock();
    ::testing::internal::CaptureStderr();
    learn->tick();
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), "") << "still the same run";
    EXPECT_TRUE (learn->dirty.load());

    // A write that succeeds ends the run; the next failure of either kind is reported again.
    ::close (holder);
    csv.deleteRecursively();
    learn->tick();
    EXPECT_EQ (fileBytes(), kTemplate);
    learn->arm ("glide");
    learn->handleController (9, 0);
    holder = holdLock();
    ::testing::internal::CaptureStderr();
    learn->tick();
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), lockLine);
    ::close (holder);
}

// More learns than the queue to the message thread holds, before the message
// thread takes any: every one of them reaches the file.
TEST_F (MidiLearnTest, LearnsThatFoundTheQueueFullStillReachTheFile)
{
    loadFrom ("cc,parameter\r\n3,cutoff\r\n");
    std::string rows = "3,cutoff\r\n";
    // Controllers 20 to 59, each learned for another parameter, as an audio
    // thread completes them when the armed index is set faster than the
    // message thread runs.
    constexpr int kLearns = 40;
    for (int i = 0; i < kLearns; ++i)
    {
        const int index = params::indexOf ("cutoff") + 1 + i;
        learn->armedParam.store (index);
        ASSERT_TRUE (learn->handleController (20 + i, 0));
        rows += std::to_string (20 + i) + "," + std::string (params::kParameters[static_cast<std::size_t> (index)].id) + "\r\n";
    }
    learn->tick();
    EXPECT_EQ (fileBytes(), kHeader + "cc,parameter\r\n" + rows);
    EXPECT_FALSE (learn->dirty.load());

    // What a fresh instance reads is what this one plays.
    MidiLearn reader (apvts, relay);
    reader.load (csv);
    for (int c = 0; c < MidiLearn::kNumControllers; ++c)
        EXPECT_EQ (reader.ccMap[static_cast<std::size_t> (c)].load(), learn->ccMap[static_cast<std::size_t> (c)].load()) << c;
}

//==============================================================================
// The stamps of the actions the file's bindings came from, as a clock that ran
// ahead wrote them.

constexpr auto kSecond = testing_support::SimulatedMachine::kSecond; // stamps count microseconds

std::string bytesOf (const juce::File& file)
{
    std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    std::ofstream (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc) << bytes;
}

// The stamp record rewritten as a clock running `lead` ahead would have written
// it: the logical time of every stamp later by lead (or, with setTo, that
// time), all else (the boot clock's time, the digest of the bindings above
// all) as it was. A stamp of 0 means "never" and stays. Returns the number of
// stamps moved.
int shiftStamps (const juce::File& lockFile, std::int64_t lead, std::int64_t setTo = 0)
{
    std::istringstream in (bytesOf (lockFile));
    std::string out;
    int moved = 0;
    for (std::string line; std::getline (in, line);)
    {
        std::istringstream fields (line);
        std::vector<std::string> field { std::istream_iterator<std::string> (fields), std::istream_iterator<std::string>() };
        // "cleared <time> ...", "cc <controller> <time> ...", "param <id> <time> ..."
        const std::size_t time = ! field.empty() && field[0] == "cleared" ? 1 : 2;
        const bool stamped = ! field.empty() && (field[0] == "cc" || field[0] == "param" || field[0] == "cleared");
        if (stamped && field.size() > time && field[time] != "0")
        {
            field[time] = std::to_string (setTo != 0 ? setTo : std::stoll (field[time]) + lead);
            ++moved;
            line.clear();
            for (const auto& f : field)
                line += (line.empty() ? "" : " ") + f;
        }
        out += line + "\n";
    }
    writeBytes (lockFile, out);
    return moved;
}

// An instance learned CC 5 for the cutoff and CC 7 for the distortion amount,
// with a clock that ran ahead by `lead` (a clock set back later by network
// time, a dual-boot machine keeping local time in the hardware clock). A new
// instance on the corrected clock re-learns CC 5 and then clears everything, or
// only clears: each of its actions is the user's last and holds, in the file
// and in the instance, and a fresh instance reads what the file says.
TEST_F (MidiLearnTest, StampsOfAClockThatRanAheadNeverOutrankANewAction)
{
    const struct
    {
        const char* name;
        std::int64_t lead;
    } leads[] {
        { "two minutes ahead", 120 * kSecond },
        { "an hour ahead", 3600 * kSecond },
        { "ten days ahead", 10 * 24 * 3600 * kSecond },
    };
    for (const auto& lead : leads)
        for (const bool relearnFirst : { false, true })
        {
            SCOPED_TRACE (std::string (lead.name) + (relearnFirst ? ", re-learn then clear" : ", clear only"));
            csv.deleteFile();
            lockFile.deleteFile();
            start();
            learn->arm ("cutoff");
            ASSERT_TRUE (learn->handleController (5, 0));
            learn->arm ("distAmt");
            ASSERT_TRUE (learn->handleController (7, 0));
            learn->tick();
            ASSERT_EQ (fileBytes(), kHeader + "cc,parameter\r\n5,cutoff\r\n7,distAmt\r\n");
            learn.reset();
            ASSERT_EQ (shiftStamps (lockFile, lead.lead), 4) << "two controllers and two parameters";

            start();
            ASSERT_EQ (controllersOf ("cutoff"), std::vector<int> { 5 });
            if (relearnFirst)
            {
                learn->arm ("ampAttack");
                ASSERT_TRUE (learn->handleController (5, 0));
                learn->tick();
                EXPECT_FALSE (learn->dirty.load());
                EXPECT_EQ (fileBytes(), kHeader + "cc,parameter\r\n5,ampAttack\r\n7,distAmt\r\n");
                EXPECT_EQ (controllersOf ("ampAttack"), std::vector<int> { 5 });
                EXPECT_TRUE (controllersOf ("cutoff").empty());
                EXPECT_EQ (controllersOf ("distAmt"), std::vector<int> { 7 });
            }

            learn->clearAll();
            learn->tick();
            EXPECT_FALSE (learn->dirty.load());
            EXPECT_EQ (fileBytes(), kTemplate);
            EXPECT_EQ (boundCount(), 0);

            learn.reset();
            start();
            EXPECT_EQ (boundCount(), 0) << "a fresh instance reads no bindings";
            learn.reset();
        }
}

// The clock ran ahead by two minutes or an hour while instance A learned CC 5
// for the cutoff and CC 7 for the distortion amount; then it was set right,
// and instance B re-learned CC 5 for the amp attack or cleared everything. B's
// action is the user's last: it holds in the file and in both instances,
// whether A wrote while the clock was ahead, or after it was set right (before
// B or after it), and whether A and B run in one process or in two.
enum class AWrites
{
    whileAhead,
    firstAfterBoth,
    last
};

struct ClockSetBackCase
{
    bool oneProcess; // A and B stamp with one process's clock
    AWrites aWrites;
    Action bAction;   // learn (CC 5 for the amp attack) or clear
    const char* rows; // the file's rows afterwards
};

void PrintTo (const ClockSetBackCase& c, std::ostream* os)
{
    *os << (c.oneProcess ? "one process" : "two processes") << ", B " << actionName (c.bAction) << ", A writes "
        << (c.aWrites == AWrites::whileAhead ? "while the clock is ahead" : c.aWrites == AWrites::firstAfterBoth ? "first, after both acted"
                                                                                                                 : "last");
}

constexpr const char* kRelearnedRows = "5,ampAttack\r\n7,distAmt\r\n";

const ClockSetBackCase kClockSetBackCases[] {
    { true, AWrites::whileAhead, Action::learn, kRelearnedRows },
    { true, AWrites::whileAhead, Action::clear, "" },
    { true, AWrites::firstAfterBoth, Action::learn, kRelearnedRows },
    { true, AWrites::firstAfterBoth, Action::clear, "" },
    { true, AWrites::last, Action::learn, kRelearnedRows },
    { true, AWrites::last, Action::clear, "" },
    { false, AWrites::whileAhead, Action::learn, kRelearnedRows },
    { false, AWrites::whileAhead, Action::clear, "" },
    { false, AWrites::firstAfterBoth, Action::learn, kRelearnedRows },
    { false, AWrites::firstAfterBoth, Action::clear, "" },
    { false, AWrites::last, Action::learn, kRelearnedRows },
    { false, AWrites::last, Action::clear, "" },
};

class ClockSetBack : public TwoInstances, public ::testing::WithParamInterface<ClockSetBackCase>
{
};

TEST_P (ClockSetBack, TheLaterActionWins)
{
    const auto& c = GetParam();
    for (const std::int64_t lead : { 120 * kSecond, 3600 * kSecond })
    {
        SCOPED_TRACE ("ahead by " + std::to_string (lead / kSecond) + " s");
        noBindingsYet();
        testing_support::SimulatedMachine machine;
        machine.systemError = lead;
        const auto processOfA = machine.newProcessClock();
        const auto processOfB = c.oneProcess ? nullptr : machine.newProcessClock();
        MidiLearn a (apvts, relay, *processOfA), b (apvts, relay, c.oneProcess ? *processOfA : *processOfB);
        a.load (csv);
        b.load (csv);

        a.arm ("cutoff");
        ASSERT_TRUE (a.handleController (5, 0));
        machine.advance (kSecond);
        a.arm ("distAmt");
        ASSERT_TRUE (a.handleController (7, 0));
        machine.advance (kSecond);
        if (c.aWrites == AWrites::whileAhead)
            a.tick();

        machine.systemError = 0;
        machine.advance (kSecond);
        if (c.bAction == Action::learn)
        {
            b.arm ("ampAttack");
            ASSERT_TRUE (b.handleController (5, 0));
        }
        else
        {
            b.clearAll();
        }
        machine.advance (kSecond);

        if (c.aWrites == AWrites::firstAfterBoth)
            a.tick();
        b.tick();
        if (c.aWrites == AWrites::last)
            a.tick();
        // Each takes over what the other wrote.
        machine.advance (kSecond);
        a.tick();
        b.tick();

        expectBothHoldTheFile (a, b, c.rows);
    }
}

INSTANTIATE_TEST_SUITE_P (MidiLearn, ClockSetBack, ::testing::ValuesIn (kClockSetBackCases));

// Two instances, A and B, on one machine or two, as a script of actions,
// writes and settings of the clocks: whatever the clocks did, the file and
// both instances end as the user's last action says.
enum class Layout
{
    oneInstance,  // B is A
    oneProcess,   // A and B stamp with one process's clock
    twoProcesses, // each its own process on one machine
    twoMachines   // each on a machine of its own, the two sharing the home folder
};

struct ClockStep
{
    enum class Kind
    {
        learn,  // instance learns controller for parameter
        forget, // instance forgets parameter
        clear,  // instance clears all
        write,  // instance's timer runs
        setClock, // the system clock of instance's machine reads amount ahead of true time (behind: negative)
        pauseReads, // from now on, amount passes on instance's machine between the reads of its two clocks
        wait,   // amount of true time passes
        restart // instance B ends and a new one starts in its process and reads the file
    };
    Kind kind;
    char instance = 'A';
    int controller = 0;
    const char* parameter = nullptr;
    std::int64_t amount = 0;
};

ClockStep learnStep (char who, int controller, const char* parameter) { return { ClockStep::Kind::learn, who, controller, parameter }; }
ClockStep forgetStep (char who, const char* parameter) { return { ClockStep::Kind::forget, who, 0, parameter }; }
ClockStep clearStep (char who) { return { ClockStep::Kind::clear, who }; }
ClockStep writeStep (char who) { return { ClockStep::Kind::write, who }; }
ClockStep setClockStep (char who, std::int64_t ahead) { return { ClockStep::Kind::setClock, who, 0, nullptr, ahead }; }
ClockStep pauseStep (char who, std::int64_t pause) { return { ClockStep::Kind::pauseReads, who, 0, nullptr, pause }; }
ClockStep waitStep (std::int64_t amount) { return { ClockStep::Kind::wait, 'A', 0, nullptr, amount }; }
ClockStep restartStep() { return { ClockStep::Kind::restart, 'B' }; }

struct ClockStepCase
{
    const char* name;
    Layout layout;
    std::vector<ClockStep> steps;
    const char* rows; // the file's rows at the end
};

void PrintTo (const ClockStepCase& c, std::ostream* os) { *os << c.name; }

constexpr auto kMilli = testing_support::SimulatedMachine::kMillisecond;
constexpr auto kHour = 3600 * kSecond;

// The user learns CC 5 and it is written; the clock is set back by 2 s, and
// 1.5 s later the user re-learns CC 5 (or clears), 1.8 s after the learn.
std::vector<ClockStep> actAfterASetBack (char second, bool secondReadTheWrite, ClockStep action)
{
    std::vector<ClockStep> steps { learnStep ('A', 5, "cutoff"), waitStep (300 * kMilli), writeStep ('A') };
    if (secondReadTheWrite)
        steps.push_back (writeStep (second));
    steps.insert (steps.end(), { setClockStep ('A', -2 * kSecond), setClockStep (second, -2 * kSecond), waitStep (1500 * kMilli) });
    action.instance = second;
    steps.insert (steps.end(), { action, waitStep (kSecond), writeStep (second) });
    return steps;
}

// With the clock an hour ahead, B acts (its write still to come); a second
// later A learns CC 5 for the cutoff and writes; the clock is set right and B
// writes. A's learn was the user's last.
std::vector<ClockStep> writeLateAfterAClockRanAhead (ClockStep bAction)
{
    return { setClockStep ('A', kHour), setClockStep ('B', kHour), bAction, waitStep (kSecond), learnStep ('A', 5, "cutoff"),
        waitStep (kSecond), writeStep ('A'), setClockStep ('A', 0), setClockStep ('B', 0), waitStep (kSecond), writeStep ('B') };
}

// Two machines whose clocks differ by 50 ms: A learns CC 5 for the cutoff, B
// re-learns it 200 ms later; either writes first, the other 10 ms after it.
std::vector<ClockStep> learnsOnTwoMachines (std::int64_t aAhead, bool aWritesFirst)
{
    return { setClockStep ('A', aAhead), learnStep ('A', 5, "cutoff"), waitStep (200 * kMilli), learnStep ('B', 5, "ampAttack"),
        waitStep (10 * kMilli), writeStep (aWritesFirst ? 'A' : 'B'), waitStep (10 * kMilli), writeStep (aWritesFirst ? 'B' : 'A') };
}

const ClockStepCase kClockStepCases[] {
    { "one instance re-learns 1.5 s after a 2 s set-back", Layout::oneInstance,
        actAfterASetBack ('A', false, learnStep ('A', 5, "ampAttack")), "5,ampAttack\r\n" },
    { "one instance clears 1.5 s after a 2 s set-back", Layout::oneInstance, actAfterASetBack ('A', false, clearStep ('A')), "" },
    { "another instance of the process re-learns after a set-back", Layout::oneProcess,
        actAfterASetBack ('B', true, learnStep ('B', 5, "ampAttack")), "5,ampAttack\r\n" },
    { "another instance of the process clears after a set-back", Layout::oneProcess, actAfterASetBack ('B', false, clearStep ('B')), "" },
    { "another process that read the write re-learns after a set-back", Layout::twoProcesses,
        actAfterASetBack ('B', true, learnStep ('B', 5, "ampAttack")), "5,ampAttack\r\n" },
    { "another process that read the write clears after a set-back", Layout::twoProcesses,
        actAfterASetBack ('B', true, clearStep ('B')), "" },
    { "a re-learn written late after the clock ran ahead, one process", Layout::oneProcess,
        writeLateAfterAClockRanAhead (learnStep ('B', 5, "ampAttack")), "5,cutoff\r\n" },
    { "a re-learn written late after the clock ran ahead, two processes", Layout::twoProcesses,
        writeLateAfterAClockRanAhead (learnStep ('B', 5, "ampAttack")), "5,cutoff\r\n" },
    { "a clear written late after the clock ran ahead, one process", Layout::oneProcess,
        writeLateAfterAClockRanAhead (clearStep ('B')), "5,cutoff\r\n" },
    { "a clear written late after the clock ran ahead, two processes", Layout::twoProcesses,
        writeLateAfterAClockRanAhead (clearStep ('B')), "5,cutoff\r\n" },
    { "a forget written late after the clock ran ahead, one process", Layout::oneProcess,
        writeLateAfterAClockRanAhead (forgetStep ('B', "cutoff")), "5,cutoff\r\n" },
    { "a forget written late after the clock ran ahead, two processes", Layout::twoProcesses,
        writeLateAfterAClockRanAhead (forgetStep ('B', "cutoff")), "5,cutoff\r\n" },
    { "two machines, the earlier learn's 50 ms ahead, it writes first", Layout::twoMachines, learnsOnTwoMachines (50 * kMilli, true),
        "5,ampAttack\r\n" },
    { "two machines, the earlier learn's 50 ms ahead, it writes last", Layout::twoMachines, learnsOnTwoMachines (50 * kMilli, false),
        "5,ampAttack\r\n" },
    { "two machines, the earlier learn's 50 ms behind, it writes first", Layout::twoMachines, learnsOnTwoMachines (-50 * kMilli, true),
        "5,ampAttack\r\n" },
    { "two machines, the earlier learn's 50 ms behind, it writes last", Layout::twoMachines, learnsOnTwoMachines (-50 * kMilli, false),
        "5,ampAttack\r\n" },
    { "two machines, a learn made after a tick read a stamp an hour ahead", Layout::twoMachines,
        { setClockStep ('A', kHour), learnStep ('A', 5, "cutoff"), writeStep ('A'), waitStep (kSecond), writeStep ('B'),
            waitStep (kSecond), learnStep ('B', 5, "ampAttack"), waitStep (kSecond), writeStep ('B'), writeStep ('A') },
        "5,ampAttack\r\n" },
    { "two machines, a learn made by an instance that started after a stamp an hour ahead was written", Layout::twoMachines,
        { setClockStep ('A', kHour), learnStep ('A', 5, "cutoff"), writeStep ('A'), waitStep (kSecond), restartStep(),
            waitStep (kSecond), learnStep ('B', 5, "ampAttack"), waitStep (kSecond), writeStep ('B'), writeStep ('A') },
        "5,ampAttack\r\n" },
    { "a learn 0.5 ms after a clear in another process, the clock set back 0.9 ms between", Layout::twoProcesses,
        { learnStep ('A', 9, "glide"), writeStep ('A'), waitStep (kSecond), clearStep ('A'), setClockStep ('A', -900),
            setClockStep ('B', -900), waitStep (500), learnStep ('B', 5, "cutoff"), waitStep (kSecond), writeStep ('A'), writeStep ('B') },
        "5,cutoff\r\n" },
    { "the same, the learn written first", Layout::twoProcesses,
        { learnStep ('A', 9, "glide"), writeStep ('A'), waitStep (kSecond), clearStep ('A'), setClockStep ('A', -900),
            setClockStep ('B', -900), waitStep (500), learnStep ('B', 5, "cutoff"), waitStep (kSecond), writeStep ('B'), writeStep ('A') },
        "5,cutoff\r\n" },
    { "a learn written with the thread held up between the clocks' reads, the first after the clock was set an hour ahead",
        Layout::twoProcesses,
        { learnStep ('A', 9, "glide"), writeStep ('A'), waitStep (kSecond), setClockStep ('A', kHour), setClockStep ('B', kHour),
            learnStep ('B', 5, "ampAttack"), writeStep ('B'), waitStep (kSecond), pauseStep ('A', 2 * kMilli), learnStep ('A', 5, "cutoff"),
            waitStep (kSecond), writeStep ('A') },
        "5,cutoff\r\n9,glide\r\n" },
};

class ClockSteps : public TwoInstances, public ::testing::WithParamInterface<ClockStepCase>
{
};

TEST_P (ClockSteps, TheUsersLastActionWins)
{
    const auto& c = GetParam();
    csv.replaceWithText ("cc,parameter\r\n5,cutoff\r\n");
    testing_support::SimulatedMachine machineOfA;
    auto machineOfB = machineOfA.anotherMachine();
    const bool twoMachines = c.layout == Layout::twoMachines;
    const auto processOfA = machineOfA.newProcessClock();
    const auto processOfB = twoMachines ? machineOfB.newProcessClock() : machineOfA.newProcessClock();
    MidiLearn a (apvts, relay, *processOfA);
    std::optional<MidiLearn> secondInstance;
    if (c.layout != Layout::oneInstance)
        secondInstance.emplace (apvts, relay, c.layout == Layout::oneProcess ? *processOfA : *processOfB);
    auto& b = secondInstance.has_value() ? *secondInstance : a;
    a.load (csv);
    if (&b != &a)
        b.load (csv);
    const auto instance = [&] (char who) -> MidiLearn& { return who == 'A' ? a : b; };
    const auto machine = [&] (char who) -> testing_support::SimulatedMachine& { return who == 'B' && twoMachines ? machineOfB : machineOfA; };

    for (const auto& step : c.steps)
        switch (step.kind)
        {
            case ClockStep::Kind::learn:
                instance (step.instance).arm (step.parameter);
                ASSERT_TRUE (instance (step.instance).handleController (step.controller, 0));
                break;
            case ClockStep::Kind::forget: instance (step.instance).forgetParameter (step.parameter); break;
            case ClockStep::Kind::clear: instance (step.instance).clearAll(); break;
            case ClockStep::Kind::write: instance (step.instance).tick(); break;
            case ClockStep::Kind::setClock: machine (step.instance).systemError = step.amount; break;
            case ClockStep::Kind::pauseReads: machine (step.instance).pauseBetweenClockReads = step.amount; break;
            case ClockStep::Kind::restart:
                // Ends (writing what it has) and starts again in its process.
                if (&b == &a)
                    FAIL() << "only B restarts";
                secondInstance.reset();
                secondInstance.emplace (apvts, relay, c.layout == Layout::oneProcess ? *processOfA : *processOfB);
                secondInstance->load (csv);
                break;
            case ClockStep::Kind::wait: machineOfA.advance (step.amount); break;
        }
    // Each takes over what the other wrote.
    machineOfA.advance (kSecond);
    for (int round = 0; round < 2; ++round)
    {
        a.tick();
        b.tick();
    }

    expectBothHoldTheFile (a, b, c.rows);
}

INSTANTIATE_TEST_SUITE_P (MidiLearn, ClockSteps, ::testing::ValuesIn (kClockStepCases));

// A stamp record an earlier build wrote (each stamp the system clock's time
// alone) reads as it did: its stamps rank against an action by that time, and
// one further ahead of the clock than a setting too small to matter (written
// while the clock ran ahead) makes the record count as none. The next write
// keeps the stamps in today's form.
TEST_F (MidiLearnTest, AnEarlierBuildsStampsReadAsTheyDid)
{
    const struct
    {
        const char* what;
        std::int64_t stampAfterTheLearn; // the earlier build's stamp of "5,cutoff", after X's learn of CC 5
        const char* rows;
    } cases[] {
        { "stamped a second after the learn", kSecond, "5,cutoff\r\n" },
        { "stamped a second before the learn", -kSecond, "5,ampAttack\r\n" },
        { "stamped an hour ahead of the clock", 2 * kSecond + kHour, "5,ampAttack\r\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        noBindingsYet();
        testing_support::SimulatedMachine machine;
        const auto clock = machine.newProcessClock();
        MidiLearn x (apvts, relay, *clock), y (apvts, relay, *clock);
        x.load (csv);
        y.load (csv);
        y.arm ("cutoff");
        ASSERT_TRUE (y.handleController (5, 0));
        y.tick();
        machine.advance (2 * kSecond);
        x.arm ("ampAttack");
        ASSERT_TRUE (x.handleController (5, 0));
        const auto learnedAt = machine.now();

        // Y's stamps as the earlier build kept them, for the bytes Y wrote.
        const auto record = bytesOf (lockFile);
        const auto digestLine = record.substr (record.find ('\n') + 1, record.find ('\n', record.find ('\n') + 1) - record.find ('\n'));
        ASSERT_EQ (digestLine.rfind ("file ", 0), 0u) << record;
        const auto stamp = std::to_string (learnedAt + c.stampAfterTheLearn);
        writeBytes (lockFile, "Tarnwell MIDI learn stamps 1\n" + digestLine + "cleared 0\ncc 5 " + stamp + "\nparam cutoff " + stamp + "\nend\n");

        machine.advance (2 * kSecond);
        x.tick();
        EXPECT_EQ (fileBytes(), kHeader + "cc,parameter\r\n" + c.rows);
        EXPECT_EQ (bytesOf (lockFile).rfind ("Tarnwell MIDI learn stamps 2\n", 0), 0u);
        y.tick();
        EXPECT_EQ (x.ccMap[5].load(), y.ccMap[5].load()) << "Y takes the file over";
    }
}

// Instance X learned CC 5 for the amp attack just before instance Y learned CC
// 5 for the cutoff and CC 7 for the distortion amount and wrote; X writes
// last. With the stamps Y left, X's earlier learn yields to Y's, also when the
// clock was set back a little since (Y's stamps then lie a few milliseconds
// ahead of it). Stamps that do not describe the file (it was edited by hand
// since) or that were cut short count as none: the file's rows yield to X's
// learn, and the rows that no action touched stay.
enum class StampDamage
{
    none,
    clockSetBackSlightly,
    fileEditedByHand,
    cutShort
};

TEST_F (MidiLearnTest, StampsThatDoNotDescribeTheFileCountAsNone)
{
    const struct
    {
        const char* what;
        StampDamage damage;
        const char* rows;
    } cases[] {
        { "stamps as written", StampDamage::none, "5,cutoff\r\n7,distAmt\r\n" },
        { "stamps as written, clock set back 5 ms since", StampDamage::clockSetBackSlightly, "5,cutoff\r\n7,distAmt\r\n" },
        { "the file edited by hand since", StampDamage::fileEditedByHand, "5,ampAttack\r\n7,distAmt\r\n9,glide\r\n" },
        { "the stamps cut short", StampDamage::cutShort, "5,ampAttack\r\n7,distAmt\r\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        noBindingsYet();
        testing_support::SimulatedMachine machine;
        const auto clock = machine.newProcessClock();
        MidiLearn x (apvts, relay, *clock), y (apvts, relay, *clock);
        x.load (csv);
        y.load (csv);
        constexpr auto kStep = testing_support::SimulatedMachine::kMillisecond;

        x.arm ("ampAttack");
        ASSERT_TRUE (x.handleController (5, 0));
        machine.advance (kStep);
        y.arm ("cutoff");
        ASSERT_TRUE (y.handleController (5, 0));
        machine.advance (kStep);
        y.arm ("distAmt");
        ASSERT_TRUE (y.handleController (7, 0));
        machine.advance (kStep);
        y.tick();
        ASSERT_EQ (fileBytes(), kHeader + "cc,parameter\r\n5,cutoff\r\n7,distAmt\r\n");

        const auto record = bytesOf (lockFile);
        switch (c.damage)
        {
            case StampDamage::none:
                break;
            case StampDamage::clockSetBackSlightly:
                machine.systemError = -5 * kStep;
                break;
            case StampDamage::fileEditedByHand:
                writeBytes (csv, "cc,parameter\r\n5,cutoff\r\n7,distAmt\r\n9,glide\r\n");
                break;
            case StampDamage::cutShort:
                // "end" and the last digits of the last stamp gone: what is left still reads as stamps.
                ASSERT_EQ (record.substr (record.size() - 4), "end\n");
                writeBytes (lockFile, record.substr (0, record.size() - 8));
                break;
        }
        machine.advance (kStep);
        x.tick();

        EXPECT_EQ (fileBytes(), kHeader + "cc,parameter\r\n" + c.rows);
        MidiLearn reader (apvts, relay, *clock);
        reader.load (csv);
        for (std::size_t cc = 0; cc < x.ccMap.size(); ++cc)
            EXPECT_EQ (x.ccMap[cc].load(), reader.ccMap[cc].load()) << "X holds what the file says, CC " << cc;
    }
}

// A stamp record holding a line its format does not allow (bytes that are not
// UTF-8, a NUL, a control byte, a parameter ID that is not ASCII, a number too
// long, a time past any clock) is as good as none, however it came to be: it
// never takes the instance down, the file's rows yield to an action made
// before the stamps it holds, and a Clear All made after it stands.
TEST_F (MidiLearnTest, AStampRecordWithBytesItsFormatDoesNotAllowCountsAsNone)
{
    const struct
    {
        const char* what;
        std::string line; // put before "end"; "<stamp>" becomes a stamp as written
    } cases[] {
        { "bytes that are not UTF-8", std::string ("t 179\xcf" "338\xa0" "33777732") },
        { "a stamp with a byte that is not UTF-8", std::string ("cc 9 17\xff" "00 1 1 1") },
        { "a lone continuation byte as a parameter", std::string ("param \x80\x80 <stamp>") },
        { "a parameter ID that is not ASCII", std::string ("param cut\xc3\xb6" "ff <stamp>") },
        { "a NUL inside a line", std::string ("cc 9 1\0" "7 1 1 1", 12) },
        { "a control byte", std::string ("cleared \x01 1 1 1") },
        { "a stamp too long for any clock", "cc 9 99999999999999999999999999999 1 1 1" },
        { "a stamp after the year 10000", "cc 9 253402300800000001 1 1 1" },
        { "a UTF-8 sequence cut short at the end", std::string ("param cutoff <stamp>\xe2\x82") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        noBindingsYet();
        testing_support::SimulatedMachine machine;
        const auto clock = machine.newProcessClock();
        auto x = std::make_unique<MidiLearn> (apvts, relay, *clock);
        MidiLearn y (apvts, relay, *clock);
        x->load (csv);
        y.load (csv);
        x->arm ("ampAttack");
        ASSERT_TRUE (x->handleController (5, 0));
        machine.advance (kSecond);
        y.arm ("cutoff");
        ASSERT_TRUE (y.handleController (5, 0));
        y.tick();

        const auto record = bytesOf (lockFile);
        const auto stampAt = record.find ("\nparam cutoff ");
        ASSERT_NE (stampAt, std::string::npos) << record;
        const auto stampStart = stampAt + std::string ("\nparam cutoff ").size();
        const auto stamp = record.substr (stampStart, record.find ('\n', stampStart) - stampStart);
        auto line = c.line;
        if (const auto placeholder = line.find ("<stamp>"); placeholder != std::string::npos)
            line.replace (placeholder, std::string ("<stamp>").size(), stamp);
        ASSERT_EQ (record.substr (record.size() - 4), "end\n");
        writeBytes (lockFile, record.substr (0, record.size() - 4) + line + "\nend\n");

        machine.advance (kSecond);
        x->tick();
        EXPECT_EQ (fileBytes(), kHeader + "cc,parameter\r\n5,ampAttack\r\n") << "the stamps count as none";
        x->clearAll();
        x->tick();
        EXPECT_FALSE (x->dirty.load());
        EXPECT_EQ (fileBytes(), kTemplate);
        x.reset();
        start();
        EXPECT_EQ (boundCount(), 0) << "a fresh instance reads no bindings";
        learn.reset();
    }
}

// Every logical time of the record set to the latest any clock reads (a record
// of a machine whose clock ran far ahead, or a damaged one): a new action still
// outranks it, and the record written then is still read, so an action made
// before that one yields to it.
TEST_F (MidiLearnTest, StampsAtTheLatestTimeLeaveTheRecordReadable)
{
    csv.replaceWithText ("cc,parameter\r\n");
    testing_support::SimulatedMachine machine;
    const auto clock = machine.newProcessClock();
    {
        MidiLearn y (apvts, relay, *clock);
        y.load (csv);
        y.arm ("cutoff");
        ASSERT_TRUE (y.handleController (5, 0));
        y.tick();
    }
    ASSERT_EQ (shiftStamps (lockFile, 0, LearnClock::kLatestTime), 2);

    // A fresh process: it sees those stamps when it starts.
    const auto later = machine.newProcessClock();
    MidiLearn x (apvts, relay, *later), z (apvts, relay, *later);
    x.load (csv);
    z.load (csv);
    machine.advance (kSecond);
    z.arm ("glide");
    ASSERT_TRUE (z.handleController (5, 0));
    machine.advance (kSecond);
    x.arm ("ampAttack");
    ASSERT_TRUE (x.handleController (5, 0));
    x.tick();
    EXPECT_EQ (fileBytes(), kHeader + "cc,parameter\r\n5,ampAttack\r\n");
    z.tick();
    EXPECT_EQ (fileBytes(), kHeader + "cc,parameter\r\n5,ampAttack\r\n") << "Z's earlier learn yields to X's";
}

// The audio thread completes a learn just as the menu's "Forget" is stamped,
// after the forget looked for learns to take: the learn, stamped first,
// yields to the forget, whichever reaches the edit last.
TEST_F (MidiLearnTest, ALearnStampedBeforeAForgetYieldsToIt)
{
    csv.replaceWithText ("cc,parameter\r\n");
    testing_support::SimulatedMachine machine;
    const auto clock = machine.newProcessClock();
    MidiLearn instance (apvts, relay, *clock);
    instance.load (csv);
    instance.arm ("cutoff");
    machine.duringSystemRead = [&instance] { EXPECT_TRUE (instance.handleController (5, 0)); };
    instance.forgetParameter ("cutoff");
    ASSERT_FALSE (machine.duringSystemRead) << "the learn came during the forget";
    instance.tick();

    EXPECT_EQ (fileBytes(), kTemplate);
    EXPECT_EQ (instance.ccMap[5].load(), -1);
}

// A stamp of an earlier boot of the machine, however far ahead its clock ran,
// ranks before every action of this boot: also when the instance could not
// read it when it started (it read the record while it was being rewritten).
TEST_F (MidiLearnTest, AnActionOfThisBootOutranksEveryStampOfAnEarlierBoot)
{
    for (const bool clear : { false, true })
    {
        SCOPED_TRACE (clear ? "clear" : "re-learn");
        noBindingsYet();
        testing_support::SimulatedMachine machine;
        machine.systemError = 3600 * kSecond;
        {
            const auto clock = machine.newProcessClock();
            MidiLearn before (apvts, relay, *clock);
            before.load (csv);
            before.arm ("cutoff");
            ASSERT_TRUE (before.handleController (5, 0));
            before.tick();
        }
        machine.advance (10 * kSecond);
        machine.reboot();
        machine.systemError = 0;
        machine.advance (10 * kSecond);

        const auto record = bytesOf (lockFile);
        writeBytes (lockFile, record.substr (0, record.size() / 2));
        const auto clock = machine.newProcessClock();
        MidiLearn now (apvts, relay, *clock);
        now.load (csv);
        writeBytes (lockFile, record);
        ASSERT_EQ (now.ccMap[5].load(), params::indexOf ("cutoff"));
        if (clear)
        {
            now.clearAll();
        }
        else
        {
            now.arm ("ampAttack");
            ASSERT_TRUE (now.handleController (5, 0));
        }
        now.tick();
        EXPECT_EQ (fileBytes(), clear ? kTemplate : kHeader + "cc,parameter\r\n5,ampAttack\r\n");
    }
}

// Three processes on two machines sharing the home folder, the second
// machine's clock half a second ahead. Q on it learns CC 5 for the cutoff and
// writes; P1 reads that, then re-learns CC 5 for the amp attack; P2 on P1's
// machine, which has not read Q's stamp, learns CC 7 later and writes first.
// P1's learn was made after it saw Q's stamp: it outranks it.
TEST_F (MidiLearnTest, AnActionMadeAfterSeeingAnotherMachinesStampOutranksIt)
{
    csv.replaceWithText ("cc,parameter\r\n");
    testing_support::SimulatedMachine machine;
    auto other = machine.anotherMachine();
    other.systemError = 500 * testing_support::SimulatedMachine::kMillisecond;
    const auto processOfQ = other.newProcessClock();
    const auto processOfP1 = machine.newProcessClock();
    const auto processOfP2 = machine.newProcessClock();
    MidiLearn q (apvts, relay, *processOfQ), p1 (apvts, relay, *processOfP1), p2 (apvts, relay, *processOfP2);
    for (auto* instance : { &q, &p1, &p2 })
        instance->load (csv);
    constexpr auto kStep = 10 * testing_support::SimulatedMachine::kMillisecond;

    q.arm ("cutoff");
    ASSERT_TRUE (q.handleController (5, 0));
    q.tick();
    machine.advance (kStep);
    p1.tick();
    ASSERT_EQ (p1.ccMap[5].load(), params::indexOf ("cutoff"));
    machine.advance (kStep);
    p1.arm ("ampAttack");
    ASSERT_TRUE (p1.handleController (5, 0));
    machine.advance (kStep);
    p2.arm ("glide");
    ASSERT_TRUE (p2.handleController (7, 0));
    p2.tick();
    p1.tick();
    for (auto* instance : { &q, &p1, &p2 })
        instance->tick();

    EXPECT_EQ (fileBytes(), kHeader + "cc,parameter\r\n5,ampAttack\r\n7,glide\r\n");
    for (auto* instance : { &q, &p1, &p2 })
    {
        EXPECT_EQ (instance->ccMap[5].load(), params::indexOf ("ampAttack"));
        EXPECT_EQ (instance->ccMap[7].load(), params::indexOf ("glide"));
    }
}

//==============================================================================
// Two plug-in instances as a host runs them, with the preset folder in this
// test's own home.
class TwoProcessors : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { juceInit.reset(); }

    void SetUp() override
    {
        if (const char* previous = std::getenv ("HOME"))
            previousHome = previous;
        home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("tarnwell-learn-home-" + juce::String (::getpid()) + "-"
                                  + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        ASSERT_TRUE (home.createDirectory().wasOk());
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        if (previousHome.has_value())
            ::setenv ("HOME", previousHome->c_str(), 1);
        else
            ::unsetenv ("HOME");
        home.deleteRecursively();
    }

    // One block carrying one controller message, as the host delivers it.
    static void sendController (OndrixAudioProcessor& processor, int controller, int value)
    {
        constexpr int kBlock = 64;
        if (! processor.isPrepared())
            processor.prepareToPlay (48000.0, kBlock);
        juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), kBlock);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), 0);
        processor.processBlock (buffer, midi);
    }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    std::optional<std::string> previousHome;
    juce::File home;
};

// One instance learns CC 7 for the cutoff; another, started before that,
// chooses "Clear All Mappings": the file is cleared and CC 7 drives nothing in
// the second instance.
TEST_F (TwoProcessors, ClearAllInOneInstanceClearsWhatAnotherLearned)
{
    OndrixAudioProcessor first, second;
    const auto csv = first.midiLearn.getFile();
    ASSERT_TRUE (csv.isAChildOf (home));

    first.midiLearn.arm ("cutoff");
    sendController (first, 7, 100);
    first.midiLearn.tick();
    ASSERT_EQ (first.midiLearn.ccMap[7].load(), params::indexOf ("cutoff"));

    second.midiLearn.clearAll();
    second.midiLearn.tick();

    juce::MemoryBlock bytes;
    ASSERT_TRUE (csv.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString().toStdString(), kTemplate);
    EXPECT_EQ (second.midiLearn.ccMap[7].load(), -1);

    auto& cutoff = *second.apvts.getParameter ("cutoff");
    const float before = cutoff.getValue();
    sendController (second, 7, before > 0.5f ? 0 : 127);
    second.relay.applyPending();
    EXPECT_EQ (cutoff.getValue(), before) << "CC 7 drives nothing in the instance that cleared";
}
} // namespace
