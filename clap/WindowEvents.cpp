#include "WindowEvents.h"

// The framework's X11 declarations (its display, its Xlib entry points and
// lock): kept to this file, since Xlib's macros collide with common names.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
// The entry point that runs the framework's callback for one descriptor.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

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
} // namespace clp
