#pragma once

// Shared by the editor's control tests: the Linux message loop's single step,
// synthesised mouse events and a listener that counts the gestures a host sees.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace testing_support
{
// Runs every call queued on the message thread so far (FIFO: the marker runs last).
inline void runQueuedMessages()
{
    bool reached = false;
    juce::MessageManager::callAsync ([&reached] { reached = true; });
    for (int i = 0; i < 10000 && ! reached; ++i)
        juce::dispatchNextMessageOnSystemQueue (true);
    ASSERT_TRUE (reached);
}

inline const juce::ModifierKeys kLeftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys kRightButton { juce::ModifierKeys::rightButtonModifier };
inline const juce::ModifierKeys kCtrlClick { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier };

// An event at pos in c's own coordinates, for a press that began at downPos.
inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods,
    juce::Point<float> downPos, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
        juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downPos,
        now, 1, dragged);
}

// Press at from, drag to to, release there: what a user's drag delivers.
inline void dragComponent (juce::Component& c, juce::Point<float> from, juce::Point<float> to,
    juce::ModifierKeys mods = kLeftButton)
{
    c.mouseDown (mouseEvent (c, from, mods, from));
    c.mouseDrag (mouseEvent (c, to, mods, from, true));
    c.mouseUp (mouseEvent (c, to, mods.withoutMouseButtons(), from, true));
}

// What the host hears of parameter changes and gestures.
struct HostRecorder : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        changes.push_back ({ index, value });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        begins.push_back (index);
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ends.push_back (index); }

    void clear()
    {
        changes.clear();
        begins.clear();
        ends.clear();
    }

    std::vector<std::pair<int, float>> changes;
    std::vector<int> begins;
    std::vector<int> ends;
};
} // namespace testing_support
