// The MIDI-learn menu walked from its builder, without opening a window: the
// items for each state of the map and what choosing them does.

#include "EditorFixtures.h"
#include "MidiLearnMenu.h"
#include "OndrixLookAndFeel.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace testing_support;

namespace
{
// An entry of the top-level menu, reduced to what the tests compare. Every separator becomes id 0
// with empty text, disabled, so each one equals kSeparator.
struct Item
{
    int id; // 0: separator
    juce::String text;
    bool enabled;

    bool operator== (const Item& o) const { return id == o.id && text == o.text && enabled == o.enabled; }
};

// Lets GoogleTest print an Item when an EXPECT_EQ on Items fails.
void PrintTo (const Item& item, std::ostream* os)
{
    *os << "{" << item.id << ", \"" << item.text << "\", " << (item.enabled ? "enabled" : "disabled") << "}";
}

std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // No item of the menu may carry a tick in any state.
        EXPECT_FALSE (item.isTicked) << item.text;
        if (item.isSeparator)
            items.push_back ({ 0, {}, false });
        else
            items.push_back ({ item.itemID, item.text, item.isEnabled });
    }
    return items;
}

const Item kSeparator { 0, {}, false };

class MidiLearnMenuTest : public etest::GuiSuite
{
public:
    void SetUp() override
    {
        // Each test gets a fresh processor with an empty map. onChange counts notifications.
        processor = std::make_unique<OndrixAudioProcessor>();
        learn().clearAll();
        learn().onChange = [this] { ++notifications; };
        // Delivers the notifications that clearAll queued before the count and the dirty flag are
        // reset, so each test starts from zero.
        runQueuedMessages();
        learn().dirty = false;
        notifications = 0;
    }

    void TearDown() override
    {
        // The callback is removed before the queue is flushed, so no late notification calls into
        // a fixture being torn down.
        learn().onChange = nullptr;
        runQueuedMessages();
        processor.reset();
    }

    MidiLearn& learn() { return processor->midiLearn; }
    int position (const char* id) { return learn().parameterIndex (id); }
    // Writes the controller's slot in ccMap directly, the way the audio thread binds, bypassing
    // the menu and arm().
    void bind (int controller, const char* id) { learn().ccMap[static_cast<size_t> (controller)] = position (id); }
    // -1 means the controller is bound to nothing.
    int boundTo (int controller) { return learn().ccMap[static_cast<size_t> (controller)].load(); }

    // Builds the menu of a parameter and chooses one result, as the user would.
    void choose (const char* id, int result)
    {
        const auto contents = midimenu::build (learn(), id);
        // The wasArmed value recorded at build time is what handleResult acts on, not the arming
        // state at the moment of choosing.
        midimenu::handleResult (learn(), id, contents.wasArmed, result);
        runQueuedMessages();
    }

    std::unique_ptr<OndrixAudioProcessor> processor;
    int notifications = 0;
};
} // namespace

