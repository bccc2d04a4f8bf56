/*
 * Turns the host transport that update stored into the framework's position for the current block.
 * Each field is set only when its host flag marks it valid, and fixed-point beat and second times
 * become doubles.
 */
#include "HostPlayHead.h"

namespace clp
{
namespace
{
// Fixed-point beats to a double: a stored value equal to CLAP_BEATTIME_FACTOR is 1.0 beat.
double beats (clap_beattime t) noexcept { return static_cast<double> (t) / static_cast<double> (CLAP_BEATTIME_FACTOR); }
double seconds (clap_sectime t) noexcept { return static_cast<double> (t) / static_cast<double> (CLAP_SECTIME_FACTOR); }
} // namespace

juce::Optional<juce::AudioPlayHead::PositionInfo> HostPlayHead::getPosition() const
{
    // A block without a transport reports no position at all rather than zeroed fields.
    if (! hasTransport)
        return {};

    const auto& t = current;
    PositionInfo info;
    info.setIsPlaying ((t.flags & CLAP_TRANSPORT_IS_PLAYING) != 0);
    info.setIsRecording ((t.flags & CLAP_TRANSPORT_IS_RECORDING) != 0);
    info.setIsLooping ((t.flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0);

    if ((t.flags & CLAP_TRANSPORT_HAS_TEMPO) != 0)
        info.setBpm (t.tempo);

    if ((t.flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0)
        info.setTimeSignature (TimeSignature { t.tsig_num, t.tsig_denom });

    if ((t.flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0)
    {
        info.setPpqPosition (beats (t.song_pos_beats));
        info.setPpqPositionOfLastBarStart (beats (t.bar_start));
        info.setBarCount (t.bar_number);
        // Loop points are in beats, so a looping transport without a beats timeline reports
        // looping but no points.
        if ((t.flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0)
            info.setLoopPoints (LoopPoints { beats (t.loop_start_beats), beats (t.loop_end_beats) });
    }

    if ((t.flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) != 0)
        info.setTimeInSeconds (seconds (t.song_pos_seconds));

    return info;
}
} // namespace clp
