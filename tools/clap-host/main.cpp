// clap-host: loads any plug-in module, lists what it offers, and renders a MIDI
// file or the built-in phrase through it to a WAV file.

#include "ClapHost.h"
#include "HostWindow.h"

#include <BinaryData.h>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
// Prints the command summary to standard error and returns 2, the exit status that every argument
// error in this tool passes back through `main`.
int usage()
{
    std::fprintf (stderr,
        "usage:\n"
        "  clap-host info PLUGIN.clap\n"
        "  clap-host render PLUGIN.clap OUT.wav [--midi FILE.mid] [--seconds S] [--tail S]\n"
        "                   [--rate HZ] [--block FRAMES] [--preset BANK/NAME] [--set NAME=TEXT]...\n"
        "                   [--preset-file FILE.xml] [--plugin-id ID]\n"
        "  clap-host presets\n"
        "  clap-host gui PLUGIN.clap OUT.png [--seconds S] [--size WxH] [--plugin-id ID]\n"
        "Without --midi, render plays the built-in phrase for --seconds (default 8).\n"
        "--preset loads a Tarnwell factory preset (as listed by \"presets\") before the settings;\n"
        "--preset-file loads a Tarnwell preset file instead.\n"
        "gui opens the plug-in's editor in a window of its own on the X display (DISPLAY),\n"
        "runs it for --seconds (default 1), writes a PNG of the window and prints its size.\n");
    return 2;
}

// Names the note dialects whose bits are set, in a fixed order and separated by spaces. For
// example, the bits of `CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI` give "clap midi", and no
// bits give an empty string.
std::string dialects (uint32_t bits)
{
    std::string s;
    // Only these four dialects are named; any other bit in `bits` leaves no trace in the result.
    const std::pair<uint32_t, const char*> names[] { { CLAP_NOTE_DIALECT_CLAP, "clap" },
        { CLAP_NOTE_DIALECT_MIDI, "midi" },
        { CLAP_NOTE_DIALECT_MIDI_MPE, "midi-mpe" },
        { CLAP_NOTE_DIALECT_MIDI2, "midi2" } };
    for (const auto& [bit, name] : names)
        if ((bits & bit) != 0)
        {
            if (! s.empty())
                s.push_back (' ');
            s.append (name);
        }
    return s;
}

// The factory presets compiled into Tarnwell, "<Bank>/<name>" -> file text.
std::vector<std::pair<std::string, std::string>> factoryPresets()
{
    // The archive is read in place from the compiled-in data; the `false` asks JUCE not to take
    // its own copy.
    juce::MemoryInputStream stream (BinaryData::FactoryPresets_zip,
        static_cast<std::size_t> (BinaryData::FactoryPresets_zipSize), false);
    juce::ZipFile zip (stream);
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        // The entry name keeps any folder inside the archive, so an entry "Bass/Deep.xml" becomes
        // the key "Bass/Deep" below.
        const auto name = zip.getEntry (i)->filename;
        if (! name.endsWithIgnoreCase (".xml"))
            continue;
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        if (in == nullptr)
            continue;
        // `dropLastCharacters (4)` removes exactly the ".xml" that the check above matched,
        // whatever its case.
        out.emplace_back (name.dropLastCharacters (4).toStdString(), in->readEntireStreamAsString().toStdString());
    }
    return out;
}

int listPresets()
{
    // Lists the names in archive order, one per line; these are the names `--preset` accepts.
    for (const auto& [name, text] : factoryPresets())
        std::printf ("%s\n", name.c_str());
    return 0;
}

