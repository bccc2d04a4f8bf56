#pragma once

#include "FileInput.h"
#include "LearnClock.h"
#include "ParameterRelay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Binds MIDI continuous controllers to parameters. The editor arms a parameter;
// the next controller message on the audio thread is bound to it and from then
// on drives it through the relay. The bindings live in "MIDI Learn.csv", one
// file shared by every instance: read by load, and again by the timer when
// another instance changed it. Each learn, forget and clear is kept as an edit
// stamped with when it was made (see LearnClock) and applied to what the
// file holds when it is written (by a 700 ms timer after a change, and by the
// destructor when a change is still unwritten), under a lock that every
// instance takes; the instance then takes the file's bindings as its own. The
// lock file keeps the stamps of the actions the file's bindings came from, so
// an action merged late still yields to a later one another instance wrote
// first: the file ends as the last action says, whatever order the instances
// write in. The timer's write never waits for the lock (it runs on the host's
// main thread): held elsewhere, it is tried again on the next tick; the
// destructor's last write waits kFinalLockWait at most.
//
// Threads: handleController runs on the audio thread and never allocates, takes
// a lock or posts a message: a completed learn goes into a lock-free queue and
// wakes the message thread through a descriptor its loop watches. Everything
// else runs on the message thread. The map, the armed index and the flags (all
// atomics) and that queue (one writer, one reader) are the only state both
// threads touch.
class MidiLearn : private juce::Timer
{
public:
    static constexpr int kNumControllers = 128;
    static constexpr int kTimerIntervalMs = 700;
    static constexpr const char* kFileName = "MIDI Learn.csv";
    // The longest the destructor waits for another instance's lock.
    static constexpr std::chrono::milliseconds kFinalLockWait { 100 };

    // Every controller unbound, nothing armed, not dirty, no file yet; the timer
    // starts at once. Message thread. Actions are stamped by stampClock, which
    // must outlive this object.
    MidiLearn (juce::AudioProcessorValueTreeState& parameterStore, bk::ParameterRelay& parameterRelay,
        LearnClock& stampClock = LearnClock::ofProcess());
    ~MidiLearn() override;

    // Audio thread, for every controller message except 120 and 123. Completes a
    // pending learn (the same message also sets the parameter; the change
    // callback runs in the message loop's next pass), then forwards the value of
    // a bound controller to the relay. True when learn or a binding used the
    // message; false leaves the caller's default (controller 1: "modWheel").
    bool handleController (int controller, int value) noexcept;

    // Message thread. An empty or unknown ID disarms. Never marks the map dirty.
    void arm (const juce::String& paramId);
    // Message thread. Unbinds every controller of the parameter; an empty or
    // unknown ID does nothing at all.
    void forgetParameter (const juce::String& paramId);
    // Message thread. Unbinds everything and disarms.
    void clearAll();

    // Message thread. Posts a call of onChange when it is set; the posted call
    // checks that this object and onChange still exist when it runs.
    void notify();

    // Message thread, once at start-up: reads the bindings from the file (bad
    // rows are reported on stderr and skipped) or, when the file is missing,
    // writes the template. Remembers the file for later writes.
    void load (const juce::File& csvFile);

    // Message thread. Under the lock beside the file (one attempt, or waiting
    // at most maxLockWait), applies this instance's learns, forgets and clears
    // since the last write to the file as it is now (another instance may have
    // written since), writes the result and takes it as this instance's
    // bindings; with nothing to apply, an existing file is only read. False when
    // nothing was written: the lock was not had, or the write failed (each kind
    // reported once per run of failures), or the file exists but cannot be read
    // (too large, no permission), which is never overwritten (reported once).
    // The changes then stay for the next try.
    bool save (std::chrono::milliseconds maxLockWait = std::chrono::milliseconds (0));

    // What the timer does every 700 ms: delivers the notification of a learn
    // whose wake-up no message loop served, and writes a pending change. A
    // failed write keeps the change pending for the next tick or the destructor.
    // With nothing pending, a file another instance wrote since is read and its
    // bindings taken (and notified).
    void tick();

    // Position of the first parameter in host order whose ID equals paramId
    // exactly, or -1 (also for an empty ID). Read from the parameter table when
    // the store holds the table's parameters (the plug-in's always does), from
    // the store otherwise.
    int parameterIndex (const juce::String& paramId) const;
    // ID of the parameter at a position, empty for an invalid one.
    juce::String parameterId (int index) const;

    const juce::File& getFile() const noexcept { return file; }

    // Set and called only on the message thread; the editor sets it.
    std::function<void()> onChange;
    juce::AudioProcessorValueTreeState& apvts;

    // Entry c: index of the parameter bound to controller c, or -1. Read and
    // written by both threads.
    std::array<std::atomic<int>, kNumControllers> ccMap;
    // Index of the parameter waiting for a controller, or -1.
    std::atomic<int> armedParam { -1 };
    // The bindings changed since the file was last written successfully.
    std::atomic<bool> dirty { false };

    // When an action was made.
    using Stamp = LearnClock::Stamp;

private:
    using Map = std::array<int, kNumControllers>;

    enum class FileStatus
    {
        missing,
        read,
        unreadable
    };

    struct FileContents
    {
        FileStatus status = FileStatus::missing;
        juce::String text;
        std::uint64_t digest = 0; // of the bytes read
    };

