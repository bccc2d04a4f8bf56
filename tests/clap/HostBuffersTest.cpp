// Host blocks the processor was not prepared for: longer than the activation's
// maximum, with one, two or three output channels, into buffers that still
// hold the host's earlier data.

#include "ClapTestHost.h"

#include <algorithm>
#include <ostream>
#include <tuple>
#include <string>

namespace
{
using namespace ctest;

constexpr uint32_t kPrepared = 256;
constexpr uint32_t kLongBlock = 4 * kPrepared + 100;
constexpr int kKey = 52;
// Frames of the long block where notes begin and end: past the first piece.
constexpr uint32_t kFirstOn = 700;
constexpr uint32_t kFirstOff = 900;
constexpr uint32_t kSecondOn = 1050;

// Three long blocks, the first with the notes, into buffers the host filled
// with its own data beforehand; or, with pieces set, each long block as
// blocks of at most that many frames. Every channel.
std::vector<std::vector<float>> playLong (chost::Plugin& plugin, uint32_t channels, uint32_t pieces = kLongBlock)
{
    std::vector<std::vector<float>> out (channels);
    std::vector<std::vector<float>> buffers (channels, std::vector<float> (kLongBlock));
    std::vector<float*> pointers (channels);
    for (int block = 0; block < 3; ++block)
    {
        for (uint32_t start = 0; start < kLongBlock; start += pieces)
        {
            const uint32_t n = std::min (pieces, kLongBlock - start);
            chost::InputEvents in;
            for (const auto& [frame, status, key, velocity] : { std::tuple { kFirstOn, 0x90, kKey, 100 },
                     std::tuple { kFirstOff, 0x80, kKey, 0 }, std::tuple { kSecondOn, 0x90, kKey + 7, 90 } })
                if (block == 0 && frame >= start && frame < start + n)
                    in.midi (frame - start, static_cast<uint8_t> (status), static_cast<uint8_t> (key),
                        static_cast<uint8_t> (velocity));
            for (uint32_t ch = 0; ch < channels; ++ch)
            {
                std::fill (buffers[ch].begin(), buffers[ch].end(), 0.25f);
                pointers[ch] = buffers[ch].data();
            }
            chost::OutputEvents ignored;
            plugin.process (n, in, ignored, pointers.data(), channels);
            for (uint32_t ch = 0; ch < channels; ++ch)
                out[ch].insert (out[ch].end(), buffers[ch].begin(), buffers[ch].begin() + n);
        }
    }
    return out;
}

std::unique_ptr<chost::Plugin> preparedFor (const chost::Module& module, uint32_t maxFrames)
{
    auto plugin = createPlugin (module);
    if (plugin != nullptr)
        settle (*plugin, maxFrames);
    return plugin;
}

class LongBlocks : public ModuleTest, public ::testing::WithParamInterface<uint32_t>
{
};

// The same notes played in blocks of the prepared size, cut where the long
// blocks are cut, are the reference: a long block renders them sample for
// sample alike, each note from its own frame; a mono output takes the left
// channel, a third channel is silent whatever the host left in it.
TEST_P (LongBlocks, PlayLateNotesAtTheirOwnFrameAndSilenceExtraChannels)
{
    const uint32_t channels = GetParam();
    const auto reference = preparedFor (*module, kPrepared);
    ASSERT_NE (reference, nullptr);
    const auto expected = playLong (*reference, 2, kPrepared);

    const auto plugin = preparedFor (*module, kPrepared);
    ASSERT_NE (plugin, nullptr);
    const auto played = playLong (*plugin, channels);

    // The first note sounds from its frame on, after the chain's and the voice's latencies.
    const int first = firstNonZero (expected[0]);
    EXPECT_GE (first, static_cast<int> (kFirstOn) + kFxLatency);
    EXPECT_LE (first, static_cast<int> (kFirstOn) + kFxLatency + kVoiceLatency + 1);
    EXPECT_GT (rms (expected[0], kSecondOn, kLongBlock), 0.01);

    EXPECT_EQ (firstDifference (played[0], expected[0]), -1) << channels << " channels";
    if (channels >= 2)
    {
        EXPECT_EQ (firstDifference (played[1], expected[1]), -1);
    }
    for (uint32_t ch = 2; ch < channels; ++ch)
    {
        EXPECT_EQ (firstNonZero (played[ch]), -1) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P (Clap, LongBlocks, ::testing::Values (1u, 2u, 3u),
    [] (const auto& paramInfo) { return std::to_string (paramInfo.param) + "Channels"; });
} // namespace