TEST_F (MidiLearnMenuTest, ItemsForEachState)
{
    struct Case
    {
        const char* name;
        std::function<void (MidiLearnMenuTest&)> arrange;
        const char* paramId;
        std::vector<Item> expected;
    };
    // "Forget" names controller 7 although 74 was bound first, and "Clear All" counts every bound
    // controller and is disabled at 0. An armed position outside the list, and an ID not in the
    // list, both get the unarmed, unbound items.
    const std::vector<Case> cases {
        { "nothing bound", [] (MidiLearnMenuTest&) {}, "cutoff",
            { { 1, "MIDI Learn...", true }, { 2, "Not assigned", false }, kSeparator,
                { 3, "Clear All Mappings (0)", false } } },
        { "controllers 74 and 7 bound to it", [] (MidiLearnMenuTest& t) { t.bind (74, "cutoff"); t.bind (7, "cutoff"); },
            "cutoff",
            { { 1, "Re-learn MIDI CC...", true }, { 2, "Forget CC 7", true }, kSeparator,
                { 3, "Clear All Mappings (2)", true } } },
        { "another parameter bound", [] (MidiLearnMenuTest& t) { t.bind (1, "oscAFreq"); }, "cutoff",
            { { 1, "MIDI Learn...", true }, { 2, "Not assigned", false }, kSeparator,
                { 3, "Clear All Mappings (1)", true } } },
        { "armed, nothing bound", [] (MidiLearnMenuTest& t) { t.learn().arm ("cutoff"); }, "cutoff",
            { { 1, "Cancel MIDI Learn", true }, { 2, "Not assigned", false }, kSeparator,
                { 3, "Clear All Mappings (0)", false } } },
        { "armed and bound", [] (MidiLearnMenuTest& t) { t.bind (20, "cutoff"); t.learn().arm ("cutoff"); },
            "cutoff",
            { { 1, "Cancel MIDI Learn", true }, { 2, "Forget CC 20", true }, kSeparator,
                { 3, "Clear All Mappings (1)", true } } },
        { "another parameter armed", [] (MidiLearnMenuTest& t) { t.learn().arm ("oscAFreq"); }, "cutoff",
            { { 1, "MIDI Learn...", true }, { 2, "Not assigned", false }, kSeparator,
                { 3, "Clear All Mappings (0)", false } } },
        { "armed position outside the list", [] (MidiLearnMenuTest& t) { t.learn().armedParam = 5000; }, "cutoff",
            { { 1, "MIDI Learn...", true }, { 2, "Not assigned", false }, kSeparator,
                { 3, "Clear All Mappings (0)", false } } },
        { "an ID not in the list", [] (MidiLearnMenuTest& t) { t.bind (3, "oscAFreq"); }, "noSuchParameter",
            { { 1, "MIDI Learn...", true }, { 2, "Not assigned", false }, kSeparator,
                { 3, "Clear All Mappings (1)", true } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Clears the bindings left by the previous case before this case's arrange runs.
        learn().clearAll();
        c.arrange (*this);
        EXPECT_EQ (itemsOf (midimenu::build (learn(), c.paramId).menu), c.expected);
    }
}

TEST_F (MidiLearnMenuTest, LearnArmsAndCancelDisarmsWithoutTouchingBindings)
{
    bind (7, "cutoff");
    // Arming changes no binding and does not mark the map dirty, but it does notify once.
    choose ("cutoff", midimenu::learnItem);
    EXPECT_EQ (learn().armedParam.load(), position ("cutoff"));
    EXPECT_FALSE (learn().dirty.load());
    EXPECT_EQ (notifications, 1);

    // Arming another parameter disarms the first, whose menu offers learning again.
    choose ("oscAFreq", midimenu::learnItem);
    EXPECT_EQ (learn().armedParam.load(), position ("oscAFreq"));
    // cutoff is no longer armed, but controller 7 is still bound to it, so its menu offers
    // re-learning.
    EXPECT_EQ (itemsOf (midimenu::build (learn(), "cutoff").menu)[0], (Item { 1, "Re-learn MIDI CC...", true }));

    // The menu for the armed parameter was built with wasArmed set, so the same item now cancels.
    choose ("oscAFreq", midimenu::learnItem); // now "Cancel MIDI Learn"
    EXPECT_EQ (learn().armedParam.load(), -1);
    EXPECT_EQ (boundTo (7), position ("cutoff"));
    EXPECT_FALSE (learn().dirty.load());
}

// Shows that the wasArmed captured when the menu was built is what handleResult acts on.
TEST_F (MidiLearnMenuTest, CancelTakenWhenBuiltStillOnlyDisarms)
{
    learn().arm ("cutoff");
    const auto contents = midimenu::build (learn(), "cutoff");
    // The audio thread learns controller 9 while the menu is open.
    learn().armedParam = -1;
    bind (9, "cutoff");
    // The menu was built while cutoff was armed, so choosing its first item cancels: cutoff is not
    // armed again, and the binding learned meanwhile stays.
    midimenu::handleResult (learn(), "cutoff", contents.wasArmed, midimenu::learnItem);
    EXPECT_EQ (learn().armedParam.load(), -1);
    EXPECT_EQ (boundTo (9), position ("cutoff"));
}

TEST_F (MidiLearnMenuTest, ForgetUnbindsEveryControllerOfTheParameterAndKeepsItArmed)
{
    bind (7, "cutoff");
    bind (74, "cutoff");
    bind (1, "oscAFreq");
    learn().arm ("cutoff");
    // Flushes the notifications from bind and arm, so only the one from forgetting is counted.
    runQueuedMessages();
    notifications = 0;

    // Forgetting removes controllers 7 and 74 but not controller 1, which belongs to another
    // parameter. cutoff stays armed, the map becomes dirty, and one notification is sent.
    choose ("cutoff", midimenu::forgetItem);
    EXPECT_EQ (boundTo (7), -1);
    EXPECT_EQ (boundTo (74), -1);
    EXPECT_EQ (boundTo (1), position ("oscAFreq"));
    EXPECT_EQ (learn().armedParam.load(), position ("cutoff"));
    EXPECT_TRUE (learn().dirty.load());
    EXPECT_EQ (notifications, 1);
}

TEST_F (MidiLearnMenuTest, ClearAllUnbindsEverythingAndDisarms)
{
    bind (7, "cutoff");
    bind (1, "oscAFreq");
    learn().arm ("cutoff");
    // "Clear all" chosen from any parameter's menu empties all 128 slots and disarms, whichever
    // parameter was armed.
    choose ("oscAFreq", midimenu::clearAllItem);
    for (int cc = 0; cc < MidiLearn::kNumControllers; ++cc)
        EXPECT_EQ (boundTo (cc), -1) << cc;
    EXPECT_EQ (learn().armedParam.load(), -1);
    EXPECT_TRUE (learn().dirty.load());
}

TEST_F (MidiLearnMenuTest, DismissedOrUnknownChangesNothing)
{
    bind (7, "cutoff");
    learn().arm ("oscAFreq");
    runQueuedMessages();
    notifications = 0;
    // 0 is a dismissed menu, and 4 and -1 match no item; none of them touches the map.
    for (const int result : { 0, 4, -1 })
        choose ("cutoff", result);
    EXPECT_EQ (boundTo (7), position ("cutoff"));
    EXPECT_EQ (learn().armedParam.load(), position ("oscAFreq"));
    EXPECT_FALSE (learn().dirty.load());
    EXPECT_EQ (notifications, 0);

    // Learning for an ID not in the list cancels another parameter's learning.
    choose ("noSuchParameter", midimenu::learnItem);
    EXPECT_EQ (learn().armedParam.load(), -1);
}

TEST_F (MidiLearnMenuTest, ShowsNothingWithoutTheObjectOrAnId)
{
    OndrixLookAndFeel lnf;
    juce::Component target;
    target.setBounds (0, 0, 50, 50);
    showMidiLearnMenu (nullptr, "cutoff", &target, lnf);
    // dismissAllActiveMenus reports whether any menu was open, so false means none was shown.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    showMidiLearnMenu (&learn(), {}, &target, lnf);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    showMidiLearnMenu (&learn(), "cutoff", &target, lnf);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    runQueuedMessages();
    // Dismissing the menu chooses nothing, so nothing is armed.
    EXPECT_EQ (learn().armedParam.load(), -1);
}

// The menu of a unit that is deleted while the menu is open: the keys that
// would choose "MIDI Learn..." choose nothing, and the map is not touched.
TEST_F (MidiLearnMenuTest, MenuOfADeletedTargetChoosesNothing)
{
    OndrixLookAndFeel lnf;
    auto target = std::make_unique<juce::Component>();
    target->setBounds (0, 0, 50, 50);
    showMidiLearnMenu (&learn(), "cutoff", target.get(), lnf);
    // The SafePointer becomes null if the menu deletes itself, which the key loop checks before
    // each key.
    const juce::Component::SafePointer<juce::Component> menu (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (menu, nullptr);

    target.reset();
    // Down then return would choose the first item, "MIDI Learn...", if the menu still acted on
    // its choices.
    for (const int key : { juce::KeyPress::downKey, juce::KeyPress::returnKey })
        if (menu != nullptr)
            menu->keyPressed (juce::KeyPress (key));
    runQueuedMessages();
    EXPECT_EQ (learn().armedParam.load(), -1);
    EXPECT_EQ (notifications, 0);

    // Closes the menu if it is still open and delivers the messages this queues before the
    // fixture's TearDown.
    juce::PopupMenu::dismissAllActiveMenus();
    runQueuedMessages();
}
