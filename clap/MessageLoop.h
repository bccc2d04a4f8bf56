#pragma once

#include "abi/clap.h"

namespace clp
{
// The framework's message loop inside a host. The framework is started on the
// host's main thread when the first instance attaches and shut down after the
// last one detaches. Its timers and posted calls travel through a socket the
// framework watches; one engaged instance (the driver) has the host watch
// that socket, and any other the framework registers, through the host's
// file-descriptor support, or, when the host lacks it, polls them from a host
// timer. When the driver detaches, the next engaged instance that can drive
// takes over. After every dispatch it also serves the X events that Xlib has
// already read off the display connection (see WindowEvents.h), which
// watching the descriptor alone never shows.
//
// An instance attaches in its init() but engages only later (its first
// main-thread callback, or activation): hosts check a registration against the
// extensions the plug-in offers, and some ask for those only after init()
// returns. Until an instance engages, nothing is registered with its host.
//
// Every function here runs on the host's main thread, isDriven() aside.
class MessageLoop
{
public:
    // One instance's host services.
    struct Client
    {
        const clap_host_t* host = nullptr;
        const clap_host_posix_fd_support_t* fdSupport = nullptr;
        const clap_host_timer_support_t* timerSupport = nullptr;
        bool engaged = false;
    };

    // How often the timer fallback looks at the framework's descriptors.
    static constexpr unsigned kPollPeriodMs = 10;

    static void attach (Client& client);
    // Lets the client's host drive the loop if no other host does yet. Repeat calls do nothing.
    static void engage (Client& client);
    static void detach (Client& client);

    // The host's callbacks for whatever the driver registered.
    static void onFd (Client& client, int fd, clap_posix_fd_flags_t flags);
    static void onTimer (Client& client, clap_id timerId);

    // True while the framework is started (some client is attached).
    static bool isRunning() noexcept;
    // True while some host drives the loop: it watches the framework's
    // descriptors or runs the poll timer, so the framework's timers and posted
    // calls run. False until an instance engages, and when every host offered
    // nothing or refused the registrations. Any thread.
    static bool isDriven() noexcept;
};
} // namespace clp
