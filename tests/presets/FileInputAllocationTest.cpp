// What a file read asks the allocator for: one block of about the file's size.
// A block far larger than the file (the kind the allocator maps and unmaps for
// each read) is what made listing a large library slow.

#include "FileInput.h"
#include "PresetTestSupport.h"
#include "Sanitizers.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace
{
// The largest block this thread asked for while watching.
thread_local bool watching = false;
thread_local std::size_t largestRequest = 0;

void noteRequest (std::size_t bytes) noexcept
{
    if (watching)
        largestRequest = std::max (largestRequest, bytes);
}
} // namespace

#ifdef TARNWELL_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>

namespace
{
void onAllocation (const volatile void*, std::size_t bytes) { noteRequest (bytes); }
void onFree (const volatile void*) {}
[[maybe_unused]] const int kHooksInstalled = __sanitizer_install_malloc_and_free_hooks (onAllocation, onFree);
} // namespace
#else
// The C library's allocator, seen on the way: every block of the program is
// still its own (its free takes them back).
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);

    void* malloc (std::size_t bytes) noexcept
    {
        noteRequest (bytes);
        return __libc_malloc (bytes);
    }

    void* calloc (std::size_t count, std::size_t bytes) noexcept
    {
        noteRequest (count * bytes);
        return __libc_calloc (count, bytes);
    }

    void* realloc (void* block, std::size_t bytes) noexcept
    {
        noteRequest (bytes);
        return __libc_realloc (block, bytes);
    }
}
#endif

namespace
{
// The largest block asked for while reading the file.
std::size_t largestBlockReading (const juce::File& file, std::size_t maxBytes, std::size_t& bytesRead)
{
    largestRequest = 0;
    watching = true;
    const auto contents = filein::read (file, maxBytes);
    watching = false;
    bytesRead = contents.bytes.getSize();
    EXPECT_TRUE (contents);
    return largestRequest;
}

constexpr std::size_t kPageBytes = 4096;

class FileInputAllocation : public ::testing::TestWithParam<std::size_t>
{
};

// A file that claims its size takes one block of that size and the byte that
// finds its end, whatever the limit.
TEST_P (FileInputAllocation, AFileTakesABlockOfItsOwnSize)
{
    const auto size = GetParam();
    const auto file = ptest::home().getChildFile ("allocation-" + juce::String (size));
    ptest::writeBytes (file, std::string (size, 'x'));

    std::size_t bytesRead = 0;
    const auto largest = largestBlockReading (file, static_cast<std::size_t> (PresetManager::kMaxImportFileBytes), bytesRead);
    EXPECT_EQ (bytesRead, size);
    EXPECT_GE (largest, size);
    EXPECT_LE (largest, size + 1);
    file.deleteFile();
}

INSTANTIATE_TEST_SUITE_P (Presets, FileInputAllocation, ::testing::Values (1000u, 3400u, 70000u, 300000u));

// A file that claims no size (files under /proc) starts at a page and doubles.
TEST (FileInputAllocationUnclaimed, AFileThatClaimsNoSizeGrowsByDoubling)
{
    std::size_t bytesRead = 0;
    const auto largest = largestBlockReading (juce::File ("/proc/self/maps"), 1 << 24, bytesRead);
    ASSERT_GT (bytesRead, 0u);
    EXPECT_LE (largest, std::max (kPageBytes, 2 * bytesRead));
}
} // namespace
