#pragma once

// A private virtual X server for tests that open windows: Xvfb picks a free
// display number itself (-displayfd), so parallel tests never share one. The
// server ends with the object, or with the test process if that dies first.
// The atoms a desktop session has (window-manager protocols and hints) are
// made before the first test window: the framework leaves unknown ones as
// None and then sets properties with them, which the server refuses.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

// The three Xlib calls used here, declared without Xlib's header, whose macros
// (None, Bool, Status...) collide with the test framework's names.
extern "C"
{
    struct _XDisplay;
    _XDisplay* XOpenDisplay (const char*);
    int XInternAtoms (_XDisplay*, char**, int, int, unsigned long*);
    int XCloseDisplay (_XDisplay*);
}

class XvfbServer
{
public:
    XvfbServer (int screenWidth, int screenHeight)
    {
        int fds[2];
        if (::pipe (fds) != 0)
            return;
        const std::string screen = std::to_string (screenWidth) + "x" + std::to_string (screenHeight) + "x24";
        const std::string fdText = std::to_string (fds[1]);
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0)
        {
            ::prctl (PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit (1);
            ::close (fds[0]);
            // Quiet: Xvfb reports harmless font and extension notes on stderr.
            const int null = ::open ("/dev/null", O_WRONLY);
            if (null >= 0)
                ::dup2 (null, 2);
            ::execlp ("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
                static_cast<char*> (nullptr));
            ::_exit (127);
        }
        ::close (fds[1]);
        if (pid < 0)
        {
            ::close (fds[0]);
            return;
        }

        // The server writes its display number once it accepts connections;
        // at most 20 s per character and a few characters, so a server that
        // never gets there fails the test instead of stalling it.
        std::string number;
        pollfd p { fds[0], POLLIN, 0 };
        constexpr std::size_t kMaxDigits = 10;
        while (number.size() <= kMaxDigits && ::poll (&p, 1, 20000) > 0)
        {
            char c = 0;
            if (::read (fds[0], &c, 1) != 1 || c == '\n')
                break;
            number.push_back (c);
        }
        ::close (fds[0]);
        if (number.empty() || number.size() > kMaxDigits)
        {
            stop();
            return;
        }
        display = ":" + number;
        ::setenv ("DISPLAY", display.c_str(), 1);
        makeDesktopAtoms();
    }

    ~XvfbServer() { stop(); }
    XvfbServer (const XvfbServer&) = delete;
    XvfbServer& operator= (const XvfbServer&) = delete;

    bool running() const { return ! display.empty(); }
    const std::string& name() const { return display; }

private:
    void makeDesktopAtoms()
    {
        _XDisplay* d = ::XOpenDisplay (display.c_str());
        if (d == nullptr)
            return;
        const char* names[] { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE", "WM_CHANGE_STATE",
            "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
            "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_MOTIF_WM_HINTS" };
        unsigned long atoms[std::size (names)];
        ::XInternAtoms (d, const_cast<char**> (names), static_cast<int> (std::size (names)), 0 /* create */, atoms);
        ::XCloseDisplay (d);
    }

    // A server that does not end on SIGTERM within kStopWait (one stuck in
    // its shutdown on a busy machine was seen to hold a finished test program
    // until its time limit) is killed.
    void stop()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGTERM);
        int status = 0;
        constexpr int kStopWaitMs = 10000, kPollMs = 10;
        for (int waited = 0; ::waitpid (pid, &status, WNOHANG) == 0; waited += kPollMs)
        {
            if (waited >= kStopWaitMs)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                break;
            }
            ::usleep (kPollMs * 1000);
        }
        pid = -1;
    }

    pid_t pid = -1;
    std::string display;
};
