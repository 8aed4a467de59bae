// The presenting side: the playback clock, the frame to show now and the end of the play range.
// GetFrameForOutput, and from it EndPointReached and a looping Seek, run on the presenting
// thread (a screen output's draw or the DeckLink scheduling callback).

#include "engine/decoder/ssMediaDecoder3.h"

#include "engine/base/ssEBuffer.h"
#include "engine/base/ssLinkLock.h"
#include "engine/base/ssTimer.h"
#include "engine/capture/ssSEBuffer.h"
#include "engine/decoder/ssEngineLinks.h"
#include "engine/decoder/ssMasterChain.h"
#include "engine/audio/ssAudioMTosx.h"
#include "engine/output/ssDecklinkPlayout.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The engine whose GetFrameForOutput runs on this thread, if any.
thread_local const ssMediaDecoder3* tl_presenting = nullptr;

class PresentingScope {
public:
    explicit PresentingScope(const ssMediaDecoder3* engine)
        : previous_(tl_presenting)
    {
        tl_presenting = engine;
    }
    ~PresentingScope() { tl_presenting = previous_; }
    PresentingScope(const PresentingScope&) = delete;
    PresentingScope& operator=(const PresentingScope&) = delete;

private:
    const ssMediaDecoder3* previous_;
};

// The presenting reader (reader 0) of the engine's frame ring. Frames of later passes rendered
// before a slave left its master's loop are passed over as they come up, but only before this
// choice has taken a frame: the ring keeps only the slot taken last from the writer, so reading
// past a frame taken would let its slot be drawn into while it is still read.
class FrameRingReader final : public ssPresentRing {
public:
    FrameRingReader(ssSEBuffer& ring, const ssMediaDecoder3& engine)
        : ring_(ring)
        , engine_(engine)
    {
    }
    ssFrameTarget* Peek() override
    {
        ssFrameTarget* frame = nullptr;
        while (!taken_ && ring_.Peek(0, &frame) == 0 && frame && Stale(*frame))
            ring_.Read(0, &frame, 0);
        if (ring_.Peek(0, &frame) != 0 || !frame)
            return nullptr;
        return taken_ && Stale(*frame) ? nullptr : frame;
    }
    ssFrameTarget* Take(int32_t milliseconds) override
    {
        if (!Peek() && taken_)
            return nullptr;
        ssFrameTarget* frame = nullptr;
        while (ring_.Read(0, &frame, milliseconds) == 0) {
            if (frame && !Stale(*frame)) {
                taken_ = true;
                return frame;
            }
            if (taken_)
                return nullptr;
            milliseconds = 0; // one that came during the wait
        }
        return nullptr;
    }

private:
    bool Stale(const ssFrameTarget& frame) const { return engine_.PastLeftPass(frame.time, frame.rereads); }

    ssSEBuffer& ring_;
    const ssMediaDecoder3& engine_;
    bool taken_ = false;
};

// The highest master up an engine's chain of links that plays, calling `onLink` with each engine
// passed on the way to it (the follower of each link). A master between that does not play passes
// its link on: below a paused middle (or one re-cued, paused while it opens its row) the last
// airs the head's frame less all the offsets between; it went by its own clock there. A chain
// that comes back on itself (a self-link or a cycle of linked channels) has no clock to follow:
// the engine itself is the answer.
template <typename OnLink>
ssMediaDecoder3* FollowPlayingMasters(ssMediaDecoder3* self, OnLink onLink)
{
    ssMediaDecoder3* passed[kMostMasterLinks + 1];
    int count = 0;
    int upToHead = 0;
    ssMediaDecoder3* head = self;
    const ssMediaDecoder3* top = ssWalkMasters(
        self, [](ssMediaDecoder3&) { return true; },
        [&](ssMediaDecoder3* link, ssMediaDecoder3* master) {
            passed[count++] = link;
            if (master->GetThreadState() == ssStatePlaying) {
                head = master;
                upToHead = count;
            }
        });
    if (!top)
        return self;
    for (int i = 0; i < upToHead; ++i)
        onLink(passed[i]);
    return head;
}

} // namespace

bool ssMediaDecoder3::OnPresentingThread() const
{
    return tl_presenting == this;
}

double ssMediaDecoder3::GetAudioClock()
{
    if (AudioOutputKind_.load() == 1)
        return SdiAudioClock_.load();
    return AudioOutput_ ? AudioOutput_->GetClock() : 0.0;
}

