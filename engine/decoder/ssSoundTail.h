#pragma once
// The sound of the frames a card chose before its cue ended on air, kept past the file's close.
// The card chooses frames periods ahead of taking their sound, so when the channel opens what
// follows an end (a still, a cue of another shape) the last frames' sound is still in the
// engine's queues; it is moved here as the queues are taken out, and the card's pull plays it
// before anything of the next file. Filled and taken under the engine's SampleQueueLock_; the
// counts are also read without it by the card's audio thread.

#include "engine/audio/ssAudioTypes.h"

#include <atomic>
#include <cstdint>
#include <vector>

struct ssAudioPacket;

class ssSoundTail {
public:
    // Nothing kept plays.
    void clear();
    // Keeps what of a stream's block (in queue order) lies before `until`.
    void keep(int32_t stream, int32_t channels, const SAMPLE_HEADER& block, double until);
    // Moves a stream's kept samples into `into` (grown, never shrunk) and describes them in
    // packet; false when the stream has none left.
    bool take(int32_t stream, std::vector<int32_t>& into, ssAudioPacket* packet);

    // Some stream holds samples not yet taken: the card plays them first.
    bool sounding() const { return left_.load() != 0; }
    // The streams and their channels as the ended file had them.
    int32_t streams() const { return streams_.load(); }
    int32_t channels(int32_t stream) const;

private:
    struct Stream {
        std::vector<int32_t> samples; // interleaved, grown, never shrunk
        int32_t frames = 0;
        double time = 0.0; // of the first sample
    };

    Stream kept_[ssMaxAudioStreams];
    std::atomic<int32_t> channels_[ssMaxAudioStreams] = {};
    std::atomic<int32_t> streams_{0};
    std::atomic<uint32_t> left_{0}; // bit s: stream s holds samples
};
