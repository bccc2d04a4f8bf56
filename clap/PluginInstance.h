#pragma once

#include "HostPlayHead.h"
#include "MessageLoop.h"
#include "PluginGui.h"
#include "SingleWriterQueue.h"
#include "abi/clap.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace bk
{
class ParameterRelay;
}

namespace clp
{
// One plug-in instance: the host's function table on one side, one processor
// driven through juce::AudioProcessor on the other.
//
// Parameters face the host identified by the hash of their string IDs:
// continuous ones normalised 0..1, switches and choices stepped, as the whole
// numbers 0 .. entries - 1. Host value events are applied at the start of the block they
// arrive in and are not sent back. Changes and gestures made inside the plug-in
// (on the message thread) go to the host as events through one queue, drained
// by process or by flush; while not processing, the host is asked for a flush.
//
// Once the starting preset is in place the host is asked, from the first
// main-thread callback, to read every value again: it may have taken them
// before. While no host drives the message loop (none offers timers or
// descriptor watching, or every registration was refused), the relay's
// MIDI-driven values are applied from the host's main-thread callback, which a
// block asks for when it left values to relay.
class PluginInstance final : private juce::AudioProcessorListener
{
public:
    // What the output queue carries.
    struct ParamRecord
    {
        enum class Kind : std::uint8_t
        {
            value,
            gestureBegin,
            gestureEnd
        };

        Kind kind = Kind::value;
        std::uint32_t index = 0;
        double value = 0.0;
    };

    static constexpr std::size_t kQueueCapacity = 65536;
    // State blocks larger than this are refused unread.
    static constexpr std::uint64_t kMaxStateBytes = 16u << 20;
    // A processor is never prepared for more frames than this; longer host
    // blocks are processed in pieces.
    static constexpr std::uint32_t kMaxPreparedFrames = 1u << 16;

    PluginInstance (const clap_host_t* host, const clap_plugin_descriptor_t* descriptor);
    ~PluginInstance() override;

    const clap_plugin_t* plugin() const noexcept { return &clapPlugin; }
    static PluginInstance& from (const clap_plugin_t* plugin) noexcept
    {
        return *static_cast<PluginInstance*> (plugin->plugin_data);
    }

    // Plug-in functions.
    bool init();
    bool activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    clap_process_status process (const clap_process_t& process);
    const void* getExtension (const char* id) const;
    void onMainThread();

    // Audio ports and note ports.
    std::uint32_t audioPortCount (bool isInput) const;
    bool audioPortInfo (std::uint32_t index, bool isInput, clap_audio_port_info_t& info) const;
    std::uint32_t notePortCount (bool isInput) const;
    bool notePortInfo (std::uint32_t index, bool isInput, clap_note_port_info_t& info) const;

    // Parameters.
    std::uint32_t paramCount() const;
    bool paramInfo (std::uint32_t index, clap_param_info_t& info) const;
    bool paramValue (clap_id id, double& value) const;
    bool paramValueToText (clap_id id, double value, char* text, std::uint32_t capacity) const;
    bool paramTextToValue (clap_id id, const char* text, double& value) const;
    void paramsFlush (const clap_input_events_t* in, const clap_output_events_t* out);

    // State and latency.
    bool saveState (const clap_ostream_t& stream);
    bool loadState (const clap_istream_t& stream);
    std::uint32_t latency() const;

    // The editor (GUI extension).
    bool guiCreate (const char* api, bool isFloating);
    void guiDestroy();
    PluginGui* editorWindow() const noexcept { return gui.get(); }

    // The framework's message loop.
    void onTimer (clap_id timerId);
    void onFd (int fd, clap_posix_fd_flags_t flags);

private:
    struct Param
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        clap_id id = CLAP_INVALID_ID;
        int steps = 0; // stepped: the host's value is 0 .. steps; 0: continuous, normalised 0..1
    };

    // The host's value of a parameter to and from the framework's normalised value.
    static float normalisedOf (const Param& param, double value) noexcept;
    static double hostValueOf (const Param& param, float normalised) noexcept;

    int indexOf (clap_id id) const noexcept;
    int indexFor (const clap_event_param_value_t& event) const noexcept;
    void applyHostValue (int index, double value) noexcept;
    void takeEvents (const clap_input_events_t* in, std::uint32_t frames, juce::MidiBuffer* notes) noexcept;
    void drainTo (const clap_output_events_t* out) noexcept;
    void render (const clap_process_t& process) noexcept;
    void requestFlushIfIdle();
    void requestRescan (std::uint32_t flags);
    // Rescans and dirty marks waiting for the main thread.
    void deliverPending();
    // Runs deliverPending now when on the message thread, else asks the host for a callback.
    void deliverOnMainThread();

    // juce::AudioProcessorListener
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;
    void queueFromPlugin (ParamRecord::Kind kind, int parameterIndex, float value);

    clap_plugin_t clapPlugin {};
    const clap_host_t* const host;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_state_t* hostState = nullptr;
    const clap_host_gui_t* hostGui = nullptr;
    MessageLoop::Client loopClient;
    bool attached = false;

    std::unique_ptr<juce::AudioProcessor> processor;
    bk::ParameterRelay* relay = nullptr;            // the processor's, when it has one
    bool relayByCallback = false;                   // may go through the host's callback while no host drives the loop
    std::unique_ptr<PluginGui> gui;                 // the editor while the host has it open
    std::vector<Param> params;                      // host order
    std::vector<std::pair<clap_id, int>> indexById; // sorted by id
    HostPlayHead playHead;
    juce::MidiBuffer midi;
    juce::MidiBuffer pieceMidi;
    juce::AudioBuffer<float> hostView;
    juce::AudioBuffer<float> scratch;
    int numOutputChannels = 0;
    int preparedFrames = 0;

    SingleWriterQueue<ParamRecord, kQueueCapacity> toHost;
    std::atomic<bool> active { false };
    std::atomic<bool> processing { false };
    std::atomic<std::uint32_t> pendingRescan { 0 };
    std::atomic<bool> pendingDirty { false };
};
} // namespace clp
