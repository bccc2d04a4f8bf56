// The editor opened as a Linux host opens it, through the GUI extension:
// Tarnwell.clap loaded with dlopen, the editor created, sized, embedded into a
// host window on a private virtual X server and shown, and the main loop served
// for 300 ms (the first paint happens there). Counted: the main thread's CPU
// time for all of that, and the resident memory the open editor adds.
//
//   FirstOpen: the first open of a process; every iteration is a new process.
//   OpenAfterPause/<ms>: a later open, after the host's main loop ran for <ms>
//   with the editor closed. 8000 ms lets the framework's image cache release
//   what the closed editor used (it keeps an unused image for 5 to 7 s);
//   500 ms is a quick reopen.
//
// TARNWELL_CLAP in the environment names another build of the module to measure.

#include "BenchSupport.h"
#include "HostWindow.h"
#include "ResidentMemory.h"
#include "XvfbServer.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
constexpr int kShownMs = 300;
constexpr int kScreenWidth = 1920, kScreenHeight = 1200;
constexpr const char* kPluginId = "com.brannick.tarnwell";

std::string modulePath()
{
    const char* other = std::getenv ("TARNWELL_CLAP");
    return other != nullptr && *other != 0 ? other : TARNWELL_CLAP_PATH;
}

// One open: its main-thread CPU time and the memory the open editor adds.
struct OpenCost
{
    double cpuMs = 0.0;
    double addedMiB = 0.0;
    bool ok = false;
};

// Opens the editor, serves it for kShownMs and leaves it open.
OpenCost openEditor (chost::Plugin& plugin, std::unique_ptr<chost::EmbeddedEditor>& editor, std::string& error)
{
    OpenCost cost;
    const double before = residentMiB();
    const double start = perf::threadCpuUs();
    editor = chost::EmbeddedEditor::open (plugin, 0, 0, error);
    if (editor == nullptr)
        return cost;
    editor->run (plugin, kShownMs);
    cost.cpuMs = (perf::threadCpuUs() - start) * 1e-3;
    cost.addedMiB = residentMiB() - before;
    cost.ok = true;
    return cost;
}

// The virtual X server every window of the program goes to.
const XvfbServer& display()
{
    static const XvfbServer server (kScreenWidth, kScreenHeight);
    return server;
}

// The opens of one benchmark: the best and mean CPU time and the mean memory added.
class OpenTally
{
public:
    void add (benchmark::State& bench, const OpenCost& cost)
    {
        bench.SetIterationTime (cost.cpuMs * 1e-3);
        best = std::min (best, cost.cpuMs);
        totalMs += cost.cpuMs;
        totalMiB += cost.addedMiB;
        ++opens;
    }

    void report (benchmark::State& bench) const
    {
        bench.counters["bestCpuMs"] = best;
        bench.counters["meanCpuMs"] = totalMs / std::max (1, opens);
        bench.counters["addedMiB"] = totalMiB / std::max (1, opens);
    }

private:
    double best = 1e300, totalMs = 0.0, totalMiB = 0.0;
    int opens = 0;
};

// In a new process: load the module, open the editor once, write the cost to fd.
[[noreturn]] void firstOpenChild (int fd)
{
    OpenCost cost;
    std::string error;
    if (auto module = chost::Module::load (modulePath(), error))
    {
        if (auto plugin = chost::Plugin::create (*module, kPluginId, {}, error))
        {
            std::unique_ptr<chost::EmbeddedEditor> editor;
            cost = openEditor (*plugin, editor, error);
            editor.reset();
            plugin->pump (5);
        }
    }
    if (! cost.ok)
        std::fprintf (stderr, "[EditorOpenBench] %s\n", error.c_str());
    const bool written = ::write (fd, &cost, sizeof (cost)) == static_cast<ssize_t> (sizeof (cost));
    ::_exit (written && cost.ok ? 0 : 1);
}

void FirstOpen (benchmark::State& bench)
{
    if (! display().running())
    {
        bench.SkipWithError ("Xvfb could not be started");
        return;
    }
    OpenTally tally;
    for (auto _ : bench)
    {
        int fds[2];
        if (::pipe (fds) != 0)
        {
            bench.SkipWithError ("no pipe");
            return;
        }
        const pid_t child = ::fork();
        if (child == 0)
        {
            ::close (fds[0]);
            firstOpenChild (fds[1]);
        }
        ::close (fds[1]);
        OpenCost cost;
        const bool read = ::read (fds[0], &cost, sizeof (cost)) == static_cast<ssize_t> (sizeof (cost));
        ::close (fds[0]);
        int status = 0;
        ::waitpid (child, &status, 0);
        if (! read || ! cost.ok)
        {
            bench.SkipWithError ("the editor did not open");
            return;
        }
        tally.add (bench, cost);
    }
    tally.report (bench);
}

void OpenAfterPause (benchmark::State& bench)
{
    const int pauseMs = static_cast<int> (bench.range (0));
    if (! display().running())
    {
        bench.SkipWithError ("Xvfb could not be started");
        return;
    }
    std::string error;
    const auto module = chost::Module::load (modulePath(), error);
    const auto plugin = module != nullptr ? chost::Plugin::create (*module, kPluginId, {}, error) : nullptr;
    if (plugin == nullptr)
    {
        bench.SkipWithError (error.c_str());
        return;
    }
    // The process's first open is not counted here.
    std::unique_ptr<chost::EmbeddedEditor> editor;
    if (! openEditor (*plugin, editor, error).ok)
    {
        bench.SkipWithError (error.c_str());
        return;
    }
    editor.reset();

    OpenTally tally;
    for (auto _ : bench)
    {
        plugin->pumpUntil ([] { return false; }, pauseMs);
        const auto cost = openEditor (*plugin, editor, error);
        if (! cost.ok)
        {
            bench.SkipWithError (error.c_str());
            return;
        }
        editor.reset();
        plugin->pump (5);
        tally.add (bench, cost);
    }
    tally.report (bench);
}
} // namespace

// The reported time is the open's main-thread CPU time.
BENCHMARK (FirstOpen)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (OpenAfterPause)->UseManualTime()->Unit (benchmark::kMillisecond)->Arg (8000)->Arg (500)->Iterations (4);
