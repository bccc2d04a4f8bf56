#include "WindowEvents.h"

// The framework's X11 declarations (its display, its Xlib entry points and
// lock): kept to this file, since Xlib's macros collide with common names.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
// The entry point that runs the framework's callback for one descriptor.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <algorithm>
#include <vector>

namespace clp
{
namespace
{
// Each pass handles everything queued and readable; handling events can make
// new round trips that queue more, which the next pass takes. A bound keeps a
// flood of events from holding the host's main thread.
constexpr int kMaxPasses = 8;

// Events queued in Xlib, after sending what it still holds for the server
// and reading what has already arrived (without waiting).
int queuedEvents (::Display* display)
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAfterFlush);
}
} // namespace

void serveQueuedWindowEvents()
{
    for (int pass = 0; pass < kMaxPasses; ++pass)
    {
        // Looked up again each pass: the framework opens and closes its display.
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
        if (display == nullptr || queuedEvents (display) <= 0)
            return;
        // The framework's handler for its connection drains the whole queue.
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (
            juce::X11Symbols::getInstance()->xConnectionNumber (display));
    }
}

namespace
{
// The embedded editor windows, in the order they were watched.
std::vector<juce::Component*> watched;

juce::Component* watchedWindowFor (::Window handle)
{
    for (auto* c : watched)
        if (auto* peer = c->getPeer(); peer != nullptr && reinterpret_cast<::Window> (peer->getNativeHandle()) == handle)
            return c;
    return nullptr;
}

bool isWatched (juce::Component* c) { return std::find (watched.begin(), watched.end(), c) != watched.end(); }

// Puts the window above every other embedded editor in the framework's order
// of desktop windows, keeping the menus and dialogs that were above it there.
void bringAboveOtherEditors (juce::Component& window)
{
    auto& desktop = juce::Desktop::getInstance();
    std::vector<juce::Component*> above;
    bool found = false, editorAbove = false;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* c = desktop.getComponent (i);
        if (c == &window)
            found = true;
        else if (found)
        {
            above.push_back (c);
            editorAbove = editorAbove || isWatched (c);
        }
    }
    // A window blocked by a modal one takes no pointer input anyway, and
    // bringing it up would raise the modal one.
    if (! editorAbove || window.isCurrentlyBlockedByAnotherModalComponent())
        return;
    window.getPeer()->handleBroughtToFront();
    for (auto* c : above)
        if (! isWatched (c))
            if (auto* peer = c->getPeer())
                peer->handleBroughtToFront();
}

// The framework's mouse buttons that the X event's state shows held.
juce::ModifierKeys heldButtons (unsigned int state)
{
    int flags = 0;
    if ((state & Button1Mask) != 0)
        flags |= juce::ModifierKeys::leftButtonModifier;
    if ((state & Button2Mask) != 0)
        flags |= juce::ModifierKeys::middleButtonModifier;
    if ((state & Button3Mask) != 0)
        flags |= juce::ModifierKeys::rightButtonModifier;
    return juce::ModifierKeys (flags);
}

// Whether the event shows that a press the framework still holds will never
// see its release: the pointer taken by another client's grab (the release
// goes there), our own grab broken (the window unmapped under it), or the
// pointer back with fewer buttons held than the framework knows of.
bool pressLost (const XEvent& e)
{
    const auto held = juce::ModifierKeys::currentModifiers.withOnlyMouseButtons().getRawFlags();
    if (held == 0)
        return false;
    if (e.type == LeaveNotify)
        return e.xcrossing.mode == NotifyGrab || e.xcrossing.mode == NotifyUngrab;
    const unsigned int state = e.type == MotionNotify ? e.xmotion.state : (e.type == EnterNotify ? e.xcrossing.state : ~0u);
    return (held & ~heldButtons (state).getRawFlags()) != 0;
}

void observe (XEvent& e)
{
    auto* window = watchedWindowFor (e.xany.window);
    if (window == nullptr)
        return;
    if (pressLost (e))
        endPointerPress (*window);
    if (e.type == EnterNotify || e.type == MotionNotify || e.type == ButtonPress || e.type == ButtonRelease)
        bringAboveOtherEditors (*window);
}

// The framework takes every event off its connection through this entry of
// its symbol table; while editors are watched, it is ours, which looks at the
// event and hands it on.
juce::X11Symbols::XNextEvent frameworkNextEvent = nullptr;

int observedNextEvent (::Display* display, XEvent* event)
{
    const int result = frameworkNextEvent (display, event);
    if (event != nullptr)
        observe (*event);
    return result;
}

void installObserver()
{
    auto* symbols = juce::X11Symbols::getInstance();
    if (symbols->xNextEvent == &observedNextEvent)
        return;
    frameworkNextEvent = symbols->xNextEvent;
    symbols->xNextEvent = &observedNextEvent;
}

void removeObserver()
{
    auto* symbols = juce::X11Symbols::getInstanceWithoutCreating();
    if (symbols != nullptr && symbols->xNextEvent == &observedNextEvent)
        symbols->xNextEvent = frameworkNextEvent;
}
} // namespace

void watchEmbeddedWindow (juce::Component& window)
{
    if (! isWatched (&window))
        watched.push_back (&window);
    installObserver();
}

void unwatchEmbeddedWindow (juce::Component& window)
{
    watched.erase (std::remove (watched.begin(), watched.end(), &window), watched.end());
    if (watched.empty())
        removeObserver();
}

void endPointerPress (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return;
    for (auto& source : juce::Desktop::getInstance().getMouseSources())
    {
        auto* pressed = source.getComponentUnderMouse();
        if (! source.isDragging() || pressed == nullptr || (pressed != &window && ! window.isParentOf (pressed)))
            continue;
        // A press cut short is no click: a button (the preset bar's, any
        // other) acts on the release of a press it still holds down, so each
        // one under the press lets go of it first. Drags, gestures and held
        // keys end on the release as they always do.
        for (auto* c = pressed; c != nullptr && c != window.getParentComponent(); c = c->getParentComponent())
            if (auto* button = dynamic_cast<juce::Button*> (c))
                button->setState (juce::Button::buttonNormal);
        // Released where it was pressed; the framework forgets the buttons, so
        // the next event does not take them for a new press.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
        peer->handleMouseEvent (source.getType(), peer->globalToLocal (source.getLastMouseDownPosition()),
            juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
            juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }
}
} // namespace clp
