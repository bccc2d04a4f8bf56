#pragma once

namespace clp
{
// Serves the X events that Xlib has already taken off the display connection
// but nobody has handled yet. Xlib reads every event that arrives while it
// waits for the answer to a request (a sync, a pointer query, a window's
// attributes) into a queue of its own; once there, the connection's descriptor
// no longer shows them, so a host that only watches the descriptor leaves them
// waiting (an expose after a menu closes, the first paint of a new window)
// until some other event arrives. The framework's own loop serves the queue
// whenever it runs; ours calls this after every dispatch. Does nothing while
// the framework has no display open. Message thread only.
void serveQueuedWindowEvents();
} // namespace clp

namespace juce
{
class Component;
}

namespace clp
{
// An editor window embedded in a host's window, watched while it lives.
// Every X event for it is looked at before the framework handles it:
//  - the framework places every embedded window by one parent position shared
//    by all of them, so to it two editors in two host windows lie over each
//    other, and the pointer over the lower one reaches the upper one's
//    controls; the editor a pointer event is for is put above the other
//    embedded editors first (only in the framework's order of windows);
//  - a press whose release will never come (the pointer grabbed by another
//    client, or moving again with no button held) is ended at once.
// Message thread only.
void watchEmbeddedWindow (juce::Component& window);
void unwatchEmbeddedWindow (juce::Component& window);

// Ends a mouse press that began within the window: the framework sends the
// press's mouse-up now, so a control's drag, and its change gesture, end, and
// a held key lets its note go; a button under the press is let go first, so
// the release clicks nothing. Nothing happens when no press is held there.
void endPointerPress (juce::Component& window);
} // namespace clp
