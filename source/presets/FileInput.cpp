#include "FileInput.h"

#include "Utf8Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filein
{
namespace
{
// The first block for a file that claims no size (files under /proc): a page.
constexpr std::size_t kUnknownSizeBytes = 1 << 12;

// Closes a descriptor when it goes out of scope.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
};

Kind kindOfMode (mode_t mode)
{
    if (S_ISREG (mode))
        return Kind::regularFile;
    if (S_ISDIR (mode))
        return Kind::folder;
    return Kind::other;
}

// A juce::String holding exactly these bytes: copied, never decoded (the
// framework's own decoding of a path would misread bytes that are not UTF-8).
juce::String rawString (std::string_view bytes)
{
    if (bytes.empty())
        return {};
    return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
}

std::string_view lastComponent (std::string_view path)
{
    const auto slash = path.rfind ('/');
    return slash == std::string_view::npos ? path : path.substr (slash + 1);
}

char lowerAscii (char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c;
}
} // namespace

//==============================================================================
Contents read (const juce::File& file, std::size_t maxBytes, Overflow overflow)
{
    Contents contents;
    const auto path = pathBytes (file);
    if (path.empty())
        return contents;

    // Without O_NONBLOCK, opening a named pipe waits until something writes to it.
    Descriptor in { ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) };
    if (in.fd < 0)
    {
        contents.status = errno == ENOENT || errno == ENOTDIR ? Status::missing : Status::failed;
        return contents;
    }

    // Examined on the descriptor: the file read is the file checked.
    struct stat info
    {};
    if (::fstat (in.fd, &info) != 0)
    {
        contents.status = Status::failed;
        return contents;
    }
    if (! S_ISREG (info.st_mode))
    {
        contents.status = S_ISDIR (info.st_mode) ? Status::folder : Status::notRegular;
        return contents;
    }
    if (overflow == Overflow::refuse && info.st_size > 0 && static_cast<std::uint64_t> (info.st_size) > maxBytes)
    {
        contents.status = Status::tooLarge;
        return contents;
    }

    // A regular file ignores O_NONBLOCK. Read until its end, whatever size it
    // claimed (it may grow meanwhile, and files under /proc claim 0), never more
    // than one byte past the limit. The block starts at the claimed size and one
    // byte more, where the read that finds the end goes, so a file of the size
    // it claimed takes one block of about its size; it doubles only when the
    // file holds more.
    const std::size_t wanted = overflow == Overflow::refuse ? maxBytes + 1 : maxBytes;
    const auto claimed = static_cast<std::uint64_t> (info.st_size);
    const auto firstBlock = static_cast<std::size_t> (std::min<std::uint64_t> (wanted, claimed > 0 ? claimed + 1 : kUnknownSizeBytes));
    std::size_t used = 0;
    for (;;)
    {
        if (used == wanted)
            break;
        if (used == contents.bytes.getSize())
            contents.bytes.setSize (used == 0 ? firstBlock : std::min (wanted, 2 * used));
        const auto n = ::read (in.fd, static_cast<char*> (contents.bytes.getData()) + used, contents.bytes.getSize() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            contents.bytes.reset();
            contents.status = Status::failed;
            return contents;
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t> (n);
    }

    if (overflow == Overflow::refuse && used > maxBytes)
    {
        contents.bytes.reset();
        contents.status = Status::tooLarge;
        return contents;
    }
    contents.bytes.setSize (used);
    contents.status = Status::read;
    return contents;
}

Kind kindOf (const juce::File& file)
{
    const auto path = pathBytes (file);
    struct stat info
    {};
    if (path.empty() || ::stat (path.c_str(), &info) != 0)
        return Kind::none;
    return kindOfMode (info.st_mode);
}

bool anythingAt (const juce::File& file)
{
    const auto path = pathBytes (file);
    struct stat info
    {};
    return ! path.empty() && ::lstat (path.c_str(), &info) == 0;
}

std::optional<Version> versionOf (const juce::File& file)
{
    const auto path = pathBytes (file);
    struct stat info
    {};
    if (path.empty() || ::stat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return std::nullopt;
    constexpr std::int64_t kNsPerSecond = 1000000000;
    return Version { static_cast<std::uint64_t> (info.st_dev), static_cast<std::uint64_t> (info.st_ino),
        static_cast<std::int64_t> (info.st_size),
        static_cast<std::int64_t> (info.st_mtim.tv_sec) * kNsPerSecond + info.st_mtim.tv_nsec };
}

std::vector<Entry> entriesOf (const juce::File& folder)
{
    std::vector<Entry> entries;
    const auto path = pathBytes (folder);
    if (path.empty())
        return entries;
    DIR* dir = ::opendir (path.c_str());
    if (dir == nullptr)
        return entries;

    const auto prefix = path.back() == '/' ? path : path + '/';
    while (const auto* found = ::readdir (dir))
    {
        const std::string_view name (found->d_name);
        if (name == "." || name == "..")
            continue;
        Entry entry;
        entry.name = std::string (name);
        entry.shown = validText (name);
        entry.file = childOf (folder, name);
        if (entry.file == juce::File())
            continue;
        const auto full = prefix + entry.name;
        struct stat info
        {};
        entry.isLink = ::lstat (full.c_str(), &info) == 0 && S_ISLNK (info.st_mode);
        entry.kind = ::stat (full.c_str(), &info) == 0 ? kindOfMode (info.st_mode) : Kind::none;
        entries.push_back (std::move (entry));
    }
    ::closedir (dir);
    return entries;
}

//==============================================================================
std::string pathBytes (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

juce::File childOf (const juce::File& folder, std::string_view name)
{
    const auto folderPath = pathBytes (folder);
    if (folderPath.empty() || name.empty() || name == "." || name == ".."
        || name.find_first_of (std::string_view ("/\0", 2)) != std::string_view::npos)
        return {};
    // Not through the File constructor: its tidying reads the bytes as UTF-8
    // and would take a name of a lone continuation byte for a trailing "/".
    // The folder's path is absolute and the name a plain name, so the joined
    // path needs no tidying.
    return juce::File::createFileWithoutCheckingPath (
        rawString ((folderPath.back() == '/' ? folderPath : folderPath + '/') + std::string (name)));
}

juce::String validText (std::string_view bytes)
{
    const auto text = utf8text::sanitised (bytes);
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

std::string nameBytes (const juce::File& file)
{
    return std::string (lastComponent (pathBytes (file)));
}

juce::String fileName (const juce::File& file)
{
    return validText (nameBytes (file));
}

juce::String fileNameWithoutExtension (std::string_view name)
{
    const auto dot = name.rfind ('.');
    return validText (dot == std::string_view::npos || dot == 0 ? name : name.substr (0, dot));
}

juce::String fileNameWithoutExtension (const juce::File& file)
{
    return fileNameWithoutExtension (nameBytes (file));
}

bool hasExtension (std::string_view name, std::string_view extension)
{
    if (name.size() < extension.size())
        return false;
    return std::equal (extension.begin(), extension.end(), name.end() - static_cast<std::ptrdiff_t> (extension.size()),
        [] (char a, char b) { return lowerAscii (a) == lowerAscii (b); });
}

bool hasExtension (const juce::File& file, std::string_view extension)
{
    return hasExtension (nameBytes (file), extension);
}

std::uint64_t digestOf (const void* data, std::size_t size)
{
    constexpr std::uint64_t kOffsetBasis = 14695981039346656037ull, kPrime = 1099511628211ull;
    std::uint64_t hash = kOffsetBasis;
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ static_cast<const unsigned char*> (data)[i]) * kPrime;
    return hash;
}
} // namespace filein
