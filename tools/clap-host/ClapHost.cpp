/*
 * Hosts a CLAP plug-in from a shared library for testing. Module opens the library, checks and
 * initialises its entry, and exposes the plug-in factory. Plugin creates one instance, answers its
 * host callbacks, and records what it asked for in counters and lists. InputEvents and
 * OutputEvents wrap the ABI event lists around fixed-size event slots, and the input list is kept
 * sorted by time. Calls go create, activate, startProcessing, then process per block, with pump
 * run on the calling thread to deliver main-thread callbacks, parameter flushes, descriptor events
 * and timers; render drives that loop over a MIDI list such as the one demoPhrase builds.
 */
#include "ClapHost.h"

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace chost
{
namespace
{
template <typename Event>
Event blank (uint16_t type, uint32_t time)
{
    // Zero-fills the whole event, then sets the header: the size of the concrete event type, the
    // core event space and no flags. Callers then fill only the payload.
    Event e {};
    e.header.size = sizeof (Event);
    e.header.time = time;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = type;
    e.header.flags = 0;
    return e;
}

bool equalsIgnoringCase (std::string_view a, std::string_view b)
{
    // The lengths are compared first, then each byte through tolower.
    return a.size() == b.size()
           && std::equal (a.begin(), a.end(), b.begin(), [] (char x, char y) {
                  return std::tolower (static_cast<unsigned char> (x)) == std::tolower (static_cast<unsigned char> (y));
              });
}
} // namespace

//==============================================================================
InputEvents::InputEvents()
{
    // The ABI callbacks are captureless lambdas that find the object through ctx, so ctx must
    // point at this instance.
    abi.ctx = this;
    abi.size = [] (const clap_input_events_t* list) { return static_cast<const InputEvents*> (list->ctx)->size(); };
    abi.get = [] (const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t* {
        const auto& queued = static_cast<const InputEvents*> (list->ctx)->events;
        // An index past the end yields null.
        return index < queued.size() ? &queued[index].header() : nullptr;
    };
}

void InputEvents::add (const clap_event_header_t& event)
{
    EventSlot slot {};
    // At most the slot's capacity is copied, so an event larger than a slot is truncated.
    std::memcpy (slot.bytes, &event, std::min<std::size_t> (event.size, sizeof (slot.bytes)));
    // upper_bound keeps the list sorted by time and places a new event after any already queued at
    // the same time. Example: with times 0, 5, 5 queued, a new event at 5 becomes the fourth
    // entry.
    const auto at = std::upper_bound (events.begin(), events.end(), event.time,
        [] (uint32_t t, const EventSlot& s) { return t < s.header().time; });
    events.insert (at, slot);
}

void InputEvents::noteOn (uint32_t time, int key, double velocity, int channel, int noteId)
{
    auto e = blank<clap_event_note_t> (CLAP_EVENT_NOTE_ON, time);
    e.note_id = noteId;
    e.port_index = 0;
    e.channel = static_cast<int16_t> (channel);
    e.key = static_cast<int16_t> (key);
    e.velocity = velocity;
    add (e.header);
}

void InputEvents::noteOff (uint32_t time, int key, double velocity, int channel, int noteId)
{
    auto e = blank<clap_event_note_t> (CLAP_EVENT_NOTE_OFF, time);
    e.note_id = noteId;
    e.port_index = 0;
    e.channel = static_cast<int16_t> (channel);
    e.key = static_cast<int16_t> (key);
    e.velocity = velocity;
    add (e.header);
}

void InputEvents::midi (uint32_t time, uint8_t status, uint8_t data1, uint8_t data2)
{
    auto e = blank<clap_event_midi_t> (CLAP_EVENT_MIDI, time);
    e.port_index = 0;
    e.data[0] = status;
    e.data[1] = data1;
    e.data[2] = data2;
    add (e.header);
}

void InputEvents::paramValue (uint32_t time, clap_id id, double value, void* cookie)
{
    auto e = blank<clap_event_param_value_t> (CLAP_EVENT_PARAM_VALUE, time);
    e.param_id = id;
    e.cookie = cookie;
    // In CLAP, -1 in these fields marks the change as global rather than tied to one note, port,
    // channel or key.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    add (e.header);
}

//==============================================================================
OutputEvents::OutputEvents()
{
    abi.ctx = this;
    abi.try_push = [] (const clap_output_events_t* list, const clap_event_header_t* event) {
        // Events smaller than a header or larger than a slot are refused, and the plug-in sees a
        // failed push. Otherwise the full declared size is copied.
        if (event == nullptr || event->size < sizeof (clap_event_header_t) || event->size > sizeof (EventSlot::bytes))
            return false;
        EventSlot slot {};
        std::memcpy (slot.bytes, event, event->size);
        static_cast<OutputEvents*> (list->ctx)->events.push_back (slot);
        return true;
    };
}

std::vector<clap_event_param_value_t> OutputEvents::paramValues() const
{
    std::vector<clap_event_param_value_t> out;
    // Only core-space events are matched, since type numbers are defined per event space.
    for (const auto& e : events)
        if (e.header().space_id == CLAP_CORE_EVENT_SPACE_ID && e.header().type == CLAP_EVENT_PARAM_VALUE)
            out.push_back (e.as<clap_event_param_value_t>());
    return out;
}

std::size_t OutputEvents::count (uint16_t type) const
{
    return static_cast<std::size_t> (std::count_if (events.begin(), events.end(), [type] (const EventSlot& e) {
        return e.header().space_id == CLAP_CORE_EVENT_SPACE_ID && e.header().type == type;
    }));
}

//==============================================================================
std::unique_ptr<Module> Module::load (const std::string& path, std::string& error)
{
    // Each step depends on the one before. On failure, `error` gets a message and the half-built
    // module is destroyed, which closes the library.
    std::unique_ptr<Module> module (new Module());
    module->modulePath = path;
    module->handle = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->handle == nullptr)
    {
        const char* why = ::dlerror();
        error = why != nullptr ? why : "dlopen failed";
        return nullptr;
    }

    module->entryPoint = static_cast<const clap_plugin_entry_t*> (::dlsym (module->handle, "clap_entry"));
    if (module->entryPoint == nullptr)
    {
        error = "no clap_entry symbol";
        return nullptr;
    }
    if (! clap_version_is_compatible (module->entryPoint->clap_version))
    {
        error = "incompatible plug-in ABI version";
        // Clearing entryPoint keeps the destructor from calling deinit when init never ran or
        // failed.
        module->entryPoint = nullptr;
        return nullptr;
    }
    if (! module->entryPoint->init (path.c_str()))
    {
        error = "clap_entry.init failed";
        module->entryPoint = nullptr;
        return nullptr;
    }
    module->pluginFactory = static_cast<const clap_plugin_factory_t*> (module->entryPoint->get_factory (CLAP_PLUGIN_FACTORY_ID));
    if (module->pluginFactory == nullptr)
    {
        // init succeeded by this point, so entryPoint stays set and the destructor's deinit
        // balances it.
        error = "no plug-in factory";
        return nullptr;
    }
    return module;
}

Module::~Module()
{
    // deinit runs before dlclose, because the entry's code lives in the library being closed.
    if (entryPoint != nullptr)
        entryPoint->deinit();
    if (handle != nullptr)
        ::dlclose (handle);
}

std::vector<const clap_plugin_descriptor_t*> Module::descriptors() const
{
    std::vector<const clap_plugin_descriptor_t*> out;
    // Null descriptors are skipped, so the result can be shorter than the reported count.
    const auto n = pluginFactory->get_plugin_count (pluginFactory);
    for (uint32_t i = 0; i < n; ++i)
        if (const auto* d = pluginFactory->get_plugin_descriptor (pluginFactory, i))
            out.push_back (d);
    return out;
}

//==============================================================================
namespace
{
// These host extension tables are shared by every Plugin, and each callback finds its instance
// through host_data. A rescan is recorded with its flags, a clear is ignored, and a flush request
// is counted and left pending for pump.
const clap_host_params_t kHostParams {
    [] (const clap_host_t* h, clap_param_rescan_flags flags) { static_cast<Plugin*> (h->host_data)->rescans.push_back (flags); },
    [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
    [] (const clap_host_t* h) {
        auto& p = *static_cast<Plugin*> (h->host_data);
        ++p.flushRequests;
        p.flushPending = true;
    },
};

const clap_host_state_t kHostState {
    [] (const clap_host_t* h) { ++static_cast<Plugin*> (h->host_data)->stateDirtyMarks; },
};

// Resize requests are logged and granted only when onResizeRequest is set and agrees. The two
// callbacks that return false always refuse, and closed notices are counted.
const clap_host_gui_t kHostGui {
    [] (const clap_host_t*) {},
    [] (const clap_host_t* h, uint32_t width, uint32_t height) {
        auto& p = *static_cast<Plugin*> (h->host_data);
        p.resizeRequests.emplace_back (width, height);
        return p.onResizeRequest != nullptr && p.onResizeRequest (width, height);
    },
    [] (const clap_host_t*) { return false; },
    [] (const clap_host_t*) { return false; },
    [] (const clap_host_t* h, bool) { ++static_cast<Plugin*> (h->host_data)->guiClosedCalls; },
};

const clap_host_log_t kHostLog {
    [] (const clap_host_t*, clap_log_severity severity, const char* message) {
        // A null message prints as empty.
        std::fprintf (stderr, "[clap-host] plug-in log (%d): %s\n", static_cast<int> (severity), message != nullptr ? message : "");
    },
};
} // namespace

const void* Plugin::getExtension (const clap_host_t* h, const char* id)
{
    // Each extension is offered only when its HostOptions flag is set; otherwise, and for unknown
    // ids, the plug-in gets null. A null id is treated as empty.
    const auto& self = of (h);
    const std::string_view name (id != nullptr ? id : "");
    if (name == CLAP_EXT_PARAMS && self.options.params)
        return &kHostParams;
    if (name == CLAP_EXT_STATE && self.options.state)
        return &kHostState;
    if (name == CLAP_EXT_LOG && self.options.log)
        return &kHostLog;
    if (name == CLAP_EXT_GUI && self.options.gui)
        return &kHostGui;
    if (name == CLAP_EXT_THREAD_CHECK && self.options.threadCheck)
    {
        static const clap_host_thread_check_t check {
            [] (const clap_host_t* clapHost) { return std::this_thread::get_id() == of (clapHost).mainThread; },
            [] (const clap_host_t* clapHost) { return of (clapHost).inProcess; },
        };
        return &check;
    }
    if (name == CLAP_EXT_TIMER_SUPPORT && self.options.timerSupport)
    {
        static const clap_host_timer_support_t timers {
            [] (const clap_host_t* clapHost, uint32_t periodMs, clap_id* timerId) {
                auto& p = of (clapHost);
                if (timerId == nullptr || ! p.acceptRegistration())
                    return false;
                // A period of 0 ms is raised to 1. Ids come from a counter, and the first firing
                // is one period after registration.
                const auto period = std::max<uint32_t> (periodMs, 1);
                *timerId = p.nextTimerId++;
                p.timers.push_back ({ *timerId, period, std::chrono::steady_clock::now() + std::chrono::milliseconds (period) });
                return true;
            },
            [] (const clap_host_t* clapHost, clap_id timerId) {
                auto& t = of (clapHost).timers;
                const auto it = std::find_if (t.begin(), t.end(), [timerId] (const Timer& x) { return x.id == timerId; });
                if (it == t.end())
                    return false;
                t.erase (it);
                return true;
            },
        };
        return &timers;
    }
    if (name == CLAP_EXT_POSIX_FD_SUPPORT && self.options.fdSupport)
    {
        static const clap_host_posix_fd_support_t fdSupport {
            [] (const clap_host_t* clapHost, int fd, clap_posix_fd_flags_t flags) {
                if (! of (clapHost).acceptRegistration())
                    return false;
                auto& f = of (clapHost).fds;
                // Registering a descriptor twice is refused, and modify or unregister fails for a
                // descriptor that is not registered.
                if (std::any_of (f.begin(), f.end(), [fd] (const auto& x) { return x.first == fd; }))
                    return false;
                f.emplace_back (fd, flags);
                return true;
            },
            [] (const clap_host_t* clapHost, int fd, clap_posix_fd_flags_t flags) {
                for (auto& x : of (clapHost).fds)
                    if (x.first == fd)
                    {
                        x.second = flags;
                        return true;
                    }
                return false;
            },
            [] (const clap_host_t* clapHost, int fd) {
                auto& f = of (clapHost).fds;
                const auto it = std::find_if (f.begin(), f.end(), [fd] (const auto& x) { return x.first == fd; });
                if (it == f.end())
                    return false;
                f.erase (it);
                return true;
            },
        };
        return &fdSupport;
    }
    return nullptr;
}

std::unique_ptr<Plugin> Plugin::create (const Module& module, const char* pluginId, const HostOptions& options,
    std::string& error)
{
    std::unique_ptr<Plugin> p (new Plugin());
    p->options = options;
    // The creating thread becomes the main thread for thread checks.
    p->mainThread = std::this_thread::get_id();
    p->host.clap_version = CLAP_VERSION_INIT;
    p->host.host_data = p.get();
    p->host.name = "clap-host";
    p->host.vendor = "BRANNICK";
    p->host.url = "";
    p->host.version = "1.0.0";
    p->host.get_extension = getExtension;
    p->host.request_restart = [] (const clap_host_t* h) { ++of (h).restartRequests; };
    p->host.request_process = [] (const clap_host_t*) {};
    p->host.request_callback = [] (const clap_host_t* h) {
        ++of (h).callbackRequests;
        of (h).callbackPending = true;
    };

    const auto* factory = module.factory();
    p->plugin = factory->create_plugin (factory, &p->host, pluginId);
    if (p->plugin == nullptr)
    {
        error = std::string ("the factory could not create ") + pluginId;
        return nullptr;
    }
    // A failed init is followed by destroy, and clearing plugin leaves the destructor nothing to
    // do.
    if (! p->plugin->init (p->plugin))
    {
        error = "the plug-in's init failed";
        p->plugin->destroy (p->plugin);
        p->plugin = nullptr;
        return nullptr;
    }

    // Plug-in extensions are looked up only after init. A missing one stays null, and pump and the
    // parameter and state calls skip or fail the matching features.
    p->params = p->extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    p->state = p->extension<clap_plugin_state_t> (CLAP_EXT_STATE);
    p->audioPorts = p->extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    p->notePorts = p->extension<clap_plugin_note_ports_t> (CLAP_EXT_NOTE_PORTS);
    p->latency = p->extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
    p->timerSupport = p->extension<clap_plugin_timer_support_t> (CLAP_EXT_TIMER_SUPPORT);
    p->fdSupport = p->extension<clap_plugin_posix_fd_support_t> (CLAP_EXT_POSIX_FD_SUPPORT);
    // From here on, timer and descriptor registrations are accepted. Any made during init were
    // counted as early and refused.
    p->extensionsKnown = true;
    return p;
}

bool Plugin::acceptRegistration()
{
    // As strict hosts do: a timer or descriptor is delivered through the plug-in's
    // own extension, which the host looks up only after init() has returned.
    if (options.refuseRegistrations)
    {
        // refuseRegistrations takes priority, so these refusals are never counted as early.
        ++refusedRegistrations;
        return false;
    }
    if (extensionsKnown)
        return true;
    ++earlyRegistrations;
    return false;
}

Plugin::~Plugin()
{
    if (plugin == nullptr)
        return;
    // Teardown follows the CLAP order: stop processing, deactivate, then destroy.
    if (processing)
        stopProcessing();
    if (active)
        deactivate();
    plugin->destroy (plugin);
}

bool Plugin::activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames)
{
    active = plugin->activate (plugin, sampleRate, minFrames, maxFrames);
    // Every activation restarts steady time at zero.
    steadyTime = 0;
    return active;
}

void Plugin::deactivate()
{
    plugin->deactivate (plugin);
    active = false;
}

bool Plugin::startProcessing()
{
    processing = plugin->start_processing (plugin);
    return processing;
}

void Plugin::stopProcessing()
{
    plugin->stop_processing (plugin);
    processing = false;
}

clap_process_status Plugin::process (uint32_t frames, const InputEvents& in, OutputEvents& out, float* const* channels,
    uint32_t numChannels, const clap_event_transport_t* transport)
{
    clap_audio_buffer_t output {};
    // The plug-in gets no audio inputs and a single output port whose channels are the caller's
    // 32-bit buffers.
    output.data32 = const_cast<float**> (channels);
    output.channel_count = numChannels;

    clap_process_t p {};
    p.steady_time = steadyTime;
    p.frames_count = frames;
    p.transport = transport;
    p.audio_inputs = nullptr;
    p.audio_inputs_count = 0;
    p.audio_outputs = &output;
    p.audio_outputs_count = 1;
    p.in_events = in.list();
    p.out_events = out.list();

    // inProcess is set around the call so that the thread-check extension reports the audio thread
    // while the plug-in runs. steadyTime then advances by the block length: after blocks of 256
    // and 100 frames, the next call sees 356.
    inProcess = true;
    const auto status = plugin->process (plugin, &p);
    inProcess = false;
    steadyTime += frames;
    return status;
}

void Plugin::pump (int waitMs)
{
    using clock = std::chrono::steady_clock;
    // At least one pass always runs, even when waitMs is 0 or negative, and the loop continues
    // until the deadline.
    const auto deadline = clock::now() + std::chrono::milliseconds (std::max (0, waitMs));

    for (;;)
    {
        // exchange clears the flag before the callback runs, so a request made inside
        // on_main_thread is served at the next check.
        if (callbackPending.exchange (false))
            plugin->on_main_thread (plugin);
        // Parameter flushes are served here only while not processing, with an empty input list.
        // What the plug-in emits collects in `flushed`.
        if (! processing && params != nullptr && flushPending.exchange (false))
        {
            InputEvents none;
            params->flush (plugin, none.list(), flushed.list());
        }

        // Wait on the descriptors until the deadline or the next timer.
        auto now = clock::now();
        auto until = deadline;
        for (const auto& t : timers)
            until = std::min (until, t.due);
        // The wait lasts until the earlier of the deadline and the next timer, clamped at zero.
        // Example: a deadline 50 ms away and a timer due in 20 ms give a 20 ms wait.
        const int timeout = static_cast<int> (std::max<int64_t> (
            0, std::chrono::duration_cast<std::chrono::milliseconds> (until - now).count()));

        std::vector<pollfd> polled;
        for (const auto& [fd, flags] : fds)
        {
            short events = 0;
            if ((flags & CLAP_POSIX_FD_READ) != 0)
                events |= POLLIN;
            if ((flags & CLAP_POSIX_FD_WRITE) != 0)
                events |= POLLOUT;
            polled.push_back ({ fd, events, 0 });
        }
        // With descriptors registered, poll does the waiting; otherwise the thread sleeps. poll's
        // return value is not consulted, only each revents.
        if (! polled.empty())
            ::poll (polled.data(), static_cast<nfds_t> (polled.size()), timeout);
        else if (timeout > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (timeout));

        for (const auto& pfd : polled)
        {
            clap_posix_fd_flags_t ready = 0;
            if ((pfd.revents & POLLIN) != 0)
                ready |= CLAP_POSIX_FD_READ;
            if ((pfd.revents & POLLOUT) != 0)
                ready |= CLAP_POSIX_FD_WRITE;
            if ((pfd.revents & (POLLERR | POLLHUP)) != 0)
                ready |= CLAP_POSIX_FD_ERROR;
            // The plug-in may have unregistered it in an earlier callback.
            const bool stillWatched = std::any_of (fds.begin(), fds.end(), [&] (const auto& x) { return x.first == pfd.fd; });
            // A descriptor is dispatched only when something is ready, it is still registered and
            // the plug-in has its descriptor extension. Calls are counted in total and per
            // descriptor.
            if (ready != 0 && stillWatched && fdSupport != nullptr)
            {
                ++fdCalls;
                ++fdCallsOf[pfd.fd];
                fdSupport->on_fd (plugin, pfd.fd, ready);
            }
        }

        now = clock::now();
        // Timers may be unregistered from inside on_timer: iterate over ids.
        std::vector<clap_id> dueIds;
        for (auto& t : timers)
            if (t.due <= now)
            {
                dueIds.push_back (t.id);
                // Each due timer is rescheduled one period after now, not after its old due time,
                // so a late pass fires it once rather than repeatedly to catch up.
                t.due = now + std::chrono::milliseconds (t.periodMs);
            }
        // Each id is checked again before its on_timer call, because an earlier callback may have
        // removed it.
        for (const auto id : dueIds)
            if (timerSupport != nullptr
                && std::any_of (timers.begin(), timers.end(), [id] (const Timer& t) { return t.id == id; }))
            {
                ++timerCalls;
                timerSupport->on_timer (plugin, id);
            }

        // Callbacks requested from descriptor or timer handlers are served in the same pass.
        if (callbackPending.exchange (false))
            plugin->on_main_thread (plugin);
        if (clock::now() >= deadline)
            break;
    }
}

bool Plugin::pumpUntil (const std::function<bool()>& done, int maxMs)
{
    // done is tested before every 2 ms pump. The result is true as soon as done holds, and false
    // once maxMs has passed without it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (maxMs);
    while (! done())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        pump (2);
    }
    return true;
}

