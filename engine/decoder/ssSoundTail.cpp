/*
 * Keeps, for each audio stream, the interleaved samples of queued blocks that lie before an end
 * time, and hands each stream's samples out once. keep appends to a stream's buffer and sets that
 * stream's bit in left_. take copies the buffer out, describes it in a packet and clears the bit.
 * clear drops everything. The channel counts, the stream count and the bit mask are atomics, so
 * they can be read while keep or take runs.
 */
#include "engine/decoder/ssSoundTail.h"

#include "engine/output/ssPlayoutSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// left_ is a 32-bit mask with one bit per stream, so no more than 32 streams can be flagged.
static_assert(ssMaxAudioStreams <= 32, "one bit a stream");

void ssSoundTail::clear()
{
    left_.store(0);
    streams_.store(0);
    for (Stream& s : kept_)
        s.frames = 0;
}

void ssSoundTail::keep(int32_t stream, int32_t channels, const SAMPLE_HEADER& block, double until)
{
    if (stream < 0 || stream >= ssMaxAudioStreams || channels <= 0 || block.filled <= 0 || block.time >= until)
        return;
    Stream& s = kept_[stream];
    // A stream that already holds frames keeps its first channel count, so a block of another
    // shape is dropped rather than mixed into the interleaving.
    if (s.frames > 0 && channels != channels_[stream].load())
        return;
    // A block running past the end is cut there: what follows it never aired.
    const int32_t frames = block.filled / (channels * int32_t(sizeof(int32_t)));
    // Frames that start before until, rounded. For example, if the rate were 48000, a block
    // starting 0.01 s before until keeps 480 frames, or fewer when the block holds fewer.
    const int32_t before = int32_t(std::lround((until - block.time) * double(ssOutputSampleRate)));
    const int32_t count = std::min(frames, before);
    if (count <= 0)
        return;
    // Only the first block sets the start time; later blocks are appended right after it as one
    // run.
    if (s.frames == 0)
        s.time = block.time;
    const size_t from = size_t(s.frames) * size_t(channels);
    const size_t added = size_t(count) * size_t(channels);
    if (s.samples.size() < from + added)
        s.samples.resize(from + added);
    std::memcpy(s.samples.data() + from, block.data, added * sizeof(int32_t));
    s.frames += count;
    channels_[stream].store(channels);
    // streams_ only grows between calls to clear.
    streams_.store(std::max(streams_.load(), stream + 1));
    left_.fetch_or(1u << stream);
}

bool ssSoundTail::take(int32_t stream, std::vector<int32_t>& into, ssAudioPacket* packet)
{
    if (stream < 0 || stream >= ssMaxAudioStreams || !(left_.load() & (1u << stream)))
        return false;
    Stream& s = kept_[stream];
    const int32_t channels = channels_[stream].load();
    const size_t count = size_t(s.frames) * size_t(channels);
    if (into.size() < count)
        into.resize(count);
    std::memcpy(into.data(), s.samples.data(), count * sizeof(int32_t));
    packet->samples = into.data();
    packet->channels = channels;
    packet->frames = s.frames;
    packet->time = s.time;
    // The frame count is reset, but the vector keeps its storage for the next keep.
    s.frames = 0;
    left_.fetch_and(~(1u << stream));
    return true;
}

int32_t ssSoundTail::channels(int32_t stream) const
{
    return stream >= 0 && stream < ssMaxAudioStreams ? channels_[stream].load() : 0;
}
