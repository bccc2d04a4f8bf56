// MIDI learn over a simulated machine (or two sharing a home folder), seeded:
// processes with one or two instances each, random learns, forgets and
// clears, timer ticks at random moments (a write can come long after its
// action), clock settings of every size, threads held up between the reads of
// the two clocks, processes that end and start, reboots. At the end every
// instance writes and takes over the others' writes; the file, every instance
// and a fresh instance must hold the bindings that the actions give in the
// order they were made in true time. A failing seed prints every step.
//
// Of two machines, only actions whose order their stamps can know are made:
// either their clocks stay within kMaxClockDifference of each other and
// actions on different machines lie further apart than that, or the clocks are
// set freely and, before actions move to the other machine, every instance
// there reads what every instance of the machine they leave has written.
//
// SIMULATION_SEEDS=<n> runs more seeds per part; SIMULATION_SEED=<n> runs one.

#include "MidiLearn.h"
#include "ParameterLayout.h"
#include "ParameterRelay.h"
#include "ParameterTable.h"

#include "MinimalProcessor.h"
#include "SimulatedMachine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using testing_support::SimulatedMachine;
using Map = std::array<int, MidiLearn::kNumControllers>;

constexpr auto kSecond = SimulatedMachine::kSecond;
constexpr auto kMillisecond = SimulatedMachine::kMillisecond;
constexpr int kParts = 4;
constexpr int kSeedsPerPart = 40;
constexpr int kStepsPerSeed = 80;
constexpr int kMaxProcessesPerMachine = 3;
// Two machines' clocks differ by at most this; actions on different machines
// lie further apart than that, or their order is not known to anyone.
constexpr std::int64_t kMaxClockDifference = 100 * kMillisecond;

// The share of each kind of step, in percent, in this order; the rest reboots.
constexpr int kActPercent = 35, kTickPercent = 25, kWaitPercent = 18, kSetClockPercent = 8, kHoldUpPercent = 4,
              kStartPercent = 4, kEndPercent = 3;
// Of the actions: learns, forgets, and the rest clears, in tenths.
constexpr int kLearnTenths = 6, kForgetTenths = 2;

const char* const kParameterIds[] { "cutoff", "resonance", "glide", "ampAttack", "distAmt" };
constexpr int kControllers[] { 1, 5, 7, 64 };

// How far a system clock is set from true time: every size, either way.
constexpr std::int64_t kClockErrors[] { 0, 500, 900, 1100, 2 * kSecond, 120 * kSecond, 3600 * kSecond, 10 * 24 * 3600 * kSecond };
constexpr std::int64_t kWaits[] { 1, 300, kMillisecond, 20 * kMillisecond, 700 * kMillisecond, 5 * kSecond, 3600 * kSecond };

std::int64_t envOr (const char* name, std::int64_t fallback)
{
    const char* value = std::getenv (name);
    return value != nullptr && *value != '\0' ? std::strtoll (value, nullptr, 10) : fallback;
}

struct Process
{
    int machine = 0;
    std::unique_ptr<LearnClock> clock;
    std::vector<std::unique_ptr<MidiLearn>> instances;
};

class Simulation
{
public:
    Simulation (std::uint64_t seed, const juce::File& csvFile, juce::AudioProcessorValueTreeState& store, bk::ParameterRelay& relayToUse)
        : random (seed), csv (csvFile), apvts (store), relay (relayToUse)
    {
        model.fill (-1);
        machines.emplace_back (std::make_unique<SimulatedMachine>());
        const int layout = pick (4);
        twoMachines = layout >= 2;
        handOver = layout == 3;
        log << "seed " << seed << (! twoMachines ? ", one machine" : handOver ? ", two machines, clocks set freely" : ", two machines, clocks close") << "\n";
        if (twoMachines)
        {
            machines.emplace_back (std::make_unique<SimulatedMachine> (machines[0]->anotherMachine()));
            if (! handOver)
                for (std::size_t m = 0; m < machines.size(); ++m)
                {
                    machines[m]->systemError = pick (kMaxClockDifference) - kMaxClockDifference / 2;
                    log << "  machine " << m << "'s clock reads " << machines[m]->systemError << " us from true time\n";
                }
        }
        for (int m = 0; m < static_cast<int> (machines.size()); ++m)
            startProcess (m);
    }

    ~Simulation()
    {
        // Ends every process before the machines go.
        processes.clear();
    }

    void run (int steps)
    {
        for (int step = 0; step < steps; ++step)
        {
            int kind = pick (100);
            if ((kind -= kActPercent) < 0)
                act();
            else if ((kind -= kTickPercent) < 0)
                tick (anyInstance());
            else if ((kind -= kWaitPercent) < 0)
                wait (kWaits[pick (std::size (kWaits))]);
            else if ((kind -= kSetClockPercent) < 0)
                setClock();
            else if ((kind -= kHoldUpPercent) < 0)
                holdUpThreads();
            else if ((kind -= kStartPercent) < 0)
                startProcess (pick (static_cast<int> (machines.size())));
            else if ((kind -= kEndPercent) < 0)
                endProcess();
            else
                reboot (pick (static_cast<int> (machines.size())));
        }
        // Every pending change written, then every instance takes the others' over.
        wait (kSecond);
        for (int round = 0; round < 3; ++round)
            for (auto& process : processes)
                for (auto& instance : process.instances)
                {
                    instance->tick();
                    note ("tick of " + nameOf (*instance));
                }
    }

