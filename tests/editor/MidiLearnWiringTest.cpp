// The MIDI-learn wiring over a component tree and the learn banner: the walk
// reaches units at any depth, the banner follows arming, re-arming,
// cancelling, forgetting, clearing and the processor's own learning, and long
// names are cut.

#include "EditorFixtures.h"
#include "KnobUnit.h"
#include "MidiLearnMenu.h"
#include "MidiLearnWiring.h"
#include "MinimalProcessor.h"
#include "PluginProcessor.h"
#include "SwitchUnit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace testing_support;

namespace
{
// Each test gets its own processor with no controller bindings and a learn state marked clean.
// TearDown detaches the banner callback before that processor is destroyed.
class MidiLearnWiringTest : public etest::GuiSuite
{
public:
    void SetUp() override
    {
        processor = std::make_unique<OndrixAudioProcessor>();
        // The queue runs after clearAll so anything it posted arrives before dirty is reset. A
        // test then sees only the notifications its own steps cause.
        learn().clearAll();
        runQueuedMessages();
        learn().dirty = false;
    }

    void TearDown() override
    {
        // Open menus are dismissed and onChange is dropped before the queue runs. A notification
        // still queued then finds no callback that pushes into this fixture's banners, and only
        // after that does the processor go.
        juce::PopupMenu::dismissAllActiveMenus();
        learn().onChange = nullptr;
        runQueuedMessages();
        processor.reset();
    }

    MidiLearn& learn() { return processor->midiLearn; }

    // What the panel installs, with the preset line replaced by a record of
    // every text it is given.
    void installBanner()
    {
        // The sink lambda captures this, so the callback must not outlive the fixture; TearDown
        // clears onChange for that reason.
        learn().onChange = learnwiring::makeBannerCallback (learn(), [this] (const juce::String& text) {
            banners.push_back (text);
        });
    }

    // A menu choice on a parameter's unit, as the user makes it.
    void choose (const char* id, int item)
    {
        // wasArmed records whether the parameter was armed when the menu was built, and
        // handleResult takes it back. So learnItem on an armed parameter cancels, as the cancel
        // step of BannerFollowsTheLearnState shows.
        const auto contents = midimenu::build (learn(), id);
        midimenu::handleResult (learn(), id, contents.wasArmed, item);
        // Runs the posted change so the banner callback has fired by the time choose returns.
        runQueuedMessages();
    }

    // A controller message through the processor's block processing, then one
    // pass of the message loop; the file's timer does not tick.
    void moveController (int controller)
    {
        // The processor is prepared at 48 kHz with 64-sample blocks before its first block. The
        // buffer matches that block size and the output channel count.
        processor->prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), 64);
        juce::MidiBuffer midi;
        // The controller number on MIDI channel 1 with value 100, at sample 0 of the block.
        midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, 100), 0);
        processor->processBlock (buffer, midi);
        // A single dispatch, not a full queue run: LearnedControllerBindsAndClearsTheBanner checks
        // that this first pass already clears the banner.
        juce::dispatchNextMessageOnSystemQueue (true);
    }

    // The expected banner for an armed parameter; the armed-position test shows the same frame
    // with an empty name.
    static juce::String bannerFor (const char* name) { return "MIDI Learn: " + juce::String (name) + " - move a control"; }

    std::unique_ptr<OndrixAudioProcessor> processor;
    std::vector<juce::String> banners;
};
} // namespace

