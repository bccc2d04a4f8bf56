#include "PluginInstance.h"

#include "ParameterRelay.h"
#include "ParameterTable.h"
#include "ParameterText.h"
#include "PluginFactory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>
#include <limits>

namespace clp
{
namespace
{
constexpr clap_id kOutputPortId = 1;
constexpr clap_id kNotePortId = 32;
constexpr int kMidiBufferBytes = 64 * 1024;

// Set while the host's own change is being applied on this thread, so that the
// change is not sent back to the host as if the plug-in had made it.
// Initial-exec: the module is dlopened, and a dynamic thread-local would be
// allocated on the first use in each host thread, the audio threads included.
[[gnu::tls_model ("initial-exec")]] thread_local bool applyingHostChange = false;

// Adds a message unless the buffer reserved at activation is full: a flood of
// events in one block is cut short rather than growing the buffer on the audio thread.
void addMidi (juce::MidiBuffer& buffer, const juce::uint8* bytes, int length, int offset) noexcept
{
    constexpr int headerBytes = static_cast<int> (sizeof (juce::int32) + sizeof (juce::uint16));
    if (buffer.data.size() + headerBytes + length > kMidiBufferBytes)
        return;
    buffer.addEvent (bytes, length, offset);
}

class HostChangeScope
{
public:
    HostChangeScope() noexcept : previous (applyingHostChange) { applyingHostChange = true; }
    ~HostChangeScope() { applyingHostChange = previous; }
    HostChangeScope (const HostChangeScope&) = delete;
    HostChangeScope& operator= (const HostChangeScope&) = delete;

private:
    bool previous;
};

// Copies a text into a fixed host buffer, NUL-terminated, never splitting a
// UTF-8 sequence.
void copyText (const juce::String& text, char* out, std::size_t capacity)
{
    if (capacity == 0)
        return;
    out[0] = '\0';
    text.copyToUTF8 (out, capacity);
}

juce::uint8 velocityByte (double velocity) noexcept
{
    // A note-on with velocity 0 would be a note-off in MIDI.
    const double v = std::isfinite (velocity) ? velocity : 1.0;
    return static_cast<juce::uint8> (juce::jlimit (1, 127, static_cast<int> (std::lround (v * 127.0))));
}

juce::uint8 channelOf (int16_t channel) noexcept
{
    return static_cast<juce::uint8> (channel >= 0 && channel < 16 ? channel : 0);
}

//==============================================================================
// The function tables the host calls through.
bool pluginInit (const clap_plugin_t* p) { return PluginInstance::from (p).init(); }
void pluginDestroy (const clap_plugin_t* p) { delete &PluginInstance::from (p); }
bool pluginActivate (const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames)
{
    return PluginInstance::from (p).activate (rate, minFrames, maxFrames);
}
void pluginDeactivate (const clap_plugin_t* p) { PluginInstance::from (p).deactivate(); }
bool pluginStartProcessing (const clap_plugin_t* p) { return PluginInstance::from (p).startProcessing(); }
void pluginStopProcessing (const clap_plugin_t* p) { PluginInstance::from (p).stopProcessing(); }
void pluginReset (const clap_plugin_t* p) { PluginInstance::from (p).reset(); }
clap_process_status pluginProcess (const clap_plugin_t* p, const clap_process_t* process)
{
    return process != nullptr ? PluginInstance::from (p).process (*process) : CLAP_PROCESS_ERROR;
}
const void* pluginGetExtension (const clap_plugin_t* p, const char* id)
{
    return id != nullptr ? PluginInstance::from (p).getExtension (id) : nullptr;
}
void pluginOnMainThread (const clap_plugin_t* p) { PluginInstance::from (p).onMainThread(); }

uint32_t audioPortsCount (const clap_plugin_t* p, bool isInput) { return PluginInstance::from (p).audioPortCount (isInput); }
bool audioPortsGet (const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info)
{
    return info != nullptr && PluginInstance::from (p).audioPortInfo (index, isInput, *info);
}
const clap_plugin_audio_ports_t kAudioPorts { audioPortsCount, audioPortsGet };

uint32_t notePortsCount (const clap_plugin_t* p, bool isInput) { return PluginInstance::from (p).notePortCount (isInput); }
bool notePortsGet (const clap_plugin_t* p, uint32_t index, bool isInput, clap_note_port_info_t* info)
{
    return info != nullptr && PluginInstance::from (p).notePortInfo (index, isInput, *info);
}
const clap_plugin_note_ports_t kNotePorts { notePortsCount, notePortsGet };

uint32_t paramsCount (const clap_plugin_t* p) { return PluginInstance::from (p).paramCount(); }
bool paramsGetInfo (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
{
    return info != nullptr && PluginInstance::from (p).paramInfo (index, *info);
}
bool paramsGetValue (const clap_plugin_t* p, clap_id id, double* value)
{
    return value != nullptr && PluginInstance::from (p).paramValue (id, *value);
}
bool paramsValueToText (const clap_plugin_t* p, clap_id id, double value, char* text, uint32_t capacity)
{
    return text != nullptr && PluginInstance::from (p).paramValueToText (id, value, text, capacity);
}
bool paramsTextToValue (const clap_plugin_t* p, clap_id id, const char* text, double* value)
{
    return text != nullptr && value != nullptr && PluginInstance::from (p).paramTextToValue (id, text, *value);
}
void paramsFlush (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
{
    PluginInstance::from (p).paramsFlush (in, out);
}
const clap_plugin_params_t kParams { paramsCount, paramsGetInfo, paramsGetValue, paramsValueToText, paramsTextToValue, paramsFlush };

bool stateSave (const clap_plugin_t* p, const clap_ostream_t* stream)
{
    return stream != nullptr && stream->write != nullptr && PluginInstance::from (p).saveState (*stream);
}
bool stateLoad (const clap_plugin_t* p, const clap_istream_t* stream)
{
    return stream != nullptr && stream->read != nullptr && PluginInstance::from (p).loadState (*stream);
}
const clap_plugin_state_t kState { stateSave, stateLoad };

uint32_t latencyGet (const clap_plugin_t* p) { return PluginInstance::from (p).latency(); }
const clap_plugin_latency_t kLatency { latencyGet };

void timerOnTimer (const clap_plugin_t* p, clap_id timerId) { PluginInstance::from (p).onTimer (timerId); }
const clap_plugin_timer_support_t kTimerSupport { timerOnTimer };

void fdOnFd (const clap_plugin_t* p, int fd, clap_posix_fd_flags_t flags) { PluginInstance::from (p).onFd (fd, flags); }
const clap_plugin_posix_fd_support_t kFdSupport { fdOnFd };

bool guiIsApiSupported (const clap_plugin_t*, const char* api, bool isFloating)
{
    return PluginGui::isApiSupported (api, isFloating);
}
bool guiGetPreferredApi (const clap_plugin_t*, const char** api, bool* isFloating)
{
    if (api == nullptr || isFloating == nullptr)
        return false;
    *api = CLAP_WINDOW_API_X11;
    *isFloating = false;
    return true;
}
bool guiCreate (const clap_plugin_t* p, const char* api, bool isFloating) { return PluginInstance::from (p).guiCreate (api, isFloating); }
void guiDestroy (const clap_plugin_t* p) { PluginInstance::from (p).guiDestroy(); }
// The framework takes the scale from the desktop's own setting.
bool guiSetScale (const clap_plugin_t*, double) { return false; }
bool guiGetSize (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
{
    auto* gui = PluginInstance::from (p).editorWindow();
    return gui != nullptr && width != nullptr && height != nullptr && gui->getSize (*width, *height);
}
bool guiCanResize (const clap_plugin_t* p)
{
    auto* gui = PluginInstance::from (p).editorWindow();
    return gui != nullptr && gui->canResize();
}
bool guiGetResizeHints (const clap_plugin_t* p, clap_gui_resize_hints_t* hints)
{
    auto* gui = PluginInstance::from (p).editorWindow();
    return gui != nullptr && hints != nullptr && gui->getResizeHints (*hints);
}
bool guiAdjustSize (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
{
    auto* gui = PluginInstance::from (p).editorWindow();
    return gui != nullptr && width != nullptr && height != nullptr && gui->adjustSize (*width, *height);
}
bool guiSetSize (const clap_plugin_t* p, uint32_t width, uint32_t height)
{
    auto* gui = PluginInstance::from (p).editorWindow();
    return gui != nullptr && gui->setSize (width, height);
}
bool guiSetParent (const clap_plugin_t* p, const clap_window_t* window)
{
    auto* gui = PluginInstance::from (p).editorWindow();
    return gui != nullptr && window != nullptr && gui->setParent (*window);
}
// Embedded only: there is no floating window to keep above another.
bool guiSetTransient (const clap_plugin_t*, const clap_window_t*) { return false; }
void guiSuggestTitle (const clap_plugin_t*, const char*) {}
bool guiShow (const clap_plugin_t* p)
{
    auto* gui = PluginInstance::from (p).editorWindow();
    return gui != nullptr && gui->show();
}
bool guiHide (const clap_plugin_t* p)
{
    auto* gui = PluginInstance::from (p).editorWindow();
    return gui != nullptr && gui->hide();
}
const clap_plugin_gui_t kGui { guiIsApiSupported, guiGetPreferredApi, guiCreate, guiDestroy, guiSetScale,
    guiGetSize, guiCanResize, guiGetResizeHints, guiAdjustSize, guiSetSize,
    guiSetParent, guiSetTransient, guiSuggestTitle, guiShow, guiHide };

template <typename Extension>
const Extension* hostExtension (const clap_host_t* host, const char* id)
{
    if (host == nullptr || host->get_extension == nullptr)
        return nullptr;
    return static_cast<const Extension*> (host->get_extension (host, id));
}
} // namespace

//==============================================================================
PluginInstance::PluginInstance (const clap_host_t* hostIn, const clap_plugin_descriptor_t* descriptor)
    : host (hostIn)
{
    clapPlugin.desc = descriptor;
    clapPlugin.plugin_data = this;
    clapPlugin.init = pluginInit;
    clapPlugin.destroy = pluginDestroy;
    clapPlugin.activate = pluginActivate;
    clapPlugin.deactivate = pluginDeactivate;
    clapPlugin.start_processing = pluginStartProcessing;
    clapPlugin.stop_processing = pluginStopProcessing;
    clapPlugin.reset = pluginReset;
    clapPlugin.process = pluginProcess;
    clapPlugin.get_extension = pluginGetExtension;
    clapPlugin.on_main_thread = pluginOnMainThread;
}

PluginInstance::~PluginInstance()
{
    // Main thread. The editor (a host may destroy without closing it) and then
    // the processor go first, while the framework still runs.
    gui.reset();
    if (processor != nullptr)
    {
        processor->removeListener (this);
        processor->setPlayHead (nullptr);
        processor.reset();
    }
    if (attached)
        MessageLoop::detach (loopClient);
}

bool PluginInstance::init()
{
    if (processor != nullptr)
        return true;

    hostParams = hostExtension<clap_host_params_t> (host, CLAP_EXT_PARAMS);
    hostState = hostExtension<clap_host_state_t> (host, CLAP_EXT_STATE);
    hostGui = hostExtension<clap_host_gui_t> (host, CLAP_EXT_GUI);
    loopClient.host = host;
    loopClient.fdSupport = hostExtension<clap_host_posix_fd_support_t> (host, CLAP_EXT_POSIX_FD_SUPPORT);
    loopClient.timerSupport = hostExtension<clap_host_timer_support_t> (host, CLAP_EXT_TIMER_SUPPORT);

    // The framework starts now, but the host is asked to watch its descriptors
    // (or run its timer) only from the first main-thread callback or activation:
    // some hosts refuse registrations made before they have seen our extensions.
    MessageLoop::attach (loopClient);
    attached = true;
    if (host->request_callback != nullptr)
        host->request_callback (host);

    processor.reset (createPluginFilter());
    if (processor == nullptr)
        return false;
    processor->enableAllBuses();
    numOutputChannels = processor->getTotalNumOutputChannels();

    const auto& list = processor->getParameters();
    params.reserve (static_cast<std::size_t> (list.size()));
    for (int i = 0; i < list.size(); ++i)
    {
        auto* parameter = list.getUnchecked (i);
        const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter);
        // A parameter without a string ID has only its position to go by.
        const auto id = withId != nullptr ? params::hostId (withId->paramID.toStdString())
                                          : static_cast<clap_id> (i);
        // Switches and choices face the host as whole numbers 0 .. entries - 1.
        const int steps = parameter->isDiscrete() && parameter->getNumSteps() >= 2 ? parameter->getNumSteps() - 1 : 0;
        params.push_back ({ parameter, id, steps });
        indexById.emplace_back (id, i);
    }
    std::sort (indexById.begin(), indexById.end());
    for (std::size_t i = 1; i < indexById.size(); ++i)
        if (indexById[i].first == indexById[i - 1].first || indexById[i].first == CLAP_INVALID_ID)
        {
            std::fprintf (stderr, "[PluginInstance] BUG: parameter id %u is not unique\n", indexById[i].first);
            return false;
        }

    midi.ensureSize (kMidiBufferBytes);
    pieceMidi.ensureSize (kMidiBufferBytes);
    processor->setPlayHead (&playHead);
    processor->addListener (this);

    // While no host drives the message loop (none offers timers or descriptor
    // watching, or every registration was refused) the framework's timers never
    // fire here: the relay then goes through the host's callback.
    relay = parameterRelayOf (*processor);
    relayByCallback = relay != nullptr && host->request_callback != nullptr;

    // The starting preset was loaded before the host could listen: it is told
    // to read the values again from the callback asked for above (nothing is
    // asked of the host inside init()).
    pendingRescan.fetch_or (CLAP_PARAM_RESCAN_VALUES);
    return true;
}

bool PluginInstance::activate (double sampleRate, std::uint32_t, std::uint32_t maxFrames)
{
    if (processor == nullptr || ! std::isfinite (sampleRate) || sampleRate <= 0.0 || maxFrames < 1)
        return false;

    MessageLoop::engage (loopClient);
    preparedFrames = static_cast<int> (std::min (maxFrames, kMaxPreparedFrames));
    processor->setRateAndBufferSizeDetails (sampleRate, preparedFrames);
    processor->prepareToPlay (sampleRate, preparedFrames);
    scratch.setSize (std::max (1, numOutputChannels), preparedFrames);
    active = true;
    return true;
}

void PluginInstance::deactivate()
{
    // The processor keeps everything it was prepared with.
    active = false;
    processing = false;
    if (toHost.size() > 0)
        requestFlushIfIdle();
}

bool PluginInstance::startProcessing()
{
    if (! active)
        return false;
    processing = true;
    return true;
}

void PluginInstance::stopProcessing()
{
    processing = false;
    // A change queued while the last block ran waits for a block that may never
    // come: the main thread asks for a flush instead (request_flush is not for
    // the audio thread). The fence pairs with the one after a push.
    std::atomic_thread_fence (std::memory_order_seq_cst);
    if (toHost.size() > 0 && host->request_callback != nullptr)
        host->request_callback (host);
}

void PluginInstance::reset()
{
    if (processor != nullptr && active)
        processor->reset();
}

//==============================================================================
int PluginInstance::indexOf (clap_id id) const noexcept
{
    const auto it = std::lower_bound (indexById.begin(), indexById.end(), std::make_pair (id, std::numeric_limits<int>::min()));
    return it != indexById.end() && it->first == id ? it->second : -1;
}

int PluginInstance::indexFor (const clap_event_param_value_t& event) const noexcept
{
    // The cookie is the address of our own record for the parameter; anything
    // else (null, or a host that mixes cookies up) falls back to the id.
    if (event.cookie != nullptr && ! params.empty())
    {
        const auto* record = static_cast<const Param*> (event.cookie);
        if (record >= params.data() && record < params.data() + params.size() && record->id == event.param_id)
            return static_cast<int> (record - params.data());
    }
    return indexOf (event.param_id);
}

float PluginInstance::normalisedOf (const Param& param, double value) noexcept
{
    if (! std::isfinite (value))
        return param.parameter->getValue();
    if (param.steps == 0)
        return static_cast<float> (juce::jlimit (0.0, 1.0, value));
    // A stepped value is a whole number, read the way hosts are told to: truncated
    // (a hair below a whole number, from a host's own arithmetic, still counts as it).
    const double step = std::floor (juce::jlimit (0.0, static_cast<double> (param.steps), value) + 1.0e-6);
    return static_cast<float> (std::min (step, static_cast<double> (param.steps)) / param.steps);
}

double PluginInstance::hostValueOf (const Param& param, float normalised) noexcept
{
    const double v = juce::jlimit (0.0, 1.0, static_cast<double> (normalised));
    return param.steps == 0 ? v : std::round (v * param.steps);
}

void PluginInstance::applyHostValue (int index, double value) noexcept
{
    if (index < 0 || ! std::isfinite (value))
        return;
    const auto& param = params[static_cast<std::size_t> (index)];
    auto* parameter = param.parameter;
    const auto v = normalisedOf (param, value);
    if (parameter->getValue() == v)
        return;

    const HostChangeScope fromHost;
    parameter->setValue (v);
    parameter->sendValueChangedMessageToListeners (v);
}

void PluginInstance::takeEvents (const clap_input_events_t* in, std::uint32_t frames, juce::MidiBuffer* notes) noexcept
{
    if (in == nullptr || in->size == nullptr || in->get == nullptr)
        return;

    const auto count = in->size (in);
    const auto lastFrame = static_cast<int> (frames > 0 ? frames - 1 : 0);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const auto* header = in->get (in, i);
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID)
            continue;
        const int offset = std::min (static_cast<int> (std::min<std::uint32_t> (header->time, frames)), lastFrame);

        switch (header->type)
        {
            case CLAP_EVENT_PARAM_VALUE:
            {
                if (header->size < sizeof (clap_event_param_value_t))
                    break;
                const auto& e = *reinterpret_cast<const clap_event_param_value_t*> (header);
                applyHostValue (indexFor (e), e.value);
                break;
            }

            case CLAP_EVENT_NOTE_ON:
            case CLAP_EVENT_NOTE_OFF:
            case CLAP_EVENT_NOTE_CHOKE:
            {
                if (notes == nullptr || header->size < sizeof (clap_event_note_t))
                    break;
                const auto& e = *reinterpret_cast<const clap_event_note_t*> (header);
                if (e.port_index > 0)
                    break;
                const auto ch = channelOf (e.channel);
                if (header->type == CLAP_EVENT_NOTE_ON)
                {
                    if (e.key < 0 || e.key > 127)
                        break;
                    const juce::uint8 bytes[] { static_cast<juce::uint8> (0x90 | ch), static_cast<juce::uint8> (e.key),
                        velocityByte (e.velocity) };
                    addMidi (*notes, bytes, 3, offset);
                }
                else if (e.key >= 0 && e.key <= 127)
                {
                    const juce::uint8 bytes[] { static_cast<juce::uint8> (0x80 | ch), static_cast<juce::uint8> (e.key), 0 };
                    addMidi (*notes, bytes, 3, offset);
                }
                else
                {
                    // A wildcard key ends every note.
                    const juce::uint8 bytes[] { static_cast<juce::uint8> (0xb0 | ch), 123, 0 };
                    addMidi (*notes, bytes, 3, offset);
                }
                break;
            }

            case CLAP_EVENT_MIDI:
            {
                if (notes == nullptr || header->size < sizeof (clap_event_midi_t))
                    break;
                const auto& e = *reinterpret_cast<const clap_event_midi_t*> (header);
                // Channel messages only: no running status, no system messages.
                if (e.port_index != 0 || e.data[0] < 0x80 || e.data[0] >= 0xf0)
                    break;
                const int length = juce::MidiMessage::getMessageLengthFromFirstByte (e.data[0]);
                // Data bytes are 7 bits: a stray high bit must not stretch a bend or a note.
                const juce::uint8 bytes[] { e.data[0], static_cast<juce::uint8> (e.data[1] & 0x7f),
                    static_cast<juce::uint8> (e.data[2] & 0x7f) };
                addMidi (*notes, bytes, length, offset);
                break;
            }

            default:
                break;
        }
    }
}

void PluginInstance::drainTo (const clap_output_events_t* out) noexcept
{
    ParamRecord record;
    while (toHost.pop (record))
    {
        if (out == nullptr || out->try_push == nullptr || record.index >= params.size())
            continue;
        const auto& param = params[record.index];
        if (record.kind == ParamRecord::Kind::value)
        {
            clap_event_param_value_t e {};
            e.header = { sizeof (e), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            e.param_id = param.id;
            e.cookie = const_cast<Param*> (&param);
            e.note_id = -1;
            e.port_index = -1;
            e.channel = -1;
            e.key = -1;
            e.value = hostValueOf (param, static_cast<float> (record.value));
            out->try_push (out, &e.header);
        }
        else
        {
            clap_event_param_gesture_t e {};
            const auto type = record.kind == ParamRecord::Kind::gestureBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                             : CLAP_EVENT_PARAM_GESTURE_END;
            e.header = { sizeof (e), 0, CLAP_CORE_EVENT_SPACE_ID, static_cast<uint16_t> (type), 0 };
            e.param_id = param.id;
            out->try_push (out, &e.header);
        }
    }
}

clap_process_status PluginInstance::process (const clap_process_t& p)
{
    if (processor == nullptr || ! active)
        return CLAP_PROCESS_ERROR;

    playHead.update (p.transport);
    takeEvents (p.in_events, p.frames_count, &midi);
    render (p);
    // Once per batch of values the block left for the relay, while the relay's
    // own timer cannot run (request_callback is thread-safe and allocates
    // nothing of ours).
    if (relayByCallback && ! MessageLoop::isDriven() && relay->claimDelivery())
        host->request_callback (host);
    // Events of a call without frames wait for the next block rather than being
    // lost (a lost note-off would leave a note hanging).
    if (p.frames_count > 0)
        midi.clear();
    drainTo (p.out_events);
    return CLAP_PROCESS_CONTINUE;
}

void PluginInstance::render (const clap_process_t& p) noexcept
{
    const int frames = static_cast<int> (p.frames_count);
    clap_audio_buffer_t* out = p.audio_outputs_count > 0 ? p.audio_outputs : nullptr;
    if (out != nullptr && out->data32 == nullptr)
        out = nullptr;
    if (out != nullptr)
        out->constant_mask = 0;
    if (frames <= 0)
        return;

    if (processor->isSuspended())
    {
        if (out != nullptr)
            for (std::uint32_t ch = 0; ch < out->channel_count; ++ch)
                std::fill_n (out->data32[ch], frames, 0.0f);
        return;
    }

    // The host's channels are the processor's: render in place.
    if (out != nullptr && static_cast<int> (out->channel_count) == numOutputChannels)
    {
        hostView.setDataToReferTo (out->data32, numOutputChannels, frames);
        processor->processBlock (hostView, midi);
        return;
    }

    // Otherwise through the scratch buffer, in pieces it can hold, copying what
    // the host has room for and silencing any channel the processor lacks.
    for (int start = 0; start < frames; start += preparedFrames)
    {
        const int n = std::min (preparedFrames, frames - start);
        pieceMidi.clear();
        pieceMidi.addEvents (midi, start, n, -start);
        scratch.setSize (scratch.getNumChannels(), n, false, false, true);
        processor->processBlock (scratch, pieceMidi);

        if (out == nullptr)
            continue;
        for (std::uint32_t ch = 0; ch < out->channel_count; ++ch)
        {
            float* dest = out->data32[ch] + start;
            if (static_cast<int> (ch) < scratch.getNumChannels())
                std::copy_n (scratch.getReadPointer (static_cast<int> (ch)), n, dest);
            else
                std::fill_n (dest, n, 0.0f);
        }
    }
}

const void* PluginInstance::getExtension (const char* id) const
{
    const std::string_view name (id);
    if (name == CLAP_EXT_AUDIO_PORTS)
        return &kAudioPorts;
    if (name == CLAP_EXT_NOTE_PORTS)
        return &kNotePorts;
    if (name == CLAP_EXT_PARAMS)
        return &kParams;
    if (name == CLAP_EXT_STATE)
        return &kState;
    if (name == CLAP_EXT_LATENCY)
        return &kLatency;
    if (name == CLAP_EXT_TIMER_SUPPORT)
        return &kTimerSupport;
    if (name == CLAP_EXT_POSIX_FD_SUPPORT)
        return &kFdSupport;
    if (name == CLAP_EXT_GUI)
        return &kGui;
    return nullptr;
}

void PluginInstance::onMainThread()
{
    if (attached)
        MessageLoop::engage (loopClient);
    if (relayByCallback && ! MessageLoop::isDriven())
        relay->applyPending();
    deliverPending();
}

void PluginInstance::deliverPending()
{
    if (const auto flags = pendingRescan.exchange (0); flags != 0 && hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, flags);
    if (pendingDirty.exchange (false) && hostState != nullptr && hostState->mark_dirty != nullptr)
        hostState->mark_dirty (host);
    if (toHost.size() > 0)
        requestFlushIfIdle();
}

//==============================================================================
std::uint32_t PluginInstance::audioPortCount (bool isInput) const { return isInput ? 0 : 1; }

bool PluginInstance::audioPortInfo (std::uint32_t index, bool isInput, clap_audio_port_info_t& info) const
{
    if (isInput || index != 0)
        return false;
    info = {};
    info.id = kOutputPortId;
    std::snprintf (info.name, sizeof (info.name), "%s", "Output");
    info.flags = CLAP_AUDIO_PORT_IS_MAIN;
    info.channel_count = 2;
    info.port_type = CLAP_PORT_STEREO;
    info.in_place_pair = CLAP_INVALID_ID;
    return true;
}

std::uint32_t PluginInstance::notePortCount (bool isInput) const { return isInput ? 1 : 0; }

bool PluginInstance::notePortInfo (std::uint32_t index, bool isInput, clap_note_port_info_t& info) const
{
    if (! isInput || index != 0)
        return false;
    info = {};
    info.id = kNotePortId;
    info.supported_dialects = CLAP_NOTE_DIALECT_MIDI | CLAP_NOTE_DIALECT_CLAP;
    info.preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
    std::snprintf (info.name, sizeof (info.name), "%s", "MIDI In");
    return true;
}

//==============================================================================
std::uint32_t PluginInstance::paramCount() const { return static_cast<std::uint32_t> (params.size()); }

bool PluginInstance::paramInfo (std::uint32_t index, clap_param_info_t& info) const
{
    if (index >= params.size())
        return false;
    const auto& param = params[index];
    info = {};
    info.id = param.id;
    info.flags = param.parameter->isAutomatable() ? CLAP_PARAM_IS_AUTOMATABLE : 0;
    if (param.steps > 0)
        info.flags |= CLAP_PARAM_IS_STEPPED;
    // A choice's steps are its named entries: hosts may offer them as a list.
    if (dynamic_cast<const juce::AudioParameterChoice*> (param.parameter) != nullptr)
        info.flags |= CLAP_PARAM_IS_ENUM;
    info.cookie = const_cast<Param*> (&param);
    copyText (param.parameter->getName (CLAP_NAME_SIZE - 1), info.name, sizeof (info.name));
    info.min_value = 0.0;
    info.max_value = param.steps > 0 ? static_cast<double> (param.steps) : 1.0;
    info.default_value = hostValueOf (param, param.parameter->getDefaultValue());
    return true;
}

bool PluginInstance::paramValue (clap_id id, double& value) const
{
    const int index = indexOf (id);
    if (index < 0)
        return false;
    const auto& param = params[static_cast<std::size_t> (index)];
    value = hostValueOf (param, param.parameter->getValue());
    return true;
}

bool PluginInstance::paramValueToText (clap_id id, double value, char* text, std::uint32_t capacity) const
{
    const int index = indexOf (id);
    if (index < 0 || capacity == 0 || ! std::isfinite (value))
        return false;
    const auto& param = params[static_cast<std::size_t> (index)];
    copyText (param.parameter->getText (normalisedOf (param, value), static_cast<int> (capacity - 1)), text, capacity);
    return true;
}

bool PluginInstance::paramTextToValue (clap_id id, const char* text, double& value) const
{
    const int index = indexOf (id);
    if (index < 0)
        return false;
    // Bounded before anything reads it: the host's text need not end soon.
    const auto length = ::strnlen (text, params::kMaxTypedTextBytes + 1);
    const auto& param = params[static_cast<std::size_t> (index)];
    const auto normalised = params::normalisedValueForTypedText (*param.parameter, text, length);
    if (! normalised.has_value())
        return false;
    value = hostValueOf (param, *normalised);
    return true;
}

void PluginInstance::paramsFlush (const clap_input_events_t* in, const clap_output_events_t* out)
{
    takeEvents (in, 0, nullptr);
    drainTo (out);
}

//==============================================================================
bool PluginInstance::saveState (const clap_ostream_t& stream)
{
    if (processor == nullptr)
        return false;
    // A main-thread call after init(): the host knows our extensions by now.
    MessageLoop::engage (loopClient);
    juce::MemoryBlock block;
    processor->getStateInformation (block);

    const auto* data = static_cast<const char*> (block.getData());
    std::uint64_t remaining = block.getSize();
    while (remaining > 0)
    {
        // A stream may take less than offered; a stream that takes nothing or
        // fails ends the save.
        const auto written = stream.write (&stream, data, remaining);
        if (written <= 0 || static_cast<std::uint64_t> (written) > remaining)
            return false;
        data += written;
        remaining -= static_cast<std::uint64_t> (written);
    }
    return true;
}

bool PluginInstance::loadState (const clap_istream_t& stream)
{
    if (processor == nullptr)
        return false;
    MessageLoop::engage (loopClient);

    // Grown geometrically: appending chunk by chunk to a block of exact size
    // copies the whole block each time, quadratic in the size of a large state.
    std::vector<char> block;
    char chunk[4096];
    for (;;)
    {
        const auto got = stream.read (&stream, chunk, sizeof (chunk));
        if (got == 0)
            break;
        if (got < 0 || static_cast<std::uint64_t> (got) > sizeof (chunk)
            || block.size() + static_cast<std::uint64_t> (got) > kMaxStateBytes)
            return false;
        block.insert (block.end(), chunk, chunk + got);
    }

    // The restored values reach the host through the rescan that follows the
    // program change, not as events.
    const HostChangeScope fromHost;
    return restorePluginState (*processor, block.data(), static_cast<int> (block.size()));
}

std::uint32_t PluginInstance::latency() const
{
    return processor != nullptr ? static_cast<std::uint32_t> (std::max (0, processor->getLatencySamples())) : 0;
}

bool PluginInstance::guiCreate (const char* api, bool isFloating)
{
    if (processor == nullptr || gui != nullptr || ! PluginGui::isApiSupported (api, isFloating))
        return false;
    // The window's events and repaints need the loop running from now on.
    MessageLoop::engage (loopClient);
    gui = std::make_unique<PluginGui> (*processor, host, hostGui);
    if (! gui->valid())
    {
        gui.reset();
        return false;
    }
    return true;
}

void PluginInstance::guiDestroy() { gui.reset(); }

void PluginInstance::onTimer (clap_id timerId) { MessageLoop::onTimer (loopClient, timerId); }
void PluginInstance::onFd (int fd, clap_posix_fd_flags_t flags) { MessageLoop::onFd (loopClient, fd, flags); }

//==============================================================================
void PluginInstance::queueFromPlugin (ParamRecord::Kind kind, int parameterIndex, float value)
{
    if (applyingHostChange || parameterIndex < 0 || static_cast<std::size_t> (parameterIndex) >= params.size())
        return;
    // The queue has one writer, the message thread, where every change made
    // inside the plug-in (relay, editor) happens.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;
    if (! toHost.push ({ kind, static_cast<std::uint32_t> (parameterIndex), static_cast<double> (value) }))
        return;
    // Either this sees processing stopped, or stopProcessing() sees the record.
    std::atomic_thread_fence (std::memory_order_seq_cst);
    requestFlushIfIdle();
}

void PluginInstance::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue)
{
    queueFromPlugin (ParamRecord::Kind::value, parameterIndex, newValue);
}

void PluginInstance::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    queueFromPlugin (ParamRecord::Kind::gestureBegin, parameterIndex, 0.0f);
}

void PluginInstance::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
{
    queueFromPlugin (ParamRecord::Kind::gestureEnd, parameterIndex, 0.0f);
}

void PluginInstance::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    std::uint32_t flags = 0;
    if (details.programChanged)
        flags |= CLAP_PARAM_RESCAN_VALUES;
    if (details.parameterInfoChanged)
        flags |= CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT;
    if (flags != 0)
        requestRescan (flags);

    if (details.nonParameterStateChanged)
    {
        pendingDirty = true;
        deliverOnMainThread();
    }
}

void PluginInstance::requestRescan (std::uint32_t flags)
{
    pendingRescan.fetch_or (flags);
    deliverOnMainThread();
}

void PluginInstance::deliverOnMainThread()
{
    // The host takes rescans and dirty marks on its main thread only.
    if (juce::MessageManager::existsAndIsCurrentThread())
        deliverPending();
    else if (host->request_callback != nullptr)
        host->request_callback (host);
}

void PluginInstance::requestFlushIfIdle()
{
    if (! processing && hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (host);
}
} // namespace clp
