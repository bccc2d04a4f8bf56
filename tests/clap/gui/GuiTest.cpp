// The editor through the plug-in's GUI extension, as a Linux host drives it:
// X11, embedded into a window of the host, events and repaints served by the
// host's timer and descriptor support.

#include "ClapTestHost.h"
#include "HostWindow.h"
#include "ResidentMemory.h"
#include "Sanitizers.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#ifndef TARNWELL_CLAP_HOST_PATH
#error "TARNWELL_CLAP_HOST_PATH must name the clap-host command"
#endif

namespace
{
using namespace ctest;

const clap_plugin_gui_t* guiOf (chost::Plugin& plugin) { return plugin.extension<clap_plugin_gui_t> (CLAP_EXT_GUI); }

// The panel's look at a point: the walnut cheeks are reddish brown, the face
// a dark warm grey-brown.
bool isWood (const uint8_t* rgb) { return rgb[0] > 60 && rgb[0] > rgb[1] + 20 && rgb[1] > rgb[2]; }
bool isPanelFace (const uint8_t* rgb) { return rgb[0] < 70 && rgb[0] >= rgb[2] && rgb[0] > 10; }

const uint8_t* pixel (const chost::Picture& p, int x, int y)
{
    return p.rgb.data() + (static_cast<std::size_t> (y) * static_cast<std::size_t> (p.width) + static_cast<std::size_t> (x)) * 3;
}

class GuiTest : public PluginTest
{
};
} // namespace

