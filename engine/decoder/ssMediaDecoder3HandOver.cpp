// The next cue through the running threads: it is opened ahead (PrepareNext); at the open cue's
// out point the reader ends the clip with markers, the decoders finish it and wait, and once the
// boundary has committed to the hand-over the committed clip takes its place; its first frame
// airs in the period after the outgoing cue's last.

#include "engine/decoder/ssMediaDecoder3.h"

#include "engine/base/ssEBuffer.h"
#include "engine/base/ssMessage.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {
constexpr int kMarkerWaitMs = 5;
// The boundary's markers: the plain end marker that drains the video decoder while the reader waits.
constexpr uint32_t kDrainMarker = 1u << 31;
// The decoders' park, told once while the swap waits for the commit.
constexpr uint32_t kParkedTold = 1u << 30;
} // namespace

int32_t ssMediaDecoder3::PrepareNext(const char* path, double in, double out, int32_t behaviour, uint64_t cue)
{
    const int32_t result = OpenNext(path, in, out, behaviour, cue);
    if (result == 0)
        ReadRangeAgain();
    return result;
}

int32_t ssMediaDecoder3::OpenNext(const char* path, double in, double out, int32_t behaviour, uint64_t cue)
{
    // The cue prepared before stays until the new one takes its place in one step: a reader at
    // the out point meanwhile hands over to the one or the other, never to a gap between them.
    if (!path || !*path || NoFile_.load() || !HasOutput_.load()) {
        ClearNext();
        return -1;
    }
    auto clip = std::make_unique<ssClipFile>();
    if (const int32_t result = clip->Open(path, Output_, true); result != 0) {
        ClearNext();
        return result;
    }
    // As SetInOutPoints takes a range: one it refuses leaves the file's whole length.
    in = std::max(0.0, in);
    out = std::min(clip->duration, out);
    if (!(in < out)) {
        in = 0.0;
        out = clip->duration;
    }
    // The keyframe at or before the in point; the decoders drop what comes before it.
    clip->SeekTo(std::max(0.0, in - 0.1 / clip->frameRate));
    std::unique_ptr<ssClipFile> replaced; // closes as this returns, outside the lock
    std::lock_guard lock(NextLock_);
    if (!(clip->Shape() == Shape_)) {
        NextReady_.store(false);
        replaced = std::move(Next_.clip);
        ssMessage(2, "%s opens when the cue before it ends: its picture or sound differs", path);
        return -2;
    }
    replaced = std::exchange(Next_.clip, std::move(clip));
    Next_.in = in;
    Next_.out = out;
    Next_.behaviour = behaviour;
    Next_.cue = cue;
    NextReady_.store(true);
    // A reader waiting at the out point for it goes on.
    WakeThread(kReaderThread);
    return 0;
}

bool ssMediaDecoder3::ReadPastOutPoint() const
{
    return QueuedUpTo_.load() > OutPoint_.load() + 0.5 * FrameStep_.load();
}


void ssMediaDecoder3::ClearNext()
{
    std::unique_ptr<ssClipFile> dropped;
    std::lock_guard lock(NextLock_);
    NextReady_.store(false);
    dropped = std::move(Next_.clip);
}

bool ssMediaDecoder3::ReaderHandsOver()
{
    // A pass that does not go round is read up to its out point only, where the next cue takes
    // over, the pass goes round after all or the cue rests, as the boundary commits. Decided
    // before the out point is read: a pass already past it (read before its range or End was
    // known) reads on, and the cue ends as it is. So does a slave that left its master's loop: it
    // reads on through its file from the pass it kept, on that pass's shifted timeline.
    if (LeftMastersLoop())
        return false;
    // A cue that stops at the file's own end reads to it as any file does (nothing lies past it,
    // and a file may end a frame or two short of the length it names).
    if (PlaybackBehavior_.load() == 0 && OutPoint_.load() >= Duration_.load() - 1.5 * FrameStep_.load())
        return false;
    return Boundary_.stopsAtOutPoint(ReadPastOutPoint());
}

