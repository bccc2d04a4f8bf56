#include "SafeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace safefile
{
namespace
{
// A temporary name taken by another writer at the same moment is rare; a few
// fresh names settle it.
constexpr int kTemporaryNameTries = 8;

// A hidden ".tmp" file: listings take only ".xml" files, so a temporary file
// is never shown as a preset.
juce::File temporaryBeside (const juce::File& target)
{
    // Built as text: getChildFile reads a name beginning with "~" as a home
    // folder and would write elsewhere.
    return juce::File (target.getParentDirectory().getFullPathName() + juce::File::getSeparatorString() + ".tarnwell-"
                       + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".tmp");
}

// Writes the bytes into a fresh temporary file beside target and puts it on the
// disk; on failure nothing of it is left.
Outcome writeTemporary (const juce::File& target, const void* data, std::size_t size, Durability durability,
    juce::File& temporary)
{
    int fd = -1;
    for (int attempt = 0; attempt < kTemporaryNameTries && fd < 0; ++attempt)
    {
        temporary = temporaryBeside (target);
        fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            return { errno };
    }
    if (fd < 0)
        return { EEXIST };

    int error = 0;
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0 && error == 0)
    {
        const auto written = ::write (fd, bytes, size);
        if (written < 0)
        {
            if (errno != EINTR)
                error = errno;
            continue;
        }
        if (written == 0)
        {
            // Nothing taken and no reason given: the write cannot go on.
            error = EIO;
            continue;
        }
        bytes += written;
        size -= static_cast<std::size_t> (written);
    }
    // Some file systems only find the disk full when the data goes to it.
    if (error == 0 && durability == Durability::onDisk && ::fsync (fd) != 0)
        error = errno;
    if (::close (fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink (temporary.getFullPathName().toRawUTF8());
    return { error };
}
} // namespace

Outcome writeNew (const juce::File& target, const void* data, std::size_t size, Durability durability)
{
    if (target == juce::File())
        return { EINVAL };
    if (target.exists() || target.isSymbolicLink())
        return { EEXIST };

    juce::File temporary;
    if (const auto written = writeTemporary (target, data, size, durability, temporary); ! written)
        return written;
    const auto moved = moveWithoutReplacing (temporary, target);
    if (! moved)
        ::unlink (temporary.getFullPathName().toRawUTF8());
    return moved;
}

Outcome writeReplacing (const juce::File& target, const void* data, std::size_t size)
{
    if (target == juce::File())
        return { EINVAL };

    juce::File temporary;
    if (const auto written = writeTemporary (target, data, size, Durability::onDisk, temporary); ! written)
        return written;
    if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return {};
    const Outcome failed { errno };
    ::unlink (temporary.getFullPathName().toRawUTF8());
    return failed;
}

Outcome moveWithoutReplacing (const juce::File& from, const juce::File& to)
{
    const auto source = from.getFullPathName().toStdString();
    const auto target = to.getFullPathName().toStdString();
    if (::renameat2 (AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    // File systems without the no-replace move: check, then move.
    if (errno != EINVAL && errno != ENOSYS)
        return { errno };
    if (to.exists() || to.isSymbolicLink())
        return { EEXIST };
    if (std::rename (source.c_str(), target.c_str()) == 0)
        return {};
    return { errno };
}

bool nameFits (const juce::File& folder, const juce::String& fileName)
{
    // No answer (a folder that is missing, or no limit at all): the write itself
    // will tell.
    const long limit = ::pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    return limit <= 0 || std::strlen (fileName.toRawUTF8()) <= static_cast<std::size_t> (limit);
}
} // namespace safefile
