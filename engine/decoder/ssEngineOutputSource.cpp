#include "engine/decoder/ssEngineOutputSource.h"

#include "engine/base/ssEBuffer.h"
#include "engine/base/ssHeapPolicy.h"
#include "engine/decoder/ssMediaDecoder3.h"
#include "engine/output/ssDecklinkPlayout.h"
#include "engine/output/ssPacketTiming.h"
#include "engine/render/ssMediaRender.h"

#include <algorithm>
#include <cstring>

int32_t ssEngineOutputSource::GetFrameForOutput(int32_t* frameWidth, int32_t* frameHeight, int32_t* state)
{
    int32_t displayWidth = 0, displayHeight = 0;
    if (const uint32_t released = engine_.ReleaseSerial(); screenSeenRelease_.exchange(released) != released)
        ssReturnFreedMemorySoon();
    return engine_.GetFrameForOutput(frameWidth, frameHeight, &displayWidth, &displayHeight, state);
}

uint32_t ssEngineOutputSource::GetFrameTexture(int32_t slot)
{
    // The screen's context waits on the GPU for the render thread's drawing of the slot.
    return engine_.AcquireFrameTexture(slot);
}

ssDisplayGL* ssEngineOutputSource::GetDisplay()
{
    return engine_.GetDisplay();
}

int32_t ssEngineOutputSource::GetFrameForOutput(int32_t* state, const ssOutputPeriod& period)
{
    // The card's audio clock times the frames this callback chooses.
    if (ssDecklinkPlayout* playout = playout_.load())
        engine_.SetSdiAudioClock(playout->GetAudioClock());
    int32_t width = 0, height = 0, displayWidth = 0, displayHeight = 0;
    const int32_t slot = engine_.GetFrameForOutput(&width, &height, &displayWidth, &displayHeight, state, &period);
    engine_.TellCardChose();
    return slot;
}

bool ssEngineOutputSource::CopyFramePixels(int32_t slot, uint8_t* destination, size_t bytes)
{
    ssDecklinkPlayout* playout = playout_.load();
    if (!playout || playout->GetWidth() <= 0)
        return false;
    return engine_.CopyFramePixels(slot, playout->GetWidth(), playout->GetHeight(), destination, bytes);
}

double ssEngineOutputSource::GetPosition()
{
    return engine_.GetCurrentTime();
}

double ssEngineOutputSource::GetDuration()
{
    return engine_.GetDuration();
}

int32_t ssEngineOutputSource::GetTimeCodeOutput()
{
    return engine_.GetTimeCodeOutput();
}

ssTimecodeParts ssEngineOutputSource::GetStartTimeCode()
{
    int32_t parts[4] = {};
    engine_.GetTimeCodeParts(parts);
    return ssTimecodeParts{parts[0], parts[1], parts[2], parts[3]};
}

bool ssEngineOutputSource::AudioPlaying()
{
    return engine_.GetAudioOutput() == 1 && (TailSounds() || EngineSounds());
}

bool ssEngineOutputSource::EngineSounds() const
{
    if (engine_.GetThreadState() == ssStatePlaying)
        return true;
    // A cue ended on air: the frames chosen before its end still sound.
    ssDecklinkPlayout* playout = playout_.load();
    return playout && engine_.SoundOwed(playout->GetAudioClock());
}

bool ssEngineOutputSource::TailSounds() const
{
    return engine_.SoundTail().sounding() || tailHeld_.load() != 0;
}

// While the sound of a cue that ended on air plays after its file closed, the card plays that
// file's streams.
int32_t ssEngineOutputSource::GetAudioStreamCount()
{
    return TailSounds() ? engine_.SoundTail().streams() : engine_.GetAudioStreamCount();
}

int32_t ssEngineOutputSource::GetStreamChannels(int32_t stream)
{
    return TailSounds() ? engine_.SoundTail().channels(stream) : engine_.GetStreamChannels(stream);
}

bool ssEngineOutputSource::AudioClockStarted()
{
    return TailSounds() || engine_.GetFirstFrameShown() != 0;
}

