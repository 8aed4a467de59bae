// Transport on the worker threads' state words: play, pause, stop, the seek handshake, stepping,
// in and out points, master/slave linking and the transport's small settings.

#include "engine/decoder/ssMediaDecoder3.h"

#include "engine/base/ssCriticalSection.h"
#include "engine/base/ssEBuffer.h"
#include "engine/base/ssLinkLock.h"
#include "engine/base/ssMessage.h"
#include "engine/audio/ssAudioMTosx.h"
#include "engine/capture/ssSEBuffer.h"
#include "engine/decoder/ssEngineLinks.h"
#include "engine/decoder/ssTimeCodeText.h"
#include "engine/output/ssDecklinkPlayout.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <unistd.h>

namespace {
// Handshake polls: the threads answer within one round (at most ~125 ms of waits), but a loaded
// machine or a sanitizer build can take far longer, so the bound is time, not a poll count.
constexpr auto kHandshakeBound = std::chrono::seconds(5);
constexpr int kPollMicroseconds = 400;
// The presenting side takes the seek's first frame within a display refresh or two.
constexpr int32_t kSeekShownMilliseconds = 500;
constexpr int kCountdownPollMicroseconds = 500;
// A slave further than this from its master's position is moved there when linked.
constexpr double kSlaveResyncSeconds = 0.7;
// A step whose seek lands back on the frame it started from (no picture in between) tries again
// this many frames on.
constexpr double kStepForwardRetryFrames = 3;
constexpr double kStepBackwardRetryFrames = 2;

// The frame a time names. Engine times sit on their frame's start up to rounding, and a quotient
// a hair below a whole number is still that frame, not the one before.
double FrameIndex(double time, double frame)
{
    return std::floor(time / frame + 0.5);
}
} // namespace

int32_t ssMediaDecoder3::Play()
{
    CuedTimeline_.store(-1);
    // Nothing open plays nothing: the caller must not say it plays.
    if (NoFile_.load() || !FrameRing_) {
        ssMessage(1, "Play refused: nothing is loaded");
        return -1;
    }
    if (ReadsOffItsLoop())
        CueForPlay(Present_.currentTime.load());
    switch (PlayAtRangeEnd()) {
    case ssCueBoundary::AtPlay::PlayOn:
        break;
    case ssCueBoundary::AtPlay::GoRound:
        EndPointReached(); // the loop's boundary passes from the frame on air
        break;
    case ssCueBoundary::AtPlay::FromInPoint:
        Seek(InPoint_.load(), 0); // what was read past the out point never airs
        break;
    case ssCueBoundary::AtPlay::EndAgain:
        // Whatever follows the last frame is outside the range: nothing plays, and a play never
        // stands waiting for a frame that will not come. The End now decides.
        ssMessage(1, "Play refused: the cue stands at its end (%.3f of %.3f-%.3f)", Present_.currentTime.load(),
                  GetInPoint(), GetOutPoint());
        EndPointReached();
        return -1;
    }
    // An engine that plays already keeps its start: its first period may be chosen and not yet
    // anchored (a cue moved on to as the one before ended), and a start taken again from the
    // frame on air then held that frame a second period.
    const bool playing = GetThreadState() == ssStatePlaying;
    if (!playing) {
        const bool held = PictureWaitsForPlay_.load() == HeldPicture::ForChainPlay && Present_.countdown.load() != 0;
        HeldPlayStart_.store(held && Playout_ ? Playout_->NextFreePeriodTime() : -1.0);
        if (AudioStreamCount_ == 0 && AudioOutput_)
            AudioOutput_->SetClockBase(Present_.currentTime.load() - AudioClockOffset_.load());
    }
    if (AudioOutputKind_.load() == 0 && AudioOutput_)
        AudioOutput_->Play();
    if (!playing && !StartInScheduledPeriods()) {
        AnchorPlay();
        SetThreadStates(ssStatePlaying);
    }
    SlateShowing_.store(0);
    WakeThread(kRenderThread); // the picture is drawn as itself from here
    return 0;
}

bool ssMediaDecoder3::StandsAtRangeEnd()
{
    const int32_t state = GetThreadState();
    if (state != ssStatePaused && state != ssStateStopped)
        return false;
    std::lock_guard present(PresentLock_);
    if (NoFile_.load() || !FrameRing_ || !DecodedVideoQueue_ || Present_.countdown.load() != 0)
        return false;
    return ssRangeOver(Present_, PresentTiming(), FrameRing_->Unread(0) == 0);
}