    Map mapOf (const MidiLearn& instance) const
    {
        Map map;
        for (std::size_t c = 0; c < map.size(); ++c)
            map[c] = instance.ccMap[c].load();
        return map;
    }

    std::vector<const MidiLearn*> instances() const
    {
        std::vector<const MidiLearn*> all;
        for (const auto& process : processes)
            for (const auto& instance : process.instances)
                all.push_back (instance.get());
        return all;
    }

    std::string nameOf (const MidiLearn& instance) const
    {
        for (std::size_t p = 0; p < processes.size(); ++p)
            for (std::size_t i = 0; i < processes[p].instances.size(); ++i)
                if (processes[p].instances[i].get() == &instance)
                    return "instance " + std::to_string (processIds[p]) + "." + std::to_string (i) + " (machine "
                           + std::to_string (processes[p].machine) + ")";
        return "?";
    }

    Map model;
    std::ostringstream log;

private:
    int pick (int n) { return static_cast<int> (random() % static_cast<std::uint64_t> (n)); }
    int pick (std::size_t n) { return pick (static_cast<int> (n)); }
    std::int64_t pick (std::int64_t n) { return static_cast<std::int64_t> (random() % static_cast<std::uint64_t> (n)); }

    void note (const std::string& what)
    {
        log << "  t+" << (machines[0]->now() - SimulatedMachine::kStartOfTime) << " us: " << what << "\n";
    }

    void wait (std::int64_t microseconds)
    {
        note ("wait " + std::to_string (microseconds) + " us");
        machines[0]->advance (microseconds);
    }

    MidiLearn& anyInstance()
    {
        auto& process = processes[static_cast<std::size_t> (pick (processes.size()))];
        return *process.instances[static_cast<std::size_t> (pick (process.instances.size()))];
    }

    int machineOf (const MidiLearn& instance) const
    {
        for (const auto& process : processes)
            for (const auto& own : process.instances)
                if (own.get() == &instance)
                    return process.machine;
        return 0;
    }

    void tick (MidiLearn& instance)
    {
        instance.tick();
        note ("tick of " + nameOf (instance));
    }

    void act()
    {
        auto& instance = anyInstance();
        const int machine = machineOf (instance);
        if (twoMachines && lastActionMachine >= 0 && lastActionMachine != machine)
        {
            if (! handOver)
            {
                wait (kMaxClockDifference + kMillisecond);
            }
            else
            {
                note ("hand-over to machine " + std::to_string (machine));
                for (const bool leaving : { true, false })
                    for (auto& process : processes)
                        if ((process.machine != machine) == leaving)
                            for (auto& other : process.instances)
                                tick (*other);
            }
        }
        lastActionMachine = machine;

        const int kind = pick (10);
        const char* id = kParameterIds[pick (std::size (kParameterIds))];
        const int index = params::indexOf (id);
        if (kind < kLearnTenths)
        {
            const int controller = kControllers[pick (std::size (kControllers))];
            instance.arm (id);
            const bool learned = instance.handleController (controller, 0);
            EXPECT_TRUE (learned);
            for (auto& entry : model)
                entry = entry == index ? -1 : entry;
            model[static_cast<std::size_t> (controller)] = index;
            note (nameOf (instance) + " learns CC " + std::to_string (controller) + " for " + id);
        }
        else if (kind < kLearnTenths + kForgetTenths)
        {
            instance.forgetParameter (id);
            for (auto& entry : model)
                entry = entry == index ? -1 : entry;
            note (nameOf (instance) + " forgets " + id);
        }
        else
        {
            instance.clearAll();
            model.fill (-1);
            note (nameOf (instance) + " clears all");
        }
        // No two actions in one microsecond: the user makes one at a time.
        machines[0]->advance (1);
    }

    void setClock()
    {
        // Close clocks stay as they are.
        if (twoMachines && ! handOver)
            return;
        const auto m = static_cast<std::size_t> (pick (machines.size()));
        const auto error = kClockErrors[pick (std::size (kClockErrors))];
        machines[m]->systemError = pick (2) == 0 ? error : -error;
        note ("machine " + std::to_string (m) + "'s system clock set to read " + std::to_string (machines[m]->systemError)
              + " us from true time");
    }

    void holdUpThreads()
    {
        const auto m = static_cast<std::size_t> (pick (machines.size()));
        machines[m]->pauseBetweenClockReads = pick (2) == 0 ? 0 : 2 * kMillisecond;
        note ("threads of machine " + std::to_string (m) + " held up " + std::to_string (machines[m]->pauseBetweenClockReads)
              + " us between clock reads");
    }