void ssMediaDecoder3::ReaderAtOutPoint()
{
    ReadThrough_.store(true);
    // Without a hand-over to come the decoder gives back the pictures it holds, and the reader
    // waits here for what the boundary does.
    if (ReadPastOutPoint()) {
        Boundary_.reachOutPoint(0, false, LoopShift_.load());
        return;
    }
    Boundary_.reachOutPoint(PlaybackBehavior_.load(), NextReady_.load(), LoopShift_.load());
    if (Boundary_.pass() == ssCueBoundary::Pass::Draining)
        TellHandOverStep(HandOverStep::Ending);
}

bool ssMediaDecoder3::ReaderWaitAtOutPoint()
{
    if (ReadEnd_ < OutPoint_.load() + 0.5 * FrameStep_.load()) {
        // The out point moved on: reading goes on to it.
        Boundary_.outPointMovedOn();
        LoopStreamsDone_ = 0;
        ReadThrough_.store(false);
        return true;
    }
    bool worked = false;
    if (!(Boundary_.markers() & kDrainMarker)) {
        _avPacketHolder* holder = nullptr;
        if (VideoPacketQueue_->GetWriteSlot(&holder, kMarkerWaitMs) != 0)
            return false;
        av_packet_unref(holder->packet);
        holder->inUse = 0;
        holder->endsClip = 0;
        VideoPacketQueue_->CommitWrite(0);
        Boundary_.markers() |= kDrainMarker;
        worked = true;
    }
    ssCueBoundary::Wait next = ssCueBoundary::Wait::Stay;
    {
        std::lock_guard lock(NextLock_);
        next = Boundary_.whileWaiting(PlaybackBehavior_.load(), NextReady_.load(), LoopShift_.load());
    }
    // A slave that goes round with its master's loop goes round here whatever its own End.
    if (next == ssCueBoundary::Wait::Stay && FollowsMastersLoop())
        next = ssCueBoundary::Wait::Loop;
    switch (next) {
    case ssCueBoundary::Wait::Loop:
        // Made a loop: it goes round from here.
        WrapLoop();
        return true;
    case ssCueBoundary::Wait::HandOver:
        if (ReadPastOutPoint()) {
            Boundary_.readPastOutPoint(); // the out point moved back over what was read
        } else {
            Boundary_.reachOutPoint(2, true, LoopShift_.load());
            TellHandOverStep(HandOverStep::Ending);
        }
        return true;
    case ssCueBoundary::Wait::Stay:
        break;
    }
    return worked;
}

bool ssMediaDecoder3::ReaderHandOver()
{
    // An end marker in every queue: the video decoder gives back the pictures it holds, then
    // each decoder waits for the swap.
    auto queueMarker = [this](ssEBuffer* queue, uint32_t bit) {
        if (Boundary_.markers() & bit)
            return true;
        _avPacketHolder* holder = nullptr;
        if (queue->GetWriteSlot(&holder, kMarkerWaitMs) != 0)
            return false;
        av_packet_unref(holder->packet);
        holder->inUse = 0;
        holder->endsClip = 1;
        queue->CommitWrite(0);
        Boundary_.markers() |= bit;
        return true;
    };
    if (!queueMarker(VideoPacketQueue_, 1u))
        return false;
    for (int j = 0; j < AudioStreamCount_; ++j)
        if (!queueMarker(AudioPacketQueues_[j], 1u << (j + 1)))
            return false;
    if (!VideoParked_.load() || (AudioStreamCount_ > 0 && !AudioParked_.load()))
        return false;
    if (!(Boundary_.markers() & kParkedTold)) {
        Boundary_.markers() |= kParkedTold;
        TellHandOverStep(HandOverStep::DecodersParked);
    }
    return SwapInPreparedCue();
}