ssCueBoundary::AtPlay ssMediaDecoder3::PlayAtRangeEnd()
{
    if (!StandsAtRangeEnd())
        return ssCueBoundary::AtPlay::PlayOn;
    ssCueBoundary::AtPlay atPlay = ssCueBoundary::AtPlay::PlayOn;
    {
        std::lock_guard lock(NextLock_);
        atPlay = Boundary_.atPlay(PlaybackBehavior_.load(), NextReady_.load(), ReaderCanStopOnAir(), ReadPastOutPoint(),
                                  ShiftOnAir());
        // Looked at again with the next cue prepared: the play commits the hand-over (the frame on
        // air is past the commit point). A reader already ending the clip for it (a cue of one
        // frame, read to its out point as it was cued) waits for this commit too: no frame taken
        // after the last would make it.
        if (atPlay == ssCueBoundary::AtPlay::PlayOn && !Boundary_.swapped())
            CommitBoundary();
    }
    // A reader waiting at the out point goes round or hands over as the boundary now says.
    WakeThread(kReaderThread);
    return atPlay;
}

bool ssMediaDecoder3::PlayEndsAgain()
{
    if (!StandsAtRangeEnd())
        return false;
    std::lock_guard lock(NextLock_);
    return Boundary_.playWouldFind(PlaybackBehavior_.load(), NextReady_.load(), ReaderCanStopOnAir(),
                                   ReadPastOutPoint(), ShiftOnAir()) == ssCueBoundary::AtPlay::EndAgain;
}

void ssMediaDecoder3::PauseOutputAndThreads(int32_t state)
{
    // A picture held for the play that was to follow now waits for the operator's.
    HeldPicture forPlay = HeldPicture::ForPlay;
    PictureWaitsForPlay_.compare_exchange_strong(forPlay, HeldPicture::PausedSince);
    // Paused already (at its end point), the frames chosen before still air with their sound.
    if (GetThreadState() == ssStatePlaying)
        ForgetOwedSound();
    if (AudioOutput_)
        AudioOutput_->Pause();
    SetThreadStates(state);
}

int32_t ssMediaDecoder3::Pause()
{
    PauseOutputAndThreads(ssStatePaused);
    return 0;
}

int32_t ssMediaDecoder3::Stop()
{
    Opening_.store(0);
    PauseOutputAndThreads(ssStateStopped);
    return 0;
}

bool ssMediaDecoder3::WaitForAllThreads(int32_t state)
{
    const auto deadline = std::chrono::steady_clock::now() + kHandshakeBound;
    while (!AllThreadsInState(state)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        usleep(kPollMicroseconds);
    }
    return true;
}

void ssMediaDecoder3::HoldPictureForPlay()
{
    // Only a file just opened: nothing of it has aired.
    if (Opening_.load())
        PictureWaitsForPlay_.store(HeldPicture::ForPlay);
}

bool ssMediaDecoder3::PictureHeldForPlay(int32_t readerState) const
{
    return readerState != ssStatePlaying && PictureWaitsForPlay_.load() != HeldPicture::None &&
           Present_.countdown.load() != 0;
}

int32_t ssMediaDecoder3::CueForPlay(double time)
{
    if (GetThreadState() == ssStatePlaying)
        return Seek(time, 0);
    // As a play from `time` on air: its first period shows the clip a period on.
    const double first = Playout_ ? time + Playout_->GetPeriodDuration() : time;
    return SeekHoldingForPlay(first, 0, true);
}

int32_t ssMediaDecoder3::CueForPlayWithHead()
{
    AsHead_.store(false);
    // The followed position is the head's frame a period before the first period not handed to
    // the cards, where the play starts: cued as though it were on air.
    double position = 0.0;
    if (!FollowedPosition(&position))
        return -1;
    return CueForPlay(position);
}

void ssMediaDecoder3::PlayAsHead()
{
    AsHead_.store(true);
    WakeThreads();
}

int32_t ssMediaDecoder3::Seek(double time, int32_t scrub)
{
    return SeekHoldingForPlay(time, scrub, false);
}