double ssMediaDecoder3::OwnPlaybackClock()
{
    return GetAudioClock() + AudioDelay_.load() + AudioClockOffset_.load();
}

double ssMediaDecoder3::GetPlaybackClock()
{
    double offsets = 0.0;
    const ssLinkLock::Read links; // the head is read below
    ssMediaDecoder3* engine = FollowPlayingMasters(this, [this, &offsets](ssMediaDecoder3* link) {
        TellLinkStep(LinkStep::PassingLink);
        offsets += link->AudioDelay_.load() + link->SlaveOffset_.load();
    });
    if (engine == this) {
        FollowNone();
        return OwnPlaybackClock();
    }
    // A follower goes by where the master is in its file, not by how many passes it has played
    // (a slave going round with it counts them on its own timeline).
    return FollowedTime(engine, engine->OwnPlaybackClock(), offsets);
}

ssMediaDecoder3* ssMediaDecoder3::PlayingHead(double* offsets)
{
    return FollowPlayingMasters(this, [this, offsets](ssMediaDecoder3* link) {
        TellLinkStep(LinkStep::PassingLink);
        *offsets += link->SlaveOffset_.load();
    });
}

bool ssMediaDecoder3::LinkedSoundClock(double* clock)
{
    // The clock the pictures are paced by (PacedClock): the chain's playing head with the links'
    // offsets summed, counted in the passes the presenting side learnt for that same engine.
    double offsets = 0.0;
    const ssLinkLock::Read links; // the head is read below
    ssMediaDecoder3* engine = PlayingHead(&offsets);
    if (engine == this)
        return false;
    *clock = FollowedTime(engine, engine->OwnPlaybackClock(), offsets);
    return true;
}

bool ssMediaDecoder3::FollowedPosition(double* position)
{
    // Where SetMaster seeks a slave: the playing head's position moved by the links' offsets.
    double offsets = 0.0;
    const ssLinkLock::Read links; // the head is read below
    ssMediaDecoder3* engine = PlayingHead(&offsets);
    if (engine == this)
        return false;
    if (!position)
        return true;
    // The head's frame in the first period this card has not chosen yet, where a seek's picture
    // airs: its frame on air put the slave a period or two behind, to catch up while it played.
    // An engine that chose none lately (stopped: black) goes by the reference alone.
    double clip = 0.0;
    double next = -1.0;
    if (Playout_) {
        const double period = Playout_->GetPeriodDuration();
        next = std::max(LastChosenPeriod_.load() + period, Playout_->NextFreePeriodTime() - period);
    }
    const double at = next >= 0.0 && engine->AnchoredClipTime(next, &clip)
        ? ssFoldLoopTime(clip, engine->PresentTiming())
        : engine->GetCurrentTime();
    *position = std::max(0.0, at + offsets);
    return true;
}

int32_t ssMediaDecoder3::SeekToFollowedPosition()
{
    double position = 0.0;
    if (!FollowedPosition(&position))
        return -1;
    Seek(position, 0);
    return 0;
}

double ssMediaDecoder3::GetPlaybackPosition()
{
    return ssFoldLoopTime(GetPlaybackClock(), PresentTiming());
}

ssPresentTiming ssMediaDecoder3::PresentTiming() const
{
    ssPresentTiming timing;
    timing.frameStep = FrameStep_.load();
    timing.frameRate = FrameRate_.load();
    // Until the prepared cue's first frame airs, the frames taken are the outgoing cue's.
    const bool outgoing = Boundary_.swapped();
    const LoopPass pass = ReaderLoopPass();
    timing.inPoint = outgoing ? Outgoing_.in.load() : pass.in;
    timing.outPoint = outgoing ? Outgoing_.out.load() : pass.last;
    timing.loopLength = outgoing ? Outgoing_.loopLength.load() : LoopLength_.load();
    timing.timelineBase = LeftMastersLoop() ? LeftShift_.load() : 0.0;
    timing.rangeReadOut = NoPictureToCome();
    return timing;
}

bool ssMediaDecoder3::NoPictureToCome() const
{
    // Looked at in the order a picture travels (decoder, decoded queue, render thread), so that
    // one moving on meanwhile is seen at its next stop; the caller looks at the ring after this.
    if (!VideoDrained_.load() || !DecodedVideoQueue_)
        return false;
    if (DecodedVideoQueue_->GetCount() != 0)
        return false;
    return !RenderingPicture_.load();
}