bool ssMediaDecoder3::SwapInPreparedCue()
{
    PreparedCue next;
    {
        // What the boundary committed to, under the lock the commit is made under: until then the
        // decoders wait; a change made from the swap on is for the cue swapped in.
        std::lock_guard lock(NextLock_);
        switch (Boundary_.atSwap(LoopShift_.load())) {
        case ssCueBoundary::Swap::NotYet:
            return false;
        case ssCueBoundary::Swap::SwapIn:
            Outgoing_.in.store(InPoint_.load());
            Outgoing_.out.store(OutPoint_.load());
            Outgoing_.duration.store(Duration_.load());
            Outgoing_.loopLength.store(LoopLength_.load());
            next = std::move(Committed_);
            Committed_ = PreparedCue();
            PlaybackBehavior_.store(next.behaviour);
            Boundary_.setOpenCue(next.cue);
            break;
        case ssCueBoundary::Swap::NoneSwappedIn:
            break;
        }
    }
    if (!next.clip) {
        // The boundary goes round or ends: the reader waits at the out point to do so.
        ReleaseParkedDecoders();
        TellHandOverStep(HandOverStep::NoneSwappedIn);
        return true;
    }

    // Both decoders wait: their codecs, resamplers and scaler can change hands.
    ssClipFile outgoing;
    TakeInstalled(outgoing);
    Install(*next.clip, true);
    InPoint_.store(next.in);
    OutPoint_.store(std::max(next.in, next.out - FrameStep_.load()));
    for (int i = 0; i < 4; ++i)
        IncomingTimeCode_[i].store(TimeCodeParts_[i]);

    QueuedUpTo_.store(-1.0);
    ReadEnd_ = 0.0;
    ResetReadTimes();
    LoopStreamsDone_ = 0;
    ReadThrough_.store(false);
    LoopShift_.store(0.0);
    LoopLength_.store(0.0); // the swapped-in timeline has gone round no pass yet
    ReadUpTo_.store(-1.0);
    TimelineStarts_.fetch_add(1);
    LastSeekPosition_.store(next.in);
    SeekLanding_.store(std::numeric_limits<double>::quiet_NaN());
    SkipToTarget_.store(AudioStreamCount_ > 0 ? 3 : 1);
    ClipStartPending_.store(1);
    VideoDrained_.store(0);
    ReleaseParkedDecoders();
    TellHandOverStep(HandOverStep::SwappedIn);
    // The outgoing clip's codecs end here, on the reader, well before its last frame airs.
    return true;
}

void ssMediaDecoder3::ReleaseParkedDecoders()
{
    VideoSwitchPending_.store(0);
    AudioSwitchSeen_.store(0);
    VideoParked_.store(0);
    AudioParked_.store(0);
    WakeThread(kVideoThread);
    WakeThread(kAudioThread);
}

void ssMediaDecoder3::AbandonHandOver()
{
    QueuedUpTo_.store(-1.0);
    ClipStartPending_.store(0);
    // Swapped already: the prepared cue is the open one, whatever its first frame's fate.
    if (Boundary_.swapped())
        AdoptHandedOverCue();
    PreparedCue dropped; // closes as this returns, outside the lock
    {
        std::lock_guard lock(NextLock_);
        Boundary_.startPass();
        // A hand-over committed and not swapped in: its cue is the prepared one again. One
        // prepared since was for the boundary after it, which does not come now (the channel,
        // told of the commit, prepares it again when the hand-over commits again).
        if (Committed_.clip) {
            dropped = std::exchange(Next_, std::move(Committed_));
            Committed_ = PreparedCue();
            NextReady_.store(true);
        }
    }
    ReleaseParkedDecoders();
}

void ssMediaDecoder3::AdoptHandedOverCue()
{
    for (int i = 0; i < 4; ++i)
        StartTimeCode_[i].store(IncomingTimeCode_[i].load());
    ssCueCommit commit;
    {
        std::lock_guard lock(NextLock_);
        Boundary_.adopted();
        commit = Boundary_.report(ssCueCommit::kHandOver, Boundary_.openCue(), PlaybackBehavior_.load());
    }
    HandOvers_.fetch_add(1);
    // The application learns that the next cue is on air as it learns of an end of range.
    Notify(commit);
}