//==============================================================================
std::vector<clap_param_info_t> Plugin::paramInfos() const
{
    // Parameters whose get_info fails are left out, and with no params extension the list is
    // empty.
    std::vector<clap_param_info_t> out;
    if (params == nullptr)
        return out;
    const auto n = params->count (plugin);
    for (uint32_t i = 0; i < n; ++i)
    {
        clap_param_info_t info {};
        if (params->get_info (plugin, i, &info))
            out.push_back (info);
    }
    return out;
}

std::optional<clap_param_info_t> Plugin::findParam (std::string_view name) const
{
    // Matches the name case-insensitively and returns the first match in index order. The full
    // list is fetched again on each call.
    for (const auto& info : paramInfos())
        if (equalsIgnoringCase (info.name, name))
            return info;
    return std::nullopt;
}

std::optional<double> Plugin::value (clap_id id) const
{
    double v = 0.0;
    if (params == nullptr || ! params->get_value (plugin, id, &v))
        return std::nullopt;
    return v;
}

std::optional<std::string> Plugin::valueText (clap_id id, double v) const
{
    // The text buffer is zero-filled and CLAP_NAME_SIZE bytes long. A failed conversion gives no
    // value.
    char text[CLAP_NAME_SIZE] {};
    if (params == nullptr || ! params->value_to_text (plugin, id, v, text, sizeof (text)))
        return std::nullopt;
    return std::string (text);
}