// A preset file as the plug-in's state block, loaded as a host restores a
// session. A preset written in the bipolar envelope law has its filter envelope
// amount converted to the instance's default law, as the plug-in's own preset
// loading does; the instance's global parameters are not in the file and keep
// their defaults.
std::optional<std::vector<uint8_t>> presetStateOf (const std::string& text)
{
    // `parseXML` gives null for text that is not well-formed XML, and the caller reports that as a
    // missing preset.
    auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
    if (xml == nullptr)
        return std::nullopt;
    // An absent "vxEnvLaw" attribute reads as 0, so only a file that sets it to a non-zero value
    // is treated as bipolar.
    const bool bipolar = xml->getIntAttribute ("vxEnvLaw") != 0;
    // The marker is removed whether or not it was set, so the state handed to the plug-in never
    // carries it.
    xml->removeAttribute ("vxEnvLaw");
    // Maps the stored value v to 2v - 1, held within 0..1. For example, 0.75 becomes 0.5, 0.5
    // becomes 0, and 0.25 gives -0.5, which is clamped to 0.
    for (auto* child : xml->getChildIterator())
        if (bipolar && child->getStringAttribute ("id") == "filtEnvAmt")
            child->setAttribute ("value", juce::jlimit (0.0, 1.0, 2.0 * child->getDoubleAttribute ("value") - 1.0));
    const auto document = xml->toString().toStdString();
    // The block is an 8-byte header, then the XML text, then a terminating zero byte.
    constexpr uint32_t magic = 0x21324356; // the framework's binary XML block
    // The length counts the terminating zero that is pushed at the end. A 100-character document
    // gives a length of 101 and 109 bytes in all.
    const auto length = static_cast<uint32_t> (document.size() + 1);
    std::vector<uint8_t> bytes;
    // Each header word is written low byte first, one byte per shift of 8 bits.
    for (const uint32_t word : { magic, length })
        for (int b = 0; b < 4; ++b)
            bytes.push_back (static_cast<uint8_t> (word >> (8 * b)));
    bytes.insert (bytes.end(), document.begin(), document.end());
    bytes.push_back (0);
    return bytes;
}

// Scans the factory archive for an exact, case-sensitive match and returns the state of the first
// one. A name not found, or a file that does not parse, gives `nullopt`.
std::optional<std::vector<uint8_t>> presetState (const std::string& bankAndName)
{
    for (const auto& [name, text] : factoryPresets())
        if (name == bankAndName)
            return presetStateOf (text);
    return std::nullopt;
}

// A preset file of at most 1 MB (a Tarnwell preset is about 4 kB).
std::optional<std::vector<uint8_t>> presetFileState (const std::string& path)
{
    // A relative path is taken from the current directory; an absolute path stands as given.
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str())));
    // 1 << 20 is 1,048,576 bytes. A larger file, or one that is not there, gives `nullopt` without
    // being read.
    constexpr juce::int64 kLargestPreset = 1 << 20;
    if (! file.existsAsFile() || file.getSize() > kLargestPreset)
        return std::nullopt;
    return presetStateOf (file.loadFileAsString().toStdString());
}