bool ssMediaDecoder3::WaitsAtRangeEnd()
{
    if (!ReadThrough_.load() || Boundary_.swapped() || FollowsMastersLoop() ||
        (LeftMastersLoop() && ReaderRereads_.load() != Rereads_.load()))
        return false;
    {
        // As the waiting reader would look at it: a loop goes round, a committed hand-over swaps,
        // and decoders parked for a hand-over are released by the commit (until then the
        // presenting side leaves the end to the hand-over).
        std::lock_guard lock(NextLock_);
        const double shift = LoopShift_.load();
        const ssCueBoundary::Outcome outcome = Boundary_.outcomeFor(shift);
        if (Boundary_.goesRound(PlaybackBehavior_.load(), shift) || outcome == ssCueBoundary::Outcome::HandOver ||
            (Boundary_.pass() == ssCueBoundary::Pass::Draining && outcome != ssCueBoundary::Outcome::Open))
            return false;
    }
    // The end marker queued last has reached the decoder.
    return VideoPacketQueue_ && VideoPacketQueue_->GetCount() == 0 && NoPictureToCome();
}

bool ssMediaDecoder3::AnchoredClipTime(double displayTime, double* clipTime) const
{
    std::lock_guard lock(AnchorLock_);
    if (!Anchor_.valid)
        return false;
    *clipTime = Anchor_.clipTime + (displayTime - Anchor_.displayTime);
    return true;
}

bool ssMediaDecoder3::PacedClock(double displayTime, double* clipTime)
{
    double offsets = 0.0;
    double master = 0.0;
    {
        const ssLinkLock::Read links; // the head is read here only
        ssMediaDecoder3* engine = PlayingHead(&offsets);
        if (engine == this || !engine->AnchoredClipTime(displayTime, &master)) {
            FollowNone();
            return AnchoredClipTime(displayTime, clipTime);
        }
        // The master's position in its file (see GetPlaybackClock), not the passes it has played.
        *clipTime = FollowedTime(engine, master, offsets);
    }
    // Kept as this engine's own as well: should the master stop first, it goes on from here
    // rather than from where its own play started.
    std::lock_guard lock(AnchorLock_);
    Anchor_.valid = true;
    Anchor_.displayTime = displayTime;
    Anchor_.clipTime = *clipTime;
    return true;
}

double ssMediaDecoder3::JoinsPlayingHeadAt()
{
    // A picture held for the play has not aired: the play starts where the chain's does.
    const double chosen = LastChosenPeriod_.load();
    if (!Playout_ || chosen < 0.0 || PictureWaitsForPlay_.load() != HeldPicture::None)
        return -1.0;
    const double period = Playout_->GetPeriodDuration();
    double offsets = 0.0;
    const ssLinkLock::Read links; // the head is read below
    const ssMediaDecoder3* head = PlayingHead(&offsets);
    if (head == this)
        return -1.0;
    std::lock_guard lock(head->AnchorLock_);
    const bool onAir = head->Anchor_.valid && head->Anchor_.displayTime < chosen + 1.5 * period;
    return onAir ? chosen + period : -1.0;
}

void ssMediaDecoder3::AnchorPlay()
{
    // The frame of the position is on air and the ones after it are rendered.
    const bool framesReady = Present_.countdown.load() == 0 && GetFramesReady() > 0;
    const double joinsAt = framesReady ? JoinsPlayingHeadAt() : -1.0;
    std::lock_guard lock(AnchorLock_);
    if (!Playout_) {
        Anchor_.valid = false;
        return;
    }
    if (!framesReady) {
        // A clip still opening or seeking: its play starts in the period its first frame is
        // there for, so the time it takes to decode never counts as frames gone by.
        Anchor_.valid = false;
        return;
    }
    Anchor_.valid = true;
    Anchor_.displayTime = joinsAt >= 0.0 ? joinsAt : Playout_->NextFreePeriodTime();
    Anchor_.clipTime = FirstPlayedClipTime();
}

double ssMediaDecoder3::FirstPlayedClipTime() const
{
    // The frame on air counts as the play's first period: the next one shows the clip a period
    // on. A slate on air stood for its picture, which has not aired: the next period shows it.
    const double onAir = Present_.frameTime.load();
    return Present_.slateTaken.load() ? onAir : onAir + Playout_->GetPeriodDuration();
}

