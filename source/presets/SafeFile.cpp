#include "SafeFile.h"

#include "FileInput.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace safefile
{
namespace
{
// A temporary name taken by another writer at the same moment is rare; a few
// fresh names settle it.
constexpr int kTemporaryNameTries = 8;

// A hidden ".tmp" file in target's folder: listings take only ".xml" files, so
// a temporary file is never shown as a preset. Made from the target's path
// bytes, never through the framework's path functions: they read the bytes as
// UTF-8, and a folder name that is not UTF-8 would lead them to another folder.
std::string temporaryBeside (const std::string& target)
{
    const auto slash = target.rfind ('/');
    const auto folder = slash == std::string::npos ? std::string (".") : target.substr (0, slash);
    return folder + "/.tarnwell-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).toStdString()
           + ".tmp";
}

// Writes the bytes into a fresh temporary file beside target and puts it on the
// disk; on failure nothing of it is left.
Outcome writeTemporary (const std::string& target, const void* data, std::size_t size, Durability durability,
    std::string& temporary)
{
    int fd = -1;
    for (int attempt = 0; attempt < kTemporaryNameTries && fd < 0; ++attempt)
    {
        temporary = temporaryBeside (target);
        fd = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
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
        ::unlink (temporary.c_str());
    return { error };
}

// moveWithoutReplacing from a path given as bytes.
Outcome movePathWithoutReplacing (const std::string& source, const juce::File& target)
{
    const auto path = filein::pathBytes (target);
    if (::renameat2 (AT_FDCWD, source.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    // File systems without the no-replace move: check, then move.
    if (errno != EINVAL && errno != ENOSYS)
        return { errno };
    if (filein::anythingAt (target))
        return { EEXIST };
    if (std::rename (source.c_str(), path.c_str()) == 0)
        return {};
    return { errno };
}
} // namespace

Outcome writeNew (const juce::File& target, const void* data, std::size_t size, Durability durability)
{
    const auto path = filein::pathBytes (target);
    if (path.empty())
        return { EINVAL };
    if (filein::anythingAt (target))
        return { EEXIST };

    std::string temporary;
    if (const auto written = writeTemporary (path, data, size, durability, temporary); ! written)
        return written;
    const auto moved = movePathWithoutReplacing (temporary, target);
    if (! moved)
        ::unlink (temporary.c_str());
    return moved;
}

Outcome writeReplacing (const juce::File& target, const void* data, std::size_t size)
{
    const auto path = filein::pathBytes (target);
    if (path.empty())
        return { EINVAL };

    std::string temporary;
    if (const auto written = writeTemporary (path, data, size, Durability::onDisk, temporary); ! written)
        return written;
    if (std::rename (temporary.c_str(), path.c_str()) == 0)
        return {};
    const Outcome failed { errno };
    ::unlink (temporary.c_str());
    return failed;
}

Outcome moveWithoutReplacing (const juce::File& from, const juce::File& to)
{
    return movePathWithoutReplacing (filein::pathBytes (from), to);
}

bool nameFits (const juce::File& folder, std::string_view fileName)
{
    // No answer (a folder that is missing, or no limit at all): the write itself
    // will tell.
    const long limit = ::pathconf (filein::pathBytes (folder).c_str(), _PC_NAME_MAX);
    return limit <= 0 || fileName.size() <= static_cast<std::size_t> (limit);
}
} // namespace safefile