std::optional<double> Plugin::textValue (clap_id id, const std::string& text) const
{
    double v = 0.0;
    if (params == nullptr || ! params->text_to_value (plugin, id, text.c_str(), &v))
        return std::nullopt;
    return v;
}

void Plugin::flush (const InputEvents& in, OutputEvents& out)
{
    // params must be non-null here; applyDefaults checks this before calling.
    params->flush (plugin, in.list(), out.list());
}

void Plugin::applyDefaults()
{
    InputEvents in;
    // Queues every parameter's default at time 0 and flushes them, discarding anything the plug-in
    // emits. Without a params extension, nothing is sent.
    for (const auto& info : paramInfos())
        in.paramValue (0, info.id, info.default_value, info.cookie);
    OutputEvents ignored;
    if (params != nullptr)
        flush (in, ignored);
}

//==============================================================================
namespace
{
// Sink and Source hold the bytes and the most that one stream call may move, which makes the
// plug-in loop over short writes and reads.
struct Sink
{
    std::vector<uint8_t> bytes;
    std::size_t chunk;
};

struct Source
{
    const std::vector<uint8_t>* bytes;
    std::size_t position;
    std::size_t chunk;
};
} // namespace

std::optional<std::vector<uint8_t>> Plugin::saveState (std::size_t chunk)
{
    // A chunk of 0 is raised to 1. Each write accepts at most chunk bytes and reports how many:
    // with chunk 4, a 10-byte write returns 4 and the plug-in must write the rest.
    Sink sink { {}, std::max<std::size_t> (chunk, 1) };
    clap_ostream_t stream {};
    stream.ctx = &sink;
    stream.write = [] (const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
        auto& out = *static_cast<Sink*> (s->ctx);
        const auto n = std::min<uint64_t> (size, out.chunk);
        const auto* b = static_cast<const uint8_t*> (buffer);
        out.bytes.insert (out.bytes.end(), b, b + n);
        return static_cast<int64_t> (n);
    };
    if (state == nullptr || ! state->save (plugin, &stream))
        return std::nullopt;
    return sink.bytes;
}

