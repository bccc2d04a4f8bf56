// A strict host's checks of a CLAP module, driven by seeded random sequences.
//
// Loads the module with dlopen through our host library and, for each sequence:
// activates at a common rate with a maximum block size from 1 to 8192 frames,
// then processes blocks of random sizes with random parameter events (inside,
// at and outside the range, NaN and infinities, unknown ids, mismatched cookies),
// notes and MIDI (keys out of range, note-offs without note-ons, wildcards,
// controllers 120 and 123, bend, pressure), odd transports and flushes on the
// main thread. Every sample must be finite and bounded, every value read back
// within its range, and the plug-in must still sound after the sequence.
//
// Then one instance activated at every common rate with every maximum block
// size from 1 to 8192 frames, sounding a note each time; many instances at
// once, destroyed in a random order, the loop still serving the others; state
// reproducibility (random values set through process, saved, loaded into a
// fresh instance: every value and the saved bytes equal); and damaged state
// blocks (truncated, bit-flipped, random, deeply nested, many attributes,
// 16 MiB): each is refused or accepted without a crash, a refused load changes
// nothing, and an accepted one leaves values in range and the sound finite.
//
// usage: tarnwell-validator MODULE.clap [--seed N] [--sequences N] [--states N]
//                           [--damaged N] [--instances N] [--only SEQUENCE]
// Exit status 0 when every check held. A failure names its seed and sequence;
// "--seed S --only K" replays one sequence.

#include "ClapHost.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* kPluginId = "com.brannick.tarnwell";
// Louder than this is not a sound the instrument makes on purpose (+60 dBFS):
// at random settings the effects may stack three EQ bands of +18 dB, a transient
// gain of 6 and the delay's regeneration on a full-scale voice.
constexpr float kMaxSample = 1024.0f;
constexpr double kRates[] { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
constexpr uint32_t kMaxBlocks[] { 1, 2, 3, 7, 16, 32, 64, 100, 128, 256, 441, 512, 1000, 1024, 2048, 4096, 8192 };

struct Options
{
    std::string module;
    uint64_t seed = 1;
    int sequences = 20;
    int states = 10;
    int damaged = 200;
    int instances = 16;
    int only = -1;
};

using Rng = std::mt19937_64;

struct Failures
{
    int count = 0;
    int checks = 0;

    void check (bool ok, const std::string& where, const std::string& what)
    {
        ++checks;
        if (ok)
            return;
        ++count;
        if (count <= 50)
            std::fprintf (stderr, "[Validator] FAIL %s: %s\n", where.c_str(), what.c_str());
    }
};

double uniform (Rng& rng, double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (rng); }
int pick (Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); }
bool chance (Rng& rng, double p) { return uniform (rng, 0.0, 1.0) < p; }

template <typename T, std::size_t N>
T pickFrom (Rng& rng, const T (&values)[N])
{
    return values[static_cast<std::size_t> (pick (rng, 0, static_cast<int> (N) - 1))];
}

// A value for a parameter: mostly inside its range, some at and beyond its
// ends, some not numbers at all.
double randomValue (Rng& rng, const clap_param_info_t& info)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double span = info.max_value - info.min_value;
    switch (pick (rng, 0, 19))
    {
        case 0: return info.min_value;
        case 1: return info.max_value;
        case 2: return info.min_value - uniform (rng, 0.0, 10.0) * span;
        case 3: return info.max_value + uniform (rng, 0.0, 10.0) * span;
        case 4: return nan;
        case 5: return chance (rng, 0.5) ? inf : -inf;
        case 6: return chance (rng, 0.5) ? 1e300 : -1e300;
        default: break;
    }
    const double v = uniform (rng, info.min_value, info.max_value);
    return (info.flags & CLAP_PARAM_IS_STEPPED) != 0 && chance (rng, 0.7) ? std::round (v) : v;
}

class Validator
{
public:
    Validator (const Options& o, chost::Module& m) : options (o), module (m) {}

