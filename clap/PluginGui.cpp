#include "PluginGui.h"

#include "WindowEvents.h"

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace clp
{
namespace
{
// A host size in the editor's logical pixels, never below one pixel.
int toLogical (std::uint32_t physical, double scale)
{
    const double v = std::round (static_cast<double> (physical) / scale);
    return static_cast<int> (juce::jlimit (1.0, static_cast<double> (std::numeric_limits<int>::max() / 4), v));
}

std::uint32_t toPhysical (int logical, double scale)
{
    return static_cast<std::uint32_t> (std::max (0L, std::lround (logical * scale)));
}
// The framework reads and sets window-manager properties through atoms it
// only looks up, never makes; on an X server without a window manager those
// atoms do not exist, and the server's error then ends the host. Making them
// first (as any window manager would) keeps such a host alive. Xlib is loaded
// the way the framework loads it, so the module does not need it to load.
void makeWindowManagerAtoms()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    void* xlib = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (xlib == nullptr)
        return;
    using OpenDisplay = void* (*)(const char*);
    using InternAtoms = int (*) (void*, char**, int, int, unsigned long*);
    using CloseDisplay = int (*) (void*);
    const auto open = reinterpret_cast<OpenDisplay> (::dlsym (xlib, "XOpenDisplay"));
    const auto intern = reinterpret_cast<InternAtoms> (::dlsym (xlib, "XInternAtoms"));
    const auto close = reinterpret_cast<CloseDisplay> (::dlsym (xlib, "XCloseDisplay"));
    if (open != nullptr && intern != nullptr && close != nullptr)
        if (void* display = open (nullptr))
        {
            const char* names[] { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE", "WM_CHANGE_STATE",
                "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
                "_NET_WM_WINDOW_TYPE_NORMAL", "_MOTIF_WM_HINTS" };
            unsigned long atoms[std::size (names)] {};
            intern (display, const_cast<char**> (names), static_cast<int> (std::size (names)), 0, atoms);
            close (display);
        }
    ::dlclose (xlib);
}
} // namespace

bool PluginGui::isApiSupported (const char* api, bool isFloating) noexcept
{
    return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && ! isFloating;
}

PluginGui::PluginGui (juce::AudioProcessor& processorIn, const clap_host_t* hostIn, const clap_host_gui_t* hostGuiIn)
    : processor (processorIn), host (hostIn), hostGui (hostGuiIn)
{
    makeWindowManagerAtoms();
    editor.reset (processor.createEditorIfNeeded());
    if (editor != nullptr)
        editor->addComponentListener (this);
}

PluginGui::~PluginGui()
{
    if (editor == nullptr)
        return;
    // A control held down as the host closes the editor ends its gesture
    // now: no release will ever reach it.
    endPointerPress (*editor);
    unwatchEmbeddedWindow (*editor);
    editor->removeComponentListener (this);
    editor->setVisible (false);
    if (editor->isOnDesktop())
        editor->removeFromDesktop();
    // The framework's rule: the processor hears of it before the editor goes.
    processor.editorBeingDeleted (editor.get());
    editor.reset();
}

double PluginGui::pixelScale() const
{
    if (editor != nullptr)
        if (auto* peer = editor->getPeer())
            if (const auto s = peer->getPlatformScaleFactor(); std::isfinite (s) && s > 0.0)
                return s;
    return 1.0;
}

bool PluginGui::getSize (std::uint32_t& width, std::uint32_t& height) const
{
    if (editor == nullptr)
        return false;
    width = toPhysical (editor->getWidth(), pixelScale());
    height = toPhysical (editor->getHeight(), pixelScale());
    return true;
}

bool PluginGui::canResize() const { return editor != nullptr && editor->isResizable(); }

bool PluginGui::getResizeHints (clap_gui_resize_hints_t& hints) const
{
    if (! canResize())
        return false;
    hints = {};
    hints.can_resize_horizontally = true;
    hints.can_resize_vertically = true;
    if (const auto* c = editor->getConstrainer(); c != nullptr && c->getFixedAspectRatio() > 0.0)
    {
        // The ratio in lowest whole terms (645 : 389 for the canvas), or to
        // four places when it is no fraction with a small denominator.
        const double ratio = c->getFixedAspectRatio();
        std::uint32_t h = 1;
        while (h < 10000 && std::abs (std::round (ratio * h) / h - ratio) > 1e-12 * ratio)
            ++h;
        hints.preserve_aspect_ratio = true;
        hints.aspect_ratio_width = static_cast<std::uint32_t> (std::lround (ratio * h));
        hints.aspect_ratio_height = h;
    }
    return true;
}

bool PluginGui::adjustSize (std::uint32_t& width, std::uint32_t& height) const
{
    if (! canResize())
        return false;
    const double scale = pixelScale();
    juce::Rectangle<int> bounds (editor->getX(), editor->getY(), toLogical (width, scale), toLogical (height, scale));
    if (auto* c = editor->getConstrainer())
        c->checkBounds (bounds, editor->getBounds(), {}, false, false, true, true);
    width = toPhysical (bounds.getWidth(), scale);
    height = toPhysical (bounds.getHeight(), scale);
    return true;
}

bool PluginGui::setSize (std::uint32_t width, std::uint32_t height)
{
    if (editor == nullptr)
        return false;
    const double scale = pixelScale();
    const int w = toLogical (width, scale);
    const int h = toLogical (height, scale);
    if (! canResize() && (w != editor->getWidth() || h != editor->getHeight()))
        return false;
    const juce::ScopedValueSetter<bool> fromHost (applyingHostSize, true);
    editor->setSize (w, h);
    return true;
}

bool PluginGui::setParent (const clap_window_t& window)
{
    if (editor == nullptr || window.api == nullptr || std::strcmp (window.api, CLAP_WINDOW_API_X11) != 0 || window.x11 == 0)
        return false;
    if (editor->isOnDesktop())
        editor->removeFromDesktop();
    editor->setOpaque (true);
    editor->addToDesktop (0, reinterpret_cast<void*> (window.x11));
    attached = editor->isOnDesktop();
    if (attached)
        watchEmbeddedWindow (*editor);
    return attached;
}

bool PluginGui::show()
{
    if (editor == nullptr || ! attached)
        return false;
    editor->setVisible (true);
    return true;
}

bool PluginGui::hide()
{
    if (editor == nullptr)
        return false;
    // The hidden window hears no release: a control held down ends its gesture now.
    endPointerPress (*editor);
    editor->setVisible (false);
    return true;
}

void PluginGui::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // The editor changed its own size (its resize corner): the host's window follows.
    if (! wasResized || applyingHostSize || hostGui == nullptr || hostGui->request_resize == nullptr)
        return;
    const double scale = pixelScale();
    hostGui->request_resize (host, toPhysical (editor->getWidth(), scale), toPhysical (editor->getHeight(), scale));
}
} // namespace clp
