#pragma once

// A small plug-in host: loads a module with dlopen, creates instances, and
// serves them the way a real host does: processing calls with event lists,
// a main thread that runs the plug-in's timers and watched descriptors,
// parameter flushes on request, and state streams. Plain C++, no framework,
// so that tests and benchmarks that use it share nothing with the plug-in.

#include "abi/clap.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace chost
{
// One event record, big enough for every core event.
struct alignas (8) EventSlot
{
    unsigned char bytes[128];

    const clap_event_header_t& header() const { return *reinterpret_cast<const clap_event_header_t*> (bytes); }
    template <typename Event>
    const Event& as() const
    {
        return *reinterpret_cast<const Event*> (bytes);
    }
};

// The host's events for one call, kept in time order, served as the ABI's list.
class InputEvents
{
public:
    InputEvents();
    InputEvents (const InputEvents&) = delete;
    InputEvents& operator= (const InputEvents&) = delete;

    void clear() { events.clear(); }
    // Copies the event in after every event at the same or an earlier time.
    void add (const clap_event_header_t& event);
    void noteOn (uint32_t time, int key, double velocity = 1.0, int channel = 0, int noteId = -1);
    void noteOff (uint32_t time, int key, double velocity = 0.0, int channel = 0, int noteId = -1);
    void midi (uint32_t time, uint8_t status, uint8_t data1, uint8_t data2);
    void paramValue (uint32_t time, clap_id id, double value, void* cookie = nullptr);

    uint32_t size() const { return static_cast<uint32_t> (events.size()); }
    const clap_input_events_t* list() const { return &abi; }

private:
    std::vector<EventSlot> events;
    clap_input_events_t abi {};
};

// What the plug-in pushed in one or more calls.
class OutputEvents
{
public:
    OutputEvents();
    OutputEvents (const OutputEvents&) = delete;
    OutputEvents& operator= (const OutputEvents&) = delete;

    void clear() { events.clear(); }
    const clap_output_events_t* list() const { return &abi; }

    std::vector<EventSlot> events;
    // Parameter value events, in the order pushed.
    std::vector<clap_event_param_value_t> paramValues() const;
    // Events of one type.
    std::size_t count (uint16_t type) const;

private:
    clap_output_events_t abi {};
};

// A loaded module: dlopen, entry init, and on destruction entry deinit and dlclose.
class Module
{
public:
    static std::unique_ptr<Module> load (const std::string& path, std::string& error);
    ~Module();

    const std::string& path() const { return modulePath; }
    const clap_plugin_entry_t& entry() const { return *entryPoint; }
    const clap_plugin_factory_t* factory() const { return pluginFactory; }
    std::vector<const clap_plugin_descriptor_t*> descriptors() const;

private:
    Module() = default;
    std::string modulePath;
    void* handle = nullptr;
    const clap_plugin_entry_t* entryPoint = nullptr;
    const clap_plugin_factory_t* pluginFactory = nullptr;
};

// Which host extensions an instance is offered.
struct HostOptions
{
    bool params = true;
    bool timerSupport = true;
    bool fdSupport = true;
    // Offered timer and descriptor support refuses every registration, as a
    // host whose event loop has no room left does.
    bool refuseRegistrations = false;
    bool threadCheck = true;
    bool log = true;
    bool state = true;
    bool gui = true;
};

// One plug-in instance and the host side that serves it. Every function runs on
// the thread that created it (the host's main thread), which is also the
// thread that processes.
class Plugin
{
public:
    static std::unique_ptr<Plugin> create (const Module& module, const char* pluginId, const HostOptions& options,
        std::string& error);
    ~Plugin();

    const clap_plugin_t* raw() const { return plugin; }
    const clap_plugin_descriptor_t& descriptor() const { return *plugin->desc; }

    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return static_cast<const Extension*> (plugin->get_extension (plugin, id));
    }

    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_audio_ports_t* audioPorts = nullptr;
    const clap_plugin_note_ports_t* notePorts = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_timer_support_t* timerSupport = nullptr;
    const clap_plugin_posix_fd_support_t* fdSupport = nullptr;

    // Lifecycle.
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    bool isActive() const { return active; }
    bool isProcessing() const { return processing; }

    // One processing call into the given channels (no audio input).
    clap_process_status process (uint32_t frames, const InputEvents& in, OutputEvents& out, float* const* channels,
        uint32_t numChannels, const clap_event_transport_t* transport = nullptr);

    // The host's main thread: serves watched descriptors, due timers, callback
    // requests and, while not processing, flush requests, for up to waitMs.
    void pump (int waitMs = 0);
    // Pumps until done() or the time runs out; true when done() held.
    bool pumpUntil (const std::function<bool()>& done, int maxMs);

    // Parameters.
    std::vector<clap_param_info_t> paramInfos() const;
    std::optional<clap_param_info_t> findParam (std::string_view name) const; // by name, ignoring case
    std::optional<double> value (clap_id id) const;
    std::optional<std::string> valueText (clap_id id, double value) const;
    std::optional<double> textValue (clap_id id, const std::string& text) const;
    void flush (const InputEvents& in, OutputEvents& out);
    // Sets every parameter to its default value through a flush (the plug-in
    // must not be processing).
    void applyDefaults();

    // State through streams that move at most chunk bytes per call.
    std::optional<std::vector<uint8_t>> saveState (std::size_t chunk = SIZE_MAX);
    bool loadState (const std::vector<uint8_t>& bytes, std::size_t chunk = SIZE_MAX);

    // What the plug-in asked of the host.
    std::atomic<int> flushRequests { 0 };
    std::atomic<bool> flushPending { false }; // answered by the next pump while not processing
    std::atomic<int> callbackRequests { 0 };
    std::atomic<int> restartRequests { 0 };
    std::vector<uint32_t> rescans;
    int stateDirtyMarks = 0;
    // The editor's requests (GUI extension): sizes asked for, and the answer
    // the host gives (the embedding window resizes itself when it grants one).
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
    std::function<bool (uint32_t, uint32_t)> onResizeRequest;
    int guiClosedCalls = 0;
    // Events the plug-in pushed in flushes that pump made.
    OutputEvents flushed;

    // The plug-in's registrations with the host.
    struct Timer
    {
        clap_id id;
        uint32_t periodMs;
        std::chrono::steady_clock::time_point due;
    };
    std::vector<Timer> timers;
    std::vector<std::pair<int, clap_posix_fd_flags_t>> fds;
    int timerCalls = 0;
    int fdCalls = 0;
    // on_fd calls per descriptor: a descriptor left readable wakes the host on every pass.
    std::map<int, int> fdCallsOf;
    // Timers and descriptors the plug-in tried to register before the host had
    // looked up its extensions (during init): refused, as strict hosts do.
    int earlyRegistrations = 0;
    // Registrations refused because options.refuseRegistrations is set.
    int refusedRegistrations = 0;

private:
    Plugin() = default;
    static Plugin& of (const clap_host_t* host) { return *static_cast<Plugin*> (host->host_data); }
    static const void* getExtension (const clap_host_t* host, const char* id);
    bool acceptRegistration();

    clap_host_t host {};
    HostOptions options;
    const clap_plugin_t* plugin = nullptr;
    std::thread::id mainThread;
    bool active = false;
    bool processing = false;
    bool inProcess = false;
    bool extensionsKnown = false;
    int64_t steadyTime = 0;
    clap_id nextTimerId = 1;
    std::atomic<bool> callbackPending { false };
};

// A MIDI message at an absolute frame of a render.
struct MidiEvent
{
    int64_t frame;
    uint8_t bytes[3];
};

// Renders totalFrames through process in blocks of blockSize, each event in
// the block that holds it, pumping the main thread between blocks. The plug-in
// must be active and processing. beforeBlock may add events or change the
// transport for the block that starts at the given frame.
struct RenderOptions
{
    uint32_t blockSize = 512;
    uint32_t channels = 2;
    std::function<void (int64_t blockStart, InputEvents& events)> beforeBlock;
    const clap_event_transport_t* transport = nullptr;
    OutputEvents* output = nullptr; // collects what process pushed
};
std::vector<std::vector<float>> render (Plugin& plugin, int64_t totalFrames, const std::vector<MidiEvent>& events,
    const RenderOptions& options = {});

// The built-in phrase: a two-bar bass line at 120 BPM, repeated for the given
// length, notes 75 % of a sixteenth long, velocities alternating.
std::vector<MidiEvent> demoPhrase (double seconds, double sampleRate);
} // namespace chost