bool ssMediaDecoder3::HeldUntilPlayStarts(const ssOutputPeriod* period, int32_t readerState) const
{
    // A linked play anchors at the first period not yet handed to the cards: the periods before
    // it still show the frame on air, not the picture cued for the play.
    return period && readerState == ssStatePlaying && PictureWaitsForPlay_.load() == HeldPicture::ForChainPlay &&
           Present_.countdown.load() != 0 && period->displayTime + 0.5 * period->duration < HeldPlayStart_.load();
}

bool ssMediaDecoder3::StartInScheduledPeriods()
{
    // Linked channels start by the reference alone (AnchorPlay), so that a master and its slaves,
    // played one after another, start in the same period whatever the card has handed over.
    if (!Playout_ || GetMaster() != this || ssEngineLinks::IsFollowed(this) || GetThreadState() == ssStatePlaying)
        return false;
    // A picture held since a pause is this play's first frame (the play that follows the cue at
    // once starts as the cue's picture is chosen, after any action made before then).
    const bool held =
        PictureHeldForPlay(GetThreadState()) && PictureWaitsForPlay_.load() == HeldPicture::PausedSince;
    if ((Present_.countdown.load() != 0 && !held) || GetFramesReady() == 0)
        return false;
    // No period is chosen on the card's side until the waiting ones are chosen again.
    auto scheduling = Playout_->HoldScheduling();
    const double start = Playout_->RewritablePeriodTime();
    if (start < 0.0)
        return false;
    {
        std::lock_guard lock(AnchorLock_);
        Anchor_.valid = true;
        Anchor_.displayTime = start;
        Anchor_.clipTime = held ? TransportPosition() : FirstPlayedClipTime();
    }
    SetThreadStates(ssStatePlaying);
    Playout_->RechooseScheduledFrom(start);
    return true;
}

int32_t ssMediaDecoder3::ChoosePacedFrame(const ssOutputPeriod& period, int32_t readerState, ssFrameChoice* choice)
{
    FrameRingReader ring(*FrameRing_, *this);
    double clipTime = 0.0;
    if (readerState == ssStatePlaying && Present_.countdown.load() == 0 && !PacedClock(period.displayTime, &clipTime)) {
        // Playing with no start yet (before the card was there, or before the clip had a frame):
        // the play starts in the first period with a frame to show.
        ssFrameTarget* next = ring.Peek();
        if (!next)
            return 0;
        std::lock_guard lock(AnchorLock_);
        Anchor_.valid = true;
        Anchor_.displayTime = period.displayTime;
        // The first frame of a cue swapped in lies on its own timeline: the outgoing cue's last
        // frame, on air since before the play, has had its time, and the next cue starts here
        // (anchored at its in point, it waited until the old clock passed the outgoing frame).
        const bool handsOverNow = Boundary_.swapped() && next->clipStart;
        Anchor_.clipTime = handsOverNow ? Present_.frameTime.load() + FrameStep_.load() : next->time;
        clipTime = Anchor_.clipTime;
    }
    if (Boundary_.swapped()) {
        ssFrameTarget* next = ring.Peek();
        if (next && next->clipStart) {
            // The outgoing cue's last frame keeps its whole time on air; the next cue starts in
            // the period after it.
            if (readerState != ssStatePlaying ||
                clipTime + 0.25 * period.duration < Present_.frameTime.load() + FrameStep_.load())
                return 0;
            AdoptHandedOverCue();
        }
    }
    *choice = ssChoosePacedFrame(ring, clipTime, period.duration, readerState, PresentTiming(), Present_);
    LastChosenPeriod_.store(period.displayTime);
    if (choice->rebased) {
        std::lock_guard lock(AnchorLock_);
        Anchor_.valid = true;
        Anchor_.displayTime = period.displayTime;
        Anchor_.clipTime = choice->rebaseTime;
    }
    return 0;
}

int32_t ssMediaDecoder3::GetFramesReady()
{
    std::lock_guard present(PresentLock_);
    if (!FrameRing_)
        return 0;
    // Frames of passes a slave left are not ready: they go before they would air.
    FrameRingReader(*FrameRing_, *this).Peek();
    return FrameRing_->Unread(0);
}