// Prints the module's ABI version and, for each plug-in it offers, the descriptor, ports, latency
// and parameters. It stops with status 1 at the first instance it cannot create, so plug-ins
// listed after that one are not shown.
int info (const std::string& path)
{
    std::string error;
    const auto module = chost::Module::load (path, error);
    if (module == nullptr)
    {
        std::fprintf (stderr, "[clap-host] cannot load %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    const auto& v = module->entry().clap_version;
    std::printf ("module: %s (ABI %u.%u.%u)\n", path.c_str(), v.major, v.minor, v.revision);

    for (const auto* d : module->descriptors())
    {
        std::printf ("plug-in: %s\n  name: %s\n  vendor: %s\n  version: %s\n  description: %s\n", d->id, d->name,
            d->vendor, d->version, d->description);
        std::printf ("  url: \"%s\"  manual: \"%s\"  support: \"%s\"\n  features:", d->url, d->manual_url, d->support_url);
        // `features` is a null-terminated array; a null array prints no features at all.
        for (auto* f = d->features; f != nullptr && *f != nullptr; ++f)
            std::printf (" %s", *f);
        std::printf ("\n");

        const auto plugin = chost::Plugin::create (*module, d->id, {}, error);
        if (plugin == nullptr)
        {
            std::fprintf (stderr, "[clap-host] cannot create %s: %s\n", d->id, error.c_str());
            return 1;
        }

        // Port sections are printed only when the plug-in offers the extension. Inputs are listed
        // first, then outputs.
        if (const auto* ports = plugin->audioPorts)
            for (const bool input : { true, false })
            {
                const auto n = ports->count (plugin->raw(), input);
                std::printf ("audio %s: %u\n", input ? "inputs" : "outputs", n);
                for (uint32_t i = 0; i < n; ++i)
                {
                    clap_audio_port_info_t p {};
                    if (ports->get (plugin->raw(), i, input, &p))
                        std::printf ("  [id %u] \"%s\" %u channels, %s%s\n", p.id, p.name, p.channel_count,
                            p.port_type != nullptr ? p.port_type : "(no type)",
                            (p.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0 ? ", main" : "");
                }
            }

        if (const auto* ports = plugin->notePorts)
            for (const bool input : { true, false })
            {
                const auto n = ports->count (plugin->raw(), input);
                std::printf ("note %s: %u\n", input ? "inputs" : "outputs", n);
                for (uint32_t i = 0; i < n; ++i)
                {
                    clap_note_port_info_t p {};
                    if (ports->get (plugin->raw(), i, input, &p))
                        std::printf ("  [id %u] \"%s\" dialects: %s (preferred %s)\n", p.id, p.name,
                            dialects (p.supported_dialects).c_str(), dialects (p.preferred_dialect).c_str());
                }
            }

        // The latency is asked of an active instance, so the plug-in is activated briefly at 48000
        // Hz and then deactivated. If activation fails, no latency line is printed.
        if (plugin->latency != nullptr && plugin->activate (48000.0, 1, 512))
        {
            std::printf ("latency: %u samples\n", plugin->latency->get (plugin->raw()));
            plugin->deactivate();
        }

        const auto infos = plugin->paramInfos();
        std::printf ("parameters: %zu\n", infos.size());
        std::printf ("  %-10s  %-22s  %-8s  %s\n", "id", "name", "default", "default as text");
        for (const auto& p : infos)
        {
            // Shows the plug-in's own text for the default value, or "?" when it gives none.
            const auto text = plugin->valueText (p.id, p.default_value);
            std::printf ("  %-10u  %-22s  %-8.4f  %s\n", p.id, p.name, p.default_value, text ? text->c_str() : "?");
        }
    }
    return 0;
}

// The channel messages of every track, in time order, at frames of the given rate.
bool readMidiFile (const std::string& path, double rate, std::vector<chost::MidiEvent>& events, double& lengthSeconds)
{
    // Appends to `events` without clearing it. `lengthSeconds` becomes the latest timestamp of any
    // message in any track, meta events included.
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    juce::FileInputStream stream (file);
    juce::MidiFile midi;
    if (! stream.openedOk() || ! midi.readFrom (stream))
        return false;
    // After this call, timestamps are in seconds, so multiplying by `rate` gives frames.
    midi.convertTimestampTicksToSeconds();

    lengthSeconds = 0.0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack (t))
        {
            const auto& m = holder->message;
            lengthSeconds = std::max (lengthSeconds, m.getTimeStamp());
            const auto* raw = m.getRawData();
            // Keeps only channel messages, whose status byte is in 0x80..0xEF. Data bytes, system
            // exclusive and meta events are skipped.
            if (m.getRawDataSize() < 1 || raw[0] < 0x80 || raw[0] >= 0xf0)
                continue;
            // Timestamps are rounded to the nearest frame. For example, 1.5 s at 48000 Hz lands on
            // frame 72000.
            chost::MidiEvent e { static_cast<int64_t> (std::llround (m.getTimeStamp() * rate)), { raw[0], 0, 0 } };
            // Copies at most two data bytes. A two-byte message such as a program change leaves
            // the third byte at 0.
            for (int i = 1; i < std::min (3, m.getRawDataSize()); ++i)
                e.bytes[i] = raw[i];
            events.push_back (e);
        }
    // The stable sort keeps messages on the same frame in the order read, tracks in file order, so
    // a note-off before a note-on on the same frame stays first.
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.frame < b.frame; });
    return true;
}

