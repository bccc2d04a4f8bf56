#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string_view>

// Writing and moving the user's files so that a failure leaves nothing behind
// and says why: a file is written whole into a temporary file beside its
// target and then moved into place in one step, so the target is either the
// old file or the new one, never half of one. Message thread only.
namespace safefile
{
// How a write or a move ended: error is 0 when it was done, else the system's
// error number of the step that failed (EACCES, EROFS, ENOSPC, ENAMETOOLONG,
// EEXIST for a target that exists where none may ...).
struct Outcome
{
    int error = 0;

    explicit operator bool() const noexcept { return error == 0; }
};

// Whether a write waits until its bytes are on the disk before the file is put
// in place. A save the user relies on waits; a batch of new files (an import,
// where nothing of the user's is at stake) need not, as each wait costs
// milliseconds.
enum class Durability
{
    onDisk,
    cached
};

// Writes size bytes as a new file; never replaces anything at target.
Outcome writeNew (const juce::File& target, const void* data, std::size_t size, Durability durability);

// Writes size bytes over target (or as a new file), always on the disk before
// the old file is replaced.
Outcome writeReplacing (const juce::File& target, const void* data, std::size_t size);

// Moves a file or folder to a path where nothing exists, in one step: a file or
// folder that appears at the target meanwhile is never replaced.
Outcome moveWithoutReplacing (const juce::File& from, const juce::File& to);

// Whether a file name (its bytes) fits the longest name, in bytes, that the
// file system holding folder takes (names count bytes, not letters: a name of
// two-byte letters reaches the limit at half as many).
bool nameFits (const juce::File& folder, std::string_view fileName);
} // namespace safefile