    void startProcess (int machine)
    {
        int running = 0;
        for (const auto& process : processes)
            running += process.machine == machine ? 1 : 0;
        if (running >= kMaxProcessesPerMachine)
            return;
        Process process;
        process.machine = machine;
        process.clock = machines[static_cast<std::size_t> (machine)]->newProcessClock();
        const int count = 1 + pick (2);
        for (int i = 0; i < count; ++i)
        {
            process.instances.push_back (std::make_unique<MidiLearn> (apvts, relay, *process.clock));
            process.instances.back()->load (csv);
        }
        processes.push_back (std::move (process));
        processIds.push_back (nextProcessId++);
        note ("process " + std::to_string (processIds.back()) + " starts on machine " + std::to_string (machine) + " with "
              + std::to_string (count) + " instance(s)");
    }

    // A process that ends writes what it still has (its instances' destructors).
    void endProcess()
    {
        if (processes.size() <= 1)
            return;
        const auto p = static_cast<std::size_t> (pick (processes.size()));
        note ("process " + std::to_string (processIds[p]) + " ends");
        processes[p].instances.clear(); // before the clock they stamp with
        processes.erase (processes.begin() + static_cast<std::ptrdiff_t> (p));
        processIds.erase (processIds.begin() + static_cast<std::ptrdiff_t> (p));
    }

    void reboot (int machine)
    {
        for (std::size_t p = processes.size(); p-- > 0;)
            if (processes[p].machine == machine)
            {
                processes[p].instances.clear();
                processes.erase (processes.begin() + static_cast<std::ptrdiff_t> (p));
                processIds.erase (processIds.begin() + static_cast<std::ptrdiff_t> (p));
            }
        wait (kWaits[pick (std::size (kWaits))]);
        machines[static_cast<std::size_t> (machine)]->reboot();
        note ("machine " + std::to_string (machine) + " reboots");
        startProcess (machine);
    }

    std::mt19937_64 random;
    const juce::File csv;
    juce::AudioProcessorValueTreeState& apvts;
    bk::ParameterRelay& relay;
    bool twoMachines = false;
    bool handOver = false; // two machines whose clocks are set freely
    int lastActionMachine = -1;
    std::vector<std::unique_ptr<SimulatedMachine>> machines;
    std::vector<Process> processes;
    std::vector<int> processIds;
    int nextProcessId = 0;
};

class LearnSimulation : public ::testing::TestWithParam<int>
{
protected:
    static void SetUpTestSuite() { juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { juceInit.reset(); }

    void SetUp() override
    {
        // Unique per process and test: parts run side by side under ctest -j.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tarnwell-learn-simulation-" + juce::String (::getpid()) + "-"
                                    + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // True when the seed ended as it should; otherwise reports it with its steps.
    bool runSeed (std::uint64_t seed)
    {
        const auto csv = folder.getChildFile (std::to_string (seed)).getChildFile (MidiLearn::kFileName);
        csv.getParentDirectory().createDirectory();
        csv.replaceWithText ("cc,parameter\r\n");
        Simulation simulation (seed, csv, apvts, relay);
        simulation.run (kStepsPerSeed);

        std::ostringstream wrong;
        MidiLearn reader (apvts, relay);
        reader.load (csv);
        if (simulation.mapOf (reader) != simulation.model)
            wrong << "the file holds " << describe (simulation.mapOf (reader)) << "\n";
        for (const auto* instance : simulation.instances())
            if (simulation.mapOf (*instance) != simulation.model)
                wrong << simulation.nameOf (*instance) << " holds " << describe (simulation.mapOf (*instance)) << "\n";
        if (wrong.str().empty())
            return true;
        ADD_FAILURE() << "after the last action: " << describe (simulation.model) << "\n" << wrong.str() << simulation.log.str();
        return false;
    }

    static std::string describe (const Map& map)
    {
        std::string text;
        for (std::size_t c = 0; c < map.size(); ++c)
            if (map[c] >= 0)
                text += std::to_string (c) + "," + std::string (params::kParameters[static_cast<std::size_t> (map[c])].id) + " ";
        return text.empty() ? "no bindings" : text;
    }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    testing_support::MinimalProcessor processor;
    juce::AudioProcessorValueTreeState apvts { processor, nullptr, "PARAMETERS", params::createLayout() };
    bk::ParameterRelay relay { processor.getParameters() };
    juce::File folder;
};

TEST_P (LearnSimulation, EveryoneEndsWithTheLastActionsBindings)
{
    if (const auto one = envOr ("SIMULATION_SEED", -1); one >= 0)
    {
        if (GetParam() == 0)
            runSeed (static_cast<std::uint64_t> (one));
        return;
    }
    const auto seeds = envOr ("SIMULATION_SEEDS", kSeedsPerPart);
    for (std::int64_t i = 0; i < seeds; ++i)
        if (! runSeed (static_cast<std::uint64_t> (GetParam() + i * kParts)))
            break; // one failing seed's steps are enough to read
}

INSTANTIATE_TEST_SUITE_P (MidiLearn, LearnSimulation, ::testing::Range (0, kParts));
} // namespace