// Writes a 24-bit WAV with one channel per inner vector. The frame count is taken from the first
// channel.
bool writeWav (const std::string& path, const std::vector<std::vector<float>>& channels, double rate)
{
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    file.getParentDirectory().createDirectory();
    // An existing file is deleted first because JUCE's output stream would otherwise write after
    // its old contents.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, static_cast<unsigned int> (channels.size()), 24, {}, 0));
    if (writer == nullptr)
        return false;
    // The stream is released only once the writer exists. If creation fails, `stream` still owns
    // the stream and closes it.
    stream.release(); // the writer owns it now

    std::vector<const float*> pointers;
    for (const auto& c : channels)
        pointers.push_back (c.data());
    const auto frames = channels.empty() ? 0 : static_cast<int> (channels.front().size());
    return writer->writeFromFloatArrays (pointers.data(), static_cast<int> (pointers.size()), frames);
}

// Renders the MIDI file or the built-in phrase through one instance and writes the result to a WAV
// file. Any unknown option, option missing its value, or value out of range ends in `usage()` with
// status 2; load and plug-in failures give status 1.
int render (int argc, char** argv)
{
    if (argc < 4)
        return usage();
    const std::string path = argv[2];
    const std::string outPath = argv[3];
    std::string midiPath, pluginId, preset, presetFile;
    double seconds = 8.0, tail = 2.0, rate = 48000.0;
    uint32_t block = 512;
    std::vector<std::pair<std::string, std::string>> settings;

    for (int i = 4; i < argc; ++i)
    {
        const std::string a = argv[i];
        // An option in the last position has no value, so it falls to the final `else` and ends in
        // `usage()`.
        const bool hasValue = i + 1 < argc;
        if (a == "--midi" && hasValue)
            midiPath = argv[++i];
        else if (a == "--seconds" && hasValue)
            seconds = std::atof (argv[++i]);
        else if (a == "--tail" && hasValue)
            tail = std::atof (argv[++i]);
        else if (a == "--rate" && hasValue)
            rate = std::atof (argv[++i]);
        else if (a == "--block" && hasValue)
            block = static_cast<uint32_t> (std::atoi (argv[++i]));
        else if (a == "--preset" && hasValue)
            preset = argv[++i];
        else if (a == "--preset-file" && hasValue)
            presetFile = argv[++i];
        else if (a == "--plugin-id" && hasValue)
            pluginId = argv[++i];
        else if (a == "--set" && hasValue)
        {
            const std::string s = argv[++i];
            const auto eq = s.find ('=');
            if (eq == std::string::npos)
                return usage();
            settings.emplace_back (s.substr (0, eq), s.substr (eq + 1));
        }
        else
            return usage();
    }
    // `! (rate > 0.0)` also rejects NaN, and a non-numeric `--rate` reads as 0 through `atof`.
    if (! (rate > 0.0) || block < 1 || seconds < 0.0 || tail < 0.0)
        return usage();

    std::string error;
    const auto module = chost::Module::load (path, error);
    if (module == nullptr)
    {
        std::fprintf (stderr, "[clap-host] cannot load %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    const auto descriptors = module->descriptors();
    if (descriptors.empty())
    {
        std::fprintf (stderr, "[clap-host] %s offers no plug-in\n", path.c_str());
        return 1;
    }
    // With no `--plugin-id`, the module's first plug-in is used.
    if (pluginId.empty())
        pluginId = descriptors.front()->id;
    const auto plugin = chost::Plugin::create (*module, pluginId.c_str(), {}, error);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "[clap-host] cannot create %s: %s\n", pluginId.c_str(), error.c_str());
        return 1;
    }

    // `--preset-file` wins when both options are given. `preset` is then reused as the name shown
    // in messages.
    if (! preset.empty() || ! presetFile.empty())
    {
        const auto state = presetFile.empty() ? presetState (preset) : presetFileState (presetFile);
        if (! presetFile.empty())
            preset = presetFile;
        if (! state)
        {
            std::fprintf (stderr, "[clap-host] no %s \"%s\" (see: clap-host presets)\n",
                presetFile.empty() ? "factory preset" : "readable preset file", preset.c_str());
            return 1;
        }
        if (! plugin->loadState (*state))
        {
            std::fprintf (stderr, "[clap-host] the plug-in refused the preset \"%s\"\n", preset.c_str());
            return 1;
        }
    }

    // Settings go in through a flush before activation, as a host restores a session.
    chost::InputEvents changes;
    // Every `--set` must name a parameter and give text the plug-in can turn into a value; the
    // first one that fails ends the run with status 1.
    for (const auto& [name, text] : settings)
    {
        const auto param = plugin->findParam (name);
        const auto value = param ? plugin->textValue (param->id, text) : std::nullopt;
        if (! value)
        {
            std::fprintf (stderr, "[clap-host] no parameter \"%s\" taking \"%s\"\n", name.c_str(), text.c_str());
            return 1;
        }
        // Every change is placed at time 0 and carries the parameter's cookie, in command-line
        // order.
        changes.paramValue (0, param->id, *value, param->cookie);
    }
    // The changes reach the plug-in only when it offers the params extension.
    if (changes.size() > 0 && plugin->params != nullptr)
    {
        chost::OutputEvents ignored;
        plugin->flush (changes, ignored);
    }

    std::vector<chost::MidiEvent> events;
    // With `--midi`, the length becomes the file's last timestamp and `--seconds` is not used.
    double length = seconds;
    if (! midiPath.empty())
    {
        if (! readMidiFile (midiPath, rate, events, length))
        {
            std::fprintf (stderr, "[clap-host] cannot read MIDI file %s\n", midiPath.c_str());
            return 1;
        }
    }
    else
        events = chost::demoPhrase (seconds, rate);

    if (! plugin->activate (rate, 1, block) || ! plugin->startProcessing())
    {
        std::fprintf (stderr, "[clap-host] the plug-in refused to start at %g Hz, %u frames\n", rate, block);
        return 1;
    }
    // The total length is rounded up to whole frames. For example, 8 s plus a 2 s tail at 48000 Hz
    // gives 480000 frames.
    const auto frames = static_cast<int64_t> (std::ceil ((length + tail) * rate));
    chost::RenderOptions options;
    options.blockSize = block;
    const auto audio = chost::render (*plugin, frames, events, options);
    // Processing is stopped and the instance deactivated before the file is written, in the
    // reverse order of starting.
    plugin->stopProcessing();
    plugin->deactivate();

    float peak = 0.0f;
    for (const auto& c : audio)
        for (const float x : c)
            peak = std::max (peak, std::abs (x));

    if (! writeWav (outPath, audio, rate))
    {
        std::fprintf (stderr, "[clap-host] cannot write %s\n", outPath.c_str());
        return 1;
    }
    const auto written = juce::File::getCurrentWorkingDirectory().getChildFile (outPath).getFullPathName();
    // The peak is printed in dB, so a peak of 0.5 prints as -6.0 dBFS; complete silence prints
    // -999.0.
    std::printf ("wrote %s: %.2f s, %zu channels, %g Hz, 24-bit, peak %.1f dBFS\n", written.toRawUTF8(),
        static_cast<double> (frames) / rate, audio.size(), rate,
        peak > 0.0f ? 20.0 * std::log10 (peak) : -999.0);
    return 0;
}
} // namespace