int32_t ssMediaDecoder3::SeekHoldingForPlay(double time, int32_t scrub, bool forPlay)
{
    if (!HasOutput_ || NoFile_.load() || !FrameRing_)
        return 0;
    // Until a file opened for the play shows a picture, its seeks (its cue's, its range read
    // again) stand for that first picture and are held too.
    if (forPlay)
        PictureWaitsForPlay_.store(HeldPicture::ForChainPlay);
    else if (!Opening_.load())
        PictureWaitsForPlay_.store(HeldPicture::None);
    if (time != InPoint_.load())
        SlateShowing_.store(0);
    ScrubMode_.store(scrub);
    WaitForMastersPeriod();
    SeekLock_->Lock();
    const int32_t moved = MoveThreadsTo(time);
    if (moved == -1) {
        SeekLock_->Unlock();
        return -1;
    }
    const bool settled = moved == 0;
    if (settled) {
        CuedAt_.store(time);
        CuedTimeline_.store(TimelineStarts_.load());
        WaitForPositionShown(kSeekShownMilliseconds);
    }
    SeekTarget_.store(time);
    if (AudioOutput_)
        AudioOutput_->SetClockBase(time);
    SeekLock_->Unlock();
    return settled ? 0 : -1;
}

int32_t ssMediaDecoder3::CueAt(double time)
{
    if (GetThreadState() != ssStatePlaying && CuedTimeline_.load() == TimelineStarts_.load() &&
        ssSameFrameTime(CuedAt_.load(), time, FrameStep_.load()))
        return 0;
    return Seek(time, 0);
}

int32_t ssMediaDecoder3::MoveThreadsTo(double time)
{
    ForgetOwedSound();
    if (AudioOutput_)
        AudioOutput_->Pause();
    // Every thread finishes its round and idles before the reader moves the demuxer.
    SetThreadStates(ssStatePauseRequest);
    if (!WaitForAllThreads(ssStateAcknowledged)) {
        // A thread is still inside its round and may be using the demuxer: moving it now would
        // race. The seek is dropped and the threads are left paused, as a seek leaves them.
        ssMessage(2, "Seek to %.3f dropped: the decoding threads did not pause", time);
        SetThreadStates(ssStatePaused);
        return -1;
    }
    SeekTarget_.store(std::max(0.0, time));
    SetThreadStates(ssStateSeek);
    if (WaitForAllThreads(ssStatePaused))
        return 0;
    ssMessage(2, "Seek to %.3f not finished in time: the decoding threads are still moving", time);
    return -2;
}

