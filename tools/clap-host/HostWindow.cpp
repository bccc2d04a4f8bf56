/*
 * Gives a plug-in's editor a real X11 window to live in, and lets tests drive and inspect that
 * window. HostWindow owns one display connection and one top-level window. Its methods resize,
 * move and map the window, send synthetic pointer and key events to the window's first child (the
 * embedded editor), list the screen's top-level windows, and read pixels back as 8-bit RGB.
 * EmbeddedEditor asks the plug-in's GUI extension to embed into a HostWindow: it creates the
 * window first, then creates, sizes, parents and shows the GUI, and routes the plug-in's resize
 * requests to that window. Its run method alternates draining X events with pumping the Plugin's
 * main thread.
 */
#include "HostWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace chost
{
namespace
{
Display* dpy (void* d) { return static_cast<Display*> (d); }

// Bit position and width of a colour mask of the visual.
void maskShift (unsigned long mask, int& shift, int& bits)
{
    // Shift counts the zero bits below the mask, and bits counts the set bits above them. For
    // example, 0x00FF0000 gives shift 16 and bits 8, and a 5-bit red mask 0xF800 gives shift 11
    // and bits 5. A zero mask gives 0 and 0.
    shift = 0;
    bits = 0;
    while (mask != 0 && (mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    while ((mask & 1) != 0)
    {
        mask >>= 1;
        ++bits;
    }
}

uint8_t channel (unsigned long pixel, int shift, int bits)
{
    // With zero bits the divisor below, (1 << 0) - 1, would be zero, so an absent channel reads as
    // 0.
    if (bits == 0)
        return 0;
    const unsigned long v = (pixel >> shift) & ((1ul << bits) - 1);
    // Wider channels keep their top 8 bits, so a 10-bit 1023 becomes 255. Narrower ones are scaled
    // to 0..255, so a 5-bit 31 becomes 31*255/31 = 255 and a 5-bit 16 becomes 16*255/31 = 131.
    return static_cast<uint8_t> (bits >= 8 ? v >> (bits - 8) : v * 255 / ((1ul << bits) - 1));
}
} // namespace

std::unique_ptr<HostWindow> HostWindow::open (uint32_t width, uint32_t height, const std::string& title, std::string& error)
{
    // A null name makes Xlib use the DISPLAY environment variable.
    Display* d = XOpenDisplay (nullptr);
    if (d == nullptr)
    {
        error = "cannot open the X display (is DISPLAY set?)";
        return nullptr;
    }
    std::unique_ptr<HostWindow> w (new HostWindow());
    w->display = d;
    const int screen = DefaultScreen (d);
    // X rejects zero-sized windows, so a zero width or height becomes 1. The border width is 0 and
    // the background is black.
    w->window = XCreateSimpleWindow (d, RootWindow (d, screen), 0, 0, width > 0 ? width : 1, height > 0 ? height : 1, 0,
        BlackPixel (d, screen), BlackPixel (d, screen));
    XStoreName (d, w->window, title.c_str());
    // A window manager's close button asks instead of killing the connection.
    Atom deleteWindow = XInternAtom (d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols (d, w->window, &deleteWindow, 1);
    // Only structure and expose events are selected; serveEvents drains them.
    XSelectInput (d, w->window, StructureNotifyMask | ExposureMask);
    // Waits until the server has processed the creation, so the window exists before callers query
    // it.
    XSync (d, False);
    return w;
}

HostWindow::~HostWindow()
{
    // The window is destroyed before the connection that owns it is closed.
    if (display == nullptr)
        return;
    if (window != 0)
        XDestroyWindow (dpy (display), window);
    XCloseDisplay (dpy (display));
}

void HostWindow::map()
{
    XMapWindow (dpy (display), window);
    // Each wrapper below syncs, so a following query, capture or synthetic event does not overtake
    // the queued request.
    XSync (dpy (display), False);
}

void HostWindow::resize (uint32_t width, uint32_t height)
{
    // Zero sizes are clamped to 1, as at creation.
    XResizeWindow (dpy (display), window, width > 0 ? width : 1, height > 0 ? height : 1);
    XSync (dpy (display), False);
}

void HostWindow::move (int x, int y)
{
    XMoveWindow (dpy (display), window, x, y);
    XSync (dpy (display), False);
}

void HostWindow::serveEvents()
{
    auto* d = dpy (display);
    // Every queued event is read and discarded, close requests included. This keeps the queue from
    // growing while the editor runs.
    while (XPending (d) > 0)
    {
        XEvent e;
        XNextEvent (d, &e);
    }
}

bool HostWindow::size (uint32_t& width, uint32_t& height) const
{
    XWindowAttributes a {};
    // On failure the outputs are left untouched.
    if (XGetWindowAttributes (dpy (display), window, &a) == 0)
        return false;
    width = static_cast<uint32_t> (a.width);
    height = static_cast<uint32_t> (a.height);
    return true;
}

int HostWindow::childCount() const
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    // Returns -1 when the query fails, otherwise the number of direct children. The child array is
    // freed whenever Xlib returned one.
    if (XQueryTree (dpy (display), window, &root, &parent, &children, &n) == 0)
        return -1;
    if (children != nullptr)
        XFree (children);
    return static_cast<int> (n);
}

namespace
{
// The embedded window (the first child) and the root, or false when there is none.
bool firstChild (Display* d, Window window, Window& child, Window& root)
{
    Window parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    // XQueryTree lists children bottom to top in stacking order, so children[0] is the lowest
    // child. A window with no children makes every caller below return false without sending
    // anything.
    if (XQueryTree (d, window, &root, &parent, &children, &n) == 0 || n == 0)
        return false;
    child = children[0];
    XFree (children);
    return true;
}

// One pointer event in the child, as the X server delivers a user's.
void sendPointer (Display* d, Window child, Window root, int type, int x, int y, unsigned int state,
    unsigned int button = Button1)
{
    // Where the point lies on the screen, as the server would report it.
    int rootX = x, rootY = y;
    Window ignored = 0;
    // The root position is filled in so that x_root and y_root match what the server would report
    // for a real pointer.
    XTranslateCoordinates (d, child, root, x, y, &rootX, &rootY, &ignored);
    XEvent e {};
    if (type == MotionNotify)
    {
        e.xmotion.type = MotionNotify;
        e.xmotion.display = d;
        e.xmotion.window = child;
        e.xmotion.root = root;
        e.xmotion.x = x;
        e.xmotion.y = y;
        e.xmotion.x_root = rootX;
        e.xmotion.y_root = rootY;
        e.xmotion.state = state;
        e.xmotion.same_screen = True;
    }
    else
    {
        e.xbutton.type = type;
        e.xbutton.display = d;
        e.xbutton.window = child;
        e.xbutton.root = root;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.x_root = rootX;
        e.xbutton.y_root = rootY;
        e.xbutton.button = button;
        e.xbutton.state = state;
        e.xbutton.same_screen = True;
    }
    // Motion is sent with both motion masks, so a client selecting either one receives it. With
    // propagate set, the event reaches an ancestor that selected the mask if the child did not.
    const long mask = type == MotionNotify ? PointerMotionMask | ButtonMotionMask
                                           : (type == ButtonPress ? ButtonPressMask : ButtonReleaseMask);
    // Events sent this way carry the send_event flag, so a client can tell them from the server's
    // own.
    XSendEvent (d, child, True, mask, &e);
}
} // namespace

bool HostWindow::dragInChild (int fromX, int fromY, int toX, int toY)
{
    auto* d = dpy (display);
    Window child = 0, root = 0;
    if (! firstChild (d, window, child, root))
        return false;
    // An X event's state holds the buttons held before it, so the press carries 0 while the later
    // motions and the release carry Button1Mask.
    sendPointer (d, child, root, MotionNotify, fromX, fromY, 0);
    sendPointer (d, child, root, ButtonPress, fromX, fromY, 0);
    constexpr int steps = 8;
    // Eight motions step linearly with integer division. For example, a drag from (10,20) to
    // (90,20) visits x = 20, 30, ... 90.
    for (int i = 1; i <= steps; ++i)
        sendPointer (d, child, root, MotionNotify, fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps,
            Button1Mask);
    sendPointer (d, child, root, ButtonRelease, toX, toY, Button1Mask);
    XSync (d, False);
    return true;
}

bool HostWindow::pressInChild (int x, int y)
{
    auto* d = dpy (display);
    Window child = 0, root = 0;
    if (! firstChild (d, window, child, root))
        return false;
    sendPointer (d, child, root, MotionNotify, x, y, 0);
    sendPointer (d, child, root, ButtonPress, x, y, 0);
    XSync (d, False);
    return true;
}

bool HostWindow::releaseInChild (int x, int y)
{
    auto* d = dpy (display);
    Window child = 0, root = 0;
    if (! firstChild (d, window, child, root))
        return false;
    sendPointer (d, child, root, ButtonRelease, x, y, Button1Mask);
    XSync (d, False);
    return true;
}

bool HostWindow::moveInChild (int x, int y, bool buttonHeld)
{
    auto* d = dpy (display);
    Window child = 0, root = 0;
    if (! firstChild (d, window, child, root))
        return false;
    sendPointer (d, child, root, MotionNotify, x, y, buttonHeld ? Button1Mask : 0);
    XSync (d, False);
    return true;
}

bool HostWindow::grabPointerFromChild (int x, int y)
{
    auto* d = dpy (display);
    Window child = 0, root = 0;
    if (! firstChild (d, window, child, root))
        return false;
    int rootX = x, rootY = y;
    Window ignored = 0;
    XTranslateCoordinates (d, child, root, x, y, &rootX, &rootY, &ignored);
    XEvent e {};
    // Builds the LeaveNotify the server delivers when another client grabs the pointer while
    // button 1 is held at (x, y).
    e.xcrossing.type = LeaveNotify;
    e.xcrossing.display = d;
    e.xcrossing.window = child;
    e.xcrossing.root = root;
    e.xcrossing.x = x;
    e.xcrossing.y = y;
    e.xcrossing.x_root = rootX;
    e.xcrossing.y_root = rootY;
    e.xcrossing.mode = NotifyGrab;
    e.xcrossing.detail = NotifyAncestor;
    e.xcrossing.same_screen = True;
    e.xcrossing.state = Button1Mask;
    XSendEvent (d, child, True, LeaveWindowMask, &e);
    XSync (d, False);
    return true;
}

bool HostWindow::clickInChild (int x, int y, unsigned int button)
{
    auto* d = dpy (display);
    Window child = 0, root = 0;
    if (! firstChild (d, window, child, root))
        return false;
    // The state bit for the released button; any button other than 2 or 3 uses Button1Mask.
    const unsigned int held = button == Button3 ? Button3Mask : (button == Button2 ? Button2Mask : Button1Mask);
    sendPointer (d, child, root, MotionNotify, x, y, 0);
    sendPointer (d, child, root, ButtonPress, x, y, 0, button);
    sendPointer (d, child, root, ButtonRelease, x, y, held, button);
    XSync (d, False);
    return true;
}

bool HostWindow::keyInChild (const std::string& keyName)
{
    auto* d = dpy (display);
    Window child = 0, root = 0;
    if (! firstChild (d, window, child, root))
        return false;
    // keyName is a keysym name. An unknown name, or a keysym with no keycode in the current
    // keyboard map, returns false before anything is sent.
    const KeySym sym = XStringToKeysym (keyName.c_str());
    const KeyCode code = sym != NoSymbol ? XKeysymToKeycode (d, sym) : 0;
    if (code == 0)
        return false;
    // Sends a press and then a release, with no modifiers and zero coordinates.
    for (const int type : { KeyPress, KeyRelease })
    {
        XEvent e {};
        e.xkey.type = type;
        e.xkey.display = d;
        e.xkey.window = child;
        e.xkey.root = root;
        e.xkey.subwindow = 0;
        e.xkey.time = CurrentTime;
        e.xkey.keycode = code;
        e.xkey.same_screen = True;
        XSendEvent (d, child, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    }
    XSync (d, False);
    return true;
}

void HostWindow::warpPointer (int screenX, int screenY)
{
    auto* d = dpy (display);
    // Moves the real pointer to absolute screen coordinates on the default root window.
    XWarpPointer (d, 0, DefaultRootWindow (d), 0, 0, 0, 0, screenX, screenY);
    XSync (d, False);
}

std::vector<ScreenWindow> HostWindow::screenWindows() const
{
    auto* d = dpy (display);
    std::vector<ScreenWindow> out;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    // Only direct children of the root that are currently viewable are listed.
    if (XQueryTree (d, DefaultRootWindow (d), &root, &parent, &children, &n) == 0)
        return out;
    for (unsigned int i = 0; i < n; ++i)
    {
        XWindowAttributes a {};
        if (XGetWindowAttributes (d, children[i], &a) == 0 || a.map_state != IsViewable)
            continue;
        // The title as its bytes: programs set it as UTF-8 text, which
        // XFetchName (Latin-1 text only) does not return.
        std::string name;
        XTextProperty title {};
        if (XGetWMName (d, children[i], &title) != 0 && title.value != nullptr)
        {
            // Only 8-bit-format titles are kept; any other format leaves the name empty.
            if (title.format == 8)
                name.assign (reinterpret_cast<const char*> (title.value), title.nitems);
            XFree (title.value);
        }
        out.push_back ({ children[i], a.x, a.y, a.width, a.height, a.override_redirect != 0, name });
    }
    if (children != nullptr)
        XFree (children);
    return out;
}

namespace
{
// The pixels of a rectangle of a drawable, 8-bit R, G, B.
bool grab (Display* d, Drawable drawable, Visual* visual, int x, int y, int width, int height, Picture& out)
{
    // Returns null when the request fails, for example when the rectangle does not lie within the
    // drawable.
    XImage* image = XGetImage (d, drawable, x, y, static_cast<unsigned> (width), static_cast<unsigned> (height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    int rs, rb, gs, gb, bs, bb;
    // The image's masks are used when set, and the visual's otherwise.
    maskShift (image->red_mask != 0 ? image->red_mask : visual->red_mask, rs, rb);
    maskShift (image->green_mask != 0 ? image->green_mask : visual->green_mask, gs, gb);
    maskShift (image->blue_mask != 0 ? image->blue_mask : visual->blue_mask, bs, bb);

    out.width = width;
    out.height = height;
    // Rows run top to bottom with three bytes per pixel, so a 4x2 area takes 24 bytes. Pixels are
    // read one at a time through XGetPixel.
    out.rgb.resize (static_cast<std::size_t> (width) * static_cast<std::size_t> (height) * 3);
    auto* p = out.rgb.data();
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
        {
            const unsigned long pixel = XGetPixel (image, column, row);
            *p++ = channel (pixel, rs, rb);
            *p++ = channel (pixel, gs, gb);
            *p++ = channel (pixel, bs, bb);
        }
    XDestroyImage (image);
    return true;
}
} // namespace

bool HostWindow::capture (Picture& out) const
{
    auto* d = dpy (display);
    // Syncs first, so the capture sees every drawing request sent so far.
    XSync (d, False);
    XWindowAttributes a {};
    // A window with zero size yields no picture.
    if (XGetWindowAttributes (d, window, &a) == 0 || a.width <= 0 || a.height <= 0)
        return false;
    // Mapped windows only: the server holds no pixels for the rest.
    if (a.map_state != IsViewable)
        return false;
    return grab (d, window, a.visual, 0, 0, a.width, a.height, out);
}

bool HostWindow::captureScreenArea (Picture& out) const
{
    auto* d = dpy (display);
    XSync (d, False);
    XWindowAttributes a {};
    if (XGetWindowAttributes (d, window, &a) == 0 || a.width <= 0 || a.height <= 0 || a.map_state != IsViewable)
        return false;
    // Reads from the root rather than the window, so the picture shows whatever is on screen over
    // that area, including windows that overlap it.
    const Window root = DefaultRootWindow (d);
    int x = 0, y = 0;
    Window ignored = 0;
    XTranslateCoordinates (d, window, root, 0, 0, &x, &y, &ignored);
    // The part of the window that lies on the screen.
    const int screenWidth = DisplayWidth (d, DefaultScreen (d));
    const int screenHeight = DisplayHeight (d, DefaultScreen (d));
    // Clips the right and bottom edges to the screen. For example, a 300-wide window at x = 1800
    // on a 1920-wide screen gives 120 columns. A window reaching past the left or top edge returns
    // false instead.
    const int width = std::min (a.width, screenWidth - x);
    const int height = std::min (a.height, screenHeight - y);
    if (x < 0 || y < 0 || width <= 0 || height <= 0)
        return false;
    return grab (d, root, DefaultVisual (d, DefaultScreen (d)), x, y, width, height, out);
}

//==============================================================================
std::unique_ptr<EmbeddedEditor> EmbeddedEditor::open (Plugin& plugin, uint32_t width, uint32_t height, std::string& error)
{
    // Each failure below returns null and destroys e. Its destructor hides and destroys the GUI
    // once created is set, and always clears the Plugin's resize callback.
    std::unique_ptr<EmbeddedEditor> e (new EmbeddedEditor());
    e->owner = &plugin;
    e->plugin = plugin.raw();
    e->guiExtension = plugin.extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    if (e->guiExtension == nullptr)
    {
        error = "the plug-in has no GUI extension";
        return nullptr;
    }
    // The host's window exists before the editor, as a host's own interface does.
    e->hostWindow = HostWindow::open (1, 1, std::string ("clap-host: ") + plugin.descriptor().name, error);
    if (e->hostWindow == nullptr)
        return nullptr;

    const auto& g = *e->guiExtension;
    // The false argument asks for embedding rather than a floating window.
    if (! g.is_api_supported (e->plugin, CLAP_WINDOW_API_X11, false))
    {
        error = "the plug-in does not embed into X11 windows";
        return nullptr;
    }
    if (! g.create (e->plugin, CLAP_WINDOW_API_X11, false))
    {
        error = "the plug-in's gui create failed";
        return nullptr;
    }
    e->created = true;

    uint32_t w = 0, h = 0;
    // A requested size is used only when both sides are nonzero. A resizable editor may first
    // adjust it to a size it accepts. The result of set_size is not checked, because get_size then
    // reports the size actually used.
    if (width > 0 && height > 0)
    {
        w = width;
        h = height;
        if (g.can_resize (e->plugin))
            g.adjust_size (e->plugin, &w, &h);
        g.set_size (e->plugin, w, h);
    }
    if (! g.get_size (e->plugin, &w, &h))
    {
        error = "the plug-in's gui get_size failed";
        return nullptr;
    }

    // The host window takes the editor's reported size before parenting.
    e->hostWindow->resize (w, h);
    // The host window follows the editor when the editor resizes itself.
    HostWindow* window = e->hostWindow.get();
    // Captures a raw window pointer, which stays valid because the destructor clears this
    // callback. Every request is granted.
    plugin.onResizeRequest = [window] (uint32_t rw, uint32_t rh) {
        window->resize (rw, rh);
        return true;
    };

    clap_window_t parent {};
    parent.api = CLAP_WINDOW_API_X11;
    parent.x11 = e->hostWindow->windowId();
    // Order is parent, then map the host window, then show.
    if (! g.set_parent (e->plugin, &parent))
    {
        error = "the plug-in's gui set_parent failed";
        return nullptr;
    }
    e->hostWindow->map();
    if (! g.show (e->plugin))
    {
        error = "the plug-in's gui show failed";
        return nullptr;
    }
    return e;
}

EmbeddedEditor::~EmbeddedEditor()
{
    if (created)
    {
        // The GUI is hidden before it is destroyed.
        guiExtension->hide (plugin);
        guiExtension->destroy (plugin);
    }
    owner->onResizeRequest = nullptr;
}

void EmbeddedEditor::destroyWithoutHiding()
{
    if (created)
        guiExtension->destroy (plugin);
    // Clearing created stops the destructor from destroying the GUI a second time; the destructor
    // still clears the resize callback.
    created = false;
}

void EmbeddedEditor::run (Plugin& p, int milliseconds)
{
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::milliseconds (milliseconds);
    // Runs at least one pass even for zero or negative milliseconds. Each pass drains X events and
    // pumps the plug-in for up to 5 ms.
    do
    {
        hostWindow->serveEvents();
        p.pump (5);
    } while (clock::now() < end);
    // Drains events that arrived during the last pump.
    hostWindow->serveEvents();
}

bool EmbeddedEditor::editorSize (uint32_t& width, uint32_t& height) const
{
    // Asks the plug-in directly, so the answer can differ from the host window's own size.
    return guiExtension->get_size (plugin, &width, &height);
}
} // namespace chost