    int run()
    {
        const auto started = std::chrono::steady_clock::now();
        for (int k = 0; k < options.sequences; ++k)
            if (options.only < 0 || options.only == k)
                sequence (k);
        if (options.only < 0)
        {
            activationSweep();
            manyInstances();
            for (int k = 0; k < options.states; ++k)
                stateReproduction (k);
            damagedStates();
        }
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        std::printf ("[Validator] seed %" PRIu64 ": %d sequences, %d activations swept, %d state round trips, "
                     "%d damaged blocks (%d accepted), %" PRId64 " frames processed, %.1f s\n",
            options.seed, options.sequences, options.only < 0 ? static_cast<int> (std::size (kRates) * std::size (kMaxBlocks)) : 0,
            options.states, damagedTried, damagedAccepted, framesProcessed, seconds);
        std::printf ("%d passed, %d failed\n", failures.checks - failures.count, failures.count);
        return failures.count == 0 ? 0 : 1;
    }

private:
    std::unique_ptr<chost::Plugin> create()
    {
        std::string error;
        auto plugin = chost::Plugin::create (module, kPluginId, {}, error);
        failures.check (plugin != nullptr, "create", error);
        if (plugin != nullptr)
        {
            failures.check (plugin->earlyRegistrations == 0, "create", "registered a timer or descriptor inside init()");
            plugin->pump (0);
        }
        return plugin;
    }

    // Every value the plug-in reports lies within its parameter's range, and
    // stepped values are whole numbers.
    void checkValues (chost::Plugin& plugin, const std::string& where)
    {
        for (const auto& info : infos)
        {
            const auto v = plugin.value (info.id);
            if (! v.has_value())
            {
                failures.check (false, where, std::string ("no value for ") + info.name);
                continue;
            }
            const bool inRange = std::isfinite (*v) && *v >= info.min_value && *v <= info.max_value;
            const bool stepOk = (info.flags & CLAP_PARAM_IS_STEPPED) == 0 || *v == std::trunc (*v);
            if (! inRange || ! stepOk)
                failures.check (false, where, std::string (info.name) + " reads " + std::to_string (*v));
        }
    }

    // Processes one block into the scratch channels and checks every sample.
    bool processBlock (chost::Plugin& plugin, uint32_t frames, const chost::InputEvents& in,
        const clap_event_transport_t* transport, const std::string& where)
    {
        for (auto& channel : channels)
            std::fill_n (channel.begin(), frames, 12345.0f); // anything left unwritten shows
        chost::OutputEvents out;
        const auto status = plugin.process (frames, in, out, pointers.data(), 2, transport);
        framesProcessed += frames;
        failures.check (status != CLAP_PROCESS_ERROR, where, "process reported an error");
        for (const auto& channel : channels)
            for (uint32_t i = 0; i < frames; ++i)
                if (! std::isfinite (channel[i]) || std::fabs (channel[i]) > kMaxSample)
                {
                    failures.check (false, where,
                        "sample " + std::to_string (i) + " of a " + std::to_string (frames)
                            + "-frame block is " + std::to_string (channel[i]));
                    return false;
                }
        // The plug-in's own events carry values within range.
        for (const auto& e : out.paramValues())
        {
            const auto it = std::find_if (infos.begin(), infos.end(), [&] (const auto& i) { return i.id == e.param_id; });
            const bool ok = it != infos.end() && std::isfinite (e.value) && e.value >= it->min_value && e.value <= it->max_value;
            failures.check (ok, where, "output value event out of range");
        }
        return true;
    }