TEST_F (MidiLearnWiringTest, WalkReachesUnitsAtAnyDepth)
{
    OndrixLookAndFeel lnf;
    auto& store = processor->apvts;
    juce::Component root, level1, level2, level3, outside;
    KnobUnit direct (store, "cutoff", "CUTOFF", lnf);
    SwitchUnit directSwitch (store, "oscASaw", "SAW", lnf, 2, true, {}, {}, 0, -1);
    KnobUnit deep (store, "resonance", "RESONANCE", lnf);
    SwitchUnit deepSwitch (store, "syncMode", "SYNC", lnf, 3, true, "WIDE", {}, 2, -1);
    // A unit inside another unit still gets its own.
    KnobUnit inUnit (store, "glide", "RATE", lnf);
    KnobUnit notBelow (store, "volume", "VOLUME", lnf);

    root.addAndMakeVisible (direct);
    root.addAndMakeVisible (level1);
    root.addChildComponent (directSwitch); // hidden units count too (the overlays start hidden)
    level1.addAndMakeVisible (level2);
    level2.addAndMakeVisible (level3);
    level3.addAndMakeVisible (deep);
    level3.addAndMakeVisible (deepSwitch);
    deep.addAndMakeVisible (inUnit);
    outside.addAndMakeVisible (notBelow);

    // Wires each KnobUnit and SwitchUnit found below root. notBelow hangs under outside, so its
    // midiLearn stays null.
    learnwiring::connectUnits (root, &learn());
    for (auto* knob : { &direct, &deep, &inUnit })
        EXPECT_EQ (knob->midiLearn, &learn()) << knob->paramId;
    for (auto* unit : { &directSwitch, &deepSwitch })
        EXPECT_EQ (unit->midiLearn, &learn()) << unit->paramId;
    EXPECT_EQ (notBelow.midiLearn, nullptr);

    // The right-click of a deep unit now opens its menu, the lever's included.
    deep.setBounds (0, 0, KnobUnit::kCellWidth, KnobUnit::kCellHeight);
    // Both cells get their full size so the press at (5, 20) falls inside the slider and the
    // lever.
    deepSwitch.setBounds (0, 0, deepSwitch.cellWidth(), deepSwitch.cellHeight());
    for (juce::Component* target : { static_cast<juce::Component*> (&deep.slider), static_cast<juce::Component*> (&deepSwitch.switchControl) })
    {
        // A right-button press must open a popup. dismissAllActiveMenus returns true only when one
        // was active, and the queue run lets the dismissal finish before the next target.
        target->mouseDown (mouseEvent (*target, { 5.0f, 20.0f }, kRightButton, { 5.0f, 20.0f }));
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
        runQueuedMessages();
    }
    root.removeAllChildren();
    outside.removeAllChildren();
}

// A table of steps runs in order on one learn state. Each step must produce exactly one banner
// text: the armed parameter's banner, or an empty string once disarmed.
TEST_F (MidiLearnWiringTest, BannerFollowsTheLearnState)
{
    installBanner();
    EXPECT_TRUE (banners.empty()) << "installing the callback shows nothing";

    struct Step
    {
        const char* name;
        std::function<void (MidiLearnWiringTest&)> action;
        juce::String banner;
    };
    // Re-arming a parameter that already has a controller shows its banner again. Forgetting keeps
    // it armed, so the same banner repeats, and clearing all disarms.
    const std::vector<Step> steps {
        { "arm from the menu", [] (MidiLearnWiringTest& t) { t.choose ("oscAFreq", midimenu::learnItem); },
            bannerFor ("Osc A Freq") },
        { "arm another", [] (MidiLearnWiringTest& t) { t.choose ("cutoff", midimenu::learnItem); }, bannerFor ("Cutoff") },
        { "cancel", [] (MidiLearnWiringTest& t) { t.choose ("cutoff", midimenu::learnItem); }, {} },
        { "arm again", [] (MidiLearnWiringTest& t) { t.choose ("resonance", midimenu::learnItem); }, bannerFor ("Resonance") },
        { "controller learned", [] (MidiLearnWiringTest& t) { t.moveController (74); }, {} },
        { "re-learn", [] (MidiLearnWiringTest& t) { t.choose ("resonance", midimenu::learnItem); }, bannerFor ("Resonance") },
        { "forget the armed one's controllers",
            [] (MidiLearnWiringTest& t) { t.choose ("resonance", midimenu::forgetItem); }, bannerFor ("Resonance") },
        { "clear all", [] (MidiLearnWiringTest& t) { t.choose ("resonance", midimenu::clearAllItem); }, {} },
    };
    for (const auto& step : steps)
    {
        // Cleared for each step so the size check counts only that step's notifications.
        banners.clear();
        step.action (*this);
        ASSERT_EQ (banners.size(), 1u) << step.name;
        EXPECT_EQ (banners.back(), step.banner) << step.name;
    }
    // Controller 74, bound in the controller-learned step, is unbound again by clear all.
    EXPECT_EQ (learn().ccMap[74].load(), -1);
}