// Opens the editor as a Linux host does: a top-level window of the host, the
// editor embedded into it through the GUI extension, the host's main thread
// serving the plug-in's timers and descriptors.
int gui (int argc, char** argv)
{
    // Opens the editor, runs it for the given time, writes the window's pixels as a PNG, and
    // prints both the editor's size and the window's size.
    if (argc < 4)
        return usage();
    const std::string path = argv[2];
    const std::string outPath = argv[3];
    double seconds = 1.0;
    uint32_t width = 0, height = 0;
    std::string pluginId;
    for (int i = 4; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof (argv[++i]);
        else if (a == "--size" && i + 1 < argc)
        {
            unsigned w = 0, h = 0;
            // Both sides of `--size` must be from 1 to 16384. Without the option, `width` and
            // `height` stay 0, and the editor keeps the plug-in's own size.
            if (std::sscanf (argv[++i], "%ux%u", &w, &h) != 2 || w == 0 || h == 0 || w > 16384 || h > 16384)
                return usage();
            width = w;
            height = h;
        }
        else if (a == "--plugin-id" && i + 1 < argc)
            pluginId = argv[++i];
        else
            return usage();
    }
    // `isfinite` rejects NaN and infinity, which the range check alone would let through for NaN.
    if (! std::isfinite (seconds) || seconds < 0.0 || seconds > 3600.0)
        return usage();

    std::string error;
    const auto module = chost::Module::load (path, error);
    if (module == nullptr)
    {
        std::fprintf (stderr, "[clap-host] cannot load %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    const auto descriptors = module->descriptors();
    if (descriptors.empty())
    {
        std::fprintf (stderr, "[clap-host] %s offers no plug-in\n", path.c_str());
        return 1;
    }
    const auto plugin = chost::Plugin::create (*module, pluginId.empty() ? descriptors.front()->id : pluginId.c_str(), {}, error);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "[clap-host] %s\n", error.c_str());
        return 1;
    }

    chost::Picture picture;
    uint32_t editorW = 0, editorH = 0;
    {
        const auto editor = chost::EmbeddedEditor::open (*plugin, width, height, error);
        if (editor == nullptr)
        {
            std::fprintf (stderr, "[clap-host] %s\n", error.c_str());
            return 1;
        }
        // The time is given in whole milliseconds; 1.5 s becomes 1500.
        editor->run (*plugin, static_cast<int> (seconds * 1000.0));
        // The result is not checked, so a failed size query leaves the printed editor size as 0 x
        // 0.
        editor->editorSize (editorW, editorH);
        if (! editor->window().capture (picture))
        {
            std::fprintf (stderr, "[clap-host] could not read the window's pixels\n");
            return 1;
        }
    }

    // Each pixel takes three bytes from `picture.rgb`, row by row, matching the order in which
    // `capture` fills it.
    juce::Image image (juce::Image::RGB, picture.width, picture.height, false);
    {
        // `BitmapData` is scoped to this block so the pixel writes are finished before the image
        // is encoded.
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        const auto* p = picture.rgb.data();
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x, p += 3)
                data.setPixelColour (x, y, juce::Colour (p[0], p[1], p[2]));
    }
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (outPath);
    // The old file is deleted first because `FileOutputStream` would otherwise write after its
    // contents.
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::fprintf (stderr, "[clap-host] cannot write %s\n", outPath.c_str());
        return 1;
    }
    std::printf ("editor %u x %u, window %d x %d, written to %s\n", editorW, editorH, picture.width, picture.height,
        out.getFullPathName().toRawUTF8());
    return 0;
}

// Dispatches on the first argument. "info" ignores any arguments after the path, while "presets"
// must stand alone; anything else prints the usage.
int main (int argc, char** argv)
{
    if (argc >= 3 && std::string (argv[1]) == "info")
        return info (argv[2]);
    if (argc == 2 && std::string (argv[1]) == "presets")
        return listPresets();
    if (argc >= 2 && std::string (argv[1]) == "render")
        return render (argc, argv);
    if (argc >= 2 && std::string (argv[1]) == "gui")
        return gui (argc, argv);
    return usage();
}