    void addRandomEvent (Rng& rng, chost::InputEvents& in, uint32_t frames, const chost::Plugin& plugin)
    {
        // Hosts keep event times inside the block; a few here do not.
        const auto time = chance (rng, 0.02) ? static_cast<uint32_t> (frames + pick (rng, 0, 1000))
                                             : static_cast<uint32_t> (pick (rng, 0, static_cast<int> (frames) - 1));
        const int kind = pick (rng, 0, 99);
        if (kind < 35)
        {
            const auto& info = infos[static_cast<std::size_t> (pick (rng, 0, static_cast<int> (infos.size()) - 1))];
            void* cookie = info.cookie;
            if (chance (rng, 0.2))
                cookie = nullptr;
            else if (chance (rng, 0.05))
                cookie = infos[static_cast<std::size_t> (pick (rng, 0, static_cast<int> (infos.size()) - 1))].cookie;
            const clap_id id = chance (rng, 0.03) ? static_cast<clap_id> (rng()) : info.id;
            in.paramValue (time, id, randomValue (rng, info), cookie);
        }
        else if (kind < 60)
        {
            const int key = chance (rng, 0.1) ? pick (rng, -2, 300) : pick (rng, 24, 96);
            const int channel = chance (rng, 0.1) ? pick (rng, -1, 20) : 0;
            double velocity = uniform (rng, 0.0, 1.0);
            if (chance (rng, 0.05))
                velocity = chance (rng, 0.5) ? std::numeric_limits<double>::quiet_NaN() : uniform (rng, -5.0, 5.0);
            if (chance (rng, 0.55))
                in.noteOn (time, key, velocity, channel, pick (rng, -1, 1000));
            else
                in.noteOff (time, chance (rng, 0.05) ? -1 : key, velocity, channel, -1);
        }
        else if (kind < 85)
        {
            const uint8_t status = static_cast<uint8_t> (pickFrom (rng, { 0x80, 0x90, 0xa0, 0xb0, 0xc0, 0xd0, 0xe0, 0xf0, 0xf8, 0x00, 0x7f })
                                                         | pick (rng, 0, 15));
            uint8_t d1 = static_cast<uint8_t> (pick (rng, 0, 255));
            if ((status & 0xf0) == 0xb0 && chance (rng, 0.3))
                d1 = static_cast<uint8_t> (pickFrom (rng, { 120, 123, 1, 64, 121 }));
            in.midi (time, status, d1, static_cast<uint8_t> (pick (rng, 0, 255)));
        }
        else if (kind < 95)
        {
            // Events the plug-in does not take: expressions, modulation, other spaces.
            clap_event_param_mod_t e {};
            e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0 };
            e.param_id = infos.front().id;
            e.amount = uniform (rng, -10.0, 10.0);
            if (chance (rng, 0.3))
                e.header.space_id = static_cast<uint16_t> (pick (rng, 1, 9));
            if (chance (rng, 0.3))
                e.header.type = static_cast<uint16_t> (pick (rng, 0, 40));
            in.add (e.header);
        }
        else
        {
            // A record shorter than its type: must be skipped, never read past.
            clap_event_header_t h { static_cast<uint32_t> (pick (rng, 0, 16)), time, CLAP_CORE_EVENT_SPACE_ID,
                static_cast<uint16_t> (pick (rng, 0, 12)), 0 };
            in.add (h);
        }
        (void)plugin;
    }

    clap_event_transport_t randomTransport (Rng& rng)
    {
        clap_event_transport_t t {};
        t.header = { sizeof (t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
        t.flags = static_cast<uint32_t> (pick (rng, 0, 255));
        const double nan = std::numeric_limits<double>::quiet_NaN();
        t.tempo = chance (rng, 0.7) ? uniform (rng, 20.0, 300.0)
                                    : pickFrom (rng, { 0.0, -120.0, 1.0, 1.0001, 1e-9, 1e9, 1e300, nan,
                                                         std::numeric_limits<double>::infinity() });
        t.tempo_inc = chance (rng, 0.9) ? 0.0 : uniform (rng, -1.0, 1.0);
        t.song_pos_beats = static_cast<clap_beattime> (rng());
        t.song_pos_seconds = static_cast<clap_sectime> (rng());
        t.bar_number = static_cast<int32_t> (rng());
        t.tsig_num = static_cast<uint16_t> (pick (rng, 0, 64));
        t.tsig_denom = static_cast<uint16_t> (pick (rng, 0, 64));
        return t;
    }

    void activate (chost::Plugin& plugin, Rng& rng, double& rate, uint32_t& maxFrames, const std::string& where)
    {
        rate = pickFrom (rng, kRates);
        maxFrames = pickFrom (rng, kMaxBlocks);
        failures.check (plugin.activate (rate, 1, maxFrames), where, "activate refused");
        failures.check (plugin.startProcessing(), where, "start_processing refused");
    }

    void sequence (int k)
    {
        Rng rng (options.seed * 1000003u + static_cast<uint64_t> (k));
        const std::string where = "seed " + std::to_string (options.seed) + " sequence " + std::to_string (k);
        auto plugin = create();
        if (plugin == nullptr)
            return;
        infos = plugin->paramInfos();
        checkValues (*plugin, where + " (fresh)");

        double rate = 48000.0;
        uint32_t maxFrames = 512;
        activate (*plugin, rng, rate, maxFrames, where);

        // About four seconds of audio, in however many blocks that takes.
        const int64_t total = static_cast<int64_t> (rate * uniform (rng, 1.0, 4.0));
        auto transport = randomTransport (rng);
        for (int64_t done = 0; done < total;)
        {
            const uint32_t frames = static_cast<uint32_t> (pick (rng, 1, static_cast<int> (maxFrames)));
            chost::InputEvents in;
            const int events = chance (rng, 0.5) ? 0 : pick (rng, 1, chance (rng, 0.05) ? 400 : 12);
            for (int e = 0; e < events; ++e)
                addRandomEvent (rng, in, frames, *plugin);
            if (chance (rng, 0.05))
                transport = randomTransport (rng);
            const std::string at = where + " frame " + std::to_string (done);
            if (! processBlock (*plugin, frames, in, chance (rng, 0.1) ? nullptr : &transport, at))
                return;
            done += frames;

            const int action = pick (rng, 0, 199);
            if (action == 0)
            {
                plugin->raw()->reset (plugin->raw());
            }
            else if (action == 1)
            {
                // A flush on the main thread between processing.
                plugin->stopProcessing();
                chost::InputEvents flushed;
                for (int e = 0; e < pick (rng, 0, 20); ++e)
                {
                    const auto& info = infos[static_cast<std::size_t> (pick (rng, 0, static_cast<int> (infos.size()) - 1))];
                    flushed.paramValue (0, info.id, randomValue (rng, info), chance (rng, 0.5) ? info.cookie : nullptr);
                }
                chost::OutputEvents out;
                plugin->flush (flushed, out);
                plugin->pump (0);
                checkValues (*plugin, at + " (after flush)");
                failures.check (plugin->startProcessing(), at, "start_processing refused after a flush");
            }
            else if (action == 2)
            {
                plugin->stopProcessing();
                plugin->deactivate();
                activate (*plugin, rng, rate, maxFrames, at);
            }
            if (action < 20)
                plugin->pump (0);
        }
        checkValues (*plugin, where + " (end)");
        checkTexts (*plugin, rng, where);
        stillSounds (*plugin, rate, maxFrames, where);
    }

    // Value texts both ways: a value's text reads back within the range, and
    // typed text (random bytes, words, numbers that are not finite) is either
    // refused or read as a value within the range.
    void checkTexts (chost::Plugin& plugin, Rng& rng, const std::string& where)
    {
        const std::string at = where + " (texts)";
        for (const auto& info : infos)
        {
            const double v = uniform (rng, info.min_value, info.max_value);
            const auto text = plugin.valueText (info.id, v);
            failures.check (text.has_value(), at, std::string ("no text for ") + info.name);
            if (text.has_value())
            {
                const auto back = plugin.textValue (info.id, *text);
                failures.check (back.has_value() && *back >= info.min_value && *back <= info.max_value, at,
                    std::string (info.name) + " does not read its own text \"" + *text + "\"");
            }

            std::string typed;
            switch (pick (rng, 0, 3))
            {
                case 0:
                    for (int i = pick (rng, 0, 12); i > 0; --i)
                        typed += static_cast<char> (pick (rng, 1, 255));
                    break;
                case 1: typed = pickFrom (rng, { "nan", "-inf", "inf Hz", "NaN", "1e400", "+nan" }); break;
                case 2: typed = pickFrom (rng, { "On", "off", "Sync", "1/16T", "", " ", "yes", "-0", "1e-45" }); break;
                default: typed = std::to_string (uniform (rng, -1e4, 1e4)); break;
            }
            const auto read = plugin.textValue (info.id, typed);
            failures.check (! read.has_value() || (*read >= info.min_value && *read <= info.max_value), at,
                std::string (info.name) + " reads typed text as " + std::to_string (read.value_or (0.0)));
        }
    }

    // One instance activated at every common rate with every maximum block
    // size, each time sounding a note through blocks of that size.
    void activationSweep()
    {
        auto plugin = create();
        if (plugin == nullptr)
            return;
        infos = plugin->paramInfos();
        for (const double rate : kRates)
            for (const uint32_t maxFrames : kMaxBlocks)
            {
                const std::string where = "activation at " + std::to_string (static_cast<int> (rate)) + " Hz, "
                                          + std::to_string (maxFrames) + " frames";
                failures.check (plugin->activate (rate, 1, maxFrames), where, "activate refused");
                failures.check (plugin->startProcessing(), where, "start_processing refused");
                stillSounds (*plugin, rate, maxFrames, where);
                plugin->stopProcessing();
                plugin->deactivate();
                plugin->pump (0);
            }
    }

    // Many instances at once, destroyed in a random order: after each goes, the
    // framework's loop still runs for the others (one of their hosts takes it
    // over), so a controller's value still comes back as a parameter event.
    void manyInstances()
    {
        Rng rng (options.seed * 31337u + 0x1457);
        std::vector<std::unique_ptr<chost::Plugin>> list;
        for (int i = 0; i < options.instances; ++i)
            if (auto plugin = create())
            {
                failures.check (plugin->activate (48000.0, 1, 256) && plugin->startProcessing(), "instances", "activate refused");
                chost::InputEvents in;
                in.noteOn (0, 48 + i % 24, 0.8);
                processBlock (*plugin, 256, in, nullptr, "instances");
                list.push_back (std::move (plugin));
            }
        // The first instance's host drives the loop: it goes first, the rest in
        // a random order.
        if (list.size() > 1)
        {
            std::shuffle (list.begin() + 1, list.end(), rng);
            std::rotate (list.begin(), list.begin() + 1, list.end());
        }
        uint8_t wheel = 0;
        while (list.size() > 1)
        {
            list.pop_back();
            auto& plugin = *list[static_cast<std::size_t> (pick (rng, 0, static_cast<int> (list.size()) - 1))];
            const std::string where = "instances (" + std::to_string (list.size()) + " left)";
            wheel = static_cast<uint8_t> (wheel % 127 + 1);
            chost::InputEvents in;
            in.midi (0, 0xb0, 1, wheel);
            processBlock (plugin, 256, in, nullptr, where);

            bool cameBack = false;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (3);
            while (! cameBack && std::chrono::steady_clock::now() < deadline)
            {
                for (auto& other : list)
                    other->pump (1);
                chost::OutputEvents out;
                const chost::InputEvents none;
                plugin.process (256, none, out, pointers.data(), 2);
                cameBack = ! out.paramValues().empty();
            }
            failures.check (cameBack, where, "a controller's value did not come back as a parameter event");
        }
    }

    // After whatever came before: every note released, the defaults set through
    // process, one note of 0.3 s must sound (finite, and not silent).
    void stillSounds (chost::Plugin& plugin, double rate, uint32_t maxFrames, const std::string& where)
    {
        const std::string at = where + " (still sounding)";
        chost::InputEvents in;
        in.midi (0, 0xb0, 123, 0);
        in.midi (0, 0xe0, 0, 64); // bend back to the centre
        for (const auto& info : infos)
            in.paramValue (0, info.id, info.default_value, info.cookie);
        in.noteOn (0, 60, 0.8);
        const int64_t total = static_cast<int64_t> (0.3 * rate);
        double sum = 0.0;
        int64_t counted = 0;
        for (int64_t done = 0; done < total;)
        {
            const uint32_t frames = static_cast<uint32_t> (std::min<int64_t> (maxFrames, total - done));
            if (! processBlock (plugin, frames, in, nullptr, at))
                return;
            in.clear();
            // The first 0.1 s may hold the attack and the released tails.
            for (uint32_t i = 0; i < frames; ++i)
                if (done + i >= static_cast<int64_t> (0.1 * rate))
                {
                    sum += static_cast<double> (channels[0][i]) * channels[0][i];
                    ++counted;
                }
            done += frames;
        }
        const double level = counted > 0 ? std::sqrt (sum / static_cast<double> (counted)) : 0.0;
        failures.check (level > 0.003, at,
            "a note on the defaults has level " + std::to_string (level) + " at " + std::to_string (rate)
                + " Hz, blocks of up to " + std::to_string (maxFrames));
    }

    // Random values set through process, saved, loaded into a fresh instance:
    // every value and the saved bytes come back equal.
    void stateReproduction (int k)
    {
        Rng rng (options.seed * 7919u + static_cast<uint64_t> (k) + 0x5eed);
        const std::string where = "seed " + std::to_string (options.seed) + " state " + std::to_string (k);
        auto first = create();
        auto second = create();
        if (first == nullptr || second == nullptr)
            return;
        infos = first->paramInfos();
        failures.check (first->activate (48000.0, 1, 256) && first->startProcessing(), where, "activate refused");
        chost::InputEvents in;
        for (const auto& info : infos)
            if (chance (rng, 0.8))
                in.paramValue (static_cast<uint32_t> (pick (rng, 0, 255)), info.id, randomValue (rng, info), info.cookie);
        processBlock (*first, 256, in, nullptr, where);
        first->pump (0);

        const auto saved = first->saveState (static_cast<std::size_t> (pick (rng, 1, 70000)));
        failures.check (saved.has_value(), where, "save failed");
        if (! saved.has_value())
            return;
        failures.check (second->loadState (*saved, static_cast<std::size_t> (pick (rng, 1, 70000))), where, "load refused its own state");
        for (const auto& info : infos)
        {
            const auto a = first->value (info.id);
            const auto b = second->value (info.id);
            if (a != b)
                failures.check (false, where,
                    std::string (info.name) + " saved as " + std::to_string (a.value_or (-1)) + " loads as "
                        + std::to_string (b.value_or (-1)));
        }
        const auto again = second->saveState();
        failures.check (again.has_value() && *again == *saved, where, "the reloaded state saves other bytes");
    }

    //==========================================================================
    static std::vector<uint8_t> wrap (const std::string& xml)
    {
        // The block layout the plug-in writes: magic, length, text, a zero byte.
        std::vector<uint8_t> block { 0x56, 0x43, 0x32, 0x21 };
        const auto n = static_cast<uint32_t> (xml.size() + 1);
        for (int i = 0; i < 4; ++i)
            block.push_back (static_cast<uint8_t> (n >> (8 * i)));
        block.insert (block.end(), xml.begin(), xml.end());
        block.push_back (0);
        return block;
    }

    std::vector<uint8_t> damage (Rng& rng, const std::vector<uint8_t>& good, std::string& what)
    {
        auto block = good;
        switch (pick (rng, 0, 9))
        {
            case 0:
            case 1:
                what = "truncated";
                block.resize (static_cast<std::size_t> (pick (rng, 0, static_cast<int> (good.size()) - 1)));
                return block;
            case 2:
            case 3:
            case 4:
            {
                what = "bit flips";
                for (int i = pick (rng, 1, 8); i > 0; --i)
                    block[static_cast<std::size_t> (pick (rng, 0, static_cast<int> (block.size()) - 1))] ^=
                        static_cast<uint8_t> (1u << pick (rng, 0, 7));
                return block;
            }
            case 5:
            {
                what = "random bytes";
                block.resize (static_cast<std::size_t> (pick (rng, 0, 4096)));
                for (auto& b : block)
                    b = static_cast<uint8_t> (rng());
                if (chance (rng, 0.5) && block.size() >= 8)
                    std::memcpy (block.data(), good.data(), 8); // with a plausible header
                return block;
            }
            case 6:
            {
                what = "random bytes spliced into the text";
                const auto at = static_cast<std::size_t> (pick (rng, 8, static_cast<int> (block.size()) - 1));
                for (int i = pick (rng, 1, 64); i > 0; --i)
                    block.insert (block.begin() + static_cast<std::ptrdiff_t> (at), static_cast<uint8_t> (rng()));
                return block;
            }
            case 7:
            {
                what = "length field";
                const uint32_t n = pickFrom (rng, { 0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu,
                                                      static_cast<uint32_t> (good.size()), static_cast<uint32_t> (good.size() * 2) });
                std::memcpy (block.data() + 4, &n, 4);
                return block;
            }
            case 8:
            {
                what = "deep nesting";
                const int depth = pickFrom (rng, { 100, 1000, 10000, 100000 });
                std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS>";
                xml.reserve (static_cast<std::size_t> (depth) * 7 + 64);
                for (int i = 0; i < depth; ++i)
                    xml += "<a>";
                for (int i = 0; i < depth; ++i)
                    xml += "</a>";
                xml += "</PARAMETERS>";
                return wrap (xml);
            }
            default:
            {
                what = "many attributes and children";
                const int count = pickFrom (rng, { 1000, 50000 });
                std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS";
                for (int i = 0; i < count; ++i)
                    xml += " a" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
                xml += ">";
                for (int i = 0; i < count / 10; ++i)
                    xml += "<PARAM id=\"cutoff\" value=\"" + std::to_string (uniform (rng, -1e6, 1e6)) + "\"/>";
                xml += "</PARAMETERS>";
                return wrap (xml);
            }
        }
    }

    void tryDamaged (chost::Plugin& plugin, std::vector<uint8_t>& before, const std::vector<uint8_t>& block,
        const std::string& where)
    {
        ++damagedTried;
        std::vector<std::optional<double>> values;
        for (const auto& info : infos)
            values.push_back (plugin.value (info.id));
        const bool accepted = plugin.loadState (block, static_cast<std::size_t> (4096));
        const auto after = plugin.saveState();
        failures.check (after.has_value(), where, "save failed after a load");
        if (! after.has_value())
            return;
        if (! accepted)
        {
            bool same = true;
            for (std::size_t i = 0; i < infos.size(); ++i)
                same = same && plugin.value (infos[i].id) == values[i];
            failures.check (same && *after == before, where, "a refused load changed the state");
            return;
        }
        ++damagedAccepted;
        checkValues (plugin, where + " (accepted)");
        before = *after;
        chost::InputEvents in;
        in.noteOn (0, 60, 1.0);
        processBlock (plugin, 512, in, nullptr, where + " (playing an accepted state)");
        in.clear();
        in.noteOff (0, 60);
        processBlock (plugin, 512, in, nullptr, where + " (playing an accepted state)");
    }

    void damagedStates()
    {
        Rng rng (options.seed * 104729u + 0xda3a6ed);
        auto plugin = create();
        if (plugin == nullptr)
            return;
        infos = plugin->paramInfos();
        failures.check (plugin->activate (48000.0, 1, 512) && plugin->startProcessing(), "damaged states", "activate refused");
        const auto good = plugin->saveState();
        failures.check (good.has_value(), "damaged states", "save failed");
        if (! good.has_value())
            return;
        auto before = *good;

        // Sizes at the edge: exactly 16 MiB of valid framing, and one byte more.
        for (const std::size_t size : { std::size_t (16) << 20, (std::size_t (16) << 20) + 1 })
        {
            std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS><!--";
            xml.resize (size - 9 - 16, 'x'); // framing 9 bytes, closing 16
            xml += "--></PARAMETERS>";
            const auto block = wrap (xml);
            tryDamaged (*plugin, before, block, "state block of " + std::to_string (block.size()) + " bytes");
        }

        for (int k = 0; k < options.damaged; ++k)
        {
            std::string what;
            const auto block = damage (rng, *good, what);
            tryDamaged (*plugin, before, block, "seed " + std::to_string (options.seed) + " damaged " + std::to_string (k) + " (" + what + ")");
        }
    }

    const Options& options;
    chost::Module& module;
    Failures failures;
    std::vector<clap_param_info_t> infos;
    std::vector<std::vector<float>> channels = std::vector<std::vector<float>> (2, std::vector<float> (8192));
    std::vector<float*> pointers { channels[0].data(), channels[1].data() };
    int64_t framesProcessed = 0;
    int damagedTried = 0;
    int damagedAccepted = 0;
};

bool parse (int argc, char** argv, Options& o)
{
    if (argc < 2)
        return false;
    o.module = argv[1];
    for (int i = 2; i + 1 < argc; i += 2)
    {
        const std::string name = argv[i];
        const auto value = std::strtoull (argv[i + 1], nullptr, 10);
        if (name == "--seed")
            o.seed = value;
        else if (name == "--sequences")
            o.sequences = static_cast<int> (value);
        else if (name == "--states")
            o.states = static_cast<int> (value);
        else if (name == "--damaged")
            o.damaged = static_cast<int> (value);
        else if (name == "--instances")
            o.instances = static_cast<int> (value);
        else if (name == "--only")
            o.only = static_cast<int> (value);
        else
            return false;
    }
    return (argc % 2) == 0;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr, "usage: %s MODULE.clap [--seed N] [--sequences N] [--states N] [--damaged N] "
                              "[--instances N] [--only K]\n",
            argv[0]);
        return 2;
    }

    // Instances seed and read their preset folder under HOME: a private one,
    // removed at the end.
    const char* parent = std::getenv ("HOME");
    std::string home = std::string (parent != nullptr ? parent : "/tmp") + "/validator-XXXXXX";
    std::filesystem::create_directories (std::filesystem::path (home).parent_path());
    if (::mkdtemp (home.data()) == nullptr)
        return 2;
    ::setenv ("HOME", home.c_str(), 1);

    int result = 2;
    {
        std::string error;
        auto module = chost::Module::load (options.module, error);
        if (module == nullptr)
            std::fprintf (stderr, "[Validator] cannot load %s: %s\n", options.module.c_str(), error.c_str());
        else
            result = Validator (options, *module).run();
    }
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
