// Playing to an output device: the screen that draws the engine's frames or the card playout
// that takes them, and what the outputs read of the engine.

#include "engine/decoder/ssMediaDecoder3.h"

#include "engine/base/ssEBuffer.h"
#include "engine/decoder/ssEngineOutputSource.h"
#include "engine/output/ssDVIOutput.h"
#include "engine/output/ssDecklinkOutput.h"
#include "engine/output/ssDecklinkPlayout.h"

#include <cmath>
#include <limits>

int32_t ssMediaDecoder3::SetOutputDevice(ssBaseOutput* device, int32_t modeIndex)
{
    if (!OutputSource_)
        OutputSource_ = std::make_unique<ssEngineOutputSource>(*this);
    // The old device lets go first. No engine lock is held here: stopping a card waits for its
    // callbacks, which take the engine's locks.
    if (Playout_) {
        // Taken out of reach of other threads before it stops.
        std::unique_ptr<ssDecklinkPlayout> old;
        {
            std::lock_guard playout(PlayoutLock_);
            old = std::move(Playout_);
        }
        old->Stop();
        OutputSource_->SetPlayout(nullptr);
        // A boundary's notice held for a copy the stopped card will never make goes now.
        std::lock_guard present(PresentLock_);
        ReleaseHeldNotice();
    }
    if (ScreenOutput_) {
        ScreenOutput_->SetSource(nullptr, nullptr, 0.0, 0.0);
        ScreenOutput_ = nullptr;
    }
    if (!device) {
        SetOutputFormat(nullptr);
        return 0;
    }
    const outputMode* mode = device->GetMode(modeIndex);
    if (!mode)
        mode = device->GetMode(0);
    ssOutputFormat format;
    format.kind = device->Kind_;
    if (mode) {
        format.width = mode->width;
        format.height = mode->height;
        format.interlaced = mode->interlaced;
        format.frameRate = mode->frameRate;
    }
    SetOutputFormat(&format);
    if (device->Kind_ == ssBaseOutput::kKindScreen) {
        ScreenOutput_ = static_cast<ssDVIOutput*>(device);
        ScreenOutput_->SetSource(nullptr, OutputSource_.get(), 0.0, 0.0);
        return 0;
    }
    if (device->Kind_ == ssBaseOutput::kKindDeckLink) {
        auto playout = std::make_unique<ssDecklinkPlayout>(OutputSource_.get(), LogName());
        // The card's callbacks start during Start: the source knows its playout before.
        OutputSource_->SetPlayout(playout.get());
        if (playout->Start(static_cast<ssDecklinkOutput*>(device), modeIndex) != 0) {
            OutputSource_->SetPlayout(nullptr);
            return -1;
        }
        std::lock_guard lock(PlayoutLock_);
        Playout_ = std::move(playout);
    }
    return 0;
}

int32_t ssMediaDecoder3::ReadSampleQueue(int32_t stream, SampleQueueRead read, void* context)
{
    if (stream < 0 || stream >= ssMaxAudioStreams)
        return -1;
    RunSampleQueueHook(SampleQueueStage::BeforeRead);
    std::lock_guard guard(SampleQueueLock_);
    ssEBuffer* queue = SampleQueues_[stream];
    // The queue carries its stream's channel count, set before it was published.
    const int32_t channels = queue ? queue->GetUserData() : 0;
    if (channels <= 0)
        return -1;
    RunSampleQueueHook(SampleQueueStage::Reading);
    return read(context, *queue, channels);
}

bool ssMediaDecoder3::SoundOwed(double cardClock) const
{
    // A millisecond short of the end is the end: the range's sound is cut to whole samples.
    constexpr double kEndTolerance = 0.001;
    const double until = SoundOwedUntil_.load();
    return !std::isnan(until) && cardClock < until - kEndTolerance;
}

bool ssMediaDecoder3::TakeSoundTail(int32_t stream, std::vector<int32_t>& into, ssAudioPacket* packet)
{
    if (!SoundTail_.sounding())
        return false;
    std::lock_guard guard(SampleQueueLock_);
    return SoundTail_.take(stream, into, packet);
}

void ssMediaDecoder3::KeepSoundTail(ssEBuffer* const samples[ssMaxAudioStreams])
{
    const double until = SoundOwedUntil_.exchange(std::numeric_limits<double>::quiet_NaN());
    if (std::isnan(until))
        return;
    SoundTail_.clear();
    for (int32_t j = 0; j < ssMaxAudioStreams; ++j) {
        if (!samples[j])
            continue;
        const int32_t channels = samples[j]->GetUserData();
        SAMPLE_HEADER* block = nullptr;
        while (samples[j]->Read(reinterpret_cast<void**>(&block), 0) == 0 && block)
            if (!PastLeftPass(block->time, block->rereads))
                SoundTail_.keep(j, channels, *block, until);
    }
}

void ssMediaDecoder3::OweSoundOfChosenFrames()
{
    // Only the card's own sound is owed: the computer's output has no such lag to cover.
    if (OnPresentingThread() && HoldNotices_ && AudioStreamCount_ > 0 && AudioOutputKind_.load() == 1)
        SoundOwedUntil_.store(Present_.frameTime.load() + FrameDuration_.load());
}

void ssMediaDecoder3::ForgetOwedSound()
{
    SoundOwedUntil_.store(std::numeric_limits<double>::quiet_NaN());
}

void ssMediaDecoder3::SetSampleQueueHook(SampleQueueHook hook, void* context)
{
    SampleQueueHookContext_ = context;
    SampleQueueHook_.store(hook);
}

void ssMediaDecoder3::RunSampleQueueHook(SampleQueueStage stage)
{
    if (SampleQueueHook hook = SampleQueueHook_.load())
        hook(SampleQueueHookContext_, stage);
}

int32_t ssMediaDecoder3::GetStreamChannels(int32_t stream) const
{
    return stream >= 0 && stream < AudioStreamCount_ ? AudioChannels_[stream] : 0;
}

void ssMediaDecoder3::GetTimeCodeParts(int32_t parts[4]) const
{
    for (int i = 0; i < 4; ++i)
        parts[i] = StartTimeCode_[i].load();
}
