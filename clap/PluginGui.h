#pragma once

#include "abi/clap.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

namespace clp
{
// The processor's editor as the host's GUI extension sees it: X11, embedded
// in a window of the host. Created by the host's create, gone with destroy.
// X11 events and repaints arrive through the framework's message loop, which
// the host drives with its timer and descriptor support (MessageLoop).
//
// Every function runs on the host's main thread.
class PluginGui final : private juce::ComponentListener
{
public:
    static bool isApiSupported (const char* api, bool isFloating) noexcept;

    PluginGui (juce::AudioProcessor& processor, const clap_host_t* host, const clap_host_gui_t* hostGui);
    ~PluginGui() override;

    // False when the processor made no editor.
    bool valid() const noexcept { return editor != nullptr; }

    bool getSize (std::uint32_t& width, std::uint32_t& height) const;
    bool canResize() const;
    bool getResizeHints (clap_gui_resize_hints_t& hints) const;
    bool adjustSize (std::uint32_t& width, std::uint32_t& height) const;
    bool setSize (std::uint32_t width, std::uint32_t height);
    bool setParent (const clap_window_t& window);
    bool show();
    bool hide();

private:
    // Physical pixels per logical pixel of the editor's window.
    double pixelScale() const;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    juce::AudioProcessor& processor;
    const clap_host_t* host;
    const clap_host_gui_t* hostGui;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    // Set while the host's own size is applied: that change is not asked back.
    bool applyingHostSize = false;
    bool attached = false;
};
} // namespace clp