TEST_F (MidiLearnWiringTest, LearnedControllerBindsAndClearsTheBanner)
{
    installBanner();
    choose ("resonance", midimenu::learnItem);
    banners.clear();
    moveController (21);
    // The controller slot holds the parameter's index, and the banner receives one empty text.
    EXPECT_EQ (learn().ccMap[21].load(), learn().parameterIndex ("resonance"));
    EXPECT_EQ (banners, std::vector<juce::String> { juce::String() }) << "cleared in the first pass of the message loop";
}

TEST_F (MidiLearnWiringTest, OpenedWhileArmedShowsNothingUntilTheNextChange)
{
    // Armed with no callback installed: neither installing the callback nor running the queue
    // shows that state. Only the next change reaches the banner.
    learn().arm ("cutoff"); // no editor open
    installBanner();
    runQueuedMessages();
    EXPECT_TRUE (banners.empty());

    choose ("oscAFreq", midimenu::learnItem);
    ASSERT_EQ (banners.size(), 1u);
    EXPECT_EQ (banners.back(), bannerFor ("Osc A Freq"));
}

TEST_F (MidiLearnWiringTest, NotificationsAfterTheEditorClosedDoNothing)
{
    installBanner();
    learn().arm ("cutoff");     // posted while the editor is open
    learn().onChange = nullptr; // the panel goes
    runQueuedMessages();
    EXPECT_TRUE (banners.empty());
}

TEST_F (MidiLearnWiringTest, ArmedPositionThatNamesNoParameterGivesAnEmptyName)
{
    // 10000 and the parameter count both lie past the last index. bannerText keeps its frame and
    // leaves the name empty.
    for (const int armed : { 10000, static_cast<int> (processor->getParameters().size()) })
    {
        learn().armedParam = armed;
        EXPECT_EQ (learnwiring::bannerText (learn()), "MIDI Learn:  - move a control") << armed;
    }
    // -1 is the disarmed position, which gives an empty banner.
    learn().armedParam = -1;
    EXPECT_EQ (learnwiring::bannerText (learn()), juce::String());
}

// Names longer than 32 characters are cut, on a store whose parameter has one.
TEST (MidiLearnBanner, LongNamesAreCutTo32Characters)
{
    // This is a plain TEST with no fixture, so it starts the framework's GUI support itself.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const juce::String longName = "Filter Envelope Amount Under Key Tracking";
    // Guards that the name really exceeds the 32-character cut being checked.
    ASSERT_GT (longName.length(), 32);
    MinimalProcessor minimal;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "short", 1 }, "Short", 0.0f, 1.0f, 0.5f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "long", 1 }, longName, 0.0f, 1.0f, 0.5f));
    // A store with one short and one long name on a bare processor, so the cut is checked apart
    // from the plugin's own parameter table.
    juce::AudioProcessorValueTreeState store (minimal, nullptr, "PARAMETERS", std::move (layout));
    bk::ParameterRelay relay (minimal.getParameters());
    MidiLearn learn (store, relay);

    learn.arm ("long");
    EXPECT_EQ (learnwiring::bannerText (learn), "MIDI Learn: " + longName.substring (0, 32) + " - move a control");
    learn.arm ("short");
    EXPECT_EQ (learnwiring::bannerText (learn), "MIDI Learn: Short - move a control");
    // The callback is cleared and the queue run before learn, relay and store go out of scope.
    learn.onChange = nullptr;
    runQueuedMessages();
}