void ssMediaDecoder3::WaitForMastersPeriod()
{
    if (GetMaster() == this || !Playout_ || GetThreadState() != ssStatePlaying || OnPresentingThread())
        return;
    const double period = Playout_->GetPeriodDuration();
    if (period <= 0.0)
        return;
    double target = 0.0;
    {
        const ssLinkLock::Read links;
        const ssMediaDecoder3* master = GetMaster();
        if (master == this)
            return;
        target = master->LastChosenPeriod_.load() - 0.5 * period;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(period);
    while (LastChosenPeriod_.load() < target && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(kCountdownPollMicroseconds / 2));
}

void ssMediaDecoder3::WaitForPositionShown(int32_t milliseconds)
{
    // The presenting thread itself (a loop at the out point) cannot take frames while it waits.
    if (!HasOutput_ || NoFile_.load() || OnPresentingThread() || PictureHeldForPlay(GetThreadState()))
        return;
    const int polls = milliseconds * 1000 / kCountdownPollMicroseconds;
    for (int i = 0; i < polls && Present_.countdown.load() != 0; ++i)
        usleep(kCountdownPollMicroseconds);
}

double ssMediaDecoder3::TransportPosition() const
{
    // Until the output takes a seek's picture, the time it last took is the frame before the seek.
    if (Present_.countdown.load() == 0)
        return Present_.currentTime.load();
    const double landed = SeekLanding_.load();
    return std::isnan(landed) ? LastSeekPosition_.load() : landed;
}

double ssMediaDecoder3::SeekLandingIndex()
{
    const auto deadline = std::chrono::steady_clock::now() + kHandshakeBound;
    while ((SkipToTarget_.load() & 1) && !VideoDrained_.load() && std::chrono::steady_clock::now() < deadline)
        usleep(kPollMicroseconds);
    const double landed = SeekLanding_.load();
    return std::isnan(landed) ? landed : FrameIndex(landed, FrameDuration_.load());
}

int32_t ssMediaDecoder3::StepForward()
{
    if (!HasOutput_)
        return 0;
    // From the frame on air, whatever has been decoded or rendered after it.
    const double frame = FrameDuration_.load();
    const double i = FrameIndex(TransportPosition(), frame);
    StepDirection_.store(1);
    if (Seek((i + 1) * frame, 0) != 0)
        return 0;
    // Landed on the same frame: go on past it.
    if (SeekLandingIndex() <= i)
        Seek((i + kStepForwardRetryFrames) * frame, 0);
    return 0;
}

int32_t ssMediaDecoder3::StepBackward()
{
    if (!HasOutput_)
        return 0;
    const double frame = FrameDuration_.load();
    const double i = FrameIndex(TransportPosition(), frame);
    StepDirection_.store(-1);
    if (Seek((i - 1) * frame, 0) != 0)
        return 0;
    // Landed on the same frame: go on past it, as a forward step does.
    if (SeekLandingIndex() >= i)
        Seek((i - kStepBackwardRetryFrames) * frame, 0);
    return 0;
}

int32_t ssMediaDecoder3::AdjustForward()
{
    for (auto& adjust : AudioAdjust_)
        adjust.store(2);
    VideoAdjust_.store(1);
    return 0;
}

int32_t ssMediaDecoder3::AdjustBackward()
{
    for (auto& adjust : AudioAdjust_)
        adjust.store(-2);
    VideoAdjust_.store(-1);
    return 0;
}

int32_t ssMediaDecoder3::SetInPoint(double time)
{
    InPoint_.store(std::max(0.0, time));
    return 0;
}

int32_t ssMediaDecoder3::SetOutPoint(double time)
{
    const double out = std::min(Duration_.load(), time);
    if (!(InPoint_.load() < out))
        return -1;
    // The point given is where playing ends: the last frame that plays starts one step before.
    OutPoint_.store(out - FrameStep_.load());
    WakeThread(kReaderThread); // a reader waiting at the old out point reads on
    ReadRangeAgain();
    return 0;
}

int32_t ssMediaDecoder3::SetInOutPoints(double in, double out)
{
    if (ApplyInOutPoints(in, out) != 0)
        return -1;
    ReadRangeAgain();
    return 0;
}

int32_t ssMediaDecoder3::ApplyInOutPoints(double in, double out)
{
    in = std::max(0.0, in);
    out = std::min(Duration_.load(), out);
    if (in >= out)
        return -1;
    InPoint_.store(in);
    OutPoint_.store(out - FrameStep_.load());
    WakeThread(kReaderThread); // a reader waiting at the old out point reads on
    return 0;
}

int32_t ssMediaDecoder3::SetInOutPoints(double in, double out, uint64_t cue)
{
    bool readByOldRange = false;
    {
        // Under the lock the swap commits under: a range meant for the cue that handed over never
        // becomes the next cue's.
        std::lock_guard lock(NextLock_);
        const double oldIn = InPoint_.load();
        const double oldOut = OutPoint_.load();
        if (Boundary_.openCue() != cue || ApplyInOutPoints(in, out) != 0)
            return -1;
        readByOldRange = ReadByOldRange(oldIn, oldOut);
    }
    // Outside it: the reader's seek takes it.
    if (readByOldRange)
        ReadChangedRangeAgain();
    else
        ReadRangeAgain();
    return 0;
}

int32_t ssMediaDecoder3::SetMaster(ssMediaDecoder3* master, double offset, bool resync)
{
    if (master == this)
        master = nullptr; // a channel cannot follow itself
    // A master gone meanwhile (a link that waited on this engine's lane) is not followed.
    const bool linked = ssEngineLinks::Link(this, master, [this, offset](ssMediaDecoder3* kept) {
        Master_.store(kept ? kept : this);
        if (kept)
            SlaveOffset_.store(-offset);
        if (AudioOutput_)
            AudioOutput_->SetMaster(kept, kept ? -offset : 0.0);
    });
    if (!linked)
        return -1;
    AsHead_.store(false);
    // A stopped one shows black, not a frame sought for it.
    if (!master || !resync || GetThreadState() == ssStateStopped)
        return 0;
    double target = 0.0;
    {
        // Read while still linked: a master going away from now on unlinks this engine first.
        const ssLinkLock::Read links;
        if (GetMaster() != master)
            return 0;
        target = master->GetCurrentTime() - offset;
    }
    if (std::fabs(Present_.currentTime.load() - target) > kSlaveResyncSeconds) {
        const int32_t state = GetThreadState();
        Seek(target, 0);
        if (state == ssStatePlaying)
            Play();
    }
    return 0;
}

bool ssMediaDecoder3::BuffersReady()
{
    if (!VideoReady_.load() || !VideoPacketQueue_)
        return false;
    // Filled once at this position, the queues are ready: a packet taken by a decoder and not yet
    // replaced never holds a play back.
    if (FilledTimeline_.load() == TimelineStarts_.load())
        return true;
    // A file read through before its queues filled (a still, a short clip), or a cue read up to
    // its out point (where a short one waits for the cue after it), is as ready as it gets.
    if (VideoDrained_.load() || ReadThrough_.load() || !VideoPacketQueue_->HasRoom() ||
        QueuedVideoBytes_.load() >= ssVideoPacketBudget)
        return true;
    for (int j = 0; j < AudioStreamCount_; ++j)
        if (AudioPacketQueues_[j] && !AudioPacketQueues_[j]->HasRoom())
            return true;
    return false;
}

int32_t ssMediaDecoder3::SetPlaybackBehavior(int32_t behaviour)
{
    {
        std::lock_guard lock(NextLock_);
        PlaybackBehavior_.store(behaviour);
    }
    // A reader at the out point or the end of the file may loop or hand over now.
    WakeThread(kReaderThread);
    return 0;
}

int32_t ssMediaDecoder3::SetPlaybackBehavior(int32_t behaviour, uint64_t cue)
{
    {
        // Once the boundary has handed over, the cue on air's End stays the next cue's business.
        // A cue prepared or committed and not yet open takes its End along when it swaps in: its
        // own boundary, the one the End is for, is still to come.
        std::lock_guard lock(NextLock_);
        if (Boundary_.openCue() == cue)
            PlaybackBehavior_.store(behaviour);
        else if (Committed_.clip && Committed_.cue == cue)
            Committed_.behaviour = behaviour;
        else if (Next_.clip && Next_.cue == cue)
            Next_.behaviour = behaviour;
        else
            return -1;
    }
    WakeThread(kReaderThread);
    return 0;
}

int32_t ssMediaDecoder3::SetDelegate(KLVChannelNotifier* notifier)
{
    Notifier_.store(notifier);
    return 0;
}

int32_t ssMediaDecoder3::SetVolume(float volume)
{
    if (AudioOutput_)
        AudioOutput_->SetVolume(volume);
    return 0;
}

int32_t ssMediaDecoder3::SetAudioDelay(int32_t milliseconds)
{
    AudioDelay_.store(milliseconds / 1000.0);
    return 0;
}

int32_t ssMediaDecoder3::SetAudioOutput(int32_t kind)
{
    if (kind != 0 && kind != 1)
        return -1;
    AudioOutputKind_.store(kind);
    return 0;
}

int32_t ssMediaDecoder3::SetSyncMode(int32_t flag)
{
    SyncMode_.store(flag);
    return 0;
}

int32_t ssMediaDecoder3::SetTimeCodeOutput(int32_t mode)
{
    TimeCodeOutput_.store(mode);
    // The card's frames carry the time-code packet; the playout attaches it by this mode.
    return HasOutput_ && Output_.kind == 2 ? 0 : -1;
}

int32_t ssMediaDecoder3::SetShowSlate(int32_t flag)
{
    ShowSlate_.store(flag);
    if (!flag) {
        SlateShowing_.store(0);
        WakeThread(kRenderThread);
    }
    return 0;
}

int32_t ssMediaDecoder3::GetCurrentTimeCodeString(char* buffer)
{
    FormatTimeCode(Present_.currentTime.load(), buffer);
    return 0;
}

int32_t ssMediaDecoder3::GetRemainingTimeCodeString(char* buffer)
{
    FormatTimeCode(Duration_.load() - Present_.currentTime.load(), buffer);
    return 0;
}

void ssMediaDecoder3::FormatTimeCode(double seconds, char* buffer) const
{
    ssFormatTimeCode(seconds, FrameDuration_.load(), FrameRate_.load(), buffer, ssTimeCodeTextSize);
}