    // How bindings came about, as far as merging needs it: when each controller
    // was last learned and for which parameter (-1 once that binding went),
    // when each parameter was last learned or forgotten, and when everything
    // was last cleared (never, or before anything stamped). A binding holds
    // when no later action undid it. Merging keeps the later stamp of each
    // entry, so histories merge to the same result in any order.
    struct History
    {
        explicit History (int numParameters);

        void learn (int controller, int index, Stamp at);
        void forget (int index, Stamp at);
        void clear (Stamp at);
        // The other's entries win where they are later or as late.
        void mergeFrom (const History& other);
        Map bindings() const;
        // Calls visit with every stamp that is not "never".
        template <typename Visit>
        void forEachStamp (Visit&& visit) const;
        Stamp latest() const;

        Map learned;
        std::array<Stamp, kNumControllers> learnedAt {};
        std::vector<Stamp> paramAt;
        Stamp clearedAt {};
    };

    // This instance's learns, forgets and clears since the file was last
    // written: merged with the file's history, each action counts where
    // nothing later undid it.
    class PendingEdit
    {
    public:
        explicit PendingEdit (int numParameters);

        void learn (int controller, int index, Stamp at);
        void forget (int index, Stamp at);
        void clear (Stamp at);
        void reset();
        bool isEmpty() const noexcept { return empty; }
        // The edit's stamps, all of this process's boot, first take logical
        // times that keep the order of their boot-clock times with the file's
        // stamps of the same boot (which may be raised for it) and put them
        // after every stamp of the machine's earlier boots and every stamp
        // their process had seen.
        History applyTo (const History& fileHistory) const;

    private:
        const int numParameters;
        History edits;
        bool empty = true;
    };

    void timerCallback() override { tick(); }

    // Takes a pending change and writes it; re-raises it when the write fails.
    void writeIfDirty (std::chrono::milliseconds maxLockWait);
    // Message thread: moves the learns the audio thread queued into the pending
    // edit, in order; with applyToMap also into the live map. When learns were
    // dropped because the queue was full, the live map's bindings that the
    // message thread knows nothing of are taken into the edit as learns.
    void takeLearns (bool applyToMap);
    // The controllers' bindings as the audio thread last left them.
    Map liveMap() const;
    // Message thread: the descriptor the audio thread signals became readable.
    void learnSignalled();
    // The file's text, bounded; UTF-8 (with or without byte-order mark) or
    // UTF-16 (with or without one). Bytes that are no text cost their own row.
    static FileContents readFile (const juce::File& csvFile);
    Map parseText (const juce::String& text, bool report) const;
    // The file's history: its bindings, with the stamps the lock file keeps
    // for these very bytes (none, all "never", for a file changed by hand, a
    // damaged record, or an earlier build's record holding a stamp that cannot
    // have been made before now).
    History historyOf (const Map& onDisk, std::uint64_t digest, const std::string& record) const;
    // The lock file's bytes, bounded; empty when it cannot be read.
    static std::string readStamps (int lockDescriptor);
    void writeStamps (const History& history, std::uint64_t digest, int lockDescriptor) const;
    void parseRow (const juce::String& rawLine, int lineNumber, Map& map, bool report) const;
    juce::String buildText (const Map& map) const;
    // One diagnostic per kind of failure per run of failures.
    enum class Failure
    {
        read,
        lock,
        write
    };
    static constexpr std::size_t kFailureKinds = 3;
    void reportFailure (Failure kind, const juce::String& line);
    void reportUnreadable();

    bk::ParameterRelay& relay;
    LearnClock& clock;
    // The store holds the table's parameters in the table's order: positions and
    // IDs are looked up in the table. Settled once, when constructed.
    const bool followsTable;
    juce::File file;
    // Raised by the audio thread when a learn completed; the message thread turns
    // it into a notification.
    std::atomic<bool> learnCompleted { false };
    // Learns completed on the audio thread, controller and parameter packed in
    // one value with the learn's stamp, for the message thread to add to the
    // pending edit. arm() empties it before it arms, and one audio thread
    // completes at most one learn per arm, so it rarely holds more than two; a
    // learn that finds it full is counted in droppedLearns (the live map still
    // has it).
    static constexpr int kLearnQueueSize = 16;
    juce::AbstractFifo learnFifo { kLearnQueueSize };
    struct QueuedLearn
    {
        int packed = 0;
        Stamp at {};
    };
    std::array<QueuedLearn, kLearnQueueSize> learnQueue {};
    std::atomic<int> droppedLearns { 0 };
    // Signalled by the audio thread after a learn (an eventfd: one non-blocking
    // write, no lock or allocation), watched by the message loop; -1 without a
    // message loop, when the timer delivers the notification.
    int learnSignal = -1;
    // Message thread only: a failure of each kind was reported in the current
    // run of failures (ended by a successful write); an unreadable file is
    // reported once until it is written again.
    std::array<bool, kFailureKinds> failureReported {};
    // Message thread only: what this instance changed since it last wrote.
    PendingEdit pending;
    // Message thread only: the file's history when this instance last read or
    // wrote it, and the version of the file it read or wrote then.
    History synced;
    std::optional<filein::Version> syncedVersion;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiLearn)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearn)
};
