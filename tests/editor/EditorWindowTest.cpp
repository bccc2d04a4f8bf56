// The editor window's size cases, each in a real window on a virtual screen
// of its own size (editor-probe starts the server and opens the window).

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
using Report = std::map<std::string, std::string>;

Report runProbe (int screenW, int screenH, const char* stored, int resizeWidth = 0)
{
    // Under coreutils' timeout: a probe that never ends fails its case instead
    // of stalling the test on its output.
    juce::StringArray args { "timeout", "120", TARNWELL_EDITOR_PROBE_PATH, juce::String (screenW), juce::String (screenH),
        stored };
    if (resizeWidth > 0)
        args.add (juce::String (resizeWidth));
    juce::ChildProcess probe;
    Report report;
    if (! probe.start (args, juce::ChildProcess::wantStdOut))
        return report;
    const auto output = probe.readAllProcessOutput();
    probe.waitForProcessToFinish (60000);
    report["exit"] = std::to_string (probe.getExitCode());
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.containsChar (' '))
            report[line.upToFirstOccurrenceOf (" ", false, false).toStdString()] =
                line.fromFirstOccurrenceOf (" ", false, false).toStdString();
    return report;
}

struct WindowCase
{
    const char* what;
    int screenW, screenH;
    const char* stored;
    const char* size;    // the window as it opens
    const char* fit2000; // a proposed 2000 x 1206 after the constrainer
};

const WindowCase kCases[] {
    { "no stored scale on a large screen", 1920, 1200, "none", "1161 700", "1920 1158" },
    { "3.0 is limited to twice the canvas", 2600, 1600, "3.0", "2580 1556", "2000 1206" },
    { "0.2 is limited to half the canvas", 1920, 1200, "0.2", "645 389", "1920 1158" },
    { "1.5 fitted to a 1440 x 875 screen", 1440, 875, "1.5", "1440 868", "1440 868" },
    { "a 1600 x 800 screen", 1600, 800, "none", "1161 700", "1326 800" },
    { "a screen below the minimum size", 600, 380, "none", "600 362", "600 362" },
    { "a value that is no number counts as 0", 1920, 1200, "x", "645 389", "1920 1158" },
};

void PrintTo (const WindowCase& c, std::ostream* os) { *os << c.what; }
} // namespace

// One case a test: each starts an X server of its own, so that ctest spreads
// them and none waits for the others' servers on a busy machine.
class EditorWindowSizes : public ::testing::TestWithParam<WindowCase>
{
};

TEST_P (EditorWindowSizes, OpensAtItsSizeOnTheScreen)
{
    const auto& c = GetParam();
    auto report = runProbe (c.screenW, c.screenH, c.stored);
    ASSERT_EQ (report["exit"], "0");
    EXPECT_EQ (report["userArea"], std::to_string (c.screenW) + " " + std::to_string (c.screenH));
    EXPECT_EQ (report["size"], c.size);
    EXPECT_EQ (report["fit2000"], c.fit2000);
    EXPECT_EQ (report["contentBounds"], "0 0 1290 778");
    // The stored scale is left as it was until the first resize after opening.
    if (std::string (c.stored) == "none")
    {
        EXPECT_EQ (report["scaleAfterOpen"], "absent");
    }
}

INSTANTIATE_TEST_SUITE_P (Screens, EditorWindowSizes, ::testing::ValuesIn (kCases));

TEST (EditorWindow, FittedStartKeepsTheStoredScaleUntilResized)
{
    auto report = runProbe (1440, 875, "1.5", 1000);
    ASSERT_EQ (report["exit"], "0");
    EXPECT_EQ (report["size"], "1440 868");
    EXPECT_EQ (report["scaleAfterOpen"], "1.5");
    EXPECT_EQ (report["scaleAfterResize"], "0.77519381046295166");
}

TEST (EditorWindow, ResizeStoresTheScaleOfTheWidth)
{
    auto report = runProbe (1920, 1200, "none", 1000);
    ASSERT_EQ (report["exit"], "0");
    EXPECT_EQ (report["scaleAfterOpen"], "absent");
    // 1000 / 1290 in single precision, widened: 0.7751938104629517.
    EXPECT_EQ (report["scaleAfterResize"], "0.77519381046295166");
    EXPECT_EQ (report["transformScale"], "0.77519381");
    EXPECT_EQ (report["notifiedBySameScale"], "0");
    // The panel stays at canvas size; only its transform changes.
    EXPECT_EQ (report["contentBounds"], "0 0 1290 778");
}
