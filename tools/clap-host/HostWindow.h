#pragma once

// The host's side of an embedded plug-in editor on X11, as a Linux host does
// it: its own connection to the X server, its own top-level window that the
// plug-in's window goes into, and a picture of that window's pixels.
// Plain C++ over Xlib; no framework.

#include "ClapHost.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace chost
{
// Pixels of a window, 8-bit R, G, B per pixel, row by row.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// A window directly on the screen (a child of the root window) that is mapped:
// host windows, and the plug-in's menus and dialogs.
struct ScreenWindow
{
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool overrideRedirect = false; // placed by the program itself (menus, tooltips)
    std::string name;              // its title (WM_NAME), empty when it has none
};

class HostWindow
{
public:
    // Opens the display named by DISPLAY and a top-level window of the given
    // size (not yet mapped); null with a reason when there is no X server.
    static std::unique_ptr<HostWindow> open (uint32_t width, uint32_t height, const std::string& title,
        std::string& error);
    ~HostWindow();
    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    unsigned long windowId() const { return window; }
    void map();
    void resize (uint32_t width, uint32_t height);
    void move (int x, int y);
    // Serves the window's pending X events; never waits.
    void serveEvents();
    // The window's size as the X server has it.
    bool size (uint32_t& width, uint32_t& height) const;
    // The child windows the X server has in this window (the embedded editor).
    int childCount() const;
    // A left-button drag in the embedded window, from one point to another (in
    // its pixels), as the X server would deliver a user's.
    bool dragInChild (int fromX, int fromY, int toX, int toY);
    // The left button pressed at a point of the embedded window and held, and
    // released again: a press that lasts as long as the caller likes.
    bool pressInChild (int x, int y);
    bool releaseInChild (int x, int y);
    // The pointer moved to a point of the embedded window with the left button
    // held (a press that drags on) or with no button held (the release went
    // somewhere else and never reached the window).
    bool moveInChild (int x, int y, bool buttonHeld);
    // Another client (a host's menu, the window manager) grabbed the pointer
    // while the left button is held in the embedded window: the window is told
    // the pointer left it for the grab, and hears nothing of the release.
    bool grabPointerFromChild (int x, int y);
    // A click (press and release) of the given button, 1 left to 3 right.
    bool clickInChild (int x, int y, unsigned int button);
    // A key pressed and let go in the embedded window, named as X names its
    // symbols ("Down", "Return", "Escape"): as the X server delivers it to the
    // window that has the keyboard focus.
    bool keyInChild (const std::string& keyName);
    // The real pointer moved to a point of the screen, as a user moves it: the
    // X server sends the windows it leaves and enters their crossing events.
    void warpPointer (int screenX, int screenY);
    // Every mapped window directly on the screen, bottom to top.
    std::vector<ScreenWindow> screenWindows() const;
    // The window's pixels, embedded windows included.
    bool capture (Picture& out) const;
    // What the screen shows where the window is: its pixels and those of any
    // window over it (a menu, a dialog), as a screenshot has them.
    bool captureScreenArea (Picture& out) const;

private:
    HostWindow() = default;
    void* display = nullptr; // Display*
    unsigned long window = 0;
};

// The editor of one instance through the plug-in's GUI extension, embedded
// in a host window; what the plug-in asked of the host's GUI side is counted.
class EmbeddedEditor
{
public:
    // Creates the editor (X11, embedded), sizes it (0 x 0 keeps the plug-in's
    // own size, else the size goes through adjust_size), sets the host window
    // as parent and shows it. Null with a reason on failure.
    static std::unique_ptr<EmbeddedEditor> open (Plugin& plugin, uint32_t width, uint32_t height, std::string& error);
    ~EmbeddedEditor(); // hide and destroy
    // Destroys the editor at once, without hiding it first, as some hosts
    // close one; nothing of it is left to serve afterwards.
    void destroyWithoutHiding();

    const clap_plugin_gui_t& gui() const { return *guiExtension; }
    HostWindow& window() { return *hostWindow; }
    // Serves the plug-in's main thread and the host window for the given time.
    void run (Plugin& plugin, int milliseconds);
    bool editorSize (uint32_t& width, uint32_t& height) const;

private:
    EmbeddedEditor() = default;
    Plugin* owner = nullptr;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_gui_t* guiExtension = nullptr;
    std::unique_ptr<HostWindow> hostWindow;
    bool created = false;
};
} // namespace chost
