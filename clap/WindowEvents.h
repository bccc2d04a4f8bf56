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