TEST_F (GuiTest, OffersEmbeddedX11Only)
{
    const auto* gui = guiOf (*plugin);
    ASSERT_NE (gui, nullptr);
    const auto* p = plugin->raw();
    EXPECT_TRUE (gui->is_api_supported (p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (p, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (gui->is_api_supported (p, CLAP_WINDOW_API_WAYLAND, false));
    EXPECT_FALSE (gui->is_api_supported (p, CLAP_WINDOW_API_WIN32, false));
    EXPECT_FALSE (gui->is_api_supported (p, nullptr, false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (gui->get_preferred_api (p, &api, &floating));
    EXPECT_STREQ (api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE (floating);

    // Nothing works before create, and create refuses what is not offered.
    uint32_t w = 0, h = 0;
    EXPECT_FALSE (gui->get_size (p, &w, &h));
    EXPECT_FALSE (gui->can_resize (p));
    EXPECT_FALSE (gui->show (p));
    EXPECT_FALSE (gui->create (p, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (gui->create (p, CLAP_WINDOW_API_COCOA, false));
    gui->destroy (p); // without an editor: nothing happens
}

TEST_F (GuiTest, SizesHintsAndAdjustment)
{
    const auto* gui = guiOf (*plugin);
    ASSERT_NE (gui, nullptr);
    const auto* p = plugin->raw();
    ASSERT_TRUE (gui->create (p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->create (p, CLAP_WINDOW_API_X11, false)); // one editor at a time

    uint32_t w = 0, h = 0;
    ASSERT_TRUE (gui->get_size (p, &w, &h));
    EXPECT_EQ (w, 1161u);
    EXPECT_EQ (h, 700u);
    EXPECT_TRUE (gui->can_resize (p));
    EXPECT_FALSE (gui->set_scale (p, 2.0)); // the desktop's own scale is used

    clap_gui_resize_hints_t hints {};
    ASSERT_TRUE (gui->get_resize_hints (p, &hints));
    EXPECT_TRUE (hints.can_resize_horizontally);
    EXPECT_TRUE (hints.can_resize_vertically);
    EXPECT_TRUE (hints.preserve_aspect_ratio);
    EXPECT_EQ (hints.aspect_ratio_width, 645u); // 1290 : 778
    EXPECT_EQ (hints.aspect_ratio_height, 389u);

    // Proposed sizes come back at the canvas's aspect, within the limits and the
    // 1920 x 1200 screen.
    struct Case
    {
        uint32_t w, h, wantW, wantH;
    };
    for (const auto& c : { Case { 1000, 1000, 1658, 1000 }, Case { 1000, 100, 1000, 603 }, Case { 100, 100, 645, 389 },
             Case { 5000, 5000, 1920, 1158 }, Case { 1161, 700, 1161, 700 } })
    {
        uint32_t aw = c.w, ah = c.h;
        ASSERT_TRUE (gui->adjust_size (p, &aw, &ah));
        EXPECT_EQ (aw, c.wantW) << c.w << " x " << c.h;
        EXPECT_EQ (ah, c.wantH) << c.w << " x " << c.h;
    }

    // The host's size is taken, and the editor keeps its scale in the state.
    ASSERT_TRUE (gui->set_size (p, 1000, 603));
    ASSERT_TRUE (gui->get_size (p, &w, &h));
    EXPECT_EQ (w, 1000u);
    EXPECT_EQ (h, 603u);
    EXPECT_TRUE (plugin->resizeRequests.empty()); // the host's own size is not asked back
    const auto state = plugin->saveState();
    ASSERT_TRUE (state.has_value());
    const std::string text (state->begin(), state->end());
    EXPECT_NE (text.find ("uiScale=\"0.775193810"), std::string::npos);

    gui->destroy (p);
    EXPECT_FALSE (gui->get_size (p, &w, &h));
}

TEST_F (GuiTest, EmbedsIntoTheHostWindowAndPaints)
{
    std::string error;
    auto editor = chost::EmbeddedEditor::open (*plugin, 0, 0, error);
    ASSERT_NE (editor, nullptr) << error;
    EXPECT_EQ (editor->window().childCount(), 1);
    editor->run (*plugin, 600);

    // The host served the loop: descriptors watched (the X connection among them).
    EXPECT_FALSE (plugin->fds.empty());
    EXPECT_GT (plugin->fdCalls + plugin->timerCalls, 0);

    chost::Picture picture;
    ASSERT_TRUE (editor->window().capture (picture));
    ASSERT_EQ (picture.width, 1161);
    ASSERT_EQ (picture.height, 700);
    EXPECT_TRUE (isWood (pixel (picture, 5, 350)));
    EXPECT_TRUE (isWood (pixel (picture, 1155, 350)));
    EXPECT_TRUE (isPanelFace (pixel (picture, 580, 350)));
    EXPECT_TRUE (isPanelFace (pixel (picture, 100, 100)));

    // Hidden, the editor's window is unmapped; shown again, it is back.
    ASSERT_TRUE (editor->gui().hide (plugin->raw()));
    editor->run (*plugin, 100);
    chost::Picture hidden;
    ASSERT_TRUE (editor->window().capture (hidden));
    EXPECT_FALSE (isWood (pixel (hidden, 5, 350)));
    ASSERT_TRUE (editor->gui().show (plugin->raw()));
    editor->run (*plugin, 300);
    chost::Picture shown;
    ASSERT_TRUE (editor->window().capture (shown));
    EXPECT_TRUE (isWood (pixel (shown, 5, 350)));

    editor.reset();
}

TEST_F (GuiTest, EditorResizedByItsCornerAsksTheHost)
{
    std::string error;
    auto editor = chost::EmbeddedEditor::open (*plugin, 0, 0, error);
    ASSERT_NE (editor, nullptr) << error;
    editor->run (*plugin, 200);
    ASSERT_TRUE (plugin->resizeRequests.empty());

    // The resize corner sits at the bottom right: drag it up and left.
    ASSERT_TRUE (editor->window().dragInChild (1161 - 4, 700 - 4, 1161 - 4 - 300, 700 - 4 - 200));
    editor->run (*plugin, 300);
    ASSERT_FALSE (plugin->resizeRequests.empty());
    const auto [w, h] = plugin->resizeRequests.back();
    EXPECT_LT (w, 1161u);
    EXPECT_GE (w, 645u);
    EXPECT_NEAR (static_cast<double> (w) / h, 1290.0 / 778.0, 0.01);
    uint32_t ew = 0, eh = 0;
    ASSERT_TRUE (editor->editorSize (ew, eh));
    EXPECT_EQ (ew, w);
    EXPECT_EQ (eh, h);
    // The host granted it: its window follows.
    uint32_t hw = 0, hh = 0;
    ASSERT_TRUE (editor->window().size (hw, hh));
    EXPECT_EQ (hw, w);
    EXPECT_EQ (hh, h);
}

TEST_F (GuiTest, DestroyRemovesTheEditorsWindow)
{
    std::string error;
    auto host = chost::HostWindow::open (800, 500, "parent", error);
    ASSERT_NE (host, nullptr) << error;
    const auto* gui = guiOf (*plugin);
    const auto* p = plugin->raw();
    ASSERT_TRUE (gui->create (p, CLAP_WINDOW_API_X11, false));
    clap_window_t bad { CLAP_WINDOW_API_X11, {} };
    EXPECT_FALSE (gui->set_parent (p, &bad)); // no window
    clap_window_t parent { CLAP_WINDOW_API_X11, {} };
    parent.x11 = host->windowId();
    ASSERT_TRUE (gui->set_parent (p, &parent));
    host->map();
    ASSERT_TRUE (gui->show (p));
    plugin->pump (50);
    EXPECT_EQ (host->childCount(), 1);
    gui->destroy (p);
    plugin->pump (50);
    EXPECT_EQ (host->childCount(), 0);
}

class GuiLifecycle : public ModuleTest
{
};

TEST_F (GuiLifecycle, OpenAndCloseManyTimesAndTwoInstancesAtOnce)
{
    auto a = createPlugin (*module);
    auto b = createPlugin (*module);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);

    std::string error;
    double settled = 0.0;
    constexpr int cycles = 24;
    for (int i = 0; i < cycles; ++i)
    {
        auto editor = chost::EmbeddedEditor::open (*a, 0, 0, error);
        ASSERT_NE (editor, nullptr) << "cycle " << i << ": " << error;
        editor->run (*a, 20);
        editor.reset();
        a->pump (5);
        if (i == 3)
            settled = residentMiB();
    }
    // An editor holds some 80 MiB of decoded images: one kept per cycle would show.
    EXPECT_LT (residentMiB() - settled, 40.0);

    // Two instances' editors side by side (windows that do not overlap: the
    // server keeps no pixels of covered parts); the first closes while the
    // second stays.
    auto first = chost::EmbeddedEditor::open (*a, 0, 0, error);
    ASSERT_NE (first, nullptr) << error;
    auto second = chost::EmbeddedEditor::open (*b, 700, 422, error);
    ASSERT_NE (second, nullptr) << error;
    second->window().move (1200, 0);
    for (int i = 0; i < 20; ++i)
    {
        first->run (*a, 10);
        second->run (*b, 10);
    }
    chost::Picture pa, pb;
    ASSERT_TRUE (first->window().capture (pa));
    ASSERT_TRUE (second->window().capture (pb));
    EXPECT_EQ (pa.width, 1161);
    EXPECT_EQ (pb.width, 700);
    EXPECT_TRUE (isWood (pixel (pa, 5, 300)));
    EXPECT_TRUE (isWood (pixel (pb, 5, 300)));

    // One host main loop serves every instance: the first instance's host still
    // watches the framework's descriptors after its editor has gone.
    first.reset();
    for (int i = 0; i < 20; ++i)
    {
        a->pump (10);
        second->run (*b, 10);
    }
    chost::Picture after;
    ASSERT_TRUE (second->window().capture (after));
    const auto* rgb = pixel (after, 5, 300);
    EXPECT_TRUE (isWood (rgb)) << int (rgb[0]) << " " << int (rgb[1]) << " " << int (rgb[2]) << " children "
                               << second->window().childCount();
    second.reset();

    // A host that destroys the instance with its editor still open.
    const auto* gui = guiOf (*a);
    std::string err;
    auto host = chost::HostWindow::open (800, 500, "parent", err);
    ASSERT_NE (host, nullptr) << err;
    ASSERT_TRUE (gui->create (a->raw(), CLAP_WINDOW_API_X11, false));
    clap_window_t parent { CLAP_WINDOW_API_X11, {} };
    parent.x11 = host->windowId();
    ASSERT_TRUE (gui->set_parent (a->raw(), &parent));
    ASSERT_TRUE (gui->show (a->raw()));
    a->pump (50);
    a.reset();
    b->pump (50);
    EXPECT_EQ (host->childCount(), 0);
}

TEST (HostTool, GuiVerbWritesAPictureOfTheEditor)
{
    const auto dir = juce::File::createTempFile ("clap-host-gui");
    ASSERT_TRUE (dir.createDirectory());
    struct Case
    {
        const char* size;
        int width, height;
    };
    for (const auto& c : { Case { "", 1161, 700 }, Case { "1000x603", 1000, 603 } })
    {
        const auto png = dir.getChildFile (juce::String ("editor") + c.size + ".png");
        // Bounded by coreutils' timeout, so that a host that never ends fails the test.
        std::string command = std::string ("timeout 120 \"") + TARNWELL_CLAP_HOST_PATH + "\" gui \"" + kModulePath + "\" \""
                              + png.getFullPathName().toStdString() + "\" --seconds 0.5";
        if (*c.size != 0)
            command += std::string (" --size ") + c.size;
        command += " > /dev/null";
        ASSERT_EQ (std::system (command.c_str()), 0) << command;

        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (image.isValid()) << command;
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        const auto wood = image.getPixelAt (4, c.height / 2);
        EXPECT_GT (wood.getRed(), wood.getGreen() + 20);
        const auto face = image.getPixelAt (c.width / 2, c.height / 2);
        EXPECT_LT (face.getRed(), 70);
    }
    dir.deleteRecursively();
}
