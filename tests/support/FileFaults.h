#pragma once

// Disks that refuse a write, made real for the length of one test: a folder
// that cannot be written to, and a disk with room for only a few bytes more
// per file. Both act through the kernel, so the code under test meets the same
// errors a user's disk gives it.

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

namespace testing_support
{
// A folder whose permissions refuse new entries (mode 0555). As root the
// permissions alone stop nothing, so the calling thread also gives up its
// right to override them until the end of the scope (capabilities belong to
// a thread: the message thread, which is the test's own, writes the presets).
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder (const juce::File& folderIn) : folder (folderIn)
    {
        const auto path = folder.getFullPathName();
        struct stat info
        {};
        if (::stat (path.toRawUTF8(), &info) != 0)
            return;
        originalMode = info.st_mode & 07777;
        changedMode = ::chmod (path.toRawUTF8(), 0555) == 0;

        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        if (::syscall (SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2] { saved[0], saved[1] };
        reduced[CAP_DAC_OVERRIDE / 32].effective &= ~(1u << (CAP_DAC_OVERRIDE % 32));
        droppedOverride = reduced[CAP_DAC_OVERRIDE / 32].effective != saved[CAP_DAC_OVERRIDE / 32].effective
                          && ::syscall (SYS_capset, &header, reduced) == 0;
    }

    ~ReadOnlyFolder()
    {
        if (droppedOverride)
            ::syscall (SYS_capset, &header, saved);
        if (changedMode)
            ::chmod (folder.getFullPathName().toRawUTF8(), originalMode);
    }

    // Whether creating a file in the folder really fails now (checked by trying).
    bool refusesWrites() const
    {
        const auto probe = folder.getFullPathName() + "/.write-probe";
        const int fd = ::open (probe.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return errno == EACCES || errno == EPERM || errno == EROFS;
        ::close (fd);
        ::unlink (probe.toRawUTF8());
        return false;
    }

    ReadOnlyFolder (const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator= (const ReadOnlyFolder&) = delete;

private:
    juce::File folder;
    mode_t originalMode = 0755;
    bool changedMode = false;
    __user_cap_header_struct header {};
    __user_cap_data_struct saved[2] {};
    bool droppedOverride = false;
};

// A disk that takes at most `bytes` bytes of any file the process writes: the
// write that would cross the limit stops there and the next one fails, as on
// a disk that fills up part way through a file. The signal the kernel sends
// for it is ignored meanwhile, so the writer sees the failed write itself.
class DiskFullAfter
{
public:
    explicit DiskFullAfter (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        active = ::getrlimit (RLIMIT_FSIZE, &previous) == 0;
        if (! active)
            return;
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        active = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~DiskFullAfter()
    {
        if (active)
            ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool isActive() const { return active; }

    DiskFullAfter (const DiskFullAfter&) = delete;
    DiskFullAfter& operator= (const DiskFullAfter&) = delete;

private:
    rlimit previous {};
    void (*previousHandler) (int) = SIG_DFL;
    bool active = false;
};
} // namespace testing_support