int32_t ssMediaDecoder3::GetFrameForOutput(int32_t* frameWidth, int32_t* frameHeight, int32_t* displayWidth,
                                           int32_t* displayHeight, int32_t* state, const ssOutputPeriod* period)
{
    std::lock_guard present(PresentLock_);
    // A notice held for a copy that never came (no card frame to copy into) goes now.
    ReleaseHeldNotice();
    *displayWidth = DisplayWidth_.load();
    *displayHeight = DisplayHeight_.load();
    // While the next file opens a card keeps the picture on air (its own copy): held, not stopped.
    const int32_t notReady = Opening_.load() && period ? ssStatePaused : ssStateStopped;
    if (NoFile_.load()) {
        *frameWidth = 0;
        *state = notReady;
        return -1;
    }
    const int32_t readerState = GetThreadState();
    if (readerState == ssStateExit || OutputChanged_.load() || !DecodedVideoQueue_ || !FrameRing_) {
        *state = notReady;
        return -1;
    }
    *state = readerState;
    if (readerState != ssStatePlaying && readerState != ssStatePaused)
        return -1;

    PresentingScope presenting(this);
    HoldNotices_ = period != nullptr;
    // A reader that rested at the end of the file before this slave followed a loop wraps now.
    if (ReadThrough_.load() && FollowsMastersLoop())
        WakeThread(kReaderThread);
    LeaveMastersLoop();
    JoinLoopBetween();
    ssFrameChoice choice;
    if (PictureHeldForPlay(readerState) || HeldUntilPlayStarts(period, readerState)) {
        // Nothing is chosen: the outputs keep the picture on air until the play.
    } else if (period && period->duration > 0.0) {
        ChoosePacedFrame(*period, readerState, &choice);
    } else {
        FrameRingReader ring(*FrameRing_, *this);
        if (Boundary_.swapped())
            if (ssFrameTarget* next = ring.Peek(); next && next->clipStart)
                AdoptHandedOverCue();
        choice = ssChooseFrame(ring, GetPlaybackClock(), readerState, PresentTiming(), Present_);
    }
    if (choice.rebased && AudioStreamCount_ == 0 && AudioOutput_)
        AudioOutput_->SetClockBase(choice.rebaseTime - AudioClockOffset_.load());
    if (choice.taken)
        UpdateFrameStats();
    // Only a playing cue commits and passes its boundary: a paused one shown its last frame again
    // (a seek to it, a range read again after it ended) has ended already or not begun. An empty
    // ring behind a last frame passed already passes nothing again.
    if (readerState == ssStatePlaying) {
        // Committed on a frame taken: until the next cue's first frame is taken after a hand-over,
        // the frame on air is the cue before's.
        if (choice.taken)
            CommitWhenDue();
        const bool passed = !choice.taken && Present_.frameTime.load() == BoundaryPassedAt_.load();
        if (choice.endReached && !passed)
            EndPointReached();
    }
    HoldNotices_ = false;
    if (!choice.frame) {
        ReleaseHeldNotice();
        return -1;
    }
    *frameWidth = choice.frame->width;
    *frameHeight = choice.frame->height;
    FirstFrameShown_.store(1);
    Opening_.store(0);
    PreviewSlot_.store(choice.frame->textureIndex);
    PreviewSerial_.fetch_add(1, std::memory_order_relaxed);
    return choice.frame->textureIndex;
}

double ssMediaDecoder3::ShiftOnAir() const
{
    // A loop's later passes carry times moved on by whole passes; the position is folded back.
    return Present_.frameTime.load() - Present_.currentTime.load();
}

bool ssMediaDecoder3::ReaderCanStopOnAir() const
{
    return Boundary_.pass() != ssCueBoundary::Pass::ReadsOn && !ReadPastOutPoint() &&
           std::fabs(LoopShift_.load() - ShiftOnAir()) < 0.5 * FrameStep_.load();
}

ssCueBoundary::Outcome ssMediaDecoder3::CommitBoundary()
{
    const bool open = Boundary_.outcomeFor(ShiftOnAir()) == ssCueBoundary::Outcome::Open;
    const ssCueBoundary::Outcome outcome =
        Boundary_.commit(PlaybackBehavior_.load(), NextReady_.load(), ReaderCanStopOnAir(), ShiftOnAir());
    if (open && outcome == ssCueBoundary::Outcome::HandOver) {
        // The hand-over takes the cue prepared now; one prepared or dropped from here on is for
        // the boundary after it.
        NextReady_.store(false);
        Committed_ = std::exchange(Next_, PreparedCue());
        if (KLVChannelNotifier* notifier = Notifier_.load(); notifier && Committed_.cue != 0)
            notifier->NotifyHandOverCommitted(Committed_.cue);
    }
    return outcome;
}