bool Plugin::loadState (const std::vector<uint8_t>& bytes, std::size_t chunk)
{
    Source source { &bytes, 0, std::max<std::size_t> (chunk, 1) };
    clap_istream_t stream {};
    stream.ctx = &source;
    stream.read = [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
        auto& in = *static_cast<Source*> (s->ctx);
        // A read returns at most chunk bytes, and 0 at the end. Example: 10 bytes with chunk 4
        // come back as 4, 4, 2, then 0.
        const auto left = in.bytes->size() - in.position;
        const auto n = static_cast<std::size_t> (std::min<uint64_t> ({ size, left, in.chunk }));
        if (n > 0)
            std::memcpy (buffer, in.bytes->data() + in.position, n);
        in.position += n;
        return static_cast<int64_t> (n);
    };
    return state != nullptr && state->load (plugin, &stream);
}

//==============================================================================
std::vector<std::vector<float>> render (Plugin& plugin, int64_t totalFrames, const std::vector<MidiEvent>& events,
    const RenderOptions& options)
{
    // A blockSize of 0 is treated as 1. out holds every channel for the whole length, while
    // buffers hold one block per channel for process to fill.
    const uint32_t block = std::max<uint32_t> (options.blockSize, 1);
    std::vector<std::vector<float>> out (options.channels, std::vector<float> (static_cast<std::size_t> (totalFrames)));
    std::vector<std::vector<float>> buffers (options.channels, std::vector<float> (block));
    std::vector<float*> pointers;
    for (auto& b : buffers)
        pointers.push_back (b.data());

    InputEvents in;
    OutputEvents scratch;
    // Output events go to the caller's list when one is given and accumulate across all blocks.
    // Otherwise they land in a local list.
    OutputEvents& collected = options.output != nullptr ? *options.output : scratch;
    std::size_t next = 0;
    for (int64_t start = 0; start < totalFrames; start += block)
    {
        const auto n = static_cast<uint32_t> (std::min<int64_t> (block, totalFrames - start));
        in.clear();
        // events must be sorted by frame, since `next` only moves forward. Events earlier than the
        // block start are clamped to offset 0. Example: with block 256, an event at frame 300 goes
        // into the block starting at 256, at offset 44.
        while (next < events.size() && events[next].frame < start + n)
        {
            const auto& e = events[next++];
            const auto offset = static_cast<uint32_t> (std::max<int64_t> (0, e.frame - start));
            in.midi (offset, e.bytes[0], e.bytes[1], e.bytes[2]);
        }
        // beforeBlock sees the block start and can add events after the MIDI is queued.
        if (options.beforeBlock)
            options.beforeBlock (start, in);

        plugin.process (n, in, collected, pointers.data(), options.channels, options.transport);
        for (uint32_t ch = 0; ch < options.channels; ++ch)
            std::copy_n (buffers[ch].begin(), n, out[ch].begin() + start);
        // A zero-wait pump after every block serves main-thread callbacks, flushes, descriptors
        // and timers between blocks.
        plugin.pump (0);
    }
    return out;
}

