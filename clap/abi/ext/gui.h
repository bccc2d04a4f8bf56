// Plug-in ABI extension: the plug-in's editor window, embedded into a window
// of the host or floating on its own.
#pragma once

#include "../plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CLAP_EXT_GUI "clap.gui"

#define CLAP_WINDOW_API_WIN32 "win32"
#define CLAP_WINDOW_API_COCOA "cocoa"
#define CLAP_WINDOW_API_X11 "x11"
#define CLAP_WINDOW_API_WAYLAND "wayland"

typedef void* clap_hwnd;
typedef void* clap_nsview;
typedef unsigned long clap_xwnd;

// A window of the host, named in the given API.
typedef struct clap_window
{
    const char* api;
    union
    {
        clap_nsview cocoa;
        clap_xwnd x11;
        clap_hwnd win32;
        void* ptr;
    };
} clap_window_t;

typedef struct clap_gui_resize_hints
{
    bool can_resize_horizontally;
    bool can_resize_vertically;
    // When true the window keeps the ratio aspect_ratio_width : aspect_ratio_height.
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

// Every function runs on the main thread. Sizes are in pixels of the API
// (physical pixels for X11).
typedef struct clap_plugin_gui
{
    bool (*is_api_supported) (const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api) (const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool (*create) (const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy) (const clap_plugin_t* plugin);
    bool (*set_scale) (const clap_plugin_t* plugin, double scale);
    bool (*get_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize) (const clap_plugin_t* plugin);
    bool (*get_resize_hints) (const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    bool (*adjust_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size) (const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool (*set_parent) (const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient) (const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title) (const clap_plugin_t* plugin, const char* title);
    bool (*show) (const clap_plugin_t* plugin);
    bool (*hide) (const clap_plugin_t* plugin);
} clap_plugin_gui_t;

typedef struct clap_host_gui
{
    void (*resize_hints_changed) (const clap_host_t* host);
    // Asks the host to resize the window holding the editor; true when granted.
    bool (*request_resize) (const clap_host_t* host, uint32_t width, uint32_t height);
    bool (*request_show) (const clap_host_t* host);
    bool (*request_hide) (const clap_host_t* host);
    // The floating window was closed, or the editor lost its window.
    void (*closed) (const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;

#ifdef __cplusplus
}
#endif

#if CLAP_CHECK_LAYOUT
CLAP_LAYOUT_CHECK (sizeof (clap_window_t) == 16, "clap_window size");
CLAP_LAYOUT_CHECK (offsetof (clap_window_t, x11) == 8, "clap_window.x11");
CLAP_LAYOUT_CHECK (sizeof (clap_gui_resize_hints_t) == 12, "clap_gui_resize_hints size");
CLAP_LAYOUT_CHECK (offsetof (clap_gui_resize_hints_t, aspect_ratio_width) == 4, "clap_gui_resize_hints.aspect_ratio_width");
CLAP_LAYOUT_CHECK (sizeof (clap_plugin_gui_t) == 120, "clap_plugin_gui size");
CLAP_LAYOUT_CHECK (offsetof (clap_plugin_gui_t, hide) == 112, "clap_plugin_gui.hide");
CLAP_LAYOUT_CHECK (sizeof (clap_host_gui_t) == 40, "clap_host_gui size");
#endif