void ssMediaDecoder3::CommitWhenDue()
{
    // Once per boundary: the frame taken is at or past the commit point of its range. A slave
    // going round with its master goes by the master's loop, and a swapped-in cue's outgoing
    // frames belong to a boundary committed already.
    if (Boundary_.swapped() || Boundary_.outcomeFor(ShiftOnAir()) != ssCueBoundary::Outcome::Open)
        return;
    const ssPresentTiming timing = PresentTiming();
    const double commitPoint = timing.outPoint - (ssCueBoundary::kCommitFrames + 0.5) * timing.frameStep;
    if (timing.outPoint == 0.0 || Present_.currentTime.load() < commitPoint || FollowsMastersLoop())
        return;
    {
        std::lock_guard lock(NextLock_);
        CommitBoundary();
        TellHandOverStep(HandOverStep::Committed);
    }
    // A reader waiting at the out point, or with its decoders parked for the swap, goes on.
    WakeThread(kReaderThread);
}

void ssMediaDecoder3::EndPointReached()
{
    // A hand-over under way or committed from this pass: playing goes on into the next cue, and
    // its first frame is what is reported.
    if (Boundary_.handsOverFrom(ShiftOnAir()))
        return;
    // A slave going round with its looping master: its next pass follows at the master's seam.
    if (FollowsMastersLoop())
        return;
    // The End this boundary goes by is the one committed (made now, should the last frame come
    // before the commit point was ever taken while playing). The channel is told what aired,
    // never what it asked.
    int32_t behaviour = 0;
    ssCueCommit commit;
    {
        std::lock_guard lock(NextLock_);
        if (CommitBoundary() == ssCueBoundary::Outcome::HandOver) {
            WakeThread(kReaderThread);
            return;
        }
        const ssCueBoundary::Outcome outcome = Boundary_.passBoundary(&behaviour);
        commit = Boundary_.report(outcome == ssCueBoundary::Outcome::Loop ? ssCueCommit::kLoop : ssCueCommit::kEnd,
                                  Boundary_.openCue(), behaviour);
    }
    BoundaryPassedAt_.store(Present_.frameTime.load());
    switch (behaviour) {
    case 1:
        // The reader goes round at the out point: the in point's frame follows the last one.
        WakeThread(kReaderThread);
        Notify(commit);
        return;
    case 2:
        // Next: the application moves on; without it to do so, playback runs on.
        if (!Notifier_.load())
            return;
        OweSoundOfChosenFrames();
        PauseAtEndPoint();
        Notify(commit);
        return;
    default:
        Notify(commit);
        OweSoundOfChosenFrames();
        PauseAtEndPoint();
        return;
    }
}

void ssMediaDecoder3::Notify(const ssCueCommit& commit)
{
    if (OnPresentingThread() && HoldNotices_) {
        ReleaseHeldNotice(); // one boundary a choice; an earlier one goes first
        HeldNotice_ = commit;
        return;
    }
    if (KLVChannelNotifier* notifier = Notifier_.load())
        notifier->NotifyEndpointReached(commit);
}

void ssMediaDecoder3::ReleaseHeldNotice()
{
    const std::optional<ssCueCommit> held = std::exchange(HeldNotice_, std::nullopt);
    if (!held)
        return;
    if (KLVChannelNotifier* notifier = Notifier_.load())
        notifier->NotifyEndpointReached(*held);
}

void ssMediaDecoder3::PauseAtEndPoint()
{
    if (SetThreadStatesFrom(ssStatePlaying, ssStatePaused) && AudioOutput_)
        AudioOutput_->Pause();
}

void ssMediaDecoder3::UpdateFrameStats()
{
    const int64_t now = Timer_->GetTime();
    if (LastFrameReading_ < 0) {
        FrameIntervalSum_ = 0;
        for (int i = 0; i < 120; ++i) {
            FrameIntervals_[i] = i % 3 == 0 ? 16 : 17;
            FrameIntervalSum_ += FrameIntervals_[i];
        }
        LastFrameReading_ = now;
    }
    const int64_t interval = now - LastFrameReading_;
    LastFrameReading_ = now;
    FrameIntervalSum_ += interval - FrameIntervals_[FrameIntervalIndex_];
    FrameIntervals_[FrameIntervalIndex_] = interval;
    FrameIntervalIndex_ = (FrameIntervalIndex_ + 1) % 120;
    MeasuredRate_.store(FrameIntervalSum_ > 0 ? 1000.0f / (float(FrameIntervalSum_) / 120.0f) : 0.0f);
}