std::vector<MidiEvent> demoPhrase (double seconds, double sampleRate)
{
    // Two bars of sixteenths at 120 BPM; 0 is a rest.
    static constexpr int kNotes[32] { 36, 36, 48, 0, 36, 43, 46, 48, 36, 0, 51, 48, 46, 43, 41, 43,
        34, 34, 46, 0, 34, 41, 44, 46, 39, 0, 51, 50, 48, 46, 43, 39 };
    // A sixteenth note at 120 BPM lasts 0.125 s, and the pattern repeats every 32 steps.
    const double step = 60.0 / 120.0 / 4.0;
    std::vector<MidiEvent> events;
    for (int i = 0;; ++i)
    {
        const double onTime = i * step;
        // Only steps whose whole sixteenth fits are played. With seconds = 1, steps 0 to 7 are
        // kept, and step 3 is a rest, which gives 7 notes.
        if (onTime + step > seconds)
            break;
        const int note = kNotes[i % 32];
        if (note == 0)
            continue;
        // Even steps are accented. Each note lasts three quarters of a step: at 48000 Hz, step 1
        // starts at frame 6000 and ends at frame 10500. On/off pairs therefore come out in frame
        // order, as render needs.
        const auto velocity = static_cast<uint8_t> (i % 2 == 0 ? 110 : 80);
        const auto on = static_cast<int64_t> (std::llround (onTime * sampleRate));
        const auto off = static_cast<int64_t> (std::llround ((onTime + 0.75 * step) * sampleRate));
        events.push_back ({ on, { 0x90, static_cast<uint8_t> (note), velocity } });
        events.push_back ({ off, { 0x80, static_cast<uint8_t> (note), 0 } });
    }
    return events;
}
} // namespace chost