int32_t ssEngineOutputSource::PullAudioPacket(int32_t stream, ssAudioPacket* packet)
{
    if (!packet || stream < 0 || stream >= ssMaxAudioStreams)
        return -1;
    if (engine_.TakeSoundTail(stream, pulled_[size_t(stream)], packet)) {
        tailHeld_.fetch_or(1u << stream);
        return 0;
    }
    // Past a tail played out within a callback, a file that does not play gives nothing yet.
    if (!EngineSounds())
        return -1;
    // The chain's clock is read first: no link's state is read under the queues' guard.
    double reference = 0.0;
    const bool linked = engine_.LinkedSoundClock(&reference);
    PullRequest request{this, packet, stream, reference, linked};
    return engine_.ReadSampleQueue(stream, [](void* context, ssEBuffer& queue, int32_t channels) {
        return static_cast<PullRequest*>(context)->take(queue, channels);
    }, &request);
}

int32_t ssEngineOutputSource::PullRequest::take(ssEBuffer& queue, int32_t channels)
{
    ssMediaDecoder3& engine = source->engine_;
    // Sound of later passes decoded before a slave left its master's loop never plays.
    auto peek = [&engine, &queue]() -> SAMPLE_HEADER* {
        SAMPLE_HEADER* block = nullptr;
        while (queue.Peek(&block) == 0 && block && engine.PastLeftPass(block->time, block->rereads))
            queue.Read(&block, 0);
        return queue.Peek(&block) == 0 ? block : nullptr;
    };
    auto next = [&queue] {
        SAMPLE_HEADER* block = nullptr;
        queue.Read(&block, 0);
    };
    SAMPLE_HEADER* block = nullptr;
    if (linked) {
        // Linked: only blocks due on the chain's clock play; late ones are dropped.
        const double clock = reference;
        block = ssTakeDuePacket<SAMPLE_HEADER>(
            peek, next, [clock](const SAMPLE_HEADER& b) { return clock - b.time; }, ssSdiSyncTolerance);
    } else if ((block = peek()) != nullptr) {
        // Unlinked, the card's audio is the clock: every block plays in order.
        next();
    }
    if (!block || block->filled <= 0)
        return -1;
    // Copied while the guard holds: the playout keeps a packet across callbacks, and a close
    // frees the blocks as soon as the guard is let go. Grown, never shrunk.
    const int32_t frames = block->filled / (channels * int32_t(sizeof(int32_t)));
    const size_t count = size_t(frames) * size_t(channels);
    std::vector<int32_t>& samples = source->pulled_[size_t(stream)];
    if (samples.size() < count)
        samples.resize(count);
    std::memcpy(samples.data(), block->data, count * sizeof(int32_t));
    packet->samples = samples.data();
    packet->channels = channels;
    packet->frames = frames;
    packet->time = block->time;
    return 0;
}

void ssEngineOutputSource::ReleaseAudioPacket(int32_t stream)
{
    // A packet's samples are this source's copy, kept until the stream's next pull.
    if (stream >= 0 && stream < ssMaxAudioStreams)
        tailHeld_.fetch_and(~(1u << stream));
}

void ssEngineOutputSource::AccumulateMeterLevels(const int32_t* block, int32_t frames, int32_t stride,
                                                 int32_t firstChannel, int32_t channels)
{
    // The block already holds the samples; only the renderer's accumulators (read by the preview)
    // are fed, from the stream's channels gathered out of the block's wider frames.
    if (!block || frames <= 0 || channels <= 0 || firstChannel < 0 || firstChannel + channels > stride)
        return;
    const size_t needed = size_t(frames) * size_t(channels);
    if (meterSamples_.size() < needed)
        meterSamples_.resize(needed);
    for (int32_t f = 0; f < frames; ++f) {
        for (int32_t c = 0; c < channels; ++c)
            meterSamples_[size_t(f) * size_t(channels) + size_t(c)] = block[size_t(f) * size_t(stride) + size_t(firstChannel + c)];
    }
    meterFrames_ = frames;
    engine_.GetRender().AccumulateMeterLevels(nullptr, meterSamples_.data(), frames, firstChannel, channels);
}

void ssEngineOutputSource::DecayMeters()
{
    // No audio this block: every meter falls as if it had measured a block of silence.
    constexpr int32_t kDefaultFrames = 960;
    engine_.GetRender().Meters().Decay(meterFrames_ > 0 ? meterFrames_ : kDefaultFrames);
}
